#include "mailnames/inbox_names.h"

#include "name_match.h"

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

}  // namespace

bool IsInboxName(std::string_view name) {
  for (std::string_view inbox : kInboxNames) {
    if (SameFolderName(name, inbox)) return true;
  }
  return false;
}

}  // namespace tabrix_mailnames
