// Disk images built by the tests with the ordinary tools, from folders the
// forge wrote, and the checks every image test makes against the manifests.
#ifndef TABRIX_TESTS_IMAGE_IMAGE_FIXTURE_H_
#define TABRIX_TESTS_IMAGE_IMAGE_FIXTURE_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "forge/forge.h"
#include "support/temp_files.h"
#include "tabrix_image/image.h"

namespace image_test {

// A temporary directory, removed with everything in it.
using TempDir = testing_support::TempDir;

// Runs a shell command; its output goes to the test's log on failure.
// Returns the exit status.
int Run(const std::string& command);
// Runs it and fails the test when it does not exit 0.
void MustRun(const std::string& command);
// The first of the programs not on PATH, or empty.
std::string Missing(const std::vector<std::string>& programs);
// Single quotes for the shell.
std::string Quote(const std::string& s);
// Unmounts the FUSE file system at `mount_point` and waits for its daemon to
// end: the daemon writes the volume's last metadata after the unmount has
// returned, so an image read sooner can be one the file system never wrote.
void UnmountFuse(const std::string& mount_point);

struct Forged {
  std::string bytes;
  forge::Manifest manifest;
  // SHA-256 of each message the manifest says an ideal recovery gives:
  // openable, starting at a written message's own first block or marker.
  std::vector<std::string> expected;
};
Forged ForgeDbx(std::uint64_t seed, std::uint32_t messages, std::uint32_t deleted = 0);
Forged ForgeMbx(std::uint64_t seed, std::uint32_t messages);
// A .dbx of these messages.
Forged ForgeGiven(std::uint64_t seed, const std::vector<std::string>& texts);
void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);

std::string Sha256Hex(const void* data, std::size_t size);

// What came back, flat.
struct Found {
  const tabrix_image::FoundFolder* folder;
  const tabrix_image::ImageMessage* message;
  std::string sha256;
};
std::vector<Found> Messages(const tabrix_image::Image& image,
                            const tabrix_image::ScanReport& report);

// Every expected message exactly once; every message found (not a
// fragment) one of them; each message's ranges, read from `raw` (the disk's
// bytes as a file; empty: through the image's source), equal to its bytes.
void ExpectEachOnce(const tabrix_image::Image& image, const tabrix_image::ScanReport& report,
                    const std::vector<const Forged*>& folders, const std::string& raw = "");

// A folder state of the closing table and the folder forged for it.
struct State {
  std::string name;
  const Forged* folder;
};

// What came back of the messages one state's manifest expects.
struct Tally {
  std::size_t expected = 0;             // openable messages the manifest lists
  std::size_t exact = 0;                // came back byte for byte
  std::size_t joined = 0;               // of those, read across pieces
  std::size_t cut_with_candidates = 0;  // the start of one, cut, its candidates listed
  std::size_t cut_bare = 0;             // the start of one, cut, no candidate found
  std::size_t ranges_ok = 0;            // messages whose image ranges give their bytes
  std::size_t misjoined = 0;            // no forged message nor the start of one
};

// One tally per state, and the whole disk's in `total` (mis-joins and range
// checks of what belongs to no state count there only).
struct Table {
  std::vector<Tally> states;
  Tally total;
};

// Every message found (fragments left out) held against the states'
// manifests; the ranges read from `raw` (empty: through the image's source).
// A mis-join fails the test.
Table Measure(const tabrix_image::Image& image, const tabrix_image::ScanReport& report,
              const std::vector<State>& states, const std::string& raw = "");
// The table's lines for one image: "table: IMAGE | STATE | figures".
void PrintTable(const std::string& image_label, const std::vector<State>& states,
                const Table& table);

// One row of the disk table: of the messages the folders' manifests
// expect, how many came back byte for byte; of the messages found
// (fragments left out), how many are no expected message and carry no mark
// (wrong), carry a mark of what the medium does not prove (unreadable, cut,
// rejoined, unproven; a freed block's own lost bytes are a deleted
// message's state, not such a mark) and are true anyway, carry one at all;
// and how many expected messages did not come back.
struct Row {
  std::size_t expected = 0, exact = 0, wrong = 0, marked_true = 0, marked = 0, missing = 0;
};
Row CountRow(const tabrix_image::Image& image, const tabrix_image::ScanReport& report,
             const std::vector<const Forged*>& folders);
// "table: LABEL | expected N | byte-exact N | wrong N | …".
void PrintRow(const std::string& label, const Row& row);

// The messages found in the folder at `path` (a file system path).
std::vector<Found> InFolder(const std::vector<Found>& all, const std::string& path);

// A FAT32 image of `mib` MiB (512-byte clusters, so that files spread over
// many of them), made with dosfstools, files put in with mtools.
void MakeFat32(const std::string& image, unsigned mib);
void FatMkdir(const std::string& image, const std::string& dir);
void FatCopy(const std::string& image, const std::string& local, const std::string& path);
void FatDelete(const std::string& image, const std::string& path);
// The media offset of a file's first cluster, from the image's own FAT.
std::uint64_t FatFirstByte(const std::string& image, const std::string& path);
// Writes bytes into the image at offset.
void Poke(const std::string& image, std::uint64_t offset, const std::string& bytes);

}  // namespace image_test

#endif  // TABRIX_TESTS_IMAGE_IMAGE_FIXTURE_H_
