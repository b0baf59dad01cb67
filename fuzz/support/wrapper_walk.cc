#include "support/wrapper_walk.h"

#include <string>
#include <vector>

#include "support/check.h"
#include "support/input_reader.h"
#include "support/text_rule.h"
#include "support/walk_limits.h"

namespace fuzz_support {
namespace {

using tabrix::kAbandoned;
using tabrix::kNoMemory;
using tabrix::kNullPointer;
using tabrix::kOk;

bool OpenResult(int r) { return r == kOk || r == kAbandoned || r == kNoMemory; }

struct Seen {
  std::uint64_t h = 0xcbf29ce484222325ull;
  void Add(const std::string& text) { h = Digest(text.data(), text.size(), h); }
  void Add(std::uint64_t value) { h = Digest(&value, sizeof value, h); }
};

void Text(Seen& seen, int r, const std::string& text) {
  seen.Add(static_cast<std::uint64_t>(r));
  if (r == kOk) seen.Add(text);
}

void WalkItems(Seen& seen, CListWrapper* list, bool entries) {
  for (unsigned i = 0; i < kWalkItems; ++i) {
    CItemWrapper* item = nullptr;
    int r = entries ? list->OpenItem1(i, item) : list->OpenItem0(i, item);
    FUZZ_CHECK(OpenResult(r));
    if (r != kOk) {
      FUZZ_CHECK(item == nullptr);
      break;
    }
    int kind = -1;
    FUZZ_CHECK(item->Forward0(Arg(&kind)) == kOk);
    FUZZ_CHECK(kind == 0 || kind == 1);
    std::string text;
    Text(seen,
         CheckedText([&](MimeArg b, MimeArg s, MimeArg l) { return item->Forward1(b, s, l, 0, 0); },
                     &text),
         text);
    Text(seen,
         CheckedText([&](MimeArg b, MimeArg s, MimeArg l) { return item->Forward2(b, s, l, 0, 0); },
                     &text),
         text);
    FUZZ_CHECK(list->CloseItem(item) == kOk);
    FUZZ_CHECK(item == nullptr);
  }
}

// A header field or parameter; parameters have no parameters of their own
// worth following further.
void WalkNode(Seen& seen, CNodeWrapper* node, bool field) {
  std::string text;
  Text(seen,
       CheckedText([&](MimeArg b, MimeArg s, MimeArg l) { return node->Forward9(b, s, l, 0); },
                   &text),
       text);
  Text(seen,
       CheckedText([&](MimeArg b, MimeArg s, MimeArg l) { return node->Forward10(b, s, l, 0, 0); },
                   &text),
       text);
  Text(seen,
       CheckedText([&](MimeArg b, MimeArg s, MimeArg l) { return node->Forward11(b, s, l, 0, 0); },
                   &text),
       text);
  if (!field) return;

  std::int64_t when = 0;
  int zone = 0;
  int r = node->Forward12(Arg(&when), Arg(&zone));
  FUZZ_CHECK(r == kOk || r == kAbandoned);
  if (r == kOk) seen.Add(static_cast<std::uint64_t>(when) ^ static_cast<std::uint64_t>(zone));

  int count = -1;
  r = node->Forward13(Arg(&count));
  FUZZ_CHECK(r == kOk || r == kAbandoned);
  if (r == kOk) {
    FUZZ_CHECK(count >= 0);
    seen.Add(static_cast<std::uint64_t>(count));
    for (int i = 0; i <= count && i < static_cast<int>(kWalkParameters); ++i) {
      CNodeWrapper* child = nullptr;
      r = node->OpenNode5(static_cast<MimeArg>(i), child);
      FUZZ_CHECK(OpenResult(r));
      // Exactly the counted parameters are there.
      if (r != kNoMemory) FUZZ_CHECK((r == kOk) == (i < count));
      if (r != kOk) continue;
      WalkNode(seen, child, false);
      FUZZ_CHECK(node->CloseNode(child) == kOk);
    }
  }
  for (const char* name : kWalkParameterNames) {
    CNodeWrapper* child = nullptr;
    r = node->OpenNode6(Arg(name), child);
    FUZZ_CHECK(OpenResult(r));
    if (r != kOk) continue;
    WalkNode(seen, child, false);
    FUZZ_CHECK(node->CloseNode(child) == kOk);
  }
  CNodeWrapper* none = nullptr;
  FUZZ_CHECK(node->OpenNode7(0, none, 0) != kOk && none == nullptr);
  FUZZ_CHECK(node->CloseNode(none) == kNullPointer);

  CListWrapper* list = nullptr;
  r = node->OpenList(list);
  FUZZ_CHECK(OpenResult(r));
  if (r == kOk) {
    WalkItems(seen, list, false);
    WalkItems(seen, list, true);
    FUZZ_CHECK(node->CloseList(list) == kOk);
    FUZZ_CHECK(list == nullptr);
  }
}

template <typename Owner>
void OpenWalkClose(Seen& seen, Owner* owner, int r, CNodeWrapper*& node) {
  FUZZ_CHECK(OpenResult(r));
  seen.Add(static_cast<std::uint64_t>(r));
  if (r != kOk) {
    FUZZ_CHECK(node == nullptr);
    return;
  }
  WalkNode(seen, node, true);
  FUZZ_CHECK(owner->CloseNode(node) == kOk);
  FUZZ_CHECK(node == nullptr);
}

void WalkContent(Seen& seen, CPartWrapper* part) {
  std::size_t size = 0;
  int r = part->Forward14(Arg(&size));
  FUZZ_CHECK(r == kOk || r == kAbandoned);
  if (r != kOk) return;
  seen.Add(static_cast<std::uint64_t>(size));
  std::vector<unsigned char> piece(kWalkContentPiece);
  std::size_t offset = 0;
  for (;;) {
    std::size_t got = ~std::size_t{0};
    r = part->Forward9(offset, Arg(piece.data()), piece.size(), Arg(&got));
    FUZZ_CHECK(r == kOk);
    FUZZ_CHECK(got <= piece.size());
    seen.h = Digest(piece.data(), got, seen.h);
    offset += got;
    if (got == 0 || offset >= kWalkContentBytes) break;
  }
  // The pieces add up to the decoded size.
  if (offset < kWalkContentBytes) FUZZ_CHECK(offset == size);
  std::size_t got = 1;
  FUZZ_CHECK(part->Forward9(size + 7, Arg(piece.data()), piece.size(), Arg(&got)) == kOk);
  FUZZ_CHECK(got == 0);
}

void WalkPart(Seen& seen, CPartWrapper* part, int depth, bool full) {
  std::string text;
  Text(seen,
       CheckedText([&](MimeArg b, MimeArg s, MimeArg l) { return part->Forward10(b, s, l, 0, 0); },
                   &text),
       text);
  Text(seen,
       CheckedText([&](MimeArg b, MimeArg s, MimeArg l) { return part->Forward11(b, s, l, 0, 0); },
                   &text),
       text);
  WalkContent(seen, part);
  if (!full) return;
  for (unsigned i = 0; i < kWalkHeaders / 4; ++i) {
    CNodeWrapper* node = nullptr;
    int r = part->OpenNode5(i, node);
    OpenWalkClose(seen, part, r, node);
    if (r != kOk) break;
  }
  CNodeWrapper* node = nullptr;
  OpenWalkClose(seen, part, part->OpenNode6(Arg("Content-Type"), node), node);
  OpenWalkClose(seen, part, part->OpenNode7(Arg("Content-Type"), node, 1), node);
  OpenWalkClose(seen, part, part->OpenNode8(0, node, 0), node);

  CFolderMessage* embedded = nullptr;
  int r = part->OpenEmbeddedMessage(embedded);
  FUZZ_CHECK(OpenResult(r));
  if (r == kOk) {
    FUZZ_CHECK(embedded != nullptr && embedded->parsed_message() != nullptr);
    if (depth < kWalkDepth) seen.Add(WalkWrappedMessage(embedded, depth + 1));
    FUZZ_CHECK(part->CloseEmbeddedMessage(embedded) == kOk);
    FUZZ_CHECK(embedded == nullptr);
  }
  FUZZ_CHECK(part->CloseEmbeddedMessage(embedded) == kNullPointer);
}

}  // namespace

std::uint64_t WalkWrappedMessage(CFolderMessage* message, int depth) {
  Seen seen;
  CNodeWrapper* node = nullptr;
  CPartWrapper* part = nullptr;
  if (message->parsed_message() == nullptr) {
    // The index-based opens do not parse.
    FUZZ_CHECK(message->OpenNode5(0, node) == kAbandoned && node == nullptr);
    FUZZ_CHECK(message->OpenPart13(0, part) == kAbandoned && part == nullptr);
    FUZZ_CHECK(message->CloseNode(node) == kNullPointer);
  }
  for (const char* name : kWalkFieldNames) {
    int r = message->OpenNode6(Arg(name), node);
    if (message->parsed_message() == nullptr) {
      FUZZ_CHECK(r == kAbandoned || r == kNoMemory);
      return 0;
    }
    OpenWalkClose(seen, message, r, node);
  }
  for (unsigned i = 0; i < kWalkHeaders; ++i) {
    int r = message->OpenNode5(i, node);
    OpenWalkClose(seen, message, r, node);
    if (r != kOk) break;
  }
  for (unsigned n = 0; n < 3; ++n) {
    int r = message->OpenNode7(Arg("Received"), node, n);
    OpenWalkClose(seen, message, r, node);
    if (r != kOk) break;
  }
  for (unsigned i = 0; i < 4; ++i) {
    int r = message->OpenNode8(i, node, 0);
    OpenWalkClose(seen, message, r, node);
    if (r != kOk) break;
  }
  for (unsigned i = 0; i < kWalkParts; ++i) {
    int r = message->OpenPart12(i, part);
    FUZZ_CHECK(OpenResult(r));
    if (r != kOk) {
      FUZZ_CHECK(part == nullptr);
      break;
    }
    WalkPart(seen, part, depth, true);
    FUZZ_CHECK(message->ClosePart(part) == kOk);
    FUZZ_CHECK(part == nullptr);
  }
  for (unsigned i = 0; i < kWalkParts; ++i) {
    int r = message->OpenPart13(i, part);
    FUZZ_CHECK(OpenResult(r));
    if (r != kOk) break;
    WalkPart(seen, part, depth, false);
    FUZZ_CHECK(message->ClosePart(part) == kOk);
  }
  FUZZ_CHECK(message->ClosePart(part) == kNullPointer);
  return seen.h;
}

}  // namespace fuzz_support
