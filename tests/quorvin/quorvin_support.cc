/*
 * Turns the library's raw slots into strings, vectors and checks that tests can compare. A text
 * slot is bound to its object as a lambda, Text reads it through quorvin::ReadText and checks the
 * answers, and the helpers for fields and types build on that. The walking functions instead visit
 * a whole message with small buffers and accept documented failures where damaged input may cause
 * them. WalkEverything and WalkPart call each other for embedded messages, and depth ends that
 * recursion. Objects the helpers obtain are given back before they return, inner ones first.
 */
#include "quorvin_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>

#include "memory_stream.h"
#include "quorvin/read_text.h"

namespace quorvin_test {

// The stream lives no longer than this constructor, so MP_OpenMessage has to take what it needs
// before it returns.
Parsed::Parsed(const std::string& bytes) {
  MemoryStream stream(bytes);
  result_ = MP_OpenMessage(message_, &stream);
}

// When opening fails message_ can still be null, and then there is nothing to close.
Parsed::~Parsed() {
  if (message_ != nullptr) MP_CloseMessage(message_);
}

// The lambda holds the bare pointer, so a slot must be read before its node, part or item is given
// back. The same goes for the slots below.
TextSlot NameSlot(CMIMENode* node) {
  return [node](MpArg b, MpArg s, MpArg l) { return node->Name(b, s, l, 0); };
}
TextSlot RawSlot(CMIMENode* node) {
  return [node](MpArg b, MpArg s, MpArg l) { return node->RawValue(b, s, l, 0, 0); };
}
TextSlot DecodedSlot(CMIMENode* node) {
  return [node](MpArg b, MpArg s, MpArg l) { return node->DecodedValue(b, s, l, 0, 0); };
}
TextSlot ContentTypeSlot(CMIMEMessagePart* part) {
  return [part](MpArg b, MpArg s, MpArg l) { return part->ContentType(b, s, l, 0, 0); };
}
TextSlot FileNameSlot(CMIMEMessagePart* part) {
  return [part](MpArg b, MpArg s, MpArg l) { return part->FileName(b, s, l, 0, 0); };
}
TextSlot DisplayNameSlot(CMIMEItem* item) {
  return [item](MpArg b, MpArg s, MpArg l) { return item->DisplayName(b, s, l, 0, 0); };
}
TextSlot AddressSlot(CMIMEItem* item) {
  return [item](MpArg b, MpArg s, MpArg l) { return item->Address(b, s, l, 0, 0); };
}

// Stands between ReadText and the slot to watch both calls. A failed check marks the test as
// failed but does not stop it, and the caller gets an empty string when ReadText returns no text.
std::string Text(const TextSlot& slot) {
  // What the slot answers to each of ReadText's calls; the buffer is filled
  // with '#' first, so that the NUL must come from the slot.
  std::vector<std::size_t> lengths;
  bool terminated = true;
  const std::optional<std::string> text = quorvin::ReadText([&](MpArg b, MpArg s, MpArg l) {
    auto* buffer = reinterpret_cast<char*>(b);
    auto* length = reinterpret_cast<std::size_t*>(l);
    if (buffer != nullptr) std::fill(buffer, buffer + s, '#');
    *length = 12345;
    const int result = slot(b, s, l);
    EXPECT_EQ(result, 0);
    lengths.push_back(*length);
    // The NUL belongs right after the text, or in the last byte if the text was cut. With length 5
    // and size 6 it is buffer[5]; with length 10 and size 4 it would be buffer[3]. Size 0 is left
    // out because s - 1 would not be a valid index.
    if (buffer != nullptr && s > 0) {
      terminated = terminated && buffer[std::min<std::size_t>(*length, s - 1)] == '\0';
    }
    return result;
  });
  // Anything but two calls fails the test, and the sizes are compared only when both are there to
  // index.
  EXPECT_EQ(lengths.size(), 2u);
  if (lengths.size() == 2) {
    EXPECT_EQ(lengths[1], lengths[0]);
  }
  EXPECT_TRUE(terminated);
  return text.value_or("");
}

namespace {

// Any result other than 0 is reported as "<missing>", so a bad argument looks the same as an
// absent field. The text is copied out before the node goes back.
template <typename Owner>
std::string ValueOf(Owner* owner, const char* name) {
  CMIMENode* node = nullptr;
  if (owner->HeaderByName(Arg(name), node) != 0) return "<missing>";
  std::string value = Text(DecodedSlot(node));
  EXPECT_EQ(owner->TakeBackNode(node), 0);
  return value;
}

// The slot is passed as a pointer to member, so one loop serves leaves and attachments. It counts
// up from 0 until the slot returns something other than 0, closing each part before asking for the
// next.
template <typename Slot>
std::vector<std::string> PartTypes(CMIMEMessage* message, Slot slot) {
  std::vector<std::string> types;
  CMIMEMessagePart* part = nullptr;
  for (MpArg i = 0; (message->*slot)(i, part) == 0; ++i) {
    types.push_back(Text(ContentTypeSlot(part)));
    EXPECT_EQ(MP_CloseMessagePart(part), 0);
  }
  return types;
}

bool Documented(int result) { return result >= 0 && result <= 3; }

// The buffer is kept at 8 bytes, so longer names and values are cut, and the text slots must still
// return 0 then. A date or an address list may be missing from a field, so those calls need only a
// documented result.
void WalkNode(CMIMENode* node) {
  char buffer[8];
  std::size_t length = 0;
  EXPECT_EQ(node->Name(Arg(buffer), sizeof buffer, Arg(&length), 0), 0);
  EXPECT_EQ(node->RawValue(Arg(buffer), sizeof buffer, Arg(&length), 0, 0), 0);
  EXPECT_EQ(node->DecodedValue(Arg(buffer), sizeof buffer, Arg(&length), 0, 0), 0);
  std::int64_t time = 0;
  int zone = 0;
  EXPECT_TRUE(Documented(node->Date(Arg(&time), Arg(&zone))));
  int count = 0;
  EXPECT_EQ(node->ParameterCount(Arg(&count)), 0);
  for (int i = 0; i < count; ++i) {
    CMIMENode* parameter = nullptr;
    ASSERT_EQ(node->ParameterByIndex(i, parameter), 0);
    EXPECT_EQ(parameter->Name(Arg(buffer), sizeof buffer, Arg(&length), 0), 0);
    EXPECT_EQ(node->TakeBackNode(parameter), 0);
  }
  CMIMENode* parameter = nullptr;
  // Either outcome is fine here; a parameter that is found just has to go back to its node.
  if (node->ParameterByName(Arg("name"), parameter) == 0) node->TakeBackNode(parameter);
  CMIMEList* list = nullptr;
  const int listed = node->AddressList(list);
  EXPECT_TRUE(Documented(listed));
  // Without a list there is nothing to walk or to give back.
  if (listed != 0) return;
  CMIMEItem* item = nullptr;
  // The first pass goes through Mailbox and the second through Entry. Items from both are returned
  // to the same list, which itself goes back to the node after the loops.
  for (int slot = 0; slot < 2; ++slot) {
    for (MpArg i = 0; (slot == 0 ? list->Mailbox(i, item) : list->Entry(i, item)) == 0; ++i) {
      int kind = -1;
      EXPECT_EQ(item->Kind(Arg(&kind)), 0);
      EXPECT_EQ(item->DisplayName(Arg(buffer), sizeof buffer, Arg(&length), 0, 0), 0);
      EXPECT_EQ(item->Address(Arg(buffer), sizeof buffer, Arg(&length), 0, 0), 0);
      EXPECT_EQ(list->TakeBackItem(item), 0);
    }
  }
  EXPECT_EQ(node->TakeBackList(list), 0);
}

template <typename Owner>
void WalkFields(Owner* owner) {
  CMIMENode* node = nullptr;
  for (MpArg i = 0; owner->HeaderByIndex(i, node) == 0; ++i) {
    WalkNode(node);
    EXPECT_EQ(owner->TakeBackNode(node), 0);
  }
  // The nodes of this second pass are only fetched and returned, not walked.
  for (MpArg i = 0; owner->BodyHeaderByIndex(i, node, 0) == 0; ++i) {
    EXPECT_EQ(owner->TakeBackNode(node), 0);
  }
}

void WalkPart(CMIMEMessagePart* part, int depth) {
  WalkFields(part);
  char buffer[64];
  std::size_t length = 0;
  EXPECT_EQ(part->ContentType(Arg(buffer), sizeof buffer, Arg(&length), 0, 0), 0);
  EXPECT_TRUE(Documented(part->FileName(Arg(buffer), sizeof buffer, Arg(&length), 0, 0)));
  std::size_t size = 0;
  // Reads from the middle to exercise an offset: a size of 100 starts at 50, a size of 0 at 0. If
  // the size cannot be had, the content is not asked for.
  if (part->ContentSize(Arg(&size)) == 0) {
    std::size_t read = 0;
    EXPECT_EQ(part->Content(size / 2, Arg(buffer), sizeof buffer, Arg(&read)), 0);
  }
  CMIMEMessage* embedded = nullptr;
  // depth is tested first, so at 0 an embedded message is not even opened. Starting with 3, the
  // nested walks run with 2, 1 and 0.
  if (depth > 0 && part->EmbeddedMessage(embedded) == 0) {
    WalkEverything(embedded, depth - 1);
    EXPECT_EQ(part->TakeBackMessage(embedded), 0);
    EXPECT_EQ(MP_CloseMessage(embedded), 0);
  }
}

}  // namespace

std::string FieldValue(CMIMEMessage* message, const char* name) { return ValueOf(message, name); }
std::string FieldValue(CMIMEMessagePart* part, const char* name) { return ValueOf(part, name); }

bool IsUtf8(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    // The byte is made unsigned because a plain char may be signed, and bytes from 0x80 up would
    // then be negative and pass as ASCII.
    const unsigned char lead = text[i];
    std::size_t extra = 0;
    if (lead < 0x80) {
      extra = 0;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
    } else {
      return false;
    }
    // The last byte of the sequence has to lie inside the text. A lone 0xC3 at the end needs one
    // more byte: i + 1 equals the size, so the text is rejected and text[i + k] is never read past
    // the end.
    if (i + extra >= text.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      // Following bytes must have the form 10xxxxxx; the mask keeps just the top two bits.
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += extra + 1;
  }
  return true;
}

std::vector<std::string> FieldNames(CMIMEMessage* message) {
  std::vector<std::string> names;
  CMIMENode* node = nullptr;
  for (MpArg i = 0; message->HeaderByIndex(i, node) == 0; ++i) {
    names.push_back(Text(NameSlot(node)));
    EXPECT_EQ(message->TakeBackNode(node), 0);
  }
  return names;
}

// Sizes the buffer from ContentSize and then expects one call to fill it completely, so the two
// slots are checked against each other. A part with no content gives an empty string.
std::string Content(CMIMEMessagePart* part) {
  std::size_t size = 0;
  EXPECT_EQ(part->ContentSize(Arg(&size)), 0);
  std::string content(size, '\0');
  std::size_t read = 0;
  EXPECT_EQ(part->Content(0, Arg(content.data()), content.size(), Arg(&read)), 0);
  EXPECT_EQ(read, size);
  return content;
}

std::vector<std::string> LeafTypes(CMIMEMessage* message) {
  return PartTypes(message, &CMIMEMessage::LeafPart);
}

std::vector<std::string> AttachmentTypes(CMIMEMessage* message) {
  return PartTypes(message, &CMIMEMessage::Attachment);
}

void WalkEverything(CMIMEMessage* message, int depth) {
  WalkFields(message);
  CMIMEMessagePart* part = nullptr;
  for (MpArg i = 0; message->LeafPart(i, part) == 0; ++i) {
    WalkPart(part, depth);
    EXPECT_EQ(MP_CloseMessagePart(part), 0);
  }
  // Attachments are opened and closed here without a walk of their own.
  for (MpArg i = 0; message->Attachment(i, part) == 0; ++i) {
    EXPECT_EQ(MP_CloseMessagePart(part), 0);
  }
}

}  // namespace quorvin_test
