// Application values toward BINARY, VARBINARY, BLOB and ROWID columns: padding, the column
// and capacity limits checked before the destination is touched, hexadecimal text, and ROWIDs
// in the 12-byte form above protocol level 8 and the old 8-byte form at 8 and below (bytes
// worked out by hand from the ROWID text and the layout outside clusters: node bits 0, row
// width 48, largest partition 0xFFFE, largest node 0).

#include "conv/c2d_bin.h"

#include "conv_ctx.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

namespace rvi_t_c2d_bin_test { // own names: the test programs are unity builds

namespace {

using convtest::c2d_run;
using convtest::col;
using convtest::Ctx;
using convtest::raw;

// Integer sources are taken as memory images and the 8-byte ROWID is compared in memory order:
// 0x0005000000000007 is expected as 0700000000000500.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the expected bytes below are little-endian");

// One conversion and its expected result. A null all means that the destination is not compared,
// and len counts only for a positive rc.
struct Row {
    int16_t ctype;
    std::string src;
    dtype_info dt;
    uint64_t cap;
    int32_t rc;
    const char* all; // the whole offered destination afterwards
    uint64_t len;    // stored length when rc is not an error
    const char* why;
};

// Runs each row through c2d_run and compares code, lengths and destination. Without a context of
// its own a table passes null; the ROWID tables pass one that carries the protocol level.
void check(const Row* rows, size_t n, Ctx* c = nullptr)
{
    for (size_t i = 0; i < n; ++i) {
        const Row& r = rows[i];
        SCOPED_TRACE(r.why);
        const convtest::C2dOut o =
            c2d_run(r.src.data(), static_cast<int64_t>(r.src.size()), r.ctype, r.dt, r.cap, c);
        EXPECT_EQ(o.rc, r.rc);
        // Error codes are negative, and for them the lengths are not looked at.
        if (r.rc > 0) {
            EXPECT_EQ(o.len, r.len);
            // Characters are expected to equal bytes, so UTF-16 sources cannot go through these
            // tables and have tests of their own.
            EXPECT_EQ(o.chars, r.src.size());
            EXPECT_EQ(o.bytes, r.src.size());
        }
        if (r.all != nullptr) {
            EXPECT_EQ(o.all_hex, r.all);
        }
    }
}

// A value has to pass both the column length and the offered capacity. In the expected output EE
// stands for a byte left unwritten, so a refused row must show EE throughout. BINARY(5) needs 5
// bytes of room even for a 3-byte value, because the padding is written too; that is why a
// capacity of 4 is refused.
TEST(CToBinary, BinaryValuesMeetTheColumn)
{
    const dtype_info bin5 = col(DT_BINARY, 5), vbin2 = col(DT_VARBINARY, 2), vbin5 = col(DT_VARBINARY, 5);
    const std::string v = "\x01\x02\x03";
    const Row rows[] = {
        {RVSQL_C_BINARY, v, bin5, 6, 70000, "0102030000EE", 5, "padded with zero bytes to the column"},
        {RVSQL_C_BINARY, v, vbin2, 6, -70005, "EEEEEEEEEEEE", 0, "longer than VARBINARY(2)"},
        {RVSQL_C_BINARY, v, vbin5, 6, 70000, "010203EEEEEE", 3, "VARBINARY keeps its own length"},
        {RVSQL_C_BINARY, v, bin5, 4, -70005, "EEEEEEEE", 0, "a destination short of the column"},
        {RVSQL_C_DEFAULT, v, bin5, 6, 70000, "0102030000EE", 5, "the default type is binary"},
        {RVSQL_C_BINARY, v, col(DT_BLOB, 0), 4, 70000, "010203EE", 3, "BLOB: copied whole"},
        {RVSQL_C_BINARY, v, col(DT_BLOB, 0), 2, -70005, "EEEE", 0, "a piece beyond the capacity is refused"},
        // A BLOB of scale 5 without a type tree: no bytes carry the header of its type (the
        // header forms of a typed column are in the statement tests).
        {RVSQL_C_BINARY, v, col(DT_BLOB, 0, 5), 4, -70013, "EEEEEEEE", 0, "no object byte form"},
        {RVSQL_C_DEFAULT, v, col(DT_BLOB, 0, 5), 4, -70013, "EEEEEEEE", 0, "the default type is binary"},
    };
    check(rows, sizeof rows / sizeof rows[0]);
}

// Digits are paired from the right: 1A2 has an odd count, gets a leading zero and becomes 01 A2.
// The column limit applies to the decoded bytes, so twelve digits are 6 bytes and too long for
// VARBINARY(5). The code for too little room depends on the target: -70005 for the binary columns,
// -70013 for BLOB.
TEST(CToBinary, HexadecimalText)
{
    const dtype_info vbin5 = col(DT_VARBINARY, 5), bin4 = col(DT_BINARY, 4), blob = col(DT_BLOB, 0);
    const Row rows[] = {
        {RVSQL_C_CHAR, "0x1A2", vbin5, 4, 70000, "01A2EEEE", 2, "a prefix, an odd count: a leading zero"},
        {RVSQL_C_CHAR, "1A2", vbin5, 4, 70000, "01A2EEEE", 2, "the same without the prefix"},
        {RVSQL_C_CHAR, "0X0a0B", vbin5, 4, 70000, "0A0BEEEE", 2, "either case"},
        {RVSQL_C_CHAR, "1A2", bin4, 4, 70000, "01A20000", 4, "BINARY pads"},
        {RVSQL_C_CHAR, "1A2G", vbin5, 4, -70013, "EEEEEEEE", 0, "G is no digit"},
        {RVSQL_C_CHAR, "0x", vbin5, 4, -70013, "EEEEEEEE", 0, "0x alone is digits, and x is none"},
        {RVSQL_C_CHAR, "010203040506", vbin5, 8, -70005, "EEEEEEEEEEEEEEEE", 0,
         "decoded, compared with the column, destination untouched"},
        {RVSQL_C_CHAR, std::string(65535, '0'), col(DT_VARBINARY, 32767), 8, -70005, nullptr, 0,
         "more than 65,534 characters"},
        {RVSQL_C_CHAR, "0x0A0b", blob, 4, 70000, "0A0BEEEE", 2, "into BLOB"},
        {RVSQL_C_CHAR, "abc", blob, 4, 70000, "0ABCEEEE", 2, "an odd count into BLOB"},
        {RVSQL_C_CHAR, "0A0G", blob, 4, -70013, nullptr, 0, "a bad digit"},
        {RVSQL_C_CHAR, "010203", blob, 2, -70013, "EEEE", 0, "more than the capacity: never cut"},
        {RVSQL_C_CHAR, "0A0B", col(DT_BLOB, 0, 5), 4, -70013, nullptr, 0,
         "decoded bytes into a BLOB of objects are checked as binary is"},
    };
    check(rows, sizeof rows / sizeof rows[0]);

    // 65,534 characters are taken (32,767 bytes), beyond the stack area.
    const std::string digits(65534, '7');
    // One byte more than the 32,767 that the digits decode to.
    unsigned char* dst = new unsigned char[32768];
    const dtype_info big = col(DT_VARBINARY, 32767);
    Ctx c;
    uint64_t len = 0, chars = 0, bytes = 0;
    EXPECT_EQ(rvi_ctype2dtype(const_cast<char*>(digits.data()), 65534, RVSQL_C_CHAR, dst, 32768, &big, &c.z,
                              &len, &chars, &bytes),
              70000);
    EXPECT_EQ(len, 32767u);
    // Both ends are looked at: 77 in the last byte shows that the decoding ran to the end of the
    // long text.
    EXPECT_EQ(dst[0], 0x77);
    EXPECT_EQ(dst[32766], 0x77);
    delete[] dst;
}

// Lengths differ at each stage here: 3,000 digits are 6,000 bytes of UTF-16, 3,000 bytes after
// conversion and 1,500 bytes once decoded.
TEST(CToBinary, Utf16HexadecimalTextLongAndShort)
{
    Ctx c;
    c.z.client_code = PG_UTF16;
    // 3,000 digits: 3,000 bytes after conversion, above the stack area of 2,048.
    const std::string t = convtest::utf16(std::string(3000, 'f'));
    // 100 bytes more than the result needs, so that a write past its end can be seen at dst[1500].
    unsigned char dst[1600];
    uint64_t len = 0, chars = 0, bytes = 0;
    const dtype_info blob = col(DT_BLOB, 0), vbin = col(DT_VARBINARY, 1500);
    for (const dtype_info* dt : {&blob, &vbin}) {
        // Cleared for each column type, otherwise the second pass could find the bytes of the
        // first.
        memset(dst, 0, sizeof dst);
        EXPECT_EQ(rvi_ctype2dtype(const_cast<char*>(t.data()), static_cast<int64_t>(t.size()), RVSQL_C_CHAR,
                                  dst, sizeof dst, dt, &c.z, &len, &chars, &bytes),
                  70000)
            << dt->type;
        EXPECT_EQ(len, 1500u);
        // Both counts describe the source as given, not the 1,500 bytes stored.
        EXPECT_EQ(chars, 3000u) << "characters converted";
        EXPECT_EQ(bytes, 6000u);
        EXPECT_EQ(dst[1499], 0xFF);
        EXPECT_EQ(dst[1500], 0);
    }
    const std::string s = convtest::utf16("0x1A2");
    // The short text takes the path that fits the stack area, and must still handle prefix and odd
    // count.
    const convtest::C2dOut o =
        c2d_run(s.data(), static_cast<int64_t>(s.size()), RVSQL_C_CHAR, col(DT_VARBINARY, 4), 4, &c);
    EXPECT_EQ(o.rc, 70000);
    EXPECT_EQ(o.bytes_hex, "01A2");
    EXPECT_EQ(o.chars, 5u);
}

// A context at protocol level `level` with the layout outside clusters.
struct RowidCtx : Ctx {
    // The level chooses between the ROWID forms; the other fields describe the packed 8-byte
    // layout. With 48 row bits and no node bits, the upper 16 bits of the integer are the
    // partition.
    explicit RowidCtx(uint16_t level)
    {
        z.proto_level = level;
        z.node_bits = 0;
        z.row_bits = 48;
        z.max_epno = 0xFFFE;
        z.max_node = 0;
    }
};

// The same sources are run at level 9 and at level 8, since the level decides the stored form and
// also which values are refused.
TEST(CToRowid, TextBinaryAndIntegersByProtocolLevel)
{
    const dtype_info rd = col(DT_ROWID, 12);
    // Two bytes of node, four of partition and six of row, highest byte first: node 0, partition
    // 5, row 7.
    const std::string bin12 = convtest::unhex("000000000005000000000007");
    {
        RowidCtx c(9);
        // The text has 4 characters for the node, 6 for the partition and 8 for the row, 6 bits
        // each. AAAB is 1, AAAAAC is 2, and the final D/ is 3 x 64 + 63 = 255. Four characters
        // carry 24 bits for a 16-bit node, so a leading B sets a bit that must be zero.
        const Row rows[] = {
            // Node 1, partition 2, row 255.
            {RVSQL_C_CHAR, "AAABAAAAACAAAAAAD/", rd, 12, 70000, "0001000000020000000000FF", 12,
             "the 12-byte form"},
            {RVSQL_C_CHAR, "AAABAAAAACAAAAAAD", rd, 12, -70011, nullptr, 0, "17 characters"},
            {RVSQL_C_CHAR, "BAABAAAAACAAAAAAD/", rd, 12, -70011, nullptr, 0, "a fixed-zero bit set"},
            {RVSQL_C_CHAR, "AAABAAAAACAAAAAA*/", rd, 12, -70011, nullptr, 0, "outside the alphabet"},
            {RVSQL_C_BINARY, bin12, rd, 12, 70000, "000000000005000000000007", 12, "12 bytes are copied"},
            {RVSQL_C_BINARY, bin12.substr(0, 8), rd, 12, -70011, nullptr, 0, "8 bytes are not a ROWID"},
            // Partition 5, row 7 packed: 0x0005000000000007.
            {RVSQL_C_SBIGINT, raw<int64_t>(0x0005000000000007LL), rd, 12, 70000, "000000000005000000000007",
             12, "an old-form integer is unpacked"},
            {RVSQL_C_SLONG, raw<int32_t>(-1), rd, 12, 70000, "0000000000000000FFFFFFFF", 12,
             "32 bits are unsigned: row 4,294,967,295"},
            {RVSQL_C_SBIGINT, raw<int64_t>(-1), rd, 12, -70012, "EEEEEEEEEEEEEEEEEEEEEEEE", 0,
             "partition 0xFFFF is beyond the layout: refused, not the zero ROWID"},
            {RVSQL_C_UBIGINT, raw<uint64_t>(0xFFFF000000000000ULL), rd, 12, -70012, nullptr, 0, "likewise"},
            {RVSQL_C_ULONG, raw<uint32_t>(0), rd, 12, 70000, "000000000000000000000000", 12,
             "0 is the zero ROWID itself"},
            {RVSQL_C_BINARY, bin12, rd, 11, -70005, "EEEEEEEEEEEEEEEEEEEEEE", 0, "short destination"},
        };
        check(rows, sizeof rows / sizeof rows[0], &c);
    }
    {
        RowidCtx c(8);
        // Eight bytes are stored and the last four of the destination stay EE. The packed integer
        // is little-endian, so row 7 comes first. A 64-bit -1 is stored unchanged here although
        // level 9 refuses it: there it has to be unpacked and its partition checked, here it
        // already has the stored form.
        const Row rows[] = {
            {RVSQL_C_CHAR, "AAAAAAAAAFAAAAAAAH", rd, 12, 70000, "0700000000000500EEEEEEEE", 8,
             "text packed into the old form"},
            {RVSQL_C_CHAR, "AAABAAAAACAAAAAAD/", rd, 12, -70100, nullptr, 0,
             "node 1 has no place in a layout without nodes"},
            {RVSQL_C_BINARY, bin12, rd, 12, 70000, "0700000000000500EEEEEEEE", 8, "binary packed"},
            {RVSQL_C_SLONG, raw<int32_t>(-1), rd, 12, 70000, "FFFFFFFF00000000EEEEEEEE", 8,
             "-1 as 32 bits unsigned: 4,294,967,295"},
            {RVSQL_C_SBIGINT, raw<int64_t>(-1), rd, 12, 70000, "FFFFFFFFFFFFFFFFEEEEEEEE", 8,
             "stored as it is"},
            {RVSQL_C_BINARY, bin12, rd, 7, -70005, "EEEEEEEEEEEEEE", 0, "short destination"},
        };
        check(rows, sizeof rows / sizeof rows[0], &c);
    }
}

// The length rule counts characters, not bytes: 18 units in 36 bytes are accepted, and a
// nineteenth character is refused.
TEST(CToRowid, Utf16Text)
{
    RowidCtx c(9);
    c.z.client_code = PG_UTF16;
    const std::string t = convtest::utf16("AAABAAAAACAAAAAAD/");
    convtest::C2dOut o =
        c2d_run(t.data(), static_cast<int64_t>(t.size()), RVSQL_C_CHAR, col(DT_ROWID, 12), 12, &c);
    EXPECT_EQ(o.rc, 70000);
    EXPECT_EQ(o.bytes_hex, "0001000000020000000000FF");
    EXPECT_EQ(o.chars, 18u);
    EXPECT_EQ(o.bytes, 36u);
    const std::string t19 = convtest::utf16("AAABAAAAACAAAAAAD/A");
    o = c2d_run(t19.data(), static_cast<int64_t>(t19.size()), RVSQL_C_CHAR, col(DT_ROWID, 12), 12, &c);
    EXPECT_EQ(o.rc, -70011);
}

} // namespace

} // namespace rvi_t_c2d_bin_test
