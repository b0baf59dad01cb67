// A parsed message (CMIMEMessage): a top-level one from MP_OpenMessage or
// one carried by a message/rfc822 part.
#ifndef QUORVIN_MESSAGE_H_
#define QUORVIN_MESSAGE_H_

#include <gmime/gmime.h>

#include <vector>

#include "field_source.h"
#include "gobject_ref.h"
#include "header_set.h"
#include "owned.h"
#include "quorvin/quorvin.h"

namespace quorvin {

class Part;

// Nodes and parts it hands out are freed when taken back or with it; the
// message itself only by MP_CloseMessage. It holds its own references to
// GMime's objects, so an embedded message outlives the part and the message
// it came from.
class Message final : public CMIMEMessage {
 public:
  // Takes a reference of its own to `message`. `carrier` is the part that
  // handed it out (slot 12), null for a top-level message; only compared,
  // never followed.
  Message(GMimeMessage* message, const Part* carrier);
  ~Message();
  Message(const Message&) = delete;
  Message& operator=(const Message&) = delete;

  const Part* carrier() const { return carrier_; }
  // MP_CloseMessagePart: frees a part handed out here; false if not ours.
  bool ReleasePart(CMIMEMessagePart* part) { return parts_.Remove(part); }

  // 1 (node&): frees a node handed out by 5-8 and nulls node. 2 for null,
  // 1 for a node this message did not hand out.
  int TakeBackNode(CMIMENode*& node) override;
  // 5 (index, node&): the index-th field of the message's header, in input
  // order, its Content-* fields included. 1 when out of range. Every
  // hand-out slot writes its out-reference only on success.
  int HeaderByIndex(MpArg index, CMIMENode*& node) override;
  // 6 (const char* name, node&): the first field of that name, ASCII case
  // ignored. 2 when name is null, 1 when there is none.
  int HeaderByName(MpArg name, CMIMENode*& node) override;
  // 7 (const char* name, node&, n): the n-th (from 0) field of that name.
  int HeaderByNameNth(MpArg name, CMIMENode*& node, MpArg n) override;
  // 8 (index, node&, ignored): the index-th field of the body's own MIME
  // header: the header's Content-* fields, in input order. 1 when out of
  // range or the message has no body.
  int BodyHeaderByIndex(MpArg index, CMIMENode*& node, MpArg unused) override;
  // 12 (index, part&): the index-th leaf part, depth first in input order; a
  // message without multipart body has the body as its one leaf; a
  // message/rfc822 part is a leaf. 1 when out of range. Free the part with
  // MP_CloseMessagePart.
  int LeafPart(MpArg index, CMIMEMessagePart*& part) override;
  // 13 (index, part&): the index-th attachment: the leaves of slot 12, in
  // the same order, that have a file name or disposition "attachment".
  int Attachment(MpArg index, CMIMEMessagePart*& part) override;

 private:
  int HandOutPart(const std::vector<GMimeObject*>& from, MpArg index, CMIMEMessagePart*& part);

  GRef<GMimeMessage> message_;
  const Part* carrier_;
  HeaderSet fields_;
  HeaderSet body_fields_;
  std::vector<GMimeObject*> leaves_;       // borrowed from message_
  std::vector<GMimeObject*> attachments_;  // borrowed from message_
  FieldSource nodes_;
  Owned<CMIMEMessagePart, Part> parts_;
};

}  // namespace quorvin

#endif  // QUORVIN_MESSAGE_H_
