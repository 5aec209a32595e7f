// The working memory a reduction checks against the cap must be the memory its filter then
// takes: counted with the wrong size of sums, a reduction would pass a cap it overruns.
// Allocations are counted by replacing operator new for this test program (kept out of line,
// so that the compiler does not pair an inlined free with a new it cannot see is malloc).

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "picture/reduction_filters.h"
#include "picture/row_reducer.h"

namespace {

bool counting = false;
std::size_t countedBytes = 0;

}  // namespace

[[gnu::noinline]] void* operator new(std::size_t bytes)
{
    if (counting)
        countedBytes += bytes;
    if (void* memory = std::malloc(bytes == 0 ? 1 : bytes))
        return memory;
    throw std::bad_alloc();
}

[[gnu::noinline]] void operator delete(void* memory) noexcept
{
    std::free(memory);
}

[[gnu::noinline]] void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}

namespace tavimo {
namespace {

struct BudgetCase {
    const char* name;
    std::int32_t channels;
    PictureSize source, target;
};

// Area averaging with 32-bit sums, with 64-bit sums (more than 16,843,009 source rows, whose
// sums can pass 32 bits), and Mitchell.
const BudgetCase kBudgetCases[] = {
    {"Area32BitSums", 3, {640, 480}, {200, 150}},
    {"Area64BitSums", 3, {5, 16843010}, {2, 5}},
    {"Mitchell", 4, {640, 480}, {200, 150}},
    {"MitchellShort", 4, {64, 2}, {31, 1}},
};

class ReductionBudget : public ::testing::TestWithParam<BudgetCase> {};

TEST_P(ReductionBudget, IsWhatTheSlotsTake)
{
    const BudgetCase& c = GetParam();
    for (const std::size_t slots : {std::size_t{1}, std::size_t{3}}) {
        const auto filter = picture::makeReductionFilter(c.source, c.channels, c.target);
        const auto budget = filter->slotBytes(slots);
        ASSERT_TRUE(budget.has_value());
        countedBytes = 0;
        counting = true;
        filter->reserveSlots(slots);
        counting = false;
        EXPECT_EQ(countedBytes, *budget) << slots << " slots";
    }
}

INSTANTIATE_TEST_SUITE_P(Picture, ReductionBudget, ::testing::ValuesIn(kBudgetCases),
                         [](const ::testing::TestParamInfo<BudgetCase>& param) {
                             return std::string(param.param.name);
                         });

// A short, wide source needs more working memory than its own pixels: a cap that holds the
// source and the target but not the working rows is refused.
TEST(PictureRowReducer, RefusesACapBelowItsWorkingMemory)
{
    const BudgetCase& c = kBudgetCases[3];
    const auto working = *picture::makeReductionFilter(c.source, c.channels, c.target)->slotBytes(1);
    ASSERT_GT(working, std::uint64_t{64 * 2 * 4});
    picture::RowReducer reducer;
    EXPECT_FALSE(reducer.begin(c.source, c.channels, c.target, working - 1));
    EXPECT_TRUE(reducer.begin(c.source, c.channels, c.target, working));
}

}  // namespace
}  // namespace tavimo
