#include "platform/busy.h"

#include <QApplication>
#include <QCursor>
#include <QEventLoop>

#include "system/stay_responsive.h"

namespace tavimo {
namespace {

// Repaints, pings, activation and timers; key presses, clicks and close requests stay queued
// where the window system keeps them, and come in order once the program waits for events again.
void letWindowSystemIn()
{
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace

BusyWork::BusyWork()
{
    const bool withWindows = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
    busy::enter(withWindows ? &letWindowSystemIn : nullptr);
    if (!withWindows)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    cursorSet_ = true;
    letWindowSystemIn();  // the cursor shows at once
}

BusyWork::~BusyWork()
{
    busy::leave();
    if (cursorSet_)
        QApplication::restoreOverrideCursor();
}

}  // namespace tavimo
