// Text from a disk in an XML document: every value is hostile input.
#ifndef TABRIX_TOOLS_TABRIX_OUTPUT_XML_TEXT_H_
#define TABRIX_TOOLS_TABRIX_OUTPUT_XML_TEXT_H_

#include <string>
#include <string_view>

namespace tabrix_cli {

// `text` as XML 1.0 character data or an attribute value: & < > ' "
// escaped, bytes that are not UTF-8 and characters XML cannot carry at all
// (controls but tab, line feed and carriage return; U+FFFE, U+FFFF) as
// U+FFFD.
std::string XmlText(std::string_view text);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_OUTPUT_XML_TEXT_H_
