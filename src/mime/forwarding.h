// The three shapes every MIME operation takes: open (hand out a new wrapper
// around what the library gives), close (give the object back, free the
// wrapper) and forward (call the library, map its result). Library results
// other than 0 never reach the host: they become -6.
#ifndef TABRIX_SRC_MIME_FORWARDING_H_
#define TABRIX_SRC_MIME_FORWARDING_H_

#include <new>
#include <type_traits>

#include "message/destroy.h"
#include "quorvin/arg.h"
#include "tabrix/tabrix.h"

// A host's words reach the MIME library unchanged, so the two word types
// must be one.
static_assert(std::is_same_v<MimeArg, MpArg>);

namespace tabrix::mime {

// Runs f, turning any exception into a result so none leaves the library.
template <typename F>
int Guarded(F&& f) noexcept {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  } catch (...) {
    return kAbandoned;
  }
}

inline int Forwarded(int library_result) { return library_result == 0 ? kOk : kAbandoned; }

// call(Lib*&) asks the library for the object; give_back(Lib*) returns it
// when no wrapper can be made. `out` is written only on success.
template <typename Wrapper, typename Lib, typename Call, typename GiveBack>
int OpenWrapped(Wrapper*& out, Call&& call, GiveBack&& give_back) {
  Lib* object = nullptr;
  if (call(object) != 0 || object == nullptr) return kAbandoned;
  Wrapper* wrapper = new (std::nothrow) Wrapper();
  if (wrapper == nullptr) {
    give_back(object);
    return kNoMemory;
  }
  wrapper->held = object;
  out = wrapper;
  return kOk;
}

// give_back(Lib*&) returns the wrapper's object through its owner; its
// result is not looked at.
template <typename Wrapper, typename GiveBack>
int CloseWrapped(Wrapper*& ref, GiveBack&& give_back) {
  if (ref == nullptr) return kNullPointer;
  auto copy = ref->held;
  give_back(copy);
  if constexpr (std::has_virtual_destructor_v<Wrapper>) {
    delete ref;
  } else {
    Destroy(ref);
  }
  ref = nullptr;
  return kOk;
}

// Header fields and parameters: handed out by an owner (part or node) and
// given back through the owner's slot 1.
template <typename Owner, typename Call>
int OpenNodeOf(Owner* owner, CNodeWrapper*& node, Call&& call) {
  return Guarded([&] {
    return OpenWrapped<CNodeWrapper, CMIMENode>(node, call,
                                                [&](CMIMENode* n) { owner->TakeBackNode(n); });
  });
}

template <typename Owner>
int CloseNodeOf(Owner* owner, CNodeWrapper*& node) {
  return Guarded([&] { return CloseWrapped(node, [&](CMIMENode* n) { owner->TakeBackNode(n); }); });
}

}  // namespace tabrix::mime

#endif  // TABRIX_SRC_MIME_FORWARDING_H_
