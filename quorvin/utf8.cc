#include "utf8.h"

namespace quorvin {

std::string Utf8(const char* text) {
  if (text == nullptr) return {};
  if (g_utf8_validate(text, -1, nullptr)) return text;
  GText valid(g_utf8_make_valid(text, -1));
  return valid.get();
}

bool SameName(const char* a, const char* b) {
  return a != nullptr && b != nullptr && g_ascii_strcasecmp(a, b) == 0;
}

}  // namespace quorvin
