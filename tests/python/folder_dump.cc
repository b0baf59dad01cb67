// Prints what the C++ interface gives for a folder, as JSON, for the Python
// module's tests to compare with; with --time, how long opening it and
// reading every message took, for the Python benchmark.
//
//   folder_dump [--kind dbx|mbx] [--rejoin] [--time] PATH
//
// Exit codes: 0 done, 1 the folder could not be opened or read, 2 usage.
#include <nettle/sha2.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "tabrix/recovery.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string Sha256(const std::vector<unsigned char>& bytes) {
  sha256_ctx ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, bytes.size(), bytes.data());
  unsigned char digest[SHA256_DIGEST_SIZE];
  sha256_digest(&ctx, sizeof digest, digest);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : digest) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

const char* CodeName(tabrix::ErrorCode code) {
  switch (code) {
    case tabrix::ErrorCode::kOk: return "ok";
    case tabrix::ErrorCode::kCannotOpen: return "cannot open";
    case tabrix::ErrorCode::kNotAFolder: return "not a folder";
    case tabrix::ErrorCode::kNoMemory: return "no memory";
    case tabrix::ErrorCode::kCannotRead: return "cannot read";
    case tabrix::ErrorCode::kCancelled: return "cancelled";
    case tabrix::ErrorCode::kOutsideMessage: return "outside message";
    case tabrix::ErrorCode::kInvalidArgument: return "invalid argument";
  }
  return "?";
}

int Fail(const tabrix::Status& status) {
  std::cout << nlohmann::json{{"error", CodeName(status.code())}, {"words", status.words()}}
            << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  tabrix::OpenOptions options;
  bool time = false;
  std::string path;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--time") {
      time = true;
    } else if (arg == "--rejoin") {
      options.rejoin = true;
    } else if (arg == "--kind" && i + 1 < argc) {
      const std::string kind = argv[++i];
      options.kind = kind == "dbx" ? tabrix::FolderKind::kDbx : tabrix::FolderKind::kMbx;
    } else if (path.empty()) {
      path = arg;
    } else {
      std::cerr << "usage: folder_dump [--kind dbx|mbx] [--rejoin] [--time] PATH\n";
      return 2;
    }
  }
  if (path.empty()) {
    std::cerr << "usage: folder_dump [--kind dbx|mbx] [--rejoin] [--time] PATH\n";
    return 2;
  }

  const Clock::time_point start = Clock::now();
  tabrix::Result<tabrix::Folder> folder = tabrix::Folder::Open(path, options);
  if (!folder.ok()) return Fail(folder.status());
  const Clock::time_point scanned = Clock::now();

  if (time) {
    std::uint64_t bytes = 0;
    for (const tabrix::Message& m : *folder) {
      tabrix::Result<std::vector<unsigned char>> data = m.Data();
      if (!data.ok()) return Fail(data.status());
      bytes += data->size();
    }
    const Clock::time_point read = Clock::now();
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    std::cout << nlohmann::json{{"scan_seconds", seconds(scanned - start)},
                                {"read_seconds", seconds(read - scanned)},
                                {"messages", folder->size()},
                                {"bytes", bytes}}
              << "\n";
    return 0;
  }

  const tabrix::ScanSummary& s = folder->summary();
  nlohmann::json out{{"kind", tabrix::KindName(folder->kind())},
                     {"summary",
                      {{"kind", tabrix::KindName(s.kind)},
                       {"kind_from_magic", s.kind_from_magic},
                       {"source_size", s.source_size},
                       {"scanned", s.scanned},
                       {"blocks", s.blocks},
                       {"messages", s.messages},
                       {"fragments", s.fragments},
                       {"bound_reached", s.bound_reached},
                       {"rejoined", s.rejoined}}}};
  nlohmann::json messages = nlohmann::json::array();
  for (const tabrix::Message& m : *folder) {
    tabrix::Result<std::vector<unsigned char>> data = m.Data();
    if (!data.ok()) return Fail(data.status());
    nlohmann::json segments = nlohmann::json::array();
    for (const tabrix::Segment& seg : m.segments()) {
      const nlohmann::json offset =
          seg.offset == tabrix::Segment::kNoOffset ? nlohmann::json() : nlohmann::json(seg.offset);
      segments.push_back({offset, seg.length});
    }
    nlohmann::json damage = nlohmann::json::array();
    for (const tabrix::Damage& d : m.damage())
      damage.push_back({d.position, d.length, tabrix::CauseName(d.cause), d.known});
    messages.push_back({{"index", m.index()},
                        {"kind", tabrix::KindName(m.kind())},
                        {"size", m.size()},
                        {"padding", m.padding()},
                        {"sha256", Sha256(*data)},
                        {"segments", segments},
                        {"damage", damage},
                        {"rejoined_into", m.rejoined_into() == tabrix::Message::kNotRejoined
                                              ? nlohmann::json()
                                              : nlohmann::json(m.rejoined_into())}});
  }
  out["messages"] = messages;
  std::cout << out << "\n";
  return 0;
}
