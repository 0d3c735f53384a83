/*
 * Error-message table of the common code, the compatibility renumbering of
 * error codes, the predefined exceptions and the text-conversion hooks
 * (ucvt) between a local code page and UTF-8.
 *
 * The common code reports failures as negative 32-bit codes; each code has
 * a printf format in Simplified Chinese, Traditional Chinese and English.
 * The table is indexed by code once zverr_sys_init() has run; before that
 * (and after zverr_sys_deinit()) every code reads as -2, "Undefined
 * exception", in English.
 */
#ifndef RVI_MSGTAB_ERRTAB_H
#define RVI_MSGTAB_ERRTAB_H

#include <stdarg.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Size of the buffer that zverr_get_err_desc() and its relatives fill. */
#define ZVERR_DESC_LEN 512

/* Language ids of the message texts. */
#define ZVERR_LANG_CN 0 /* Simplified Chinese */
#define ZVERR_LANG_EN 1 /* English (any value other than 0 and 2) */
#define ZVERR_LANG_TW 2 /* Traditional Chinese */

/* Codes this unit answers with. */
#define ZVERR_UNDEFINED (-2)          /* "Undefined exception" */
#define ZVERR_OUT_OF_MEMORY (-503)    /* "Server is out of memory" */
#define ZVERR_CHAR_CODE (-2011)       /* "Char code error" */
#define ZVERR_STR_TRUNCATED (-6108)   /* "String truncated" */
#define ZVERR_CVT_MISSING (-7124)     /* "zvcvt.dll/libzvcvt.so is missing" */

/*
 * One error code.  The texts are printf formats.  The built-in Simplified
 * and Traditional texts are GB18030 bytes; zverr_sys_init() points the
 * "in use" members at converted copies when the client code page needs
 * them (UTF-8, or BIG5 for Traditional).
 */
typedef struct zverr_inf {
    int32_t code;
    const char* desc_cn;        /* Simplified text in use */
    const char* desc_tw;        /* Traditional text in use */
    const char* desc_en;        /* English text */
    const char* desc_cn_src;    /* Simplified text as built in */
    const char* desc_tw_src;    /* Traditional text as built in */
    const char* desc_tw_utf8;   /* Traditional text converted to UTF-8 */
    struct zverr_inf* next;     /* chain of the index */
} zverr_inf;

/* The built-in table: two arrays, every code once, -2 always present. */
extern zverr_inf zverr_inf_array_0[];
extern const uint32_t zverr_inf_array_0_len;
extern zverr_inf zverr_inf_array_1[];
extern const uint32_t zverr_inf_array_1_len;

/* The indexes of the loaded table and of the renumbering table: common
 * hash tables (containers/hash.h) of 1,000 and 200 cells in system memory,
 * chaining the entries through their next links; null while not built. */
extern struct hash_table* zverr_inf_hash;
extern struct hash_table* zverr_cvt_hash;

/* Language of the process (0, 2 or other) and 1 when texts are UTF-8. */
extern int32_t global_langid;
extern int32_t global_unicode_flag;

/*
 * Loads the table once (a second call returns 0 at once).  The Unicode
 * flag is unicode_flag when override_flag is 1, else 1 exactly when the
 * client code page is UTF-8.  Texts are converted through the ucvt hooks
 * (ucvt_init() first); without hooks the built-in texts are used as they
 * are.  Returns 0.
 */
int32_t zverr_sys_init(int32_t override_flag, int32_t unicode_flag);
/* Gives every entry its built-in texts back and drops the index. */
void zverr_sys_deinit(void);
int32_t zverr_sys_is_inited(void);
int32_t zverr_get_unicode_flag(void);

/*
 * Puts one entry into the index, converting its texts for the client code
 * page (0, or -503 when a converted copy could not be had; the entry then
 * keeps its built-in text).  An entry enters with its "in use" members
 * equal to the built-in ones (or null) and desc_tw_utf8 null.
 */
int32_t zverr_insert_one(zverr_inf* inf);

/* The entry of the code, else the entry of -2; never null. */
const zverr_inf* zverr_lookup(int32_t code);

uint32_t zverr_get_code_count(void);
void zverr_get_code_array_info(zverr_inf** arr0, uint32_t* len0,
                               zverr_inf** arr1, uint32_t* len1);

/*
 * Formats the code's text with the arguments into buf, which must hold
 * ZVERR_DESC_LEN bytes; the text is cut to fit with its terminator.  Stores
 * the length of the result in *len when len is not null.  A null buf does
 * nothing.  argc is informational.  Returns the code.
 */
int32_t zverr_get_err_desc(int32_t code, uint32_t* len, char* buf,
                           int32_t argc, ...);
int32_t zverr_get_err_desc_with_langage(int32_t code, int32_t lang,
                                        uint32_t* len, char* buf,
                                        int32_t argc, ...);
int32_t zverr_get_err_desc_low(int32_t code, int32_t lang, uint32_t* len,
                               char* buf, int32_t argc, va_list args);

/* Compatibility renumbering: the converted code, or the code itself. */
int32_t zverr_cvt_lookup(int32_t code);
int32_t zverr_cvt_sys_init(void);
void zverr_cvt_sys_deinit(void);

typedef struct zverr_cvt_pair {
    int32_t code;
    int32_t cvt_code;
} zverr_cvt_pair;
extern const zverr_cvt_pair zverr_cvt_array[];
extern const uint32_t zverr_cvt_array_len;

/* 1 for the predefined exceptions of the procedural language, else 0. */
int32_t zverr_is_dft_ecpt(int32_t code);

/*
 * Text-conversion hooks, of the character-set converters' form: a converter
 * takes (source, source length, code page, destination, capacity, out
 * characters, out consumed, out written), never writes past the capacity
 * and never writes a terminator.
 */
typedef int32_t (*ucvt_fn)(const char* src, uint32_t src_len, int32_t code_page,
                           char* dst, uint32_t cap, uint32_t* chars,
                           uint32_t* consumed, uint32_t* written);
typedef struct ucvt {
    ucvt_fn local_to_utf;
    ucvt_fn utf_to_local;
} ucvt;

extern ucvt g_ucvt_space;
extern ucvt* g_ucvt;

/* Installs the pair {LocalToUtf, UtfToLocal} once; deinit removes it. */
void ucvt_init(void);
void ucvt_deinit(void);

/*
 * Local text to UTF-8, NUL-terminated into dst, which must hold the whole
 * result: at most 4 x length + 1 bytes.  0, -7124 without hooks, -503
 * without memory, -2011 for a code page the converter does not know, or
 * the converter's own negative code (-6819: the text ends inside a
 * character).  Text of code page 1 (UTF-8) is copied unchanged.  A null
 * text stores "".
 */
int32_t local_to_ucvt(const char* text, char* dst, int32_t code_page);
int32_t local_to_ucvt_low(const char* text, uint32_t len, int32_t code_page, char* dst);
/* The same into dst of dst_size bytes: -6108 when the result and its
 * terminator do not fit (dst then holds ""). */
int32_t local_to_ucvt_n(const char* text, char* dst, uint32_t dst_size, int32_t code_page);
int32_t local_to_ucvt_low_n(const char* text, uint32_t len, int32_t code_page, char* dst,
                            uint32_t dst_size);

/*
 * Bounded forms.  When the result is shorter than dst_size it is copied
 * with its terminator, *out_len gets its length and the result is 0;
 * otherwise nothing is copied, *out_len gets the size needed (length + 1)
 * and the result is -6108.  A null text gives 0 and length 0.  Other
 * results as for local_to_ucvt().
 */
int32_t other_to_ucvt(const char* text, int32_t code_page, char* dst,
                      uint32_t dst_size, uint32_t* out_len);
int32_t other_to_ucvt_low(const char* text, uint32_t len, int32_t code_page,
                          char* dst, uint32_t dst_size, uint32_t* out_len);
int32_t ucvt_to_other(const char* text, int32_t code_page, char* dst,
                      uint32_t dst_size, uint32_t* out_len);
int32_t ucvt_to_other_low(const char* text, uint32_t len, int32_t code_page,
                          char* dst, uint32_t dst_size, uint32_t* out_len);

/*
 * UTF-8 text (NUL-terminated) to the code page, terminator included, into
 * dst, which must hold the whole result: at most 2 x length + 1 bytes.
 * Results as for local_to_ucvt(); ucvt_to_local_n() bounds dst to
 * dst_size bytes as local_to_ucvt_n() does.
 */
int32_t ucvt_to_local(const char* text, char* dst, int32_t code_page);
int32_t ucvt_to_local_n(const char* text, char* dst, uint32_t dst_size, int32_t code_page);

#ifdef __cplusplus
}  /* extern "C" */

namespace rvi::msgtab {
/*
 * Client code page and message language that zverr_sys_init() takes.
 * INT32_MIN (the start value) means the process's own, from
 * mout_get_local_code(); a host or a test may set others.
 */
void errtab_set_local_code(int32_t code_page, int32_t lang);
void errtab_get_local_code(int32_t* code_page, int32_t* lang);
}  // namespace rvi::msgtab
#endif

#endif /* RVI_MSGTAB_ERRTAB_H */
