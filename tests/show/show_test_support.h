#pragma once
// Shared set-up for the show's tests: a temporary folder, an 800 × 600 monitor, the cell.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/drawing.h"
#include "state/shared_state.h"

namespace tavimo::testsupport {

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    std::string path(const std::string& name) const { return (root_ / name).string(); }
    std::string writeFile(const std::string& name, const std::vector<std::uint8_t>& bytes) const;
    // A PNG of one colour, 3 or 4 channels.
    std::string writeSolidPng(const std::string& name, std::int32_t width, std::int32_t height, Rgb colour,
                              std::int32_t channels = 3, std::uint8_t alpha = 255) const;

private:
    std::filesystem::path root_;
};

// One 800 × 600 monitor, defaults, measured cell.
void setUpMonitor(std::int32_t width = 800, std::int32_t height = 600);

// A 32-bit icon of width × height, every pixel colour with the given alpha.
std::vector<std::uint8_t> iconBytes(std::int32_t width, std::int32_t height, Rgb colour, std::uint8_t alpha);

}  // namespace tavimo::testsupport
