#include "support/quorvin_walk.h"

#include <string>
#include <vector>

#include "support/check.h"
#include "support/input_reader.h"
#include "support/text_rule.h"
#include "support/walk_limits.h"

namespace fuzz_support {
namespace {

// The library's results.
constexpr int kOk = 0, kNotFound = 1, kBadArgument = 2, kFailure = 3;

bool Result(int r) { return r == kOk || r == kNotFound || r == kBadArgument || r == kFailure; }

struct Seen {
  std::uint64_t h = 0x84222325cbf29ce4ull;
  void Add(const std::string& text) { h = Digest(text.data(), text.size(), h); }
  void Add(std::uint64_t value) { h = Digest(&value, sizeof value, h); }
};

void Text(Seen& seen, int r, const std::string& text) {
  FUZZ_CHECK(Result(r));
  seen.Add(static_cast<std::uint64_t>(r));
  if (r == kOk) seen.Add(text);
}

void WalkItems(Seen& seen, CMIMEList* list, bool entries) {
  for (unsigned i = 0; i < kWalkItems; ++i) {
    CMIMEItem* item = nullptr;
    int r = entries ? list->Entry(i, item) : list->Mailbox(i, item);
    FUZZ_CHECK(Result(r));
    if (r != kOk) {
      FUZZ_CHECK(item == nullptr);
      break;
    }
    int kind = -1;
    FUZZ_CHECK(item->Kind(Arg(&kind)) == kOk);
    FUZZ_CHECK(kind == 0 || kind == 1);
    std::string text;
    Text(seen,
         CheckedText([&](MpArg b, MpArg s, MpArg l) { return item->DisplayName(b, s, l, 0, 0); },
                     &text),
         text);
    Text(
        seen,
        CheckedText([&](MpArg b, MpArg s, MpArg l) { return item->Address(b, s, l, 0, 0); }, &text),
        text);
    FUZZ_CHECK(list->TakeBackItem(item) == kOk);
    FUZZ_CHECK(item == nullptr);
  }
  CMIMEItem* none = nullptr;
  FUZZ_CHECK(list->TakeBackItem(none) != kOk);
}

void WalkNode(Seen& seen, CMIMENode* node, bool field) {
  std::string text;
  Text(seen, CheckedText([&](MpArg b, MpArg s, MpArg l) { return node->Name(b, s, l, 0); }, &text),
       text);
  Text(seen,
       CheckedText([&](MpArg b, MpArg s, MpArg l) { return node->RawValue(b, s, l, 0, 0); }, &text),
       text);
  Text(seen,
       CheckedText([&](MpArg b, MpArg s, MpArg l) { return node->DecodedValue(b, s, l, 0, 0); },
                   &text),
       text);
  if (!field) return;

  std::int64_t when = 0;
  int zone = 0;
  int r = node->Date(Arg(&when), Arg(&zone));
  FUZZ_CHECK(r == kOk || r == kFailure || r == kNotFound);
  if (r == kOk) seen.Add(static_cast<std::uint64_t>(when) ^ static_cast<std::uint64_t>(zone));
  FUZZ_CHECK(node->Date(0, 0) == kBadArgument);

  int count = -1;
  r = node->ParameterCount(Arg(&count));
  FUZZ_CHECK(Result(r));
  if (r == kOk) {
    FUZZ_CHECK(count >= 0);
    seen.Add(static_cast<std::uint64_t>(count));
    for (int i = 0; i <= count && i < static_cast<int>(kWalkParameters); ++i) {
      CMIMENode* child = nullptr;
      r = node->ParameterByIndex(static_cast<MpArg>(i), child);
      FUZZ_CHECK(Result(r));
      if (r != kFailure) FUZZ_CHECK((r == kOk) == (i < count));
      if (r != kOk) continue;
      WalkNode(seen, child, false);
      FUZZ_CHECK(node->TakeBackNode(child) == kOk);
      FUZZ_CHECK(child == nullptr);
    }
  }
  for (const char* name : kWalkParameterNames) {
    CMIMENode* child = nullptr;
    r = node->ParameterByName(Arg(name), child);
    FUZZ_CHECK(Result(r));
    if (r != kOk) continue;
    WalkNode(seen, child, false);
    FUZZ_CHECK(node->TakeBackNode(child) == kOk);
  }
  CMIMENode* none = nullptr;
  FUZZ_CHECK(node->ParameterByName(0, none) == kBadArgument && none == nullptr);
  FUZZ_CHECK(node->TakeBackNode(none) != kOk);

  CMIMEList* list = nullptr;
  r = node->AddressList(list);
  FUZZ_CHECK(Result(r));
  if (r == kOk) {
    WalkItems(seen, list, false);
    WalkItems(seen, list, true);
    FUZZ_CHECK(node->TakeBackList(list) == kOk);
    FUZZ_CHECK(list == nullptr);
  }
}

template <typename Owner>
void OpenWalkGiveBack(Seen& seen, Owner* owner, int r, CMIMENode*& node) {
  FUZZ_CHECK(Result(r));
  seen.Add(static_cast<std::uint64_t>(r));
  if (r != kOk) {
    FUZZ_CHECK(node == nullptr);
    return;
  }
  WalkNode(seen, node, true);
  FUZZ_CHECK(owner->TakeBackNode(node) == kOk);
  FUZZ_CHECK(node == nullptr);
}

void WalkContent(Seen& seen, CMIMEMessagePart* part) {
  std::size_t size = 0;
  int r = part->ContentSize(Arg(&size));
  FUZZ_CHECK(Result(r));
  if (r != kOk) return;
  seen.Add(static_cast<std::uint64_t>(size));
  std::vector<unsigned char> piece(kWalkContentPiece);
  std::size_t offset = 0;
  for (;;) {
    std::size_t got = ~std::size_t{0};
    r = part->Content(offset, Arg(piece.data()), piece.size(), Arg(&got));
    FUZZ_CHECK(r == kOk);
    FUZZ_CHECK(got <= piece.size());
    seen.h = Digest(piece.data(), got, seen.h);
    offset += got;
    if (got == 0 || offset >= kWalkContentBytes) break;
  }
  if (offset < kWalkContentBytes) FUZZ_CHECK(offset == size);
  std::size_t got = 1;
  FUZZ_CHECK(part->Content(size + 7, Arg(piece.data()), piece.size(), Arg(&got)) == kOk);
  FUZZ_CHECK(got == 0);
}

void WalkPart(Seen& seen, CMIMEMessagePart* part, int depth, bool full) {
  std::string text;
  Text(seen,
       CheckedText([&](MpArg b, MpArg s, MpArg l) { return part->ContentType(b, s, l, 0, 0); },
                   &text),
       text);
  Text(seen,
       CheckedText([&](MpArg b, MpArg s, MpArg l) { return part->FileName(b, s, l, 0, 0); }, &text),
       text);
  WalkContent(seen, part);
  if (!full) return;
  for (unsigned i = 0; i < kWalkHeaders / 4; ++i) {
    CMIMENode* node = nullptr;
    int r = part->HeaderByIndex(i, node);
    OpenWalkGiveBack(seen, part, r, node);
    if (r != kOk) break;
  }
  CMIMENode* node = nullptr;
  OpenWalkGiveBack(seen, part, part->HeaderByName(Arg("Content-Type"), node), node);
  OpenWalkGiveBack(seen, part, part->HeaderByNameNth(Arg("Content-Type"), node, 1), node);
  OpenWalkGiveBack(seen, part, part->BodyHeaderByIndex(0, node, 0), node);

  CMIMEMessage* embedded = nullptr;
  int r = part->EmbeddedMessage(embedded);
  FUZZ_CHECK(Result(r));
  if (r == kOk) {
    FUZZ_CHECK(embedded != nullptr);
    if (depth < kWalkDepth) seen.Add(WalkParsedMessage(embedded, depth + 1));
    CMIMEMessage* copy = embedded;
    FUZZ_CHECK(part->TakeBackMessage(copy) == kOk);
    FUZZ_CHECK(MP_CloseMessage(embedded) == kOk);
    FUZZ_CHECK(embedded == nullptr);
  }
}

}  // namespace

std::uint64_t WalkParsedMessage(CMIMEMessage* message, int depth) {
  Seen seen;
  CMIMENode* node = nullptr;
  for (const char* name : kWalkFieldNames) {
    OpenWalkGiveBack(seen, message, message->HeaderByName(Arg(name), node), node);
  }
  FUZZ_CHECK(message->HeaderByName(0, node) == kBadArgument && node == nullptr);
  for (unsigned i = 0; i < kWalkHeaders; ++i) {
    int r = message->HeaderByIndex(i, node);
    OpenWalkGiveBack(seen, message, r, node);
    if (r != kOk) break;
  }
  for (unsigned n = 0; n < 3; ++n) {
    int r = message->HeaderByNameNth(Arg("Received"), node, n);
    OpenWalkGiveBack(seen, message, r, node);
    if (r != kOk) break;
  }
  for (unsigned i = 0; i < 4; ++i) {
    int r = message->BodyHeaderByIndex(i, node, 0);
    OpenWalkGiveBack(seen, message, r, node);
    if (r != kOk) break;
  }
  FUZZ_CHECK(message->TakeBackNode(node) != kOk);
  // Parts stay out while later ones are asked for: they must not disturb
  // each other.
  std::vector<CMIMEMessagePart*> parts;
  for (unsigned i = 0; i < kWalkParts; ++i) {
    CMIMEMessagePart* part = nullptr;
    int r = message->LeafPart(i, part);
    FUZZ_CHECK(Result(r));
    if (r != kOk) {
      FUZZ_CHECK(part == nullptr);
      break;
    }
    WalkPart(seen, part, depth, true);
    parts.push_back(part);
  }
  for (unsigned i = 0; i < kWalkParts; ++i) {
    CMIMEMessagePart* part = nullptr;
    int r = message->Attachment(i, part);
    FUZZ_CHECK(Result(r));
    if (r != kOk) break;
    WalkPart(seen, part, depth, false);
    parts.push_back(part);
  }
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    CMIMEMessagePart* part = *it;
    FUZZ_CHECK(MP_CloseMessagePart(part) == kOk);
    FUZZ_CHECK(part == nullptr);
  }
  return seen.h;
}

}  // namespace fuzz_support
