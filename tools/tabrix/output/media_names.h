// The names a folder found on a disk is written under: its partition, then
// its path in the file system (deleted ones marked), carved groups by where
// they lie. Names from a disk are hostile input: each component is made one
// safe directory entry as it is finally written, after the folder extension
// is cut and every suffix is added, and made unique in the run.
#ifndef TABRIX_TOOLS_TABRIX_OUTPUT_MEDIA_NAMES_H_
#define TABRIX_TOOLS_TABRIX_OUTPUT_MEDIA_NAMES_H_

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tabrix_cli {

// One directory entry: control characters, '/' and '\' become '_', "",
// "." and ".." get a leading '_', and it is cut to at most `limit` bytes,
// never inside a UTF-8 sequence.
std::string SafeComponent(const std::string& name, std::size_t limit = 255);

// Where a folder lies on the media.
struct MediaPlace {
  std::string image;      // given only when the run reads several images
  std::string partition;  // "p1", "disk"
  std::optional<std::string> path;  // in its file system; none when carved
  bool deleted = false;
  bool carved = false;
  std::uint64_t carved_at = 0;
};

// The components of the folder's output name, each safe.
std::vector<std::string> MediaFolderName(const MediaPlace& place);

// Names handed out in a run: a name already given gets " (2)", " (3)"...
// on its last component, cut first so that the result stays one entry, and
// checked free itself.
class UniqueNames {
 public:
  std::vector<std::string> Take(std::vector<std::string> name);

 private:
  std::set<std::string> taken_;
};

// "a/b/c".
std::string JoinedName(const std::vector<std::string>& parts);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_OUTPUT_MEDIA_NAMES_H_
