/* The columnar batch `bdta3`: a set of rows held column by column.
 *
 * A batch is one block from the caller's memory object: the header, the
 * column type ids (padded to 8 bytes) and one column entry `bdta3_col` per
 * column.  An entry points at its column data `bdta3_coldata`: one status
 * byte per row (0 NULL, 1 a value, 2, 3 and the bound markers 5 and 6 as
 * value cells carry them, types/nstr.h), an 8-aligned array of fixed-size
 * elements and, for the string kinds, an area of 48 bytes per row into which
 * short strings are placed by bumping an offset.  A string element is a
 * cell `bdta3_colstr` (stored length, trailing blanks, bytes); bytes that do
 * not fit the area are allocated apart, and once one string went apart the
 * area is closed until it is emptied again.
 *
 * Column data carries the four functions of its storage kind (get, set, cpy,
 * ptr; batch/bdta3_cell.h), so that callers never switch on the type.  Data
 * may be shared: an attached column borrows another batch's data, which this
 * batch never frees or clears.
 *
 * Everything is allocated through the memory object given to each call and
 * goes back through it only when it has a target and a free operation: a
 * heap-backed object frees nothing singly, its memory goes with the heap.
 * Sizes are computed in 64 bits; a block the object cannot give (its
 * allocation length is 32 bits) is refused with -503 before anything is
 * allocated.  Programming errors of a host (data of another type attached,
 * a row written at or beyond the capacity) stop the process; they are not
 * reported codes.  A batch and its data are used by one thread at a time. */
#ifndef RVI_BATCH_BDTA3_H
#define RVI_BATCH_BDTA3_H

#include <stdint.h>

#include "errlog/errstk.h"
#include "mem/memobj.h"
#include "types/dop.h"

#ifdef __cplusplus
extern "C" {
#endif

#define BDTA3_STR_AREA_PER_ROW 48 /* string area bytes per row of a string column */
#define BDTA3_FLDR_STR_AREA 1024  /* string area of a fast-loader column */
#define BDTA3_REGINFO_SLOTS 512

struct bdta3_col;

/* The four functions of a storage kind (batch/bdta3_cell.h). */
typedef int32_t (*bdta3_get_fn)(exec_env* env, rt_memobj* mo, const struct bdta3_col* col, uint32_t row,
                                dop_data* out);
typedef int32_t (*bdta3_set_fn)(exec_env* env, rt_memobj* mo, struct bdta3_col* col, uint32_t row,
                                const dop_data* cell);
typedef int32_t (*bdta3_cpy_fn)(exec_env* env, rt_memobj* mo, const struct bdta3_col* src, uint32_t src_start,
                                struct bdta3_col* dst, uint32_t dst_start, const uint32_t* list, uint32_t n);
typedef void* (*bdta3_ptr_fn)(const struct bdta3_col* col, uint32_t row);

/* The element of string and binary columns.  The value is its len bytes
 * followed by n_blanks blanks; the bytes are never NUL-terminated and an
 * empty value has no bytes (data null). */
typedef struct bdta3_colstr {
    uint32_t len;      /* bytes stored, trailing blanks excluded */
    uint32_t n_blanks; /* trailing blanks not stored (0 for binaries) */
    char* data;        /* in the column's string area, or apart */
} bdta3_colstr;

typedef struct bdta3_coldata {
    bdta3_get_fn get;
    bdta3_set_fn set;
    bdta3_cpy_fn cpy;
    bdta3_ptr_fn ptr;
    int16_t elem_size; /* bytes per element; 0 for status-only data */
    uint32_t capacity; /* rows the data was made for; never changes */
    /* String area, as offsets from values: [str_start, str_end) is the
     * area, str_used its first free byte (str_end when closed), str_freed
     * the bytes given back by single-row frees. */
    uint32_t str_used;
    uint32_t str_end; /* 0: no string area */
    uint32_t str_freed;
    uint32_t str_start;
    uint8_t* status;  /* capacity status bytes */
    void* block;      /* the value block as allocated */
    uint8_t* values;  /* block rounded up to 8 */
    uint8_t recreated;
} bdta3_coldata;

typedef struct bdta3_col {
    int32_t all_not_null; /* 1: no row is NULL and the status bytes need not be read */
    uint32_t attached;    /* 1: data borrowed from another batch */
    uint16_t* row_map;    /* logical row -> physical element for reads; null: the same */
    bdta3_coldata* data;  /* null until created */
} bdta3_col;

typedef struct bdta3 {
    uint32_t row_counter; /* rows appended from packed blocks since the last clear */
    uint16_t n_cols;
    uint32_t n_rows;
    uint16_t* types; /* n_cols type ids, in the batch's block */
    bdta3_col* cols; /* n_cols entries, in the batch's block */
} bdta3;

/* The registration record of column data (filled by bdta3_col_data_create):
 * 512 inline slots, then an overflow list of nodes from the memory object. */
typedef struct bdta3_coldata_node {
    bdta3_coldata* data;
    uint64_t word; /* 0 in nodes made here; not read */
    struct bdta3_coldata_node* prev;
    struct bdta3_coldata_node* next;
} bdta3_coldata_node;

typedef struct bdta3_reginfo {
    uint16_t count; /* inline slots in use */
    bdta3_coldata* slots[BDTA3_REGINFO_SLOTS];
    struct {
        int32_t count;
        bdta3_coldata_node* first;
        bdta3_coldata_node* last;
    } overflow;
} bdta3_reginfo;

/* ---- creation ----
 * A batch of n_cols columns with the types copied and every entry cleared
 * (no data yet); n_cols 0 gives the header alone.  Null when memory is short. */
bdta3* bdta3_create(exec_env* env, rt_memobj* mo, uint16_t n_cols, const uint16_t* types);
bdta3* bdta3_create_without_zero_cols(exec_env* env, rt_memobj* mo, uint16_t n_cols, const uint16_t* types);
/* Column data of the type for capacity rows, set into the entry (whose
 * all_not_null, attached and row_map are cleared).  A type without a storage
 * kind (4, 30 to 51, 54 and up but 119) gets status bytes only and no
 * functions.  0, -503 (what was made stays with the entry and goes with the
 * batch), or -7150 for CLASS (119), pushed. */
int32_t bdta3_col_data_create_low(exec_env* env, rt_memobj* mo, bdta3_col* col, uint16_t type, uint32_t capacity);
/* The same, except that string columns keep their status bytes as allocated
 * (the caller writes every row) and CLASS gets status bytes only. */
int32_t bdta3_col_data_create_low2(exec_env* env, rt_memobj* mo, bdta3_col* col, uint16_t type,
                                   uint32_t capacity);
/* bdta3_create, then column data for every column; null at the first failure. */
bdta3* bdta3_create_with_col_data(exec_env* env, rt_memobj* mo, uint16_t n_cols, const uint16_t* types,
                                  uint32_t capacity);
/* String column data with a fixed string area of 1,024 bytes (fast loader);
 * the type is not read.  0 or -503. */
int32_t bdta3_col_data_create_for_fldr(exec_env* env, rt_memobj* mo, bdta3_col* col, uint16_t type,
                                       uint32_t capacity);
/* bdta3_col_data_create_low, then registration in reg: the first 512 in its
 * slots, later ones in overflow nodes (a node that cannot be had leaves the
 * data unregistered, still 0).  A creation failure is pushed again under
 * this name. */
int32_t bdta3_col_data_create(exec_env* env, rt_memobj* mo, bdta3_reginfo* reg, bdta3_col* col, uint16_t type,
                              uint32_t capacity);
/* New data for the column (the old is neither freed nor copied), marked
 * recreated, replacing the old data's pointer in reg.  0, the creation's
 * code, or -1 when reg does not hold the old data (the column keeps the new). */
int32_t bdta3_col_data_recreate(exec_env* env, rt_memobj* mo, bdta3_reginfo* reg, bdta3_col* col, uint16_t type,
                                uint32_t capacity);

/* ---- sharing ----
 * The column borrows src's data through row_map (may be null): all_not_null
 * 0, attached 1.  Data whose functions are not those of the batch's type
 * for the column (CLASS is not checked) stops the process. */
bdta3_col* bdta3_col_attach(bdta3* batch, uint16_t col, const bdta3_col* src, uint16_t* row_map);
int32_t bdta3_has_attach_col(const bdta3* batch);

/* ---- rows and state ---- */
int32_t bdta3_is_empty(const bdta3* batch);
int32_t bdta3_is_full(const bdta3* batch, uint32_t rows);
/* Drops the last row, giving its strings back; nothing on an empty batch. */
void bdta3_delete_last_row(exec_env* env, rt_memobj* mo, bdta3* batch);
/* Empties the batch for reuse: no rows, every all_not_null 0, strings apart
 * freed and the string areas of owned columns reopened.  Null is ignored. */
void bdta3_clear(exec_env* env, rt_memobj* mo, bdta3* batch);
/* Frees the strings of rows start .. start + n - 1; start 0 empties the
 * whole area (bdta3_coldata_str_free with n). */
void bdta3_col_clear_ex(exec_env* env, rt_memobj* mo, bdta3_col* col, uint32_t start, uint32_t n);
/* Frees the string of one physical row in every column with strings. */
void bdta3_row_space_free(exec_env* env, rt_memobj* mo, bdta3* batch, uint32_t row);

/* ---- the string area ---- */
/* Room for len bytes: in the area while used + len stays below its end,
 * else the area closes and the bytes come from the memory object (null when
 * they cannot be had). */
char* bdta3_col_space_alloc(exec_env* env, rt_memobj* mo, bdta3_coldata* data, uint32_t len);
/* Gives one row's bytes back (the area empties when everything in it was
 * given back); the row becomes NULL. */
void bdta3_col_space_free(exec_env* env, rt_memobj* mo, bdta3_coldata* data, uint32_t row);
int32_t bdta3_str_is_in_local(const bdta3_coldata* data, const void* p);
/* Empties the area and frees the strings apart of the rows below n_rows (0:
 * the capacity), walking from the last down to the first string that lies
 * in the area: strings are stored in row order, so the rows below it hold
 * theirs in the area too.  The rows freed become NULL. */
void bdta3_coldata_str_free(exec_env* env, rt_memobj* mo, bdta3_coldata* data, uint32_t n_rows);

/* ---- storing cells: the caller sets the status byte; 0 or -503 ----
 * Trailing blanks of the bytes join n_blanks.  An empty value on a row whose
 * status is 1 is made NULL under compatibility mode 2 (all_not_null 0). */
int32_t bdta3_col_assign_str(exec_env* env, rt_memobj* mo, bdta3_col* col, uint32_t row, const char* bytes,
                             uint32_t len, uint32_t n_blanks);
int32_t bdta3_col_assign_bin(exec_env* env, rt_memobj* mo, bdta3_col* col, uint32_t row, const char* bytes,
                             uint32_t len);
/* An in-row LOB handle (kind 1, id -1, unset extension) holding the text. */
int32_t bdta3_col_assign_text(exec_env* env, rt_memobj* mo, bdta3_col* col, uint32_t row, const char* bytes,
                              uint32_t len);
/* Sets the cell's lengths and reserves len bytes for the caller to fill;
 * null when they cannot be had. */
char* bdta3_colstr_assign_without_value(exec_env* env, rt_memobj* mo, bdta3_coldata* data, uint32_t row,
                                        uint32_t len, uint32_t n_blanks);

/* ---- freeing ---- */
void bdta3_coldata_free(exec_env* env, rt_memobj* mo, bdta3_coldata* data, uint32_t n_rows);
/* Owned column data in column order up to the first column without data,
 * then the batch block.  Null is ignored. */
void bdta3_free2(exec_env* env, rt_memobj* mo, bdta3* batch);
void bdta3_free(exec_env* env, rt_memobj* mo, void* p);

#ifdef __cplusplus
}
#endif

#endif
