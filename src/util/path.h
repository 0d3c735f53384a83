/* Paths held as text: separators, working directory, directory and file-name
 * parts, parents, absolute/root tests, name-character and validity rules,
 * splitting, appending, separator normalisation and simplification.
 *
 * Paths beginning with '$' (distributed storage) or '+' (disk-group storage)
 * count as absolute and are never validated character by character.  Path
 * buffers hold 256 characters and a NUL (257 bytes); routines that write a
 * part of a path into a caller's buffer without a capacity refuse paths
 * longer than 256 characters. */
#ifndef RVI_UTIL_PATH_H
#define RVI_UTIL_PATH_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Reserved device names, compared case-insensitively. */
extern const char* const l_fname_resvd_array[22];

void cut_path_end_dir(char* path);
int add_path_end_dir(char* path);
int path_is_root_dir(const char* path);
int get_current_dir(char* buf, uint32_t size);
int get_current_exec_dir(char* buf, int size);

int utl_cut_path_filename(const char* path, char* dir);
int utl_cut_path(const char* path, char* name);
int utl_path_get_dir(const char* path, char* dir, uint32_t cap);
char* utl_get_parent_dir(const char* path, int levels);
void utl_free_parent_dir(char* p);
int utl_cut_path_root(const char* src, char* dst);
int split_file_path_with_valid_check(const char* path, char* dir, char* file, int check);
int split_file_path(const char* path, char* dir, char* file);
/* Joins rel to base into out (a path buffer); base loses one trailing
 * separator in place.  0, or -2402 when rel climbs above base or the result
 * does not fit in 256 characters. */
int utl_fil_path_append(char* base, const char* rel, char* out);

int is_root_dir(const char* path);
int utl_is_absolute_unix_dir(const char* path);
int is_absolute_dir(const char* path);
int is_valid_absolute_path(const char* path);
/* 1 when child names an entry below parent, compared component by component
 * after both are simplified ('.', '..' and repeated '/' resolved).  Both must
 * be absolute or both relative; a relative text whose '..' climbs above its
 * start is never inside.  Only the first parent_len (< 256) and child_len
 * (<= 256) bytes count. */
int utl_is_sub_dir(const char* parent, uint32_t parent_len, const char* child, uint32_t child_len);
int is_id_char(char c);
int is_valid_raw_pathname(const char* path, int is_file, char sep);
int is_valid_pathname_raw(const char* path, int is_file);
int utl_is_valid_unix_pathname(const char* path, int is_file);
int utl_is_valid_win_pathname(const char* path, int is_file);

int utl_file_path_dirchar_covert(char* path);
/* The buffer must hold 257 bytes: a relative text gains a leading '/'. */
int utl_get_simplified_path(char* path);

#ifdef __cplusplus
}
#endif

#endif
