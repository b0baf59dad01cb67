// The module's exception types and the errors that Python code raised while
// the library held the call: kept until the call returns, then raised.
#ifndef TABRIX_PYTHON_ERRORS_H_
#define TABRIX_PYTHON_ERRORS_H_

#include <pybind11/pybind11.h>

#include "tabrix/recovery.h"

namespace tabrix_python {

namespace py = pybind11;

// Creates tabrix.Error and its subclasses in the module.
void AddExceptionTypes(py::module_& m);

// Raises the exception that stands for a failed status (never returns).
[[noreturn]] void RaiseStatus(const tabrix::Status& status);

// One exception raised by Python code the library called (a file object's
// read, a progress callback, a signal handler). Only touched with the GIL
// held; the first one wins, later ones are dropped.
class PendingError {
 public:
  PendingError() = default;
  PendingError(const PendingError&) = delete;
  PendingError& operator=(const PendingError&) = delete;
  ~PendingError();

  bool set() const { return type_ != nullptr; }
  // Takes the exception of e (or the current Python error indicator).
  void Keep(py::error_already_set& e);
  void KeepCurrent();
  // Raises the kept exception, if there is one, and forgets it.
  void RaiseIfSet();

 private:
  PyObject* type_ = nullptr;
  PyObject* value_ = nullptr;
  PyObject* trace_ = nullptr;
};

}  // namespace tabrix_python

#endif  // TABRIX_PYTHON_ERRORS_H_
