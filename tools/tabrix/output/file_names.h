// The names of the files the tool writes: built from indexes only, never
// from anything in a message.
#ifndef TABRIX_TOOLS_TABRIX_OUTPUT_FILE_NAMES_H_
#define TABRIX_TOOLS_TABRIX_OUTPUT_FILE_NAMES_H_

#include <cstdint>
#include <optional>
#include <string>

namespace tabrix_cli {

// Digits that every index below `count` fits in, at least `minimum`: names
// padded to it sort in index order.
int IndexWidth(std::uint64_t count, int minimum);

// "00042.eml": the message's index, never anything from the message, padded
// to `width` digits.
std::string MessageFileName(std::uint64_t index, int width = 5);
// "00042-03.pdf": message and attachment indexes, with the attachment's own
// extension when it is short and plain (letters and digits), else ".bin".
std::string AttachmentFileName(std::uint64_t message, std::uint32_t attachment,
                               const std::optional<std::string>& original_name,
                               int message_width = 5, int attachment_width = 2);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_OUTPUT_FILE_NAMES_H_
