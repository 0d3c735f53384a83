/* Applying the SYSTEM file's system information to the server parameters: the settings
 * fixed when the database was created overwrite what the parameter file said, the keys go
 * into their hidden parameters, the security settings recorded at the first start are
 * enforced, settings that do not fit the deployment are corrected, and the page limits are
 * derived.  Runs once at start-up, before other threads read parameters. */
#ifndef RVI_PARAMS_INI_SYSINFO_H
#define RVI_PARAMS_INI_SYSINFO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define INI_SYSINFO_KEY_MAX 128
#define INI_SYSINFO_TEXT_MAX 128

/* Page 0 of the SYSTEM file. */
typedef struct ini_sysinfo_hdr {
    uint32_t page_size;
    uint16_t extent_size;
    uint16_t log_page_size;
} ini_sysinfo_hdr;

/* Page 4 of the SYSTEM file as read, keys unwrapped. */
typedef struct ini_sysinfo {
    int32_t case_sensitive;
    uint8_t charset;
    int32_t usbkey_flag;
    int32_t external_cipher_id;
    int32_t external_hash_id;
    char external_crypto_name[INI_SYSINFO_TEXT_MAX + 1];
    int32_t priv_flag;
    uint8_t page_check;
    int32_t blank_pad_mode;
    int32_t char_fix_storage;
    int32_t sql_log_forbid;
    int32_t secur_flag;
    int32_t page_check_id;
    uint16_t enc_extend_size;
    uint16_t page_check_hash_size;
    uint16_t page_tail_size;
    int32_t pmnt_magic;
    int32_t db_magic;
    unsigned char svr_key[INI_SYSINFO_KEY_MAX];
    int32_t svr_key_len;
    unsigned char db_key[INI_SYSINFO_KEY_MAX];
    int32_t db_key_len;
    unsigned char rlog_key[INI_SYSINFO_KEY_MAX];
    int32_t rlog_key_len;
    int32_t rlog_enc_id;
    unsigned char block_key[INI_SYSINFO_KEY_MAX];
    int32_t block_key_len;
    int32_t block_enc_id;
    int32_t enc_slice_size;
    int32_t word_372;
    int32_t word_376;
    char text_381[INI_SYSINFO_TEXT_MAX];
    int32_t word_509;
    int16_t time_zone;
    int32_t restrict_dba;
    int32_t length_in_char;
    int32_t use_new_hash;
    uint8_t env_label;
    uint8_t audit;
    uint8_t huge_with_delta;
    uint8_t rlog_gen_for_huge;
    uint8_t pseg_level;
    uint8_t layout_check;
    uint8_t secini[11]; /* PWD_POLICY .. SEC_PRIV_MODE */
    uint8_t qpc_mode;
    int32_t qpc_magic;
    uint8_t enable_svi;
    int32_t raft_shadow;
    int32_t password_verification;
} ini_sysinfo;

/* Set to 1 once the system information was applied. */
extern int32_t sysinfo_load_assert;

int32_t ini_sysinfo_ajust_global_ini(const ini_sysinfo_hdr* hdr, const ini_sysinfo* info,
                                     uint32_t global_version, uint32_t db_version, uint32_t pseg_version,
                                     int32_t hpc_node, uint32_t sys_word_a, uint32_t sys_word_b,
                                     int32_t modify_flag);
void ini_set_secini(int32_t no, uint32_t value);
int32_t ini_other_init_after_sysinfo_read(void* ignored);
void ini_set_sysinfo_load(void);

#ifdef __cplusplus
}

namespace rvi::params {
/* Asks the file system not to update access times of an ordinary file at path (the
 * no-atime inode flag, through the file system's attribute interface; no process is
 * started).  0 when the flag is set; -1 when the path is no ordinary file, cannot be
 * opened, or its file system keeps no such flag. */
int32_t set_no_atime(const char* path);
} // namespace rvi::params
#endif

#endif
