/* Reader of the service configuration file zv_svc.conf.
 *
 * The file lives in the directory named by ZV_SVC_PATH, else in /etc.  It
 * holds lines of at most 4,096 kept characters; '#' and ';' open comments;
 * KEY=(value) entries; "[name]" opens the section of a service defined
 * before it.  A key that is not a setting of this reader nor a key of
 * another driver names a service whose value is its address list.
 *
 * Each call fills the caller's global_conf with the keys its consumer mask
 * selects; no error is reported: a missing or empty file leaves every field
 * at its "not set" marker and a malformed line is skipped.  The reader keeps
 * no state and takes no lock; concurrent calls on different records are
 * safe.  The file text, which may hold secrets, is wiped before its buffer
 * is freed and is never logged. */
#ifndef RVI_SVCCONF_SVC_READER_H
#define RVI_SVCCONF_SVC_READER_H

#include "svcconf/svc_keys.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CONF_FILE_NAME "zv_svc.conf"
/* A 256-byte directory, the separator, the file name and the terminator. */
#define CONF_PATH_BUF 269

/* Finds the file and reads it; without a file only initialises the record. */
void conf_get_global_conf_value(uint32_t mask, global_conf* conf);
/* The same, and returns the path used (path buffer of CONF_PATH_BUF bytes)
 * and the file's modification time: an empty path and 0 without a file. */
void conf_get_global_conf_value2(uint32_t mask, global_conf* conf, char* path, uint64_t* mtime);
/* Initialises the record, then reads the named file. */
void conf_get_global_conf_value_with_path(uint32_t mask, const char* path, global_conf* conf);
/* Reads len bytes of file text into a record that is already initialised. */
void conf_read_text(uint32_t mask, const char* text, size_t len, global_conf* conf);

void conf_init_global_conf(global_conf* conf);
/* Frees everything the record owns (not the record) and leaves it at its
 * markers. */
void conf_destroy_global_conf(global_conf* conf);

/* 1 when the file's modification time differs from *mtime (stored), else 0;
 * a file that cannot be examined counts as time 0. */
int32_t conf_svc_node_need_refresh(const char* path, uint64_t* mtime);
/* Modification time in seconds, 0 when the file cannot be examined. */
uint64_t conf_get_zvsvc_mtime(const char* path);
/* path gets the file's path (CONF_PATH_BUF bytes); returns it, or null when
 * no file exists (path then holds the last candidate). */
char* conf_get_zvsvc_path(char* path);

/* ----------------------------------------------------- steps of the reader */

/* Takes the next line of [buf, buf + len) from *pos into line (at least
 * CONF_LINE_BUF bytes, terminated) and advances *pos past its line end.
 * Leading line ends, blanks and tabs are skipped; CR LF, LF and a lone CR
 * each end a line; characters beyond CONF_LINE_MAX are dropped.  0 when
 * nothing is left. */
int32_t conf_read_line(const char* buf, size_t len, size_t* pos, char* line, uint32_t* line_len);
int32_t conf_is_newline(char c);
/* Only blanks and tabs. */
int32_t conf_is_empty_line(const char* line);
/* 1 for a section line "[name]" (name, CONF_LINE_BUF bytes, gets at most
 * CONF_LINE_MAX characters), 2 for a bracketed name followed by '#'
 * (neither a section nor an entry), else 0. */
int32_t conf_is_svc_name(const char* line, char* name);
/* KEY=(value): key with every blank dropped, value trimmed; SSL_CONFIG
 * keeps nested parentheses.  key and value hold CONF_LINE_BUF bytes; a line
 * longer than CONF_LINE_MAX does not decode.  1 when the line decodes. */
int32_t conf_decode_line(const char* line, char* key, char* value);
/* Reads the rest of the text from *pos as service sections, name being the
 * service of the first one.  A section's settings go to the service it
 * names when that service was defined before the section, else they are
 * dropped. */
void conf_get_svc_conf_value(uint32_t mask, global_conf* conf, const char* text, size_t len, size_t* pos,
                             const char* name);
/* True when the mask has any of 0x1, 0x2, 0x4. */
int32_t conf_read_contains_svc_node(uint32_t mask);

#ifdef __cplusplus
}
#endif

#endif
