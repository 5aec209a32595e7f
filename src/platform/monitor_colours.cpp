/*
 * Fetches the raw bytes of a monitor's ICC profile by one of two routes, chosen by the Qt platform
 * in use. Under X11 it finds the monitor's index in the RandR list, turns that into a property
 * name and reads the property from the root window. Under Wayland it goes from the screen's name
 * to a colord device, then to a profile and its file. A step that fails ends the lookup with an
 * empty vector, and nothing is cached between calls.
 */
#include "platform/monitor_colours.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

#include "picture/colour_description.h"
#include "platform/monitors.h"
#include "platform/qt_screens.h"

namespace tavimo {

namespace {

constexpr std::size_t kMaxProfileBytes = picture::kMaxIccProfileBytes;

// xcb hands out replies allocated with malloc, which the caller must release with free, not
// delete. Holding them in ReplyPointer covers the early returns too.
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename Reply>
using ReplyPointer = std::unique_ptr<Reply, FreeReply>;

// The connection belongs to Qt, so callers use it without closing it. Null means that the program
// does not run on Qt's xcb platform.
xcb_connection_t* x11Connection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// The monitors in the X server's order, which the _ICC_PROFILE_n properties follow.
std::vector<PixelRect> x11Monitors(xcb_connection_t* x, xcb_window_t root)
{
    std::vector<PixelRect> areas;
    // The argument 1 asks for active monitors only. The reply is awaited at once, so this costs a
    // round trip to the server.
    const ReplyPointer<xcb_randr_get_monitors_reply_t> reply(
        xcb_randr_get_monitors_reply(x, xcb_randr_get_monitors(x, root, 1), nullptr));
    if (!reply)
        return areas;
    // Each entry is followed by its own list of outputs and so varies in length; the xcb iterator
    // steps over that, where plain pointer arithmetic would not.
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0; xcb_randr_monitor_info_next(&it))
        areas.push_back(PixelRect{it.data->x, it.data->y, it.data->width, it.data->height});
    return areas;
}

std::vector<std::uint8_t> x11Profile(xcb_connection_t* x, const PixelRect& monitor)
{
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(x));
    if (screens.rem <= 0)
        return {};
    const xcb_window_t root = screens.data->root;
    const std::vector<PixelRect> areas = x11Monitors(x, root);
    // Without RandR's list the first monitor's property is all there is to go by.
    const std::size_t number = areas.empty() ? 0 : findMonitor(areas, monitor);
    // An index past the end means that no listed monitor matches the area. Giving up here avoids
    // returning another monitor's profile.
    if (!areas.empty() && number >= areas.size())
        return {};
    const std::string name = x11ProfileProperty(number);
    // The argument 1 looks the atom up without creating it, so a property name unknown to the
    // server gives XCB_ATOM_NONE.
    const ReplyPointer<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
        x, xcb_intern_atom(x, 1, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr));
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return {};
    // The length is counted in 32-bit units, hence the division by 4. The 0 before root leaves the
    // property in place after reading.
    const ReplyPointer<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        x, xcb_get_property(x, 0, root, atom->atom, XCB_GET_PROPERTY_TYPE_ANY, 0, kMaxProfileBytes / 4), nullptr));
    // A missing property has format 0 and fails the first test. Bytes left over mean a profile
    // above the limit, which is dropped whole because a truncated one would be useless.
    if (!reply || reply->format != 8 || reply->bytes_after != 0)
        return {};
    const auto* bytes = static_cast<const std::uint8_t*>(xcb_get_property_value(reply.get()));
    const int length = xcb_get_property_value_length(reply.get());
    // The value lies inside the reply's memory, so it is copied before the reply is freed on
    // return.
    return length > 0 ? std::vector<std::uint8_t>(bytes, bytes + length) : std::vector<std::uint8_t>{};
}

// colord on the system bus: the device of the output of that name, its first profile, the
// profile's file. Each call is bounded; where colord is not running nothing is asked.
const QString kColord = QStringLiteral("org.freedesktop.ColorManager");
// A lookup makes up to three such calls in turn (device, profile list, file name), so together
// they can block for about 1.5 seconds.
constexpr int kColordMilliseconds = 500;

// A failed or timed-out call gives an invalid QVariant, which the callers see as an empty list or
// an empty string.
QVariant colordProperty(const QDBusConnection& bus, const QString& path, const QString& interface, const QString& name)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kColord, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    call << interface << name;
    const QDBusReply<QDBusVariant> reply = bus.call(call, QDBus::Block, kColordMilliseconds);
    return reply.isValid() ? reply.value().variant() : QVariant();
}

std::vector<std::uint8_t> colordProfile(const QString& outputName)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (outputName.isEmpty() || !bus.isConnected() || !bus.interface() ||
        !bus.interface()->isServiceRegistered(kColord).value())
        return {};
    QDBusMessage find = QDBusMessage::createMethodCall(kColord, QStringLiteral("/org/freedesktop/ColorManager"),
                                                       kColord, QStringLiteral("FindDeviceByProperty"));
    find << QStringLiteral("XRANDR_name") << outputName;
    const QDBusReply<QDBusObjectPath> device = bus.call(find, QDBus::Block, kColordMilliseconds);
    if (!device.isValid())
        return {};
    const QVariant profiles =
        colordProperty(bus, device.value().path(), kColord + QStringLiteral(".Device"), QStringLiteral("Profiles"));
    QList<QDBusObjectPath> paths;
    // The array of object paths arrives still packed in a QDBusArgument and has to be streamed
    // out. An invalid variant cannot be converted, which leaves paths empty.
    if (profiles.canConvert<QDBusArgument>())
        profiles.value<QDBusArgument>() >> paths;
    if (paths.isEmpty())
        return {};
    const QString file =
        colordProperty(bus, paths.first().path(), kColord + QStringLiteral(".Profile"), QStringLiteral("Filename"))
            .toString();
    QFile profile(file);
    // The size is tested before reading, so an oversized file is never loaded into memory.
    if (file.isEmpty() || !profile.open(QIODevice::ReadOnly) || profile.size() > static_cast<qint64>(kMaxProfileBytes))
        return {};
    const QByteArray bytes = profile.readAll();
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace

std::string x11ProfileProperty(std::size_t monitorNumber)
{
    return monitorNumber == 0 ? std::string("_ICC_PROFILE") : "_ICC_PROFILE_" + std::to_string(monitorNumber);
}

std::vector<std::uint8_t> monitorColourProfile(const PixelRect& monitor)
{
    // The platform name and the screens need a running QGuiApplication; without one the answer is
    // the same as for a monitor with no profile.
    if (!qGuiApp)
        return {};
    if (xcb_connection_t* x = x11Connection())
        return x11Profile(x, monitor);
    // The prefix also matches variants of the platform name such as "wayland-egl".
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        const QScreen* screen = screenOfArea(monitor);
        return screen ? colordProfile(screen->name()) : std::vector<std::uint8_t>{};
    }
    return {};
}

}  // namespace tavimo
