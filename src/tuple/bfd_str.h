/* Batch hash folds of string, binary and LOB columns (bfd_fold_fn,
 * tuple/bfd_fold.h), chosen by the selectors of tuple/bfd_select.h.
 *
 * The string members fold each row's stored bytes (bdta3_colstr): length 0
 * or no bytes gives 0; the case-sensitive members keep a one-byte value as
 * it stands, everything else is trimmed of trailing blanks first; then the
 * plain members apply the shift-add-xor cores of tuple/hc_fold.h and the
 * FNV-1a members the FNV-1a string rule (nothing left 0, two bytes taken as
 * they stand).  Case-insensitive members lower every byte above 0x60 by
 * 0x20.  A row without a value folds to 0, or to 0xFFFFE8F3 in the
 * with_blank members.  The blank count of a cell is read only by the
 * with_blank members: a value with trailing blanks folds its full bytes
 * (stored bytes, then the blanks) untrimmed, assembled on the stack up to
 * 2,048 bytes and in an os_malloc block beyond; when that block cannot be
 * had the member writes 0 for the row, pushes -503 with its name and
 * returns at once, the later outputs unwritten.  The other string members
 * cannot fail.
 *
 * The binary fold of compatibility mode 3 keeps a one-byte value as it
 * stands and trims trailing 0x00 and 0x20 bytes from longer ones before the
 * plain core: X'41' folds to 65, X'4100' to 580 (the core of one byte),
 * X'20' to 32 and X'2000' to 1 (the core of nothing).
 *
 * The LOB members read at most the first 32,767 bytes of each LOB through
 * the host (hook slot 19 opens one reader per call at the first value, slot
 * 18 reads each row), then fold those bytes as the string member of the
 * same family folds a value of that length.  They return 0 when no row had
 * a value, else the last read's status; a failing read or open leaves 0 for
 * its row, the later outputs unwritten, and its code pushed with the
 * member's name and returned; -503 when the call's buffer or reader memory
 * cannot be had (no output written); -543 when the host's LOB slots are
 * empty or a read claims more bytes than asked for.
 *
 * Members marked "once" fold a row map that names one physical row for all
 * rows once and copy that word: the case-sensitive ones. */
#ifndef RVI_TUPLE_BFD_STR_H
#define RVI_TUPLE_BFD_STR_H

#include <stdint.h>

#include "tuple/bfd_fold.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t bfd_varlen_cs(exec_env* env, const bdta3_col* col, uint32_t rows, uint32_t* out);       /* once */
int32_t bfd_varlen_ncs(exec_env* env, const bdta3_col* col, uint32_t rows, uint32_t* out);
int32_t bfd_varlen_cs_fnv1a(exec_env* env, const bdta3_col* col, uint32_t rows, uint32_t* out); /* once */
int32_t bfd_varlen_ncs_fnv1a(exec_env* env, const bdta3_col* col, uint32_t rows, uint32_t* out);
int32_t bfd_get_binary_fold_in_sqlserver_mode(exec_env* env, const bdta3_col* col, uint32_t rows,
                                              uint32_t* out); /* once */
int32_t bfd_varlen_with_blank_cs(exec_env* env, const bdta3_col* col, uint32_t rows, uint32_t* out); /* once */
int32_t bfd_varlen_with_blank_ncs(exec_env* env, const bdta3_col* col, uint32_t rows, uint32_t* out);
int32_t bfd_varlen_cs_with_blank_fnv1a(exec_env* env, const bdta3_col* col, uint32_t rows,
                                       uint32_t* out); /* once */
int32_t bfd_varlen_ncs_with_blank_fnv1a(exec_env* env, const bdta3_col* col, uint32_t rows, uint32_t* out);

int32_t bfd_lob_cs(exec_env* env, const bdta3_col* col, uint32_t rows, uint32_t* out);       /* once */
int32_t bfd_lob_ncs(exec_env* env, const bdta3_col* col, uint32_t rows, uint32_t* out);
int32_t bfd_lob_cs_fnv1a(exec_env* env, const bdta3_col* col, uint32_t rows, uint32_t* out); /* once */
int32_t bfd_lob_ncs_fnv1a(exec_env* env, const bdta3_col* col, uint32_t rows, uint32_t* out);

/* Bytes of a with_blank value assembled on the stack. */
#define BFD_BLANK_STACK_BUF 2048

#ifdef __cplusplus
}
#endif

#endif
