#pragma once
// UTF-8 as the program checks it: paths shown to people and the lines of a list file.

#include <cstddef>
#include <cstdint>

namespace tavimo {

// How many bytes the character that starts with lead takes: 1 below 0x80, 2 for 0xC0..0xDF,
// 3 for 0xE0..0xEF, 4 for 0xF0..0xF7; 0 for a continuation byte or 0xF8..0xFF.
std::size_t utf8LengthFromLead(std::uint8_t lead);

// Whether the length bytes (2, 3 or 4, as their lead byte asks) form one valid character:
// continuation bytes after the lead, no overlong form, no surrogate, nothing above U+10FFFF.
bool isValidUtf8Sequence(const std::uint8_t* bytes, std::size_t length);

}  // namespace tavimo
