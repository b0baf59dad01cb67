// The manifest says what an ideal recovery gives back: checked against a
// second, plain reading of the rules on the written bytes, and against what
// the forge was asked to do (the messages it stored, the damage it did).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "forge/forge.h"
#include "reference_recovery.h"
#include "support/temp_files.h"
#include "test_util.h"

namespace {

// One named forge request. The name becomes the last part of a parameterised test's name, so it
// must be unique within the list and hold only letters, digits or underscores.
struct Case {
  const char* name;
  forge::Options options;
};

// gtest finds this by argument-dependent lookup when it prints a parameter; without it the struct
// would be dumped as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

forge::Options Base(forge::Kind kind, std::uint64_t seed) {
  forge::Options o;
  o.kind = kind;
  o.seed = seed;
  o.messages = 40;
  o.mix = forge::SizeMix::mixed;
  return o;
}

// Options build up from case to case until the next Base call: DbxFragmented still has the five
// deletions of DbxDeleted, while DbxCarvedDrop starts afresh with seed 22. Moving a line or a Base
// call therefore changes what the later cases test.
std::vector<Case> Cases() {
  std::vector<Case> cases;
  // Takes the options by value, so later changes to o leave the cases already added as they are.
  auto add = [&](const char* name, forge::Options o) { cases.push_back({name, o}); };
  forge::Options o = Base(forge::Kind::dbx, 21);
  add("DbxIntact", o);
  o.deleted = 5;
  add("DbxDeleted", o);
  o.fragmentation = 0.6;
  o.unreadable = 10;
  add("DbxFragmented", o);
  o = Base(forge::Kind::dbx, 22);
  // Comes to 67116 bytes, which is 131 sectors of 512 bytes and 44 more, so what remains no longer
  // starts on a sector boundary of the full file.
  o.carve_drop = 0x2AD4 + 0xC000 + 7000;
  add("DbxCarvedDrop", o);
  o = Base(forge::Kind::dbx, 23);
  // 1234 leaves 2 when divided by 4, so the junk changes the 4-byte alignment of the blocks as
  // well as their offsets.
  o.carve_junk = 1234;
  o.deleted = 2;
  add("DbxCarvedJunk", o);
  o = Base(forge::Kind::dbx, 24);
  o.zero_sectors = 12;
  o.garbage_sectors = 6;
  o.truncate = 3000;
  o.deleted = 3;
  o.fragmentation = 0.3;
  o.unreadable = 12;
  add("DbxDamaged", o);
  o = Base(forge::Kind::dbx, 25);
  o.target_size = 3 << 20;
  o.unreadable = 8;
  add("DbxTargetSize", o);
  o = Base(forge::Kind::mbx, 26);
  o.marker_in_text = 3;
  o.zero_sectors = 4;
  o.garbage_sectors = 2;
  o.truncate = 100;
  o.unreadable = 5;
  add("MbxDamaged", o);
  o = Base(forge::Kind::mbx, 27);
  o.carve_drop = 300;
  o.unreadable = 6;
  add("MbxCarved", o);
  o = Base(forge::Kind::dbx, 28);
  o.copies = 8;
  o.deleted = 3;
  add("DbxCopies", o);
  o = Base(forge::Kind::mbx, 29);
  o.copies = 5;
  add("MbxCopies", o);
  o = Base(forge::Kind::dbx, 30);
  o.interleaved = 6;
  o.fragmentation = 0.3;
  o.zero_sectors = 6;
  add("DbxInterleaved", o);
  return cases;
}

// For both formats, 12 messages and 10 copies must make 22 sources. Each copy is checked against
// its first message through the manifest's ids, and then both are looked up among the recovered
// messages.
TEST(Copies, AreStoredTwiceWithOneOfEachPairDeleted) {
  for (const forge::Kind kind : {forge::Kind::dbx, forge::Kind::mbx}) {
    forge::Options o = Base(kind, 30);
    o.messages = 12;
    o.copies = 10;
    const forge::Forged f = forge::forge_in_memory(o);
    ASSERT_EQ(f.manifest.sources.size(), 22u);
    std::size_t first_deleted = 0;
    for (const auto& copy : f.manifest.sources) {
      // copy_of is 0 for a source that is no copy; otherwise it is the id of the first message.
      // Ids count from 1, so id n sits at sources[n - 1].
      if (copy.copy_of == 0) continue;
      SCOPED_TRACE("copy " + std::to_string(copy.id));
      const forge::Source& first = f.manifest.sources.at(copy.copy_of - 1);
      // A copy comes directly after its first message: the copy of id 4 has id 5.
      EXPECT_EQ(copy.copy_of + 1, copy.id);
      EXPECT_EQ(copy.sha256, first.sha256);
      EXPECT_EQ(copy.subject, first.subject);
      // The two sides are bools that must differ, so exactly one message of the pair is live.
      EXPECT_NE(copy.state == forge::State::live, first.state == forge::State::live);
      first_deleted += first.state != forge::State::live;
      // Both copies come back, the deleted one from freed blocks in a .dbx.
      for (const forge::Source* s : {&first, &copy}) {
        // found is negative when nothing came back, so this must hold before the cast below turns
        // it into an index.
        ASSERT_GE(s->found, 0);
        const forge::Recovered& m = f.manifest.messages.at(static_cast<std::size_t>(s->found));
        EXPECT_EQ(m.fixed, kind == forge::Kind::dbx && s->state != forge::State::live);
      }
    }
    // Which copy is deleted is drawn: both orders occur.
    EXPECT_GT(first_deleted, 0u);
    EXPECT_LT(first_deleted, 10u);
  }
}

// Keeps only the cases that ask for unreadable sectors, five of the twelve; for the others the
// unreadable view would have nothing to zero.
std::vector<Case> CasesWithUnreadableSectors() {
  std::vector<Case> out;
  for (const Case& c : Cases())
    if (c.options.unreadable) out.push_back(c);
  return out;
}

// Two fixtures with the same parameter type, so that each can be instantiated with its own list of
// cases.
class Manifest : public testing::TestWithParam<Case> {};
class UnreadableView : public testing::TestWithParam<Case> {};

// Compares the two recoveries message by message, in order. The image and the unreadable list are
// needed only to rebuild the text whose hash the manifest states. The ASSERTs guard the indexing
// that follows them; a failing one leaves this helper but not the test that called it.
void ExpectSameRecovery(const std::vector<forge::Recovered>& got,
                        const std::vector<forge_test::RefMessage>& want, const std::string& image,
                        const std::vector<std::uint32_t>& unreadable) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE("message " + std::to_string(i) + " at " + std::to_string(want[i].offset));
    EXPECT_EQ(got[i].index, i);
    EXPECT_EQ(got[i].offset, want[i].offset);
    EXPECT_EQ(got[i].openable, want[i].openable);
    EXPECT_EQ(got[i].fixed, want[i].fixed);
    ASSERT_EQ(got[i].segments.size(), want[i].segments.size());
    // The reference holds no length of its own, so the manifest's length is checked against the
    // sum of the segments. Segments of 512 and 100 bytes must give 612.
    std::uint64_t total = 0;
    for (std::size_t k = 0; k < want[i].segments.size(); ++k) {
      EXPECT_EQ(got[i].segments[k].offset, want[i].segments[k].first);
      EXPECT_EQ(got[i].segments[k].length, want[i].segments[k].second);
      total += want[i].segments[k].second;
    }
    EXPECT_EQ(got[i].length, total);
    // The hash is compared for openable messages only; the others have no segments in the .dbx
    // reference, so they have no text to hash.
    if (got[i].openable) {
      EXPECT_EQ(got[i].sha256,
                forge_test::Sha256(forge::expected_bytes(got[i], image, unreadable)));
    }
  }
}

TEST_P(Manifest, AgreesWithAPlainReadingOfTheRules) {
  const forge::Forged f = forge::forge_in_memory(GetParam().options);
  const auto ref = f.manifest.kind == forge::Kind::dbx ? forge_test::ReferenceDbx(f.bytes)
                                                       : forge_test::ReferenceMbx(f.bytes);
  ExpectSameRecovery(f.manifest.messages, ref, f.bytes, {});
}

// Checks two routes to the same result: the list the forge stored for the unreadable view, and a
// new forge::recover run on an image whose sectors really are zeroed. The first compares against
// the undamaged bytes plus the sector list, the second against the zeroed bytes with an empty
// list.
TEST_P(UnreadableView, IsTheRecoveryOfTheImageWithThoseSectorsZeroed) {
  const forge::Forged f = forge::forge_in_memory(GetParam().options);
  ASSERT_EQ(f.manifest.unreadable_sectors.size(), GetParam().options.unreadable);
  const std::string zeroed = forge::zero_sectors(f.bytes, f.manifest.unreadable_sectors);
  const auto ref = f.manifest.kind == forge::Kind::dbx ? forge_test::ReferenceDbx(zeroed)
                                                       : forge_test::ReferenceMbx(zeroed);
  ExpectSameRecovery(f.manifest.unreadable_messages, ref, f.bytes, f.manifest.unreadable_sectors);
  ExpectSameRecovery(forge::recover(f.manifest, zeroed), ref, zeroed, {});
}

// Follows the links between stored and recovered messages both ways: a source is either found or
// has a reason, and a recovered message either names its source or carries a note.
TEST_P(Manifest, EverySourceIsAccountedFor) {
  const forge::Forged f = forge::forge_in_memory(GetParam().options);
  for (const auto& s : f.manifest.sources) {
    SCOPED_TRACE("source " + std::to_string(s.id));
    if (s.found < 0) {
      EXPECT_FALSE(s.reason.empty());
      continue;
    }
    const forge::Recovered& m = f.manifest.messages.at(static_cast<std::size_t>(s.found));
    EXPECT_EQ(m.origin_message, s.id);
    // Part 0 is the piece that starts the source; pieces cut off from it have higher part numbers.
    EXPECT_EQ(m.origin_part, 0u);
    if (s.intact) {
      // substr stops at the end of the string, so the size equals s.length only if at least that
      // many bytes were recovered.
      EXPECT_EQ(forge::expected_bytes(m, f.bytes).substr(0, s.length).size(), s.length);
    }
  }
  for (const auto& m : f.manifest.messages)
    if (m.origin_message == 0) {
      EXPECT_FALSE(m.note.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Folders, Manifest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<Case>& i) { return i.param.name; });
INSTANTIATE_TEST_SUITE_P(Folders, UnreadableView, testing::ValuesIn(CasesWithUnreadableSectors()),
                         [](const testing::TestParamInfo<Case>& i) { return i.param.name; });

// The pointer refers into m.sources, so the manifest must outlive it. Gives nullptr if no live
// message has enough blocks.
const forge::Source* FirstLive(const forge::Manifest& m, std::uint32_t min_blocks) {
  for (const auto& s : m.sources)
    if (s.state == forge::State::live && s.blocks >= min_blocks) return &s;
  return nullptr;
}

// Deletion alone loses no message: all 40 come back, the four deleted ones marked fixed. Those
// four do not count as intact, even though no part of them reads as zeros.
TEST(ManifestFacts, IntactFolderGivesEveryMessageBackExactly) {
  forge::Options o = Base(forge::Kind::dbx, 31);
  o.deleted = 4;
  const forge::Forged f = forge::forge_in_memory(o);
  EXPECT_EQ(f.manifest.messages.size(), 40u);
  for (const auto& s : f.manifest.sources) {
    ASSERT_GE(s.found, 0) << s.reason;
    const forge::Recovered& m = f.manifest.messages[static_cast<std::size_t>(s.found)];
    EXPECT_EQ(m.fixed, s.state == forge::State::deleted);
    EXPECT_EQ(s.intact, s.state == forge::State::live);
    EXPECT_TRUE(m.zeros.empty());
  }
}

// Forges the folder twice from the same seed, with and without deletions, and uses the second as
// the source of the original text. A deleted message comes back as whole blocks, so it is compared
// byte by byte with the first four bytes of each block left out.
TEST(ManifestFacts, DeletedMessageKeepsItsTextBehindTheFreeListPointers) {
  forge::Options o = Base(forge::Kind::dbx, 32);
  o.deleted = 6;
  forge::Options live = o;
  live.deleted = 0;
  const forge::Forged f = forge::forge_in_memory(o);
  const forge::Forged g = forge::forge_in_memory(live);
  int checked = 0;
  for (const auto& s : f.manifest.sources) {
    if (s.state != forge::State::deleted) continue;
    const std::string text =
        forge::expected_bytes(g.manifest.messages.at(static_cast<std::size_t>(s.found)), g.bytes);
    // Confirms that the same index names the same message in both folders; the byte comparison
    // below rests on it.
    ASSERT_EQ(forge_test::Sha256(text), s.sha256);
    const forge::Recovered& m = f.manifest.messages.at(static_cast<std::size_t>(s.found));
    const std::string got = forge::expected_bytes(m, f.bytes);
    ASSERT_EQ(got.size(), 512u * s.blocks) << "every block's whole data area";
    ASSERT_EQ(m.overwritten.size(), s.blocks);
    for (std::size_t i = 0; i < got.size(); ++i) {
      if (i % 512 < 4) continue;                           // the free-list pointer
      // For a text of 700 bytes in two blocks, bytes 4 to 511 and 516 to 699 must match the text,
      // and 700 to 1023 must be zero.
      const char want = i < text.size() ? text[i] : '\0';  // fresh blocks: zeros behind the text
      ASSERT_EQ(got[i], want) << "byte " << i;
    }
    ++checked;
  }
  // Without this count the test would pass even if no source were in the deleted state.
  EXPECT_EQ(checked, 6);
}

// Forges once to learn where a message lies, then again with that sector zeroed. The victim needs
// three blocks: its second block loses its predecessor and becomes a start of its own, while the
// third still hangs on the second, so there is exactly one orphan.
TEST(ManifestFacts, ZeroedFirstBlockLeavesAnOrphanThatCannotBeOpened) {
  forge::Options o = Base(forge::Kind::dbx, 33);
  const forge::Forged plain = forge::forge_in_memory(o);
  const forge::Source* victim = FirstLive(plain.manifest, 3);
  ASSERT_NE(victim, nullptr);
  // zero_at takes sector numbers, not byte offsets. The sector holding the block's first byte ends
  // at most 512 bytes further on, so it cannot reach the second block, 528 bytes on.
  o.zero_at = {static_cast<std::uint32_t>(victim->offset / 512)};
  const forge::Forged f = forge::forge_in_memory(o);
  const forge::Source& s = f.manifest.sources[victim->id - 1];
  EXPECT_EQ(s.found, -1);
  EXPECT_NE(s.reason.find("header is damaged"), std::string::npos) << s.reason;
  ASSERT_EQ(s.orphans.size(), 1u);
  const forge::Recovered& orphan = f.manifest.messages[s.orphans[0]];
  EXPECT_EQ(orphan.origin_part, 1u);
  EXPECT_EQ(orphan.offset, victim->offset + 0x210) << "its second block";
  EXPECT_FALSE(orphan.openable) << "the second block's text starts mid-message";
}

// Drops 65536 bytes from the front, then puts 777 bytes of junk there instead. The odd 777 also
// breaks the sector and word alignment.
TEST(ManifestFacts, CarvedCopiesShiftEveryOffsetButNotTheText) {
  const forge::Forged plain = forge::forge_in_memory(Base(forge::Kind::dbx, 34));
  for (std::int64_t shift : {-0x10000LL, 777LL}) {
    SCOPED_TRACE(shift);
    forge::Options o = Base(forge::Kind::dbx, 34);
    (shift < 0 ? o.carve_drop : o.carve_junk) =
        static_cast<std::uint32_t>(shift < 0 ? -shift : shift);
    const forge::Forged f = forge::forge_in_memory(o);
    EXPECT_EQ(f.bytes.size(), plain.bytes.size() + shift);
    for (std::size_t i = 0; i < f.manifest.sources.size(); ++i) {
      const forge::Source& a = plain.manifest.sources[i];
      const forge::Source& b = f.manifest.sources[i];
      // Source offsets are signed: a message at 50000 has offset -15536 after the drop. Such a
      // message starts before the image and must not be found.
      EXPECT_EQ(b.offset, a.offset + shift);
      if (b.offset >= 0) {
        ASSERT_GE(b.found, 0) << b.reason;
        EXPECT_TRUE(b.intact);
        EXPECT_EQ(f.manifest.messages[static_cast<std::size_t>(b.found)].sha256, a.sha256);
      } else {
        EXPECT_EQ(b.found, -1);
      }
    }
  }
}

// Covers both formats, which react differently to a cut. An .mbx message simply gets shorter,
// because its end is the end of the file, while a .dbx message keeps its length and has zeros in
// place of the lost bytes.
TEST(ManifestFacts, TruncationTurnsTheCutOffTailToZeros) {
  forge::Options o = Base(forge::Kind::mbx, 35);
  const forge::Forged plain = forge::forge_in_memory(o);
  o.truncate = plain.manifest.sources.back().length / 2;
  const forge::Forged f = forge::forge_in_memory(o);
  const forge::Recovered& last = f.manifest.messages.back();
  EXPECT_EQ(last.length + o.truncate, plain.manifest.messages.back().length);
  EXPECT_FALSE(f.manifest.sources.back().intact);

  // In a .dbx a cut behind a block's header leaves its data length claimed:
  // the missing bytes read as zeros.
  const forge::Forged whole = forge::forge_in_memory(Base(forge::Kind::dbx, 35));
  const std::uint32_t block = whole.manifest.layout.blocks.back().position;
  const forge::Recovered* owner = nullptr;
  std::uint64_t logical = 0;
  for (const auto& m : whole.manifest.messages) {
    std::uint64_t at = 0;
    for (const auto& seg : m.segments) {
      // A segment starts behind the block's 16-byte header. The walk also sums the lengths before
      // it, so logical is the position in the message's text where this block's data begins.
      if (seg.offset == block + 16) {
        owner = &m;
        logical = at;
      }
      at += seg.length;
    }
  }
  ASSERT_NE(owner, nullptr);
  const std::uint32_t used = owner->segments.back().length;
  ASSERT_EQ(owner->segments.back().offset, block + 16) << "the folder's last block ends its chain";
  forge::Options d = Base(forge::Kind::dbx, 35);
  // Leaves the header and half of the used bytes. With 301 bytes used, 150 stay in the file, and
  // the zeros must begin at logical + 150 and be 151 bytes long.
  d.truncate = whole.bytes.size() - (block + 16 + used / 2);
  const forge::Forged g = forge::forge_in_memory(d);
  const forge::Recovered& cut = g.manifest.messages.at(owner->index);
  EXPECT_EQ(cut.length, owner->length);
  ASSERT_EQ(cut.zeros.size(), 1u);
  EXPECT_EQ(cut.zeros[0].cause, forge::ZeroCause::truncated);
  EXPECT_EQ(cut.zeros[0].offset, logical + used / 2);
  EXPECT_EQ(cut.zeros[0].length, used - used / 2);
  EXPECT_FALSE(g.manifest.sources[owner->origin_message - 1].intact);
}

// The marker planted in one text makes a reader see a new record there, so one stored message
// comes back as a head and a tail.
TEST(ManifestFacts, MarkerInTextSplitsAnMbxMessageInTwo) {
  forge::Options o = Base(forge::Kind::mbx, 36);
  o.marker_in_text = 1;
  const forge::Forged f = forge::forge_in_memory(o);
  ASSERT_EQ(f.manifest.messages.size(), f.manifest.sources.size() + 1);
  const forge::Source* split = nullptr;
  for (const auto& s : f.manifest.sources)
    if (!s.text_markers.empty()) split = &s;
  ASSERT_NE(split, nullptr);
  ASSERT_EQ(split->text_markers.size(), 1u);
  const forge::Recovered& head = f.manifest.messages.at(static_cast<std::size_t>(split->found));
  EXPECT_EQ(head.length, split->text_markers[0]) << "ends right before the marker in its text";
  EXPECT_FALSE(split->intact);
  const forge::Recovered& tail = f.manifest.messages.at(static_cast<std::size_t>(split->found) + 1);
  EXPECT_EQ(tail.origin_message, split->id);
  EXPECT_EQ(tail.origin_part, 1u);
  // With the marker at text position 1000, the head is 1000 bytes long and the tail starts at
  // 1016; the 16 bytes between belong to neither.
  EXPECT_EQ(tail.offset, head.offset + split->text_markers[0] + 16);
}

// A next block may lie before the current one in the file, so a reader has to follow the pointers
// rather than assume rising offsets. The test makes sure that such jumps occur and that all 80
// messages still come back intact.
TEST(ManifestFacts, FragmentationMakesChainsJumpBackwards) {
  forge::Options o = Base(forge::Kind::dbx, 37);
  o.fragmentation = 0.7;
  o.messages = 80;
  const forge::Forged f = forge::forge_in_memory(o);
  int backwards = 0, intact = 0;
  for (const auto& s : f.manifest.sources) {
    if (s.state != forge::State::live) continue;
    ASSERT_TRUE(s.intact) << "message " << s.id << ": " << s.reason;
    ++intact;
    const auto& segs = f.manifest.messages[static_cast<std::size_t>(s.found)].segments;
    for (std::size_t k = 1; k < segs.size(); ++k) backwards += segs[k].offset < segs[k - 1].offset;
  }
  EXPECT_EQ(intact, 80);
  EXPECT_GT(backwards, 0);
}

// Two messages stored side by side: their blocks alternate, each chain
// steps over the other's, and both come back whole.
TEST(ManifestFacts, InterleavedPairsAlternateTheirBlocks) {
  forge::Options o = Base(forge::Kind::dbx, 38);
  o.interleaved = 4;
  const forge::Forged f = forge::forge_in_memory(o);
  int striding = 0;
  for (const auto& s : f.manifest.sources) {
    ASSERT_TRUE(s.intact) << "message " << s.id << ": " << s.reason;
    const auto& segs = f.manifest.messages[static_cast<std::size_t>(s.found)].segments;
    bool every_second = segs.size() >= 2;
    for (std::size_t k = 1; k < segs.size() && every_second; ++k) {
      // Two blocks of 528 bytes make a step of 1056, which leaves room for one block of the other
      // message in between.
      every_second = segs[k].offset == segs[k - 1].offset + 2 * 528;
    }
    striding += every_second;
  }
  EXPECT_EQ(f.manifest.sources.size(), 40u);
  // Each pair's shorter message alternates throughout, the longer until
  // the shorter ends.
  EXPECT_GE(striding, 4);
}

// Compares the parsed JSON with the manifest that write_folder returns, so a field that is lost or
// altered on the way to the file shows up.
TEST(ManifestFacts, JsonBesideTheFileListsTheSameMessages) {
  const testing_support::TempDir dir;
  forge::Options o = Base(forge::Kind::dbx, 38);
  o.deleted = 2;
  o.unreadable = 3;
  const forge::Manifest m = forge::write_folder(o, dir.path() + "/inbox.dbx");
  const auto j = nlohmann::json::parse(forge_test::ReadFile(dir.path() + "/inbox.dbx.json"));
  EXPECT_EQ(j["format"], "dbx");
  EXPECT_EQ(j["file_size"], m.file_size);
  ASSERT_EQ(j["messages"].size(), m.messages.size());
  for (std::size_t i = 0; i < m.messages.size(); ++i) {
    EXPECT_EQ(j["messages"][i]["offset"], m.messages[i].offset);
    EXPECT_EQ(j["messages"][i]["sha256"], m.messages[i].sha256);
    EXPECT_EQ(j["messages"][i]["segments"].size(), m.messages[i].segments.size());
  }
  EXPECT_EQ(j["sources"].size(), m.sources.size());
  EXPECT_EQ(j["unreadable_sectors"].size(), 3u);
  EXPECT_EQ(j["unreadable_messages"].size(), m.unreadable_messages.size());
}

}  // namespace
