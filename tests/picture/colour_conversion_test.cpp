// Colour conversion checked against Little CMS's floating-point transform of the same profiles:
// the common profiles (built here, the way their makers define them), the cases where there must
// be no conversion at all, and profiles that try to break the engine.

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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

}  // namespace
}  // namespace tavimo
