// The library's side of CFolderMessage: building a message from its pieces,
// parsing it, and what the MIME wrappers need of it. Hosts see none of this.
#ifndef TABRIX_SRC_MESSAGE_MESSAGE_ACCESS_H_
#define TABRIX_SRC_MESSAGE_MESSAGE_ACCESS_H_

#include <cstdint>

#include "platform/folder_file.h"
#include "tabrix/tabrix.h"

namespace tabrix {

class MessageAccess {
 public:
  // Construction, right after creation, in this order.
  static void SetFolder(CFolderMessage& m, CTabrixFolder* folder) { m.folder_ = folder; }
  // One segment per element, at increasing logical starts. Zero-length
  // segments and those starting at or past the largest size are not
  // stored. May throw std::bad_alloc.
  static void SetSegments(CFolderMessage& m, const std::uint32_t* file_offsets,
                          const std::uint32_t* lengths, std::uint32_t count);
  static void SetSize(CFolderMessage& m, std::uint32_t size) { m.total_size_ = size; }
  // The folder's file, through which the message reads; not owned.
  static void SetFile(CFolderMessage& m, platform::FolderFile* file) { m.file_ = file; }

  // Parses the message through the MIME library: 0, -2 or -6.
  static int Parse(CFolderMessage& m);
  // For embedded messages only: adopt an already parsed message.
  static void SetParsedMessage(CFolderMessage& m, CMIMEMessage* parsed) { m.parsed_ = parsed; }
  // The MIME library's parsed message, or null while unparsed.
  static CMIMEMessage* ParsedMessage(const CFolderMessage& m) { return m.parsed_; }
};

}  // namespace tabrix

#endif  // TABRIX_SRC_MESSAGE_MESSAGE_ACCESS_H_
