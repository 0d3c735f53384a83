// The row-range road from the server to the application: the pre-checks of a range, the
// status block operations and the constant table of row-range converters.

#include "conv/d2c_range.h"

#include "conv/bfile_conv.h"
#include "conv/d2c_bin.h"
#include "conv/d2c_char.h"
#include "conv/d2c_dt.h"
#include "conv/d2c_float.h"
#include "conv/d2c_int.h"
#include "conv/d2c_iv.h"
#include "conv/d2c_num.h"
#include "conv/d2c_text.h"
#include "conv/rvi_text.h"
#include "conv/rvi_types.h"
#include "conv/rvi_zone.h"
#include "rvi.h"

#include <array>
#include <stdint.h>

namespace {

// Works out at compile time which converter serves each pair of server class and C type, and sends
// a block of rows to it. The builder fills an array by marking served ranges first and then
// putting members over the marks, and the exported table copies that array cell by cell. At run
// time the entry point checks its arguments, handles BFILE columns and blank text itself, then
// looks up one cell and calls it for the range. Row outcomes meet in the shared status block,
// whose flags decide which rows later steps skip.
constexpr int64_t kNullData = -1; // the indicator of a NULL row
constexpr uint16_t kRowFailed = 5;
constexpr uint16_t kRowWithInfo = 6;
// Text read as one of these three C types skips the blank-text check, since an empty string is a
// valid result for them.
constexpr int16_t kCtypeChar = 0;
constexpr int16_t kCtypeBinary = 12;
constexpr int16_t kCtypeDefault = 30;

// Writes the record only when the hooks, the hook function and the diagnostic handle are all
// present. Counting and flagging are done by the callers, so a missing hook loses the message but
// not the row's outcome.
void add_rec(rvi_row_err_info* ei, int32_t code, uint32_t j)
{
    const rvi_conv_hooks* h = rvi_conv_get_hooks();
    if (h == nullptr || h->diag_add_rec == nullptr || ei->diag == nullptr)
        return;
    // j counts from 0 within the range while the application counts rows from 1: with base 100,
    // row j = 2 reports as 103.
    h->diag_add_rec(ei->diag, code, static_cast<int32_t>(ei->base + j + 1), ei->col, nullptr, ei->lang,
                    ei->code_page);
}

// Adds to n_err on each call without looking at the flag, so marking a row twice would count it
// twice. Callers that may meet an already failed row have to test the flag first.
void mark_failed(rvi_row_err_info* ei, uint32_t j)
{
    ei->flags[j] = 1;
    ++ei->n_err;
    if (ei->row_status != nullptr)
        ei->row_status[j] = kRowFailed;
}

bool is_char_type(int32_t type)
{
    return type == DT_CHAR || type == DT_CHAR_NOPAD || type == DT_VARCHAR || type == DT_CLOB;
}

// ---- the table ----
//
// Which C types each class serves on the row-range road, and which member serves each cell.
// The cells are those of the single-value table less the classes a batch never brings here
// (BLOB, BOOLEAN, TEXT and the object types).

constexpr int kCells = CONV_CLASS_COLS * CONV_CTYPE_ROWS;
using Map = std::array<d2c_conv_ex_fn, kCells>;

// Marks the C types from..to, both ends included, as served. It overwrites what the cells hold, so
// for any given cell it has to run before put; called afterwards, it would replace a real member
// with the one that fails the range.
constexpr void serve(Map& m, int cls, int from, int to)
{
    // A cell's index is class * 35 + C type: class 3 with C type 16 is cell 3 * 35 + 16 = 121.
    for (int c = from; c <= to; ++c)
        m[cls * CONV_CTYPE_ROWS + c] = rvi_d2c_ex_not_built;
}

// The last put into a cell wins, and the cell need not have been marked by serve first. build
// relies on both: it replaces shared members with special ones and fills some cells directly.
constexpr void put(Map& m, int cls, int ctype, d2c_conv_ex_fn f)
{
    m[cls * CONV_CTYPE_ROWS + ctype] = f;
}

// Classes held as 32-bit integers in a batch.
constexpr void int32_row(Map& m, int cls, d2c_conv_ex_fn bin)
{
    // This resets cells 0 to 12 of the class, so any put of a class's own member into that range
    // has to follow the call of int32_row.
    serve(m, cls, 0, 12);
    put(m, cls, 0, rvi_dint2cnchr_ex);
    // The conditions in this row pick a different member where the source class calls for one.
    // Here classes 5 and 6 take rvi_dsint2cssint_ex, while classes 3 and 7 take
    // rvi_dint2cssint_ex, which build then replaces for class 3.
    put(m, cls, 1, cls == 5 || cls == 6 ? rvi_dsint2cssint_ex : rvi_dint2cssint_ex);
    put(m, cls, 2, rvi_dint2cusint_ex);
    put(m, cls, 3, rvi_dint2csint_ex);
    put(m, cls, 4, cls == 6 ? rvi_dsint2cuint_ex : rvi_dint2cuint_ex);
    put(m, cls, 5, rvi_dint2cfloat_ex);
    put(m, cls, 6, rvi_dint2cdoub_ex);
    put(m, cls, 7, rvi_dint2cbit_ex);
    put(m, cls, 8, cls == 3 || cls == 5 ? rvi_dtint2cstint_ex : rvi_dint2cstint_ex);
    put(m, cls, 9, cls == 3 || cls == 5 ? rvi_dtint2cutint_ex : rvi_dint2cutint_ex);
    put(m, cls, 10, rvi_dint2csbint_ex);
    put(m, cls, 11, cls == 7 ? rvi_dint2cubint_ex : rvi_dsint2cubint_ex);
    put(m, cls, 12, bin);
}

// Interval text into the thirteen interval C types, 17 to 29.
constexpr void chr_iv_row(Map& m, int cls)
{
    // The order of this list is the order of the C type codes, because a code is turned into an
    // index by subtracting 17: C type 23 takes kIv[6], rvi_dchr2civYM_ex. Moving an entry would
    // still compile but would send requests to the wrong member.
    constexpr d2c_conv_ex_fn kIv[13] = {rvi_dchr2civY_ex,  rvi_dchr2civM_ex,   rvi_dchr2civD_ex,  rvi_dchr2civH_ex,
                                        rvi_dchr2civMI_ex, rvi_dchr2civS_ex,   rvi_dchr2civYM_ex, rvi_dchr2civDH_ex,
                                        rvi_dchr2civDMI_ex, rvi_dchr2civDS_ex, rvi_dchr2civHMI_ex, rvi_dchr2civHS_ex,
                                        rvi_dchr2civMIS_ex};
    for (int c = 17; c <= 29; ++c)
        put(m, cls, c, kIv[c - 17]);
}

// A number class into the single-field interval C types 17 to 22.
constexpr void num_iv_row(Map& m, int cls, d2c_conv_ex_fn y, d2c_conv_ex_fn mo, d2c_conv_ex_fn d, d2c_conv_ex_fn h,
                          d2c_conv_ex_fn mi, d2c_conv_ex_fn s)
{
    // The six members share one function type, so the compiler can't catch two swapped arguments.
    // Their order at each call has to follow C types 17 to 22.
    put(m, cls, 17, y);
    put(m, cls, 18, mo);
    put(m, cls, 19, d);
    put(m, cls, 20, h);
    put(m, cls, 21, mi);
    put(m, cls, 22, s);
}

// Fills the table from general to particular: ranges are marked, shared rows are laid down, then
// single cells are put over them. Statements for the same class can't be reordered freely, since a
// later write to a cell replaces the earlier one.
constexpr Map build()
{
    // Value initialization makes every cell null, and null is what the lookups read as a pair that
    // does not convert. Classes 4, 12, 13, 19 and 24 to 27 are not filled below and so stay null
    // throughout.
    Map m{};
    for (int cls : {0, 1, 2}) {
        // Marks C types 0 to 30 in one go. The loop puts all of them except 16, which gets its
        // member further down with the other NUMERIC targets.
        serve(m, cls, 0, 30);
        put(m, cls, 0, rvi_dchr2cnchr_ex);
        put(m, cls, 8, rvi_dchr2cstint_ex);
        put(m, cls, 9, rvi_dchr2cutint_ex);
        put(m, cls, 1, rvi_dchr2cssint_ex);
        put(m, cls, 2, rvi_dchr2cusint_ex);
        put(m, cls, 3, rvi_dchr2csint_ex);
        put(m, cls, 4, rvi_dchr2cuint_ex);
        put(m, cls, 10, rvi_dchr2csbint_ex);
        put(m, cls, 11, rvi_dchr2cubint_ex);
        put(m, cls, 5, rvi_dchr2cfloat_ex);
        put(m, cls, 6, rvi_dchr2cdoub_ex);
        put(m, cls, 7, rvi_dchr2cbit_ex);
        put(m, cls, 12, rvi_dchr2cbin_ex);
        put(m, cls, 30, rvi_dchr2cnchr_ex);
        put(m, cls, 13, rvi_dchr2cdate_ex);
        put(m, cls, 14, rvi_dchr2ctm_ex);
        put(m, cls, 15, rvi_dchr2ctmsp_ex);
        chr_iv_row(m, cls);
    }
    // 3 BIT: 0 to 12, 16 and the default; every number is the bit's 0 or 1.
    int32_row(m, 3, rvi_dbit2cbin_ex);
    // From here the bit's own members replace those int32_row has just put. Only C types 0, 7 and
    // 12 keep what int32_row gave them.
    put(m, 3, 1, rvi_dbit2cssint_ex);
    put(m, 3, 2, rvi_dbit2cusint_ex);
    put(m, 3, 3, rvi_dbit2csint_ex);
    put(m, 3, 4, rvi_dbit2cuint_ex);
    put(m, 3, 5, rvi_dbit2cfloat_ex);
    put(m, 3, 6, rvi_dbit2cdoub_ex);
    put(m, 3, 8, rvi_dbit2cstint_ex);
    put(m, 3, 9, rvi_dbit2cutint_ex);
    put(m, 3, 10, rvi_dbit2csbint_ex);
    put(m, 3, 11, rvi_dbit2cubint_ex);
    serve(m, 3, 16, 16);
    serve(m, 3, 30, 30);
    put(m, 3, 30, rvi_dint2cbit_ex);
    // 5 TINYINT to 11 DOUBLE: 0 to 12, 16 to 22 and the default.
    for (int cls = 5; cls <= 11; ++cls) {
        // The marks for classes 5 to 11 are laid before any of their members. For 5 to 7,
        // int32_row marks 0 to 12 again, which does no harm as those cells hold nothing else yet.
        serve(m, cls, 0, 12);
        serve(m, cls, 16, 22);
        serve(m, cls, 30, 30);
    }
    int32_row(m, 5, rvi_dtint2cbin_ex);
    int32_row(m, 6, rvi_dsint2cbin_ex);
    int32_row(m, 7, rvi_dint2cbin_ex);
    // The default C type repeats the member of one explicit C type: 8 for class 5, 1 for class 6
    // and 3 for class 7. A change to one of the pair usually has to be made to the other.
    put(m, 5, 30, rvi_dtint2cstint_ex);
    put(m, 6, 30, rvi_dsint2cssint_ex);
    put(m, 7, 30, rvi_dint2csint_ex);
    // Class 8 does not go through int32_row, as its values are not held as 32-bit integers. Its
    // cells for C types 0, 10, 12, 16 and 30 are put further down.
    put(m, 8, 8, rvi_dbint2cstint_ex);
    put(m, 8, 9, rvi_dbint2cutint_ex);
    put(m, 8, 1, rvi_dbint2cssint_ex);
    put(m, 8, 2, rvi_dbint2cusint_ex);
    put(m, 8, 3, rvi_dbint2csint_ex);
    put(m, 8, 4, rvi_dbint2cuint_ex);
    put(m, 8, 11, rvi_dbint2cubint_ex);
    put(m, 8, 5, rvi_dbint2cfloat_ex);
    put(m, 8, 6, rvi_dbint2cdoub_ex);
    put(m, 8, 7, rvi_dbint2cbit_ex);
    put(m, 9, 8, rvi_ddec2cstint_ex);
    put(m, 9, 9, rvi_ddec2cutint_ex);
    put(m, 9, 1, rvi_ddec2cssint_ex);
    put(m, 9, 2, rvi_ddec2cusint_ex);
    put(m, 9, 3, rvi_ddec2csint_ex);
    put(m, 9, 4, rvi_ddec2cuint_ex);
    put(m, 9, 10, rvi_ddec2csbint_ex);
    put(m, 9, 11, rvi_ddec2cubint_ex);
    put(m, 9, 5, rvi_ddec2cfloat_ex);
    put(m, 9, 6, rvi_ddec2cdoub_ex);
    put(m, 9, 7, rvi_ddec2cbit_ex);
    put(m, 10, 8, rvi_dfloat2cstint_ex);
    put(m, 10, 9, rvi_dfloat2cutint_ex);
    put(m, 10, 1, rvi_dfloat2cssint_ex);
    put(m, 10, 2, rvi_dfloat2cusint_ex);
    put(m, 10, 3, rvi_dfloat2csint_ex);
    put(m, 10, 4, rvi_dfloat2cuint_ex);
    put(m, 10, 10, rvi_dfloat2csbint_ex);
    put(m, 10, 11, rvi_dfloat2cubint_ex);
    put(m, 10, 5, rvi_dfloat2cfloat_ex);
    put(m, 10, 6, rvi_dfloat2cdoub_ex);
    put(m, 10, 7, rvi_dfloat2cbit_ex);
    put(m, 10, 30, rvi_dfloat2cfloat_ex);
    put(m, 11, 8, rvi_ddoub2cstint_ex);
    put(m, 11, 9, rvi_ddoub2cutint_ex);
    put(m, 11, 1, rvi_ddoub2cssint_ex);
    put(m, 11, 2, rvi_ddoub2cusint_ex);
    put(m, 11, 3, rvi_ddoub2csint_ex);
    put(m, 11, 4, rvi_ddoub2cuint_ex);
    put(m, 11, 10, rvi_ddoub2csbint_ex);
    put(m, 11, 11, rvi_ddoub2cubint_ex);
    put(m, 11, 5, rvi_ddoub2cfloat_ex);
    put(m, 11, 7, rvi_ddoub2cbit_ex);
    // NUMERIC structures (and the binary target of DEC, which is the structure too).
    put(m, 0, 16, rvi_dchr2cnum_ex);
    put(m, 1, 16, rvi_dchr2cnum_ex);
    put(m, 2, 16, rvi_dchr2cnum_ex);
    put(m, 3, 16, rvi_dbit2cnum_ex);
    // Classes 5, 6 and 7 share one NUMERIC member because all three arrive as 32-bit integers in a
    // batch.
    put(m, 5, 16, rvi_dint2cnum_ex);
    put(m, 6, 16, rvi_dint2cnum_ex);
    put(m, 7, 16, rvi_dint2cnum_ex);
    put(m, 8, 16, rvi_dbint2cnum_ex);
    put(m, 9, 16, rvi_ddec2cnum_ex);
    put(m, 9, 12, rvi_ddec2cbin_ex);
    put(m, 10, 16, rvi_dfloat2cnum_ex);
    put(m, 11, 16, rvi_ddoub2cnum_ex);
    put(m, 8, 0, rvi_dbint2cnchr_ex);
    put(m, 8, 10, rvi_dbint2csbint_ex);
    put(m, 8, 12, rvi_dbint2cbin_ex);
    put(m, 8, 30, rvi_dbint2csbint_ex);
    put(m, 9, 0, rvi_ddec2cnchr_ex);
    // The default for class 9 is character text, the same member as C type 0, unlike the other
    // number classes, whose default is a binary number.
    put(m, 9, 30, rvi_ddec2cnchr_ex);
    put(m, 10, 0, rvi_dfloat2cnchr_ex);
    put(m, 10, 12, rvi_dfloat2cbin_ex);
    put(m, 11, 0, rvi_ddoub2cnchr_ex);
    put(m, 11, 6, rvi_ddoub2cdoub_ex);
    put(m, 11, 12, rvi_ddoub2cbin_ex);
    put(m, 11, 30, rvi_ddoub2cdoub_ex);
    // Dates and times: text here, the structures with their own family.
    for (int cls : {14, 15}) {
        serve(m, cls, 0, 0);
        serve(m, cls, 12, 12);
        // Class 14 gets C type 13 and class 15 gets C type 14. The crossed pairs, 14 with 14 and
        // 15 with 13, stay null and do not convert, while both classes reach C type 15 on the next
        // line.
        serve(m, cls, cls == 14 ? 13 : 14, cls == 14 ? 13 : 14);
        serve(m, cls, 15, 15);
        serve(m, cls, 30, 30);
        put(m, cls, 0, rvi_ddate2cnchr_ex);
    }
    serve(m, 16, 0, 0);
    serve(m, 16, 12, 15);
    serve(m, 16, 30, 30);
    put(m, 16, 0, rvi_ddate2cnchr_ex);
    // 17 BINARY, 18 VARBINARY.
    for (int cls : {17, 18}) {
        serve(m, cls, 0, 0);
        serve(m, cls, 12, 12);
        serve(m, cls, 30, 30);
        put(m, cls, 0, rvi_dbin2cnchr_ex);
        put(m, cls, 12, rvi_dbin2cbin_ex);
        put(m, cls, 30, rvi_dbin2cbin_ex);
    }
    // Only class 17 adds C types 10 and 11. For class 18 those cells stay null, so the same
    // request is refused there.
    serve(m, 17, 10, 11);
    put(m, 17, 10, rvi_dbin2csbint_ex);
    put(m, 17, 11, rvi_dbin2cubint_ex);
    // 20 YEAR TO MONTH: 0 to 12, 16, 17, 18, 23; no default.
    serve(m, 20, 0, 12);
    serve(m, 20, 16, 18);
    serve(m, 20, 23, 23);
    put(m, 20, 0, rvi_divYM2cnchr_ex);
    put(m, 20, 12, rvi_divYM2cbin_ex);
    // 21 DAY TO SECOND: 0 to 12, 16, 19 to 22, 24 to 29; no default.
    serve(m, 21, 0, 12);
    serve(m, 21, 16, 16);
    serve(m, 21, 19, 22);
    serve(m, 21, 24, 29);
    put(m, 21, 0, rvi_divDT2cnchr_ex);
    put(m, 21, 12, rvi_divDT2cbin_ex);
    put(m, 20, 8, rvi_divYM2cstint_ex);
    put(m, 20, 9, rvi_divYM2cutint_ex);
    put(m, 20, 1, rvi_divYM2cssint_ex);
    put(m, 20, 2, rvi_divYM2cusint_ex);
    put(m, 20, 3, rvi_divYM2csint_ex);
    put(m, 20, 4, rvi_divYM2cuint_ex);
    put(m, 20, 10, rvi_divYM2csbint_ex);
    put(m, 20, 11, rvi_divYM2cubint_ex);
    put(m, 20, 5, rvi_divYM2cfloat_ex);
    put(m, 20, 6, rvi_divYM2cdoub_ex);
    put(m, 20, 7, rvi_divYM2cbit_ex);
    put(m, 21, 8, rvi_divDT2cstint_ex);
    put(m, 21, 9, rvi_divDT2cutint_ex);
    put(m, 21, 1, rvi_divDT2cssint_ex);
    put(m, 21, 2, rvi_divDT2cusint_ex);
    put(m, 21, 3, rvi_divDT2csint_ex);
    put(m, 21, 4, rvi_divDT2cuint_ex);
    put(m, 21, 10, rvi_divDT2csbint_ex);
    put(m, 21, 11, rvi_divDT2cubint_ex);
    put(m, 21, 5, rvi_divDT2cfloat_ex);
    put(m, 21, 6, rvi_divDT2cdoub_ex);
    put(m, 21, 7, rvi_divDT2cbit_ex);
    put(m, 20, 16, rvi_divYM2cnum_ex);
    put(m, 21, 16, rvi_divDT2cnum_ex);
    // 22 TIME WITH TIME ZONE, 23 TIMESTAMP WITH TIME ZONE.
    put(m, 22, 0, rvi_ddate2cnchr_ex);
    put(m, 22, 30, rvi_ddate2cnchr_ex);
    put(m, 23, 0, rvi_ddate2cnchr_ex);
    // C type 15 is served for class 23 but not for class 22, which is left with text alone.
    serve(m, 23, 15, 15);
    put(m, 23, 30, rvi_ddate2cnchr_ex);
    // 28 ROWID: 0, 3, 4, 10, 11, 12; no default.
    serve(m, 28, 3, 4);
    serve(m, 28, 10, 11);
    put(m, 28, 0, rvi_drd2cnchr_ex);
    put(m, 28, 12, rvi_drd2cbin_ex);
    // Date/time structures; a binary request for DATE, TIME or TIMESTAMP gets the structure.
    put(m, 14, 12, rvi_ddate2cdate_ex);
    put(m, 14, 13, rvi_ddate2cdate_ex);
    // One member fills C type 15 for classes 14, 15, 16 and 23, so a change in it reaches all four
    // source classes.
    put(m, 14, 15, rvi_ddt2cdt_ex);
    put(m, 14, 30, rvi_ddate2cdate_ex);
    put(m, 15, 12, rvi_dtm2ctm_ex);
    put(m, 15, 14, rvi_dtm2ctm_ex);
    put(m, 15, 15, rvi_ddt2cdt_ex);
    put(m, 15, 30, rvi_dtm2ctm_ex);
    put(m, 16, 12, rvi_ddt2cdt_ex);
    put(m, 16, 13, rvi_ddate2cdate_ex);
    put(m, 16, 14, rvi_dtm2ctm_ex);
    put(m, 16, 15, rvi_ddt2cdt_ex);
    put(m, 16, 30, rvi_ddt2cdt_ex);
    put(m, 23, 15, rvi_ddt2cdt_ex);
    // Numbers and intervals into interval structures.
    for (int cls = 5; cls <= 7; ++cls)
        num_iv_row(m, cls, rvi_dint2civY_ex, rvi_dint2civM_ex, rvi_dint2civD_ex, rvi_dint2civH_ex, rvi_dint2civMI_ex,
                   rvi_dint2civS_ex);
    num_iv_row(m, 8, rvi_dbint2civY_ex, rvi_dbint2civM_ex, rvi_dbint2civD_ex, rvi_dbint2civH_ex, rvi_dbint2civMI_ex,
               rvi_dbint2civS_ex);
    num_iv_row(m, 9, rvi_ddec2civY_ex, rvi_ddec2civM_ex, rvi_ddec2civD_ex, rvi_ddec2civH_ex, rvi_ddec2civMI_ex,
               rvi_ddec2civS_ex);
    num_iv_row(m, 10, rvi_dfloat2civY_ex, rvi_dfloat2civM_ex, rvi_dfloat2civD_ex, rvi_dfloat2civH_ex,
               rvi_dfloat2civMI_ex, rvi_dfloat2civS_ex);
    num_iv_row(m, 11, rvi_ddoub2civY_ex, rvi_ddoub2civM_ex, rvi_ddoub2civD_ex, rvi_ddoub2civH_ex, rvi_ddoub2civMI_ex,
               rvi_ddoub2civS_ex);
    // The two interval classes split the interval C types between them: class 20 takes 17, 18 and
    // 23, class 21 takes 19 to 22 and 24 to 29. A request across that split finds null.
    put(m, 20, 17, rvi_divYM2civY_ex);
    put(m, 20, 18, rvi_divYM2civM_ex);
    put(m, 20, 23, rvi_divYM2civYM_ex);
    put(m, 21, 19, rvi_divDT2civD_ex);
    put(m, 21, 20, rvi_divDT2civH_ex);
    put(m, 21, 21, rvi_divDT2civMI_ex);
    put(m, 21, 22, rvi_divDT2civS_ex);
    put(m, 21, 24, rvi_divDT2civDH_ex);
    put(m, 21, 25, rvi_divDT2civDMI_ex);
    put(m, 21, 26, rvi_divDT2civDS_ex);
    put(m, 21, 27, rvi_divDT2civHMI_ex);
    put(m, 21, 28, rvi_divDT2civHS_ex);
    put(m, 21, 29, rvi_divDT2civMIS_ex);
    put(m, 28, 3, rvi_drd2csint_ex);
    put(m, 28, 4, rvi_drd2cuint_ex);
    put(m, 28, 10, rvi_drd2csbint_ex);
    put(m, 28, 11, rvi_drd2cubint_ex);
    return m;
}

// Being constexpr, this forces build to run in the compiler, where an index outside the array is a
// compile error instead of a stray write.
constexpr Map kMapEx = build();

// The row macro below spells out 35 and the initializer lists 29 rows. If either constant changed
// without them, cells would shift or be left null, so the build stops here instead.
static_assert(CONV_CLASS_COLS == 29 && CONV_CTYPE_ROWS == 35, "the table is spelled out by rows of 35 cells");

} // namespace

// The exported table is an array of its own, whose cells are those the builder worked out at
// compile time: a host reads it as 29 rows of 35 converter references.
#define D2C_EX_CELL(i) kMapEx[i],
#define D2C_EX_5(i) D2C_EX_CELL(i) D2C_EX_CELL((i) + 1) D2C_EX_CELL((i) + 2) D2C_EX_CELL((i) + 3) D2C_EX_CELL((i) + 4)
// Seven groups of five make one row of 35. Row 28 starts at 28 * 35 = 980 and ends at cell 1014,
// the last of the 1015.
#define D2C_EX_ROW(r)                                                                                        \
    D2C_EX_5((r) * 35) D2C_EX_5((r) * 35 + 5) D2C_EX_5((r) * 35 + 10) D2C_EX_5((r) * 35 + 15)                \
        D2C_EX_5((r) * 35 + 20) D2C_EX_5((r) * 35 + 25) D2C_EX_5((r) * 35 + 30)

extern "C" {

// constinit makes the compiler refuse any run-time initialization, so the table is already filled
// when other static initializers run.
constinit const d2c_conv_ex_fn d2c_map_ex[CONV_CLASS_COLS * CONV_CTYPE_ROWS] = {
    D2C_EX_ROW(0) D2C_EX_ROW(1) D2C_EX_ROW(2) D2C_EX_ROW(3) D2C_EX_ROW(4) D2C_EX_ROW(5) D2C_EX_ROW(6)
        D2C_EX_ROW(7) D2C_EX_ROW(8) D2C_EX_ROW(9) D2C_EX_ROW(10) D2C_EX_ROW(11) D2C_EX_ROW(12) D2C_EX_ROW(13)
            D2C_EX_ROW(14) D2C_EX_ROW(15) D2C_EX_ROW(16) D2C_EX_ROW(17) D2C_EX_ROW(18) D2C_EX_ROW(19)
                D2C_EX_ROW(20) D2C_EX_ROW(21) D2C_EX_ROW(22) D2C_EX_ROW(23) D2C_EX_ROW(24) D2C_EX_ROW(25)
                    D2C_EX_ROW(26) D2C_EX_ROW(27) D2C_EX_ROW(28)};

#undef D2C_EX_ROW
#undef D2C_EX_5
#undef D2C_EX_CELL

// Reads none of its arguments and writes none of the outputs; the only effect is the code returned
// for the whole range.
int32_t rvi_d2c_ex_not_built(const bdta3_col* /*col*/, uint32_t /*first*/, uint32_t /*count*/,
                             const dtype_info* /*dt*/, rvi_zone_info* /*ctx*/, uint32_t* /*consumed*/,
                             int64_t* /*stored*/, const rvi_fill_info* /*fi*/, rvi_row_err_info* /*ei*/)
{
    return RVI_ERR_TYPE_NOT_CONVERTIBLE;
}

void rvi_set_err_info_code(rvi_row_err_info* ei, int32_t code, uint32_t j)
{
    // An error sets the row's flag, so later checks pass over the row, while a warning leaves it
    // clear because the row does hold a value. Codes from 0 to 70000 touch nothing, so row_status
    // keeps whatever it held before.
    if (code < 0) {
        add_rec(ei, code, j);
        mark_failed(ei, j);
    } else if (code > RVI_WARN_SUCCESS) {
        add_rec(ei, code, j);
        ++ei->n_warn;
        if (ei->row_status != nullptr)
            ei->row_status[j] = kRowWithInfo;
    }
}

void rvi_set_err_info_code_ex(rvi_row_err_info* ei, int16_t code, uint32_t j)
{
    if (code != RVSQL_SUCCESS && code != RVSQL_SUCCESS_WITH_INFO)
        mark_failed(ei, j);
}

void rvi_err_info_fail_rest(rvi_row_err_info* ei, uint32_t j, uint32_t count)
{
    // Testing the flag keeps n_err at one per row here: with j = 1, count = 4 and flags 0 0 1 0,
    // rows 1 and 3 are marked and n_err grows by 2.
    for (; j < count; ++j)
        if (ei->flags[j] == 0)
            mark_failed(ei, j);
}

int32_t rvi_check_data_valid(const bdta3_col* col, uint32_t row, rvi_row_err_info* ei, int64_t* ind, uint32_t j)
{
    // The flag comes before the NULL test, so a row that has already failed gets neither an
    // indicator nor a second record.
    if (ei->flags[j] != 0)
        return 0;
    // A column known to hold no NULLs is answered without reading its status bytes.
    if (col->all_not_null != 0)
        return 1;
    // The status byte is found by physical row, while ind and the flags go by j. With row_map[7] =
    // 2, batch row 7 reads status[2].
    const uint32_t phys = col->row_map != nullptr ? col->row_map[row] : row;
    if (col->data->status[phys] != 0)
        return 1;
    if (ind != nullptr) {
        ind[j] = kNullData;
        return 0;
    }
    // Without an indicator array the application could not tell NULL from a value, so the row
    // fails and is flagged like any other error.
    rvi_set_err_info_code(ei, RVI_ERR_INDICATOR_POINTER, j);
    return 0;
}

void rvi_set_ind_oct_len(int64_t len, int64_t written, int64_t* ind, int64_t* oct_len, int64_t* third)
{
    rvi_set_ind_oct_len_body(len, written, ind, oct_len, third);
}

void rvi_set_ind_oct_len_ex(int64_t len, int64_t written, int64_t* ind, int64_t* oct_len, int64_t* third,
                            int64_t row)
{
    // The same array stays the same cell; an absent one stays absent.
    auto elem = [row](int64_t* a) { return a == nullptr ? nullptr : a + row; };
    // With len 12, written 8 and row 3, separate arrays give ind[3] = 0, oct_len[3] = 12 and
    // third[3] = 8. If ind and oct_len are one array, that cell gets 12 instead.
    rvi_set_ind_oct_len(len, written, elem(ind), elem(oct_len), elem(third));
}

int32_t rvi_dtype2ctype_ex(const dtype_info* dt, const bdta3_col* col, uint32_t first, uint32_t count,
                           int16_t ctype, rvi_zone_info* ctx, uint32_t* consumed, int64_t* stored,
                           const rvi_fill_info* fi, rvi_row_err_info* ei)
{
    // These checks come first because the code below indexes the flags by row and reads col->data
    // without testing again. A flag array shorter than count is refused here, before any row is
    // touched.
    if (dt == nullptr || col == nullptr || col->data == nullptr || ctx == nullptr || ctx->cnvt == nullptr ||
        fi == nullptr || ei == nullptr || ei->flags == nullptr || ei->flags_cap < count)
        return RVI_ERR_NULL_POINTER;
    // BFILE columns: text (without the id) or BFILE handles, nothing else.
    if (rvi_dtype_is_bfile(dt)) {
        if (ctype == kCtypeChar)
            return rvi_dbfile2cnchr_ex(col, first, count, dt, ctx, consumed, stored, fi, ei);
        if (ctype == kCtypeDefault || ctype == RVI_CTYPE_BFILE)
            return rvi_dbfile2cbfile_ex(col, first, count, dt, ctx, consumed, stored, fi, ei);
        return RVI_ERR_TYPE_NOT_CONVERTIBLE;
    }
    // Blank text has no value as a number, date or interval. The rows are flagged ahead of the
    // conversion, and a member that loops through d2c_each_row then skips them while the other
    // rows convert.
    if (is_char_type(dt->type) && ctype != kCtypeChar && ctype != kCtypeBinary && ctype != kCtypeDefault) {
        for (uint32_t j = 0; j < count; ++j) {
            const uint32_t phys = col->row_map != nullptr ? col->row_map[first + j] : first + j;
            // NULL rows are left for the member, which gives them their indicator; rows that
            // failed earlier must not be counted again.
            if ((col->all_not_null == 0 && col->data->status[phys] == 0) || ei->flags[j] != 0)
                continue;
            // d2c_ex_elem applies the row map itself, so it takes the batch row first + j. Passing
            // phys would map the row twice.
            const auto* s = reinterpret_cast<const bdta3_colstr*>(d2c_ex_elem(col, first + j));
            if (s->len == 0 || rvi_is_str_empty(s->data, s->len) != 0)
                rvi_set_err_info_code(ei, RVI_ERR_ILLEGAL_CHARACTER, j);
        }
    }
    const int32_t cell = d2c_cell(dt, ctype);
    const d2c_conv_ex_fn fn = cell >= 0 ? d2c_map_ex[cell] : nullptr;
    // Both a negative cell number and a null cell end up here as a pair that does not convert.
    if (fn == nullptr)
        return RVI_ERR_TYPE_NOT_CONVERTIBLE;
    return fn(col, first, count, dt, ctx, consumed, stored, fi, ei);
}

// Lets a caller look up the member once and call it directly for each range. Such a call bypasses
// the argument checks of rvi_dtype2ctype_ex, so the caller has to ensure the same conditions,
// including flags_cap of at least count.
d2c_conv_ex_fn rvi_d2c_choose_ex(const dtype_info* dt, int16_t ctype)
{
    // What rvi_dtype2ctype_ex answers before its table, or decides value by value, stays its.
    if (dt == nullptr || rvi_dtype_is_bfile(dt) ||
        (is_char_type(dt->type) && ctype != kCtypeChar && ctype != kCtypeBinary && ctype != kCtypeDefault))
        return nullptr;
    // For columns that pass the test above, this is the same lookup as in rvi_dtype2ctype_ex and
    // has to stay so, or the two roads would convert differently.
    const int32_t cell = d2c_cell(dt, ctype);
    return cell >= 0 ? d2c_map_ex[cell] : nullptr;
}

} // extern "C"
