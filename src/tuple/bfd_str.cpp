/* Batch hash folds of string and binary columns (bfd_str.h). */
#include "tuple/bfd_str.h"

#include <string.h>

#include "tuple/bfd_frame.h"
#include "tuple/hc_fold.h"
#include "types/dta_err.h"

namespace {

using namespace rvi::tuple;

using str_rule = uint32_t (*)(const uint8_t* b, uint32_t n);

constexpr uint32_t kStrideStr = sizeof(bdta3_colstr);

// Copies the cell out, so the walk's byte pointer needs no particular alignment.
inline bdta3_colstr cell_at(const uint8_t* p)
{
    bdta3_colstr s;
    memcpy(&s, p, sizeof s);
    return s;
}

inline const uint8_t* ubytes(const char* p)
{
    return reinterpret_cast<const uint8_t*>(p);
}

// A member that cannot fail: rule on each row's stored bytes, the blank
// count not read; Once: the one-row shortcut.
template <str_rule Rule, bool Once>
int32_t plain_member(const bdta3_col* col, uint32_t rows, uint32_t* out)
{
    // The row count is a parameter so that the one-row shortcut can run the same walk for a single
    // row.
    auto walk = [&](uint32_t n) {
        // The no-value fold is 0, the word an empty value gets too, so NULL and empty rows share a
        // fold here.
        bfd_frame(col, n, out, kStrideStr, 0u, [](const uint8_t* p) {
            const bdta3_colstr s = cell_at(p);
            return Rule(ubytes(s.data), s.len);
        });
        return 0;
    };
    // With rows 0 bfd_one_row is false, so the shortcut, which relies on out[0], is not entered.
    if (Once && bfd_one_row(col, rows)) return bfd_fold_once(rows, out, walk);
    return walk(rows);
}

// A with_blank member: Base folds a value without blanks (as the member
// without with_blank), Full the assembled full value of n >= 2 bytes.
template <str_rule Base, str_rule Full, bool Once>
int32_t blank_member(exec_env* env, const bdta3_col* col, uint32_t rows, uint32_t* out, const char* name)
{
    // One buffer serves all rows of the call; each row that needs it overwrites it from the start.
    uint8_t stack[BFD_BLANK_STACK_BUF];
    auto rule = [&](const uint8_t* p, uint32_t* o) -> int32_t {
        const bdta3_colstr s = cell_at(p);
        if (s.n_blanks == 0) {
            *o = Base(ubytes(s.data), s.len);
            return 0;
        }
        // Past this test len and n_blanks are both at least 1, which gives Full its two bytes or
        // more and memcpy a real source pointer.
        if (s.len == 0 || s.data == nullptr) { // blanks only fold like the empty value
            *o = 0;
            return 0;
        }
        // Added in 64 bits, so the sum does not wrap before the size checks below. A value of
        // 2,000 bytes and 48 blanks makes 2,048 and stays on the stack; one more blank takes a
        // scratch block.
        const uint64_t n = static_cast<uint64_t>(s.len) + s.n_blanks;
        uint8_t* buf = stack;
        if (n > sizeof stack) {
            // The cores take 32-bit lengths: a longer value cannot be folded.
            buf = n > UINT32_MAX ? nullptr : static_cast<uint8_t*>(fold_mem().scratch(n));
            if (buf == nullptr) {
                *o = 0;
                return rvi::types::dta_push(env, DTA_EC_OUT_OF_MEMORY, name);
            }
        }
        memcpy(buf, s.data, s.len);
        memset(buf + s.len, 0x20, s.n_blanks);
        *o = Full(buf, static_cast<uint32_t>(n));
        // Full has already produced its word, so the block can go before the next row; no more
        // than one is held at a time.
        if (buf != stack) fold_mem().scratch_free(buf);
        return 0;
    };
    // A row without a value gets BFD_FNV_NO_VALUE in the plain with_blank members too, so it folds
    // apart from a blanks-only value, which gives 0.
    auto walk = [&](uint32_t n) { return bfd_frame_rc(col, n, out, kStrideStr, BFD_FNV_NO_VALUE, rule); };
    // If the single fold fails, bfd_fold_once returns its code before copying, so only out[0] has
    // been written.
    if (Once && bfd_one_row(col, rows)) return bfd_fold_once(rows, out, walk);
    return walk(rows);
}

} // namespace

extern "C" {

int32_t bfd_varlen_cs(exec_env*, const bdta3_col* col, uint32_t rows, uint32_t* out)
{
    return plain_member<hc_str_rule_cs, true>(col, rows, out);
}

int32_t bfd_get_binary_fold_in_sqlserver_mode(exec_env*, const bdta3_col* col, uint32_t rows, uint32_t* out)
{
    return plain_member<hc_str_rule_bin_mode3, true>(col, rows, out);
}

// Without the shortcut, a map that names one physical row is folded once per logical row; the
// words come out the same.
int32_t bfd_varlen_ncs(exec_env*, const bdta3_col* col, uint32_t rows, uint32_t* out)
{
    return plain_member<hc_str_rule_ncs, false>(col, rows, out);
}

int32_t bfd_varlen_cs_fnv1a(exec_env*, const bdta3_col* col, uint32_t rows, uint32_t* out)
{
    return plain_member<bfd_varlen_low_cs_for_zvhash2, true>(col, rows, out);
}

int32_t bfd_varlen_ncs_fnv1a(exec_env*, const bdta3_col* col, uint32_t rows, uint32_t* out)
{
    return plain_member<bfd_varlen_low_ncs_for_zvhash2, false>(col, rows, out);
}

// The first rule trims blanks found among the stored bytes, while the second folds the assembled
// value with every blank kept, so the two are not interchangeable.
int32_t bfd_varlen_with_blank_cs(exec_env* env, const bdta3_col* col, uint32_t rows, uint32_t* out)
{
    return blank_member<hc_str_rule_cs, hc_get_varlen_fold_cs_low, true>(env, col, rows, out,
                                                                         "bfd_varlen_with_blank_cs");
}

int32_t bfd_varlen_with_blank_ncs(exec_env* env, const bdta3_col* col, uint32_t rows, uint32_t* out)
{
    return blank_member<hc_str_rule_ncs, hc_get_varlen_fold_ncs_low, false>(env, col, rows, out,
                                                                            "bfd_varlen_with_blank_ncs");
}

int32_t bfd_varlen_cs_with_blank_fnv1a(exec_env* env, const bdta3_col* col, uint32_t rows, uint32_t* out)
{
    return blank_member<bfd_varlen_low_cs_for_zvhash2, hc_fnv1a_untrimmed_cs, true>(
        env, col, rows, out, "bfd_varlen_cs_with_blank_fnv1a");
}

int32_t bfd_varlen_ncs_with_blank_fnv1a(exec_env* env, const bdta3_col* col, uint32_t rows, uint32_t* out)
{
    return blank_member<bfd_varlen_low_ncs_for_zvhash2, hc_fnv1a_untrimmed_ncs, false>(
        env, col, rows, out, "bfd_varlen_ncs_with_blank_fnv1a");
}

} // extern "C"
