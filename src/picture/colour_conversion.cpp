// Colour conversion with Little CMS: profiles parsed from memory after a size check, transforms
// kept per profile pair, and a silent error handler (a broken profile is the picture's problem,
// never the terminal's).
#include "picture/colour_conversion.h"

#include "picture/colour_shaper.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace tavimo {
namespace {

void ignoreLcmsError(cmsContext, cmsUInt32Number, const char*) {}

// One context for the whole program: its error handler must not reach the global one.
cmsContext lcmsContext()
{
    static const cmsContext context = [] {
        cmsContext created = cmsCreateContext(nullptr, nullptr);
        cmsSetLogErrorHandlerTHR(created, ignoreLcmsError);
        return created;
    }();
    return context;
}

struct ProfileCloser {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

struct TransformDeleter {
    void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
using Transform = std::unique_ptr<void, TransformDeleter>;

Profile openProfile(std::span<const std::uint8_t> icc)
{
    if (icc.empty())
        return Profile(cmsCreate_sRGBProfileTHR(lcmsContext()));
    if (icc.size() > kMaxIccBytes)
        return nullptr;
    return Profile(cmsOpenProfileFromMemTHR(lcmsContext(), icc.data(), static_cast<cmsUInt32Number>(icc.size())));
}

// Header fields as plain numbers: a profile may hold any value there, beyond those Little CMS's
// enumerations list, so they are never kept in those types.
std::uint32_t deviceClassOf(cmsHPROFILE profile)
{
    return static_cast<std::uint32_t>(cmsGetDeviceClass(profile));
}

std::uint32_t colourSpaceOf(cmsHPROFILE profile)
{
    return static_cast<std::uint32_t>(cmsGetColorSpace(profile));
}

std::uint32_t connectionSpaceOf(cmsHPROFILE profile)
{
    return static_cast<std::uint32_t>(cmsGetPCS(profile));
}

constexpr std::uint32_t kRgb = cmsSigRgbData;
constexpr std::uint32_t kGrey = cmsSigGrayData;
constexpr std::uint32_t kXyz = cmsSigXYZData;

// Device links, abstract and named-colour profiles describe no device's colours.
bool describesDevice(cmsHPROFILE profile)
{
    const std::uint32_t kind = deviceClassOf(profile);
    return kind == std::uint32_t{cmsSigInputClass} || kind == std::uint32_t{cmsSigDisplayClass} ||
           kind == std::uint32_t{cmsSigOutputClass} || kind == std::uint32_t{cmsSigColorSpaceClass};
}

// Grey pixels arrive as R = G = B: the grey format reads the first byte and steps over the rest.
cmsUInt32Number inputFormat(std::uint32_t space, int channels)
{
    if (space == kGrey)
        return COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | BYTES_SH(1) | EXTRA_SH(channels - 1);
    return channels == 4 ? TYPE_RGBA_8 : TYPE_RGB_8;
}

// Little CMS's own transform, for every profile pair. The alpha byte is neither read nor written.
class LcmsConversion final : public ColourConversion {
public:
    static std::unique_ptr<LcmsConversion> build(cmsHPROFILE source, cmsHPROFILE destination)
    {
        const std::uint32_t space = colourSpaceOf(source);
        auto conversion = std::unique_ptr<LcmsConversion>(new LcmsConversion);
        for (int channels : {3, 4}) {
            const cmsUInt32Number outputFormat = channels == 4 ? TYPE_RGBA_8 : TYPE_RGB_8;
            Transform transform(cmsCreateTransformTHR(lcmsContext(), source, inputFormat(space, channels), destination,
                                                      outputFormat, INTENT_PERCEPTUAL, 0));
            if (!transform)
                return nullptr;
            conversion->transforms_[channels - 3] = std::move(transform);
        }
        return conversion;
    }

    void convert(std::uint8_t* pixels, std::size_t count, int channels) const override
    {
        if (channels != 3 && channels != 4)
            return;
        constexpr std::size_t kChunk = std::size_t{1} << 30;  // Little CMS counts pixels in 32 bits
        void* transform = transforms_[channels - 3].get();
        for (std::size_t done = 0; done < count; done += kChunk) {
            std::uint8_t* at = pixels + done * static_cast<std::size_t>(channels);
            const auto n = static_cast<cmsUInt32Number>(std::min(kChunk, count - done));
            cmsDoTransform(transform, at, at, n);
        }
    }

private:
    LcmsConversion() = default;
    Transform transforms_[2];
};

// Matrix/curve profiles on both sides take the shaper path, as Little CMS would convert them:
// through the colorants, which are relative to the connection space's D50 white already, so that
// perceptual is relative colorimetric. Profiles with tables, a connection space other than XYZ,
// curves that turn back or do not start at black (Little CMS would then move the black point)
// stay with Little CMS.
bool hasLookupTables(cmsHPROFILE profile)
{
    static constexpr cmsTagSignature kTables[] = {
        cmsSigAToB0Tag, cmsSigAToB1Tag, cmsSigAToB2Tag, cmsSigBToA0Tag, cmsSigBToA1Tag, cmsSigBToA2Tag, cmsSigDToB0Tag,
        cmsSigDToB1Tag, cmsSigDToB2Tag, cmsSigDToB3Tag, cmsSigBToD0Tag, cmsSigBToD1Tag, cmsSigBToD2Tag, cmsSigBToD3Tag};
    return std::any_of(std::begin(kTables), std::end(kTables),
                       [profile](cmsTagSignature tag) { return cmsIsTag(profile, tag); });
}

const cmsToneCurve* shaperCurve(cmsHPROFILE profile, cmsTagSignature tag)
{
    const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(profile, tag));
    if (!curve || !cmsIsToneCurveMonotonic(curve))
        return nullptr;
    const float black = cmsEvalToneCurveFloat(curve, 0.0f);
    const float white = cmsEvalToneCurveFloat(curve, 1.0f);
    if (!std::isfinite(black) || !std::isfinite(white) || std::abs(black) > 1e-4f || white <= black)
        return nullptr;
    return curve;
}

struct Shaper {
    const cmsToneCurve* curves[3] = {};
    double toXyz[9] = {};  // row-major, linear light to XYZ under D50
};

bool finite(const double (&values)[9])
{
    return std::all_of(std::begin(values), std::end(values), [](double v) { return std::isfinite(v); });
}

bool readShaper(cmsHPROFILE profile, Shaper& shaper)
{
    if (!cmsIsMatrixShaper(profile) || hasLookupTables(profile) || connectionSpaceOf(profile) != kXyz)
        return false;
    if (colourSpaceOf(profile) == kGrey) {
        // Grey is light along the white of the connection space.
        const cmsCIEXYZ* white = cmsD50_XYZ();
        const double toXyz[9] = {white->X, 0, 0, white->Y, 0, 0, white->Z, 0, 0};
        std::copy(std::begin(toXyz), std::end(toXyz), shaper.toXyz);
        const cmsToneCurve* curve = shaperCurve(profile, cmsSigGrayTRCTag);
        std::fill(std::begin(shaper.curves), std::end(shaper.curves), curve);
        return curve;
    }
    const cmsTagSignature colorants[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    const cmsTagSignature curves[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    for (int c = 0; c < 3; ++c) {
        const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, colorants[c]));
        shaper.curves[c] = shaperCurve(profile, curves[c]);
        if (!xyz || !shaper.curves[c])
            return false;
        shaper.toXyz[c] = xyz->X;
        shaper.toXyz[3 + c] = xyz->Y;
        shaper.toXyz[6 + c] = xyz->Z;
    }
    return finite(shaper.toXyz);
}

bool invert(const double (&m)[9], double (&inverse)[9])
{
    const double cofactors[9] = {m[4] * m[8] - m[5] * m[7], m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
                                 m[5] * m[6] - m[3] * m[8], m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
                                 m[3] * m[7] - m[4] * m[6], m[1] * m[6] - m[0] * m[7], m[0] * m[4] - m[1] * m[3]};
    const double determinant = m[0] * cofactors[0] + m[1] * cofactors[3] + m[2] * cofactors[6];
    // Real colorants give determinants near 0.2; a flat one would blow every colour up.
    if (!std::isfinite(determinant) || std::abs(determinant) < 1e-6)
        return false;
    for (int i = 0; i < 9; ++i)
        inverse[i] = cofactors[i] / determinant;
    return finite(inverse);
}

struct CurveDeleter {
    void operator()(cmsToneCurve* curve) const { cmsFreeToneCurve(curve); }
};
using OwnedCurve = std::unique_ptr<cmsToneCurve, CurveDeleter>;

bool fillOutputTable(const cmsToneCurve* curve, std::uint8_t* table)
{
    const OwnedCurve inverse(cmsReverseToneCurve(curve));
    if (!inverse)
        return false;
    for (std::size_t i = 0; i < picture::kShaperOutputEntries; ++i) {
        const float light = static_cast<float>(picture::shaperOutputLight(i));
        const float value = cmsEvalToneCurveFloat(inverse.get(), light);
        if (!std::isfinite(value))
            return false;
        table[i] = static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
    }
    return true;
}

class ShaperConversion final : public ColourConversion {
public:
    static std::unique_ptr<ShaperConversion> build(cmsHPROFILE source, cmsHPROFILE destination)
    {
        Shaper from, to;
        double fromXyz[9];
        if (!readShaper(source, from) || !readShaper(destination, to) || !invert(to.toXyz, fromXyz))
            return nullptr;
        auto conversion = std::unique_ptr<ShaperConversion>(new ShaperConversion);
        picture::ShaperTables& tables = *conversion->tables_;
        double matrix[9];
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column) {
                double sum = 0;
                for (int k = 0; k < 3; ++k)
                    sum += fromXyz[row * 3 + k] * from.toXyz[k * 3 + column];
                matrix[row * 3 + column] = sum;
            }
        if (!finite(matrix))
            return nullptr;
        for (int c = 0; c < 3; ++c) {
            for (int v = 0; v < 256; ++v) {
                const float light = cmsEvalToneCurveFloat(from.curves[c], static_cast<float>(v) / 255.0f);
                if (!std::isfinite(light))
                    return nullptr;
                float* contribution = tables.input[c][v];
                for (int row = 0; row < 3; ++row)
                    contribution[row] = static_cast<float>(light * matrix[row * 3 + c]);
                contribution[3] = 0;
            }
            if (!fillOutputTable(to.curves[c], tables.output[c]))
                return nullptr;
        }
        return conversion;
    }

    void convert(std::uint8_t* pixels, std::size_t count, int channels) const override
    {
        picture::convertWithShaper(*tables_, pixels, count, channels);
    }

private:
    ShaperConversion() = default;
    std::unique_ptr<picture::ShaperTables> tables_ = std::make_unique<picture::ShaperTables>();
};

bool usableSource(cmsHPROFILE profile)
{
    const std::uint32_t space = colourSpaceOf(profile);
    return describesDevice(profile) && (space == kRgb || space == kGrey);
}

bool usableDestination(cmsHPROFILE profile)
{
    return describesDevice(profile) && colourSpaceOf(profile) == kRgb;
}

// Whether the conversion leaves every colour where it was, give or take one step: an sRGB profile
// that a camera or an editor wrote is the same colours as the built-in one, and such pictures
// must stay byte-identical.
bool changesNothing(const ColourConversion& conversion, bool greySource)
{
    constexpr int kSteps = 17;
    std::vector<std::uint8_t> samples;
    const auto add = [&samples](int r, int g, int b) {
        samples.insert(samples.end(),
                       {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b)});
    };
    for (int v = 0; v < 256; ++v) {
        add(v, v, v);
        if (greySource)
            continue;
        add(v, 0, 0);
        add(0, v, 0);
        add(0, 0, v);
    }
    for (int r = 0; r < kSteps && !greySource; ++r)
        for (int g = 0; g < kSteps; ++g)
            for (int b = 0; b < kSteps; ++b)
                add(std::min(255, r * 16), std::min(255, g * 16), std::min(255, b * 16));
    std::vector<std::uint8_t> converted = samples;
    conversion.convert(converted.data(), converted.size() / 3, 3);
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (std::abs(int{converted[i]} - int{samples[i]}) > 1)
            return false;
    return true;
}

std::unique_ptr<ColourConversion> buildConversion(std::span<const std::uint8_t> sourceIcc,
                                                  std::span<const std::uint8_t> destinationIcc)
{
    if (sourceIcc.empty() && destinationIcc.empty())
        return nullptr;
    if (sourceIcc.size() == destinationIcc.size() &&
        std::equal(sourceIcc.begin(), sourceIcc.end(), destinationIcc.begin()))
        return nullptr;
    const Profile source = openProfile(sourceIcc);
    const Profile destination = openProfile(destinationIcc);
    if (!source || !destination || !usableDestination(destination.get()))
        return nullptr;
    if (!usableSource(source.get()))
        return nullptr;
    std::unique_ptr<ColourConversion> conversion = ShaperConversion::build(source.get(), destination.get());
    if (!conversion)
        conversion = LcmsConversion::build(source.get(), destination.get());
    const bool greySource = colourSpaceOf(source.get()) == kGrey;
    if (conversion && changesNothing(*conversion, greySource))
        return nullptr;
    return conversion;
}

struct CacheEntry {
    std::vector<std::uint8_t> sourceIcc;
    std::vector<std::uint8_t> destinationIcc;
    std::unique_ptr<ColourConversion> conversion;  // null: none to be had for this pair
};

bool sameBytes(const std::vector<std::uint8_t>& kept, std::span<const std::uint8_t> bytes)
{
    return kept.size() == bytes.size() && (bytes.empty() || std::memcmp(kept.data(), bytes.data(), bytes.size()) == 0);
}

}  // namespace

const ColourConversion* colourConversion(std::span<const std::uint8_t> sourceIcc,
                                         std::span<const std::uint8_t> destinationIcc)
{
    if (sourceIcc.empty() && destinationIcc.empty())
        return nullptr;
    // Most recently used first; a show meets a handful of profiles and one monitor.
    constexpr std::size_t kCacheEntries = 6;
    static std::vector<CacheEntry> cache;
    const auto found = std::find_if(cache.begin(), cache.end(), [&](const CacheEntry& entry) {
        return sameBytes(entry.sourceIcc, sourceIcc) && sameBytes(entry.destinationIcc, destinationIcc);
    });
    if (found != cache.end()) {
        std::rotate(cache.begin(), found, found + 1);
        return cache.front().conversion.get();
    }
    if (cache.size() == kCacheEntries)
        cache.pop_back();
    CacheEntry entry{{sourceIcc.begin(), sourceIcc.end()},
                     {destinationIcc.begin(), destinationIcc.end()},
                     buildConversion(sourceIcc, destinationIcc)};
    cache.insert(cache.begin(), std::move(entry));
    return cache.front().conversion.get();
}

bool picture::usesShaper(const ColourConversion& conversion)
{
    return dynamic_cast<const ShaperConversion*>(&conversion) != nullptr;
}

namespace {

constexpr std::size_t kIccHeaderBytes = 128;
constexpr std::size_t kIccCreationDateAt = 24;
constexpr std::size_t kIccCreationDateBytes = 12;

std::vector<std::uint8_t> saveProfile(cmsHPROFILE profile)
{
    std::vector<std::uint8_t> bytes;
    cmsUInt32Number size = 0;
    if (!profile || !cmsSaveProfileToMem(profile, nullptr, &size) || size == 0)
        return bytes;
    bytes.resize(size);
    if (!cmsSaveProfileToMem(profile, bytes.data(), &size) || size < kIccHeaderBytes) {
        bytes.clear();
        return bytes;
    }
    // The same profile must give the same bytes, which key the conversion cache: no creation date.
    std::fill_n(bytes.begin() + kIccCreationDateAt, kIccCreationDateBytes, 0);
    return bytes;
}

bool onDiagram(Chromaticity point)
{
    return std::isfinite(point.x) && std::isfinite(point.y) && point.x >= 0 && point.y > 0 && point.x + point.y <= 1;
}

bool usableGamma(double gamma)
{
    return std::isfinite(gamma) && gamma > 0.01 && gamma < 100;
}

cmsCIExyY xyY(Chromaticity point)
{
    return {point.x, point.y, 1.0};
}

}  // namespace

std::vector<std::uint8_t> iccFromPrimaries(const Primaries& primaries, double gamma)
{
    if (!onDiagram(primaries.white) || !onDiagram(primaries.red) || !onDiagram(primaries.green) ||
        !onDiagram(primaries.blue) || !usableGamma(gamma))
        return {};
    const OwnedCurve curve(cmsBuildGamma(lcmsContext(), gamma));
    if (!curve)
        return {};
    cmsToneCurve* curves[3] = {curve.get(), curve.get(), curve.get()};
    const cmsCIExyY white = xyY(primaries.white);
    const cmsCIExyYTRIPLE colorants{xyY(primaries.red), xyY(primaries.green), xyY(primaries.blue)};
    // Primaries on one line give no matrix; Little CMS refuses to build the profile then.
    const Profile profile(cmsCreateRGBProfileTHR(lcmsContext(), &white, &colorants, curves));
    return saveProfile(profile.get());
}

std::vector<std::uint8_t> greyIccFromGamma(double gamma)
{
    if (!usableGamma(gamma))
        return {};
    const OwnedCurve curve(cmsBuildGamma(lcmsContext(), gamma));
    if (!curve)
        return {};
    const Profile profile(cmsCreateGrayProfileTHR(lcmsContext(), cmsD50_xyY(), curve.get()));
    return saveProfile(profile.get());
}

std::vector<std::uint8_t> adobeRgbIcc()
{
    const Primaries adobe{{0.3127, 0.3290}, {0.64, 0.33}, {0.21, 0.71}, {0.15, 0.06}};
    return iccFromPrimaries(adobe, 563.0 / 256.0);
}

std::vector<std::uint8_t> srgbIcc()
{
    const Profile profile(cmsCreate_sRGBProfileTHR(lcmsContext()));
    return saveProfile(profile.get());
}

}  // namespace tavimo
