/*
 * Turns the bytes of a list file into lines of valid UTF-8 and, for a file on disk, keeps the
 * lines that name something that opens. The reader consumes pending_, a view either of the
 * caller's whole buffer or of its own chunk buffer, which refill overwrites with the next chunk. A
 * line, a character group or a CR LF pair may therefore span two chunks, so availability is asked
 * again before each single byte is taken.
 */
#include "imagelist/order_file.h"

#include <limits>
#include <utility>

#include "system/files.h"
#include "system/stay_responsive.h"
#include "system/utf8.h"

namespace tavimo {

namespace {

constexpr std::size_t kChunkBytes = 64 * 1024;
// imageCount is 32-bit signed; lines beyond that many entries are not taken.
constexpr std::size_t kMaxEntries = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// Bytes copied into a line as they are: everything below 0x80 but the line ends.
constexpr bool isPlainByte(std::uint8_t byte)
{
    return byte != 0 && byte != '\n' && byte != '\r' && byte < 0x80;
}

constexpr bool isForbiddenInName(unsigned char c)
{
    if (c >= 1 && c <= 31)
        return true;
    switch (c) {
    case '"':
    case '*':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '\\':
    case '|': return true;
    default: return false;
    }
}

}  // namespace

OrderFileLineReader::OrderFileLineReader(Fill fill) : fill_(std::move(fill)), buffer_(kChunkBytes) {}

// The bytes are viewed, not copied, so they must outlive the reader; with fill_ empty, refill
// reports the end once they are used up.
OrderFileLineReader::OrderFileLineReader(std::span<const std::uint8_t> bytes) : pending_(bytes) {}

bool OrderFileLineReader::refill()
{
    if (!fill_)
        return false;
    const std::size_t got = fill_(buffer_.data(), buffer_.size());
    // A count above the capacity is taken as a failed read, which keeps pending_ from reaching
    // past the buffer.
    if (got == 0 || got > buffer_.size()) {
        fill_ = nullptr;  // the end, or a read error, stays the end
        return false;
    }
    pending_ = std::span<const std::uint8_t>(buffer_.data(), got);
    return true;
}

std::uint8_t OrderFileLineReader::takeByte()
{
    // The caller must have seen a byte waiting: front() of an empty span is undefined.
    const std::uint8_t byte = pending_.front();
    pending_ = pending_.subspan(1);
    return byte;
}

bool OrderFileLineReader::atEnd()
{
    return !hasByte();
}

void OrderFileLineReader::appendGroup(std::string& line, std::uint8_t lead)
{
    // The following bytes are taken before they are judged, line ends included: E2 0A 41 becomes
    // one replacement character and the line goes on.
    const std::size_t length = utf8LengthFromLead(lead);
    std::uint8_t group[4] = {lead, 0, 0, 0};
    for (std::size_t k = 1; k < length; ++k) {
        if (!hasByte())
            return;  // cut short by the end of the file: dropped
        group[k] = takeByte();
    }
    if (isValidUtf8Sequence(group, length))
        line.append(reinterpret_cast<const char*>(group), length);
    else
        line.append(kReplacementCharacter);
}

std::string OrderFileLineReader::readLine()
{
    std::string line;
    while (hasByte()) {
        std::size_t plain = 0;
        while (plain < pending_.size() && isPlainByte(pending_[plain]))
            ++plain;
        line.append(reinterpret_cast<const char*>(pending_.data()), plain);
        pending_ = pending_.subspan(plain);
        // The plain run reached the end of the chunk, not of the line.
        if (pending_.empty())
            continue;

        const std::uint8_t byte = takeByte();
        if (byte == '\n' || byte == 0)
            break;
        if (byte == '\r') {
            if (hasByte() && pending_.front() == '\n')
                takeByte();
            break;
        }
        // A byte that cannot start a group costs one '?', which hasValidFileNamePart later rejects
        // if it lies in the name.
        if (utf8LengthFromLead(byte) == 0)
            line += '?';
        else
            appendGroup(line, byte);
    }
    return line;
}

std::vector<std::string> decodeOrderFileLines(std::span<const std::uint8_t> bytes)
{
    std::vector<std::string> lines;
    OrderFileLineReader reader(bytes);
    while (!reader.atEnd())
        lines.push_back(reader.readLine());
    return lines;
}

bool hasValidFileNamePart(std::string_view line)
{
    // Only the part after the last separator is judged, up to any quote: "a.jpg" in quotes gives
    // a.jpg, and so does /x:y/a.jpg, its colon unseen.
    std::size_t start = 0;
    const std::size_t separator = line.find_last_of("/\\");
    if (separator != std::string_view::npos)
        start = separator + 1;
    else if (!line.empty() && line.front() == '"')
        start = 1;
    std::string_view part = line.substr(start);
    part = part.substr(0, part.find('"'));
    if (part.empty())
        return false;
    for (const char c : part) {
        if (isForbiddenInName(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

std::vector<std::string> readOrderFileEntries(const std::string& path, bool* opened)
{
    std::vector<std::string> entries;
    ReadOnlyFile file;
    const bool isOpen = file.open(path) == ReadOnlyFile::Opening::Opened;
    // Lets the caller tell a file that did not open from one without usable entries, as both
    // return an empty list.
    if (opened != nullptr)
        *opened = isOpen;
    if (!isOpen)
        return entries;
    OrderFileLineReader reader([&file](std::uint8_t* buffer, std::size_t capacity) {
        stayResponsive();
        return file.read(buffer, capacity);
    });
    // The limit counts kept entries, not lines read.
    while (!reader.atEnd() && entries.size() < kMaxEntries) {
        stayResponsive();
        std::string line = reader.readLine();
        // The whole line is the path, opened as written (relative ones against the
        // current directory) and kept only when that works.
        if (hasValidFileNamePart(line) && canOpenForReading(line))
            entries.push_back(std::move(line));
    }
    return entries;
}

}  // namespace tavimo
