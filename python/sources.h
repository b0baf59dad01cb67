// What tabrix.open() accepts, made into a library source: a path, bytes in
// memory, or a file object.
#ifndef TABRIX_PYTHON_SOURCES_H_
#define TABRIX_PYTHON_SOURCES_H_

#include <pybind11/pybind11.h>

#include <memory>
#include <string>

#include "file_device.h"
#include "tabrix/recovery.h"

namespace tabrix_python {

namespace py = pybind11;

// A buffer lent by a Python object (bytes, bytearray, memoryview, anything
// with the buffer protocol), held while any folder or message reads it.
// The lender's bytes must not change meanwhile; a bytearray cannot be
// resized while lent.
class LentBuffer {
 public:
  explicit LentBuffer(py::handle object);
  LentBuffer(const LentBuffer&) = delete;
  LentBuffer& operator=(const LentBuffer&) = delete;
  ~LentBuffer();
  const void* data() const { return view_.buf; }
  std::size_t size() const { return static_cast<std::size_t>(view_.len); }

 private:
  Py_buffer view_{};
};

// What a folder and its messages keep besides the source: the buffer its
// bytes are in, or the file object device whose errors are raised after
// each call.
struct Origin {
  std::shared_ptr<LentBuffer> buffer;
  std::shared_ptr<FileDevice> device;
  PendingError* device_errors() const { return device ? &device->errors() : nullptr; }
};

// Opening by path happens later, with the GIL released; the other kinds are
// ready at once.
struct SourceRequest {
  bool by_path = false;
  std::string path;  // the file system's bytes for it
  tabrix::Source source;
  Origin origin;
};

// Raises TypeError for an object that is none of the three.
SourceRequest RequestFor(py::handle object);

}  // namespace tabrix_python

#endif  // TABRIX_PYTHON_SOURCES_H_
