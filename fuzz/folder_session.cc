/*
 * Writes the input to a scratch file, opens it through the host interface and compares what comes
 * back with answers worked out from the raw input. RunFolderSession drives it: the message table
 * is checked first, then for each chosen message ExpectedBytes builds the right contents and the
 * Check functions read the same message in different ways. Random choices are seeded from a digest
 * of the input, so an input repeats its run exactly. Results go to the outcome through Note and
 * NoteHex, which is why the outcome is cleared before anything is noted.
 */
#include "folder_session.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dbx/dbx_folder.h"
#include "folder/folder.h"
#include "support/check.h"
#include "support/input_reader.h"
#include "support/outcome.h"
#include "support/reference_scan.h"
#include "support/scratch_file.h"
#include "support/wrapper_walk.h"
#include "tabrix/tabrix.h"

namespace fuzz_targets {
namespace {

using fuzz_support::Choices;
using fuzz_support::Digest;
using fuzz_support::Note;
using fuzz_support::NoteHex;

// Every message is opened and read in full, up to these bounds (chains may
// share long tails, so the work can grow with the square of the input).
constexpr std::uint32_t kReadAllUpTo = 2000;
// Tested before a message is opened, so the one that crosses the budget is still read whole.
// Messages chosen for deep reading count towards it but aren't stopped by it.
constexpr std::size_t kReadBudget = std::size_t{8} << 20;
// Random reads and the MIME walk go to all messages up to this many, else to
// the first, the last and some between.
constexpr std::uint32_t kDeepUpTo = 40;
constexpr int kRandomReads = 12;

// Holds the scan to percentages from 0 to 99: a report of 100 would fail here.
int Progress(int percentage, int reserved) {
  FUZZ_CHECK(percentage >= 0 && percentage <= 99);
  FUZZ_CHECK(reserved == 0);
  return 1;
}

// The bytes message `index` must give: .mbx, the stretch of the file the
// reference scan names; .dbx, the file bytes of the segments its chain walk
// reports (zeros past the end of the file).
std::string ExpectedBytes(const std::uint8_t* data, std::size_t size, FolderKind kind,
                          tabrix::FolderBase* folder, std::uint32_t index,
                          const std::vector<fuzz_support::MbxMessage>& mbx, int* chain_result) {
  // Appends exactly `length` bytes whatever the offset. With a 1000-byte file, offset 900 and
  // length 200 give 100 bytes of the file and 100 zeros.
  auto slice = [&](std::uint32_t offset, std::uint32_t length, std::string& out) {
    std::size_t in_file = offset < size ? std::min<std::size_t>(length, size - offset) : 0;
    out.append(reinterpret_cast<const char*>(data) + offset, in_file);
    out.append(length - in_file, '\0');
  };
  std::string out;
  if (kind == FolderKind::kMbx) {
    slice(mbx[index].start, mbx[index].size, out);
    *chain_result = tabrix::kOk;
    return out;
  }
  auto* dbx = static_cast<tabrix::CDbxFolder*>(folder);
  std::uint32_t* lengths = nullptr;
  std::uint32_t* offsets = nullptr;
  std::uint32_t count = 0;
  *chain_result = dbx->AssembleChain(index, lengths, offsets, count);
  if (*chain_result != tabrix::kOk) return out;
  // The arrays belong to the caller once the chain has been assembled, so they are taken over here
  // and freed on return.
  std::unique_ptr<std::uint32_t[]> own_lengths(lengths), own_offsets(offsets);
  for (std::uint32_t i = 0; i < count; ++i) {
    FUZZ_CHECK(lengths[i] <= 512);
    slice(offsets[i], lengths[i], out);
  }
  return out;
}

// Asks for 8 bytes more than the message has, into a buffer filled with 0x55. For 100 bytes the
// read must report 100 of the 108 wanted and leave byte 100 at 0x55. Then come the null arguments
// and a read exactly at the end.
void CheckWholeRead(CFolderMessage* message, const std::string& expected) {
  int size = -1;
  FUZZ_CHECK(message->GetSize(&size) == tabrix::kOk);
  FUZZ_CHECK(size >= 0 && static_cast<std::size_t>(size) == expected.size());
  FUZZ_CHECK(message->GetSize(nullptr) == tabrix::kNullPointer);

  std::string whole(expected.size() + 8, '\x55');
  int got = -1;
  int r = message->Read(0, &got, whole.data(), size + 8);
  // In an empty message position 0 is already the end, so even the first read is outside and must
  // report 0 bytes.
  if (size == 0) {
    FUZZ_CHECK(r == tabrix::kOutsideMessage && got == 0);
  } else {
    FUZZ_CHECK(r == tabrix::kOk && got == size);
    FUZZ_CHECK(std::memcmp(whole.data(), expected.data(), expected.size()) == 0);
    // Nothing is written behind what the read reports.
    FUZZ_CHECK(whole[expected.size()] == '\x55');
  }
  char byte = 0;
  FUZZ_CHECK(message->Read(0, nullptr, &byte, 1) == tabrix::kNullPointer);
  FUZZ_CHECK(message->Read(0, &got, nullptr, 1) == tabrix::kNullPointer);
  FUZZ_CHECK(message->Read(static_cast<std::uint32_t>(size), &got, &byte, 1) ==
                 tabrix::kOutsideMessage &&
             got == 0);
}

void CheckRandomReads(CFolderMessage* message, const std::string& expected, Choices& choices) {
  std::vector<char> buffer;
  int got = 0;
  int r = 0;
  for (int i = 0; i < kRandomReads; ++i) {
    // The 2 added to the size lets positions at and just past the end come up, where the read must
    // fail and set got to 0.
    auto position = static_cast<std::uint32_t>(choices.Below(expected.size() + 2));
    // Every third read is a short one. A wanted length of 0 inside the message must still succeed
    // with 0 bytes; the extra buffer byte keeps the guard check below valid for it.
    int wanted = static_cast<int>(choices.Below(i % 3 == 0 ? 40 : 3000));
    buffer.assign(static_cast<std::size_t>(wanted) + 1, '\x55');
    got = -1;
    r = message->Read(position, &got, buffer.data(), wanted);
    if (position >= expected.size()) {
      FUZZ_CHECK(r == tabrix::kOutsideMessage && got == 0);
      continue;
    }
    FUZZ_CHECK(r == tabrix::kOk);
    std::size_t left = expected.size() - position;
    // A read gives the smaller of what was wanted and what is left: in a message of 500 bytes, 200
    // wanted at 450 give 50.
    FUZZ_CHECK(static_cast<std::size_t>(got) ==
               (static_cast<std::size_t>(wanted) < left ? static_cast<std::size_t>(wanted) : left));
    FUZZ_CHECK(
        std::memcmp(buffer.data(), expected.data() + position, static_cast<std::size_t>(got)) == 0);
    FUZZ_CHECK(buffer[static_cast<std::size_t>(got)] == '\x55');
  }
}

// Messages of one folder share its file position: reads of one must not
// disturb another.
void CheckInterleaved(CTabrixFolder* folder, std::uint32_t index_a, const std::string& expected_a,
                      std::uint32_t index_b, const std::string& expected_b) {
  CFolderMessage* a = nullptr;
  CFolderMessage* b = nullptr;
  FUZZ_CHECK(folder->OpenMessage(index_a, a) == tabrix::kOk);
  FUZZ_CHECK(folder->OpenMessage(index_b, b) == tabrix::kOk);
  std::string from_a, from_b;
  char piece[97];
  std::size_t longest = std::max(expected_a.size(), expected_b.size());
  // Pieces of 97 bytes don't line up with 512-byte segments: the sixth covers 485 to 581 and so
  // crosses the first boundary of a chain of full ones. The size tests stop the shorter message at
  // its end, since a further read there would fail.
  for (std::uint32_t at = 0; at < longest; at += sizeof piece) {
    int got = 0;
    if (at < expected_a.size()) {
      FUZZ_CHECK(a->Read(at, &got, piece, sizeof piece) == tabrix::kOk);
      from_a.append(piece, static_cast<std::size_t>(got));
    }
    if (at < expected_b.size()) {
      FUZZ_CHECK(b->Read(at, &got, piece, sizeof piece) == tabrix::kOk);
      from_b.append(piece, static_cast<std::size_t>(got));
    }
  }
  FUZZ_CHECK(from_a == expected_a && from_b == expected_b);
  // Closed in the order opened: neither depends on the other.
  FUZZ_CHECK(folder->CloseMessage(a) == tabrix::kOk && a == nullptr);
  FUZZ_CHECK(folder->CloseMessage(b) == tabrix::kOk && b == nullptr);
}

// Above the limit this takes the first 16, 16 random draws from between and the last 8. With 100
// messages the draws fall in 16 to 91, and 92 to 99 are the tail. Repeated draws merge in the set,
// so there are at most 40 visits. The subtraction of 24 can't wrap because count is above 40 here.
std::set<std::uint32_t> DeepVisits(std::uint32_t count, Choices& choices) {
  std::set<std::uint32_t> visit;
  if (count <= kDeepUpTo) {
    for (std::uint32_t i = 0; i < count; ++i) visit.insert(i);
    return visit;
  }
  for (std::uint32_t i = 0; i < 16; ++i) visit.insert(i);
  for (std::uint32_t i = 0; i < 16; ++i) {
    visit.insert(16 + static_cast<std::uint32_t>(choices.Below(count - 24)));
  }
  for (std::uint32_t i = count - 8; i < count; ++i) visit.insert(i);
  return visit;
}

}  // namespace

// The scratch file is static, so its extension is fixed by the first call: one process must keep
// to one kind.
void RunFolderSession(const std::uint8_t* data, std::size_t size, FolderKind kind) {
  static fuzz_support::ScratchFile file(kind == FolderKind::kDbx ? ".dbx" : ".mbx");
  fuzz_support::ClearOutcome();
  file.Write(data, size);
  Choices choices(Digest(data, size));
  OE_StartupTabrix(reinterpret_cast<unsigned long>(&Progress));

  CTabrixFolder* folder = nullptr;
  int r = OE_OpenFolder(file.path(), folder);
  Note("open", r);
  // Any bytes at all must open as a folder, if need be one without messages. Running out of memory
  // is the one failure accepted.
  FUZZ_CHECK(r == tabrix::kOk || r == tabrix::kNoMemory);
  if (r != tabrix::kOk) {
    FUZZ_CHECK(folder == nullptr);
    return;
  }
  auto* base = static_cast<tabrix::FolderBase*>(folder);

  int count = -1;
  FUZZ_CHECK(folder->GetMessageCount(&count) == tabrix::kOk);
  FUZZ_CHECK(folder->GetMessageCount(nullptr) == tabrix::kNullPointer);
  Note("count", count);
  std::vector<fuzz_support::MbxMessage> mbx;
  if (kind == FolderKind::kDbx) {
    // The heads must agree in number, position and order, because later checks use the same index
    // for the folder and for the reference.
    std::vector<std::uint32_t> heads = fuzz_support::ReferenceDbxHeads(data, size);
    FUZZ_CHECK(static_cast<std::size_t>(count) == heads.size());
    for (std::size_t i = 0; i < heads.size(); ++i) FUZZ_CHECK(base->offsets()[i] == heads[i]);
  } else {
    mbx = fuzz_support::ReferenceMbxMessages(data, size);
    FUZZ_CHECK(static_cast<std::size_t>(count) == mbx.size());
    for (std::size_t i = 0; i < mbx.size(); ++i) FUZZ_CHECK(base->offsets()[i] == mbx[i].start);
  }

  CFolderMessage* message = nullptr;
  // The count itself is the first index past the end. A refused open must leave the pointer null,
  // and closing that null is an error of its own.
  FUZZ_CHECK(folder->OpenMessage(static_cast<std::uint32_t>(count), message) ==
             tabrix::kNoSuchMessage);
  FUZZ_CHECK(folder->OpenMessage(0xFFFFFFFFu, message) == tabrix::kNoSuchMessage);
  FUZZ_CHECK(message == nullptr);
  FUZZ_CHECK(folder->CloseMessage(message) == tabrix::kNullPointer);

  // The first message read in depth, to read again alongside the second.
  std::uint32_t first_index = 0;
  std::string first_bytes;
  int deep_opened = 0;
  const std::set<std::uint32_t> deep = DeepVisits(static_cast<std::uint32_t>(count), choices);
  // The digest of nothing is the starting value. The result of each open and the bytes of each
  // message read are then chained into it, so their order matters too.
  std::uint64_t all = Digest(nullptr, 0);
  std::size_t spent = 0;
  long long read = 0;
  for (std::uint32_t index = 0; index < static_cast<std::uint32_t>(count); ++index) {
    const bool is_deep = deep.count(index) != 0;
    if (!is_deep && (index >= kReadAllUpTo || spent > kReadBudget)) continue;
    int chain = 0;
    std::string expected = ExpectedBytes(data, size, kind, base, index, mbx, &chain);
    r = folder->OpenMessage(index, message);
    if (is_deep) Note("m", r);
    all = Digest(&r, sizeof r, all);
    // Running out of memory says nothing about the chain, so it is left out of the comparison that
    // follows.
    if (r == tabrix::kNoMemory) continue;
    // A message opens exactly when its chain can be walked.
    FUZZ_CHECK((r == tabrix::kOk) == (chain == tabrix::kOk));
    if (r != tabrix::kOk) {
      FUZZ_CHECK(r == tabrix::kNoSuchMessage && message == nullptr);
      continue;
    }
    if (kind == FolderKind::kDbx) {
      std::uint32_t head = base->offsets()[index];
      // Bytes 0, 2, 0, 0 are 512 in little-endian order. A message must be marked as fixed exactly
      // when the second word of its head block holds something else.
      bool counted =
          data[head + 4] == 0 && data[head + 5] == 2 && data[head + 6] == 0 && data[head + 7] == 0;
      FUZZ_CHECK(message->fixed_block == !counted);
    } else {
      FUZZ_CHECK(!message->fixed_block);
    }
    CheckWholeRead(message, expected);
    spent += expected.size();
    ++read;
    all = Digest(expected.data(), expected.size(), all);
    if (is_deep) {
      Note("size", static_cast<long long>(expected.size()));
      NoteHex("bytes", Digest(expected.data(), expected.size()));
      CheckRandomReads(message, expected, choices);
      // The walk's digest stays out of the outcome: a change in how the MIME
      // library decodes is no change of the folder's recovery.
      fuzz_support::WalkWrappedMessage(message);
    }
    FUZZ_CHECK(folder->CloseMessage(message) == tabrix::kOk && message == nullptr);
    // The counter goes up for each deep message that opened. The first is kept and the second is
    // read alongside it, so the interleaved check runs once per input and not for every pair.
    if (is_deep && ++deep_opened == 1) {
      first_index = index;
      first_bytes = expected;
    } else if (is_deep && deep_opened == 2) {
      CheckInterleaved(folder, first_index, first_bytes, index, expected);
    }
  }
  // With a single deep message it is paired with itself: two handles on the same index must still
  // read independently.
  if (deep_opened == 1)
    CheckInterleaved(folder, first_index, first_bytes, first_index, first_bytes);
  Note("read", read);
  NoteHex("all", all);
  // Closing must null the caller's pointer, so a second close meets null and reports it.
  FUZZ_CHECK(OE_CloseFolder(folder) == tabrix::kOk && folder == nullptr);
  FUZZ_CHECK(OE_CloseFolder(folder) == tabrix::kNullPointer);
}

}  // namespace fuzz_targets
