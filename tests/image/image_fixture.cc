/*
 * Forges mail folders in memory, drives shell tools that build and change disk images, and holds
 * what an image scan brings back against the forge's manifests. Finish turns a forged folder into
 * its bytes plus the hashes a recovery should give; ExpectEachOnce and CountRow compare those
 * hashes with the ones Messages takes from a scan report, while Measure compares full bytes so
 * that it can also recognise a truncated message. Results point into the scan report and the
 * forged folders instead of copying them, so both must outlive the checks. The image tools run
 * through Run or MustRun, with paths passed through Quote.
 */
#include "image_fixture.h"

#include <gtest/gtest.h>
#include <nettle/sha2.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace image_test {

// A single quote cannot be escaped inside single quotes, so each one closes the string, adds an
// escaped quote and opens it again: it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// The parentheses put the command in a subshell, so an exit inside it cannot skip the lines that
// show the log and remove it, and the redirection covers a whole && chain. The status is saved in
// s at once because the test, cat and rm each overwrite $?. $$ is the shell's process id, which
// keeps the logs of tests running side by side apart.
int Run(const std::string& command) {
  const std::string full = "( " + command +
                           " ) >/tmp/tabrix-image-run.$$ 2>&1; s=$?; "
                           "[ $s -ne 0 ] && cat /tmp/tabrix-image-run.$$ >&2; "
                           "rm -f /tmp/tabrix-image-run.$$; exit $s";
  const int status = std::system(full.c_str());
  // A shell that did not exit normally, for example one killed by a signal, gives 128, so callers
  // that test for 0 still see a failure.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// ASSERT_EQ returns from this function only: the test is marked failed, but the caller carries on
// with its next statement.
void MustRun(const std::string& command) { ASSERT_EQ(Run(command), 0) << command; }

namespace {

// Whether a process's command line names `mount_point` as one argument.
bool DaemonServes(const std::string& mount_point) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    // Only the all-digit names under /proc are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process may end between the listing and this open; the stream then fails and the loop
    // below reads nothing.
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    std::string argument;
    // The kernel separates arguments with NUL bytes. Comparing whole arguments keeps /mnt/a from
    // matching /mnt/ab, but the mount point must be spelled just as the daemon was given it.
    while (std::getline(in, argument, '\0')) {
      if (argument == mount_point) return true;
    }
  }
  return false;
}

}  // namespace

void UnmountFuse(const std::string& mount_point) {
  MustRun("fusermount -u " + Quote(mount_point));
  // Up to 600 waits of 50 ms, so about 30 seconds plus the time the /proc scans take.
  for (int i = 0; i < 600 && DaemonServes(mount_point); ++i) ::usleep(50 * 1000);
  ASSERT_FALSE(DaemonServes(mount_point)) << "the daemon of " << mount_point << " did not end";
}

// The names go to the shell unquoted, so they must be plain program names. The list's order
// decides which missing program is reported.
std::string Missing(const std::vector<std::string>& programs) {
  for (const std::string& p : programs) {
    if (std::system(("command -v " + p + " >/dev/null 2>&1").c_str()) != 0) return p;
  }
  return "";
}

std::string Sha256Hex(const void* data, std::size_t size) {
  sha256_ctx ctx;
  sha256_init(&ctx);
  // Nettle takes the length before the data.
  sha256_update(&ctx, size, static_cast<const std::uint8_t*>(data));
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&ctx, sizeof digest, digest);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : digest) {
    // High half first: 0x3a gives hex[3] and hex[10], "3a". The result has 64 lower-case digits.
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

namespace {

Forged Finish(forge::Forged f) {
  Forged out;
  out.bytes = std::move(f.bytes);
  out.manifest = std::move(f.manifest);
  // Reads out.manifest because f.manifest has already been moved from.
  for (const forge::Recovered& r : out.manifest.messages) {
    if (r.openable && r.origin_message != 0 && r.origin_part == 0) out.expected.push_back(r.sha256);
  }
  return out;
}

}  // namespace

Forged ForgeDbx(std::uint64_t seed, std::uint32_t messages, std::uint32_t deleted) {
  forge::Options o;
  o.kind = forge::Kind::dbx;
  o.seed = seed;
  o.messages = messages;
  o.deleted = deleted;
  o.mix = forge::SizeMix::small;
  return Finish(forge::forge_in_memory(o));
}

// The message count, deletions and size mix stay at the defaults of forge::Options.
Forged ForgeGiven(std::uint64_t seed, const std::vector<std::string>& texts) {
  forge::Options o;
  o.kind = forge::Kind::dbx;
  o.seed = seed;
  o.given = texts;
  return Finish(forge::forge_in_memory(o));
}

Forged ForgeMbx(std::uint64_t seed, std::uint32_t messages) {
  forge::Options o;
  o.kind = forge::Kind::mbx;
  o.seed = seed;
  o.messages = messages;
  o.mix = forge::SizeMix::small;
  return Finish(forge::forge_in_memory(o));
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened raises no error here and reads as empty.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The entries hold pointers into `report`, which must stay alive and unchanged while they are
// used.
std::vector<Found> Messages(const tabrix_image::Image& image,
                            const tabrix_image::ScanReport& report) {
  std::vector<Found> out;
  for (const tabrix_image::FoundFolder& f : report.folders) {
    for (const tabrix_image::ImageMessage& m : f.messages) {
      tabrix::Result<std::vector<unsigned char>> bytes = tabrix_image::ReadMessage(image, m);
      // A message that cannot be read is still listed, so the checks that follow get to see it.
      std::string sha = bytes.ok() ? Sha256Hex(bytes->data(), bytes->size()) : "";
      out.push_back({&f, &m, sha});
    }
  }
  return out;
}

std::vector<Found> InFolder(const std::vector<Found>& all, const std::string& path) {
  std::vector<Found> out;
  for (const Found& f : all) {
    // A folder without a path, such as a carved one, never matches.
    if (f.folder->origin.path && *f.folder->origin.path == path) out.push_back(f);
  }
  return out;
}

// Works in two directions. Each found message is looked up among the expected hashes, which
// catches junk; then each expected hash is counted among the found ones, which catches losses and
// repeats. A message found twice passes the first check both times and fails the second, with 2
// against 1.
void ExpectEachOnce(const tabrix_image::Image& image, const tabrix_image::ScanReport& report,
                    const std::vector<const Forged*>& folders, const std::string& raw) {
  std::multiset<std::string> expected;
  for (const Forged* f : folders) expected.insert(f->expected.begin(), f->expected.end());
  std::multiset<std::string> found;
  std::ifstream disk;
  if (!raw.empty()) disk.open(raw, std::ios::binary);
  for (const Found& f : Messages(image, report)) {
    const tabrix_image::ImageMessage& m = *f.message;
    const std::string where = (f.folder->origin.path ? *f.folder->origin.path : "carved") + " #" +
                              std::to_string(m.index);
    // The ranges, read from the disk's bytes, are the message.
    std::string from_ranges;
    for (const tabrix_image::ImageRange& r : m.ranges) {
      // A range without an offset has no place on the disk and stays as NUL bytes, so what follows
      // keeps its position: ranges of 4, 2 (no offset) and 4 bytes give 10 bytes with two NULs in
      // the middle.
      std::string piece(static_cast<std::size_t>(r.length), '\0');
      if (r.offset) {
        if (!raw.empty()) {
          disk.seekg(static_cast<std::streamoff>(*r.offset));
          disk.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        } else {
          image.source().Read(*r.offset, piece.data(), piece.size());
        }
      }
      from_ranges += piece;
    }
    EXPECT_EQ(Sha256Hex(from_ranges.data(), from_ranges.size()), f.sha256)
        << where << ": its image ranges do not give its bytes";
    // Fragments and empty messages have had their ranges checked by now; they are only kept out of
    // the comparison with the manifests.
    if (m.kind == tabrix::MessageKind::kFragment || m.kind == tabrix::MessageKind::kEmpty) continue;
    found.insert(f.sha256);
    // The count must be exactly 1, so folders passed together must not contain two messages with
    // the same bytes. The lambda that lists the candidates runs only when the check fails.
    EXPECT_EQ(expected.count(f.sha256), 1u)
        << where << " (" << tabrix::KindName(m.kind) << ", " << m.size << " bytes, " << m.pieces
        << " pieces): no forged message has its bytes (a mis-join or junk)" << [&] {
             std::string c;
             for (const tabrix_image::Candidate& x : m.candidates) {
               c += " candidate " + std::to_string(x.offset) + ": " + x.why_not + ";";
             }
             return c;
           }();
  }
  // The set visits each hash once, so a hash is reported at most once.
  for (const std::string& sha : std::set<std::string>(expected.begin(), expected.end())) {
    EXPECT_EQ(found.count(sha), expected.count(sha)) << "forged message " << sha;
  }
}

namespace {

// Reads through the image's source when `disk` is null.
std::string FromRanges(const tabrix_image::Image& image, const tabrix_image::ImageMessage& m,
                       std::ifstream* disk) {
  std::string out;
  for (const tabrix_image::ImageRange& r : m.ranges) {
    std::string piece(static_cast<std::size_t>(r.length), '\0');
    if (r.offset) {
      if (disk != nullptr) {
        // A read past the end leaves the stream failed, and seekg does nothing on a failed stream;
        // without this, one short read would spoil every later range.
        disk->clear();
        disk->seekg(static_cast<std::streamoff>(*r.offset));
        disk->read(piece.data(), static_cast<std::streamsize>(piece.size()));
      } else {
        image.source().Read(*r.offset, piece.data(), piece.size());
      }
    }
    out += piece;
  }
  return out;
}

}  // namespace

// Each readable message is counted in `total` and, if it matches a state, in that state's tally
// too. Full texts are kept instead of hashes because recognising the start of a message needs its
// bytes. `texts`, `states` and the tallies share one index.
Table Measure(const tabrix_image::Image& image, const tabrix_image::ScanReport& report,
              const std::vector<State>& states, const std::string& raw) {
  Table t;
  t.states.resize(states.size());
  std::vector<std::vector<std::string>> texts(states.size());
  for (std::size_t s = 0; s < states.size(); ++s) {
    const Forged& f = *states[s].folder;
    for (const forge::Recovered& r : f.manifest.messages) {
      // The same condition as in Finish, so a state's expected figure equals the size of its
      // folder's `expected` list.
      if (!r.openable || r.origin_message == 0 || r.origin_part != 0) continue;
      texts[s].push_back(forge::expected_bytes(r, f.bytes));
      ++t.states[s].expected;
      ++t.total.expected;
    }
  }
  std::ifstream disk;
  if (!raw.empty()) disk.open(raw, std::ios::binary);
  for (const tabrix_image::FoundFolder& folder : report.folders) {
    for (const tabrix_image::ImageMessage& m : folder.messages) {
      if (m.kind == tabrix::MessageKind::kFragment || m.kind == tabrix::MessageKind::kEmpty) {
        continue;
      }
      tabrix::Result<std::vector<unsigned char>> bytes = tabrix_image::ReadMessage(image, m);
      // An unreadable message fails the test and enters no tally.
      if (!bytes.ok()) {
        ADD_FAILURE() << "message " << m.index << " cannot be read: " << bytes.status().words();
        continue;
      }
      const std::string got(bytes->begin(), bytes->end());
      const bool ranges_ok = FromRanges(image, m, raw.empty() ? nullptr : &disk) == got;
      bool cut = false;
      for (const tabrix::Damage& d : m.walk_damage)
        cut = cut || d.cause == tabrix::DamageCause::kCut;
      Tally* whole = nullptr;
      Tally* start = nullptr;
      // An exact match in a later state wins over a mere start in an earlier one. For a cut
      // message "abc", with "abcdef" in state 0 and "abc" in state 1, `start` becomes state 0,
      // then `whole` becomes state 1, and state 1 is credited. Without cut damage a matching start
      // does not count.
      for (std::size_t s = 0; s < states.size() && whole == nullptr; ++s) {
        for (const std::string& text : texts[s]) {
          if (text == got) whole = &t.states[s];
          if (start == nullptr && cut && text.compare(0, got.size(), got) == 0) {
            start = &t.states[s];
          }
        }
      }
      Tally* at = whole != nullptr ? whole : start;
      // `at` is null when nothing matched, and then only the total is raised. That is why
      // misjoined stays 0 in the states' own tallies.
      for (Tally* x : {at, &t.total}) {
        if (x == nullptr) continue;
        x->ranges_ok += ranges_ok;
        if (whole != nullptr) {
          // Counts messages found, not distinct texts: one that came back twice adds 2.
          ++x->exact;
          x->joined += m.pieces > 1;
        } else if (start != nullptr) {
          ++(m.candidates.empty() ? x->cut_bare : x->cut_with_candidates);
        } else {
          ++x->misjoined;
        }
      }
      EXPECT_TRUE(ranges_ok) << "message " << m.index << ": its image ranges do not give its bytes";
      if (at == nullptr) {
        ADD_FAILURE() << "message of " << m.size << " bytes in " << m.pieces
                      << " pieces is no forged message and no start of one";
      }
    }
  }
  return t;
}

// Names and tallies are paired by index, so `table` must come from Measure with the same `states`.
void PrintTable(const std::string& image_label, const std::vector<State>& states,
                const Table& table) {
  auto line = [&](const std::string& state, const Tally& x) {
    char text[512];
    // snprintf cuts a line that outgrows the buffer instead of running over it.
    std::snprintf(text, sizeof text,
                  "%-16s | %-34s | expected %3zu | exact %3zu | joined %2zu | mis-joined %zu | "
                  "cut with candidates %2zu | cut bare %2zu | ranges read back %3zu",
                  image_label.c_str(), state.c_str(), x.expected, x.exact, x.joined, x.misjoined,
                  x.cut_with_candidates, x.cut_bare, x.ranges_ok);
    std::printf("table: %s\n", text);
  };
  for (std::size_t s = 0; s < states.size(); ++s) line(states[s].name, table.states[s]);
  line("(whole disk)", table.total);
  std::fflush(stdout);
}

// mkfs.vfat -C creates the image itself and refuses an existing file, hence the rm first. Its size
// argument is in 1024-byte blocks: 64 MiB is passed as 65536.
void MakeFat32(const std::string& image, unsigned mib) {
  MustRun("rm -f " + Quote(image) + " && mkfs.vfat -F 32 -s 1 -S 512 -C " + Quote(image) + " " +
          std::to_string(mib * 1024));
}

// In mtools "::" stands for the image named by -i, so `dir` is relative to its root and has no
// leading slash.
void FatMkdir(const std::string& image, const std::string& dir) {
  MustRun("mmd -i " + Quote(image) + " " + Quote("::/" + dir));
}

void FatCopy(const std::string& image, const std::string& local, const std::string& path) {
  MustRun("mcopy -i " + Quote(image) + " " + Quote(local) + " " + Quote("::/" + path));
}

// mdel frees the directory entry and the FAT chain but does not overwrite the clusters, so the
// content stays in the image until something reuses them.
void FatDelete(const std::string& image, const std::string& path) {
  MustRun("mdel -i " + Quote(image) + " " + Quote("::/" + path));
}

// Returns 0 when mshowfat fails or prints no run. That cannot be mistaken for a file's place,
// since the boot sector lies at offset 0.
std::uint64_t FatFirstByte(const std::string& image, const std::string& path) {
  const std::string boot = ReadFile(image).substr(0, 512);
  auto le16 = [&](std::size_t at) {
    // The unsigned char casts keep bytes of 0x80 and above from being sign-extended into the
    // higher bits.
    return static_cast<std::uint32_t>(static_cast<unsigned char>(boot[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(boot[at + 1])) << 8;
  };
  auto le32 = [&](std::size_t at) { return le16(at) | le16(at + 2) << 16; };
  const std::uint64_t sector = le16(11), per_cluster = static_cast<unsigned char>(boot[13]);
  // The data area follows the reserved sectors and all copies of the FAT. With 32 reserved sectors
  // and 2 FATs of 512 sectors, it starts at (32 + 2 * 512) * 512 = 540672.
  const std::uint64_t data =
      (le16(14) + std::uint64_t{static_cast<unsigned char>(boot[16])} * le32(36)) * sector;
  const std::string out = "/tmp/tabrix-image-fat.txt";
  // The redirection inside the command takes the output before Run's own log can.
  if (Run("mshowfat -i " + Quote(image) + " " + Quote("::/" + path) + " > " + out) != 0) return 0;
  // "::/path <2345-2400> <...>": the first cluster of the first run.
  const std::string text = ReadFile(out);
  const std::size_t lt = text.find('<');
  if (lt == std::string::npos) return 0;
  // stoull stops at the first character that is no digit, so "2345-2400>" gives 2345.
  const std::uint64_t cluster = std::stoull(text.substr(lt + 1));
  // FAT numbers its data clusters from 2. With the data area at 540672 and one 512-byte sector per
  // cluster, cluster 2345 lies at 540672 + 2343 * 512 = 1740288.
  return data + (cluster - 2) * per_cluster * sector;
}

void Poke(const std::string& image, std::uint64_t offset, const std::string& bytes) {
  // Opening for both reading and writing keeps the image's content, where writing alone would
  // truncate it. The file must already exist.
  std::fstream f(image, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(static_cast<std::streamoff>(offset));
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("cannot write into " + image);
}

// expected and exact count distinct hashes, while wrong and the marked figures count messages.
// With A, C and D expected and A, A, B and a marked C found: exact 2, missing 1, wrong 1, marked
// 1, marked_true 1.
Row CountRow(const tabrix_image::Image& image, const tabrix_image::ScanReport& report,
             const std::vector<const Forged*>& folders) {
  std::set<std::string> expected, exact;
  for (const Forged* f : folders) expected.insert(f->expected.begin(), f->expected.end());
  Row row;
  for (const Found& f : Messages(image, report)) {
    // Empty messages are not skipped here, unlike in ExpectEachOnce and Measure.
    if (f.message->kind == tabrix::MessageKind::kFragment) continue;
    const bool is_true = expected.count(f.sha256) != 0;
    bool marked = false;
    for (const tabrix::Damage& d : tabrix_image::MessageDamage(image, *f.message)) {
      // One damage with a cause outside these three is enough to mark the message.
      marked = marked || (d.cause != tabrix::DamageCause::kOverwritten &&
                          d.cause != tabrix::DamageCause::kUnknownLength &&
                          d.cause != tabrix::DamageCause::kZeros);
    }
    if (is_true) exact.insert(f.sha256);
    if (marked) ++row.marked;
    if (marked && is_true) ++row.marked_true;
    if (!marked && !is_true) ++row.wrong;
  }
  row.expected = expected.size();
  row.exact = exact.size();
  // Cannot wrap below zero, because only expected hashes enter `exact`.
  row.missing = row.expected - row.exact;
  return row;
}

void PrintRow(const std::string& label, const Row& row) {
  std::printf(
      "table: %s | expected %zu | byte-exact %zu | wrong %zu | marked but true %zu | marked %zu | "
      "missing %zu\n",
      label.c_str(), row.expected, row.exact, row.wrong, row.marked_true, row.marked, row.missing);
}

}  // namespace image_test
