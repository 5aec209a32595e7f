#include "imagelist/order_image_list.h"

#include <algorithm>
#include <utility>

#include "state/shared_state.h"
#include "system/random.h"

namespace tavimo {

namespace {

constexpr unsigned char foldAsciiCapital(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

}  // namespace

bool pathLess(std::string_view a, std::string_view b)
{
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const unsigned char x = foldAsciiCapital(static_cast<unsigned char>(a[i]));
        const unsigned char y = foldAsciiCapital(static_cast<unsigned char>(b[i]));
        if (x != y)
            return x < y;
    }
    return a.size() < b.size();
}

void shufflePaths(std::vector<std::string>& paths, const std::function<std::uint32_t()>& draw)
{
    for (std::size_t i = 1; i < paths.size(); ++i) {
        // One 32-bit draw scaled to 0 … i by multiply-and-shift: nearly uniform, each j off
        // from 1 / (i + 1) by less than (i + 1) / 2^32, which no list of pictures comes near
        // noticing; a remainder would favour the small j more and be slower.
        const auto j = static_cast<std::size_t>((static_cast<std::uint64_t>(draw()) * (i + 1)) >> 32U);
        if (j != i)
            std::swap(paths[i], paths[j]);
    }
}

void orderImageList()
{
    auto& paths = imageList.paths;
    if (paths.size() <= 1)
        return;
    if (showSettings.randomOrder)
        shufflePaths(paths, drawRandom32);
    else
        std::sort(paths.begin(), paths.end(),
                  [](const std::string& a, const std::string& b) { return pathLess(a, b); });
}

}  // namespace tavimo
