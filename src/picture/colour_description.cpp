/*
 * Vets an embedded ICC profile by its header and converts a decoded picture in place to the
 * destination's colours. A rejected profile comes back empty, which the conversion step reads as
 * sRGB, not as an error. The pixel work is left to colourConversion, whose null result leaves the
 * picture as it is.
 */
#include "picture/colour_description.h"

#include <cstring>

#include "picture/byte_cursor.h"
#include "picture/colour_conversion.h"

namespace tavimo::picture {

namespace {

constexpr std::size_t kIccHeaderBytes = 128;
constexpr std::size_t kColourSpaceOffset = 16;
constexpr std::size_t kSignatureOffset = 36;

// Reads bytes 16 to 19 unchecked, so the caller must first have made sure of a full header.
bool colourSpaceIs(std::span<const std::uint8_t> icc, const char (&space)[5])
{
    return std::memcmp(icc.data() + kColourSpaceOffset, space, 4) == 0;
}

}  // namespace

std::vector<std::uint8_t> profileFor(ColourModel model, std::span<const std::uint8_t> icc)
{
    if (model == ColourModel::Other || icc.size() < kIccHeaderBytes || icc.size() > kMaxIccProfileBytes)
        return {};
    ByteCursor header(icc);
    const std::uint32_t declared = header.u32be();
    // A profile cut short is no profile; bytes beyond the declared size are padding.
    if (declared < kIccHeaderBytes || declared > icc.size() ||
        std::memcmp(icc.data() + kSignatureOffset, "acsp", 4) != 0)
        return {};
    const bool fits = model == ColourModel::Grey ? colourSpaceIs(icc, "GRAY") : colourSpaceIs(icc, "RGB ");
    if (!fits)
        return {};
    // With 3144 declared in 3146 bytes, the last two are dropped; with only 3143 present, the
    // check above has already refused it.
    return {icc.begin(), icc.begin() + declared};
}

void convertColours(Picture& picture, const ColourDescription& source, std::span<const std::uint8_t> destination)
{
    if (!picture.hasPixels() || (picture.channels != 3 && picture.channels != 4))
        return;
    // An untagged picture is sRGB: on an sRGB destination nothing is asked of the engine.
    if (source.iccProfile.empty() && destination.empty())
        return;
    // Needed because an empty profile would otherwise pass for sRGB and be converted to the
    // destination.
    if (source.model == ColourModel::Other)
        return;
    const ColourConversion* conversion = colourConversion(source.iccProfile, destination);
    if (!conversion)
        return;
    // Widened before multiplying: 50000 x 50000 is 2,500,000,000, beyond a signed 32-bit integer.
    const std::size_t count = static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height);
    conversion->convert(picture.pixels.data(), count, picture.channels);
}

}  // namespace tavimo::picture
