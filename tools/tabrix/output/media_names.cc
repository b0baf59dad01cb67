/*
 * Turns a place on the media into the components of an output name, then keeps those names
 * distinct within a run. MediaFolderName orders them as image, partition and path, or "carved" and
 * a hexadecimal offset in place of the path. UniqueNames remembers each name it hands out in the
 * form JoinedName gives it.
 */
#include "output/media_names.h"

#include <cstdio>

namespace tabrix_cli {
namespace {

// At most `limit` bytes, not cut inside a UTF-8 sequence.
void CutUtf8(std::string* s, std::size_t limit) {
  if (s->size() <= limit) return;
  s->resize(limit);
  while (!s->empty() && (static_cast<unsigned char>(s->back()) & 0xC0) == 0x80) s->pop_back();
  // The loop above removed the trailing continuation bytes, so a lead byte left at the end has
  // lost its sequence and must go too.
  if (!s->empty() && static_cast<unsigned char>(s->back()) >= 0xC0) s->pop_back();
}

// The name without .dbx or .mbx: a folder is named as its mail client named it.
std::string WithoutFolderExtension(std::string name) {
  if (name.size() >= 4) {
    std::string ext = name.substr(name.size() - 4);
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (ext == ".dbx" || ext == ".mbx") name.resize(name.size() - 4);
  }
  return name;
}

}  // namespace

std::string SafeComponent(const std::string& name, std::size_t limit) {
  std::string out;
  for (unsigned char c : name) {
    out += c < 32 || c == 127 || c == '/' || c == '\\' ? '_' : static_cast<char>(c);
  }
  CutUtf8(&out, limit);
  // Checked after the cut, which could itself leave an empty name.
  if (out.empty() || out == "." || out == "..") out = "_" + out;
  return out;
}

std::vector<std::string> MediaFolderName(const MediaPlace& place) {
  std::vector<std::string> parts;
  if (!place.image.empty()) parts.push_back(SafeComponent(place.image));
  parts.push_back(SafeComponent(place.partition));
  if (place.carved) {
    char at[32];
    std::snprintf(at, sizeof at, "0x%llx", static_cast<unsigned long long>(place.carved_at));
    parts.push_back("carved");
    parts.push_back(at);
    return parts;
  }
  const std::string path = place.path.value_or("");
  std::vector<std::string> pieces;
  // Empty pieces are skipped: "/a//b" gives "a" and "b".
  for (std::size_t from = 0; from <= path.size();) {
    std::size_t slash = path.find('/', from);
    if (slash == std::string::npos) slash = path.size();
    if (slash > from) pieces.push_back(path.substr(from, slash - from));
    from = slash + 1;
  }
  // A missing path, or one of slashes alone, still needs a last component; the empty one becomes
  // "_".
  if (pieces.empty()) pieces.emplace_back();
  // The last is cut and marked before it is made safe, so that what is
  // written is what was checked ("..dbx" is "_..", not "..").
  std::string last = WithoutFolderExtension(pieces.back());
  const std::string suffix = place.deleted ? " (deleted)" : "";
  // " (deleted)" takes 10 bytes, so the name is cut to 245 and the whole stays within 255.
  pieces.back() = SafeComponent(last, 255 - suffix.size()) + suffix;
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) pieces[i] = SafeComponent(pieces[i]);
  parts.insert(parts.end(), pieces.begin(), pieces.end());
  return parts;
}

std::vector<std::string> UniqueNames::Take(std::vector<std::string> name) {
  if (taken_.insert(JoinedName(name)).second) return name;
  // Each try starts from the unchanged name, so a third "Inbox" becomes "Inbox (3)", not "Inbox
  // (2) (3)". A repeated name must have at least one component.
  const std::string base = name.back();
  for (int n = 2;; ++n) {
    const std::string suffix = " (" + std::to_string(n) + ")";
    name.back() = SafeComponent(base, 255 - suffix.size()) + suffix;
    if (taken_.insert(JoinedName(name)).second) return name;
  }
}

std::string JoinedName(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += '/';
    out += p;
  }
  return out;
}

}  // namespace tabrix_cli
