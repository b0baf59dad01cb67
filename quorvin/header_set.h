// The header fields of one message or part, in the order they appear.
#ifndef QUORVIN_HEADER_SET_H_
#define QUORVIN_HEADER_SET_H_

#include <gmime/gmime.h>

#include <cstddef>
#include <vector>

namespace quorvin {

// Borrows the GMimeHeader objects: whoever holds the set keeps their
// GMime object alive.
class HeaderSet {
 public:
  // Adds every field of `list` (null adds nothing).
  void Append(GMimeHeaderList* list);
  // Puts the fields in the order of their position in the input. GMime files
  // a message's Content-* fields under its body; a message's header is both.
  void SortByPosition();

  std::size_t size() const { return fields_.size(); }
  // Null when index is out of range.
  GMimeHeader* At(std::size_t index) const;
  // The n-th (from 0) field called `name`, ASCII case ignored; null if none.
  GMimeHeader* Named(const char* name, std::size_t n) const;

 private:
  std::vector<GMimeHeader*> fields_;
};

}  // namespace quorvin

#endif  // QUORVIN_HEADER_SET_H_
