/* Name tables of the date format models: month and day names, meridian and
 * era names and the date words of the long date, in English and in the
 * native words of the database character set.
 *
 * A model (calc/datefmt_model.h) carries a language flag (non-zero English,
 * zero native) and a database character set: 0 GB18030, 1 UTF-8, 2 EUC-KR,
 * 1000 Big5.  English names are fixed upper-case tables; each character set
 * has one native record (Chinese words in sets 0, 1 and 1000, Korean in set
 * 2), filled by zvtime_init_date_str at library start.  The native tables
 * have no abbreviations: the short forms answer the full names.
 *
 * Native names are compared and copied as whole byte strings, never folded
 * or classified byte by byte: Big5 trail bytes lie in 0x40 .. 0x7E, where
 * ASCII letters live.  A character set without a table (anything but 0, 1,
 * 2 and 1000) reads the GB18030 record, as the client maps every other code
 * page to 0; zvtime_get_global_dtfmt_chars answers it with NULL.
 *
 * Also here: the small routines that turn names and counters back into
 * fields for TO_DATE, and the weekday-name reader. */
#ifndef RVI_CALC_DATEFMT_NAMES_H
#define RVI_CALC_DATEFMT_NAMES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DFM_LANG_NATIVE 0
#define DFM_LANG_ENGLISH 1
#define DFM_LANG_NATIVE2 2 /* a second native language id, stored as 0 */

#define DFM_CHARSET_GB18030 0
#define DFM_CHARSET_UTF8 1
#define DFM_CHARSET_EUC_KR 2
#define DFM_CHARSET_BIG5 1000

#define ZVTIME_EC_DAY_OF_YEAR (-6174) /* "Day of year must be between 1 and 365 (366 for leap year)" */

/* English tables, upper case, NUL-terminated in their slots. */
extern const char global_month_str[12][10];
extern const int32_t global_month_str_len[12];
extern const char global_mon_str[12][4];
extern const char global_day_str[7][10];
extern const char global_dy_str[7][4];

/* One native record per character set. */
typedef struct dtfmt_chars {
    char month[12][10]; /* January first */
    char am[7];
    char pm[7];
    char bc[10];
    char ad[10];
    char day[7][10]; /* Sunday first */
    char year_word[4];
    char month_word[4];
    char day_word[4];
    int32_t month_len[12];
    int32_t am_pm_len; /* bytes of the AM name (the PM name has as many) */
    int32_t bc_len;
    int32_t ad_len;
} dtfmt_chars;

/* Sets 0 (GB18030), 1 (UTF-8) and 2 (EUC-KR); Big5 has its own record. */
extern dtfmt_chars global_dtfmt_chars[3];
extern dtfmt_chars global_dtfmt_big5_chars;

/* Fills the native records.  Stores constants only and may run again while
 * other threads read the records: it writes nothing that already holds the
 * right bytes. */
void zvtime_init_date_str(void);

/* The native record of a character set; NULL for a set without one. */
const dtfmt_chars* zvtime_get_global_dtfmt_chars(uint32_t charset);

/* Names (lang non-zero: English).  Month 1 .. 12, day 1 .. 7 with 1 =
 * Sunday; an index outside its range gives "". */
const char* zvtime_dfm_get_month(uint32_t lang, uint32_t charset, int32_t month);
const char* zvtime_dfm_get_mon(uint32_t lang, uint32_t charset, int32_t month);
const char* zvtime_dfm_get_day(uint32_t lang, uint32_t charset, int32_t day);
const char* zvtime_dfm_get_dy(uint32_t lang, uint32_t charset, int32_t day);
/* The AM name for the letter 'A', else the PM name. */
const char* zvtime_dfm_get_am_pm(uint32_t lang, uint32_t charset, char letter);
/* The BC name for a year of 0 or less, else the AD name. */
const char* zvtime_dfm_get_ad_bc(uint32_t lang, uint32_t charset, int32_t year);

/* Widths used to size TO_CHAR output. */
int32_t zvtime_dfm_get_month_len(uint32_t lang, uint32_t charset);
int32_t zvtime_dfm_get_day_len(uint32_t lang, uint32_t charset);
int32_t zvtime_dfm_get_dy_len(uint32_t lang, uint32_t charset);
int32_t zvtime_dfm_get_am_pm_len(uint32_t lang, uint32_t charset);
int32_t zvtime_dfm_get_ad_bc_len(uint32_t lang, uint32_t charset);

/* The whole NUL-terminated text against the English full / three-letter day
 * names, without case: 1 .. 7 (Sunday = 1), or 0. */
int32_t zvtime_dfm_get_day_no(const char* text);
int32_t zvtime_dfm_get_dy_no(const char* text);

/* A month name at the start of text (left bytes remain): 1 .. 12 with the
 * bytes it took in *taken, or 0 with *taken = 0. */
int32_t zvtime_dfm_get_month_no(uint32_t lang, uint32_t charset, const char* text, int32_t left,
                                int32_t* taken);
/* A month number of one or two digits; 0 with *taken = 0 when there is none. */
int32_t zvtime_dfm_get_month_no_by_digital(const char* text, int32_t left, int32_t* taken);

int32_t zvtime_dfm_get_secs_elapse_from_mid_night(int32_t hour, int32_t minute, int32_t second);
void zvtime_dfm_get_hour_info_by_secs_elapse(int32_t seconds, int32_t* hour, int32_t* minute,
                                             int32_t* second);
/* Month and day of a day of year; ZVTIME_EC_DAY_OF_YEAR when the day lies
 * outside 1 .. 365 (366 in a leap year). */
int32_t zvtime_info_from_day_of_year(int32_t day_of_year, int32_t year, int32_t* month, int32_t* day);

/* A weekday name (English, its abbreviation, or the native name of the
 * language's table) or a number 1 .. 7: 0 Sunday .. 6 Saturday, 8 for
 * anything else.  Language 1 has only the English names; languages 0 and 2
 * add the native names of the database character set (settings word 0). */
int32_t zvtime_convert_weekday(int32_t lang, const char* text);

#ifdef __cplusplus
}
#endif

#endif
