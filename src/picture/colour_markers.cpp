// The colour descriptions of JPEG files: ICC profiles cut into APP2 markers, and the Exif
// interoperability index by which cameras mark Adobe RGB pictures.

#include <algorithm>
#include <cstring>
#include <optional>

#include "picture/byte_cursor.h"
#include "picture/colour_description.h"

namespace tavimo::picture {

namespace {

constexpr char kIccMarkerName[] = "ICC_PROFILE";                     // with its terminating zero: 12 bytes
constexpr std::size_t kIccMarkerHeader = sizeof kIccMarkerName + 2;  // name, sequence number, count

bool isIccMarker(Bytes payload)
{
    return payload.size() >= sizeof kIccMarkerName &&
           std::memcmp(payload.data(), kIccMarkerName, sizeof kIccMarkerName) == 0;
}

constexpr std::uint8_t kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
constexpr std::uint16_t kTagExifIfd = 0x8769;
constexpr std::uint16_t kTagInteropIfd = 0xA005;
constexpr std::uint16_t kTagInteropIndex = 0x0001;
constexpr std::uint16_t kTypeAscii = 2;
constexpr std::uint16_t kTypeLong = 4;
// Entries read per directory at most: a real one holds a few dozen.
constexpr std::uint16_t kMaxEntries = 512;

struct IfdEntry {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    std::size_t valueOffset = 0;  // where the 4-byte value field starts
};

// The entry of tag in the directory at offset, when there is one.
std::optional<IfdEntry> findEntry(Bytes tiff, bool bigEndian, std::uint32_t offset, std::uint16_t tag)
{
    ByteCursor cursor(tiff);
    cursor.seek(offset);
    const std::uint16_t entries = std::min(cursor.u16(bigEndian), kMaxEntries);
    for (std::uint16_t i = 0; i < entries && cursor.ok(); ++i) {
        IfdEntry entry;
        entry.tag = cursor.u16(bigEndian);
        entry.type = cursor.u16(bigEndian);
        entry.count = cursor.u32(bigEndian);
        entry.valueOffset = cursor.offset();
        cursor.skip(4);
        if (cursor.ok() && entry.tag == tag)
            return entry;
    }
    return std::nullopt;
}

// The directory a LONG pointer entry of tag leads to.
std::optional<std::uint32_t> subDirectory(Bytes tiff, bool bigEndian, std::uint32_t offset, std::uint16_t tag)
{
    const auto entry = findEntry(tiff, bigEndian, offset, tag);
    if (!entry || entry->type != kTypeLong || entry->count != 1)
        return std::nullopt;
    ByteCursor value(tiff, entry->valueOffset);
    const std::uint32_t target = value.u32(bigEndian);
    if (!value.ok() || target >= tiff.size())
        return std::nullopt;
    return target;
}

}  // namespace

std::vector<std::uint8_t> joinIccMarkers(std::span<const Bytes> app2Payloads)
{
    std::vector<std::uint8_t> profile;
    unsigned expected = 1;
    unsigned count = 0;
    for (const Bytes payload : app2Payloads) {
        if (!isIccMarker(payload))
            continue;
        if (payload.size() < kIccMarkerHeader)
            return {};
        const unsigned sequence = payload[sizeof kIccMarkerName];
        const unsigned total = payload[sizeof kIccMarkerName + 1];
        if (expected == 1)
            count = total;
        if (count == 0 || total != count || sequence != expected)
            return {};
        const Bytes piece = payload.subspan(kIccMarkerHeader);
        if (piece.size() > kMaxIccProfileBytes - profile.size())
            return {};
        profile.insert(profile.end(), piece.begin(), piece.end());
        ++expected;
    }
    if (count == 0 || expected != count + 1)
        return {};
    return profile;
}

bool exifMarksAdobeRgb(Bytes app1Payload)
{
    if (app1Payload.size() < sizeof kExifHeader ||
        !std::equal(std::begin(kExifHeader), std::end(kExifHeader), app1Payload.begin()))
        return false;
    const Bytes tiff = app1Payload.subspan(sizeof kExifHeader);
    ByteCursor cursor(tiff);
    const std::uint16_t byteOrder = cursor.u16be();
    if (byteOrder != 0x4949 && byteOrder != 0x4D4D)
        return false;
    const bool bigEndian = byteOrder == 0x4D4D;
    if (cursor.u16(bigEndian) != 42)
        return false;
    const std::uint32_t first = cursor.u32(bigEndian);
    if (!cursor.ok())
        return false;
    const auto exif = subDirectory(tiff, bigEndian, first, kTagExifIfd);
    const auto interop = exif ? subDirectory(tiff, bigEndian, *exif, kTagInteropIfd) : std::nullopt;
    const auto index = interop ? findEntry(tiff, bigEndian, *interop, kTagInteropIndex) : std::nullopt;
    // "R03" and its terminating zero fit in the entry's own value field.
    if (!index || index->type != kTypeAscii || index->count < 3 || index->count > 4)
        return false;
    ByteCursor value(tiff, index->valueOffset);
    const Bytes text = value.take(3);
    return value.ok() && std::memcmp(text.data(), "R03", 3) == 0;
}

}  // namespace tavimo::picture
