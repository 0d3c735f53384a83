/* Index keys: the comparable form of a row for one index, and their
 * comparison.
 *
 * A `tuple4_key` has p parts: one per key column of the index descriptor
 * (in key-column order), the extra INTEGER part when the index has one
 * (ascending), and last the ROWID part (ascending, row number only).  A
 * part is a value cell and the comparator chosen for it at creation.  A key
 * carries two part arrays over the same columns: the main parts (the key)
 * and the bound parts (a second value a search keeps beside it).
 *
 * A key is one block from the caller's memory object: the 48-byte header,
 * the p main parts, the p bound parts (16 bytes each), p string flag bytes
 * rounded up to 8 (0 not a string, 1 declared up to 48 bytes, 2 longer: the
 * value may own a block), then the cells.  A key with data (own-data 1)
 * has for every part its bound cell, then its main cell; a key without
 * data has only the bound cells of the key columns, and both cells of the
 * extra and ROWID parts, its main column parts being pointed by the caller
 * at cells owned elsewhere.  Cells take their type's value-cell size
 * rounded up to 8 (tuple/tuple4.h); the block is never smaller than that
 * layout, whatever key data size the descriptor gives.
 *
 * Comparators by type and order letter ('A', 'a', 'L' ascending, any other
 * descending): the plain family of types/dta_cmp_fun.h, the not-null forms
 * for the leading columns an index guarantees non-NULL (for strings and
 * binaries nstr_cmp, nstr_cmp_with_blank and nbin_cmp themselves, whose C
 * types name the string value, stored in the part as dta_cmp_fn: a host
 * may compare the part's pointer with them); VARCHAR compares blank-padded
 * only while word 2 of global_dta_var is 1; B-tree pointers (52) by their 6
 * bytes (dta_cmp_btr_pointer: the string comparator would read a string
 * value, its data pointer at byte 64, out of a 6-byte cell); the version
 * cell (53) has none.  A key over a column of any other type
 * (BLOB, TEXT, BOOLEAN, ...) is refused at creation (NULL), as is a key
 * column that names no column of the descriptor.
 *
 * Comparison (the tuple4_key_cmp family) answers -1, 0 or 1, or a
 * comparator's non-zero answer unchanged (2 from a not-null string
 * comparator meeting NULL).  Bound markers are decided before any
 * comparator: status 5 is below everything (NULL included), 6 above; two
 * markers never compare equal.  Keys equal only because trailing blanks
 * were ignored compare 0 with both keys' blank flags set to 1.  A
 * comparison writes only those flags and the context's flag word: keys and
 * contexts are not shared between threads during one.  Parts are compared
 * up to the smaller of the two keys' part counts.
 *
 * Creation allocates only; nothing is pushed on the error stack (callers
 * report -503). */
#ifndef RVI_TUPLE_TUPLE4_KEY_H
#define RVI_TUPLE_TUPLE4_KEY_H

#include <stdint.h>

#include "calc/rowid.h"
#include "tuple/tuple4.h"
#include "types/dta_cmp_fun.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One key column of an index descriptor (host layout). */
typedef struct tuple4_key_col {
    uint8_t order;  /* 'A', 'a', 'L' ascending; any other letter descending */
    uint8_t unused;
    uint16_t col;   /* column number in the descriptor's columns */
} tuple4_key_col;

typedef struct tuple4_key_part {
    dop_data* value;
    dta_cmp_fn cmp; /* NULL: the part is passed over as equal */
} tuple4_key_part;

typedef struct tuple4_key {
    uint32_t own_data;  /* 1: every part's cells are inside the block */
    int32_t blank_flag; /* 1: the last comparison found equal but for trailing blanks */
    uint16_t n;         /* parts p: key columns, the extra part, the ROWID part */
    uint8_t* str_flags; /* p bytes */
    tuple4_key_part* main;
    tuple4_key_part* bound;
    uint32_t extra_part; /* 1: part p - 2 is the extra INTEGER part */
} tuple4_key;

/* The host's list of comparison types of tuple4_key_space_create_for_csek2_ex:
 * total entries T in types, the leading count n.  A listed NTYPE_ANY (54)
 * stands for the column's own type. */
typedef struct tuple4_key_type_list {
    uint16_t total;
    uint16_t n_lead;
    const uint16_t* types;
} tuple4_key_type_list;

/* ---- part set-up ---- */
/* Value NULL and the comparator of the type, order, not-null flag and (for
 * ROWIDs) real-ROWID flag; NULL for a type without one. */
void tuple4_key_func_asgn_low(const ntype* t, uint8_t order, tuple4_key_part* part, int32_t not_null,
                              int32_t real_rowid);
/* The same with the value pointing at cell (a string cell of 0, 1, 2, 17 or
 * 18 made an empty value first). */
void tuple4_key_data_and_func_asgn_low(uint16_t type, uint8_t order, tuple4_key_part* part, dop_data* cell,
                                       int32_t not_null, int32_t real_rowid);
void tuple4_key_data_and_func_asgn(const ntype* t, uint8_t order, tuple4_key_part* part, dop_data* cell,
                                   int32_t real_rowid);
void tuple4_key_data_and_func_asgn_not_null(const ntype* t, uint8_t order, tuple4_key_part* part, dop_data* cell,
                                            int32_t real_rowid);

/* ---- keys with their own cells (every cell status 0) ---- */
/* The block is charged to the caller's file and line. */
tuple4_key* tuple4_key_space_create_with_flinfo(exec_env* env, rt_memobj* mo, const tuple4_idx_desc* d,
                                                const char* file, int32_t line);
/* String flag bytes only with str_flags non-zero; with the descriptor's
 * not-null flag, key columns below n_lead get the not-null comparators. */
tuple4_key* tuple4_key_space_create_for_csek2(exec_env* env, rt_memobj* mo, const tuple4_idx_desc* d,
                                              uint16_t n_lead, uint8_t str_flags);
/* With word 2 of global_dta_var at 1, key column i compares as the listed
 * type t[i] (all_listed non-zero, or i below the list's leading count n),
 * else as t[(T - n) / 2 + i]; a lookup outside the list's T entries, or a
 * listed type whose cell is larger than the column's, gives NULL.
 * Otherwise tuple4_key_space_create_for_csek2 with the list's n. */
tuple4_key* tuple4_key_space_create_for_csek2_ex(exec_env* env, rt_memobj* mo, const tuple4_idx_desc* d,
                                                 const tuple4_key_type_list* list, uint8_t all_listed,
                                                 uint8_t str_flags);
/* (key data size + 24 + 16 p) x 2 from the descriptor's key data size: the
 * sizing rule hosts use (a key with data is round8(p) bytes larger; a
 * negative size gives 0).  *flag becomes 1 when a key column is a string
 * declared longer than 48 (it is never set to 0). */
uint32_t tuple4_key_space_calc(const tuple4_idx_desc* d, uint8_t* flag);

/* ---- keys without data (own-data 0) ---- */
tuple4_key* tuple4_key_space_without_data_create(exec_env* env, rt_memobj* mo, const tuple4_idx_desc* d);

/* ---- keys from values: one dop_data pointer per key column ----
 * A bound marker (5, 6) is copied alone; strings deep (a failed copy gives
 * NULL, the key staying in the memory object); other values become status
 * 1 with their bytes, NULL staying NULL; 52 and 53 are left as created; a
 * NULL pointer leaves its part NULL.  The ROWID part gets {0, 0, row_no}. */
tuple4_key* tuple4_key_create(exec_env* env, rt_memobj* mo, const tuple4_idx_desc* d, int64_t row_no,
                              const char* file, int32_t line, ...);
tuple4_key* tuple4_key_create_with_zvrd(exec_env* env, rt_memobj* mo, const tuple4_idx_desc* d, zvrd rowid, ...);
/* The first c key columns from vals; a bound marker at i also consumes
 * element i + 1 (not read; its part stays NULL). */
tuple4_key* tuple4_key_create2(exec_env* env, rt_memobj* mo, const tuple4_idx_desc* d, int64_t row_no,
                               dop_data* const* vals, uint16_t c);

/* ---- comparison ---- */
int32_t tuple4_key_cmp(exec_env* ctx, tuple4_key* key1, tuple4_key* key2);
/* key2's comparators while word 2 of global_dta_var is 1. */
int32_t tuple4_key_cmp_ex(exec_env* ctx, tuple4_key* key1, tuple4_key* key2);
/* The key's main parts against its own bound parts. */
int32_t tuple4_key_cmp_tmp_key(exec_env* ctx, tuple4_key* key);
/* 1 when the keys compare 0 and key1's blank flag stays 0. */
int32_t tuple4_key_full_same(exec_env* ctx, tuple4_key* key1, tuple4_key* key2);
/* The first k parts: the key columns (no extra and no ROWID part). */
int32_t tuple4_key_cmp_without_rowid(exec_env* ctx, tuple4_key* key1, tuple4_key* key2);
int32_t tuple4_key_cmp_without_rowid_ex(exec_env* ctx, tuple4_key* key1, tuple4_key* key2);
int32_t tuple4_key_cmp_tmp_key_without_rowid(exec_env* ctx, tuple4_key* key);
int32_t tuple4_prefix_key_cmp(exec_env* ctx, tuple4_key* key1, tuple4_key* key2, uint16_t n);
/* No status tests: every part's comparator with flags 0 (a part without
 * one counts equal). */
int32_t tuple4_key_cmp_fast(exec_env* ctx, tuple4_key* key1, tuple4_key* key2);
int32_t tuple4_key_cmp_tmp_key_fast(exec_env* ctx, tuple4_key* key);
/* Parts start to end - 1: a NULL in key1 is equal; a NULL in key2 against
 * a value is 1 unless nulls_equal[part] is 2 (then equal). */
int32_t tuple4_n_key_cmp(exec_env* ctx, tuple4_key* key1, tuple4_key* key2, uint16_t start, uint16_t end,
                         const uint8_t* nulls_equal);
/* Parts 0 to n - 1 but skip; NULLs are passed over.  At the first
 * difference: -1 when a NULL came before it, else the answer with *pos the
 * part. */
int32_t tuple4_n_key_cmp_ex(exec_env* ctx, tuple4_key* key1, tuple4_key* key2, uint16_t n, uint16_t skip,
                            int16_t* pos);
/* All but the ROWID part; *count the last leading part found equal (-1:
 * none). */
int32_t tuple4_key_cmp_for_stat(exec_env* ctx, tuple4_key* key1, tuple4_key* key2, int16_t* count);

/* ---- status tests ---- */
/* 1 when every part is NULL or status 3. */
int32_t tuple4_key_is_null(const tuple4_key* key);
/* 1 when some part is NULL, status 3 or a bound marker. */
int32_t tuple4_key_has_null_or_maxmin(const tuple4_key* key);

#ifdef __cplusplus
}

namespace rvi::tuple {

/* A comparator of another C type (nstr_cmp, nstr_cmp_with_blank,
 * nbin_cmp) as a part holds it. */
template <class F> inline dta_cmp_fn key_part_cmp(F* f)
{
    return reinterpret_cast<dta_cmp_fn>(reinterpret_cast<void (*)()>(f));
}

/* The index's key column i as a descriptor of its table, or NULL when it
 * names no column. */
const tuple4_col_desc* key_col(const tuple4_idx_desc* d, uint16_t i);

} // namespace rvi::tuple
#endif

#endif
