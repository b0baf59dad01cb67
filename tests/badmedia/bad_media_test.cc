// Real bad media: folders served through a FUSE file system of our own that
// fails every read overlapping chosen sectors. Through it the library and
// the command-line tool must recover every message with zeros exactly in
// the unreadable sectors and the file's bytes everywhere else, the scan must
// still find every message whose head is readable, and nothing may hang.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "forge/forge.h"
#include "host_reader.h"
#include "mount.h"
#include "support/temp_files.h"
#include "tabrix/tabrix.h"

namespace {

namespace fs = std::filesystem;
using badmedia::BadMediaMount;
using badmedia::HostFolder;
using badmedia::ReadDeadline;

// Generous: a sanitized build on a busy two-core machine.
constexpr double kSecondsPerCall = 60;
constexpr std::uint32_t kSector = 512;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Spit(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

std::set<std::uint32_t> SectorsOf(std::uint64_t offset, std::uint64_t length) {
  std::set<std::uint32_t> out;
  for (std::uint64_t s = offset / kSector; length > 0 && s <= (offset + length - 1) / kSector;
       ++s) {
    out.insert(static_cast<std::uint32_t>(s));
  }
  return out;
}

class BadMediaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why = badmedia::MissingPrerequisite();
    if (!why.empty()) GTEST_SKIP() << "no bad-media tests here: " << why;
    temp_ = std::make_unique<testing_support::TempDir>();
    backing_ = temp_->path();
  }
  void TearDown() override {
    mount_.reset();  // before the directory it serves goes
    temp_.reset();
  }

  void Mount(const std::map<std::string, std::vector<std::uint32_t>>& unreadable) {
    mount_ = std::make_unique<BadMediaMount>(backing_, unreadable);
    ASSERT_EQ(mount_->error(), "");
  }
  HostFolder ReadMounted(const std::string& name) {
    return badmedia::ReadThroughLibrary(mount_->Path(name), mount_->daemon(), kSecondsPerCall);
  }

  std::unique_ptr<testing_support::TempDir> temp_;
  std::string backing_;
  std::unique_ptr<BadMediaMount> mount_;
};

// The file system itself: exactly the named sectors fail, their neighbours
// in the same page do not, and nothing is served from a cache.
TEST_F(BadMediaTest, MountFailsExactlyTheReadsOverlappingNamedSectors) {
  std::string bytes(8 * kSector, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 512);
  Spit(backing_ + "/plain.dbx", bytes);
  Mount({{"plain.dbx", {3, 6}}});

  struct Case {
    std::uint32_t offset, length;
    bool fails;
  } cases[] = {
      {0, 512, false},   {1024, 512, false}, {1535, 1, false},    {1536, 512, true},
      {1500, 100, true}, {2047, 2, true},    {2048, 1024, false}, {0, 4096, true},
      {3072, 512, true}, {3000, 100, true},  {3584, 512, false},  {3584, 4096, false},
  };
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } file{::open(mount_->Path("plain.dbx").c_str(), O_RDONLY)};
  ASSERT_GE(file.fd, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.length));
    std::string got(c.length, '\0');
    ssize_t n;
    {
      ReadDeadline deadline(mount_->daemon(), kSecondsPerCall);
      n = ::pread(file.fd, got.data(), c.length, c.offset);
      ASSERT_FALSE(deadline.expired());
    }
    if (c.fails) {
      EXPECT_EQ(n, -1);
      EXPECT_EQ(errno, EIO);
      continue;
    }
    // Up to the end of the file.
    std::size_t want = std::min<std::size_t>(c.length, bytes.size() - c.offset);
    ASSERT_EQ(n, static_cast<ssize_t>(want));
    EXPECT_EQ(got.substr(0, want), bytes.substr(c.offset, want));
  }
  EXPECT_EQ(mount_->ReadStats().failed, 6u);
}

struct ForgedCase {
  const char* name;
  forge::Options options;
};

// Test names show the folder, not the bytes of the options.
void PrintTo(const ForgedCase& c, std::ostream* os) { *os << c.name; }

forge::Options Forged(forge::Kind kind, std::uint64_t seed, std::uint32_t messages,
                      std::uint32_t deleted, double fragmentation, std::uint32_t markers) {
  forge::Options o;
  o.kind = kind;
  o.seed = seed;
  o.messages = messages;
  o.mix = forge::SizeMix::mixed;
  o.deleted = deleted;
  o.fragmentation = fragmentation;
  o.marker_in_text = markers;
  o.unreadable = 5;
  return o;
}

const ForgedCase kForged[] = {
    {"mixed.dbx", Forged(forge::Kind::dbx, 17, 14, 2, 0.3, 0)},
    {"mixed.mbx", Forged(forge::Kind::mbx, 23, 12, 1, 0, 1)},
};

class ForgedBadMediaTest : public BadMediaTest, public ::testing::WithParamInterface<ForgedCase> {
 protected:
  void SetUp() override {
    BadMediaTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const ForgedCase& c = GetParam();
    forge::Options options = c.options;
    // Aim at what matters besides the random sectors: the head of one
    // message (it must vanish from the scan), the middle of the largest
    // (it must come back with a hole), the last sector of a third.
    forge::Manifest clean = forge::forge_in_memory(options).manifest;
    ASSERT_GE(clean.messages.size(), 4u);
    const forge::Recovered* largest = &clean.messages[0];
    for (const auto& m : clean.messages) {
      if (m.length > largest->length) largest = &m;
    }
    std::uint32_t head = clean.messages[1].offset;
    if (options.kind == forge::Kind::mbx) head -= 16;  // the marker
    options.unreadable_at.push_back(head / kSector);
    const forge::Segment& middle = largest->segments[largest->segments.size() / 2];
    options.unreadable_at.push_back((middle.offset + middle.length / 2) / kSector);
    const forge::Segment& last = clean.messages[3].segments.back();
    options.unreadable_at.push_back((last.offset + last.length - 1) / kSector);
    if (options.kind == forge::Kind::dbx) {
      // The end of the first scan window, which the next window reads again,
      // and a block header inside a chain.
      options.unreadable_at.push_back(8192 / kSector - 1);
      if (largest->segments.size() > 1) {
        options.unreadable_at.push_back((largest->segments[1].offset - 16) / kSector);
      }
    }

    path_ = backing_ + "/" + c.name;
    manifest_ = forge::write_folder(options, path_);
    fs::remove(path_ + ".json");  // served folders only
    image_ = Slurp(path_);
    ASSERT_FALSE(manifest_.unreadable_sectors.empty());
    Mount({{c.name, manifest_.unreadable_sectors}});
  }

  // The bytes an ideal tolerant reading of message i gives.
  std::string Expected(std::size_t i) const {
    return forge::expected_bytes(manifest_.unreadable_messages[i], image_,
                                 manifest_.unreadable_sectors);
  }
  const forge::Source* SourceOf(const forge::Recovered& m) const {
    for (const auto& s : manifest_.sources) {
      if (s.id == m.origin_message) return &s;
    }
    return nullptr;
  }

  std::string path_;
  forge::Manifest manifest_;
  std::string image_;
};

TEST_P(ForgedBadMediaTest, LibraryRecoversEveryMessageWithZerosExactlyInUnreadableSectors) {
  HostFolder host = ReadMounted(GetParam().name);
  ASSERT_TRUE(host.in_time) << "a read through the bad media did not finish";
  ASSERT_EQ(host.open_result, tabrix::kOk);
  const auto& want = manifest_.unreadable_messages;
  ASSERT_EQ(host.messages.size(), want.size());

  int holed = 0, subjects = 0;
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("message " + std::to_string(i));
    const auto& got = host.messages[i];
    if (!want[i].openable) {
      EXPECT_EQ(got.open_result, tabrix::kNoSuchMessage) << want[i].why_not;
      continue;
    }
    ASSERT_EQ(got.open_result, tabrix::kOk);
    EXPECT_EQ(got.read_result, tabrix::kOk);
    std::string expected = Expected(i);
    ASSERT_EQ(got.bytes.size(), expected.size());
    EXPECT_TRUE(got.bytes == expected) << "bytes differ from the file's with zeroed sectors";
    for (const auto& z : want[i].zeros) holed += z.cause == forge::ZeroCause::unreadable;
    const forge::Source* source = SourceOf(want[i]);
    // Untouched by the bad sectors and not a freed chain: the subject the
    // writer gave it comes back.
    if (source != nullptr && want[i].origin_part == 0 && !want[i].fixed && want[i].zeros.empty()) {
      EXPECT_TRUE(got.has_subject);
      EXPECT_EQ(got.subject, source->subject);
      ++subjects;
    }
  }
  // The test means something only when the bad sectors were met.
  EXPECT_GT(holed, 0) << "no recovered message has an unreadable stretch";
  EXPECT_GT(subjects, 0);
  // Open, scan, every message opened, read in pieces and parsed, closes:
  // each unreadable sector failed at most twice at the device (the larger
  // read that found it, and its own), however often it was read after.
  const std::size_t bad = manifest_.unreadable_sectors.size();
  const auto failed = mount_->ReadStats().failed;
  EXPECT_GT(failed, 0u);
  EXPECT_LE(failed, 2 * bad) << failed << " failed device reads for " << bad << " bad sectors";
  RecordProperty("failed_device_reads", static_cast<int>(failed));
  RecordProperty("bad_sectors", static_cast<int>(bad));
}

TEST_P(ForgedBadMediaTest, ScanStillFindsEveryMessageWhoseHeadIsReadable) {
  HostFolder host = ReadMounted(GetParam().name);
  ASSERT_TRUE(host.in_time);
  // What the writer's own reference reader recovers from the image with
  // those sectors unreadable: the same messages, each opening or not alike.
  const auto& reference = manifest_.unreadable_messages;
  ASSERT_EQ(host.messages.size(), reference.size());
  for (std::size_t i = 0; i < reference.size(); ++i) {
    EXPECT_EQ(host.messages[i].open_result == tabrix::kOk, reference[i].openable) << i;
  }
  std::set<std::uint32_t> bad(manifest_.unreadable_sectors.begin(),
                              manifest_.unreadable_sectors.end());
  std::set<std::uint32_t> found;
  for (const auto& m : manifest_.unreadable_messages) found.insert(m.offset);
  int lost = 0;
  for (const auto& m : manifest_.messages) {
    bool mbx = manifest_.kind == forge::Kind::mbx;
    std::set<std::uint32_t> head = mbx ? SectorsOf(m.offset - 16, 4) : SectorsOf(m.offset, 16);
    bool readable = true;
    for (std::uint32_t s : head) readable = readable && bad.count(s) == 0;
    if (readable) {
      EXPECT_EQ(found.count(m.offset), 1u) << "head at " << m.offset << " is readable";
    } else {
      ++lost;
    }
  }
  EXPECT_GT(lost, 0) << "no head was aimed at";
}

TEST_P(ForgedBadMediaTest, ExtractWritesEveryMessageWithZerosExactlyInUnreadableSectors) {
#ifndef TABRIX_CLI
  GTEST_SKIP() << "the command-line tool is not built";
#else
  std::string out = backing_ + "-extracted";
  const auto failed_before = mount_->ReadStats().failed;
  badmedia::CommandResult run = badmedia::RunBounded(
      // The manifest's recovery takes each chain on its own.
      {TABRIX_CLI, "extract", mount_->Path(GetParam().name), "-o", out, "--raw", "--no-rejoin"},
      300,
      mount_->daemon());
  ASSERT_TRUE(run.finished) << "tabrix extract did not finish: " << run.output;
  const auto& want = manifest_.unreadable_messages;
  // A chain that cannot be opened is a fragment (its start is lost), no
  // failure; a message whose bytes all read as zeros is one.
  bool all_zeros = false;
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (!want[i].openable) continue;
    const std::string bytes = Expected(i);
    all_zeros = all_zeros || bytes.find_first_not_of('\0') == std::string::npos;
  }
  EXPECT_EQ(run.exit_code, all_zeros ? 1 : 0) << run.output;
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("message " + std::to_string(i));
    char name[32];
    std::snprintf(name, sizeof name, "/%05u.eml", static_cast<unsigned>(i));
    if (!want[i].openable || Expected(i).find_first_not_of('\0') == std::string::npos) {
      EXPECT_FALSE(fs::exists(out + name));
      continue;
    }
    ASSERT_TRUE(fs::exists(out + name));
    std::string written = Slurp(out + name);
    EXPECT_TRUE(written == Expected(i))
        << "written bytes differ from the file's with zeroed sectors";
  }
  const std::size_t bad = manifest_.unreadable_sectors.size();
  const auto failed = mount_->ReadStats().failed - failed_before;
  EXPECT_GT(failed, 0u);
  EXPECT_LE(failed, 2 * bad) << failed << " failed device reads for " << bad << " bad sectors";
  fs::remove_all(out);
#endif
}

INSTANTIATE_TEST_SUITE_P(Folders, ForgedBadMediaTest, ::testing::ValuesIn(kForged),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           for (char& c : n) {
                             if (c == '.') c = '_';
                           }
                           return n;
                         });

// A genuine folder through the bad media reads exactly as a plain copy of
// it with the same sectors zeroed.
TEST_F(BadMediaTest, GenuineSamplesReadAsTheirCopiesWithTheSectorsZeroed) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> sectors;
  } cases[] = {
      // one-message.dbx: two sectors inside the message's blocks.
      {"one-message.dbx", {}},
      // truncated.mbx: the second sector, inside its one message.
      {"truncated.mbx", {1}},
  };
  std::string plain_dir = backing_ + "-plain";
  fs::create_directories(plain_dir);
  std::map<std::string, std::vector<std::uint32_t>> unreadable;
  for (Case& c : cases) {
    std::string image = Slurp(std::string(TABRIX_SAMPLES_DIR) + "/" + c.name);
    ASSERT_FALSE(image.empty());
    if (c.sectors.empty()) {
      // The counted block headers (block size 512) of the one message.
      std::vector<std::uint32_t> blocks;
      for (std::uint32_t p = 0; p + 16 < image.size(); ++p) {
        auto le = [&](std::uint32_t at) {
          return static_cast<std::uint32_t>(static_cast<unsigned char>(image[at])) |
                 static_cast<std::uint32_t>(static_cast<unsigned char>(image[at + 1])) << 8 |
                 static_cast<std::uint32_t>(static_cast<unsigned char>(image[at + 2])) << 16 |
                 static_cast<std::uint32_t>(static_cast<unsigned char>(image[at + 3])) << 24;
        };
        if (le(p + 4) == 512 && le(p + 8) >= 1 && le(p + 8) <= 512) blocks.push_back(p);
      }
      ASSERT_GE(blocks.size(), 4u);
      c.sectors = {(blocks[1] + 200) / kSector, (blocks[3] + 300) / kSector};
    }
    Spit(backing_ + "/" + c.name, image);
    Spit(plain_dir + "/" + c.name, forge::zero_sectors(image, c.sectors));
    unreadable[c.name] = c.sectors;
  }
  Mount(unreadable);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostFolder bad = ReadMounted(c.name);
    HostFolder zeroed = badmedia::ReadThroughLibrary(plain_dir + "/" + c.name, -1, kSecondsPerCall);
    ASSERT_TRUE(bad.in_time);
    ASSERT_EQ(bad.open_result, tabrix::kOk);
    ASSERT_EQ(bad.messages.size(), zeroed.messages.size());
    ASSERT_FALSE(bad.messages.empty());
    for (std::size_t i = 0; i < bad.messages.size(); ++i) {
      EXPECT_EQ(bad.messages[i].open_result, zeroed.messages[i].open_result);
      EXPECT_TRUE(bad.messages[i].bytes == zeroed.messages[i].bytes) << "message " << i;
      EXPECT_EQ(bad.messages[i].subject, zeroed.messages[i].subject);
    }
    // The zeroed sectors did reach the message.
    HostFolder intact = badmedia::ReadThroughLibrary(std::string(TABRIX_SAMPLES_DIR) + "/" + c.name,
                                                     -1, kSecondsPerCall);
    EXPECT_TRUE(intact.messages.size() != bad.messages.size() ||
                intact.messages[0].bytes != bad.messages[0].bytes);
  }
  EXPECT_GT(mount_->ReadStats().failed, 0u);
  fs::remove_all(plain_dir);
}

}  // namespace
