#pragma once
// Building the picture list from a text file that names one picture per line.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavimo {

// What loadOrderFile (settings/choose_list.h) does once a file is chosen: its lines that pass hasValidFileNamePart
// and open for reading, as written, in file order. *opened tells whether the file itself
// could be opened. Calls stayResponsive() at every line and every chunk read
// (system/stay_responsive.h), which matters only inside busy work.
std::vector<std::string> readOrderFileEntries(const std::string& path, bool* opened = nullptr);

// The part after the last "/" or "\" (or after a leading double quote when there is
// neither), up to its first double quote, must be non-empty and hold no control character
// 1..31 and none of " * / : < > ? \ |.
bool hasValidFileNamePart(std::string_view line);

// Splits the list file into lines, decoding UTF-8 leniently:
// - a line ends at LF, CR, CR LF, NUL or the end of the file; a line end at the very end
//   starts no further line;
// - a byte 0x80..0xBF or 0xF8..0xFF where a character starts becomes "?";
// - a lead byte 0xC0..0xDF, 0xE0..0xEF, 0xF0..0xF7 takes the next 1, 2 or 3 bytes whatever
//   they are (a line end among them included); when they do not form a valid character
//   (overlong, surrogate, above U+10FFFF, no continuation byte) the group becomes one U+FFFD;
// - a group cut short by the end of the file is dropped;
// - nothing else is touched: no byte-order mark handling, no trimming.
// Lines come out as UTF-8. Reads in chunks, so memory stays at one chunk plus one line,
// and a line never grows beyond 1.5 times its bytes in the file.
class OrderFileLineReader {
public:
    // Fills the buffer with up to capacity bytes; 0 at the end (or a read error).
    using Fill = std::function<std::size_t(std::uint8_t* buffer, std::size_t capacity)>;
    explicit OrderFileLineReader(Fill fill);
    explicit OrderFileLineReader(std::span<const std::uint8_t> bytes);

    // True when no byte is left.
    bool atEnd();
    // The next line without its line end.
    std::string readLine();

private:
    bool refill();
    bool hasByte() { return !pending_.empty() || refill(); }
    std::uint8_t takeByte();
    void appendGroup(std::string& line, std::uint8_t lead);

    Fill fill_;
    std::vector<std::uint8_t> buffer_;
    std::span<const std::uint8_t> pending_;
};

std::vector<std::string> decodeOrderFileLines(std::span<const std::uint8_t> bytes);

}  // namespace tavimo
