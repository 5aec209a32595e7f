// CIELab pictures (JPEG 2000 colour boxes of enumerated space 14) carry their values in the
// 8-bit encoding of Little CMS's TYPE_Lab_8 (L 0..100 over 0..255, a and b offset by 128) once
// decoded; they can only be shown converted, to the destination profile or else sRGB.

#include <lcms2.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "picture/colour_description.h"

namespace tavimo::picture {

namespace {

void ignoreError(cmsContext, cmsUInt32Number, const char*) {}

cmsContext silentContext()
{
    static const cmsContext context = [] {
        cmsContext created = cmsCreateContext(nullptr, nullptr);
        cmsSetLogErrorHandlerTHR(created, ignoreError);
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

// The transforms to the last destination asked for, for 3 and 4 channels; the show asks for
// the same monitor again and again.
struct LabTransforms {
    std::vector<std::uint8_t> destination;
    bool built = false;
    Transform forChannels[2];
};

Profile destinationProfile(std::span<const std::uint8_t> icc)
{
    cmsContext context = silentContext();
    if (!icc.empty() && icc.size() <= kMaxIccProfileBytes) {
        Profile profile(cmsOpenProfileFromMemTHR(context, icc.data(), static_cast<cmsUInt32Number>(icc.size())));
        if (profile && cmsGetColorSpace(profile.get()) == cmsSigRgbData)
            return profile;
    }
    return Profile(cmsCreate_sRGBProfileTHR(context));
}

LabTransforms& transformsTo(std::span<const std::uint8_t> destination)
{
    static LabTransforms kept;
    if (kept.built &&
        std::equal(destination.begin(), destination.end(), kept.destination.begin(), kept.destination.end()))
        return kept;
    kept = LabTransforms{};
    kept.destination.assign(destination.begin(), destination.end());
    kept.built = true;
    cmsContext context = silentContext();
    const Profile lab(cmsCreateLab4ProfileTHR(context, nullptr));
    Profile target = destinationProfile(destination);
    for (const int channels : {3, 4}) {
        const cmsUInt32Number in = COLORSPACE_SH(PT_Lab) | CHANNELS_SH(3) | BYTES_SH(1) | EXTRA_SH(channels - 3);
        const cmsUInt32Number out = channels == 4 ? TYPE_RGBA_8 : TYPE_RGB_8;
        Transform transform(
            cmsCreateTransformTHR(context, lab.get(), in, target.get(), out, INTENT_PERCEPTUAL, cmsFLAGS_COPY_ALPHA));
        // A destination that cannot take Lab: sRGB then.
        if (!transform) {
            target = destinationProfile({});
            transform.reset(cmsCreateTransformTHR(context, lab.get(), in, target.get(), out, INTENT_PERCEPTUAL,
                                                  cmsFLAGS_COPY_ALPHA));
        }
        kept.forChannels[channels - 3] = std::move(transform);
    }
    return kept;
}

}  // namespace

void convertLab(Picture& picture, std::span<const std::uint8_t> destination)
{
    const LabTransforms& transforms = transformsTo(destination);
    void* transform = transforms.forChannels[picture.channels == 4 ? 1 : 0].get();
    if (!transform)
        return;
    const auto width = static_cast<cmsUInt32Number>(picture.width);
    const std::size_t stride = std::size_t{width} * static_cast<std::size_t>(picture.channels);
    for (std::int32_t y = 0; y < picture.height; ++y) {
        std::uint8_t* row = picture.pixels.data() + static_cast<std::size_t>(y) * stride;
        cmsDoTransform(transform, row, row, width);
    }
}

}  // namespace tavimo::picture
