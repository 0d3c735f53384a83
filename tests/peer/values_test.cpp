// The stored forms the peer writes into result rows (decimals, dates, times, timestamps), the column
// types it derives from declared types, its row records, and the answers it breaks on purpose, all
// against bytes worked out by hand.
#include "peer/peer_answer.h"
#include "peer/peer_types.h"
#include "peer/peer_values.h"

#include "calc/dec_value.h"

#include "peer_client.h"

#include <gtest/gtest.h>

#include <math.h>

namespace rvi_t_values_test { // own names: the test programs are unity builds

namespace {

using namespace rvi::peer;
using peertest::Bytes;
using peertest::hex;

// Converts text with precision p and scale s and returns just the bytes written. A negative return
// of the peer's function is its error code: the result is then empty and the code goes to *code,
// which is set to 0 on success and may be left out.
Bytes dec(const std::string& text, int32_t p, int32_t s, int32_t* code = nullptr)
{
    uint8_t out[dec_rec_max] = {};
    int32_t n = peer_dec_from_text(text.data(), text.size(), p, s, out);
    if (code != nullptr)
        *code = n < 0 ? n : 0;
    return n < 0 ? Bytes() : Bytes(out, out + n);
}

// A number is held as base-100 pairs behind one exponent byte: 193 plus the power of 100 of the
// first pair, or 62 minus it below zero. So 0.05 starts with 193 - 1 = C0, and 9.9e123, which is
// 99 x 100^61, with 193 + 61 = FE.
TEST(PeerDecimal, StoredFormsByHand)
{
    // Used with precision 0 for numbers without a declared scale: their digits are kept as given,
    // up to the 40 that the row of 42 nines shows.
    const int32_t any = dec_no_scale;
    struct Row {
        const char* text;
        int32_t p, s;
        const char* bytes;
        const char* why;
    } rows[] = {
        {"123.45", 12, 2, "C2 02 18 2E", "exponent 193+1, pairs 01 23 45 each plus one"},
        {"-123.45", 12, 2, "3D 64 4E 38 66", "exponent 62-1, pairs 101-d, terminator 102"},
        {"0", 12, 2, "80", "zero is one byte"},
        {"-0.00", 0, any, "80", "negative zero is zero"},
        {"1", 0, any, "C1 02", "one"},
        {"-1", 0, any, "3E 64 66", "minus one"},
        {"100", 0, any, "C2 02", "trailing zero pairs are dropped"},
        {"0.5", 0, any, "C0 33", "a half: pair 50 after the point"},
        {"0.05", 0, any, "C0 06", "pair 05 after the point"},
        {"9223372036854775808", 0, any, "CA 0A 17 22 49 04 45 37 4E 3B 09", "2^63"},
        {"-9223372036854775808", 0, any, "35 5C 4F 44 1D 62 21 2F 18 2B 5D 66", "-2^63"},
        {"123.456", 12, 2, "C2 02 18 2F", "rounded to the scale"},
        {"123.455", 12, 2, "C2 02 18 2F", "a half rounds away from zero"},
        {"-123.455", 12, 2, "3D 64 4E 37 66", "also below zero"},
        {"999.995", 6, 2, "C2 0B", "the carry reaches a new pair: 1000"},
        {"0.005", 12, 2, "C0 02", "rounds up to 0.01"},
        {"0.004", 12, 2, "80", "rounds to zero"},
        {"1.5e-07", 0, any, "BD 10", "SQLite's exponent form: 15 x 100^-4"},
        {"1.0e+20", 0, any, "CB 02", "100^10"},
        {"999999999999999999999999999999999999999999", 0, any, "D6 02",
         "42 nines round to 40 digits and carry into 10^42"},
        {"1e-128", 0, any, "81 02", "the smallest weight, -64"},
        {"1e-129", 0, any, "80", "below it: zero"},
        {"9.9e123", 0, any, "FE 64", "the largest weight, 61"},
        {"5", 12, 0, "C1 06", "scale 0 keeps integers"},
        {"+7.", 0, any, "C1 08", "a sign and a bare point"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        int32_t code = 0;
        EXPECT_EQ(peertest::hexs(dec(r.text, r.p, r.s, &code)), peertest::hexs(hex(r.bytes))) << r.text;
        EXPECT_EQ(code, 0);
    }
}

// The library's decimal record reads each form back as a well-formed value of the digits written,
// and the forms order as their numbers do when compared as byte strings.
TEST(PeerDecimal, FormsReadBackThroughTheDecimalRecord)
{
    // Keep these rows in ascending order, since the loop compares each form with the one before
    // it. ndigits is not the count of stored pairs: 100 is one pair but three digits, and 0.05
    // counts the zero after the point.
    struct Row {
        const char* text;
        int ndigits, rscale;
    } rows[] = {{"-123.45", 5, 2}, {"-1.5", 2, 1}, {"-1", 1, 0},  {"0", 0, 0},   {"0.05", 2, 2},
                {"0.5", 1, 1},     {"1", 1, 0},    {"1.5", 2, 1}, {"100", 3, 0}, {"123.45", 5, 2}};
    Bytes prev;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        Bytes b = dec(r.text, 0, dec_no_scale);
        ASSERT_FALSE(b.empty());
        EXPECT_EQ(xdec_validate(b.data(), (uint16_t)b.size()), 0);
        xdec x;
        ASSERT_EQ(xdec_move_from_nrec(&x, b.data(), (uint16_t)b.size()), 0);
        EXPECT_EQ(x.ndigits, r.ndigits);
        EXPECT_EQ(x.rscale, r.rscale);
        // The first row has nothing to compare with. Among negatives the closing 102 makes the
        // order right: -1 is 3E 64 66 and -1.5 is 3E 64 33 66, so the shorter form sorts higher,
        // as it must.
        if (!prev.empty()) {
            EXPECT_LT(prev, b) << "ordered as numbers";
        }
        prev = b;
    }
}

// Malformed text gives err_value, a well-formed number that is too large gives err_overflow. The
// integer part may have p - s digits, counted after rounding: with (5, 2) that is three, and
// 999.995 becomes 1000.00, which has four. The same text fits (6, 2) in the stored forms above.
TEST(PeerDecimal, RefusesWhatIsNoNumberOrDoesNotFit)
{
    struct Row {
        const char* text;
        int32_t p, s;
        int32_t code;
        const char* why;
    } rows[] = {
        {"abc", 0, dec_no_scale, err_value, "not a number"},
        {"", 0, dec_no_scale, err_value, "empty"},
        {".", 0, dec_no_scale, err_value, "a point alone"},
        {"1e", 0, dec_no_scale, err_value, "exponent without digits"},
        {"--1", 0, dec_no_scale, err_value, "two signs"},
        {"1.2.3", 0, dec_no_scale, err_value, "two points"},
        {"12 ", 0, dec_no_scale, err_value, "a trailing blank"},
        {"Inf", 0, dec_no_scale, err_value, "SQLite's infinity"},
        {"1000", 5, 2, err_overflow, "four integer digits, three allowed"},
        {"999.995", 5, 2, err_overflow, "the rounding makes a fourth"},
        {"1e124", 0, dec_no_scale, err_overflow, "weight 62"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        // Starts at 0, so a text accepted by mistake shows up as 0 against the expected error.
        int32_t code = 0;
        dec(r.text, r.p, r.s, &code);
        EXPECT_EQ(code, r.code) << r.text;
    }
}

// Works as dec does, but code must not be null. The longest form, a timestamp, takes 8 of the 16
// bytes.
Bytes datetime(const std::string& text, int32_t dtype, int32_t* code)
{
    uint8_t out[16] = {};
    int32_t n = peer_datetime_from_text(text.data(), text.size(), dtype, out);
    *code = n < 0 ? n : 0;
    return n < 0 ? Bytes() : Bytes(out, out + n);
}

// The date is a 3-byte little-endian word: year in the low 15 bits, month in the next 4, day in
// the top 5. E8 87 32 is 0x3287E8, which gives 0x7E8 = 2024, then 5, then 6. The time is a 5-byte
// word of hour (5 bits), minute (6), second (6) and microseconds, and a timestamp is the date
// followed by the time.
TEST(PeerDateTime, StoredFormsByHand)
{
    struct Row {
        const char* text;
        int32_t dtype;
        const char* bytes;
        const char* why;
    } rows[] = {
        {"2024-05-06 07:08:09.5", dt_timestamp, "E8 87 32 07 49 40 42 0F", "date word, then 500000 us"},
        {"2024-05-06", dt_date, "E8 87 32", "year 0x7E8, month 5 split over bytes 1 and 2, day 6"},
        {"-4712-01-01", dt_date, "98 ED 08", "the first year, 15-bit two's complement"},
        {"9999-12-31", dt_date, "0F 27 FE", "the last day"},
        {"2024-02-29", dt_date, "E8 07 E9", "a leap day"},
        {"07:08:09.5", dt_time, "07 49 40 42 0F", "the time word alone"},
        {"23:59:59.999999", dt_time, "77 DF 7F 84 1E", "every field at its top"},
        {"2024-05-06 07:08:09.123456789", dt_timestamp, "E8 87 32 07 49 80 C4 03",
         "nanoseconds are cut to 123456 us"},
        {"2024-05-06", dt_timestamp, "E8 87 32 00 00 00 00 00", "a date alone is midnight"},
        {"2024-05-06 07:08:09", dt_date, "E8 87 32", "a DATE drops the time"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        // Starts at -1, so the 0 expected below has to come from the conversion.
        int32_t code = -1;
        EXPECT_EQ(peertest::hexs(datetime(r.text, r.dtype, &code)), peertest::hexs(hex(r.bytes))) << r.text;
        EXPECT_EQ(code, 0);
    }
}

// Every refusal is err_value, whether the text or the type is at fault: the last row has a good
// date and fails only for its type. A missing time is accepted for a timestamp, but a missing date
// is refused for a DATE.
TEST(PeerDateTime, RefusesWhatIsNoDate)
{
    struct Row {
        const char* text;
        int32_t dtype;
        const char* why;
    } rows[] = {
        {"2024-02-30", dt_date, "no such day"},
        {"2023-02-29", dt_date, "not a leap year"},
        {"2024-13-01", dt_date, "month 13"},
        {"07:08:09", dt_date, "time text for a DATE"},
        {"24:00:00", dt_time, "hour 24"},
        {"12:60:00", dt_time, "minute 60"},
        {"2024-05-06 07:08:09x", dt_timestamp, "trailing letters"},
        {"yesterday", dt_timestamp, "no digits"},
        {"", dt_timestamp, "empty"},
        {"2024-05-06", dt_varchar, "not a date/time type"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        int32_t code = 0;
        datetime(r.text, r.dtype, &code);
        EXPECT_EQ(code, err_value) << r.text;
    }
}

// Names match in any letter case. The length column means different things: the declared or
// default 8188 bytes for text and binary, the precision for DEC (0 when none is given), and the
// stored size for the rest, such as the 3, 5 and 8 bytes of the date and time forms above.
TEST(PeerTypes, DeclaredTypesToWireTypes)
{
    struct Row {
        const char* decl;
        int32_t dtype, length, scale;
        const char* name;
    } rows[] = {
        {"", 2, 8188, 0, "VARCHAR"},
        {"INTEGER", 7, 4, 0, "INTEGER"},
        {"int", 7, 4, 0, "INTEGER"},
        {"BIGINT", 8, 8, 0, "BIGINT"},
        {"varchar(32)", 2, 32, 0, "VARCHAR"},
        {"TEXT", 2, 8188, 0, "VARCHAR"},
        {"CHAR(10)", 2, 10, 0, "VARCHAR"},
        {"BLOB", 18, 8188, 0, "VARBINARY"},
        {"VARBINARY(16)", 18, 16, 0, "VARBINARY"},
        {"REAL", 11, 8, 0, "DOUBLE"},
        {"DOUBLE PRECISION", 11, 8, 0, "DOUBLE"},
        {"NUMERIC(12,2)", 9, 12, 2, "DEC"},
        {"decimal(5)", 9, 5, 0, "DEC"},
        {"NUMERIC", 9, 0, 0, "DEC"},
        {"TIMESTAMP", 16, 8, 6, "TIMESTAMP"},
        {"TIMESTAMP(3)", 16, 8, 3, "TIMESTAMP"},
        {"DATETIME", 16, 8, 6, "TIMESTAMP"},
        {"DATE", 14, 3, 0, "DATE"},
        {"TIME", 15, 5, 0, "TIME"},
        {"BOOLEAN", 2, 8188, 0, "VARCHAR"},
        {"POINT_3D", 121, 8188, 0, "POINT_3D"}, // test object types: described by their tree
        {"person", 119, 8188, 0, "PERSON"},
        {"NUM_LIST", 119, 8188, 0, "NUM_LIST"},
        {"PERSONS", 2, 8188, 0, "VARCHAR"}, // only the exact name
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.decl);
        peer_col_type t = peer_col_type_of(r.decl);
        EXPECT_EQ(t.dtype, r.dtype);
        EXPECT_EQ(t.length, r.length);
        EXPECT_EQ(t.scale, r.scale);
        EXPECT_STREQ(t.type_name, r.name);
    }
    // A null declaration is treated like an empty one. These columns and BOOLEAN all come out as
    // VARCHAR, so by_value is what tells a missing type from an unknown name.
    EXPECT_EQ(peer_col_type_of(nullptr).dtype, dt_varchar);
    EXPECT_TRUE(peer_col_type_of(nullptr).by_value) << "no declared type: the first value decides";
    EXPECT_TRUE(peer_col_type_of("").by_value);
    EXPECT_FALSE(peer_col_type_of("BOOLEAN").by_value) << "an unknown name is VARCHAR by its declaration";
}

// The text uses as few digits as still name the same double, and the shorter of fixed and
// scientific notation. For -2^64 the fixed form has 21 characters before .0 is added, against 23
// for -1.8446744073709552e+19.
TEST(PeerTypes, TheTextOfARealReadsBackAsTheSameDouble)
{
    struct Row {
        double d;
        const char* text;
        const char* why;
    } rows[] = {
        {0.1 + 0.2, "0.30000000000000004", "17 digits where SQLite prints 0.3"},
        {-18446744073709551616.0, "-18446744073709551616.0", "-2^64: fixed is shorter than scientific"},
        {2.0, "2.0", "integral: marked as a REAL as SQLite does"},
        {1e-7, "1e-07", "scientific is shorter"},
        {1e300, "1e+300", ""},
        {-2.2250738585072014e-308, "-2.2250738585072014e-308", "the longest: 24 characters"},
        {5e-324, "5e-324", "the smallest subnormal"},
        {-0.0, "-0.0", "the sign of zero"},
        {HUGE_VAL, "Inf", "SQLite's word"},
        {-HUGE_VAL, "-Inf", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        char out[peer_scratch_len];
        uint32_t n = peer_double_text(r.d, out);
        // The text is taken by the returned length, so the check does not rely on a closing zero
        // byte in out.
        EXPECT_EQ(std::string(out, n), r.text);
    }
}

// ---- row records ----

peer_value val(const Bytes& b)
{
    // The value points into b and copies nothing, so b must outlive it; do not pass a temporary.
    return peer_value{b.data(), (uint32_t)b.size(), false};
}

// A record is its 2-byte length, the ROWID, one 2-byte offset per column counted from the record's
// start, then the values, each behind a 2-byte length. At level 9 the first value sits at 2 + 12 +
// 2 * 2 = 18 and the second at 18 + 2 + 4 = 24; at level 8 the shorter ROWID moves them to 14 and
// 20.
TEST(PeerRows, RecordsByLevel)
{
    Bytes i42 = hex("2A000000"), ab = peertest::text_bytes("ab"), xyz = peertest::text_bytes("xyz");
    peer_value v[2] = {val(i42), val(ab)};
    wire_buf b;
    ans_row(b, 9, 5, v, 2);
    EXPECT_EQ(peertest::hexs(b),
              peertest::hexs(hex("1C00 000000000000 000000000005 1200 1800 0400 2A000000 0200 6162")))
        << "level 9: 12-byte ROWID, offsets 18 and 24, 28 bytes";

    // A NULL is the length FFFE with no bytes after it, so the next value starts at 18 + 2 = 20.
    // The last argument of ans_row selects the long form even for three bytes: FFFF, a 4-byte
    // length, then the data.
    peer_value n[2] = {peer_value{}, val(xyz)};
    b.clear();
    ans_row(b, 9, 5, n, 2, true);
    EXPECT_EQ(peertest::hexs(b),
              peertest::hexs(hex("0000 000000000000 000000000005 1200 1400 FEFF FFFF 03000000 78797A")))
        << "a NULL and a long value: record length 0, 29 bytes";

    // ans_row appends to the buffer, so it has to be emptied before each case.
    b.clear();
    ans_row(b, 8, 5, v, 2);
    EXPECT_EQ(peertest::hexs(b),
              peertest::hexs(hex("1800 0500000000000000 0E00 1400 0400 2A000000 0200 6162")))
        << "level 8: the 8-byte old ROWID, 24 bytes";
}

// ---- answers broken on purpose ----

// An execute answer of one VARCHAR column and two rows (1, "ab") and (2, NULL), with its map.
wire_buf query_answer(peer_answer_map* m)
{
    wire_buf b;
    peer_exec_ans a;
    a.stmt_code = sc_query;
    // These counts must agree with the one ans_desc and the two ans_row calls below.
    a.ncols = 1;
    a.row_count = 2;
    a.rows_in_msg = 2;
    ans_exec_begin(b, 1, 0, a);
    // Each position is the buffer's size just before that part is appended, so the order of these
    // lines matters: ans_break finds the descriptors and rows through them.
    m->descs_at = b.size();
    peer_desc d;
    d.name = "C";
    ans_desc(b, d);
    m->rows_at = b.size();
    // Offset in the answer of the 4-byte count of rows it carries, the field that more_rows
    // changes.
    m->rows_field = 35;
    m->ncols = 1;
    m->level = 9;
    Bytes ab = peertest::text_bytes("ab");
    peer_value v = val(ab);
    ans_row(b, 9, 1, &v, 1);
    peer_value nul;
    ans_row(b, 9, 2, &nul, 1);
    ans_end(b);
    return b;
}

// Each fault is applied to a fresh copy of the good answer, so none builds on another. The faults
// that change the size must also correct the body length at offset 6, which leaves out the 64-byte
// header; the answer is then wrong only in the place meant.
TEST(PeerBreak, EachFaultChangesWhatItNames)
{
    peer_answer_map m;
    wire_buf good = query_answer(&m);
    size_t rec = m.rows_at;
    ASSERT_EQ(Bytes(good.begin() + (long)rec, good.end()),
              hex("1400 000000000000000000000001 1000 0200 6162 1200 000000000000000000000002 1000 FEFF"));

    wire_buf b = good;
    ASSERT_TRUE(ans_break(b, m, peer_break::bad_offset));
    // The offset follows the 2-byte length and 12-byte ROWID, hence 14. The record is 0x14 = 20
    // bytes long, so the value now seems to start at 36.
    EXPECT_EQ(peertest::g16(b, rec + 14), 0x14u + 16) << "the offset points 16 bytes past the record";
    EXPECT_EQ(b.size(), good.size());

    b = good;
    ASSERT_TRUE(ans_break(b, m, peer_break::neg_length));
    // The short length and two data bytes give way to six bytes, so the record grows from 20 to 22
    // and the second one moves up unchanged.
    EXPECT_EQ(Bytes(b.begin() + (long)rec, b.end()),
              hex("1600 000000000000000000000001 1000 FFFF F0FFFFFF 1200 000000000000000000000002 1000 FEFF"))
        << "the value becomes a long value of length -16; the record length follows";
    EXPECT_EQ(peertest::g32(b, 6), b.size() - 64);

    b = good;
    ASSERT_TRUE(ans_break(b, m, peer_break::more_rows));
    // Only the count changes, from 2 to 1002; no row is added.
    EXPECT_EQ(peertest::g32(b, 35), 1002u);
    EXPECT_EQ(b.size(), good.size());

    b = good;
    ASSERT_TRUE(ans_break(b, m, peer_break::long_name));
    // In a descriptor the name's length is at 24 and the name itself at 32. One letter becomes
    // 129, so everything after it moves.
    EXPECT_EQ(peertest::g16(b, m.descs_at + 24), 129u);
    EXPECT_EQ(std::string(b.begin() + (long)m.descs_at + 32, b.begin() + (long)m.descs_at + 32 + 129),
              std::string(129, 'N'));
    EXPECT_EQ(peertest::g32(b, 6), b.size() - 64);

    // A commit answer has no columns or rows and comes with a default map, so ans_break must
    // return false for each fault.
    wire_buf plain;
    ans_simple(plain, 1, cmd_commit, 0);
    for (peer_break how :
         {peer_break::bad_offset, peer_break::neg_length, peer_break::more_rows, peer_break::long_name})
        EXPECT_FALSE(ans_break(plain, peer_answer_map(), how)) << "nothing to break";
}

} // namespace

}  // namespace rvi_t_values_test
