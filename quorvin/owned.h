// The objects an owner has handed out and not yet taken back.
#ifndef QUORVIN_OWNED_H_
#define QUORVIN_OWNED_H_

#include <memory>
#include <unordered_map>

namespace quorvin {

// Children live here from hand-out to take-back. Whatever a caller never
// gives back is freed with its owner: callers may drop what they cannot
// wrap (they run out of memory), and nothing is lost when the message goes.
template <typename Interface, typename Impl>
class Owned {
 public:
  // Stores the child; on failure (bad_alloc) the child is freed.
  Interface* Add(std::unique_ptr<Impl> child) {
    Interface* key = child.get();
    children_.emplace(key, std::move(child));
    return key;
  }
  // Frees the child; false when this owner does not hold it.
  bool Remove(Interface* child) { return children_.erase(child) != 0; }

 private:
  std::unordered_map<Interface*, std::unique_ptr<Impl>> children_;
};

}  // namespace quorvin

#endif  // QUORVIN_OWNED_H_
