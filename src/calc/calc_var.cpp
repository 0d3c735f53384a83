// Settings record of the value calculus, its host initialisers and hooks, and
// the two-word arithmetic.
#include "calc/calc_var.h"

#include "calc/datefmt_names.h"
#include "calc/dec_value.h"
#include "calc/mbs_len.h"

static_assert(sizeof(calc_var) == 12 * sizeof(int32_t), "twelve words, no padding");

namespace {

void store_first_words(int32_t w0, int32_t w1, int32_t w2, int32_t w3)
{
    global_calc_var.char_code = w0;
    global_calc_var.case_sensitive = w1;
    global_calc_var.compat_mode = w2;
    global_calc_var.hh_is_hh24 = w3;
}

// The calculus start-up, in this order: decimal set-up, the month and day
// name texts, then the multibyte text functions that follow the stored
// character set.
void calc_start_up()
{
    xdec_sys_init();
    zvtime_init_date_str();
    zv_init_mb_char_fun();
    zv_init_mb_char_fun_ex();
}

constexpr uint64_t kLowMask = 0xFFFFFFFFull;

} // namespace

extern "C" {

calc_var global_calc_var = {0, 0, 0, 0, CALC_TZ_NONE, 0, 0, 1, 1, 1, 1, 0};
calc_hook global_calc_hook = {nullptr, nullptr, nullptr, nullptr};

void calc_dll_var_init(int32_t w0, int32_t w1, int32_t w2, int32_t w3)
{
    store_first_words(w0, w1, w2, w3);
    calc_start_up();
}

void calc_dll_var_init_for_exe(int32_t w0, int32_t w1, int32_t w2, int32_t w3, int32_t w4, int32_t w6,
                               int32_t w7, int32_t w8, int32_t w9, int32_t w10, int32_t w11)
{
    store_first_words(w0, w1, w2, w3);
    global_calc_var.default_tz = w4;
    global_calc_var.date_fast_restrict = w6;
    global_calc_var.keep_nanosec = w7;
    global_calc_var.dec_40_digits = w8;
    global_calc_var.float_dec_form = w9;
    global_calc_var.mb_case_fold = w10;
    global_calc_var.time_text_rule = w11;
    calc_start_up();
}

void calc_dll_set_data_validate(int32_t v)
{
    global_calc_var.data_validate = v;
}

void calc_dll_set_datetime_fast_restricts(int32_t v)
{
    global_calc_var.date_fast_restrict = v;
}

void calc_dll_hook_init(calc_hook_fn slot1, calc_hook_fn slot2, calc_hash_create_fn create,
                        calc_hash_free_fn destroy)
{
    global_calc_hook.slot1 = slot1;
    global_calc_hook.slot2 = slot2;
    global_calc_hook.hash_create = create;
    global_calc_hook.hash_free = destroy;
}

const ddword ddword_max = ~0ull;
const ddword ddword_min = 0xFFFFFFFFFFFFFFFEull;

ddword ddword_create(int32_t high, uint32_t low)
{
    return (static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low;
}

ddword ddword_zero_create(void)
{
    return 0;
}

ddword ddword_max_create(void)
{
    return ddword_max;
}

ddword ddword_min_create(void)
{
    return ddword_min;
}

ddword ddword_add(ddword a, uint32_t n)
{
    // The carry out of the low word goes into the high word, which wraps at
    // 32 bits like the signed word it stands for.
    const uint64_t low = (a & kLowMask) + n;
    const uint32_t high = static_cast<uint32_t>(a >> 32) + static_cast<uint32_t>(low >> 32);
    return (static_cast<uint64_t>(high) << 32) | (low & kLowMask);
}

int32_t ddword_cmp(ddword a, ddword b)
{
    if (a == b)
        return 0;
    if (a == ddword_max || b == ddword_min)
        return 1;
    if (a == ddword_min || b == ddword_max)
        return -1;
    // High then low, both unsigned: exactly the order of the whole word.
    return a > b ? 1 : -1;
}

} // extern "C"
