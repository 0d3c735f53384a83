/* Process-wide default date format models (the NLS defaults of a server),
 * the conversion of '%'-directive format strings into format-model text,
 * and two small predicates of format handling.
 *
 * The defaults are ten preparsed models, one per date/time kind and naming
 * language, kept with their arena heap in `global_ora_dfms`: slot 0 the
 * heap, slots 1-5 the models with native names (language 0) and slots 6-10
 * the same with English names (language 1), each group in kind order 0 DATE,
 * 1 TIME, 2 TIMESTAMP, 3 TIMESTAMP WITH TIME ZONE, 4 TIME WITH TIME ZONE.
 * A host fills them at start-up and frees them at shut-down while nothing
 * reads them; zvtime_fmt_get only reads. */
#ifndef RVI_CALC_DATE_NLS_H
#define RVI_CALC_DATE_NLS_H

#include <stdint.h>

#include "calc/datefmt_model.h"
#include "errlog/errstk.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ZVTIME_FMT_KINDS 5
#define ZVTIME_FMT_SLOTS 11
#define ZVTIME_FMT_HEAP_BLOCK 2048

/* Default texts by kind. */
#define ZVTIME_FMT_DEFAULT_DATE "DD-MON-YY"
#define ZVTIME_FMT_DEFAULT_TIME "HH12.MI.SS.FF AM"
#define ZVTIME_FMT_DEFAULT_TIMESTAMP "DD-MON-YY HH12.MI.SS.FF AM"
#define ZVTIME_FMT_DEFAULT_TIMESTAMP_TZ "DD-MON-YY HH12.MI.SS.FF AM TZH:TZM"
#define ZVTIME_FMT_DEFAULT_TIME_TZ "HH12.MI.SS.FF AM TZH:TZM"

extern void* global_ora_dfms[ZVTIME_FMT_SLOTS];

/* Creates the heap (a heap of an earlier call is freed first, and its
 * models with it) and parses one text per kind, the default where a text is
 * null or empty.  A text that fails to parse leaves its slots empty.  0, or
 * -503 when the heap cannot be had. */
int32_t zvtime_fmts_init(exec_env* env, const char* date, const char* time, const char* timestamp,
                         const char* timestamp_tz, const char* time_tz);
/* Parses text for kind in both languages into its two slots; a failed parse
 * leaves a slot as it was.  Nothing without a heap or for a kind outside
 * 0 .. 4. */
void zvtime_fmt_init(exec_env* env, const char* text, int32_t kind);
/* The model of kind (0 .. 4) and language (0 native, 1 English), or null. */
dfm* zvtime_fmt_get(int32_t kind, int32_t lang);
/* Frees the heap and clears every slot. */
void zvtime_fmts_deinit(exec_env* env);

/* Rewrites '%' directives (%Y, %m, %d, %H, %i, %s ...) as format-model
 * elements; any other character after a '%' is copied alone and a lone '%'
 * at the end is dropped.  dst needs room for ZVTIME_CONVERT_FMT_ROOM(strlen
 * (src)) bytes; a null src gives an empty dst. */
#define ZVTIME_CONVERT_FMT_ROOM(n) ((n)*13 / 2 + 1)
void zvtime_convert_fmt(const char* src, char* dst);

/* 1 for 'X' and 'x', the radix letter of format models. */
int32_t dfm_is_x_char(int32_t c);

/* A caller's format descriptor: only the format-kind word is read here. */
typedef struct zvtime_dt_fmt_desc {
    int32_t fmt_kind;
} zvtime_dt_fmt_desc;

/* 1 when the descriptor's format kind is 1 or 2 (a model for both decimals
 * and dates), else 0 (also for null). */
int32_t zvtime_dt_fmt_is_for_xdec_and_date(const zvtime_dt_fmt_desc* desc);

#ifdef __cplusplus
}
#endif

#endif
