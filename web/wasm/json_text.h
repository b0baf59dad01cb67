// JSON objects written as text, for answers to the page's worker: UTF-8
// kept as it is, the rest escaped.
#ifndef TABRIX_WEB_WASM_JSON_TEXT_H_
#define TABRIX_WEB_WASM_JSON_TEXT_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace web {

inline std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    // Where char is signed, UTF-8 bytes would be negative and pass for controls in the comparison
    // below.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", u);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Builds one object by appending members in call order; names are not checked for duplicates. Raw
// takes a value that is already JSON, such as a nested array.
class Json {
 public:
  void Text(const char* name, std::string_view value) { Raw(name, Quoted(value)); }
  template <typename Integer>
  void Number(const char* name, Integer value) {
    Raw(name, std::to_string(value));
  }
  void Bool(const char* name, bool value) { Raw(name, value ? "true" : "false"); }
  void Raw(const char* name, const std::string& value) {
    // The text starts as "{", so a size above 1 means a member precedes this one.
    text_ += (text_.size() > 1 ? "," : "") + Quoted(name) + ":" + value;
  }
  std::string Done() const { return text_ + "}"; }

 private:
  std::string text_ = "{";
};

}  // namespace web

#endif  // TABRIX_WEB_WASM_JSON_TEXT_H_
