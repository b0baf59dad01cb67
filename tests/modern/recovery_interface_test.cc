// The modern interface through its public header only.
#include <gtest/gtest.h>
#include <nettle/sha2.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "forge/forge.h"
#include "support/temp_files.h"
#include "tabrix/recovery.h"
#include "tabrix/tabrix.h"

namespace {

using tabrix::Damage;
using tabrix::DamageCause;
using tabrix::ErrorCode;
using tabrix::Folder;
using tabrix::FolderKind;
using tabrix::Message;
using tabrix::MessageKind;
using tabrix::Segment;
using tabrix::Source;
using testing_support::TempDir;

std::string Bytes(const tabrix::Message& m) {
  auto data = m.Data();
  EXPECT_TRUE(data.ok()) << data.status().words();
  return std::string(data->begin(), data->end());
}

// A host's device over bytes it holds, with sectors that fail: for good
// (the medium) or once (an outage); it counts the requests that failed.
class TestDevice final : public tabrix::Device {
 public:
  explicit TestDevice(std::string bytes, std::uint64_t size = 0, std::uint64_t place = 0)
      : bytes_(std::move(bytes)), size_(size != 0 ? size : bytes_.size()), place_(place) {}
  std::uint64_t Size() override { return size_; }
  ReadStatus ReadAt(std::uint64_t offset, void* out, std::size_t count, std::size_t* got) override {
    std::lock_guard<std::mutex> lock(mu_);
    const std::uint64_t end = std::min<std::uint64_t>(offset + count, size_);
    for (std::uint64_t s = offset / 512; offset < end && s <= (end - 1) / 512; ++s) {
      auto it = failing_.find(s);
      if (it == failing_.end()) continue;
      ++failed_requests;
      if (!it->second.for_good) {
        if (--it->second.times == 0) failing_.erase(it);
        return ReadStatus::kFailed;
      }
      return ReadStatus::kMediaError;
    }
    *got = offset >= end ? 0 : static_cast<std::size_t>(end - offset);
    // Zeros, but where the bytes are placed.
    auto* o = static_cast<unsigned char*>(out);
    std::memset(o, 0, *got);
    const std::uint64_t from = std::max(offset, place_);
    const std::uint64_t to = std::min<std::uint64_t>(offset + *got, place_ + bytes_.size());
    if (from < to) std::memcpy(o + (from - offset), bytes_.data() + (from - place_), to - from);
    return ReadStatus::kOk;
  }
  // An outage fails `times` requests, then the sector reads again.
  void Fail(std::uint64_t sector, bool for_good, int times = 1) {
    failing_[sector] = {for_good, times};
  }
  long failed_requests = 0;

 private:
  std::mutex mu_;
  std::string bytes_;
  std::uint64_t size_, place_;
  struct Failing {
    bool for_good;
    int times;
  };
  std::map<std::uint64_t, Failing> failing_;
};

forge::Forged Forge(forge::Kind kind, std::uint64_t seed, std::uint32_t messages,
                    std::uint32_t deleted, std::uint32_t zero = 0, std::uint32_t garbage = 0,
                    std::uint32_t carve = 0, std::uint64_t truncate = 0) {
  forge::Options o;
  o.kind = kind;
  o.seed = seed;
  o.messages = messages;
  o.mix = forge::SizeMix::small;
  o.deleted = deleted;
  o.zero_sectors = zero;
  o.garbage_sectors = garbage;
  o.carve_drop = carve;
  o.truncate = truncate;
  return forge::forge_in_memory(o);
}

// Every message of a folder through the slot interface: size and bytes by
// index, "" for one that cannot be opened.
std::vector<std::pair<int, std::string>> SlotMessages(const std::string& path) {
  std::vector<std::pair<int, std::string>> out;
  std::string p = path;
  CTabrixFolder* folder = nullptr;
  OE_StartupTabrix(0);
  if (OE_OpenFolder(p.data(), folder) != tabrix::kOk) return out;
  int count = 0;
  folder->GetMessageCount(&count);
  for (int i = 0; i < count; ++i) {
    CFolderMessage* m = nullptr;
    int r = folder->OpenMessage(static_cast<std::uint32_t>(i), m);
    std::string bytes;
    if (r == tabrix::kOk) {
      int size = 0, got = 0;
      m->GetSize(&size);
      bytes.resize(static_cast<std::size_t>(size));
      if (size > 0) m->Read(0, &got, bytes.data(), size);
      folder->CloseMessage(m);
    }
    out.emplace_back(r, bytes);
  }
  OE_CloseFolder(folder);
  return out;
}

struct ForgedCase {
  const char* name;
  forge::Kind kind;
  std::uint32_t messages, deleted, zero, garbage, carve;
  std::uint64_t truncate;
};

// Forged folders: the same messages as the manifest and as the slot
// interface, index by index; segments that read back as the message.
TEST(ModernInterface, ForgedFoldersMatchTheManifestAndTheSlotInterface) {
  const ForgedCase cases[] = {
      {"intact.dbx", forge::Kind::dbx, 30, 0, 0, 0, 0, 0},
      {"damaged.dbx", forge::Kind::dbx, 40, 6, 3, 2, 3000, 0},
      {"truncated.dbx", forge::Kind::dbx, 25, 3, 0, 0, 0, 20000},
      {"damaged.mbx", forge::Kind::mbx, 30, 4, 2, 1, 0, 0},
      {"carved.mbx", forge::Kind::mbx, 20, 0, 0, 0, 5000, 3000},
  };
  TempDir dir;
  for (const ForgedCase& c : cases) {
    SCOPED_TRACE(c.name);
    forge::Forged f = Forge(c.kind, 7, c.messages, c.deleted, c.zero, c.garbage, c.carve, c.truncate);
    const std::string path = dir.Write(c.name, f.bytes);
    auto folder = Folder::Open(path);
    ASSERT_TRUE(folder.ok()) << folder.status().words();
    EXPECT_EQ(folder->kind(), c.kind == forge::Kind::dbx ? FolderKind::kDbx : FolderKind::kMbx);
    // Without magic (carved) the kind comes from what the scans find.
    EXPECT_EQ(folder->summary().kind_from_magic, c.carve == 0);
    const auto& expected = f.manifest.messages;
    ASSERT_EQ(folder->size(), expected.size());
    const auto slot = SlotMessages(path);
    ASSERT_EQ(slot.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE(i);
      const tabrix::Message& m = (*folder)[i];
      const forge::Recovered& want = expected[i];
      EXPECT_EQ(m.index(), i);
      if (want.openable) {
        ASSERT_EQ(m.segments().size(), want.segments.size());
      }
      for (std::size_t k = 0; want.openable && k < want.segments.size(); ++k) {
        EXPECT_EQ(m.segments()[k].offset, want.segments[k].offset);
        EXPECT_EQ(m.segments()[k].length, want.segments[k].length);
      }
      std::string bytes = Bytes(m);
      // The file at each segment, concatenated, is the message.
      std::string joined;
      for (const tabrix::Segment& s : m.segments()) {
        joined += f.bytes.substr(std::min<std::size_t>(s.offset, f.bytes.size()), s.length);
        joined.resize(joined.size() + (s.length - std::min<std::uint64_t>(s.length, f.bytes.size() > s.offset ? f.bytes.size() - s.offset : 0)), '\0');
      }
      EXPECT_EQ(bytes, joined);
      if (c.kind == forge::Kind::mbx) {
        EXPECT_EQ(m.kind(), m.size() == 0 ? MessageKind::kEmpty : MessageKind::kRecord);
      } else if (!want.openable) {
        EXPECT_EQ(m.kind(), MessageKind::kFragment) << want.why_not;
      } else {
        EXPECT_EQ(m.kind(), want.fixed ? MessageKind::kFreedBlocks : MessageKind::kBlocks);
      }
      // Where the slot interface opens it, the bytes are the same.
      if (slot[i].first == tabrix::kOk) { EXPECT_EQ(slot[i].second, bytes); }
      EXPECT_EQ(slot[i].first == tabrix::kOk, m.kind() != MessageKind::kFragment);
    }
  }
}

// A folder placed past 4 GiB in a 5 GiB source: positions and segments in
// 64 bits, and bad sectors past 2^32 remembered.
TEST(ModernInterface, FolderPastFourGiB) {
  forge::Forged f = Forge(forge::Kind::dbx, 3, 12, 2);
  const std::uint64_t place = (std::uint64_t{9} << 29) + 512 * 3;  // 4.5 GiB and a bit
  auto device = std::make_shared<TestDevice>(f.bytes, std::uint64_t{5} << 30, place);
  const std::uint32_t image_sector = f.manifest.messages[1].segments[0].offset / 512 + 1;
  const std::uint64_t bad_sector = place / 512 + image_sector;
  device->Fail(bad_sector, true);
  Source source = Source::FromDevice(device);
  auto folder = Folder::Open(source);
  ASSERT_TRUE(folder.ok()) << folder.status().words();
  // What an ideal recovery gives with that sector unreadable.
  const auto expected = forge::recover(f.manifest, f.bytes, {image_sector});
  ASSERT_EQ(folder->size(), expected.size());
  bool marked = false;
  for (std::size_t i = 0; i < folder->size(); ++i) {
    SCOPED_TRACE(i);
    const auto& m = (*folder)[i];
    if (!expected[i].openable) continue;
    ASSERT_EQ(m.segments().size(), expected[i].segments.size());
    for (std::size_t k = 0; k < m.segments().size(); ++k) {
      EXPECT_EQ(m.segments()[k].offset, place + expected[i].segments[k].offset);
      EXPECT_GT(m.segments()[k].offset, std::uint64_t{1} << 32);
    }
    EXPECT_EQ(Bytes(m), forge::expected_bytes(expected[i], f.bytes, {image_sector}));
    for (const auto& d : m.damage()) marked |= d.cause == DamageCause::kUnreadable;
  }
  EXPECT_TRUE(marked);
  auto known = source.KnownUnreadable();
  ASSERT_EQ(known.size(), 1u);
  EXPECT_EQ(known[0].offset, bad_sector * 512);
  EXPECT_GT(known[0].offset, std::uint64_t{1} << 32);
}

// One message of one block chain in an image of zeros, for damage cases.
struct Image {
  std::string bytes = std::string(0x4000, '\0');
  void Block(std::uint32_t at, std::uint32_t used, std::uint32_t next, const std::string& text,
             std::uint32_t size = 512) {
    testing_support::PutBlockHeader(bytes, at, at, size, used, next);
    bytes.replace(at + 16, text.size(), text);
  }
};

std::vector<std::pair<DamageCause, bool>> Causes(const tabrix::Message& m) {
  std::vector<std::pair<DamageCause, bool>> out;
  for (const auto& d : m.damage()) out.emplace_back(d.cause, d.known);
  return out;
}

TEST(ModernInterface, DamageMarks) {
  const std::string head = "Subject: damage\r\n\r\n";
  std::string full = head + std::string(512 - head.size(), 'x');
  using Marks = std::vector<std::pair<DamageCause, bool>>;
  struct Case {
    const char* what;
    std::function<void(Image&)> build;
    std::uint64_t bad_sector;  // 0: none
    Marks marks;
  } cases[] = {
      {"a last block full with next 0", [&](Image& i) { i.Block(0x1000, 512, 0, full); }, 0, {}},
      {"a zero run in a readable sector",
       [&](Image& i) {
         std::string t = full;
         std::fill(t.begin() + 100, t.begin() + 300, '\0');
         i.Block(0x1000, 512, 0, t);
       },
       0, {{DamageCause::kZeros, false}}},
      {"a bad sector whose content was zeros",
       [&](Image& i) {
         // The second block's data is sector 9 (0x1200) exactly, all zeros;
         // its header lies in sector 8.
         i.Block(0x0C00, 512, 0x11F0, full);
         i.Block(0x11F0, 512, 0, std::string(512, '\0'));
       },
       9, {{DamageCause::kUnreadable, true}}},
      {"a next offset naming garbage",
       [&](Image& i) {
         i.Block(0x1000, 512, 0x2000, full);
         i.bytes.replace(0x2000, 16, "garbage garbage!");
       },
       0, {{DamageCause::kCut, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image image;
    c.build(image);
    auto device = std::make_shared<TestDevice>(image.bytes);
    if (c.bad_sector != 0) device->Fail(c.bad_sector, true);
    Source source = Source::FromDevice(device);
    auto folder = Folder::Open(source, {FolderKind::kDbx, nullptr, nullptr});
    ASSERT_TRUE(folder.ok()) << folder.status().words();
    ASSERT_GE(folder->size(), 1u);
    EXPECT_EQ(Causes((*folder)[0]), c.marks);
    if (c.bad_sector == 0) continue;
    // Remembered from the scan: another folder on the same source marks it
    // again without asking the device about that sector.
    const long asked = device->failed_requests;
    auto again = Folder::Open(source, {FolderKind::kDbx, nullptr, nullptr});
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(Causes((*again)[0]), c.marks);
    EXPECT_EQ(device->failed_requests, asked);
  }
}

TEST(ModernInterface, AMessageFromAHostsPiecesIsMarkedByTheLibrarysRule) {
  // A medium: text, a run of zeros, text again, a sector that fails.
  std::string medium(4096, 'm');
  std::fill(medium.begin() + 1100, medium.begin() + 1300, '\0');
  auto device = std::make_shared<TestDevice>(medium);
  device->Fail(6, true);  // bytes 3072 to 3583
  const Source source = Source::FromDevice(device);
  // Pieces out of order, a lost block between them, the last past the end.
  const std::vector<Segment> pieces = {{1000, 400},
                                       {Segment::kNoOffset, 512},
                                       {3000, 200},
                                       {0, 0},
                                       {4000, 200}};
  const Message m = Message::FromPieces(source, 7, MessageKind::kBlocks, pieces,
                                        {{400, 512, DamageCause::kRejoined, false}});
  EXPECT_EQ(m.index(), 7u);
  EXPECT_EQ(m.size(), 400u + 512 + 200 + 200);
  EXPECT_EQ(m.segments().size(), 4u);  // the piece of no bytes dropped
  auto data = m.Data();
  ASSERT_TRUE(data.ok());
  std::string want = medium.substr(1000, 400) + std::string(512, '\0') +
                     std::string(72, 'm') + std::string(128, '\0') + std::string(96, 'm') +
                     std::string(104, '\0');
  EXPECT_EQ(std::string(data->begin(), data->end()), want);
  struct Mark {
    std::uint64_t position, length;
    DamageCause cause;
  };
  const std::vector<Mark> marks = {
      {100, 200, DamageCause::kZeros},       // zeros the medium holds
      {400, 512, DamageCause::kRejoined},    // the host's mark, no zero run of its own
      {984, 128, DamageCause::kUnreadable},  // the failing sector
      {1208, 104, DamageCause::kBeyondEnd},  // past the medium's end
  };
  const std::vector<Damage> got = m.damage();
  ASSERT_EQ(got.size(), marks.size());
  for (std::size_t i = 0; i < marks.size(); ++i) {
    EXPECT_EQ(got[i].position, marks[i].position) << i;
    EXPECT_EQ(got[i].length, marks[i].length) << i;
    EXPECT_EQ(got[i].cause, marks[i].cause) << i;
  }
}

TEST(ModernInterface, FreedChainsAreMarkedOverwrittenWithAnUnknownLength) {
  Image image;
  image.Block(0x1000, 528, 0x1210, "Subject: gone\r\n\r\n", 508);
  image.Block(0x1210, 528, 0, "rest", 508);
  auto folder = Folder::Open(Source::FromBytes({image.bytes.begin(), image.bytes.end()}));
  ASSERT_TRUE(folder.ok()) << folder.status().words();
  const auto& m = (*folder)[0];
  EXPECT_EQ(m.kind(), MessageKind::kFreedBlocks);
  EXPECT_EQ(m.size(), 1024u);
  std::vector<std::pair<std::uint64_t, DamageCause>> marks;
  for (const auto& d : m.damage()) {
    if (d.cause != DamageCause::kZeros) marks.emplace_back(d.position, d.cause);
  }
  EXPECT_EQ(marks, (std::vector<std::pair<std::uint64_t, DamageCause>>{
                       {0, DamageCause::kOverwritten},
                       {512, DamageCause::kOverwritten},
                       {513, DamageCause::kUnknownLength}}));
}

TEST(ModernInterface, AMomentsOutageIsNotRemembered) {
  Image image;
  image.Block(0x1000, 200, 0, "Subject: outage\r\n\r\nbody");
  auto device = std::make_shared<TestDevice>(image.bytes);
  Source source = Source::FromDevice(device);
  // The request and its sector's own read fail; then the sector reads again.
  device->Fail(0x1010 / 512, false, 2);
  std::string first(64, '?');
  auto r = source.Read(0x1010, first.data(), first.size());
  EXPECT_EQ(r.unreadable, (std::vector<tabrix::ByteRun>{{0x1010, 64}}));
  EXPECT_EQ(first, std::string(64, '\0'));
  EXPECT_TRUE(source.KnownUnreadable().empty());
  std::string second(64, '?');
  r = source.Read(0x1010, second.data(), second.size());
  EXPECT_TRUE(r.unreadable.empty());
  EXPECT_EQ(second, image.bytes.substr(0x1010, 64));
}

TEST(ModernInterface, KindsAndErrors) {
  TempDir dir;
  forge::Forged dbx = Forge(forge::Kind::dbx, 11, 5, 0);
  forge::Forged mbx = Forge(forge::Kind::mbx, 11, 5, 0);
  struct Case {
    const char* what;
    std::string bytes;
    FolderKind force;
    ErrorCode code;
    FolderKind kind;
  } cases[] = {
      {"dbx with magic", dbx.bytes, FolderKind::kAuto, ErrorCode::kOk, FolderKind::kDbx},
      {"dbx without its header", dbx.bytes.substr(0x2AD4), FolderKind::kAuto, ErrorCode::kOk, FolderKind::kDbx},
      {"mbx with magic", mbx.bytes, FolderKind::kAuto, ErrorCode::kOk, FolderKind::kMbx},
      {"mbx without its header", mbx.bytes.substr(0x54), FolderKind::kAuto, ErrorCode::kOk, FolderKind::kMbx},
      {"a text file", std::string(5000, 'a'), FolderKind::kAuto, ErrorCode::kNotAFolder, FolderKind::kAuto},
      {"a text file read as .mbx", std::string(5000, 'a'), FolderKind::kMbx, ErrorCode::kOk, FolderKind::kMbx},
      {"nothing at all", "", FolderKind::kAuto, ErrorCode::kNotAFolder, FolderKind::kAuto},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto folder = Folder::Open(dir.Write("f", c.bytes), {c.force, nullptr, nullptr});
    EXPECT_EQ(folder.status().code(), c.code) << folder.status().words();
    if (folder.ok()) { EXPECT_EQ(folder->kind(), c.kind); }
    if (!folder.ok()) { EXPECT_FALSE(folder.status().words().empty()); }
  }
  // What is no regular file or disk is refused at once, without blocking.
  std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, dir.path(), dir.path() + "/missing", std::string("/dev/null")}) {
    auto folder = Folder::Open(path);
    EXPECT_EQ(folder.status().code(), ErrorCode::kCannotOpen) << path;
  }
}

TEST(ModernInterface, ProgressAndCancel) {
  forge::Forged f = Forge(forge::Kind::dbx, 5, 60, 0);
  Source source = Source::FromBytes({f.bytes.begin(), f.bytes.end()});
  std::uint64_t last = 0, total = 0;
  tabrix::OpenOptions options;
  options.progress = [&](std::uint64_t done, std::uint64_t all) {
    EXPECT_GE(done, last);
    last = done;
    total = all;
    return true;
  };
  ASSERT_TRUE(Folder::Open(source, options).ok());
  EXPECT_EQ(total, f.bytes.size());
  options.progress = [](std::uint64_t done, std::uint64_t) { return done < 20000; };
  EXPECT_EQ(Folder::Open(source, options).status().code(), ErrorCode::kCancelled);
  std::atomic<bool> cancel{true};
  tabrix::OpenOptions cancelled;
  cancelled.cancel = &cancel;
  EXPECT_EQ(Folder::Open(source, cancelled).status().code(), ErrorCode::kCancelled);
}

TEST(ModernInterface, ReadsRangesAndRefusesPositionsPastTheEnd) {
  forge::Forged f = Forge(forge::Kind::dbx, 9, 10, 0);
  auto folder = Folder::Open(Source::FromMemory(f.bytes.data(), f.bytes.size()));
  ASSERT_TRUE(folder.ok());
  const auto& m = (*folder)[0];
  std::string whole = Bytes(m);
  for (std::uint64_t at : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{511}, std::uint64_t{512}, m.size() - 1}) {
    std::string part(700, '?');
    std::size_t got = 0;
    ASSERT_TRUE(m.Read(at, part.data(), part.size(), &got).ok());
    EXPECT_EQ(part.substr(0, got), whole.substr(at, 700)) << at;
  }
  std::size_t got = 7;
  char c;
  EXPECT_EQ(m.Read(m.size(), &c, 1, &got).code(), ErrorCode::kOutsideMessage);
  EXPECT_EQ(got, 0u);
}

// Reads of every range a host may ask, from a file and from memory: the bytes
// of the message's own segments read from the source one by one, and not a
// byte of the buffer written past those reported read.
TEST(ModernInterface, RangeReadsGiveTheSegmentsBytesAndWriteNothingPastThem) {
  forge::Options o;
  o.kind = forge::Kind::dbx;
  o.seed = 31;
  o.messages = 6;
  o.mix = forge::SizeMix::large;
  o.deleted = 2;
  o.fragmentation = 0.3;
  forge::Forged f = forge::forge_in_memory(o);
  TempDir dir;
  const std::string path = dir.Write("r.dbx", f.bytes);
  for (bool from_file : {true, false}) {
    auto source = from_file ? *Source::FromPath(path)
                            : Source::FromMemory(f.bytes.data(), f.bytes.size());
    auto folder = Folder::Open(source);
    ASSERT_TRUE(folder.ok());
    std::size_t multi_block = 0;
    for (const auto& m : *folder) {
      std::string want;
      for (const tabrix::Segment& s : m.segments()) {
        std::string piece(static_cast<std::size_t>(s.length), '\0');
        source.Read(s.offset, piece.data(), piece.size());
        want += piece;
      }
      want.resize(static_cast<std::size_t>(m.size()));
      multi_block += m.segments().size() > 2;
      const std::uint64_t size = m.size();
      // Every few bytes of the first blocks, then 40 places over the rest.
      std::vector<std::uint64_t> places;
      for (std::uint64_t at = 0; at < std::min<std::uint64_t>(size, 2048); at += 97) places.push_back(at);
      for (std::uint64_t k = 1; k <= 40; ++k) places.push_back(size * k / 41 + k);
      for (std::uint64_t at : places) {
        if (at >= size) continue;
        for (std::uint64_t count : {std::uint64_t{1}, std::uint64_t{496}, std::uint64_t{512},
                                    std::uint64_t{1040}, std::uint64_t{65536 + 300},
                                    at < 2048 ? size : std::uint64_t{3000}}) {
          std::string got_bytes(static_cast<std::size_t>(count) + 64, '\xAB');
          std::size_t got = 0;
          ASSERT_TRUE(m.Read(at, got_bytes.data(), static_cast<std::size_t>(count), &got).ok());
          ASSERT_EQ(got, std::min<std::uint64_t>(count, size - at)) << at << " " << count;
          ASSERT_EQ(got_bytes.substr(0, got), want.substr(static_cast<std::size_t>(at), got))
              << "message " << m.index() << " at " << at << ", " << count << " bytes";
          ASSERT_EQ(got_bytes.find_first_not_of('\xAB', got), std::string::npos)
              << "message " << m.index() << " at " << at << ", " << count << " bytes";
        }
      }
    }
    EXPECT_GT(multi_block, 3u);
  }
}

// A chain's head is a message where its text starts like a mail header and
// a fragment where it does not, wherever it lies against the scan's windows
// (8192 bytes, 16 apart): heads whose first 24 bytes reach past a window's
// end, and heads inside one, each kind of text.
TEST(ModernInterface, HeadsAtWindowEdgesAreJudgedByTheirText) {
  constexpr std::uint32_t kAdvance = 8176;
  std::string image(kAdvance * 44 + 4096, '.');
  auto put = [&image](std::uint32_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) image[at + k] = static_cast<char>(v >> (8 * k));
  };
  std::vector<std::pair<std::uint32_t, bool>> heads;
  for (std::uint32_t k = 1; k <= 40; ++k) {
    // From 40 bytes before a window's examined end to just past it.
    const std::uint32_t at = kAdvance * k - 40 + k;
    const bool mail = k % 3 != 0;
    put(at, at);
    put(at + 4, 512);
    put(at + 8, 100);
    put(at + 12, 0);
    const std::string text = mail ? "Received: from a" : "not a mail start";
    image.replace(at + 16, text.size(), text);
    heads.push_back({at, mail});
  }
  tabrix::OpenOptions options;
  options.kind = FolderKind::kDbx;
  auto folder = Folder::Open(Source::FromMemory(image.data(), image.size()), options);
  ASSERT_TRUE(folder.ok());
  ASSERT_EQ(folder->size(), heads.size());
  for (std::size_t i = 0; i < heads.size(); ++i) {
    ASSERT_EQ((*folder)[i].segments().front().offset, heads[i].first + 16u) << i;
    EXPECT_EQ((*folder)[i].kind(), heads[i].second ? MessageKind::kBlocks : MessageKind::kFragment)
        << "head at " << heads[i].first << " (" << heads[i].first % kAdvance
        << " into its window)";
  }
}

// Several threads read one folder's messages at once (run under TSan in CI).
TEST(ModernInterface, ParallelReadsGiveTheSameBytes) {
  forge::Forged f = Forge(forge::Kind::dbx, 21, 80, 10, 2, 1);
  TempDir dir;
  auto folder = Folder::Open(dir.Write("p.dbx", f.bytes));
  ASSERT_TRUE(folder.ok());
  std::vector<std::string> alone;
  for (const auto& m : *folder) alone.push_back(Bytes(m));
  std::atomic<int> differ{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t k = 0; k < folder->size(); ++k) {
        std::size_t i = (k * 7 + static_cast<std::size_t>(t) * 13) % folder->size();
        auto data = (*folder)[i].Data();
        (*folder)[i].damage();
        if (!data.ok() || std::string(data->begin(), data->end()) != alone[i]) ++differ;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(differ.load(), 0);
}

}  // namespace

namespace {

// Cut chains rejoined with the fragment that fits: on forged folders with
// zeroed and garbage sectors, deleted and reused blocks and copies, every
// join must put together pieces of one written message.
TEST(ModernInterface, RejoinsOnlyPiecesOfOneMessage) {
  std::size_t cut = 0, rejoined = 0, right = 0, wrong = 0;
  for (std::uint64_t seed = 1; seed <= 12; ++seed) {
    forge::Options o;
    o.kind = forge::Kind::dbx;
    o.seed = seed;
    o.messages = 60;
    o.mix = forge::SizeMix::mixed;
    o.deleted = 8;
    o.fragmentation = 0.3;
    o.copies = 3;
    o.zero_sectors = 6;
    o.garbage_sectors = 4;
    forge::Forged f = forge::forge_in_memory(o);
    Source source = Source::FromMemory(f.bytes.data(), f.bytes.size());
    tabrix::OpenOptions options;
    options.rejoin = true;
    auto folder = Folder::Open(source, options);
    ASSERT_TRUE(folder.ok());
    auto plain = Folder::Open(source);
    ASSERT_TRUE(plain.ok());
    ASSERT_EQ(folder->size(), plain->size());
    std::map<std::uint64_t, std::size_t> by_head;
    for (std::size_t i = 0; i < folder->size(); ++i) {
      by_head[f.manifest.messages[i].segments.empty() ? 0 : f.manifest.messages[i].offset] = i;
    }
    for (std::size_t i = 0; i < folder->size(); ++i) {
      const tabrix::Message& m = (*folder)[i];
      const tabrix::Message& alone = (*plain)[i];
      bool was_cut = false, joined = false;
      for (const auto& d : alone.damage()) was_cut |= d.cause == DamageCause::kCut;
      for (const auto& d : m.damage()) joined |= d.cause == DamageCause::kRejoined;
      cut += was_cut && m.kind() != MessageKind::kFragment;
      if (!joined) {
        EXPECT_EQ(Bytes(m), Bytes(alone)) << i;
        continue;
      }
      ++rejoined;
      // Its bytes begin with the chain's own; the pieces behind lost blocks
      // come from fragments of the same written message.
      EXPECT_EQ(Bytes(m).substr(0, alone.size()), Bytes(alone));
      const std::uint32_t origin = f.manifest.messages[i].origin_message;
      bool same = true;
      for (const tabrix::Segment& s : m.segments()) {
        if (s.offset == tabrix::Segment::kNoOffset) continue;
        auto it = by_head.find(s.offset - 16);
        if (it == by_head.end() || it->second == i) continue;
        same &= f.manifest.messages[it->second].origin_message == origin;
      }
      (same ? right : wrong) += 1;
    }
  }
  std::printf("rejoin: %zu cut messages, %zu rejoined, %zu right, %zu wrong\n", cut, rejoined,
              right, wrong);
  EXPECT_EQ(wrong, 0u);
  EXPECT_GT(right, 0u);
}

}  // namespace

namespace {

// An .mbx record is rounded up to 4 bytes with zeros: the library says how
// many, so that a host can write the text without them.
TEST(ModernInterface, RecordPaddingIsReported) {
  forge::Forged f = Forge(forge::Kind::mbx, 4, 40, 0);
  auto folder = Folder::Open(Source::FromMemory(f.bytes.data(), f.bytes.size()));
  ASSERT_TRUE(folder.ok());
  std::size_t padded = 0;
  for (const forge::Source& s : f.manifest.sources) {
    ASSERT_GE(s.found, 0);
    const tabrix::Message& m = (*folder)[static_cast<std::size_t>(s.found)];
    EXPECT_EQ(m.size() - m.padding(), s.length) << s.id;
    EXPECT_LT(m.padding(), 4u);
    padded += m.padding() != 0;
  }
  EXPECT_GT(padded, 0u);
  // A .dbx message has none.
  forge::Forged d = Forge(forge::Kind::dbx, 4, 5, 0);
  auto dbx = Folder::Open(Source::FromMemory(d.bytes.data(), d.bytes.size()));
  ASSERT_TRUE(dbx.ok());
  for (const auto& m : *dbx) EXPECT_EQ(m.padding(), 0u);
}

}  // namespace

namespace {

std::string Sha256Of(const std::string& bytes) {
  sha256_ctx ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&ctx, sizeof digest, digest);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : digest) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

// Marker bytes inside a message's text (a binary attachment) are no record:
// with the rejoin the record goes on over them to the next record, byte for
// byte the message written, and the piece behind them names the record;
// without it each marker is a record, as the slot interface reads them.
TEST(ModernInterface, MarkerBytesInAMessagesTextAreNoRecord) {
  forge::Options o;
  o.kind = forge::Kind::mbx;
  o.seed = 9;
  o.messages = 30;
  o.mix = forge::SizeMix::small;
  o.marker_in_text = 5;
  const forge::Forged f = forge::forge_in_memory(o);
  const Source source = Source::FromMemory(f.bytes.data(), f.bytes.size());
  tabrix::OpenOptions options;
  options.rejoin = true;
  auto joined = Folder::Open(source, options);
  auto plain = Folder::Open(source);
  ASSERT_TRUE(joined.ok() && plain.ok());
  ASSERT_EQ(joined->size(), plain->size());
  std::size_t carrying = 0;
  for (const forge::Source& s : f.manifest.sources) {
    ASSERT_GE(s.found, 0);
    const auto at = static_cast<std::size_t>(s.found);
    const tabrix::Message& m = (*joined)[at];
    EXPECT_EQ(m.rejoined_into(), tabrix::Message::kNotRejoined) << s.id;
    auto data = m.Data();
    ASSERT_TRUE(data.ok());
    const std::string bytes(data->begin(), data->end() - static_cast<std::ptrdiff_t>(m.padding()));
    EXPECT_EQ(bytes.size(), s.length) << s.id;
    EXPECT_EQ(Sha256Of(bytes), s.sha256) << s.id;
    if (s.text_markers.empty()) continue;
    ++carrying;
    // Each marker in its text starts a piece that names it.
    for (std::size_t k = 1; k <= s.text_markers.size(); ++k) {
      EXPECT_EQ((*joined)[at + k].rejoined_into(), at) << s.id;
      EXPECT_EQ((*plain)[at + k].rejoined_into(), tabrix::Message::kNotRejoined) << s.id;
    }
    EXPECT_LT((*plain)[at].size(), s.length) << s.id;
  }
  EXPECT_EQ(carrying, 5u);
}

}  // namespace
