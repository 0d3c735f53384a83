/* Page limits derived from the database page size, and the getters through which the
 * server reads the database-wide values fixed at creation (versions, magic words, page
 * geometry, instance identity) and a few values whose raw form needs a rule.
 *
 * Getters take no lock: each reads one aligned word of the record in force.  In a process
 * that read no files every page limit is 0 (never an underflowed size). */
#ifndef RVI_PARAMS_INI_PAGE_H
#define RVI_PARAMS_INI_PAGE_H

#include <stdint.h>

#include "params/ini_table.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Bytes of a page that its header and directory take before the tail. */
#define INI_PAGE_RESERVED 102
#define INI_PAGE_INODE_N 56
#define INI_PSEUDO_NAME_MAX 128

uint32_t ini_max_data_len_calc(void);
uint32_t ini_calc_page_tail_size(uint32_t base);

uint32_t ini_get_global_version(void);
void ini_get_global_version_str(char* buf, uint32_t len);
uint32_t ini_get_db_version(void);
/* Writes new_version into the control file's image (get, change, flush, release: the process
 * stops when the file cannot be read or written), logs the change and stores it in the
 * database version word. */
void ini_ctl_update_db_version(uint32_t new_version);
uint32_t ini_get_pseg_version(void);
uint32_t ini_get_db_magic(void);
uint32_t ini_get_pmnt_magic(void);
const char* ini_get_instance_name(void);
const char* ini_get_instance_addr(void);
int32_t ini_get_instance_port(void);
uint32_t ini_get_max_data_len(void);
uint32_t ini_get_max_innr_data_len(void);
uint32_t ini_get_global_page_size(void);
void ini_set_global_page_size(uint32_t size);
uint32_t ini_get_global_page_tail_size(void);
uint32_t ini_get_page_free_size(void);
uint32_t ini_get_max_rec_len(void);
uint16_t ini_get_global_extent_size(void);
uint16_t ini_get_global_log_page_size(void);
int64_t ini_get_cur_time(void);
int32_t ini_get_timer_flag(void);
int32_t ini_get_svr_log_switch_count(void);
int32_t ini_get_ckpt_rlog_size(void);
int32_t ini_get_ckpt_dirty_pages(void);
int32_t ini_get_ckpt_interval(void);
int32_t ini_is_mysql_fault_tolerant(void);
int32_t ini_is_mysql_illegal_varchar_cast_digit(void);
uint64_t ini_get_redo_until_lsn(void);
int32_t ini_get_external_cipher_id_for_backup(void);
int32_t ini_get_external_hash_id_for_backup(void);
uint32_t ini_get_log_in_show_debug(uint32_t mask);

/* Pseudo-column names in a value record (the file reader's or the one in force). */
void ini_set_pseudo_trxid_name(ini_info* rec, const char* name);
void ini_set_pseudo_phyrowid_name(ini_info* rec, const char* name);

#ifdef __cplusplus
}

namespace rvi::params {
/* page size - tail - 102, or 0 when the page is not larger than that. */
uint32_t page_free_size_of(uint32_t page_size, uint32_t tail);
/* Stores the page free size word, GLOBAL_PAGE_TAIL_POS and GLOBAL_PAGE_SIZE_MASK from the
 * page size and tail in force. */
void apply_page_geometry();
/* Marks the system information applied and stores the maximum data length and the
 * extent, page, inode and processor counts. */
void apply_page_counts();
} // namespace rvi::params
#endif

#endif
