// A Python object with read and seek as the library's device: the library
// asks it for bytes one call at a time, each call under the GIL.
#ifndef TABRIX_PYTHON_FILE_DEVICE_H_
#define TABRIX_PYTHON_FILE_DEVICE_H_

#include <pybind11/pybind11.h>

#include "errors.h"
#include "tabrix/recovery.h"

namespace tabrix_python {

namespace py = pybind11;

// How the file object's failures reach the library:
// - OSError with errno EIO, or with no errno at all (a file object that
//   cannot say why): the medium failed there. The library zero-fills those
//   sectors, marks them unreadable and never asks for them again.
// - OSError with any other errno: zeros for this read only; a later read of
//   the same bytes asks again.
// - Any other exception (a closed file, a read() that returns str, a
//   KeyboardInterrupt in Python code of the object): kept in errors() and
//   raised once the library's call returns; until then every read fails at
//   once without asking the object again.
class FileDevice : public tabrix::Device {
 public:
  // The object's seek(0, 2) gives the size; failures there are kept too.
  explicit FileDevice(py::object file);
  ~FileDevice() override;

  std::uint64_t Size() override;
  ReadStatus ReadAt(std::uint64_t offset, void* out, std::size_t count,
                    std::size_t* got) override;

  PendingError& errors() { return errors_; }

 private:
  ReadStatus Failure(py::error_already_set& e);

  py::object file_;
  py::object seek_;
  py::object read_;
  std::uint64_t size_ = 0;
  PendingError errors_;
};

}  // namespace tabrix_python

#endif  // TABRIX_PYTHON_FILE_DEVICE_H_
