/* Date format models: the parsed form of a format text such as
 * 'YYYY-MM-DD HH24:MI:SS.FF' or "DD-MON-YY HH12.MI.SS.FF AM", which drives
 * TO_CHAR (calc/datefmt_to_char.h) and TO_DATE of date/time values.
 *
 * A model (`dfm`) is a leading literal and a doubly linked list of element
 * nodes (`dfm_node`), each an element code (the DFM_* numbers below, fixed:
 * the conflict table, the fast layouts, TO_CHAR and TO_DATE index by them)
 * and the literal text that follows it.  A parse runs in a context
 * (`dfm_ctx`) that holds a copy of the text.  Every record is carved from
 * the caller's arena heap and never freed one by one: the owner frees or
 * rewinds the heap.  A finished model is read-only and may be shared by
 * threads; parses on different heaps run in parallel.
 *
 * Two parses: the checked one (every session format and TO_DATE model)
 * refuses repeated or conflicting elements and the elements meant only for
 * output; the unchecked one (TO_CHAR by a format text) takes them all.
 * Models whose elements form one of twelve plain layouts get a layout
 * number for the fixed-layout parsers of TO_DATE.
 *
 * Format texts hold at most 75 bytes (DFM_TEXT_MAX), as the connection's
 * format slots do; a longer text is refused with DFM_EC_FORMAT.  The
 * fraction precision of a parse is a scale word: its low 12 bits are 0 .. 9,
 * or all set (-1) for none; any other value is refused with DFM_EC_FORMAT.
 * Results are 0 or a negative code; each failure is handed to the error
 * watch where it arises and pushed on the environment's error stack with
 * the name of every function it passes. */
#ifndef RVI_CALC_DATEFMT_MODEL_H
#define RVI_CALC_DATEFMT_MODEL_H

#include <stdint.h>

#include "errlog/errstk.h"
#include "mem/heap.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DFM_TEXT_MAX 75
#define DFM_EC_FORMAT (-6127) /* "Invalid date format" */
#define DFM_PREC_NONE (-1)
#define DFM_FAST_NONE (-1)

/* Element codes. */
enum dfm_elem_code {
    DFM_AD = 1,
    DFM_A_D = 2,
    DFM_BC = 3,
    DFM_B_C = 4,
    DFM_CC = 5,
    DFM_SCC = 6,
    DFM_D = 7, /* day of week 1 .. 7, Sunday = 1 */
    DFM_DAY = 8,
    DFM_DD = 9,
    DFM_DDD = 10,
    DFM_DY = 11,
    DFM_FF1 = 12, /* FFn is DFM_FF1 + n - 1 .. DFM_FF9 */
    DFM_FF9 = 20,
    DFM_HH = 21,
    DFM_HH24 = 22,
    DFM_HH12 = 23,
    DFM_IW = 24,
    DFM_I = 25,
    DFM_IY = 26,
    DFM_IYY = 27,
    DFM_IYYY = 28,
    DFM_MI = 29,
    DFM_MM = 30,
    DFM_MONTH = 31,
    DFM_MON = 32,
    DFM_AM = 33,
    DFM_A_M = 34,
    DFM_PM = 35,
    DFM_P_M = 36,
    DFM_Q = 37,
    DFM_RR = 38,
    DFM_RRRR = 39,
    DFM_SS = 40,
    DFM_SSSSS = 41,
    DFM_WW = 42,
    DFM_W = 43,
    DFM_Y_YYY = 44,
    DFM_YEAR = 45,
    DFM_SYEAR = 46,
    DFM_YYYY = 47,
    DFM_SYYYY = 48,
    DFM_YYY = 49,
    DFM_YY = 50,
    DFM_Y = 51,
    DFM_DS = 52,
    DFM_DL = 53,
    DFM_STAR = 54, /* '*': TO_DATE keeps every fraction digit; TO_CHAR prints "*" */
    DFM_TZH = 55,
    DFM_TZM = 56,
    DFM_FF_NONE = 57, /* FF under a precision of 0: no digits */
    DFM_FF = 58,      /* FF with the model's fraction precision */
    DFM_DDTH = 59,
    DFM_FM = 60,
    DFM_J = 61,
    DFM_FX = 62, /* taken by the literal scanner, never a node */
    DFM_W1 = 63,
    DFM_W2 = 64,
    DFM_D2 = 65, /* day of week 0 .. 6, Sunday = 0 */
    DFM_ELEM_MAX = 65
};

/* Fixed layouts (dfm.fast_layout) for the fixed-layout parsers. */
enum dfm_fast_layout {
    DFM_FAST_Y_MM_DD = 1,
    DFM_FAST_Y_DD_MM = 2,
    DFM_FAST_MM_DD_Y = 3,
    DFM_FAST_MM_Y_DD = 4,
    DFM_FAST_DD_MM_Y = 5,
    DFM_FAST_DD_Y_MM = 6,
    DFM_FAST_HH_MI_SS = 7,
    DFM_FAST_SS_MI_HH = 8,
    DFM_FAST_DATETIME = 9,
    DFM_FAST_DATETIME_FRAC = 10,
    DFM_FAST_YMD_BARE = 11,
    DFM_FAST_DATETIME_BARE = 12
};

typedef struct dfm_node {
    uint16_t code;
    int32_t numeric;
    char literal[DFM_TEXT_MAX + 1]; /* the text between this element and the next */
    uint16_t literal_len;
    int32_t literal_quoted; /* a double quote occurred in the literal */
    int32_t exact;          /* FX is in effect for this element */
    int32_t fx_in_literal;  /* FX occurred in this node's literal */
    int32_t fill;           /* FM is in effect for this element */
    int32_t rr_followed;    /* RR node: another element node follows */
    int32_t rr_bare;        /* RR node: its literal is empty */
    struct dfm_node* prev;
    struct dfm_node* next;
} dfm_node;

typedef struct dfm {
    int16_t fast_layout; /* 1 .. 12, or DFM_FAST_NONE */
    int16_t frac_elem;   /* layout 10: FF1 .. FF9 or '*'; 0 otherwise */
    char lead[DFM_TEXT_MAX + 1];
    int32_t lead_len;
    int32_t lead_quoted;
    int32_t exact;       /* FX occurred before the first element */
    uint32_t lang;       /* non-zero English names, 0 native names */
    uint32_t db_charset; /* 0 GB18030, 1 UTF-8, 2 EUC-KR, 1000 Big5 */
    int16_t msec;        /* digits printed for FF: DFM_PREC_NONE or 0 .. 9 */
    int32_t n_elems;
    dfm_node* first;
    dfm_node* last;
} dfm;

typedef struct dfm_ctx {
    char text[DFM_TEXT_MAX + 1];
    int32_t len;
    int32_t pos;                /* cursor, a byte index into text */
    char buf[DFM_TEXT_MAX + 1]; /* the element text or literal being scanned */
    int32_t buf_len;
    int16_t prec; /* DFM_PREC_NONE or 0 .. 9; any other value is refused */
    mem_heap* heap;
    int32_t quoted; /* the literal just scanned held a double quote */
    int32_t fx;     /* ... or FX */
} dfm_ctx;

/* One row per element code (row c - 1): the codes it conflicts with, ended
 * by the first 0; a row holding its own code is refused in checked models. */
extern const uint16_t global_dfm_conflict_elem_arr[DFM_ELEM_MAX][11];

/* ---- entry points ---- */
/* Parses a NUL-terminated text with the check into a new model; *out is set
 * only on success. */
int32_t parse_date_fmt_low(exec_env* env, const char* text, mem_heap* heap, int32_t prec, dfm** out);
/* The same with precision 9 (FF becomes FF9). */
int32_t parse_date_fmt(exec_env* env, const char* text, mem_heap* heap, dfm** out);
int32_t parse_date_fmt_with_len(exec_env* env, const char* text, uint32_t len, mem_heap* heap, dfm** out);
/* Sets the language first, then parses with the check. */
int32_t parse_date_fmt_prec_lang(exec_env* env, const char* text, mem_heap* heap, dfm** out, uint32_t lang,
                                 uint32_t db_charset, int32_t prec);

/* ---- records (NULL when the heap has no room) ---- */
dfm* dfm_create(exec_env* env, mem_heap* heap);
dfm_node* dfm_node_create(exec_env* env, mem_heap* heap);
dfm_ctx* dfm_ctx_create_low(exec_env* env, mem_heap* heap, int32_t prec);
dfm_ctx* dfm_ctx_create(exec_env* env, mem_heap* heap);
/* Copies len bytes of text into the context and puts the cursor at 0;
 * DFM_EC_FORMAT for more than DFM_TEXT_MAX bytes. */
int32_t dfm_ctx_set_text(dfm_ctx* ctx, const char* text, uint32_t len);

/* Language 2 is stored as 0; a character set without a name table as 0. */
void dfm_set_lang(dfm* model, uint32_t lang, uint32_t db_charset);
/* The fraction precision TO_CHAR prints FF with; DFM_PREC_NONE leaves the
 * model's as it is. */
void dfm_set_msec(dfm* model, int16_t prec);

/* The whole parse of ctx's text into model, with the check when check is
 * non-zero. */
int32_t dfm_parse(exec_env* env, dfm_ctx* ctx, dfm* model, int32_t check);

/* ---- steps of the parse ---- */
/* The element at text (left bytes remain): its code with the bytes taken,
 * or 0.  Letters without case, digits exactly. */
int32_t dfm_elem_match_low(const char* text, int32_t left, int32_t* taken);
/* dfm_elem_match_low at the cursor with the context precision applied to FF;
 * copies the element text into ctx->buf and advances.  0 when nothing
 * matches (the cursor stays). */
int32_t dfm_elem_match_new(dfm_ctx* ctx);
/* The element at the cursor into *code, or DFM_EC_FORMAT. */
int32_t dfm_elem_parse(exec_env* env, dfm_ctx* ctx, uint16_t* code);
/* Scans the literal at the cursor into ctx->buf, ctx->quoted and ctx->fx. */
int32_t dfm_split_parse_low(dfm_ctx* ctx, int32_t check);
/* One element and its literal into a new node appended to model. */
int32_t dfm_elem_get(exec_env* env, dfm_ctx* ctx, dfm* model, int32_t check);
/* Repeated, conflicting and output-only elements: DFM_EC_FORMAT. */
int32_t dfm_semantic_check(exec_env* env, const dfm* model);
/* 1 when the element's value is numeric. */
int32_t dfm_elem_is_need_digit_param(int32_t code);

#ifdef __cplusplus
}
#endif

#endif
