// The one MIME walk of the fuzz targets, written once over an interface
// adapter: every header field, parameter, address, part, attachment,
// content byte and embedded message, within the walk limits, with each
// object given back through its owner. It runs straight on the MIME
// library (quorvin_walk.cc) and through the library's wrappers
// (wrapper_walk.cc); each adapter names the calls and checks the results
// its interface documents, so the walk checks two contracts.
//
// An adapter Api has the types Message, Part, Node, List and Item, the
// digest seed kSeed, kPartsStayOut (parts stay open until the message's
// walk ends, instead of being closed one by one), and static functions:
//   results:  OpenResult, TextResult, QueryResult, DateResult (is r one of
//             the documented results), CountsExactly (a parameter open
//             whose result must say whether the index was counted);
//   calls:    the ones used below, each returning the interface's result;
//   checks:   BeforeWalk, AfterItems, AfterDate, AfterParameters,
//             AfterFieldNames, AfterHeaders, AfterEmbedded, AfterParts (the
//             misuse each interface answers in its own way), Unparsed (true
//             when the walk of an unparsable message ends here),
//             ValidEmbedded, GiveBackEmbedded.
#ifndef TABRIX_FUZZ_SUPPORT_MIME_WALK_H_
#define TABRIX_FUZZ_SUPPORT_MIME_WALK_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/check.h"
#include "support/input_reader.h"
#include "support/text_rule.h"
#include "support/walk_limits.h"

namespace fuzz_support {

template <typename Api>
class MimeWalk {
 public:
  using Message = typename Api::Message;
  using Part = typename Api::Part;
  using Node = typename Api::Node;
  using List = typename Api::List;
  using Item = typename Api::Item;

  // A digest of what the walk saw; 0 when Api::Unparsed ends it.
  static std::uint64_t Walk(Message* message, int depth) {
    Seen seen;
    Api::BeforeWalk(message);
    Node* node = nullptr;
    for (const char* name : kWalkFieldNames) {
      int r = Api::HeaderNamed(message, name, node);
      if (Api::Unparsed(message, r)) return 0;
      OpenWalkClose(seen, message, r, node);
    }
    Api::AfterFieldNames(message);
    for (unsigned i = 0; i < kWalkHeaders; ++i) {
      int r = Api::HeaderAt(message, i, node);
      OpenWalkClose(seen, message, r, node);
      if (r != 0) break;
    }
    for (unsigned n = 0; n < 3; ++n) {
      int r = Api::HeaderNamedNth(message, "Received", n, node);
      OpenWalkClose(seen, message, r, node);
      if (r != 0) break;
    }
    for (unsigned i = 0; i < 4; ++i) {
      int r = Api::BodyHeaderAt(message, i, node);
      OpenWalkClose(seen, message, r, node);
      if (r != 0) break;
    }
    Api::AfterHeaders(message);
    std::vector<Part*> open_parts;
    for (unsigned i = 0; i < kWalkParts; ++i) {
      Part* part = nullptr;
      int r = Api::LeafPart(message, i, part);
      FUZZ_CHECK(Api::OpenResult(r));
      if (r != 0) {
        FUZZ_CHECK(part == nullptr);
        break;
      }
      WalkPart(seen, part, depth, true);
      Done(message, part, open_parts);
    }
    for (unsigned i = 0; i < kWalkParts; ++i) {
      Part* part = nullptr;
      int r = Api::Attachment(message, i, part);
      FUZZ_CHECK(Api::OpenResult(r));
      if (r != 0) break;
      WalkPart(seen, part, depth, false);
      Done(message, part, open_parts);
    }
    // Parts that stayed out while later ones were asked for: they must not
    // have disturbed each other.
    for (auto it = open_parts.rbegin(); it != open_parts.rend(); ++it) ClosePart(message, *it);
    Api::AfterParts(message);
    return seen.h;
  }

 private:
  struct Seen {
    std::uint64_t h = Api::kSeed;
    void Add(const std::string& text) { h = Digest(text.data(), text.size(), h); }
    void Add(std::uint64_t value) { h = Digest(&value, sizeof value, h); }
  };

  // One text slot, read under the text rule; call(buffer, size, length).
  template <typename Call>
  static void Text(Seen& seen, Call&& call) {
    std::string text;
    int r = CheckedText(call, &text);
    FUZZ_CHECK(Api::TextResult(r));
    seen.Add(static_cast<std::uint64_t>(r));
    if (r == 0) seen.Add(text);
  }

  static void WalkItems(Seen& seen, List* list, bool entries) {
    for (unsigned i = 0; i < kWalkItems; ++i) {
      Item* item = nullptr;
      int r = Api::ItemAt(list, i, entries, item);
      FUZZ_CHECK(Api::OpenResult(r));
      if (r != 0) {
        FUZZ_CHECK(item == nullptr);
        break;
      }
      int kind = -1;
      FUZZ_CHECK(Api::ItemKind(item, &kind) == 0);
      FUZZ_CHECK(kind == 0 || kind == 1);
      Text(seen, [&](MpArg b, MpArg s, MpArg l) { return Api::ItemName(item, b, s, l); });
      Text(seen, [&](MpArg b, MpArg s, MpArg l) { return Api::ItemAddress(item, b, s, l); });
      FUZZ_CHECK(Api::CloseItem(list, item) == 0);
      FUZZ_CHECK(item == nullptr);
    }
    Api::AfterItems(list);
  }

  // A header field or parameter; parameters have no parameters of their
  // own worth following further.
  static void WalkNode(Seen& seen, Node* node, bool field) {
    Text(seen, [&](MpArg b, MpArg s, MpArg l) { return Api::NodeName(node, b, s, l); });
    Text(seen, [&](MpArg b, MpArg s, MpArg l) { return Api::NodeRaw(node, b, s, l); });
    Text(seen, [&](MpArg b, MpArg s, MpArg l) { return Api::NodeDecoded(node, b, s, l); });
    if (!field) return;

    std::int64_t when = 0;
    int zone = 0;
    int r = Api::Date(node, &when, &zone);
    FUZZ_CHECK(Api::DateResult(r));
    if (r == 0) seen.Add(static_cast<std::uint64_t>(when) ^ static_cast<std::uint64_t>(zone));
    Api::AfterDate(node);

    int count = -1;
    r = Api::ParameterCount(node, &count);
    FUZZ_CHECK(Api::QueryResult(r));
    if (r == 0) {
      FUZZ_CHECK(count >= 0);
      seen.Add(static_cast<std::uint64_t>(count));
      for (int i = 0; i <= count && i < static_cast<int>(kWalkParameters); ++i) {
        Node* child = nullptr;
        r = Api::ParameterAt(node, static_cast<MpArg>(i), child);
        FUZZ_CHECK(Api::OpenResult(r));
        // Exactly the counted parameters are there.
        if (Api::CountsExactly(r)) FUZZ_CHECK((r == 0) == (i < count));
        if (r != 0) continue;
        WalkNode(seen, child, false);
        FUZZ_CHECK(Api::CloseChild(node, child) == 0);
        FUZZ_CHECK(child == nullptr);
      }
    }
    for (const char* name : kWalkParameterNames) {
      Node* child = nullptr;
      r = Api::ParameterNamed(node, name, child);
      FUZZ_CHECK(Api::OpenResult(r));
      if (r != 0) continue;
      WalkNode(seen, child, false);
      FUZZ_CHECK(Api::CloseChild(node, child) == 0);
    }
    Api::AfterParameters(node);

    List* list = nullptr;
    r = Api::OpenList(node, list);
    FUZZ_CHECK(Api::OpenResult(r));
    if (r == 0) {
      WalkItems(seen, list, false);
      WalkItems(seen, list, true);
      FUZZ_CHECK(Api::CloseList(node, list) == 0);
      FUZZ_CHECK(list == nullptr);
    }
  }

  // r is the result of opening `node` from `owner` (a message or a part).
  template <typename Owner>
  static void OpenWalkClose(Seen& seen, Owner* owner, int r, Node*& node) {
    FUZZ_CHECK(Api::OpenResult(r));
    seen.Add(static_cast<std::uint64_t>(r));
    if (r != 0) {
      FUZZ_CHECK(node == nullptr);
      return;
    }
    WalkNode(seen, node, true);
    FUZZ_CHECK(Api::CloseNode(owner, node) == 0);
    FUZZ_CHECK(node == nullptr);
  }

  static void WalkContent(Seen& seen, Part* part) {
    std::size_t size = 0;
    int r = Api::ContentSize(part, &size);
    FUZZ_CHECK(Api::QueryResult(r));
    if (r != 0) return;
    seen.Add(static_cast<std::uint64_t>(size));
    std::vector<unsigned char> piece(kWalkContentPiece);
    std::size_t offset = 0;
    for (;;) {
      std::size_t got = ~std::size_t{0};
      r = Api::Content(part, offset, piece.data(), piece.size(), &got);
      FUZZ_CHECK(r == 0);
      FUZZ_CHECK(got <= piece.size());
      seen.h = Digest(piece.data(), got, seen.h);
      offset += got;
      if (got == 0 || offset >= kWalkContentBytes) break;
    }
    // The pieces add up to the decoded size.
    if (offset < kWalkContentBytes) FUZZ_CHECK(offset == size);
    std::size_t got = 1;
    FUZZ_CHECK(Api::Content(part, size + 7, piece.data(), piece.size(), &got) == 0);
    FUZZ_CHECK(got == 0);
  }

  static void WalkPart(Seen& seen, Part* part, int depth, bool full) {
    Text(seen, [&](MpArg b, MpArg s, MpArg l) { return Api::ContentType(part, b, s, l); });
    Text(seen, [&](MpArg b, MpArg s, MpArg l) { return Api::FileName(part, b, s, l); });
    WalkContent(seen, part);
    if (!full) return;
    for (unsigned i = 0; i < kWalkHeaders / 4; ++i) {
      Node* node = nullptr;
      int r = Api::HeaderAt(part, i, node);
      OpenWalkClose(seen, part, r, node);
      if (r != 0) break;
    }
    Node* node = nullptr;
    OpenWalkClose(seen, part, Api::HeaderNamed(part, "Content-Type", node), node);
    OpenWalkClose(seen, part, Api::HeaderNamedNth(part, "Content-Type", 1, node), node);
    OpenWalkClose(seen, part, Api::BodyHeaderAt(part, 0, node), node);

    Message* embedded = nullptr;
    int r = Api::OpenEmbedded(part, embedded);
    FUZZ_CHECK(Api::OpenResult(r));
    if (r == 0) {
      FUZZ_CHECK(Api::ValidEmbedded(embedded));
      if (depth < kWalkDepth) seen.Add(Walk(embedded, depth + 1));
      Api::GiveBackEmbedded(part, embedded);
      FUZZ_CHECK(embedded == nullptr);
    }
    Api::AfterEmbedded(part, embedded);
  }

  static void ClosePart(Message* message, Part* part) {
    FUZZ_CHECK(Api::ClosePart(message, part) == 0);
    FUZZ_CHECK(part == nullptr);
  }

  // A part whose walk is over: closed now, or kept for the end.
  static void Done(Message* message, Part* part, std::vector<Part*>& open_parts) {
    if (Api::kPartsStayOut) {
      open_parts.push_back(part);
    } else {
      ClosePart(message, part);
    }
  }
};

}  // namespace fuzz_support

#endif  // TABRIX_FUZZ_SUPPORT_MIME_WALK_H_
