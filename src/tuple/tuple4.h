/* Tuples and fill informations: a table row in memory, and the list of
 * cells that a projection of stored records is read into.
 *
 * A `tuple4` is one block from the caller's memory object: a header, the
 * array of n = ncols + 2 cell pointers (the columns in order, then the MVCC
 * cell of type 53 and the ROWID cell), the application-view array of n
 * pointers when the table asks for one (a copy of the cell pointers at
 * creation), and the cells, each at a multiple of 8 bytes.  Cells take their
 * type's value-cell size rounded up to 8 (strings 80, 3/5/6/7/10/13/29 8,
 * 8/11/20 16, decimals 40, date/times 24, 21 32, ROWID 24, 52 8, 53 32).
 *
 * A `tuple4_fillinfo` is a header with separately allocated arrays: column
 * ids (a column number, or from 0xFFEC up a pseudo column with a fixed cell:
 * 0xFFFF the ROWID, 0xFFF6 to 0xFFFC the flashback columns, ...), a string
 * flag byte per entry (0 not a string, 1 declared length up to 48, 2 above:
 * the value may hold a block to free), a cell per entry and the optional
 * application-view and manual-encryption arrays.
 *
 * The table descriptor is the host's and is only read.  Everything comes
 * from the memory object the caller passes and goes back with it; nothing
 * here pushes on the error stack: allocation failure is the only failure
 * and gives NULL (callers report -503).  A descriptor whose application-view
 * flag is neither 0 nor 1, or a fill-information id that names no column
 * of the table (or the unassigned 0xFFF5), is refused the same way. */
#ifndef RVI_TUPLE_TUPLE4_H
#define RVI_TUPLE_TUPLE4_H

#include <stdint.h>

#include "mem/heap.h"
#include "types/dop.h"

#ifdef __cplusplus
extern "C" {
#endif

struct cyt_col_desc;
struct tuple4_key_col;

#define TUPLE4_STR_INLINE 48      /* declared length up to which a string never holds a block */
#define TUPLE4_MARKER_FOREIGN 9017650u /* table marker: the tuple's cells are owned elsewhere */
#define TUPLE4_DEF_NULL 0xFFFEu   /* stored-default length of a NULL default */
#define TUPLE4_NO_FIX_OFF 0xFFFFu /* column without a fixed position in the record */
#define TUPLE4_MVCC_CELL 32
#define TUPLE4_ROWID_CELL 24

/* Pseudo columns of fill informations. */
#define TUPLE4_ID_PSEUDO_FIRST 0xFFECu
#define TUPLE4_ID_STR 0xFFF2u
#define TUPLE4_ID_16 0xFFF4u
#define TUPLE4_ID_UNASSIGNED 0xFFF5u
#define TUPLE4_ID_FBACK_FIRST 0xFFF6u /* 0xFFF6 to 0xFFFC: flashback pseudo columns */
#define TUPLE4_ID_FBACK_LAST 0xFFFCu
#define TUPLE4_ID_EXTRA 0xFFFDu
#define TUPLE4_ID_FFFE 0xFFFEu
#define TUPLE4_ID_ROWID 0xFFFFu
#define TUPLE4_FBACK_N 7

/* One column of a table (host layout). */
typedef struct tuple4_col_desc {
    uint16_t fix_off;   /* offset in the fixed part of the record, TUPLE4_NO_FIX_OFF for none */
    uint8_t encrypted;  /* stored encrypted */
    uint8_t out_text;   /* may be stored in its application-view form */
    struct cyt_col_desc* cyt; /* NULL for a plain column; key mode 'M': manual mode */
    ntype type;
    uint16_t def_len;   /* stored default: its length, TUPLE4_DEF_NULL for NULL */
    const uint8_t* def; /* and its stored bytes */
} tuple4_col_desc;

/* A table's row layout, or an index's (host layout, read only). */
typedef struct tuple4_tab_desc {
    uint16_t ncols;
    uint16_t n_flds;          /* record fields that carry marks (F) */
    tuple4_col_desc* cols;    /* ncols entries */
    const uint16_t* fld_map;  /* n_flds entries: the column stored in each field */
    uint16_t n_keys;          /* key columns (K) */
    const struct tuple4_key_col* keys;
    uint16_t max_len;         /* largest record, 0: not checked */
    uint8_t rbp_flag;         /* trailer: roll-back pointer and second transaction word */
    uint8_t rowid_only_flag;  /* trailer: the row number alone (index records) */
    uint8_t implicit_rowid_flag; /* trailer without the row number */
    uint8_t extra_word_flag;  /* trailer: the first transaction word as well */
    uint8_t placeholder_flag; /* trailer: the 7-byte placeholder (without roll-back flag) */
    uint32_t data_size;       /* bytes of a tuple's cells (rule of the header comment) */
    int32_t key_data_size;
    uint32_t not_null;
    uint32_t app_view;        /* 1: tuples and fill informations get an application-view array */
    uint32_t manual;          /* 1: some column is encrypted in manual mode */
    uint32_t marker;          /* TUPLE4_MARKER_FOREIGN: cells owned elsewhere */
    uint32_t extra;           /* the extra value */
    uint32_t extra_part;      /* copied into fill informations; for an index the extra key part */
} tuple4_tab_desc;

typedef tuple4_tab_desc tuple4_idx_desc;

typedef struct tuple4 {
    uint32_t own_data; /* 1: created with its cells, whose string blocks it owns */
    uint16_t n;        /* cells: ncols + 2 */
    dop_data** cells;  /* n pointers: columns, MVCC cell, ROWID cell */
    dop_data** app;    /* application-view cells, or NULL */
    dop_data** manual; /* manual-encryption cells, or NULL */
} tuple4;

typedef struct tuple4_fillinfo {
    uint16_t count;
    uint16_t* ids;
    uint8_t* str_flags; /* NULL when created without data */
    dop_data** cells;
    dop_data** app;     /* or NULL */
    dop_data** manual;  /* or NULL */
    uint32_t extra_part;
    int32_t extra;      /* -1 until a record read fills it */
} tuple4_fillinfo;

/* Sizes of the flashback pseudo columns 0xFFFC down to 0xFFF6. */
extern const int32_t fback_pseudo_col_len_arr[TUPLE4_FBACK_N];

/* ---- tuples ---- */
tuple4* tuple4_space_create(exec_env* env, rt_memobj* mo, const tuple4_tab_desc* desc);
/* With *flags NULL, first makes ncols + 2 string flag bytes (the last two 0)
 * and stores them there; NULL (and *flags left NULL) when either fails. */
tuple4* tuple4_space_create_with_str_flag(exec_env* env, rt_memobj* mo, const tuple4_tab_desc* desc,
                                          uint8_t** flags);
/* Header, ncols + 2 pointers and the MVCC and ROWID cells only; the caller
 * points the columns at its own cells. */
tuple4* tuple4_space_without_data_create(exec_env* env, rt_memobj* mo, uint16_t ncols);
tuple4* tuple4_heap_alloc(exec_env* env, mem_heap* heap);
tuple4* tuple4_memobj_alloc(exec_env* env, rt_memobj* mo);

/* ---- single cells ---- */
/* A cell of the type (strings empty, the rest status 0): 80 for strings, 8
 * for 3, 5, 6, 7, 10, 16 for 8, 11, 20, 36 for decimals, 20 for date/times,
 * 28 for 21, 24 for 28, 6 for 52, 32 for 53; NULL for the other ids (4,
 * BOOLEAN 13, the NULL type 29, 30 and above but 52 and 53) or without
 * memory.  A tuple still gives BOOLEAN its 8-byte cell; a fill information
 * cannot hold one, so its creation over a BOOLEAN column returns NULL. */
dop_data* tuple4_fld_data_alloc_low(exec_env* env, rt_memobj* mo, uint16_t type);
dop_data* tuple4_fld_data_alloc(exec_env* env, rt_memobj* mo, const ntype* t);
dop_data* tuple4_fld_rowid_data_alloc(exec_env* env, rt_memobj* mo);
/* 0 for an id outside 0xFFF6 to 0xFFFC; else 1 and *cell the new cell of the
 * id's size (NULL without memory); 0xFFF6 holds the string "N". */
int32_t tuple4_fld_fback_data_alloc(exec_env* env, rt_memobj* mo, uint16_t id, dop_data** cell);
const int32_t* fback_get_pseudo_col_len_arr(void);

/* ---- fill informations ---- */
tuple4_fillinfo* tuple4_fillinfo_space_create(exec_env* env, rt_memobj* mo, const tuple4_tab_desc* desc,
                                              const uint16_t* ids, uint16_t count);
/* Ids and cells are the caller's to fill. */
tuple4_fillinfo* tuple4_fillinfo_space_without_data_create(exec_env* env, rt_memobj* mo, uint16_t count,
                                                           uint32_t app_view, uint32_t manual);
/* The bytes tuple4_fillinfo_space_create takes (cells not rounded); *flag
 * becomes 1 when a string column is declared longer than 48. */
uint32_t tuple4_fillinfo_space_calc(const tuple4_tab_desc* desc, const uint16_t* ids, uint16_t count,
                                    uint8_t* flag);
/* 1 and the first position of the id, or 0 (*pos untouched). */
int32_t tuple4_colid_is_in_fillinfo(const tuple4_fillinfo* fi, uint16_t id, int16_t* pos);
dop_data* tuple4_fillinfo_get_nth_fld(const tuple4_fillinfo* fi, uint16_t id);

#ifdef __cplusplus
}

namespace rvi::tuple {

/* The string flag of a column type: 0, 1 (up to 48 bytes) or 2. */
uint8_t str_flag(const ntype* t);

/* A tuple cell's size: the value-cell size rounded up to 8. */
uint32_t tuple_cell_size(uint16_t type);

/* The column cells of tp that d describes (ncols, or fewer when the tuple
 * has fewer cells). */
uint16_t tuple_columns(const tuple4* tp, const tuple4_tab_desc* d);

/* A string value other than a LOB handle: 0, 1, 2, 17, 18. */
inline bool str_not_lob(uint16_t type)
{
    return rvi::types::ntype_is_str(type) && type != NTYPE_BLOB && type != NTYPE_TEXT;
}

} // namespace rvi::tuple
#endif

#endif
