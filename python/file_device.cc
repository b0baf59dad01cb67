/*
 * Serves the library's reads by calling a Python file object's seek and read, with the GIL held
 * for the whole of a ReadAt. The constructor asks for the size once, and Size repeats it without
 * touching Python. Python exceptions in ReadAt go through Failure, which turns them into a read
 * status and keeps those that are no OSError in errors_.
 */
#include "file_device.h"

#include <cerrno>
#include <cstring>

namespace tabrix_python {

// A missing seek or read throws from here, as the lookups lie outside the try; a failing seek(0,
// 2) is kept instead.
FileDevice::FileDevice(py::object file)
    : file_(std::move(file)), seek_(file_.attr("seek")), read_(file_.attr("read")) {
  try {
    const py::object end = seek_(0, 2);
    const long long size = end.cast<long long>();
    size_ = size > 0 ? static_cast<std::uint64_t>(size) : 0;
  } catch (py::error_already_set& e) {
    errors_.Keep(e);
  } catch (py::cast_error&) {
    PyErr_SetString(PyExc_TypeError, "the file object's seek(0, 2) did not give a position");
    errors_.KeepCurrent();
  }
}

FileDevice::~FileDevice() {
  // The last holder of the source may be anywhere; the object goes back to
  // Python under the GIL.
  py::gil_scoped_acquire gil;
  // Dropped by hand while gil is held: the members' own destructors run after this body, when gil
  // is gone.
  read_ = py::object();
  seek_ = py::object();
  file_ = py::object();
}

std::uint64_t FileDevice::Size() { return size_; }

FileDevice::ReadStatus FileDevice::Failure(py::error_already_set& e) {
  if (!e.matches(PyExc_OSError)) {
    errors_.Keep(e);
    return ReadStatus::kFailed;
  }
  PyObject* code = PyObject_GetAttrString(e.value().ptr(), "errno");
  long number = -1;
  // An errno that is None or no integer leaves -1 and counts as a media error, as EIO does; ENOENT
  // gives kFailed.
  if (code && code != Py_None) number = PyLong_AsLong(code);
  Py_XDECREF(code);
  PyErr_Clear();
  return number == -1 || number == EIO ? ReadStatus::kMediaError : ReadStatus::kFailed;
}

FileDevice::ReadStatus FileDevice::ReadAt(std::uint64_t offset, void* out, std::size_t count,
                                          std::size_t* got) {
  *got = 0;
  py::gil_scoped_acquire gil;
  if (errors_.set()) return ReadStatus::kFailed;
  auto* to = static_cast<unsigned char*>(out);
  std::size_t done = 0;
  try {
    seek_(offset);
    // Raw files and sockets may give fewer bytes than asked before the end.
    while (done < count) {
      const py::object chunk = read_(count - done);
      char* bytes = nullptr;
      Py_ssize_t length = 0;
      if (PyBytes_Check(chunk.ptr())) {
        bytes = PyBytes_AS_STRING(chunk.ptr());
        length = PyBytes_GET_SIZE(chunk.ptr());
      } else if (PyByteArray_Check(chunk.ptr())) {
        bytes = PyByteArray_AS_STRING(chunk.ptr());
        length = PyByteArray_GET_SIZE(chunk.ptr());
      } else {
        PyErr_Format(PyExc_TypeError, "the file object's read() gave %s, not bytes",
                     Py_TYPE(chunk.ptr())->tp_name);
        errors_.KeepCurrent();
        return ReadStatus::kFailed;
      }
      // An empty chunk is the end and still kOk, with a short *got: 10 bytes asked, chunks of 4, 4
      // and 0 give 8.
      if (length <= 0) break;
      // A read() that gives more than asked: what was asked is kept.
      const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(length), count - done);
      std::memcpy(to + done, bytes, n);
      done += n;
    }
  } catch (py::error_already_set& e) {
    return Failure(e);
  }
  *got = done;
  return ReadStatus::kOk;
}

}  // namespace tabrix_python
