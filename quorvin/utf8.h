// Text as the interface hands it out.
#ifndef QUORVIN_UTF8_H_
#define QUORVIN_UTF8_H_

#include <glib.h>

#include <memory>
#include <string>

namespace quorvin {

struct GFreeDeleter {
  void operator()(gchar* text) const { g_free(text); }
};
// A string GLib or GMime allocated for us.
using GText = std::unique_ptr<gchar, GFreeDeleter>;

// `text` as valid UTF-8: "" for null; damaged sequences become U+FFFD, so
// undecodable bytes of a broken message never reach a caller as such.
std::string Utf8(const char* text);

// Field and parameter names compare with ASCII case ignored.
bool SameName(const char* a, const char* b);

}  // namespace quorvin

#endif  // QUORVIN_UTF8_H_
