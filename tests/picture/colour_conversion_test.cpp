// Colour conversion checked against Little CMS: the fast path against its floating-point transform,
// the other profiles against its own 8-bit one; the cases where there must be no conversion at
// all, profiles that try to break the engine, the cache and the profile builders.

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "picture/cielab.h"
#include "picture/colour_conversion.h"
#include "picture/colour_shaper.h"

namespace tavimo {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct ProfileCloser {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

struct CurveDeleter {
    void operator()(cmsToneCurve* curve) const { cmsFreeToneCurve(curve); }
};
using Curve = std::unique_ptr<cmsToneCurve, CurveDeleter>;

Bytes save(cmsHPROFILE profile)
{
    cmsUInt32Number size = 0;
    EXPECT_TRUE(cmsSaveProfileToMem(profile, nullptr, &size));
    Bytes bytes(size);
    EXPECT_TRUE(cmsSaveProfileToMem(profile, bytes.data(), &size));
    return bytes;
}

Bytes rgbProfile(const cmsCIExyY& white, const cmsCIExyYTRIPLE& primaries, cmsToneCurve* r, cmsToneCurve* g,
                 cmsToneCurve* b, double version = 4.3)
{
    cmsToneCurve* curves[3] = {r, g, b};
    const Profile profile(cmsCreateRGBProfile(&white, &primaries, curves));
    cmsSetProfileVersion(profile.get(), version);
    return save(profile.get());
}

Curve parametric(int type, std::vector<double> parameters)
{
    return Curve(cmsBuildParametricToneCurve(nullptr, type, parameters.data()));
}

Curve tabulated(std::size_t entries, const std::function<double(double)>& function)
{
    std::vector<cmsUInt16Number> table(entries);
    for (std::size_t i = 0; i < entries; ++i) {
        const double y = function(static_cast<double>(i) / static_cast<double>(entries - 1));
        table[i] = static_cast<cmsUInt16Number>(std::lround(std::clamp(y, 0.0, 1.0) * 65535));
    }
    return Curve(cmsBuildTabulatedToneCurve16(nullptr, static_cast<cmsUInt32Number>(entries), table.data()));
}

const cmsCIExyY kD65{0.3127, 0.3290, 1};
const cmsCIExyY kD50{0.3457, 0.3585, 1};

Bytes displayP3()
{
    const Curve srgbCurve = parametric(4, {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045});
    return rgbProfile(kD65, {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}}, srgbCurve.get(), srgbCurve.get(),
                      srgbCurve.get());
}

Bytes proPhoto()
{
    const Curve gamma18(cmsBuildGamma(nullptr, 1.8));
    return rgbProfile(kD50, {{0.7347, 0.2653, 1}, {0.1596, 0.8404, 1}, {0.0366, 0.0001, 1}}, gamma18.get(),
                      gamma18.get(), gamma18.get(), 2.1);
}

// The camera curve of Rec. 709 as a parametric curve with a linear toe, with BT.2020 primaries.
Bytes rec2020Parametric()
{
    const Curve curve = parametric(4, {1 / 0.45, 1 / 1.099, 0.099 / 1.099, 1 / 4.5, 0.081});
    return rgbProfile(kD65, {{0.708, 0.292, 1}, {0.170, 0.797, 1}, {0.131, 0.046, 1}}, curve.get(), curve.get(),
                      curve.get());
}

// A monitor as a calibration tool measures one: its own primaries, a different curve per channel,
// stored as tables.
Bytes measuredMonitor()
{
    const Curve r = tabulated(1024, [](double x) { return std::pow(x, 2.1); });
    const Curve g = tabulated(1024, [](double x) { return std::pow(x, 2.25); });
    const Curve b = tabulated(256, [](double x) { return 0.02 * x + 0.98 * std::pow(x, 2.4); });
    return rgbProfile({0.3134, 0.3291, 1}, {{0.655, 0.335, 1}, {0.305, 0.625, 1}, {0.152, 0.059, 1}}, r.get(), g.get(),
                      b.get(), 2.2);
}

Bytes greyGamma18()
{
    return greyIccFromGamma(1.8);
}

cmsUInt32Number floatFormat(cmsHPROFILE profile)
{
    return cmsGetColorSpace(profile) == cmsSigGrayData ? TYPE_GRAY_FLT : TYPE_RGB_FLT;
}

// Little CMS in floating point, with no optimisation: the reference for the fast path.
Bytes referenceConversion(const Bytes& sourceIcc, const Bytes& destinationIcc, const Bytes& rgbPixels)
{
    const Profile source(sourceIcc.empty() ? cmsCreate_sRGBProfile()
                                           : cmsOpenProfileFromMem(sourceIcc.data(), sourceIcc.size()));
    const Profile destination(destinationIcc.empty()
                                  ? cmsCreate_sRGBProfile()
                                  : cmsOpenProfileFromMem(destinationIcc.data(), destinationIcc.size()));
    const bool grey = cmsGetColorSpace(source.get()) == cmsSigGrayData;
    void* transform = cmsCreateTransform(source.get(), floatFormat(source.get()), destination.get(), TYPE_RGB_FLT,
                                         INTENT_PERCEPTUAL, cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
    EXPECT_NE(transform, nullptr);
    const std::size_t count = rgbPixels.size() / 3;
    std::vector<float> in(count * (grey ? 1 : 3)), out(count * 3);
    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t c = 0; c < (grey ? 1u : 3u); ++c)
            in[i * (grey ? 1 : 3) + c] = static_cast<float>(rgbPixels[i * 3 + c]) / 255.0f;
    cmsDoTransform(transform, in.data(), out.data(), static_cast<cmsUInt32Number>(count));
    cmsDeleteTransform(transform);
    Bytes result(count * 3);
    for (std::size_t i = 0; i < result.size(); ++i)
        result[i] = static_cast<std::uint8_t>(std::lround(std::clamp(out[i], 0.0f, 1.0f) * 255.0f));
    return result;
}

// Little CMS's own 8-bit transform, one pixel of three bytes at a time: what the other profiles
// must get, alpha and grey handling aside.
Bytes littleCms8Bit(const Bytes& sourceIcc, const Bytes& destinationIcc, const Bytes& rgbPixels)
{
    const Profile source(sourceIcc.empty() ? cmsCreate_sRGBProfile()
                                           : cmsOpenProfileFromMem(sourceIcc.data(), sourceIcc.size()));
    const Profile destination(destinationIcc.empty()
                                  ? cmsCreate_sRGBProfile()
                                  : cmsOpenProfileFromMem(destinationIcc.data(), destinationIcc.size()));
    void* transform = cmsCreateTransform(source.get(), TYPE_RGB_8, destination.get(), TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    EXPECT_NE(transform, nullptr);
    Bytes result(rgbPixels.size());
    cmsDoTransform(transform, rgbPixels.data(), result.data(), static_cast<cmsUInt32Number>(rgbPixels.size() / 3));
    cmsDeleteTransform(transform);
    return result;
}

// Every colour of a 0, 15, … 255 cube, every grey, and the ramps of each primary.
Bytes colourGrid()
{
    Bytes pixels;
    for (int r = 0; r <= 255; r += 15)
        for (int g = 0; g <= 255; g += 15)
            for (int b = 0; b <= 255; b += 15)
                pixels.insert(pixels.end(), {std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)});
    for (int v = 0; v < 256; ++v) {
        const auto u = static_cast<std::uint8_t>(v);
        pixels.insert(pixels.end(), {u, u, u, u, 0, 0, 0, u, 0, 0, 0, u});
    }
    return pixels;
}

// Grey pictures arrive with R = G = B.
Bytes greyGrid()
{
    Bytes pixels;
    for (int v = 0; v < 256; ++v)
        pixels.insert(pixels.end(), {std::uint8_t(v), std::uint8_t(v), std::uint8_t(v)});
    return pixels;
}

int largestDifference(const Bytes& a, const Bytes& b)
{
    int largest = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        largest = std::max(largest, std::abs(int{a[i]} - int{b[i]}));
    return largest;
}

Bytes withAlpha(const Bytes& rgb)
{
    Bytes rgba;
    for (std::size_t i = 0; i < rgb.size(); i += 3)
        rgba.insert(rgba.end(), {rgb[i], rgb[i + 1], rgb[i + 2], static_cast<std::uint8_t>(i * 7 / 3)});
    return rgba;
}

// A profile with tables only (A2B0 from RGB to Lab, no matrix or curves): the Display P3
// colours sampled on a 17-point grid, as profiling tools write printer and camera profiles.
Bytes tableProfile()
{
    const Bytes p3 = displayP3();
    const Profile p3Profile(cmsOpenProfileFromMem(p3.data(), p3.size()));
    const Profile lab(cmsCreateLab4Profile(nullptr));
    void* toLab = cmsCreateTransform(p3Profile.get(), TYPE_RGB_16, lab.get(), TYPE_Lab_16, INTENT_PERCEPTUAL,
                                     cmsFLAGS_NOOPTIMIZE);
    cmsStage* grid = cmsStageAllocCLut16bit(nullptr, 17, 3, 3, nullptr);
    const auto sample = [](const cmsUInt16Number in[], cmsUInt16Number out[], void* transform) -> cmsInt32Number {
        cmsDoTransform(transform, in, out, 1);
        return 1;
    };
    EXPECT_TRUE(cmsStageSampleCLut16bit(grid, sample, toLab, 0));
    cmsDeleteTransform(toLab);
    // The lutAtoBType wants curves around the grid; identity ones.
    cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, 3, 3);
    cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsPipelineInsertStage(pipeline, cmsAT_END, grid);
    cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    const Profile profile(cmsCreateProfilePlaceholder(nullptr));
    cmsSetProfileVersion(profile.get(), 4.3);
    cmsSetDeviceClass(profile.get(), cmsSigInputClass);
    cmsSetColorSpace(profile.get(), cmsSigRgbData);
    cmsSetPCS(profile.get(), cmsSigLabData);
    cmsWriteTag(profile.get(), cmsSigAToB0Tag, pipeline);
    cmsWriteTag(profile.get(), cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsPipelineFree(pipeline);
    return save(profile.get());
}

// A v4 monitor whose curves do not start at black: Little CMS then moves the black point, so it
// must stay on Little CMS's own path.
Bytes monitorWithBlackOffset()
{
    const Curve curve = parametric(5, {2.2, 0.98, 0.0, 0.0, 0.0, 0.01, 0.01});
    return rgbProfile(kD65, {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}}, curve.get(), curve.get(), curve.get());
}

// A curve that turns back on itself halfway.
Bytes sourceWithNonMonotonicCurve()
{
    const Curve zigzag = tabulated(64, [](double x) { return x < 0.5 ? x : 1.25 - x; });
    const Curve gamma(cmsBuildGamma(nullptr, 2.2));
    return rgbProfile(kD65, {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}}, zigzag.get(), gamma.get(),
                      gamma.get());
}

struct ConversionCase {
    std::string name;
    std::function<Bytes()> source;
    std::function<Bytes()> destination;  // empty: sRGB
    bool shaper = true;                  // expected on the fast path
};

class ColourConversionAccuracy : public ::testing::TestWithParam<ConversionCase> {};

// The fast path stays within one step of Little CMS's exact result; the other profiles get Little
// CMS's own 8-bit transform. Both with three channels and with four, and the fourth channel is
// never touched.
TEST_P(ColourConversionAccuracy, MatchesLittleCmsAndKeepsAlpha)
{
    const Bytes sourceIcc = GetParam().source();
    const Bytes destinationIcc = GetParam().destination ? GetParam().destination() : Bytes{};
    const ColourConversion* conversion = colourConversion(sourceIcc, destinationIcc);
    ASSERT_NE(conversion, nullptr);
    EXPECT_EQ(picture::usesShaper(*conversion), GetParam().shaper);
    const bool grey = sourceIcc.size() > 20 && std::memcmp(sourceIcc.data() + 16, "GRAY", 4) == 0;
    const Bytes grid = grey ? greyGrid() : colourGrid();
    Bytes rgb = grid;
    conversion->convert(rgb.data(), rgb.size() / 3, 3);
    if (GetParam().shaper)
        EXPECT_LE(largestDifference(rgb, referenceConversion(sourceIcc, destinationIcc, grid)), 1);
    else
        EXPECT_EQ(rgb, littleCms8Bit(sourceIcc, destinationIcc, grid));

    const Bytes rgbaBefore = withAlpha(grid);
    Bytes rgba = rgbaBefore;
    conversion->convert(rgba.data(), rgba.size() / 4, 4);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        ASSERT_EQ(rgba[i + 3], rgbaBefore[i + 3]) << "pixel " << i / 4;
        ASSERT_EQ((Bytes{rgba[i], rgba[i + 1], rgba[i + 2]}),
                  (Bytes{rgb[i / 4 * 3], rgb[i / 4 * 3 + 1], rgb[i / 4 * 3 + 2]}))
            << "pixel " << i / 4;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, ColourConversionAccuracy,
    ::testing::Values(ConversionCase{"AdobeRgbToSrgb", adobeRgbIcc, {}},
                      ConversionCase{"DisplayP3ToSrgb", displayP3, {}}, ConversionCase{"ProPhotoToSrgb", proPhoto, {}},
                      ConversionCase{"GreyGamma18ToSrgb", greyGamma18, {}},
                      ConversionCase{"ParametricRec2020ToSrgb", rec2020Parametric, {}},
                      ConversionCase{"SrgbToMeasuredMonitor", srgbIcc, measuredMonitor},
                      ConversionCase{"ProPhotoToMeasuredMonitor", proPhoto, measuredMonitor},
                      ConversionCase{"GreyToDisplayP3", greyGamma18, displayP3},
                      ConversionCase{
                          "PngGammaAloneToSrgb", [] { return iccFromPrimaries(kSrgbPrimaries, 1.0 / 0.5); }, {}},
                      ConversionCase{"TableProfileToSrgb", tableProfile, {}, false},
                      ConversionCase{"SrgbToMonitorWithBlackOffset", srgbIcc, monitorWithBlackOffset, false},
                      ConversionCase{"NonMonotonicCurveToSrgb", sourceWithNonMonotonicCurve, {}, false}),
    [](const auto& testCase) { return testCase.param.name; });

// sRGB as other makers write it: the curve as a table of 1024 entries, version 2.
Bytes srgbWithTabulatedCurve()
{
    const Curve curve =
        tabulated(1024, [](double x) { return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4); });
    return rgbProfile(kD65, {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}}, curve.get(), curve.get(), curve.get(),
                      2.1);
}

Bytes cmykProfile()
{
    const Curve linear(cmsBuildGamma(nullptr, 1.0));
    cmsToneCurve* curves[4] = {linear.get(), linear.get(), linear.get(), linear.get()};
    const Profile link(cmsCreateLinearizationDeviceLink(cmsSigCmykData, curves));
    // A device link is no picture's colours either way; rebadge it as an output profile.
    cmsSetDeviceClass(link.get(), cmsSigOutputClass);
    return save(link.get());
}

Bytes labProfile()
{
    const Profile lab(cmsCreateLab4Profile(nullptr));
    return save(lab.get());
}

Bytes deviceLink()
{
    const Curve linear(cmsBuildGamma(nullptr, 1.0));
    cmsToneCurve* curves[3] = {linear.get(), linear.get(), linear.get()};
    const Profile link(cmsCreateLinearizationDeviceLink(cmsSigRgbData, curves));
    return save(link.get());
}

Bytes withSize(Bytes bytes, std::size_t size)
{
    bytes.resize(size, 0);
    return bytes;
}

// A display profile with the given colorants as they stand, which Little CMS would not build from
// primaries, and gamma 2.2 curves.
Bytes profileWithColorants(const cmsCIEXYZ& red, const cmsCIEXYZ& green, const cmsCIEXYZ& blue)
{
    const Curve gamma(cmsBuildGamma(nullptr, 2.2));
    const Profile profile(cmsCreateProfilePlaceholder(nullptr));
    cmsSetProfileVersion(profile.get(), 4.3);
    cmsSetDeviceClass(profile.get(), cmsSigDisplayClass);
    cmsSetColorSpace(profile.get(), cmsSigRgbData);
    cmsSetPCS(profile.get(), cmsSigXYZData);
    cmsWriteTag(profile.get(), cmsSigRedColorantTag, &red);
    cmsWriteTag(profile.get(), cmsSigGreenColorantTag, &green);
    cmsWriteTag(profile.get(), cmsSigBlueColorantTag, &blue);
    for (cmsTagSignature tag : {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag})
        cmsWriteTag(profile.get(), tag, gamma.get());
    cmsWriteTag(profile.get(), cmsSigMediaWhitePointTag, cmsD50_XYZ());
    return save(profile.get());
}

struct NoConversionCase {
    std::string name;
    std::function<Bytes()> source;
    std::function<Bytes()> destination;
};

class NoColourConversion : public ::testing::TestWithParam<NoConversionCase> {};

// Pictures whose colours need no conversion, or whose profiles cannot be used, keep their bytes.
TEST_P(NoColourConversion, GivesNull)
{
    const Bytes source = GetParam().source();
    const Bytes destination = GetParam().destination ? GetParam().destination() : Bytes{};
    EXPECT_EQ(colourConversion(source, destination), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, NoColourConversion,
    ::testing::Values(
        NoConversionCase{"UntaggedOnSrgbMonitor", [] { return Bytes{}; }, {}},
        NoConversionCase{"SrgbOnSrgbMonitor", srgbIcc, {}},
        NoConversionCase{"SrgbFromAnotherMaker", srgbWithTabulatedCurve, {}},
        NoConversionCase{"SameProfileBothSides", adobeRgbIcc, adobeRgbIcc},
        NoConversionCase{"Garbage", [] { return Bytes(600, 0x5a); }, {}},
        NoConversionCase{"CutShort", [] { return withSize(adobeRgbIcc(), adobeRgbIcc().size() / 2); }, {}},
        NoConversionCase{"OverTheSizeCap", [] { return withSize(adobeRgbIcc(), kMaxIccBytes + 1); }, {}},
        NoConversionCase{"CmykSource", cmykProfile, {}}, NoConversionCase{"LabSource", labProfile, {}},
        NoConversionCase{"DeviceLinkSource", deviceLink, {}},
        NoConversionCase{"GreyDestination", adobeRgbIcc, greyGamma18},
        NoConversionCase{"UnreadableDestination", adobeRgbIcc, [] { return Bytes(300, 0); }},
        // A flat matrix cannot be inverted: no colour can be reached on such a monitor.
        NoConversionCase{"DestinationWithFlatMatrix", adobeRgbIcc,
                         [] {
                             return profileWithColorants({0.3, 0.3, 0.3}, {0.3, 0.3, 0.3}, {0.3, 0.3, 0.3});
                         }},
        NoConversionCase{"DestinationWithZeroMatrix", adobeRgbIcc,
                         [] {
                             return profileWithColorants({0, 0, 0}, {0, 0, 0}, {0, 0, 0});
                         }}),
    [](const auto& testCase) { return testCase.param.name; });

// The size cap is on the profile's bytes, not on what it says: a profile padded to exactly the
// cap is still read.
TEST(ColourConversionLimits, ProfileAtTheSizeCapIsRead)
{
    EXPECT_NE(colourConversion(withSize(adobeRgbIcc(), kMaxIccBytes), {}), nullptr);
}

// Colorants of zero: every colour is black, on whichever path, never a division by zero.
TEST(ColourConversionLimits, ZeroColorantsGiveBlack)
{
    const Bytes zero = profileWithColorants({0, 0, 0}, {0, 0, 0}, {0, 0, 0});
    const ColourConversion* conversion = colourConversion(zero, {});
    if (!conversion)
        return;
    Bytes pixels = colourGrid();
    conversion->convert(pixels.data(), pixels.size() / 3, 3);
    EXPECT_EQ(*std::max_element(pixels.begin(), pixels.end()), 0);
}

// Out-of-gamut colours are clipped, not wrapped: ProPhoto's pure green is beyond sRGB's and
// comes out as sRGB's most saturated green.
TEST(ColourConversionLimits, OutOfGamutColoursAreClipped)
{
    const ColourConversion* conversion = colourConversion(proPhoto(), {});
    ASSERT_NE(conversion, nullptr);
    Bytes pixels{0, 255, 0, 255, 0, 0, 0, 0, 255};
    conversion->convert(pixels.data(), 3, 3);
    EXPECT_EQ(pixels, (Bytes{0, 255, 0, 255, 0, 0, 0, 0, 255}));
}

// A show meets the same few profile pairs over and over: built once, found again by their bytes,
// also after other pairs came and went.
TEST(ColourConversionCache, KeepsConversionsPerPair)
{
    const Bytes adobe = adobeRgbIcc();
    const Bytes p3 = displayP3();
    const ColourConversion* adobeToSrgb = colourConversion(adobe, {});
    ASSERT_NE(adobeToSrgb, nullptr);
    EXPECT_EQ(colourConversion(Bytes(adobe), {}), adobeToSrgb);
    const ColourConversion* p3ToSrgb = colourConversion(p3, {});
    EXPECT_NE(p3ToSrgb, adobeToSrgb);
    EXPECT_NE(colourConversion(adobe, p3), adobeToSrgb);

    for (double gamma = 1.5; gamma < 3.0; gamma += 0.1)
        colourConversion(iccFromPrimaries(kSrgbPrimaries, gamma), {});
    const ColourConversion* again = colourConversion(adobe, {});
    ASSERT_NE(again, nullptr);
    Bytes pixels{10, 200, 90};
    again->convert(pixels.data(), 1, 3);
    EXPECT_LE(largestDifference(pixels, referenceConversion(adobe, {}, {10, 200, 90})), 1);
}

// L*, a*, b* in ICC's 16-bit encoding.
std::vector<std::uint16_t> labWords(double l, double a, double b)
{
    const auto word = [](double v) { return static_cast<std::uint16_t>(std::lround(std::clamp(v, 0.0, 65535.0))); };
    return {word(l * 655.35), word((a + 128) * 257), word((b + 128) * 257)};
}

// L*, a*, b* of sRGB's white, mid grey and primaries under D50, as published for the ICC's
// connection space, come out as those sRGB colours (a wrong offset or scale of the encoding would
// be off by a hundred); the fourth byte stays.
TEST(LabToSrgb, PublishedColoursBecomeTheirSrgbColours)
{
    std::vector<std::uint16_t> lab;
    for (const auto& pixel : {labWords(100, 0, 0), labWords(53.39, 0, 0), labWords(54.29, 80.81, 69.89),
                              labWords(87.82, -79.29, 80.99), labWords(29.57, 68.30, -112.03)})
        lab.insert(lab.end(), pixel.begin(), pixel.end());
    Bytes pixels(lab.size() / 3 * 4, 77);
    labToSrgb(lab.data(), pixels.data(), lab.size() / 3, 4);
    const Bytes expected{255, 255, 255, 77, 128, 128, 128, 77, 255, 0, 0, 77, 0, 255, 0, 77, 0, 0, 255, 77};
    EXPECT_LE(largestDifference(pixels, expected), 2) << ::testing::PrintToString(pixels);
}

// Over a grid of the whole Lab range, within one step of Little CMS's floating-point transform:
// fine a* and b* values must not be rounded to whole steps on the way.
TEST(LabToSrgb, FollowsTheFloatingPointTransform)
{
    std::vector<std::uint16_t> lab;
    std::vector<double> labDouble;
    for (double l = 0; l <= 100; l += 6.25)
        for (double a = -127.5; a <= 127; a += 8.3)
            for (double b = -127.5; b <= 127; b += 8.3) {
                const auto words = labWords(l, a, b);
                lab.insert(lab.end(), words.begin(), words.end());
                labDouble.insert(labDouble.end(), {words[0] / 655.35, words[1] / 257.0 - 128, words[2] / 257.0 - 128});
            }
    const std::size_t count = lab.size() / 3;
    Bytes pixels(count * 3);
    labToSrgb(lab.data(), pixels.data(), count, 3);

    const Profile labProfile(cmsCreateLab4Profile(nullptr));
    const Profile srgb(cmsCreate_sRGBProfile());
    void* exact = cmsCreateTransform(labProfile.get(), TYPE_Lab_DBL, srgb.get(), TYPE_RGB_DBL, INTENT_PERCEPTUAL,
                                     cmsFLAGS_NOOPTIMIZE);
    ASSERT_NE(exact, nullptr);
    std::vector<double> rgb(count * 3);
    cmsDoTransform(exact, labDouble.data(), rgb.data(), static_cast<cmsUInt32Number>(count));
    cmsDeleteTransform(exact);
    Bytes expected(count * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i)
        expected[i] = static_cast<std::uint8_t>(std::lround(std::clamp(rgb[i], 0.0, 1.0) * 255));
    EXPECT_LE(largestDifference(pixels, expected), 1);
}

Bytes tagData(const Bytes& icc, cmsTagSignature tag)
{
    const Profile profile(cmsOpenProfileFromMem(icc.data(), icc.size()));
    const cmsUInt32Number size = cmsReadRawTag(profile.get(), tag, nullptr, 0);
    Bytes data(size);
    cmsReadRawTag(profile.get(), tag, data.data(), size);
    return data;
}

// The same profile gives the same bytes whenever it is built, since they key the cache.
TEST(ColourProfileBuilders, BuildTheSameBytesEveryTime)
{
    const Bytes adobe = adobeRgbIcc();
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_EQ(adobeRgbIcc(), adobe);
}

// Adobe RGB (1998) as its owner publishes it: the colorants adapted to D50 and gamma 563/256.
TEST(ColourProfileBuilders, AdobeRgbHasThePublishedColorants)
{
    const Bytes adobe = adobeRgbIcc();
    const Profile profile(cmsOpenProfileFromMem(adobe.data(), adobe.size()));
    ASSERT_NE(profile, nullptr);
    const cmsTagSignature tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    const double published[3][3] = {
        {0.60974, 0.31111, 0.01947}, {0.20528, 0.62567, 0.06087}, {0.14919, 0.06322, 0.74457}};
    for (int c = 0; c < 3; ++c) {
        const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile.get(), tags[c]));
        ASSERT_NE(xyz, nullptr);
        EXPECT_NEAR(xyz->X, published[c][0], 0.0005);
        EXPECT_NEAR(xyz->Y, published[c][1], 0.0005);
        EXPECT_NEAR(xyz->Z, published[c][2], 0.0005);
    }
    const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(profile.get(), cmsSigRedTRCTag));
    ASSERT_NE(curve, nullptr);
    EXPECT_NEAR(cmsEstimateGamma(curve, 0.001), 563.0 / 256.0, 0.002);
    // A parametric curve of function type 0, the gamma as s15Fixed16: 563/256 exactly.
    EXPECT_EQ(tagData(adobe, cmsSigRedTRCTag), (Bytes{'p', 'a', 'r', 'a', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0x33, 0}));
}

// Values a PNG or a JPEG 2000 file may state that describe no colours give no profile.
TEST(ColourProfileBuilders, RefuseValuesThatDescribeNoColours)
{
    const double nan = std::nan("");
    const Primaries flat{{0.3127, 0.3290}, {0.3, 0.3}, {0.3, 0.3}, {0.3, 0.3}};
    const Primaries offDiagram{{0.3127, 0.0}, {0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}};
    const Primaries notANumber{{nan, 0.3290}, {0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}};
    EXPECT_TRUE(iccFromPrimaries(flat, 2.2).empty());
    EXPECT_TRUE(iccFromPrimaries(offDiagram, 2.2).empty());
    EXPECT_TRUE(iccFromPrimaries(notANumber, 2.2).empty());
    for (double gamma : {0.0, -1.0, nan, std::numeric_limits<double>::infinity()}) {
        EXPECT_TRUE(iccFromPrimaries(kSrgbPrimaries, gamma).empty()) << gamma;
        EXPECT_TRUE(greyIccFromGamma(gamma).empty()) << gamma;
    }
}

}  // namespace
}  // namespace tavimo
