/*
 * Tests the way from the bytes of a list file to the ordered image list. The decoder tests feed
 * the same bytes whole and in chunks and demand equal lines; the file name check is tried on
 * single strings. The fixture tests work on real files in a scratch tree: readOrderFileEntries()
 * keeps the lines that open, and loadOrderFile() adds the scripted dialog, the shared image list
 * and its ordering. Relative names depend on the current directory, which the fixture sets before
 * each test.
 */
#include "imagelist/order_file.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "imagelist_test_support.h"
#include "platform/testing/scripted_dialogs.h"
#include "platform/testing/ui_testing.h"
#include "settings/choose_list.h"
#include "state/shared_state.h"
#include "system/files.h"
#include "system/random.h"
#include "temp_tree.h"

#include <sys/stat.h>

namespace tavimo {
namespace {

using testing::ScriptedDialogs;
using testing::ScriptedRandom;
using testing::StateGuard;
using testing::TempTree;
using Lines = std::vector<std::string>;

// The span borrows the text's storage. A temporary argument is fine only when the span is used up
// within the same full expression, as in the calls below.
std::span<const std::uint8_t> bytesOf(const std::string& text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The same text fed one byte per read, so every line end and character straddles a chunk.
Lines decodeByteByByte(const std::string& text)
{
    std::size_t next = 0;
    // A return of 0 tells the reader that the input has ended. Otherwise it gets one byte however
    // large its buffer is, so it has to carry a pending CR or a half-read character over to the
    // next call.
    OrderFileLineReader reader([&](std::uint8_t* buffer, std::size_t capacity) -> std::size_t {
        if (next >= text.size() || capacity == 0)
            return 0;
        buffer[0] = static_cast<std::uint8_t>(text[next++]);
        return 1;
    });
    Lines lines;
    while (!reader.atEnd())
        lines.push_back(reader.readLine());
    return lines;
}

struct DecodeCase {
    const char* what;
    std::string bytes;
    Lines lines;
};

// Runs each case through both the whole-buffer decoder and the chunked reader, so a difference
// between the two shows up under the case's label.
void expectDecodes(const std::vector<DecodeCase>& cases)
{
    for (const DecodeCase& c : cases) {
        EXPECT_EQ(decodeOrderFileLines(bytesOf(c.bytes)), c.lines) << c.what;
        EXPECT_EQ(decodeByteByByte(c.bytes), c.lines) << c.what << " (byte by byte)";
    }
}

// U+FFFD, the replacement character, in UTF-8: what a malformed multi-byte sequence decodes to.
const std::string kFFFD = "\xEF\xBF\xBD";

TEST(OrderFileLines, EveryKindOfLineEndGivesTheSameLines)
{
    using namespace std::string_literals;
    const Lines ab = {"a.jpg", "b.jpg"};
    // Cases with a NUL inside need the s suffix, since a plain literal would end at the first NUL.
    // The "empty lines kept" bytes hold four ends, LF, CR LF, CR and NUL, hence four empty lines;
    // LF CR counts as two ends because only CR followed by LF is joined.
    expectDecodes({
        {"LF", "a.jpg\nb.jpg\n", ab},
        {"CR LF", "a.jpg\r\nb.jpg\r\n", ab},
        {"lone CR", "a.jpg\rb.jpg\r", ab},
        {"no final line end", "a.jpg\nb.jpg", ab},
        {"NUL", "a.jpg\0b.jpg\0"s, ab},
        {"mixed", "a.jpg\r\nb.jpg", ab},
        {"empty file", "", {}},
        {"one line end", "\n", {""}},
        {"empty lines kept", "\n\r\n\r\0"s, {"", "", "", ""}},
        {"LF CR is two ends", "a\n\rb", {"a", "", "b"}},
        {"CR CR LF", "a\r\r\nb", {"a", "", "b"}},
        {"blanks, tabs and quotes stay", " a.jpg \t\n\"b.jpg\"", {" a.jpg \t", "\"b.jpg\""}},
    });
}

TEST(OrderFileLines, IllFormedUtf8)
{
    using namespace std::string_literals;
    // Two replacements are told apart here. A byte that cannot start a character becomes one "?",
    // while a lead whose sequence is invalid becomes one U+FFFD together with all the bytes it
    // asked for, even a line end: C3 asks for two bytes, so C3 0A yields U+FFFD and the line goes
    // on. A sequence cut off by the end of the input is dropped, but its line still counts, so a
    // lone F0 after a line end gives an empty last line.
    expectDecodes({
        {"valid 2, 3, 4 bytes",
         "B\xC3\xA4ume \xE2\x82\xAC \xF0\x9D\x84\x9E",
         {"B\xC3\xA4ume \xE2\x82\xAC \xF0\x9D\x84\x9E"}},
        {"stray continuation bytes",
         "a\x80"
         "b\xBF",
         {"a?b?"}},
        {"bytes F8 to FF", "\xF8\xFF.jpg", {"??.jpg"}},
        {"lead swallows LF", "\xC3\nb.jpg\nc", {kFFFD + "b.jpg", "c"}},
        {"lead swallows CR LF", "\xE2\r\nb.jpg", {kFFFD + "b.jpg"}},
        {"lead swallows NUL", "\xC3\0x"s, {kFFFD + "x"}},
        {"overlong",
         "\xC0\xAF"
         "a\xE0\x80\xAF",
         {kFFFD + "a" + kFFFD}},
        {"surrogate", "\xED\xA0\x80", {kFFFD}},
        {"above U+10FFFF",
         "\xF4\x90\x80\x80"
         "\xF5\x80\x80\x80",
         {kFFFD + kFFFD}},
        {"continuation missing",
         "\xC3"
         "a.jpg",
         {kFFFD + ".jpg"}},
        {"cut short at the end", "x.jpg\n\xC3\xA4\xE2\x82", {"x.jpg", "\xC3\xA4"}},
        {"lone lead at the end", "x.jpg\n\xF0", {"x.jpg", ""}},
        {"byte order mark kept",
         "\xEF\xBB\xBF"
         "a.jpg\nb.jpg",
         {"\xEF\xBB\xBF"
          "a.jpg",
          "b.jpg"}},
    });
}

// Random bytes, mostly the ones that matter here, read whole and in chunks of random size.
TEST(OrderFileLines, AnyBytesGiveTheSameValidLinesWhateverTheChunks)
{
    const std::uint8_t interesting[] = {'a',  '/',  '\n', '\r', 0,    0x80, 0xBF, 0xC0, 0xC3, 0xA4, 0xE2, 0x82,
                                        0xAC, 0xED, 0xA0, 0xF0, 0x9F, 0xF4, 0x90, 0xF8, 0xFF, 0xEF, 0xBB};
    // The fixed seed makes every run use the same texts and chunk sizes, so the round number
    // printed on failure is enough to find the case again.
    Random32 random(7);
    for (int round = 0; round < 3000; ++round) {
        std::string text(random.next() % 40, '\0');
        for (char& c : text)
            c = static_cast<char>(interesting[random.next() % sizeof interesting]);
        const Lines whole = decodeOrderFileLines(bytesOf(text));

        std::size_t next = 0;
        OrderFileLineReader reader([&](std::uint8_t* buffer, std::size_t capacity) -> std::size_t {
            // Hands out 1 to 5 bytes, limited by the buffer and by what is left. Once next reaches
            // the end of the text the count is 0, which ends the reading.
            const std::size_t count = std::min<std::size_t>({1 + random.next() % 5, capacity, text.size() - next});
            std::copy_n(text.begin() + static_cast<std::ptrdiff_t>(next), count, buffer);
            next += count;
            return count;
        });
        Lines chunked;
        while (!reader.atEnd())
            chunked.push_back(reader.readLine());
        ASSERT_EQ(chunked, whole) << round;

        std::size_t decodedBytes = 0;
        for (const std::string& line : whole) {
            // displayPath() serves as the validity check: a line that is already valid UTF-8 must
            // come back unchanged.
            EXPECT_EQ(displayPath(line), line) << "not valid UTF-8, round " << round;
            // The explicit length 3 keeps the NUL in the search set; without it the set would stop
            // after CR and LF.
            EXPECT_EQ(line.find_first_of(std::string("\r\n\0", 3)), std::string::npos) << round;
            decodedBytes += line.size();
        }
        // Bounds the growth at one and a half times the input. The worst case is a bad two-byte
        // sequence turned into the three bytes of U+FFFD: 3 * 2 = 6 against 2 * 3 = 6.
        EXPECT_LE(decodedBytes * 2, text.size() * 3) << round;
    }
}

TEST(OrderFileLines, NoLengthLimit)
{
    // 300004 bytes in one line, so a fixed line buffer of any ordinary size would cut it.
    const std::string longName = std::string(300000, 'x') + ".jpg";
    EXPECT_EQ(decodeOrderFileLines(bytesOf(longName + "\nb")), (Lines{longName, "b"}));
}

TEST(FileNamePart, Check)
{
    struct Case {
        const char* line;
        bool valid;
    };
    // Only the part after the last slash or backslash is judged: "C:/x:y/a.jpg" passes because its
    // colons are in the folders, "a:b.jpg" does not. Quotes are allowed around or inside a name,
    // but a part made of nothing but quotes fails, as an empty one does. Blanks alone pass here;
    // such a line is refused later only because no such file opens.
    const Case cases[] = {
        {"a.jpg", true},      {"/Bilder/a.jpg", true},     {"C:\\Bilder\\a.jpg", true},
        {"Bilder/", false},   {"Bilder\\", false},         {"", false},
        {"   ", true},        {"Bilder/Urlaub", true},     {"a.jpg   ", true},
        {"\"a.jpg\"", true},  {"\"/Bilder/a.jpg\"", true}, {"\"\"", false},
        {"x\"y.jpg", true},   {"/Bilder/\"", false},       {"a*.jpg", false},
        {"a?.jpg", false},    {"a:b.jpg", false},          {"a<b.jpg", false},
        {"a>b.jpg", false},   {"a|b.jpg", false},          {"a\tb.jpg", false},
        {"a\x1F.jpg", false}, {"C:/x:y/a.jpg", true},      {"\xC3\xA4pfel.jpg", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hasValidFileNamePart(c.line), c.valid) << '[' << c.line << ']';
}

// A list file in a scratch tree whose root is the current directory.
class OrderFileTest : public ::testing::Test {
protected:
    // The tests append names straight to tree.root(), so they rely on it ending in a slash.
    void SetUp() override { setCurrentDirectory(tree.root()); }
    std::string listFile(const std::string& content) { return tree.file("liste.txt", content); }

    // Declared before the tree, so it is built first and records the directory in force before
    // SetUp() changes it.
    StateGuard guard;
    TempTree tree;
};

TEST_F(OrderFileTest, TakesLinesThatNameFilesWhichOpenExactlyAsWritten)
{
    const std::string a = tree.file("a.jpg");
    tree.file("sub/b.jpg");
    tree.file("\"q.jpg\"");
    tree.file("t.jpg  ");
    tree.file("st*r.jpg");
    tree.file("notiz.txt");
    // Seventeen lines, of which eight are taken. The file st*r.jpg really exists, so its absence
    // from the result shows that the name check rejects it before any open. The last three lines
    // end in CR LF, in CR and in nothing, and all stay: duplicates are kept.
    const std::string list = listFile(a + "\n" +        // absolute: taken
                                      a + ".fehlt\n" +  // missing
                                      "sub\n"           // a folder
                                      "sub/\n"          // no name part
                                      "   \n"           // blanks: no such file
                                      "\n"              // empty
                                      "sub/b.jpg\n"     // relative: taken as written
                                      "\"q.jpg\"\n"     // quotes belong to the path
                                      "\"a.jpg\"\n"     // no file with quotes in its name
                                      "t.jpg  \n"       // trailing blanks kept
                                      "a.jpg \n"        // ... and not dropped
                                      "st*r.jpg\n"      // never opened
                                      "notiz.txt\n"     // any file will do
                                      "\xEF\xBB\xBF"
                                      "a.jpg\n" +  // mark belongs to the name
                                      a +
                                      "\r\n" + a + "\r" + a);  // three times
    bool opened = false;
    EXPECT_EQ(readOrderFileEntries(list, &opened),
              (Lines{a, "sub/b.jpg", "\"q.jpg\"", "t.jpg  ", "notiz.txt", a, a, a}));
    EXPECT_TRUE(opened);
    // Reading the entries must leave the current directory as it was.
    EXPECT_EQ(currentDirectory(), tree.root());
}

TEST_F(OrderFileTest, RelativeLinesFollowTheCurrentDirectory)
{
    tree.file("eins/bild.jpg");
    // From the root neither line opens, as ../eins then looks beside the tree. From eins/ both
    // lead to the same file, and both are kept as written, not resolved or merged.
    const std::string list = listFile("bild.jpg\n../eins/bild.jpg\n");
    EXPECT_EQ(readOrderFileEntries(list), (Lines{}));
    setCurrentDirectory(tree.root() + "eins/");
    EXPECT_EQ(readOrderFileEntries(list), (Lines{"bild.jpg", "../eins/bild.jpg"}));
}

TEST_F(OrderFileTest, SameListFromEveryLineEnd)
{
    const std::string a = tree.file("a.jpg");
    const std::string b = tree.file("b b.png");
    // Failures print the first byte of the line end as a number, since the character itself is
    // unreadable: 10 for LF, 13 for both CR LF and CR.
    for (const char* end : {"\n", "\r\n", "\r"}) {
        EXPECT_EQ(readOrderFileEntries(listFile(a + end + b + end)), (Lines{a, b})) << int(end[0]);
        EXPECT_EQ(readOrderFileEntries(listFile(a + end + b)), (Lines{a, b})) << int(end[0]);
    }
}

TEST_F(OrderFileTest, OpenTestRefusesFoldersAndAgreesWithCanOpenForReading)
{
    const std::string fifo = tree.root() + "fifo";
    // Nobody writes to this FIFO. A blocking open for reading would wait for a writer, so a check
    // that opened it that way would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    struct Case {
        std::string path;
        bool opens;
    };
    // A link is judged by its target: one to a file opens, one to a folder or to a missing name
    // does not. An empty file and a device count as openable, so content plays no part.
    const Case cases[] = {
        {tree.file("bild.jpg", "x"), true},
        {tree.file("leer.jpg"), true},
        {fifo, true},
        {"/dev/null", true},
        {tree.link("zeiger.jpg", "bild.jpg"), true},
        {tree.folder("ordner"), false},
        {tree.root() + "ordner", false},
        {tree.link("ordnerzeiger", "ordner"), false},
        {tree.link("ins-leere.jpg", "fehlt.jpg"), false},
        {tree.root() + "fehlt.jpg", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(canOpenForReading(c.path), c.opens) << c.path;
    }
}

TEST_F(OrderFileTest, FileThatDoesNotOpenGivesNothing)
{
    // Starts as true, so the first false must have been written by the call. The last check shows
    // why the flag exists: an empty file also gives no entries, yet it did open.
    bool opened = true;
    EXPECT_TRUE(readOrderFileEntries(tree.root() + "fehlt.txt", &opened).empty());
    EXPECT_FALSE(opened);
    EXPECT_TRUE(readOrderFileEntries(tree.folder("ordner.txt"), &opened).empty());
    EXPECT_FALSE(opened);
    EXPECT_TRUE(readOrderFileEntries(listFile(""), &opened).empty());
    EXPECT_TRUE(opened);
}

TEST_F(OrderFileTest, CancelClearsTheList)
{
    ScriptedDialogs chooser;
    setImageList({"alt.jpg"});
    // An empty path is the scripted answer for a cancelled dialog. The list set just before must
    // be gone afterwards, so cancelling does not keep the old images.
    chooser.files.push_back("");
    EXPECT_EQ(loadOrderFile(), 0);
    EXPECT_TRUE(imageList.paths.empty());
    EXPECT_EQ(imageList.imageCount, 0);
    ASSERT_EQ(chooser.calls.size(), 1U);
    EXPECT_EQ(chooser.calls[0].title, "Bildreihenfolge");
    EXPECT_EQ(chooser.calls[0].filterText, "Textformat (*.txt) |*.txt");
    EXPECT_EQ(chooser.calls[0].startFolder, tree.root());
}

TEST_F(OrderFileTest, MissingOrEmptyChosenFileGivesZero)
{
    ScriptedDialogs chooser;
    for (const std::string& chosen : {tree.root() + "getippt.txt", listFile(""), listFile("fehlt.jpg\n")}) {
        // Refilled in every round, so an empty list afterwards shows that this very load cleared
        // it.
        setImageList({"alt.jpg"});
        chooser.files.push_back(chosen);
        EXPECT_EQ(loadOrderFile(), 0) << chosen;
        EXPECT_TRUE(imageList.paths.empty());
    }
}

TEST_F(OrderFileTest, TakenLinesReplaceTheListAndAreOrdered)
{
    tree.file("B.jpg");
    tree.file("a.jpg");
    tree.file("c/d.jpg");
    ScriptedDialogs chooser;
    showSettings.randomOrder = false;
    setImageList({"alt.jpg"});
    // Four lines, one of them missing, leave three. The expected order ignores case: by byte value
    // "B.jpg" (0x42) would come before "a.jpg" (0x61).
    chooser.files.push_back(listFile("c/d.jpg\nB.jpg\nfehlt.jpg\na.jpg\n"));
    EXPECT_EQ(loadOrderFile(), 3);
    EXPECT_EQ(imageList.paths, (Lines{"a.jpg", "B.jpg", "c/d.jpg"}));
    EXPECT_EQ(currentDirectory(), tree.root());

    // Without scripted values every draw gives 0; only the number of draws matters here.
    ScriptedRandom source;
    showSettings.randomOrder = true;
    chooser.files.push_back(tree.root() + "liste.txt");
    EXPECT_EQ(loadOrderFile(), 3);
    // Ordering three entries at random takes two draws, one fewer than there are entries. A change
    // in that number means the random order is made differently.
    EXPECT_EQ(source.draws(), 2);
}

// Each line costs an open, which a slow network share can make long: the reading lets the window
// system in at every line, under the busy cursor, and only while it runs.
TEST_F(OrderFileTest, StaysResponsiveAtEveryLineUnderTheBusyCursor)
{
    tree.file("a.jpg");
    tree.file("b.jpg");
    ScriptedDialogs chooser;
    // Five lines: two that open, a missing file, an empty line and a name with a forbidden
    // character. The rejected ones must give the window system its turn too.
    chooser.files.push_back(listFile("a.jpg\nfehlt.jpg\n\nb.jpg\nc?.jpg\n"));
    testing::CountedTurns counted;
    EXPECT_EQ(loadOrderFile(), 2);
    // A lower bound, so further turns during the load are allowed; fewer than one per line are
    // not.
    EXPECT_GE(counted.turns, 5);
    EXPECT_EQ(counted.withoutBusyCursor, 0);
    // The busy cursor must be gone once the load has returned.
    EXPECT_FALSE(testing::busyCursorShown());
}

}  // namespace
}  // namespace tavimo
