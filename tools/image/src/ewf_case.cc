// An Expert Witness image's header values, read through libewf: the header
// sections are compressed and come in two encodings and several layouts
// over the format's versions, which the library reads all of.
#include <libewf.h>

#include <vector>

#include "image_state.h"
#include "tabrix_image/case_facts.h"

namespace tabrix_image {
namespace {

// Owns one libewf handle for the length of a scope. A failed initialize leaves handle_ null, which
// Open answers with false; copying is deleted because two owners would free the same handle.
class Handle {
 public:
  Handle() {
    if (libewf_handle_initialize(&handle_, nullptr) != 1) handle_ = nullptr;
  }
  ~Handle() {
    if (handle_ == nullptr) return;
    // Closed only if the open succeeded, but freed either way.
    if (open_) libewf_handle_close(handle_, nullptr);
    libewf_handle_free(&handle_, nullptr);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  bool Open(const std::vector<std::string>& files) {
    if (handle_ == nullptr || files.empty()) return false;
    std::vector<char*> names;
    // These point into the strings of `files`, which must stay alive and unchanged during the
    // open.
    for (const std::string& f : files) names.push_back(const_cast<char*>(f.c_str()));
    open_ = libewf_handle_open(handle_, names.data(), static_cast<int>(names.size()),
                               LIBEWF_OPEN_READ, nullptr) == 1;
    if (open_) {
      // Set before any Value call, since it decides how the library words the dates it returns.
      libewf_handle_set_header_values_date_format(handle_, LIBEWF_DATE_FORMAT_ISO8601, nullptr);
    }
    return open_;
  }

  // Asks for the size first, then for the bytes. A missing value, an empty one and one over 1 MiB
  // all come back as nullopt; the cap keeps a size taken from the image from driving the
  // allocation.
  std::optional<std::string> Value(const char* name) const {
    const auto* key = reinterpret_cast<const uint8_t*>(name);
    const std::size_t length = std::char_traits<char>::length(name);
    size_t size = 0;
    if (libewf_handle_get_utf8_header_value_size(handle_, key, length, &size, nullptr) != 1 ||
        size == 0 || size > (1u << 20)) {
      return std::nullopt;
    }
    std::vector<uint8_t> value(size);
    if (libewf_handle_get_utf8_header_value(handle_, key, length, value.data(), size, nullptr) !=
        1) {
      return std::nullopt;
    }
    // The size counts the terminating zero, so the string ends there and not at the buffer's end.
    std::string out(reinterpret_cast<const char*>(value.data()));
    if (out.empty()) return std::nullopt;
    return out;
  }

 private:
  libewf_handle_t* handle_ = nullptr;
  bool open_ = false;
};

}  // namespace

CaseFacts ReadCaseFacts(const Image& image) {
  CaseFacts out;
  if (image.container() != Container::kEwf) return out;
  Handle handle;
  // Another container, or one that does not open, gives facts with no field set, not an error.
  if (!handle.Open(image.files())) return out;
  out.case_number = handle.Value("case_number");
  out.evidence_number = handle.Value("evidence_number");
  out.examiner = handle.Value("examiner_name");
  out.description = handle.Value("description");
  out.notes = handle.Value("notes");
  out.acquired = handle.Value("acquiry_date");
  out.software = handle.Value("acquiry_software_version");
  out.system = handle.Value("acquiry_operating_system");
  return out;
}

}  // namespace tabrix_image
