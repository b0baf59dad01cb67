// quorvin, the MIME library: its whole interface, as callers use it and as
// the library implements it. Slot order is fixed: never insert or reorder.
//
// Results of every operation: 0 success, 1 not found / out of range (also a
// take-back of something this owner did not hand out), 2 bad argument (a
// null pointer where one is needed), 3 parse failure (also: a value is no
// date or address list, memory ran out); reserved slots return 2.
// Out-parameters and out-references are written only on success.
// Text out-parameters (buffer, size, size_t* length): at most size - 1 bytes
// are copied plus a terminating NUL (nothing when size is 0 or buffer null);
// *length always receives the full length, so a caller may ask with size 0
// first. Text is UTF-8 with RFC 2047 words and charsets decoded.
// Every object handed out stays valid until it is taken back through the
// owner's take-back slot (parts: MP_CloseMessagePart), which frees it and
// nulls the pointer. Nodes, lists, items and parts not taken back are freed
// with their owner, so close children first. Messages (MP_OpenMessage, a
// part's slot 12) are freed by MP_CloseMessage alone and need no owner.
#ifndef QUORVIN_QUORVIN_H_
#define QUORVIN_QUORVIN_H_

#include <cstdint>

#include "quorvin/arg.h"

#if defined(_WIN32)
#define QUORVIN_EXPORT __declspec(dllexport)
#else
#define QUORVIN_EXPORT __attribute__((visibility("default")))
#endif

class CMIMEMessage;
class CMIMEMessagePart;
class CMIMENode;
class CMIMEList;
class CMIMEItem;

// Input of MP_OpenMessage, implemented by the caller.
class CDataStream {
 public:
  // Copies up to size bytes from position into buffer, stores the count in
  // *bytes_read. 0 success (fewer bytes at the end), -1 failure.
  virtual int Read(std::uint32_t position, int* bytes_read, void* buffer, int size) = 0;

 protected:
  ~CDataStream() = default;
};

// A parsed message.
class CMIMEMessage {
 public:
  virtual int Reserved0(MpArg) { return 2; }  // 0
  // 1: take back a node handed out by slots 5-8.
  virtual int TakeBackNode(CMIMENode*& node) = 0;
  virtual int Reserved2(MpArg, MpArg) { return 2; }         // 2
  virtual int Reserved3(MpArg, MpArg, MpArg) { return 2; }  // 3
  virtual int Reserved4(MpArg, MpArg, MpArg) { return 2; }  // 4
  // 5: (index, node&) the index-th header field.
  virtual int HeaderByIndex(MpArg index, CMIMENode*& node) = 0;
  // 6: (const char* name, node&) the first field of that name, ASCII case
  // ignored.
  virtual int HeaderByName(MpArg name, CMIMENode*& node) = 0;
  // 7: (const char* name, node&, n) the n-th (from 0) field of that name.
  virtual int HeaderByNameNth(MpArg name, CMIMENode*& node, MpArg n) = 0;
  // 5-7 include the body's Content-* fields, in input order.
  // 8: (index, node&, 0) the index-th field of the body's own MIME header.
  virtual int BodyHeaderByIndex(MpArg index, CMIMENode*& node, MpArg unused) = 0;
  virtual int Reserved9(MpArg, MpArg, MpArg, MpArg) { return 2; }          // 9
  virtual int Reserved10(MpArg, MpArg, MpArg, MpArg, MpArg) { return 2; }  // 10
  virtual int Reserved11(MpArg, MpArg, MpArg, MpArg, MpArg) { return 2; }  // 11
  // 12: (index, part&) the index-th leaf part, depth first; every
  // non-multipart part is a leaf (a message/rfc822 part too).
  virtual int LeafPart(MpArg index, CMIMEMessagePart*& part) = 0;
  // 13: (index, part&) the index-th attachment: a leaf with a file name or
  // disposition "attachment".
  virtual int Attachment(MpArg index, CMIMEMessagePart*& part) = 0;

 protected:
  ~CMIMEMessage() = default;
};

// A leaf part (or the part carrying an embedded message).
class CMIMEMessagePart {
 public:
  virtual int Reserved0(MpArg) { return 2; }                // 0
  virtual int TakeBackNode(CMIMENode*& node) = 0;           // 1
  virtual int Reserved2(MpArg, MpArg) { return 2; }         // 2
  virtual int Reserved3(MpArg, MpArg, MpArg) { return 2; }  // 3
  virtual int Reserved4(MpArg, MpArg, MpArg) { return 2; }  // 4
  // 5-8 as for the message, over the part's own header (8 is 5 here).
  virtual int HeaderByIndex(MpArg index, CMIMENode*& node) = 0;
  virtual int HeaderByName(MpArg name, CMIMENode*& node) = 0;
  virtual int HeaderByNameNth(MpArg name, CMIMENode*& node, MpArg n) = 0;
  virtual int BodyHeaderByIndex(MpArg index, CMIMENode*& node, MpArg unused) = 0;
  // 9: (size_t offset, void* buffer, size_t size, size_t* read) decoded
  // content from offset; *read bytes copied (0 at or past the end, or with
  // a null buffer). Transfer encoding undone, charset untouched.
  virtual int Content(MpArg offset, MpArg buffer, MpArg size, MpArg read) = 0;
  // 10: (buffer, size, size_t* length, 0, 0) content type "type/subtype",
  // lower case.
  virtual int ContentType(MpArg buffer, MpArg size, MpArg length, MpArg, MpArg) = 0;
  // 11: (buffer, size, size_t* length, 0, 0) file name; 1 when there is none.
  virtual int FileName(MpArg buffer, MpArg size, MpArg length, MpArg, MpArg) = 0;
  // 12: (message&) the message carried by a message/rfc822 part, a new
  // object each time; 1 when the part carries none.
  virtual int EmbeddedMessage(CMIMEMessage*& message) = 0;
  // 13: (message&) take it back; frees nothing and leaves the pointer: the
  // caller then calls MP_CloseMessage.
  virtual int TakeBackMessage(CMIMEMessage*& message) = 0;
  // 14: (size_t* size) decoded content size.
  virtual int ContentSize(MpArg size) = 0;

 protected:
  ~CMIMEMessagePart() = default;
};

// A header field, or a parameter of a structured field.
class CMIMENode {
 public:
  virtual int Reserved0(MpArg) { return 2; }                // 0
  virtual int TakeBackNode(CMIMENode*& node) = 0;           // 1: take back a child
  virtual int Reserved2(MpArg, MpArg) { return 2; }         // 2
  virtual int Reserved3(MpArg, MpArg, MpArg) { return 2; }  // 3
  virtual int Reserved4(MpArg, MpArg, MpArg) { return 2; }  // 4
  // 5: (index, node&) the index-th parameter (Content-Type,
  // Content-Disposition) as a child node.
  virtual int ParameterByIndex(MpArg index, CMIMENode*& node) = 0;
  // 6: (const char* name, node&) the parameter of that name.
  virtual int ParameterByName(MpArg name, CMIMENode*& node) = 0;
  virtual int Reserved7(MpArg, CMIMENode*&, MpArg) { return 2; }  // 7
  virtual int Reserved8(MpArg, CMIMENode*&, MpArg) { return 2; }  // 8
  // 9: (buffer, size, size_t* length, 0) field or parameter name.
  virtual int Name(MpArg buffer, MpArg size, MpArg length, MpArg) = 0;
  // 10: (buffer, size, size_t* length, 0, 0) raw value: the bytes after the
  // colon, leading blanks and the final line break dropped, folds kept.
  virtual int RawValue(MpArg buffer, MpArg size, MpArg length, MpArg, MpArg) = 0;
  // 11: (buffer, size, size_t* length, 0, 0) decoded value.
  virtual int DecodedValue(MpArg buffer, MpArg size, MpArg length, MpArg, MpArg) = 0;
  // 12: (int64_t* unix time, int* zone minutes) the value as a date; 3 when
  // it is not one.
  virtual int Date(MpArg time, MpArg zone) = 0;
  // 13: (int* count) number of parameters.
  virtual int ParameterCount(MpArg count) = 0;
  // 14: (list&) the field's address list (From, To, Cc, Bcc, Reply-To,
  // Sender); 1 for other fields.
  virtual int AddressList(CMIMEList*& list) = 0;
  // 15: (list&) take it back.
  virtual int TakeBackList(CMIMEList*& list) = 0;

 protected:
  ~CMIMENode() = default;
};

// An address list.
class CMIMEList {
 public:
  // 0: (index, item&) the index-th mailbox, groups flattened.
  virtual int Mailbox(MpArg index, CMIMEItem*& item) = 0;
  // 1: (index, item&) the index-th entry, a group counting as one.
  virtual int Entry(MpArg index, CMIMEItem*& item) = 0;
  // 2: (item&) take back an item.
  virtual int TakeBackItem(CMIMEItem*& item) = 0;

 protected:
  ~CMIMEList() = default;
};

// A mailbox or a group.
class CMIMEItem {
 public:
  // 0: (int* kind) 0 mailbox, 1 group.
  virtual int Kind(MpArg kind) = 0;
  // 1: (buffer, size, size_t* length, 0, 0) display name (group name).
  virtual int DisplayName(MpArg buffer, MpArg size, MpArg length, MpArg, MpArg) = 0;
  // 2: (buffer, size, size_t* length, 0, 0) address ("" for a group).
  virtual int Address(MpArg buffer, MpArg size, MpArg length, MpArg, MpArg) = 0;

 protected:
  ~CMIMEItem() = default;
};

// Reads the whole message through `stream` and parses it. 0 and the message
// in `message`; otherwise `message` is set to null (2 null stream, 3 when
// the input does not start with a header field). The stream is not used
// after this returns.
QUORVIN_EXPORT int MP_OpenMessage(CMIMEMessage*& message, CDataStream* stream);
// Releases a message from MP_OpenMessage or a part's slot 12 (after slot 13)
// and nulls the pointer; 2 for null.
QUORVIN_EXPORT int MP_CloseMessage(CMIMEMessage*& message);
// Releases a part handed out by a message's slot 12 or 13 (while that
// message lives) and nulls the pointer; 2 for null.
QUORVIN_EXPORT int MP_CloseMessagePart(CMIMEMessagePart*& part);

#endif  // QUORVIN_QUORVIN_H_
