#include "imagelist_test_support.h"

#include "platform/busy.h"
#include "platform/files.h"
#include "platform/random.h"
#include "platform/testing/ui_testing.h"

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
