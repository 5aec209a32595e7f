#pragma once
// Small helpers for the image list tests: a scratch folder tree, scripted choosers, and
// guards that put the current directory, shared records and random source back.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "state/shared_state.h"

namespace tavimo::testing {

// A fresh folder under /tmp, removed with everything in it (also paths too long to name
// whole) when the tree goes.
class ScratchTree {
public:
    ScratchTree();
    ~ScratchTree();
    ScratchTree(const ScratchTree&) = delete;
    ScratchTree& operator=(const ScratchTree&) = delete;

    // The tree's full path, ending with "/".
    const std::string& root() const { return root_; }
    // Relative to root; parent folders are made as needed. Returns the full path.
    std::string file(const std::string& relative, const std::string& content = {});
    std::string folder(const std::string& relative);
    std::string link(const std::string& relative, const std::string& target);

private:
    std::string root_;
};

struct ChooserCall {
    std::string title;
    std::string filterText;
    std::string startFolder;
};

// Answers each chooser with the next scripted text ("" means cancelled) and records the calls.
class ScriptedDialogs : public DialogProvider {
public:
    ScriptedDialogs();
    ~ScriptedDialogs() override;
    void answer(std::string text) { answers_.push_back(std::move(text)); }

    std::string chooseFolder(const std::string& heading, const std::string& startFolder) override;
    std::string chooseFileToOpen(const std::string& title, const std::string& filterText,
                                 const std::string& startFolder) override;
    void showMessage(const std::string&, const std::string&) override {}

    std::vector<ChooserCall> calls;

private:
    std::string nextAnswer();
    std::deque<std::string> answers_;
};

// Restores the current directory, the shared records and the random source on leaving.
class StateGuard {
public:
    StateGuard();
    ~StateGuard();
    StateGuard(const StateGuard&) = delete;
    StateGuard& operator=(const StateGuard&) = delete;

private:
    std::string directory_;
};

// Replaces the random source with one that hands out the given values in turn (then zeros)
// and counts every draw.
class ScriptedRandom {
public:
    explicit ScriptedRandom(std::vector<std::uint32_t> values = {});
    ~ScriptedRandom();
    ScriptedRandom(const ScriptedRandom&) = delete;
    ScriptedRandom& operator=(const ScriptedRandom&) = delete;
    int draws() const { return draws_; }

private:
    std::vector<std::uint32_t> values_;
    int draws_ = 0;
};

}  // namespace tavimo::testing
