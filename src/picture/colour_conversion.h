#pragma once
// Colour conversion of decoded pixels: from the colours a picture's ICC profile describes to those
// of the monitor (or sRGB). Plain C++; the colour engine behind it stays out of this header.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tavimo {

// Larger profiles are treated as unusable; real ones are a few kilobytes, a few hundred at most.
inline constexpr std::size_t kMaxIccBytes = 4 * 1024 * 1024;

// A conversion of 8-bit pixels from the colours a picture's ICC profile describes to those of a
// destination profile (empty = sRGB), perceptual intent.
class ColourConversion {
public:
    virtual ~ColourConversion() = default;
    // pixels: `count` pixels of `channels` bytes each (3 = RGB, 4 = RGBA; alpha untouched),
    // converted in place. A grey source profile reads the R channel (grey pictures arrive
    // expanded to R = G = B) and writes R, G, B.
    virtual void convert(std::uint8_t* pixels, std::size_t count, int channels) const = 0;
};

// The conversion from sourceIcc to destinationIcc (empty span: sRGB), built once per pair and
// kept in a small cache keyed by the bytes, or null where none is to be had: a profile that
// cannot be read, one over kMaxIccBytes, a source whose colour space is neither RGB nor grey (but
// a destination that is not RGB, or a transform that cannot be built. Also null when source and
// destination are the same colours (both sRGB, byte-identical, or converting every colour to
// itself within one step), so that untagged and sRGB pictures stay byte-identical at no cost.
// The pointer stays valid until the next call.
const ColourConversion* colourConversion(std::span<const std::uint8_t> sourceIcc,
                                         std::span<const std::uint8_t> destinationIcc);

// A point of the CIE 1931 chromaticity diagram.
struct Chromaticity {
    double x = 0;
    double y = 0;
};

// An RGB colour space as PNG's cHRM chunk states it.
struct Primaries {
    Chromaticity white;
    Chromaticity red;
    Chromaticity green;
    Chromaticity blue;
};

// The sRGB primaries with D65 white, for a PNG that states its gamma alone.
inline constexpr Primaries kSrgbPrimaries{{0.3127, 0.3290}, {0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}};

// Profiles built for pictures that state their colours without one; empty when the values are
// unusable (a point off the diagram, primaries on a line, a gamma that is not positive and
// finite). `gamma` is the exponent that turns stored values into light: 2.2 for a PNG gAMA of
// 45455, so gamma = 100000 / gAMA.
std::vector<std::uint8_t> iccFromPrimaries(const Primaries& primaries, double gamma);
// Grey with the D50 white of the connection space and a pure power curve (gamma 1.8 for old
// print scans).
std::vector<std::uint8_t> greyIccFromGamma(double gamma);
// Adobe RGB (1998): the DCF option file colour space an Exif R03 interoperability index names.
std::vector<std::uint8_t> adobeRgbIcc();
// sRGB, for a picture whose format names it by number rather than by profile.
std::vector<std::uint8_t> srgbIcc();

}  // namespace tavimo
