/*
 * Answers dialogs from queues while recording what was asked. Construction registers the object as
 * the dialog provider and destruction sets null, not an earlier provider. Each chooser logs its
 * call before taking an answer, so an unscripted one is recorded too.
 */
#include "platform/testing/scripted_dialogs.h"

namespace tavimo::testing {

ScriptedDialogs::ScriptedDialogs()
{
    setDialogProvider(this);
}

ScriptedDialogs::~ScriptedDialogs()
{
    setDialogProvider(nullptr);
}

std::string ScriptedDialogs::chooseFolder(const std::string& heading, const std::string& startFolder)
{
    calls.push_back({heading, {}, startFolder});
    return next(folders);
}

std::string ScriptedDialogs::chooseFileToOpen(const std::string& title, const std::string& filterText,
                                              const std::string& startFolder)
{
    calls.push_back({title, filterText, startFolder});
    return next(files);
}

void ScriptedDialogs::showMessage(const std::string& title, const std::string& text)
{
    messageTitles.push_back(title);
    messages.push_back(text);
}

std::string ScriptedDialogs::next(std::deque<std::string>& answers)
{
    if (answers.empty()) {
        // A scripted cancel also returns an empty string; this count tells the two apart.
        ++unexpectedChoosers;
        return {};
    }
    std::string answer = std::move(answers.front());
    answers.pop_front();
    return answer;
}

}  // namespace tavimo::testing
