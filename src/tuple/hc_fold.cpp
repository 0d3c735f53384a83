/* Single-value key folds, fold and comparator selection, key comparisons
 * and cell copies of the hash layer (hc_fold.h). */
#include "tuple/hc_fold.h"

#include <string.h>

#include <utility>

#include "calc/date_cmp.h"
#include "os/os_mem.h"
#include "tuple/bfd_elem.h"
#include "types/dta_err.h"
#include "types/dta_var.h"

namespace rvi::tuple {
namespace {

// Reduces single cells to 32-bit folds, and compares and copies them, one function per type id.
// The two selectors turn a type id into a fold or comparator; callers gather these in arrays that
// the key functions walk part by part. NULL folds to 0, and since different values may share a
// fold, only the comparators decide equality. String cells are folded from their stored bytes,
// whereas a LOB is first read in part through services the host installs. The LOB path takes its
// memory from a replaceable table that the whole process shares.
constexpr int32_t kNoPartition = -2731; // "NOT find partition to operate"

inline const uint8_t* ubytes(const void* p)
{
    return static_cast<const uint8_t*>(p);
}

// The stored bytes of a string cell, null when it has none.
inline const uint8_t* cell_bytes(const dop_data* cell)
{
    return ubytes(rvi::types::nstr_bytes(&cell->str));
}

// Only 0x20 is removed, so a string of blanks ends up with length 0.
inline uint32_t trimmed(const uint8_t* b, uint32_t n)
{
    while (n > 0 && b[n - 1] == 0x20) n--;
    return n;
}

inline zvtime cell_time(const dop_data* cell)
{
    zvtime v;
    // Copying bytes avoids any assumption about the alignment or type of the stored value.
    memcpy(&v, &cell->dt.v, sizeof v);
    return v;
}

// A fold of a string cell: 0 for NULL, else rule(stored bytes, length).
template <uint32_t (*Rule)(const uint8_t*, uint32_t)>
uint32_t str_fold(exec_env*, const dop_data* cell, int32_t* code)
{
    *code = 0;
    // The status is tested first, so the string part of a NULL cell is never read.
    if (cell->status == DOP_NULL) return 0;
    return Rule(cell_bytes(cell), cell->str.len);
}

// ---- LOBs ----

// The single-value rules over the m bytes read (no trimming).
uint32_t lob_cs(const uint8_t* b, uint32_t m)
{
    // The shared string rule has no case of its own for one byte, so it is handled here and gives
    // the plain byte. The other rule below needs no such step.
    return m == 1 ? b[0] : hc_get_varlen_fold_cs_low(b, m);
}

uint32_t lob_ncs(const uint8_t* b, uint32_t m)
{
    return hc_get_varlen_fold_ncs_low(b, m);
}

// Reads the first bytes of the LOB in the cell through the host and folds
// them: a buffer of the bytes to read + 1 (at most 32,768), the reader's
// memory, one open, one read; everything released on every way out.
uint32_t lob_fold(exec_env* env, const dop_data* cell, int32_t* code, const char* name,
                  uint32_t (*rule)(const uint8_t*, uint32_t))
{
    *code = 0;
    if (cell->status == DOP_NULL) return 0;
    auto host_len = rvi::types::dta_hook_get<dta_lob_len_fn>(DTA_HOOK_LOB_LEN);
    // The hook is looked up on each call, after the NULL test, so NULL cells fold even without a
    // LOB service.
    if (host_len == nullptr) {
        *code = rvi::types::dta_push(env, DTA_EC_INTERNAL, name); // the host installed no LOB service
        return 0;
    }
    const int64_t len = host_len(cell);
    // An empty LOB folds to 0 with *code 0, just like NULL.
    if (len <= 0) return 0;
    // Only a prefix counts: two LOBs that agree in their first kLobFoldBytes bytes get the same
    // fold. The cast loses nothing, because len is within that limit there.
    const uint32_t want = len > kLobFoldBytes ? kLobFoldBytes : static_cast<uint32_t>(len);
    // One reference serves both scratch and scratch_free, so the buffer goes back through the
    // table it came from.
    const fold_mem_ops& mem = fold_mem();
    auto* buf = static_cast<uint8_t*>(mem.scratch(static_cast<uint64_t>(want) + 1));
    if (buf == nullptr) {
        *code = rvi::types::dta_push(env, DTA_EC_OUT_OF_MEMORY, name);
        return 0;
    }
    uint32_t fold = 0;
    {
        // The inner block ends the reader's life before the buffer is freed, and its destructor
        // releases heap and memory object on failure too.
        lob_prefix_reader reader(env);
        int32_t rc = reader.make_memory();
        // The fold covers the bytes actually delivered, not those asked for. The start value 0
        // matters because read can fail before it sets the count.
        uint32_t count = 0;
        if (rc == 0) rc = reader.read(&cell->str, cell_bytes(cell), buf, want, &count);
        if (rc < 0)
            rvi::types::dta_push(env, rc, name);
        else
            fold = rule(buf, count);
        *code = rc < 0 ? rc : 0;
    }
    mem.scratch_free(buf);
    return fold;
}

// ---- the memory of the string and LOB folds ----

mem_heap* sys_heap(exec_env* env, const char* file, int32_t line)
{
    return mem_heap_create_low(env, nullptr, nullptr, 0, nullptr, file, line, 1);
}

rt_memobj* sys_memobj(exec_env* env, mem_heap* heap, const char* file, int32_t line)
{
    return rt_memobj_create_ex(env, RT_MEMOBJ_HEAP, heap, file, line);
}

const fold_mem_ops kSysMem = {os_malloc, os_free, sys_heap, sys_memobj};
// Shared by the process and read without a lock, so it may only be swapped while no fold is
// running.
const fold_mem_ops* g_mem = &kSysMem;

// ---- key parts ----

inline const dop_data* at(const hc_item* item, uint16_t off)
{
    return reinterpret_cast<const dop_data*>(item->cells + off);
}

// Parts k = 0 .. n - 1 of two keys: part(k) gives the two cells.
template <class Part>
int32_t cmp_parts(exec_env* ctx, uint16_t n, const dta_cmp_fn* cmps, bool null_test, Part part)
{
    // The first part that is not equal decides, and n = 0 counts as equal. With null_test a NULL
    // on either side gives 2 before the comparator is called; without it NULL cells reach the
    // comparator.
    for (uint16_t k = 0; k < n; k++) {
        const auto [a, b] = part(k);
        if (null_test && (a->status == DOP_NULL || b->status == DOP_NULL)) return 2;
        const int32_t r = cmps[k](ctx, a, b, 0);
        if (r != 0) return r;
    }
    return 0;
}

// The whole cell of a type: status and value (types/dop.h sizes).
inline void copy_cell(uint16_t type, dop_data* dst, const dop_data* src)
{
    memcpy(dst, src, rvi::types::dop_node_size(type));
}

} // namespace

// The hash starts from 0, so empty input gives 0. One and two bytes are packed instead of hashed:
// "AB" gives 0x4241.
uint32_t hc_fnv1a_untrimmed_cs(const uint8_t* b, uint32_t n)
{
    if (n == 1) return b[0];
    if (n == 2) return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8;
    uint32_t h = 0;
    for (uint32_t i = 0; i < n; i++) h = (h ^ b[i]) * BFD_FNV_PRIME;
    return h;
}

uint32_t hc_fnv1a_untrimmed_ncs(const uint8_t* b, uint32_t n)
{
    if (n == 1) return hc_fold_case(b[0]);
    if (n == 2) return hc_fold_case(b[0]) | hc_fold_case(b[1]) << 8;
    uint32_t h = 0;
    for (uint32_t i = 0; i < n; i++) h = (h ^ hc_fold_case(b[i])) * BFD_FNV_PRIME;
    return h;
}

uint32_t hc_str_rule_cs(const uint8_t* b, uint32_t n)
{
    if (n == 0 || b == nullptr) return 0;
    // This test has to come before trimming, which would turn a single blank into an empty string.
    if (n == 1) return b[0]; // a single byte, a single blank too, stands as it is
    // Two or more blanks trim to length 0 and fold to 1, which keeps them apart from the 0 of an
    // empty string.
    return hc_get_varlen_fold_cs_low(b, trimmed(b, n));
}

uint32_t hc_str_rule_ncs(const uint8_t* b, uint32_t n)
{
    if (n == 0 || b == nullptr) return 0;
    // One byte needs no case here because the called rule handles that length itself. A single
    // blank is trimmed away and folds to 1.
    return hc_get_varlen_fold_ncs_low(b, trimmed(b, n));
}

// Trailing zero bytes and blanks are dropped in any mixture: 41 42 20 00 becomes 41 42 and folds
// to 0x4241. Masking with 0xDF clears just the bit in which 0x00 and 0x20 differ.
uint32_t hc_str_rule_bin_mode3(const uint8_t* b, uint32_t n)
{
    if (n == 0 || b == nullptr) return 0;
    if (n == 1) return b[0]; // a single byte, 0x00 and 0x20 too, stands as it is
    while (n > 0 && (b[n - 1] & 0xDF) == 0) n--; // 0x00 and 0x20
    return hc_get_varlen_fold_cs_low(b, n);
}

void set_fold_mem_for_test(const fold_mem_ops* ops)
{
    // Passing null restores the system functions.
    g_mem = ops == nullptr ? &kSysMem : ops;
}

const fold_mem_ops& fold_mem()
{
    return *g_mem;
}

lob_prefix_reader::~lob_prefix_reader()
{
    // The memory object takes the heap down with it, so freeing both would release the heap twice.
    // The heap is freed alone only when creating the memory object failed.
    if (mo_ != nullptr)
        rt_memobj_destroy(env_, mo_); // the heap goes with it
    else if (heap_ != nullptr)
        mem_heap_free(env_, heap_);
}

// Call once per reader and before read, which hands mo_ to the host. If the second step fails,
// heap_ stays set and the destructor frees it.
int32_t lob_prefix_reader::make_memory()
{
    heap_ = fold_mem().heap(env_, __FILE__, __LINE__);
    if (heap_ == nullptr) return DTA_EC_OUT_OF_MEMORY;
    mo_ = fold_mem().memobj(env_, heap_, __FILE__, __LINE__);
    return mo_ == nullptr ? DTA_EC_OUT_OF_MEMORY : 0;
}

int32_t lob_prefix_reader::read(const nstr* v, const uint8_t* locator, uint8_t* buf, uint32_t cap, uint32_t* count)
{
    auto open = rvi::types::dta_hook_get<dta_lob_open_fn>(DTA_HOOK_LOB_READER);
    auto rd = rvi::types::dta_hook_get<dta_lob_read_fn>(DTA_HOOK_LOB_READ);
    if (open == nullptr || rd == nullptr) return DTA_EC_INTERNAL; // no LOB service installed
    // The host's reader is opened by the first read and kept in reader_ for later ones.
    if (!opened_) {
        int32_t status = 0;
        reader_ = open(env_, mo_, locator, work_, &status);
        opened_ = true;
        // This exit and the one for missing hooks leave *count unset, so the caller must
        // initialise it.
        if (status < 0) return status;
    }
    *count = 0;
    const int32_t rc = rd(env_, -1, v, buf, cap, 0, cap, count, reader_);
    if (rc < 0) return rc;
    // The buffer holds cap bytes: a host that says it wrote more has
    // overrun it or lies about the count; neither is folded.
    if (*count > cap) return DTA_EC_INTERNAL;
    return rc;
}

} // namespace rvi::tuple

using namespace rvi::tuple;

extern "C" {

uint32_t hc_get_varlen_fold_cs_low(const uint8_t* b, uint32_t n)
{
    // Empty input gives 1 here; the string rules return 0 for it before they get this far.
    if (n == 0) return 1;
    if (n == 2) return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8;
    // The sampler divides by len >> 6, which is 0 below 64 bytes, so short strings must never
    // reach it.
    if (n > 64) return bfd_varlen_low_cs_max(b, n);
    uint32_t h = 1, k = 4;
    // k runs 4, 7, 10 and so on, that is 4 + 3 * i. Bytes enter sign-extended, 0xE9 as 0xFFFFFFE9,
    // the same way the long-string sampler takes them; the two bytes packed above stay unsigned.
    for (uint32_t i = 0; i < n; i++, k += 3)
        h = hc_shift_xor(h, static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(b[i]))), k);
    return h;
}

uint32_t hc_get_varlen_fold_ncs_low(const uint8_t* b, uint32_t n)
{
    if (n == 0) return 1;
    if (n == 1) return hc_fold_case(b[0]);
    if (n == 2) return hc_fold_case(b[0]) | hc_fold_case(b[1]) << 8;
    // The limit is the same as in the case-sensitive rule and for the same reason: the sampler's
    // step would be 0 for fewer than 64 bytes.
    if (n > 64) return bfd_varlen_low_ncs_max(b, n);
    uint32_t h = 1, k = 4;
    for (uint32_t i = 0; i < n; i++, k += 3) h = hc_shift_xor(h, hc_fold_case(b[i]), k);
    return h;
}

uint32_t hc_get_l4_fold(exec_env*, const dop_data* cell, int32_t* code)
{
    *code = 0;
    // The value 0 folds to 0 as well, so a fold of 0 does not prove a NULL.
    return cell->status == DOP_NULL ? 0u : static_cast<uint32_t>(cell->i.v);
}

uint32_t hc_get_int_fold(exec_env*, const dop_data* cell, int32_t* code)
{
    *code = 0;
    return cell->status == DOP_NULL ? 0u : bfd_le32(ubytes(&cell->i.v));
}

uint32_t hc_get_float_fold(exec_env*, const dop_data* cell, int32_t* code)
{
    *code = 0;
    return cell->status == DOP_NULL ? 0u : bfd_float_bits(ubytes(&cell->f.v));
}

uint32_t hc_get_int64_fold(exec_env*, const dop_data* cell, int32_t* code)
{
    *code = 0;
    // Only the low 32 bits count: 5 and 4294967301 both fold to 5 and are told apart by the
    // comparator.
    return cell->status == DOP_NULL ? 0u : static_cast<uint32_t>(static_cast<uint64_t>(cell->l.v));
}

uint32_t hc_get_double_fold(exec_env*, const dop_data* cell, int32_t* code)
{
    *code = 0;
    return cell->status == DOP_NULL ? 0u : bfd_double_rule(ubytes(&cell->d.v));
}

uint32_t hc_get_dec_fold(exec_env*, const dop_data* cell, int32_t* code)
{
    *code = 0;
    return cell->status == DOP_NULL ? 0u : bfd_calc_dec_fold_single(&cell->dec.v);
}

uint32_t hc_get_time_fold(exec_env*, const dop_data* cell, int32_t* code)
{
    *code = 0;
    return cell->status == DOP_NULL ? 0u : bfd_time_rule(ubytes(&cell->dt.v));
}

uint32_t hc_get_datetime_fold(exec_env*, const dop_data* cell, int32_t* code)
{
    *code = 0;
    return cell->status == DOP_NULL ? 0u : bfd_datetime_rule(ubytes(&cell->dt.v));
}

uint32_t hc_get_time_with_tz_fold(exec_env*, const dop_data* cell, int32_t* code)
{
    *code = 0;
    return cell->status == DOP_NULL ? 0u : static_cast<uint32_t>(zvtime_time_tz_get_hash_fold(cell_time(cell)));
}

uint32_t hc_get_datetime_with_tz_fold(exec_env*, const dop_data* cell, int32_t* code)
{
    *code = 0;
    return cell->status == DOP_NULL ? 0u
                                    : static_cast<uint32_t>(zvtime_datetime_tz_get_hash_fold(cell_time(cell)));
}

uint32_t hc_get_ivym_fold(exec_env*, const dop_data* cell, int32_t* code)
{
    *code = 0;
    return cell->status == DOP_NULL ? 0u : bfd_ivym_rule(ubytes(&cell->ym.v));
}

uint32_t hc_get_ivdt_fold(exec_env*, const dop_data* cell, int32_t* code)
{
    *code = 0;
    return cell->status == DOP_NULL ? 0u : bfd_ivdt_rule(ubytes(&cell->ds.v));
}

uint32_t hc_get_rowid_fold(exec_env*, const dop_data* cell, int32_t* code)
{
    *code = 0;
    return cell->status == DOP_NULL ? 0u : bfd_calc_rowid_fold_single(&cell->rowid.v);
}

uint32_t hc_get_varlen_cs_fold(exec_env* ctx, const dop_data* cell, int32_t* code)
{
    return str_fold<hc_str_rule_cs>(ctx, cell, code);
}

uint32_t hc_get_varlen_ncs_fold(exec_env* ctx, const dop_data* cell, int32_t* code)
{
    return str_fold<hc_str_rule_ncs>(ctx, cell, code);
}

uint32_t hc_get_varlen_cs_fold_fnv1a(exec_env* ctx, const dop_data* cell, int32_t* code)
{
    // The rule trims nothing itself, unlike its case-folding counterpart, which drops trailing
    // blanks before hashing.
    return str_fold<bfd_varlen_low_cs_for_zvhash2>(ctx, cell, code);
}

uint32_t hc_get_varlen_ncs_fold_fnv1a(exec_env* ctx, const dop_data* cell, int32_t* code)
{
    return str_fold<bfd_varlen_low_ncs_for_zvhash2>(ctx, cell, code);
}

uint32_t hc_get_binary_fold_in_sqlserver_mode(exec_env* ctx, const dop_data* cell, int32_t* code)
{
    return str_fold<hc_str_rule_bin_mode3>(ctx, cell, code);
}

uint32_t hc_get_lob_cs_fold(exec_env* ctx, const dop_data* cell, int32_t* code)
{
    // The name passed along labels the errors that lob_fold pushes.
    return lob_fold(ctx, cell, code, "hc_get_lob_cs_fold", lob_cs);
}

uint32_t hc_get_lob_ncs_fold(exec_env* ctx, const dop_data* cell, int32_t* code)
{
    return lob_fold(ctx, cell, code, "hc_get_lob_ncs_fold", lob_ncs);
}

uint32_t hc_get_lob_cs_fold_fnv1a(exec_env* ctx, const dop_data* cell, int32_t* code)
{
    return lob_fold(ctx, cell, code, "hc_get_lob_cs_fold_fnv1a", hc_fnv1a_untrimmed_cs);
}

uint32_t hc_get_lob_ncs_fold_fnv1a(exec_env* ctx, const dop_data* cell, int32_t* code)
{
    return lob_fold(ctx, cell, code, "hc_get_lob_ncs_fold_fnv1a", hc_fnv1a_untrimmed_ncs);
}

// The choice depends on global settings at the time of the call. Folds that are to be compared
// must therefore be picked under the same settings.
hc_fold_fn hc_get_fold_fun(uint16_t type)
{
    // Only the value 1 turns the FNV-1a folds on, while any non-zero value means case-sensitive.
    const bool fnv = global_dta_var.fnv_fold == 1;
    const bool cs = global_dta_var.case_sensitive != 0;
    switch (type) {
    case 0:
    case 1:
    case 2:
        if (fnv) return cs ? hc_get_varlen_cs_fold_fnv1a : hc_get_varlen_ncs_fold_fnv1a;
        return cs ? hc_get_varlen_cs_fold : hc_get_varlen_ncs_fold;
    case 3:
    case 5:
    case 6:
    case 29:
        return hc_get_l4_fold;
    case 7:
        return hc_get_int_fold;
    case 10: // REAL by its bit pattern, -0.0 as +0.0
        return hc_get_float_fold;
    case 8:
        return hc_get_int64_fold;
    case 9:
    case 24:
    case 25:
        return hc_get_dec_fold;
    case 11: // whatever word 10 says
        return hc_get_double_fold;
    case 12:
    case 19:
        if (fnv) return cs ? hc_get_lob_cs_fold_fnv1a : hc_get_lob_ncs_fold_fnv1a;
        return cs ? hc_get_lob_cs_fold : hc_get_lob_ncs_fold;
    case 14: // a DATE's time fields are 0: the fold of bfd_date
    case 16:
    case 26:
        return hc_get_datetime_fold;
    case 15:
        return hc_get_time_fold;
    case 17:
    case 18: // binaries never fold case
        // This mode is tested first, so its trimming rule applies even when the FNV-1a folds are
        // on.
        if (global_dta_var.compat_mode == DTA_COMPAT_MSSQL) return hc_get_binary_fold_in_sqlserver_mode;
        return fnv ? hc_get_varlen_cs_fold_fnv1a : hc_get_varlen_cs_fold;
    case 20:
        return hc_get_ivym_fold;
    case 21:
        return hc_get_ivdt_fold;
    case 22:
        return hc_get_time_with_tz_fold;
    case 23:
    case 27:
        return hc_get_datetime_with_tz_fold;
    case 28:
        return hc_get_rowid_fold;
    default:
        // Callers must check for null, since hc_calc_fold_value calls the function pointers
        // untested.
        return nullptr; // 4, 13 (BOOLEAN) and every id above 29
    }
}

dta_cmp_fn hc_get_cmp_fun(uint16_t type)
{
    switch (type) {
    case 0:
    case 1:
    case 17:
    case 18:
        return dta_cmp_str;
    case 2:
        // The blank-padding setting affects type 2 alone and is read now, not at each comparison.
        return rvi::types::dta_blank_pad_on() ? dta_cmp_str_with_blank : dta_cmp_str;
    case 3:
    case 5:
    case 6:
    case 7:
        return dta_cmp_int;
    case 8:
        return dta_cmp_int64;
    case 9:
    case 24:
    case 25:
        return dta_cmp_dec;
    case 10:
        return dta_cmp_float;
    case 11:
        return dta_cmp_double;
    case 12:
        return dta_cmp_blob;
    case 14:
        return dta_cmp_date;
    case 15:
        return dta_cmp_time;
    case 16:
    case 26:
        return dta_cmp_timestamp;
    case 19:
        return dta_cmp_clob;
    case 20:
        return dta_cmp_ivym;
    case 21:
        return dta_cmp_ivdt;
    case 22:
        return dta_cmp_time_tz;
    case 23:
    case 27:
        return dta_cmp_datetime_tz;
    case 28:
        return dta_cmp_rowid;
    case 52: // B-tree pointers by their six bytes: the string comparator
             // would read a string value, its data pointer at byte 64, out
             // of the 6-byte cell and follow it
        return dta_cmp_btr_pointer;
    default:
        return nullptr; // 13 (BOOLEAN), 4, 29 and every other id
    }
}

// Each part shifts the sum by two bits, so order matters: folds 5 and 7 give 5 * 4 + 7 = 27, and 7
// and 5 give 33. The sum wraps modulo 2^32, and n = 0 gives 0.
uint32_t hc_calc_fold_value(exec_env* ctx, uint16_t n, dop_data* const* cells, const hc_fold_fn* folds,
                            int32_t* code)
{
    *code = 0;
    uint32_t h = 0;
    for (uint16_t k = 0; k < n; k++) {
        const int32_t st = cells[k]->status;
        // Bound markers are refused before folding because they stand for no value. The code is
        // returned but not pushed.
        if (st == DOP_MIN_BOUND || st == DOP_MAX_BOUND) {
            *code = kNoPartition;
            return 0;
        }
        const uint32_t f = folds[k](ctx, cells[k], code);
        // 0 is also a legitimate fold, so the caller has to look at *code to notice a failure.
        if (*code < 0) return 0;
        h = h * 4 + f;
    }
    return h;
}

int32_t hc_data_cmp(exec_env* ctx, uint16_t n, dop_data* const* a, dop_data* const* b, const dta_cmp_fn* cmps)
{
    // A NULL on either side gives 2, so two NULL keys do not match here.
    return cmp_parts(ctx, n, cmps, true,
                     [&](uint16_t k) { return std::pair<const dop_data*, const dop_data*>(a[k], b[k]); });
}

int32_t hc_data_cmp_null_equ(exec_env* ctx, uint16_t n, dop_data* const* a, dop_data* const* b,
                             const dta_cmp_fn* cmps)
{
    for (uint16_t k = 0; k < n; k++) {
        const bool na = a[k]->status == DOP_NULL, nb = b[k]->status == DOP_NULL;
        // Two NULLs count as equal and the next part decides. A single NULL gives 2, and the
        // comparator never sees a NULL cell.
        if (na && nb) continue;
        if (na || nb) return 2;
        const int32_t r = cmps[k](ctx, a[k], b[k], 0);
        if (r != 0) return r;
    }
    return 0;
}

// start applies only to the offsets, while keys is read from 0: with start 2, part 0 compares the
// cell at offsets[2] with keys[0]. The item's cell is always the first operand, which fixes the
// sign of the result.
int32_t hc_mini_item_cmp_for_key(exec_env* ctx, const hc_item* item, uint16_t start, uint16_t n,
                                 const uint16_t* offsets, dop_data* const* keys, const dta_cmp_fn* cmps)
{
    return cmp_parts(ctx, n, cmps, true, [&](uint16_t k) {
        return std::pair<const dop_data*, const dop_data*>(at(item, offsets[start + k]), keys[k]);
    });
}

// n comes before start here, the reverse of hc_mini_item_cmp_for_key. Both are uint16_t, so the
// compiler will not notice swapped arguments.
int32_t hc_item_item_cmp_for_key(exec_env* ctx, const hc_item* a, const hc_item* b, uint16_t n, uint16_t start,
                                 const uint16_t* offsets, const dta_cmp_fn* cmps)
{
    return cmp_parts(ctx, n, cmps, true, [&](uint16_t k) {
        return std::pair<const dop_data*, const dop_data*>(at(a, offsets[start + k]), at(b, offsets[start + k]));
    });
}

int32_t hc_item_mini_cmp_mini(exec_env* ctx, const hc_item* a, const hc_item* b, uint16_t n,
                              const uint16_t* offsets, const dta_cmp_fn* cmps)
{
    // NULL cells are passed on to the comparators here, so their treatment of NULL decides the
    // result. The offsets are read from 0.
    return cmp_parts(ctx, n, cmps, false, [&](uint16_t k) {
        return std::pair<const dop_data*, const dop_data*>(at(a, offsets[k]), at(b, offsets[k]));
    });
}

int32_t hc_item_is_probed(const hc_item* item)
{
    // All four bits must be set: a low byte of 0xF3 counts as probed, 0x73 does not.
    return (item->head & 0xF0u) == 0xF0u ? 1 : 0;
}

void hc_put_int(exec_env*, dop_data* dst, const dop_data* src)
{
    // The status travels with the value, so a NULL stays NULL. The type id only sets how many
    // bytes are copied, and the two cells must not overlap.
    copy_cell(7, dst, src);
}

void hc_put_float(exec_env*, dop_data* dst, const dop_data* src)
{
    copy_cell(10, dst, src);
}

void hc_put_int64(exec_env*, dop_data* dst, const dop_data* src)
{
    copy_cell(8, dst, src);
}

void hc_put_double(exec_env*, dop_data* dst, const dop_data* src)
{
    copy_cell(11, dst, src);
}

void hc_put_rowid(exec_env*, dop_data* dst, const dop_data* src)
{
    copy_cell(28, dst, src);
}

void hc_put_dec(exec_env*, dop_data* dst, const dop_data* src)
{
    copy_cell(9, dst, src);
}

void hc_int_put_int64(exec_env*, dop_data* dst, const dop_data* src)
{
    // The source's status is not read and the target always becomes a value, so callers must deal
    // with NULL beforehand. Widening keeps the sign: -1 stays -1.
    dst->l.status = DOP_VALUE;
    dst->l.v = static_cast<int64_t>(src->i.v);
}

} // extern "C"
