// Application values toward the server: the dispatcher and its table.

#include "conv/ctype2dtype.h"

#include "conv/bfile_conv.h"
#include "conv/c2d_bin.h"
#include "conv/c2d_char.h"
#include "conv/c2d_dec.h"
#include "conv/c2d_int.h"
#include "conv/c2d_interval.h"
#include "conv/c2d_time.h"
#include "conv/obj_conv.h"

#include <string.h>

namespace {

// Converters of a BFILE column, which never goes through the table: one for its text (C type
// 0), one for a BFILE handle (C types 30 and 1002).
constexpr c2d_conv_fn kBfileFromText = rvi_cchr2dbfile;
// A BFILE column reads the default C type as a handle, although it is a VARCHAR column and the
// default row of the table would read it as text. C type 1002 lies beyond the table's 35 rows, so
// no cell could reach this converter for it.
constexpr c2d_conv_fn kBfileFromHandle = rvi_cbfile2dbfile;

// The bytes a value of the default C type is read at, by class: the width of the fixed type
// that class reads it as (bit, 8-bit, 16-bit, 32-bit, 64-bit integers, float, double, the
// 32-bit integer of BOOLEAN, date, time, timestamp, interval structure); 0 where it is read as
// text or bytes of its own length.
constexpr uint8_t kDefaultWidth[CONV_CLASS_COLS] = {
    0, 0, 0, 1, 0, 1, 2, 4, 8, 0, 4, 8, 0, 4, 6, 6, 16, 0, 0, 0, 28, 0, 0, 0, 0, 0, 0, 0, 0,
};

} // namespace

extern "C" {

// An empty cell of the table. rvi_c2d_road_run refuses such a pair with
// RVI_ERR_TYPE_NOT_CONVERTIBLE. Each cell must be written out, 29 to a row: leaving one out still
// compiles, but moves every later cell one class to the left and fills the end of the table with
// null.
#define NONE nullptr

// Columns are the client type classes: 0 CHAR, 1 CHAR unpadded, 2 VARCHAR, 3 BIT, 4 none,
// 5 TINYINT, 6 SMALLINT, 7 INTEGER, 8 BIGINT, 9 DEC, 10 REAL, 11 DOUBLE, 12 BLOB, 13 BOOLEAN,
// 14 DATE, 15 TIME, 16 TIMESTAMP, 17 BINARY, 18 VARBINARY, 19 TEXT, 20 INTERVAL YEAR TO MONTH,
// 21 INTERVAL DAY TO SECOND, 22 TIME WITH TIME ZONE, 23 TIMESTAMP WITH TIME ZONE, 24 class,
// 25 record, 26 array, 27 static array, 28 ROWID.  Each row holds five columns a line.
// clang-format off
const c2d_conv_fn c2d_map[CONV_CTYPE_ROWS * CONV_CLASS_COLS] = {
    /* 0 char */
    rvi_cchr2dchr, rvi_cchr2dchr, rvi_cchr2dvchr, rvi_cchr2dbit, NONE,
    rvi_cchr2dtint, rvi_cchr2dsint, rvi_cchr2dint, rvi_cchr2dint64, rvi_cchr2ddec,
    rvi_cchr2dfloat, rvi_cchr2ddoub, rvi_cchr2dblob, NONE, rvi_cchr2ddate,
    rvi_cchr2dtm, rvi_cchr2ddt, rvi_cchr2dbin, rvi_cchr2dvbin, rvi_cchr2dtext,
    rvi_cchr2divYM, rvi_cchr2divDT, rvi_cchr2dtmtz, rvi_cchr2dtstz, NONE,
    NONE, NONE, NONE, rvi_cchr2drd,
    /* 1 signed 16-bit */
    rvi_csshort2dchr, rvi_csshort2dchr, rvi_csshort2dvchr, rvi_csshort2dbit, NONE,
    rvi_csshort2dtint, rvi_csshort2dsint, rvi_csshort2dint, rvi_csshort2dint64, rvi_csshort2ddec,
    rvi_csshort2dfloat, rvi_csshort2ddoub, NONE, rvi_csshort2dbool, NONE,
    NONE, NONE, NONE, NONE, rvi_csshort2dtext,
    rvi_csshort2divYM, rvi_csshort2divDT, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE,
    /* 2 unsigned 16-bit */
    rvi_cushort2dchr, rvi_cushort2dchr, rvi_cushort2dvchr, rvi_cushort2dbit, NONE,
    rvi_cushort2dtint, rvi_cushort2dsint, rvi_cushort2dint, rvi_cushort2dint64, rvi_cushort2ddec,
    rvi_cushort2dfloat, rvi_cushort2ddoub, NONE, rvi_cushort2dbool, NONE,
    NONE, NONE, NONE, NONE, rvi_cushott2dtext,
    rvi_cushort2divYM, rvi_cushort2divDT, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE,
    /* 3 signed 32-bit */
    rvi_cslong2dchr, rvi_cslong2dchr, rvi_cslong2dvchr, rvi_cslong2dbit, NONE,
    rvi_cslong2dtint, rvi_cslong2dsint, rvi_cslong2dint, rvi_cslong2dint64, rvi_cslong2ddec,
    rvi_cslong2dfloat, rvi_cslong2ddoub, NONE, rvi_cslong2dbool, NONE,
    NONE, NONE, NONE, NONE, rvi_cslong2dtext,
    rvi_cslong2divYM, rvi_cslong2divDT, NONE, NONE, NONE,
    NONE, NONE, NONE, rvi_cslong2drd,
    /* 4 unsigned 32-bit */
    rvi_culong2dchr, rvi_culong2dchr, rvi_culong2dvchr, rvi_culong2dbit, NONE,
    rvi_culong2dtint, rvi_culong2dsint, rvi_culong2dint, rvi_culong2dint64, rvi_culong2ddec,
    rvi_culong2dfloat, rvi_culong2ddoub, NONE, rvi_culong2dbool, NONE,
    NONE, NONE, NONE, NONE, rvi_culong2dtext,
    rvi_culong2divYM, rvi_culong2divDT, NONE, NONE, NONE,
    NONE, NONE, NONE, rvi_culong2drd,
    /* 5 float */
    rvi_cfloat2dchr, rvi_cfloat2dchr, rvi_cfloat2dvchr, rvi_cfloat2dbit, NONE,
    rvi_cfloat2dtint, rvi_cfloat2dsint, rvi_cfloat2dint, rvi_cfloat2dint64, rvi_cfloat2ddec,
    rvi_cfloat2dfloat, rvi_cfloat2ddoub, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE, rvi_cfloat2dtext,
    NONE, NONE, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE,
    /* 6 double */
    rvi_cdoub2dchr, rvi_cdoub2dchr, rvi_cdoub2dvchr, rvi_cdoub2dbit, NONE,
    rvi_cdoub2dtint, rvi_cdoub2dsint, rvi_cdoub2dint, rvi_cdoub2dint64, rvi_cdoub2ddec,
    rvi_cdoub2dfloat, rvi_cdoub2ddoub, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE, rvi_cdoub2dtext,
    NONE, NONE, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE,
    /* 7 bit */
    rvi_cbit2dchr, rvi_cbit2dchr, rvi_cbit2dvchr, rvi_cbit2dbit, NONE,
    rvi_cbit2dtint, rvi_cbit2dsint, rvi_cbit2dint, rvi_cbit2dint64, rvi_cbit2ddec,
    rvi_cbit2dfloat, rvi_cbit2ddoub, NONE, rvi_cbit2dbool, NONE,
    NONE, NONE, NONE, NONE, rvi_cbit2dtext,
    NONE, NONE, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE,
    /* 8 signed 8-bit */
    rvi_cstint2dchr, rvi_cstint2dchr, rvi_cstint2dvchr, rvi_cstint2dbit, NONE,
    rvi_cstint2dtint, rvi_cstint2dsint, rvi_cstint2dint, rvi_cstint2dint64, rvi_cstint2ddec,
    rvi_cstint2dfloat, rvi_cstint2ddoub, NONE, rvi_cstint2dbool, NONE,
    NONE, NONE, NONE, NONE, rvi_cstint2dtext,
    rvi_cstint2divYM, rvi_cstint2divDT, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE,
    /* 9 unsigned 8-bit */
    rvi_cutint2dchr, rvi_cutint2dchr, rvi_cutint2dvchr, rvi_cutint2dbit, NONE,
    rvi_cutint2dtint, rvi_cutint2dsint, rvi_cutint2dint, rvi_cutint2dint64, rvi_cutint2ddec,
    rvi_cutint2dfloat, rvi_cutint2ddoub, NONE, rvi_cutint2dbool, NONE,
    NONE, NONE, NONE, NONE, rvi_cutint2dtext,
    rvi_cutint2divYM, rvi_cutint2divDT, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE,
    /* 10 signed 64-bit */
    rvi_csbint2dchr, rvi_csbint2dchr, rvi_csbint2dvchr, rvi_csbint2dbit, NONE,
    rvi_csbint2dtint, rvi_csbint2dsint, rvi_csbint2dint, rvi_csbint2dint64, rvi_csbint2ddec,
    rvi_csbint2dfloat, rvi_csbint2ddoub, NONE, rvi_csbint2dbool, NONE,
    NONE, NONE, NONE, NONE, rvi_csbint2dtext,
    rvi_csbint2divYM, rvi_csbint2divDT, NONE, NONE, NONE,
    NONE, NONE, NONE, rvi_csbint2drd,
    /* 11 unsigned 64-bit */
    rvi_cubint2dchr, rvi_cubint2dchr, rvi_cubint2dvchr, rvi_cubint2dbit, NONE,
    rvi_cubint2dtint, rvi_cubint2dsint, rvi_cubint2dint, rvi_cubint2dint64, rvi_cubint2ddec,
    rvi_cubint2dfloat, rvi_cubint2ddoub, NONE, rvi_cubint2dbool, NONE,
    NONE, NONE, NONE, NONE, rvi_cubint2dtext,
    rvi_cubint2divYM, rvi_cubint2divDT, NONE, NONE, NONE,
    NONE, NONE, NONE, rvi_cubint2drd,
    /* 12 binary */
    rvi_cbin2dchr, rvi_cbin2dchr, rvi_cbin2dvchr, rvi_cbin2dbit, NONE,
    rvi_cbin2dtint, rvi_cbin2dsint, rvi_cbin2dint, rvi_cbin2dint64, rvi_cbin2ddec,
    rvi_cbin2dfloat, rvi_cbin2ddoub, rvi_cbin2dblob, NONE, rvi_cbin2ddate,
    rvi_cbin2dtm, rvi_cbin2ddt, rvi_cbin2dbin, rvi_cbin2dvbin, rvi_cbin2dtext,
    NONE, NONE, NONE, NONE, rvi_cbin2dcls,
    NONE, rvi_cbin2dcls, NONE, rvi_cbin2drd,
    /* 13 date */
    rvi_cdate2dchr, rvi_cdate2dchr, rvi_cdate2dvchr, NONE, NONE,
    NONE, NONE, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE, rvi_cdate2ddate,
    NONE, rvi_cdate2ddt, NONE, NONE, rvi_cdate2dtext,
    NONE, NONE, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE,
    /* 14 time */
    rvi_ctm2dchr, rvi_ctm2dchr, rvi_ctm2dvchr, NONE, NONE,
    NONE, NONE, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE, NONE,
    rvi_ctm2dtm, rvi_ctm2ddt, NONE, NONE, rvi_ctm2dtext,
    NONE, NONE, rvi_ctm2dtmtz, rvi_ctm2dtstz, NONE,
    NONE, NONE, NONE, NONE,
    /* 15 timestamp */
    rvi_ctmsp2dchr, rvi_ctmsp2dchr, rvi_ctmsp2dvchr, NONE, NONE,
    NONE, NONE, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE, rvi_ctmsp2ddate,
    rvi_ctmsp2dtm, rvi_ctmsp2ddt, NONE, NONE, rvi_ctmsp2dtext,
    NONE, NONE, rvi_ctmsp2dtmtz, rvi_ctmsp2dtstz, NONE,
    NONE, NONE, NONE, NONE,
    /* 16 NUMERIC */
    rvi_cnum2dchr, rvi_cnum2dchr, rvi_cnum2dvchr, rvi_cnum2dbit, NONE,
    rvi_cnum2dtint, rvi_cnum2dsint, rvi_cnum2dint, rvi_cnum2dint64, rvi_cnum2ddec,
    rvi_cnum2dfloat, rvi_cnum2ddoub, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE, rvi_cnum2dtext,
    NONE, NONE, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE,
    /* 17 interval YEAR */
    rvi_cinterval2dchr, rvi_cinterval2dchr, rvi_cinterval2dvchr, rvi_civY2dbit, NONE,
    rvi_civY2dtint, rvi_civY2dsint, rvi_civY2dint, rvi_civY2dint64, rvi_civY2ddec,
    rvi_civY2dfloat, rvi_civY2ddoub, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE, rvi_cinterval2dtext,
    rvi_civY2divYM, NONE, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE,
    /* 18 interval MONTH */
    rvi_cinterval2dchr, rvi_cinterval2dchr, rvi_cinterval2dvchr, rvi_civM2dbit, NONE,
    rvi_civM2dtint, rvi_civM2dsint, rvi_civM2dint, rvi_civM2dint64, rvi_civM2ddec,
    rvi_civM2dfloat, rvi_civM2ddoub, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE, rvi_cinterval2dtext,
    rvi_civM2divYM, NONE, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE,
    /* 19 interval DAY */
    rvi_cinterval2dchr, rvi_cinterval2dchr, rvi_cinterval2dvchr, rvi_civD2dbit, NONE,
    rvi_civD2dtint, rvi_civD2dsint, rvi_civD2dint, rvi_civD2dint64, rvi_civD2ddec,
    rvi_civD2dfloat, rvi_civD2ddoub, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE, rvi_cinterval2dtext,
    NONE, rvi_civD2divDT, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE,
    /* 20 interval HOUR */
    rvi_cinterval2dchr, rvi_cinterval2dchr, rvi_cinterval2dvchr, rvi_civH2dbit, NONE,
    rvi_civH2dtint, rvi_civH2dsint, rvi_civH2dint, rvi_civH2dint64, rvi_civH2ddec,
    rvi_civH2dfloat, rvi_civH2ddoub, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE, rvi_cinterval2dtext,
    NONE, rvi_civH2divDT, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE,
    /* 21 interval MINUTE */
    rvi_cinterval2dchr, rvi_cinterval2dchr, rvi_cinterval2dvchr, rvi_civMI2dbit, NONE,
    rvi_civMI2dtint, rvi_civMI2dsint, rvi_civMI2dint, rvi_civMI2dint64, rvi_civMI2ddec,
    rvi_civMI2dfloat, rvi_civMI2ddoub, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE, rvi_cinterval2dtext,
    NONE, rvi_civMI2divDT, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE,
    /* 22 interval SECOND */
    rvi_cinterval2dchr, rvi_cinterval2dchr, rvi_cinterval2dvchr, rvi_civS2dbit, NONE,
    rvi_civS2dtint, rvi_civS2dsint, rvi_civS2dint, rvi_civS2dint64, rvi_civS2ddec,
    rvi_civS2dfloat, rvi_civS2ddoub, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE, rvi_cinterval2dtext,
    NONE, rvi_civS2divDT, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE,
    /* 23 interval YEAR TO MONTH */
    rvi_cinterval2dchr, rvi_cinterval2dchr, rvi_cinterval2dvchr, NONE, NONE,
    NONE, NONE, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE, rvi_cinterval2dtext,
    rvi_civYM2divYM, NONE, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE,
    /* 24 interval DAY TO HOUR */
    rvi_cinterval2dchr, rvi_cinterval2dchr, rvi_cinterval2dvchr, NONE, NONE,
    NONE, NONE, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE, rvi_cinterval2dtext,
    NONE, rvi_civDH2divDT, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE,
    /* 25 interval DAY TO MINUTE */
    rvi_cinterval2dchr, rvi_cinterval2dchr, rvi_cinterval2dvchr, NONE, NONE,
    NONE, NONE, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE, rvi_cinterval2dtext,
    NONE, rvi_civDMI2divDT, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE,
    /* 26 interval DAY TO SECOND */
    rvi_cinterval2dchr, rvi_cinterval2dchr, rvi_cinterval2dvchr, NONE, NONE,
    NONE, NONE, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE, rvi_cinterval2dtext,
    NONE, rvi_civDS2divDT, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE,
    /* 27 interval HOUR TO MINUTE */
    rvi_cinterval2dchr, rvi_cinterval2dchr, rvi_cinterval2dvchr, NONE, NONE,
    NONE, NONE, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE, rvi_cinterval2dtext,
    NONE, rvi_civHMI2divDT, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE,
    /* 28 interval HOUR TO SECOND */
    rvi_cinterval2dchr, rvi_cinterval2dchr, rvi_cinterval2dvchr, NONE, NONE,
    NONE, NONE, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE, rvi_cinterval2dtext,
    NONE, rvi_civHS2divDT, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE,
    /* 29 interval MINUTE TO SECOND */
    rvi_cinterval2dchr, rvi_cinterval2dchr, rvi_cinterval2dvchr, NONE, NONE,
    NONE, NONE, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE, rvi_cinterval2dtext,
    NONE, rvi_civMIS2divDT, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE,
    /* 30 default */
    rvi_cchr2dchr, rvi_cchr2dchr, rvi_cchr2dvchr, rvi_cbit2dbit, NONE,
    rvi_cstint2dtint, rvi_csshort2dsint, rvi_cslong2dint, rvi_csbint2dint64, rvi_cchr2ddec,
    rvi_cfloat2dfloat, rvi_cdoub2ddoub, rvi_cbin2dblob, rvi_cslong2dbool, rvi_cdate2ddate,
    rvi_ctm2dtm, rvi_ctmsp2ddt, rvi_cbin2dbin, rvi_cbin2dvbin, rvi_cchr2dtext,
    rvi_civYM2divYM, NONE, rvi_cchr2dtmtz, rvi_cchr2dtstz, NONE,
    NONE, NONE, NONE, NONE,
    /* 31 class */
    NONE, NONE, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE, NONE,
    NONE, NONE, rvi_ccls2dblob, NONE, NONE,
    NONE, NONE, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE, rvi_ccls2dcls,
    NONE, NONE, NONE, NONE,
    /* 32 record */
    NONE, NONE, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE, NONE,
    rvi_crec2drec, NONE, NONE, NONE,
    /* 33 array */
    NONE, NONE, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE, NONE,
    NONE, NONE, rvi_ccls2dblob, NONE, NONE,
    NONE, NONE, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE, rvi_ccls2dcls,
    NONE, rvi_carr2darr, NONE, NONE,
    /* 34 static array */
    NONE, NONE, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE, NONE,
    NONE, NONE, rvi_csarr2dsarr, NONE,
};
// clang-format on

#undef NONE

// Resolves what depends only on the C type and the column, before any value is seen, so one road
// can serve many values of the same pair. It reports no error: an unusable pair leaves flags at 0
// or a null converter, and rvi_c2d_road_run turns these into return codes once it has the value.
// Neither pointer is tested here, so both must be set.
void rvi_c2d_road_of(int16_t ctype, const dtype_info* dt, rvi_c2d_road* road)
{
    // The function can return at three points before its end, so every field gets a value first. A
    // road left early then holds a null converter and zeros, never stale memory.
    road->fn = nullptr;
    road->ctype = ctype;
    // Being a valid C type and having a table row are kept as two facts, because the BFILE type
    // 1002 has no row. The run tests validity for every column, but the row only for columns that
    // use the table.
    road->valid = rvi_is_valid_c_type(ctype) ? 1 : 0;
    road->bfile = rvi_dtype_is_bfile(dt) ? 1 : 0;
    // The C type is signed and comes from the caller, so both ends are tested: -1 and 35 are out,
    // 0 and 34 are in.
    road->in_rows = ctype >= 0 && ctype < CONV_CTYPE_ROWS ? 1 : 0;
    // The fixed-length question is put only for types that have a row; any other type counts as
    // not fixed. The run decides by this flag whether the length given with a value is interpreted
    // at all.
    road->fix_ctype = road->in_rows != 0 && rvi_ctype_is_fix_len(ctype) ? 1 : 0;
    // This flag and the next describe the column, not the application's value. The run reads them
    // only when a value of variable length turns out to be empty.
    road->fix_dtype = rvi_dtype_is_fix_len(dt->type) ? 1 : 0;
    road->obj_dtype = rvi_dtype_is_obj_low(dt->type) ? 1 : 0;
    road->cls_ok = 0;
    road->default_width = 0;
    // Stays 0 on every early return below, so BFILE columns, C types without a row and unknown
    // classes all take the checked path of the run.
    road->direct = 0;
    // BFILE must be tested before the class lookup: by its type alone the column is a VARCHAR and
    // would get an ordinary text converter. Any C type other than the three named here leaves the
    // converter null, and the run refuses it.
    if (road->bfile != 0) {
        // The length rules do not apply here: BFILE text always comes with its length.
        if (ctype == RVSQL_C_CHAR)
            road->fn = kBfileFromText;
        else if (ctype == RVSQL_C_DEFAULT || ctype == RVSQL_C_BFILE)
            road->fn = kBfileFromHandle;
        // The class is not looked up, so cls_ok stays 0 here. The run must therefore not test
        // cls_ok for a BFILE road, or it would refuse them all.
        return;
    }
    // Must come before the table is indexed, since a C type outside the rows would address memory
    // outside c2d_map.
    if (road->in_rows == 0)
        return;
    const int32_t cls = rvi_get_client_dtype(dt->type);
    // A server type without a usable class keeps cls_ok at 0. This is recorded and not reported,
    // because an empty value is answered before the class matters.
    if (cls < 0 || cls >= CONV_CLASS_COLS)
        return;
    road->cls_ok = 1;
    // The table is one flat array, row by row. C type 15 (timestamp) toward class 16 (TIMESTAMP)
    // is 15 * 29 + 16 = 451, which holds rvi_ctmsp2ddt; the last cell is 34 * 29 + 28 = 1014.
    road->fn = c2d_map[ctype * CONV_CLASS_COLS + cls];
    // Stored for every C type, but compared with the value's length only when the C type is the
    // default one.
    road->default_width = kDefaultWidth[cls];
    // Set when no check on the pair itself can fail any more; the row and the class are already
    // proven at this point. The default type is left out because its values still need the width
    // check. A new check on the pair in rvi_c2d_road_run must be reflected here, or direct values
    // will bypass it.
    road->direct = road->valid != 0 && road->fn != nullptr && ctype != RVSQL_C_DEFAULT ? 1 : 0;
}

// Converts one value along a resolved road. The column passed in must be the one the road was
// built for, as the converter was chosen by its type. The three outputs are zeroed first, so a
// refusal made here leaves them at 0. The capacity is not examined here but handed to the
// converter, whose return code is passed on unchanged.
int32_t rvi_c2d_road_run(const rvi_c2d_road* road, void* src, int64_t src_len, void* dst, uint64_t dst_cap,
                         const dtype_info* dt, rvi_zone_info* ctx, uint64_t* out_len, uint64_t* out_chars,
                         uint64_t* out_bytes)
{
    *out_len = 0;
    *out_chars = 0;
    *out_bytes = 0;
    // The usual value: none of the checks below refuses it (nor changes its length).
    if (road->direct != 0 && src != nullptr && src_len > 0 && dst != nullptr)
        return road->fn(src, src_len, dst, dst_cap, dt, ctx, out_len, out_chars, out_bytes);
    // A null source is refused only together with a positive length. With length 0 or RVSQL_NTS it
    // goes on and can still count as an empty value.
    if (src == nullptr && src_len > 0)
        return RVI_ERR_STRING_LENGTH;
    // Applies to BFILE columns too, so it stands before the branch that they skip.
    if (road->valid == 0)
        return RVI_ERR_TYPE_NOT_CONVERTIBLE;
    if (road->bfile == 0) {
        // A C type without a row converts nothing; it is refused before its buffer is
        // measured, which for an unknown type could read past the application's value.
        if (road->in_rows == 0)
            return RVI_ERR_TYPE_NOT_CONVERTIBLE;
        // Only values of variable length have their length interpreted. For a fixed-width C type
        // the length passes through unchanged, even 0 or negative, and only the pointer must be
        // present.
        if (road->fix_ctype == 0) {
            // The marker is compared before the test for negative lengths, which would otherwise
            // be able to refuse it. "2024-01-31" given with RVSQL_NTS is measured as 10, and from
            // here on src_len holds 10; a null source counts as 0.
            if (src_len == RVSQL_NTS)
                src_len = src == nullptr ? 0 : static_cast<int64_t>(strlen(static_cast<const char*>(src)));
            else if (src_len < 0)
                return RVI_ERR_STRING_LENGTH;
            // Reached with a length given as 0 and with one measured as 0, so both forms of empty
            // text behave alike. The two returns below leave all outputs at 0 and need neither a
            // converter nor a destination.
            if (src_len == 0) {
                // The empty value: NULL toward a fixed-width type, empty text otherwise.
                if (road->fix_dtype != 0)
                    return RVI_WARN_EMPTY_STRING_CAST;
                // An object column does not stop here: its converter is called with length 0 and
                // decides what that means, provided the remaining checks pass.
                if (road->obj_dtype == 0)
                    return RVI_WARN_SUCCESS;
            }
        } else if (src == nullptr) {
            // A fixed-width value is always read: it needs its bytes.
            return RVI_ERR_STRING_LENGTH;
        }
        // Placed after the empty value, so empty input toward a column of unknown class gets the
        // answer above and not this refusal.
        if (road->cls_ok == 0)
            return RVI_ERR_TYPE_NOT_CONVERTIBLE;
        // The default type is read at the width of the type its class implies: a shorter value
        // would be read past its end.
        if (road->fn != nullptr && road->ctype == RVSQL_C_DEFAULT && src_len < road->default_width)
            return RVI_ERR_STRING_LENGTH;
    }
    // Catches both an empty table cell and a BFILE column met by a C type it does not take. It
    // must stay outside the branch above, which BFILE roads skip.
    if (road->fn == nullptr)
        return RVI_ERR_TYPE_NOT_CONVERTIBLE;
    // Tested last, so an unconvertible pair is reported as such even when the destination is null
    // as well.
    if (dst == nullptr)
        return RVI_ERR_NULL_POINTER;
    // The length passed on is the measured one. A converter that reports its source length as
    // consumed therefore reports 10 for the ten-character text, not the RVSQL_NTS marker.
    return road->fn(src, src_len, dst, dst_cap, dt, ctx, out_len, out_chars, out_bytes);
}

// Gives 4 or 8 for four pairs of C type and column whose two sides have the same type and width,
// and 0 for every other road. It recognises them by the converter already chosen, so the answer
// follows the table.
uint8_t rvi_c2d_road_copy_width(const rvi_c2d_road* road)
{
    // The default type has to be excluded by name: its row holds the same four converters, so the
    // comparisons below would match it, although its values must first pass the width check of
    // rvi_c2d_road_run.
    if (road->valid == 0 || road->bfile != 0 || road->in_rows == 0 || road->fix_ctype == 0 || road->cls_ok == 0 ||
        road->ctype == RVSQL_C_DEFAULT)
        return 0;
    // Signed 32-bit into INTEGER and float into REAL. The unsigned 32-bit type has the same width
    // but its own converter, rvi_culong2dint, and so gets 0.
    if (road->fn == rvi_cslong2dint || road->fn == rvi_cfloat2dfloat)
        return 4;
    // Signed 64-bit into BIGINT and double into DOUBLE.
    if (road->fn == rvi_csbint2dint64 || road->fn == rvi_cdoub2ddoub)
        return 8;
    // Also the answer for an empty table cell, since a null converter equals none of the four.
    return 0;
}

// Converts a single value in one call, resolving the road anew each time. For many values of one C
// type and column, calling rvi_c2d_road_of once and rvi_c2d_road_run for each value gives the same
// results without repeating the lookups.
int32_t rvi_ctype2dtype(void* src, int64_t src_len, int16_t ctype, void* dst, uint64_t dst_cap,
                        const dtype_info* dt, rvi_zone_info* ctx, uint64_t* out_len, uint64_t* out_chars,
                        uint64_t* out_bytes)
{
    // The two functions below use these pointers without testing them. On this return the outputs
    // are left untouched, since one of them may be the null pointer. Source and destination are
    // not tested here because null is allowed for some empty values.
    if (out_len == nullptr || out_chars == nullptr || out_bytes == nullptr || dt == nullptr || ctx == nullptr)
        return RVI_ERR_NULL_POINTER;
    // Lives on the stack for this call only and needs no initial value, as rvi_c2d_road_of sets
    // the fields that the run reads.
    rvi_c2d_road road;
    rvi_c2d_road_of(ctype, dt, &road);
    return rvi_c2d_road_run(&road, src, src_len, dst, dst_cap, dt, ctx, out_len, out_chars, out_bytes);
}

} // extern "C"
