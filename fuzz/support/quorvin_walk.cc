/*
 * Runs the shared MIME walk directly on the library's own objects. WalkParsedMessage instantiates
 * MimeWalk with a stateless adapter whose static functions each pass a step of the walk on to the
 * message, part, node, list or item concerned. Results come back unchanged, and opened objects
 * come back through pointer references, which the walk expects to be null again after a failed
 * open or a close. The After functions add calls with null arguments and demand that they are
 * refused.
 */
#include "support/quorvin_walk.h"

#include "support/check.h"
#include "support/mime_walk.h"

namespace fuzz_support {
namespace {

// The MIME library's interface for MimeWalk, with its own results: 0
// success, 1 not found, 2 bad argument, 3 failure.
struct QuorvinApi {
  using Message = CMIMEMessage;
  using Part = CMIMEMessagePart;
  using Node = CMIMENode;
  using List = CMIMEList;
  using Item = CMIMEItem;

  static constexpr int kOk = 0, kNotFound = 1, kBadArgument = 2, kFailure = 3;
  // The wrapper adapter starts from another seed, so the digests of the two walks differ even for
  // the same message and must not be compared.
  static constexpr std::uint64_t kSeed = 0x84222325cbf29ce4ull;
  // Parts stay out while later ones are asked for.
  static constexpr bool kPartsStayOut = true;

  static bool Result(int r) {
    return r == kOk || r == kNotFound || r == kBadArgument || r == kFailure;
  }
  static bool OpenResult(int r) { return Result(r); }
  static bool TextResult(int r) { return Result(r); }
  static bool QueryResult(int r) { return Result(r); }
  // The walk passes two real pointers, so kBadArgument is not an acceptable answer here; AfterDate
  // provokes it on purpose.
  static bool DateResult(int r) { return r == kOk || r == kFailure || r == kNotFound; }
  // Out of memory is a failure too, and says nothing about the count.
  static bool CountsExactly(int r) { return r != kFailure; }

  // The owner is a template parameter because the walk opens header fields from messages and from
  // parts alike.
  template <typename Owner>
  static int HeaderAt(Owner* owner, MpArg i, Node*& node) {
    return owner->HeaderByIndex(i, node);
  }
  template <typename Owner>
  static int HeaderNamed(Owner* owner, const char* name, Node*& node) {
    return owner->HeaderByName(Arg(name), node);
  }
  template <typename Owner>
  static int HeaderNamedNth(Owner* owner, const char* name, MpArg n, Node*& node) {
    return owner->HeaderByNameNth(Arg(name), node, n);
  }
  template <typename Owner>
  static int BodyHeaderAt(Owner* owner, MpArg i, Node*& node) {
    return owner->BodyHeaderByIndex(i, node, 0);
  }
  template <typename Owner>
  static int CloseNode(Owner* owner, Node*& node) {
    return owner->TakeBackNode(node);
  }
  static int LeafPart(Message* m, MpArg i, Part*& part) { return m->LeafPart(i, part); }
  static int Attachment(Message* m, MpArg i, Part*& part) { return m->Attachment(i, part); }
  // Parts are closed by a free function, so the message is not needed. The walk calls this only
  // after both part loops, last opened first, with up to 24 parts out at once.
  static int ClosePart(Message*, Part*& part) { return MP_CloseMessagePart(part); }

  static int ContentType(Part* p, MpArg b, MpArg s, MpArg l) {
    return p->ContentType(b, s, l, 0, 0);
  }
  static int FileName(Part* p, MpArg b, MpArg s, MpArg l) { return p->FileName(b, s, l, 0, 0); }
  static int ContentSize(Part* p, std::size_t* size) { return p->ContentSize(Arg(size)); }
  static int Content(Part* p, std::size_t offset, unsigned char* buffer, std::size_t size,
                     std::size_t* got) {
    return p->Content(offset, Arg(buffer), size, Arg(got));
  }
  static int OpenEmbedded(Part* p, Message*& message) { return p->EmbeddedMessage(message); }
  static bool ValidEmbedded(Message* message) { return message != nullptr; }
  // The part takes it back without freeing it; MP_CloseMessage frees it.
  static void GiveBackEmbedded(Part* p, Message*& message) {
    // TakeBackMessage gets a copy of the pointer, so that message still holds the address for
    // MP_CloseMessage whatever the first call does to its argument. The second call has to clear
    // message, as the walk checks for null afterwards.
    CMIMEMessage* copy = message;
    FUZZ_CHECK(p->TakeBackMessage(copy) == kOk);
    FUZZ_CHECK(MP_CloseMessage(message) == kOk);
  }

  static int NodeName(Node* n, MpArg b, MpArg s, MpArg l) { return n->Name(b, s, l, 0); }
  static int NodeRaw(Node* n, MpArg b, MpArg s, MpArg l) { return n->RawValue(b, s, l, 0, 0); }
  static int NodeDecoded(Node* n, MpArg b, MpArg s, MpArg l) {
    return n->DecodedValue(b, s, l, 0, 0);
  }
  static int Date(Node* n, std::int64_t* when, int* zone) { return n->Date(Arg(when), Arg(zone)); }
  static int ParameterCount(Node* n, int* count) { return n->ParameterCount(Arg(count)); }
  static int ParameterAt(Node* n, MpArg i, Node*& child) { return n->ParameterByIndex(i, child); }
  static int ParameterNamed(Node* n, const char* name, Node*& child) {
    return n->ParameterByName(Arg(name), child);
  }
  // A parameter goes back to the field it was opened from, not to the message or part that owns
  // the field.
  static int CloseChild(Node* n, Node*& child) { return n->TakeBackNode(child); }
  static int OpenList(Node* n, List*& list) { return n->AddressList(list); }
  static int CloseList(Node* n, List*& list) { return n->TakeBackList(list); }

  // The walk goes through each list twice, first by Mailbox and then by Entry.
  static int ItemAt(List* list, MpArg i, bool entries, Item*& item) {
    return entries ? list->Entry(i, item) : list->Mailbox(i, item);
  }
  static int ItemKind(Item* item, int* kind) { return item->Kind(Arg(kind)); }
  static int CloseItem(List* list, Item*& item) { return list->TakeBackItem(item); }
  static int ItemName(Item* item, MpArg b, MpArg s, MpArg l) {
    return item->DisplayName(b, s, l, 0, 0);
  }
  static int ItemAddress(Item* item, MpArg b, MpArg s, MpArg l) {
    return item->Address(b, s, l, 0, 0);
  }

  // A parse either succeeded before the walk or the walk never starts.
  static void BeforeWalk(Message*) {}
  // With false here the walk goes through all the field names and never ends early with a digest
  // of 0.
  static bool Unparsed(Message*, int) { return false; }
  // Null pointers where one is needed, and take-backs of nothing.
  static void AfterFieldNames(Message* m) {
    Node* none = nullptr;
    FUZZ_CHECK(m->HeaderByName(0, none) == kBadArgument && none == nullptr);
  }
  // Only success is ruled out for taking back nothing; which error comes back is left open.
  static void AfterHeaders(Message* m) {
    Node* none = nullptr;
    FUZZ_CHECK(m->TakeBackNode(none) != kOk);
  }
  static void AfterParts(Message*) {}
  static void AfterEmbedded(Part*, Message*) {}
  static void AfterDate(Node* n) { FUZZ_CHECK(n->Date(0, 0) == kBadArgument); }
  // The first check also proves that none is still null, which the take-back after it relies on.
  static void AfterParameters(Node* n) {
    Node* none = nullptr;
    FUZZ_CHECK(n->ParameterByName(0, none) == kBadArgument && none == nullptr);
    FUZZ_CHECK(n->TakeBackNode(none) != kOk);
  }
  static void AfterItems(List* list) {
    Item* none = nullptr;
    FUZZ_CHECK(list->TakeBackItem(none) != kOk);
  }
};

}  // namespace

// The message must already be parsed. Starting from depth 0, messages at depths 0, 1 and 2 are
// walked; one embedded deeper is still opened, checked for null and given back, but not entered.
std::uint64_t WalkParsedMessage(CMIMEMessage* message, int depth) {
  return MimeWalk<QuorvinApi>::Walk(message, depth);
}

}  // namespace fuzz_support
