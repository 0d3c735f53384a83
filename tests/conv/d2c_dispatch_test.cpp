// The single-value dispatcher toward the application: the shape of its table and the order
// of its checks.

#include "conv/d2c_text.h"
#include "conv/dtype2ctype.h"
#include "rvi/rvi_module.h"

#include "d2c_test_util.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace rvi_t_d2c_dispatch_test { // own names: the test programs are unity builds

using namespace d2ctest;

namespace {

// Both ends are included: span(0, 12) gives 13 numbers, and a above b gives none.
std::vector<int> span(int a, int b)
{
    std::vector<int> v;
    for (int i = a; i <= b; ++i)
        v.push_back(i);
    return v;
}

// Takes its left side by value, so it can be appended to and handed on; this lets the table below
// chain several spans and single numbers.
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The table as the dispatch rules give it: per class the source stem, the C types served,
// the cells that break the stem rule and the member of the default C type (30).
std::map<std::pair<int, int>, std::string> expected_cells()
{
    // The index is the C type's number. Entry 30, the default type, is null because its member
    // cannot be built from a stem. So 30 must not be listed among a row's ctypes without an
    // exception, or a null pointer would be added to a string.
    static const char* const kTarget[35] = {
        "cnchr",  "cssint", "cusint", "csint", "cuint", "cfloat", "cdoub", "cbit",   "cstint",
        "cutint", "csbint", "cubint", "cbin",  "cdate", "ctm",    "ctmsp", "cnum",   "civY",
        "civM",   "civD",   "civH",   "civMI", "civS",  "civYM",  "civDH", "civDMI", "civDS",
        "civHMI", "civHS",  "civMIS", nullptr, "ccls",  "crec",   "carr",  "csarr"};
    struct Row {
        int cls;
        const char* stem;
        std::vector<int> ctypes;
        // Holds full member names by C type. It is consulted just for numbers that are also in
        // ctypes, so an exception for an unlisted C type adds no cell.
        std::map<int, std::string> exceptions;
        // Null means that the class has no cell for C type 30, as with the intervals.
        const char* dflt;
    };
    // C types 0 to 12 and 16 to 22, twenty in all; the date, time and timestamp structures 13 to
    // 15 are not served from numbers.
    const std::vector<int> numbers = span(0, 12) + span(16, 22);
    // A stem may serve more than one class, as dtint does for 5 and 13. For class 14, C type 13
    // follows the rule and gives rvi_ddate2cdate, while 15 is an exception and names
    // rvi_ddt2ctmsp. Class 4 has no row, so all of its cells must be empty.
    const std::vector<Row> rows = {
        {0, "dchr", span(0, 29), {}, "rvi_dchr2cnchr"},
        {1, "dchr", span(0, 29), {}, "rvi_dchr2cnchr"},
        {2, "dchr", span(0, 29), {}, "rvi_dchr2cnchr"},
        {19, "dchr", span(0, 29), {}, "rvi_dchr2cnchr"},
        {3, "dbit", span(0, 12) + span(16, 16), {}, "rvi_dbit2cbit"},
        {5, "dtint", numbers, {}, "rvi_dtint2cstint"},
        {6, "dsint", numbers, {}, "rvi_dsint2cssint"},
        {7, "dint", numbers, {}, "rvi_dint2csint"},
        {8, "dbint", numbers, {}, "rvi_dbint2csbint"},
        {9, "ddec", numbers, {}, "rvi_ddec2cnchr"},
        {10, "dfloat", numbers, {}, "rvi_dfloat2cfloat"},
        {11, "ddoub", numbers, {}, "rvi_ddoub2cdoub"},
        {12, "dbin", {0, 12, 31, 33}, {{31, "rvi_dblob2ccls"}, {33, "rvi_dblob2ccls"}}, "rvi_dbin2cbin"},
        {13, "dtint", span(1, 4) + span(7, 11), {}, "rvi_dtint2csint"},
        {14, "ddate", {0, 12, 13, 15}, {{15, "rvi_ddt2ctmsp"}}, "rvi_ddate2cdate"},
        {15, "dtm", {0, 12, 14, 15}, {{15, "rvi_ddt2ctmsp"}}, "rvi_dtm2ctm"},
        {16, "ddt", {0, 12, 13, 14, 15}, {}, "rvi_ddt2ctmsp"},
        {17, "dbin", {0, 10, 11, 12}, {}, "rvi_dbin2cbin"},
        {18, "dbin", {0, 12}, {}, "rvi_dbin2cbin"},
        {20, "divYM", span(0, 12) + std::vector<int>{16, 17, 18, 23}, {}, nullptr},
        {21, "divDT", span(0, 12) + std::vector<int>{16} + span(19, 22) + span(24, 29), {}, nullptr},
        {22, "dtmtz", {0}, {}, "rvi_dtmtz2cnchr"},
        {23, "dtstz", {0, 15}, {}, "rvi_dtstz2cnchr"},
        {24, "dcls", {12, 31, 33}, {{31, "rvi_dcls2ccls"}, {33, "rvi_dcls2ccls"}}, nullptr},
        {25, "drec", {32}, {}, nullptr},
        {26, "darr", {12, 33}, {{12, "rvi_dcls2cbin"}}, nullptr},
        {27, "dsarr", {34}, {}, nullptr},
        {28, "drd", {0, 3, 4, 10, 11, 12}, {}, nullptr},
    };
    std::map<std::pair<int, int>, std::string> cells;
    for (const Row& r : rows) {
        for (int c : r.ctypes) {
            auto e = r.exceptions.find(c);
            // Assigning by key means that a class and C type listed twice count as one cell, which
            // the total checked in the test would then reveal.
            cells[{r.cls, c}] =
                e != r.exceptions.end() ? e->second : std::string("rvi_") + r.stem + "2" + kTarget[c];
        }
        if (r.dflt != nullptr)
            cells[{r.cls, 30}] = r.dflt;
    }
    return cells;
}

TEST(D2cMap, EveryCellHoldsItsMemberOrWaitsForIt)
{
    const auto cells = expected_cells();
    // Guards the list above before the map is judged by it. Four character classes have 30 C types
    // and a default, 124 cells; seven number classes have 20 and a default, 147; the other classes
    // add 113.
    ASSERT_EQ(cells.size(), 384u);

    // A filled cell must hold the member its name says; a member the library already exports
    // must be in every cell that names it (a member built but not wired would show here).
    std::set<std::string> wired;
    for (int k = 0; k < CONV_CLASS_COLS; ++k) {
        for (int c = 0; c < CONV_CTYPE_ROWS; ++c) {
            // The map is one flat array with the C types of a class side by side, so the class is
            // multiplied by the number of C types. Class 3 starts at entry 3 * CONV_CTYPE_ROWS.
            const d2c_conv_fn fn = d2c_map[k * CONV_CTYPE_ROWS + c];
            auto e = cells.find({k, c});
            // A combination that the rules do not name must be null, so a stray entry shows as
            // well as a missing one.
            if (e == cells.end()) {
                EXPECT_EQ(fn, nullptr) << "class " << k << " C type " << c << " has no member";
                continue;
            }
            // Looks the member up by its plain name among the symbols the process exports. It
            // gives null for a member that does not exist, and the cell must then be null too. A
            // member thus has to be exported under exactly this name for its filled cell to pass.
            void* sym = dlsym(RTLD_DEFAULT, e->second.c_str());
            EXPECT_EQ(reinterpret_cast<void*>(fn), sym)
                << "class " << k << " C type " << c << ": " << e->second;
            if (fn != nullptr)
                wired.insert(e->second);
        }
    }
    // What this road delivers today: every character and typed value as text, and the
    // defaults that keep their form.
    const std::set<std::string> now = {
        "rvi_dchr2cnchr",  "rvi_dbit2cnchr",  "rvi_dtint2cnchr",  "rvi_dsint2cnchr", "rvi_dint2cnchr",
        "rvi_dbint2cnchr", "rvi_ddec2cnchr",  "rvi_dfloat2cnchr", "rvi_ddoub2cnchr", "rvi_dbin2cnchr",
        "rvi_ddate2cnchr", "rvi_dtm2cnchr",   "rvi_ddt2cnchr",    "rvi_dtmtz2cnchr", "rvi_dtstz2cnchr",
        "rvi_divYM2cnchr", "rvi_divDT2cnchr", "rvi_drd2cnchr",    "rvi_dint2csint",  "rvi_dbint2csbint",
        "rvi_ddoub2cdoub"};
    // The comparison above would also hold for a member that is neither built nor wired, since
    // null equals null. This loop demands that the listed ones are really there; further members
    // may be wired without being listed.
    for (const std::string& m : now)
        EXPECT_EQ(wired.count(m), 1u) << m;
}

// ---------------------------------------------------------------- checks, in order

struct CheckRow {
    dtype_info dt;
    std::string src;
    int16_t ctype;
    // May be negative, to show at which point the capacity is checked.
    int64_t cap;
    int32_t rc;
    const char* why;
};

// Rows with two faults at once fix the order. C type 1001 with capacity -1 is refused for its
// type, a BFILE column with capacity -1 for the capacity, and blank text toward C type 31 for its
// characters although that cell is empty.
TEST(D2cDispatch, ChecksComeInTheirOrder)
{
    const dtype_info vchr = dtype(DT_VARCHAR, 32);
    // The same type code as vchr; the 6 in the third argument is what makes it a BFILE column,
    // which C type 3 may not be asked of.
    const dtype_info bfile = dtype(DT_VARCHAR, 512, 6);
    // The default type is refused for an interval and a ROWID, whose classes have no cell 30. Type
    // codes 29 and -1 lead to no class at all and must be turned away before the map is indexed
    // with them.
    const CheckRow rows[] = {
        {vchr, "abc", 1001, 10, RVI_ERR_TYPE_NOT_CONVERTIBLE,
         "UTF-16 text is set up by the caller, not asked for"},
        {vchr, "abc", 1003, 10, RVI_ERR_TYPE_NOT_CONVERTIBLE, "unterminated text likewise"},
        {vchr, "abc", 999, 10, RVI_ERR_TYPE_NOT_CONVERTIBLE, "a LOB locator"},
        {vchr, "abc", 1000, 10, RVI_ERR_TYPE_NOT_CONVERTIBLE, "a handle"},
        {vchr, "abc", 1001, -1, RVI_ERR_TYPE_NOT_CONVERTIBLE, "the C type is checked before the capacity"},
        {vchr, "abc", 0, -1, RVI_ERR_STRING_LENGTH, "a negative capacity"},
        {bfile, "D:f", 3, -1, RVI_ERR_STRING_LENGTH, "the capacity before the BFILE column"},
        {bfile, "D:f", 3, 10, RVI_ERR_TYPE_NOT_CONVERTIBLE, "a BFILE column only goes to text or a handle"},
        {vchr, "   ", 3, 10, RVI_ERR_ILLEGAL_CHARACTER, "blank text toward a number"},
        {vchr, "", 3, 10, RVI_ERR_ILLEGAL_CHARACTER, "empty text toward a number"},
        {dtype(DT_CLOB), "  ", 13, 10, RVI_ERR_ILLEGAL_CHARACTER, "TEXT is character text too"},
        {vchr, "   ", 31, 10, RVI_ERR_ILLEGAL_CHARACTER,
         "blank text is refused before the table is looked at"},
        {vchr, "1", 31, 10, RVI_ERR_TYPE_NOT_CONVERTIBLE, "no cell"},
        {vchr, "1", 1002, 10, RVI_ERR_TYPE_NOT_CONVERTIBLE, "a BFILE handle from a plain VARCHAR"},
        {dtype(DT_INTERVAL_YM, 12, 0x100), std::string(12, '\0'), 30, 64, RVI_ERR_TYPE_NOT_CONVERTIBLE,
         "an interval has no default C type"},
        {dtype(DT_ROWID, 12), std::string(12, '\0'), 30, 64, RVI_ERR_TYPE_NOT_CONVERTIBLE, "nor a ROWID"},
        {dtype(4), "", 0, 10, RVI_ERR_TYPE_NOT_CONVERTIBLE, "class 4 has an empty row"},
        {dtype(29), "x", 0, 10, RVI_ERR_TYPE_NOT_CONVERTIBLE, "a type without a class"},
        {dtype(-1), "x", 0, 10, RVI_ERR_TYPE_NOT_CONVERTIBLE, "a negative type code"},
        {dtype(DT_INT, 4), "ab", 3, 4, RVI_ERR_CONVERT_FAILURE, "an INTEGER shorter than 4 bytes"},
    };
    for (const CheckRow& r : rows) {
        Ctx ctx;
        Res res = convert(r.dt, bytes(r.src), r.ctype, r.cap, &ctx.z);
        EXPECT_EQ(res.rc, r.rc) << r.why;
        // The two-byte INTEGER is the one row whose checks all pass, so its error comes from the
        // converter itself.
        if (r.rc != RVI_ERR_CONVERT_FAILURE) {
            // Refused by a check: no converter ran, so the outputs were not even cleared.
            EXPECT_EQ(res.consumed, 0xDEADBEEFu) << r.why;
            // A mark that no real length can equal, like 0xDEADBEEF for consumed; finding it
            // afterwards shows that the call returned before it touched the outputs.
            EXPECT_EQ(res.needed, -77) << r.why;
        } else {
            EXPECT_EQ(res.needed, 0) << r.why << ": the outputs are cleared before a converter runs";
        }
    }
}

// The counterpart of the blank rows above: the refusal depends on the target. Toward text, three
// blanks are a value like any other and arrive with their terminator.
TEST(D2cDispatch, BlankTextStillGoesToTextAndBinary)
{
    Ctx ctx;
    std::vector<uint8_t> out;
    Res r = convert(dtype(DT_VARCHAR, 32), bytes("   "), 0, 8, &ctx.z, &out);
    EXPECT_EQ(r.rc, RVI_WARN_SUCCESS);
    EXPECT_EQ(prefix(out, 4), bytes(std::string("   \0", 4)));
    EXPECT_EQ(r.needed, 3);
    // Asserts just that the blank check lets these two targets pass. What the call then answers is
    // left open, since it depends on whether the cell is filled.
    for (int16_t c : {12, 30})
        EXPECT_NE(convert(dtype(DT_VARCHAR, 32), bytes("   "), c, 8, &ctx.z).rc, RVI_ERR_ILLEGAL_CHARACTER)
            << c;
}

// Each call leaves out one argument and keeps the others valid, so the code can come from that
// argument alone.
TEST(D2cDispatch, MissingArgumentsAreRefused)
{
    Ctx ctx;
    const dtype_info dt = dtype(DT_VARCHAR, 32);
    char buf[8];
    uint32_t consumed = 0;
    int64_t stored = 0;
    int64_t needed = 0;
    EXPECT_EQ(rvi_dtype2ctype(nullptr, "a", 1, 0, buf, 8, &ctx.z, &consumed, &stored, &needed),
              RVI_ERR_NULL_POINTER);
    EXPECT_EQ(rvi_dtype2ctype(&dt, "a", 1, 0, buf, 8, nullptr, &consumed, &stored, &needed),
              RVI_ERR_NULL_POINTER);
    EXPECT_EQ(rvi_dtype2ctype(&dt, "a", 1, 0, buf, 8, &ctx.z, nullptr, &stored, &needed),
              RVI_ERR_NULL_POINTER);
    EXPECT_EQ(rvi_dtype2ctype(&dt, "a", 1, 0, buf, 8, &ctx.z, &consumed, nullptr, &needed),
              RVI_ERR_NULL_POINTER);
    EXPECT_EQ(rvi_dtype2ctype(&dt, "a", 1, 0, buf, 8, &ctx.z, &consumed, &stored, nullptr),
              RVI_ERR_NULL_POINTER);
    EXPECT_EQ(rvi_dtype2ctype(&dt, nullptr, 1, 0, buf, 8, &ctx.z, &consumed, &stored, &needed),
              RVI_ERR_NULL_POINTER);
    // Works on a copy, so that ctx.z keeps its conversion settings for the last call, which has to
    // succeed.
    rvi_zone_info no_codes = ctx.z;
    no_codes.cnvt = nullptr;
    EXPECT_EQ(rvi_dtype2ctype(&dt, "a", 1, 0, buf, 8, &no_codes, &consumed, &stored, &needed),
              RVI_ERR_NULL_POINTER);
    // An empty value may come without bytes.
    EXPECT_EQ(rvi_dtype2ctype(&dt, nullptr, 0, 0, buf, 8, &ctx.z, &consumed, &stored, &needed),
              RVI_WARN_SUCCESS);
    // A null source is accepted once its length is 0, and the terminator is written all the same.
    EXPECT_EQ(buf[0], '\0');
}

// DEC2DOUB is a module setting: restored whatever the test does.
class Dec2Doub : public ::testing::Test {
  protected:
    // The setting outlives a test, so the value found here is put back in TearDown, which
    // googletest also runs after a fatal failure in the test body.
    void SetUp() override { saved_ = rvi_mdl_get_dec2doub(); }
    void TearDown() override { rvi_mdl_set_dec2doub(saved_); }
    uint8_t saved_ = 0;
};

// Varies the setting and the column's precision in turn: the default type leaves the text road
// when the setting is 1 and precision and scale are both 0.
TEST_F(Dec2Doub, ADecWithoutPrecisionTakesTheDoubleRoadForTheDefaultType)
{
    Ctx ctx;
    const std::vector<uint8_t> v = {0xC2, 0x02, 0x18, 0x2E}; // 123.45
    std::vector<uint8_t> out;

    rvi_mdl_set_dec2doub(0);
    Res r = convert(dtype(DT_DEC, 0, 0), v, 30, 16, &ctx.z, &out);
    EXPECT_EQ(r.rc, RVI_WARN_SUCCESS);
    EXPECT_EQ(prefix(out, 7), bytes(std::string("123.45\0", 7))) << "DEC2DOUB 0: text";

    rvi_mdl_set_dec2doub(1);
    // The setting is on here, but precision 10 and scale 2 keep the value on the text road.
    r = convert(dtype(DT_DEC, 10, 2), v, 30, 16, &ctx.z, &out);
    EXPECT_EQ(r.rc, RVI_WARN_SUCCESS);
    EXPECT_EQ(prefix(out, 7), bytes(std::string("123.45\0", 7))) << "a DEC with a precision stays text";

    // Without precision and scale the default type is the double's road: whatever C type 6
    // answers, the default type answers the same.
    std::vector<uint8_t> as_double;
    // C type 6 is the double. Its answer serves as the yardstick, so the test does not need to
    // know what the double road returns, just that code, length and all 16 bytes agree.
    Res d = convert(dtype(DT_DEC, 0, 0), v, 6, 16, &ctx.z, &as_double);
    r = convert(dtype(DT_DEC, 0, 0), v, 30, 16, &ctx.z, &out);
    EXPECT_EQ(r.rc, d.rc);
    EXPECT_EQ(r.needed, d.needed);
    EXPECT_EQ(out, as_double);
    // Without this the comparison would also pass if both calls had gone to text.
    EXPECT_NE(prefix(out, 7), bytes(std::string("123.45\0", 7))) << "not the text road";
}

TEST(D2cDispatch, BfileColumnAsText)
{
    // The id after the second colon is not delivered; a cut text is not reported.
    Ctx ctx;
    const dtype_info bfile = dtype(DT_VARCHAR, 512, 6);
    std::vector<uint8_t> out;
    // "LOGS:" has 5 bytes and "file.txt" 8, so 13 are delivered. needed and consumed stop there as
    // well: neither counts the second colon or the id.
    Res r = convert(bfile, bytes("LOGS:file.txt:0000000042"), 0, 32, &ctx.z, &out);
    EXPECT_EQ(r.rc, RVI_WARN_SUCCESS);
    EXPECT_EQ(prefix(out, 14), bytes(std::string("LOGS:file.txt\0", 14)));
    EXPECT_EQ(r.needed, 13);
    EXPECT_EQ(r.consumed, 13u);

    r = convert(bfile, bytes("LOGS:file.txt"), 0, 6, &ctx.z, &out);
    // An ordinary VARCHAR would answer with the truncation code here. For a BFILE column a cut
    // shows solely in needed, 13 against the 5 bytes that fit before the terminator.
    EXPECT_EQ(r.rc, RVI_WARN_SUCCESS) << "cut, not reported";
    EXPECT_EQ(out, bytes(std::string("LOGS:\0", 6)));
    EXPECT_EQ(r.needed, 13);
}

} // namespace

}  // namespace rvi_t_d2c_dispatch_test
