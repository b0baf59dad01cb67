#include "output/maildir_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace tabrix_cli {
namespace {

// Where a Maildir's keywords are named (the IMAP server's own file), and
// how many letters there are for them.
constexpr const char* kKeywordsFile = "dovecot-keywords";
constexpr int kLetters = 26;

// Opens directory `name` under `parent` (or the path itself when parent is
// AT_FDCWD), creating it when missing; never through a symbolic link.
int OpenDirectory(int parent, const std::string& name, std::string* error,
                  const std::string& shown) {
  if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) {
    *error = "cannot create directory " + shown + ": " + std::strerror(errno);
    return -1;
  }
  const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    struct stat st;
    if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
      *error = shown + " is a symbolic link; give the directory it points to by its own name";
    } else {
      *error = "cannot open directory " + shown + ": " + std::strerror(errno);
    }
  }
  return fd;
}

// The host part of a Maildir name: '/' and ':' would break it.
std::string HostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
  std::string out;
  for (const char* p = name; *p != '\0'; ++p) {
    if (*p == '/') {
      out += "\\057";
    } else if (*p == ':') {
      out += "\\072";
    } else {
      out += *p;
    }
  }
  return out;
}

std::string Joined(const std::string& directory, const std::string& name) {
  if (directory.empty() || directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

}  // namespace

MaildirWriter::~MaildirWriter() {
  if (folder_ >= 0) ::close(folder_);
  if (cur_ >= 0) ::close(cur_);
  if (tmp_ >= 0) ::close(tmp_);
}

bool MaildirWriter::Open(const std::string& path, const std::string& subfolder,
                         std::string* error) {
  int top = OpenDirectory(AT_FDCWD, path, error, path);
  if (top < 0) return false;
  path_ = path;
  // The top directory is a Maildir of its own, also when it holds folders.
  for (const char* sub : {"cur", "new", "tmp"}) {
    const int fd = OpenDirectory(top, sub, error, Joined(path, sub));
    if (fd < 0) {
      ::close(top);
      return false;
    }
    ::close(fd);
  }
  if (!subfolder.empty()) {
    if (subfolder.find('/') != std::string::npos || subfolder == "." || subfolder == "..") {
      *error = "not a plain folder name: " + subfolder;
      ::close(top);
      return false;
    }
    const std::string name = "." + subfolder;
    path_ = Joined(path, name);
    const int folder = OpenDirectory(top, name, error, path_);
    ::close(top);
    if (folder < 0) return false;
    top = folder;
    // Maildir++ readers look for this file in a folder.
    const int marker =
        ::openat(top, "maildirfolder", O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (marker >= 0) ::close(marker);
  }
  const int news = OpenDirectory(top, "new", error, Joined(path_, "new"));
  if (news >= 0) ::close(news);
  cur_ = news < 0 ? -1 : OpenDirectory(top, "cur", error, Joined(path_, "cur"));
  tmp_ = cur_ < 0 ? -1 : OpenDirectory(top, "tmp", error, Joined(path_, "tmp"));
  folder_ = top;
  if (host_.empty()) host_ = HostName();
  return tmp_ >= 0;
}

int MaildirWriter::Begin(std::string* name, std::optional<std::int64_t> unix_time) {
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  const std::int64_t seconds =
      unix_time && *unix_time >= 0 ? *unix_time : static_cast<std::int64_t>(now.tv_sec);
  for (int attempt = 0; attempt < 100; ++attempt) {
    // The microseconds, process and sequence keep names apart when many
    // messages share a date.
    *name = std::to_string(seconds) + ".M" + std::to_string(now.tv_nsec / 1000) + "P" +
            std::to_string(::getpid()) + "Q" + std::to_string(++sequence_) + "." + host_;
    int fd;
    do {
      fd =
          ::openat(tmp_, name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

bool MaildirWriter::Commit(const std::string& name, const std::string& flags) {
  const std::string final_name = name + ":2," + flags;
  // A link never replaces what is there; only then does tmp/ let go.
  if (::linkat(tmp_, name.c_str(), cur_, final_name.c_str(), 0) != 0) return false;
  ::unlinkat(tmp_, name.c_str(), 0);
  return true;
}

bool MaildirWriter::Abort(const std::string& name) {
  return ::unlinkat(tmp_, name.c_str(), 0) == 0;
}

std::string MaildirWriter::CurPathOf(const std::string& name, const std::string& flags) const {
  return Joined(Joined(path_, "cur"), name + ":2," + flags);
}

std::string MaildirWriter::KeywordLetter(const std::string& keyword) {
  if (const auto it = letters_.find(keyword); it != letters_.end()) return it->second;
  std::string& letter = letters_[keyword];
  if (folder_ < 0) return letter;
  // Lines "N NAME": keyword N is letter 'a' + N.
  std::string text;
  const int in = ::openat(folder_, kKeywordsFile, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in >= 0) {
    char piece[4096];
    ssize_t got;
    while ((got = ::read(in, piece, sizeof piece)) > 0) text.append(piece, got);
    ::close(in);
    if (got < 0) return letter;
  } else if (errno != ENOENT) {
    return letter;
  }
  bool taken[kLetters] = {};
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    const std::size_t space = line.find(' ');
    if (space == 0 || space == std::string::npos || line.find_first_not_of("0123456789") != space ||
        space > 2) {
      continue;
    }
    const int n = std::stoi(line.substr(0, space));
    if (n >= kLetters) continue;
    if (line.substr(space + 1) == keyword) return letter = std::string(1, char('a' + n));
    taken[n] = true;
  }
  int n = 0;
  while (n < kLetters && taken[n]) ++n;
  if (n == kLetters) return letter;
  if (!text.empty() && text.back() != '\n') text += '\n';
  text += std::to_string(n) + " " + keyword + "\n";
  // Written whole under a name of this run's, then renamed over the old
  // file, so that a reader sees the old map or the new one.
  const std::string temporary =
      std::string(kKeywordsFile) + "." + std::to_string(::getpid()) + "." + host_ + ".tmp";
  const int out = ::openat(folder_, temporary.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (out < 0) return letter;
  bool ok = ::write(out, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ok = ::close(out) == 0 && ok;
  if (!ok || ::renameat(folder_, temporary.c_str(), folder_, kKeywordsFile) != 0) {
    ::unlinkat(folder_, temporary.c_str(), 0);
    return letter;
  }
  return letter = std::string(1, char('a' + n));
}

}  // namespace tabrix_cli
