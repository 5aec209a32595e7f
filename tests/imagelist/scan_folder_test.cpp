/*
 * Tests the search for pictures below a chosen folder: the check of a name, the walk through the
 * folders, and the scan that asks for a folder and fills the shared list. The walk tests build
 * real files and links in a TempTree; as a directory lists its entries in no fixed order, results
 * are sorted before they are compared, except where the order is the point. For a scan the
 * dialog's answer is queued in ScriptedDialogs first, then scanFolder runs, and its return value,
 * imageList and the current directory are checked.
 */
#include "imagelist/scan_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <map>

#include "imagelist_test_support.h"
#include "platform/testing/scripted_dialogs.h"
#include "platform/testing/ui_testing.h"
#include "settings/choose_list.h"
#include "state/shared_state.h"
#include "system/files.h"
#include "system/stay_responsive.h"
#include "temp_tree.h"

namespace tavimo {
namespace {

using testing::CountedTurns;
using testing::ScriptedDialogs;
using testing::ScriptedRandom;
using testing::StateGuard;
using testing::TempTree;

std::vector<std::string> sorted(std::vector<std::string> paths)
{
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Keeps the slash at the end, so "/t/a/x.jpg" gives "/t/a/". Without a slash rfind returns npos,
// npos + 1 wraps to 0 and the result is empty.
std::string folderOf(const std::string& path)
{
    return path.substr(0, path.rfind('/') + 1);
}

TEST(IsPictureName, FragmentAnywhereInTheNameWithCaseCounting)
{
    StateGuard guard;
    struct Case {
        const char* name;
        bool picture;
    };
    // The dot counts for jpg, as "jpg" alone is no picture, but not for JPEG, as "JPEGinfo.doc" is
    // one. Mixed spellings such as "Bild.Jpg" fit neither the small nor the capital form.
    const Case cases[] = {
        {"bild.tiff", true}, {"BILD.TIFF", true}, {"Bild.JPEG", true},      {"Bild.jpeg", true},
        {"bild.TGA", true},  {"bild.png", true},  {"urlaub.jpg.txt", true}, {"JPEGinfo.doc", true},
        {".jpg", true},      {"Bild.Jpg", false}, {"Bild.Png", false},      {"Bild.bmp", false},
        {"Bild.jp2", false}, {"Bild.JPG2", true}, {"bild.jpe", false},      {"jpg", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isPictureName(c.name), c.picture) << c.name;
}

TEST(IsPictureName, UnfilledPatternTableMatchesNothing)
{
    StateGuard guard;
    // An empty text is found in every name, so a blank entry used as a pattern would turn each
    // file into a picture.
    imagePatterns = ImagePatterns{};
    EXPECT_FALSE(isPictureName("bild.jpg"));
    EXPECT_FALSE(isPictureName("anything"));
}

TEST(WalkPictureFolder, ListsEveryPictureOnceHiddenOnesTooAndWalksFoldersNamedLikePictures)
{
    StateGuard guard;
    TempTree tree;
    for (const char* name : {"bild.tiff", "BILD.TIFF", "Bild.JPEG", "Bild.Jpg", "Bild.Png", "Bild.bmp", "Bild.jp2",
                             "urlaub.jpg.txt", "JPEGinfo.doc", "ohne Punkt", ".versteckt.png", "ferien.jpg/strand.tga",
                             "ferien.jpg/notiz.txt", ".verborgen/x.TIF", "leer/"}) {
        // A slash at the end asks for an empty folder; the other folders come into being with the
        // files named inside them.
        const std::string relative = name;
        if (relative.back() == '/')
            tree.folder(relative);
        else
            tree.file(relative);
    }
    const std::string& r = tree.root();
    EXPECT_EQ(sorted(walkPictureFolder(r)),
              sorted({r + "bild.tiff", r + "BILD.TIFF", r + "Bild.JPEG", r + "urlaub.jpg.txt", r + "JPEGinfo.doc",
                      r + ".versteckt.png", r + "ferien.jpg/strand.tga", r + ".verborgen/x.TIF"}));
}

TEST(WalkPictureFolder, FolderPathWithoutSlashGetsOneAndNoneIsDoubled)
{
    StateGuard guard;
    TempTree tree;
    tree.file("a.jpg");
    tree.file("Fotos/b.jpg");
    const std::string bare = tree.root().substr(0, tree.root().size() - 1);
    for (const std::string& chosen : {tree.root(), bare})
        EXPECT_EQ(sorted(walkPictureFolder(chosen)), sorted({tree.root() + "a.jpg", tree.root() + "Fotos/b.jpg"}));
}

TEST(WalkPictureFolder, GoesLevelByLevelInTheOrderFoldersWereFound)
{
    StateGuard guard;
    TempTree tree;
    for (const char* name : {"r1.jpg", "r2.png", "A/a1.jpg", "A/a2.jpg", "B/b1.jpg", "C/c1.jpg", "A/AA/aa.jpg",
                             "A/AB/ab.jpg", "B/BA/ba.jpg", "C/CA/ca.jpg", "C/CA/cb.jpg", "A/AA/AAA/aaa.jpg",
                             "B/BA/BAA/baa.jpg", "B/BA/BAA/BAAA/baaa.jpg"})
        tree.file(name);
    const std::vector<std::string> walked = walkPictureFolder(tree.root());
    ASSERT_EQ(walked.size(), 14U);

    // Depth never falls, each folder's pictures stand together, and the folders of one level
    // come in the order of their parents one level up.
    std::map<std::string, std::size_t> firstSeen;
    std::size_t previousDepth = 0;
    for (std::size_t i = 0; i < walked.size(); ++i) {
        const std::string folder = folderOf(walked[i]);
        const auto depth = static_cast<std::size_t>(std::count(folder.begin(), folder.end(), '/'));
        EXPECT_GE(depth, previousDepth) << walked[i];
        previousDepth = depth;
        const bool continuesFolder = i > 0 && folderOf(walked[i - 1]) == folder;
        if (!continuesFolder) {
            EXPECT_EQ(firstSeen.count(folder), 0U) << "pictures of " << folder << " are split";
            firstSeen[folder] = i;
        }
    }
    // The map is sorted by folder name; this puts the folders back in the order the walk reached
    // them.
    std::vector<std::pair<std::size_t, std::string>> byPosition;
    for (const auto& [folder, position] : firstSeen)
        byPosition.emplace_back(position, folder);
    std::sort(byPosition.begin(), byPosition.end());
    // For each depth, where the parent of the last folder stood. If A, B and C start at 2, 4 and
    // 5, the folders AA, AB, BA and CA have parents at 2, 2, 4 and 5, which must not fall. A depth
    // met for the first time starts at 0, so its first folder passes.
    std::map<std::size_t, std::size_t> parentPositionSoFar;
    for (const auto& [position, folder] : byPosition) {
        if (folder == tree.root())
            continue;
        // The slash at the end goes first, or folderOf would give the folder itself: "/t/A/AA/"
        // becomes "/t/A/AA" and then "/t/A/".
        const std::string parent = folderOf(folder.substr(0, folder.size() - 1));
        // Holds because each parent folder in this tree has a picture of its own; one with nothing
        // but subfolders would not be in firstSeen.
        ASSERT_EQ(firstSeen.count(parent), 1U) << parent;
        const auto depth = static_cast<std::size_t>(std::count(folder.begin(), folder.end(), '/'));
        EXPECT_GE(firstSeen[parent], parentPositionSoFar[depth]) << folder;
        parentPositionSoFar[depth] = firstSeen[parent];
    }
    EXPECT_EQ(sorted({walked[0], walked[1]}), sorted({tree.root() + "r1.jpg", tree.root() + "r2.png"}));
    EXPECT_EQ(walked.back(), tree.root() + "B/BA/BAA/BAAA/baaa.jpg");
}

TEST(WalkPictureFolder, LinkLoopsEndAndEachRealFolderIsListedOnce)
{
    StateGuard guard;
    TempTree tree;
    TempTree elsewhere;
    tree.file("a/bild.jpg");
    tree.link("a/hoch", "..");
    tree.link("a/selbst", ".");
    tree.link("b", "a");
    tree.link("a/c/zurueck", "../..");
    elsewhere.file("draussen.png");
    tree.link("aussen", elsewhere.root());
    tree.link("fehlt.jpg", tree.root() + "nicht-da");

    const std::vector<std::string> walked = walkPictureFolder(tree.root());
    // b is a link to a, so the two are one real folder, and whichever the walk reaches first gives
    // the path. Either is right, but not both.
    const auto isBild = [&](const std::string& p) {
        return p == tree.root() + "a/bild.jpg" || p == tree.root() + "b/bild.jpg";
    };
    EXPECT_EQ(std::count_if(walked.begin(), walked.end(), isBild), 1);
    EXPECT_EQ(std::count(walked.begin(), walked.end(), tree.root() + "aussen/draussen.png"), 1);
    // A dangling link is no folder, so it counts as a file and its name decides.
    EXPECT_EQ(std::count(walked.begin(), walked.end(), tree.root() + "fehlt.jpg"), 1);
    EXPECT_EQ(walked.size(), 3U);
}

// Makes folders one below the other from descriptors, so the whole path may grow past what
// the system accepts in one path.
class DeepFolders {
public:
    explicit DeepFolders(const std::string& root) : fd_(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    ~DeepFolders() { ::close(fd_); }
    // The folder may exist already, as the long one does when the test steps into it, so a failing
    // mkdirat is let pass and openat decides. The child is opened before the parent is closed, so
    // on failure fd_ is left as it was.
    void descend(const std::string& name)
    {
        ::mkdirat(fd_, name.c_str(), 0755);
        const int child = ::openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(child, 0);
        ::close(fd_);
        fd_ = child;
    }
    void file(const std::string& name)
    {
        const int fd = ::openat(fd_, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    // Fills the new folder without stepping into it, so the next call still starts from the same
    // place. Here a folder that exists already is a failure.
    void folderWithFile(const std::string& folder, const std::string& name)
    {
        ASSERT_EQ(::mkdirat(fd_, folder.c_str(), 0755), 0);
        const int fd = ::openat(fd_, (folder + "/" + name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }

private:
    // Owned descriptor of the deepest folder reached so far. Names are given relative to it, which
    // keeps each system call's path short however deep the tree is.
    int fd_;
};

TEST(WalkPictureFolder, FolderThatCannotBeListedIsSkippedWithEverythingBelow)
{
    // Root lists every folder whatever its permission bits, so use a folder whose path is
    // longer than the system opens.
    StateGuard guard;
    TempTree tree;
    tree.file("oben.jpg");
    // Folders down to a path of 4000 bytes: a short name below still opens, a long one not.
    DeepFolders deep(tree.root());
    std::size_t length = tree.root().size();
    while (length < 4000) {
        // Each pass adds a name and its slash, and the last name is cut to land on 4000: a root of
        // 20 bytes takes 19 full passes to 3839, then a name of 160 and a slash.
        const std::size_t segment = std::min<std::size_t>(200, 4000 - length - 1);
        deep.descend(std::string(segment, 'd'));
        length += segment + 1;
    }
    static_assert(PATH_MAX <= 4000 + 200, "the long folder must lie past the limit");
    deep.file("tief.jpg");
    deep.folderWithFile("k", "kurz.jpg");                       // still short enough
    deep.folderWithFile(std::string(200, 'L'), "zu-lang.jpg");  // past the limit
    deep.descend(std::string(200, 'L'));
    // The name is short, but the path to it leads through the long folder, so this picture has to
    // be missed along with its parent.
    deep.folderWithFile("unten", "darunter.jpg");

    std::vector<std::string> names;
    for (const std::string& path : walkPictureFolder(tree.root()))
        names.push_back(path.substr(path.rfind('/') + 1));
    EXPECT_EQ(sorted(names), sorted({"oben.jpg", "tief.jpg", "kurz.jpg"}));
}

TEST(WalkPictureFolder, MissingFolderOrFileGivesNothing)
{
    StateGuard guard;
    TempTree tree;
    const std::string file = tree.file("bild.jpg");
    EXPECT_TRUE(walkPictureFolder(tree.root() + "fehlt/").empty());
    EXPECT_TRUE(walkPictureFolder(file).empty());
    // If a slash were simply added to the empty path it would become "/", and the walk would go
    // over the whole system.
    EXPECT_TRUE(walkPictureFolder("").empty());
}

TEST(WalkPictureFolder, NamesThatAreNotUtf8AreFoundAndOpenAgain)
{
    StateGuard guard;
    TempTree tree;
    tree.file("bild\xFF\xFE.jpg", "x");
    tree.file("M\xE4rz/see.png", "x");  // Latin-1 folder name
    const std::vector<std::string> walked = sorted(walkPictureFolder(tree.root()));
    ASSERT_EQ(walked, sorted({tree.root() + "bild\xFF\xFE.jpg", tree.root() + "M\xE4rz/see.png"}));
    for (const std::string& path : walked)
        EXPECT_TRUE(canOpenForReading(path)) << displayPath(path);
    // M (77) sorts before b (98), so the folder with the Latin-1 byte is first. For display E4,
    // not valid UTF-8 here, becomes U+FFFD, whose bytes are EF BF BD; the walked path keeps E4 and
    // so still opens.
    EXPECT_EQ(displayPath(walked[0]), tree.root() + "M\xEF\xBF\xBDrz/see.png");
}

TEST(ScanFolder, CancelLeavesListEmptyAndDirectoryAlone)
{
    StateGuard guard;
    ScriptedDialogs chooser;
    setImageList({"alt.jpg"});
    const std::string before = currentDirectory();
    // An empty answer stands for cancel. The old entry in the list shows that it is emptied even
    // then, not kept.
    chooser.folders.push_back("");
    EXPECT_EQ(scanFolder(), 0);
    EXPECT_EQ(imageList.imageCount, 0);
    EXPECT_TRUE(imageList.paths.empty());
    EXPECT_EQ(currentDirectory(), before);
    ASSERT_EQ(chooser.calls.size(), 1U);
    EXPECT_EQ(chooser.calls[0].title, "Bilderverzeichnis");
    EXPECT_EQ(chooser.calls[0].startFolder, before);
}

TEST(ScanFolder, NothingFoundLeavesListEmptyAndDirectoryAlone)
{
    StateGuard guard;
    TempTree tree;
    tree.file("text.txt");
    tree.file("unter/bild.bmp");
    ScriptedDialogs chooser;
    setImageList({"alt.jpg"});
    const std::string before = currentDirectory();
    chooser.folders.push_back(tree.root());
    EXPECT_EQ(scanFolder(), 0);
    // The old list goes although nothing takes its place, while the current directory changes only
    // after a find.
    EXPECT_TRUE(imageList.paths.empty());
    EXPECT_EQ(currentDirectory(), before);
}

TEST(ScanFolder, FoundPicturesReplaceTheListInOrderAndTheFolderBecomesCurrent)
{
    StateGuard guard;
    TempTree tree;
    for (const char* name : {"b.jpg", "A.png", "Unter/c.tif", "unter2/a.jpg", "x.txt"})
        tree.file(name);
    ScriptedDialogs chooser;
    showSettings.randomOrder = false;
    setImageList({"alt.jpg"});
    chooser.folders.push_back(tree.root());
    EXPECT_EQ(scanFolder(), 4);
    EXPECT_EQ(imageList.imageCount, 4);
    const std::string& r = tree.root();
    // Case is ignored, so A.png stands before b.jpg; "Unter/" comes before "unter2" because "/"
    // (47) lies below "2" (50).
    EXPECT_EQ(imageList.paths,
              (std::vector<std::string>{r + "A.png", r + "b.jpg", r + "Unter/c.tif", r + "unter2/a.jpg"}));
    EXPECT_EQ(currentDirectory(), r);

    // Shuffled instead: the whole list is ordered after the walk, with one draw per entry but one.
    ScriptedRandom source;
    showSettings.randomOrder = true;
    chooser.folders.push_back(r + "Unter");
    EXPECT_EQ(scanFolder(), 1);
    EXPECT_EQ(imageList.paths, (std::vector<std::string>{r + "Unter/c.tif"}));
    EXPECT_EQ(currentDirectory(), r + "Unter/");
    chooser.folders.push_back(r);
    EXPECT_EQ(scanFolder(), 4);
    // One picture needs no draw and four need three, so both shuffled scans together come to 3.
    EXPECT_EQ(source.draws(), 3);
}

// A network share can be slow at every folder and every entry: the walk lets the window system
// in at each of them (as often as it wants), under the busy cursor, and only while it runs.
TEST(ScanFolder, StaysResponsiveAtEveryFolderAndEntryUnderTheBusyCursor)
{
    StateGuard guard;
    TempTree tree;
    for (const char* name : {"a/1.jpg", "a/x.txt", "a/tief/2.png", "b/3.jpg", "b/tief/leer/"}) {
        const std::string relative = name;
        if (relative.back() == '/')
            tree.folder(relative);
        else
            tree.file(relative);
    }
    const int folders = 6;  // the chosen one, a, b, a/tief, b/tief, b/tief/leer
    const int entries = 10;
    ScriptedDialogs chooser;
    chooser.folders.push_back(tree.root());
    CountedTurns counted;
    // Called directly before and after the scan to show that it gives no turn outside long work:
    // the count must stay at 0 here and at afterScan later, so the scan has to end its busy state
    // when it returns.
    stayResponsive();
    EXPECT_EQ(counted.turns, 0) << "a turn outside long work";

    EXPECT_EQ(scanFolder(), 3);
    EXPECT_GE(counted.turns, folders + entries);
    EXPECT_EQ(counted.withoutBusyCursor, 0);
    EXPECT_FALSE(testing::busyCursorShown());
    const int afterScan = counted.turns;
    stayResponsive();
    EXPECT_EQ(counted.turns, afterScan) << "a turn after the scan";
}

}  // namespace
}  // namespace tavimo
