#include "platform/dialogs.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

namespace tavimo {
namespace {

QString fromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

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

class QtDialogs final : public DialogProvider {
public:
    std::string chooseFolder(const std::string& heading, const std::string& startFolder) override
    {
        QFileDialog dialog(QApplication::activeWindow(), fromUtf8(heading), QFile::decodeName(startFolder.c_str()));
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setWindowModality(Qt::ApplicationModal);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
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
        QFileDialog dialog(QApplication::activeWindow(), fromUtf8(title), QFile::decodeName(startFolder.c_str()));
        // AnyFile: a typed name of a missing file comes back as it is.
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setWindowModality(Qt::ApplicationModal);
        const QStringList filters = filtersFrom(filterText);
        if (!filters.isEmpty()) {
            dialog.setNameFilters(filters);
            dialog.selectNameFilter(filters.constFirst());
        }
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return {};
        return toPath(dialog.selectedFiles().constFirst());
    }

    void showMessage(const std::string& title, const std::string& text) override
    {
        QMessageBox box(QMessageBox::NoIcon, fromUtf8(title), fromUtf8(text), QMessageBox::Ok,
                        QApplication::activeWindow());
        box.setWindowModality(Qt::ApplicationModal);
        box.exec();
    }
};

DialogProvider* installed = nullptr;

}  // namespace

DialogProvider& dialogs()
{
    static QtDialogs qtDialogs;
    return installed ? *installed : qtDialogs;
}

void setDialogProvider(DialogProvider* provider) { installed = provider; }

}  // namespace tavimo
