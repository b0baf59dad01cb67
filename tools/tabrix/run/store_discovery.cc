/*
 * Finds the folder files among the paths of a command line and gives each a name fit for output.
 * DiscoverStore first notes which paths are directories, then walks them or adds the files named
 * directly. One Walker serves all paths, so its sets of names and identities hold across the whole
 * store. A file goes to the store's folders or, with a reason, to its others; a directory that
 * cannot be opened goes to its errors. Inbox marking and Maildir naming come last, over the
 * complete list.
 */
#include "run/store_discovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>
#include <set>
#include <utility>

#include "layout/dbx_layout.h"
#include "mail/ascii_text.h"
#include "run/folder_sniff.h"
#include "run/maildir_name.h"
#include "run/store_inbox.h"

namespace tabrix_cli {
namespace {

// In bytes, not characters. Suffixes such as " (2)" and ".mbox" are added after the limit is
// applied.
constexpr std::size_t kNameLimit = 100;

// Keeps the dot and lowers the case: "Inbox.DBX" gives ".dbx". A leading dot starts a name, not an
// extension, so ".dbx" gives "".
std::string Extension(const std::string& file_name) {
  const std::size_t dot = file_name.rfind('.');
  return dot == std::string::npos || dot == 0 ? "" : AsciiLowered(file_name.substr(dot));
}

// Cuts at the dot Extension finds, so "a.b.dbx" gives "a.b".
std::string Stem(const std::string& file_name) {
  const std::size_t dot = file_name.rfind('.');
  return dot == std::string::npos || dot == 0 ? file_name : file_name.substr(0, dot);
}

std::string Joined(const std::string& directory, const std::string& name) {
  if (directory.empty() || directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

// The first bytes of a .dbx name the kind of file: message folders carry
// one class id, the folder list and the other store files another. A file
// without the signature may be a folder that lost its header.
std::string DbxContentProblem(int directory, const std::string& name) {
  // Opened relative to the directory being read. Should the name have become a link or a FIFO
  // since it was looked at, the open neither follows the one nor waits on the other.
  const int fd = ::openat(directory, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return "";
  unsigned char head[5] = {};
  const ssize_t got = ::read(fd, head, sizeof head);
  ::close(fd);
  // An empty answer means no objection: a .dbx file that cannot be opened or has under five bytes
  // is still taken as a folder.
  if (got < static_cast<ssize_t>(sizeof head)) return "";
  return DbxHeadNoMail(head);
}

// What a path is, whatever it is called: its device and inode.
using Identity = std::pair<dev_t, ino_t>;

std::optional<Identity> IdentityOf(const std::string& path) {
  struct stat st;
  // stat follows links, so a file and a link to it have one identity.
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return Identity{st.st_dev, st.st_ino};
}

struct Walker {
  bool recursive;
  Store* store;
  std::set<std::string> used_names;
  std::set<std::string> paths;
  std::set<Identity> files;        // folders taken
  std::set<Identity> directories;  // walked
  std::set<Identity> given;        // directories named on the command line

  std::string UniqueName(const std::string& wanted) {
    std::string name = wanted;
    // Names are compared in lower case, since some file systems do not tell case apart: after
    // "Inbox", "inbox" becomes "inbox (2)" and then "INBOX" becomes "INBOX (3)".
    for (int n = 2; used_names.count(AsciiLowered(name)) > 0; ++n) {
      name = wanted + " (" + std::to_string(n) + ")";
    }
    used_names.insert(AsciiLowered(name));
    return name;
  }

  void AddFolder(const std::string& path, tabrix::FolderKind kind, std::vector<std::string> levels,
                 bool by_content = false) {
    // A folder named twice, under any path, is read once.
    if (!paths.insert(path).second) return;
    // The path catches the same spelling, the identity another way to the same file. A path that
    // stat cannot reach has no identity and is added all the same.
    if (const std::optional<Identity> id = IdentityOf(path); id && !files.insert(*id).second) {
      return;
    }
    std::string name;
    // The levels "Mail" and "Inbox" give "Mail.Inbox".
    for (const std::string& level : levels) name += (name.empty() ? "" : ".") + level;
    StoreFolder folder;
    folder.path = path;
    folder.kind = kind;
    // Cleaned first, made unique second: cleaning can turn two different names into the same one.
    folder.name = UniqueName(SafeName(name));
    folder.levels = std::move(levels);
    folder.by_content = by_content;
    store->folders.push_back(std::move(folder));
  }

  // A file whose name says no folder: a folder when its content is one.
  void ByContent(int directory, const std::string& name, const std::string& full,
                 std::vector<std::string> levels, const std::string& no_mail) {
    const Looks looks = SniffAt(directory, name);
    if (looks != Looks::kDbx && looks != Looks::kMbx) {
      store->others.push_back({full, no_mail});
      return;
    }
    // The store's other files share the .dbx signature, so looking like a .dbx is not enough and
    // the class id is checked as well.
    const std::string problem = looks == Looks::kDbx ? DbxContentProblem(directory, name) : "";
    if (!problem.empty()) {
      store->others.push_back({full, problem});
      return;
    }
    AddFolder(full, tabrix::FolderKind::kAuto, std::move(levels), true);
  }

  // `prefix`: the names of the sub-directories walked into.
  void Directory(const std::string& path, const std::vector<std::string>& prefix) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      store->errors.push_back(path + ": " + std::strerror(errno));
      return;
    }
    struct stat self;
    // The open descriptor is asked, not the path, so the identity is that of the directory about
    // to be listed. One reached a second time ends here.
    if (::fstat(fd, &self) == 0 && !directories.insert({self.st_dev, self.st_ino}).second) {
      ::close(fd);  // walked already
      return;
    }
    // On success the stream owns fd and closedir closes it; only the failure branch closes it by
    // hand.
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
      ::close(fd);
      store->errors.push_back(path + ": " + std::strerror(errno));
      return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
      // Copied, because the next readdir may overwrite the entry.
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    // readdir promises no order. Sorting keeps the order of the folders, and which of two equal
    // names gets " (2)", the same from run to run.
    std::sort(names.begin(), names.end());
    std::vector<std::string> subdirectories;
    for (const std::string& name : names) {
      const std::string full = Joined(path, name);
      struct stat st;
      if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        store->others.push_back({full, std::string("not read: ") + std::strerror(errno)});
        continue;
      }
      if (S_ISLNK(st.st_mode)) {
        store->others.push_back({full, "not read: a symbolic link (not followed)"});
      } else if (S_ISDIR(st.st_mode)) {
        if (recursive) {
          subdirectories.push_back(name);
        } else if (given.count({st.st_dev, st.st_ino}) > 0) {
          // Named on the command line too: read as that.
        } else {
          store->others.push_back({full, "not read: a directory (--recursive reads them)"});
        }
      } else if (!S_ISREG(st.st_mode)) {
        store->others.push_back({full, "not read: not a regular file"});
      } else {
        const std::string extension = Extension(name);
        std::vector<std::string> levels = prefix;
        levels.push_back(Stem(name));
        if (extension == ".dbx") {
          const std::string problem = DbxContentProblem(::dirfd(dir), name);
          if (problem.empty()) {
            AddFolder(full, tabrix::FolderKind::kDbx, levels);
          } else {
            store->others.push_back({full, problem});
          }
        } else if (extension == ".mbx") {
          // The name is enough here: the content of an .mbx is not looked at during discovery.
          AddFolder(full, tabrix::FolderKind::kMbx, levels);
        } else if (extension == ".idx") {
          ByContent(::dirfd(dir), name, full, levels,
                    "holds no mail: the index of an .mbx folder (no folder content)");
        } else {
          ByContent(::dirfd(dir), name, full, levels,
                    "holds no mail: not a .dbx or .mbx folder file");
        }
      }
    }
    ::closedir(dir);
    // Walked after closedir, so a deep tree does not hold a descriptor open for each level.
    for (const std::string& name : subdirectories) {
      std::vector<std::string> deeper = prefix;
      deeper.push_back(name);
      Directory(Joined(path, name), deeper);
    }
  }
};

}  // namespace

std::string SafeName(const std::string& name) {
  std::string out;
  for (std::size_t i = 0; i < name.size();) {
    const auto c = static_cast<unsigned char>(name[i]);
    // The lead byte gives the length of the UTF-8 sequence: 0xC3 >> 5 is 6, so 2 bytes; 0xE2 >> 4
    // is 14, so 3; 0xF0 >> 3 is 30, so 4. A stray continuation byte such as 0x80 gives 0 and is
    // invalid.
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool valid = n > 0 && i + n <= name.size() && !(n == 2 && c < 0xC2);
    for (std::size_t k = 1; valid && k < n; ++k) {
      valid = (static_cast<unsigned char>(name[i + k]) & 0xC0) == 0x80;
    }
    // C1 controls written as UTF-8 drive terminals too.
    if (valid && n == 2 && c == 0xC2 && static_cast<unsigned char>(name[i + 1]) < 0xA0) {
      valid = false;
    }
    // Only one byte is given up, and reading resumes at the next: 0xE2 followed by "A" gives "_A".
    if (!valid) {
      out += '_';
      ++i;
      continue;
    }
    if (n == 1 && (c < 0x20 || c == 0x7F || c == '/' || c == '\\')) {
      out += '_';
    } else {
      // Stops before a character that would pass the limit instead of splitting it: with 99 bytes
      // out, a two-byte character ends the name.
      if (out.size() + n > kNameLimit) break;
      out.append(name, i, n);
    }
    i += n;
  }
  while (!out.empty() && (out.front() == '.' || out.front() == ' ')) out.erase(0, 1);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  // Leading dots are gone by now, so the result is neither hidden nor "." or ".."; a name of
  // nothing but dots and spaces becomes "folder".
  return out.empty() ? "folder" : out;
}

std::string MboxNameOf(const StoreFolder& folder) {
  return folder.mbox_name.empty() ? folder.name + ".mbox" : folder.mbox_name;
}

Store DiscoverStore(const std::vector<std::string>& paths, bool recursive) {
  Store store;
  // The braces fill Walker's members in the order they are declared, so a new member has to be
  // matched here.
  Walker walker{recursive, &store, {}, {}, {}, {}, {}};
  // A pass of its own, ahead of any walk: given "a" and "a/b" without recursive, walking "a" must
  // already know that "a/b" is read in its own right.
  for (const std::string& path : paths) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      walker.given.insert({st.st_dev, st.st_ino});
    }
  }
  for (const std::string& path : paths) {
    struct stat st;
    // Links are followed here, unlike inside a directory: a link named on the command line is read
    // as what it points to.
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      walker.Directory(path, {});
      continue;
    }
    std::string file_name =
        path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    const std::string extension = Extension(file_name);
    // Whatever is no directory is added unchecked, even a path that does not exist. Without a
    // known extension the kind is left to the library.
    walker.AddFolder(path,
                     extension == ".mbx"   ? tabrix::FolderKind::kMbx
                     : extension == ".dbx" ? tabrix::FolderKind::kDbx
                                           : tabrix::FolderKind::kAuto,
                     {Stem(file_name)});
  }
  MarkInbox(&store.folders);
  NameMaildirFolders(&store.folders);
  return store;
}

std::string DbxHeadNoMail(const unsigned char (&head)[5]) {
  // Ties head[4] to the first byte of the class id; five bytes are just enough to reach it.
  static_assert(offsetof(dbx_layout::FileHeader, class_id) == 4);
  // Without the signature the class byte means nothing, so no objection is raised.
  if (std::memcmp(head, dbx_layout::kSignature, sizeof dbx_layout::kSignature) != 0) return "";
  if (head[4] == dbx_layout::kMessageClassId[0]) return "";
  if (head[4] == dbx_layout::kFolderListClassIdFirst) {
    return "holds no mail: the store's list of folders";
  }
  return "holds no mail: a store file of another kind (not a message folder)";
}

}  // namespace tabrix_cli
