/* Column binding and the filling of bound columns: what a fetch does with the rows of its row
 * set once it has chosen them.
 *
 * Binding (rvi_bind_col_inner) writes one record of the statement's current ARD, or its
 * bookmark record for column 0.  Filling (rvi_fill_ard) walks the rows of a row set and puts
 * every bound column of every row into the application's buffers through the value converters
 * (conv/dtype2ctype.h), with its length or NULL indicator, the bytes stored for the two-length
 * binding, the row's bookmark (its 12-byte ROWID) and the row's status (0 success, 5 error,
 * 6 success with information).  A row that fails does not stop the fill, unless the
 * environment's vendor attribute 88888 holds 7 or 8.
 *
 * Rows are read from the row buffer (stmt/rowbuf.h), which asks the server for rows it does not
 * hold, or, for a result in batch form (forms 1 and 2), from the batch (stmt/fill_bdta.h).  LOB
 * columns are read through their descriptors in either form (rvi_fill_lob_elem): locators
 * (C type 999), out-of-row values from the server, in-row values converted.
 *
 * Diagnostics of a value carry its column number and its row-set index + 1 (column first, as
 * every statement record does); whole-call failures carry neither.  A statement is used by one
 * thread at a time; nothing here locks. */
#ifndef RVI_STMT_FILL_ARD_H
#define RVI_STMT_FILL_ARD_H

#include "calc/rowid.h"
#include "rvi.h"
#include "stmt/stmt.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct rvi_zone_info;

#define RVI_BIND_MAX_COL 2048
#define RVI_CTYPE_WCHAR 1001       /* UTF-16 text */
#define RVI_CTYPE_CHAR_NOTERM 1003 /* text without a terminator */
#define RVI_BOOKMARK_LEN 12

/* The rows a fetch asks to be filled: from absolute row first (0-based), wanted rows; the fill
 * writes how many it produced. */
typedef struct rvi_rowset_req {
    int64_t first;
    uint64_t wanted;
    int64_t fetched;
} rvi_rowset_req;

/* Binds column col (0: the bookmark) of the statement's current ARD; len2 (may be null) receives
 * the bytes stored per row.  0; -1 with a record (-70033, -70047, -70004, -70017); -2 for a bad
 * handle. */
int32_t rvi_bind_col_inner(rhstmt stmt, urint2 col, srint2 ctype, rpointer buf, slength buf_len, slength* ind,
                           slength* len2);

/* Fills the bound columns for the row set, the element of row-set index k being array_base + k.
 * 0; 1 when a row failed or warned; 100 when no row was produced; -1 (with records). */
int32_t rvi_fill_ard(rvi_stmt* stmt, rvi_rowset_req* req, uint64_t array_base);
/* The row-record road of rvi_fill_ard. */
int32_t rvi_fill_ard_from_rowbuf(rvi_stmt* stmt, rvi_rowset_req* req, uint64_t array_base);

/* One value into one bound element's cells as the row road fills it, as C type ctype under the
 * LOB descriptor layout flag lob_fmt: for a LOB column (or any column bound as a locator, C type
 * 999) a locator, an out-of-row value read from the server up to the element's cap bytes, or the
 * in-row value converted; for an encrypted column the cipher text decrypted, then converted as the
 * column's type (a LOB's plain bytes as its in-row value; no locator).  val, vlen: the value's
 * bytes (vlen RVI_VALUE_NULL_LEN for NULL).  No prefetch window is used.  The code page is the
 * record's, else client_code.  0, 1 (warned) or -1 (the row failed); the record is added with
 * col and row_no (the row-set index + 1). */
int32_t rvi_fill_lob_elem(rvi_stmt* stmt, const ird_rec* ir, const ad_rec* ad, int32_t col, int16_t ctype,
                          uint8_t lob_fmt, int32_t client_code, void* data, int64_t cap, int64_t* ind,
                          int64_t* oct, int64_t* len2, const uint8_t* val, int32_t vlen, int64_t row_no,
                          struct rvi_zone_info* ctx);
/* Drops the statement's fetch plan (stmt/fetch_plan.h: the column plan, conversion context and
 * batch state its fills keep from the first fill of a result until the cursor closes); nothing
 * when it has none. */
void rvi_free_fetch_plan(rvi_stmt* stmt);

/* The cells of the bound bookmark for array element idx under bind offset off.  0, or -1 with a
 * record: -70045 when the statement does not use bookmarks, -70001 (column 0, row idx + 1) when
 * the bookmark buffer is shorter than 12 bytes. */
int32_t rvi_get_bookmark_ad_info(rvi_stmt* stmt, uint64_t idx, int64_t off, void** data, int64_t** ind,
                                 int64_t** oct_len, int64_t** len2);
/* Stores one bookmark (12 bytes, lengths 12) into element idx: 0 or -1 as above. */
int32_t rvi_fill_bookmark_with_zvrd_bin(rvi_stmt* stmt, const uint8_t* rowid, uint64_t idx, int64_t off);
int32_t rvi_fill_bookmark_with_zvrd(rvi_stmt* stmt, const zvrd* rowid, uint64_t idx, int64_t off);

#ifdef __cplusplus
}

/* The address of element a of an application array at base, elements stride bytes apart,
 * under the bind offset off; none for no base.  Application arrays are the application's to
 * size: the arithmetic wraps rather than traps. */
template <class T> inline T* rvi_ard_elem(void* base, int64_t off, uint64_t a, uint64_t stride)
{
    if (base == nullptr)
        return nullptr;
    return reinterpret_cast<T*>(reinterpret_cast<uintptr_t>(base) + static_cast<uintptr_t>(off) +
                                static_cast<uintptr_t>(a * stride));
}

/* The stride of an ARD's length cells: the indicator bind type, else the bind type, else 8
 * bytes (arrays of 64-bit cells).  Data elements step by the bind type, else the buffer
 * length. */
inline uint64_t rvi_ard_len_stride(const rvi_desc* ard)
{
    return ard->ind_bind_type != 0 ? ard->ind_bind_type : ard->bind_type != 0 ? ard->bind_type : 8;
}
#endif

#endif
