/*
 * Turns library statuses into Python exceptions, and holds an exception raised inside a library
 * call until it can be thrown. AddExceptionTypes fills the static type pointers, which are null
 * before it, so it has to run before RaiseStatus picks one by code. A PendingError works apart
 * from them: Keep and KeepCurrent move the interpreter's current error into it, and RaiseIfSet
 * puts it back and throws.
 */
#include "errors.h"

namespace tabrix_python {
namespace {

// Owned by the module for the life of the process: static py::objects would
// be released after the interpreter has gone.
PyObject* error_type = nullptr;
PyObject* open_error_type = nullptr;
PyObject* not_a_folder_type = nullptr;
PyObject* cancelled_type = nullptr;
PyObject* no_memory_type = nullptr;
PyObject* outside_type = nullptr;
PyObject* argument_type = nullptr;

// The new reference from PyErr_NewExceptionWithDoc goes to the caller, whose static pointer keeps
// it; the module is given one of its own.
PyObject* NewType(py::module_& m, const char* name, const char* doc,
                  std::initializer_list<PyObject*> bases) {
  py::tuple base_tuple(bases.size());
  std::size_t i = 0;
  for (PyObject* b : bases) base_tuple[i++] = py::reinterpret_borrow<py::object>(b);
  const std::string full = std::string("tabrix.") + name;
  PyObject* type = PyErr_NewExceptionWithDoc(full.c_str(), doc, base_tuple.ptr(), nullptr);
  if (!type) throw py::error_already_set();
  m.add_object(name, py::reinterpret_borrow<py::object>(type));
  return type;
}

}  // namespace

void AddExceptionTypes(py::module_& m) {
  // Has to come first: the types below take error_type as a base, so catching tabrix.Error catches
  // them too.
  error_type = NewType(m, "Error", "Every failure the library reports.", {PyExc_Exception});
  open_error_type = NewType(m, "OpenError",
                            "The source cannot be opened or read: a missing path, a directory, "
                            "a FIFO, a device that fails as a whole.",
                            {error_type, PyExc_OSError});
  not_a_folder_type = NewType(m, "NotAFolderError",
                              "No message of either kind (or of the kind asked for) was found.",
                              {error_type, PyExc_ValueError});
  cancelled_type = NewType(m, "Cancelled", "The progress callback stopped the scan.",
                           {error_type});
  no_memory_type = NewType(m, "NoMemoryError", "Memory for the scan or a buffer could not be had.",
                           {error_type, PyExc_MemoryError});
  outside_type = NewType(m, "OutsideMessageError", "A position past the message's end.",
                         {error_type, PyExc_IndexError});
  argument_type = NewType(m, "InvalidArgumentError", "An argument the library refused.",
                          {error_type, PyExc_ValueError});
}

void RaiseStatus(const tabrix::Status& status) {
  using tabrix::ErrorCode;
  PyObject* type = error_type;
  switch (status.code()) {
    case ErrorCode::kCannotOpen:
    case ErrorCode::kCannotRead: type = open_error_type; break;
    case ErrorCode::kNotAFolder: type = not_a_folder_type; break;
    case ErrorCode::kCancelled: type = cancelled_type; break;
    case ErrorCode::kNoMemory: type = no_memory_type; break;
    case ErrorCode::kOutsideMessage: type = outside_type; break;
    case ErrorCode::kInvalidArgument: type = argument_type; break;
    case ErrorCode::kOk: break;
  }
  // An OSError built from a number and words would show "[Errno 2]" or the like in str(), so it is
  // built from the words alone and the number set afterwards.
  if (type == open_error_type && status.os_error() != 0) {
    // The library's words stay what str() gives; .errno tells the number.
    PyObject* value = PyObject_CallFunction(type, "s", status.words().c_str());
    if (value == nullptr) throw py::error_already_set();
    PyObject* number = PyLong_FromLong(status.os_error());
    if (number == nullptr || PyObject_SetAttrString(value, "errno", number) != 0) {
      Py_XDECREF(number);
      Py_DECREF(value);
      throw py::error_already_set();
    }
    Py_DECREF(number);
    PyErr_SetObject(type, value);
    Py_DECREF(value);
  } else {
    PyErr_SetString(type, status.words().c_str());
  }
  throw py::error_already_set();
}

PendingError::~PendingError() {
  // An empty object returns before asking for the GIL; only releasing a kept exception needs it.
  if (!set()) return;
  py::gil_scoped_acquire gil;
  Py_XDECREF(type_);
  Py_XDECREF(value_);
  Py_XDECREF(trace_);
}

void PendingError::Keep(py::error_already_set& e) {
  e.restore();
  KeepCurrent();
}

void PendingError::KeepCurrent() {
  // The indicator is cleared even when the new error is dropped, or the next Python call would run
  // with an error set.
  if (set()) {
    PyErr_Clear();
    return;
  }
  // Fetching clears the indicator and hands over the references, which this object then owns.
  PyErr_Fetch(&type_, &value_, &trace_);
  PyErr_NormalizeException(&type_, &value_, &trace_);
}

void PendingError::RaiseIfSet() {
  if (!set()) return;
  PyErr_Restore(type_, value_, trace_);
  // PyErr_Restore has taken the references, so the fields are emptied without a decref; otherwise
  // the destructor would release them again.
  type_ = value_ = trace_ = nullptr;
  throw py::error_already_set();
}

}  // namespace tabrix_python
