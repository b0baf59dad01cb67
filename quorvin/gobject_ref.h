// Owns one reference to a GObject.
#ifndef QUORVIN_GOBJECT_REF_H_
#define QUORVIN_GOBJECT_REF_H_

#include <glib-object.h>

#include <utility>

namespace quorvin {

template <typename T>
class GRef {
 public:
  GRef() = default;
  // Adopts the reference the caller holds (as GMime's constructors return).
  explicit GRef(T* adopted) : object_(adopted) {}
  // Takes a reference of its own.
  static GRef Share(T* object) {
    if (object != nullptr) g_object_ref(object);
    return GRef(object);
  }
  GRef(GRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GRef& operator=(GRef&& other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  GRef(const GRef&) = delete;
  GRef& operator=(const GRef&) = delete;
  ~GRef() {
    if (object_ != nullptr) g_object_unref(object_);
  }

  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

}  // namespace quorvin

#endif  // QUORVIN_GOBJECT_REF_H_
