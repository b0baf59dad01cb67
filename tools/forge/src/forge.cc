// One forge run: write the folder through a sink, damage it, then work out
// from the finished image what a recovery finds.
#include "forge/forge.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>

#include "build.h"
#include "damage.h"
#include "dbx_format.h"
#include "recover.h"
#include "sink.h"

namespace forge {
namespace {

// 2^31 - 1, one byte short of 2 GiB.
constexpr std::uint64_t kLimit = 0x7FFFFFFF;

// Runs before the first write, so rejected options leave the sink untouched.
void Validate(const Options& o) {
  if (o.fragmentation < 0 || o.fragmentation > 1)
    throw std::invalid_argument("fragmentation must lie in 0..1");
  if (o.carve_drop && o.carve_junk)
    throw std::invalid_argument("a carved copy either drops bytes or gains junk, not both");
  if (o.target_size > kLimit) throw std::invalid_argument("target size must stay below 2 GiB");
  if (o.carve_junk > kLimit / 2) throw std::invalid_argument("too much junk in front");
}

// The file, read-only in memory for as long as the object lives.
class MappedFile {
 public:
  explicit MappedFile(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
    struct stat st;
    if (::fstat(fd_, &st) != 0) throw std::runtime_error("cannot stat " + path);
    size_ = static_cast<std::size_t>(st.st_size);
    // mmap refuses a length of 0, so an empty file stays unmapped and view() returns an empty
    // view.
    if (size_) {
      void* p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
      if (p == MAP_FAILED)
        throw std::runtime_error("cannot map " + path + ": " + std::strerror(errno));
      data_ = static_cast<const char*>(p);
      ::madvise(p, size_, MADV_SEQUENTIAL);
    }
  }
  ~MappedFile() {
    if (data_) ::munmap(const_cast<char*>(data_), size_);
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would unmap and close the same mapping and descriptor a second time.
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  std::string_view view() const { return {data_ ? data_ : "", size_}; }

 private:
  int fd_ = -1;
  const char* data_ = nullptr;
  std::size_t size_ = 0;
};

// Turns sector numbers into byte ranges, joining neighbours and clipping the last one to the file.
// Sectors 2, 3 and 5 of a 2700-byte file give 1024 + 1024 and 2560 + 140. The numbers must ascend,
// since the first one behind the end stops the loop.
std::vector<Segment> SectorRanges(const std::vector<std::uint32_t>& sectors, std::uint64_t size) {
  std::vector<Segment> out;
  for (std::uint32_t s : sectors) {
    const std::uint64_t a = std::uint64_t{s} * 512;
    if (a >= size) break;
    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(512, size - a));
    if (!out.empty() && out.back().offset + out.back().length == a)
      out.back().length += n;
    else
      out.push_back({static_cast<std::uint32_t>(a), n});
  }
  return out;
}

// The scan of a file's bytes, kept for the recoveries with and without
// unreadable sectors.
class Recovery {
 public:
  // Scans once for the structure the folder kind uses; each Run reuses the result. Layout and
  // bytes are only referenced and have to outlive the object.
  Recovery(Kind kind, const Layout& layout, std::string_view bytes)
      : kind_(kind), layout_(layout), bytes_(bytes) {
    if (kind == Kind::dbx)
      headers_ = ScanBlockHeaders(bytes);
    else
      markers_ = ScanMarkers(bytes);
  }
  // `earlier` is null for a first recovery; Forge passes the messages found without unreadable
  // sectors when it runs again with them.
  std::vector<Recovered> Run(const std::vector<std::uint32_t>& unreadable,
                             const std::vector<Recovered>* earlier) const {
    const Image image(bytes_, unreadable);
    return kind_ == Kind::dbx ? RecoverDbx(layout_, image, headers_, earlier)
                              : RecoverMbx(layout_, image, markers_, earlier);
  }

 private:
  Kind kind_;
  const Layout& layout_;
  std::string_view bytes_;
  std::vector<BlockHeader> headers_;
  std::vector<std::uint32_t> markers_;
};

// Sectors of the final file that hold message data (.dbx: data blocks ever
// used; .mbx: records), inside its first `kept` bytes: where damage matters.
std::vector<std::uint32_t> DataSectors(Kind kind, const Built& b, std::int64_t shift,
                                       std::uint64_t kept) {
  std::vector<std::uint32_t> out;
  // Adds the sectors that [from, to) touches, clipped to the kept file, because a negative shift
  // can move data in front of offset 0. Only numbers above the last one are added, so the list
  // ascends and a sector shared by two adjacent blocks appears once.
  auto add = [&](std::int64_t from, std::int64_t to) {
    from = std::max<std::int64_t>(from, 0);
    to = std::min<std::int64_t>(to, static_cast<std::int64_t>(kept));
    for (std::int64_t s = from / 512; s * 512 < to; ++s)
      if (out.empty() || out.back() < s) out.push_back(static_cast<std::uint32_t>(s));
  };
  if (kind == Kind::dbx) {
    for (const auto& block : b.blocks)
      add(std::int64_t{block.position} + shift,
          std::int64_t{block.position} + shift + dbx::kBlockSize);
  } else {
    add(0x54 + shift, static_cast<std::int64_t>(b.used_size) + shift);
  }
  return out;
}

// Builds, damages and then examines one folder. The order matters: sectors can be picked only when
// the builder has reported where its data lies, and finished() may be called only after the last
// write and resize, since its view must show the final bytes.
Manifest Forge(const Options& o, Sink& sink, const std::function<std::string_view()>& finished) {
  Validate(o);
  Manifest m;
  m.kind = o.kind;
  m.seed = o.seed;
  // Distance from a position in the built folder to its place in the final file: dropping 1000
  // bytes gives -1000, so a block built at 5000 ends up at 4000.
  const std::int64_t shift = std::int64_t{o.carve_junk} - std::int64_t{o.carve_drop};
  // All damage draws come from this one generator in a fixed order (junk, zeroed, garbage,
  // overwriting, unreadable). Reordering them changes the output for a given seed.
  Rng damage_rng(o.seed, Stream::damage);
  if (o.carve_junk) {
    std::string junk(o.carve_junk, '\0');
    damage_rng.Fill(&junk[0], junk.size());
    sink.Write(0, junk.data(), junk.size());
  }

  MessageSupply supply(o);
  ShiftedSink out(sink, shift);
  Built b = o.kind == Kind::dbx ? BuildDbx(o, supply, out) : BuildMbx(o, supply, out);
  // Dropping more bytes than the folder has leaves an empty file, not a negative size.
  const std::uint64_t full = static_cast<std::uint64_t>(
      std::max<std::int64_t>(0, static_cast<std::int64_t>(b.size) + shift));
  sink.Resize(full);

  // Damage lands where the folder keeps its data, not in its reserve.
  const std::uint64_t cut = std::min<std::uint64_t>(o.truncate, full);
  // cut is clamped to full, so this cannot wrap. Candidates are taken from the kept part only, so
  // that no damage is spent on bytes that truncation removes.
  const std::uint64_t kept = full - cut;
  const std::vector<std::uint32_t> candidates = DataSectors(o.kind, b, shift, kept);
  m.damage.zeroed_sectors = PickSectors(damage_rng, candidates, o.zero_sectors, o.zero_at, {});
  m.damage.garbage_sectors =
      PickSectors(damage_rng, candidates, o.garbage_sectors, o.garbage_at, m.damage.zeroed_sectors);
  OverwriteSectors(sink, m.damage.zeroed_sectors, false, damage_rng);
  OverwriteSectors(sink, m.damage.garbage_sectors, true, damage_rng);
  if (cut) sink.Resize(kept);
  // The unreadable pick is handed both earlier lists, as the garbage pick was handed the zeroed
  // one.
  std::vector<std::uint32_t> taken = m.damage.zeroed_sectors;
  taken.insert(taken.end(), m.damage.garbage_sectors.begin(), m.damage.garbage_sectors.end());
  m.unreadable_sectors = PickSectors(damage_rng, candidates, o.unreadable, o.unreadable_at, taken);

  m.damage.carve_drop = o.carve_drop;
  m.damage.carve_junk = o.carve_junk;
  m.damage.size_before_truncation = full;
  m.damage.truncated = cut;
  m.damage.used_size = b.used_size;
  m.damage.reserve = b.size - b.used_size;
  m.file_size = kept;

  m.layout.shift = shift;
  // Moved out only now, because DataSectors above still needed b.blocks.
  m.layout.blocks = std::move(b.blocks);
  m.layout.markers = std::move(b.markers);
  m.layout.zeroed = SectorRanges(m.damage.zeroed_sectors, kept);

  const std::string_view bytes = finished();
  const Recovery recovery(o.kind, m.layout, bytes);
  m.messages = recovery.Run({}, nullptr);
  m.sources = std::move(b.sources);
  // Sources were recorded at unshifted positions; they must be moved to final file offsets before
  // they are matched against the recovered messages.
  for (auto& s : m.sources) s.offset += shift;
  MatchSources(o.kind, m.sources, m.messages, Image(bytes, {}));
  if (!m.unreadable_sectors.empty())
    m.unreadable_messages = recovery.Run(m.unreadable_sectors, &m.messages);
  return m;
}

}  // namespace

// `mapped` lives outside the callback because Forge goes on using the view after the callback has
// returned. The sink is closed before the file is mapped, and the manifest goes to `path` with
// .json appended.
Manifest write_folder(const Options& options, const std::string& path) {
  FileSink sink(path);
  std::unique_ptr<MappedFile> mapped;
  Manifest m = Forge(options, sink, [&] {
    sink.Close();
    mapped = std::make_unique<MappedFile>(path);
    return mapped->view();
  });
  write_manifest_json(m, path + ".json");
  return m;
}

Forged forge_in_memory(const Options& options) {
  Forged f;
  MemorySink sink(f.bytes);
  // The view is taken when the callback runs, after the last resize; one taken earlier could point
  // to storage the string has since given up.
  f.manifest = Forge(options, sink, [&] { return std::string_view(f.bytes); });
  return f;
}

// The manifest's layout holds offsets into the final file, so `image` has to be the file that
// manifest describes.
std::vector<Recovered> recover(const Manifest& manifest, std::string_view image,
                               const std::vector<std::uint32_t>& unreadable_sectors) {
  return Recovery(manifest.kind, manifest.layout, image).Run(unreadable_sectors, nullptr);
}

// Joins the message's segments in order. Parts in unreadable sectors or behind the end of the
// image come out as zeros, so the length is the sum of the segment lengths whatever the damage.
std::string expected_bytes(const Recovered& m, std::string_view image,
                           const std::vector<std::uint32_t>& unreadable_sectors) {
  const Image im(image, unreadable_sectors);
  std::string out;
  for (const Segment& s : m.segments) {
    const std::size_t at = out.size();
    out.resize(at + s.length);
    im.Read(s.offset, s.length, &out[at]);
  }
  return out;
}

std::map<std::uint32_t, std::vector<std::uint32_t>> block_chains(const Layout& layout) {
  std::map<std::uint32_t, std::vector<std::uint32_t>> chains;
  for (const Layout::Block& b : layout.blocks) {
    std::vector<std::uint32_t>& c = chains[b.owner];
    // Blocks may come in any order: if index 2 arrives first, the chain becomes {0, 0, position},
    // and an index that never arrives keeps its 0. If an index repeats, the last block wins.
    if (c.size() <= b.index) c.resize(b.index + 1);
    c[b.index] = b.position;
  }
  return chains;
}

// Works on its own copy of the image. Sectors need no order here: those behind the end are passed
// over, and a partial last sector is cleared up to the end.
std::string zero_sectors(std::string image, const std::vector<std::uint32_t>& sectors) {
  for (std::uint32_t s : sectors) {
    const std::uint64_t at = std::uint64_t{s} * 512;
    if (at < image.size())
      std::memset(&image[at], 0, std::min<std::uint64_t>(512, image.size() - at));
  }
  return image;
}

}  // namespace forge
