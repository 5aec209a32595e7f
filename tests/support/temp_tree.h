#pragma once
// The one temporary folder of the tests: made fresh under the system's temporary folder and
// removed with everything in it (also trees too deep to name whole) when the object goes.

#include <cstdint>
#include <string>
#include <vector>

namespace tavimo::testing {

class TempTree {
public:
    TempTree();
    ~TempTree();
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    // The tree's full path, ending with "/".
    const std::string& root() const { return root_; }
    // The full path of relative; nothing is made.
    std::string path(const std::string& relative) const { return root_ + relative; }

    // Each makes relative (parent folders as needed) and returns its full path.
    std::string file(const std::string& relative, const std::string& content = {}) const;
    std::string writeFile(const std::string& relative, const std::vector<std::uint8_t>& bytes) const;
    std::string folder(const std::string& relative) const;  // ends with "/"
    std::string link(const std::string& relative, const std::string& target) const;

private:
    std::string root_;
};

}  // namespace tavimo::testing
