#include "system/files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "temp_tree.h"

namespace tavimo {
namespace {

using testing::TempTree;

// Pictures and the list file are read through ReadOnlyFile; anything that is no regular file
// must be refused at once, a FIFO without a writer above all, which would otherwise hold up the
// open or the reading for ever. canOpenForReading only keeps folders out.
TEST(ReadOnlyFile, OpensRegularFilesOnlyAndNeverWaits)
{
    TempTree tree;
    const std::string fifo = tree.path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        ReadOnlyFile::Opening opening;
        bool canOpen;
    };
    const Case cases[] = {
        {tree.file("bild.png", "12345"), ReadOnlyFile::Opening::Opened, true},
        {tree.file("leer.txt"), ReadOnlyFile::Opening::Opened, true},
        {tree.folder("ordner"), ReadOnlyFile::Opening::NotRegularFile, false},
        {fifo, ReadOnlyFile::Opening::NotRegularFile, true},
        {tree.path("fehlt.png"), ReadOnlyFile::Opening::Failed, false},
        {tree.link("verweis.png", tree.path("bild.png")), ReadOnlyFile::Opening::Opened, true},
        {tree.link("ins-leere.png", tree.path("nirgends")), ReadOnlyFile::Opening::Failed, false},
        {"", ReadOnlyFile::Opening::Failed, false},
    };
    for (const Case& c : cases) {
        ReadOnlyFile file;
        EXPECT_EQ(file.open(c.path), c.opening) << c.path;
        EXPECT_EQ(file.isOpen(), c.opening == ReadOnlyFile::Opening::Opened) << c.path;
        EXPECT_EQ(canOpenForReading(c.path), c.canOpen) << c.path;
    }
}

TEST(ReadOnlyFile, ReadsTheWholeFileThenAnswersZero)
{
    TempTree tree;
    const std::vector<std::uint8_t> content = {0, 1, 2, 0xFF, 'x'};
    ReadOnlyFile file;
    ASSERT_EQ(file.open(tree.writeFile("daten", content)), ReadOnlyFile::Opening::Opened);
    EXPECT_EQ(file.size(), 5);
    std::vector<std::uint8_t> read(3);
    ASSERT_EQ(file.read(read.data(), read.size()), 3U);
    read.resize(8);
    ASSERT_EQ(file.read(read.data() + 3, 5), 2U);
    read.resize(5);
    EXPECT_EQ(read, content);
    EXPECT_EQ(file.read(read.data(), read.size()), 0U);
    file.close();
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(file.read(read.data(), read.size()), 0U);
}

// One validator serves the shown paths and the list file: every ill-formed sequence is one
// U+FFFD per byte here, and nothing valid is touched.
TEST(DisplayPath, KeepsValidUtf8AndReplacesEachStrayByte)
{
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        std::string path;
        std::string shown;
        const char* what;
    };
    const Case cases[] = {
        {"/bilder/a.jpg", "/bilder/a.jpg", "plain"},
        {"M\xC3\xA4rz \xE2\x82\xAC \xF0\x9F\x93\xB7", "M\xC3\xA4rz \xE2\x82\xAC \xF0\x9F\x93\xB7",
         "two, three, four bytes"},
        {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", "U+10FFFF, the last"},
        {"M\xE4rz", "M" + r + "rz", "Latin-1"},
        {"\xC0\xAF", r + r, "overlong two bytes"},
        {"\xE0\x80\xAF", r + r + r, "overlong three bytes"},
        {"\xED\xA0\x80", r + r + r, "surrogate"},
        {"\xF4\x90\x80\x80", r + r + r + r, "above U+10FFFF"},
        {"\xF8\x88\x80\x80\x80", r + r + r + r + r, "five-byte form"},
        {"\x80"
         "a",
         r + "a", "continuation without lead"},
        {"a\xE2\x82", "a" + r + r, "cut short at the end"},
        {"\xC3"
         "a",
         r + "a", "lead without continuation"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(displayPath(c.path), c.shown) << c.what;
}

}  // namespace
}  // namespace tavimo
