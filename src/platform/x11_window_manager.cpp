/*
 * Talks to the X server over Qt's own connection, to learn what the window manager supports and to
 * ask it to move windows between desktops. The exported functions begin with connection() and,
 * without X11, do nothing or answer false or 0. Window properties are read through items(), while
 * atom() turns names into the server's numbers and remembers them in the session state. Requests
 * leave through sendToManager() and are not confirmed: the window manager decides whether to
 * follow them.
 */
#include "platform/qt_x11_window_manager.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/qt_session_state.h"

namespace tavimo::x11 {
namespace {

// The X server answers a property change at once; the bound only keeps a broken connection
// from stopping the program.
constexpr int kTimeAnswerMilliseconds = 1000;

// xcb allocates its replies with malloc, so they must go back through free, not delete.
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename Reply>
using ReplyPointer = std::unique_ptr<Reply, FreeReply>;

// Null without an application or on another window system. The connection belongs to Qt and must
// not be closed here.
xcb_connection_t* connection()
{
    if (!qGuiApp || sessionState().windowSystem.protocol != Protocol::X11)
        return nullptr;
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t rootWindow(xcb_connection_t* x)
{
    // Takes the root of the first screen the server lists.
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(x));
    return screens.rem > 0 ? screens.data->root : xcb_window_t{XCB_WINDOW_NONE};
}

xcb_atom_t atom(xcb_connection_t* x, const char* name)
{
    // An atom keeps its number as long as the server runs, so each name costs one round trip. A
    // failed lookup is not stored and is tried again next time.
    std::map<std::string, std::uint32_t>& known = sessionState().x11Atoms;
    const auto found = known.find(name);
    if (found != known.end())
        return found->second;
    const auto length = static_cast<std::uint16_t>(std::char_traits<char>::length(name));
    // The 0 lets the server create the atom when no client has used the name yet; the reply call
    // blocks until the answer is there.
    const ReplyPointer<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, length, name), nullptr));
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    if (value != XCB_ATOM_NONE)
        known.emplace(name, value);
    return value;
}

// A property of 32-bit items (CARDINAL, ATOM, WINDOW); empty when it is missing or of another
// kind. 1024 items are more than any of the window manager's lists holds.
std::vector<std::uint32_t> items(xcb_connection_t* x, xcb_window_t window, const char* name, xcb_atom_t type)
{
    // An error, such as a window that no longer exists, shows up as a null reply because no error
    // pointer is passed.
    const ReplyPointer<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(x, xcb_get_property(x, 0, window, atom(x, name), type, 0, 1024), nullptr));
    if (!reply || reply->format != 32 || reply->type != type)
        return {};
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    // The length comes in bytes: 16 bytes are 4 items.
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    return std::vector<std::uint32_t>(values, values + std::max(count, 0));
}

bool supports(xcb_connection_t* x, const char* name)
{
    // Read from the root window on each call, so a window manager that was replaced meanwhile is
    // noticed, at the price of a round trip.
    const std::vector<std::uint32_t> supported = items(x, rootWindow(x), "_NET_SUPPORTED", XCB_ATOM_ATOM);
    return std::find(supported.begin(), supported.end(), atom(x, name)) != supported.end();
}

// A request to the window manager about window, as EWMH has it: sent to the root window.
void sendToManager(xcb_connection_t* x, xcb_window_t window, const char* name, std::uint32_t first,
                   std::uint32_t second)
{
    // Zeroed first, so the three data words not set below go out as 0.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom(x, name);
    message.data.data32[0] = first;
    message.data.data32[1] = second;
    // The window manager is the client that selects substructure redirection on the root window;
    // this mask is what makes the event reach it.
    xcb_send_event(x, 0, rootWindow(x), XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    // xcb only buffers requests, so without the flush the message could wait for some later call.
    xcb_flush(x);
}

// Notices the property change that refreshRequestTime makes, once Qt has read its time.
class PropertyChangeSeen final : public QAbstractNativeEventFilter {
public:
    PropertyChangeSeen(xcb_window_t window, xcb_atom_t property) : window_(window), property_(property) {}

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The top bit marks events that another client sent; masking it leaves the plain event
        // type.
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            seen_ = seen_ || (change->window == window_ && change->atom == property_);
        }
        // False passes the event on to Qt, which still has to read the time in it.
        return false;
    }

    bool seen() const { return seen_; }

private:
    xcb_window_t window_;
    xcb_atom_t property_;
    bool seen_ = false;
};

}  // namespace

bool managerActivates()
{
    xcb_connection_t* x = connection();
    return x && supports(x, "_NET_ACTIVE_WINDOW");
}

bool hasInputFocus(const QWidget& window)
{
    xcb_connection_t* x = connection();
    if (!x)
        return false;
    const ReplyPointer<xcb_get_input_focus_reply_t> reply(
        xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
    // An exact match of window ids: focus on another window, even a child of this one, counts as
    // false.
    return reply && reply->focus == static_cast<xcb_window_t>(window.winId());
}

WId activeWindow()
{
    xcb_connection_t* x = connection();
    if (!x)
        return 0;
    const std::vector<std::uint32_t> active = items(x, rootWindow(x), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW);
    // 0 when the window manager does not publish the property.
    return active.empty() ? 0 : active.front();
}

// An empty append changes nothing but still makes the X server report a change, with its time;
// Qt takes the time of every property change of its windows for its next requests.
void refreshRequestTime(QWidget& window)
{
    xcb_connection_t* x = connection();
    if (!x)
        return;
    const auto target = static_cast<xcb_window_t>(window.winId());
    const xcb_atom_t property = atom(x, "_TAVIMO_TIME");
    PropertyChangeSeen watch(target, property);
    // Installed before the change is sent, so that the answer cannot arrive unseen.
    QCoreApplication::instance()->installNativeEventFilter(&watch);
    xcb_change_property(x, XCB_PROP_MODE_APPEND, target, property, XCB_ATOM_INTEGER, 32, 0, nullptr);
    xcb_flush(x);
    QEventLoop loop;
    QTimer poll;
    // The filter sees the event before Qt does. Quitting from a later timer tick, not from the
    // filter, lets Qt finish with the event first.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (watch.seen())
            loop.quit();
    });
    poll.start(5);
    QTimer::singleShot(kTimeAnswerMilliseconds, &loop, &QEventLoop::quit);
    // Other Qt events are handled in here too, so callers must expect state to change during the
    // call.
    loop.exec();
    QCoreApplication::instance()->removeNativeEventFilter(&watch);
}

// For window managers whose desktops are areas of one large surface. True means that the requests
// were sent, not that the window has moved; false means there was nothing to ask for or no way to
// ask.
bool moveToDesktopAt(QWidget& window, QPoint topLeft)
{
    xcb_connection_t* x = connection();
    if (!x || !supports(x, "_NET_WM_DESKTOP") || !supports(x, "_NET_DESKTOP_VIEWPORT"))
        return false;
    const std::vector<std::uint32_t> viewports = items(x, rootWindow(x), "_NET_DESKTOP_VIEWPORT", XCB_ATOM_CARDINAL);
    const auto target = static_cast<xcb_window_t>(window.winId());
    const std::vector<std::uint32_t> desktop = items(x, target, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL);
    // The property lists x and y for each desktop in turn: with 0, 0, 1920, 0, desktop 1 starts at
    // (1920, 0).
    auto viewportAt = [&](std::size_t index) {
        return QPoint(static_cast<int>(viewports[2 * index]), static_cast<int>(viewports[2 * index + 1]));
    };
    const std::size_t count = viewports.size() / 2;
    // A window shown on all desktops has the number 0xFFFFFFFF, which is never below count, so it
    // is left alone, as is one already in the right place.
    if (desktop.empty() || desktop.front() >= count || viewportAt(desktop.front()) == topLeft)
        return false;
    for (std::size_t index = 0; index < count; ++index) {
        if (viewportAt(index) != topLeft)
            continue;
        constexpr std::uint32_t kFromApplication = 1;
        const auto chosen = static_cast<std::uint32_t>(index);
        sendToManager(x, target, "_NET_WM_DESKTOP", chosen, kFromApplication);
        // The window goes first, then the view follows it. This message concerns the whole screen,
        // so it names the root window.
        if (supports(x, "_NET_CURRENT_DESKTOP"))
            sendToManager(x, rootWindow(x), "_NET_CURRENT_DESKTOP", chosen, XCB_CURRENT_TIME);
        return true;
    }
    return false;
}

}  // namespace tavimo::x11
