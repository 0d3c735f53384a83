/* Single-value key folds and key comparisons of the hash layer: what a hash
 * join or a hash aggregation uses when it builds or probes its table one row
 * at a time, or routes one row to a partition.
 *
 * A fold (hc_fold_fn) maps one value cell (dop_data, types/dop.h) to an
 * unsigned 32-bit word, computed modulo 2^32; a NULL cell folds to 0.  Every
 * fold applies the rule of the batch fold of the same family
 * (tuple/bfd_fold.h, the string folds of bfd_str.cpp), so a key folded here
 * and the same key in a batch column land in one bucket.  The LOB folds are
 * the exception: they read the LOB through the host (hook slots 17 to 19)
 * and fold the bytes read without trimming, while the batch LOB folds trim
 * trailing blanks; a hash table must be built and probed through one of the
 * two, never both; so must a DOUBLE key while word 10 of global_dta_var
 * gives batch columns bfd_double_lpq, which has no single-value twin here.
 * The fold sets *code to 0 on entry; only the LOB folds
 * set it negative (-503 no memory, -543 the host's LOB service missing or
 * delivering more than it was asked for, or the host's own code).
 *
 * The two string cores fold a byte string with the shift-add-xor step
 * h ^= c * ((h & 63) + k) + (h << 8), h from 1, k = 4, 7, 10, ...; strings
 * of more than 64 bytes go to the samplers of bfd_str1.cpp, so a fold never
 * reads more than 126 bytes of a string.  Case folding lowers every byte
 * above 0x60 by 0x20 (multibyte bytes too: the fold only has to be stable
 * under the case-blind comparison of ASCII letters).
 *
 * Key comparisons take the parts of a key in order and stop at the first
 * answer that is not 0; they answer the comparator's -1, 0 or 1, or 2 when a
 * NULL (status 0) takes part and NULLs are not equal (such keys never
 * match).  The markers 3, 5 and 6 go to the comparators.  Nothing here keeps
 * state or takes a lock; the settings of global_dta_var and the hook slots
 * are read as the host left them. */
#ifndef RVI_TUPLE_HC_FOLD_H
#define RVI_TUPLE_HC_FOLD_H

#include <stdint.h>

#include "tuple/bfd_fold.h"
#include "types/dop.h"
#include "types/dta_cmp_fun.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t (*hc_fold_fn)(exec_env* ctx, const dop_data* cell, int32_t* code);

/* A hash-table item of the host as this layer reads it: the header word
 * (bits 4 to 7 all set: probed) and the item's cell area, in which the key
 * cells lie at offsets the caller gives.  The rest is the host's. */
typedef struct hc_item {
    uint32_t head;
    uint32_t host_word;
    uint8_t* cells;
} hc_item;

/* ---- cores ---- */
uint32_t hc_get_varlen_fold_cs_low(const uint8_t* b, uint32_t n);
uint32_t hc_get_varlen_fold_ncs_low(const uint8_t* b, uint32_t n);

/* ---- folds of one cell ---- */
uint32_t hc_get_l4_fold(exec_env* ctx, const dop_data* cell, int32_t* code);
uint32_t hc_get_int_fold(exec_env* ctx, const dop_data* cell, int32_t* code);
/* REAL: its bit pattern, -0.0 as +0.0 and every NaN as the quiet NaN (the
 * fold of bfd_float). */
uint32_t hc_get_float_fold(exec_env* ctx, const dop_data* cell, int32_t* code);
uint32_t hc_get_int64_fold(exec_env* ctx, const dop_data* cell, int32_t* code);
/* DOUBLE: the rule of bfd_double, every NaN as 0x7FF8000000000000. */
uint32_t hc_get_double_fold(exec_env* ctx, const dop_data* cell, int32_t* code);
uint32_t hc_get_dec_fold(exec_env* ctx, const dop_data* cell, int32_t* code);
uint32_t hc_get_time_fold(exec_env* ctx, const dop_data* cell, int32_t* code);
uint32_t hc_get_datetime_fold(exec_env* ctx, const dop_data* cell, int32_t* code);
uint32_t hc_get_time_with_tz_fold(exec_env* ctx, const dop_data* cell, int32_t* code);
uint32_t hc_get_datetime_with_tz_fold(exec_env* ctx, const dop_data* cell, int32_t* code);
uint32_t hc_get_ivym_fold(exec_env* ctx, const dop_data* cell, int32_t* code);
uint32_t hc_get_ivdt_fold(exec_env* ctx, const dop_data* cell, int32_t* code);
uint32_t hc_get_rowid_fold(exec_env* ctx, const dop_data* cell, int32_t* code);
/* Strings and binaries: the stored bytes (the blank count is not read);
 * trailing blanks trimmed except from a one-byte value in the cs folds. */
uint32_t hc_get_varlen_cs_fold(exec_env* ctx, const dop_data* cell, int32_t* code);
uint32_t hc_get_varlen_ncs_fold(exec_env* ctx, const dop_data* cell, int32_t* code);
uint32_t hc_get_varlen_cs_fold_fnv1a(exec_env* ctx, const dop_data* cell, int32_t* code);
uint32_t hc_get_varlen_ncs_fold_fnv1a(exec_env* ctx, const dop_data* cell, int32_t* code);
/* A one-byte value gives the byte; longer ones lose their trailing 0x00 and
 * 0x20 bytes, then the case-sensitive core (nothing left gives 1): X'41'
 * gives 65, X'4100' 580, X'20' 32, X'2000' 1. */
uint32_t hc_get_binary_fold_in_sqlserver_mode(exec_env* ctx, const dop_data* cell, int32_t* code);
/* LOBs: the first 32,767 bytes read through the host, untrimmed. */
uint32_t hc_get_lob_cs_fold(exec_env* ctx, const dop_data* cell, int32_t* code);
uint32_t hc_get_lob_ncs_fold(exec_env* ctx, const dop_data* cell, int32_t* code);
uint32_t hc_get_lob_cs_fold_fnv1a(exec_env* ctx, const dop_data* cell, int32_t* code);
uint32_t hc_get_lob_ncs_fold_fnv1a(exec_env* ctx, const dop_data* cell, int32_t* code);

/* ---- selection (null: the type has no fold or comparator) ---- */
/* Strings follow word 5 and the FNV-1a switch, binaries mode 3 and the
 * switch.  REAL folds its bit pattern (hc_get_float_fold: -0.0 as +0.0 and
 * every NaN as the quiet NaN, which they equal), DATE as TIMESTAMP
 * (hc_get_datetime_fold: the fold of bfd_date for a DATE, whose time fields
 * are 0), DOUBLE by hc_get_double_fold whatever word 10 says: the batch
 * primary fold under word 10 (bfd_double_lpq) has no single-value twin. */
hc_fold_fn hc_get_fold_fun(uint16_t type);
/* BINARY and VARBINARY compare as strings (dta_cmp_str); type 52 by its six
 * bytes (dta_cmp_btr_pointer), since a 6-byte cell holds no string value
 * for dta_cmp_str to read. */
dta_cmp_fn hc_get_cmp_fun(uint16_t type);

/* ---- keys ---- */
/* h = h * 4 + fold of each cell, h from 0; a cell with status 5 or 6 gives
 * 0 with *code -2731, a failing fold 0 with its code. */
uint32_t hc_calc_fold_value(exec_env* ctx, uint16_t n, dop_data* const* cells, const hc_fold_fn* folds,
                            int32_t* code);
int32_t hc_data_cmp(exec_env* ctx, uint16_t n, dop_data* const* a, dop_data* const* b, const dta_cmp_fn* cmps);
/* Two NULLs are equal (the next part is taken); one NULL gives 2. */
int32_t hc_data_cmp_null_equ(exec_env* ctx, uint16_t n, dop_data* const* a, dop_data* const* b,
                             const dta_cmp_fn* cmps);
/* Item cell at offsets[start + k] against key cell k. */
int32_t hc_mini_item_cmp_for_key(exec_env* ctx, const hc_item* item, uint16_t start, uint16_t n,
                                 const uint16_t* offsets, dop_data* const* keys, const dta_cmp_fn* cmps);
/* The two items' cells at offsets[start + k]. */
int32_t hc_item_item_cmp_for_key(exec_env* ctx, const hc_item* a, const hc_item* b, uint16_t n, uint16_t start,
                                 const uint16_t* offsets, const dta_cmp_fn* cmps);
/* The two items' cells at offsets[k], no NULL test (never 2). */
int32_t hc_item_mini_cmp_mini(exec_env* ctx, const hc_item* a, const hc_item* b, uint16_t n,
                              const uint16_t* offsets, const dta_cmp_fn* cmps);
int32_t hc_item_is_probed(const hc_item* item);

/* ---- cell copies (the context is not read) ---- */
void hc_put_int(exec_env* ctx, dop_data* dst, const dop_data* src);
void hc_put_float(exec_env* ctx, dop_data* dst, const dop_data* src);
void hc_put_int64(exec_env* ctx, dop_data* dst, const dop_data* src);
void hc_put_double(exec_env* ctx, dop_data* dst, const dop_data* src);
void hc_put_rowid(exec_env* ctx, dop_data* dst, const dop_data* src);
void hc_put_dec(exec_env* ctx, dop_data* dst, const dop_data* src);
/* Status 1 and the source's 32-bit value sign-extended; the source's
 * status is not read (callers pass a value). */
void hc_int_put_int64(exec_env* ctx, dop_data* dst, const dop_data* src);

#ifdef __cplusplus
}

#include "mem/heap.h"
#include "mem/memobj.h"
#include "types/nstr.h"

namespace rvi::tuple {

/* Case folding of the string folds: every byte above 0x60 less 0x20.
 * Computed without a branch: on text the test goes either way at random,
 * and a mispredicted branch per byte costs more than the whole step. */
inline uint32_t hc_fold_case(uint8_t b)
{
    return b - (static_cast<uint32_t>(b > 0x60) << 5);
}

/* One shift-add-xor step of the string cores and samplers. */
inline uint32_t hc_shift_xor(uint32_t h, uint32_t c, uint32_t k)
{
    return h ^ (c * ((h & 63u) + k) + (h << 8));
}

/* The untrimmed FNV-1a rule of n bytes as they stand: one byte gives the
 * byte, two bytes b0 | b1 << 8, any other count FNV-1a with offset basis 0
 * (no bytes: 0).  The ncs form works on case-folded bytes. */
uint32_t hc_fnv1a_untrimmed_cs(const uint8_t* b, uint32_t n);
uint32_t hc_fnv1a_untrimmed_ncs(const uint8_t* b, uint32_t n);

/* The value rules of one stored string (null or n 0: 0), shared by the
 * batch string folds, the batch LOB folds and the single-value folds. */
uint32_t hc_str_rule_cs(const uint8_t* b, uint32_t n);
uint32_t hc_str_rule_ncs(const uint8_t* b, uint32_t n);
uint32_t hc_str_rule_bin_mode3(const uint8_t* b, uint32_t n);
/* cs_fnv1a and ncs_fnv1a: bfd_varlen_low_cs_for_zvhash2 / _ncs_. */

/* ---- memory of the string and LOB folds ----
 * Scratch blocks come from os_malloc, the LOB reader's memory from an arena
 * heap with a memory object over it.  Tests replace these to count and to
 * fail them; null restores the system's. */
struct fold_mem_ops {
    void* (*scratch)(uint64_t n);
    void (*scratch_free)(void* p);
    mem_heap* (*heap)(exec_env* env, const char* file, int32_t line);
    rt_memobj* (*memobj)(exec_env* env, mem_heap* heap, const char* file, int32_t line);
};
void set_fold_mem_for_test(const fold_mem_ops* ops);
const fold_mem_ops& fold_mem();

/* Host LOB service (hook slots 17, 18, 19). */
using dta_lob_len_fn = int64_t (*)(const dop_data* cell);
using dta_lob_read_fn = int32_t (*)(exec_env* env, int32_t handle, const nstr* v, uint8_t* buf, uint32_t cap,
                                    int64_t offset, uint32_t want, uint32_t* count, void* reader);
using dta_lob_open_fn = void* (*)(exec_env* env, rt_memobj* mo, const uint8_t* locator, void* work,
                                  int32_t* status);

/* Largest LOB prefix a fold reads, and the work area of the open call. */
constexpr uint32_t kLobFoldBytes = 32767;
constexpr uint32_t kLobWorkArea = 304;

/* One call's reading of LOB prefixes: the memory the host's reader lives
 * in, the work area and the reader, opened at most once. */
class lob_prefix_reader {
  public:
    explicit lob_prefix_reader(exec_env* env) : env_(env) {}
    ~lob_prefix_reader();
    lob_prefix_reader(const lob_prefix_reader&) = delete;
    lob_prefix_reader& operator=(const lob_prefix_reader&) = delete;

    /* The arena heap and the memory object: 0 or -503. */
    int32_t make_memory();
    /* Opens the reader on the first call (locator: the stored bytes of the
     * first value), then reads up to cap bytes of v from offset 0 into buf.
     * 0 or the read's non-negative status with *count bytes read; a negative
     * status of the host; -543 when a hook slot is empty or the host
     * delivered more than cap bytes. */
    int32_t read(const nstr* v, const uint8_t* locator, uint8_t* buf, uint32_t cap, uint32_t* count);

  private:
    exec_env* env_;
    mem_heap* heap_ = nullptr;
    rt_memobj* mo_ = nullptr;
    void* reader_ = nullptr;
    bool opened_ = false;
    alignas(8) uint8_t work_[kLobWorkArea] = {};
};

} // namespace rvi::tuple
#endif

#endif
