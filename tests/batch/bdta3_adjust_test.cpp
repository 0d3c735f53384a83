/*
 * Runs the column fitting functions over small one-column batches and checks three things: the
 * returned code, what the cells hold afterwards, and where a failure is reported. Each test sets
 * the global switches and the character set it depends on, stores its values through strings() or
 * cells(), fits the column in place and reads the raw column data back. Because fitting overwrites
 * the values, a batch is rebuilt wherever the original input is needed again. The last test feeds
 * random values to both the column fit and the single-cell fit and requires the same code and the
 * same result.
 */
#include "batch/bdta3_adjust.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "batch/batch_fixture.h"
#include "calc/date_value.h"
#include "calc/dec_arith.h"
#include "calc/dec_text.h"
#include "types/dop_adjust.h"
#include "types/dop_samples.h"

namespace rvi_t_bdta3_adjust_test { // own names: the test programs are unity builds

using batchtest::OwnedBatchTest;
using dtatest::dec;
using dtatest::dt;
using dtatest::nt;
using std::string;

// Adds the character limit, which nt() is not given here. With the two CLEN precisions used below,
// clen decides and not len: CHAR with len 20 and clen 5 refuses six letters.
ntype char_type(uint16_t type, uint16_t len, uint16_t prec, uint16_t clen)
{
    ntype t = nt(type, len, prec);
    t.clen = clen;
    return t;
}

// A string value as the test writes it: stored bytes, then counted blanks,
// or a NULL row.
struct StrVal {
    string bytes;
    uint32_t blanks = 0;
    // When set, bytes and blanks are ignored and the row gets only its status.
    bool null = false;
};

// Batches from both builders pass through keep(), so the fixture owns them and frees them in
// TearDown; a test must not free them itself.
class Bdta3Adjust : public OwnedBatchTest {
  protected:
    // A one-column batch of the type holding the values (NULL rows status 0).
    bdta3* strings(uint16_t type, const std::vector<StrVal>& vals)
    {
        // The capacity is exactly the number of values, so there is no spare row behind the last
        // one.
        bdta3* b = keep(make({type}, static_cast<uint32_t>(vals.size())));
        for (uint32_t r = 0; r < vals.size(); r++) {
            b->cols[0].data->status[r] = vals[r].null ? DOP_NULL : DOP_VALUE;
            if (!vals[r].null)
                EXPECT_EQ(bdta3_col_assign_str(&env, mo(), &b->cols[0], r, vals[r].bytes.data(),
                                               static_cast<uint32_t>(vals[r].bytes.size()), vals[r].blanks),
                          0);
        }
        // Creation fixes only the capacity; the row count has to be set once the rows are filled.
        b->n_rows = static_cast<uint32_t>(vals.size());
        return b;
    }
    // A one-column batch with the cells stored through the column's setter.
    bdta3* cells(uint16_t type, const std::vector<dop_data>& vals)
    {
        // The setter gets the whole cell, status included, so NULL cells take the same path. It
        // stores their value too: the BIT test finds the 9 of a NULL row again.
        bdta3* b = keep(make({type}, static_cast<uint32_t>(vals.size())));
        for (uint32_t r = 0; r < vals.size(); r++)
            EXPECT_EQ(b->cols[0].data->set(&env, mo(), &b->cols[0], r, &vals[r]), 0);
        b->n_rows = static_cast<uint32_t>(vals.size());
        return b;
    }
    static dop_data dec_cell(const char* text)
    {
        dop_data c{};
        c.status = DOP_VALUE;
        c.dec.v = dec(text);
        return c;
    }
    // Date and time stay fixed at noon, so a test varies only the fraction, in nanoseconds.
    static dop_data time_cell(int32_t ns)
    {
        dop_data c{};
        c.status = DOP_VALUE;
        c.dt.v = dt(2024, 5, 6, 12, 0, 0, ns, ZVTIME_TZ_NONE);
        return c;
    }
    // Values lie one after another as xdec, and row is the physical position: a row map on the
    // column is not applied here, nor in int_at and frac_at.
    static string dec_at(const bdta3* b, uint32_t row)
    {
        const auto* v = reinterpret_cast<const xdec*>(b->cols[0].data->values + row * sizeof(xdec));
        char buf[64];
        uint32_t len = 0;
        EXPECT_EQ(xdec_to_char2(v, buf, 60, &len), 0);
        return string(buf, len);
    }
    static int32_t int_at(const bdta3* b, uint32_t row)
    {
        // Copied out bytewise because values is a byte array; this avoids relying on its
        // alignment.
        int32_t v;
        memcpy(&v, b->cols[0].data->values + row * sizeof v, sizeof v);
        return v;
    }
    static int32_t frac_at(const bdta3* b, uint32_t row)
    {
        zvtime v;
        memcpy(&v, b->cols[0].data->values + row * sizeof(zvtime), sizeof v);
        return rvi::calc::zvtime_frac(v);
    }
};

// ---------------------------------------------------------------- character limits

struct ClenRow {
    const char* why;
    ntype t;
    StrVal in;
    // Go into the global truncate switch and compatibility mode before the fit.
    int32_t trunc, compat;
    int32_t code;
    // After a refusal this is the unchanged input, which shows that a failed fit leaves the cell
    // alone.
    string want; // stored bytes and blanks written out afterwards
    uint32_t want_blanks;
};

TEST_F(Bdta3Adjust, CharacterLimitsTable)
{
    // A fixed limit fills up with counted blanks: "ab" under 5 gets 5 - 2 = 3. Having 4 blanks
    // already, it is reduced to 3, except in mode 2, where 2 + 4 = 6 is over the limit. A value
    // cut to the limit ends with no blanks.
    const ntype fix5 = char_type(NTYPE_CHAR, 20, NTYPE_PREC_FIX_CLEN, 5);
    const ntype fix3 = char_type(NTYPE_CHAR_NOPAD, 20, NTYPE_PREC_FIX_CLEN, 3);
    // Here blanks count towards the limit and none are added: "ab" and one blank make 3 and pass,
    // "abc" and one blank make 4 and fail.
    const ntype v3 = char_type(NTYPE_VARCHAR, 12, NTYPE_PREC_CLEN, 3);
    const ClenRow rows[] = {
        {"fixed limit 5, two letters: blanks 3", fix5, {"ab", 0}, 0, 0, 0, "ab   ", 3},
        {"... with 4 blanks: 3", fix5, {"ab", 4}, 0, 0, 0, "ab   ", 3},
        {"... in compatibility mode 2: refused", fix5, {"ab", 4}, 0, 2, -6108, "ab    ", 4},
        {"six letters refused", fix5, {"abcdef", 0}, 0, 0, -6108, "abcdef", 0},
        {"six letters cut with the truncate switch", fix5, {"abcdef", 1}, 1, 0, 0, "abcde", 0},
        {"a cut-short character counts per byte", fix3, {"ab\xE4\xB8", 0}, 0, 0, -6108, "ab\xE4\xB8", 0},
        {"... and is cut byte by byte", fix3, {"ab\xE4\xB8", 0}, 1, 0, 0, "ab\xE4", 0},
        {"whole characters are cut whole", fix3, {"\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97x", 0}, 1, 0, 0,
         "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97", 0},
        {"VARCHAR(3) abc and a blank", v3, {"abc", 1}, 0, 0, -6108, "abc ", 1},
        {"VARCHAR(3) ab and a blank", v3, {"ab", 1}, 0, 0, 0, "ab ", 1},
        {"VARCHAR is never cut", v3, {"abcd", 0}, 1, 0, -6108, "abcd", 0},
        {"three 3-byte characters are 3", v3, {"\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97", 0}, 0, 0, 0,
         "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97", 0},
    };
    // The character counts in the table rest on this set, under which the three bytes E4 B8 AD are
    // one character.
    select_charset(1);
    for (const ClenRow& r : rows) {
        // Both switches are global, so every row sets both and none inherits those of the row
        // before.
        global_dta_var.trunc_str = r.trunc;
        global_dta_var.compat_mode = r.compat;
        bdta3* b = strings(r.t.type, {r.in});
        EXPECT_EQ(bdta3_col_adjust_clen_values(&b->cols[0], 0, 1, &r.t), r.code) << r.why;
        EXPECT_EQ(text(cell(b, 0, 0)), r.want) << r.why;
        // The text alone cannot tell a stored blank from a counted one; the count can.
        EXPECT_EQ(cell(b, 0, 0)->n_blanks, r.want_blanks) << r.why;
    }
    EXPECT_EQ(pushes(), 0u) << "failures go to the error watch, not the stack";
}

TEST_F(Bdta3Adjust, LengthsAreNotReadAs16Bits)
{
    // 65,540 is 4 in 16 bits: a limit of 10 would let the value pass.
    const string big(65540, 'x');
    // Row 0 is short and valid, so the refusal of both rows together must come from row 1. The
    // call on row 0 alone confirms it.
    bdta3* b = strings(NTYPE_VARCHAR, {{"ab", 0}, {big, 0}});
    const ntype v10 = char_type(NTYPE_VARCHAR, 10, 0, 10);
    EXPECT_EQ(bdta3_col_adjust_values(&b->cols[0], 2, &v10), -6108);
    EXPECT_EQ(bdta3_col_adjust_vclen_values(&b->cols[0], 0, 1, 10), 0);

    // As a blank count too, and as the character count of a fixed fit.
    bdta3* c = strings(NTYPE_VARCHAR, {{"ab", 65538}});
    // 65,538 is 2 in 16 bits, and 2 letters plus 2 blanks would pass a limit of 10; the real total
    // is 65,540.
    EXPECT_EQ(bdta3_col_adjust_vclen_values(&c->cols[0], 0, 1, 10), -6108);
    // A cell outside any batch that borrows the bytes of big, which is why the const is cast away.
    // The refused fit must leave its length as it was.
    bdta3_colstr fixed{static_cast<uint32_t>(big.size()), 0, const_cast<char*>(big.data())};
    EXPECT_EQ(bdta3_adjust_fix_clen_value(&fixed, 10), -6108);
    EXPECT_EQ(fixed.len, 65540u);
}

TEST_F(Bdta3Adjust, WhichTypesAreFitted)
{
    // With cutting allowed, a fit that did reach these columns would shorten the value. Code 0
    // with "abcdef" intact therefore shows that the type was passed over.
    global_dta_var.trunc_str = 1;
    // CHAR columns (types 0 and 1) are not fitted by the column walk, even
    // with a fixed character length; DATE and binaries neither.
    const ntype fix2 = char_type(NTYPE_CHAR, 20, NTYPE_PREC_FIX_CLEN, 2);
    bdta3* b = strings(NTYPE_CHAR, {{"abcdef", 0}});
    EXPECT_EQ(bdta3_col_adjust_values(&b->cols[0], 1, &fix2), 0);
    EXPECT_EQ(text(cell(b, 0, 0)), "abcdef");
    const ntype nopad = char_type(NTYPE_CHAR_NOPAD, 20, NTYPE_PREC_FIX_CLEN, 2);
    EXPECT_EQ(bdta3_col_adjust_values(&b->cols[0], 1, &nopad), 0);
    EXPECT_EQ(text(cell(b, 0, 0)), "abcdef");
    // A VARCHAR of fixed character length is.
    const ntype vfix = char_type(NTYPE_VARCHAR, 20, NTYPE_PREC_FIX_CLEN, 2);
    EXPECT_EQ(bdta3_col_adjust_values(&b->cols[0], 1, &vfix), 0);
    EXPECT_EQ(text(cell(b, 0, 0)), "ab");

    bdta3* d = cells(NTYPE_DATE, {time_cell(0)});
    const zvtime before = dt(2024, 5, 6, 12, 0, 0, 0, ZVTIME_TZ_NONE);
    const ntype date = nt(NTYPE_DATE, 0, 0);
    EXPECT_EQ(bdta3_col_adjust_values(&d->cols[0], 1, &date), 0);
    EXPECT_EQ(memcmp(d->cols[0].data->values, &before, sizeof before), 0);
    bdta3* bin = strings(NTYPE_BINARY, {{"abcdef", 0}});
    // Six bytes against a length of 2, so a fit of binaries would show as a refusal or a shorter
    // value.
    const ntype b2 = nt(NTYPE_BINARY, 2);
    EXPECT_EQ(bdta3_col_adjust_values(&bin->cols[0], 1, &b2), 0);
    EXPECT_EQ(cell(bin, 0, 0)->len, 6u);
}

// ---------------------------------------------------------------- BFILE and BIT

TEST_F(Bdta3Adjust, BfileIds)
{
    const ntype bfile = nt(NTYPE_VARCHAR, NTYPE_BFILE_LEN, NTYPE_PREC_BFILE);
    // The text from the second colon on is removed, so "dir:file:0123456789" becomes "dir:file". A
    // value without that part keeps its text but loses its blanks, and the NULL row is passed
    // over.
    bdta3* b = strings(NTYPE_VARCHAR, {{"dir:file:0123456789", 0}, {"", 0, true}, {"dir:file", 2}});
    EXPECT_EQ(bdta3_col_adjust_values(&b->cols[0], 3, &bfile), 0);
    EXPECT_EQ(text(cell(b, 0, 0)), "dir:file");
    EXPECT_EQ(text(cell(b, 0, 2)), "dir:file");
    EXPECT_EQ(cell(b, 0, 2)->n_blanks, 0u);

    bdta3* c = strings(NTYPE_VARCHAR, {{"d:f:0123456789", 0}, {"nocolon", 0}, {"e:g:0123456789", 0}});
    // The last two arguments are the first row and the number of rows. The walk stops at row 1,
    // which has no colon, so row 2 needs the separate call below.
    EXPECT_EQ(bdta3_col_adjust_bfile_values(&c->cols[0], 0, 3), -2255);
    EXPECT_EQ(text(cell(c, 0, 0)), "d:f") << "rows before the failure stay fitted";
    EXPECT_EQ(text(cell(c, 0, 2)), "e:g:0123456789") << "rows after it are unchanged";
    EXPECT_EQ(bdta3_col_adjust_bfile_values(&c->cols[0], 2, 1), 0) << "a row range";
    EXPECT_EQ(text(cell(c, 0, 2)), "e:g");
}

TEST_F(Bdta3Adjust, BitValuesThroughTheRowMap)
{
    dop_data v[4] = {};
    const int32_t in[4] = {0, 1, 7, 9};
    for (int i = 0; i < 4; i++) {
        v[i].status = DOP_VALUE;
        v[i].i.v = in[i];
    }
    // Set after the loop so that the row is NULL but still carries 9; any nonzero value in a row
    // that is not NULL becomes 1, as 7 does.
    v[3].status = DOP_NULL;
    bdta3* b = cells(NTYPE_BIT, {v[0], v[1], v[2], v[3]});
    const ntype bit = nt(NTYPE_BIT);
    EXPECT_EQ(bdta3_col_adjust_values(&b->cols[0], 4, &bit), 0);
    auto at = [&](uint32_t r) { return int_at(b, r); };
    EXPECT_EQ(at(0), 0);
    EXPECT_EQ(at(1), 1);
    EXPECT_EQ(at(2), 1);
    EXPECT_EQ(at(3), 9) << "a NULL row keeps its stored value";

    // Logical rows reach physical ones through the map.
    bdta3* c = cells(NTYPE_BIT, {v[2], v[2], v[2]});
    // Logical row 0 is physical row 2 and logical row 1 is physical row 0. Fitting one logical row
    // must change physical row 2 and leave the 7 in row 0.
    uint16_t map[2] = {2, 0};
    c->cols[0].row_map = map;
    EXPECT_EQ(bdta3_col_adjust_bit_values(&c->cols[0], 1), 0);
    auto at_c = [&](uint32_t r) { return int_at(c, r); };
    EXPECT_EQ(at_c(2), 1);
    EXPECT_EQ(at_c(0), 7);
    // The map is a local array, so the column must let go of it before TearDown frees the batch.
    c->cols[0].row_map = nullptr;
}

// ---------------------------------------------------------------- decimals and fractions

TEST_F(Bdta3Adjust, DecimalsAndTheWalkThatStops)
{
    // DEC(3,2) leaves one digit before the point: 1.234 is rounded to 1.23, 12345 is refused, and
    // 2.345 keeps its third decimal because the walk has already stopped.
    bdta3* b = cells(NTYPE_DEC, {dec_cell("1.234"), dec_cell("12345"), dec_cell("2.345")});
    const ntype d32 = nt(NTYPE_DEC, 3, 2);
    EXPECT_EQ(bdta3_col_adjust_values(&b->cols[0], 3, &d32), -6102);
    EXPECT_EQ(dec_at(b, 0), "1.23");
    EXPECT_EQ(dec_at(b, 1), "12345");
    EXPECT_EQ(dec_at(b, 2), "2.345");
    // Precision and scale of zero set no limit: the 12345 refused just above now passes.
    const ntype d50 = nt(NTYPE_DEC, 0, 0);
    EXPECT_EQ(bdta3_col_adjust_values(&b->cols[0], 3, &d50), 0) << "no precision, no scale";
    EXPECT_EQ(dec_at(b, 2), "2.345");
}

TEST_F(Bdta3Adjust, FractionsRoundedByPrecision)
{
    struct Row {
        uint16_t type, prec;
        int32_t want;
    } rows[] = {
        {NTYPE_TIMESTAMP, 3, 123000000},
        {NTYPE_TIMESTAMP, 3 | NTYPE_PREC_LOCAL_TZ, 123000000},
        {NTYPE_TIME, 5, 123460000},
        {NTYPE_TIMESTAMP2, 8, 123456790},
        {NTYPE_TIMESTAMP2, 9, 123456789},
        {NTYPE_DATETIME2_TZ, 12, 123456789},
    };
    for (const Row& r : rows) {
        // The second cell is all zero and therefore NULL; the fit has to get past it with code 0.
        bdta3* b = cells(r.type, {time_cell(123456789), {}});
        const ntype t = nt(r.type, 0, r.prec);
        EXPECT_EQ(bdta3_col_adjust_values(&b->cols[0], 2, &t), 0);
        EXPECT_EQ(frac_at(b, 0), r.want) << r.type << " prec " << r.prec;
    }
}

// ---------------------------------------------------------------- the error watch

TEST_F(Bdta3Adjust, FailuresReachTheErrorWatch)
{
    // Must come before the codes are set, since its constructor resets the log state and installs
    // the host.
    batchtest::LogDir log;
    ASSERT_EQ(elog_zverr_set(-6108, 1), 0);
    ASSERT_EQ(elog_zverr_set(-2255, 1), 0);
    bdta3* b = strings(NTYPE_VARCHAR, {{"abcd", 0}});
    EXPECT_EQ(bdta3_col_adjust_vclen_values(&b->cols[0], 0, 1, 3), -6108);
    const ntype bfile = nt(NTYPE_VARCHAR, NTYPE_BFILE_LEN, NTYPE_PREC_BFILE);
    // The refused value is still "abcd", which has no colon. The log names the function that found
    // the failure, bdta3_col_adjust_bfile_values, and not the general one called here.
    EXPECT_EQ(bdta3_col_adjust_values(&b->cols[0], 1, &bfile), -2255);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("zverr, code[-6108] file_name[bdta3_col_adjust_vclen_values"), string::npos) << lines[0];
    EXPECT_NE(lines[1].find("zverr, code[-2255] file_name[bdta3_col_adjust_bfile_values"), string::npos) << lines[1];
}

// ---------------------------------------------------------------- against the value cell

// A value fitted as a cell and as the one row of a column comes out the same,
// for VARCHAR character limits (with blank changes refused and no cutting,
// where the cell fit changes nothing either), decimals and TIMESTAMP
// precisions.
TEST_F(Bdta3Adjust, SameAsTheCellFit)
{
    // A fixed seed gives the same values on every run, so a failure can be repeated.
    std::mt19937 rng(145);
    auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    // Keeps the allocations of the single cells apart from mem, whose live count TearDown requires
    // to be zero.
    dtatest::CountingMemobj cmo;
    select_charset(1);
    global_dta_var.compat_mode = DTA_COMPAT_ORACLE;
    int outcomes[3][2] = {}; // per family: passed, refused; both must occur
    // Characters of one to four bytes and one cut short after two bytes, so that byte counts and
    // character counts differ. The pick(6) below must match the number of pieces.
    const char* pieces[] = {"a", "b", "\xC3\xA9", "\xE4\xB8\xAD", "\xE4\xB8", "\xF0\x9F\x98\x80"};
    for (int i = 0; i < 300; i++) {
        // Limits run from 1 to 8 against up to 7 pieces and 3 blanks, so values fall on both sides
        // of the limit.
        const uint16_t limit = static_cast<uint16_t>(1 + pick(8));
        string bytes;
        for (uint32_t k = pick(8); k > 0; k--)
            bytes += pieces[pick(6)];
        const uint32_t blanks = pick(4);
        const ntype t = char_type(NTYPE_VARCHAR, 64, NTYPE_PREC_CLEN, limit);
        dop_data* c = dop_null_data_create(&env, cmo.get(), NTYPE_VARCHAR);
        // The blank count comes before the bytes here, unlike in bdta3_col_assign_str.
        ASSERT_EQ(nstr_assign_const_ex2_no_clear(&env, cmo.get(), &c->str, static_cast<uint32_t>(bytes.size()),
                                                 blanks, bytes.data()),
                  0);
        const int32_t cell_rc = dop_adjust_value(&env, cmo.get(), &t, c);
        outcomes[0][cell_rc < 0]++;
        bdta3* b = strings(NTYPE_VARCHAR, {{bytes, blanks}});
        EXPECT_EQ(bdta3_col_adjust_values(&b->cols[0], 1, &t), cell_rc) << bytes << " +" << blanks << " / " << limit;
        // Compared after refusals too: both fits must leave the same text behind.
        EXPECT_EQ(text(cell(b, 0, 0)), dtatest::full_text(c->str));
        dop_data_free(&env, cmo.get(), c, NTYPE_VARCHAR);
    }
    global_dta_var.compat_mode = 0;
    for (int i = 0; i < 300; i++) {
        const uint16_t p = static_cast<uint16_t>(1 + pick(10));
        // The scale runs from 0 to the precision, so it never exceeds it.
        const uint16_t s = static_cast<uint16_t>(pick(p + 1u));
        string digits = std::to_string(rng() % 1000000);
        // The number of digits behind the point, kept below the digit count so that at least one
        // stands before it: "123456" with 2 becomes "1234.56", and "7" gets no point.
        const size_t point = std::min<size_t>(digits.size() - 1, pick(6));
        if (point > 0)
            digits.insert(digits.size() - point, ".");
        if (pick(2))
            digits = "-" + digits;
        dop_data c = dec_cell(digits.c_str());
        const ntype t = nt(NTYPE_DEC, p, s);
        const int32_t cell_rc = dop_adjust_value(&env, cmo.get(), &t, &c);
        outcomes[1][cell_rc < 0]++;
        // Built from the text again because the cell fit has already changed c in place.
        bdta3* b = cells(NTYPE_DEC, {dec_cell(digits.c_str())});
        ASSERT_EQ(bdta3_col_adjust_values(&b->cols[0], 1, &t), cell_rc) << digits << " (" << p << "," << s << ")";
        const auto* v = reinterpret_cast<const xdec*>(b->cols[0].data->values);
        EXPECT_EQ(xdec_cmp(v, &c.dec.v), 0) << digits << " (" << p << "," << s << ")";
    }
    for (int i = 0; i < 300; i++) {
        const uint16_t prec = static_cast<uint16_t>(pick(7));
        // Whole microseconds, so a precision of 6 leaves the fraction as it is.
        dop_data c = time_cell(static_cast<int32_t>(pick(1000000)) * 1000);
        // The last microsecond of year 9999: rounding to fewer than 6 digits would carry past that
        // year and is refused. The ordinary times of 2024 cannot fail this way, so the refusals of
        // this family depend on this value.
        if (pick(10) == 0)
            c.dt.v = dt(9999, 12, 31, 23, 59, 59, 999999000, ZVTIME_TZ_NONE);
        // Stored before the cell fit below, which rounds c in place.
        bdta3* b = cells(NTYPE_TIMESTAMP, {c});
        const ntype t = nt(NTYPE_TIMESTAMP, 0, prec);
        const int32_t cell_rc = dop_adjust_value(&env, cmo.get(), &t, &c);
        outcomes[2][cell_rc < 0]++;
        ASSERT_EQ(bdta3_col_adjust_values(&b->cols[0], 1, &t), cell_rc) << prec;
        EXPECT_EQ(memcmp(b->cols[0].data->values, &c.dt.v, sizeof(zvtime)), 0) << prec;
    }
    // Guards against a comparison that proves little: if one family only passed or only failed,
    // equal codes would say nothing about the other outcome.
    for (auto& o : outcomes) {
        EXPECT_GT(o[0], 0);
        EXPECT_GT(o[1], 0);
    }
}

} // namespace rvi_t_bdta3_adjust_test
