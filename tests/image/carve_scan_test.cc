// The carving scan over several threads: windows read apart, findings merged
// in media order, the same as one thread gives byte for byte (bounds and
// what they drop included), and carving on top of it the same.
#include "carve_scan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>

#include "carve.h"
#include "image_fixture.h"

namespace image_test {
namespace {

using tabrix::ByteRun;
using tabrix_image::Block;
using tabrix_image::Record;
using tabrix_image::ScanFindings;
using tabrix_image::ScanForStructures;

constexpr std::size_t kMiB = 1 << 20;

std::string Random(std::size_t n, unsigned seed) {
  std::mt19937 r(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(r());
  return out;
}

void Place(std::string& media, std::size_t at, const std::string& bytes) {
  media.replace(at, bytes.size(), bytes);
}

// Random bytes with folders laid in, some across window boundaries.
std::string Mixed() {
  std::string media(19 * kMiB + 333, '\0');
  std::mt19937 r(5);
  for (std::size_t i = 0; i < 6 * kMiB; ++i) media[i] = static_cast<char>(r());
  const Forged a = ForgeDbx(11, 40, 10), b = ForgeMbx(12, 30), c = ForgeDbx(13, 25);
  Place(media, kMiB - 1000, a.bytes);   // across the first window boundary
  Place(media, 7 * kMiB - 7, b.bytes);  // in zeros, across a boundary
  Place(media, 12 * kMiB + 4, c.bytes);
  Place(media, 12 * kMiB + 4 + c.bytes.size() + 528 * 3, a.bytes);  // the same own offsets again
  return media;
}

// A plausible block header every 4 bytes: far past the bound.
std::string Hostile() {
  std::string media;
  for (std::size_t i = 0; i < 9 * kMiB / 4; ++i) media.append("\x00\x02\x00\x00", 4);
  Place(media, 3 * kMiB, ForgeMbx(14, 10).bytes);
  return media;
}

// A plausible record every 32 bytes: past the records' bound.
std::string Records() {
  const std::string one =
      std::string("\x00\x7F\x00\x7F\x01\x00\x00\x00\x20\x00\x00\x00\x10\x00\x00\x00", 16) +
      "Subject: hello\r\n";
  std::string media;
  while (media.size() < 6 * kMiB) media += one;
  Place(media, kMiB + 5, ForgeDbx(15, 8).bytes);
  return media;
}

// Nothing but folders, wall to wall: the densest genuine blocks can lie.
std::string WallToWall() {
  std::string media;
  for (std::uint64_t seed = 16; media.size() < 12 * kMiB; ++seed)
    media += ForgeDbx(seed, 200).bytes;
  for (std::uint64_t seed = 16; media.size() < 16 * kMiB; ++seed)
    media += ForgeMbx(seed, 200).bytes;
  return media;
}

struct Case {
  const char* name;
  std::string (*media)();
  std::vector<ByteRun> regions;  // empty: the whole media
};

bool SameBlocks(const std::vector<Block>& a, const std::vector<Block>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Block)) == 0;
}

bool SameRecords(const std::vector<Record>& a, const std::vector<Record>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].pos != b[i].pos || a[i].size != b[i].size) return false;
  }
  return true;
}

// Every position is tried once for a header, across window boundaries: a
// block header or a record at each of a window's last 16 bytes, whose zero
// bytes lie past the window's end, is found where it lies, on one thread
// and on several.
TEST(CarveScan, FindsAHeaderAtEveryOffsetOfAWindowsLastBytes) {
  constexpr std::size_t kWindow = 256 << 10;
  const std::string block =
      std::string("\x10\x00\x01\x00\x00\x02\x00\x00\x40\x00\x00\x00\x00\x00\x00\x00", 16) +
      "From: a@example.org\r\nSubject: s\r\n\r\nhello there, all of you\r\n";
  const std::string record =
      std::string("\x00\x7F\x00\x7F\x01\x00\x00\x00\x20\x00\x00\x00\x10\x00\x00\x00", 16) +
      "Subject: hello\r\n";
  std::string filler(3 * kWindow, 'x');
  for (std::size_t k = 0; k < filler.size(); ++k) filler[k] = static_cast<char>('a' + k % 23);
  for (std::size_t boundary : {kWindow, 2 * kWindow}) {
    for (std::size_t k = 0; k < 16; ++k) {
      const std::size_t at = boundary - 16 + k;
      for (const std::string* header : {&block, &record}) {
        std::string media = filler;
        Place(media, at, *header);
        const tabrix::Source source = tabrix::Source::FromMemory(media.data(), media.size());
        for (unsigned threads : {1u, 3u}) {
          const ScanFindings f = ScanForStructures({source, {{0, media.size()}}, {}, threads});
          SCOPED_TRACE("offset " + std::to_string(at) + ", threads " + std::to_string(threads));
          if (header == &block) {
            ASSERT_EQ(f.blocks.size(), 1u);
            EXPECT_EQ(f.blocks[0].pos(), at);
            EXPECT_TRUE(f.records.empty());
          } else {
            ASSERT_EQ(f.records.size(), 1u);
            EXPECT_EQ(f.records[0].pos, at);
            EXPECT_TRUE(f.blocks.empty());
          }
        }
      }
    }
  }
}

TEST(CarveScan, ThreadsFindWhatOneThreadFinds) {
  const std::vector<Case> cases = {
      {"mixed, whole", Mixed, {}},
      {"mixed, odd regions",
       Mixed,
       {{0, 5},
        {4096, kMiB + 17},
        {kMiB + 4200, 3 * kMiB},
        {7 * kMiB, 1},
        {7 * kMiB + 9, 12 * kMiB}}},
      {"hostile", Hostile, {}},
      {"records everywhere", Records, {}},
      {"folders wall to wall", WallToWall, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = c.media();
    ScanFindings one;
    for (unsigned threads : {1u, 2u, 3u, 8u}) {
      SCOPED_TRACE(threads);
      tabrix_image::ScanInput in;
      in.media = tabrix::Source::FromMemory(bytes.data(), bytes.size());
      in.regions = c.regions.empty() ? std::vector<ByteRun>{{0, bytes.size()}} : c.regions;
      in.threads = threads;
      std::uint64_t last_done = 0;
      in.progress = [&](std::uint64_t done, std::uint64_t) {
        EXPECT_GE(done, last_done);
        last_done = done;
        return true;
      };
      ScanFindings got = ScanForStructures(in);
      std::uint64_t total = 0;
      for (const ByteRun& r : in.regions) total += r.length;
      EXPECT_EQ(got.scanned, total);
      for (std::size_t i = 1; i < got.blocks.size(); ++i) {
        ASSERT_LT(got.blocks[i - 1].pos(), got.blocks[i].pos());
      }
      if (threads == 1) {
        EXPECT_FALSE(got.blocks.empty());
        EXPECT_FALSE(got.records.empty());
        one = std::move(got);
        continue;
      }
      EXPECT_TRUE(SameBlocks(got.blocks, one.blocks));
      EXPECT_TRUE(SameRecords(got.records, one.records));
      EXPECT_EQ(got.blocks_dropped, one.blocks_dropped);
      EXPECT_EQ(got.records_dropped, one.records_dropped);
    }
    const std::string name = c.name;
    if (name == "hostile") {
      // The first headers in media order are kept, up to the bound; the
      // rest are counted.
      EXPECT_EQ(one.blocks.size(), tabrix_image::CarveBlockBound(bytes.size()));
      EXPECT_GT(one.blocks_dropped, bytes.size() / 8);
    } else if (name == "records everywhere") {
      EXPECT_EQ(one.records.size(), tabrix_image::CarveRecordBound(bytes.size()));
      EXPECT_GT(one.records_dropped, bytes.size() / 64);
      EXPECT_EQ(one.blocks_dropped, 0u);
    } else {
      // Genuine folders never reach a bound.
      EXPECT_EQ(one.blocks_dropped, 0u);
      EXPECT_EQ(one.records_dropped, 0u);
    }
  }
}

// What carving makes of the findings does not depend on the threads: the
// same groups, messages and media ranges.
TEST(CarveScan, CarvingIsTheSameOnEveryThreadCount) {
  const std::string bytes = Mixed();
  auto carve = [&](unsigned threads) {
    tabrix_image::CarveInput in;
    in.media = tabrix::Source::FromMemory(bytes.data(), bytes.size());
    in.regions = {{0, bytes.size()}};
    in.threads = threads;
    return tabrix_image::Carve(in);
  };
  const tabrix_image::CarveOutcome one = carve(1), four = carve(4);
  ASSERT_FALSE(one.groups.empty());
  EXPECT_EQ(one.blocks, four.blocks);
  EXPECT_EQ(one.joins, four.joins);
  ASSERT_EQ(one.groups.size(), four.groups.size());
  for (std::size_t g = 0; g < one.groups.size(); ++g) {
    EXPECT_EQ(one.groups[g].at, four.groups[g].at);
    ASSERT_EQ(one.groups[g].messages.size(), four.groups[g].messages.size());
    for (std::size_t m = 0; m < one.groups[g].messages.size(); ++m) {
      EXPECT_EQ(one.groups[g].messages[m].ranges, four.groups[g].messages[m].ranges);
      EXPECT_EQ(one.groups[g].messages[m].kind, four.groups[g].messages[m].kind);
    }
  }
}

// A folder in two pieces with another file's bytes between them, carved
// where no cluster size is known: the piece that ends inside a block is
// joined with the one that goes on, and the block's bytes past the first
// place a piece may end (a 512-byte boundary) are never the other file's,
// whether carving knows that file's space (it then looks only elsewhere)
// or not (no file system was read), and whether the piece that goes on is
// there or lost: they are the piece's that goes on where both pieces agree,
// else zeros, marked unproven. Every other byte is the written message's.
TEST(CarveScan, APieceEndingInsideABlockTakesNoByteOfTheFileBehindIt) {
  std::vector<std::string> texts;
  for (std::uint32_t i = 1; i <= 12; ++i) {
    texts.push_back(
        forge::make_mail(81, i, forge::SizeClass::small, 1000000000 + i * 3600, false).text);
  }
  const Forged f = ForgeGiven(82, texts);
  // Cut 200 bytes into the text of a block in the middle of the folder.
  const auto chains = forge::block_chains(f.manifest.layout);
  std::uint32_t block = 0;
  for (const auto& [owner, c] : chains) {
    if (block == 0 && c.size() >= 4 && owner > 2) block = c[1];
  }
  ASSERT_NE(block, 0u);
  const std::size_t cut = block + 16 + 200;
  const std::string live = Random(8192, 9);
  for (const bool space_known : {true, false}) {
    for (const bool second_there : {true, false}) {
      SCOPED_TRACE(std::string(space_known ? "the other file's space known" : "no file system") +
                   (second_there ? ", the second piece there" : ", the second piece lost"));
      std::string media(kMiB, '\0');
      const std::size_t first = 4096, other = first + cut, second = other + live.size();
      Place(media, first, f.bytes.substr(0, cut));
      Place(media, other, live);
      if (second_there) Place(media, second, f.bytes.substr(cut));
      tabrix_image::CarveInput in;
      in.media = tabrix::Source::FromMemory(media.data(), media.size());
      in.regions = {{0, media.size()}};
      if (space_known) in.regions = {{0, other}, {second, media.size() - second}};
      const tabrix_image::CarveOutcome out = tabrix_image::Carve(in);
      std::size_t exact = 0, marked = 0;
      for (const tabrix_image::CarvedGroup& g : out.groups) {
        for (const tabrix_image::ImageMessage& m : g.messages) {
          std::string got;
          for (const tabrix_image::ImageRange& r : m.ranges) {
            got += r.offset ? media.substr(*r.offset, r.length) : std::string(r.length, '\0');
          }
          const std::string* text = nullptr;
          for (const std::string& t : texts) {
            if (got.compare(0, 64, t, 0, 64) == 0) text = &t;
          }
          if (text == nullptr) continue;
          if (got == *text) {
            ++exact;
            continue;
          }
          // The marks carving knows (reading adds only zero runs and
          // unreadable sectors).
          const std::vector<tabrix::Damage>& marks = m.walk_damage;
          bool unproven = false;
          for (const tabrix::Damage& d : marks) {
            unproven |= d.cause == tabrix::DamageCause::kUnproven;
          }
          EXPECT_TRUE(unproven);
          for (std::size_t i = 0; i < got.size(); ++i) {
            if (i < text->size() && got[i] == (*text)[i]) continue;
            bool in_mark = false;
            for (const tabrix::Damage& d : marks) {
              in_mark |= d.position <= i && i < d.position + d.length;
            }
            EXPECT_TRUE(in_mark) << "byte " << i << " unlike the written one, unmarked";
            if (!in_mark) break;
          }
          ++marked;
        }
      }
      EXPECT_EQ(marked, 1u);
      if (second_there) {
        EXPECT_EQ(exact + marked, texts.size());
      }
    }
  }
}

// Stopped by the progress callback: the scan ends without reading on.
TEST(CarveScan, StopsWhenTheCallbackSaysSo) {
  const std::string bytes = Mixed();
  for (unsigned threads : {1u, 4u}) {
    tabrix_image::ScanInput in;
    in.media = tabrix::Source::FromMemory(bytes.data(), bytes.size());
    in.regions = {{0, bytes.size()}};
    in.threads = threads;
    int calls = 0;
    in.progress = [&](std::uint64_t, std::uint64_t) { return ++calls < 3; };
    ScanFindings got = ScanForStructures(in);
    EXPECT_TRUE(got.stopped);
    EXPECT_EQ(calls, 3);
    EXPECT_LT(got.scanned, bytes.size());
  }
}

}  // namespace
}  // namespace image_test

namespace image_test {
namespace {

// A multipart message of exactly `length` bytes, closed by its boundary.
std::string Multipart(const std::string& name, std::size_t length) {
  const std::string b = "----=_Part_" + name + "_4711";
  std::string top = "Return-Path: <" + name + "@example.org>\r\nFrom: " + name +
                    "@example.org\r\n" + "Subject: from " + name + "\r\nMIME-Version: 1.0\r\n" +
                    "Content-Type: multipart/mixed; boundary=\"" + b + "\"\r\n\r\n--" + b +
                    "\r\nContent-Type: text/plain\r\n\r\n";
  const std::string end = "\r\n--" + b + "--\r\n";
  while (top.size() + 60 + end.size() < length) top += "a line of text in the message's part.\r\n";
  top += std::string(length - top.size() - end.size(), 'z');
  return top + end;
}

// Carving joins by the library's text checks too: a message cut at a lost
// block, behind which lies another message's tail of the same length
// (written where the message's own tail was), is left cut, the tail on its
// own; its own tail there is joined, the join proven by its MIME structure.
TEST(CarveScan, CarvingsJoinsAreJudgedByTheText) {
  const std::size_t length = 7 * 512 + 300;
  const Forged f = ForgeGiven(83, {Multipart("anna", length), Multipart("boris", length)});
  const auto chains = forge::block_chains(f.manifest.layout);
  const std::vector<std::uint32_t>& a = chains.at(1);
  const std::vector<std::uint32_t>& b = chains.at(2);
  ASSERT_EQ(a.size(), 8u);
  ASSERT_EQ(b.size(), 8u);
  for (std::size_t k = 1; k < 8; ++k) ASSERT_EQ(a[k], a[k - 1] + 528);
  for (const bool foreign : {false, true}) {
    SCOPED_TRACE(foreign ? "another message's tail" : "its own tail");
    std::string bytes = f.bytes;
    if (foreign) {
      // B's blocks 5.. in A's blocks' places, recording those places.
      for (std::size_t k = 5; k < 8; ++k) {
        bytes.replace(a[k] + 8, 520, f.bytes.substr(b[k] + 8, 520));
      }
      for (std::size_t k = 5; k + 1 < 8; ++k) {
        for (int q = 0; q < 4; ++q) bytes[a[k] + 12 + q] = static_cast<char>(a[k + 1] >> (8 * q));
      }
    }
    // A's block 4 lost: its header gone, its text left.
    bytes.replace(a[4], 16, std::string(16, 'x'));
    std::string media(1 << 20, '\0');
    Place(media, 4096, bytes);
    tabrix_image::CarveInput in;
    in.media = tabrix::Source::FromMemory(media.data(), media.size());
    in.regions = {{0, media.size()}};
    const tabrix_image::CarveOutcome out = tabrix_image::Carve(in);
    const tabrix_image::ImageMessage* msg = nullptr;
    for (const tabrix_image::CarvedGroup& g : out.groups) {
      for (const tabrix_image::ImageMessage& m : g.messages) {
        if (!m.ranges.empty() && m.ranges.front().offset == 4096 + a[0] + 16) msg = &m;
      }
    }
    ASSERT_NE(msg, nullptr);
    std::uint32_t evidence = 0;
    bool rejoined = false, cut = false;
    for (const tabrix::Damage& d : msg->walk_damage) {
      rejoined |= d.cause == tabrix::DamageCause::kRejoined;
      cut |= d.cause == tabrix::DamageCause::kCut;
      if (d.cause == tabrix::DamageCause::kRejoined) evidence |= d.evidence;
    }
    EXPECT_EQ(rejoined, !foreign);
    EXPECT_EQ(cut, foreign);
    if (!foreign) {
      EXPECT_EQ(msg->size, length);
      EXPECT_NE(evidence & tabrix::kByMimeStructure, 0u);
    } else {
      EXPECT_EQ(msg->size, 4u * 512);
      ASSERT_FALSE(msg->candidates.empty());
      EXPECT_NE(msg->candidates.front().why_not.find("MIME"), std::string::npos)
          << msg->candidates.front().why_not;
    }
  }
}

}  // namespace
}  // namespace image_test

namespace image_test {
namespace {

// Two folders laid out alike (messages of the same lengths), cut into three
// pieces at the same offsets and shuffled on one disk: every piece behind a
// cut fits both folders' chains by its offsets. The messages are multipart
// with boundaries of their own, and the text tells the pairs apart: every
// message comes back whole, none with the other folder's piece.
TEST(CarveScan, ContentDecidesWhereTheOffsetsCannot) {
  std::vector<std::string> a, b;
  for (int i = 0; i < 12; ++i) {
    const std::size_t length = 1500 + 700 * static_cast<std::size_t>(i % 5);
    a.push_back(Multipart("anna" + std::to_string(10 + i), length));
    b.push_back(Multipart("bert" + std::to_string(10 + i), length));
  }
  const Forged fa = ForgeGiven(84, a), fb = ForgeGiven(84, b);
  ASSERT_EQ(fa.bytes.size(), fb.bytes.size());
  // In the messages' blocks, which begin past the folder's header and tree.
  const std::size_t cut1 = 0x11000, cut2 = 0x14000;
  ASSERT_GT(fa.bytes.size(), cut2 + 0x1000);
  auto piece = [&](const Forged& f, int k) {
    const std::size_t from = k == 0 ? 0 : k == 1 ? cut1 : cut2;
    const std::size_t to = k == 0 ? cut1 : k == 1 ? cut2 : f.bytes.size();
    return f.bytes.substr(from, to - from);
  };
  const std::pair<const Forged*, int> order[] = {{&fa, 2}, {&fb, 0}, {&fa, 0},
                                                 {&fb, 2}, {&fa, 1}, {&fb, 1}};
  std::string media(2 << 20, '\0');
  std::size_t at = 64 * 1024;
  unsigned seed = 11;
  std::size_t piece_at[6] = {};
  for (std::size_t n = 0; n < 6; ++n) {
    const auto& [f, k] = order[n];
    const std::string p = piece(*f, k);
    piece_at[n] = at;
    Place(media, at, p);
    Place(media, at + p.size(), Random(4096, seed++));
    // Gaps of their own, so that no two pieces lie at one distance from
    // their own offsets by chance.
    at = (at + p.size() + 4096 + 8192 + 1536 * n) / 512 * 512;
  }
  tabrix_image::CarveInput in;
  in.media = tabrix::Source::FromMemory(media.data(), media.size());
  in.regions = {{0, media.size()}};
  in.clusters = {{0, media.size(), 512}};
  const tabrix_image::CarveOutcome out = tabrix_image::Carve(in);
  std::size_t exact = 0, wrong = 0, joined = 0;
  for (const tabrix_image::CarvedGroup& g : out.groups) {
    for (const tabrix_image::ImageMessage& m : g.messages) {
      if (m.kind == tabrix::MessageKind::kFragment) continue;
      std::string got;
      for (const tabrix_image::ImageRange& r : m.ranges) {
        got += r.offset ? media.substr(*r.offset, r.length) : std::string(r.length, '\0');
      }
      bool known = false;
      for (const std::vector<std::string>* texts : {&a, &b}) {
        for (const std::string& t : *texts) {
          if (got == t) {
            known = true;
            ++exact;
            joined += m.pieces > 1;
          } else if (!known && t.compare(0, std::min(got.size(), t.size()), got) != 0 &&
                     got.compare(0, 64, t, 0, 64) == 0) {
            ++wrong;
          }
        }
      }
    }
  }
  // Each folder's pieces, joined by its chains, are one carved folder, at
  // the place its first piece puts the folder's byte 0.
  for (const auto& [texts, first_at] :
       {std::make_pair(&a, piece_at[2]), std::make_pair(&b, piece_at[1])}) {
    std::set<std::uint64_t> holding;
    for (const tabrix_image::CarvedGroup& g : out.groups) {
      for (const tabrix_image::ImageMessage& m : g.messages) {
        std::string got;
        for (const tabrix_image::ImageRange& r : m.ranges) {
          got += r.offset ? media.substr(*r.offset, r.length) : std::string(r.length, '\0');
        }
        for (const std::string& t : *texts) {
          if (got == t) holding.insert(g.at);
        }
      }
    }
    EXPECT_EQ(holding, std::set<std::uint64_t>{first_at});
  }
  std::printf(
      "table: shared offsets, multipart | written %zu | exact %zu | joined %zu | wrong %zu\n",
      a.size() + b.size(), exact, joined, wrong);
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(exact, a.size() + b.size());
  EXPECT_GT(joined, 0u);
}

}  // namespace
}  // namespace image_test
