#pragma once
// Inside the platform layer only: the program's texts, UTF-8 in std::string, as Qt's strings.

#include <QString>

#include <string_view>

namespace tavimo {

inline QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace tavimo
