/*
 * Builds everything a message can hand out when it is constructed: two field sets, the leaf list
 * and the attachments picked from it. The slots then only look things up in these, wrapping a
 * field through nodes_ and a leaf through parts_, while message_ keeps the borrowed GMime objects
 * alive.
 */
#include "message.h"

#include <memory>

#include "part.h"
#include "part_walk.h"
#include "results.h"

namespace quorvin {

Message::Message(GMimeMessage* message, const Part* carrier)
    : message_(GRef<GMimeMessage>::Share(message)), carrier_(carrier) {
  GMimeObject* body = g_mime_message_get_mime_part(message);
  fields_.Append(g_mime_object_get_header_list(GMIME_OBJECT(message)));
  if (body != nullptr) {
    fields_.Append(g_mime_object_get_header_list(body));
    body_fields_.Append(g_mime_object_get_header_list(body));
  }
  // The body's fields were appended after the message's own, so sorting is what brings them into
  // input order.
  fields_.SortByPosition();
  leaves_ = LeavesDepthFirst(body);
  for (GMimeObject* leaf : leaves_) {
    if (IsAttachment(leaf)) attachments_.push_back(leaf);
  }
}

// Defined here, where part.h has made Part a complete type.
Message::~Message() = default;

int Message::TakeBackNode(CMIMENode*& node) { return nodes_.TakeBack(node); }

int Message::HeaderByIndex(MpArg index, CMIMENode*& node) {
  return nodes_.ByIndex(fields_, index, node);
}

int Message::HeaderByName(MpArg name, CMIMENode*& node) {
  return nodes_.ByName(fields_, name, 0, node);
}

int Message::HeaderByNameNth(MpArg name, CMIMENode*& node, MpArg n) {
  return nodes_.ByName(fields_, name, n, node);
}

int Message::BodyHeaderByIndex(MpArg index, CMIMENode*& node, MpArg) {
  return nodes_.ByIndex(body_fields_, index, node);
}

int Message::LeafPart(MpArg index, CMIMEMessagePart*& part) {
  return HandOutPart(leaves_, index, part);
}

int Message::Attachment(MpArg index, CMIMEMessagePart*& part) {
  return HandOutPart(attachments_, index, part);
}

int Message::HandOutPart(const std::vector<GMimeObject*>& from, MpArg index,
                         CMIMEMessagePart*& part) {
  return Guarded([&] {
    if (index >= from.size()) return kNotFound;
    // A new Part is made each time, so asking twice for one index gives two separate parts.
    part = parts_.Add(std::make_unique<Part>(from[index], this));
    return kOk;
  });
}

}  // namespace quorvin
