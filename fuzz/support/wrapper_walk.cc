/*
 * Runs the shared MIME walk through the folder message and its wrapper classes, translating the
 * walk's step names into their numbered methods. The message may arrive unparsed: BeforeWalk then
 * checks that opens by index refuse, the first open by name triggers the parse, and Unparsed ends
 * the walk if that failed. Objects are closed through the wrapper that opened them, and each part
 * is closed before the next is opened. Closing must clear the caller's pointer, which the walk
 * checks.
 */
#include "support/wrapper_walk.h"

#include "message/message_access.h"
#include "support/check.h"
#include "support/mime_walk.h"

namespace fuzz_support {
namespace {

// The library's wrappers for MimeWalk: opens give 0, -6 (the MIME library
// failed) or -2 (no memory); closes of nothing give -1.
struct WrapperApi {
  using Message = CFolderMessage;
  using Part = CPartWrapper;
  using Node = CNodeWrapper;
  using List = CListWrapper;
  using Item = CItemWrapper;

  static constexpr std::uint64_t kSeed = 0xcbf29ce484222325ull;
  static constexpr bool kPartsStayOut = false;

  // There is no separate result for "not found": an index past the end has to answer with one of
  // the two errors as well.
  static bool OpenResult(int r) {
    return r == tabrix::kOk || r == tabrix::kAbandoned || r == tabrix::kNoMemory;
  }
  // The text forwarders pass any result on as the wrappers map it.
  static bool TextResult(int) { return true; }
  // kNoMemory is accepted from opens, which hand out an object, but not from a size, count or date
  // query.
  static bool QueryResult(int r) { return r == tabrix::kOk || r == tabrix::kAbandoned; }
  static bool DateResult(int r) { return r == tabrix::kOk || r == tabrix::kAbandoned; }
  // With a count of 2, parameters 0 and 1 must open and 2 must not. Running out of memory can hit
  // a counted parameter too, so that result proves nothing either way.
  static bool CountsExactly(int r) { return r != tabrix::kNoMemory; }

  template <typename Owner>
  static int HeaderAt(Owner* owner, MpArg i, Node*& node) {
    return owner->OpenNode5(i, node);
  }
  template <typename Owner>
  static int HeaderNamed(Owner* owner, const char* name, Node*& node) {
    return owner->OpenNode6(Arg(name), node);
  }
  template <typename Owner>
  static int HeaderNamedNth(Owner* owner, const char* name, MpArg n, Node*& node) {
    return owner->OpenNode7(Arg(name), node, n);
  }
  template <typename Owner>
  static int BodyHeaderAt(Owner* owner, MpArg i, Node*& node) {
    return owner->OpenNode8(i, node, 0);
  }
  template <typename Owner>
  static int CloseNode(Owner* owner, Node*& node) {
    return owner->CloseNode(node);
  }
  static int LeafPart(Message* m, MpArg i, Part*& part) { return m->OpenPart12(i, part); }
  static int Attachment(Message* m, MpArg i, Part*& part) { return m->OpenPart13(i, part); }
  static int ClosePart(Message* m, Part*& part) { return m->ClosePart(part); }

  // The numbers belong to the class, not to the operation: Forward10 is the content type on a part
  // but the raw value on a node, and Forward9 is the content here but the name there.
  static int ContentType(Part* p, MpArg b, MpArg s, MpArg l) { return p->Forward10(b, s, l, 0, 0); }
  static int FileName(Part* p, MpArg b, MpArg s, MpArg l) { return p->Forward11(b, s, l, 0, 0); }
  static int ContentSize(Part* p, std::size_t* size) { return p->Forward14(Arg(size)); }
  static int Content(Part* p, std::size_t offset, unsigned char* buffer, std::size_t size,
                     std::size_t* got) {
    return p->Forward9(offset, Arg(buffer), size, Arg(got));
  }
  static int OpenEmbedded(Part* p, Message*& message) { return p->OpenEmbeddedMessage(message); }
  // An embedded message must come out already parsed, so BeforeWalk returns at once when the walk
  // enters it.
  static bool ValidEmbedded(Message* message) {
    return message != nullptr && tabrix::MessageAccess::ParsedMessage(*message) != nullptr;
  }
  // One call is enough here, unlike in the direct adapter, and it must leave message null for the
  // checks that follow.
  static void GiveBackEmbedded(Part* p, Message*& message) {
    FUZZ_CHECK(p->CloseEmbeddedMessage(message) == tabrix::kOk);
  }

  static int NodeName(Node* n, MpArg b, MpArg s, MpArg l) { return n->Forward9(b, s, l, 0); }
  static int NodeRaw(Node* n, MpArg b, MpArg s, MpArg l) { return n->Forward10(b, s, l, 0, 0); }
  static int NodeDecoded(Node* n, MpArg b, MpArg s, MpArg l) { return n->Forward11(b, s, l, 0, 0); }
  static int Date(Node* n, std::int64_t* when, int* zone) {
    return n->Forward12(Arg(when), Arg(zone));
  }
  static int ParameterCount(Node* n, int* count) { return n->Forward13(Arg(count)); }
  // On a node the same open methods that give header fields on a message or part give the field's
  // parameters.
  static int ParameterAt(Node* n, MpArg i, Node*& child) { return n->OpenNode5(i, child); }
  static int ParameterNamed(Node* n, const char* name, Node*& child) {
    return n->OpenNode6(Arg(name), child);
  }
  static int CloseChild(Node* n, Node*& child) { return n->CloseNode(child); }
  static int OpenList(Node* n, List*& list) { return n->OpenList(list); }
  static int CloseList(Node* n, List*& list) { return n->CloseList(list); }

  static int ItemAt(List* list, MpArg i, bool entries, Item*& item) {
    return entries ? list->OpenItem1(i, item) : list->OpenItem0(i, item);
  }
  static int ItemKind(Item* item, int* kind) { return item->Forward0(Arg(kind)); }
  static int CloseItem(List* list, Item*& item) { return list->CloseItem(item); }
  static int ItemName(Item* item, MpArg b, MpArg s, MpArg l) {
    return item->Forward1(b, s, l, 0, 0);
  }
  static int ItemAddress(Item* item, MpArg b, MpArg s, MpArg l) {
    return item->Forward2(b, s, l, 0, 0);
  }

  // The index-based opens do not parse.
  static void BeforeWalk(Message* m) {
    // The refusals below hold only before the parse; on a parsed message, index 0 may well
    // succeed.
    if (tabrix::MessageAccess::ParsedMessage(*m) != nullptr) return;
    Node* node = nullptr;
    Part* part = nullptr;
    FUZZ_CHECK(m->OpenNode5(0, node) == tabrix::kAbandoned && node == nullptr);
    FUZZ_CHECK(m->OpenPart13(0, part) == tabrix::kAbandoned && part == nullptr);
    // The node is still null after the refused open, so this is a close of nothing.
    FUZZ_CHECK(m->CloseNode(node) == tabrix::kNullPointer);
  }
  // The first open by name parses; a message that cannot be parsed ends
  // the walk there.
  static bool Unparsed(Message* m, int r) {
    // This is asked after each open by name, but r matters only while there is no parsed message.
    // The walk then returns 0 without adding r to the digest.
    if (tabrix::MessageAccess::ParsedMessage(*m) != nullptr) return false;
    FUZZ_CHECK(r == tabrix::kAbandoned || r == tabrix::kNoMemory);
    return true;
  }
  static void AfterFieldNames(Message*) {}
  static void AfterHeaders(Message*) {}
  static void AfterParts(Message* m) {
    Part* none = nullptr;
    FUZZ_CHECK(m->ClosePart(none) == tabrix::kNullPointer);
  }
  // The message is expected to be null here both after a failed open and after GiveBackEmbedded,
  // so the close has nothing to act on and must say so.
  static void AfterEmbedded(Part* p, Message* message) {
    FUZZ_CHECK(p->CloseEmbeddedMessage(message) == tabrix::kNullPointer);
  }
  static void AfterDate(Node*) {}
  static void AfterParameters(Node* n) {
    Node* none = nullptr;
    // A null name must not open anything; the exact error is left open, while the close of nothing
    // after it has a fixed answer.
    FUZZ_CHECK(n->OpenNode7(0, none, 0) != tabrix::kOk && none == nullptr);
    FUZZ_CHECK(n->CloseNode(none) == tabrix::kNullPointer);
  }
  static void AfterItems(List*) {}
};

}  // namespace

// The message must not be null, as BeforeWalk dereferences it, but it need not be parsed. One that
// cannot be parsed gives 0.
std::uint64_t WalkWrappedMessage(CFolderMessage* message, int depth) {
  return MimeWalk<WrapperApi>::Walk(message, depth);
}

}  // namespace fuzz_support
