// Pictures that describe their colours: each way of saying it is read and the fitted picture is
// converted to sRGB (or the destination profile) as Little CMS's own transform in Pillow does it
// (make-colour-fixtures.py), within ΔE2000 limits; descriptions that say sRGB, or cannot be
// used, leave the pixels exactly as an untagged picture's.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "picture/colour_description.h"
#include "picture/picture.h"
#include "picture_test_support.h"

namespace tavimo {
namespace {

using testing::ByteVector;
using testing::fitInto;
using testing::readFile;
using testing::readFixture;

struct Lab {
    double l, a, b;
};

// Undoes the sRGB curve, giving light from 0 to 1. Bytes up to 10 fall on the straight part (10 /
// 255 = 0.039), 11 and above on the power curve; 128 gives about 0.216.
double linear(std::uint8_t v)
{
    const double c = v / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// sRGB to CIELab with D65 white.
Lab labOf(const std::uint8_t* rgb)
{
    const double r = linear(rgb[0]), g = linear(rgb[1]), b = linear(rgb[2]);
    // Each matrix row is divided by the white's own value, so (255, 255, 255) gives x, y and z of
    // about 1 and hence a and b of about 0.
    const double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const double z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
    // The cube root is replaced by a straight line near black, where it would be too steep. The
    // two meet at t = 216 / 24389, where both give 6 / 29; at t = 0 the line gives 16 / 116, which
    // makes L exactly 0.
    auto f = [](double t) { return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0; };
    return {116.0 * f(y) - 16.0, 500.0 * (f(x) - f(y)), 200.0 * (f(y) - f(z))};
}

// CIEDE2000, as Sharma, Wu and Dalal give it.
double deltaE2000(const Lab& p, const Lab& q)
{
    constexpr double kPi = std::numbers::pi;
    auto deg = [](double r) { return r * 180.0 / kPi; };
    auto rad = [](double d) { return d * kPi / 180.0; };
    const double c1 = std::hypot(p.a, p.b), c2 = std::hypot(q.a, q.b);
    const double cMean7 = std::pow((c1 + c2) / 2.0, 7.0);
    // Stretches a for colours near grey: g is 0.5 when both chromas are 0 and falls towards 0 as
    // they grow. The constant 25 to the 7th keeps the divisor above zero even for two greys.
    const double g = 0.5 * (1.0 - std::sqrt(cMean7 / (cMean7 + std::pow(25.0, 7.0))));
    const double a1 = (1.0 + g) * p.a, a2 = (1.0 + g) * q.a;
    const double cp1 = std::hypot(a1, p.b), cp2 = std::hypot(a2, q.b);
    // Hue in degrees from 0 up to 360. A colour with neither a nor b has no hue and is given 0, a
    // value the sums below rely on; atan2's negative angles are moved up by a full turn.
    auto hue = [&](double b, double a) {
        if (a == 0 && b == 0)
            return 0.0;
        const double h = deg(std::atan2(b, a));
        return h < 0 ? h + 360.0 : h;
    };
    const double h1 = hue(p.b, a1), h2 = hue(q.b, a2);
    const double dL = q.l - p.l, dC = cp2 - cp1;
    // The hue difference goes the short way round the circle: from 350 to 10 is -340, which
    // becomes 20. When either colour is grey it stays 0, so hue adds nothing to the distance.
    double dh = 0;
    if (cp1 * cp2 != 0) {
        dh = h2 - h1;
        if (dh > 180)
            dh -= 360;
        else if (dh < -180)
            dh += 360;
    }
    const double dH = 2.0 * std::sqrt(cp1 * cp2) * std::sin(rad(dh / 2.0));
    const double lMean = (p.l + q.l) / 2.0, cpMean = (cp1 + cp2) / 2.0;
    // The mean hue also follows the shorter arc: 340 and 30 lie more than 180 apart and add up to
    // 370, so the mean is 5 and not 185. When one colour is grey the sum is left undivided,
    // because the grey's hue is 0 and the sum is then the other colour's hue.
    double hMean = h1 + h2;
    if (cp1 * cp2 != 0) {
        if (std::abs(h1 - h2) <= 180)
            hMean /= 2.0;
        else
            hMean = (h1 + h2 < 360) ? (h1 + h2 + 360) / 2.0 : (h1 + h2 - 360) / 2.0;
    }
    const double t = 1 - 0.17 * std::cos(rad(hMean - 30)) + 0.24 * std::cos(rad(2 * hMean)) +
                     0.32 * std::cos(rad(3 * hMean + 6)) - 0.20 * std::cos(rad(4 * hMean - 63));
    // Greatest at a mean hue of 275, in the blues, and close to 0 far from it. It drives rt, the
    // term that ties chroma and hue differences together, so for other hues that term all but
    // vanishes.
    const double dTheta = 30 * std::exp(-std::pow((hMean - 275) / 25, 2));
    const double cpMean7 = std::pow(cpMean, 7.0);
    const double rc = 2 * std::sqrt(cpMean7 / (cpMean7 + std::pow(25.0, 7.0)));
    const double sl = 1 + 0.015 * std::pow(lMean - 50, 2) / std::sqrt(20 + std::pow(lMean - 50, 2));
    const double sc = 1 + 0.045 * cpMean, sh = 1 + 0.015 * cpMean * t;
    const double rt = -std::sin(rad(2 * dTheta)) * rc;
    return std::sqrt(std::pow(dL / sl, 2) + std::pow(dC / sc, 2) + std::pow(dH / sh, 2) + rt * (dC / sc) * (dH / sh));
}

// The mean shows a shift of the whole picture; p99 shows a minority of pixels that are far off,
// which the mean would hide.
struct ColourError {
    double mean = 0;
    double p99 = 0;
};

// ΔE2000 over the pixels of a picture against RGBA reference pixels of the same size.
ColourError colourError(const Picture& picture, const ByteVector& referenceRgba)
{
    const std::size_t count = static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height);
    // A wrong size is reported here, and the huge errors returned then fail the caller's limits
    // too. Going on would read past the end of a reference that is too short.
    EXPECT_EQ(referenceRgba.size(), count * 4);
    if (referenceRgba.size() != count * 4)
        return {1e9, 1e9};
    std::vector<double> errors;
    // The picture is stepped by its own channel count and the reference by four. Only the first
    // three bytes of each pixel are compared, so alpha plays no part.
    for (std::size_t i = 0; i < count; ++i)
        errors.push_back(deltaE2000(labOf(&picture.pixels[i * static_cast<std::size_t>(picture.channels)]),
                                    labOf(&referenceRgba[i * 4])));
    std::sort(errors.begin(), errors.end());
    ColourError result;
    for (const double e : errors)
        result.mean += e;
    result.mean /= static_cast<double>(errors.size());
    // The errors must be sorted by now. For 768 pixels this reads position 760, which leaves seven
    // pixels with errors at least as large.
    result.p99 =
        errors[std::min(errors.size() - 1, static_cast<std::size_t>(0.99 * static_cast<double>(errors.size())))];
    return result;
}

// The file's bytes live only until this function returns, so the returned picture must not refer
// to them.
LoadedPicture decodeFixture(const std::string& name, DecodeRequest request = {})
{
    const ByteVector bytes = readFixture(name);
    return decodePicture(bytes, request);
}

struct TaggedCase {
    const char* fixture;
    bool reduced;  // fitted to a third of its size, against a reference converted whole first
};

// GoogleTest finds this by the type's namespace and prints the fixture's name in failure messages;
// without it the case would be shown as raw bytes.
void PrintTo(const TaggedCase& c, std::ostream* out)
{
    *out << c.fixture << (c.reduced ? " reduced" : "");
}

class TaggedPicture : public ::testing::TestWithParam<TaggedCase> {};

TEST_P(TaggedPicture, ConvertedToSrgbLikeAnIndependentTransform)
{
    const TaggedCase& c = GetParam();
    // Only the reduced case asks for a size, 32 by 24; the others are compared at the size the
    // decoder gives by default.
    const LoadedPicture loaded = decodeFixture(c.fixture, c.reduced ? fitInto(32, 24) : DecodeRequest{});
    ASSERT_TRUE(loaded) << loaded.refusal();
    const ColourError error = colourError(loaded->picture, readFile(testing::fixturePath(c.fixture) + ".srgb.rgba"));
    // The reduced case gets looser limits because its reference was converted before it was made
    // smaller. Mixing neighbouring pixels in one colour space and then converting gives slightly
    // different colours from converting first, most of all at sharp edges.
    EXPECT_LE(error.mean, c.reduced ? 1.0 : 0.5);
    EXPECT_LE(error.p99, c.reduced ? 5.0 : 2.0);
}

INSTANTIATE_TEST_SUITE_P(
    Picture, TaggedPicture,
    ::testing::Values(TaggedCase{"colour-jpeg-p3.jpg", false}, TaggedCase{"colour-jpeg-adobe-r03.jpg", false},
                      TaggedCase{"colour-jpeg-grey18.jpg", false}, TaggedCase{"colour-png-prophoto.png", false},
                      TaggedCase{"colour-png-chrm-gama.png", false}, TaggedCase{"colour-png-gama.png", false},
                      TaggedCase{"colour-tiff-prophoto.tif", false}, TaggedCase{"colour-jp2-p3.jp2", false},
                      TaggedCase{"colour-jp2-lab.jp2", false}, TaggedCase{"colour-png-prophoto-big.png", true}),
    [](const ::testing::TestParamInfo<TaggedCase>& param) {
        // GoogleTest accepts only letters, digits and underscores in these names, and each must be
        // unique. "colour-jpeg-p3.jpg" becomes "colour_jpeg_p3_jpg", so two fixtures that differ
        // only in punctuation would clash.
        std::string name = param.param.fixture;
        std::replace_if(
            name.begin(), name.end(), [](char ch) { return !std::isalnum(ch); }, '_');
        return name;
    });

// Same colours as the untagged picture, byte for byte, and no profile reported.
TEST(PictureColour, SrgbDescriptionsLeaveThePixelsAsUntagged)
{
    const LoadedPicture untagged = decodeFixture("colour-png-untagged.png");
    ASSERT_TRUE(untagged);
    for (const char* name : {"colour-png-srgb-chunk.png", "colour-png-srgb-gama.png"}) {
        SCOPED_TRACE(name);
        const LoadedPicture loaded = decodeFixture(name);
        ASSERT_TRUE(loaded);
        EXPECT_TRUE(loaded->iccProfile.empty());
        EXPECT_EQ(loaded->picture.pixels, untagged->picture.pixels);
    }
}

// The same CMYK picture with and without an embedded profile must give identical pixels, and the
// profile must not be reported, since the pixels handed out are not in its colours.
TEST(PictureColour, CmykKeepsItsFormulaWhateverItsProfile)
{
    const LoadedPicture plain = decodeFixture("jpeg-cmyk.jpg");
    const LoadedPicture profiled = decodeFixture("colour-jpeg-cmyk-profile.jpg");
    ASSERT_TRUE(plain);
    ASSERT_TRUE(profiled);
    EXPECT_TRUE(profiled->iccProfile.empty());
    EXPECT_EQ(profiled->picture.pixels, plain->picture.pixels);
}

// The untagged picture is sRGB: on a monitor with a profile it is converted to that.
TEST(PictureColour, ConvertedToTheDestinationProfile)
{
    // The destination is simply the profile reported for the ProPhoto fixture, so no separate
    // profile file is needed.
    const LoadedPicture prophoto = decodeFixture("colour-png-prophoto.png");
    ASSERT_TRUE(prophoto);
    DecodeRequest request;
    request.destinationProfile = prophoto->iccProfile;
    const LoadedPicture loaded = decodeFixture("colour-png-untagged.png", request);
    ASSERT_TRUE(loaded);
    // ΔE is measured as if both were sRGB: a fair distance for pixels in the same space.
    const ColourError error =
        colourError(loaded->picture, readFile(testing::fixturePath("colour-png-untagged.png") + ".prophoto.rgba"));
    EXPECT_LE(error.mean, 0.5);
    EXPECT_LE(error.p99, 2.0);
    // A picture already in the destination's colours stays as decoded.
    const LoadedPicture same = decodeFixture("colour-png-prophoto.png", request);
    // This works because the two PNG fixtures hold the same stored values and differ in their
    // description: the untagged one, decoded without a destination, shows what those values are
    // before any conversion.
    const LoadedPicture untaggedSame = decodeFixture("colour-png-untagged.png");
    ASSERT_TRUE(same && untaggedSame);
    EXPECT_EQ(same->picture.pixels, untaggedSame->picture.pixels);
}

// --- JPEG: the profile's pieces ---

// The JPEG without its APP2 markers, and the payloads of those markers.
struct SplitJpeg {
    ByteVector withoutApp2;
    // In file order, each without its marker and its two length bytes.
    std::vector<ByteVector> app2;
};

// Walks the segments from behind the two-byte start marker to the start of scan (0xDA), sorting
// them into APP2 payloads and everything else. Segment lengths are taken as they stand, so it is
// for whole, well-formed JPEGs such as the fixtures.
SplitJpeg splitApp2(const ByteVector& jpeg)
{
    SplitJpeg split;
    split.withoutApp2.assign(jpeg.begin(), jpeg.begin() + 2);
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA) {
        // The length is big-endian and counts its own two bytes but not the marker: bytes 0x01
        // 0x02 mean 258, so the segment takes up 260 bytes and its payload is 256.
        const std::size_t length = std::size_t{jpeg[at + 2]} << 8 | jpeg[at + 3];
        const auto segmentEnd = jpeg.begin() + static_cast<std::ptrdiff_t>(at + 2 + length);
        if (jpeg[at + 1] == 0xE2)
            split.app2.emplace_back(jpeg.begin() + static_cast<std::ptrdiff_t>(at + 4), segmentEnd);
        else
            split.withoutApp2.insert(split.withoutApp2.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at),
                                     segmentEnd);
        at += 2 + length;
    }
    // From the start of scan on, the data is no longer a plain chain of segments, so the rest is
    // copied untouched.
    split.withoutApp2.insert(split.withoutApp2.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at), jpeg.end());
    return split;
}

// Puts one APP2 marker for each payload directly behind the start marker, in the order given, so a
// test decides the order in which the decoder meets them. A payload can be at most 65533 bytes,
// because the 16-bit length includes its own two bytes.
ByteVector withApp2(const ByteVector& jpeg, const std::vector<ByteVector>& payloads)
{
    ByteVector out(jpeg.begin(), jpeg.begin() + 2);
    for (const ByteVector& payload : payloads) {
        const std::size_t length = payload.size() + 2;
        out.insert(out.end(), {0xFF, 0xE2, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
        out.insert(out.end(), payload.begin(), payload.end());
    }
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

// Builds the payload of one APP2 marker: the name, this piece's number, the number of pieces, then
// the data. Numbers count from 1 in a valid profile; nothing is checked here, so that tests can
// build wrong ones.
ByteVector iccPiece(std::uint8_t sequence, std::uint8_t count, std::span<const std::uint8_t> data)
{
    ByteVector payload(std::begin("ICC_PROFILE"), std::end("ICC_PROFILE"));  // with its zero
    payload.push_back(sequence);
    payload.push_back(count);
    payload.insert(payload.end(), data.begin(), data.end());
    return payload;
}

TEST(PictureColour, ProfileSplitOverMarkersIsJoinedByNumber)
{
    // The fixture must really be spread over several markers, or the test would pass without any
    // joining.
    const SplitJpeg split = splitApp2(readFixture("colour-jpeg-p3.jpg"));
    ASSERT_EQ(split.app2.size(), 3u);
    // The same profile reaches the JPEG 2000 fixture whole, through OpenJPEG.
    const LoadedPicture jp2 = decodeFixture("colour-jp2-p3.jp2");
    const LoadedPicture jpeg = decodeFixture("colour-jpeg-p3.jpg");
    ASSERT_TRUE(jp2 && jpeg);
    // Two empty profiles would also be equal, so the comparison below means something only once
    // this holds.
    EXPECT_FALSE(jpeg->iccProfile.empty());
    EXPECT_EQ(jpeg->iccProfile, jp2->iccProfile);
}

// Each way a profile can be unusable leaves the picture exactly as without it.
TEST(PictureColour, UnusableProfilesLeaveThePixelsAsUntagged)
{
    const SplitJpeg split = splitApp2(readFixture("colour-jpeg-p3.jpg"));
    const ByteVector& plain = split.withoutApp2;
    // The yardstick for every case: the same JPEG with no profile at all.
    const LoadedPicture untagged = decodePicture(plain);
    ASSERT_TRUE(untagged);
    const ByteVector profile = decodeFixture("colour-jpeg-p3.jpg")->iccProfile;
    // Keeps the third piece from being empty and makes sure the header offsets changed below lie
    // inside the profile.
    ASSERT_GT(profile.size(), 300u);
    const std::span<const std::uint8_t> whole(profile);
    // Bytes 0 to 99, 100 to 199 and the rest: joined in this order they are the whole, usable
    // profile, so in the cases built from them only the numbering or the order is at fault.
    const auto a = whole.first(100), b = whole.subspan(100, 100), c = whole.subspan(200);

    ByteVector cut(profile.begin(), profile.end() - 40);  // shorter than it says
    ByteVector badTags = profile;                         // a tag table past the end
    // The 128-byte ICC header is followed by the number of tags, which now claims over four
    // thousand million of them.
    badTags[128] = badTags[129] = badTags[130] = badTags[131] = 0xFF;
    ByteVector unknownVersion = profile;
    // Byte 8 of an ICC header is the major version.
    unknownVersion[8] = 0x7F;
    ByteVector cmykSpace = profile;
    // Bytes 16 to 19 name the colour space of the profile's data. Only the four letters are
    // copied, without the closing zero, so the next field stays as it was.
    std::memcpy(&cmykSpace[16], "CMYK", 4);
    // The profile followed by padding up to beyond the cap, over as many markers as it takes.
    ByteVector padded = profile;
    // One byte more than the cap is enough; the added bytes are zeros.
    padded.resize(picture::kMaxIccProfileBytes + 1);
    // Leaves room under a marker's limit of 65533 bytes for the name and the two numbers that go
    // before the data.
    constexpr std::size_t kPiece = 65000;
    // Rounds up: 130001 bytes would need 3 pieces, the last holding a single byte. The count is
    // stored in one byte, so a much larger cap would need more than the 255 pieces the format can
    // number.
    const auto pieces = static_cast<std::uint8_t>((padded.size() + kPiece - 1) / kPiece);
    std::vector<ByteVector> beyondCap;
    for (std::uint8_t n = 0; n < pieces; ++n)
        beyondCap.push_back(iccPiece(
            n + 1, pieces, std::span(padded).subspan(n * kPiece).first(std::min(kPiece, padded.size() - n * kPiece))));

    // Each case is a list of payloads in file order. In "pieces out of order" all three numbers
    // are there, yet the profile still has to be dropped: the numbers must also rise through the
    // file.
    const struct {
        const char* name;
        std::vector<ByteVector> markers;
    } cases[] = {
        {"piece missing", {iccPiece(1, 3, a), iccPiece(3, 3, c)}},
        {"piece repeated", {iccPiece(1, 3, a), iccPiece(2, 3, b), iccPiece(2, 3, b), iccPiece(3, 3, c)}},
        {"pieces out of order", {iccPiece(2, 3, b), iccPiece(1, 3, a), iccPiece(3, 3, c)}},
        {"counts disagree", {iccPiece(1, 3, a), iccPiece(2, 4, b), iccPiece(3, 3, c)}},
        {"count zero", {iccPiece(0, 0, whole)}},
        {"no header after the name", {ByteVector(std::begin("ICC_PROFILE"), std::end("ICC_PROFILE"))}},
        {"cut short", {iccPiece(1, 1, cut)}},
        {"tag table broken", {iccPiece(1, 1, badTags)}},
        {"unknown version", {iccPiece(1, 1, unknownVersion)}},
        {"CMYK profile on RGB", {iccPiece(1, 1, cmykSpace)}},
        {"size beyond the cap", beyondCap},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const LoadedPicture loaded = decodePicture(withApp2(plain, test.markers));
        // A bad profile must never cost the user the picture: decoding has to succeed, and only
        // the colour conversion is left out.
        ASSERT_TRUE(loaded) << loaded.refusal();
        EXPECT_EQ(loaded->picture.pixels, untagged->picture.pixels);
    }
}

TEST(PictureColour, RgbProfileOnAGreyPictureIsIgnored)
{
    const ByteVector p3 = decodeFixture("colour-jpeg-p3.jpg")->iccProfile;
    // The grey picture's own profile is taken out first, so the RGB profile is the only one the
    // decoder can find.
    const SplitJpeg grey = splitApp2(readFixture("colour-jpeg-grey18.jpg"));
    const LoadedPicture untagged = decodePicture(grey.withoutApp2);
    const LoadedPicture tagged = decodePicture(withApp2(grey.withoutApp2, {iccPiece(1, 1, p3)}));
    ASSERT_TRUE(untagged && tagged);
    EXPECT_TRUE(tagged->iccProfile.empty());
    EXPECT_EQ(tagged->picture.pixels, untagged->picture.pixels);
}

// --- Exif: the interoperability index ---

ByteVector app1Of(const ByteVector& jpeg)
{
    // Returns the payload of the first APP1 marker. The step of 2 + length skips the marker and
    // its segment, and the walk ends at the first byte that does not begin a marker.
    for (std::size_t at = 2; at + 4 <= jpeg.size() && jpeg[at] == 0xFF;) {
        const std::size_t length = std::size_t{jpeg[at + 2]} << 8 | jpeg[at + 3];
        if (jpeg[at + 1] == 0xE1)
            return ByteVector(jpeg.begin() + static_cast<std::ptrdiff_t>(at + 4),
                              jpeg.begin() + static_cast<std::ptrdiff_t>(at + 2 + length));
        at += 2 + length;
    }
    return {};
}

TEST(PictureColour, ExifInteroperabilityIndexR03MeansAdobeRgb)
{
    const ByteVector exif = app1Of(readFixture("colour-jpeg-adobe-r03.jpg"));
    // Also protects the loop at the end: with an empty payload its bound, an unsigned size less 8,
    // would wrap round to a huge number.
    ASSERT_FALSE(exif.empty());
    EXPECT_TRUE(picture::exifMarksAdobeRgb(exif));

    ByteVector r98 = exif;  // the index of sRGB pictures
    const auto text = std::search(r98.begin(), r98.end(), std::begin("R03"), std::end("R03") - 1);
    // The index is changed in place below, so it has to be found first. "R98" is as long as "R03",
    // so no offset or length in the Exif data needs to change.
    ASSERT_NE(text, r98.end());
    text[1] = '9';
    text[2] = '8';
    EXPECT_FALSE(picture::exifMarksAdobeRgb(r98));
    // Every cut of the data is read without harm and says nothing.
    for (std::size_t size = 0; size < exif.size() - 8; ++size)
        EXPECT_FALSE(picture::exifMarksAdobeRgb(std::span(exif).first(size))) << size;
}

}  // namespace
}  // namespace tavimo
