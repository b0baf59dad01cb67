/*
 * Gathers borrowed field pointers from GMime header lists and finds them by index or name in the
 * set's current order.
 */
#include "header_set.h"

#include <algorithm>

#include "utf8.h"

namespace quorvin {

void HeaderSet::Append(GMimeHeaderList* list) {
  if (list == nullptr) return;
  const int count = g_mime_header_list_get_count(list);
  fields_.reserve(fields_.size() + static_cast<std::size_t>(std::max(count, 0)));
  for (int i = 0; i < count; ++i) {
    if (GMimeHeader* field = g_mime_header_list_get_header_at(list, i)) fields_.push_back(field);
  }
}

void HeaderSet::SortByPosition() {
  // Stable, so fields with equal offsets keep the order they were appended in.
  std::stable_sort(fields_.begin(), fields_.end(), [](GMimeHeader* a, GMimeHeader* b) {
    return g_mime_header_get_offset(a) < g_mime_header_get_offset(b);
  });
}

GMimeHeader* HeaderSet::At(std::size_t index) const {
  return index < fields_.size() ? fields_[index] : nullptr;
}

GMimeHeader* HeaderSet::Named(const char* name, std::size_t n) const {
  for (GMimeHeader* field : fields_) {
    // n drops only on a name match: n = 1 skips the first match and returns the second.
    if (SameName(g_mime_header_get_name(field), name) && n-- == 0) return field;
  }
  return nullptr;
}

}  // namespace quorvin
