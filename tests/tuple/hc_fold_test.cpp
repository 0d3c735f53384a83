/*
 * Checks the single-cell folds, the selectors that pair a fold with a comparator by type, and the
 * key functions built on both. Plain helpers build a cell, run a fold and check its code; expected
 * values are worked out by hand, taken from the batch folds, or compared across cells that the
 * comparator calls equal. The selectors read global_dta_var, so tests assign settings before
 * asking for a function. Random values from Gen go into a cell and a one-row column, and both must
 * fold alike. LOB tests run against a host with counters and failure switches, which must be
 * installed before a LOB fold can read.
 */
#include "tuple/hc_fold.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "calc/date_value.h"
#include "tuple/bfd_select.h"
#include "tuple/bfd_str.h"
#include "tuple/str_fold_fixture.h"
#include "types/dta_fixture.h"
#include "types/dta_var.h"

namespace rvi_t_hc_fold_test { // own names: the test programs are unity builds

using strfold::FoldMem;
using strfold::LobHost;

// The 32-bit FNV-1a prime. The expected values here start the hash at 0, not at the usual FNV
// offset basis, so a single step on 'a' gives 97 * P.
constexpr uint32_t P = 16777619u;

// A string cell: bytes inline up to 48, else borrowed from the caller.
struct StrCell {
    // c.str.data points into this object, at c.str.buf or at keep, so a copied StrCell would still
    // point into its source. Build it in place and pass &c.c while it lives.
    dop_data c{};
    std::string keep;
    // keep holds its own copy of the bytes, so the cell does not depend on the argument's
    // lifetime. The length is the full size of s, trailing blanks and zero bytes included; blanks
    // only fills the separate n_blanks count.
    explicit StrCell(const std::string& s, uint32_t blanks = 0, int32_t status = DOP_VALUE) : keep(s)
    {
        c.str.status = status;
        c.str.len = static_cast<uint32_t>(s.size());
        c.str.n_blanks = blanks;
        if (s.size() <= NSTR_INLINE) {
            std::memcpy(c.str.buf, s.data(), s.size());
            c.str.data = c.str.buf;
        } else {
            c.str.data = keep.data();
        }
    }
};

// Runs a fold without an environment, so it suits folds that need none; LOB folds go through
// HcLob::lob instead.
uint32_t fold(hc_fold_fn f, const dop_data* cell, int32_t want_code = 0)
{
    // A value that no test expects, so a fold that forgets to write its code fails the check even
    // where 0 is wanted.
    int32_t code = 12345;
    const uint32_t h = f(nullptr, cell, &code);
    EXPECT_EQ(code, want_code);
    return h;
}

uint32_t sfold(hc_fold_fn f, const std::string& s, uint32_t blanks = 0)
{
    StrCell c(s, blanks);
    return fold(f, &c.c);
}

// Serves DATE, TIME and timestamp cells alike, since their folds read the same dt member. The
// encoder checks nothing, so callers must pass valid fields.
dop_data time_cell(int y, int mo, int d, int h, int mi, int s, uint32_t ns = 0, int16_t tz = ZVTIME_TZ_NONE)
{
    dop_data c{};
    c.dt.status = DOP_VALUE;
    zvtime_encode_without_check(&c.dt.v, y, mo, d, h, mi, s, static_cast<int32_t>(ns), tz);
    return c;
}

// ---- cores and string folds ----

TEST(HcCore, GoldenValuesAndShortCases)
{
    auto cs = [](const std::string& s) {
        return hc_get_varlen_fold_cs_low(reinterpret_cast<const uint8_t*>(s.data()), static_cast<uint32_t>(s.size()));
    };
    auto ncs = [](const std::string& s) {
        return hc_get_varlen_fold_ncs_low(reinterpret_cast<const uint8_t*>(s.data()),
                                          static_cast<uint32_t>(s.size()));
    };
    // "abc" is the shortest input here that reaches the general mixing. The ncs core raises case
    // first, which is why "abc" and "ABC" share 38198726 there and why the cs core gives that same
    // number for "ABC".
    EXPECT_EQ(cs("abc"), 49572422u);
    EXPECT_EQ(cs("abc"), 0x02F46A46u);
    EXPECT_EQ(ncs("abc"), 38198726u);
    EXPECT_EQ(ncs("ABC"), 38198726u);
    EXPECT_EQ(cs("ABC"), 38198726u);
    EXPECT_EQ(cs(""), 1u);
    EXPECT_EQ(ncs(""), 1u);
    // The one-byte formula gives 5 * 97 + 256 = 741, and 741 ^ 1 = 740. The same 740 comes back in
    // the string folds for "a " once its blank is trimmed.
    EXPECT_EQ(cs("a"), 1u ^ (5u * 97 + 256));
    // With 0xFF read as -1, 5 * -1 + 256 = 251 and 251 ^ 1 = 250. An unsigned read would give 1531
    // ^ 1 = 1530, so the two readings cannot be confused.
    EXPECT_EQ(cs("\xFF"), 1u ^ (5u * 0xFFFFFFFFu + 256)) << "bytes are signed in the cs core";
    EXPECT_EQ(ncs("a"), 65u);
    // 0xE9 - 0x20 = 0xC9: raising case takes 0x20 off high bytes too, not just off the letters a
    // to z.
    EXPECT_EQ(ncs("\xE9"), 0xC9u);
    // Two bytes are taken as a little-endian pair without mixing: 'a' is 0x61 in the low byte and
    // 'b' is 0x62 above it.
    EXPECT_EQ(cs("ab"), 0x6261u);
    EXPECT_EQ(ncs("ab"), 0x4241u);
    // A long run ties the single-value cores to the batch cores, so neither can change its
    // treatment of long input alone.
    const std::string s(200, 'm');
    EXPECT_EQ(cs(s), bfd_varlen_low_cs_max(reinterpret_cast<const uint8_t*>(s.data()), 200));
    EXPECT_EQ(ncs(s), bfd_varlen_low_ncs_max(reinterpret_cast<const uint8_t*>(s.data()), 200));
}

TEST(HcStrFold, StringAndBinaryFolds)
{
    const std::string z(1, '\0');
    const std::string ab00 = "AB" + z + z;
    const auto* ab00b = reinterpret_cast<const uint8_t*>(ab00.data());
    uint32_t ab00_fnv = 0; // four bytes, nothing trimmed, case folding changes none
    for (unsigned char ch : ab00) ab00_fnv = (ab00_fnv ^ ch) * P;
    // Each row gives one input and its result under five folds. The cs fold looks at the length
    // before trimming: "a" is one byte and stands as 97, while "a " is trimmed and then goes
    // through the core, giving 740. The ncs folds trim first, so a single blank becomes empty
    // input: 1 from the core, 0 from FNV.
    struct {
        std::string s;
        uint32_t cs, ncs, cs_fnv, ncs_fnv, bin3;
        const char* why;
    } cases[] = {
        {"", 0, 0, 0, 0, 0, "empty"},
        {"a", 97, 65, 97, 65, 97, "one byte"},
        {"a ", 740, 65, 97 * P, 65, 740, "trimmed to one byte"},
        {"ab", 0x6261, 0x4241, 0x6261, 0x4241, 0x6261, "two bytes"},
        {"abc", 49572422u, 38198726u, 0xA6B4DA20u, 0xE8EF8D80u, 49572422u, "golden"},
        {" ", 32, 1, 32, 0, 32, "one blank"},
        {"   ", 1, 1, 0, 0, 1, "blanks only"},
        {"A" + z, 0x41, 0x41, 0x41, 0x41, 580, "X'4100': the pair 41 00; mode 3: 'A' alone, 1 ^ (5 x 65 + 256)"},
        {" " + z, 0x20, 0x20, 0x20, 0x20, 1, "X'2000': mode 3 trims both bytes, the core of nothing"},
        {z, 0, 0, 0, 0, 0, "X'00': one byte stands as it is"},
        {ab00, hc_get_varlen_fold_cs_low(ab00b, 4), hc_get_varlen_fold_ncs_low(ab00b, 4), ab00_fnv, ab00_fnv, 0x4241,
         "X'41420000': four bytes for the string folds"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sfold(hc_get_varlen_cs_fold, c.s), c.cs) << c.why;
        EXPECT_EQ(sfold(hc_get_varlen_ncs_fold, c.s), c.ncs) << c.why;
        EXPECT_EQ(sfold(hc_get_varlen_cs_fold_fnv1a, c.s), c.cs_fnv) << c.why;
        EXPECT_EQ(sfold(hc_get_varlen_ncs_fold_fnv1a, c.s), c.ncs_fnv) << c.why;
        EXPECT_EQ(sfold(hc_get_binary_fold_in_sqlserver_mode, c.s), c.bin3) << c.why;
        // Seven extra blanks claimed in n_blanks must leave the result as it was; only the bytes
        // within len count.
        EXPECT_EQ(sfold(hc_get_varlen_cs_fold, c.s, 7), c.cs) << "the blank count is not read";
    }
    // Longer than the inline buffer: the bytes behind the pointer.
    const std::string longer(100, 'w');
    EXPECT_EQ(sfold(hc_get_varlen_cs_fold, longer),
              bfd_varlen_low_cs_max(reinterpret_cast<const uint8_t*>(longer.data()), 100));
    for (hc_fold_fn f : {hc_get_varlen_cs_fold, hc_get_varlen_ncs_fold, hc_get_varlen_cs_fold_fnv1a,
                         hc_get_varlen_ncs_fold_fnv1a, hc_get_binary_fold_in_sqlserver_mode}) {
        // The bytes are a valid "abc", so a fold that skipped the status test would give one of
        // the golden values instead of 0.
        StrCell null("abc", 0, DOP_NULL);
        EXPECT_EQ(fold(f, &null.c), 0u);
    }
}

// ---- fixed-width folds ----

TEST(HcFixedFold, GoldenValues)
{
    dop_data d{};
    d.d.status = DOP_VALUE;
    // Both zeros and magnitudes up to 1e-15 share fold 0, so the fold cannot be taken as a plain
    // image of the bits.
    for (double x : {1e-16, -0.0, 0.0, -1e-15}) {
        d.d.v = x;
        EXPECT_EQ(fold(hc_get_double_fold, &d), 0u) << x;
    }
    d.d.v = 1.5;
    // The two 32-bit halves are added: 1.5 is 0x3FF80000 above 0x00000000, which leaves just the
    // high word.
    EXPECT_EQ(fold(hc_get_double_fold, &d), 0x3FF80000u);
    d.d.v = std::nan("");
    EXPECT_NE(fold(hc_get_double_fold, &d), 0u) << "a NaN folds by its bits";

    dop_data ts = time_cell(2024, 3, 15, 10, 20, 30);
    EXPECT_EQ(fold(hc_get_datetime_fold, &ts), 0x00DEA52Du);
    // A DATE takes the same fold: 15 | 15 << 17 | 3 << 22 | (2024 & 7) << 26.
    dop_data date = time_cell(2024, 3, 15, 0, 0, 0);
    EXPECT_EQ(fold(hc_get_fold_fun(NTYPE_DATE), &date), 0x00DE000Fu);
    // A REAL folds its bit pattern, -0.0 (which equals +0.0) as +0.0.
    dop_data f{};
    f.f.status = DOP_VALUE;
    f.f.v = -0.0f;
    EXPECT_EQ(fold(hc_get_fold_fun(NTYPE_REAL), &f), 0u);
    f.f.v = 0.0f;
    EXPECT_EQ(fold(hc_get_fold_fun(NTYPE_REAL), &f), 0u);
    f.f.v = -1.5f;
    EXPECT_EQ(fold(hc_get_fold_fun(NTYPE_REAL), &f), 0xBFC00000u);
    dop_data t = time_cell(1900, 1, 1, 10, 20, 30);
    // The time parts sit in separate bytes: 10 | 20 << 8 | 30 << 16 = 0x001E140A. The 1900-01-01
    // used to fill the cell adds nothing.
    EXPECT_EQ(fold(hc_get_time_fold, &t), 0x001E140Au);

    dop_data ym{};
    ym.ym.status = DOP_VALUE;
    ym.ym.v.years = 2;
    ym.ym.v.months = 3;
    // 35 is 2 * 16 + 3, not the 27 months that the interval amounts to.
    EXPECT_EQ(fold(hc_get_ivym_fold, &ym), 35u);
    dop_data ds{};
    ds.ds.status = DOP_VALUE;
    ds.ds.v.days = 1;
    ds.ds.v.hours = 2;
    ds.ds.v.minutes = 3;
    ds.ds.v.seconds = 4;
    ds.ds.v.microseconds = 500000;
    EXPECT_EQ(fold(hc_get_ivdt_fold, &ds), 270532u);

    dop_data i{};
    i.i.status = DOP_VALUE;
    i.i.v = -2;
    // A negative integer folds as its two's complement bits, so -2 becomes 0xFFFFFFFE.
    EXPECT_EQ(fold(hc_get_l4_fold, &i), 0xFFFFFFFEu);
    EXPECT_EQ(fold(hc_get_int_fold, &i), 0xFFFFFFFEu);
    dop_data l{};
    l.l.status = DOP_VALUE;
    // The value needs 33 bits so that the cut shows: only the low 32 bits, 0x23456789, come
    // through. The row number below loses its upper part in the same way and leaves 7.
    l.l.v = 0x123456789LL;
    EXPECT_EQ(fold(hc_get_int64_fold, &l), 0x23456789u);
    dop_data r{};
    r.rowid.status = DOP_VALUE;
    r.rowid.v.row_no = 0x1000000007LL;
    EXPECT_EQ(fold(hc_get_rowid_fold, &r), 7u);

    // Every fold gives 0 for a NULL cell, whatever the value bytes hold.
    dop_data junk;
    // Filling comes before the status is set, as it overwrites the status too. The 0x7F bytes keep
    // the value nonzero, so 0 can come only from the NULL test.
    std::memset(&junk, 0x7F, sizeof junk);
    junk.status = DOP_NULL;
    for (hc_fold_fn f : {hc_get_l4_fold, hc_get_int_fold, hc_get_int64_fold, hc_get_double_fold, hc_get_dec_fold,
                         hc_get_time_fold, hc_get_datetime_fold, hc_get_time_with_tz_fold,
                         hc_get_datetime_with_tz_fold, hc_get_ivym_fold, hc_get_ivdt_fold, hc_get_rowid_fold})
        EXPECT_EQ(fold(f, &junk), 0u);
}

// ---- selection ----

class HcSelect : public dtatest::DtaTest {};

// The table holds for case-sensitive strings, the FNV switch off, mode 0 and blank comparison off.
// The test sets none of these itself, so they have to be in force when it starts.
TEST_F(HcSelect, FoldAndComparatorByType)
{
    // Fold and comparator are looked up separately and one may exist without the other: type 29
    // folds but has no comparator, type 52 the reverse. Callers must test each pointer by itself.
    struct {
        uint16_t type;
        hc_fold_fn fold;
        dta_cmp_fn cmp;
    } cases[] = {
        {0, hc_get_varlen_cs_fold, dta_cmp_str},
        {1, hc_get_varlen_cs_fold, dta_cmp_str},
        {2, hc_get_varlen_cs_fold, dta_cmp_str},
        {3, hc_get_l4_fold, dta_cmp_int},
        {5, hc_get_l4_fold, dta_cmp_int},
        {6, hc_get_l4_fold, dta_cmp_int},
        {7, hc_get_int_fold, dta_cmp_int},
        {8, hc_get_int64_fold, dta_cmp_int64},
        {9, hc_get_dec_fold, dta_cmp_dec},
        {10, hc_get_float_fold, dta_cmp_float},
        {11, hc_get_double_fold, dta_cmp_double},
        {12, hc_get_lob_cs_fold, dta_cmp_blob},
        {14, hc_get_datetime_fold, dta_cmp_date},
        {15, hc_get_time_fold, dta_cmp_time},
        {16, hc_get_datetime_fold, dta_cmp_timestamp},
        {17, hc_get_varlen_cs_fold, dta_cmp_str},
        {18, hc_get_varlen_cs_fold, dta_cmp_str},
        {19, hc_get_lob_cs_fold, dta_cmp_clob},
        {20, hc_get_ivym_fold, dta_cmp_ivym},
        {21, hc_get_ivdt_fold, dta_cmp_ivdt},
        {22, hc_get_time_with_tz_fold, dta_cmp_time_tz},
        {23, hc_get_datetime_with_tz_fold, dta_cmp_datetime_tz},
        {24, hc_get_dec_fold, dta_cmp_dec},
        {25, hc_get_dec_fold, dta_cmp_dec},
        {26, hc_get_datetime_fold, dta_cmp_timestamp},
        {27, hc_get_datetime_with_tz_fold, dta_cmp_datetime_tz},
        {28, hc_get_rowid_fold, dta_cmp_rowid},
        {29, hc_get_l4_fold, nullptr},
        {52, nullptr, dta_cmp_btr_pointer},
        {13, nullptr, nullptr},
        {4, nullptr, nullptr},
        {30, nullptr, nullptr},
        {53, nullptr, nullptr},
        {117, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hc_get_fold_fun(c.type), c.fold) << c.type;
        EXPECT_EQ(hc_get_cmp_fun(c.type), c.cmp) << c.type;
    }
}

TEST_F(HcSelect, SettingsMoveStringsBinariesLobsAndDouble)
{
    // Strings and LOBs follow word5 and the switch. Binaries ignore word5 and keep the cs fold,
    // and mode 3 overrides the switch for them, as the row {1, 1, 3} shows. A switch value of 2
    // counts as off, so the test is for exactly 1.
    struct {
        int32_t word5;
        uint8_t sw;
        int32_t mode;
        hc_fold_fn str, bin, lob;
    } cases[] = {
        {1, 0, 0, hc_get_varlen_cs_fold, hc_get_varlen_cs_fold, hc_get_lob_cs_fold},
        {0, 0, 0, hc_get_varlen_ncs_fold, hc_get_varlen_cs_fold, hc_get_lob_ncs_fold},
        {1, 1, 0, hc_get_varlen_cs_fold_fnv1a, hc_get_varlen_cs_fold_fnv1a, hc_get_lob_cs_fold_fnv1a},
        {0, 1, 0, hc_get_varlen_ncs_fold_fnv1a, hc_get_varlen_cs_fold_fnv1a, hc_get_lob_ncs_fold_fnv1a},
        {0, 2, 0, hc_get_varlen_ncs_fold, hc_get_varlen_cs_fold, hc_get_lob_ncs_fold},
        {1, 1, 3, hc_get_varlen_cs_fold_fnv1a, hc_get_binary_fold_in_sqlserver_mode, hc_get_lob_cs_fold_fnv1a},
        {0, 0, 3, hc_get_varlen_ncs_fold, hc_get_binary_fold_in_sqlserver_mode, hc_get_lob_ncs_fold},
    };
    for (const auto& c : cases) {
        // The selectors read these globals at call time, so they must be assigned before the
        // lookups below. A function pointer fetched earlier keeps pointing at the old choice.
        global_dta_var.case_sensitive = c.word5;
        global_dta_var.fnv_fold = c.sw;
        global_dta_var.compat_mode = c.mode;
        for (uint16_t t : {0, 1, 2}) EXPECT_EQ(hc_get_fold_fun(t), c.str) << c.word5 << int{c.sw} << c.mode;
        for (uint16_t t : {17, 18}) EXPECT_EQ(hc_get_fold_fun(t), c.bin) << c.word5 << int{c.sw} << c.mode;
        for (uint16_t t : {12, 19}) EXPECT_EQ(hc_get_fold_fun(t), c.lob) << c.word5 << int{c.sw} << c.mode;
    }
    global_dta_var.double_fold_alt = 1;
    EXPECT_EQ(hc_get_fold_fun(11), hc_get_double_fold) << "word 10 moves only the batch primary fold";
    // VARCHAR compares with its blanks when either switch is 1.
    EXPECT_EQ(hc_get_cmp_fun(2), dta_cmp_str);
    global_dta_var.varchar_blank_cmp = 1;
    EXPECT_EQ(hc_get_cmp_fun(2), dta_cmp_str_with_blank);
    EXPECT_EQ(hc_get_cmp_fun(0), dta_cmp_str);
    // 2 does not count as on. The second switch then turns the blank comparison on while the first
    // still holds 2, which shows that the two are tested independently.
    global_dta_var.varchar_blank_cmp = 2;
    EXPECT_EQ(hc_get_cmp_fun(2), dta_cmp_str);
    global_dta_var.varchar_blank_cmp2 = 1;
    EXPECT_EQ(hc_get_cmp_fun(2), dta_cmp_str_with_blank);
}

TEST_F(HcSelect, BinaryKeysCompareAsStrings)
{
    // X'4100' and X'41' are two values for the string comparator (the
    // shorter first), as their folds are two: 580 and 65, in mode 3 too.
    StrCell a(std::string("A\0", 2)), b("A"), c(std::string("A\x80", 2)), d("A\x80");
    // The comparator is fetched once, before the loop, so what the loop varies is the mode in
    // force while it runs, not the choice made by the selector.
    const dta_cmp_fn cmp = hc_get_cmp_fun(NTYPE_VARBINARY);
    EXPECT_EQ(cmp, dta_cmp_str);
    for (int32_t mode : {0, 3}) {
        global_dta_var.compat_mode = mode;
        // The result 1 puts X'4100' after X'41'. Were the two equal here, their different folds,
        // 580 and 65, would break the rule that equal keys fold alike.
        EXPECT_EQ(cmp(&env, &a.c, &b.c, 0), 1) << mode;
        EXPECT_EQ(cmp(&env, &c.c, &d.c, 0), 0) << mode;
        EXPECT_EQ(fold(hc_get_binary_fold_in_sqlserver_mode, &a.c), 580u);
        EXPECT_EQ(fold(hc_get_binary_fold_in_sqlserver_mode, &b.c), 65u);
    }
}

// ---- the property: a cell folds as its one-row batch column ----

struct Gen {
    std::mt19937 rng{158};
    // Both bounds are included, so an index into n elements needs n - 1 as hi.
    uint32_t u(uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(rng); }
    void bytes(uint8_t* p, size_t n)
    {
        for (size_t i = 0; i < n; i++) p[i] = static_cast<uint8_t>(u(0, 255));
    }
    // About one string in four has 0 to 3 bytes, to hit the short cases often; the others run to
    // 130 bytes and so cross the 48-byte inline limit. Blank is listed twice in the alphabet to
    // make trailing blanks likely, and zero and high bytes test trimming and sign handling.
    std::string text()
    {
        static const char alphabet[] = {'a', 'B', 'z', 'Z', ' ', ' ', '\0', '\xE9', '{', '0', '\x80'};
        std::string s(u(0, 3) == 0 ? u(0, 3) : u(0, 130), ' ');
        for (char& ch : s) ch = alphabet[u(0, sizeof alphabet - 1)];
        return s;
    }
};

// The batch element (stride bytes) and the cell of one random value of a
// fixed-width type; the value sits at offset voff of the cell.
void fixed_value(Gen& g, uint16_t type, std::vector<uint8_t>& elem, dop_data& cell)
{
    std::memset(&cell, 0, sizeof cell);
    cell.status = DOP_VALUE;
    // Offset of the value behind the 32-bit status: 4 for values aligned to four bytes, 8 for
    // those that need eight. A wrong offset would fold padding and break the comparison with the
    // batch column.
    size_t voff = 4;
    switch (type) {
    case 8:
    case 11:
        elem.resize(8);
        voff = 8;
        g.bytes(elem.data(), 8);
        if (type == 11) {
            // Random 64-bit patterns would hardly ever give a zero or a tiny number, so one DOUBLE
            // in three is drawn from this list, which lies on both sides of the rounding to 0.
            const double special[] = {0.0, -0.0, 1e-16, -1e-15, 2e-15, 1.5, std::nan("")};
            if (g.u(0, 2) == 0) std::memcpy(elem.data(), &special[g.u(0, 6)], 8);
        }
        break;
    case 9:
    case 24:
    case 25:
        elem.resize(sizeof(xdec));
        g.bytes(elem.data(), elem.size());
        // The bytes are random except for byte 6, which is held to 1..XDEC_REC_MAX.
        elem[6] = static_cast<uint8_t>(g.u(1, XDEC_REC_MAX));
        break;
    case 14:
        if (type == 14) { // a DATE: its time fields are 0 and it has no zone
            elem.resize(sizeof(zvtime));
            zvtime v;
            zvtime_encode_without_check(&v, static_cast<int>(g.u(1, 9999)), static_cast<int>(g.u(1, 12)),
                                        static_cast<int>(g.u(1, 28)), 0, 0, 0, 0, ZVTIME_TZ_NONE);
            std::memcpy(elem.data(), &v, sizeof v);
            break;
        }
        [[fallthrough]];
    case 15:
    case 16:
    case 22:
    case 23:
    case 26:
    case 27: {
        elem.resize(sizeof(zvtime));
        zvtime v;
        // One value in four has no zone; the others get -780..780. The draw is unsigned, so it is
        // cast to int before the subtraction, or results below zero would wrap.
        const int16_t tz = g.u(0, 3) == 0 ? ZVTIME_TZ_NONE : static_cast<int16_t>(static_cast<int>(g.u(0, 1560)) - 780);
        // Days stop at 28 so that each month and year gives a real date. The language leaves open
        // the order in which arguments are evaluated, so compilers may draw different values here;
        // the property has to hold for any of them.
        zvtime_encode_without_check(&v, static_cast<int>(g.u(1, 9999)), static_cast<int>(g.u(1, 12)),
                                    static_cast<int>(g.u(1, 28)), static_cast<int>(g.u(0, 23)),
                                    static_cast<int>(g.u(0, 59)), static_cast<int>(g.u(0, 59)),
                                    static_cast<int32_t>(g.u(0, 999999999)), tz);
        std::memcpy(elem.data(), &v, sizeof v);
        break;
    }
    case 20:
        elem.resize(12);
        g.bytes(elem.data(), 12);
        break;
    case 21:
        elem.resize(24);
        g.bytes(elem.data(), 24);
        break;
    case 28:
        elem.resize(16);
        g.bytes(elem.data(), 16);
        voff = 8;
        break;
    default: // the 32-bit kinds
        elem.resize(4);
        g.bytes(elem.data(), 4);
        // One REAL in four is a zero, of either sign, since random bits would rarely produce one.
        if (type == 10 && g.u(0, 3) == 0) {
            const float z = g.u(0, 1) ? -0.0f : 0.0f;
            std::memcpy(elem.data(), &z, 4);
        }
        break;
    }
    // The same bytes go into the cell as stand in elem, so a mismatch can come only from the folds
    // and not from the data.
    std::memcpy(reinterpret_cast<uint8_t*>(&cell) + voff, elem.data(), elem.size());
}

// Wraps elem as a column of one row with status 1 and returns its fold. The column borrows elem
// and locals of this function, so it is valid only during the call.
uint32_t batch_fold(bfd_fold_fn f, std::vector<uint8_t>& elem, exec_env* env)
{
    uint8_t st = 1;
    bdta3_coldata d{};
    d.elem_size = static_cast<int16_t>(elem.size());
    d.capacity = 1;
    d.values = elem.data();
    d.status = &st;
    bdta3_col c{};
    c.data = &d;
    uint32_t out = 0;
    EXPECT_EQ(f(env, &c, 1, &out), 0);
    return out;
}

TEST_F(HcSelect, EveryCellFoldsAsItsOneRowBatchColumn)
{
    Gen g;
    // Five chosen combinations rather than the full product: each setting appears both on and off,
    // and mode 3 is met with the switch on and off.
    struct Setting {
        int32_t word5;
        uint8_t sw;
        int32_t mode;
        int32_t word10;
    } settings[] = {{1, 0, 0, 0}, {0, 0, 0, 1}, {1, 1, 0, 0}, {0, 1, 3, 0}, {1, 0, 3, 1}};
    int checked = 0;
    for (const Setting& s : settings) {
        global_dta_var.case_sensitive = s.word5;
        global_dta_var.fnv_fold = s.sw;
        global_dta_var.compat_mode = s.mode;
        global_dta_var.double_fold_alt = s.word10;
        for (uint16_t type = 0; type <= 29; type++) {
            const hc_fold_fn hf = hc_get_fold_fun(type);
            // Under word 10 the batch primary DOUBLE fold has no single twin:
            // the single fold is the length-aware selector's bfd_double.
            const bfd_fold_fn bf = type == 11 ? bfd_double : bfd_get_fold_fun(type, 0);
            // Types without a single-value fold are passed over before the batch fold is checked,
            // so a gap in the type numbers is not reported as a failure.
            if (type == 12 || type == 19 || hf == nullptr) continue; // LOBs read through the host
            ASSERT_NE(bf, nullptr) << type;
            for (int i = 0; i < 400; i++) {
                if (type <= 2 || type == 17 || type == 18) {
                    const std::string v = g.text();
                    StrCell cell(v, g.u(0, 2));
                    // A fresh column for each value makes the value row 0, the only row read.
                    strfold::StrCol col;
                    col.add(v, cell.c.str.n_blanks);
                    ASSERT_EQ(fold(hf, &cell.c), col.fold(bf, &env)[0])
                        << "type " << type << " '" << v << "' setting " << s.word5 << int{s.sw} << s.mode;
                } else {
                    std::vector<uint8_t> elem;
                    dop_data cell;
                    fixed_value(g, type, elem, cell);
                    ASSERT_EQ(fold(hf, &cell), batch_fold(bf, elem, &env))
                        << "type " << type << " value " << i << " setting " << s.word5 << int{s.sw} << s.word10;
                }
                checked++;
            }
        }
    }
    // Guards against a loop that skips nearly everything and passes. 26 types * 400 values * 5
    // settings = 52000; losing six types would leave exactly 40000 and fail.
    EXPECT_GT(checked, 40000);
}

// Zeros of either sign: the comparator of the type calls them equal, so the
// fold it goes with gives them one fold, under every setting.
TEST_F(HcSelect, SignedZerosThatCompareEqualFoldAlike)
{
    dop_data rp{}, rn{}, dp{}, dn{};
    rp.f = {DOP_VALUE, 0.0f};
    rn.f = {DOP_VALUE, -0.0f};
    dp.d = {DOP_VALUE, 0.0};
    dn.d = {DOP_VALUE, -0.0};
    const struct {
        const char* what;
        uint16_t type;
        dop_data* pos;
        dop_data* neg;
    } rows[] = {{"REAL", NTYPE_REAL, &rp, &rn}, {"DOUBLE", NTYPE_DOUBLE, &dp, &dn}};
    // Neither the FNV switch nor word 10 may change the result, so both are run through all four
    // combinations, with the functions looked up anew each time.
    for (uint8_t sw : {0, 1})
        for (int32_t word10 : {0, 1})
            for (const auto& r : rows) {
                SCOPED_TRACE(std::string(r.what) + " switch " + std::to_string(sw) + " word 10 " +
                             std::to_string(word10));
                global_dta_var.fnv_fold = sw;
                global_dta_var.double_fold_alt = word10;
                const dta_cmp_fn cmp = hc_get_cmp_fun(r.type);
                const hc_fold_fn f = hc_get_fold_fun(r.type);
                ASSERT_NE(cmp, nullptr);
                ASSERT_NE(f, nullptr);
                // Establishes the premise first: the demand for equal folds only makes sense if
                // the comparator really returns 0 for the pair.
                ASSERT_EQ(cmp(nullptr, r.pos, r.neg, 0), 0);
                EXPECT_EQ(fold(f, r.neg), 0u);
                EXPECT_EQ(fold(f, r.pos), 0u);
                // As a one-cell key too.
                dop_data* keys[2][1] = {{r.pos}, {r.neg}};
                int32_t code = 0;
                EXPECT_EQ(hc_calc_fold_value(nullptr, 1, keys[0], &f, &code),
                          hc_calc_fold_value(nullptr, 1, keys[1], &f, &code));
            }
}

// NaNs of any sign and payload, quiet or signalling: the comparator calls
// them all equal (and above every number), so the single-value fold of the
// type gives each the fold of the quiet NaN (0x7FC00000 for REAL, high word +
// low word 0x7FF80000 for DOUBLE), under every setting, alone and as a
// one-cell key; the infinities keep the folds of their own bits.
TEST_F(HcSelect, NansThatCompareEqualFoldAlike)
{
    // Both signs, quiet and signalling, with smallest and largest payloads. Folding the raw bits
    // would split them: all ones as a DOUBLE would give 0xFFFFFFFF + 0xFFFFFFFF = 0xFFFFFFFE
    // instead of 0x7FF80000.
    const uint32_t real_nans[] = {0x7FC00000u, 0xFFC00000u, 0x7F800001u, 0x7FA00000u,
                                  0x7FC00001u, 0x7FFFFFFFu, 0xFFFFFFFFu, 0xFF800001u};
    const uint64_t double_nans[] = {0x7FF8000000000000ull, 0xFFF8000000000000ull, 0x7FF0000000000001ull,
                                    0x7FF4000000000000ull, 0x7FF8000000000001ull, 0x7FFFFFFFFFFFFFFFull,
                                    0xFFFFFFFFFFFFFFFFull, 0xFFF0000000000001ull};
    struct Row {
        const char* what;
        uint16_t type;
        dop_data cell;
        uint32_t want;
        bool nan;
    };
    std::vector<Row> rows;
    for (uint32_t b : real_nans) {
        Row r{"REAL NaN", NTYPE_REAL, {}, 0x7FC00000u, true};
        r.cell.f.status = DOP_VALUE;
        // The bits are copied as bytes, because a floating-point assignment or conversion can turn
        // a signalling NaN into a quiet one.
        std::memcpy(&r.cell.f.v, &b, 4);
        rows.push_back(r);
    }
    for (uint64_t b : double_nans) {
        Row r{"DOUBLE NaN", NTYPE_DOUBLE, {}, 0x7FF80000u, true};
        r.cell.d.status = DOP_VALUE;
        std::memcpy(&r.cell.d.v, &b, 8);
        rows.push_back(r);
    }
    // Infinities have the same exponent bits as NaNs, so these rows catch a NaN test that looks at
    // the exponent alone.
    Row rinf{"REAL -inf", NTYPE_REAL, {}, 0xFF800000u, false};
    rinf.cell.f = {DOP_VALUE, -INFINITY};
    rows.push_back(rinf);
    Row dinf{"DOUBLE +inf", NTYPE_DOUBLE, {}, 0x7FF00000u, false};
    dinf.cell.d = {DOP_VALUE, INFINITY};
    rows.push_back(dinf);

    for (uint8_t sw : {0, 1})
        for (int32_t word10 : {0, 1}) {
            global_dta_var.fnv_fold = sw;
            global_dta_var.double_fold_alt = word10;
            for (Row& r : rows) {
                SCOPED_TRACE(std::string(r.what) + " switch " + std::to_string(sw) + " word 10 " +
                             std::to_string(word10));
                const dta_cmp_fn cmp = hc_get_cmp_fun(r.type);
                hc_fold_fn f = hc_get_fold_fun(r.type);
                ASSERT_NE(cmp, nullptr);
                ASSERT_NE(f, nullptr);
                // Relies on the order of filling: REAL NaNs first, then the DOUBLE NaNs starting
                // at index 8. New rows must go after these two blocks, or the reference cell
                // changes.
                const Row& first = r.type == NTYPE_REAL ? rows.front() : rows[std::size(real_nans)];
                EXPECT_EQ(cmp(nullptr, &r.cell, &first.cell, 0), r.nan ? 0 : -1) << "the comparator's view";
                EXPECT_EQ(fold(f, &r.cell), r.want);
                dop_data* key[1] = {&r.cell};
                int32_t code = 0;
                // A key of one cell starts from 0, so 0 * 4 + fold leaves the cell's fold
                // unchanged.
                EXPECT_EQ(hc_calc_fold_value(nullptr, 1, key, &f, &code), r.want);
                EXPECT_EQ(code, 0);
            }
        }
}

// ---- keys ----

dop_data int_cell(int32_t v, int32_t status = DOP_VALUE)
{
    dop_data c{};
    c.i.status = status;
    c.i.v = v;
    return c;
}

// Reports an error and still returns a nonzero number, so the key fold's 0 shows that the 99 was
// discarded.
uint32_t failing_fold(exec_env*, const dop_data*, int32_t* code)
{
    *code = -4321;
    return 99;
}

TEST(HcKey, FoldValueCombinesFourTimesPlusAndStopsAtMarkers)
{
    dop_data a = int_cell(5), b = int_cell(7), n = int_cell(9, DOP_NULL), lo = int_cell(3, DOP_LOWEST);
    const hc_fold_fn f[] = {hc_get_l4_fold, hc_get_l4_fold, hc_get_l4_fold};
    int32_t code = 1;
    // With no cells the arrays are not touched, hence the null pointers. The code goes from 1 to
    // 0, so success is written and not assumed.
    EXPECT_EQ(hc_calc_fold_value(nullptr, 0, nullptr, nullptr, &code), 0u);
    EXPECT_EQ(code, 0);
    dop_data* k2[] = {&a, &b};
    // Each step multiplies the running value by four and adds the next fold: 5 * 4 + 7 = 27. Cell
    // order therefore matters.
    EXPECT_EQ(hc_calc_fold_value(nullptr, 2, k2, f, &code), 27u);
    dop_data* k3[] = {&a, &n, &lo};
    // The NULL adds 0 but still takes its place: (5 * 4 + 0) * 4 + 3 = 83.
    EXPECT_EQ(hc_calc_fold_value(nullptr, 3, k3, f, &code), 5u * 16 + 0 * 4 + 3) << "status 3 folds its value";
    dop_data big = int_cell(-1);
    dop_data* kb[] = {&big, &big, &big};
    // Three cells weigh 16, 4 and 1, together 21, so three times -1 gives -21, which is 0xFFFFFFEB
    // in 32 bits.
    EXPECT_EQ(hc_calc_fold_value(nullptr, 3, kb, f, &code), 0xFFFFFFFFu * 21u) << "modulo 2^32";
    for (int32_t marker : {DOP_MIN_BOUND, DOP_MAX_BOUND}) {
        dop_data m = int_cell(1, marker);
        dop_data* km[] = {&a, &m};
        code = 0;
        EXPECT_EQ(hc_calc_fold_value(nullptr, 2, km, f, &code), 0u);
        EXPECT_EQ(code, -2731) << "the first cell folded, the marker still stops the key";
    }
    const hc_fold_fn ff[] = {hc_get_l4_fold, failing_fold};
    EXPECT_EQ(hc_calc_fold_value(nullptr, 2, k2, ff, &code), 0u);
    EXPECT_EQ(code, -4321);
}

// Results are -1, 0 or 1, plus 2 when a NULL prevents an answer. Code that treats any nonzero
// result as an ordering would misread the 2.
TEST(HcKey, KeyComparisons)
{
    // The two NULLs carry different value fields, 0 and 4, so they can be equal only if those
    // fields are ignored.
    dop_data null1 = int_cell(0, DOP_NULL), null2 = int_cell(4, DOP_NULL), five = int_cell(5), six = int_cell(6);
    const dta_cmp_fn cmps[] = {dta_cmp_int, dta_cmp_int};
    dop_data* a[] = {&null1, &five};
    dop_data* b[] = {&null2, &five};
    exec_env env{};
    EXPECT_EQ(hc_data_cmp_null_equ(&env, 2, a, b, cmps), 0) << "(NULL, 5) = (NULL, 5) when NULLs are equal";
    EXPECT_EQ(hc_data_cmp(&env, 2, a, b, cmps), 2) << "never equal otherwise";
    EXPECT_EQ(hc_data_cmp(&env, 0, a, b, cmps), 0);
    dop_data* c[] = {&five, &six};
    dop_data* d[] = {&five, &five};
    dop_data* e[] = {&six, &null1};
    EXPECT_EQ(hc_data_cmp(&env, 2, c, d, cmps), 1);
    EXPECT_EQ(hc_data_cmp(&env, 2, d, c, cmps), -1);
    EXPECT_EQ(hc_data_cmp(&env, 2, d, e, cmps), -1) << "the first part decides before the NULL is seen";
    EXPECT_EQ(hc_data_cmp_null_equ(&env, 2, a, c, cmps), 2) << "one NULL";
    EXPECT_EQ(hc_data_cmp_null_equ(&env, 2, c, d, cmps), 1);

    // Items: key cells at listed offsets of their cell areas.
    std::vector<dop_data> area_a(4), area_b(4);
    area_a[1] = five, area_a[3] = six;
    area_b[1] = five, area_b[3] = null1;
    hc_item ia{0, 0, reinterpret_cast<uint8_t*>(area_a.data())};
    hc_item ib{0xF0, 0, reinterpret_cast<uint8_t*>(area_b.data())};
    // Byte offsets from the start of a cell area. Starting at index 1 selects cells 1 and 3, which
    // the two areas fill; entry 0 points at an empty cell and would expose a wrong start.
    const uint16_t offs[] = {0, static_cast<uint16_t>(sizeof(dop_data)), static_cast<uint16_t>(3 * sizeof(dop_data))};
    dop_data* keys[] = {&five, &six};
    // The arguments 1, 2 are the first offset and the number of parts: cells 1 and 3 of ia hold 5
    // and 6, matching keys[0] and keys[1]. The item side skips to the start index while the key
    // side begins at 0.
    EXPECT_EQ(hc_mini_item_cmp_for_key(&env, &ia, 1, 2, offs, keys, cmps), 0);
    EXPECT_EQ(hc_mini_item_cmp_for_key(&env, &ib, 1, 2, offs, keys, cmps), 2);
    dop_data* keys2[] = {&six};
    EXPECT_EQ(hc_mini_item_cmp_for_key(&env, &ia, 1, 1, offs, keys2, cmps), -1);
    EXPECT_EQ(hc_item_item_cmp_for_key(&env, &ia, &ia, 2, 1, offs, cmps), 0);
    EXPECT_EQ(hc_item_item_cmp_for_key(&env, &ia, &ib, 2, 1, offs, cmps), 2);
    // This function takes no start index, so the offset array itself is advanced by one.
    EXPECT_EQ(hc_item_mini_cmp_mini(&env, &ia, &ib, 2, offs + 1, cmps), 1) << "no NULL test: NULL sorts first";
    EXPECT_EQ(hc_item_mini_cmp_mini(&env, &ib, &ia, 2, offs + 1, cmps), -1);
    EXPECT_EQ(hc_item_is_probed(&ia), 0);
    EXPECT_EQ(hc_item_is_probed(&ib), 1);
    // Each value leaves at least one of bits 4 to 7 clear, so an item counts as probed only when
    // all four are set. The other bits do not matter, as the all-ones head below shows.
    for (uint32_t head : {0x70u, 0xE0u, 0x0Fu}) {
        ib.head = head;
        EXPECT_EQ(hc_item_is_probed(&ib), 0) << head;
    }
    ib.head = 0xFFFFFFFFu;
    EXPECT_EQ(hc_item_is_probed(&ib), 1);
}

// The size of each cell is its status, any padding, and the value: 4 + 4 for the 32-bit kinds, and
// 8 + 8 where the value is aligned to eight.
TEST(HcKey, CellCopies)
{
    struct {
        void (*put)(exec_env*, dop_data*, const dop_data*);
        size_t size;
    } puts[] = {{hc_put_int, 8}, {hc_put_float, 8}, {hc_put_int64, 16}, {hc_put_double, 16}, {hc_put_rowid, 24},
                {hc_put_dec, 36}};
    for (const auto& p : puts) {
        dop_data src, dst;
        // Different fill patterns make both errors visible: a short copy leaves 0xEE inside the
        // cell, a long one puts 0x3C on the byte just past it.
        std::memset(&src, 0x3C, sizeof src);
        std::memset(&dst, 0xEE, sizeof dst);
        p.put(nullptr, &dst, &src);
        EXPECT_EQ(std::memcmp(&dst, &src, p.size), 0) << p.size;
        EXPECT_EQ(reinterpret_cast<uint8_t*>(&dst)[p.size], 0xEE) << "nothing past the cell, " << p.size;
    }
    dop_data src = int_cell(-3, DOP_NULL), dst{};
    // Unlike the plain copies, the widening put writes DOP_VALUE itself. A NULL source arrives as
    // the value -3, so a caller has to deal with NULL beforehand.
    hc_int_put_int64(nullptr, &dst, &src);
    EXPECT_EQ(dst.l.status, DOP_VALUE);
    EXPECT_EQ(dst.l.v, -3);
}

// ---- single-value LOB folds ----

class HcLob : public dtatest::DtaTest {
  protected:
    void SetUp() override
    {
        DtaTest::SetUp();
        install(host.hooks());
    }
    // Stores data in the host and folds a cell that holds what the host returned for it, not the
    // data. Every call adds another LOB. The code starts at 1, so a successful fold has to set it
    // to 0.
    uint32_t lob(hc_fold_fn f, const std::string& data, int32_t want_code = 0)
    {
        StrCell c(host.add(data));
        int32_t code = 1;
        const uint32_t h = f(&env, &c.c, &code);
        EXPECT_EQ(code, want_code);
        return h;
    }
    LobHost host;
    FoldMem mem;
};

// Parallel to kLobNames and to the order of the expected values: cs, ncs, then the two FNV folds.
// Tests index both arrays with one i, and i >= 2 means FNV.
const hc_fold_fn kLob[] = {hc_get_lob_cs_fold, hc_get_lob_ncs_fold, hc_get_lob_cs_fold_fnv1a,
                           hc_get_lob_ncs_fold_fnv1a};
const char* const kLobNames[] = {"hc_get_lob_cs_fold", "hc_get_lob_ncs_fold", "hc_get_lob_cs_fold_fnv1a",
                                 "hc_get_lob_ncs_fold_fnv1a"};

TEST_F(HcLob, FoldsTheBytesReadUntrimmed)
{
    auto core = [](const std::string& s, bool ncs) {
        const auto* b = reinterpret_cast<const uint8_t*>(s.data());
        const auto n = static_cast<uint32_t>(s.size());
        return ncs ? hc_get_varlen_fold_ncs_low(b, n) : hc_get_varlen_fold_cs_low(b, n);
    };
    auto fnv = [](const std::string& s, bool ncs) {
        uint32_t h = 0;
        // Raises case as the ncs core does, by taking 0x20 off every byte above 0x60. Starting
        // from 0 makes the first step simply byte * P.
        for (unsigned char ch : s) h = (h ^ (ncs && ch > 0x60 ? ch - 0x20u : ch)) * P;
        return h;
    };
    struct {
        std::string data;
        uint32_t cs, ncs, cs_fnv, ncs_fnv;
    } cases[] = {
        {"a", 97, 65, 97, 65},
        {"ab", 0x6261, 0x4241, 0x6261, 0x4241},
        {"ab  ", core("ab  ", false), core("ab  ", true), fnv("ab  ", false), fnv("ab  ", true)},
        {" ", 32, 32, 32, 32},
        {"abc", 49572422u, 38198726u, 0xA6B4DA20u, 0xE8EF8D80u},
    };
    EXPECT_NE(cases[2].cs, 25185u) << "the single-value LOB fold keeps the blanks the batch fold trims";
    for (const auto& c : cases) {
        const uint32_t want[] = {c.cs, c.ncs, c.cs_fnv, c.ncs_fnv};
        for (int i = 0; i < 4; i++) EXPECT_EQ(lob(kLob[i], c.data), want[i]) << kLobNames[i] << " '" << c.data << "'";
    }
    // An empty LOB: no open, no read.
    host.opens = host.reads = 0;
    // The counters were just cleared, so a zero sum afterwards proves that an empty LOB is settled
    // without going to the host.
    for (hc_fold_fn f : kLob) EXPECT_EQ(lob(f, ""), 0u);
    EXPECT_EQ(host.opens + host.reads, 0u);
    StrCell null("L0", 0, DOP_NULL);
    int32_t code = 1;
    for (hc_fold_fn f : kLob) EXPECT_EQ(f(&env, &null.c, &code), 0u);
    EXPECT_EQ(code, 0);
    // Each scratch buffer taken during the test has to be given back, on the empty and NULL paths
    // as well.
    EXPECT_EQ(mem.scratch_frees, mem.scratch_allocs);
}

TEST_F(HcLob, ReadsAtMost32767BytesIntoABufferOfTheLengthPlusOne)
{
    std::string a(40000, 'x');
    for (size_t i = 0; i < a.size(); i++) a[i] = static_cast<char>('A' + i % 26);
    std::string b = a;
    // Index 32767 is the first byte beyond the limit, so changing it must not show. Index 32766,
    // changed in c, is the last byte read.
    b[32767] = '!';
    std::string c = a;
    c[32766] = '!';
    for (int i = 0; i < 4; i++) {
        host.caps.clear();
        EXPECT_EQ(lob(kLob[i], a), lob(kLob[i], b)) << kLobNames[i];
        EXPECT_EQ(mem.last_scratch, 32768u);
        // Checked for FNV only: it takes in every byte, and multiplying by an odd number loses
        // nothing, so one changed byte is bound to change the result. The other cores are not held
        // to that.
        if (i >= 2) EXPECT_NE(lob(kLob[i], a), lob(kLob[i], c)) << kLobNames[i];
        EXPECT_EQ(host.caps[0], 32767u);
    }
    lob(hc_get_lob_cs_fold, "12345");
    EXPECT_EQ(mem.last_scratch, 6u);
    EXPECT_EQ(host.caps.back(), 5u);
}

TEST_F(HcLob, FailuresLeaveZeroAndTheirCode)
{
    for (int i = 0; i < 4; i++) {
        // The error stack is emptied for each fold, so the name found on top below belongs to this
        // fold and not to the one before.
        zverr_stk_clear(&env);
        host.open_status = -2222;
        EXPECT_EQ(lob(kLob[i], "data", -2222), 0u);
        EXPECT_EQ(top_name(), kLobNames[i]);
        host.open_status = 0;
        // The read counter keeps running across calls, so the failure is set relative to it: the
        // next read fails, however many came before.
        host.fail_read_at = host.reads + 1;
        EXPECT_EQ(lob(kLob[i], "data", host.fail_code), 0u);
        host.fail_read_at = 0;
        host.over_report = 1;
        EXPECT_EQ(lob(kLob[i], "data", -543), 0u) << "more bytes than the buffer holds";
        host.over_report = 0;
        // Scratch, heap and memory object failures are each armed one count ahead in turn, and all
        // must end in the same -503 with fold 0.
        mem.fail_scratch_at = mem.scratch_allocs + 1;
        EXPECT_EQ(lob(kLob[i], "data", -503), 0u);
        mem.fail_heap_at = mem.heaps + 1;
        EXPECT_EQ(lob(kLob[i], "data", -503), 0u);
        mem.fail_memobj_at = mem.memobjs + 1;
        EXPECT_EQ(lob(kLob[i], "data", -503), 0u);
        EXPECT_EQ(top_code(), -503);
    }
    // A failing LOB fold stops the key fold with its code.
    dop_data one = int_cell(1);
    StrCell l(host.add("zzz"));
    // The integer cell folds without trouble before the LOB fails, so the 0 shows that a partial
    // key value is not handed back.
    dop_data* cells[] = {&one, &l.c};
    const hc_fold_fn folds[] = {hc_get_l4_fold, hc_get_lob_cs_fold};
    host.open_status = -2222;
    int32_t code = 0;
    EXPECT_EQ(hc_calc_fold_value(&env, 2, cells, folds, &code), 0u);
    EXPECT_EQ(code, -2222);
}

// The same base fixture without the installed host, so the LOB folds meet empty hook slots.
class HcLobNoHost : public dtatest::DtaTest {};

TEST_F(HcLobNoHost, EmptyHookSlotsAreAnInternalErrorNotACrash)
{
    StrCell c("L0");
    for (hc_fold_fn f : kLob) {
        int32_t code = 0;
        EXPECT_EQ(f(&env, &c.c, &code), 0u);
        EXPECT_EQ(code, -543);
    }
}

} // namespace rvi_t_hc_fold_test
