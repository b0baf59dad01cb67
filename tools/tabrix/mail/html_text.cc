#include "mail/html_text.h"

#include <cctype>
#include <cstdlib>

#include "mail/ascii_text.h"

namespace tabrix_cli {
namespace {

// Elements that start a new line of text.
bool BreaksLine(const std::string& tag) {
  static const char* kBlocks[] = {"br",         "p",   "div", "li",    "tr",    "h1", "h2",
                                  "h3",         "h4",  "h5",  "h6",    "table", "ul", "ol",
                                  "blockquote", "pre", "hr",  "title", "dt",    "dd"};
  for (const char* block : kBlocks) {
    if (tag == block) return true;
  }
  return false;
}

// The entity at html[at] ('&'): appends its text and returns its length, or
// 0 when it is no entity.
std::size_t Entity(std::string_view html, std::size_t at, std::string* out,
                   std::uint64_t* steps) {
  // An entity is at most 10 bytes before its ';': no further is read.
  const std::string_view window = html.substr(at, 11);
  *steps += window.size();
  const std::size_t found = window.find(';');
  if (found == std::string_view::npos) return 0;
  const std::size_t end = at + found;
  const std::string name = std::string(html.substr(at + 1, end - at - 1));
  if (name.size() > 1 && name[0] == '#') {
    const bool hex = name[1] == 'x' || name[1] == 'X';
    const std::string digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return 0;
    char* stop = nullptr;
    const unsigned long value = std::strtoul(digits.c_str(), &stop, hex ? 16 : 10);
    if (*stop != '\0') return 0;
    AppendUtf8(static_cast<std::uint32_t>(value), out);
    return end - at + 1;
  }
  static const struct {
    const char* name;
    std::uint32_t code;
  } kNamed[] = {
      {"amp", '&'},      {"lt", '<'},        {"gt", '>'},       {"quot", '"'},    {"apos", '\''},
      {"nbsp", 0xA0},    {"copy", 0xA9},     {"reg", 0xAE},     {"euro", 0x20AC}, {"mdash", 0x2014},
      {"ndash", 0x2013}, {"hellip", 0x2026}, {"laquo", 0xAB},   {"raquo", 0xBB},  {"auml", 0xE4},
      {"ouml", 0xF6},    {"uuml", 0xFC},     {"Auml", 0xC4},    {"Ouml", 0xD6},   {"Uuml", 0xDC},
      {"szlig", 0xDF},   {"eacute", 0xE9},   {"egrave", 0xE8},  {"agrave", 0xE0}, {"ccedil", 0xE7},
      {"rsquo", 0x2019}, {"lsquo", 0x2018},  {"rdquo", 0x201D}, {"ldquo", 0x201C}};
  for (const auto& entity : kNamed) {
    if (name == entity.name) {
      AppendUtf8(entity.code, out);
      return end - at + 1;
    }
  }
  return 0;
}

// Collapses blanks within lines, drops blank runs at line ends and keeps at
// most one empty line in a row.
std::string Tidy(const std::string& text) {
  std::string out;
  bool blank = false;
  std::size_t newlines = 0;
  for (char c : text) {
    if (c == '\n') {
      while (!out.empty() && out.back() == ' ') out.pop_back();
      if (!out.empty() && newlines < 2) out += '\n';
      ++newlines;
      blank = false;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f') {
      blank = true;
    } else {
      if (blank && !out.empty() && out.back() != '\n') out += ' ';
      blank = false;
      newlines = 0;
      out += c;
    }
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  if (!out.empty()) out += '\n';
  return out;
}

}  // namespace

void AppendUtf8(std::uint32_t c, std::string* out) {
  if (c == 0 || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
  if (c == 0xA0) c = ' ';
  if (c < 0x80) {
    *out += static_cast<char>(c);
  } else if (c < 0x800) {
    *out += static_cast<char>(0xC0 | (c >> 6));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out += static_cast<char>(0xE0 | (c >> 12));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (c >> 18));
    *out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string HtmlToText(std::string_view html, std::uint64_t* steps) {
  std::uint64_t ignored = 0;
  if (steps == nullptr) steps = &ignored;
  *steps += html.size();
  std::string text;
  std::size_t i = 0;
  while (i < html.size()) {
    const char c = html[i];
    if (c == '<') {
      if (html.compare(i, 4, "<!--") == 0) {
        const std::size_t end = html.find("-->", i + 4);
        i = end == std::string_view::npos ? html.size() : end + 3;
        continue;
      }
      const std::size_t end = html.find('>', i + 1);
      if (end == std::string_view::npos) break;
      std::string_view inside = html.substr(i + 1, end - i - 1);
      const bool closing = !inside.empty() && inside.front() == '/';
      if (closing) inside.remove_prefix(1);
      std::size_t name_end = 0;
      while (name_end < inside.size() &&
             std::isalnum(static_cast<unsigned char>(inside[name_end]))) {
        ++name_end;
      }
      const std::string tag = AsciiLowered(inside.substr(0, name_end));
      i = end + 1;
      if (!closing && (tag == "script" || tag == "style" || tag == "head")) {
        const std::size_t close = FindAsciiCaseless(html, "</" + tag, i);
        if (close == std::string_view::npos) break;
        i = close;
        const std::size_t after = html.find('>', i);
        i = after == std::string_view::npos ? html.size() : after + 1;
        continue;
      }
      if (BreaksLine(tag) && !(closing && tag == "li")) text += '\n';
      if (tag == "p" || tag == "tr" || tag == "blockquote") text += '\n';
      if (tag == "li" && !closing) text += "- ";
      continue;
    }
    if (c == '&') {
      if (const std::size_t used = Entity(html, i, &text, steps)) {
        i += used;
        continue;
      }
    }
    // Line breaks in the source are blanks, as a browser shows them.
    text += (c == '\n' || c == '\r') ? ' ' : c;
    ++i;
  }
  return Tidy(text);
}

}  // namespace tabrix_cli
