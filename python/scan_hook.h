// The scan's progress function while the GIL is released: now and then it
// takes the GIL back to let Python handle signals (Ctrl-C) and to call the
// user's progress callback. An exception there stops the scan; the caller
// raises it once the scan has returned.
#ifndef TABRIX_PYTHON_SCAN_HOOK_H_
#define TABRIX_PYTHON_SCAN_HOOK_H_

#include <pybind11/pybind11.h>

#include <chrono>
#include <cstdint>

#include "errors.h"

namespace tabrix_python {

namespace py = pybind11;

class ScanHook {
 public:
  // callback: None or a callable taking (done, total). device_errors: the
  // source's file object errors (or null), which stop the scan too.
  ScanHook(py::object callback, PendingError* device_errors);
  ~ScanHook();

  // The library's progress function: false stops the scan.
  bool operator()(std::uint64_t done, std::uint64_t total);

  PendingError& errors() { return errors_; }

 private:
  py::object callback_;
  PendingError* device_errors_;
  PendingError errors_;
  bool declined_ = false;  // the callback returned False
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace tabrix_python

#endif  // TABRIX_PYTHON_SCAN_HOOK_H_
