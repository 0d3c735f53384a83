/* TO_CHAR of date/time values by a date format model: the leading literal,
 * then for each element node its text and the node's literal.
 *
 * The client formats DATE, TIME and TIMESTAMP values with the connection's
 * session models (dfm_char_get, dfm_char_get_without_adjust); date_to_char
 * formats by a format text given at the call, parsed without the check on a
 * temporary arena that lives on the stack.  Formatting allocates nothing and
 * only reads the model and the name tables, so one model serves concurrent
 * conversions.
 *
 * The output has no capacity argument.  dfm_char_get_len gives a true upper
 * bound of the text of a format (NUL not counted), and no model parsed from
 * a format of at most 75 bytes prints more than DFM_CHAR_MAX_LEN bytes with
 * its NUL: a buffer of that size is always large enough.  The value is
 * checked before anything is written (year, month, day, time fields and a
 * zone of 1000 or -779 .. 840), so a damaged value cannot index the name
 * tables or widen a field.  Text written before an element failed stays in
 * the buffer; callers discard it. */
#ifndef RVI_CALC_DATEFMT_TO_CHAR_H
#define RVI_CALC_DATEFMT_TO_CHAR_H

#include <stdint.h>

#include "calc/date_value.h"
#include "calc/datefmt_model.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DFM_CHAR_MAX_LEN 1024

/* The decoded fields of the value being formatted. */
typedef struct dfm_fields {
    int32_t year;
    int32_t month;
    int32_t day;
    int32_t hour;
    int32_t minute;
    int32_t second;
    int32_t fraction; /* nanoseconds */
    int16_t zone;     /* minutes, ZVTIME_TZ_NONE for none */
} dfm_fields;

/* Formats *value by model into text (NUL-terminated).  dfm_char_get first
 * moves a date inside 1582-10-05 .. 1582-10-14 to the 15th, in *value. */
int32_t dfm_char_get(zvtime* value, const dfm* model, char* text);
int32_t dfm_char_get_without_adjust(const zvtime* value, const dfm* model, char* text);
int32_t dfm_char_get_low(zvtime* value, const dfm* model, int32_t adjust, char* text);

/* Writes one element at text + *pos, advances *pos, then appends the node's
 * literal.  value and fields describe the same (checked) value. */
int32_t dfm_result_fill_by_dfm_elem(uint32_t lang, uint32_t db_charset, int16_t msec, const zvtime* value,
                                    const dfm_fields* fields, const dfm_node* node, char* text, int32_t* pos);

/* ---- the direct writer ----
 * Session models made only of fixed-width digit elements (YYYY, YY, RRRR, RR, MM, DD, HH24,
 * HH, HH12, MI, SS, FF, FF1 .. FF9, no FM) and literals, such as 'YYYY-MM-DD HH24:MI:SS.FF',
 * are written by a short program compiled once per model instead of by interpreting the
 * model for every value: the same bytes, without the element dispatch.  A value the
 * interpreter would refuse (its checks), or an FF without digits set, is left to it. */
#define DFM_DIRECT_MAX_OPS 24
#define DFM_DIRECT_LIT_MAX (2 * (DFM_TEXT_MAX + 1))
#define DFM_DIRECT_SLOTS 64
#define DFM_DIRECT_SPARE 64

typedef struct dfm_direct_op {
    uint8_t code;    /* element code */
    uint8_t lit_off; /* the literal that follows it, in lits */
    uint8_t lit_len;
} dfm_direct_op;

/* One digit group of a fixed-width model's picture: two digits of a field, or the first
 * `width` fraction digits. */
typedef struct dfm_direct_patch {
    uint8_t pos;      /* in the picture, which holds the model's FF without digits */
    uint8_t field;    /* which field (private to the writer) */
    uint8_t width;    /* fraction digits */
    uint8_t after_ff; /* 1: moved right by the FF's digits */
} dfm_direct_patch;

typedef struct dfm_direct {
    uint8_t known; /* 1: compiled; 0: the model is not one the writer knows */
    uint8_t n_ops;
    uint8_t lead_len; /* the leading literal is lits[0 .. lead_len) */
    uint8_t has_ff;   /* an FF element that prints the model's fraction digits */
    dfm_direct_op ops[DFM_DIRECT_MAX_OPS];
    char lits[DFM_DIRECT_LIT_MAX];
    /* A model with at most one FF printing the model's digits is also kept as its picture,
     * the literals in place and the digit groups patched in; the FF's digits are put at
     * ff_pos and what follows them moves right by their count. */
    uint8_t pic_len; /* 0: no picture */
    uint8_t ff_pos;
    /* A short picture with each two-digit field at most once and one fraction group at most,
     * last of the groups, is also kept as the place of each field (DFM_DIRECT_SLOTS bytes, a
     * spare place for a field the model lacks) and of the fraction: written without a loop. */
    uint8_t slotted;
    uint8_t slots[8];
    uint8_t frac_pos;   /* DFM_DIRECT_SPARE: no fraction */
    uint8_t frac_width; /* FFn: n; FF: 0 (the model's digits) */
    uint8_t n_patches;
    dfm_direct_patch patches[2 * DFM_DIRECT_MAX_OPS];
    char pic[DFM_DIRECT_LIT_MAX + 4 * DFM_DIRECT_MAX_OPS];
} dfm_direct;

/* Compiles model into out: 1 when the writer knows it, else 0 (out->known 0). */
int32_t dfm_direct_compile(const dfm* model, dfm_direct* out);
/* Writes *value by the compiled model with msec fraction digits for FF (what
 * dfm_char_get_without_adjust writes with the model's msec set so): the text's length, NUL
 * written after it; -1 when the interpreter must write it (nothing promised in text).  text
 * holds DFM_CHAR_MAX_LEN bytes, as for the interpreter. */
int32_t dfm_direct_write(const dfm_direct* d, const zvtime* value, int16_t msec, char* text);
/* The same text written straight into dst of cap bytes, as dfm_direct_write_rec writes a stored
 * form: its length with its NUL after it when both fit, else -1 with nothing written in dst. */
int32_t dfm_direct_write_to(const dfm_direct* d, const zvtime* value, int16_t msec, char* dst, int64_t cap);
/* The same for a value already decoded into its fields (the zone ZVTIME_TZ_NONE for none). */
int32_t dfm_direct_write_fields(const dfm_direct* d, const dfm_fields* fields, int16_t msec, char* text);
/* The same for the stored DATE, TIME, TIMESTAMP or nanosecond TIMESTAMP form at rec (the
 * codes zvtime_fields_from_rec4 reads), written straight into dst of cap bytes: the text's
 * length with its NUL after it when both fit, else -1 with nothing written in dst (also for
 * another code, a model the writer does not know and a value left to the interpreter). */
int32_t dfm_direct_write_rec(const dfm_direct* d, const uint8_t* rec, int32_t dtype, int16_t msec, char* dst,
                             int64_t cap);

/* Parses fmt without the check (prec turns FF into FFn, or into the
 * no-digit FF for 0), sets the language and formats with dfm_char_get.
 * text is emptied first. */
int32_t date_to_char(exec_env* env, uint32_t lang, uint32_t db_charset, zvtime* value, const char* fmt,
                     int32_t prec, char* text);
/* Upper bound of date_to_char's text for the same arguments, NUL not
 * counted. */
int32_t dfm_char_get_len(exec_env* env, uint32_t lang, uint32_t db_charset, int32_t prec, const char* fmt,
                         int32_t* len);
/* The widest text of one element (literal not counted). */
int32_t dfm_get_len_by_dfm_elem(uint32_t lang, uint32_t db_charset, int16_t msec, const dfm_node* node);

/* Decimal text of v with a leading '-' for negatives, NUL-terminated (12
 * bytes suffice); returns its length. */
int32_t zvtime_itoa(char* buf, int32_t v);

/* The year in English words (YEAR: with_sign 0 and the absolute year;
 * SYEAR: with_sign 1, ' ' before a positive and '-' before a negative
 * year).  NUL-terminated, at most 35 characters; returns the length. */
int32_t zvtime_syear_to_str(int32_t year, int32_t with_sign, char* buf);
/* Words of 0 .. 99 (0 gives ""). */
int32_t zvtime_year_num_to_str(int32_t n, char* buf);
/* The hundreds of a year whose last two digits are below 10: "TWO
 * THOUSAND", "FIVE HUNDRED", "ONE THOUSAND NINE HUNDRED". */
int32_t zvtime_year_num_to_str_ex(int32_t h, char* buf);

/* A fraction read as `value` with `count` digits, in nanoseconds: 0 for a
 * value of 0 or the element '*'; FFn keeps the first n digits (truncating);
 * the rest is scaled to nine digits.  Digits beyond nine are dropped first.
 * ZVTIME_EC_FRACTION (ns 0) for a negative value, or one with more digits
 * than count.  Shared by TO_CHAR (count 9) and the parsers of TO_DATE. */
int32_t zvtime_fractional_seconds(int32_t value, int32_t count, int32_t code, int32_t* ns);

#ifdef __cplusplus
}
#endif

#endif
