// Where a folder is written: a file (written in place with pwrite, so a large
// folder never has to fit in memory) or a string. Offsets are those of the
// final file; ShiftedSink maps the writer's own offsets onto them for carved
// copies.
#ifndef TABRIX_TOOLS_FORGE_SINK_H_
#define TABRIX_TOOLS_FORGE_SINK_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace forge {

class Sink {
 public:
  virtual ~Sink() = default;
  // Writes n bytes at offset at; the file grows as needed, with zeros.
  virtual void Write(std::uint64_t at, const char* data, std::size_t n) = 0;
  // Sets the size: cuts, or grows with zeros.
  virtual void Resize(std::uint64_t size) = 0;
  virtual std::uint64_t Size() const = 0;
};

class FileSink : public Sink {
 public:
  explicit FileSink(const std::string& path);  // creates or empties the file
  ~FileSink() override;
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;
  void Write(std::uint64_t at, const char* data, std::size_t n) override;
  void Resize(std::uint64_t size) override;
  std::uint64_t Size() const override { return size_; }
  void Close();  // reports a failed close

 private:
  std::string path_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

class MemorySink : public Sink {
 public:
  explicit MemorySink(std::string& bytes) : bytes_(bytes) { bytes_.clear(); }
  void Write(std::uint64_t at, const char* data, std::size_t n) override;
  void Resize(std::uint64_t size) override { bytes_.resize(size); }
  std::uint64_t Size() const override { return bytes_.size(); }

 private:
  std::string& bytes_;
};

// Writes at offset + shift; what would land before offset 0 is dropped.
class ShiftedSink {
 public:
  ShiftedSink(Sink& out, std::int64_t shift) : out_(out), shift_(shift) {}
  void Write(std::uint64_t at, const char* data, std::size_t n);
  void Write(std::uint64_t at, const std::string& s) { Write(at, s.data(), s.size()); }
  std::int64_t shift() const { return shift_; }

 private:
  Sink& out_;
  std::int64_t shift_;
};

}  // namespace forge

#endif  // TABRIX_TOOLS_FORGE_SINK_H_
