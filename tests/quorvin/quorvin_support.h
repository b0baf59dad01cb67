// Helpers for calling quorvin's slots from tests.
#ifndef TABRIX_TESTS_QUORVIN_QUORVIN_SUPPORT_H_
#define TABRIX_TESTS_QUORVIN_QUORVIN_SUPPORT_H_

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "quorvin/quorvin.h"

namespace quorvin_test {

using quorvin::Arg;

// A message from MP_OpenMessage, closed when it goes.
class Parsed {
 public:
  // Parses `bytes`; result() tells how that went.
  explicit Parsed(const std::string& bytes);
  ~Parsed();
  Parsed(const Parsed&) = delete;
  Parsed& operator=(const Parsed&) = delete;

  int result() const { return result_; }
  CMIMEMessage* get() const { return message_; }
  CMIMEMessage* operator->() const { return message_; }

 private:
  CMIMEMessage* message_ = nullptr;
  int result_ = -1;
};

// A text slot bound to its object: (buffer, size, size_t* length).
using TextSlot = std::function<int(MpArg buffer, MpArg size, MpArg length)>;
TextSlot NameSlot(CMIMENode* node);
TextSlot RawSlot(CMIMENode* node);
TextSlot DecodedSlot(CMIMENode* node);
TextSlot ContentTypeSlot(CMIMEMessagePart* part);
TextSlot FileNameSlot(CMIMEMessagePart* part);
TextSlot DisplayNameSlot(CMIMEItem* item);
TextSlot AddressSlot(CMIMEItem* item);

// The slot's text, asked for as a caller would (quorvin::ReadText): length
// with size 0 first, then into a buffer of exactly length + 1, failing the
// test when the two answers differ, the copy lacks its NUL or the slot does
// not return 0.
std::string Text(const TextSlot& slot);

// The decoded value of the first field called `name` ("<missing>" if none),
// taking the node back afterwards.
std::string FieldValue(CMIMEMessage* message, const char* name);
std::string FieldValue(CMIMEMessagePart* part, const char* name);

// True when `text` is well-formed UTF-8.
bool IsUtf8(const std::string& text);

// Every field name of the message's header through slot 5, in order.
std::vector<std::string> FieldNames(CMIMEMessage* message);

// The whole decoded content through slots 14 and 9.
std::string Content(CMIMEMessagePart* part);

// The content types of the message's leaves (slot 12) or attachments (13).
std::vector<std::string> LeafTypes(CMIMEMessage* message);
std::vector<std::string> AttachmentTypes(CMIMEMessage* message);

// Calls every slot on everything reachable from `message` (embedded
// messages too, `depth` levels down), checking only that each result is a
// documented one, and gives everything back. For damaged input.
void WalkEverything(CMIMEMessage* message, int depth = 3);

}  // namespace quorvin_test

#endif  // TABRIX_TESTS_QUORVIN_QUORVIN_SUPPORT_H_
