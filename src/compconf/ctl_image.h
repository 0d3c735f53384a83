/* Edits and queries of the control-file image: table spaces (ascending ids; every redo-log
 * table space is stored as id 2 told apart by its owner node), their data files and huge
 * paths, the huge table spaces with their directories, the next free table-space id, and the
 * header values.
 *
 * Image edits change only memory and run under the lock of the caller's ctl_info_get; the
 * transactions take the image themselves, change it, flush it and release it.  An edit that
 * names a table space, file or huge table space that is not there refuses (a code, nothing
 * changed) rather than trusting the caller. */
#ifndef RVI_COMPCONF_CTL_IMAGE_H
#define RVI_COMPCONF_CTL_IMAGE_H

#include "compconf/ctl_file.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Lowest id handed out for a new table space. */
#define CTL_TSID_MIN 5
/* A stored next id of this value reads as none. */
#define CTL_TSID_NONE 32767

/* ---- identifiers ---- */
int32_t ctl_ts_is_rlog(uint16_t id);
ctl_ts* ctl_find_ts_by_id(const ctl_info* info, uint16_t id);
uint16_t ctl_get_next_tsid_with_check(const ctl_info* info);
int32_t ctl_get_next_tsid(uint16_t* out);
int32_t ctl_read_next_tsid(void);
int32_t ctl_adjust_next_tsid(uint16_t id);

/* ---- table spaces ---- */
int32_t ctl_add_table_space_low(ctl_info* info, uint16_t id, uint16_t node, uint32_t setting3, uint16_t state,
                                const char* name, const char* name2, const char* extra_name,
                                const uint8_t* extra, uint32_t extra_len, zvtime create_time,
                                zvtime modify_time, uint32_t setting4);
int32_t ctl_add_table_space_ex_low(ctl_info* info, uint16_t id, uint16_t node, uint32_t setting3,
                                   uint16_t state, const char* name, const char* name2,
                                   const char* extra_name, const uint8_t* extra, uint32_t extra_len,
                                   zvtime create_time, zvtime modify_time, uint32_t setting1,
                                   uint32_t setting2, uint32_t setting4);
int32_t ctl_add_table_space(ctl_info* info, uint16_t id, uint16_t state, const char* name, const char* name2,
                            const char* extra_name, const uint8_t* extra, uint32_t extra_len,
                            uint32_t setting4);
int32_t ctl_add_table_space_ex(ctl_info* info, uint16_t id, uint16_t state, const char* name,
                               const char* name2, const char* extra_name, const uint8_t* extra,
                               uint32_t extra_len, uint32_t setting1, uint32_t setting2, uint32_t setting4);
int32_t ctl_reset_ts(ctl_ts* ts, uint32_t setting3, uint16_t state, const char* name, const char* name2,
                     const char* extra_name, const uint8_t* extra, uint32_t extra_len, zvtime modify_time,
                     uint32_t setting4);
int32_t ctl_reset_ts_ex(ctl_ts* ts, uint32_t setting3, uint16_t state, const char* name, const char* name2,
                        const char* extra_name, const uint8_t* extra, uint32_t extra_len, uint32_t setting1,
                        uint32_t setting2, zvtime modify_time, uint32_t setting4);
int32_t ctl_rename_ts_name_low(ctl_info* info, uint16_t id, uint16_t node, const char* name, zvtime t);
int32_t ctl_rename_ts_name(ctl_info* info, uint16_t id, const char* name, zvtime t);
void ctl_del_table_space_low(ctl_info* info, uint16_t id, uint16_t node, int32_t del_files, int32_t del_dirs);
void ctl_del_table_space(ctl_info* info, uint16_t id);

/* ---- data files ---- */
int32_t ctl_add_file_low(ctl_info* info, uint16_t ts_id, uint16_t node, int32_t file_id, const char* path,
                         const char* mirror, uint32_t setting1, int32_t setting2, int32_t setting3,
                         zvtime create_time, zvtime modify_time);
int32_t ctl_add_file(ctl_info* info, uint16_t ts_id, int32_t file_id, const char* path, const char* mirror,
                     uint32_t setting1, int32_t setting2, int32_t setting3);
int32_t ctl_reset_file(ctl_info* info, uint16_t ts_id, ctl_fil* fil, const char* path, const char* mirror,
                       uint32_t setting1, int32_t setting2, int32_t setting3, zvtime t);
void ctl_del_file_low(ctl_info* info, uint16_t ts_id, uint16_t node, int32_t file_id, int32_t del, zvtime t);
void ctl_del_file(ctl_info* info, uint16_t ts_id, int32_t file_id, zvtime t);

/* ---- huge paths of a table space ---- */
int32_t ctl_ts_add_huge_path_low(ctl_info* info, uint16_t ts_id, uint16_t node, const char* path,
                                 uint32_t flag, zvtime create_time, zvtime modify_time);
int32_t ctl_ts_add_huge_path(ctl_info* info, uint16_t ts_id, const char* path, uint32_t flag);
int32_t ctl_ts_reset_huge_path(ctl_ts* ts, const char* const* paths, uint16_t count, uint32_t flag, zvtime t);
int32_t ctl_drop_ts_huge_path(ctl_info* info, uint16_t ts_id);
int32_t ctl_check_huge_size_flag(const ctl_info* info, uint16_t ts_id, uint16_t node, int32_t* flag);
int32_t ctl_calc_ts_with_huge_path(const ctl_info* info);

/* ---- huge table spaces ---- */
int32_t ctl_add_huge_table_space_low(ctl_info* info, uint16_t id, const char* name, const char* first_path,
                                     uint32_t flag, zvtime create_time, zvtime modify_time, uint16_t dfs_word,
                                     int32_t dfs_value);
int32_t ctl_add_hts_path(ctl_info* info, uint16_t id, const char* path, int32_t grow, const zvtime* t);
int32_t ctl_path_create_for_hts(const char* dir, const char* tmp_dir);

/* ---- transactions on the registered file ---- */
int32_t ctl_rename_file_name_low(uint16_t ts_id, uint16_t node, int32_t file_id, const char* old_path,
                                 const char* new_path, zvtime t);
int32_t ctl_rename_file_name(uint16_t ts_id, int32_t file_id, const char* old_path, const char* new_path,
                             zvtime t);
int32_t ctl_info_disable_mirror_file(uint16_t ts_id, int32_t file_id, zvtime t);
int32_t ctl_update_ts_state(uint16_t ts_id, uint16_t state, zvtime t);
int32_t ctl_set_svr_mode(int32_t mode);
int32_t ctl_set_hpc_node(int32_t value);
int32_t ctl_set_oguid(int32_t value);
int32_t ctl_get_svr_mode(void);
int32_t ctl_get_hpc_node(void);
int32_t ctl_get_sguid(void);
int32_t ctl_get_oguid(void);
uint8_t ctl_get_n_copy(void);
int32_t ctl_file_exist(const char* path);

#ifdef __cplusplus
}
#endif

#endif
