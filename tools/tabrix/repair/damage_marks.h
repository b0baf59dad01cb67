// What came back damaged in a message, as the tool reports it: the marks
// the library gives (known: unreadable sectors, a deleted message's
// overwritten bytes, a cut chain, bytes past the file's end; inferred: zero
// runs, a freed chain's unknown length), read as mail: zeros that end a
// record past its padding are damage too, and zeros in a deleted message's
// last block are that block's unused end. And the short words of the
// DAMAGE column.
#ifndef TABRIX_TOOLS_TABRIX_REPAIR_DAMAGE_MARKS_H_
#define TABRIX_TOOLS_TABRIX_REPAIR_DAMAGE_MARKS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tabrix/recovery.h"

namespace tabrix_cli {

// Mail text holds no zero bytes, and binary parts travel encoded; a run
// this long is what an unreadable or zeroed sector left.
constexpr std::uint64_t kZeroRunMinimum = 64;

// The marks of a message whose bytes are `bytes`, from the library's
// `marks` (ordered by position). `freed_blocks`: recovered from freed
// blocks (a deleted message).
std::vector<tabrix::Damage> ReadDamage(std::vector<tabrix::Damage> marks, std::string_view bytes,
                                       bool freed_blocks);

// Bytes that marks of one cause cover.
std::uint64_t MarkedBytes(const std::vector<tabrix::Damage>& marks, tabrix::DamageCause cause);
// Bytes the message lost and holds zeros for: zero runs, unreadable
// sectors, bytes past the file's end, a lost block between rejoined pieces.
std::uint64_t LostBytes(const std::vector<tabrix::Damage>& marks);
// Whether a mark stands for lost bytes held as zeros.
bool MarksLostBytes(const tabrix::Damage& mark);

// What the marks say beyond a deleted message's lost 4 bytes per 512, a
// phrase each, in this order: "zeros 444 B", "unreadable 1024 B", "past the
// end 12 B", "rejoined (512 B lost)", "cut" (the chain's next block is
// lost), and with a cut `unclosed_mime` adds "no closing MIME boundary".
// A missing closing boundary alone says nothing: sound mail lacks it too.
std::vector<std::string> DamagePhrases(const std::vector<tabrix::Damage>& marks,
                                       bool unclosed_mime = false);

// "whole", "zeros 444 B", "4 B per 512 lost", "4/512 lost, zeros 2 KiB",
// "unreadable 1024 B", "past the end 12 B", "zeros 456 B, cut": short
// enough for a column.
std::string DamageText(const std::vector<tabrix::Damage>& marks, bool unclosed_mime = false);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_REPAIR_DAMAGE_MARKS_H_
