/*
 * Recognises the sent, drafts and deleted folders by looking a name up in a table of localised
 * names, and maps each kind to its IMAP attribute. The kind is the link between the two steps: a
 * name no row matches becomes kNone, which in turn gives an empty attribute.
 */
#include "mailnames/role_names.h"

#include "name_match.h"

namespace tabrix_mailnames {
namespace {

// One row of the table; its view points at a string literal, so it stays valid for the whole run.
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

}  // namespace

// Rows are tried in order and the first match wins. Case is folded for ASCII letters only:
// "DRAFTS" matches, while "ENTWÜRFE" does not match "Entwürfe", as the bytes of Ü and ü differ.
SpecialFolder SpecialFolderOf(std::string_view name) {
  for (const Name& n : kNames) {
    if (SameFolderName(name, n.name)) return n.folder;
  }
  return SpecialFolder::kNone;
}

// The backslash is part of the attribute, doubled here only for C++. The views point at literals,
// so callers may keep them.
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
