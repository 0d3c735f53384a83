/* Code page and message language of the process, and small tables of
 * built-in messages hashed by code.
 *
 * The code page is a pg_encoding id (text/charset.h); the language is
 * 0 Simplified Chinese, 1 English, 2 Traditional Chinese (the message
 * tables treat any other value as English).
 *
 * The locale functions read the first of the environment variables LC_ALL,
 * LC_CTYPE and LANG that is set and not empty (POSIX's order for the
 * character set), or, when none is, the LANG line of "/etc/sysconfig/i18n";
 * the _local_ forms then apply LANGUAGE and CHAR_CODE of zv_svc.conf.  A
 * value the locale table does not list gives UTF-8 when its code set is
 * UTF-8 ("C.UTF-8", "de_DE.utf8") or when it names no code set ("C",
 * "POSIX", "de_DE", and no locale at all), GB18030 when it names another;
 * the language is then English.  They keep no state and are safe from any
 * thread; nothing fails. */
#ifndef RVI_MSGTAB_MOUT_H
#define RVI_MSGTAB_MOUT_H

#include <stdarg.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MOUT_LANG_CN 0 /* Simplified Chinese */
#define MOUT_LANG_EN 1 /* English */
#define MOUT_LANG_TW 2 /* Traditional Chinese */

/* Size of each conversion buffer of a message entry. */
#define MOUT_BUF_LEN 1024

/* Code page and language of the locale (LC_ALL, LC_CTYPE or LANG, else the i18n file). */
void mout_get_os_code_ex(int32_t* code_page, int32_t* lang);
/* The same with GBK (2) reported as GB18030 (10); either pointer may be
 * null.  Returns the code page stored, or the locale's own one when
 * code_page is null. */
int32_t mout_get_os_code(int32_t* code_page, int32_t* lang);
/* mout_get_os_code_ex overridden by CHAR_CODE and LANGUAGE of zv_svc.conf;
 * the language is kept only with GB18030, UTF-8, GBK or BIG5, any other
 * code page gives English. */
void mout_get_local_code_ex(int32_t* code_page, int32_t* lang);
/* mout_get_os_code overridden the same way (a CHAR_CODE of GBK gives
 * GB18030); Simplified Chinese is kept only with GB18030 or UTF-8 and
 * Traditional Chinese only with BIG5 or UTF-8, else English.  Either
 * pointer may be null. */
void mout_get_local_code(int32_t* code_page, int32_t* lang);

/* One message of a caller's catalogue.  The caller fills code, n_args and
 * the three formats (Simplified: GB18030; Traditional: the GB18030 bytes of
 * the traditional characters; English); mout_init fills the rest.  Entries
 * belong to the caller and must outlive the table. */
typedef struct mout_inf {
    int32_t code;
    int32_t n_args;
    const char* cn;
    const char* cnt;
    const char* en;
    char buf1[MOUT_BUF_LEN];
    char buf2[MOUT_BUF_LEN];
    char buf3[MOUT_BUF_LEN];
    const char* cn_use;
    const char* cnt_use;
    struct mout_inf* next;
} mout_inf;

struct hash_table;

/* Builds the table of n entries: with unicode_flag 1 both Chinese texts are
 * kept in UTF-8, otherwise the Simplified text as it is and the Traditional
 * text in BIG5.  A text longer than a conversion buffer is cut.  Returns 0,
 * or -503 (and *table null) when the table cannot be allocated. */
int32_t mout_init(struct hash_table** table, mout_inf* entries, uint32_t n, int32_t unicode_flag);
/* Frees the table (not the entries); null does nothing. */
void mout_deinit(struct hash_table* table);
/* The format of code, else of fallback, in the language; when neither
 * exists, a built-in "unknown error" text.  Never null. */
const char* mout_lookup_str(struct hash_table* table, int32_t code, int32_t fallback,
                            int32_t lang);
/* The entry's number of format arguments, 0 when the code is absent. */
int32_t mout_lookup_inf_count(struct hash_table* table, int32_t code);
/* Formats the text of mout_lookup_str with the arguments into dst, which
 * holds dst_size bytes, terminator included.  Returns the formatted length;
 * -1 with dst emptied (when dst_size > 0) when the text does not fit, and
 * -1 for a null dst. */
int32_t mout_lookup(char* dst, struct hash_table* table, int32_t code, int32_t fallback,
                    uint32_t dst_size, int32_t lang, va_list args);

#ifdef __cplusplus
} /* extern "C" */

namespace rvi::msgtab {
/* Path of the i18n file read when no locale variable is set; null restores
 * "/etc/sysconfig/i18n".  For tests. */
void mout_set_i18n_path(const char* path);
}  // namespace rvi::msgtab
#endif

#endif
