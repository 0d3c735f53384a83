// ROWID forms: in-memory value, 12-byte binary, 18-character text and the
// old 64-bit form packed by a ROWID layout.
#include "calc/rowid.h"

#include <array>
#include <cstddef>
#include <cstring>

#include "calc/binhex.h"

namespace {

constexpr char kAlphabet[] = BASE64_ALPHABET;
constexpr uint8_t kBad = 64;
constexpr uint64_t kRow48 = (uint64_t{1} << 48) - 1;

constexpr std::array<uint8_t, 256> make_reverse()
{
    std::array<uint8_t, 256> t{};
    for (auto& v : t)
        v = kBad;
    for (uint8_t i = 0; i < 64; ++i)
        t[static_cast<unsigned char>(kAlphabet[i])] = i;
    return t;
}

// Six-bit value of each alphabet character; every other byte has bit 6 set,
// so one OR over all lookups tells whether a text is in the alphabet.
constexpr std::array<uint8_t, 256> kReverse = make_reverse();

inline uint8_t six(char c)
{
    return kReverse[static_cast<unsigned char>(c)];
}

// The reader takes four characters to 24 bits with one table per position,
// the value already shifted into place; a character outside the alphabet
// gives bit 24, which no valid group has.
constexpr uint32_t kGroupBad = uint32_t{1} << 24;

constexpr std::array<std::array<uint32_t, 256>, 4> make_shifted()
{
    std::array<std::array<uint32_t, 256>, 4> t{};
    for (int pos = 0; pos < 4; ++pos) {
        for (int c = 0; c < 256; ++c) {
            uint8_t v = kReverse[c];
            t[pos][c] = v == kBad ? kGroupBad : uint32_t{v} << (18 - 6 * pos);
        }
    }
    return t;
}
constexpr auto kShifted = make_shifted();

// The writer takes 12 bits to two characters with one lookup.
constexpr std::array<std::array<char, 2>, 4096> make_pairs()
{
    std::array<std::array<char, 2>, 4096> t{};
    for (int i = 0; i < 4096; ++i)
        t[i] = {kAlphabet[i >> 6], kAlphabet[i & 63]};
    return t;
}
constexpr auto kPairs = make_pairs();

inline void put_be(uint8_t* p, uint64_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i) {
        p[i] = static_cast<uint8_t>(v);
        v >>= 8;
    }
}

inline uint64_t get_be(const uint8_t* p, int bytes)
{
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | p[i];
    return v;
}

// The fields of a ROWID as the text groups them: node (chars 0-3, 24 bits
// of which the top 8 are zero), the partition's high byte (chars 4-5, 12
// bits of which the top 4 are zero), then three plain 24-bit groups (the
// partition's low three bytes, the high and low halves of the 48-bit row).
struct groups {
    uint32_t node;
    uint32_t part_hi;
    uint32_t part_lo;
    uint32_t row_hi;
    uint32_t row_lo;
};

inline void put2(char* t, uint32_t bits12)
{
    memcpy(t, kPairs[bits12 & 0xFFF].data(), 2);
}

inline void put4(char* t, uint32_t g)
{
    put2(t, g >> 12);
    put2(t + 2, g);
}

inline void encode(const groups& g, char* t)
{
    put4(t, g.node);
    put2(t + 4, g.part_hi);
    put4(t + 6, g.part_lo);
    put4(t + 10, g.row_hi);
    put4(t + 14, g.row_lo);
}

inline uint32_t get(const char* t, int pos)
{
    return kShifted[pos][static_cast<unsigned char>(t[0])];
}

inline uint32_t get4(const char* t)
{
    return get(t, 0) | get(t + 1, 1) | get(t + 2, 2) | get(t + 3, 3);
}

// False for a character outside the alphabet or a fixed-zero bit set.
inline bool decode(const char* t, groups& g)
{
    g.node = get4(t);
    g.part_hi = get(t + 4, 2) | get(t + 5, 3);
    g.part_lo = get4(t + 6);
    g.row_hi = get4(t + 10);
    g.row_lo = get4(t + 14);
    // The fixed zeros are the top 8 bits of the node group and the top 4 of
    // the next; a bad character sets bit 24 of its group.
    return (g.node <= 0xFFFF) & (g.part_hi <= 0xFF) & (((g.part_lo | g.row_hi | g.row_lo) & kGroupBad) == 0);
}

groups groups_of(uint16_t node, uint32_t part, uint64_t row)
{
    return groups{node, part >> 24, part & 0xFFFFFF, static_cast<uint32_t>(row >> 24) & 0xFFFFFF,
                  static_cast<uint32_t>(row) & 0xFFFFFF};
}

groups groups_of_bin(const uint8_t* bin)
{
    return groups{static_cast<uint32_t>(get_be(bin, 2)), bin[2], static_cast<uint32_t>(get_be(bin + 3, 3)),
                  static_cast<uint32_t>(get_be(bin + 6, 3)), static_cast<uint32_t>(get_be(bin + 9, 3))};
}

void bin_of_groups(const groups& g, uint8_t* bin)
{
    put_be(bin, g.node, 2);
    bin[2] = static_cast<uint8_t>(g.part_hi);
    put_be(bin + 3, g.part_lo, 3);
    put_be(bin + 6, g.row_hi, 3);
    put_be(bin + 9, g.row_lo, 3);
}

// The in-memory value of a ROWID's fields; all ones everywhere is the
// undefined ROWID, whose row number has all 64 bits set, while any other
// value keeps its 48 row bits.
zvrd value_of(uint16_t node, uint32_t part, uint64_t row48)
{
    uint64_t row = row48;
    if (node == 0xFFFF && part == 0xFFFFFFFFu && row48 == kRow48)
        row = ~uint64_t{0};
    return zvrd{node, part, static_cast<int64_t>(row)};
}

// The row width is 48 or, in every other case, 44; the node bits must leave
// room (possibly none) for the partition.
struct layout {
    unsigned row_bits;
    unsigned node_bits;
    unsigned part_bits;
    bool ok;
};

layout make_layout(uint16_t n_bits, uint16_t row_bits)
{
    layout l{};
    l.row_bits = row_bits == 48 ? 48u : 44u;
    l.node_bits = n_bits;
    l.ok = n_bits <= 64 - l.row_bits;
    l.part_bits = l.ok ? 64 - l.row_bits - n_bits : 0;
    return l;
}

inline bool fits(uint64_t v, unsigned bits)
{
    return bits >= 64 || (v >> bits) == 0;
}

} // namespace

extern "C" {

void zvrd_to_bin(const zvrd* rd, uint8_t* bin)
{
    if (rd == nullptr || bin == nullptr)
        return;
    put_be(bin, rd->node_no, 2);
    put_be(bin + 2, rd->part_no, 4);
    put_be(bin + 6, static_cast<uint64_t>(rd->row_no) & kRow48, 6);
}

void zvrd_from_bin(const uint8_t* bin, zvrd* out)
{
    if (bin == nullptr || out == nullptr)
        return;
    *out = value_of(static_cast<uint16_t>(get_be(bin, 2)), static_cast<uint32_t>(get_be(bin + 2, 4)),
                    get_be(bin + 6, 6));
}

int32_t zvrd_base64_to_zvrd_bin(const char* text, int32_t len, uint8_t* bin, int32_t room)
{
    // The length is checked before any character is read: a shorter text
    // would otherwise be read past its end, and a longer one is no ROWID
    // text either (its form is exactly 18 characters).
    if (text == nullptr || bin == nullptr || len != ZVRD_TEXT_LEN || room < ZVRD_BIN_LEN)
        return -1;
    groups g;
    if (!decode(text, g))
        return -1;
    bin_of_groups(g, bin);
    return ZVRD_BIN_LEN;
}

int32_t zvrd_base64_from_zvrd_bin(const uint8_t* bin, int32_t len, char* text, int32_t room)
{
    if (bin == nullptr || text == nullptr || len < ZVRD_BIN_LEN || room < ZVRD_TEXT_LEN)
        return -1;
    encode(groups_of_bin(bin), text);
    return ZVRD_TEXT_LEN;
}

int32_t zvrd_base64_to_zvrd(const char* text, int32_t len, zvrd* out)
{
    if (text == nullptr || out == nullptr || len != ZVRD_TEXT_LEN)
        return -1;
    groups g;
    if (!decode(text, g))
        return -1;
    *out = value_of(static_cast<uint16_t>(g.node), (g.part_hi << 24) | g.part_lo,
                    (uint64_t{g.row_hi} << 24) | g.row_lo);
    return ZVRD_BIN_LEN;
}

int32_t zvrd_base64_from_zvrd(const zvrd* rd, char* text, int32_t room)
{
    if (rd == nullptr || text == nullptr || room < ZVRD_TEXT_LEN)
        return -1;
    encode(groups_of(rd->node_no, rd->part_no, static_cast<uint64_t>(rd->row_no)), text);
    return ZVRD_TEXT_LEN;
}

int32_t zvrd_base64_encode(char* text, int32_t room, uint16_t node_no, uint32_t part_no, int64_t row_no)
{
    if (text == nullptr || room < ZVRD_TEXT_LEN + 1)
        return -1;
    zvrd rd{node_no, part_no, row_no};
    zvrd_base64_from_zvrd(&rd, text, room);
    text[ZVRD_TEXT_LEN] = '\0';
    return 0;
}

int32_t zvrd_base64_is_valid(const char* text, int32_t len, int32_t count)
{
    if (text == nullptr || len != ZVRD_TEXT_LEN || count != 0)
        return 0;
    uint8_t a = 0, b = 0;
    for (int i = 0; i < ZVRD_TEXT_LEN / 2; ++i) {
        a |= six(text[i]);
        b |= six(text[i + ZVRD_TEXT_LEN / 2]);
    }
    return ((a | b) & kBad) == 0 ? ZVRD_TEXT_VALID : 0;
}

int32_t zvrd_cmp(const zvrd* a, const zvrd* b)
{
    if (a == nullptr || b == nullptr)
        return a == b ? 0 : (a == nullptr ? -1 : 1);
    if (a->node_no != b->node_no)
        return a->node_no < b->node_no ? -1 : 1;
    if (a->part_no != b->part_no)
        return a->part_no < b->part_no ? -1 : 1;
    uint64_t ra = static_cast<uint64_t>(a->row_no);
    uint64_t rb = static_cast<uint64_t>(b->row_no);
    if (ra != rb)
        return ra < rb ? -1 : 1;
    return 0;
}

int32_t zvrd_is_equal(zvrd a, zvrd b)
{
    return a.node_no == b.node_no && a.part_no == b.part_no && a.row_no == b.row_no;
}

zvrd zvrd_undef_create(void)
{
    return zvrd{0xFFFF, 0xFFFFFFFFu, -1};
}

zvrd zvrd_zero_create(void)
{
    return zvrd{0, 0, 0};
}

int32_t zvrd_dop_check_valid(void)
{
    return 1;
}

int32_t zvrd_to_old_rowid(uint16_t n_bits, uint16_t row_bits, uint32_t max_part_no, uint16_t max_node_no,
                          const zvrd* rd, uint64_t* out)
{
    if (rd == nullptr || out == nullptr)
        return ZVRD_EC_OUT_OF_RANGE;
    layout l = make_layout(n_bits, row_bits);
    uint64_t row = static_cast<uint64_t>(rd->row_no);
    // Besides the layout's largest numbers every field must fit its bits: a
    // layout whose largest numbers are wider than its fields would let one
    // field spill into the next.
    if (!l.ok || rd->part_no > max_part_no || rd->node_no > max_node_no || !fits(row, l.row_bits) ||
        !fits(rd->part_no, l.part_bits) || !fits(rd->node_no, l.node_bits))
        return ZVRD_EC_OUT_OF_RANGE;
    uint64_t v = row | (uint64_t{rd->part_no} << l.row_bits);
    if (l.node_bits > 0)
        v |= uint64_t{rd->node_no} << (64 - l.node_bits);
    *out = v;
    return 0;
}

int32_t zvrd_bin_to_old_rowid(uint16_t n_bits, uint16_t row_bits, uint32_t max_part_no, uint16_t max_node_no,
                              const uint8_t* bin, uint64_t* out)
{
    if (bin == nullptr)
        return ZVRD_EC_OUT_OF_RANGE;
    zvrd rd;
    zvrd_from_bin(bin, &rd);
    return zvrd_to_old_rowid(n_bits, row_bits, max_part_no, max_node_no, &rd, out);
}

int32_t zvrd_from_old_rowid(uint16_t n_bits, uint16_t row_bits, uint32_t max_part_no, uint16_t max_node_no,
                            uint64_t old, zvrd* out)
{
    if (out == nullptr)
        return ZVRD_EC_OUT_OF_RANGE;
    layout l = make_layout(n_bits, row_bits);
    *out = zvrd_zero_create();
    if (!l.ok)
        return 0;
    uint64_t row = old & ((uint64_t{1} << l.row_bits) - 1);
    uint64_t part = l.part_bits > 0 ? (old >> l.row_bits) & ((uint64_t{1} << l.part_bits) - 1) : 0;
    uint64_t node = l.node_bits > 0 ? old >> (64 - l.node_bits) : 0;
    if (part > max_part_no || node > max_node_no)
        return 0;
    out->node_no = static_cast<uint16_t>(node);
    out->part_no = static_cast<uint32_t>(part);
    out->row_no = static_cast<int64_t>(row);
    return 0;
}

int32_t zvrd_bin_from_old_rowid(uint16_t n_bits, uint16_t row_bits, uint32_t max_part_no,
                                uint16_t max_node_no, uint64_t old, uint8_t* bin)
{
    if (bin == nullptr)
        return ZVRD_EC_OUT_OF_RANGE;
    zvrd rd;
    zvrd_from_old_rowid(n_bits, row_bits, max_part_no, max_node_no, old, &rd);
    zvrd_to_bin(&rd, bin);
    return 0;
}

} // extern "C"

static_assert(sizeof(zvrd) == 16, "the in-memory ROWID is 16 bytes");
static_assert(offsetof(zvrd, part_no) == 4 && offsetof(zvrd, row_no) == 8, "field offsets of zvrd");
static_assert(sizeof(zvrd_bin) == ZVRD_BIN_LEN, "the binary ROWID has no padding");
