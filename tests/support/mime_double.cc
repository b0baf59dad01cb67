/*
 * Plays the MIME library for tests: it logs the calls made to it and answers with results the
 * tests choose, without parsing anything. MP_OpenMessage drains the caller's stream and hands out
 * a fake message, whose methods hand out fake nodes and parts, and these further nodes, lists,
 * items or messages. Objects handed out sit in one shared registry under a serial number until
 * they are taken back, so a test can find leaks and wrong or repeated closes. Reset clears that
 * state and must run between tests that rely on serials or results.
 */
#include "support/mime_double.h"

#include <initializer_list>

#include "support/alloc_fault.h"

namespace mime_double {
namespace {

// Shared by the whole process and not locked. live and deleters hold the same keys, so a change to
// one needs the same change to the other.
struct Registry {
  std::vector<Call> calls;
  std::map<std::string, int> results;
  std::map<const void*, Object> live;
  // The keys have no type, so the function stored with each one remembers the concrete class to
  // delete.
  std::map<const void*, void (*)(const void*)> deleters;
  // Starts at 1 because the log uses 0 for calls without an object; -1 means an object that is not
  // live.
  int next_serial = 1;
  std::string stream_bytes;
  int chunk = 1000;
};

Registry& reg() {
  static Registry r;
  return r;
}

int ResultOf(const char* op) {
  // An operation with no result set succeeds with 0.
  auto it = reg().results.find(op);
  return it == reg().results.end() ? 0 : it->second;
}

int Record(const char* op, const void* self, std::initializer_list<MpArg> args) {
  alloc_faults::Pause pause;  // the double's own bookkeeping never fails
  // Looked up while the object is still live, so methods that take something back must record
  // first and delete afterwards.
  int serial = self ? SerialOf(self) : 0;
  reg().calls.push_back({op, serial, std::vector<MpArg>(args)});
  return ResultOf(op);
}

// Creates an object and registers it under its address. Later lookups come with a base class
// pointer and match because the fakes have a single chain of bases, with the base at the same
// address.
template <typename T>
T* Hand(const char* kind) {
  alloc_faults::Pause pause;
  T* object = new T();
  reg().live[object] = {reg().next_serial++, kind};
  reg().deleters[object] = [](const void* p) { delete static_cast<const T*>(p); };
  return object;
}

template <typename T>
void TakeBack(T*& object) {
  alloc_faults::Pause pause;
  auto it = reg().live.find(object);
  // A null pointer or one already taken back is left alone, so a repeated close shows in the log
  // as serial -1 and does not delete twice.
  if (it == reg().live.end()) return;
  reg().live.erase(it);
  reg().deleters.erase(object);
  delete object;
}

// Pointers are logged as serials, which repeat from run to run where addresses would not.
MpArg SerialArg(const void* p) { return static_cast<MpArg>(SerialOf(p)); }

class FakeNode;
class FakeList;
class FakeItem;

class FakeItem final : public CMIMEItem {
 public:
  // As in the other text and value calls, the arguments are only logged; nothing is written to the
  // buffers they point at.
  int Kind(MpArg a) override { return Record("Item.Kind", this, {a}); }
  int DisplayName(MpArg a, MpArg b, MpArg c, MpArg d, MpArg e) override {
    return Record("Item.DisplayName", this, {a, b, c, d, e});
  }
  int Address(MpArg a, MpArg b, MpArg c, MpArg d, MpArg e) override {
    return Record("Item.Address", this, {a, b, c, d, e});
  }
};

class FakeList final : public CMIMEList {
 public:
  int Mailbox(MpArg v, CMIMEItem*& item) override { return Give("List.Mailbox", v, item); }
  int Entry(MpArg v, CMIMEItem*& item) override { return Give("List.Entry", v, item); }
  int TakeBackItem(CMIMEItem*& item) override {
    int r = Record("List.TakeBackItem", this, {SerialArg(item)});
    // The cast holds because Give creates nothing but FakeItem objects.
    auto* fake = static_cast<FakeItem*>(item);
    TakeBack(fake);
    return r;
  }

 private:
  int Give(const char* op, MpArg v, CMIMEItem*& item) {
    int r = Record(op, this, {v});
    // On a failure result the caller's pointer keeps the value it had.
    if (r == 0) item = Hand<FakeItem>("item");
    return r;
  }
};

// Nodes and parts share the header-field slots.
template <typename Base>
class FakeHeaderOwner : public Base {
 protected:
  // op carries the name of the calling class, so the log tells a node's call from a message's or a
  // part's. The bodies come after FakeNode, as creating and deleting one needs the complete class.
  int GiveNode(const char* op, std::initializer_list<MpArg> args, CMIMENode*& node);
  int TakeBackNodeImpl(const char* op, CMIMENode*& node);
};

class FakeNode final : public FakeHeaderOwner<CMIMENode> {
 public:
  int TakeBackNode(CMIMENode*& node) override { return TakeBackNodeImpl("Node.TakeBackNode", node); }
  int ParameterByIndex(MpArg v, CMIMENode*& n) override {
    return GiveNode("Node.ParameterByIndex", {v}, n);
  }
  int ParameterByName(MpArg v, CMIMENode*& n) override {
    return GiveNode("Node.ParameterByName", {v}, n);
  }
  int Reserved7(MpArg v, CMIMENode*& n, MpArg w) override {
    // Only v and w are logged, so w is the second argument in the log although it is the third of
    // the call.
    return GiveNode("Node.Reserved7", {v, w}, n);
  }
  int Reserved8(MpArg v, CMIMENode*& n, MpArg w) override {
    return GiveNode("Node.Reserved8", {v, w}, n);
  }
  int Name(MpArg a, MpArg b, MpArg c, MpArg d) override {
    return Record("Node.Name", this, {a, b, c, d});
  }
  int RawValue(MpArg a, MpArg b, MpArg c, MpArg d, MpArg e) override {
    return Record("Node.RawValue", this, {a, b, c, d, e});
  }
  int DecodedValue(MpArg a, MpArg b, MpArg c, MpArg d, MpArg e) override {
    return Record("Node.DecodedValue", this, {a, b, c, d, e});
  }
  int Date(MpArg a, MpArg b) override { return Record("Node.Date", this, {a, b}); }
  int ParameterCount(MpArg a) override { return Record("Node.ParameterCount", this, {a}); }
  int AddressList(CMIMEList*& list) override {
    int r = Record("Node.AddressList", this, {});
    if (r == 0) list = Hand<FakeList>("list");
    return r;
  }
  int TakeBackList(CMIMEList*& list) override {
    int r = Record("Node.TakeBackList", this, {SerialArg(list)});
    auto* fake = static_cast<FakeList*>(list);
    TakeBack(fake);
    return r;
  }
};

template <typename Base>
int FakeHeaderOwner<Base>::GiveNode(const char* op, std::initializer_list<MpArg> args,
                                    CMIMENode*& node) {
  int r = Record(op, this, args);
  if (r == 0) node = Hand<FakeNode>("node");
  return r;
}

template <typename Base>
int FakeHeaderOwner<Base>::TakeBackNodeImpl(const char* op, CMIMENode*& node) {
  int r = Record(op, this, {SerialArg(node)});
  auto* fake = static_cast<FakeNode*>(node);
  TakeBack(fake);
  return r;
}

class FakeMessage final : public FakeHeaderOwner<CMIMEMessage> {
 public:
  int TakeBackNode(CMIMENode*& node) override {
    return TakeBackNodeImpl("Message.TakeBackNode", node);
  }
  int HeaderByIndex(MpArg v, CMIMENode*& n) override {
    return GiveNode("Message.HeaderByIndex", {v}, n);
  }
  int HeaderByName(MpArg v, CMIMENode*& n) override {
    return GiveNode("Message.HeaderByName", {v}, n);
  }
  int HeaderByNameNth(MpArg v, CMIMENode*& n, MpArg w) override {
    return GiveNode("Message.HeaderByNameNth", {v, w}, n);
  }
  int BodyHeaderByIndex(MpArg v, CMIMENode*& n, MpArg w) override {
    return GiveNode("Message.BodyHeaderByIndex", {v, w}, n);
  }
  // Defined below FakePart, since handing one out needs the complete class.
  int LeafPart(MpArg v, CMIMEMessagePart*& p) override;
  int Attachment(MpArg v, CMIMEMessagePart*& p) override;
};

class FakePart final : public FakeHeaderOwner<CMIMEMessagePart> {
 public:
  int TakeBackNode(CMIMENode*& node) override { return TakeBackNodeImpl("Part.TakeBackNode", node); }
  int HeaderByIndex(MpArg v, CMIMENode*& n) override {
    return GiveNode("Part.HeaderByIndex", {v}, n);
  }
  int HeaderByName(MpArg v, CMIMENode*& n) override {
    return GiveNode("Part.HeaderByName", {v}, n);
  }
  int HeaderByNameNth(MpArg v, CMIMENode*& n, MpArg w) override {
    return GiveNode("Part.HeaderByNameNth", {v, w}, n);
  }
  int BodyHeaderByIndex(MpArg v, CMIMENode*& n, MpArg w) override {
    return GiveNode("Part.BodyHeaderByIndex", {v, w}, n);
  }
  int Content(MpArg a, MpArg b, MpArg c, MpArg d) override {
    return Record("Part.Content", this, {a, b, c, d});
  }
  int ContentType(MpArg a, MpArg b, MpArg c, MpArg d, MpArg e) override {
    return Record("Part.ContentType", this, {a, b, c, d, e});
  }
  int FileName(MpArg a, MpArg b, MpArg c, MpArg d, MpArg e) override {
    return Record("Part.FileName", this, {a, b, c, d, e});
  }
  int EmbeddedMessage(CMIMEMessage*& m) override {
    int r = Record("Part.EmbeddedMessage", this, {});
    if (r == 0) m = Hand<FakeMessage>("message");
    return r;
  }
  int TakeBackMessage(CMIMEMessage*& m) override {
    // Taking back only detaches; MP_CloseMessage releases it.
    return Record("Part.TakeBackMessage", this, {SerialArg(m)});
  }
  int ContentSize(MpArg a) override { return Record("Part.ContentSize", this, {a}); }
};

int FakeMessage::LeafPart(MpArg v, CMIMEMessagePart*& p) {
  int r = Record("Message.LeafPart", this, {v});
  if (r == 0) p = Hand<FakePart>("part");
  return r;
}

int FakeMessage::Attachment(MpArg v, CMIMEMessagePart*& p) {
  int r = Record("Message.Attachment", this, {v});
  if (r == 0) p = Hand<FakePart>("part");
  return r;
}

}  // namespace

// Deletes what is still live, then empties the maps. Serials start again at 1, so a test can
// expect fixed numbers; pointers from before the call are no longer valid.
void Reset() {
  Registry& r = reg();
  alloc_faults::Pause pause;
  // What was never taken back goes with the library's state, as a real
  // library frees children with their owner.
  for (auto& [object, destroy] : r.deleters) destroy(object);
  r.live.clear();
  r.deleters.clear();
  r.calls.clear();
  r.results.clear();
  r.next_serial = 1;
  r.stream_bytes.clear();
  r.chunk = 1000;
}

// Refers to the running log itself: later calls extend it and Reset empties it. CallsOf returns
// copies.
const std::vector<Call>& Calls() { return reg().calls; }

std::vector<Call> CallsOf(const std::string& op) {
  std::vector<Call> out;
  for (const Call& c : reg().calls) {
    if (c.op == op) out.push_back(c);
  }
  return out;
}

// Holds for later calls of op until it is set again or Reset.
void SetResult(const std::string& op, int result) { reg().results[op] = result; }

int LiveObjects() { return static_cast<int>(reg().live.size()); }

int SerialOf(const void* library_object) {
  auto it = reg().live.find(library_object);
  return it == reg().live.end() ? -1 : it->second.serial;
}

// Serial of the newest object, even if it has since been taken back; 0 when none was handed out.
int LastSerial() { return reg().next_serial - 1; }

// Deletes a live object by serial without logging a call. An unknown serial does nothing.
void Release(int serial) {
  alloc_faults::Pause pause;
  for (auto it = reg().live.begin(); it != reg().live.end(); ++it) {
    if (it->second.serial != serial) continue;
    // The address is copied first because erasing makes the iterator invalid, and it is still
    // needed to find the deleter.
    const void* p = it->first;
    reg().live.erase(it);
    auto d = reg().deleters.find(p);
    d->second(p);
    reg().deleters.erase(d);
    return;
  }
}

const std::string& LastStreamBytes() { return reg().stream_bytes; }

void SetStreamChunk(int bytes) { reg().chunk = bytes; }

}  // namespace mime_double

using mime_double::Record;

int MP_OpenMessage(CMIMEMessage*& message, CDataStream* stream) {
  // Lasts for the whole function, so allocations made inside stream->Read on this thread are
  // neither counted nor failed.
  alloc_faults::Pause pause;
  auto& r = mime_double::reg();
  r.stream_bytes.clear();
  // Pull the whole message as the real library does.
  std::vector<char> buffer(static_cast<std::size_t>(r.chunk));
  std::uint32_t position = 0;
  for (;;) {
    int got = 0;
    // A failing read ends the loop but not the open: the bytes so far are kept and the result is
    // still the one set by the test.
    if (stream->Read(position, &got, buffer.data(), r.chunk) != 0) break;
    r.stream_bytes.append(buffer.data(), static_cast<std::size_t>(got));
    position += static_cast<std::uint32_t>(got);
    // A short read marks the end. With chunks of 1000, 2500 bytes take reads of 1000, 1000 and
    // 500, while 2000 bytes need a third read that returns 0.
    if (got < r.chunk) break;
  }
  int result = Record("MP_OpenMessage", nullptr, {reinterpret_cast<MpArg>(stream)});
  if (result == 0) message = mime_double::Hand<mime_double::FakeMessage>("message");
  return result;
}

int MP_CloseMessage(CMIMEMessage*& message) {
  // Recorded before TakeBack, which would make the serial -1.
  int r = Record("MP_CloseMessage", nullptr, {mime_double::SerialArg(message)});
  auto* fake = static_cast<mime_double::FakeMessage*>(message);
  mime_double::TakeBack(fake);
  return r;
}

int MP_CloseMessagePart(CMIMEMessagePart*& part) {
  int r = Record("MP_CloseMessagePart", nullptr, {mime_double::SerialArg(part)});
  auto* fake = static_cast<mime_double::FakePart*>(part);
  mime_double::TakeBack(fake);
  return r;
}
