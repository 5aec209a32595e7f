#pragma once
// Choosers and message boxes answered from a script, so that nothing blocks a test. Installed
// for the life of the object.

#include <deque>
#include <string>
#include <vector>

#include "platform/dialogs.h"

namespace tavimo::testing {

struct ChooserCall {
    std::string title;
    std::string filterText;  // empty for the folder chooser
    std::string startFolder;
};

class ScriptedDialogs final : public DialogProvider {
public:
    ScriptedDialogs();
    ~ScriptedDialogs() override;
    ScriptedDialogs(const ScriptedDialogs&) = delete;
    ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

    // The choosers' answers in turn; "" is a cancel. A chooser with no answer left is
    // cancelled and counted in unexpectedChoosers.
    std::deque<std::string> folders;
    std::deque<std::string> files;

    std::vector<ChooserCall> calls;
    int unexpectedChoosers = 0;
    std::vector<std::string> messageTitles;
    std::vector<std::string> messages;

    std::string chooseFolder(const std::string& heading, const std::string& startFolder) override;
    std::string chooseFileToOpen(const std::string& title, const std::string& filterText,
                                 const std::string& startFolder) override;
    void showMessage(const std::string& title, const std::string& text) override;

private:
    std::string next(std::deque<std::string>& answers);
};

}  // namespace tavimo::testing
