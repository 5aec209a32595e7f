#include "platform/monitors.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace tavimo {

std::vector<ScreenArea> primaryFirst(std::vector<ScreenArea> screens, std::size_t primaryIndex)
{
    if (primaryIndex < screens.size())
        std::rotate(screens.begin(), screens.begin() + static_cast<std::ptrdiff_t>(primaryIndex),
                    screens.begin() + static_cast<std::ptrdiff_t>(primaryIndex) + 1);
    return screens;
}

namespace {

// Device pixels: with high-DPI scaling off, geometry already is; otherwise scale it.
ScreenArea deviceArea(const QScreen& screen)
{
    const QRect logical = screen.geometry();
    const double ratio = screen.devicePixelRatio();
    auto scaled = [ratio](int value) { return static_cast<std::int32_t>(std::lround(value * ratio)); };
    return ScreenArea{scaled(logical.x()), scaled(logical.y()), scaled(logical.width()), scaled(logical.height())};
}

}  // namespace

std::vector<ScreenArea> listMonitors()
{
    std::vector<ScreenArea> areas;
    std::size_t primaryIndex = 0;
    const QScreen* primary = QGuiApplication::primaryScreen();
    const auto screens = QGuiApplication::screens();
    for (const QScreen* screen : screens) {
        if (!screen || screen->geometry().isEmpty())
            continue;
        if (screen == primary)
            primaryIndex = areas.size();
        areas.push_back(deviceArea(*screen));
    }
    if (areas.empty()) {
        ScreenArea fallback{0, 0, 800, 600};
        if (primary) {
            const ScreenArea area = deviceArea(*primary);
            fallback.width = area.width;
            fallback.height = area.height;
        }
        areas.push_back(fallback);
    }
    return primaryFirst(std::move(areas), primaryIndex);
}

}  // namespace tavimo
