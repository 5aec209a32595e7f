#include "imagelist_test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "platform/files.h"
#include "platform/random.h"

namespace tavimo::testing {

namespace {

void makeParents(const std::string& path)
{
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        ::mkdir(path.substr(0, slash).c_str(), 0755);
}

// Works from folder descriptors, so depth and path length do not matter.
void removeInside(int folderFd)
{
    DIR* dir = ::fdopendir(folderFd);
    if (dir == nullptr) {
        ::close(folderFd);
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    for (const std::string& name : names) {
        if (::unlinkat(::dirfd(dir), name.c_str(), 0) == 0)
            continue;
        const int child = ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child >= 0)
            removeInside(child);
        ::unlinkat(::dirfd(dir), name.c_str(), AT_REMOVEDIR);
    }
    ::closedir(dir);
}

}  // namespace

ScratchTree::ScratchTree()
{
    char pattern[] = "/tmp/tavimo-imagelist-XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    root_ = std::string(pattern) + "/";
}

ScratchTree::~ScratchTree()
{
    const int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0)
        removeInside(fd);
    ::rmdir(root_.c_str());
}

std::string ScratchTree::file(const std::string& relative, const std::string& content)
{
    const std::string path = root_ + relative;
    makeParents(path);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot create " + path);
    const bool written = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    ::close(fd);
    if (!written)
        throw std::runtime_error("cannot write " + path);
    return path;
}

std::string ScratchTree::folder(const std::string& relative)
{
    std::string path = root_ + relative;
    if (path.back() != '/')
        path += '/';
    makeParents(path);
    return path;
}

std::string ScratchTree::link(const std::string& relative, const std::string& target)
{
    const std::string path = root_ + relative;
    makeParents(path);
    if (::symlink(target.c_str(), path.c_str()) != 0)
        throw std::runtime_error("cannot link " + path);
    return path;
}

ScriptedDialogs::ScriptedDialogs()
{
    setDialogProvider(this);
}

ScriptedDialogs::~ScriptedDialogs()
{
    setDialogProvider(nullptr);
}

std::string ScriptedDialogs::nextAnswer()
{
    if (answers_.empty())
        return {};
    std::string text = std::move(answers_.front());
    answers_.pop_front();
    return text;
}

std::string ScriptedDialogs::chooseFolder(const std::string& heading, const std::string& startFolder)
{
    calls.push_back({heading, {}, startFolder});
    return nextAnswer();
}

std::string ScriptedDialogs::chooseFileToOpen(const std::string& title, const std::string& filterText,
                                              const std::string& startFolder)
{
    calls.push_back({title, filterText, startFolder});
    return nextAnswer();
}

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

}  // namespace tavimo::testing
