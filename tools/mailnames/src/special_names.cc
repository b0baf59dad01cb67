/*
 * Tells which special folder a localised name stands for, and which IMAP attribute that kind of
 * folder carries. A name is trimmed, then compared with each table row without regard to ASCII
 * case; the kind found can be passed on to get the attribute. Nothing is allocated or changed on
 * the way, so calls may come in any order and from several threads.
 */
#include "mailnames/special_names.h"

#include <cstddef>

namespace tabrix_mailnames {
namespace {

// Ties one localised name to its kind; several rows share a kind, one for each language.
struct Name {
  std::string_view name;
  SpecialFolder folder;
};

// The names in the languages the client shipped in, as it names the files.
constexpr Name kNames[] = {
    {"Sent Items", SpecialFolder::kSent},          {"Drafts", SpecialFolder::kDrafts},
    {"Deleted Items", SpecialFolder::kDeleted},    // English
    {"Gesendete Objekte", SpecialFolder::kSent},   {"Entwürfe", SpecialFolder::kDrafts},
    {"Gelöschte Objekte", SpecialFolder::kDeleted},  // German
    {"Éléments envoyés", SpecialFolder::kSent},    {"Brouillons", SpecialFolder::kDrafts},
    {"Éléments supprimés", SpecialFolder::kDeleted},  // French
    {"Elementos enviados", SpecialFolder::kSent},  {"Borrador", SpecialFolder::kDrafts},
    {"Elementos eliminados", SpecialFolder::kDeleted},  // Spanish
    {"Posta inviata", SpecialFolder::kSent},       {"Bozze", SpecialFolder::kDrafts},
    {"Posta eliminata", SpecialFolder::kDeleted},  // Italian
    {"Verzonden items", SpecialFolder::kSent},     {"Concepten", SpecialFolder::kDrafts},
    {"Verwijderde items", SpecialFolder::kDeleted},  // Dutch
    {"Itens enviados", SpecialFolder::kSent},      {"Rascunhos", SpecialFolder::kDrafts},
    {"Itens excluídos", SpecialFolder::kDeleted},  // Portuguese
    {"Отправленные", SpecialFolder::kSent},        {"Черновики", SpecialFolder::kDrafts},
    {"Удаленные", SpecialFolder::kDeleted},        // Russian
};

// Changes A to Z only. The bytes of a multi-byte UTF-8 character all lie outside that range, so
// they pass through unchanged and must match exactly.
char Lowered(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  // Sizes are in bytes, not characters; the test also keeps b[i] in range below.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lowered(a[i]) != Lowered(b[i])) return false;
  }
  return true;
}

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

// Trimming moves only the local view, so the caller's text is untouched. A name that is empty or
// all blanks ends up with size 0, matches no row and gives kNone.
SpecialFolder SpecialFolderOf(std::string_view name) {
  while (!name.empty() && Blank(name.front())) name.remove_prefix(1);
  while (!name.empty() && Blank(name.back())) name.remove_suffix(1);
  for (const Name& n : kNames) {
    if (SameIgnoringAsciiCase(name, n.name)) return n.folder;
  }
  return SpecialFolder::kNone;
}

// With no default case, a compiler can warn when a new kind is left out; kNone leaves the switch
// for the empty result.
std::string_view SpecialUseOf(SpecialFolder folder) {
  switch (folder) {
    case SpecialFolder::kSent:
      return "\\Sent";
    case SpecialFolder::kDrafts:
      return "\\Drafts";
    case SpecialFolder::kDeleted:
      return "\\Trash";
    case SpecialFolder::kNone:
      break;
  }
  return "";
}

}  // namespace tabrix_mailnames
