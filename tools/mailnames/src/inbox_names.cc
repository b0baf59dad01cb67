#include "mailnames/inbox_names.h"

#include <cstddef>

namespace tabrix_mailnames {
namespace {

// The Inbox in the languages the client shipped in, as it names the file.
constexpr std::string_view kInboxNames[] = {
    "Inbox",                // English
    "Posteingang",          // German
    "Boîte de réception",   // French
    "Bandeja de entrada",   // Spanish
    "Posta in arrivo",      // Italian
    "Caixa de entrada",     // Portuguese
    "Postvak IN",           // Dutch
    "Inkorgen",             // Swedish
    "Indbakke",             // Danish
    "Innboks",              // Norwegian
    "Saapuneet",            // Finnish
    "Skrzynka odbiorcza",   // Polish
    "Doručená pošta",       // Czech, Slovak
    "Beérkezett üzenetek",  // Hungarian
    "Gelen Kutusu",         // Turkish
    "Входящие",             // Russian
    "Вхідні",               // Ukrainian
    "Εισερχόμενα",          // Greek
    "דואר נכנס",            // Hebrew
    "علبة الوارد",          // Arabic
    "受信トレイ",           // Japanese
    "收件箱",               // Chinese (simplified)
    "收件匣",               // Chinese (traditional)
    "받은 편지함",          // Korean
};

char Lowered(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lowered(a[i]) != Lowered(b[i])) return false;
  }
  return true;
}

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

bool IsInboxName(std::string_view name) {
  while (!name.empty() && Blank(name.front())) name.remove_prefix(1);
  while (!name.empty() && Blank(name.back())) name.remove_suffix(1);
  for (std::string_view inbox : kInboxNames) {
    if (SameIgnoringAsciiCase(name, inbox)) return true;
  }
  return false;
}

}  // namespace tabrix_mailnames
