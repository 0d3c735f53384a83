/* Reading the SYSTEM data file's information pages: the page-size search over page 0 of the
 * file and its mirror, the choice of the sound copy by checksum, the in-place upgrades of
 * page 4 on a normal start, the filling of the system-information record (keys unwrapped by
 * the host) and the reading of the server-key files kept beside the SYSTEM file.  Runs on the
 * starting thread before the server serves sessions. */
#ifndef RVI_COMPCONF_INI_SYSFILE_H
#define RVI_COMPCONF_INI_SYSFILE_H

#include "errlog/errstk.h"
#include "os/storage.h"
#include "params/ini_sysinfo.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct ctl_info;

#define INI_SYSFILE_PATH_LEN 256
#define INI_SYSFILE_HDR_READ 32768u
#define INI_SYSFILE_ASM_BLOCK 8192u
#define INI_SYSFILE_EXT_KEY_MAX 8187u

/* What the key hooks (slots 12 to 15) receive as their material: the page and the key
 * unwrapped by the previous slot (none for slot 12, which gets the two caller values). */
typedef struct ini_sysinfo_key_req {
    const unsigned char* page;
    uint32_t page_len;
    const unsigned char* in_key;
    int32_t in_key_len;
    int64_t arg1;
    int64_t arg2;
} ini_sysinfo_key_req;

/* Where a key hook puts the key it unwrapped (at most 128 bytes). */
typedef struct ini_sysinfo_key_out {
    unsigned char key[INI_SYSINFO_KEY_MAX];
    int32_t len;
} ini_sysinfo_key_out;

int32_t ini_sysinfo_read_and_check(exec_env* env, int32_t modify_flag, ini_sysinfo* info);
int32_t ini_sysinfo_read(exec_env* env, const char* path, const char* mirror_path, ini_sysinfo_hdr* hdr,
                         ini_sysinfo* info, int32_t modify_flag, uint32_t sys_word_b, uint32_t db_version);
int32_t ini_sysinfo_get_system_path(exec_env* env, struct ctl_info* image, char* path, char* mirror_path);
int32_t ini_sysinfo_open_file(exec_env* env, const char* path, const char* mirror_path, os_file_handle* h,
                              os_file_handle* mh);
int32_t ini_page_read(exec_env* env, os_file_handle h, os_file_handle mh, uint32_t len, uint64_t offset,
                      void* buf, void* mbuf, int32_t* read_ok, int32_t* mread_ok);
int32_t ini_sysinfo_page_read(exec_env* env, os_file_handle h, os_file_handle mh, uint32_t page_size,
                              int32_t* use_mirror, void* buf, void* mbuf);
int32_t ini_fill_sysinfo2(exec_env* env, ini_sysinfo* info, const void* page4);
int32_t ini_fill_sysinfo2_low(exec_env* env, ini_sysinfo* info, const void* page4, int64_t arg1,
                              int64_t arg2);
int32_t ini_pre_check_db_first_startup(exec_env* env, const void* page4, uint32_t db_version);
int32_t ini_sysinfo_modify_if_neccessary(exec_env* env, os_file_handle h, os_file_handle mh, void* page4,
                                         uint32_t page_size);
int32_t ini_sysinfo_modify_for_rpkg_upgrade(exec_env* env, os_file_handle h, os_file_handle mh, void* page4,
                                            uint32_t page_size, uint32_t sys_word_b, int32_t use_mirror);
int32_t ini_sysinfo_modify_for_secini(os_file_handle h, os_file_handle mh, void* page4, uint32_t page_size);
int32_t ini_get_sys_page_size(exec_env* env, const char* path, uint32_t* page_size);
int32_t ini_sysinfo_bp_size_read(exec_env* env, const char* path, const char* mirror_path,
                                 uint32_t* page_size, uint16_t* extent_size, uint16_t* log_page_size);
int32_t ini_sysinfo_bp_magic_read(exec_env* env, const char* path, const char* mirror_path,
                                  uint32_t page_size, int32_t* pmnt_magic, int32_t* db_magic,
                                  uint8_t* qpc_mode, uint8_t* b2374, uint8_t* b2375, uint8_t* page_check);
int32_t ini_sysinfo_read_for_bp(exec_env* env, uint32_t page_size_in, int32_t* pmnt_magic, int32_t* db_magic,
                                uint8_t* qpc_mode, uint8_t* b2374, uint8_t* b2375, uint8_t* page_check,
                                uint32_t* page_size, uint16_t* extent_size, uint16_t* log_page_size,
                                int32_t mode, int32_t flag);
int32_t ini_sysinfo_mp_magic_read(exec_env* env, const char* path, const char* mirror_path,
                                  uint32_t page_size, uint8_t* qpc_mode, int32_t* qpc_magic);
int32_t ini_get_dbctrl_svr_key_file_cipher(unsigned char* buf, uint32_t* len, uint16_t* n_copy,
                                           uint8_t copy_no);
int32_t ini_get_dbctrl_svr_key_external_cipher(unsigned char* buf, uint32_t* len);
int32_t ini_sysinfo_get_svrkey_file(exec_env* env, unsigned char* buf, uint32_t* len);

#ifdef __cplusplus
}

namespace rvi::params {
/* The environment check word that the host's storage layer clears when a page read with the
 * trial length passes its page check.  With none registered, the reader checks each trial
 * itself: a trial passes when the stored checksum is 0 or matches over the trial length. */
void set_page_check_word(uint32_t* word);
/* Longest wait of a node other than 0 for node 0's upgrade of page 4 (60 s). */
constexpr uint32_t kSysfileUpgradeWaitMs = 60000;
} // namespace rvi::params
#endif

#endif
