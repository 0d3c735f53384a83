/* The host's configuration call-backs. */
#include "params/cfg_hook.h"

#include "errlog/elog.h"

#include <string.h>

extern "C" {

// Holds the host's call-back table and the ways to fill and test it. cfg_dll_hook_init replaces
// the whole table in one assignment, and other modules then call through global_cfg_hook directly.
// Code that depends on a slot asks cfg_hook_present first, as ini_elog_err_arr_init does for slot
// 24, and gives up with its own error code when the answer is false.
cfg_hook global_cfg_hook;

void cfg_dll_hook_init(cfg_hash_create_fn s0, cfg_hash_free_fn s1, cfg_dt_format_fn s2, cfg_dt_decode_fn s3,
                       cfg_dt_parse_fn s4, cfg_dt_cmp_fn s5, cfg_dt_check_fn s6, cfg_path_test_fn s7,
                       cfg_path_test_fn s8, void* s9, cfg_opt_value_fn s10, cfg_timer_start_fn s11,
                       cfg_key_unwrap_fn s12, cfg_key_unwrap_fn s13, cfg_key_unwrap_fn s14,
                       cfg_key_unwrap_fn s15, cfg_rep_switch_fn s16, cfg_dbc_option_fn s17,
                       cfg_dbc_config_fn s18, cfg_u32_notice_fn s19, cfg_u32_notice_fn s20,
                       cfg_monitor_on_fn s21, cfg_timer_validate_fn s23, cfg_bp_monitor_on_fn s22,
                       cfg_parse_int_fn s24, cfg_u32_notice_fn s25, cfg_page_read_flag_fn s26,
                       cfg_u32_notice_fn s27, cfg_cluster_paras_fn s28, cfg_sess_para_check_fn s29,
                       cfg_trx_pll_forbid_fn s30)
{
    // The initialiser is positional and must follow the field order of cfg_hook; here s22 stands
    // before s23, which undoes their swapped places in the parameter list.
    cfg_hook h = {s0,  s1,  s2,  s3,  s4,  s5,  s6,  s7,  s8,  s9,  s10, s11, {s12, s13, s14, s15},
                  s16, s17, s18, s19, s20, s21, s22, s23, s24, s25, s26, s27, s28,
                  s29, s30};
    global_cfg_hook = h;
}

int32_t cfg_rand_data(unsigned char* rec)
{
    if (rec == nullptr)
        return 0;
    static const unsigned char pattern[13] = {0x5A, 0x76, 0x43, 0x66, 0x67, 0x01, 0x02,
                                              0x03, 0x04, 0xA5, 0x3C, 0xC3, 0x0F};
    memcpy(rec, pattern, sizeof pattern);
    return 1;
}

} // extern "C"

namespace rvi::params {

bool cfg_hook_present(int32_t slot, const char* caller)
{
    // The copy below relies on this: a field of another size or a 32nd slot would shift or overrun
    // the array.
    static_assert(sizeof(cfg_hook) == 31 * sizeof(void*), "one pointer per slot");
    // A number outside the table returns false without a log line.
    if (slot < 0 || slot > 30)
        return false;
    // Every slot is one pointer wide, function and data alike, so the table reads as an array.
    void* slots[31];
    memcpy(slots, &global_cfg_hook, sizeof slots);
    if (slots[slot] != nullptr)
        return true;
    elog_report_ex(ELOG_ERROR, "%s: host hook %d is not installed", caller != nullptr ? caller : "", slot);
    return false;
}

} // namespace rvi::params
