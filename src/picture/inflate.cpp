#include "picture/inflate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "picture/adler32.h"

namespace tavimo::picture {

namespace {

// --- Decode tables --------------------------------------------------------------------------
// One 32-bit entry per look-up. Bits 0-7: the bits to drop, codeword and extra bits together
// (for a link: the main table's bits). Bits 8-11: the codeword's bits, after which the extra
// bits of a length or distance follow (for a link: the sub-table's bits). Bits 12-15: what the
// entry is. Bits 16-31: the literal, the base length or distance, or where the sub-table
// starts. Before a table is built, the low byte holds the extra bits alone. A literal entry
// has in bits 8-11 how many literals it stands for: one, or two whose codewords both fit in
// the main table's bits (bits 16-23 the first, 24-31 the second).
constexpr std::uint32_t kLiteral = 1u << 12;
constexpr std::uint32_t kEndOfBlock = 1u << 13;
constexpr std::uint32_t kLink = 1u << 14;
constexpr std::uint32_t kInvalid = 1u << 15;

constexpr unsigned kLitlenBits = 11;
constexpr unsigned kDistBits = 8;
constexpr unsigned kPrecodeBits = 7;
constexpr unsigned kMaxCodeBits = 15;
// The largest tables these main-table sizes can need (counted as zlib's `enough` counts).
constexpr std::size_t kLitlenEnough = 2342;
constexpr std::size_t kDistEnough = 402;
constexpr std::size_t kPrecodeEnough = 1u << kPrecodeBits;

constexpr unsigned kLitlenSymbols = 288;
constexpr unsigned kDistSymbols = 32;
constexpr unsigned kPrecodeSymbols = 19;

constexpr std::array<std::uint16_t, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                       31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint16_t, 30> kDistBase = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                                     33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                                     1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<std::uint8_t, 30> kDistExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                     6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block lists the code lengths of the code-length alphabet.
constexpr std::array<std::uint8_t, kPrecodeSymbols> kPrecodeOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                                     11, 4,  12, 3, 13, 2, 14, 1, 15};

std::uint32_t litlenEntry(unsigned symbol)
{
    if (symbol < 256)
        return kLiteral | 1u << 8 | symbol << 16;
    if (symbol == 256)
        return kEndOfBlock;
    if (symbol >= 286)  // only the fixed code has them, and they mean nothing
        return kInvalid;
    const unsigned i = symbol - 257;
    return std::uint32_t{kLengthExtra[i]} | std::uint32_t{kLengthBase[i]} << 16;
}

std::uint32_t distEntry(unsigned symbol)
{
    if (symbol >= 30)
        return kInvalid;
    return std::uint32_t{kDistExtra[symbol]} | std::uint32_t{kDistBase[symbol]} << 16;
}

std::uint32_t precodeEntry(unsigned symbol)
{
    return symbol << 16;
}

unsigned reversed(unsigned code, unsigned bits)
{
    unsigned out = 0;
    for (unsigned i = 0; i < bits; ++i, code >>= 1)
        out = out << 1 | (code & 1);
    return out;
}

enum class Completeness {
    Complete,    // every codeword is used
    SingleCode,  // one code of one bit, half the codewords unused: zlib takes it for lengths and distances
    Empty,       // no code at all: zlib takes it for distances, failing only when one is used
};

// Fills table with the canonical Huffman code of lens. False when zlib would refuse the code:
// over-subscribed, or incomplete beyond what `accepted` allows.
template <typename EntryFor>
bool buildTable(const std::uint8_t* lens, unsigned symbols, unsigned mainBits, std::uint32_t* table, std::size_t enough,
                Completeness accepted, EntryFor entryFor)
{
    std::array<unsigned, kMaxCodeBits + 1> count{};
    for (unsigned s = 0; s < symbols; ++s)
        ++count[lens[s]];
    count[0] = 0;
    unsigned longest = 0;
    for (unsigned len = 1; len <= kMaxCodeBits; ++len)
        if (count[len] != 0)
            longest = len;
    const std::size_t mainSize = std::size_t{1} << mainBits;
    if (longest == 0) {
        std::fill(table, table + mainSize, kInvalid);
        return accepted == Completeness::Empty;
    }
    int left = 1;
    for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
        left = left * 2 - static_cast<int>(count[len]);
        if (left < 0)
            return false;
    }
    if (left > 0) {
        if (accepted == Completeness::Complete || longest != 1)
            return false;
        std::fill(table, table + mainSize, kInvalid);
    }

    std::array<unsigned, kMaxCodeBits + 2> offset{};
    for (unsigned len = 1; len <= kMaxCodeBits; ++len)
        offset[len + 1] = offset[len] + count[len];
    std::array<std::uint16_t, kLitlenSymbols> sorted{};
    for (unsigned s = 0; s < symbols; ++s)
        if (lens[s] != 0)
            sorted[offset[lens[s]]++] = static_cast<std::uint16_t>(s);

    std::array<unsigned, kMaxCodeBits + 1> remaining = count;
    std::size_t used = mainSize;
    unsigned code = 0;  // canonical, most significant bit first
    unsigned currentPrefix = ~0u;
    std::size_t subStart = 0;
    unsigned subBits = 0;
    unsigned i = 0;
    for (unsigned len = 1; len <= longest; ++len, code <<= 1) {
        for (unsigned k = 0; k < count[len]; ++k, ++code, ++i) {
            const std::uint32_t entry = entryFor(sorted[i]);
            const unsigned bits = reversed(code, len);
            if (len <= mainBits) {
                for (std::size_t at = bits; at < mainSize; at += std::size_t{1} << len)
                    table[at] = entry + len + (entry & kLiteral ? 0 : len << 8);
            } else {
                const unsigned prefix = bits & (mainSize - 1);
                if (prefix != currentPrefix) {
                    // A new sub-table: as deep as the codes that share this prefix need.
                    subBits = len - mainBits;
                    int room = 1 << subBits;
                    while (subBits + mainBits < longest) {
                        room -= static_cast<int>(remaining[subBits + mainBits]);
                        if (room <= 0)
                            break;
                        ++subBits;
                        room <<= 1;
                    }
                    subStart = used;
                    used += std::size_t{1} << subBits;
                    if (used > enough)
                        return false;
                    table[prefix] = kLink | subBits << 8 | static_cast<std::uint32_t>(subStart) << 16 | mainBits;
                    currentPrefix = prefix;
                }
                const unsigned subLen = len - mainBits;
                for (std::size_t at = bits >> mainBits; at < (std::size_t{1} << subBits);
                     at += std::size_t{1} << subLen)
                    table[subStart + at] = entry + subLen + (entry & kLiteral ? 0 : subLen << 8);
            }
            --remaining[len];
        }
    }
    return true;
}

// The extra bits of a length or distance entry, from the bits at its codeword.
inline std::uint32_t extraBits(std::uint64_t bits, std::uint32_t entry)
{
    return static_cast<std::uint32_t>((bits & ((std::uint64_t{1} << (entry & 0xFF)) - 1)) >> ((entry >> 8) & 0xF));
}

// Where a literal's codeword leaves room in the main table's bits for the next codeword, and
// that is a literal too, the entry gives both: half the look-ups on pictures whose data is
// mostly literals (noisy photographs).
void pairLiterals(std::uint32_t* table)
{
    // From the top down: the second codeword's entry, at i >> (first's bits), lies below i and
    // is still a single one when i is paired. No branch depends on the data.
    for (std::size_t i = std::size_t{1} << kLitlenBits; i-- > 0;) {
        const std::uint32_t first = table[i];
        const unsigned firstBits = first & 0xF;
        const std::uint32_t second = table[i >> firstBits];
        const unsigned bits = firstBits + (second & 0xFF);
        const std::uint32_t pair = kLiteral | 2u << 8 | (first >> 16 & 0xFF) << 16 | (second >> 16 & 0xFF) << 24 | bits;
        const bool both = (first & second & kLiteral) != 0 && bits <= kLitlenBits;
        table[i] = both ? pair : first;
    }
}

inline void store16(std::uint8_t* p, std::uint32_t v)
{
    const auto w = static_cast<std::uint16_t>(v);
    std::memcpy(p, &w, sizeof w);
}

inline std::uint64_t load64(const std::uint8_t* p)
{
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;  // little-endian machines only, as the build assumes throughout
}

inline void store64(std::uint8_t* p, std::uint64_t v)
{
    std::memcpy(p, &v, sizeof v);
}

inline void copy16(std::uint8_t* to, const std::uint8_t* from)
{
    std::uint8_t chunk[16];
    std::memcpy(chunk, from, 16);
    std::memcpy(to, chunk, 16);
}

// Words are read and written in the byte order of the stream's bit buffer.
static_assert(std::endian::native == std::endian::little, "the inflater reads its input as little-endian words");

// What copyMatch may write past the end of a match.
constexpr std::ptrdiff_t kMatchOvershoot = 15;

// Copies a match of length bytes from distance back, writing up to kMatchOvershoot bytes past
// its end.
inline void copyMatch(std::uint8_t* out, std::size_t distance, std::size_t length)
{
    const std::uint8_t* from = out - distance;
    std::uint8_t* const end = out + length;
    if (distance >= 16) {
        // Most matches are short: one chunk without a loop test covers them.
        copy16(out, from);
        for (out += 16, from += 16; out < end; out += 16, from += 16)
            copy16(out, from);
        return;
    }
    if (distance >= 8) {
        do {
            store64(out, load64(from));
            out += 8;
            from += 8;
        } while (out < end);
        return;
    }
    if (distance == 1) {
        const std::uint64_t v = 0x0101010101010101ull * *from;
        do {
            store64(out, v);
            store64(out + 8, v);
            out += 16;
        } while (out < end);
        return;
    }
    // Short repeats (a pixel repeated): lay down one whole period of at least 8 bytes byte by
    // byte, then copy words from that period's distance.
    const std::size_t period = (8 + distance - 1) / distance * distance;
    for (std::size_t k = 0; k < period && out < end; ++k)
        *out++ = *from++;
    from = out - period;
    while (out < end) {
        store64(out, load64(from));
        out += 8;
        from += 8;
    }
}

}  // namespace

struct ZlibInflater::State {
    enum class Phase { Header, BlockHeader, Stored, Huffman, Trailer, Ended, Malformed };

    // Input: the stretches, the current one, and the bit buffer. Bits above `bitsLeft` are
    // either zero or the true bits of the bytes that follow.
    std::span<const InflateInput> input;
    std::size_t stretch = 0;
    const std::uint8_t* in = nullptr;
    const std::uint8_t* inEnd = nullptr;
    std::uint64_t bitbuf = 0;
    unsigned bitsLeft = 0;
    unsigned pastEnd = 0;  // zero bytes supplied after the last stretch ran out

    Phase phase = Phase::Header;
    bool finalBlock = false;
    std::uint32_t storedLeft = 0;
    std::size_t window = kWindowBytes;
    std::uint64_t produced = 0;
    std::uint32_t adler = 1;    // of everything produced so far
    std::uint32_t trailer = 0;  // the stream's own, once read

    std::uint32_t litlen[kLitlenEnough];
    std::uint32_t dist[kDistEnough];

    // Refills to at least 49 bits: a word at once while the stretch has one, else byte by byte
    // from stretch to stretch, with zeros once the input is over.
    void refillSlowly()
    {
        if (inEnd - in >= 8) {
            bitbuf |= load64(in) << bitsLeft;
            in += (63 - bitsLeft) >> 3;
            bitsLeft |= 56;
            return;
        }
        bitbuf &= (std::uint64_t{1} << bitsLeft) - 1;
        while (bitsLeft <= 48) {
            while (in == inEnd && stretch < input.size()) {
                in = input[stretch].data;
                inEnd = in + input[stretch].size;
                ++stretch;
            }
            std::uint64_t byte = 0;
            if (in != inEnd)
                byte = *in++;
            else
                ++pastEnd;
            bitbuf |= byte << bitsLeft;
            bitsLeft += 8;
        }
    }

    // True while no bit beyond the end of the input was used.
    bool withinInput() const { return bitsLeft >= 8 * pastEnd; }

    unsigned takeBits(unsigned n)
    {
        const auto value = static_cast<unsigned>(bitbuf & ((std::uint64_t{1} << n) - 1));
        bitbuf >>= n;
        bitsLeft -= n;
        return value;
    }

    // The table's entry for the next code: a main entry, or the one it links to below it.
    std::uint32_t entryOf(const std::uint32_t* table, unsigned mainBits)
    {
        std::uint32_t entry = table[bitbuf & ((1u << mainBits) - 1)];
        if (entry & kLink) {
            takeBits(mainBits);
            entry = table[(entry >> 16) + (bitbuf & ((1u << ((entry >> 8) & 0xF)) - 1))];
        }
        return entry;
    }

    Status fail()
    {
        phase = Phase::Malformed;
        return Status::Malformed;
    }

    bool readHeader();
    bool readBlockHeader();
    bool readDynamicTables();
    void loadFixedTables();
    Status copyStored(std::uint8_t*& out, std::uint8_t* end);
    Status decodeFast(std::uint8_t*& out, std::uint8_t* end);
    Status decodeCarefully(std::uint8_t*& out, std::uint8_t* end);
    bool readTrailer();
    Status decode(std::uint8_t*& out, std::uint8_t* end);
    bool readAllInput() const;
};

bool ZlibInflater::State::readHeader()
{
    refillSlowly();
    const unsigned cmf = takeBits(8);
    const unsigned flg = takeBits(8);
    if (!withinInput() || (cmf << 8 | flg) % 31 != 0 || (cmf & 15) != 8 || (cmf >> 4) > 7 || (flg & 0x20) != 0)
        return false;
    window = std::size_t{1} << ((cmf >> 4) + 8);
    return true;
}

bool ZlibInflater::State::readBlockHeader()
{
    refillSlowly();
    finalBlock = takeBits(1) != 0;
    const unsigned type = takeBits(2);
    if (type == 0) {
        takeBits(bitsLeft & 7);
        const unsigned length = takeBits(16);
        const unsigned complement = takeBits(16);
        if (!withinInput() || length != (~complement & 0xFFFF))
            return false;
        storedLeft = length;
        phase = Phase::Stored;
        return true;
    }
    if (type == 1)
        loadFixedTables();
    else if (type != 2 || !readDynamicTables())
        return false;
    phase = Phase::Huffman;
    return withinInput();
}

void ZlibInflater::State::loadFixedTables()
{
    std::uint8_t lens[kLitlenSymbols + kDistSymbols];
    std::fill(lens, lens + 144, 8);
    std::fill(lens + 144, lens + 256, 9);
    std::fill(lens + 256, lens + 280, 7);
    std::fill(lens + 280, lens + 288, 8);
    std::fill(lens + 288, lens + 320, 5);
    buildTable(lens, kLitlenSymbols, kLitlenBits, litlen, kLitlenEnough, Completeness::Complete, litlenEntry);
    pairLiterals(litlen);
    buildTable(lens + 288, kDistSymbols, kDistBits, dist, kDistEnough, Completeness::Complete, distEntry);
}

bool ZlibInflater::State::readDynamicTables()
{
    const unsigned litlenCount = takeBits(5) + 257;
    const unsigned distCount = takeBits(5) + 1;
    const unsigned precodeCount = takeBits(4) + 4;
    if (litlenCount > 286 || distCount > 30)
        return false;
    std::uint8_t precodeLens[kPrecodeSymbols] = {};
    for (unsigned i = 0; i < precodeCount; ++i) {
        if (bitsLeft < 3)
            refillSlowly();
        precodeLens[kPrecodeOrder[i]] = static_cast<std::uint8_t>(takeBits(3));
    }
    std::uint32_t precode[kPrecodeEnough];
    if (!withinInput() || !buildTable(precodeLens, kPrecodeSymbols, kPrecodeBits, precode, kPrecodeEnough,
                                      Completeness::Complete, precodeEntry))
        return false;

    std::uint8_t lens[kLitlenSymbols + kDistSymbols] = {};
    const unsigned total = litlenCount + distCount;
    for (unsigned i = 0; i < total;) {
        if (bitsLeft < 14)  // the longest code-length codeword with its repeat bits
            refillSlowly();
        const std::uint32_t entry = precode[bitbuf & ((1u << kPrecodeBits) - 1)];
        takeBits(entry & 0xFF);
        const unsigned symbol = entry >> 16;
        if (symbol < 16) {
            lens[i++] = static_cast<std::uint8_t>(symbol);
            continue;
        }
        unsigned repeat = 0;
        std::uint8_t value = 0;
        if (symbol == 16) {
            if (i == 0)
                return false;
            value = lens[i - 1];
            repeat = 3 + takeBits(2);
        } else if (symbol == 17) {
            repeat = 3 + takeBits(3);
        } else {
            repeat = 11 + takeBits(7);
        }
        if (repeat > total - i)
            return false;
        std::fill(lens + i, lens + i + repeat, value);
        i += repeat;
    }
    if (!withinInput() || lens[256] == 0)
        return false;
    // Distance lengths follow the literal/length ones directly, whatever their count.
    std::uint8_t distLens[kDistSymbols] = {};
    std::copy(lens + litlenCount, lens + total, distLens);
    std::fill(lens + litlenCount, lens + kLitlenSymbols, 0);
    if (!buildTable(lens, kLitlenSymbols, kLitlenBits, litlen, kLitlenEnough, Completeness::SingleCode, litlenEntry))
        return false;
    pairLiterals(litlen);
    return buildTable(distLens, kDistSymbols, kDistBits, dist, kDistEnough, Completeness::Empty, distEntry);
}

ZlibInflater::Status ZlibInflater::State::copyStored(std::uint8_t*& out, std::uint8_t* end)
{
    // Whole bytes still in the bit buffer come first, then the stretches directly.
    while (storedLeft > 0 && bitsLeft >= 8 && out < end) {
        *out++ = static_cast<std::uint8_t>(takeBits(8));
        --storedLeft;
        ++produced;
    }
    if (!withinInput())
        return fail();
    while (storedLeft > 0 && out < end) {
        bitbuf = 0;  // empty by now; nothing of it may be taken for the bytes that follow
        while (in == inEnd && stretch < input.size()) {
            in = input[stretch].data;
            inEnd = in + input[stretch].size;
            ++stretch;
        }
        if (in == inEnd)
            return fail();
        const std::size_t n = std::min({static_cast<std::size_t>(storedLeft), static_cast<std::size_t>(inEnd - in),
                                        static_cast<std::size_t>(end - out)});
        std::memcpy(out, in, n);
        out += n;
        in += n;
        storedLeft -= static_cast<std::uint32_t>(n);
        produced += n;
    }
    if (storedLeft > 0)
        return Status::NeedRoom;
    phase = finalBlock ? Phase::Trailer : Phase::BlockHeader;
    return Status::Ended;  // of this block
}

// --- The fast loop's margins -----------------------------------------------------------------
// A refill leaves at least kRefilledBits bits in the buffer and moves the input on by at most
// kRefillStep bytes, reading one word. One round of the loop starts with a full buffer and takes
// at most three literals from the main table, or one or two and then (after a refill) one
// symbol reached through a link, or a length and a distance each with its extra bits; it
// refills at most twice and writes at most two literals and a match with its overshoot, or
// three literals.
constexpr unsigned kRefilledBits = 56;
constexpr std::ptrdiff_t kRefillStep = 7;
constexpr int kRefillsPerRound = 2;
constexpr unsigned kMostLengthExtra = *std::max_element(kLengthExtra.begin(), kLengthExtra.end());
constexpr unsigned kMostDistExtra = *std::max_element(kDistExtra.begin(), kDistExtra.end());
// Each literal writes two bytes, whether it stands for one or two.
constexpr std::ptrdiff_t kLiteralWrite = 2;
constexpr std::ptrdiff_t kInputMargin = 32;
constexpr std::ptrdiff_t kOutputMargin = 320;

// A refill moves the input on by 7 - bitsLeft / 8 bytes, which leaves 56 + bitsLeft % 8 bits:
// bitsLeft | 56.
static_assert(kRefilledBits == 8 * kRefillStep, "a refill tops the buffer up by whole bytes");
static_assert(3 * kLitlenBits <= kRefilledBits, "three main-table literals between refills");
static_assert(kMaxCodeBits + kMostLengthExtra + kMaxCodeBits + kMostDistExtra <= kRefilledBits,
              "a length and a distance with their extra bits between refills");
static_assert(kLitlenBits + kMaxCodeBits <= kRefilledBits, "a symbol reached through a link after a refill");
static_assert(kInputMargin >= (kRefillsPerRound - 1) * kRefillStep + std::ptrdiff_t{sizeof(std::uint64_t)},
              "every refill of a round reads inside the current stretch");
static_assert(kOutputMargin >= 2 * kLiteralWrite + std::ptrdiff_t{ZlibInflater::kLongestMatch} + kMatchOvershoot,
              "two literals and a whole match with its overshoot fit in a round's room");
static_assert(kOutputMargin >= 3 * kLiteralWrite, "three literals fit in a round's room");

// The hot loop. On entry, as run() and the loop head ensure:
//  - the block's tables are built: main tables kLitlenBits and kDistBits wide, no codeword
//    longer than kMaxCodeBits, invalid codes marked kInvalid;
//  - at least kInputMargin bytes are left in the current stretch, so every word a refill reads
//    lies inside it, and the bits in the buffer above bitsLeft are zero or the true bits that
//    follow;
//  - at least kOutputMargin bytes of room are left before end;
//  - the produced bytes in front of out, up to the window, are the stream's own output, so a
//    distance checked against both reads history only.
// It stops between two symbols when a margin runs short, at the end of the block or at an
// invalid code or distance, with in, bitbuf and bitsLeft where the careful loop goes on.
ZlibInflater::Status ZlibInflater::State::decodeFast(std::uint8_t*& outRef, std::uint8_t* end)
{
    std::uint64_t bits = bitbuf;
    unsigned left = bitsLeft;
    const std::uint8_t* p = in;
    const std::uint8_t* const pEnd = inEnd;
    std::uint8_t* out = outRef;
    std::uint8_t* const start = out;
    const std::size_t reach = std::min<std::uint64_t>(window, produced);
    const std::uint32_t* const lt = litlen;
    const std::uint32_t* const dt = dist;
    Status status = Status::NeedRoom;
    bool blockEnded = false;

    const auto refill = [&] {
        bits |= load64(p) << left;
        p += (63 - left) >> 3;
        left |= kRefilledBits;
    };
    const auto drop = [&](unsigned n) {
        bits >>= n;
        left -= n;
    };
    // One or two literals, two bytes written either way.
    const auto emit = [&](std::uint32_t literalEntry) {
        store16(out, literalEntry >> 16);
        out += (literalEntry >> 8) & 0xF;
    };

    const auto lookUp = [&] { return lt[bits & ((1u << kLitlenBits) - 1)]; };
    if (pEnd - p < kInputMargin || end - out < kOutputMargin)
        return Status::NeedRoom;
    // The next symbol's entry is looked up while the current match is copied.
    refill();
    std::uint32_t entry = lookUp();
    while (pEnd - p >= kInputMargin && end - out >= kOutputMargin) {
        if (entry & kLiteral) {
            drop(entry & 0xFF);
            emit(entry);
            entry = lookUp();
            if (entry & kLiteral) {
                drop(entry & 0xFF);
                emit(entry);
                entry = lookUp();
                if (entry & kLiteral) {
                    drop(entry & 0xFF);
                    emit(entry);
                    refill();
                    entry = lookUp();
                    continue;
                }
            }
            refill();
        }
        if (entry & kLink) {
            drop(kLitlenBits);
            entry = lt[(entry >> 16) + (bits & ((1u << ((entry >> 8) & 0xF)) - 1))];
            if (entry & kLiteral) {
                drop(entry & 0xFF);
                emit(entry);
                refill();
                entry = lookUp();
                continue;
            }
        }
        if (entry & (kEndOfBlock | kInvalid)) {
            if (entry & kInvalid) {
                status = Status::Malformed;
                break;
            }
            drop(entry & 0xFF);
            blockEnded = true;
            break;
        }
        const std::size_t length = (entry >> 16) + extraBits(bits, entry);
        drop(entry & 0xFF);

        std::uint32_t d = dt[bits & ((1u << kDistBits) - 1)];
        if (d & kLink) {
            drop(kDistBits);
            d = dt[(d >> 16) + (bits & ((1u << ((d >> 8) & 0xF)) - 1))];
        }
        if (d & kInvalid) {
            status = Status::Malformed;
            break;
        }
        const std::size_t distance = (d >> 16) + extraBits(bits, d);
        drop(d & 0xFF);
        if (distance > window || distance > reach + static_cast<std::size_t>(out - start)) {
            status = Status::Malformed;
            break;
        }
        refill();
        entry = lookUp();
        copyMatch(out, distance, length);
        out += length;
    }
    bitbuf = bits;
    bitsLeft = left;
    in = p;
    produced += static_cast<std::uint64_t>(out - start);
    outRef = out;
    if (status == Status::Malformed)
        return fail();
    if (blockEnded) {
        phase = finalBlock ? Phase::Trailer : Phase::BlockHeader;
        return Status::Ended;
    }
    return Status::NeedRoom;
}

// One symbol at a time, every bound checked: the ends of stretches, of the input, of the room.
ZlibInflater::Status ZlibInflater::State::decodeCarefully(std::uint8_t*& out, std::uint8_t* end)
{
    while (end - out >= static_cast<std::ptrdiff_t>(kLongestMatch)) {
        refillSlowly();
        const std::uint32_t entry = entryOf(litlen, kLitlenBits);
        if (entry & kInvalid)
            return fail();
        const std::uint64_t saved = bitbuf;
        takeBits(entry & 0xFF);
        if (entry & kLiteral) {
            if (!withinInput())
                return fail();
            const unsigned count = (entry >> 8) & 0xF;
            out[0] = static_cast<std::uint8_t>(entry >> 16);
            out[count - 1] = static_cast<std::uint8_t>(entry >> (8 + 8 * count));
            out += count;
            produced += count;
            return Status::NeedRoom;  // back to the caller, which may run the fast loop again
        }
        if (entry & kEndOfBlock) {
            if (!withinInput())
                return fail();
            phase = finalBlock ? Phase::Trailer : Phase::BlockHeader;
            return Status::Ended;
        }
        const std::size_t length = (entry >> 16) + extraBits(saved, entry);
        const std::uint32_t d = entryOf(dist, kDistBits);
        if (d & kInvalid)
            return fail();
        const std::size_t distance = (d >> 16) + extraBits(bitbuf, d);
        takeBits(d & 0xFF);
        if (!withinInput() || distance > window || distance > produced)
            return fail();
        for (std::size_t k = 0; k < length; ++k, ++out)
            *out = *(out - distance);
        produced += length;
        return Status::NeedRoom;
    }
    return Status::NeedRoom;
}

bool ZlibInflater::State::readTrailer()
{
    refillSlowly();
    takeBits(bitsLeft & 7);
    trailer = 0;
    for (int i = 0; i < 4; ++i)
        trailer = trailer << 8 | takeBits(8);
    return withinInput();
}

bool ZlibInflater::State::readAllInput() const
{
    return stretch == input.size() && in == inEnd && bitsLeft == 8 * pastEnd;
}

ZlibInflater::ZlibInflater() : state_(std::make_unique<State>()) {}
ZlibInflater::~ZlibInflater() = default;

void ZlibInflater::begin(std::span<const InflateInput> input)
{
    State& s = *state_;
    s.input = input;
    s.stretch = 0;
    s.in = s.inEnd = nullptr;
    s.bitbuf = 0;
    s.bitsLeft = 0;
    s.pastEnd = 0;
    s.phase = State::Phase::Header;
    s.finalBlock = false;
    s.storedLeft = 0;
    s.window = kWindowBytes;
    s.produced = 0;
    s.adler = 1;
    s.trailer = 0;
}

std::uint64_t ZlibInflater::produced() const
{
    return state_->produced;
}

ZlibInflater::Status ZlibInflater::run(std::uint8_t*& out, std::uint8_t* end)
{
    State& s = *state_;
    if (s.phase == State::Phase::Ended || s.phase == State::Phase::Malformed)
        return s.phase == State::Phase::Ended ? Status::Ended : Status::Malformed;
    std::uint8_t* const from = out;
    const Status status = s.decode(out, end);
    s.adler = adler32Of(s.adler, from, static_cast<std::size_t>(out - from));
    if (status == Status::Ended && s.adler != s.trailer)
        return s.fail();
    return status;
}

bool ZlibInflater::readAllInput() const
{
    return state_->readAllInput();
}

ZlibInflater::Status ZlibInflater::State::decode(std::uint8_t*& out, std::uint8_t* end)
{
    for (;;) {
        switch (phase) {
        case Phase::Header:
            if (!readHeader())
                return fail();
            phase = Phase::BlockHeader;
            break;
        case Phase::BlockHeader:
            if (!readBlockHeader())
                return fail();
            break;
        case Phase::Stored: {
            const Status status = copyStored(out, end);
            if (status != Status::Ended)
                return status;
            break;
        }
        case Phase::Huffman: {
            Status status = Status::NeedRoom;
            while (status == Status::NeedRoom && end - out >= static_cast<std::ptrdiff_t>(kLongestMatch)) {
                status = decodeFast(out, end);
                if (status == Status::NeedRoom)
                    status = decodeCarefully(out, end);
            }
            if (status != Status::Ended)
                return status;
            break;
        }
        case Phase::Trailer:
            if (!readTrailer())
                return fail();
            phase = Phase::Ended;
            return Status::Ended;
        case Phase::Ended: return Status::Ended;
        case Phase::Malformed: return Status::Malformed;
        }
    }
}

}  // namespace tavimo::picture
