/* String values: `nstr`, the one value of every type whose value cell is
 * string-like (CHAR, VARCHAR, TEXT, BINARY, VARBINARY, BLOB).
 *
 * Two design points: a 48-byte inline buffer, so short values need no
 * allocation, and a trailing-blank count, so CHAR padding costs nothing and
 * comparisons can tell values apart that are equal but for their trailing
 * blanks.  The full text of a value is its `len` bytes followed by
 * `n_blanks` blanks.  Bytes live in the inline buffer when `len` is at most
 * 48 (and `data` points there), else in a block of exactly the bytes needed
 * from the memory object given to the call, or (after a borrowing
 * assignment) in the caller's bytes, which must outlive the value.  A block
 * is freed through the same memory object (or the value's own `owner` in the
 * `_by_self` forms); a borrowed value must not be cleared through an object
 * with a free operation.
 *
 * Functions that may allocate return 0 or -503, pushed on the environment's
 * error stack with their own name, and then leave the value NULL (status 0).
 * The `_no_clear` forms do not free what the value held before.  Statuses
 * are those of value cells: 0 NULL, 1 a value, 3 below every value, 5 and 6
 * the bound markers. */
#ifndef RVI_TYPES_NSTR_H
#define RVI_TYPES_NSTR_H

#include <stdint.h>

#include "errlog/errstk.h"
#include "mem/memobj.h"
#include "types/ntype.h"

#ifdef __cplusplus
extern "C" {
#endif

#define NSTR_INLINE 48
#define NSTR_ADD_MAX 0x7FFF /* longest concatenation */

/* Statuses of string values and value cells. */
#define DOP_NULL 0
#define DOP_VALUE 1
#define DOP_LOWEST 3 /* a special value below every value */
#define DOP_MIN_BOUND 5
#define DOP_MAX_BOUND 6

typedef struct nstr {
    int32_t status;
    uint32_t len;      /* bytes held, trailing blanks not included */
    uint32_t n_blanks; /* trailing blanks after the len bytes */
    char buf[NSTR_INLINE];
    char* data;        /* buf, a block, or borrowed bytes; null after a status-only assignment */
    rt_memobj* owner;  /* the object of the _by_self functions */
} nstr;

/* ---- from bytes (status 1, owner null) ---- */
/* NUL-terminated text (null: the empty value); trailing blanks counted. */
int32_t nstr_assign_const(exec_env* env, rt_memobj* mo, nstr* v, const char* text);
int32_t nstr_assign_const_ex(exec_env* env, rt_memobj* mo, nstr* v, uint32_t len, const char* bytes);
int32_t nstr_assign_const_ex_no_clear(exec_env* env, rt_memobj* mo, nstr* v, uint32_t len, const char* bytes);
/* Blank count = count + the trailing blanks of the bytes. */
int32_t nstr_assign_const_ex2_no_clear(exec_env* env, rt_memobj* mo, nstr* v, uint32_t len, uint32_t count,
                                       const char* bytes);
/* The same with clearing; the count is kept to 16 bits. */
int32_t nstr_assign_const_ex_no_blank(exec_env* env, rt_memobj* mo, nstr* v, uint32_t len, const char* bytes,
                                      uint32_t count);
/* Every byte stored, blank count 0. */
int32_t binary_assign_const_ex(exec_env* env, rt_memobj* mo, nstr* v, uint32_t len, const char* bytes);
int32_t binary_assign_const_ex_no_clear(exec_env* env, rt_memobj* mo, nstr* v, uint32_t len, const char* bytes);
/* The bytes followed by n blanks written out, blank count 0. */
int32_t nstr_assign_const_with_blank_no_clear(exec_env* env, rt_memobj* mo, nstr* v, const char* bytes,
                                              uint32_t len, uint32_t n);
int32_t nstr_assign_with_blank_no_clear_ex(exec_env* env, rt_memobj* mo, nstr* v, const char* bytes,
                                           uint32_t len, uint32_t n);

/* ---- borrowing: up to 48 bytes copied inline, longer ones borrowed ---- */
void nstr_assign_fast(nstr* v, uint32_t len, const char* bytes);
void nstr_assign_fast_with_blank(nstr* v, uint32_t len, uint32_t count, const char* bytes);
/* Trailing blanks of the bytes go into the count. */
void nstr_assign_fast_fill_blank(nstr* v, uint32_t len, const char* bytes);

/* ---- from another value (assigning a value to itself does nothing) ---- */
int32_t nstr_assign(exec_env* env, rt_memobj* mo, nstr* dst, const nstr* src);
int32_t nstr_assign_no_clear(exec_env* env, rt_memobj* mo, nstr* dst, const nstr* src);
int32_t nstr_assign_by_self(exec_env* env, nstr* dst, const nstr* src);
/* Blanks written out as bytes (count 0); status 3 is copied with its bytes. */
int32_t nstr_assign_with_blank(exec_env* env, rt_memobj* mo, nstr* dst, const nstr* src);
int32_t nstr_assign_with_blank_no_clear(exec_env* env, rt_memobj* mo, nstr* dst, const nstr* src);
int32_t nstr_assign_with_blank_by_self(exec_env* env, nstr* dst, const nstr* src);

/* ---- clearing and room ---- */
/* Frees the block of a non-NULL value longer than 48 bytes; status 0, len
 * 0, data back at the inline buffer. */
void nstr_clear(exec_env* env, rt_memobj* mo, nstr* v);
/* Frees the block of any non-NULL value longer than 48 bytes; len kept. */
void nstr_non_reserved_clear(exec_env* env, rt_memobj* mo, nstr* v);
/* Status 1, len, blank count 0, uninitialised room of len bytes; the caller
 * writes the bytes.  skeleton_create clears first, pre_assign_space not. */
int32_t nstr_skeleton_create(exec_env* env, rt_memobj* mo, nstr* v, uint32_t len);
int32_t nstr_pre_assign_space(exec_env* env, rt_memobj* mo, nstr* v, uint32_t len);
/* A block of len bytes from the object (null when it has none to give);
 * freed through the object (nothing for null, an object without a target or
 * without a free operation). */
void* nstr_data_alloc(exec_env* env, rt_memobj* mo, uint32_t len, const char* file, int32_t line);
void nstr_data_free(exec_env* env, rt_memobj* mo, void* p);

/* ---- text output: the full text (bytes and blanks) ---- */
/* out holds len + n_blanks + 1 bytes; a NULL value writes "". */
void nstr_set_str_value(char* out, const nstr* v);
/* Into buf when the text and its NUL fit size bytes, else into a block of
 * that size from the object; the text, or null when that fails. */
char* nstr_set_str_value_ex(exec_env* env, rt_memobj* mo, char* buf, uint32_t size, const nstr* v);
/* With a NUL; the length (0 and nothing written for NULL). */
uint32_t nstr_get_const_value(const nstr* v, char* out);
/* Without a NUL; the length (0 for NULL). */
uint32_t nstr_get_nstr_value_without_zero(const nstr* v, char* out);
/* Appends the full text and a NUL to a NUL-terminated text. */
void nstr_append_to_str(char* text, const nstr* v);

/* ---- comparison: -1, 0, 1, or 2 when either value is NULL ----
 * The low 16 bits of flags go to zv_mbsncmp_with_flag_f: 0x100 bytes,
 * 0x200 case-blind, otherwise the configured character-set comparison. */
/* Equal but for trailing blanks gives 0 and sets DTA_CMP_FLAG_BLANK_DIFF in
 * the context's flags. */
int32_t nstr_cmp(exec_env* ctx, const nstr* a, const nstr* b, uint32_t flags);
/* Between equal texts the one with fewer blanks first. */
int32_t nstr_cmp_with_blank(exec_env* ctx, const nstr* a, const nstr* b, uint32_t flags);
int32_t nstr_cmp_no_nullflag(const nstr* a, const nstr* b, uint32_t flags);
int32_t nstr_cmp_with_blank_no_nullflag(const nstr* a, const nstr* b, uint32_t flags);

/* ---- concatenation (at most 32,767 bytes, else -6108 and NULL) ---- */
/* null_flag set: a NULL operand gives NULL.  Compatibility mode 2 joins with
 * nstr_add_oracle, any other with nstr_add_zv.  The result may be one of
 * the operands. */
int32_t nstr_add(exec_env* env, rt_memobj* mo, nstr* result, const nstr* a, const nstr* b, int32_t null_flag);
/* NULL counts as empty; NULL only when both are NULL. */
int32_t nstr_add_zv(exec_env* env, rt_memobj* mo, nstr* result, const nstr* a, const nstr* b);
/* NULL counts as empty; NULL whenever both are empty. */
int32_t nstr_add_oracle(exec_env* env, rt_memobj* mo, nstr* result, const nstr* a, const nstr* b);

/* ---- fitting to a declared length ---- */
/* Keeps the first len bytes: their trailing blanks become the count. */
void nstr_trunc_value(exec_env* env, rt_memobj* mo, nstr* v, uint32_t len);
/* Pads a CHAR value to its declared length (through the blank count), cuts
 * it with the truncation switch (word 12), else -6108. */
int32_t nstr_adjust_n_blanks(exec_env* env, rt_memobj* mo, nstr* v, const ntype* t);
/* The same by characters for a fixed character-length CHAR. */
int32_t nstr_adjust_char_clen(exec_env* env, rt_memobj* mo, nstr* v, const ntype* t);

#ifdef __cplusplus
}

namespace rvi::types {

/* Where a value's bytes are read from. */
inline const char* nstr_bytes(const nstr* v)
{
    return v->len <= NSTR_INLINE ? v->buf : v->data;
}

/* The blanks (0x20) that end the len bytes at p. */
inline uint32_t trailing_blanks(const char* p, uint32_t len)
{
    uint32_t n = 0;
    while (n < len && p[len - 1 - n] == ' ')
        n++;
    return n;
}

/* Empty, status 0, data at the inline buffer, no owner. */
inline void nstr_init(nstr* v)
{
    v->status = DOP_NULL;
    v->len = 0;
    v->n_blanks = 0;
    v->data = v->buf;
    v->owner = nullptr;
}

/* Room for len bytes of v: its inline buffer up to 48 bytes, else a new
 * block from the object; null when the block cannot be had.  Neither the
 * value's fields nor what it held change. */
char* nstr_room(exec_env* env, rt_memobj* mo, nstr* v, uint64_t len);

} // namespace rvi::types
#endif

#endif
