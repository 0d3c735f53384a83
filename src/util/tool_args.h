/* KEY=value arguments of the command-line tools: decoding one argument,
 * checking a whole argument vector against a table of parameter
 * descriptors (defaults, bounds, repeats, messages into the caller's
 * buffer), and splitting a separated list of paths into fixed slots.
 * Arguments come from the command line: every length is measured before
 * a copy, and no fixed slot is written past its size. */
#ifndef RVI_UTIL_TOOL_ARGS_H
#define RVI_UTIL_TOOL_ARGS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define UTL_ARG_MAX 131072   /* longest argument and value */
#define UTL_ARG_KEY_SIZE 128 /* key buffer: 127 characters and a NUL */
#define UTL_ARG_VALUE_SIZE (UTL_ARG_MAX + 1)
#define UTL_PATH_PART_SIZE 257 /* one slot of utl_path_arg_decode */

#define UTL_EC_INVALID_PROC_PARA -3503 /* Invalid procedure parameter */
#define UTL_EC_PARA_MISMATCH -5402     /* Mismatch of parameters and values */

/* Descriptor types and the width of what each stores into dest. */
#define UTL_PARA_TEXT 0   /* text of at most max characters; dest holds max + 1 bytes */
#define UTL_PARA_INT32 1  /* unsigned 32-bit, min..max */
#define UTL_PARA_INT64 2  /* unsigned 64-bit, min..max */
#define UTL_PARA_SWITCH 3 /* 32-bit 1 or 0 */
#define UTL_PARA_TEXT2 4  /* as UTL_PARA_TEXT */
#define UTL_PARA_USINT 5  /* unsigned 16-bit, min..max */
#define UTL_PARA_UINT64 6 /* unsigned 64-bit, min..max, no default */

typedef struct utl_para_desc {
    const char* name;
    uint32_t type;
    uint64_t max; /* upper bound; for texts the longest length */
    uint64_t min;
    void* dest;
    const char* default_text; /* may be NULL or empty */
    char desc[512];           /* help text; not read by the parser */
    int32_t is_set;           /* 1 once the argument was given */
} utl_para_desc;

/* key needs UTL_ARG_KEY_SIZE bytes, value UTL_ARG_VALUE_SIZE.  1 when
 * decoded, else 0 (both then empty). */
int utl_decode_argv(const char* arg, char* key, char* value);

/* 0, or -3503 with a message in errbuf.  An argument "-id" prints the
 * version line and is taken out of argv (argv is reordered). */
int utl_analyse_para(utl_para_desc* paras, int count, int argc, char** argv, char* errbuf, uint32_t errsize);

/* Trims text in place and splits it at sep into exactly count parts. */
int utl_path_arg_decode(char* text, char sep, uint32_t count, int32_t* n_out,
                        char parts[][UTL_PATH_PART_SIZE]);

#ifdef __cplusplus
}
#endif

#endif
