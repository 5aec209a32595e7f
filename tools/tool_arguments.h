// Argument helpers shared by the command-line tools beside this file.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace tavimo::tools {

using Arguments = std::vector<std::string_view>;

// Prints one line to stderr under the given program name; the exit code for a failure.
inline int fail(const char* program, const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n", program, message.c_str());
    return 1;
}

// A picture or monitor side: a whole positive decimal number and nothing else.
inline bool parseSide(std::string_view text, std::int32_t& side)
{
    const char* end = text.data() + text.size();
    const auto [rest, error] = std::from_chars(text.data(), end, side);
    return error == std::errc{} && rest == end && side > 0;
}

}  // namespace tavimo::tools
