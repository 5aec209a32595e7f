/*
 * Installs test hooks in constructors and removes them in destructors. The lambdas hold this, so a
 * guard must live as long as its hook is in use; removal installs an empty function, not the
 * previous hook, so guards of one kind do not nest.
 */
#include "imagelist_test_support.h"

#include "platform/testing/ui_testing.h"
#include "state/shared_state.h"
#include "system/files.h"
#include "system/random.h"
#include "system/stay_responsive.h"

namespace tavimo::testing {

StateGuard::StateGuard() : directory_(currentDirectory())
{
    resetSharedState();
    imagePatterns = kImagePatterns;
}

StateGuard::~StateGuard()
{
    setCurrentDirectory(directory_);
    resetSharedState();
    setRandomSource({});
}

ScriptedRandom::ScriptedRandom(std::vector<std::uint32_t> values) : values_(std::move(values))
{
    setRandomSource([this] {
        const std::size_t index = static_cast<std::size_t>(draws_++);
        // Draws past the script are counted too and give 0.
        return index < values_.size() ? values_[index] : 0U;
    });
}

ScriptedRandom::~ScriptedRandom()
{
    setRandomSource({});
}

CountedTurns::CountedTurns()
{
    setBusyTurnForTesting([this] {
        ++turns;
        if (!busyCursorShown())
            ++withoutBusyCursor;
    });
}

CountedTurns::~CountedTurns()
{
    setBusyTurnForTesting({});
}

}  // namespace tavimo::testing
