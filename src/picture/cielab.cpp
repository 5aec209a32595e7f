#include "picture/cielab.h"

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

namespace tavimo {
namespace {

// Steps of linear light in the table that encodes it for sRGB: near black, where sRGB's curve is
// steepest, one step moves the byte by a twentieth.
constexpr int kLinearSteps = 65536;

struct LabToSrgbTables {
    double fromXyz[3][3] = {};  // XYZ under D50 to linear sRGB
    std::array<std::uint8_t, kLinearSteps> encoded{};
};

double srgbEncoded(double linear)
{
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

bool invert(const double (&m)[3][3], double (&inverse)[3][3])
{
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    if (std::abs(det) < 1e-9)
        return false;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) {
            // The cofactor of the transposed place, by cyclic indices.
            const int r1 = (column + 1) % 3, r2 = (column + 2) % 3, c1 = (row + 1) % 3, c2 = (row + 2) % 3;
            inverse[row][column] = (m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1]) / det;
        }
    return true;
}

// The inverse of sRGB's colorants as Little CMS's sRGB profile holds them, adapted to D50.
bool readFromXyz(double (&m)[3][3])
{
    struct Closer {
        void operator()(void* profile) const { cmsCloseProfile(profile); }
    };
    const std::unique_ptr<void, Closer> srgb(cmsCreate_sRGBProfileTHR(nullptr));
    if (!srgb)
        return false;
    const cmsTagSignature tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    double toXyz[3][3];
    for (int column = 0; column < 3; ++column) {
        const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(srgb.get(), tags[column]));
        if (!xyz)
            return false;
        toXyz[0][column] = xyz->X;
        toXyz[1][column] = xyz->Y;
        toXyz[2][column] = xyz->Z;
    }
    return invert(toXyz, m);
}

std::unique_ptr<LabToSrgbTables> buildTables()
{
    auto tables = std::make_unique<LabToSrgbTables>();
    if (!readFromXyz(tables->fromXyz))
        return nullptr;
    for (int i = 0; i < kLinearSteps; ++i)
        tables->encoded[i] = static_cast<std::uint8_t>(std::lround(srgbEncoded(i / double(kLinearSteps - 1)) * 255));
    return tables;
}

// The inverse of CIELab's cube root, with its straight piece near black.
double labInverse(double t)
{
    constexpr double kDelta = 6.0 / 29.0;
    return t > kDelta ? t * t * t : 3 * kDelta * kDelta * (t - 4.0 / 29.0);
}

std::uint8_t encode(const LabToSrgbTables& tables, double linear)
{
    const double clipped = std::clamp(linear, 0.0, 1.0);
    return tables.encoded[static_cast<std::size_t>(clipped * (kLinearSteps - 1) + 0.5)];
}

}  // namespace

void labToSrgb(const std::uint16_t* lab, std::uint8_t* rgb, std::size_t count, int channels)
{
    static const std::unique_ptr<LabToSrgbTables> tables = buildTables();
    if (!tables || (channels != 3 && channels != 4))
        return;
    const cmsCIEXYZ& white = *cmsD50_XYZ();
    const auto& m = tables->fromXyz;
    for (std::size_t i = 0; i < count; ++i, lab += 3, rgb += channels) {
        const double l = lab[0] / 655.35;
        const double a = lab[1] / 257.0 - 128;
        const double b = lab[2] / 257.0 - 128;
        const double fy = (l + 16) / 116;
        const double x = white.X * labInverse(fy + a / 500);
        const double y = white.Y * labInverse(fy);
        const double z = white.Z * labInverse(fy - b / 200);
        rgb[0] = encode(*tables, m[0][0] * x + m[0][1] * y + m[0][2] * z);
        rgb[1] = encode(*tables, m[1][0] * x + m[1][1] * y + m[1][2] * z);
        rgb[2] = encode(*tables, m[2][0] * x + m[2][1] * y + m[2][2] * z);
    }
}

}  // namespace tavimo
