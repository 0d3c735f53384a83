/*
 * Fits cell values to column types and compares the outcome: strings cut, padded or refused,
 * binaries filled with zero bytes, decimals and fractions of a second rounded, LOBs passed to a
 * host hook. A test builds a cell from the fixture's memory object, sets the truncation and
 * compatibility words of global_dta_var where it needs them, and calls the adjusting function,
 * which changes the cell in place. A string keeps its trailing blanks as a count beside the stored
 * bytes, so the full text and the count are checked apart. Refusals are checked by return code
 * and, in many cases, by the name on top of the error stack.
 */
#include "types/dop_adjust.h"

#include <gtest/gtest.h>

#include <string>

#include "calc/date_value.h"
#include "calc/dec_text.h"
#include "types/dop_samples.h"
#include "types/dop_text.h"

namespace rvi_t_dop_adjust_test { // own names: the test programs are unity builds

using dtatest::CellTest;
using dtatest::dec;
using dtatest::dt;
using dtatest::DtaHost;
using dtatest::full_text;
using dtatest::nt;
using std::string;

// With this precision the type's clen limits the value in characters, next to the byte length in
// len.
constexpr uint16_t kClen = NTYPE_PREC_CLEN;
// The same character limit, but a shorter value is also filled up to it with blanks.
constexpr uint16_t kFixClen = NTYPE_PREC_FIX_CLEN;

// len stays a byte length and clen counts characters: VARCHAR 20 with clen 3 refuses "abcd"
// although four bytes would fit.
ntype clen_type(uint16_t type, uint16_t len, uint16_t prec, uint16_t clen)
{
    ntype t = nt(type, len, prec);
    t.clen = clen;
    return t;
}

class DopAdjust : public CellTest {
  protected:
    // The blanks are stored as a count and not as bytes: "ab" with 5 blanks has a length of 2 and
    // a full text of 7 characters. A failed assignment is reported, but the cell is still
    // returned.
    dop_data* str(uint16_t type, const string& bytes, uint32_t blanks = 0)
    {
        dop_data* c = cell(type);
        EXPECT_EQ(nstr_assign_const_ex2_no_clear(&env, mo.get(), &c->str, static_cast<uint32_t>(bytes.size()),
                                                 blanks, bytes.data()),
                  0);
        return c;
    }
    // Binaries use the same str member as strings but are given no blank count. A literal passed
    // here ends at its first zero byte, because it becomes a std::string first.
    dop_data* bin(uint16_t type, const string& bytes)
    {
        dop_data* c = cell(type);
        EXPECT_EQ(binary_assign_const_ex(&env, mo.get(), &c->str, static_cast<uint32_t>(bytes.size()), bytes.data()),
                  0);
        return c;
    }
};

// ---------------------------------------------------------------- character values

struct StrRow {
    const char* why;
    ntype t;
    string bytes;
    uint32_t blanks;
    int32_t trunc; // word 12
    int32_t compat; // word 9
    // A negative code also requires dop_adjust_value on top of the error stack.
    int32_t code;
    string want; // the full text afterwards
    // How many of the blanks ending want are held as a count: "ab   " with 3 means two stored
    // bytes.
    uint32_t want_blanks;
};

// An over-long string is refused with -6108 unless word 12 allows the cut. If it is too long by
// blanks alone, they are dropped without that word: "ab" and 5 blanks in VARCHAR(5) keep 5 - 2 =
// 3. Compatibility mode 2 refuses even this.
TEST_F(DopAdjust, CharacterValuesTable)
{
    const ntype v5 = nt(NTYPE_VARCHAR, 5);
    const ntype bfile = nt(NTYPE_VARCHAR, NTYPE_BFILE_LEN, NTYPE_PREC_BFILE);
    const ntype c3 = clen_type(NTYPE_VARCHAR, 20, kClen, 3);
    // Nine bytes but three characters, so limit 2 cuts to 6 bytes and fixed length 4 adds a single
    // blank.
    const string zh = "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97"; // three 3-byte characters
    // In "abc  xyz" the two spaces start as stored bytes. After the cut to five they end the value
    // and are counted as blanks, hence the 2 in that row.
    const StrRow rows[] = {
        {"VARCHAR(5) refuses 7 letters", v5, "abcdefg", 0, 0, 0, -6108, "abcdefg", 0},
        {"VARCHAR(5) cuts them with word 12", v5, "abcdefg", 0, 1, 0, 0, "abcde", 0},
        {"the cut keeps blanks inside the limit", v5, "abc  xyz", 0, 1, 0, 0, "abc  ", 2},
        {"blanks beyond the length are dropped", v5, "ab", 5, 0, 0, 0, "ab   ", 3},
        {"compatibility mode 2 refuses that", v5, "ab", 5, 0, 2, -6108, "ab     ", 5},
        {"a value that fits is kept", v5, "ab", 1, 0, 2, 0, "ab ", 1},
        {"BFILE: the id is dropped", bfile, "dir:file:0123456789", 0, 0, 0, 0, "dir:file", 0},
        {"BFILE without id: only the blanks go", bfile, "dir:file", 3, 0, 0, 0, "dir:file", 0},
        {"BFILE without a colon", bfile, "dirfile", 0, 0, 0, -2255, "dirfile", 0},
        {"BFILE with a short id", bfile, "dir:file:123", 0, 0, 0, -2255, "dir:file:123", 0},
        {"character limit 3: 4 letters refused", c3, "abcd", 0, 0, 0, -6108, "abcd", 0},
        {"character limit 3: cut after 3 letters", c3, "abcd", 0, 1, 0, 0, "abc", 0},
        {"character limit 2 on 3 Chinese characters", clen_type(NTYPE_VARCHAR, 20, kClen, 2), zh, 0, 1, 0, 0,
         zh.substr(0, 6), 0},
        {"a cut-short character counts byte by byte", c3, "ab\xE4\xB8", 0, 1, 0, 0, "ab\xE4", 0},
        {"blanks beyond the character limit", c3, "ab", 3, 0, 0, 0, "ab ", 1},
        {"... refused in compatibility mode 2", c3, "ab", 3, 0, 2, -6108, "ab   ", 3},
        {"CHAR(5) is padded", nt(NTYPE_CHAR, 5), "ab", 0, 0, 0, 0, "ab   ", 3},
        {"CHAR(2) refuses 3 letters", nt(NTYPE_CHAR_NOPAD, 2), "abc", 0, 0, 0, -6108, "abc", 0},
        {"fixed character length 4", clen_type(NTYPE_VARCHAR, 20, kFixClen, 4), zh, 0, 0, 0, 0, zh + " ", 1},
    };
    // The character limits need a character set in which the three-byte sequences of zh count as
    // one character each.
    select_charset(1);
    for (const StrRow& r : rows) {
        // Both words are global, so each row sets them again and does not inherit those of the row
        // before.
        global_dta_var.trunc_str = r.trunc;
        global_dta_var.compat_mode = r.compat;
        dop_data* c = str(r.t.type, r.bytes, r.blanks);
        EXPECT_EQ(dop_adjust_value(&env, mo.get(), &r.t, c), r.code) << r.why;
        EXPECT_EQ(full_text(c->str), r.want) << r.why;
        EXPECT_EQ(c->str.n_blanks, r.want_blanks) << r.why;
        // Rows with a character limit must end with this name too, although dop_adjust_clen_value
        // leaves its own on top when called directly.
        if (r.code < 0)
            EXPECT_EQ(top_name(), "dop_adjust_value") << r.why;
    }
}

TEST_F(DopAdjust, LongValueCutIntoTheInlineBuffer)
{
    global_dta_var.trunc_str = 1;
    const ntype t = nt(NTYPE_VARCHAR, 10);
    // 100 bytes do not fit the cell's own buffer, so the value starts in a separate block.
    dop_data* c = str(NTYPE_VARCHAR, string(100, 'q'));
    ASSERT_EQ(mo.live_count(), 2u) << "the cell and its block";
    EXPECT_EQ(dop_adjust_value(&env, mo.get(), &t, c), 0);
    EXPECT_EQ(full_text(c->str), string(10, 'q'));
    // After the cut the data pointer must lead to the cell's own buffer, because the old block has
    // been freed.
    EXPECT_EQ(c->str.data, c->str.buf);
    EXPECT_EQ(mo.live_count(), 1u) << "the block went back";
}

TEST_F(DopAdjust, BfileLongerThan16BitsIsRefused)
{
    // 65,536 + 19 bytes would wrap to a 19-byte "dir:file:0123456789".
    const ntype bfile = nt(NTYPE_VARCHAR, NTYPE_BFILE_LEN, NTYPE_PREC_BFILE);
    dop_data* c = str(NTYPE_VARCHAR, "dir:file:0123456789" + string(65536, 'x'));
    EXPECT_EQ(dop_adjust_value(&env, mo.get(), &bfile, c), -2255);
    // The refused value keeps its whole length, 65,536 + 19.
    EXPECT_EQ(c->str.len, 65555u);
}

TEST_F(DopAdjust, FixedCharacterLengthCountsAt32Bits)
{
    // 65,540 characters are 4 modulo 65,536: they must not pass a limit of
    // 10 and be padded.
    select_charset(1);
    // The byte length of 40 is no help to a reader of the result: the limit that decides here is
    // 10 characters.
    const ntype fix10 = clen_type(NTYPE_VARCHAR, 40, kFixClen, 10);
    dop_data* c = str(NTYPE_VARCHAR, string(65540, 'x'));
    EXPECT_EQ(dop_adjust_value(&env, mo.get(), &fix10, c), -6108);
    EXPECT_EQ(c->str.len, 65540u);
    // A wrapped count of 4 would have added six blanks to reach 10.
    EXPECT_EQ(c->str.n_blanks, 0u);
    global_dta_var.trunc_str = 1;
    // The same cell is used again, which works because the refusal left its bytes alone.
    EXPECT_EQ(dop_adjust_value(&env, mo.get(), &fix10, c), 0);
    EXPECT_EQ(full_text(c->str), string(10, 'x'));
    // A cut-short last character is cut byte by byte, to exactly the limit.
    const ntype fix3 = clen_type(NTYPE_CHAR, 20, kFixClen, 3);
    // The two loose bytes count as one character each, so the value has 2 + 2 = 4 against a limit
    // of 3, and one byte goes. Truncation is still on from above.
    dop_data* d = str(NTYPE_CHAR, "ab\xE4\xB8");
    EXPECT_EQ(dop_adjust_value(&env, mo.get(), &fix3, d), 0);
    EXPECT_EQ(full_text(d->str), "ab\xE4");
}

TEST_F(DopAdjust, ClenValueDirectly)
{
    select_charset(1);
    // "ab" and two bytes of a three-byte character: c = 2, d = 2.
    dop_data* c = str(NTYPE_VARCHAR, "ab\xE4\xB8");
    // The caller passes the counts in: two whole characters, two loose bytes, then the limit. 2 +
    // 2 = 4 exceeds 3, and truncation is still off.
    EXPECT_EQ(dop_adjust_clen_value(&env, mo.get(), c, 2, 2, 3), -6108);
    EXPECT_EQ(top_name(), "dop_adjust_clen_value");
    global_dta_var.trunc_str = 1;
    EXPECT_EQ(dop_adjust_clen_value(&env, mo.get(), c, 2, 2, 1), 0);
    EXPECT_EQ(full_text(c->str), "a");
    // The cell now holds one whole character and no loose bytes, so the counts passed change with
    // it; 4 - 1 = 3 blanks are added.
    EXPECT_EQ(dop_adjust_clen_value(&env, mo.get(), c, 1, 0, 4), 0);
    EXPECT_EQ(full_text(c->str), "a   ") << "within the limit the blanks make it up";
    EXPECT_EQ(c->str.n_blanks, 3u);
}

// ---------------------------------------------------------------- binaries

TEST_F(DopAdjust, BinaryPaddingAndCutting)
{
    const ntype b4 = nt(NTYPE_BINARY, 4), b60 = nt(NTYPE_BINARY, 60), b2 = nt(NTYPE_BINARY, 2);
    const ntype vb2 = nt(NTYPE_VARBINARY, 2);
    dop_data* a = bin(NTYPE_BINARY, "\x01");
    EXPECT_EQ(dop_adjust_value(&env, mo.get(), &b4, a), 0);
    // BINARY is filled with zero bytes that count in the length, where CHAR gets blanks that do
    // not.
    EXPECT_EQ(dtatest::hexs(reinterpret_cast<const uint8_t*>(a->str.buf), a->str.len), "01 00 00 00");

    // Past the inline buffer the padded value gets a block of its own.
    dop_data* b = bin(NTYPE_BINARY, string(50, '\x07'));
    EXPECT_EQ(dop_adjust_value(&env, mo.get(), &b60, b), 0);
    ASSERT_EQ(b->str.len, 60u);
    // The block has exactly the padded length, so the ten added zero bytes lie inside it.
    EXPECT_EQ(mo.size_of(b->str.data), 60u);
    EXPECT_EQ(string(b->str.data, 60), string(50, '\x07') + string(10, '\0'));

    dop_data* c = bin(NTYPE_BINARY, "\x01\x02\x03");
    EXPECT_EQ(dop_adjust_value(&env, mo.get(), &b2, c), -6108);
    dop_data* d = bin(NTYPE_VARBINARY, "\x01\x02\x03");
    EXPECT_EQ(dop_adjust_value(&env, mo.get(), &vb2, d), -6108);
    dop_data* e = bin(NTYPE_VARBINARY, "\x01");
    EXPECT_EQ(dop_adjust_value(&env, mo.get(), &vb2, e), 0);
    EXPECT_EQ(e->str.len, 1u) << "VARBINARY is not padded";

    // From here c and d are cut to two bytes, which needs the refusals above to have left them
    // whole.
    global_dta_var.trunc_str = 1;
    EXPECT_EQ(dop_adjust_value(&env, mo.get(), &b2, c), 0);
    EXPECT_EQ(string(c->str.buf, c->str.len), "\x01\x02");
    EXPECT_EQ(dop_adjust_value(&env, mo.get(), &vb2, d), 0);
    EXPECT_EQ(string(d->str.buf, d->str.len), "\x01\x02");
    // A binary's trailing 0x20 bytes are bytes, not blanks.
    dop_data* f = bin(NTYPE_VARBINARY, string(60, ' '));
    EXPECT_EQ(dop_adjust_value(&env, mo.get(), &vb2, f), 0);
    EXPECT_EQ(f->str.len, 2u);
    // Handled as a string, the two remaining bytes would have been counted as blanks.
    EXPECT_EQ(f->str.n_blanks, 0u);
}

// ---------------------------------------------------------------- numbers, times, LOBs

TEST_F(DopAdjust, NumbersAndFractions)
{
    dop_data* bit = cell(NTYPE_BIT);
    // Numbers are written straight into the cell, so the status has to be set by hand.
    bit->status = DOP_VALUE;
    bit->i.v = 7;
    const ntype tb = nt(NTYPE_BIT);
    EXPECT_EQ(dop_adjust_value(&env, mo.get(), &tb, bit), 0);
    // A BIT is brought to 0 or 1: the nonzero 7 becomes 1.
    EXPECT_EQ(bit->i.v, 1);

    dop_data* d = cell(NTYPE_DEC);
    d->status = DOP_VALUE;
    d->dec.v = dec("123.456");
    // For decimals the second argument is the precision and the third the scale. 123.456 rounds to
    // 123.46 at scale 2 and then fits three digits at scale 0, while 1234 needs four and is
    // refused.
    const ntype d52 = nt(NTYPE_DEC, 5, 2), d30 = nt(NTYPE_DEC, 3, 0);
    EXPECT_EQ(dop_adjust_value(&env, mo.get(), &d52, d), 0);
    char text[64];
    uint32_t len = 0;
    ASSERT_EQ(xdec_to_char2(&d->dec.v, text, 60, &len), 0);
    EXPECT_EQ(string(text, len), "123.46");
    EXPECT_EQ(dop_adjust_value(&env, mo.get(), &d30, d), 0);
    d->dec.v = dec("1234");
    EXPECT_EQ(dop_adjust_value(&env, mo.get(), &d30, d), -6102);
    EXPECT_EQ(top_name(), "dop_adjust_value");

    // Fractions round to the nearest unit of the precision. At 3, 999,600,000 ns is 999.6 ms,
    // which becomes 1000 ms, so the fraction is 0 and want_s is 1. At 7, 123,456,789 ns becomes
    // 123,456,800.
    struct Row {
        uint16_t type, prec;
        int32_t ns, want_ns, want_s;
    } rows[] = {
        {NTYPE_TIMESTAMP, 3, 123456000, 123000000, 0},
        {NTYPE_TIMESTAMP, 3, 999600000, 0, 1}, // carried into the second
        {NTYPE_TIMESTAMP, 6, 123456789, 123456789, 0}, // precision 6: not touched
        {NTYPE_TIME, 0, 500000000, 0, 1},
        {NTYPE_TIMESTAMP2, 7, 123456789, 123456800, 0},
        {NTYPE_TIMESTAMP2, 9, 123456789, 123456789, 0},
        {NTYPE_DATE, 0, 0, 0, 0},
    };
    for (const Row& r : rows) {
        dop_data* c = cell(r.type);
        c->status = DOP_VALUE;
        c->dt.v = dt(2024, 5, 6, 12, 0, 0, r.ns, ZVTIME_TZ_NONE);
        const ntype t = nt(r.type, 0, r.prec);
        EXPECT_EQ(dop_adjust_value(&env, mo.get(), &t, c), 0);
        const zvtime want = dt(2024, 5, 6, 12, 0, r.want_s, r.want_ns, ZVTIME_TZ_NONE);
        // Comparing the whole structure also covers date and zone, so a carry may change nothing
        // but the second and the fraction.
        EXPECT_EQ(memcmp(&c->dt.v, &want, sizeof want), 0) << r.type << " prec " << r.prec << " " << r.ns;
    }
}

int32_t g_lob_calls = 0;
// Stays -1 until the hook runs, so a missing call cannot pass for either answer.
int32_t g_lob_writing = -1;
// Refuses by length with a code of its own, so the test can tell that the hook's result is
// returned unchanged.
int32_t refusing_lob_check(exec_env*, const uint8_t*, uint32_t len, int32_t reading)
{
    g_lob_calls++;
    g_lob_writing = reading == 0 ? 1 : 0;
    return len > 50 ? -9999 : 0;
}

TEST_F(DopAdjust, LobsGoToTheHostOrStayAsTheyAre)
{
    const ntype t = nt(NTYPE_TEXT);
    dop_data* c = cell(NTYPE_TEXT);
    // The text has nine bytes, yet the hook's limit of 50 is passed below: the length it gets is
    // that of the stored LOB form.
    ASSERT_EQ(nblob_assign_const(&env, mo.get(), &c->str, "some text", 9), 0);
    EXPECT_EQ(dop_adjust_value(&env, mo.get(), &t, c), 0) << "no host: kept";
    g_lob_calls = 0;
    // Installed after the first call, so the same cell is tried without a hook and then with one.
    install(DtaHost{}.set(DTA_HOOK_LOB_CHECK, refusing_lob_check));
    EXPECT_EQ(dop_adjust_value(&env, mo.get(), &t, c), -9999);
    EXPECT_EQ(g_lob_calls, 1);
    EXPECT_EQ(g_lob_writing, 1) << "a value fitted for storing is checked as one to be written";
    EXPECT_EQ(top_name(), "dop_adjust_value");
}

TEST_F(DopAdjust, NullAndLowestAreLeftAlone)
{
    // Three letters in VARCHAR(1) would give -6108 if the status were DOP_VALUE, so a 0 shows that
    // the status is looked at first.
    const ntype v1 = nt(NTYPE_VARCHAR, 1);
    for (int32_t status : {DOP_NULL, DOP_LOWEST}) {
        dop_data* c = str(NTYPE_VARCHAR, "abc");
        c->status = status;
        EXPECT_EQ(dop_adjust_value(&env, mo.get(), &v1, c), 0);
        EXPECT_EQ(c->str.len, 3u);
    }
}

// The answer goes by the type alone and is not a promise that a 0 type leaves values as they are:
// VARCHAR(20) and BINARY(4) give 0, yet dop_adjust_value cuts or pads such types. For fractions, 6
// needs no work on TIMESTAMP but does on DATETIME2_TZ, and the local time zone flag must not
// disturb that comparison.
TEST_F(DopAdjust, ShouldAdjustTable)
{
    struct Row {
        ntype t;
        int32_t want;
    } rows[] = {
        {nt(NTYPE_VARCHAR, NTYPE_BFILE_LEN, NTYPE_PREC_BFILE), 1},
        {nt(NTYPE_VARCHAR, 20, kClen), 1},
        {nt(NTYPE_VARCHAR, 20, kFixClen), 1},
        {nt(NTYPE_VARCHAR, 20), 0},
        {nt(NTYPE_CHAR, 20, kClen), 0},
        {nt(NTYPE_BIT), 1},
        {nt(NTYPE_DEC), 0},
        {nt(NTYPE_DEC, 10), 1},
        {nt(NTYPE_DEC8, 0, 2), 1},
        {nt(NTYPE_TIMESTAMP, 0, 6), 0},
        {nt(NTYPE_TIMESTAMP, 0, 6 | NTYPE_PREC_LOCAL_TZ), 0},
        {nt(NTYPE_TIME_TZ, 0, 3), 1},
        {nt(NTYPE_TIMESTAMP2, 0, 9), 0},
        {nt(NTYPE_DATETIME2_TZ, 0, 6), 1},
        {nt(NTYPE_DATE), 0},
        {nt(NTYPE_BINARY, 4), 0},
    };
    for (const Row& r : rows)
        EXPECT_EQ(dop_should_adjust_value_for_fbtr(&r.t), r.want) << r.t.type << " " << r.t.len << " " << r.t.prec;
}

} // namespace rvi_t_dop_adjust_test
