/*
 * Lists the attached monitors as the program's own rectangles, finds the screen behind such a
 * rectangle, and reports changes of the monitors. A rectangle pairs a place in the desktop's
 * layout with a size in device pixels; screenArea makes it for both listing and lookup, so a
 * listed area is found again by equality while the monitors stay the same. Changes are posted as
 * one kind of event, and a deferred pass then looks after the windows.
 */
#include "platform/monitors.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "platform/event_queue.h"
#include "platform/qt_screens.h"
#include "platform/qt_window_placement.h"

namespace tavimo {

std::vector<PixelRect> primaryFirst(std::vector<PixelRect> screens, std::size_t primaryIndex)
{
    // With [A, B, C, D] and index 2 only the first three turn, giving [C, A, B, D]; an index past
    // the end, as with an empty list, changes nothing.
    if (primaryIndex < screens.size())
        std::rotate(screens.begin(), screens.begin() + static_cast<std::ptrdiff_t>(primaryIndex),
                    screens.begin() + static_cast<std::ptrdiff_t>(primaryIndex) + 1);
    return screens;
}

std::size_t findMonitor(const std::vector<PixelRect>& areas, const PixelRect& wanted)
{
    const auto equal = std::find(areas.begin(), areas.end(), wanted);
    if (equal != areas.end())
        return static_cast<std::size_t>(equal - areas.begin());
    // Summed in 64 bits, since a place near the 32-bit limit plus half a width could overflow.
    const std::int64_t centreX = std::int64_t{wanted.x} + wanted.width / 2;
    const std::int64_t centreY = std::int64_t{wanted.y} + wanted.height / 2;
    const auto holding = std::find_if(areas.begin(), areas.end(), [&](const PixelRect& area) {
        // Right and bottom edges are exclusive: with monitors 1920 wide at x = 0 and x = 1920, a
        // centre at 1920 belongs to the second.
        return centreX >= area.x && centreX < std::int64_t{area.x} + area.width && centreY >= area.y &&
               centreY < std::int64_t{area.y} + area.height;
    });
    return static_cast<std::size_t>(holding - areas.begin());
}

// Qt keeps a screen's top-left where the desktop puts it and gives its size in logical pixels;
// the ratio is 1 on X11 (scaling is off), and a Wayland output's scale otherwise.
PixelRect screenArea(const QScreen& screen)
{
    const QRect logical = screen.geometry();
    const double ratio = screen.devicePixelRatio();
    auto scaled = [ratio](int value) { return static_cast<std::int32_t>(std::lround(value * ratio)); };
    return PixelRect{logical.x(), logical.y(), scaled(logical.width()), scaled(logical.height())};
}

QScreen* screenOfArea(const PixelRect& area)
{
    const auto screens = QGuiApplication::screens();
    std::vector<PixelRect> areas;
    for (const QScreen* screen : screens)
        areas.push_back(screenArea(*screen));
    const std::size_t found = findMonitor(areas, area);
    // The areas were filled in the order of screens, so the index fits both; without a match the
    // primary screen stands in, which is null when Qt has no screen.
    return found < areas.size() ? screens[static_cast<qsizetype>(found)] : QGuiApplication::primaryScreen();
}

namespace {

void postMonitorsChanged()
{
    postEventOnce(Event{EventKind::MonitorsChanged, 0, 0, ClickKind::None});
    // Once Qt has finished with the change: it moves the windows of a lost screen to the
    // primary one only after telling of the loss.
    QTimer::singleShot(0, qApp, keepWindowsOnAttachedMonitors);
}

void watchScreen(const QScreen* screen)
{
    QObject::connect(screen, &QScreen::geometryChanged, qApp, postMonitorsChanged);
}

}  // namespace

void watchMonitors()
{
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!application)
        return;
    for (const QScreen* screen : QGuiApplication::screens())
        watchScreen(screen);
    // A screen that comes later needs its own geometry watch, since the loop above reached just
    // those present.
    QObject::connect(application, &QGuiApplication::screenAdded, application, [](const QScreen* screen) {
        watchScreen(screen);
        postMonitorsChanged();
    });
    QObject::connect(application, &QGuiApplication::screenRemoved, application, postMonitorsChanged);
    QObject::connect(application, &QGuiApplication::primaryScreenChanged, application, postMonitorsChanged);
}

std::vector<PixelRect> listMonitors()
{
    std::vector<PixelRect> areas;
    std::size_t primaryIndex = 0;
    const QScreen* primary = QGuiApplication::primaryScreen();
    const auto screens = QGuiApplication::screens();
    for (const QScreen* screen : screens) {
        if (!screen || screen->geometry().isEmpty())
            continue;
        // Counted in areas, before the push, because skipped empty screens would shift an index
        // into screens.
        if (screen == primary)
            primaryIndex = areas.size();
        areas.push_back(screenArea(*screen));
    }
    if (areas.empty()) {
        PixelRect fallback{0, 0, 800, 600};
        if (primary) {
            const PixelRect area = screenArea(*primary);
            fallback.width = area.width;
            fallback.height = area.height;
        }
        areas.push_back(fallback);
    }
    return primaryFirst(std::move(areas), primaryIndex);
}

}  // namespace tavimo
