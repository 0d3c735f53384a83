// Settings record and host hook table of the data layer, and their host
// initialisers (see dta_var.h).
#include "types/dta_var.h"

#include <cstddef>
#include <cstring>

#include "types/ntype.h"

// The host and this layer share the record by its word positions, so a member added, widened or
// moved changes what both sides read.
static_assert(sizeof(dta_var) == 14 * sizeof(int32_t), "fourteen words, no padding");
static_assert(offsetof(dta_var, fnv_fold) == 6 * sizeof(int32_t), "word 6 is the byte at its own place");
static_assert(sizeof(dta_hook) == DTA_HOOK_N * sizeof(void*), "28 slots");

namespace {

// Positional values in member order: the inner braces are the three unwritten bytes of word 6, and
// the seven zeros after them are words 7 to 13.
constexpr dta_var kBuiltIn = {1000, 8912, 0, 1024, 1024, 1, 0, {0, 0, 0}, 0, 0, 0, 0, 0, 0, 0};

} // namespace

extern "C" {

dta_var global_dta_var = kBuiltIn;
dta_hook global_dta_hook = {};

void dta_dll_var_init(int32_t a0, int32_t a1, int32_t a2, int32_t a3, int32_t a4, int32_t a5, int32_t a6,
                      int32_t a7, int32_t a8, int32_t a9, int32_t a10, int32_t a11, int32_t a12)
{
    dta_var& v = global_dta_var;
    v.batch_rows = a0;
    v.host_word1 = a1;
    v.varchar_blank_cmp = a2;
    v.rec_data_len = a3;
    // Only the upper side is capped: a3 = 4000 gives 4000 in words 3 and 4, while a3 = 10000 gives
    // 10000 in word 3 and 8187 in word 4.
    v.derived_str_len = a3 < DTA_DERIVED_STR_MAX ? a3 : DTA_DERIVED_STR_MAX;
    v.case_sensitive = a4;
    // The cast keeps the low byte alone, so 257 selects the FNV-1a folds just as 1 does, and 256
    // does not.
    v.fnv_fold = static_cast<uint8_t>(a5);
    v.host_word7 = a6;
    v.db_tz = a7;
    v.compat_mode = a8;
    v.double_fold_alt = a9;
    v.varchar_blank_cmp2 = a10;
    v.trunc_str = a11;
    v.accept_nan = a12;
}

void dta_dll_hook_init_for_exe(void* s0, void* s1, void* s2, void* s3, void* s4, void* s5, void* s6, void* s7,
                               void* s8, void* s9, void* s10, void* s11, void* s12, void* s13, void* s14,
                               void* s15, void* s16, void* s17, void* s18, void* s19, void* s20, void* s21,
                               void* s22, void* s23, void* s24, void* s25, void* s26, void* s27)
{
    const dta_hook h = {{s0,  s1,  s2,  s3,  s4,  s5,  s6,  s7,  s8,  s9,  s10, s11, s12, s13,
                         s14, s15, s16, s17, s18, s19, s20, s21, s22, s23, s24, s25, s26, s27}};
    // Replaces the whole table, so a null argument empties its slot, whatever the slot held
    // before.
    global_dta_hook = h;
}

// The parameter list has no s15 and none of s21 to s23, so position and slot number part after
// s14: the sixteenth argument goes to slot 16.
void dta_dll_hook_init(void* s0, void* s1, void* s2, void* s3, void* s4, void* s5, void* s6, void* s7, void* s8,
                       void* s9, void* s10, void* s11, void* s12, void* s13, void* s14, void* s16, void* s17,
                       void* s18, void* s19, void* s20, void* s24)
{
    void* const first[] = {s0, s1, s2, s3, s4, s5, s6, s7, s8, s9, s10, s11, s12, s13, s14};
    memcpy(&global_dta_hook.slot[0], first, sizeof first);
    void* const second[] = {s16, s17, s18, s19, s20};
    // A second run starting at slot 16 leaves slot 15 untouched; one copy across both runs would
    // shift the later hooks down by one slot.
    memcpy(&global_dta_hook.slot[16], second, sizeof second);
    global_dta_hook.slot[24] = s24;
}

} // extern "C"

namespace rvi::types {

void dta_reset_for_test()
{
    global_dta_var = kBuiltIn;
    global_dta_hook = {};
    // This length is kept outside the two records, so it needs its own reset, or a changed value
    // would carry over into the next test.
    ntype_non_varchar2_len = NTYPE_NON_VARCHAR2_LEN;
}

} // namespace rvi::types
