#include "output/dfxml_printer.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include "mail/mail_date.h"
#include "output/file_names.h"
#include "output/xml_text.h"

namespace tabrix_cli {
namespace {

std::string Element(const std::string& name, const std::string& value) {
  return "<" + name + ">" + XmlText(value) + "</" + name + ">";
}

std::string Digest(const char* type, const std::string& hex) {
  return std::string("<hashdigest type='") + type + "'>" + XmlText(hex) + "</hashdigest>";
}

// The walker numbers partitions from 1, a disk without a table as 1 too.
std::string PartitionNumber(const std::string& partition) {
  if (partition.size() > 1 && partition[0] == 'p' &&
      partition.find_first_not_of("0123456789", 1) == std::string::npos) {
    return partition.substr(1);
  }
  return "1";
}

std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

std::string CommandLine(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

}  // namespace

DfxmlPrinter::~DfxmlPrinter() {
  if (file_ != nullptr) std::fclose(file_);
}

bool DfxmlPrinter::Open(const std::string& path, std::string* error) {
  path_ = path;
  file_ = std::fopen(path.c_str(), "we");
  if (file_ == nullptr) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

void DfxmlPrinter::Put(const std::string& text) {
  if (file_ == nullptr || failed_) return;
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) failed_ = true;
}

void DfxmlPrinter::Head() {
  if (head_) return;
  head_ = true;
  Put("<?xml version='1.0' encoding='UTF-8'?>\n"
      "<dfxml\n"
      "  xmlns='http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML'\n"
      "  xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance'\n"
      "  xmlns:dc='http://purl.org/dc/elements/1.1/'\n"
      "  version='1.0'>\n"
      "  <metadata>\n"
      "    <dc:type>Disk Image</dc:type>\n"
      "  </metadata>\n"
      "  <creator version='1.0'>\n"
      "    " +
      Element("program", facts_->Program()) +
      "\n"
      "    " +
      Element("version", facts_->Version()) +
      "\n"
      "    <execution_environment>\n"
      "      " +
      Element("command_line", CommandLine(facts_->CommandLine())) +
      "\n"
      "      " +
      Element("start_time", UtcNow()) +
      "\n"
      "    </execution_environment>\n"
      "  </creator>\n");
  for (const MediaImageFacts& image : facts_->Images()) {
    std::string s = "  <source>\n    " + Element("image_filename", image.path) + "\n    " +
                    Element("image_size", std::to_string(image.size)) + "\n";
    if (image.md5) s += "    " + Digest("md5", *image.md5) + "\n";
    if (image.sha1) s += "    " + Digest("sha1", *image.sha1) + "\n";
    if (image.sha256) s += "    " + Digest("sha256", *image.sha256) + "\n";
    for (const auto& [name, value] : image.case_facts) s += "    " + Element(name, value) + "\n";
    Put(s + "  </source>\n");
  }
}

void DfxmlPrinter::BeginFolder(const RunReport& report, bool, std::uint64_t) {
  Head();
  name_ = report.folder;
  folder_ = facts_->FolderFacts(name_);
  // Messages are grouped by the file system they lie in, as the walker
  // groups its files.
  if (volume_ && *volume_ == folder_.partition_offset) return;
  if (volume_) Put("  </volume>\n");
  volume_ = folder_.partition_offset;
  Put("  <volume offset='" + std::to_string(*volume_) + "'>\n    " +
      Element("partition_offset", std::to_string(*volume_)) + "\n");
}

void DfxmlPrinter::Entry(const ReportEntry& entry) {
  const MessageRecord& record = entry.record;
  if (record.state != RecordState::kMail || !record.opened()) return;
  const MediaMessageFacts m = facts_->MessageFacts(name_, entry, true);
  std::uint64_t size = 0;
  for (const MediaRun& r : m.runs) size += r.length;
  const std::string folder = folder_.path.value_or(folder_.name);
  const bool alloc =
      !folder_.deleted && !folder_.carved && record.kind != tabrix::MessageKind::kFreedBlocks;
  std::string s = "    <fileobject>\n";
  if (folder_.inode) {
    s += "      <parent_object>\n        " + Element("inode", std::to_string(*folder_.inode)) +
         "\n      </parent_object>\n";
  }
  s += "      " + Element("filename", folder + "/" + MessageFileName(record.summary.index)) + "\n";
  s += "      " + Element("partition", PartitionNumber(folder_.partition)) + "\n";
  s += "      " + Element("id", std::to_string(next_id_++)) + "\n";
  s += "      <name_type>r</name_type>\n";
  s += "      " + Element("filesize", std::to_string(size)) + "\n";
  s += std::string("      <alloc>") + (alloc ? "1" : "0") + "</alloc>\n";
  s += "      <used>1</used>\n";
  if (record.summary.date) {
    if (auto iso = IsoDate(MailDate{record.summary.date->when.unix_time, 0})) {
      s += "      " + Element("mtime", *iso) + "\n";
    }
  }
  s += "      <byte_runs>\n";
  for (const MediaRun& r : m.runs) {
    s += "       <byte_run file_offset='" + std::to_string(r.file_offset) + "'";
    if (r.image_offset) {
      s += " fs_offset='" + std::to_string(*r.image_offset - folder_.partition_offset) +
           "' img_offset='" + std::to_string(*r.image_offset) + "'";
    } else {
      // Bytes that lie nowhere on the media read as zeros.
      s += " fill='0'";
    }
    s += " len='" + std::to_string(r.length) + "'/>\n";
  }
  s += "      </byte_runs>\n";
  if (m.md5) s += "      " + Digest("md5", *m.md5) + "\n";
  if (m.sha1) s += "      " + Digest("sha1", *m.sha1) + "\n";
  if (!record.sha256.empty()) s += "      " + Digest("sha256", record.sha256) + "\n";
  Put(s + "    </fileobject>\n");
}

void DfxmlPrinter::EndFolder(const RunReport&) {}

void DfxmlPrinter::End(const RunEnd&) {
  Head();
  if (volume_) Put("  </volume>\n");
  volume_.reset();
  Put("</dfxml>\n");
}

bool DfxmlPrinter::Close(std::string* error) {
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
