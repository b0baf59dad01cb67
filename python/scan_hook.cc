#include "scan_hook.h"

namespace tabrix_python {
namespace {

// Often enough for Ctrl-C to feel immediate, rarely enough that taking the
// GIL costs the scan nothing measurable.
constexpr auto kInterval = std::chrono::milliseconds(20);

}  // namespace

ScanHook::ScanHook(py::object callback, PendingError* device_errors)
    : callback_(std::move(callback)), device_errors_(device_errors) {}

ScanHook::~ScanHook() {
  py::gil_scoped_acquire gil;
  callback_ = py::object();
}

bool ScanHook::operator()(std::uint64_t done, std::uint64_t total) {
  const auto now = std::chrono::steady_clock::now();
  // The first and the last report always reach the callback.
  const bool edge = last_ == std::chrono::steady_clock::time_point{} || done >= total;
  if (!edge && now - last_ < kInterval) return true;
  last_ = now;

  py::gil_scoped_acquire gil;
  if (errors_.set() || declined_) return false;
  if (device_errors_ && device_errors_->set()) return false;
  if (PyErr_CheckSignals() != 0) {
    errors_.KeepCurrent();
    return false;
  }
  if (callback_.is_none()) return true;
  try {
    const py::object answer = callback_(done, total);
    if (answer.ptr() == Py_False) {
      declined_ = true;
      return false;
    }
  } catch (py::error_already_set& e) {
    errors_.Keep(e);
    return false;
  }
  return true;
}

}  // namespace tabrix_python
