// The words, names and texts that generated messages are made of.
#ifndef TABRIX_TOOLS_FORGE_CORPUS_H_
#define TABRIX_TOOLS_FORGE_CORPUS_H_

#include <cstddef>

namespace forge {

struct CharsetText {
  const char* charset;
  const char* bytes;  // in that charset
  const char* utf8;   // the same text in UTF-8
};

struct AttachmentKind {
  const char* type;  // Content-Type
  const char* extension;
  const char* magic;  // first bytes of such a file
  std::size_t magic_length;
};

extern const char* const kFirstNames[];
extern const std::size_t kFirstNameCount;
extern const char* const kLastNames[];
extern const std::size_t kLastNameCount;
extern const char* const kDomains[];
extern const std::size_t kDomainCount;
extern const char* const kWords[];
extern const std::size_t kWordCount;
extern const char* const kSubjects[];
extern const std::size_t kSubjectCount;
extern const char* const kMailers[];
extern const std::size_t kMailerCount;
extern const char* const kFileStems[];  // UTF-8
extern const std::size_t kFileStemCount;
extern const CharsetText kCharsetTexts[];
extern const std::size_t kCharsetTextCount;
extern const CharsetText kNamesInCharsets[];  // display names
extern const std::size_t kNamesInCharsetsCount;
extern const AttachmentKind kAttachmentKinds[];
extern const std::size_t kAttachmentKindCount;

}  // namespace forge

#endif  // TABRIX_TOOLS_FORGE_CORPUS_H_
