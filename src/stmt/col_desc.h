/* Column descriptions: the count, the name and type summary, and single attributes of the
 * columns of a statement's result, answered from its IRD as the prepare and execute answers
 * filled it.  Nothing here talks to the server.
 *
 *   rvi_number_columns_inner   the column count;
 *   rvi_desc_column_inner      name, concise type, column size, decimal digits and nullability
 *                              of one column (column 0: the bookmark, 12 bytes of binary);
 *   rvi_col_attr_inner         one attribute by its numeric identifier (column and descriptor
 *                              field numbering; 1001 the column count);
 *   rvi_col_literal_prefix,    the texts that quote a literal of a server type (interval
 *   rvi_col_literal_suffix     suffixes by the interval kind in bits 8..15 of the scale word).
 *
 * Texts go out whole characters at a time in the connection's client code page, terminated,
 * with their full length in the length cell; a text that does not fit is cut with warning
 * 70004 (RVSQL_SUCCESS_WITH_INFO).  Type names are delivered in lower case; column, base column,
 * table and schema names only while the connection's lower-case-names attribute (12425) is 1.
 * The type view (concise type, size, scale, octet length) comes from rvi_dtype_2_desc_type with
 * the module's DEC2DOUB setting.  Every diagnostic carries column and row -1.  A statement is
 * used by one thread at a time: nothing here locks. */
#ifndef RVI_STMT_COL_DESC_H
#define RVI_STMT_COL_DESC_H

#include "conv/rvi_types.h"
#include "rvi.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RVI_COL_ATTR_COUNT 1001
#define RVI_BOOKMARK_DESC_TYPE 17
#define RVI_BOOKMARK_DESC_SIZE 12
#define RVI_DESC_COLUMN_MAX 2048

/* "'", "0x", "interval '" or "" for the server type. */
const char* rvi_col_literal_prefix(const dtype_info* dt);
/* "'", the interval suffix ("' day to second" ...) or "". */
const char* rvi_col_literal_suffix(const dtype_info* dt);

/* Results 0, 1, -1 (with diagnostics) or -2 (bad handle, none). */
int32_t rvi_number_columns_inner(rhstmt stmt, int16_t* count);
int32_t rvi_desc_column_inner(rhstmt stmt, int16_t col, uint8_t* name, int16_t buf_len, int16_t* name_len,
                              int16_t* type, uint64_t* col_size, int16_t* dec_digits, int16_t* nullable);
int32_t rvi_col_attr_inner(rhstmt stmt, uint16_t col, uint16_t id, void* buf, int16_t buf_len,
                           int16_t* str_len, int64_t* num);

#ifdef __cplusplus
}
#endif

#endif
