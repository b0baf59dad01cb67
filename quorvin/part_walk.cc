#include "part_walk.h"

#include "utf8.h"

namespace quorvin {

std::vector<GMimeObject*> LeavesDepthFirst(GMimeObject* root) {
  std::vector<GMimeObject*> leaves;
  // Iterative, so nesting depth never matters.
  std::vector<GMimeObject*> pending;
  if (root != nullptr) pending.push_back(root);
  while (!pending.empty()) {
    GMimeObject* object = pending.back();
    pending.pop_back();
    if (!GMIME_IS_MULTIPART(object)) {
      leaves.push_back(object);
      continue;
    }
    GMimeMultipart* multipart = GMIME_MULTIPART(object);
    for (int i = g_mime_multipart_get_count(multipart) - 1; i >= 0; --i) {
      if (GMimeObject* child = g_mime_multipart_get_part(multipart, i)) pending.push_back(child);
    }
  }
  return leaves;
}

std::optional<std::string> FileNameOf(GMimeObject* part) {
  const char* name = g_mime_object_get_content_disposition_parameter(part, "filename");
  if (name == nullptr || *name == '\0') name = g_mime_object_get_content_type_parameter(part, "name");
  if (name == nullptr || *name == '\0') return std::nullopt;
  return Utf8(name);
}

bool IsAttachment(GMimeObject* part) {
  GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(part);
  return (disposition != nullptr && g_mime_content_disposition_is_attachment(disposition)) ||
         FileNameOf(part).has_value();
}

}  // namespace quorvin
