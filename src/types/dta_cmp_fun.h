/* Comparators of value cells (dop_data, types/dop.h) by type, and the
 * comparator tables a host indexes by type id.
 *
 * Every comparator has the signature dta_cmp_fn: (comparison context,
 * value a, value b, flags) -> -1 when a comes before b, 0 when they are
 * equal, 1 when a comes after b.  Both values are value cells of the one
 * type the comparator is for; the comparators against a batch element live
 * with the batch (batch/bdta3_cmp.h).  No comparator fails or allocates.
 *
 * Families:
 *   plain              NULL first (two NULLs equal), then status 3 (below
 *                      every value; two are equal), then the values;
 *   _desc              the same NULL and status 3 rule, the value order
 *                      reversed (REAL and DOUBLE put NaN first);
 *   _with_blank        strings: between texts equal but for their
 *                      trailing blanks, the one with fewer blanks first;
 *   _without_nullflag, _not_null
 *                      no status test: the caller has split NULLs off;
 *   _desc_without_nullflag
 *                      the reversed value order without status test.
 *
 * Value order: signed integers; REAL and DOUBLE numerically with NaN after
 * every number (two NaNs equal, -0 equal to +0); decimals by xdec_cmp;
 * DATE, TIME and TIMESTAMP by their fields (zones ignored); TIMESTAMP WITH
 * TIME ZONE as instants; TIME WITH TIME ZONE by its UTC time of day, a value
 * stored without a zone counting as +08:00 (this order is not transitive
 * across three values of mixed zones: see calc/date_cmp.h); intervals by
 * length; ROWIDs by all parts (the real-ROWID comparators by the row number
 * alone); binaries by unsigned bytes (nbin_cmp); strings by nstr_cmp with
 * the low 16 bits of the flags (0x100 bytes, 0x200 case-blind); B-tree
 * pointers (type 52, a 6-byte cell) by their 6 bytes, unsigned, with the
 * status tests on the first word as everywhere else (types/dop.h): the
 * string comparators must never see such a cell, it holds no nstr.
 *
 * Flags: in the plain, blank-padded and descending string comparators bit
 * DTA_CMP_FLAG_JSON sends the pair to the host's JSON comparison, which may
 * answer 2 (no hook, or the hook failed).  BLOB and TEXT values are compared
 * only by the host (hook slot 16) and only for a context with a session:
 * without either, or when the host fails, the answer is 0, so in this
 * library every LOB comparison says "equal" and LOBs must not be sorted
 * through these comparators.
 *
 * Threads: the tables are constants and the comparators keep no state, but
 * a string comparison sets DTA_CMP_FLAG_BLANK_DIFF in the context's flag
 * word: threads comparing at the same time use contexts of their own. */
#ifndef RVI_TYPES_DTA_CMP_FUN_H
#define RVI_TYPES_DTA_CMP_FUN_H

#include <stdint.h>

#include "errlog/errstk.h"
#include "types/nstr.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t (*dta_cmp_fn)(exec_env* ctx, const void* a, const void* b, uint32_t flags);

#define DTA_CMP_N_SLOTS 31      /* type ids 0 to 30; slot 30 holds the string comparator */
#define DTA_CMP_FLAG_JSON 0x400u /* in the flags argument: compare as JSON */

/* ---- plain ---- */
int32_t dta_cmp_str(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_str_with_blank(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_int(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_int64(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_dec(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_float(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_double(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_blob(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_clob(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_date(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_time(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_timestamp(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_time_tz(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_datetime_tz(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_bin(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_ivym(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_ivdt(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_rowid(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_real_rowid(exec_env* ctx, const void* a, const void* b, uint32_t flags);
/* Type 52, a B-tree pointer: the cell is its 6 bytes with no status word,
 * compared as unsigned bytes (no NULL or status 3 test). */
int32_t dta_cmp_btr_pointer(exec_env* ctx, const void* a, const void* b, uint32_t flags);

/* ---- descending ---- */
int32_t dta_cmp_int_desc(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_int64_desc(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_float_desc(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_double_desc(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_dec_desc(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_str_desc(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_str_desc_with_blank(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_bin_desc(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_date_desc(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_time_desc(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_timestamp_desc(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_time_tz_desc(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_datetime_tz_desc(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_ivym_desc(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_ivdt_desc(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_rowid_desc(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_real_rowid_desc(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_btr_pointer_desc(exec_env* ctx, const void* a, const void* b, uint32_t flags);

/* ---- without NULL handling ---- */
int32_t dta_cmp_str_without_nullflag(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_str_with_blank_without_nullflag(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_int_without_nullflag(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_int64_without_nullflag(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_dec_without_nullflag(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_float_without_nullflag(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_double_without_nullflag(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_blob_without_nullflag(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_clob_without_nullflag(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_date_without_nullflag(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_time_without_nullflag(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_timestamp_without_nullflag(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_time_tz_without_nullflag(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_datetime_tz_without_nullflag(exec_env* ctx, const void* a, const void* b, uint32_t flags);
/* Binary order of the two cells' bytes with both lengths taken as 16 bits
 * (bdta3_colbin_cmp's order). */
int32_t dta_cmp_bin_without_nullflag(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_ivym_without_nullflag(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_ivdt_without_nullflag(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_rowid_without_nullflag(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_int_not_null(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_int64_not_null(exec_env* ctx, const void* a, const void* b, uint32_t flags);

/* ---- descending without NULL handling ---- */
int32_t dta_cmp_int_desc_without_nullflag(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_int64_desc_without_nullflag(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_float_desc_without_nullflag(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_double_desc_without_nullflag(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_dec_desc_without_nullflag(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_str_desc_without_nullflag(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_date_desc_without_nullflag(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_time_desc_without_nullflag(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_timestamp_desc_without_nullflag(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_time_tz_desc_without_nullflag(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_datetime_tz_desc_without_nullflag(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_ivym_desc_without_nullflag(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_ivdt_desc_without_nullflag(exec_env* ctx, const void* a, const void* b, uint32_t flags);

/* ---- JSON ----
 * NULL and status 3 as in the plain family, then the host's JSON comparison
 * (hook slot 27) of a and b with their extra values: its answer, reversed
 * when desc is 1 (-1 and 1 swap, anything else unchanged); 2 without the
 * hook or when it fails. */
int32_t dta_cmp_json(exec_env* ctx, const void* a, void* extra_a, const void* b, void* extra_b, uint32_t desc);

/* ---- tables (31 slots by type id; slots 4, 13 and 29 are empty) ---- */
extern const dta_cmp_fn dta_cmp_fun_cluster[DTA_CMP_N_SLOTS];
extern const dta_cmp_fn dta_cmp_with_blank_fun_cluster[DTA_CMP_N_SLOTS];
extern const dta_cmp_fn dta_cmp_fun_without_nullflag_cluster[DTA_CMP_N_SLOTS];

/* ---- lookups: null for a type id above 30 or an empty slot ----
 * Blank padding is on when word 2 or word 11 of global_dta_var is 1. */
/* VARCHAR (2) with blank padding on: dta_cmp_str_with_blank. */
dta_cmp_fn dta_cmp_fun_search(uint16_t type);
/* VARCHAR with word 2 alone at 1: dta_cmp_str_with_blank. */
dta_cmp_fn dta_cmp_fun_search_ex(uint16_t type);
dta_cmp_fn dta_cmp_with_blank_fun_search(uint16_t type);
/* VARCHAR with blank padding on: dta_cmp_str_with_blank_without_nullflag. */
dta_cmp_fn dta_cmp_fun_without_nullflag_search(uint16_t type);

#ifdef __cplusplus
}

namespace rvi::types {

/* The host's LOB comparison (hook slot 16) of two LOB values, BLOB (mode 0)
 * or TEXT (mode 1).  false when the context has no session or no hook is
 * installed; otherwise true with the hook's code in *rc (negative when it
 * failed) and its answer in *result. */
bool dta_lob_cmp_ask(exec_env* ctx, const nstr* a, const nstr* b, int32_t mode, int32_t* rc, int32_t* result);

/* The value-cell LOB comparison: the host's answer as -1, 0 or 1, and 0 when
 * it was not asked or failed. */
int32_t dta_lob_value_cmp(exec_env* ctx, const nstr* a, const nstr* b, int32_t mode);

/* -1, 0, 1 of two reals: NaN after every number, two NaNs equal. */
template <typename T> inline int32_t dta_real_cmp(T x, T y)
{
    const bool nx = x != x, ny = y != y;
    if (nx || ny)
        return static_cast<int32_t>(nx) - static_cast<int32_t>(ny);
    return (x > y) - (x < y);
}

} // namespace rvi::types
#endif

#endif
