/* Reading the server parameter file zv.ini into a value record.
 *
 * Two modes share one reader: the start-up read fills the values in force with a message
 * for every refused value and then checks the configured paths and derives the settings
 * that only the values in force get; the file-mode read fills the file values silently so
 * that the file generator writes back what the file holds.  Beside the reader sit the
 * lists it builds (found-in-file parameters, LOAD_HTABLE's load list, the file-name
 * conversion list), the temporary-directory test of configured paths and three checks
 * that other units use. */
#ifndef RVI_PARAMS_INI_READ_H
#define RVI_PARAMS_INI_READ_H

#include <stdint.h>

#include "errlog/errstk.h"
#include "params/ini_table.h"

#ifdef __cplusplus
extern "C" {
#endif

#define INI_INFILE_MAX 360
#define INI_READ_PATH_MAX 256

extern uint32_t infile_arr[INI_INFILE_MAX];
extern uint32_t infile_num;

int32_t ini_read_info_low(exec_env* env, const char* path);
int32_t ini_read_info_for_posix(exec_env* env, const char* path, ini_info* rec, int32_t file_mode,
                                int32_t qpc_mode);
int32_t ini_read_info_for_posix_low(exec_env* env, const char* path, ini_info* rec, int32_t file_mode,
                                    int32_t qpc_mode);
void ini_set_infile_value(void);
/* buf holds at least 257 bytes. */
void ini_get_ini_path(char* buf);
int32_t ini_path_is_os_tmpdir(const char* path, int32_t is_file);
void ini_load_htab_insert(const char* name, ini_info* rec);
void ini_load_htab_destroy(ini_info* rec);
int32_t ini_file_name_convert_insert(exec_env* env, const char* text, ini_load_list* list);
void ini_file_name_convert_lst_destroy(ini_load_list* list);
int32_t ini_str_para_is_valid(exec_env* env, int32_t no, const char* text);
int32_t ini_check_value(int32_t no, double value);
int32_t ini_check_code(const void* page, uint32_t page_size);
void ini_dynamic_version_inc(void* any);

#ifdef __cplusplus
}

namespace rvi::params {
/* The band of values above its maximum that PTX_ROLLBACK keeps when read from the file. */
constexpr uint32_t kPtxRollbackBandLow = 1000;
constexpr uint32_t kPtxRollbackBandHigh = 2000;

/* The operating system's release text that DIRECT_IO is checked against; a test swaps in
 * its own (null restores uname). */
using ReleaseFn = const char* (*)();
void set_os_release_for_test(ReleaseFn fn);
/* 1 when release text a is below b, comparing the dotted numbers one by one. */
bool os_release_below(const char* a, const char* b);
/* Reads a whole parameter file into a new heap image (freed by the caller) of *size bytes,
 * with room for one more: 0; -140 when it cannot be opened or is no regular file; -104
 * when empty; limit_code when it is larger than limit bytes; -503 without memory. */
int32_t read_file_image(const char* path, uint64_t limit, int32_t limit_code, char** image, uint32_t* size);
/* Hands every NAME = value line of an image to fn (empty, comment and other lines are
 * skipped; a line is cut to INI_LINE_MAX characters) until fn returns non-zero, which is
 * returned; 0 after the last line, -503 without memory for the line buffers. */
using LineFn = int32_t (*)(void* ctx, const char* name, const char* value);
int32_t each_name_value_line(const char* image, uint32_t size, LineFn fn, void* ctx);
/* Empties the found-in-file list (restoring the write modes) and the excluded-database list. */
void reset_read_state_for_test();
} // namespace rvi::params
#endif

#endif
