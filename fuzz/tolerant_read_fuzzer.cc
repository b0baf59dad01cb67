// TolerantRead against its model, on a file with random unreadable sectors
// and with the n-th read or seek of a call failing once or for good.
//
// Input: a mask length byte and mask (bit i: sector i unreadable), a call
// count byte, per call 6 bytes (flags, position, count, n), then the file.
#include <cstring>
#include <string>
#include <vector>

#include "folder/folder.h"
#include "platform/file.h"
#include "support/check.h"
#include "support/fault_file.h"
#include "support/input_reader.h"
#include "support/outcome.h"
#include "support/scratch_file.h"
#include "tolerant_read_model.h"

namespace {

using fuzz_targets::CallFaults;
using fuzz_targets::ReadCall;
using fuzz_targets::ReadOutcome;
namespace platform = tabrix::platform;

// A folder that only reads: the reader under test and the file it reads.
class ReadingFolder : public tabrix::FolderBase {
 protected:
  int Scan() override { return tabrix::kOk; }
  int FindPieces(std::uint32_t, tabrix::MessagePieces&) override { return tabrix::kNoSuchMessage; }
};

struct PlannedCall {
  ReadCall call;
  CallFaults faults;
};

PlannedCall Plan(fuzz_support::InputReader& in, std::size_t file_size) {
  PlannedCall p;
  std::uint8_t flags = in.Byte();
  std::uint32_t position = in.U16();
  std::uint32_t count = in.U16() % 20000;
  long n = in.Byte() % 24 + 1;
  if (flags & 1) {
    position = position << 16 | position;  // anywhere in the 32-bit range
  } else {
    position %= static_cast<std::uint32_t>(file_size + 1100);  // near the file
  }
  // Ranges that wrap past 4 GiB are outside what positions can address.
  if (position > 0xFFFFFFFFu - count) position = 0xFFFFFFFFu - count;
  p.call = {position, count};
  switch (flags >> 1 & 7) {
    case 1:
      p.faults.read_n = n;
      break;
    case 2:
      p.faults.read_n = n;
      p.faults.read_persistent = true;
      break;
    case 3:
      p.faults.seek_n = n;
      break;
    case 4:
      p.faults.seek_n = n;
      p.faults.seek_persistent = true;
      break;
    default:
      break;
  }
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz_support::ScratchFile scratch(".dbx");
  fuzz_support::ClearOutcome();
  fuzz_support::InputReader in(data, size);
  std::vector<std::uint8_t> mask(in.Byte() % 17);
  for (auto& m : mask) m = in.Byte();
  std::vector<PlannedCall> calls(in.Byte() % 12 + 1);
  std::vector<std::uint8_t> plan_bytes;
  // The file's size is known only once the plan is read: take the plan's
  // bytes first, fold its positions afterwards.
  for (std::size_t i = 0; i < calls.size() * 6; ++i) plan_bytes.push_back(in.Byte());
  const std::string file(reinterpret_cast<const char*>(in.rest()), in.rest_size());
  fuzz_support::InputReader plan(plan_bytes.data(), plan_bytes.size());
  for (auto& c : calls) c = Plan(plan, file.size());

  std::vector<bool> bad(mask.size() * 8);
  faults::Reset();
  for (std::size_t s = 0; s < bad.size(); ++s) {
    bad[s] = (mask[s / 8] >> (s % 8) & 1) != 0;
    if (bad[s]) faults::MarkUnreadable(scratch.path(), s);
  }
  scratch.Write(in.rest(), in.rest_size());
  platform::HANDLE handle =
      platform::CreateFileA(scratch.path(), platform::GENERIC_READ, platform::FILE_SHARE_READ,
                            nullptr, platform::OPEN_EXISTING, 0, nullptr);
  FUZZ_CHECK(handle != platform::INVALID_HANDLE_VALUE);

  std::vector<unsigned char> buffer;
  for (const PlannedCall& c : calls) {
    // A reader of its own per call: the model knows nothing of sectors an
    // earlier call found unreadable.
    ReadingFolder folder;
    folder.SetFileHandle(handle);
    ReadOutcome want = fuzz_targets::ModelTolerantRead(file, bad, c.call, c.faults);
    FUZZ_CHECK(platform::SeekTo(handle, c.call.position));
    faults::FailNthRead(c.faults.read_n, c.faults.read_persistent);
    faults::FailNthSeek(c.faults.seek_n, c.faults.seek_persistent);
    buffer.assign(c.call.count + 1, 0xA5);
    std::uint32_t got = 0xDEADBEEF;
    int r = folder.TolerantRead(buffer.data(), c.call.count, &got);
    faults::FailNthRead(0);
    faults::FailNthSeek(0);
    fuzz_support::Note("r", r);
    fuzz_support::Note("n", got);

    FUZZ_CHECK(r == want.result);
    FUZZ_CHECK(got == want.bytes_read);
    if (r != tabrix::kCannotSeek) {
      FUZZ_CHECK(std::memcmp(buffer.data(), want.bytes.data(), got) == 0);
    }
    // Never a byte behind the range.
    FUZZ_CHECK(buffer[c.call.count] == 0xA5);
    if (want.position_known) {
      std::uint32_t now = 0;
      FUZZ_CHECK(platform::CurrentPosition(handle, &now));
      FUZZ_CHECK(now == static_cast<std::uint32_t>(want.position));
    }
    folder.SetFileHandle(platform::INVALID_HANDLE_VALUE);
  }

  // One reader for all calls, on the unreadable sectors alone: the same
  // bytes as a fresh reader gives, and each unreadable sector fails at most
  // twice (the larger read that finds it, and its own).
  {
    ReadingFolder folder;
    folder.SetFileHandle(handle);
    long failed_before = faults::FailedReads();
    std::vector<bool> touched(bad.size());
    for (const PlannedCall& c : calls) {
      ReadOutcome want = fuzz_targets::ModelTolerantRead(file, bad, c.call, {});
      FUZZ_CHECK(platform::SeekTo(handle, c.call.position));
      buffer.assign(c.call.count + 1, 0xA5);
      std::uint32_t got = 0;
      folder.TolerantRead(buffer.data(), c.call.count, &got);
      FUZZ_CHECK(got == want.bytes_read);
      FUZZ_CHECK(std::memcmp(buffer.data(), want.bytes.data(), got) == 0);
      for (std::uint64_t s = c.call.position / 512;
           c.call.count != 0 && s <= (std::uint64_t{c.call.position} + c.call.count - 1) / 512 &&
           s < touched.size();
           ++s) {
        if (bad[s]) touched[s] = true;
      }
    }
    long touched_count = 0;
    for (bool t : touched) touched_count += t ? 1 : 0;
    FUZZ_CHECK(faults::FailedReads() - failed_before <= 2 * touched_count);
    folder.SetFileHandle(platform::INVALID_HANDLE_VALUE);
  }
  platform::CloseHandle(handle);
  faults::Reset();
  return 0;
}
