/* The component configuration files: one reader for every file of [name] sections and
 * NAME = value lines, the table of their keys, and the parsing functions that the
 * components' own readers and key handlers share (section headers, integer texts, key
 * lookup, blank-separated rows, banners).
 *
 * The reader cuts the file into lines and hands each section name and each key to the
 * operations of the component that the file type code selects; each component keeps what
 * it is given.  A component plugs in by filling its row of ini_other_ops in the dispatch
 * table; the rules of the row (headers accepted, keys before the first section, decoder)
 * belong to the type and never change.
 *
 * Results are 0 or a negative code of the common error table; the reader returns the last
 * non-negative result of a handler on success. */
#ifndef RVI_PARAMS_INI_OTHER_H
#define RVI_PARAMS_INI_OTHER_H

#include <stdint.h>

#include "errlog/errstk.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Codes shared by the component files. */
#define INI_OTHER_ERR_OPEN (-140)
#define INI_OTHER_ERR_MEMORY (-503)
#define INI_OTHER_ERR_REPEATED (-801)
#define INI_OTHER_ERR_KEY (-802)
#define INI_OTHER_ERR_VALUE (-803)
#define INI_OTHER_ERR_SECTION (-840)
#define INI_OTHER_ERR_FILE (-104)

/* File type codes. */
#define INI_OTHER_MAL 1
#define INI_OTHER_ARCH 2
#define INI_OTHER_MPP 3
#define INI_OTHER_TIMER 6
#define INI_OTHER_MINIT 9
#define INI_OTHER_INIT_CTL 10
#define INI_OTHER_MONITOR 18
#define INI_OTHER_WATCHER 19
#define INI_OTHER_DCR_CFG 20
#define INI_OTHER_DCR 21
#define INI_OTHER_CSSM 22
#define INI_OTHER_DFS 23
#define INI_OTHER_MP 24
#define INI_OTHER_THRD 25
#define INI_OTHER_TYPE_MAX 25

/* A file larger than this is refused (-104) before anything is allocated. */
#define INI_OTHER_FILE_MAX (64u * 1024u * 1024u)
/* Longest section name, and the name buffer of ini_decode_subname. */
#define INI_OTHER_SECTION_MAX 128
#define INI_OTHER_SECTION_BUF (INI_OTHER_SECTION_MAX + 1)
/* Longest field of a row, and a field buffer. */
#define INI_OTHER_FIELD_MAX 127
#define INI_OTHER_FIELD_BUF (INI_OTHER_FIELD_MAX + 1)

#define INI_OTHER_KEY_COUNT 261

typedef struct other_ini_item {
    const char* name;
    uint32_t is_str; /* 1: the value is kept as text */
    uint64_t max;
    uint64_t min;
    const char* write_format;
} other_ini_item;

extern const other_ini_item other_ini_alter_array[INI_OTHER_KEY_COUNT];

/* A read in progress as the component operations see it: the caller's environment, the
 * file's path for messages, the target record (or none), and the current objects that the
 * section operations set. */
typedef struct ini_other_ctx {
    exec_env* env;
    const char* path;
    void* target;
    void* current;      /* the object of the last section of the file's kind */
    void* current_inst; /* watch-monitor file: the current monitor instance */
} ini_other_ctx;

typedef int32_t (*ini_other_section_fn)(ini_other_ctx* ctx, const char* name);
typedef int32_t (*ini_other_key_fn)(ini_other_ctx* ctx, const char* key, const char* value);

/* A component's operations; an empty one is not called.  section and key are the
 * section-create and key-add operations (for the watch-monitor file: those of a monitored
 * group); inst_section and inst_key serve only the watch-monitor file's instances. */
typedef struct ini_other_ops {
    ini_other_section_fn section;
    ini_other_key_fn key;
    ini_other_section_fn inst_section;
    ini_other_key_fn inst_key;
} ini_other_ops;

int32_t ini_read_other_info_for_posix_low(exec_env* env, const char* path, uint32_t type, void* target);
int32_t ini_read_other_info_for_posix(exec_env* env, const char* path, uint32_t type);

/* 1 when line is a [name] header (name, INI_OTHER_SECTION_BUF bytes, then holds the
 * name, or is empty for an empty or too long one), 0 when it is not a header. */
int32_t ini_decode_subname(const char* line, char* name);
/* 1 for decimal digits, or 0x / 0X and decimal digits, after trailing blanks are cut off
 * in place; else 0. */
int32_t ini_is_integer(char* text);
/* The key number of name (ASCII case ignored), or -1. */
int32_t ini_get_other_ini_array_index(const char* name);
/* The table entry of a key number; null outside 0..260. */
const other_ini_item* ini_get_other_ini_info_by_index(int32_t no);

/* Splits a row of blank-separated fields into n buffers of INI_OTHER_FIELD_BUF bytes
 * (every one emptied first); 0 or -803 (pushed on env's error stack). */
int32_t ini_decode_line_to_str_array(exec_env* env, const char* line, uint32_t n, char** fields);
/* One field; 0 or -803. */
int32_t ini_decode_line_to_str(exec_env* env, const char* line, char* field);

/* Modes of the integer reader of the component files. */
#define INI_NUM_AUTO 0       /* 0x hexadecimal, another leading 0 octal, else decimal */
#define INI_NUM_DEC 1        /* decimal */
#define INI_NUM_SKIP_ZEROS 2 /* leading zeros skipped, then as INI_NUM_AUTO */

/* Results of the integer reader. */
#define INI_NUM_OK 0      /* the whole text was one number */
#define INI_NUM_STOPPED 1 /* a character that is no digit of the base ended the number */
#define INI_NUM_OVERFLOW (-1)
#define INI_NUM_BAD (-2) /* no text, or an unknown mode */

/* Reads an unsigned number without sign or blanks.  On INI_NUM_STOPPED *value holds the
 * digits before the stop (0 when there are none), which is what the components that
 * accept a partial number take; on overflow UINT64_MAX.  The value is never narrowed:
 * callers compare it with their bounds before storing it in a narrower field. */
int32_t ini_str_to_uint(const char* text, int32_t mode, uint64_t* value);
/* The same after an optional '+' or '-'; overflow beyond the signed 64-bit range. */
int32_t ini_str_to_int(const char* text, int32_t mode, int64_t* value);

#ifdef __cplusplus
}

#include <stddef.h>

namespace rvi::params {

/* Replaces the operations of a file type (1..INI_OTHER_TYPE_MAX) and returns those it had;
 * a test installs observing operations this way.  false for another type. */
bool set_other_ops(uint32_t type, const ini_other_ops& ops, ini_other_ops* old);

/* Writes the two-line banner "#Zorvan Database <word> Configuration file" and
 * "#this is comments", with an empty line after it when blank_line is true; returns the
 * length (cut to size - 1 bytes). */
size_t write_banner(char* buf, size_t size, const char* word, bool blank_line);
/* The banners of the registry daemon and watcher files, which have forms of their own. */
extern const char* const kBannerDcr;
extern const char* const kBannerWatcher;

/* Where the reader gets its memory; a test swaps in a failing allocator (null restores
 * malloc). */
using AllocFn = void* (*)(size_t n);
void set_other_alloc_for_test(AllocFn fn);

} // namespace rvi::params
#endif

#endif
