/*
 * Classifies a lead byte by its range, and decodes a whole sequence to check its value.
 */
#include "system/utf8.h"

namespace tavimo {

std::size_t utf8LengthFromLead(std::uint8_t lead)
{
    if (lead < 0x80)
        return 1;
    if (lead < 0xC0)
        return 0;
    if (lead < 0xE0)
        return 2;
    if (lead < 0xF0)
        return 3;
    return lead < 0xF8 ? 4 : 0;
}

bool isValidUtf8Sequence(const std::uint8_t* bytes, std::size_t length)
{
    // Keeps the lead's payload bits: the mask is 0x1F, 0x0F or 0x07 for length 2, 3 or 4. C3 A4
    // gives 3, then 0xE4.
    std::uint32_t code = bytes[0] & (0x7FU >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((bytes[k] & 0xC0U) != 0x80U)
            return false;
        code = (code << 6U) | (bytes[k] & 0x3FU);
    }
    switch (length) {
    case 2: return code >= 0x80;
    case 3: return code >= 0x800 && (code < 0xD800 || code > 0xDFFF);
    default: return code >= 0x10000 && code <= 0x10FFFF;
    }
}

}  // namespace tavimo
