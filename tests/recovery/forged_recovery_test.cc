// Every message of a forged folder comes back exactly as the writer's
// manifest says an ideal recovery gives it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forge/forge.h"
#include "support/fault_file.h"
#include "support/open_folder.h"
#include "support/temp_files.h"

namespace {

using testing_support::OpenedFolder;
using testing_support::ReadFileBytes;
using testing_support::TempDir;

// The name labels the case in failure messages and in the recorded property.
struct Case {
  const char* name;
  forge::Options options;
};

// The undamaged starting point for the cases. The seed is a parameter so that each case can have
// its own folder; damage is added by the caller afterwards.
forge::Options Dbx(std::uint64_t seed) {
  forge::Options o;
  o.kind = forge::Kind::dbx;
  o.seed = seed;
  o.messages = 30;
  o.mix = forge::SizeMix::mixed;
  return o;
}

// Differs from Dbx in the folder kind alone, so a change to the shared settings there reaches both
// kinds.
forge::Options Mbx(std::uint64_t seed) {
  forge::Options o = Dbx(seed);
  o.kind = forge::Kind::mbx;
  return o;
}

// Starts each kind with an intact folder and then adds damage, mostly one sort at a time, so that
// a failing name points to its cause. Later entries combine several sorts. Each options object is
// copied into the list.
std::vector<Case> Cases() {
  std::vector<Case> cases;
  cases.push_back({"dbx intact", Dbx(1)});
  auto fragmented = Dbx(2);
  fragmented.fragmentation = 0.6;
  cases.push_back({"dbx fragmented", fragmented});
  auto deleted = Dbx(3);
  deleted.deleted = 6;
  deleted.fragmentation = 0.3;
  cases.push_back({"dbx deleted", deleted});
  auto dropped = Dbx(4);
  dropped.carve_drop = 70000;
  cases.push_back({"dbx carved (dropped start)", dropped});
  auto junk = Dbx(5);
  junk.carve_junk = 12345;
  cases.push_back({"dbx carved (junk in front)", junk});
  auto zeroed = Dbx(6);
  zeroed.zero_sectors = 25;
  zeroed.garbage_sectors = 10;
  cases.push_back({"dbx zeroed and garbage sectors", zeroed});
  auto truncated = Dbx(7);
  truncated.truncate = 30000;
  cases.push_back({"dbx truncated", truncated});
  auto everything = Dbx(8);
  everything.deleted = 4;
  everything.fragmentation = 0.4;
  everything.carve_junk = 777;
  everything.zero_sectors = 12;
  everything.garbage_sectors = 6;
  cases.push_back({"dbx all damage", everything});
  cases.push_back({"mbx intact", Mbx(11)});
  auto marker = Mbx(12);
  marker.marker_in_text = 3;
  cases.push_back({"mbx markers in text", marker});
  auto mbx_damage = Mbx(13);
  mbx_damage.zero_sectors = 20;
  mbx_damage.garbage_sectors = 5;
  mbx_damage.truncate = 5000;
  mbx_damage.carve_drop = 3000;
  cases.push_back({"mbx damaged", mbx_damage});
  return cases;
}

// Write forges a folder and fills in its manifest, and Check compares what the library makes of
// that folder with the manifest. Faults are cleared on both sides of a test because marks left
// behind would affect later reads.
class ForgedRecoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    faults::Reset();
    OE_StartupTabrix(0);
  }
  void TearDown() override { faults::Reset(); }

  // The file name depends on the kind alone, so a later case of the same kind writes to the same
  // path. By then Check has returned and its OpenedFolder is gone.
  std::string Write(const Case& c, forge::Manifest* manifest) {
    std::string path =
        dir_.path() + (c.options.kind == forge::Kind::dbx ? "/forged.dbx" : "/forged.mbx");
    *manifest = forge::write_folder(c.options, path);
    return path;
  }

  // Compares what the library finds and reads with the expectations.
  void Check(const char* name, const std::string& path, const std::vector<forge::Recovered>& want,
             const std::vector<std::uint32_t>& unreadable) {
    SCOPED_TRACE(name);
    const std::string image = ReadFileBytes(path);
    OpenedFolder f(path);
    ASSERT_EQ(f.result(), tabrix::kOk);
    std::vector<std::uint32_t> offsets;
    for (const auto& m : want) offsets.push_back(m.offset);
    // The offsets must agree in number and order, including messages that cannot be opened. The
    // loop below relies on that, because it reads by the manifest's index. A fatal failure leaves
    // Check but not the calling test, which goes on with its next folder.
    ASSERT_EQ(f.offsets(), offsets);
    int fixed_seen = 0;
    for (const auto& m : want) {
      int result = 0;
      bool fixed = false;
      std::string bytes = f.ReadMessage(m.index, &result, &fixed);
      // A message that cannot be recovered must be refused with exactly this code; returning
      // damaged bytes for it would be an error too.
      if (!m.openable) {
        EXPECT_EQ(result, tabrix::kNoSuchMessage) << "message " << m.index << ": " << m.why_not;
        continue;
      }
      ASSERT_EQ(result, tabrix::kOk) << "message " << m.index;
      EXPECT_EQ(fixed, m.fixed) << "message " << m.index;
      fixed_seen += fixed;
      std::string expected = forge::expected_bytes(m, image, unreadable);
      ASSERT_EQ(bytes.size(), expected.size()) << "message " << m.index;
      // Compared as a plain condition, so a mismatch prints the message index and not two whole
      // messages. The sizes were already found equal.
      EXPECT_TRUE(bytes == expected) << "message " << m.index << " differs";
    }
    // Puts the number of repaired messages into the test report. It is reached only when no fatal
    // check ended the comparison earlier.
    RecordProperty(std::string(name) + " fixed", fixed_seen);
  }

  TempDir dir_;
};

TEST_F(ForgedRecoveryTest, EveryMessageMatchesTheManifest) {
  for (const Case& c : Cases()) {
    forge::Manifest manifest;
    std::string path = Write(c, &manifest);
    // With an empty manifest the comparison would have no message to check.
    ASSERT_FALSE(manifest.messages.empty()) << c.name;
    Check(c.name, path, manifest.messages, {});
  }
}

TEST_F(ForgedRecoveryTest, DeletedMessagesComeBackWithTheFixedFlag) {
  auto o = Dbx(21);
  o.deleted = 5;
  forge::Manifest manifest;
  std::string path = Write({"deleted", o}, &manifest);
  int fixed = 0;
  // Counts messages that are both repaired and openable. Without at least one, Check could pass
  // without ever seeing the fixed flag set on a recovered message.
  for (const auto& m : manifest.messages) fixed += m.fixed && m.openable;
  EXPECT_GE(fixed, 1) << "the writer made no recoverable deleted message";
  Check("deleted", path, manifest.messages, {});
}

TEST_F(ForgedRecoveryTest, UnreadableSectorsReadAsZerosThereAndNowhereElse) {
  for (forge::Kind kind : {forge::Kind::dbx, forge::Kind::mbx}) {
    auto o = kind == forge::Kind::dbx ? Dbx(31) : Mbx(31);
    o.unreadable = 20;
    forge::Manifest manifest;
    std::string path = Write({"unreadable", o}, &manifest);
    ASSERT_FALSE(manifest.unreadable_sectors.empty());
    // The sectors are known only once the folder is written, and they have to be marked before
    // Check opens it. The file itself is unchanged; the reads fail. That is why the expectations
    // come from unreadable_messages, and why Check also gets the sector list to work out the
    // expected bytes.
    for (std::uint32_t s : manifest.unreadable_sectors) faults::MarkUnreadable(path, s);
    Check(kind == forge::Kind::dbx ? "dbx unreadable" : "mbx unreadable", path,
          manifest.unreadable_messages, manifest.unreadable_sectors);
    // Clears the marks before the next folder kind is written and read.
    faults::Reset();
  }
}

}  // namespace
