/*
 * Checks how the picture list is put in order for a show: sorted by path with A..Z and a..z alike,
 * or shuffled, as showSettings.randomOrder says. Tests of the whole step fill the shared list with
 * setImageList, call orderImageList and read imageList back while a StateGuard is in scope. Tests
 * of shufflePaths itself leave the shared list alone and pass in a callable for the 32-bit draws,
 * so chosen draws lead to known orders and a seeded generator can feed a count of outcomes.
 */
#include "imagelist/order_image_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "imagelist_test_support.h"
#include "state/shared_state.h"
#include "system/random.h"

namespace tavimo {
namespace {

using testing::ScriptedRandom;
using testing::StateGuard;

// Goes through the shared list and orderImageList, so the choice made by randomOrder is covered
// along with the comparison. The returned vector is copied out of imageList before guard is
// destroyed.
std::vector<std::string> sortedCopy(std::vector<std::string> paths)
{
    StateGuard guard;
    showSettings.randomOrder = false;
    setImageList(std::move(paths));
    orderImageList();
    return imageList.paths;
}

// The order the show must play these in, first to last.
const std::vector<std::string> kWindowsPathsInOrder = {
    "C:\\Bilder x\\b.jpg",    "C:\\Bilder.alt\\c.jpg",     "C:\\Bilder2\\d.jpg",    "C:\\Bilder\\10.jpg",
    "C:\\Bilder\\2.jpg",      "C:\\Bilder\\a.jpg",         "C:\\Bilder\\a.jpg.png", "C:\\Bilder\\B.jpg",
    "C:\\Bilder\\Sub\\g.jpg", "C:\\Bilder\\Urlaub\\e.jpg", "C:\\Bilder\\x[1].jpg",  "C:\\Bilder\\x_2.jpg",
    "C:\\Bilder\\xa.jpg",     "C:\\Bilder\\xB.jpg",        "C:\\Bilder\\zebra.jpg", "C:\\Bilder\\Äpfel.jpg",
    "C:\\Bilder\\äpfel.jpg",
};

// The same with "/": it lies below the digits, so the "Bilder2" folder moves to the end.
const std::vector<std::string> kLinuxPathsInOrder = {
    "/Bilder x/b.jpg",   "/Bilder.alt/c.jpg", "/Bilder/10.jpg",    "/Bilder/2.jpg",        "/Bilder/a.jpg",
    "/Bilder/a.jpg.png", "/Bilder/B.jpg",     "/Bilder/Sub/g.jpg", "/Bilder/Urlaub/e.jpg", "/Bilder/x[1].jpg",
    "/Bilder/x_2.jpg",   "/Bilder/xa.jpg",    "/Bilder/xB.jpg",    "/Bilder/zebra.jpg",    "/Bilder/Äpfel.jpg",
    "/Bilder/äpfel.jpg", "/Bilder2/d.jpg",
};

// No two paths in a list compare equal, so one result is right whether or not the sort is stable.
// "Ä" comes after "zebra" because its bytes count as values above 127, and stays apart from "ä"
// because letters outside A..Z are not mapped.
TEST(SortPaths, KnownPathsComeOutInOrderFromAnyStart)
{
    for (const auto* expected : {&kWindowsPathsInOrder, &kLinuxPathsInOrder}) {
        std::vector<std::string> reversed(expected->rbegin(), expected->rend());
        EXPECT_EQ(sortedCopy(reversed), *expected);
        std::vector<std::string> rotated = *expected;
        std::rotate(rotated.begin(), rotated.begin() + 7, rotated.end());
        EXPECT_EQ(sortedCopy(rotated), *expected);
    }
}

TEST(SortPaths, CapitalAndSmallLetterCompareEqualAndStandTogether)
{
    EXPECT_FALSE(pathLess("C:\\Bilder\\A.jpg", "C:\\Bilder\\a.jpg"));
    EXPECT_FALSE(pathLess("C:\\Bilder\\a.jpg", "C:\\Bilder\\A.jpg"));
    // The three spellings of a.jpg compare equal, so their order among themselves is left open:
    // the loop accepts them in slots 0 to 2 in whatever order.
    const auto sorted =
        sortedCopy({"C:\\Bilder\\b.jpg", "C:\\Bilder\\A.jpg", "C:\\Bilder\\a.JPG", "C:\\Bilder\\a.jpg"});
    ASSERT_EQ(sorted.size(), 4U);
    EXPECT_EQ(sorted.back(), "C:\\Bilder\\b.jpg");
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(sorted[i] == "C:\\Bilder\\A.jpg" || sorted[i] == "C:\\Bilder\\a.JPG" ||
                    sorted[i] == "C:\\Bilder\\a.jpg");
}

TEST(SortPaths, EmptyPathFirstAndPrefixBeforeLonger)
{
    EXPECT_TRUE(pathLess("", "a"));
    EXPECT_FALSE(pathLess("", ""));
    EXPECT_TRUE(pathLess("a.jpg", "a.jpg.png"));
    EXPECT_FALSE(pathLess("a.jpg.png", "a.jpg"));
    // Only A..Z are mapped, so "[" (91) and "_" (95) stay below every capital.
    EXPECT_TRUE(pathLess("@", "A"));
    // Z is compared as z (122) and so lies above 91. By its own byte value, 90, it would lie
    // below, and this check and the last one would both fail.
    EXPECT_TRUE(pathLess("[", "Z"));
    EXPECT_TRUE(pathLess("_", "A"));
    EXPECT_FALSE(pathLess("Z", "["));
}

TEST(OrderImageList, ShortListsStayAndDrawNothing)
{
    for (const bool random : {true, false}) {
        for (const std::vector<std::string>& paths : {std::vector<std::string>{}, std::vector<std::string>{"z.jpg"}}) {
            StateGuard guard;
            ScriptedRandom source;
            showSettings.randomOrder = random;
            setImageList(paths);
            orderImageList();
            EXPECT_EQ(imageList.paths, paths);
            EXPECT_EQ(imageList.imageCount, static_cast<std::int32_t>(paths.size()));
            EXPECT_EQ(source.draws(), 0);
        }
    }
}

TEST(OrderImageList, ShuffleDrawsOncePerEntryAfterTheFirstAndSortDrawsNone)
{
    const std::vector<std::string> paths = {"a", "b", "c", "d", "e"};
    StateGuard guard;
    // Five entries take four draws. The source is not passed on: the test relies on orderImageList
    // drawing from it while it is in scope.
    ScriptedRandom source({0x12345678U, 0xFFFFFFFFU, 0x80000000U, 0x00000001U});
    showSettings.randomOrder = true;
    setImageList(paths);
    orderImageList();
    EXPECT_EQ(source.draws(), 4);
    EXPECT_EQ(imageList.imageCount, 5);
    EXPECT_TRUE(std::is_permutation(imageList.paths.begin(), imageList.paths.end(), paths.begin()));

    showSettings.randomOrder = false;
    orderImageList();
    EXPECT_EQ(source.draws(), 4);
    EXPECT_EQ(imageList.paths, paths);
}

// Pins the number of draws as well as the result: at() throws if shufflePaths asks for more than
// were given, and the check on next fails if it asks for fewer.
std::vector<std::string> shuffledWith(std::vector<std::string> paths, std::vector<std::uint32_t> draws)
{
    std::size_t next = 0;
    shufflePaths(paths, [&] { return draws.at(next++); });
    EXPECT_EQ(next, draws.size());
    return paths;
}

TEST(ShufflePaths, DrawScalesIntoRangeByMultiplication)
{
    // Two entries: below one half keeps j = 0 and exchanges them, from one half on j = 1 keeps them.
    EXPECT_EQ(shuffledWith({"a", "b"}, {0x7FFFFFFFU}), (std::vector<std::string>{"b", "a"}));
    // The index is draw times entries divided by 2^32, rounded down: 0x80000000 * 2 is exactly
    // 2^32 and gives 1, while 0x7FFFFFFF * 2 falls just short and gives 0.
    EXPECT_EQ(shuffledWith({"a", "b"}, {0x80000000U}), (std::vector<std::string>{"a", "b"}));

    // Three entries: the second draw splits the 32-bit range into thirds at 0x55555556 and
    // 0xAAAAAAAB; one value from each part of both draws gives each of the six orders once.
    std::set<std::vector<std::string>> seen;
    for (const std::uint32_t first : {0x7FFFFFFFU, 0x80000000U})
        for (const std::uint32_t second : {0x55555555U, 0x55555556U, 0xAAAAAAAAU, 0xAAAAAAABU, 0xFFFFFFFFU})
            seen.insert(shuffledWith({"a", "b", "c"}, {first, second}));
    EXPECT_EQ(seen.size(), 6U);
    // The first draw leaves a and b in place, the second picks the partner of c: 0x55555555 * 3 is
    // 0xFFFFFFFF, so j = 0 and c changes places with a. One more, 0x55555556, reaches j = 1 and
    // exchanges c with b.
    EXPECT_EQ(shuffledWith({"a", "b", "c"}, {0x80000000U, 0x55555555U}), (std::vector<std::string>{"c", "b", "a"}));
    EXPECT_EQ(shuffledWith({"a", "b", "c"}, {0x80000000U, 0x55555556U}), (std::vector<std::string>{"a", "c", "b"}));
    EXPECT_EQ(shuffledWith({"a", "b", "c"}, {0x80000000U, 0xAAAAAAABU}), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(ShufflePaths, EveryOrderOfThreeAboutEquallyOften)
{
    Random32 generator(20240611U);
    std::map<std::vector<std::string>, int> counts;
    constexpr int kShuffles = 60000;
    for (int k = 0; k < kShuffles; ++k) {
        std::vector<std::string> paths = {"a", "b", "c"};
        shufflePaths(paths, [&] { return generator.next(); });
        ++counts[paths];
    }
    // An order that never came up has no entry in the map and would drop out of the sum below, so
    // all six must be there first.
    ASSERT_EQ(counts.size(), 6U);
    double chiSquare = 0;
    const double expected = kShuffles / 6.0;
    for (const auto& [order, count] : counts)
        chiSquare += (count - expected) * (count - expected) / expected;
    // 5 degrees of freedom: 20.5 is exceeded by chance once in a thousand.
    EXPECT_LT(chiSquare, 20.5);
}

std::vector<std::string> numbered(int n)
{
    std::vector<std::string> paths;
    for (int i = 0; i < n; ++i)
        paths.push_back(std::to_string(i));
    return paths;
}

TEST(ShufflePaths, DifferentSeedsGiveDifferentOrders)
{
    std::set<std::vector<std::string>> firstShuffles;
    for (std::uint64_t seed : {1U, 2U, 3U, 1000U}) {
        Random32 generator(seed);
        std::vector<std::string> paths = numbered(20);
        shufflePaths(paths, [&] { return generator.next(); });
        firstShuffles.insert(paths);
    }
    // 20 entries have about 2.4 * 10^18 orders, so two seeds agreeing by mere chance can be ruled
    // out in practice.
    EXPECT_EQ(firstShuffles.size(), 4U);
}

TEST(OrderImageList, ProgramSourceGivesANewOrderEachTime)
{
    StateGuard guard;
    showSettings.randomOrder = true;
    setImageList(numbered(20));
    std::set<std::vector<std::string>> orders;
    // No scripted source is in place here, so the draws are the program's own. Each pass goes on
    // from the order the last one left.
    for (int k = 0; k < 3; ++k) {
        orderImageList();
        orders.insert(imageList.paths);
    }
    EXPECT_EQ(orders.size(), 3U);
    EXPECT_EQ(imageList.imageCount, 20);
}

}  // namespace
}  // namespace tavimo
