#include "platform/runtime.h"

#include <QApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>

#include "platform/qt_fonts.h"
#include "platform/qt_screens.h"
#include "platform/qt_session_state.h"
#include "platform/window_system.h"

namespace tavimo {

// The state outlives the application: what Qt does while it shuts down may still post events.
struct PlatformSession::Impl {
    SessionState state;
    int argc = 1;
    char name[7] = "tavimo";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QApplication> application;
};

namespace {

// The state of the session that runs now.
SessionState* current = nullptr;

// When the connection to the X server breaks (the session ends, the server dies), Qt says so
// in a warning and then calls exit(1). The program ends with 0 here instead, and at once: exit
// would run the destructors while Qt's event reader thread still runs.
bool tellsOfLostDisplay(QtMsgType type, const QString& message)
{
    return type == QtWarningMsg && message.startsWith(QLatin1String("The X11 connection broke"));
}

void endAfterLostDisplay()
{
    std::fflush(nullptr);
    std::_Exit(0);
}

// The program ends with exit code 0 whatever happens; a display that cannot be reached is
// Qt's one fatal case in practice, and it says so before we end.
void endQuietlyOnFatal(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (current && current->qtDefaultHandler && type != QtFatalMsg)
        current->qtDefaultHandler(type, context, message);
    if (tellsOfLostDisplay(type, message))
        endAfterLostDisplay();
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "tavimo: %s\n", qPrintable(message));
        std::_Exit(0);
    }
}

// Qt's own texts (the choosers' labels, buttons and messages) in German like the program's,
// whatever the user's locale.
void installGermanQtTexts()
{
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QStringLiteral("qtbase_de"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
}

// The show works in device pixels: a monitor reports its real resolution and a slide is drawn
// 1:1, without the blur of a scaled-up image. Desktop sessions set Qt's scaling variables for
// every program they start; here they would enlarge the show past its monitor.
void keepQtFromScaling()
{
    for (const char* name : {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR",
                             "QT_SCALE_FACTOR_ROUNDING_POLICY", "QT_USE_PHYSICAL_DPI", "QT_DEVICE_PIXEL_RATIO"})
        qunsetenv(name);
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
}

}  // namespace

SessionState& sessionState()
{
    if (!current) {
        std::fputs("tavimo: the platform is used outside its session\n", stderr);
        std::abort();
    }
    return *current;
}

PlatformSession::PlatformSession() : impl_(std::make_unique<Impl>())
{
    current = &impl_->state;
    keepQtFromScaling();
    current->qtDefaultHandler = qInstallMessageHandler(endQuietlyOnFatal);
    // Qt makes every child of a widget native once one of them asks for its native handle, and
    // counts owned windows among the children: a winId() on a message box over the options
    // would turn the show's picture into a window of its own (a Wayland subsurface covering the
    // show). A compositor that sends frame callbacks only to surfaces it shows then leaves the
    // covered show without them, Qt takes it for hidden, and the show paints no further slide.
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    impl_->application = std::make_unique<QApplication>(impl_->argc, impl_->argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setFont(controlFont());
    installGermanQtTexts();
    current->windowSystem.protocol = protocolOfPlatform(QGuiApplication::platformName().toStdString());
    watchMonitors();
}

PlatformSession::~PlatformSession()
{
    impl_->application.reset();
    qInstallMessageHandler(impl_->state.qtDefaultHandler);
    current = nullptr;
}

bool displayAvailable()
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform && protocolOfPlatform(platform) == Protocol::Other)
        return true;  // offscreen, minimal, vnc, …: no display needed
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

}  // namespace tavimo
