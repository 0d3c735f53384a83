/*
 * Checks the conversion of a dop_data cell from one type to another through dop_data_cast_ex, the
 * type-only question dop_data_can_cast, and the narrower fast path dop_data_cast. A test builds a
 * source cell with the fixture's helpers, casts it into a second cell, and compares the return
 * code, the status, the value and often the error stack. A cell doesn't record its own type: the
 * ntype passed beside it tells the cast which member to read, so helper and type code have to
 * agree. Pushes on the error stack add up within a test, which is why several checks compare a
 * count taken before the cast with one taken after.
 */
#include "types/dop_cast.h"

#include "support/host_locale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <random>
#include <string>

#include "calc/dec_arith.h"
#include "calc/dec_conv.h"
#include "calc/dec_text.h"
#include "calc/rowid.h"
#include "params/ini_table.h"
#include "types/dta_err.h"
#include "types/dta_fixture.h"

namespace rvi_t_dop_cast_test { // own names: the test programs are unity builds

using dtatest::CountingMemobj;
using dtatest::DtaHost;
using dtatest::DtaTest;
using dtatest::nt;
using std::string;

// Supplies the cells, the memory object and the short call form that the tests below share. The
// builder helpers hand out references into one container, so a test may hold several cells at once
// and nest builders inside a cast call.
class DopCast : public DtaTest {
  protected:
    // A fresh cell.  String bytes go back with the memory object, which
    // frees what is left when the test ends.
    dop_data& cell()
    {
        // Appending to a deque leaves references to older elements valid. The tests depend on
        // this: they keep a destination cell while building further sources, and a vector could
        // move the earlier cells away under them.
        cells_.emplace_back();
        nstr_init_cell(&cells_.back());
        return cells_.back();
    }
    static void nstr_init_cell(dop_data* c)
    {
        // Zeroing has to come before nstr_init, since it would wipe whatever nstr_init sets up. It
        // also leaves status 0, so a fresh cell counts as NULL until a builder or a cast gives it
        // a value.
        memset(c, 0, sizeof *c);
        rvi::types::nstr_init(&c->str);
    }
    // Trailing blanks are counted, not stored: text("ab", 3) keeps two bytes in the string and
    // adds 3 to n_blanks. The count is added after the assignment, on top of what the assignment
    // left there.
    dop_data& text(const string& s, uint32_t blanks = 0)
    {
        dop_data& c = cell();
        // The size comes from the string object, so a zero byte inside it does not cut the value
        // short. EXPECT is used because ASSERT returns without a value and would not compile in a
        // function that returns a reference.
        EXPECT_EQ(nstr_assign_const_ex(&env, mo.get(), &c.str, static_cast<uint32_t>(s.size()), s.data()), 0);
        c.str.n_blanks += blanks;
        return c;
    }
    // A literal with zero bytes must be passed with an explicit length, as in string("\x01\x00",
    // 2); otherwise the string constructor stops at the first zero byte.
    dop_data& bytes(const string& s)
    {
        dop_data& c = cell();
        EXPECT_EQ(binary_assign_const_ex(&env, mo.get(), &c.str, static_cast<uint32_t>(s.size()), s.data()), 0);
        return c;
    }
    // Also builds the sources for TINYINT, SMALLINT, BIT, BOOLEAN and DATE, because the tests read
    // and write those types through the same i member.
    dop_data& i32(int32_t v)
    {
        dop_data& c = cell();
        c.status = 1;
        c.i.v = v;
        return c;
    }
    dop_data& i64(int64_t v)
    {
        dop_data& c = cell();
        c.status = 1;
        c.l.v = v;
        return c;
    }
    dop_data& dbl(double v)
    {
        dop_data& c = cell();
        c.status = 1;
        c.d.v = v;
        return c;
    }
    dop_data& dec(const char* s)
    {
        dop_data& c = cell();
        c.status = 1;
        EXPECT_EQ(xdec_from_char(&c.dec.v, s, static_cast<uint32_t>(strlen(s))), 0) << s;
        return c;
    }
    // Gives the full text by putting the counted blanks back after the stored bytes. A cell with
    // "ab" and n_blanks 3 therefore compares equal to "ab" followed by three spaces.
    static string str_of(const dop_data& c)
    {
        return string(rvi::types::nstr_bytes(&c.str), c.str.len) + string(c.str.n_blanks, ' ');
    }
    // The calculus's text of a decimal (its scientific printer).
    static string dec_text(const xdec& v)
    {
        char buf[160];
        uint32_t n = 0;
        // Only a negative code fails here, so a positive warning from the printer is accepted. The
        // string is then built from the returned length n and needs no terminating zero.
        EXPECT_GE(xdec_to_char(&v, buf, sizeof buf, &n), 0);
        return string(buf, n);
    }
    static string dec_text(const char* s)
    {
        xdec v{};
        EXPECT_EQ(xdec_from_char(&v, s, static_cast<uint32_t>(strlen(s))), 0) << s;
        return dec_text(v);
    }
    // Compares by numeric value, so a difference in trailing zeros does not matter: a cell cast
    // from "-12.50" matches "-12.5".
    static bool dec_is(const dop_data& c, const char* s)
    {
        xdec v{};
        EXPECT_EQ(xdec_from_char(&v, s, static_cast<uint32_t>(strlen(s))), 0) << s;
        return xdec_cmp(&c.dec.v, &v) == 0;
    }
    // Length and precision can be given for the target only. Tests in which the source's own
    // length or precision matters build both ntypes themselves and call dop_data_cast_ex directly.
    int32_t cast(uint16_t from, uint16_t to, const dop_data& src, dop_data& dst, uint16_t to_len = 0,
                 uint16_t to_prec = 0)
    {
        const ntype s = nt(from), t = nt(to, to_len, to_prec);
        return dop_data_cast_ex(&env, mo.get(), &s, &t, &src, &dst);
    }

    CountingMemobj mo;

  private:
    std::deque<dop_data> cells_;
};

// ---------------------------------------------------------------- the general cast

TEST_F(DopCast, NullAndLowestNeverReachTheTable)
{
    // Status 0 is NULL and status 3 the lowest marker. Both must succeed for each type code from 0
    // to 31, even for targets such as code 30 that refuse a real value further down.
    for (int32_t status : {0, 3}) {
        for (uint16_t to = 0; to < 32; to++) {
            dop_data& src = cell();
            src.status = status;
            // The destination starts as a real value with status 1, so the status check below can
            // only pass if the cast overwrites it.
            dop_data& dst = i32(77);
            EXPECT_EQ(cast(NTYPE_INT, to, src, dst), 0) << "to " << to;
            EXPECT_EQ(dst.status, status);
        }
    }
    EXPECT_EQ(pushes(), 0u);
    // A value through an empty slot is refused.
    dop_data& dst = cell();
    EXPECT_EQ(cast(NTYPE_INT, NTYPE_BOOLEAN, i32(1), dst), DTA_EC_CAST_FORBID);
    EXPECT_EQ(top_name(), "dop_data_cast_ex");
    EXPECT_EQ(cast(NTYPE_INT, NTYPE_NULL, i32(1), dst), DTA_EC_CAST_FORBID);
    EXPECT_EQ(cast(NTYPE_INT, 30, i32(1), dst), DTA_EC_CAST_FORBID);
    // A bound marker is converted like a value.
    dop_data& mark = i32(-9);
    // Status 5 travels to the destination together with the widened value -9. A cast that treated
    // it like NULL would copy the status but not the number.
    mark.status = 5;
    dop_data& out = cell();
    EXPECT_EQ(cast(NTYPE_INT, NTYPE_BIGINT, mark, out), 0);
    EXPECT_EQ(out.status, 5);
    EXPECT_EQ(out.l.v, -9);
}

TEST_F(DopCast, IntegerTargets)
{
    // One conversion per row. The source is a function so that its cell is built when the row
    // runs, and want only counts when rc is not negative.
    struct Row {
        uint16_t from;
        std::function<dop_data&()> src;
        uint16_t to;
        int32_t rc;
        int64_t want;
        const char* why;
    };
    // The spelled-out return type in each lambda matters: without it the lambda would return a
    // copy of the cell instead of a reference. The rows fix two rounding rules, since the decimal
    // 2.5 becomes 3 while the double -7.9 becomes -7. They also fix two range rules for doubles:
    // 1e300 is clamped to INT32_MAX or INT64_MAX with success, but 70000.5 into SMALLINT is an
    // overflow. NaN has no nearest limit and is refused for both wide targets.
    const Row rows[] = {
        {NTYPE_INT, [&]() -> dop_data& { return i32(-5); }, NTYPE_BIGINT, 0, -5, "sign-extended"},
        {NTYPE_VARCHAR, [&]() -> dop_data& { return text("300"); }, NTYPE_TINYINT, DTA_EC_OVERFLOW, 0, ""},
        {NTYPE_VARCHAR, [&]() -> dop_data& { return text("-128"); }, NTYPE_TINYINT, 0, -128, ""},
        {NTYPE_VARCHAR, [&]() -> dop_data& { return text("40000"); }, NTYPE_SMALLINT, DTA_EC_OVERFLOW, 0, ""},
        {NTYPE_VARCHAR, [&]() -> dop_data& { return text("2147483648"); }, NTYPE_INT, DTA_EC_OVERFLOW, 0, ""},
        {NTYPE_VARCHAR, [&]() -> dop_data& { return text(" 42 "); }, NTYPE_BIGINT, 0, 42, ""},
        {NTYPE_VARCHAR, [&]() -> dop_data& { return text("x"); }, NTYPE_BIGINT, DTA_EC_UNSUPPORTED, 0, ""},
        {NTYPE_BIGINT, [&]() -> dop_data& { return i64(1LL << 31); }, NTYPE_INT, DTA_EC_OVERFLOW, 0, ""},
        {NTYPE_BIGINT, [&]() -> dop_data& { return i64(-32768); }, NTYPE_SMALLINT, 0, -32768, ""},
        {NTYPE_INT, [&]() -> dop_data& { return i32(128); }, NTYPE_TINYINT, DTA_EC_OVERFLOW, 0, ""},
        {NTYPE_DEC, [&]() -> dop_data& { return dec("2.5"); }, NTYPE_INT, 0, 3, "half away from zero"},
        {NTYPE_DEC, [&]() -> dop_data& { return dec("-2.5"); }, NTYPE_BIGINT, 0, -3, "half away from zero"},
        {NTYPE_DEC, [&]() -> dop_data& { return dec("1e30"); }, NTYPE_BIGINT, DTA_EC_OVERFLOW, 0, ""},
        {NTYPE_DEC, [&]() -> dop_data& { return dec("200"); }, NTYPE_TINYINT, DTA_EC_OVERFLOW, 0, ""},
        {NTYPE_DOUBLE, [&]() -> dop_data& { return dbl(-7.9); }, NTYPE_INT, 0, -7, "toward zero"},
        {NTYPE_DOUBLE, [&]() -> dop_data& { return dbl(1e300); }, NTYPE_INT, 0, INT32_MAX, "nearest limit"},
        {NTYPE_DOUBLE, [&]() -> dop_data& { return dbl(-1e300); }, NTYPE_BIGINT, 0, INT64_MIN, "nearest limit"},
        {NTYPE_DOUBLE, [&]() -> dop_data& { return dbl(1e300); }, NTYPE_BIGINT, 0, INT64_MAX, "nearest limit"},
        {NTYPE_DOUBLE, [&]() -> dop_data& { return dbl(70000.5); }, NTYPE_SMALLINT, DTA_EC_OVERFLOW, 0, ""},
        {NTYPE_DOUBLE, [&]() -> dop_data& { return dbl(NAN); }, NTYPE_INT, DTA_EC_OVERFLOW, 0, "NaN"},
        {NTYPE_DOUBLE, [&]() -> dop_data& { return dbl(NAN); }, NTYPE_BIGINT, DTA_EC_OVERFLOW, 0, "NaN"},
        {NTYPE_BIT, [&]() -> dop_data& { return i32(1); }, NTYPE_BIGINT, DTA_EC_INVALID_TYPE, 0, "BIT source"},
        {NTYPE_BIT, [&]() -> dop_data& { return i32(1); }, NTYPE_INT, 0, 1, "INTEGER holds BIT: assigned"},
        {NTYPE_DATE, [&]() -> dop_data& { return i32(1); }, NTYPE_INT, DTA_EC_INVALID_TYPE, 0, ""},
    };
    for (const Row& r : rows) {
        dop_data& dst = cell();
        const int32_t rc = cast(r.from, r.to, r.src(), dst);
        EXPECT_EQ(rc, r.rc) << r.from << "->" << r.to << " " << r.why;
        // After a failure only the error stack is checked. The destination's content is not part
        // of the expectation, so the loop moves on before reading it.
        if (rc < 0) {
            EXPECT_EQ(top_name(), "dop_data_cast_ex");
            continue;
        }
        EXPECT_EQ(dst.status, 1);
        // BIGINT is the one target in the table whose result lies in l; the narrower integers and
        // BIT share i.
        EXPECT_EQ(r.to == NTYPE_BIGINT ? dst.l.v : dst.i.v, r.want) << r.from << "->" << r.to << " " << r.why;
    }
}

TEST_F(DopCast, NarrowTargetsReportTheParserBelowTheirOwnCode)
{
    dop_data& dst = cell();
    EXPECT_EQ(cast(NTYPE_VARCHAR, NTYPE_SMALLINT, text("abc"), dst), DTA_EC_UNSUPPORTED);
    // Stack, top down: the cast's, the function's, the parser's.
    EXPECT_EQ(pushes(), 3u);
    EXPECT_EQ(top_code(), DTA_EC_UNSUPPORTED);
    // The three pushes of the first cast are still counted, so the second cast has to be measured
    // as a difference.
    const uint32_t before = pushes();
    EXPECT_EQ(cast(NTYPE_VARCHAR, NTYPE_INT, text("abc"), dst), DTA_EC_UNSUPPORTED);
    EXPECT_EQ(pushes() - before, 2u) << "INTEGER passes no parser code";
}

TEST_F(DopCast, BitTarget)
{
    struct Row {
        uint16_t from;
        std::function<dop_data&()> src;
        int32_t rc;
        int32_t want;
    };
    // Numbers and text follow different rules. Any nonzero integer gives 1, so -5 and 7 both
    // become 1, whereas text has to be 0 or 1 and "2" overflows. The BIGINT row uses 2^40 because
    // its low 32 bits are all zero: a conversion that first cut the value to 32 bits would give 0.
    const Row rows[] = {
        {NTYPE_INT, [&]() -> dop_data& { return i32(-5); }, 0, 1},
        {NTYPE_INT, [&]() -> dop_data& { return i32(0); }, 0, 0},
        {NTYPE_SMALLINT, [&]() -> dop_data& { return i32(7); }, 0, 1},
        {NTYPE_BIGINT, [&]() -> dop_data& { return i64(1LL << 40); }, 0, 1},
        {NTYPE_VARCHAR, [&]() -> dop_data& { return text("1"); }, 0, 1},
        {NTYPE_VARCHAR, [&]() -> dop_data& { return text("2"); }, DTA_EC_OVERFLOW, 0},
        {NTYPE_VARCHAR, [&]() -> dop_data& { return text("-1"); }, DTA_EC_OVERFLOW, 0},
        {NTYPE_VARCHAR, [&]() -> dop_data& { return text("z"); }, DTA_EC_UNSUPPORTED, 0},
        {NTYPE_DOUBLE, [&]() -> dop_data& { return dbl(1); }, DTA_EC_INVALID_TYPE, 0},
    };
    for (const Row& r : rows) {
        dop_data& dst = cell();
        const uint32_t before = pushes();
        const int32_t rc = cast(r.from, NTYPE_BIT, r.src(), dst);
        EXPECT_EQ(rc, r.rc) << r.from;
        if (rc < 0) {
            EXPECT_EQ(pushes() - before, 1u) << "the BIT cast pushes nothing of its own";
        } else {
            EXPECT_EQ(dst.i.v, r.want);
        }
    }
}

TEST_F(DopCast, DecimalTarget)
{
    dop_data& d1 = cell();
    EXPECT_EQ(cast(NTYPE_VARCHAR, NTYPE_DEC, text("-12.50"), d1, 10, 2), 0);
    EXPECT_TRUE(dec_is(d1, "-12.5"));
    dop_data& d2 = cell();
    // The lowest BIGINT has no positive counterpart in 64 bits, so a conversion that negates first
    // and then adds the sign would go wrong on exactly this value.
    EXPECT_EQ(cast(NTYPE_BIGINT, NTYPE_DEC, i64(INT64_MIN), d2, 20, 0), 0);
    EXPECT_TRUE(dec_is(d2, "-9223372036854775808"));
    dop_data& d3 = cell();
    EXPECT_EQ(cast(NTYPE_DOUBLE, NTYPE_DEC, dbl(0.25), d3, 10, 2), 0);
    EXPECT_TRUE(dec_is(d3, "0.25"));
    dop_data& d4 = cell();
    // Neither NaN nor infinity has a decimal form, and both are reported as overflow rather than
    // as a wrong type.
    EXPECT_EQ(cast(NTYPE_DOUBLE, NTYPE_DEC, dbl(NAN), d4, 10, 2), DTA_EC_OVERFLOW);
    EXPECT_EQ(cast(NTYPE_DOUBLE, NTYPE_DEC, dbl(INFINITY), d4, 10, 2), DTA_EC_OVERFLOW);
    dop_data& d5 = cell();
    // The bytes are read with the highest first: 01 00 is 1 * 256 + 0 = 256. Read the other way
    // round they would give 1.
    EXPECT_EQ(cast(NTYPE_VARBINARY, NTYPE_DEC, bytes(string("\x01\x00", 2)), d5, 10, 0), 0);
    EXPECT_TRUE(dec_is(d5, "256"));
    // Nine bytes, a 1 followed by eight zero bytes, stand for 2^64 and are refused.
    EXPECT_EQ(cast(NTYPE_VARBINARY, NTYPE_DEC, bytes(string("\x01\x00\x00\x00\x00\x00\x00\x00\x00", 9)), d5, 10, 0),
              DTA_EC_OVERFLOW);
    // Digits followed by other characters are an error, not a shorter number. The code also
    // differs from the integer targets, which answer unreadable text with DTA_EC_UNSUPPORTED.
    EXPECT_EQ(cast(NTYPE_VARCHAR, NTYPE_DEC, text("1x"), d5, 10, 0), DTA_EC_CAST_STR);
    EXPECT_EQ(cast(NTYPE_DATE, NTYPE_DEC, i32(0), d5, 10, 0), DTA_EC_UNSUPPORTED);
}

TEST_F(DopCast, FloatingTargetsAndFloatMode)
{
    dop_data& r = cell();
    EXPECT_EQ(cast(NTYPE_DOUBLE, NTYPE_REAL, dbl(1e300), r), DTA_EC_OVERFLOW);
    // With this mode set to 1 an out-of-range result becomes infinity and the cast succeeds; with
    // 0 the same input is an overflow. The sign check below makes sure it is positive infinity.
    set_para(INI_P_FLOAT_MODE, 1);
    EXPECT_EQ(cast(NTYPE_DOUBLE, NTYPE_REAL, dbl(1e300), r), 0);
    EXPECT_TRUE(std::isinf(r.f.v));
    EXPECT_GT(r.f.v, 0);
    EXPECT_EQ(cast(NTYPE_VARCHAR, NTYPE_DOUBLE, text("1e400"), r), 0);
    EXPECT_TRUE(std::isinf(r.d.v));
    // Has to be set back before the next checks, which repeat "1e400" and expect the overflow
    // again.
    set_para(INI_P_FLOAT_MODE, 0);
    EXPECT_EQ(cast(NTYPE_VARCHAR, NTYPE_DOUBLE, text("1e400"), r), DTA_EC_OVERFLOW);
    // 1e39 fits a DOUBLE but lies above the largest REAL, about 3.4e38, so the limit tested here
    // is the target's and not the parser's.
    EXPECT_EQ(cast(NTYPE_VARCHAR, NTYPE_REAL, text("1e39"), r), DTA_EC_OVERFLOW);
    EXPECT_EQ(cast(NTYPE_VARCHAR, NTYPE_REAL, text("0.5"), r), 0);
    EXPECT_EQ(r.f.v, 0.5f);
    EXPECT_EQ(cast(NTYPE_BIGINT, NTYPE_DOUBLE, i64(-3), r), 0);
    EXPECT_EQ(r.d.v, -3.0);
    EXPECT_EQ(cast(NTYPE_DEC, NTYPE_DOUBLE, dec("-1.25"), r), 0);
    EXPECT_EQ(r.d.v, -1.25);
    // Eight bytes of 0xFF are -1 in two's complement. Taken as unsigned they would give about
    // 1.8e19.
    EXPECT_EQ(cast(NTYPE_VARBINARY, NTYPE_DOUBLE, bytes(string(8, '\xff')), r), 0);
    EXPECT_EQ(r.d.v, -1.0) << "the 8 bytes taken as a signed number";
    // The same unsupported source gives a different code for each of the two floating targets, so
    // callers cannot rely on one common code.
    EXPECT_EQ(cast(NTYPE_DATE, NTYPE_DOUBLE, i32(0), r), DTA_EC_INVALID_TYPE);
    EXPECT_EQ(cast(NTYPE_DATE, NTYPE_REAL, i32(0), r), DTA_EC_UNSUPPORTED);
}

TEST_F(DopCast, CharacterTargets)
{
    dop_data& v = cell();
    EXPECT_EQ(cast(NTYPE_VARCHAR, NTYPE_CHAR, text("ab", 5), v, 6), DTA_EC_CAST_STR) << "2 + 5 blanks > 6";
    EXPECT_EQ(top_name(), "dop_data_cast_ex");
    dop_data& w = cell();
    // 2 bytes plus 4 blanks fill the length of 6 exactly, which makes this the longest value that
    // still fits.
    EXPECT_EQ(cast(NTYPE_VARCHAR, NTYPE_CHAR, text("ab", 4), w, 6), 0);
    EXPECT_EQ(w.str.len, 2u);
    EXPECT_EQ(w.str.n_blanks, 4u) << "the source's blank count travels";

    struct Row {
        uint16_t from;
        std::function<dop_data&()> src;
        uint16_t prec;
        const char* want;
    };
    // Binary becomes two uppercase hex digits per byte, and floating values get six digits after
    // the point.
    const Row rows[] = {
        {NTYPE_BINARY, [&]() -> dop_data& { return bytes(string("\x01\xff", 2)); }, 0, "01FF"},
        {NTYPE_INT, [&]() -> dop_data& { return i32(-42); }, 0, "-42"},
        {NTYPE_BIGINT, [&]() -> dop_data& { return i64(INT64_MIN); }, 0, "-9223372036854775808"},
        {NTYPE_DOUBLE, [&]() -> dop_data& { return dbl(1.5); }, 0, "1.500000"},
        {NTYPE_REAL, [&]() -> dop_data& { dop_data& c = cell(); c.status = 1; c.f.v = -0.25f; return c; }, 0,
         "-0.250000"},
    };
    for (const Row& r : rows) {
        dop_data& dst = cell();
        const ntype s = nt(r.from, 0, r.prec), t = nt(NTYPE_VARCHAR, 100);
        // ASSERT stops the test on a failed cast, so str_of never reads a destination that was not
        // filled.
        ASSERT_EQ(dop_data_cast_ex(&env, mo.get(), &s, &t, &r.src(), &dst), 0) << r.want;
        EXPECT_EQ(str_of(dst), r.want);
    }
    dop_data& dt = cell();
    // The expected text comes from the same decimal printer and not from a literal, so the check
    // ties the cast to that printer without fixing its format.
    ASSERT_EQ(cast(NTYPE_DEC, NTYPE_VARCHAR, dec("-0.5"), dt, 20), 0);
    EXPECT_EQ(str_of(dt), dec_text("-0.5")) << "through the calculus's printer";
    dop_data& x = cell();
    EXPECT_EQ(cast(NTYPE_INT, NTYPE_VARCHAR, i32(123456), x, 5), DTA_EC_CAST_STR) << "the text exceeds 5";
    EXPECT_EQ(cast(NTYPE_BOOLEAN, NTYPE_VARCHAR, i32(1), x, 5), DTA_EC_UNSUPPORTED);
    EXPECT_EQ(cast(NTYPE_TEXT, NTYPE_VARCHAR, i32(1), x, 5), DTA_EC_UNSUPPORTED);
    // Each byte takes two hex digits, so 16384 bytes need 32768 characters, one more than the
    // limit. A source of 16383 bytes would need 32766.
    EXPECT_EQ(cast(NTYPE_VARBINARY, NTYPE_VARCHAR, bytes(string(16384, 'a')), x, 0), DTA_EC_CAST_STR)
        << "hex text over 32,767 bytes";

    // A ROWID as its 18 characters, and back.
    dop_data& rid = cell();
    // The cell has to be marked as a value by hand, because cell() returns it as NULL and a NULL
    // source would be passed through without producing text.
    rid.status = 1;
    rid.rowid.v.node_no = 1;
    rid.rowid.v.part_no = 2;
    rid.rowid.v.row_no = 3;
    dop_data& rtext = cell();
    ASSERT_EQ(cast(NTYPE_ROWID, NTYPE_VARCHAR, rid, rtext, 18), 0);
    EXPECT_EQ(rtext.str.len, 18u);
    dop_data& back = cell();
    ASSERT_EQ(cast(NTYPE_VARCHAR, NTYPE_ROWID, rtext, back), 0);
    EXPECT_EQ(back.rowid.v.node_no, 1);
    EXPECT_EQ(back.rowid.v.part_no, 2u);
    EXPECT_EQ(back.rowid.v.row_no, 3);
    // One counted blank makes the text 19 characters long, and that alone invalidates a ROWID that
    // was accepted just before. Blanks are not trimmed here, unlike for " 42 " into BIGINT.
    dop_data& blank = text(str_of(rtext), 1);
    EXPECT_EQ(cast(NTYPE_VARCHAR, NTYPE_ROWID, blank, back), DTA_EC_INVALID_ROWID);
    EXPECT_EQ(cast(NTYPE_VARCHAR, NTYPE_ROWID, text("AAAA"), back), DTA_EC_INVALID_ROWID);
    EXPECT_EQ(cast(NTYPE_INT, NTYPE_ROWID, i32(1), back), DTA_EC_INVALID_ROWID);
}

TEST_F(DopCast, BinaryAndLobTargets)
{
    dop_data& b = cell();
    // Goes through the decimal text of the number, not its bytes in memory. "255" has an odd
    // number of digits, so a zero is put in front, giving 02 55.
    ASSERT_EQ(cast(NTYPE_INT, NTYPE_VARBINARY, i32(255), b, 10), 0);
    EXPECT_EQ(str_of(b), string("\x02\x55", 2)) << "the digits 255 read as hex";
    // The 0x prefix is dropped and upper and lower case digits may be mixed. In the next cast a
    // lone "0" still gives one byte, not an empty value.
    ASSERT_EQ(cast(NTYPE_VARCHAR, NTYPE_VARBINARY, text("0xA1b2"), b, 10), 0);
    EXPECT_EQ(str_of(b), string("\xa1\xb2", 2));
    ASSERT_EQ(cast(NTYPE_VARCHAR, NTYPE_BINARY, text("0"), b, 10), 0);
    EXPECT_EQ(str_of(b), string("\x00", 1));
    EXPECT_EQ(cast(NTYPE_VARCHAR, NTYPE_VARBINARY, text("A1B2C3"), b, 2), DTA_EC_CAST_STR) << "3 bytes > 2";
    // A BINARY(3) source: VARBINARY(3) holds it (assigned), VARBINARY(2)
    // does not and the cast refuses the longer value.
    const ntype bin3 = nt(NTYPE_BINARY, 3), vb2 = nt(NTYPE_VARBINARY, 2), vb3 = nt(NTYPE_VARBINARY, 3);
    EXPECT_EQ(dop_data_cast_ex(&env, mo.get(), &bin3, &vb2, &bytes("abc"), &b), DTA_EC_CAST_STR);
    ASSERT_EQ(dop_data_cast_ex(&env, mo.get(), &bin3, &vb3, &bytes("abc"), &b), 0);
    EXPECT_EQ(str_of(b), "abc");
    EXPECT_EQ(cast(NTYPE_DOUBLE, NTYPE_VARBINARY, dbl(1), b, 3), DTA_EC_TYPE_MISMATCH);
    EXPECT_EQ(cast(NTYPE_INT, NTYPE_BLOB, i32(1), b), DTA_EC_TYPE_MISMATCH);

    dop_data& lob = cell();
    // Text is read as hex for a BLOB, so "0x0102" yields 2 data bytes and a handle of 47 + 2 = 49
    // bytes. For a TEXT target, further down, the characters themselves are the data.
    ASSERT_EQ(cast(NTYPE_VARCHAR, NTYPE_BLOB, text("0x0102"), lob), 0);
    EXPECT_EQ(lob.status, 1);
    EXPECT_TRUE(dop_lob_is_in_row(&lob));
    // An in-row handle: its 47-byte head, then the data.
    ASSERT_EQ(lob.str.len, 49u);
    EXPECT_EQ(str_of(lob).substr(47), string("\x01\x02", 2));
    dop_data& clob = cell();
    ASSERT_EQ(cast(NTYPE_INT, NTYPE_TEXT, i32(-7), clob), 0);
    EXPECT_TRUE(dop_lob_is_in_row(&clob));
    EXPECT_EQ(str_of(clob).substr(47), "-7");
    dop_data& padded = cell();
    ASSERT_EQ(cast(NTYPE_VARCHAR, NTYPE_TEXT, text("ab", 3), padded), 0);
    EXPECT_EQ(str_of(padded).substr(47), "ab   ") << "text keeps its blanks";
}

TEST_F(DopCast, DateTimeTargets)
{
    dop_data& d = cell();
    // A leap day makes the round trip sensitive to the calendar rule: 29 February exists in 2024
    // only because it is a leap year.
    ASSERT_EQ(cast(NTYPE_VARCHAR, NTYPE_DATE, text("2024-02-29"), d), 0);
    dop_data& back = cell();
    ASSERT_EQ(cast(NTYPE_DATE, NTYPE_VARCHAR, d, back, 20), 0);
    EXPECT_EQ(str_of(back), "2024-02-29");

    dop_data& e = cell();
    EXPECT_EQ(cast(NTYPE_VARCHAR, NTYPE_DATE, text(""), e), 0) << "the parser's warning is not passed on";
    EXPECT_EQ(e.status, 1);

    dop_data& n = cell();
    // An integer counts days from 1900-01-01, so 0 would be that day itself and 1 is the day
    // after.
    ASSERT_EQ(cast(NTYPE_INT, NTYPE_DATE, i32(1), n), 0);
    ASSERT_EQ(cast(NTYPE_DATE, NTYPE_VARCHAR, n, back, 20), 0);
    EXPECT_EQ(str_of(back), "1900-01-02");
    dop_data& t = cell();
    // For a TIMESTAMP the integer counts seconds from the same start: 3661 = 3600 + 60 + 1, which
    // is one hour, one minute and one second.
    ASSERT_EQ(cast(NTYPE_INT, NTYPE_TIMESTAMP, i32(3661), t, 0, 0), 0);
    // The source type carries precision 0, so the text ends at the seconds with no fraction. The
    // cast helper could not pass this on, as it sets nothing but the type code of the source.
    const ntype ts0 = nt(NTYPE_TIMESTAMP, 0, 0), vc = nt(NTYPE_VARCHAR, 40);
    ASSERT_EQ(dop_data_cast_ex(&env, mo.get(), &ts0, &vc, &t, &back), 0);
    EXPECT_EQ(str_of(back), "1900-01-01 01:01:01");
    // 2^40 days do not fit the range of a date, so the count is refused instead of being wrapped.
    EXPECT_EQ(cast(NTYPE_BIGINT, NTYPE_DATE, i64(1LL << 40), t), DTA_EC_OVERFLOW);
    EXPECT_EQ(cast(NTYPE_DOUBLE, NTYPE_DATE, dbl(1), t), DTA_EC_INVALID_TYPE);
    EXPECT_EQ(cast(NTYPE_VARCHAR, NTYPE_TIMESTAMP2, text("2024-01-01 00:00:00.123456789"), t, 0, 9), 0);
}

int g_tz_calls = 0;
// Stands in for the host's conversion. It leaves dst untouched and returns an odd code for TIME_TZ
// alone, so that the test can tell a passed-on code from one the cast made up.
int32_t tz_host(exec_env*, rt_memobj*, const ntype*, const ntype* dst_t, const dop_data*, dop_data* dst)
{
    g_tz_calls++;
    return dst_t->type == NTYPE_TIME_TZ ? -6118 : 0;
}

TEST_F(DopCast, ZonedTargetsNeedTheHost)
{
    dop_data& z = cell();
    // No hook is installed yet, so each zoned target is refused although the text is well formed.
    for (uint16_t to : {NTYPE_TIME_TZ, NTYPE_DATETIME_TZ, NTYPE_DATETIME2_TZ}) {
        EXPECT_EQ(cast(NTYPE_VARCHAR, to, text("2024-01-01 00:00:00 +08:00"), z), DTA_EC_CAST_FORBID) << to;
        EXPECT_EQ(top_name(), "dop_data_cast_ex");
    }
    install(DtaHost{}.set(DTA_HOOK_CAST_DT_TZ, tz_host));
    g_tz_calls = 0;
    // "x" is no date, yet the cast succeeds: with a hook in place the host alone decides. The next
    // line shows its -6118 returned unchanged, and the counter shows one call per cast.
    EXPECT_EQ(cast(NTYPE_VARCHAR, NTYPE_DATETIME_TZ, text("x"), z), 0);
    EXPECT_EQ(cast(NTYPE_VARCHAR, NTYPE_TIME_TZ, text("x"), z), -6118);
    EXPECT_EQ(g_tz_calls, 2);
}

TEST_F(DopCast, CanCast)
{
    const ntype i = nt(NTYPE_INT), b = nt(NTYPE_BOOLEAN), v = nt(NTYPE_VARCHAR, 5);
    EXPECT_EQ(dop_data_can_cast(&i, &v), 1);
    // Agrees with the first test, where a real INT value cast to BOOLEAN is refused. The answer
    // comes from the two types alone; no cell is passed.
    EXPECT_EQ(dop_data_can_cast(&i, &b), 0);
    EXPECT_EQ(dop_data_can_cast(&b, &b), 1) << "the same type needs no slot";
}

// ---------------------------------------------------------------- the fast cast

TEST_F(DopCast, FastNumericCast)
{
    // Calls the fast path with bare types, so no length or precision takes part in these checks.
    auto fast = [&](uint16_t from, uint16_t to, const dop_data& src, dop_data& dst) {
        const ntype s = nt(from), t = nt(to);
        return dop_data_cast(&env, mo.get(), &s, &t, &src, &dst);
    };
    dop_data& d = i64(99);
    // The destination keeps 99 and not the source's 5. A caller that needs the value copied
    // between equal types must use dop_data_cast_ex, as the round-trip test below does.
    EXPECT_EQ(fast(NTYPE_BIGINT, NTYPE_BIGINT, i64(5), d), 0);
    EXPECT_EQ(d.l.v, 99) << "the same type: only the status";
    EXPECT_EQ(fast(NTYPE_INT, NTYPE_BIGINT, i32(-5), d), 0);
    EXPECT_EQ(d.l.v, -5);
    dop_data& s = i32(0);
    // -129 is one below the TINYINT range, while -32768 in the next cast is exactly the SMALLINT
    // limit and passes.
    EXPECT_EQ(fast(NTYPE_BIGINT, NTYPE_TINYINT, i64(-129), s), DTA_EC_OVERFLOW);
    EXPECT_EQ(top_name(), "dop_data_cast");
    EXPECT_EQ(fast(NTYPE_BIGINT, NTYPE_SMALLINT, i64(-32768), s), 0);
    EXPECT_EQ(s.i.v, -32768);
    EXPECT_EQ(fast(NTYPE_BIGINT, NTYPE_INT, i64(1LL << 31), s), DTA_EC_OVERFLOW);
    dop_data& keep = i32(11);
    // A return of 0 does not prove that a value was converted: for decimal and text sources the
    // destination still holds its old number, here 11.
    EXPECT_EQ(fast(NTYPE_DEC, NTYPE_INT, dec("5"), keep), 0);
    EXPECT_EQ(keep.i.v, 11) << "a decimal source leaves the value";
    EXPECT_EQ(fast(NTYPE_VARCHAR, NTYPE_INT, text("5"), keep), 0);
    EXPECT_EQ(keep.i.v, 11);
    EXPECT_EQ(fast(NTYPE_INT, NTYPE_DEC, i32(5), keep), DTA_EC_UNSUPPORTED);
    dop_data& f = cell();
    EXPECT_EQ(fast(NTYPE_DOUBLE, NTYPE_REAL, dbl(1e300), f), DTA_EC_OVERFLOW);
    EXPECT_EQ(fast(NTYPE_DOUBLE, NTYPE_REAL, dbl(0.5), f), 0);
    EXPECT_EQ(f.f.v, 0.5f);
    dop_data& g = cell();
    // Reuses f as a source. 0.1 has no exact binary form, so the result must equal the REAL value
    // widened, about 0.100000001, and not the DOUBLE constant 0.1.
    f.f.v = 0.1f;
    EXPECT_EQ(fast(NTYPE_REAL, NTYPE_DOUBLE, f, g), 0);
    EXPECT_EQ(g.d.v, static_cast<double>(0.1f));
    dop_data& nul = cell();
    EXPECT_EQ(fast(NTYPE_INT, NTYPE_DATE, nul, g), 0) << "NULL before the target check";
    EXPECT_EQ(g.status, 0);
}

// ---------------------------------------------------------------- properties

TEST_F(DopCast, SameTypeAndWideningRoundTrips)
{
    // The fixed seed gives the same values on each run, so a failure can be repeated.
    std::mt19937_64 rng(20261215);
    const ntype ti = nt(NTYPE_INT), tl = nt(NTYPE_BIGINT), td = nt(NTYPE_DOUBLE);
    for (int i = 0; i < 2000; i++) {
        const uint64_t r = rng();
        dop_data& a = i32(static_cast<int32_t>(r));
        dop_data& a2 = cell();
        ASSERT_EQ(dop_data_cast_ex(&env, mo.get(), &ti, &ti, &a, &a2), 0);
        ASSERT_EQ(a2.status, 1);
        ASSERT_EQ(a2.i.v, a.i.v);
        dop_data& wide = cell();
        dop_data& narrow = cell();
        ASSERT_EQ(dop_data_cast_ex(&env, mo.get(), &ti, &tl, &a, &wide), 0);
        ASSERT_EQ(dop_data_cast_ex(&env, mo.get(), &tl, &ti, &wide, &narrow), 0);
        ASSERT_EQ(narrow.i.v, a.i.v);
        // A DOUBLE holds integers exactly up to 2^53, so each 32-bit value survives the trip there
        // and back. The same is not true of BIGINT, which is why it is only cast to itself below.
        ASSERT_EQ(dop_data_cast_ex(&env, mo.get(), &ti, &td, &a, &wide), 0);
        ASSERT_EQ(dop_data_cast_ex(&env, mo.get(), &td, &ti, &wide, &narrow), 0);
        ASSERT_EQ(narrow.i.v, a.i.v);

        dop_data& l = i64(static_cast<int64_t>(r));
        dop_data& l2 = cell();
        ASSERT_EQ(dop_data_cast_ex(&env, mo.get(), &tl, &tl, &l, &l2), 0);
        ASSERT_EQ(l2.l.v, l.l.v);

        double dv;
        // Random bit patterns also reach infinities, subnormals and both zeros; only NaN patterns
        // are drawn again.
        do {
            const uint64_t bits = rng();
            memcpy(&dv, &bits, sizeof dv);
        } while (std::isnan(dv));
        dop_data& dd = dbl(dv);
        dop_data& d2 = cell();
        ASSERT_EQ(dop_data_cast_ex(&env, mo.get(), &td, &td, &dd, &d2), 0);
        // Comparing bytes is stricter than ==, which would accept -0.0 in place of 0.0.
        ASSERT_EQ(memcmp(&d2.d.v, &dd.d.v, sizeof dv), 0);
    }
    EXPECT_EQ(pushes(), 0u);
}

// Numbers cast to text are written with the C locale's point whatever locale the host set: under
// de_DE.UTF-8 the C library's "%f" gives "1,500000"; and text is read back the same.
TEST_F(DopCast, NumbersToTextAndBackUnderACommaLocale)
{
    // Has to run before the casts, since they prove something only while the comma locale is in
    // force.
    RVI_HOST_LOCALE_OR_SKIP(de, rvi_test::kCommaLocale);
    const ntype t = nt(NTYPE_VARCHAR, 100);
    const ntype d = nt(NTYPE_DOUBLE, 0), r = nt(NTYPE_REAL, 0);
    dop_data& a = cell();
    ASSERT_EQ(dop_data_cast_ex(&env, mo.get(), &d, &t, &dbl(1.5), &a), 0);
    EXPECT_EQ(str_of(a), "1.500000");
    dop_data& b = cell();
    dop_data& f = cell();
    f.status = 1;
    f.f.v = -0.25f;
    ASSERT_EQ(dop_data_cast_ex(&env, mo.get(), &r, &t, &f, &b), 0);
    EXPECT_EQ(str_of(b), "-0.250000");
    dop_data& back = cell();
    // A parser that followed the host's locale would stop at the point and return 2.
    ASSERT_EQ(cast(NTYPE_VARCHAR, NTYPE_DOUBLE, text("2.75"), back), 0);
    EXPECT_EQ(back.d.v, 2.75);
}

} // namespace rvi_t_dop_cast_test
