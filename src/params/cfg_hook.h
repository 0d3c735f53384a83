/* Call-backs that the server host installs before it reads any configuration: hash tables,
 * date-time values, file and directory tests, key unwrapping, notices of parameter changes
 * and a few checks.  A process whose host installs nothing (a client of the call
 * interface) has every slot empty; callers test the slots that may be empty and call the
 * others only on the roads that a host must have prepared. */
#ifndef RVI_PARAMS_CFG_HOOK_H
#define RVI_PARAMS_CFG_HOOK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct cfg_hook;

typedef void* (*cfg_hash_create_fn)(void* env, uint32_t n_buckets, const char* file, int32_t line);
typedef void (*cfg_hash_free_fn)(void* env, void* table);
typedef int32_t (*cfg_dt_format_fn)(const void* decoded, char* buf, int32_t frac_digits);
typedef int32_t (*cfg_dt_decode_fn)(const void* stored, void* work);
typedef int32_t (*cfg_dt_parse_fn)(const char* text, uint32_t len, void* value);
typedef int32_t (*cfg_dt_cmp_fn)(const void* a, const void* b);
typedef int32_t (*cfg_dt_check_fn)(const void* value);
typedef int32_t (*cfg_path_test_fn)(const char* path);
typedef uint8_t (*cfg_opt_value_fn)(void* host_values);
typedef int32_t (*cfg_timer_start_fn)(const void* start, const void* now, double tolerance_days);
typedef int32_t (*cfg_key_unwrap_fn)(void* ctx, const void* material, uint32_t len, void* out);
typedef void (*cfg_rep_switch_fn)(void* env, int32_t word);
typedef int32_t (*cfg_dbc_option_fn)(void* env, const char* text);
typedef void* (*cfg_dbc_config_fn)(void);
typedef void (*cfg_u32_notice_fn)(uint32_t value);
typedef int32_t (*cfg_monitor_on_fn)(void* env, int32_t qpc_mode);
typedef void (*cfg_bp_monitor_on_fn)(void* env);
typedef int32_t (*cfg_timer_validate_fn)(void* env, const void* timer);
typedef int32_t (*cfg_parse_int_fn)(const char* text, uint32_t len, int64_t* value);
typedef uint32_t (*cfg_page_read_flag_fn)(uint32_t flag);
typedef const int32_t* (*cfg_cluster_paras_fn)(int32_t* count);
/* Session parameter pre-check: (host session, 0, name, value copy that the check may
 * change, 0, 0, two out words); a negative code refuses the change. */
typedef int32_t (*cfg_sess_para_check_fn)(void* sess, int32_t zero, const char* name, int64_t* value, void* a,
                                          void* b, int32_t* out1, int32_t* out2);
/* 1 when the environment forbids parallel work inside a transaction. */
typedef int32_t (*cfg_trx_pll_forbid_fn)(void* env, struct cfg_hook* hooks);

typedef struct cfg_hook {
    cfg_hash_create_fn hash_create;         /* 0 */
    cfg_hash_free_fn hash_free;             /* 1 */
    cfg_dt_format_fn dt_format;             /* 2 */
    cfg_dt_decode_fn dt_decode;             /* 3 */
    cfg_dt_parse_fn dt_parse;               /* 4 */
    cfg_dt_cmp_fn dt_cmp;                   /* 5 */
    cfg_dt_check_fn dt_check;               /* 6 */
    cfg_path_test_fn dir_exists;            /* 7 */
    cfg_path_test_fn file_exists;           /* 8 */
    void* host_data;                        /* 9 */
    cfg_opt_value_fn opt_value;             /* 10 */
    cfg_timer_start_fn timer_start_check;   /* 11 */
    cfg_key_unwrap_fn key_unwrap[4];        /* 12 to 15 */
    cfg_rep_switch_fn rep_switch;           /* 16 */
    cfg_dbc_option_fn dbc_option;           /* 17 */
    cfg_dbc_config_fn dbc_config;           /* 18 */
    cfg_u32_notice_fn hj_buf_global_size;   /* 19 */
    cfg_u32_notice_fn hagr_buf_global_size; /* 20 */
    cfg_monitor_on_fn monitor_on;           /* 21 */
    cfg_bp_monitor_on_fn bp_monitor_on;     /* 22 */
    cfg_timer_validate_fn timer_validate;   /* 23 */
    cfg_parse_int_fn parse_int;             /* 24 */
    cfg_u32_notice_fn sort_buf_global_size; /* 25 */
    cfg_page_read_flag_fn page_read_flag;   /* 26 */
    cfg_u32_notice_fn page_size_tried;      /* 27 */
    cfg_cluster_paras_fn cluster_paras;     /* 28 */
    cfg_sess_para_check_fn sess_para_check; /* 29 */
    cfg_trx_pll_forbid_fn trx_pll_forbid;   /* 30 */
} cfg_hook;

extern cfg_hook global_cfg_hook;

/* Installs the 31 call-backs in slot order, except that the 23rd argument fills slot 23
 * and the 24th slot 22. */
void cfg_dll_hook_init(cfg_hash_create_fn s0, cfg_hash_free_fn s1, cfg_dt_format_fn s2, cfg_dt_decode_fn s3,
                       cfg_dt_parse_fn s4, cfg_dt_cmp_fn s5, cfg_dt_check_fn s6, cfg_path_test_fn s7,
                       cfg_path_test_fn s8, void* s9, cfg_opt_value_fn s10, cfg_timer_start_fn s11,
                       cfg_key_unwrap_fn s12, cfg_key_unwrap_fn s13, cfg_key_unwrap_fn s14,
                       cfg_key_unwrap_fn s15, cfg_rep_switch_fn s16, cfg_dbc_option_fn s17,
                       cfg_dbc_config_fn s18, cfg_u32_notice_fn s19, cfg_u32_notice_fn s20,
                       cfg_monitor_on_fn s21, cfg_timer_validate_fn s23, cfg_bp_monitor_on_fn s22,
                       cfg_parse_int_fn s24, cfg_u32_notice_fn s25, cfg_page_read_flag_fn s26,
                       cfg_u32_notice_fn s27, cfg_cluster_paras_fn s28, cfg_sess_para_check_fn s29,
                       cfg_trx_pll_forbid_fn s30);

/* Fills a 13-byte record with a fixed pattern; returns 1 (0, writing nothing, for no record). */
int32_t cfg_rand_data(unsigned char* rec);

#ifdef __cplusplus
}

namespace rvi::params {
/* For the slots that a host must install before it uses a feature: true when slot (0 to
 * 30) of global_cfg_hook is filled.  An empty one is never called through: this writes an
 * ERROR event-log line naming the slot and the caller, and the caller fails with the code
 * its operation gives for the missing service. */
bool cfg_hook_present(int32_t slot, const char* caller);
} // namespace rvi::params
#endif

#endif
