/*
 * Turns message and attachment indexes into zero-padded file names, with the widths passed in by
 * the caller. The one piece of outside text that can reach a name is an attachment's extension,
 * and only after a strict check.
 */
#include "output/file_names.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace tabrix_cli {

int IndexWidth(std::uint64_t count, int minimum) {
  int digits = 1;
  // The largest index is count - 1: 100000 messages end at 99999 and need 5 digits, 100001 need 6.
  // A count of 0 is treated as index 0, one digit.
  for (std::uint64_t largest = count > 0 ? count - 1 : 0; largest >= 10; largest /= 10) ++digits;
  return std::max(digits, minimum);
}

std::string MessageFileName(std::uint64_t index, int width) {
  char name[48];
  std::snprintf(name, sizeof name, "%0*llu.eml", width, static_cast<unsigned long long>(index));
  return name;
}

std::string AttachmentFileName(std::uint64_t message, std::uint32_t attachment,
                               const std::optional<std::string>& original_name, int message_width,
                               int attachment_width) {
  std::string extension = "bin";
  if (original_name) {
    const std::size_t dot = original_name->rfind('.');
    if (dot != std::string::npos) {
      const std::string candidate = original_name->substr(dot + 1);
      bool plain = !candidate.empty() && candidate.size() <= 8;
      // isalnum follows the current C locale, so the 0x80 bound holds the result to ASCII.
      for (unsigned char c : candidate) plain = plain && std::isalnum(c) && c < 0x80;
      if (plain) {
        extension.clear();
        for (unsigned char c : candidate) extension += static_cast<char>(std::tolower(c));
      }
    }
  }
  char name[64];
  std::snprintf(name, sizeof name, "%0*llu-%0*u.", message_width,
                static_cast<unsigned long long>(message), attachment_width,
                static_cast<unsigned>(attachment));
  return name + extension;
}

}  // namespace tabrix_cli
