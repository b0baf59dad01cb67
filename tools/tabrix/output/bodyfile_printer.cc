#include "output/bodyfile_printer.h"

#include <cerrno>
#include <cstring>

#include "output/file_names.h"

namespace tabrix_cli {
namespace {

// A field never holds the separator or breaks the line.
std::string Field(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '|' || u < 32 || u == 127) c = '_';
  }
  return out;
}

std::string Seconds(const std::optional<std::int64_t>& t) {
  return t && *t > 0 ? std::to_string(*t) : "0";
}

}  // namespace

std::string BodyfileLine(const ReportEntry& entry, const MediaFolderFacts& folder) {
  const MessageSummary& s = entry.record.summary;
  std::optional<std::int64_t> written, received;
  if (s.date && s.date->source == DateSource::kDate) written = s.date->when.unix_time;
  if (s.received) received = s.received->unix_time;
  if (!written) written = folder.modified;
  if (!received) received = folder.created;
  std::string name = folder.path.value_or(folder.name) + "/" + MessageFileName(s.index);
  if (s.subject) name += " (" + *s.subject + ")";
  return "0|" + Field(name) + "|" + (folder.inode ? std::to_string(*folder.inode) : "0") +
         "|r/r---------|0|0|" + std::to_string(s.size) + "|" + Seconds(folder.accessed) + "|" +
         Seconds(written) + "|" + Seconds(folder.changed) + "|" + Seconds(received);
}

BodyfilePrinter::~BodyfilePrinter() {
  if (file_ != nullptr) std::fclose(file_);
}

bool BodyfilePrinter::Open(const std::string& path, std::string* error) {
  path_ = path;
  file_ = std::fopen(path.c_str(), "we");
  if (file_ == nullptr) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

void BodyfilePrinter::BeginFolder(const RunReport& report, bool, std::uint64_t) {
  folder_ = facts_->FolderFacts(report.folder);
}

void BodyfilePrinter::Entry(const ReportEntry& entry) {
  if (file_ == nullptr || failed_) return;
  if (entry.record.state != RecordState::kMail || !entry.record.opened()) return;
  const std::string line = BodyfileLine(entry, folder_) + "\n";
  if (std::fwrite(line.data(), 1, line.size(), file_) != line.size()) failed_ = true;
}

bool BodyfilePrinter::Close(std::string* error) {
  if (file_ == nullptr) return true;
  const bool flushed = std::fflush(file_) == 0;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (failed_ || !flushed || !closed) {
    *error = path_ + ": could not be written in full";
    return false;
  }
  return true;
}

}  // namespace tabrix_cli
