#pragma once
// Puts the picture list into the order in which the show plays it.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tavimo {

// Shuffles ImageList when showSettings.randomOrder is set, else sorts it with pathLess.
// Both work in place; a list of 0 or 1 entries is left alone and draws nothing.
void orderImageList();

// Path order: byte by byte with only 'A'..'Z' taken as 'a'..'z', a prefix first. On UTF-8
// this is code point order, so letters with diacritics follow every ASCII letter and "/"
// sorts below the digits. Equal paths ("A.jpg", "a.jpg") may end in either order.
bool pathLess(std::string_view a, std::string_view b);

// Forward Fisher–Yates: for i = 1 .. n-1 one draw r gives j = (r * (i + 1)) >> 32, and
// entries i and j are exchanged. Exactly n - 1 draws.
void shufflePaths(std::vector<std::string>& paths, const std::function<std::uint32_t()>& draw);

}  // namespace tavimo
