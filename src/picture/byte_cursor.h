#pragma once
// Reads little- and big-endian fields from a byte span. A read past the end fails, and the
// cursor stays failed: every later read yields 0 and ok() stays false, so a parser can read a
// whole header and check once.

#include <cstddef>
#include <cstdint>
#include <span>

namespace tavimo::picture {

class ByteCursor {
public:
    explicit ByteCursor(std::span<const std::uint8_t> bytes, std::size_t offset = 0)
        : bytes_(bytes), offset_(offset), ok_(offset <= bytes.size())
    {}

    bool ok() const { return ok_; }
    std::size_t offset() const { return offset_; }
    std::size_t remaining() const { return ok_ ? bytes_.size() - offset_ : 0; }

    std::uint8_t u8()
    {
        const auto field = take(1);
        return field.empty() ? 0 : field[0];
    }

    std::uint16_t u16le()
    {
        const auto f = take(2);
        return f.empty() ? 0 : static_cast<std::uint16_t>(f[0] | f[1] << 8);
    }

    std::uint32_t u32le()
    {
        const auto f = take(4);
        return f.empty() ? 0
                         : static_cast<std::uint32_t>(f[0]) | static_cast<std::uint32_t>(f[1]) << 8 |
                               static_cast<std::uint32_t>(f[2]) << 16 | static_cast<std::uint32_t>(f[3]) << 24;
    }

    std::int32_t i32le() { return static_cast<std::int32_t>(u32le()); }

    std::uint16_t u16be()
    {
        const auto f = take(2);
        return f.empty() ? 0 : static_cast<std::uint16_t>(f[0] << 8 | f[1]);
    }

    std::uint32_t u32be()
    {
        const auto f = take(4);
        return f.empty() ? 0
                         : static_cast<std::uint32_t>(f[0]) << 24 | static_cast<std::uint32_t>(f[1]) << 16 |
                               static_cast<std::uint32_t>(f[2]) << 8 | static_cast<std::uint32_t>(f[3]);
    }

    std::uint16_t u16(bool bigEndian) { return bigEndian ? u16be() : u16le(); }
    std::uint32_t u32(bool bigEndian) { return bigEndian ? u32be() : u32le(); }

    // The next count bytes; empty (and failed) when fewer remain.
    std::span<const std::uint8_t> take(std::size_t count)
    {
        if (!ok_ || count > bytes_.size() - offset_) {
            ok_ = false;
            return {};
        }
        const auto field = bytes_.subspan(offset_, count);
        offset_ += count;
        return field;
    }

    void skip(std::size_t count) { (void)take(count); }

    void seek(std::size_t offset)
    {
        if (!ok_ || offset > bytes_.size())
            ok_ = false;
        else
            offset_ = offset;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t offset_ = 0;
    bool ok_ = true;
};

}  // namespace tavimo::picture
