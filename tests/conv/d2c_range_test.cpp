// The row-range road toward the application: the table of row-range members, the dispatcher's
// pre-checks, the per-row status protocol, text and binary delivery over ranges, and the
// binary members of single values.

#include "calc/date_rec.h"
#include "calc/date_value.h"
#include "calc/dec_round.h"
#include "calc/dec_text.h"
#include "calc/dec_value.h"
#include "calc/interval_value.h"
#include "calc/rowid.h"
#include "conv/bfile_conv.h"
#include "conv/d2c_bin.h"
#include "conv/d2c_char.h"
#include "conv/d2c_range.h"
#include "conv/d2c_text.h"
#include "conv/dtype2ctype.h"

#include "d2c_range_util.h"
#include "d2c_test_util.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace rvi_t_d2c_range_test { // own names: the test programs are unity builds

using namespace d2ctest;
using namespace d2crange;

namespace {

// Checks the conversion of column rows into application arrays against three references: a
// hand-written map of the function table, bytes worked out by hand, and the single-value
// conversion of the same data. Most tests build a Col of batch elements, wrap the target arrays in
// a Range, call run() with a context, and then read the per-row status, indicator, lengths and
// consumed counts. The records raised for rows collect in the shared g_recs, so they must be read
// before another range is run. Conversion hooks and BFILE operations are also shared by the
// process, and the tests that install their own do so just before the runs that need them.
uint8_t dec2doub_on()
{
    return 1;
}

// Writes the record with the plain record writer, so unlike the rec lambda further down no column
// precision or scale takes part. The result is the single-value source for DEC cases.
std::vector<uint8_t> dec_rec(const char* text)
{
    xdec v;
    EXPECT_EQ(xdec_from_char(&v, text, static_cast<uint32_t>(strlen(text))), 0) << text;
    uint8_t rec[XDEC_REC_MAX];
    uint16_t n = 0;
    xdec_write_to_rec(&v, rec, &n);
    return std::vector<uint8_t>(rec, rec + n);
}

// ---------------------------------------------------------------- the table

std::vector<int> span(int a, int b)
{
    // Both ends are included, so span(16, 22) gives seven values; a start above the end gives an
    // empty list.
    std::vector<int> v;
    for (int i = a; i <= b; ++i)
        v.push_back(i);
    return v;
}

// The C types each class converts on the row-range road.
std::map<int, std::vector<int>> served()
{
    // A class or C type left out here must have a null cell in the table. Class 4, for example,
    // has no entry, so its whole row is expected to be null.
    std::map<int, std::vector<int>> m;
    for (int k : {0, 1, 2}) {
        m[k] = span(0, 30);
    }
    // Class 3 takes none of the interval targets 17 to 22 that classes 5 to 11 take.
    m[3] = span(0, 12);
    m[3].push_back(16);
    m[3].push_back(30);
    // Each of these seven classes has 21 cells: 0 to 12, then 16 to 22, then 30. The date/time
    // targets 13 to 15 and the interval targets from 23 on stay null.
    for (int k = 5; k <= 11; ++k) {
        m[k] = span(0, 12);
        for (int c : span(16, 22))
            m[k].push_back(c);
        m[k].push_back(30);
    }
    m[14] = {0, 12, 13, 15, 30};
    m[15] = {0, 12, 14, 15, 30};
    m[16] = {0, 12, 13, 14, 15, 30};
    // Class 17 has the two 64-bit integer targets 10 and 11, while class 18 has no integer target
    // at all.
    m[17] = {0, 10, 11, 12, 30};
    m[18] = {0, 12, 30};
    m[20] = span(0, 12);
    // Class 20 takes the interval targets 17, 18 and 23, and class 21 takes the others between 19
    // and 29. The two lists share no interval target, so a year-month value never reaches a
    // day-time structure or the reverse.
    for (int c : {16, 17, 18, 23})
        m[20].push_back(c);
    m[21] = span(0, 12);
    for (int c : {16, 19, 20, 21, 22, 24, 25, 26, 27, 28, 29})
        m[21].push_back(c);
    m[22] = {0, 30};
    m[23] = {0, 15, 30};
    m[28] = {0, 3, 4, 10, 11, 12};
    return m;
}

// The members built today, by cell.
std::map<std::pair<int, int>, std::string> built()
{
    // Order matters in this function: general loops fill whole groups first, and later assignments
    // overwrite the cells that have a member of their own. Cell {3, 3}, for example, is first
    // given rvi_dint2csint_ex and ends as rvi_dbit2csint_ex. A general assignment moved to the end
    // would undo the exceptions.
    std::map<std::pair<int, int>, std::string> b;
    for (int k : {0, 1, 2}) {
        b[{k, 0}] = b[{k, 30}] = "rvi_dchr2cnchr_ex";
        b[{k, 3}] = "rvi_dchr2csint_ex";
        b[{k, 12}] = "rvi_dchr2cbin_ex";
    }
    // The four classes share their text member, but each needs its own binary member because the
    // target widths differ by class.
    const std::map<int, std::string> bin32 = {
        {3, "rvi_dbit2cbin_ex"}, {5, "rvi_dtint2cbin_ex"}, {6, "rvi_dsint2cbin_ex"}, {7, "rvi_dint2cbin_ex"}};
    for (const auto& [k, name] : bin32) {
        b[{k, 0}] = "rvi_dint2cnchr_ex";
        b[{k, 3}] = "rvi_dint2csint_ex";
        b[{k, 12}] = name;
    }
    b[{7, 30}] = "rvi_dint2csint_ex";
    b[{8, 0}] = "rvi_dbint2cnchr_ex";
    b[{8, 10}] = b[{8, 30}] = "rvi_dbint2csbint_ex";
    b[{8, 12}] = "rvi_dbint2cbin_ex";
    // The default target 30 of DEC is text, whereas DOUBLE's default below is the double itself.
    b[{9, 0}] = b[{9, 30}] = "rvi_ddec2cnchr_ex";
    b[{10, 0}] = "rvi_dfloat2cnchr_ex";
    b[{10, 12}] = "rvi_dfloat2cbin_ex";
    b[{11, 0}] = "rvi_ddoub2cnchr_ex";
    b[{11, 6}] = b[{11, 30}] = "rvi_ddoub2cdoub_ex";
    b[{11, 12}] = "rvi_ddoub2cbin_ex";
    for (int k : {14, 15, 16, 22, 23})
        b[{k, 0}] = "rvi_ddate2cnchr_ex";
    // Classes 22 and 23 have text as their default target, while 14, 15 and 16 default to a
    // structure through the assignments that follow.
    b[{22, 30}] = b[{23, 30}] = "rvi_ddate2cnchr_ex";
    // Date/time and interval structures.
    b[{14, 12}] = b[{14, 13}] = b[{14, 30}] = b[{16, 13}] = "rvi_ddate2cdate_ex";
    b[{15, 12}] = b[{15, 14}] = b[{15, 30}] = b[{16, 14}] = "rvi_dtm2ctm_ex";
    b[{14, 15}] = b[{15, 15}] = b[{16, 12}] = b[{16, 15}] = b[{16, 30}] = b[{23, 15}] = "rvi_ddt2cdt_ex";
    // The suffixes stand in the order of C types 17 to 29 and are indexed by c - 17: type 17 gives
    // "Y", 22 gives "S" and 23 gives "YM". Reordering this array would change the expected names
    // of all interval cells.
    const char* const iv[13] = {"Y", "M", "D", "H", "MI", "S", "YM", "DH", "DMI", "DS", "HMI", "HS", "MIS"};
    for (int k : {0, 1, 2}) {
        b[{k, 13}] = "rvi_dchr2cdate_ex";
        b[{k, 14}] = "rvi_dchr2ctm_ex";
        b[{k, 15}] = "rvi_dchr2ctmsp_ex";
        for (int c = 17; c <= 29; ++c)
            b[{k, c}] = std::string("rvi_dchr2civ") + iv[c - 17] + "_ex";
    }
    // Classes 5, 6 and 7 share the "dint" stem, so one set of interval members serves all three.
    // The inner loop stops at 22 because a plain number can fill only an interval of one field.
    const std::map<int, std::string> num_stem = {{5, "dint"},   {6, "dint"},   {7, "dint"},  {8, "dbint"},
                                                 {9, "ddec"},   {10, "dfloat"}, {11, "ddoub"}};
    for (const auto& [k, stem] : num_stem)
        for (int c = 17; c <= 22; ++c)
            b[{k, c}] = "rvi_" + stem + "2civ" + iv[c - 17] + "_ex";
    for (int c : {17, 18, 23})
        b[{20, c}] = std::string("rvi_divYM2civ") + iv[c - 17] + "_ex";
    for (int c : {19, 20, 21, 22, 24, 25, 26, 27, 28, 29})
        b[{21, c}] = std::string("rvi_divDT2civ") + iv[c - 17] + "_ex";
    for (int k : {17, 18}) {
        b[{k, 0}] = "rvi_dbin2cnchr_ex";
        b[{k, 12}] = b[{k, 30}] = "rvi_dbin2cbin_ex";
    }
    b[{20, 0}] = "rvi_divYM2cnchr_ex";
    b[{20, 12}] = "rvi_divYM2cbin_ex";
    b[{21, 0}] = "rvi_divDT2cnchr_ex";
    b[{21, 12}] = "rvi_divDT2cbin_ex";
    b[{28, 0}] = "rvi_drd2cnchr_ex";
    b[{28, 12}] = "rvi_drd2cbin_ex";
    b[{28, 3}] = "rvi_drd2csint_ex";
    b[{28, 4}] = "rvi_drd2cuint_ex";
    b[{28, 10}] = "rvi_drd2csbint_ex";
    b[{28, 11}] = "rvi_drd2cubint_ex";
    b[{17, 10}] = "rvi_dbin2csbint_ex";
    b[{17, 11}] = "rvi_dbin2cubint_ex";
    // NUMERIC, and DEC's binary target through the same member.
    for (int k : {0, 1, 2})
        b[{k, 16}] = "rvi_dchr2cnum_ex";
    for (int k : {5, 6, 7})
        b[{k, 16}] = "rvi_dint2cnum_ex";
    // BIT is kept apart from the loop above because its element is read as a bit, so 5 gives 1 and
    // not 5.
    b[{3, 16}] = "rvi_dbit2cnum_ex";
    b[{8, 16}] = "rvi_dbint2cnum_ex";
    b[{9, 16}] = "rvi_ddec2cnum_ex";
    b[{9, 12}] = "rvi_ddec2cbin_ex"; // the structure of the single value's binary member
    b[{10, 16}] = "rvi_dfloat2cnum_ex";
    b[{11, 16}] = "rvi_ddoub2cnum_ex";
    b[{20, 16}] = "rvi_divYM2cnum_ex";
    b[{21, 16}] = "rvi_divDT2cnum_ex";
    // Integers, float, double and bit.
    const std::map<int, std::string> stem = {{8, "cstint"}, {9, "cutint"}, {1, "cssint"}, {2, "cusint"},
                                             {3, "csint"},  {4, "cuint"},  {10, "csbint"}, {11, "cubint"},
                                             {5, "cfloat"}, {6, "cdoub"},  {7, "cbit"}};
    // Fills cells 1 to 11 for all number, text and interval classes with the regular names.
    // Several cells written here are replaced just below, so this loop has to run before those
    // assignments.
    for (const auto& [c, t] : stem) {
        for (int k : {0, 1, 2})
            b[{k, c}] = "rvi_dchr2" + t + "_ex";
        for (int k : {3, 5, 6, 7})
            b[{k, c}] = "rvi_dint2" + t + "_ex";
        b[{8, c}] = "rvi_dbint2" + t + "_ex";
        b[{9, c}] = "rvi_ddec2" + t + "_ex";
        b[{10, c}] = "rvi_dfloat2" + t + "_ex";
        b[{11, c}] = "rvi_ddoub2" + t + "_ex";
        b[{20, c}] = "rvi_divYM2" + t + "_ex";
        b[{21, c}] = "rvi_divDT2" + t + "_ex";
    }
    // The classes whose elements keep the low bits with no test.
    b[{5, 8}] = b[{5, 30}] = "rvi_dtint2cstint_ex";
    b[{5, 9}] = "rvi_dtint2cutint_ex";
    // BIT numbers read the element as its bit; SMALLINT refuses negatives for unsigned 32 bits;
    // only INTEGER's negatives are a convert failure for unsigned 64 bits.
    for (int c : {1, 2, 3, 4, 5, 6, 8, 9, 10, 11})
        b[{3, c}] = "rvi_dbit2" + stem.at(c) + "_ex";
    b[{6, 4}] = "rvi_dsint2cuint_ex";
    b[{5, 11}] = b[{6, 11}] = "rvi_dsint2cubint_ex";
    b[{5, 1}] = b[{6, 1}] = b[{6, 30}] = "rvi_dsint2cssint_ex";
    // BIT's default target is the bit member, shared with the integer classes, and not one of the
    // rvi_dbit2 members assigned in the loop above.
    b[{3, 30}] = "rvi_dint2cbit_ex";
    b[{10, 30}] = "rvi_dfloat2cfloat_ex";
    return b;
}

// Walks every cell of the table and sorts it into one of three states: null where no conversion is
// served, the placeholder function where one is served but not built, and the named member
// otherwise. A change of the table therefore has to be matched in served() or built().
TEST(D2cMapEx, HoldsItsCellsAndTheMembersBuilt)
{
    const auto s = served();
    const auto b = built();
    size_t filled = 0;
    // Collects the served cells that built() does not name, as class/C type pairs for the test
    // report.
    std::vector<std::string> waiting;
    for (int k = 0; k < CONV_CLASS_COLS; ++k) {
        std::set<int> row;
        if (s.count(k) != 0)
            row.insert(s.at(k).begin(), s.at(k).end());
        for (int c = 0; c < CONV_CTYPE_ROWS; ++c) {
            // The table is stored class by class, so the C type is the inner index. Swapping the
            // two factors would read other cells without any compile error.
            const d2c_conv_ex_fn fn = d2c_map_ex[k * CONV_CTYPE_ROWS + c];
            if (row.count(c) == 0) {
                // An unserved cell must be null and not the placeholder, since the two states mean
                // different things: no such conversion, or one that is still to come.
                EXPECT_EQ(fn, nullptr) << "class " << k << " C type " << c;
                continue;
            }
            ++filled;
            auto e = b.find({k, c});
            if (e == b.end()) {
                EXPECT_EQ(fn, rvi_d2c_ex_not_built) << "class " << k << " C type " << c;
                waiting.push_back(std::to_string(k) + "/" + std::to_string(c));
            } else {
                // The member is looked up by its string, so it has to be visible to the dynamic
                // linker under exactly this unmangled name. Renaming a member means changing
                // built() as well.
                EXPECT_EQ(reinterpret_cast<void*>(fn), dlsym(RTLD_DEFAULT, e->second.c_str()))
                    << "class " << k << " C type " << c << ": " << e->second;
            }
        }
    }
    // The total follows from served(): 93 for classes 0 to 2, 15 for class 3, 147 for classes 5 to
    // 11, 16 for 14 to 16, 8 for 17 and 18, 41 for 20 and 21, 5 for 22 and 23, and 6 for 28. The
    // check after it also catches a cell named in built() but absent from served(), because such a
    // cell raises b.size() without lowering the waiting count. With the map as it stands, no cell
    // is waiting.
    EXPECT_EQ(filled, 331u);
    // The cells of later target families (numbers, NUMERIC, date/time and interval structures):
    // listed so that a change in what is built shows here.
    EXPECT_EQ(waiting.size(), 331u - b.size());
    std::string list;
    for (const auto& w : waiting)
        list += w + " ";
    // The list goes into the gtest report as a property and does not affect the result of the
    // test.
    RecordProperty("waiting_cells", list);
}

// ---------------------------------------------------------------- numbers: single value and row

// The edges where the two forms are easiest to set apart, each worked out by hand: a row of a
// range answers what the single value answers (a failed row is marked 5 with one record, a
// warned row 6 with one record), whatever the form's element holds.
TEST(D2cNumRange, SingleValueAndRowFormsAgree)
{
    // Holds one value in both of its forms, the record bytes for convert() and the batch element
    // for Range. Expected results are kept separately for the two forms, although every pair below
    // gives the same code and bytes for both.
    struct Pair {
        const char* what;
        dtype_info dt;
        std::vector<uint8_t> single_src; // the wire form
        Col col;                         // one batch row holding the same value
        int16_t ctype;
        int64_t width;
        int32_t single_rc;
        std::vector<uint8_t> single_out;
        int32_t row_rc; // 70000 or the failed row's code
        std::vector<uint8_t> row_out;
    };
    auto dec = [](const char* text) {
        xdec v;
        EXPECT_EQ(xdec_from_char(&v, text, static_cast<uint32_t>(strlen(text))), 0);
        return v;
    };
    // Uses precision 38 and scale 0x81, the same as dtype dc below, so the record matches the
    // column it is said to come from.
    auto rec = [](const xdec& v) {
        uint8_t b[XDEC_REC_MAX];
        uint16_t n = 0;
        EXPECT_EQ(xdec_move_to_nrec_fld(b, &v, 38, 0x81, &n), 0);
        return std::vector<uint8_t>(b, b + n);
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const dtype_info d8 = dtype(DT_DOUBLE, 8), dc = dtype(DT_DEC, 38, 0x81), ti = dtype(DT_TINYINT, 1),
                     i4 = dtype(DT_INT, 4);
    std::vector<Pair> pairs;
    // For the unsigned 8-bit target the fraction is dropped before the range matters: -0.5 becomes
    // 0 and 255.5 becomes 255, each with a lost-scale warning.
    pairs.push_back({"DOUBLE -0.5 into unsigned 8", d8, raw(-0.5), Col::of<double>({-0.5}), 9, 1,
                     RVI_WARN_LOST_SCALE, {0}, RVI_WARN_LOST_SCALE, {0}});
    pairs.push_back({"DOUBLE 255.5 into unsigned 8", d8, raw(255.5), Col::of<double>({255.5}), 9, 1,
                     RVI_WARN_LOST_SCALE, {255}, RVI_WARN_LOST_SCALE, {255}});
    // The 16-bit unsigned target refuses the same -0.5 that the 8-bit one accepts as 0. The two
    // members differ here, and a shared helper would change one of them.
    pairs.push_back({"DOUBLE -0.5 into unsigned 16", d8, raw(-0.5), Col::of<double>({-0.5}), 2, 2,
                     RVI_ERR_DATA_OUT_OF_RANGE, {}, RVI_ERR_DATA_OUT_OF_RANGE, {}});
    pairs.push_back({"DOUBLE 3.7 into signed 32: the fraction dropped warns", d8, raw(3.7), Col::of<double>({3.7}),
                     3, 4, RVI_WARN_LOST_SCALE, raw<int32_t>(3), RVI_WARN_LOST_SCALE, raw<int32_t>(3)});
    // NaN is not an error for this target: it is stored as 0 and reported only as lost scale.
    pairs.push_back({"DOUBLE NaN into signed 16", d8, raw(nan), Col::of<double>({nan}), 1, 2, RVI_WARN_LOST_SCALE,
                     raw<int16_t>(0), RVI_WARN_LOST_SCALE, raw<int16_t>(0)});
    // The decimal is rounded to a whole number before it is read as a bit, so 0.4 gives 0 and 0.5
    // gives 1. Testing the unrounded value for non-zero would turn 0.4 into 1.
    pairs.push_back({"DEC 0.4 into bit: rounded first", dc, rec(dec("0.4")), Col::of<xdec>({dec("0.4")}), 7, 1,
                     RVI_WARN_SUCCESS, {0}, RVI_WARN_SUCCESS, {0}});
    pairs.push_back({"DEC 0.5 into bit", dc, rec(dec("0.5")), Col::of<xdec>({dec("0.5")}), 7, 1, RVI_WARN_SUCCESS,
                     {1}, RVI_WARN_SUCCESS, {1}});
    // A value too large for an integer must fail. A bare test for non-zero would deliver 1.
    pairs.push_back({"DEC 1e30 into bit: no bit, never 1", dc, rec(dec("1e30")), Col::of<xdec>({dec("1e30")}), 7, 1,
                     RVI_ERR_CONVERT_FAILURE, {}, RVI_ERR_CONVERT_FAILURE, {}});
    // DEC rounds where DOUBLE truncates: 2.5 becomes 3 with plain success, while 3.7 from a DOUBLE
    // became 3 with a warning.
    pairs.push_back({"DEC 2.5 into signed 32", dc, rec(dec("2.5")), Col::of<xdec>({dec("2.5")}), 3, 4,
                     RVI_WARN_SUCCESS, raw<int32_t>(3), RVI_WARN_SUCCESS, raw<int32_t>(3)});
    // 10^19 lies above the highest signed 64-bit value, 9223372036854775807. The code is a convert
    // failure here, not the out-of-range code used by most integer targets.
    pairs.push_back({"DEC 10^19 into signed 64", dc, rec(dec("1e19")), Col::of<xdec>({dec("1e19")}), 10, 8,
                     RVI_ERR_CONVERT_FAILURE, {}, RVI_ERR_CONVERT_FAILURE, {}});
    // The largest finite float is about 3.4e38, so 1e39 cannot be held. It must be refused instead
    // of becoming infinity.
    pairs.push_back({"DEC 1e39 into float", dc, rec(dec("1e39")), Col::of<xdec>({dec("1e39")}), 5, 4,
                     RVI_ERR_DATA_OUT_OF_RANGE, {}, RVI_ERR_DATA_OUT_OF_RANGE, {}});
    // A negative TINYINT wraps modulo 2^32, so -1 becomes 4294967295 with success. SMALLINT, a few
    // pairs below, refuses the same value for the same target.
    pairs.push_back({"TINYINT -1 into unsigned 32", ti, raw<int8_t>(-1), Col::of<int32_t>({-1}), 4, 4,
                     RVI_WARN_SUCCESS, raw<uint32_t>(4294967295u), RVI_WARN_SUCCESS, raw<uint32_t>(4294967295u)});
    pairs.push_back({"INTEGER -1 into unsigned 64", i4, raw<int32_t>(-1), Col::of<int32_t>({-1}), 11, 8,
                     RVI_ERR_CONVERT_FAILURE, {}, RVI_ERR_CONVERT_FAILURE, {}});
    // The error code depends on the source class: out of range for TINYINT, but a convert failure
    // for INTEGER in the pair above. Applications can see the difference, so the two members must
    // not be merged.
    pairs.push_back({"TINYINT -1 into unsigned 64", ti, raw<int8_t>(-1), Col::of<int32_t>({-1}), 11, 8,
                     RVI_ERR_DATA_OUT_OF_RANGE, {}, RVI_ERR_DATA_OUT_OF_RANGE, {}});
    pairs.push_back({"SMALLINT -1 into unsigned 32", dtype(DT_SMALLINT, 2), raw<int16_t>(-1), Col::of<int32_t>({-1}),
                     4, 4, RVI_ERR_DATA_OUT_OF_RANGE, {}, RVI_ERR_DATA_OUT_OF_RANGE, {}});
    pairs.push_back({"INTEGER 300 into signed 8", i4, raw<int32_t>(300), Col::of<int32_t>({300}), 8, 1,
                     RVI_ERR_DATA_OUT_OF_RANGE, {}, RVI_ERR_DATA_OUT_OF_RANGE, {}});
    // The batch element is 32 bits wide and can hold 300, although a TINYINT cannot. Its low byte
    // is 300 - 256 = 44. The record form has just one byte, which is why the single value starts
    // from 44.
    pairs.push_back({"TINYINT element 300 into signed 8: low bits", ti, raw<int8_t>(44), Col::of<int32_t>({300}), 8,
                     1, RVI_WARN_SUCCESS, {44}, RVI_WARN_SUCCESS, {44}});
    pairs.push_back({"BIT 5 into NUMERIC: the bit", dtype(DT_BIT, 1), {5}, Col::of<int32_t>({5}), 16, 19,
                     RVI_WARN_SUCCESS, numeric_bytes(1, 0, 1, 1), RVI_WARN_SUCCESS, numeric_bytes(1, 0, 1, 1)});
    pairs.push_back({"BIT 5 into signed 32: the bit", dtype(DT_BIT, 1), {5}, Col::of<int32_t>({5}), 3, 4,
                     RVI_WARN_SUCCESS, raw<int32_t>(1), RVI_WARN_SUCCESS, raw<int32_t>(1)});
    // As binary, 0.4 has precision 1 and scale 1. The NUMERIC target counts one digit more for
    // values below one, as with 0.123, whose precision there is 4.
    pairs.push_back({"DEC 0.4 as binary: its own precision", dc, rec(dec("0.4")), Col::of<xdec>({dec("0.4")}), 12,
                     19, RVI_WARN_SUCCESS, numeric_bytes(1, 1, 1, 4), RVI_WARN_SUCCESS, numeric_bytes(1, 1, 1, 4)});
    // Runs each pair first as a single value and then as a range of one row. The same context
    // serves both, so any difference comes from the conversion and not from the settings.
    for (Pair& p : pairs) {
        Ctx ctx;
        std::vector<uint8_t> out;
        const Res one = convert(p.dt, p.single_src, p.ctype, p.width, &ctx.z, &out);
        EXPECT_EQ(one.rc, p.single_rc) << p.what;
        if (p.single_rc >= 0)
            EXPECT_EQ(out, p.single_out) << p.what;
        Range r(1, p.width);
        // A failing row does not fail the call: run() still returns success, and the failure is
        // found only in the row's status and its record.
        ASSERT_EQ(r.run(p.dt, p.col, p.ctype, &ctx.z), RVI_WARN_SUCCESS) << p.what;
        if (p.row_rc < 0) {
            EXPECT_EQ(r.row_status[0], 5) << p.what;
            // The size is asserted before g_recs[0] is read, because an empty list would make that
            // access undefined.
            ASSERT_EQ(g_recs.size(), 1u) << p.what;
            EXPECT_EQ(g_recs[0].first, p.row_rc) << p.what;
            // Elements start out filled with 0xA5, so any byte a failing conversion had written
            // would show up here.
            EXPECT_EQ(r.elem(0, static_cast<size_t>(p.width)),
                      std::vector<uint8_t>(static_cast<size_t>(p.width), 0xA5))
                << p.what << ": nothing written";
        } else {
            // Row status 0 means converted, 6 converted with a warning and 5 failed.
            EXPECT_EQ(r.row_status[0], p.row_rc == RVI_WARN_SUCCESS ? 0 : 6) << p.what;
            if (p.row_rc == RVI_WARN_SUCCESS) {
                EXPECT_TRUE(g_recs.empty()) << p.what;
            } else {
                ASSERT_EQ(g_recs.size(), 1u) << p.what;
                EXPECT_EQ(g_recs[0].first, p.row_rc) << p.what;
            }
            EXPECT_EQ(r.elem(0, static_cast<size_t>(p.width)), p.row_out) << p.what;
            EXPECT_EQ(r.len[0], p.width) << p.what;
        }
    }
}

// Interval rows take their kind's field; a kind of several fields fails the whole call, no row
// touched.
TEST(D2cNumRange, IntervalRows)
{
    Ctx ctx;
    {
        // With kind 2 only the month field is delivered. -14 fits a signed byte and 300 exceeds
        // 127, so only row 1 fails. Its record number is base 10 + row 1 + 1 = 12.
        Col c = Col::of<interval_ym>({interval_ym{0, -14, 0}, interval_ym{0, 300, 0}});
        Range r(2, 1);
        ASSERT_EQ(r.run(dtype(DT_INTERVAL_YM, 12, INTERVAL_TYPE(2, 2, 0)), c, 8, &ctx.z), RVI_WARN_SUCCESS);
        EXPECT_EQ(r.elem(0, 1), raw<int8_t>(-14));
        EXPECT_EQ(r.row_status, (std::vector<uint16_t>{0, 5}));
        ASSERT_EQ(g_recs.size(), 1u);
        EXPECT_EQ(g_recs[0], std::make_pair(RVI_ERR_DATA_OUT_OF_RANGE, 12));
        EXPECT_EQ(r.consumed[0], 12u);
    }
    {
        // With kind 3 the day field is delivered. -3 cannot go into an unsigned 64-bit integer,
        // and the failure of row 0 must not keep row 1 from being converted.
        Col c = Col::of<interval_dt>({interval_dt{-3, 0, 0, 0, 0, 0}, interval_dt{4, 0, 0, 0, 0, 0}});
        Range r(2, 8);
        ASSERT_EQ(r.run(dtype(DT_INTERVAL_DT, 24, INTERVAL_TYPE(3, 2, 6)), c, 11, &ctx.z), RVI_WARN_SUCCESS);
        EXPECT_EQ(r.row_status, (std::vector<uint16_t>{5, 0}));
        EXPECT_EQ(r.elem(1, 8), raw<uint64_t>(4));
        EXPECT_EQ(r.consumed[1], 24u);
    }
    {
        // The fifth field holds the fraction in microseconds, so 500000 is half a second. The bit
        // is taken from the whole seconds, which are 0.
        Col c = Col::of<interval_dt>({interval_dt{0, 0, 0, 0, 500000, 0}});
        Range r(1, 1);
        ASSERT_EQ(r.run(dtype(DT_INTERVAL_DT, 24, INTERVAL_TYPE(12, 2, 6)), c, 7, &ctx.z), RVI_WARN_SUCCESS);
        EXPECT_EQ(r.elem(0, 1), std::vector<uint8_t>{0}); // SECOND 0.5 is false
    }
    {
        Col c = Col::of<interval_dt>({interval_dt{1, 2, 0, 0, 0, 0}});
        Range r(1, 8);
        EXPECT_EQ(r.run(dtype(DT_INTERVAL_DT, 24, INTERVAL_TYPE(4, 2, 6)), c, 6, &ctx.z),
                  RVI_ERR_TYPE_NOT_CONVERTIBLE);
        // Status 0 does not mean converted here. The call was refused before any row was looked
        // at, so the indicator still has its initial -77 and the element its fill. Callers have to
        // check the return code first.
        EXPECT_EQ(r.row_status[0], 0);
        EXPECT_EQ(r.ind[0], -77);
        EXPECT_EQ(r.elem(0, 8), std::vector<uint8_t>(8, 0xA5));
    }
}

// Several rows: text with trailing blanks kept as a count, a bad row among good ones, and the
// bytes consumed per row.
TEST(D2cNumRange, RowsOfTextAndBigint)
{
    Ctx ctx;
    {
        // Each pair is the cell's text and the number of trailing blanks kept beside it. For an
        // unsigned byte, 300 is out of range, "4x" is not a number, and "1e2" is accepted as 100.
        Col c = Col::strs({{" 42", 2}, {"300", 0}, {"4x", 0}, {"1e2", 1}});
        Range r(4, 1);
        ASSERT_EQ(r.run(dtype(DT_VARCHAR, 10), c, 9, &ctx.z), RVI_WARN_SUCCESS);
        EXPECT_EQ(r.row_status, (std::vector<uint16_t>{0, 5, 5, 0}));
        ASSERT_EQ(g_recs.size(), 2u);
        EXPECT_EQ(g_recs[0], std::make_pair(RVI_ERR_DATA_OUT_OF_RANGE, 12));
        EXPECT_EQ(g_recs[1], std::make_pair(RVI_ERR_CONVERT_STRING, 13));
        EXPECT_EQ(r.elem(0, 1), std::vector<uint8_t>{42});
        EXPECT_EQ(r.elem(3, 1), std::vector<uint8_t>{100});
        // Consumed counts cover the trailing blanks too: 3 + 2 = 5 for " 42" and 3 + 1 = 4 for
        // "1e2".
        EXPECT_EQ(r.consumed[0], 5u);
        EXPECT_EQ(r.consumed[3], 4u);
    }
    {
        // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold. It is
        // delivered as its neighbour 2^53.
        Col c = Col::of<int64_t>({9007199254740993LL, -5, 0});
        Range r(3, 8);
        ASSERT_EQ(r.run(dtype(DT_BIGINT, 8), c, 6, &ctx.z), RVI_WARN_SUCCESS);
        EXPECT_EQ(r.elem(0, 8), raw(9007199254740992.0));
        EXPECT_EQ(r.elem(1, 8), raw(-5.0));
        EXPECT_EQ(r.consumed[2], 8u);
    }
    {
        // Elements smaller than the target fail the whole range.
        Col c = Col::of<int64_t>({1, 2});
        Range r(2, 4);
        EXPECT_EQ(r.run(dtype(DT_BIGINT, 8), c, 10, &ctx.z), RVI_ERR_BUFFER_NOT_ENOUGH);
        // Unlike a refused type, an element that is too small marks every row of the range as
        // failed, so no row can be mistaken for a converted one.
        EXPECT_EQ(r.row_status, (std::vector<uint16_t>{5, 5}));
    }
}

// ROWID rows packed by the context's layout: a block fetch of rows 100 to 109 converts those
// rows; a ROWID the layout cannot hold, or a packed value beyond the target, fails its row.
TEST(D2cNumRange, RowidRowsByTheLayout)
{
    Ctx ctx;
    // No bits go to the node and 48 to the row, so the partition starts at bit 48 and a packed
    // value is partition * 2^48 + row.
    ctx.z.node_bits = 0;
    ctx.z.row_bits = 48;
    ctx.z.max_epno = 0xFFFE;
    ctx.z.max_node = 0;
    // 110 rows are built so that the block can start at row 100. Rows 0 to 99 must not influence
    // the result.
    std::vector<zvrd> rows(110);
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = zvrd{0, 1, static_cast<int64_t>(1000 + i)};
    rows[105] = zvrd{1, 0, 1};                     // node 1: no place without nodes
    rows[107] = zvrd{0, 0, int64_t{1} << 32};      // fits 64 bits, not 32
    Col c = Col::of<zvrd>(rows);
    {
        Range r(10, 8);
        // The last argument is the first column row. Status, elements and counts are indexed from
        // 0 within the block, so column row 105 is reported as row 5.
        ASSERT_EQ(r.run(dtype(DT_ROWID, 12), c, 10, &ctx.z, 100), RVI_WARN_SUCCESS);
        EXPECT_EQ(r.row_status, (std::vector<uint16_t>{0, 0, 0, 0, 0, 5, 0, 0, 0, 0}));
        ASSERT_EQ(g_recs.size(), 1u);
        EXPECT_EQ(g_recs[0], std::make_pair(RVI_ERR_DATA_OUT_OF_RANGE, 16)); // base 10 + row 5 + 1
        for (uint32_t j = 0; j < 10; ++j) {
            if (j == 5)
                continue;
            // Row 107 was replaced by partition 0 and row 2^32, so its packed value is just 2^32.
            // The others have partition 1 and row number 1000 + 100 + j.
            const int64_t want = j == 7 ? int64_t{1} << 32 : (int64_t{1} << 48) + 1000 + 100 + j;
            EXPECT_EQ(r.elem(j, 8), raw<int64_t>(want)) << j;
            // Consumed counts the 16 bytes of the batch element, not the 12 of the record form
            // given in the dtype.
            EXPECT_EQ(r.consumed[j], 16u) << j;
            EXPECT_EQ(r.len[j], 8) << j;
        }
        // Worked by hand: partition 1, row 1100 is 4C 04 00 00 00 00 01 00.
        EXPECT_EQ(r.elem(0, 8), (std::vector<uint8_t>{0x4C, 0x04, 0, 0, 0, 0, 1, 0}));
    }
    {
        Range r(3, 4);
        // All three rows fail for 32 bits, for different reasons: 105 has a node the layout cannot
        // hold, 106 has partition 1 and so exceeds 2^48, and 107 is exactly 2^32.
        ASSERT_EQ(r.run(dtype(DT_ROWID, 12), c, 4, &ctx.z, 105), RVI_WARN_SUCCESS);
        EXPECT_EQ(r.row_status, (std::vector<uint16_t>{5, 5, 5}));
        for (const auto& rec : g_recs)
            EXPECT_EQ(rec.first, RVI_ERR_DATA_OUT_OF_RANGE);
        // Both values fit 32 unsigned bits, the first being the highest one. As signed integers
        // both exceed 2147483647, so the same column fails in every row.
        Col small = Col::of<zvrd>({zvrd{0, 0, 4294967295LL}, zvrd{0, 0, 2147483648LL}});
        Range u(2, 4), s32(2, 4);
        ASSERT_EQ(u.run(dtype(DT_ROWID, 12), small, 4, &ctx.z), RVI_WARN_SUCCESS);
        EXPECT_EQ(u.row_status, (std::vector<uint16_t>{0, 0}));
        EXPECT_EQ(u.elem(0, 4), raw<uint32_t>(4294967295u));
        ASSERT_EQ(s32.run(dtype(DT_ROWID, 12), small, 3, &ctx.z), RVI_WARN_SUCCESS);
        EXPECT_EQ(s32.row_status, (std::vector<uint16_t>{5, 5}));
    }
}

// BINARY rows: the cell's bytes big-endian, as for a single value.
TEST(D2cNumRange, BinaryRowsAreBigEndian)
{
    Ctx ctx;
    // The length is given explicitly because the bytes begin with zeros, where a plain C string
    // would end. The last two bytes make 1 * 256 + 2 = 258.
    const std::string b258("\0\0\0\0\0\0\0\0\x01\x02", 10);
    std::string first01(10, '\0');
    first01[0] = 1;
    const std::string ff(8, '\xFF');
    // The four rows are a value with leading zeros, a 10-byte value whose first byte makes it too
    // large for 64 bits, eight FF bytes, and an empty cell.
    Col c = Col::strs({{b258, 0}, {first01, 0}, {ff, 0}, {"", 0}});
    {
        Range r(4, 8);
        ASSERT_EQ(r.run(dtype(DT_BINARY, 10), c, 10, &ctx.z), RVI_WARN_SUCCESS);
        // Ten bytes are accepted as long as the extra leading ones are zero; only row 1 fails.
        // Eight FF bytes read as -1, and the empty cell is 0 and not an error.
        EXPECT_EQ(r.row_status, (std::vector<uint16_t>{0, 5, 0, 0}));
        ASSERT_EQ(g_recs.size(), 1u);
        EXPECT_EQ(g_recs[0], std::make_pair(RVI_ERR_CONVERT_FAILURE, 12));
        EXPECT_EQ(r.elem(0, 8), raw<int64_t>(258));
        EXPECT_EQ(r.elem(2, 8), raw<int64_t>(-1));
        EXPECT_EQ(r.elem(3, 8), raw<int64_t>(0));
        EXPECT_EQ(r.consumed[0], 10u);
        EXPECT_EQ(r.consumed[2], 8u);
    }
    {
        Range r(4, 8);
        // For the unsigned target the FF row fails as well, as out of range, although its bits
        // would fill 64 bits exactly. It is treated as the -1 seen above.
        ASSERT_EQ(r.run(dtype(DT_BINARY, 10), c, 11, &ctx.z), RVI_WARN_SUCCESS);
        EXPECT_EQ(r.row_status, (std::vector<uint16_t>{0, 5, 5, 0}));
        ASSERT_EQ(g_recs.size(), 2u);
        EXPECT_EQ(g_recs[1], std::make_pair(RVI_ERR_DATA_OUT_OF_RANGE, 13));
        EXPECT_EQ(r.elem(0, 8), raw<uint64_t>(258));
    }
    {
        // VARBINARY has no integer cells.
        Range r(4, 8);
        EXPECT_EQ(r.run(dtype(DT_VARBINARY, 10), c, 10, &ctx.z), RVI_ERR_TYPE_NOT_CONVERTIBLE);
    }
}

// NUMERIC rows: the 19 bytes of each row (precision, scale, sign, 16-byte little-endian
// magnitude), worked out by hand; a failing row is -70013 and left unwritten.
TEST(D2cNumRange, NumericRows)
{
    const auto num = numeric_bytes;
    auto dec = [](const char* text) {
        xdec v;
        EXPECT_EQ(xdec_from_char(&v, text, static_cast<uint32_t>(strlen(text))), 0) << text;
        return v;
    };
    const std::vector<uint8_t> no; // the row fails with -70013
    // The size of rows sets how many column rows are converted. The consumed value of a failing
    // row is only a placeholder, since the loop does not read it.
    struct NumCase {
        const char* what;
        dtype_info dt;
        Col col;
        std::vector<std::vector<uint8_t>> rows; // empty: the row fails
        std::vector<uint32_t> consumed;
    };
    std::vector<NumCase> cases;
    // The two failing values are one with 39 integer digits and one with 38 decimals, whose
    // precision would be 39.
    cases.push_back({"DEC", dtype(DT_DEC, 38, 0x81),
                     Col::of<xdec>({dec("0"), dec("-12.5"), dec("0.123"),
                                    dec("123456789012345678901234567890123456789"),
                                    dec("0.12345678901234567890123456789012345678")}),
                     {{0x01, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                      {0x03, 0x01, 0x00, 0x7D, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                      num(4, 3, 1, 123),
                      no,
                      no},
                     {30, 30, 30, 30, 30}});
    // Element 5 is stored as 1. The consumed count is 1, the width of the server type, although
    // the batch element is a 32-bit integer.
    cases.push_back({"BIT elements are bits", dtype(DT_BIT, 1), Col::of<int32_t>({5, 0}),
                     {num(1, 0, 1, 1), num(1, 0, 1, 0)}, {1, 1}});
    // Element 1000 lies outside TINYINT and fails here, whereas the signed 8-bit target keeps the
    // low bits of such an element.
    cases.push_back({"TINYINT", dtype(DT_TINYINT, 1), Col::of<int32_t>({-128, 1000}),
                     {num(3, 0, 0, 128), no}, {1, 1}});
    cases.push_back({"SMALLINT", dtype(DT_SMALLINT, 2), Col::of<int32_t>({-32768}), {num(5, 0, 0, 32768)}, {2}});
    // The magnitude of the lowest INTEGER, 2147483648, has no positive 32-bit counterpart, so
    // negating the value within 32 bits would overflow. The BIGINT case below tests the same edge
    // at 64 bits.
    cases.push_back({"INTEGER", dtype(DT_INT, 4), Col::of<int32_t>({INT32_MIN, 7}),
                     {num(10, 0, 0, 2147483648ull), num(10, 0, 1, 7)}, {4, 4}});
    cases.push_back({"BIGINT", dtype(DT_BIGINT, 8), Col::of<int64_t>({INT64_MIN}),
                     {num(19, 0, 0, 9223372036854775808ull)}, {8}});
    // -0.0001 loses its whole fraction but keeps its sign, giving magnitude 0 with sign byte 0.
    // Decimal zero, in contrast, has sign byte 1.
    cases.push_back({"DOUBLE", dtype(DT_DOUBLE, 8), Col::of<double>({3.75, 1e15, 0.00001, -0.0001}),
                     {num(38, 0, 1, 3), no, no, num(38, 0, 0, 0)}, {8, 8, 8, 8}});
    cases.push_back({"REAL", dtype(DT_REAL, 4), Col::of<float>({1234567.0f, 123456789.0f}),
                     {num(38, 0, 1, 1234567), no}, {4, 4}});
    // Reading the number stops at the point, yet the whole cell counts as consumed: 5 bytes for
    // "12.5x", and 7 + 3 blanks = 10 for " -12.99".
    cases.push_back({"text", dtype(DT_VARCHAR, 60),
                     Col::strs({{"12.5x", 0}, {" -12.99", 3}, {"1x2", 0}, {std::string(39, '9'), 0}}),
                     {num(38, 0, 1, 12), num(38, 0, 0, 12), no, no}, {5, 10, 3, 39}});
    cases.push_back({"MINUTE", dtype(DT_INTERVAL_DT, 24, INTERVAL_TYPE(10, 2, 6)),
                     Col::of<interval_dt>({interval_dt{0, 0, -90, 0, 0, 0}}), {num(10, 0, 0, 90)}, {24}});
    cases.push_back({"YEAR", dtype(DT_INTERVAL_YM, 12, INTERVAL_TYPE(0, 2, 0)),
                     Col::of<interval_ym>({interval_ym{-3, 0, 0}}), {num(10, 0, 0, 3)}, {12}});
    for (NumCase& c : cases) {
        Ctx ctx;
        const uint32_t n = static_cast<uint32_t>(c.rows.size());
        Range r(n, 19);
        ASSERT_EQ(r.run(c.dt, c.col, 16, &ctx.z), RVI_WARN_SUCCESS) << c.what;
        // Counts the failed rows met so far and serves as the index into g_recs, so the records
        // must come in row order.
        size_t fails = 0;
        for (uint32_t j = 0; j < n; ++j) {
            if (c.rows[j].empty()) {
                EXPECT_EQ(r.row_status[j], 5) << c.what << " row " << j;
                EXPECT_EQ(r.elem(j, 19), std::vector<uint8_t>(19, 0xA5)) << c.what << " row " << j;
                ASSERT_LT(fails, g_recs.size()) << c.what;
                // The record number is base 10 + j + 1, so the first row of the range is record
                // 11.
                EXPECT_EQ(g_recs[fails++], std::make_pair(RVI_ERR_CONVERT_FAILURE, static_cast<int32_t>(11 + j)))
                    << c.what;
                // The length and the consumed count are left unchecked for a failed row.
                continue;
            }
            EXPECT_EQ(r.row_status[j], 0) << c.what << " row " << j;
            EXPECT_EQ(r.elem(j, 19), c.rows[j]) << c.what << " row " << j;
            EXPECT_EQ(r.len[j], 19) << c.what << " row " << j;
            EXPECT_EQ(r.consumed[j], c.consumed[j]) << c.what << " row " << j;
        }
        // Together with the checks in the loop this shows that converted rows raise no record.
        EXPECT_EQ(g_recs.size(), fails) << c.what;
    }
}

// The whole-call failures of NUMERIC rows: a DEC column into elements below 19 bytes (also its
// binary target, which is the structure), and a kind of several fields.
TEST(D2cNumRange, NumericWholeCallFailures)
{
    Ctx ctx;
    xdec v;
    ASSERT_EQ(xdec_from_char(&v, "-12.5", 5), 0);
    Col d = Col::of<xdec>({v, v});
    // Both targets need 19 bytes per element and get 16. All 2 * 16 = 32 bytes must keep their
    // fill, so the width is tested before the first row is written.
    for (int16_t ctype : {int16_t{16}, int16_t{12}}) {
        Range r(2, 16);
        EXPECT_EQ(r.run(dtype(DT_DEC, 38, 0x81), d, ctype, &ctx.z), RVI_ERR_BUFFER_NOT_ENOUGH) << ctype;
        EXPECT_EQ(r.row_status, (std::vector<uint16_t>{5, 5})) << ctype;
        EXPECT_EQ(r.buf, std::vector<uint8_t>(32, 0xA5)) << ctype;
    }
    {
        // DEC into binary with room: the structure of the single value's binary member.
        Range r(2, 19);
        // Row 1 is checked because it starts at byte 19, which also proves that the rows are
        // spaced by the element width.
        ASSERT_EQ(r.run(dtype(DT_DEC, 38, 0x81), d, 12, &ctx.z), RVI_WARN_SUCCESS);
        EXPECT_EQ(r.elem(1, 19), (std::vector<uint8_t>{0x03, 0x01, 0x00, 0x7D, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                       0, 0, 0, 0}));
        EXPECT_EQ(r.len[1], 19);
    }
    {
        Col c = Col::of<interval_ym>({interval_ym{1, 2, 0}});
        Range r(1, 19);
        EXPECT_EQ(r.run(dtype(DT_INTERVAL_YM, 12, INTERVAL_TYPE(1, 2, 0)), c, 16, &ctx.z),
                  RVI_ERR_TYPE_NOT_CONVERTIBLE);
        EXPECT_EQ(r.row_status[0], 0);
        EXPECT_EQ(r.elem(0, 19), std::vector<uint8_t>(19, 0xA5));
    }
}

// ---------------------------------------------------------------- dispatcher and rows

TEST(D2cRangeDispatch, ChecksBeforeAnyRow)
{
    Ctx ctx;
    Col ints = Col::of<int32_t>({1, 2});
    {
        // An interval has no default member: the whole call, no row touched.
        Range r(2, 8);
        Col iv = Col::of<interval_ym>({interval_ym{1, 0, 0}, interval_ym{2, 0, 0}});
        EXPECT_EQ(r.run(dtype(DT_INTERVAL_YM, 0, INTERVAL_TYPE(0, 2, 0)), iv, 30, &ctx.z),
                  RVI_ERR_TYPE_NOT_CONVERTIBLE);
        EXPECT_EQ(r.ind[0], -77);
        EXPECT_EQ(r.row_status[0], 0);
    }
    {
        // A BFILE column (VARCHAR 512, scale 6) does not go through the table.
        Range r(1, 8);
        Col c = Col::strs({{"D:f", 0}});
        EXPECT_EQ(r.run(dtype(DT_VARCHAR, 512, 6), c, 3, &ctx.z), RVI_ERR_TYPE_NOT_CONVERTIBLE);
    }
    {
        // A C type outside 0..34, and a missing status block.
        Range r(2, 8);
        EXPECT_EQ(r.run(dtype(DT_INT, 4), ints, 35, &ctx.z), RVI_ERR_TYPE_NOT_CONVERTIBLE);
        // The dispatcher is called directly here because Range always supplies a dtype. The null
        // dtype has to be caught before it is used to pick a table row.
        EXPECT_EQ(rvi_dtype2ctype_ex(nullptr, &ints.col, 0, 2, 3, &ctx.z, nullptr, nullptr, &r.fi, &r.ei),
                  RVI_ERR_NULL_POINTER);
        const dtype_info it = dtype(DT_INT, 4);
        // The status block was made for two rows. A count of three would write past its flags, so
        // it is refused before any row is converted.
        EXPECT_EQ(rvi_dtype2ctype_ex(&it, &ints.col, 0, 3, 3, &ctx.z, nullptr, nullptr, &r.fi, &r.ei),
                  RVI_ERR_NULL_POINTER)
            << "more rows than the block has flags for";
    }
    {
        // An unsized DEC as the default type under DEC2DOUB takes the double cell; with the
        // setting off it is text.
        Range r(1, 16);
        // The hooks pair the DEC2DOUB setting with the function that collects records, so row
        // records still reach g_recs once this pair is installed.
        rvi_conv_hooks h{dec2doub_on, record};
        xdec v;
        xdec_from_char(&v, "1.5", 3);
        Col d = Col::of<xdec>({v});
        // The first run takes place before the hooks are installed, so the setting is off and DEC
        // uses its text default. Moving the installation above this line would remove the text
        // half of the test.
        EXPECT_EQ(r.run(dtype(DT_DEC, 0, 0), d, 30, &ctx.z), RVI_WARN_SUCCESS);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(r.buf.data())), "1.5");
        rvi_conv_set_hooks(&h);
        // The same Range is used again, so the eight bytes of the double overwrite the text "1.5"
        // left by the first run.
        EXPECT_EQ(r.run(dtype(DT_DEC, 0, 0), d, 30, &ctx.z), RVI_WARN_SUCCESS);
        EXPECT_EQ(r.elem(0, 8), raw(1.5));
        EXPECT_EQ(r.len[0], 8);
    }
}

// Five VARCHAR rows into 32-bit integers: row 2 blank, row 4 NULL.
TEST(D2cRangeRows, BlockOfFiveWithBlankAndNull)
{
    Ctx ctx;
    // The flags after the texts mark NULL cells; index 3 is NULL, and its text "x" must never be
    // read. Index 2 has empty text with three blanks, which is no number but is not NULL either.
    Col c = Col::strs({{"1", 0}, {"22", 0}, {"", 3}, {"x", 0}, {" 5", 1}}, {false, false, false, true, false});
    {
        Range r(5, 4);
        ASSERT_EQ(r.run(dtype(DT_VARCHAR, 10), c, 3, &ctx.z), RVI_WARN_SUCCESS);
        // The NULL row counts as converted: its status is 0 and only its indicator tells that it
        // is NULL. The blank row is the only error.
        EXPECT_EQ(r.row_status, (std::vector<uint16_t>{0, 0, 5, 0, 0}));
        EXPECT_EQ(r.flags, (std::vector<uint8_t>{0, 0, 1, 0, 0}));
        EXPECT_EQ(r.ei.n_err, 1u);
        EXPECT_EQ(r.ei.n_warn, 0u);
        ASSERT_EQ(g_recs.size(), 1u);
        EXPECT_EQ(g_recs[0], std::make_pair(RVI_ERR_ILLEGAL_CHARACTER, 13)); // base 10 + row 2 + 1
        EXPECT_EQ(r.ind[3], -1);
        for (uint32_t j : {0u, 1u, 4u}) {
            EXPECT_EQ(r.ind[j], 0) << j;
            EXPECT_EQ(r.len[j], 4) << j;
        }
        EXPECT_EQ(r.elem(0, 4), raw<int32_t>(1));
        EXPECT_EQ(r.elem(1, 4), raw<int32_t>(22));
        EXPECT_EQ(r.elem(4, 4), raw<int32_t>(5));
    }
    {
        // Without an indicator array there is no way to report NULL, so row 3 now fails too. The
        // rows around it are still converted, and the second record is 10 + 3 + 1 = 14.
        Range r(5, 4, /*with_ind=*/false);
        ASSERT_EQ(r.run(dtype(DT_VARCHAR, 10), c, 3, &ctx.z), RVI_WARN_SUCCESS);
        EXPECT_EQ(r.row_status, (std::vector<uint16_t>{0, 0, 5, 5, 0}));
        EXPECT_EQ(r.ei.n_err, 2u);
        ASSERT_EQ(g_recs.size(), 2u);
        EXPECT_EQ(g_recs[1], std::make_pair(RVI_ERR_INDICATOR_POINTER, 14));
    }
}

// Calls the status functions directly, without converting anything, to fix how codes turn into row
// status, flags, counters and records.
TEST(D2cRangeRows, StatusOperations)
{
    Range r(3, 4);
    // A warning sets status 6 but not the flag; the flag is reserved for rows that failed.
    rvi_set_err_info_code(&r.ei, RVI_WARN_STRING_TRUNCATE, 0);
    rvi_set_err_info_code(&r.ei, RVI_WARN_SUCCESS, 1);
    // Reporting success with info through the _ex form leaves row 1 at status 0, and the warning
    // counter ends at 1 over both warning calls.
    rvi_set_err_info_code_ex(&r.ei, RVSQL_SUCCESS_WITH_INFO, 1);
    rvi_set_err_info_code_ex(&r.ei, RVSQL_ERROR, 2);
    EXPECT_EQ(r.row_status, (std::vector<uint16_t>{6, 0, 5}));
    EXPECT_EQ(r.flags, (std::vector<uint8_t>{0, 0, 1}));
    EXPECT_EQ(r.ei.n_warn, 1u);
    EXPECT_EQ(r.ei.n_err, 1u);
    // The warning has its record; the _ex form writes none.
    ASSERT_EQ(g_recs.size(), 1u);
    EXPECT_EQ(g_recs[0], std::make_pair(RVI_WARN_STRING_TRUNCATE, 11));
    // A flagged row is not converted again.
    Col c = Col::of<int32_t>({1, 2, 3});
    int64_t ind[3] = {9, 9, 9};
    // The column row and the block row are passed separately and happen to be equal here. Row 2
    // was flagged by the error above, so it answers 0 and must be skipped, while row 1 answers 1.
    EXPECT_EQ(rvi_check_data_valid(&c.col, 2, &r.ei, ind, 2), 0);
    EXPECT_EQ(rvi_check_data_valid(&c.col, 1, &r.ei, ind, 1), 1);
}

// Whole-range failures leave no row that reads as converted.
TEST(D2cRangeRows, WholeCallFailureMarksRowsNotReached)
{
    Ctx ctx(PG_UTF16, PG_UTF8);
    ctx.z.client_code = PG_UTF16;
    zvrd a{1, 2, 100};
    Col c = Col::of<zvrd>({a, a, a});
    {
        // A ROWID is 18 characters of text, so in UTF-16 it needs 36 bytes plus 2 for the
        // terminator. An element of 37 bytes is one short, and all rows are marked failed.
        Range r(3, 37);
        EXPECT_EQ(r.run(dtype(DT_ROWID, 12), c, 0, &ctx.z), RVI_ERR_BUFFER_NOT_ENOUGH);
        EXPECT_EQ(r.row_status, (std::vector<uint16_t>{5, 5, 5}));
        EXPECT_EQ(r.flags, (std::vector<uint8_t>{1, 1, 1}));
    }
    {
        Range r(3, 38);
        EXPECT_EQ(r.run(dtype(DT_ROWID, 12), c, 0, &ctx.z), RVI_WARN_SUCCESS);
        EXPECT_EQ(r.row_status, (std::vector<uint16_t>{0, 0, 0}));
        // The reported length is 36 and leaves out the two terminator bytes.
        EXPECT_EQ(r.len[1], 36);
    }
    // SMALLINT rows into 1-byte binary elements: the whole call.
    Ctx plain;
    // SMALLINT rows arrive as 32-bit batch elements but are delivered in their declared width of 2
    // bytes. A 1-byte element therefore fails, and -2 is expected as an int16_t.
    Col s = Col::of<int32_t>({1, -2});
    Range r(2, 1);
    EXPECT_EQ(r.run(dtype(DT_SMALLINT, 2), s, 12, &plain.z), RVI_ERR_BUFFER_NOT_ENOUGH);
    EXPECT_EQ(r.row_status, (std::vector<uint16_t>{5, 5}));
    Range ok(2, 2);
    EXPECT_EQ(ok.run(dtype(DT_SMALLINT, 2), s, 12, &plain.z), RVI_WARN_SUCCESS);
    EXPECT_EQ(ok.elem(1, 2), raw<int16_t>(-2));
}

// A strict character check that finds a cut character ends the range; the rows it did not reach
// are failed, the rows before keep their result.
TEST(D2cRangeRows, StrictCountEndsTheRangeAndFailsTheRest)
{
    Ctx ctx(PG_GBK, PG_UTF8);
    ctx.z.chr_chk = 1;
    // The middle cell holds the first two bytes of a three-byte UTF-8 character, so the character
    // is incomplete.
    Col c = Col::strs({{"ab", 0}, {"\xE4\xB8", 0}, {"cd", 0}});
    Range r(3, 8);
    // The call itself returns the error. Row 0 was finished before and keeps status 0 and length
    // 2, while row 2 was never reached: it is marked failed although its length still has the
    // initial -77.
    EXPECT_EQ(r.run(dtype(DT_VARCHAR, 10), c, 0, &ctx.z), RVI_ERR_STRING_INCOMPLETE);
    EXPECT_EQ(r.row_status, (std::vector<uint16_t>{0, 5, 5}));
    EXPECT_EQ(r.flags, (std::vector<uint8_t>{0, 1, 1}));
    EXPECT_EQ(r.len[0], 2);
    EXPECT_EQ(r.len[2], -77);
    // Without the check the cut character is dropped and the range goes on.
    ctx.z.chr_chk = 0;
    // The same column with the check off: the broken character costs neither its own range nor the
    // row behind it.
    Range loose(3, 8);
    EXPECT_EQ(loose.run(dtype(DT_VARCHAR, 10), c, 0, &ctx.z), RVI_WARN_SUCCESS);
    EXPECT_EQ(loose.row_status[2], 0);
}

// CHAR cells keep their trailing blanks as a count; the range writes them back.
TEST(D2cRangeText, CharBlanksAppended)
{
    // len is the full length of the value with its blanks, and stored is what fitted into the
    // element without the terminator. They differ when the text was cut.
    struct Case {
        int64_t elem;
        int term;
        std::string text;
        int64_t len;
        int64_t stored;
        uint16_t status;
    };
    // The full value is "ab" and three blanks, five bytes. Four bytes with a terminator leave room
    // for three, and without one for four; both cuts give status 6. Five bytes without a
    // terminator fit exactly and give no warning.
    const Case cases[] = {
        {10, 1, std::string("ab   \0", 6), 5, 5, 0},
        {4, 1, std::string("ab \0", 4), 5, 3, 6},
        {5, 0, "ab   ", 5, 5, 0},
        {4, 0, "ab  ", 5, 4, 6},
    };
    for (const Case& k : cases) {
        Ctx ctx;
        ctx.z.term = static_cast<uint8_t>(k.term);
        Col c = Col::strs({{"ab", 3}});
        Range r(1, k.elem);
        ASSERT_EQ(r.run(dtype(DT_VARCHAR, 5), c, 0, &ctx.z), RVI_WARN_SUCCESS);
        // Only the bytes named in the case are compared, so the expected text has to include the
        // terminator where one is written.
        EXPECT_EQ(r.elem(0, k.text.size()), bytes(k.text)) << k.elem << "/" << k.term;
        EXPECT_EQ(r.len[0], k.len);
        EXPECT_EQ(r.st[0], k.stored);
        EXPECT_EQ(r.row_status[0], k.status);
    }
    // CHAR(10) copied as it is reports its declared width.
    Ctx ctx;
    Col c = Col::strs({{"ab", 8}});
    // Eleven bytes are the ten of CHAR(10) plus the terminator.
    Range r(1, 11);
    ASSERT_EQ(r.run(dtype(DT_CHAR, 10), c, 0, &ctx.z), RVI_WARN_SUCCESS);
    EXPECT_EQ(r.len[0], 10);
    EXPECT_EQ(r.elem(0, 11), bytes(std::string("ab        \0", 11)));
}

// Every text member of a range delivers each row as its single-value twin does.
TEST(D2cRangeText, RowsAgreeWithSingleValues)
{
    // col and single describe the same rows, the first as batch elements and the second as record
    // bytes. The size of single gives the row count, so the two must stay the same length.
    struct Case {
        const char* what;
        dtype_info dt;
        Col col;
        std::vector<std::vector<uint8_t>> single; // the same values in their single-value form
    };
    // The second ROWID has the highest 48-bit row number, which tests the full width of the text
    // form.
    zvrd rd1{3, 7, 100}, rd2{0, 1, 0xFFFFFFFFFFFFLL};
    uint8_t b1[12], b2[12];
    zvrd_to_bin(&rd1, b1);
    zvrd_to_bin(&rd2, b2);
    // A negative interval has all of its fields negative, here -1 year and -2 months.
    interval_ym y1{-1, -2, 0}, y2{3, 4, 0};
    uint8_t yr1[12], yr2[12];
    zv_interval_ym_write_to_rec(&y1, yr1);
    zv_interval_ym_write_to_rec(&y2, yr2);
    std::vector<Case> cases;
    cases.push_back({"INTEGER", dtype(DT_INT, 4), Col::of<int32_t>({-123, 7, INT32_MIN}),
                     {raw<int32_t>(-123), raw<int32_t>(7), raw<int32_t>(INT32_MIN)}});
    // A BIT's batch element may be any number; its text is its bit.
    cases.push_back({"BIT", dtype(DT_BIT, 1), Col::of<int32_t>({0, 1, 7}), {{0}, {1}, {7}}});
    cases.push_back({"BIGINT", dtype(DT_BIGINT, 8), Col::of<int64_t>({INT64_MIN, 42}),
                     {raw<int64_t>(INT64_MIN), raw<int64_t>(42)}});
    cases.push_back({"DOUBLE", dtype(DT_DOUBLE, 8), Col::of<double>({1.5, -1e300}),
                     {raw<double>(1.5), raw<double>(-1e300)}});
    cases.push_back({"ROWID", dtype(DT_ROWID, 12), Col::of<zvrd>({rd1, rd2}),
                     {std::vector<uint8_t>(b1, b1 + 12), std::vector<uint8_t>(b2, b2 + 12)}});
    cases.push_back({"YEAR TO MONTH", dtype(DT_INTERVAL_YM, 12, INTERVAL_TYPE(1, 2, 0)), Col::of<interval_ym>({y1, y2}),
                     {std::vector<uint8_t>(yr1, yr1 + 12), std::vector<uint8_t>(yr2, yr2 + 12)}});
    xdec d1, d2;
    xdec_from_char(&d1, "-123.45", 7);
    xdec_from_char(&d2, "0.001", 5);
    cases.push_back({"DEC", dtype(DT_DEC, 10, 3), Col::of<xdec>({d1, d2}), {dec_rec("-123.45"), dec_rec("0.001")}});
    interval_dt t1{-1, -2, -3, -4, -500000, 0};
    uint8_t tr1[24];
    zv_interval_dt_write_to_rec(&t1, tr1);
    cases.push_back({"DAY TO SECOND", dtype(DT_INTERVAL_DT, 24, INTERVAL_TYPE(6, 2, 6)), Col::of<interval_dt>({t1}),
                     {std::vector<uint8_t>(tr1, tr1 + 24)}});
    cases.push_back({"REAL", dtype(DT_REAL, 4), Col::of<float>({0.25f}), {raw<float>(0.25f)}});
    cases.push_back({"VARBINARY", dtype(DT_VARBINARY, 10), Col::strs({{"\x01\xAB", 0}, {"", 0}}),
                     {{0x01, 0xAB}, {}}});
    cases.push_back({"VARCHAR", dtype(DT_VARCHAR, 10), Col::strs({{"hello", 0}, {"a", 0}}),
                     {bytes("hello"), bytes("a")}});
    // Each case runs with two client character sets, with and without a terminator, and at three
    // element sizes. Sizes 3 and 8 force cuts in many of the cases, while 40 leaves room for most
    // values, so both whole and shortened results are compared.
    for (int16_t client : {int16_t(PG_UTF8), int16_t(PG_UTF16)}) {
        for (int term : {1, 0}) {
            for (int64_t elem : {3, 8, 40}) {
                for (Case& k : cases) {
                    // A new context for each combination keeps settings and results of one run out
                    // of the next.
                    Ctx ctx;
                    ctx.z.client_code = client;
                    ctx.z.term = static_cast<uint8_t>(term);
                    const uint32_t n = static_cast<uint32_t>(k.single.size());
                    Range r(n, elem);
                    const int32_t rc = r.run(k.dt, k.col, 0, &ctx.z);
                    // The limit of 38 is the 36 bytes of UTF-16 text plus the terminator. Of the
                    // sizes used, 3 and 8 fall below it.
                    if (k.dt.type == DT_ROWID && client == PG_UTF16 && elem < 38) {
                        // A ROWID is never cut: the whole range fails, no row left as converted.
                        EXPECT_EQ(rc, RVI_ERR_BUFFER_NOT_ENOUGH);
                        EXPECT_EQ(r.row_status, std::vector<uint16_t>(n, 5));
                        continue;
                    }
                    ASSERT_EQ(rc, RVI_WARN_SUCCESS) << k.what;
                    for (uint32_t j = 0; j < n; ++j) {
                        std::vector<uint8_t> out;
                        // The single value gets the same context and an element of the same size,
                        // so its result is the reference for row j and nothing is written out by
                        // hand.
                        const Res s = convert(k.dt, k.single[j], 0, elem, &ctx.z, &out);
                        const std::string at = std::string(k.what) + " row " + std::to_string(j) + " elem " +
                                               std::to_string(elem) + " client " + std::to_string(client) +
                                               " term " + std::to_string(term);
                        // Where the single value fails, only the status and flag of the row are
                        // compared, since there is no output to match.
                        if (s.rc < 0) {
                            EXPECT_EQ(r.row_status[j], 5) << at;
                            EXPECT_EQ(r.ei.flags[j], 1) << at;
                            continue;
                        }
                        EXPECT_EQ(r.row_status[j], s.rc == RVI_WARN_SUCCESS ? 0 : 6) << at;
                        EXPECT_EQ(r.len[j], s.needed) << at;
                        EXPECT_EQ(r.st[j], s.stored) << at;
                        // The whole element is compared and not only the stored part, so the bytes
                        // behind the text must be left alike in both forms.
                        EXPECT_EQ(r.elem(j, static_cast<size_t>(elem)), out) << at;
                    }
                }
            }
        }
    }
}

// With no buffer each row still reports the length it would need, 4 for "-123" and 1 for "5".
// Nothing is stored, so the rows carry the truncation status 6.
TEST(D2cRangeText, NoBufferTellsLengthsOnly)
{
    Ctx ctx;
    Col c = Col::of<int32_t>({-123, 5});
    Range r(2, 0, true, /*with_buf=*/false);
    ASSERT_EQ(r.run(dtype(DT_INT, 4), c, 0, &ctx.z), RVI_WARN_SUCCESS);
    EXPECT_EQ(r.len, (std::vector<int64_t>{4, 1}));
    EXPECT_EQ(r.st, (std::vector<int64_t>{0, 0}));
    EXPECT_EQ(r.row_status, (std::vector<uint16_t>{6, 6}));
    // Fixed-width binary: the width.
    Range b(2, 0, true, false);
    ASSERT_EQ(b.run(dtype(DT_INT, 4), c, 12, &ctx.z), RVI_WARN_SUCCESS);
    EXPECT_EQ(b.len, (std::vector<int64_t>{4, 4}));
}

// ---------------------------------------------------------------- BFILE rows

// A stand-in BFILE handle: what the handle layer keeps, as the conversion sees it.
struct FakeBfile {
    // The starting values match none of the expected results, so a handle that was not filled is
    // noticed.
    int32_t svr = -9;
    std::string dir = "old", name = "old";
    int32_t id = -9;
};

// The returned pointers refer to the handle's own strings, so they hold only until the handle is
// changed or destroyed.
int32_t fake_get(const void* h, rvi_zone_info* /*ctx*/, const char** dir, const char** name, int32_t* id)
{
    const auto* f = static_cast<const FakeBfile*>(h);
    *dir = f->dir.c_str();
    *name = f->name.c_str();
    *id = f->id;
    return 0;
}

// Copies the names into the handle's strings, so the handle does not depend on the caller's
// buffers after the call. The server number comes from the context, not from the cell.
int32_t fake_fill(void* h, const rvi_zone_info* ctx, const char* dir, const char* name, int32_t id)
{
    auto* f = static_cast<FakeBfile*>(h);
    f->svr = ctx->cur_svr;
    f->dir = dir;
    f->name = name;
    f->id = id;
    return 0;
}

// BFILE rows as text lose their id; into handles each element's handle is filled; any other
// C type is refused whole.  Consumed counts take the cell's trailing blanks in.
TEST(D2cRangeBfile, TextAndHandleRows)
{
    const dtype_info bf = dtype(DT_VARCHAR, 512, 6);
    // Everything below depends on VARCHAR with length 512 and scale 6 being recognised as a BFILE,
    // so the test stops here if it is not.
    ASSERT_TRUE(rvi_dtype_is_bfile(&bf));
    Ctx ctx;
    // The first cell is 21 bytes: "LOGS", a colon, "f.txt", a colon and the id padded to ten
    // characters. The last cell has no id, which must also be accepted.
    Col c = Col::strs({{"LOGS:f.txt:        42", 2}, {"", 0}, {"D:g", 0}}, {false, true, false});
    {
        Range r(3, 8);
        ASSERT_EQ(r.run(bf, c, 0, &ctx.z), RVI_WARN_SUCCESS);
        EXPECT_EQ(r.elem(0, 8), bytes(std::string("LOGS:f.\0", 8))) << "cut to the element, id dropped";
        // "LOGS:f.txt" without the id is 10 bytes. An element of 8 takes 7 of them and the
        // terminator.
        EXPECT_EQ(r.len[0], 10);
        EXPECT_EQ(r.st[0], 7);
        EXPECT_EQ(r.consumed[0], 7u + 2u) << "the trailing blanks count as consumed";
        EXPECT_EQ(r.row_status[0], 0) << "a cut BFILE text is not reported";
        EXPECT_EQ(r.ind[1], -1) << "NULL row";
        EXPECT_EQ(r.elem(2, 4), bytes(std::string("D:g\0", 4)));
        EXPECT_EQ(r.len[2], 3);
    }
    {
        Range r(3, 8, true, false);
        ASSERT_EQ(r.run(bf, c, 0, &ctx.z), RVI_WARN_SUCCESS);
        EXPECT_EQ(r.len[0], 10) << "lengths only without a buffer";
        EXPECT_EQ(r.len[2], 3);
    }
    // The operations are global to the process, and the fake set is a local object. The earlier
    // set is therefore kept and put back once the handle cases are done.
    const rvi_bfile_ops* saved = rvi_conv_get_bfile_ops();
    const rvi_bfile_ops fake = {fake_get, fake_fill};
    rvi_conv_set_bfile_ops(&fake);
    // The default C type 30 and type 1002 must lead to the same handle conversion.
    for (int16_t ctype : {int16_t{30}, int16_t{1002}}) {
        FakeBfile h0, h2;
        Range r(3, sizeof(void*));
        // For this target the application's elements already hold handle pointers when the call
        // starts, and the conversion fills the objects they point to. Row 1 has no handle, which
        // does no harm because its cell is NULL.
        FakeBfile* hs[3] = {&h0, nullptr, &h2};
        memcpy(r.buf.data(), hs, sizeof hs);
        ctx.z.cur_svr = 1;
        ASSERT_EQ(r.run(bf, c, ctype, &ctx.z), RVI_WARN_SUCCESS) << ctype;
        EXPECT_EQ(h0.dir, "LOGS");
        EXPECT_EQ(h0.name, "f.txt");
        EXPECT_EQ(h0.id, 42);
        EXPECT_EQ(h0.svr, 1);
        EXPECT_EQ(h2.dir, "D");
        EXPECT_EQ(h2.name, "g");
        EXPECT_EQ(r.len[0], static_cast<int64_t>(sizeof(void*)));
        // The full 21 bytes are consumed here, since the id is used, plus the two blanks. The text
        // conversion above consumed only what it stored.
        EXPECT_EQ(r.consumed[0], 21u + 2u);
        EXPECT_EQ(r.ind[1], -1);
    }
    {
        // A row whose element holds no handle fails alone.
        FakeBfile h2;
        Range r(3, sizeof(void*));
        // Row 0 now has a value but no handle, so it is flagged. Row 2 must still be filled.
        FakeBfile* hs[3] = {nullptr, nullptr, &h2};
        memcpy(r.buf.data(), hs, sizeof hs);
        ASSERT_EQ(r.run(bf, c, 30, &ctx.z), RVI_WARN_SUCCESS);
        EXPECT_EQ(r.flags[0], 1);
        EXPECT_EQ(r.flags[2], 0);
        EXPECT_EQ(h2.name, "g");
    }
    rvi_conv_set_bfile_ops(saved);
    {
        Range r(3, 8);
        EXPECT_EQ(r.run(bf, c, 3, &ctx.z), RVI_ERR_TYPE_NOT_CONVERTIBLE);
        EXPECT_EQ(r.ind[0], -77) << "no row touched";
    }
}

// ---------------------------------------------------------------- binary

TEST(D2cBin, SingleValues)
{
    Ctx ctx;
    // For failing cases out and needed are not read; the loop leaves after comparing the code.
    struct Case {
        const char* what;
        dtype_info dt;
        std::vector<uint8_t> src;
        int64_t cap;
        int32_t rc;
        std::vector<uint8_t> out; // the first bytes of the buffer
        int64_t needed;
    };
    interval_dt ds{-1, -2, -3, -4, -500000, 0};
    uint8_t dsr[24];
    zv_interval_dt_write_to_rec(&ds, dsr);
    interval_ym m5{0, -5, 0};
    uint8_t m5r[12];
    zv_interval_ym_write_to_rec(&m5, m5r);
    // The 12 bytes are big-endian: two for the node, four for the partition and six for the row,
    // here 1, 2 and 3.
    const uint8_t rid[12] = {0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 3};
    // Fixed-width values are never cut: one byte too few is an error. VARBINARY is cut with a
    // warning and reports all 10 bytes as needed. In an interval structure the sign has its own
    // field and the others hold magnitudes, so all fields of -1 02:03:04.5 are positive behind
    // sign 1. Its fraction is in nanoseconds, 500000 * 1000 = 500000000, stored as 00 65 CD 1D.
    const Case cases[] = {
        {"INTEGER 258", dtype(DT_INT, 4), raw<int32_t>(258), 4, RVI_WARN_SUCCESS, {0x02, 0x01, 0x00, 0x00}, 4},
        {"INTEGER into 3", dtype(DT_INT, 4), raw<int32_t>(258), 3, RVI_ERR_BUFFER_NOT_ENOUGH, {}, -77},
        {"BIT 7", dtype(DT_BIT, 1), {7}, 1, RVI_WARN_SUCCESS, {1}, 1},
        {"BIT into 0", dtype(DT_BIT, 1), {7}, 0, RVI_ERR_BUFFER_NOT_ENOUGH, {}, -77},
        {"DOUBLE", dtype(DT_DOUBLE, 8), raw<double>(2.5), 8, RVI_WARN_SUCCESS, raw<double>(2.5), 8},
        {"DAY TO SECOND -1 02:03:04.5", dtype(DT_INTERVAL_DT, 24, INTERVAL_TYPE(6, 2, 6)),
         std::vector<uint8_t>(dsr, dsr + 24), 28, RVI_WARN_SUCCESS,
         hex("0A 00 00 00 01 00 00 00 01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00 00 65 CD 1D"), 28},
        {"MONTH -5", dtype(DT_INTERVAL_YM, 12, INTERVAL_TYPE(2, 2, 0)), std::vector<uint8_t>(m5r, m5r + 12), 28,
         RVI_WARN_SUCCESS, hex("02 00 00 00 01 00 00 00 00 00 00 00 05 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"),
         28},
        {"interval kind outside the family", dtype(DT_INTERVAL_YM, 12, INTERVAL_TYPE(6, 2, 0)),
         std::vector<uint8_t>(m5r, m5r + 12), 28, RVI_ERR_TYPE_NOT_CONVERTIBLE, {}, -77},
        {"DAY TO SECOND kind 13", dtype(DT_INTERVAL_DT, 24, INTERVAL_TYPE(13, 2, 6)),
         std::vector<uint8_t>(dsr, dsr + 24), 28, RVI_ERR_TYPE_NOT_CONVERTIBLE, {}, -77},
        {"ROWID", dtype(DT_ROWID, 12), std::vector<uint8_t>(rid, rid + 12), 12, RVI_WARN_SUCCESS,
         std::vector<uint8_t>(rid, rid + 12), 12},
        {"ROWID into 11", dtype(DT_ROWID, 12), std::vector<uint8_t>(rid, rid + 12), 11,
         RVI_ERR_BUFFER_NOT_ENOUGH, {}, -77},
        {"VARBINARY 10 into 4", dtype(DT_VARBINARY, 10), hex("00 01 02 03 04 05 06 07 08 09"), 4,
         RVI_WARN_STRING_TRUNCATE, hex("00 01 02 03"), 10},
        {"DEC -12.5", dtype(DT_DEC, 10, 2), dec_rec("-12.5"), 19, RVI_WARN_SUCCESS,
         hex("03 01 00 7D 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"), 19},
        {"DEC 0: precision 1", dtype(DT_DEC, 10, 2), dec_rec("0"), 19, RVI_WARN_SUCCESS,
         hex("01 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"), 19},
        {"DEC of a bad length", dtype(DT_DEC, 10, 2), std::vector<uint8_t>(22, 0xC1), 19,
         RVI_ERR_CONVERT_FAILURE, {}, -77},
    };
    for (const Case& k : cases) {
        std::vector<uint8_t> out;
        // At least one byte is allocated, so that a capacity of 0 is tested with a valid pointer
        // and only the capacity can cause the failure.
        std::unique_ptr<uint8_t[]> buf(new uint8_t[k.cap > 0 ? k.cap : 1]);
        memset(buf.get(), 0xAA, static_cast<size_t>(k.cap > 0 ? k.cap : 1)); // stale bytes must go
        Res r;
        // Called directly instead of through convert(), because the test needs its own fill of the
        // buffer to prove that unused structure fields are cleared.
        r.rc = rvi_dtype2ctype(&k.dt, k.src.data(), static_cast<uint32_t>(k.src.size()), 12, buf.get(), k.cap,
                               &ctx.z, &r.consumed, &r.stored, &r.needed);
        EXPECT_EQ(r.rc, k.rc) << k.what;
        if (k.rc < 0)
            continue;
        EXPECT_EQ(std::vector<uint8_t>(buf.get(), buf.get() + k.out.size()), k.out) << k.what;
        EXPECT_EQ(r.needed, k.needed) << k.what;
        EXPECT_EQ(r.stored, static_cast<int64_t>(k.out.size())) << k.what;
    }
    // VARBINARY cut: consumed counts the bytes copied.
    Res v = convert(dtype(DT_VARBINARY, 10), hex("00 01 02 03 04 05 06 07 08 09"), 12, 4, &ctx.z);
    EXPECT_EQ(v.consumed, 4u);
}

// Dates and times as binary: the application's structures, every byte written.
TEST(D2cBin, DatesAndTimesAsStructures)
{
    Ctx ctx;
    zvtime t;
    // Year -44 is stored as a signed 16-bit number, D4 FF in little-endian order. The fraction
    // 123456000 is 00 CA 5B 07.
    zvtime_encode_without_check(&t, -44, 2, 29, 23, 59, 58, 123456000, ZVTIME_TZ_NONE);
    // form is the length of the server record and width the size of the application structure; the
    // two are independent.
    struct Case {
        int32_t type;
        uint32_t form;
        int64_t width;
        std::vector<uint8_t> out;
    };
    const Case cases[] = {
        {DT_DATE, ZVDT_DATE_LEN, 6, hex("D4 FF 02 00 1D 00")},
        {DT_TIME, ZVDT_TIME_LEN, 6, hex("17 00 3B 00 3A 00")},
        {DT_DATETIME, ZVDT_LEN, 16, hex("D4 FF 02 00 1D 00 17 00 3B 00 3A 00 00 CA 5B 07")},
    };
    for (const Case& k : cases) {
        uint8_t rec[16] = {};
        // The writer returns the record length. If it differed from form, the source ranges below
        // would be wrong, so the test stops.
        ASSERT_EQ(zvtime_write_to_rec4(t, k.type, rec, 0, 0), static_cast<int32_t>(k.form));
        const dtype_info dt = dtype(k.type, static_cast<int32_t>(k.form), 6);
        std::vector<uint8_t> out;
        Res r = convert(dt, std::vector<uint8_t>(rec, rec + k.form), 12, k.width, &ctx.z, &out);
        EXPECT_EQ(r.rc, RVI_WARN_SUCCESS) << k.type;
        EXPECT_EQ(out, k.out) << k.type;
        EXPECT_EQ(r.needed, k.width);
        // The capacity and the source are each shortened by one byte in turn, and each has its own
        // error code: not enough buffer for the target, convert failure for the source.
        r = convert(dt, std::vector<uint8_t>(rec, rec + k.form), 12, k.width - 1, &ctx.z);
        EXPECT_EQ(r.rc, RVI_ERR_BUFFER_NOT_ENOUGH) << k.type;
        r = convert(dt, std::vector<uint8_t>(rec, rec + k.form - 1), 12, k.width, &ctx.z);
        EXPECT_EQ(r.rc, RVI_ERR_CONVERT_FAILURE) << "short source " << k.type;
    }
}

TEST(D2cBin, HexadecimalCharacterValues)
{
    struct Case {
        std::string text;
        int32_t rc;
        std::vector<uint8_t> out;
    };
    // The 0x prefix is optional, and letters may be of either case. An odd number of digits is
    // filled on the left, so 0a1 becomes 00 A1 and not 0A 10. A zero byte inside the text is a bad
    // digit and does not end it. The last text has only valid digits and is refused for its
    // length, with a different code.
    const Case cases[] = {
        {"0x0a1", RVI_WARN_SUCCESS, {0x00, 0xA1}},
        {"A1b2", RVI_WARN_SUCCESS, {0xA1, 0xB2}},
        {"0xZZ", RVI_ERR_HEX_DIGITS, {}},
        {std::string("0a\0b", 4), RVI_ERR_HEX_DIGITS, {}},
        {std::string(65538, 'a'), RVI_ERR_CONVERT_FAILURE, {}},
    };
    for (const Case& k : cases) {
        Ctx ctx;
        ctx.z.bin_hex = 1;
        std::vector<uint8_t> out;
        const Res r = convert(dtype(DT_VARCHAR, 100000), bytes(k.text), 12, 8, &ctx.z, &out);
        // Only the first eight characters go into the message, because one of the texts has 65538.
        EXPECT_EQ(r.rc, k.rc) << k.text.substr(0, 8);
        if (k.rc >= 0) {
            EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + k.out.size()), k.out);
            EXPECT_EQ(r.needed, static_cast<int64_t>(k.out.size()));
        }
    }
    // Setting off: the text's own bytes.
    Ctx off;
    std::vector<uint8_t> out;
    const Res r = convert(dtype(DT_VARCHAR, 10), bytes("0x0a1"), 12, 5, &off.z, &out);
    EXPECT_EQ(r.rc, RVI_WARN_SUCCESS);
    EXPECT_EQ(out, bytes("0x0a1"));

    // Row range: blanks after hexadecimal digits are refused for their row.
    Ctx on;
    on.z.bin_hex = 1;
    // The rows are a valid text, one with two trailing blanks, an empty one, and ten digits that
    // make five bytes for an element of four.
    Col c = Col::strs({{"0x0a1", 0}, {"ab", 2}, {"", 0}, {"0102030405", 0}});
    Range rr(4, 4);
    ASSERT_EQ(rr.run(dtype(DT_CHAR, 12), c, 12, &on.z), RVI_WARN_SUCCESS);
    // The blanks count as characters of the text and are not digits, so row 1 fails. The empty
    // cell succeeds with length 0, and row 3 is cut with status 6 while its length stays 5.
    EXPECT_EQ(rr.row_status, (std::vector<uint16_t>{0, 5, 0, 6}));
    EXPECT_EQ(rr.elem(0, 2), (std::vector<uint8_t>{0x00, 0xA1}));
    EXPECT_EQ(rr.len[2], 0);
    EXPECT_EQ(rr.len[3], 5);
    EXPECT_EQ(rr.elem(3, 4), (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST(D2cBin, RangesOfFixedAndVariableWidth)
{
    Ctx ctx;
    // CHAR(6) "ab" with four blanks into 4 bytes, setting off.
    Col c = Col::strs({{"ab", 4}, {"abcdef", 0}, {"x", 1}});
    Range r(3, 4);
    ASSERT_EQ(r.run(dtype(DT_CHAR, 6), c, 12, &ctx.z), RVI_WARN_SUCCESS);
    // Blanks are written back as far as the element allows: two of the four fit behind "ab", while
    // the length tells the full 6.
    EXPECT_EQ(r.elem(0, 4), bytes("ab  "));
    EXPECT_EQ(r.len[0], 6);
    EXPECT_EQ(r.row_status, (std::vector<uint16_t>{6, 6, 0}));
    EXPECT_EQ(r.elem(1, 4), bytes("abcd"));
    // The cell has only one trailing blank, so two bytes are stored. The value is not padded to
    // the declared width of 6.
    EXPECT_EQ(r.elem(2, 2), bytes("x "));
    EXPECT_EQ(r.st[2], 2);

    // DAY TO SECOND rows into elements prefilled with stale bytes.
    interval_dt ds{-1, -2, -3, -4, -500000, 0};
    Col d = Col::of<interval_dt>({ds});
    Range di(1, 28);
    ASSERT_EQ(di.run(dtype(DT_INTERVAL_DT, 24, INTERVAL_TYPE(6, 2, 6)), d, 12, &ctx.z), RVI_WARN_SUCCESS);
    EXPECT_EQ(di.elem(0, 28), hex("0A 00 00 00 01 00 00 00 01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00 00 65 CD 1D"));
    // Consumed refers to the source, 24 bytes, while the structure written is 28 bytes long.
    EXPECT_EQ(di.consumed[0], 24u);
    // HOUR kind: only the hour field, the rest cleared.
    Range hi(1, 28);
    // The kind comes from the dtype and not from the element, so the same column can be read as
    // hours only. Day, minute, second and fraction are non-zero in the source and must appear as
    // zero.
    ASSERT_EQ(hi.run(dtype(DT_INTERVAL_DT, 24, INTERVAL_TYPE(7, 2, 0)), d, 12, &ctx.z), RVI_WARN_SUCCESS);
    EXPECT_EQ(hi.elem(0, 28), hex("04 00 00 00 01 00 00 00 00 00 00 00 02 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"));

    // ROWID rows: the 12-byte big-endian form; an element below 12 fails per row.
    zvrd rd{0x0102, 0x03040506, 0x0708090A0B0CLL};
    Col rc = Col::of<zvrd>({rd});
    Range rb(1, 12);
    ASSERT_EQ(rb.run(dtype(DT_ROWID, 12), rc, 12, &ctx.z), RVI_WARN_SUCCESS);
    EXPECT_EQ(rb.elem(0, 12), hex("01 02 03 04 05 06 07 08 09 0A 0B 0C"));
    EXPECT_EQ(rb.consumed[0], 16u);
    Range rs(1, 11);
    // The call succeeds and only the row fails, unlike a ROWID as UTF-16 text, where a short
    // element fails the whole range.
    ASSERT_EQ(rs.run(dtype(DT_ROWID, 12), rc, 12, &ctx.z), RVI_WARN_SUCCESS);
    EXPECT_EQ(rs.row_status[0], 5);

    // VARBINARY 10 bytes into 4: length 10, consumed 4, warning.
    Col vb = Col::strs({{std::string("\0\1\2\3\4\5\6\7\x08\x09", 10), 0}});
    Range vr(1, 4);
    ASSERT_EQ(vr.run(dtype(DT_VARBINARY, 10), vb, 12, &ctx.z), RVI_WARN_SUCCESS);
    EXPECT_EQ(vr.len[0], 10);
    // Consumed counts the four bytes copied and not the ten available, so a caller can continue
    // from there.
    EXPECT_EQ(vr.consumed[0], 4u);
    EXPECT_EQ(vr.row_status[0], 6);
}

} // namespace

} // namespace rvi_t_d2c_range_test
