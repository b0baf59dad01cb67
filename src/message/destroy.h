// Destroying the objects whose destructor is not virtual: run it directly,
// then free the storage, as their owners do.
#ifndef TABRIX_SRC_MESSAGE_DESTROY_H_
#define TABRIX_SRC_MESSAGE_DESTROY_H_

#include <new>

namespace tabrix {

template <typename T>
void Destroy(T* object) {
  object->T::~T();  // qualified: this exact class, nothing to dispatch
  ::operator delete(object);
}

template <typename T>
struct Destroyer {
  void operator()(T* object) const { Destroy(object); }
};

}  // namespace tabrix

#endif  // TABRIX_SRC_MESSAGE_DESTROY_H_
