// A leaf part of a message (CMIMEMessagePart), also the part that carries
// an embedded message.
#ifndef QUORVIN_PART_H_
#define QUORVIN_PART_H_

#include <gmime/gmime.h>

#include "field_source.h"
#include "gobject_ref.h"
#include "header_set.h"
#include "quorvin/quorvin.h"

namespace quorvin {

class Message;

// Nodes it hands out are freed when taken back or with it. It holds its own
// reference to its GMime object.
class Part final : public CMIMEMessagePart {
 public:
  // Takes a reference of its own to `object`; `owner` handed it out.
  Part(GMimeObject* object, Message* owner);
  ~Part();
  Part(const Part&) = delete;
  Part& operator=(const Part&) = delete;

  Message* owner() const { return owner_; }

  // 1 (node&): frees a node handed out by 5-8 and nulls node. 2 for null,
  // 1 for a node this part did not hand out.
  int TakeBackNode(CMIMENode*& node) override;
  // 5-7 as for the message, over the part's own header (its MIME header).
  // Out-references are written only on success.
  int HeaderByIndex(MpArg index, CMIMENode*& node) override;
  int HeaderByName(MpArg name, CMIMENode*& node) override;
  int HeaderByNameNth(MpArg name, CMIMENode*& node, MpArg n) override;
  // 8 (index, node&, ignored): the part's own header is its body's MIME
  // header, so the same as 5.
  int BodyHeaderByIndex(MpArg index, CMIMENode*& node, MpArg unused) override;
  // 9 (size_t offset, void* buffer, size_t size, size_t* read): copies the
  // decoded content (base64, quoted-printable, uuencode undone; charset
  // untouched) from offset: *read = bytes copied, 0 at or past the end or
  // when buffer is null or size 0. A message/rfc822 part's content is its
  // message as GMime writes it (line breaks as in the input). 2 when read
  // is null, 3 when the content cannot be decoded.
  int Content(MpArg offset, MpArg buffer, MpArg size, MpArg read) override;
  // 10 (buffer, size, size_t* length, 0, 0): "type/subtype", lower case;
  // text/plain when the part declares none.
  int ContentType(MpArg buffer, MpArg size, MpArg length, MpArg, MpArg) override;
  // 11 (buffer, size, size_t* length, 0, 0): the file name, Content-
  // Disposition's filename or else Content-Type's name, RFC 2231 and RFC
  // 2047 decoded, UTF-8, exactly as the sender wrote it (it may hold path
  // separators: callers must not use it as a path as it is). 1 when there
  // is none (or it is empty); nothing written then.
  int FileName(MpArg buffer, MpArg size, MpArg length, MpArg, MpArg) override;
  // 12 (message&): a new message object for the message a message/rfc822
  // part carries. 1 when the part carries none. Give it back with 13 and
  // then MP_CloseMessage, which alone frees it: it stays valid after this
  // part and its message are gone.
  int EmbeddedMessage(CMIMEMessage*& message) override;
  // 13 (message&): takes note of the hand-back of a message from 12; frees
  // nothing and leaves message as it is (MP_CloseMessage follows). 2 for
  // null, 1 for a message this part did not hand out.
  int TakeBackMessage(CMIMEMessage*& message) override;
  // 14 (size_t* size): the decoded content's size in bytes, the total that
  // slot 9 delivers. 2 when size is null, 3 when it cannot be decoded.
  int ContentSize(MpArg size) override;

 private:
  // Decodes the content once; false when GMime cannot.
  bool Decode();

  GRef<GMimeObject> object_;
  Message* owner_;
  HeaderSet fields_;
  FieldSource nodes_;
  GRef<GMimeStream> content_;  // a GMimeStreamMem once decoded
};

}  // namespace quorvin

#endif  // QUORVIN_PART_H_
