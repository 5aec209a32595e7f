// The list-file line reader: whole-buffer and chunked reading must agree with a plain
// byte-by-byte reading of the line rules, and every line must come out as valid UTF-8.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "fuzz_checks.h"
#include "imagelist/order_file.h"

namespace {

using Bytes = std::span<const std::uint8_t>;

// The line rules, written as directly as possible and independently of the reader.
std::string decodeGroup(const std::uint8_t* group, std::size_t length)
{
    std::uint32_t code = group[0] & (length == 2 ? 0x1Fu : length == 3 ? 0x0Fu : 0x07u);
    bool valid = true;
    for (std::size_t k = 1; k < length; ++k) {
        valid = valid && (group[k] & 0xC0) == 0x80;
        code = code << 6 | (group[k] & 0x3Fu);
    }
    const std::uint32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    valid = valid && code >= smallest && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
    return valid ? std::string(reinterpret_cast<const char*>(group), length) : std::string("\xEF\xBF\xBD");
}

std::vector<std::string> referenceLines(Bytes bytes)
{
    std::vector<std::string> lines;
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::string line;
        while (i < bytes.size()) {
            const std::uint8_t byte = bytes[i++];
            if (byte == '\n' || byte == 0)
                break;
            if (byte == '\r') {
                if (i < bytes.size() && bytes[i] == '\n')
                    ++i;
                break;
            }
            if (byte < 0x80) {
                line += static_cast<char>(byte);
            } else if (byte < 0xC0 || byte >= 0xF8) {
                line += '?';
            } else {
                const std::size_t length = byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
                if (bytes.size() - (i - 1) < length) {
                    i = bytes.size();  // cut short by the end: dropped
                    break;
                }
                line += decodeGroup(&bytes[i - 1], length);
                i += length - 1;
            }
        }
        lines.push_back(line);
    }
    return lines;
}

bool isValidUtf8WithoutLineEnds(const std::string& line)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(line.data());
    const std::size_t n = line.size();
    for (std::size_t i = 0; i < n;) {
        const std::uint8_t byte = p[i];
        if (byte == 0 || byte == '\n' || byte == '\r')
            return false;
        if (byte < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = byte >= 0xC0 && byte < 0xE0   ? 2
                                   : byte >= 0xE0 && byte < 0xF0 ? 3
                                   : byte >= 0xF0 && byte < 0xF8 ? 4
                                                                 : 0;
        if (length == 0 || n - i < length || decodeGroup(p + i, length) != line.substr(i, length))
            return false;
        i += length;
    }
    return true;
}

// The reader as loadOrderFile uses it: fed by a file in chunks whose sizes the input picks.
std::vector<std::string> chunkedLines(Bytes bytes, std::size_t chunk)
{
    std::size_t offset = 0;
    tavimo::OrderFileLineReader reader([&](std::uint8_t* buffer, std::size_t capacity) {
        const std::size_t n = std::min({chunk, capacity, bytes.size() - offset});
        if (n > 0)
            std::memcpy(buffer, bytes.data() + offset, n);
        offset += n;
        return n;
    });
    std::vector<std::string> lines;
    while (!reader.atEnd())
        lines.push_back(reader.readLine());
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Bytes bytes(data, size);
    const std::vector<std::string> lines = tavimo::decodeOrderFileLines(bytes);
    FUZZ_CHECK(lines == referenceLines(bytes));
    for (const std::string& line : lines) {
        FUZZ_CHECK(isValidUtf8WithoutLineEnds(line));
        FUZZ_CHECK(line.size() <= size + size / 2);
        (void)tavimo::hasValidFileNamePart(line);
    }
    // The first byte picks the chunk size, 1 to 64, so that groups and CR LF pairs fall across
    // chunk boundaries.
    const std::size_t chunk = size > 0 ? data[0] % 64 + 1 : 1;
    FUZZ_CHECK(chunkedLines(bytes, chunk) == lines);
    return 0;
}
