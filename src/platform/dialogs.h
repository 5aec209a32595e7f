#pragma once
// The choosers and the message box. The program uses Qt's; tests install a provider with
// scripted answers so nothing blocks.

#include <string>

namespace tavimo {

class DialogProvider {
public:
    virtual ~DialogProvider() = default;
    // Full path of the chosen folder ending with "/", or "" when cancelled.
    virtual std::string chooseFolder(const std::string& heading, const std::string& startFolder) = 0;
    // Full path of the chosen file, which need not exist, or "" when cancelled. filterText
    // holds label and pattern pairs separated by "|"; the first pair is selected.
    virtual std::string chooseFileToOpen(const std::string& title, const std::string& filterText,
                                         const std::string& startFolder) = 0;
    // Blocks until dismissed; only an OK button, no icon, modal for the whole program.
    virtual void showMessage(const std::string& title, const std::string& text) = 0;
};

DialogProvider& dialogs();

// Replaces the provider; nullptr brings Qt's back. The caller keeps ownership.
void setDialogProvider(DialogProvider* provider);

}  // namespace tavimo
