/*
 * Checks how a value cell is shown as text, when two cells count as the same, how a value passes
 * through its bare intermediate form, and how characters are counted per character set. Cells come
 * from the shared samples and helpers, and text_of turns them into strings, which also serves as
 * the comparison after a round trip. Case sensitivity, the database zone and the character set are
 * global settings, so they have to be set before the call that depends on them.
 */
#include "types/dop_str.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "types/dop_imd.h"
#include "types/dop_samples.h"
#include "types/dop_text.h"

namespace rvi_t_dop_str_test { // own names: the test programs are unity builds

using dtatest::CellTest;
using dtatest::dec;
using dtatest::dt;
using dtatest::field_types;
using dtatest::full_text;
using dtatest::nt;
using std::string;

// Fills the buffer with '#' to see two things afterwards: the byte just behind the documented size
// must be unchanged, and an unchanged first byte means that the call returned 0 without writing
// any text. The second case is reported as "<nothing>", which keeps it apart from an empty string
// and from "NULL".
string text_of(uint16_t type, const dop_data* c)
{
    char buf[DOP_VALUE_TEXT_MIN + 8];
    memset(buf, '#', sizeof buf);
    EXPECT_EQ(dop_value_to_str(type, c, buf), 0);
    EXPECT_EQ(buf[DOP_VALUE_TEXT_MIN], '#') << "wrote past the documented size";
    return buf[0] == '#' ? string("<nothing>") : string(buf);
}

class DopStr : public CellTest {};

// ---------------------------------------------------------------- text of a value

TEST_F(DopStr, ValueTextPerType)
{
    // The texts belong to the values chosen in dtatest::sample, so a change there must be followed
    // here. REAL shows 8 significant digits and DOUBLE 16, while DEC shows just the digits it has.
    // Time fractions lose their trailing zeros, but an interval fills its fraction to the declared
    // digits, so 5 microseconds give .000005. Zone offsets of 480 and -300 minutes print as +08:00
    // and -05:00.
    struct Row {
        uint16_t type;
        const char* want;
    } rows[] = {
        {NTYPE_CHAR, "abc"},
        {NTYPE_VARCHAR, "ab  "},
        {NTYPE_BIT, "1"},
        {NTYPE_TINYINT, "-5"},
        {NTYPE_SMALLINT, "-300"},
        {NTYPE_INT, "123456"},
        {NTYPE_BIGINT, "-1234567890123"},
        {NTYPE_BOOLEAN, "1"},
        {NTYPE_REAL, "1.5000000E+00"},
        {NTYPE_DOUBLE, "-2.250000000000000E+00"},
        {NTYPE_DEC, "1.2345E2"},
        {NTYPE_DEC8, "-1.23456789E5"},
        {NTYPE_BINARY, "0x010203"},
        {NTYPE_VARBINARY, "0x0120"},
        {NTYPE_DATE, "2024-02-29"},
        {NTYPE_TIME, "12:34:56.789"},
        {NTYPE_TIMESTAMP, "2024-02-29 12:34:56.123456"},
        {NTYPE_TIME_TZ, "08:09:10 +08:00"},
        {NTYPE_DATETIME_TZ, "1999-12-31 23:59:59.999999 -05:00"},
        {NTYPE_TIMESTAMP2, "2001-09-09 01:46:40.123456789"},
        {NTYPE_DATETIME2_TZ, "2001-09-09 01:46:40.987654321 +01:00"},
        {NTYPE_IVYM, "INTERVAL '3-4' YEAR(9) TO MONTH"},
        {NTYPE_IVDT, "INTERVAL '1 2:3:4.000005' DAY(9) TO SECOND(6)"},
        {NTYPE_ROWID, "<nothing>"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(text_of(r.type, smp(r.type).cell), r.want) << r.type;
    // The same NULL cell gives "NULL" as an INT and nothing as NTYPE_UNKNOWN, so the type is what
    // decides whether there is any text.
    dop_data* n = cell(NTYPE_INT);
    EXPECT_EQ(text_of(NTYPE_INT, n), "NULL");
    EXPECT_EQ(text_of(NTYPE_UNKNOWN, n), "<nothing>");
    EXPECT_EQ(text_of(NTYPE_NULL, cell(NTYPE_NULL)), "<nothing>");
}

TEST_F(DopStr, ValueTextIsCutForMessages)
{
    // Up to 128 characters whole (blanks included), beyond that 125 and "..".
    dop_data* a = text(NTYPE_VARCHAR, string(120, 'a') + string(8, ' '));
    // Assigning moved the eight trailing blanks into the count, leaving 120 bytes. The text has to
    // add them again, which makes exactly the 128 characters still shown whole.
    EXPECT_EQ(a->str.n_blanks, 8u);
    EXPECT_EQ(text_of(NTYPE_VARCHAR, a), string(120, 'a') + string(8, ' '));
    dop_data* b = text(NTYPE_TEXT, string(200, 'b'));
    EXPECT_EQ(text_of(NTYPE_TEXT, b), string(125, 'b') + "..");
    // 124 letters, four blanks and the x make 129 characters, one too many. The first 125 are the
    // letters and a single blank, and the dots follow.
    dop_data* c = text(NTYPE_CHAR, string(124, 'c') + "    x");
    EXPECT_EQ(text_of(NTYPE_CHAR, c), string(124, 'c') + " ..");

    // Binaries show at most their first 48 bytes.
    dop_data* d = cell(NTYPE_BLOB);
    ASSERT_EQ(binary_assign_const_ex(&env, mo.get(), &d->str, 60, string(60, '\xAB').data()), 0);
    // 48 bytes make 96 hex digits after the 0x. Unlike a cut string, a cut binary ends without
    // dots, so the text doesn't show that 12 bytes are left out.
    string hex = "0x";
    for (int i = 0; i < 48; i++)
        hex += "AB";
    EXPECT_EQ(text_of(NTYPE_BLOB, d), hex);
}

TEST_F(DopStr, ValueTextOfSpecialFloats)
{
    dop_data* d = cell(NTYPE_DOUBLE);
    d->status = DOP_VALUE;
    d->d.v = -std::numeric_limits<double>::infinity();
    EXPECT_EQ(text_of(NTYPE_DOUBLE, d), "-INF");
    // The exponent has at least two digits and grows to three here. The REAL below is the largest
    // finite float and must keep all 8 digits.
    d->d.v = 1e-300;
    EXPECT_EQ(text_of(NTYPE_DOUBLE, d), "1.000000000000000E-300");
    dop_data* f = cell(NTYPE_REAL);
    f->status = DOP_VALUE;
    f->f.v = 3.4028235e38f;
    EXPECT_EQ(text_of(NTYPE_REAL, f), "3.4028235E+38");
}

// ---------------------------------------------------------------- sameness

TEST_F(DopStr, SamenessTable)
{
    struct Row {
        const char* why;
        uint16_t type;
        dop_data* a;
        dop_data* b;
        int32_t want;
    };
    // These helpers make kept cells, one for each member of the cell that a type uses, so a table
    // row can build both sides in place.
    auto ival = [&](uint16_t t, int32_t v) {
        dop_data* c = cell(t);
        c->status = DOP_VALUE;
        c->i.v = v;
        return c;
    };
    auto dval = [&](double v) {
        dop_data* c = cell(NTYPE_DOUBLE);
        c->status = DOP_VALUE;
        c->d.v = v;
        return c;
    };
    auto decv = [&](const char* s) {
        dop_data* c = cell(NTYPE_DEC);
        c->status = DOP_VALUE;
        c->dec.v = dec(s);
        return c;
    };
    auto tval = [&](uint16_t t, zvtime v) {
        dop_data* c = cell(t);
        c->status = DOP_VALUE;
        c->dt.v = v;
        return c;
    };
    auto binv = [&](uint16_t t, const string& s) {
        dop_data* c = cell(t);
        EXPECT_EQ(binary_assign_const_ex(&env, mo.get(), &c->str, static_cast<uint32_t>(s.size()), s.data()), 0);
        return c;
    };
    const int16_t none = ZVTIME_TZ_NONE;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NULL is the same as NULL for a BLOB too, yet two BLOB or ROWID values with equal content are
    // not, so a 0 doesn't prove that the contents differ. In the two-zone row, 08:00 at +480
    // minutes and 00:00 at 0 are one instant. The VARCHAR case row and the TIME row without a zone
    // depend on the global settings in force when the loop runs.
    const Row rows[] = {
        {"two NULLs", NTYPE_INT, cell(NTYPE_INT), cell(NTYPE_INT), 1},
        {"NULL and a value", NTYPE_INT, cell(NTYPE_INT), ival(NTYPE_INT, 0), 0},
        {"two NULL BLOBs", NTYPE_BLOB, cell(NTYPE_BLOB), cell(NTYPE_BLOB), 1},
        {"equal integers", NTYPE_SMALLINT, ival(NTYPE_SMALLINT, 7), ival(NTYPE_SMALLINT, 7), 1},
        {"different integers", NTYPE_INT, ival(NTYPE_INT, 7), ival(NTYPE_INT, 8), 0},
        {"NaN is not itself", NTYPE_DOUBLE, dval(nan), dval(nan), 0},
        {"+0 and -0", NTYPE_DOUBLE, dval(0.0), dval(-0.0), 1},
        {"1.50 and 1.5", NTYPE_DEC, decv("1.50"), decv("1.5"), 1},
        {"VARCHAR blanks do not count", NTYPE_VARCHAR, text(NTYPE_VARCHAR, "a"), text(NTYPE_VARCHAR, "a  "), 1},
        {"VARCHAR case counts (word 5)", NTYPE_VARCHAR, text(NTYPE_VARCHAR, "ab"), text(NTYPE_VARCHAR, "AB"), 0},
        {"CHAR equal", NTYPE_CHAR, text(NTYPE_CHAR, "ab"), text(NTYPE_CHAR, "ab"), 1},
        {"BINARY", NTYPE_BINARY, binv(NTYPE_BINARY, "\x01\x02"), binv(NTYPE_BINARY, "\x01\x02"), 1},
        {"VARBINARY differ", NTYPE_VARBINARY, binv(NTYPE_VARBINARY, "\x01"), binv(NTYPE_VARBINARY, "\x02"), 0},
        {"BLOB values are never the same", NTYPE_BLOB, binv(NTYPE_BLOB, "x"), binv(NTYPE_BLOB, "x"), 0},
        {"DATE ignores the clock", NTYPE_DATE, tval(NTYPE_DATE, dt(2024, 1, 2, 3, 0, 0, 0, none)),
         tval(NTYPE_DATE, dt(2024, 1, 2, 0, 0, 0, 0, none)), 1},
        {"one instant in two zones", NTYPE_DATETIME_TZ, tval(NTYPE_DATETIME_TZ, dt(2024, 1, 2, 8, 0, 0, 0, 480)),
         tval(NTYPE_DATETIME_TZ, dt(2024, 1, 2, 0, 0, 0, 0, 0)), 1},
        {"a TIME without zone is in the database zone (0)", NTYPE_TIME_TZ,
         tval(NTYPE_TIME_TZ, dt(1900, 1, 1, 8, 0, 0, 0, none)), tval(NTYPE_TIME_TZ, dt(1900, 1, 1, 8, 0, 0, 0, 0)), 1},
        {"TIMESTAMP fractions", NTYPE_TIMESTAMP2, tval(NTYPE_TIMESTAMP2, dt(2024, 1, 2, 0, 0, 0, 1, none)),
         tval(NTYPE_TIMESTAMP2, dt(2024, 1, 2, 0, 0, 0, 2, none)), 0},
        {"ROWID values are never the same", NTYPE_ROWID, smp(NTYPE_ROWID).cell, smp(NTYPE_ROWID).cell, 0},
    };
    for (const Row& r : rows)
        EXPECT_EQ(dop_is_same(&env, r.type, r.a, r.b), r.want) << r.why;

    // The settings change only after the table has been checked. With case off "ab" equals "AB".
    // With the database at +480, a zoneless 08:00 is 00:00 at offset 0, while in the table it
    // equalled 08:00 at offset 0.
    global_dta_var.case_sensitive = 0;
    EXPECT_EQ(dop_is_same(&env, NTYPE_VARCHAR, text(NTYPE_VARCHAR, "ab"), text(NTYPE_VARCHAR, "AB")), 1);
    global_dta_var.db_tz = 480;
    EXPECT_EQ(dop_is_same(&env, NTYPE_TIME_TZ, tval(NTYPE_TIME_TZ, dt(1900, 1, 1, 8, 0, 0, 0, none)),
                          tval(NTYPE_TIME_TZ, dt(1900, 1, 1, 0, 0, 0, 0, 0))),
              1);
}

// ---------------------------------------------------------------- intermediate form

TEST_F(DopStr, IntermediateFormRoundTrip)
{
    for (uint16_t type : field_types()) {
        // BOOLEAN has no intermediate form: dop_to_imd leaves the area alone and dop_from_imd
        // refuses the type.
        if (type == NTYPE_BOOLEAN)
            continue;
        dtatest::Sample s = smp(type);
        // The area: an nstr for strings, else the bare value.
        alignas(8) unsigned char area[sizeof(nstr)];
        memset(area, 0xEE, sizeof area);
        // A string is assigned into an nstr that must already be a valid empty one; without this,
        // the 0xEE filling would stand in its pointer and owner.
        if (rvi::types::ntype_is_str(type))
            rvi::types::nstr_init(reinterpret_cast<nstr*>(area));
        ASSERT_EQ(dop_to_imd(&env, mo.get(), s.cell, type, area), 0) << type;
        dop_data* back = cell(type);
        ASSERT_EQ(dop_from_imd(&env, mo.get(), back, type, area), 0) << type;
        EXPECT_EQ(back->status, DOP_VALUE) << type;
        EXPECT_EQ(text_of(type, back), text_of(type, s.cell)) << type;
        // The area may own a block from mo. It is not a kept cell, so it has to be cleared here,
        // or the count at teardown would not reach 0.
        if (rvi::types::ntype_is_str(type))
            nstr_clear(&env, mo.get(), reinterpret_cast<nstr*>(area));
    }
}

TEST_F(DopStr, IntermediateFormLayout)
{
    unsigned char area[32];
    memset(area, 0, sizeof area);
    dtatest::Sample i = smp(NTYPE_INT);
    ASSERT_EQ(dop_to_imd(&env, mo.get(), i.cell, NTYPE_INT, area), 0);
    int32_t v;
    // The area is a plain byte array, so the value is copied out instead of being read through a
    // cast pointer.
    memcpy(&v, area, 4);
    EXPECT_EQ(v, 123456) << "the value at the start, no status word";
    dtatest::Sample l = smp(NTYPE_BIGINT);
    ASSERT_EQ(dop_to_imd(&env, mo.get(), l.cell, NTYPE_BIGINT, area), 0);
    int64_t w;
    memcpy(&w, area, 8);
    EXPECT_EQ(w, -1234567890123LL);
    // The call returns 0 for BOOLEAN as well, so only the unchanged filling shows that nothing was
    // written.
    memset(area, 0x5A, sizeof area);
    ASSERT_EQ(dop_to_imd(&env, mo.get(), smp(NTYPE_BOOLEAN).cell, NTYPE_BOOLEAN, area), 0);
    EXPECT_EQ(area[0], 0x5A) << "BOOLEAN has no intermediate form";
}

TEST_F(DopStr, IntermediateFormRefusals)
{
    unsigned char area[32] = {};
    dop_data* b = cell(NTYPE_BOOLEAN);
    EXPECT_EQ(dop_from_imd(&env, mo.get(), b, NTYPE_BOOLEAN, area), -543);
    EXPECT_EQ(top_name(), "dop_from_imd");
    EXPECT_EQ(dop_null_from_imd(&env, mo.get(), b, NTYPE_NULL), -543);
    EXPECT_EQ(top_name(), "dop_null_from_imd");

    // NULL from the intermediate form: a ROWID cell holds the undefined ROWID,
    // a string cell gives its block back.
    dtatest::Sample r = smp(NTYPE_ROWID);
    ASSERT_EQ(dop_null_from_imd(&env, mo.get(), r.cell, NTYPE_ROWID), 0);
    EXPECT_EQ(r.cell->status, DOP_NULL);
    const zvrd undef = zvrd_undef_create();
    EXPECT_EQ(memcmp(&r.cell->rowid.v, &undef, sizeof undef), 0);
    // 80 characters don't fit into the string's own buffer, so the cell holds one block from mo.
    // Going to NULL must give back just that block and point data at buf again with no owner, so
    // that freeing the cell later doesn't return the block twice.
    dop_data* s = text(NTYPE_VARCHAR, string(80, 's'));
    const size_t live = mo.live_count();
    ASSERT_EQ(dop_null_from_imd(&env, mo.get(), s, NTYPE_VARCHAR), 0);
    EXPECT_EQ(mo.live_count(), live - 1);
    EXPECT_EQ(s->str.status, DOP_NULL);
    EXPECT_EQ(s->str.len, 0u);
    EXPECT_EQ(s->str.data, s->str.buf);
    EXPECT_EQ(s->str.owner, nullptr);
}

// ---------------------------------------------------------------- character counts and codes

TEST_F(DopStr, CharacterCountsByCharacterSet)
{
    // The third number includes the fourth: "ab" with two bytes of a three-byte UTF-8 character
    // counts 4 characters, 2 of them incomplete. In GB18030 a lone D6 after "a" counts 2 and 1.
    struct Row {
        int32_t charset; // 0 GB18030, 1 UTF-8
        string bytes;
        uint32_t chars, incomplete;
    } rows[] = {
        {1, "", 0, 0},
        {1, "abc", 3, 0},
        {1, "a\xE4\xB8\xAD", 2, 0},
        {1, "ab\xE4\xB8", 4, 2},   // a cut-short character counts byte by byte
        {1, "\xF0\x9F\x98\x80x", 2, 0},
        {0, "\xD6\xD0\xCE\xC4", 2, 0}, // two GB18030 characters
        {0, "a\xD6", 2, 1},
        {0, "\x81\x30\x81\x30", 1, 0}, // a four-byte GB18030 character
    };
    for (const Row& r : rows) {
        // The character set is global and must be chosen before each row. The 99 below shows that
        // the count of incomplete bytes is also set when it is 0.
        select_charset(r.charset);
        uint32_t rest = 99;
        EXPECT_EQ(dop_data_get_clen(r.bytes.data(), static_cast<uint32_t>(r.bytes.size()), &rest), r.chars)
            << r.charset << " " << r.bytes;
        EXPECT_EQ(rest, r.incomplete) << r.charset << " " << r.bytes;
        // The prefix of every character count stays inside the bytes and
        // counts a cut-short character byte by byte.
        const uint32_t whole = r.chars - r.incomplete;
        uint32_t last = 0;
        // Asks for the prefix of each count from 0 to all. For "a" and a three-byte character the
        // prefixes end at bytes 0, 1 and 4; for "ab" with two cut-short bytes they end at 0, 1, 2,
        // 3 and 4. The full count must cover the whole input.
        for (uint32_t n = 0; n <= r.chars; n++) {
            const uint32_t p = rvi::types::dop_clen_prefix(r.bytes.data(), static_cast<uint32_t>(r.bytes.size()),
                                                           whole, r.incomplete, n);
            EXPECT_LE(p, r.bytes.size());
            EXPECT_GE(p, last);
            last = p;
        }
        EXPECT_EQ(last, r.bytes.size());
    }
}

TEST(DopCodes, InstructionRanges)
{
    // Takes codes on both sides of each range end: 419 to 420 for the first function and 441 to
    // 444 for the second. No cell or environment is involved, so a plain TEST is enough.
    for (uint16_t c : {418, 419, 420, 421, 440, 441, 444, 445}) {
        EXPECT_EQ(dop_is_supstore(c), c == 419 || c == 420 ? 1 : 0) << c;
        EXPECT_EQ(dop_lea_need_rt_cls(c), c >= 441 && c <= 444 ? 1 : 0) << c;
    }
}

} // namespace rvi_t_dop_str_test
