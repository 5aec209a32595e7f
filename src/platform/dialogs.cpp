#include "platform/dialogs.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>
#include <QStringList>

#include <memory>

#include "platform/qt_session_state.h"
#include "platform/qt_text.h"
#include "platform/qt_keyboard_focus.h"
#include "platform/qt_window_system.h"
#include "platform/qt_windows.h"

namespace tavimo {
namespace {

std::string toPath(const QString& path)
{
    const QByteArray bytes = QFile::encodeName(path);
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// "Label|pattern|Label|pattern" → Qt's "Label (pattern)" filters, in order.
QStringList filtersFrom(const std::string& filterText)
{
    const QStringList pieces = fromUtf8(filterText).split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < pieces.size(); i += 2) {
        const QString label = pieces[i];
        const QString pattern = pieces[i + 1].trimmed();
        // Qt reads the patterns from the last parentheses of a filter.
        if (label.trimmed().endsWith(QLatin1Char('(') + pattern + QLatin1Char(')')))
            filters << label;
        else
            filters << label.trimmed() + QLatin1String(" (") + pattern + QLatin1Char(')');
    }
    return filters;
}

// Qt's own dialogs keep their history, last folder and view in QSettings under "QtProject",
// in the user's configuration folder, and offer it again on the next run. The program writes
// no file and keeps nothing between runs, so this process's Qt settings point into /dev/null,
// where no file can be read or created.
void keepQtSettingsOutOfFiles()
{
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        for (const QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope})
            QSettings::setPath(format, scope, QStringLiteral("/dev/null"));
}

// The program's window in front owns the dialogs: the one the user looks at, whichever window
// the keyboard happens to be at (it may be still on its way there, or at the show behind).
QWidget* foregroundWindow()
{
    if (QWidget* front = frontWindow())
        return front;
    return QApplication::activeWindow();
}

// When a dialog closes the window system puts the keyboard elsewhere: on the root window
// without a window manager, on another of the program's windows with one. It goes back to the
// window in front, which owned the dialog.
class ActivationReturn {
public:
    ActivationReturn() : window_(foregroundWindow()) { clearWayForOwnedWindow(); }
    ~ActivationReturn()
    {
        if (window_)
            returnKeyboard(*window_, dialog_);
    }
    ActivationReturn(const ActivationReturn&) = delete;
    ActivationReturn& operator=(const ActivationReturn&) = delete;

    QWidget* window() const { return window_; }
    // The dialog whose closing hands the keyboard back; its window is known once it was shown.
    // Not winId() before: that marks the dialog a native widget, and Qt then turns every child
    // widget of its owner into a native window of its own (on Wayland, subsurfaces that cover
    // the owner's own surface, which a compositor may then leave without frames to draw).
    void watch(QDialog& dialog)
    {
        QObject::connect(&dialog, &QDialog::finished, [this, &dialog] { dialog_ = dialog.internalWinId(); });
    }

private:
    QPointer<QWidget> window_;
    WId dialog_ = 0;
};

// While a dialog is open, the program's other windows take no input: no key, click or close
// request reaches them or their shortcuts (an application event filter installed later than
// the shortcuts' runs before them).
class InputHold final : public QObject {
public:
    explicit InputHold(QWidget& dialog) : dialog_(dialog) { QCoreApplication::instance()->installEventFilter(this); }
    ~InputHold() override { QCoreApplication::instance()->removeEventFilter(this); }
    InputHold(const InputHold&) = delete;
    InputHold& operator=(const InputHold&) = delete;

protected:
    bool eventFilter(QObject* target, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::ToolTip:
        case QEvent::Close: return target->isWidgetType() && !ofDialog(static_cast<QWidget*>(target)->window());
        default: return false;
        }
    }

private:
    // The dialog itself, the windows it owns, and pop-ups, such as a chooser's completion list
    // (which Qt's modality never holds back either).
    bool ofDialog(const QWidget* window) const
    {
        if (window->windowType() == Qt::Popup)
            return true;
        for (const QWidget* owner = window; owner; owner = owner->parentWidget())
            if (owner == &dialog_)
                return true;
        return false;
    }

    QWidget& dialog_;
};

// Runs the dialog until it closes; the other windows of the program take no input meanwhile.
// Qt's modality does that by itself, but on X11 Qt then asks the window manager for the keyboard
// for the dialog even where the window manager gives it by itself, and i3 ends the full screen
// of the show behind it for any such request. Where the program may not ask at once the dialog
// opens as an ordinary owned window and the input of the others is held back here.
int runDialog(QDialog& dialog)
{
    if (runsDialogsModal(windowSystem()))
        return dialog.exec();
    const InputHold hold(dialog);
    QEventLoop loop;
    QObject::connect(&dialog, &QDialog::finished, &loop, &QEventLoop::quit);
    dialog.setWindowModality(Qt::NonModal);
    dialog.show();
    takeKeyboardWhenShown(dialog);
    if (dialog.isVisible())
        loop.exec(QEventLoop::DialogExec);
    return dialog.result();
}

// Qt's file list shows sizes and dates in the system's locale, which may well be English; the
// program's default locale is German.
class GermanFileDetails final : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override
    {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files)
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        switch (index.column()) {
        case kSizeColumn: return files->isDir(source) ? QString() : QLocale().formattedDataSize(files->size(source));
        case kDateColumn: return QLocale().toString(files->lastModified(source), QLocale::ShortFormat);
        default: return QIdentityProxyModel::data(index, role);
        }
    }

private:
    static constexpr int kSizeColumn = 1;
    static constexpr int kDateColumn = 3;
};

// Qt's own chooser in every desktop: a desktop's native one would speak the desktop's language
// and keep its own list of recent files.
void prepareChooser(QFileDialog& dialog)
{
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setProxyModel(new GermanFileDetails(&dialog));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setWindowModality(Qt::ApplicationModal);
}

class QtDialogs final : public DialogProvider {
public:
    QtDialogs() { keepQtSettingsOutOfFiles(); }

    std::string chooseFolder(const std::string& heading, const std::string& startFolder) override
    {
        ActivationReturn owner;
        QFileDialog dialog(owner.window(), fromUtf8(heading), QFile::decodeName(startFolder.c_str()));
        prepareChooser(dialog);
        owner.watch(dialog);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        if (runDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return {};
        std::string folder = toPath(dialog.selectedFiles().constFirst());
        if (folder.empty())
            return {};
        if (folder.back() != '/')
            folder += '/';
        return folder;
    }

    std::string chooseFileToOpen(const std::string& title, const std::string& filterText,
                                 const std::string& startFolder) override
    {
        ActivationReturn owner;
        QFileDialog dialog(owner.window(), fromUtf8(title), QFile::decodeName(startFolder.c_str()));
        prepareChooser(dialog);
        owner.watch(dialog);
        // AnyFile: a typed name of a missing file comes back as it is.
        dialog.setFileMode(QFileDialog::AnyFile);
        const QStringList filters = filtersFrom(filterText);
        if (!filters.isEmpty()) {
            dialog.setNameFilters(filters);
            dialog.selectNameFilter(filters.constFirst());
        }
        if (runDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return {};
        return toPath(dialog.selectedFiles().constFirst());
    }

    void showMessage(const std::string& title, const std::string& text) override
    {
        ActivationReturn owner;
        QMessageBox box(QMessageBox::NoIcon, fromUtf8(title), fromUtf8(text), QMessageBox::Ok, owner.window());
        box.setWindowModality(Qt::ApplicationModal);
        owner.watch(box);
        runDialog(box);
    }
};

}  // namespace

DialogProvider& dialogs()
{
    SessionState& state = sessionState();
    if (state.installedDialogs)
        return *state.installedDialogs;
    if (!state.qtDialogs)
        state.qtDialogs = std::make_unique<QtDialogs>();
    return *state.qtDialogs;
}

void setDialogProvider(DialogProvider* provider)
{
    sessionState().installedDialogs = provider;
}

}  // namespace tavimo
