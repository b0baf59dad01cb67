#include "sources.h"

#include <cstring>

namespace tabrix_python {

LentBuffer::LentBuffer(py::handle object) {
  if (PyObject_GetBuffer(object.ptr(), &view_, PyBUF_SIMPLE) != 0) throw py::error_already_set();
}

LentBuffer::~LentBuffer() {
  py::gil_scoped_acquire gil;
  PyBuffer_Release(&view_);
}

SourceRequest RequestFor(py::handle object) {
  SourceRequest request;
  if (PyUnicode_Check(object.ptr()) || py::hasattr(object, "__fspath__")) {
    // The file system's own bytes for the name, undecodable ones included.
    const py::bytes name = py::module_::import("os").attr("fsencode")(object);
    request.path = std::string(name);
    if (std::memchr(request.path.data(), '\0', request.path.size()))
      throw py::value_error("embedded null byte in the path");
    request.by_path = true;
    return request;
  }
  if (PyObject_CheckBuffer(object.ptr())) {
    request.origin.buffer = std::make_shared<LentBuffer>(object);
    request.source =
        tabrix::Source::FromMemory(request.origin.buffer->data(), request.origin.buffer->size());
    return request;
  }
  if (py::hasattr(object, "read") && py::hasattr(object, "seek")) {
    const py::object text_base = py::module_::import("io").attr("TextIOBase");
    if (py::isinstance(object, text_base))
      throw py::type_error("a file object opened in binary mode is needed, not text mode");
    auto device = std::make_shared<FileDevice>(py::reinterpret_borrow<py::object>(object));
    // A file object that cannot even say its size (a closed file) says why now.
    device->errors().RaiseIfSet();
    request.origin.device = device;
    request.source = tabrix::Source::FromDevice(device);
    return request;
  }
  throw py::type_error(
      "tabrix.open() takes a path, bytes-like data or a binary file object with read and seek, "
      "not " + std::string(Py_TYPE(object.ptr())->tp_name));
}

}  // namespace tabrix_python
