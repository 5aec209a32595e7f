/*
 * Takes and returns a screen saver inhibition over the session bus. The cookie from a successful
 * Inhibit call is kept in the shared session state, and UnInhibit later sends it back. At most one
 * hold exists at a time, so calls do not nest.
 */
#include "platform/screensaver.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

#include "platform/qt_session_state.h"

namespace tavimo {
namespace {

const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");

// The order matters: interface() is null on an unconnected bus, and a failed query yields false.
bool serviceAvailable(const QDBusConnection& bus)
{
    return bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(kService).value();
}

}  // namespace

void holdOffScreenSaver()
{
    SessionState& state = sessionState();
    if (state.screenSaverHeld)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!serviceAvailable(bus))
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Inhibit"));
    call << QStringLiteral("tavimo") << QStringLiteral("Diashow läuft");
    const QDBusReply<quint32> reply = bus.call(call, QDBus::Block, 2000);
    // A failed or timed-out call leaves the flag unset, so the next call tries again.
    if (reply.isValid()) {
        state.screenSaverCookie = reply.value();
        state.screenSaverHeld = true;
    }
}

void allowScreenSaver()
{
    SessionState& state = sessionState();
    if (!state.screenSaverHeld)
        return;
    // Cleared before the bus is checked, so a lost connection cannot leave a stale hold that
    // blocks a later one.
    state.screenSaverHeld = false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("UnInhibit"));
    call << static_cast<quint32>(state.screenSaverCookie);
    bus.call(call, QDBus::NoBlock);
}

}  // namespace tavimo
