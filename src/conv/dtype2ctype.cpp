// The single-value road from the server to the application: the pre-checks every value
// passes, in the order applications observe them, and the constant table of converters.

#include "conv/dtype2ctype.h"

#include "conv/bfile_conv.h"
#include "conv/d2c_bin.h"
#include "conv/d2c_char.h"
#include "conv/d2c_dt.h"
#include "conv/d2c_float.h"
#include "conv/d2c_int.h"
#include "conv/d2c_iv.h"
#include "conv/d2c_num.h"
#include "conv/d2c_text.h"
#include "conv/obj_conv.h"
#include "conv/rvi_text.h"
#include "conv/rvi_types.h"
#include "conv/rvi_zone.h"
#include "rvi.h"

#include <stdint.h>
#include <string.h>

#include <atomic>

namespace {

// These C type numbers are also column positions in d2c_map, and kClassDec is a row of it, so they
// must agree with the order in which the table is written: in the DEC row, column 6 holds
// rvi_ddec2cdoub and column 12 holds rvi_ddec2cbin.
constexpr int16_t kCtypeChar = 0;
constexpr int16_t kCtypeDouble = 6;
constexpr int16_t kCtypeBinary = 12;
constexpr int16_t kCtypeDefault = 30;
constexpr int32_t kClassDec = 9;

// Tests the wire type itself, not the class folded from it. Both rvi_dtype2ctype and
// rvi_d2c_choose rely on it to find the columns whose values must pass the blank-text check, so a
// type added here changes both.
bool is_char_type(int32_t type)
{
    return type == DT_CHAR || type == DT_CHAR_NOPAD || type == DT_VARCHAR || type == DT_CLOB;
}

// Constant initialisation makes the pointer null before any dynamic initialiser runs, so a
// conversion made that early simply finds no hooks. The release store and acquire loads ensure
// that a thread seeing the pointer also sees the table contents written before it was installed.
constinit std::atomic<const rvi_conv_hooks*> g_hooks{nullptr};

// Asks the session on each call and keeps nothing, so a changed setting takes effect the next time
// a cell is chosen. Callers compare the answer with exactly 1; any other value leaves a DEC on its
// ordinary default cell.
uint8_t dec2doub()
{
    // Loaded once, so the null tests and the call use the same table even if another one is
    // installed meanwhile.
    const rvi_conv_hooks* h = g_hooks.load(std::memory_order_acquire);
    return h != nullptr && h->dec2doub != nullptr ? h->dec2doub() : 0;
}

} // namespace

extern "C" {

// Only the pointer is kept, not a copy: the table must stay valid for as long as conversions may
// run or until another is installed, and a thread that loaded the old pointer may still be using
// it.
void rvi_conv_set_hooks(const rvi_conv_hooks* hooks)
{
    g_hooks.store(hooks, std::memory_order_release);
}

// A caller must test both the result and the member it wants for null, as dec2doub() does, because
// a table may be installed with members left empty.
const rvi_conv_hooks* rvi_conv_get_hooks(void)
{
    return g_hooks.load(std::memory_order_acquire);
}

// Turns a column and a C type into an index of d2c_map. INTEGER (class 7) toward C type 3 gives 7
// x 35 + 3 = 248, the cell of rvi_dint2csint. dt is read without a check, so callers must rule out
// null first.
int32_t d2c_cell(const dtype_info* dt, int16_t ctype)
{
    const int32_t cls = rvi_get_client_dtype(dt->type);
    // Only the default C type is redirected; an application that names C type 0 still gets text.
    // With the setting at 1 an unsized DEC moves from cell 9 x 35 + 30 = 345 (text) to 9 x 35 + 6
    // = 321 (double). The change must come before the index is computed.
    if (cls == kClassDec && dt->len == 0 && dt->scale == 0 && ctype == kCtypeDefault && dec2doub() == 1)
        ctype = kCtypeDouble;
    // A C type can pass rvi_is_valid_c_type and still lie outside the rows, as the BFILE locator
    // 1002 does. Without this test it would index into another class or past the end of the table.
    if (cls < 0 || cls >= CONV_CLASS_COLS || ctype < 0 || ctype >= CONV_CTYPE_ROWS)
        return -1;
    return cls * CONV_CTYPE_ROWS + ctype;
}

// Every cell of the table is written out, class by class, C types 0 to 34 in order.
#define N nullptr

// clang-format off
// The four character classes share one row.
#define CHR_ROW \
    rvi_dchr2cnchr, rvi_dchr2cssint, rvi_dchr2cusint, rvi_dchr2csint, \
    rvi_dchr2cuint, rvi_dchr2cfloat, rvi_dchr2cdoub, rvi_dchr2cbit, \
    rvi_dchr2cstint, rvi_dchr2cutint, rvi_dchr2csbint, rvi_dchr2cubint, \
    rvi_dchr2cbin, rvi_dchr2cdate, rvi_dchr2ctm, rvi_dchr2ctmsp, \
    rvi_dchr2cnum, rvi_dchr2civY, rvi_dchr2civM, rvi_dchr2civD, \
    rvi_dchr2civH, rvi_dchr2civMI, rvi_dchr2civS, rvi_dchr2civYM, \
    rvi_dchr2civDH, rvi_dchr2civDMI, rvi_dchr2civDS, rvi_dchr2civHMI, \
    rvi_dchr2civHS, rvi_dchr2civMIS, rvi_dchr2cnchr, N, N, N, N

// Position alone gives a cell its meaning, so each class must fill exactly 35 entries: one too few
// shifts every later class, and the compiler would just leave nulls at the end. Classes may share
// members, as BOOLEAN uses the TINYINT ones. The member in column 30 should also stand in one of
// columns 0 to 29 of its row, because rvi_d2c_default_ctype searches there to name the C type it
// serves.
const d2c_conv_fn d2c_map[CONV_CLASS_COLS * CONV_CTYPE_ROWS] = {
    /* 0 CHAR */
    CHR_ROW,
    /* 1 CHAR stored unpadded */
    CHR_ROW,
    /* 2 VARCHAR */
    CHR_ROW,
    /* 3 BIT */
    rvi_dbit2cnchr, rvi_dbit2cssint, rvi_dbit2cusint, rvi_dbit2csint,
    rvi_dbit2cuint, rvi_dbit2cfloat, rvi_dbit2cdoub, rvi_dbit2cbit,
    rvi_dbit2cstint, rvi_dbit2cutint, rvi_dbit2csbint, rvi_dbit2cubint,
    rvi_dbit2cbin, N, N, N, rvi_dbit2cnum, N, N, N, N, N, N, N, N, N, N, N, N, N,
    rvi_dbit2cbit, N, N, N, N,
    /* 4 no type */
    N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N,
    /* 5 TINYINT */
    rvi_dtint2cnchr, rvi_dtint2cssint, rvi_dtint2cusint, rvi_dtint2csint,
    rvi_dtint2cuint, rvi_dtint2cfloat, rvi_dtint2cdoub, rvi_dtint2cbit,
    rvi_dtint2cstint, rvi_dtint2cutint, rvi_dtint2csbint, rvi_dtint2cubint,
    rvi_dtint2cbin, N, N, N, rvi_dtint2cnum, rvi_dtint2civY, rvi_dtint2civM,
    rvi_dtint2civD, rvi_dtint2civH, rvi_dtint2civMI, rvi_dtint2civS, N, N, N, N,
    N, N, N, rvi_dtint2cstint, N, N, N, N,
    /* 6 SMALLINT */
    rvi_dsint2cnchr, rvi_dsint2cssint, rvi_dsint2cusint, rvi_dsint2csint,
    rvi_dsint2cuint, rvi_dsint2cfloat, rvi_dsint2cdoub, rvi_dsint2cbit,
    rvi_dsint2cstint, rvi_dsint2cutint, rvi_dsint2csbint, rvi_dsint2cubint,
    rvi_dsint2cbin, N, N, N, rvi_dsint2cnum, rvi_dsint2civY, rvi_dsint2civM,
    rvi_dsint2civD, rvi_dsint2civH, rvi_dsint2civMI, rvi_dsint2civS, N, N, N, N,
    N, N, N, rvi_dsint2cssint, N, N, N, N,
    /* 7 INTEGER */
    rvi_dint2cnchr, rvi_dint2cssint, rvi_dint2cusint, rvi_dint2csint, rvi_dint2cuint,
    rvi_dint2cfloat, rvi_dint2cdoub, rvi_dint2cbit, rvi_dint2cstint,
    rvi_dint2cutint, rvi_dint2csbint, rvi_dint2cubint, rvi_dint2cbin, N, N, N,
    rvi_dint2cnum, rvi_dint2civY, rvi_dint2civM, rvi_dint2civD,
    rvi_dint2civH, rvi_dint2civMI, rvi_dint2civS, N, N, N, N, N, N, N, rvi_dint2csint, N,
    N, N, N,
    /* 8 BIGINT */
    rvi_dbint2cnchr, rvi_dbint2cssint, rvi_dbint2cusint, rvi_dbint2csint,
    rvi_dbint2cuint, rvi_dbint2cfloat, rvi_dbint2cdoub, rvi_dbint2cbit,
    rvi_dbint2cstint, rvi_dbint2cutint, rvi_dbint2csbint, rvi_dbint2cubint,
    rvi_dbint2cbin, N, N, N, rvi_dbint2cnum, rvi_dbint2civY, rvi_dbint2civM,
    rvi_dbint2civD, rvi_dbint2civH, rvi_dbint2civMI, rvi_dbint2civS, N, N, N, N,
    N, N, N, rvi_dbint2csbint, N, N, N, N,
    /* 9 DEC */
    rvi_ddec2cnchr, rvi_ddec2cssint, rvi_ddec2cusint, rvi_ddec2csint,
    rvi_ddec2cuint, rvi_ddec2cfloat, rvi_ddec2cdoub, rvi_ddec2cbit,
    rvi_ddec2cstint, rvi_ddec2cutint, rvi_ddec2csbint, rvi_ddec2cubint,
    rvi_ddec2cbin, N, N, N, rvi_ddec2cnum, rvi_ddec2civY, rvi_ddec2civM,
    rvi_ddec2civD, rvi_ddec2civH, rvi_ddec2civMI, rvi_ddec2civS, N, N, N, N, N, N,
    N, rvi_ddec2cnchr, N, N, N, N,
    /* 10 REAL */
    rvi_dfloat2cnchr, rvi_dfloat2cssint, rvi_dfloat2cusint, rvi_dfloat2csint,
    rvi_dfloat2cuint, rvi_dfloat2cfloat, rvi_dfloat2cdoub, rvi_dfloat2cbit,
    rvi_dfloat2cstint, rvi_dfloat2cutint, rvi_dfloat2csbint, rvi_dfloat2cubint,
    rvi_dfloat2cbin, N, N, N, rvi_dfloat2cnum, rvi_dfloat2civY, rvi_dfloat2civM,
    rvi_dfloat2civD, rvi_dfloat2civH, rvi_dfloat2civMI, rvi_dfloat2civS, N, N, N,
    N, N, N, N, rvi_dfloat2cfloat, N, N, N, N,
    /* 11 DOUBLE */
    rvi_ddoub2cnchr, rvi_ddoub2cssint, rvi_ddoub2cusint, rvi_ddoub2csint,
    rvi_ddoub2cuint, rvi_ddoub2cfloat, rvi_ddoub2cdoub, rvi_ddoub2cbit,
    rvi_ddoub2cstint, rvi_ddoub2cutint, rvi_ddoub2csbint, rvi_ddoub2cubint,
    rvi_ddoub2cbin, N, N, N, rvi_ddoub2cnum, rvi_ddoub2civY, rvi_ddoub2civM,
    rvi_ddoub2civD, rvi_ddoub2civH, rvi_ddoub2civMI, rvi_ddoub2civS, N, N, N, N,
    N, N, N, rvi_ddoub2cdoub, N, N, N, N,
    /* 12 BLOB */
    rvi_dbin2cnchr, N, N, N, N, N, N, N, N, N, N, N, rvi_dbin2cbin, N, N, N, N, N, N, N, N, N, N, N, N,
    N, N, N, N, N, rvi_dbin2cbin, rvi_dblob2ccls, N, rvi_dblob2ccls, N,
    /* 13 BOOLEAN */
    N, rvi_dtint2cssint, rvi_dtint2cusint, rvi_dtint2csint, rvi_dtint2cuint, N, N,
    rvi_dtint2cbit, rvi_dtint2cstint, rvi_dtint2cutint, rvi_dtint2csbint,
    rvi_dtint2cubint, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, rvi_dtint2csint, N,
    N, N, N,
    /* 14 DATE */
    rvi_ddate2cnchr, N, N, N, N, N, N, N, N, N, N, N, rvi_ddate2cbin, rvi_ddate2cdate, N,
    rvi_ddt2ctmsp, N, N, N, N, N, N, N, N, N, N, N, N, N, N, rvi_ddate2cdate, N, N, N, N,
    /* 15 TIME */
    rvi_dtm2cnchr, N, N, N, N, N, N, N, N, N, N, N, rvi_dtm2cbin, N, rvi_dtm2ctm,
    rvi_ddt2ctmsp, N, N, N, N, N, N, N, N, N, N, N, N, N, N, rvi_dtm2ctm, N, N, N, N,
    /* 16 TIMESTAMP */
    rvi_ddt2cnchr, N, N, N, N, N, N, N, N, N, N, N, rvi_ddt2cbin, rvi_ddt2cdate,
    rvi_ddt2ctm, rvi_ddt2ctmsp, N, N, N, N, N, N, N, N, N, N, N, N, N, N, rvi_ddt2ctmsp,
    N, N, N, N,
    /* 17 BINARY */
    rvi_dbin2cnchr, N, N, N, N, N, N, N, N, N, rvi_dbin2csbint, rvi_dbin2cubint,
    rvi_dbin2cbin, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, rvi_dbin2cbin, N, N, N, N,
    /* 18 VARBINARY */
    rvi_dbin2cnchr, N, N, N, N, N, N, N, N, N, N, N, rvi_dbin2cbin, N, N, N, N, N, N, N, N, N, N, N, N,
    N, N, N, N, N, rvi_dbin2cbin, N, N, N, N,
    /* 19 TEXT */
    CHR_ROW,
    /* 20 INTERVAL YEAR TO MONTH */
    rvi_divYM2cnchr, rvi_divYM2cssint, rvi_divYM2cusint, rvi_divYM2csint,
    rvi_divYM2cuint, rvi_divYM2cfloat, rvi_divYM2cdoub, rvi_divYM2cbit,
    rvi_divYM2cstint, rvi_divYM2cutint, rvi_divYM2csbint, rvi_divYM2cubint,
    rvi_divYM2cbin, N, N, N, rvi_divYM2cnum, rvi_divYM2civY, rvi_divYM2civM, N, N,
    N, N, rvi_divYM2civYM, N, N, N, N, N, N, N, N, N, N, N,
    /* 21 INTERVAL DAY TO SECOND */
    rvi_divDT2cnchr, rvi_divDT2cssint, rvi_divDT2cusint, rvi_divDT2csint,
    rvi_divDT2cuint, rvi_divDT2cfloat, rvi_divDT2cdoub, rvi_divDT2cbit,
    rvi_divDT2cstint, rvi_divDT2cutint, rvi_divDT2csbint, rvi_divDT2cubint,
    rvi_divDT2cbin, N, N, N, rvi_divDT2cnum, N, N, rvi_divDT2civD, rvi_divDT2civH,
    rvi_divDT2civMI, rvi_divDT2civS, N, rvi_divDT2civDH, rvi_divDT2civDMI,
    rvi_divDT2civDS, rvi_divDT2civHMI, rvi_divDT2civHS, rvi_divDT2civMIS, N, N, N,
    N, N,
    /* 22 TIME WITH TIME ZONE */
    rvi_dtmtz2cnchr, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N,
    rvi_dtmtz2cnchr, N, N, N, N,
    /* 23 TIMESTAMP WITH TIME ZONE */
    rvi_dtstz2cnchr, N, N, N, N, N, N, N, N, N, N, N, N, N, N, rvi_dtstz2ctmsp, N, N, N, N, N, N, N, N,
    N, N, N, N, N, N, rvi_dtstz2cnchr, N, N, N, N,
    /* 24 class */
    N, N, N, N, N, N, N, N, N, N, N, N, rvi_dcls2cbin, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N,
    N, N, rvi_dcls2ccls, N, rvi_dcls2ccls, N,
    /* 25 record */
    N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N,
    rvi_drec2crec, N, N,
    /* 26 array */
    N, N, N, N, N, N, N, N, N, N, N, N, rvi_dcls2cbin, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N,
    N, N, N, N, rvi_darr2carr, N,
    /* 27 static array */
    N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N,
    rvi_dsarr2csarr,
    /* 28 ROWID */
    rvi_drd2cnchr, N, N, rvi_drd2csint, rvi_drd2cuint, N, N, N, N, N, rvi_drd2csbint,
    rvi_drd2cubint, rvi_drd2cbin, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N,
    N,
};
// clang-format on

#undef CHR_ROW
#undef N

// Makes the choice once for a whole result, so the DEC2DOUB setting is read here and holds for
// every row converted with the returned member. Null is not an error: it sends the caller back to
// rvi_dtype2ctype for each value. The null test on dt must stay first, since the later tests read
// it.
d2c_conv_fn rvi_d2c_choose(const dtype_info* dt, int16_t ctype, int64_t dst_cap)
{
    // The checks of rvi_dtype2ctype that depend only on the column, in its order.
    if (dt == nullptr || !rvi_is_valid_c_type(ctype) || dst_cap < 0 || rvi_dtype_is_bfile(dt))
        return nullptr;
    // Whether such a pair is refused depends on each value being blank or not, so no member can be
    // promised for the column. VARCHAR toward C type 3 gives null here although its cell holds
    // rvi_dchr2csint.
    if (is_char_type(dt->type) && ctype != kCtypeChar && ctype != kCtypeBinary && ctype != kCtypeDefault)
        return nullptr;
    const int32_t cls = rvi_get_client_dtype(dt->type);
    // The same redirection and bounds as in d2c_cell. The two must change together, or a column
    // would be converted differently depending on which road the caller takes.
    if (cls == kClassDec && dt->len == 0 && dt->scale == 0 && ctype == kCtypeDefault && dec2doub() == 1)
        ctype = kCtypeDouble;
    if (cls < 0 || cls >= CONV_CLASS_COLS || ctype < 0 || ctype >= CONV_CTYPE_ROWS)
        return nullptr;
    return d2c_map[cls * CONV_CTYPE_ROWS + ctype];
}

int16_t rvi_d2c_default_ctype(const dtype_info* dt)
{
    if (dt == nullptr)
        return kCtypeDefault;
    // Must come before the table lookup: BFILE columns are converted outside d2c_map, and 1002 is
    // no column of it.
    if (rvi_dtype_is_bfile(dt))
        return RVI_CTYPE_BFILE;
    const int32_t cell = d2c_cell(dt, kCtypeDefault);
    if (cell < 0 || d2c_map[cell] == nullptr)
        return kCtypeDefault;
    // The remainder recovers the C type d2c_cell really used. An unsized DEC redirected to cell
    // 321 gives 321 % 35 = 6, while a cell that was not redirected gives 30.
    const int32_t ctype = cell % CONV_CTYPE_ROWS;
    if (ctype != kCtypeDefault)
        return static_cast<int16_t>(ctype); // DEC2DOUB chose the double's cell
    // The default cell holds one of its row's members: the C type that member serves.
    const int32_t row = cell - ctype;
    // Compares function pointers along the row and takes the lowest match. For DATE the default
    // cell is 14 x 35 + 30 = 520 and the row starts at 490; rvi_ddate2cdate is found at 503, so
    // the answer is 13.
    for (int32_t c = 0; c < kCtypeDefault; ++c)
        if (d2c_map[row + c] == d2c_map[cell])
            return static_cast<int16_t>(c);
    return kCtypeDefault;
}

} // extern "C"

namespace {

// Ignores the capacity, so the caller must supply a non-null destination with room for sizeof(T)
// bytes. T only sets the width; the bytes are not interpreted.
template <typename T>
int64_t fixed_direct(const void* src, uint32_t src_len, const dtype_info* /*dt*/, void* dst, int64_t /*dst_cap*/,
                     rvi_zone_info* /*ctx*/)
{
    // A short source is left to the full member, which the caller calls on -1 and which gives the
    // proper error code.
    if (src_len < sizeof(T))
        return -1;
    // memcpy rather than a typed load, because a value inside server data need not be aligned for
    // T.
    memcpy(dst, src, sizeof(T));
    return sizeof(T);
}

} // namespace

extern "C" {

// Matches by the member's address, so it takes what d2c_map or rvi_d2c_choose returned. A member
// not named here gives null and the caller keeps using the member itself; a lean form may be
// paired only with a member whose successful result it reproduces exactly.
d2c_direct_fn rvi_d2c_direct_of(d2c_conv_fn fn)
{
    if (fn == rvi_dchr2cnchr)
        return rvi_dchr2cnchr_direct;
    if (fn == rvi_ddec2cnchr)
        return rvi_ddec2cnchr_direct;
    if (fn == rvi_ddt2cnchr)
        return rvi_ddt2cnchr_direct;
    if (fn == rvi_ddate2cnchr)
        return rvi_ddate2cnchr_direct;
    if (fn == rvi_dtm2cnchr)
        return rvi_dtm2cnchr_direct;
    // The fixed-width members that copy their bytes as they stand: the lean form is that copy
    // (a REAL's and a DOUBLE's bytes are moved as an integer's of their width).
    if (fn == rvi_dint2csint || fn == rvi_dfloat2cfloat)
        return fixed_direct<int32_t>;
    if (fn == rvi_dbint2csbint || fn == rvi_ddoub2cdoub)
        return fixed_direct<int64_t>;
    return nullptr;
}

// Recognises the same two instantiations that rvi_d2c_direct_of hands out. Text forms and null
// give 0, so the caller has to go through the call. A width returned wrongly here would let a fill
// copy raw bytes without any conversion.
uint32_t rvi_d2c_direct_width(d2c_direct_fn lean)
{
    if (lean == fixed_direct<int32_t>)
        return sizeof(int32_t);
    if (lean == fixed_direct<int64_t>)
        return sizeof(int64_t);
    return 0;
}

// The order of the checks decides which code the application sees when several things are wrong: a
// refused C type together with a negative capacity answers -70008, not -70047. A null dst is let
// through on purpose, since it is the request for the length alone.
int32_t rvi_dtype2ctype(const dtype_info* dt, const void* src, uint32_t src_len, int16_t ctype, void* dst,
                        int64_t dst_cap, rvi_zone_info* ctx, uint32_t* consumed, int64_t* stored,
                        int64_t* needed)
{
    // A null source is accepted only with length 0. The context's cnvt is checked here too, so
    // converters can use it without a test of their own.
    if (dt == nullptr || ctx == nullptr || ctx->cnvt == nullptr || consumed == nullptr || stored == nullptr ||
        needed == nullptr || (src == nullptr && src_len != 0))
        return RVI_ERR_NULL_POINTER;
    if (!rvi_is_valid_c_type(ctype))
        return RVI_ERR_TYPE_NOT_CONVERTIBLE;
    if (dst_cap < 0)
        return RVI_ERR_STRING_LENGTH;
    // Decided before the table is consulted: a BFILE column goes to its own two converters, as
    // text for C type 0 and as a locator for 30 or 1002, and never reaches d2c_map.
    if (rvi_dtype_is_bfile(dt)) {
        if (ctype == kCtypeChar)
            return rvi_dbfile2cnchr(src, src_len, dt, dst, dst_cap, ctx, consumed, stored, needed);
        if (ctype == kCtypeDefault || ctype == RVI_CTYPE_BFILE)
            return rvi_dbfile2cbfile(src, src_len, dt, dst, dst_cap, ctx, consumed, stored, needed);
        return RVI_ERR_TYPE_NOT_CONVERTIBLE;
    }
    // Runs before the cell is looked up, so a blank value answers -70014 even where the pair has
    // no converter at all. This is the one check that reads the value, and the reason
    // rvi_d2c_choose declines these pairs.
    if (is_char_type(dt->type) && ctype != kCtypeChar && ctype != kCtypeBinary && ctype != kCtypeDefault &&
        rvi_is_str_empty(static_cast<const char*>(src), src_len))
        return RVI_ERR_ILLEGAL_CHARACTER;

    const int32_t cell = d2c_cell(dt, ctype);
    // The sign must be tested before indexing, since d2c_cell answers -1 for a pair outside the
    // table. That case and an empty cell then share one answer, -70008.
    const d2c_conv_fn fn = cell >= 0 ? d2c_map[cell] : nullptr;
    if (fn == nullptr)
        return RVI_ERR_TYPE_NOT_CONVERTIBLE;
    *consumed = 0;
    *stored = 0;
    *needed = 0;
    // The converter's code is passed on unchanged, so warnings such as 70004 (cut, or length only)
    // and 70005 (fraction dropped) reach the caller along with the outputs.
    return fn(src, src_len, dt, dst, dst_cap, ctx, consumed, stored, needed);
}

} // extern "C"
