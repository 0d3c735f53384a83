/* Number format models: the text that says how a number is written and read
 * back (9,999.99, $0000, 9.99EEEE, XXXX, FMRN ...), cut into elements and
 * checked in one pass into the parsed record `num_to_char_fmt` that the
 * printer and the reader of numbers work from; and the NLS parameter texts
 * that set the decimal character, group separator and currency symbols.
 *
 * A model is a prefix (FM, $, B, S, TM9, TME, RN, rn, C, L), a body of
 * digit positions, separators, a decimal marker or V, or of X positions, and
 * a postfix ($, B, S, EEEE, MI, PR, C, L).  The record and its parse
 * context are cut from the caller's arena (mem/heap.h) and never freed one
 * by one.  Codes: -6129 for any model error, -4038 for any NLS text error,
 * -503 when a group cannot be allocated; each is pushed onto the
 * environment's error stack with the failing function's name.  The element
 * and territory tables are read-only: any number of threads may parse at
 * once, each in its own arena. */
#ifndef RVI_CALC_NUMFMT_MODEL_H
#define RVI_CALC_NUMFMT_MODEL_H

#include <stdint.h>

#include "errlog/errstk.h"
#include "mem/heap.h"

#ifdef __cplusplus
extern "C" {
#endif

#define NUMFMT_EC_BAD_FORMAT (-6129) /* Invalid number format */
#define NUMFMT_EC_BAD_NLS (-4038)    /* Invalid NLS parameter string */
#define NUMFMT_EC_NO_MEMORY (-503)   /* Server is out of memory */

#define NUMFMT_MAX_LEN 75  /* model characters; also the slots of a group */
#define NUMFMT_TOKEN_MAX 4 /* longest element */
#define NUMFMT_NLS_MAX 135 /* NLS text characters */
#define NUMFMT_NLS_NAME_MAX 31
#define NUMFMT_NLS_VALUE_MAX 128
#define NUMFMT_DATE_LANG_NAME_MAX 32
#define NUMFMT_CURRENCY_MAX 10
#define NUMFMT_TERRITORY_MAX 14

/* Element flags. */
#define NUMFMT_F_ZERO 0x1u
#define NUMFMT_F_NINE 0x2u
#define NUMFMT_F_X 0x4u
#define NUMFMT_F_V 0x8u
#define NUMFMT_F_COMMA 0x10u
#define NUMFMT_F_POINT 0x20u
#define NUMFMT_F_G 0x40u
#define NUMFMT_F_D 0x80u
#define NUMFMT_F_FM 0x100u
#define NUMFMT_F_DOLLAR 0x200u
#define NUMFMT_F_B 0x400u
#define NUMFMT_F_S 0x800u
#define NUMFMT_F_TM9 0x1000u
#define NUMFMT_F_TME 0x2000u
#define NUMFMT_F_EEEE 0x4000u
#define NUMFMT_F_MI 0x8000u
#define NUMFMT_F_PR 0x10000u
#define NUMFMT_F_RN 0x20000u
#define NUMFMT_F_RN_LOWER 0x40000u
#define NUMFMT_F_C 0x80000u
#define NUMFMT_F_L 0x100000u
#define NUMFMT_ELEMENT_MASK 0x1FFFFFu
/* Prefix-set bits of the NLS settings. */
#define NUMFMT_NLS_CURRENCY_SET 0x200000u
#define NUMFMT_NLS_ISO_SET 0x400000u

/* Element classes. */
#define NUMFMT_CLASS_PREFIX 1u
#define NUMFMT_CLASS_BODY 2u
#define NUMFMT_CLASS_POSTFIX 4u

/* Model kinds. */
#define NUMFMT_KIND_UNDECIDED (-1)
#define NUMFMT_KIND_COMMON 1
#define NUMFMT_KIND_TEXT_MIN 2
#define NUMFMT_KIND_V 3
#define NUMFMT_KIND_HEX 4
#define NUMFMT_KIND_ROMAN_UPPER 5
#define NUMFMT_KIND_ROMAN_LOWER 6

/* Parse states. */
#define NUMFMT_ST_START 1
#define NUMFMT_ST_PREFIX 2
#define NUMFMT_ST_BODY 3
#define NUMFMT_ST_POSTFIX 4
#define NUMFMT_ST_DONE 5

/* Languages of to_char_nls_parse. */
#define NUMFMT_LANG_CN 0
#define NUMFMT_LANG_EN 1

/* A group: element flags in model order; a group after the first integer
 * group opens with its separator (',' or 'G'). */
typedef struct num_to_char_new_fmt_grp {
    uint32_t elems[NUMFMT_MAX_LEN];
    int32_t count;
    struct num_to_char_new_fmt_grp* prev;
    struct num_to_char_new_fmt_grp* next;
} num_to_char_new_fmt_grp;

typedef struct num_to_char_fmt {
    int32_t kind;
    int32_t n_int_groups; /* integer groups, linked left to right */
    num_to_char_new_fmt_grp* int_first;
    num_to_char_new_fmt_grp* int_last;
    num_to_char_new_fmt_grp* zero_group; /* hexadecimal: the zeros before the first X */
    num_to_char_new_fmt_grp* frac_group; /* after the decimal marker or V */
    uint32_t prefix_set;
    uint32_t postfix_set;
    int32_t sep_kind; /* 0 none, 1 ',', 2 'G' */
    int32_t dec_kind; /* 0 none, 1 '.', 2 'D' */
    char group_char;
    char dec_char;
    char currency[NUMFMT_CURRENCY_MAX + 1];
    char iso_territory[NUMFMT_TERRITORY_MAX + 1];
} num_to_char_fmt;

typedef struct num_to_char_fmt_ctx {
    char text[NUMFMT_MAX_LEN + 1];
    int32_t len;
    int32_t pos;
    int32_t state;
    char token[NUMFMT_TOKEN_MAX + 2];
    int32_t tok_len;
    uint32_t tok_flag;
    uint32_t tok_classes;
    num_to_char_new_fmt_grp* groups_first; /* integer groups collected so far */
    num_to_char_new_fmt_grp* groups_last;
    int32_t n_groups;
    num_to_char_new_fmt_grp* cur; /* group taking elements now */
    int32_t cur_is_frac;
    mem_heap* heap;
} num_to_char_fmt_ctx;

/* Null when the arena has no room. */
num_to_char_fmt* num_to_char_fmt_create(exec_env* env, mem_heap* heap);
num_to_char_fmt_ctx* num_to_char_fmt_ctx_create(exec_env* env, mem_heap* heap);
/* Puts the model text into a fresh context: 0, or -6129 above 75 characters. */
int32_t num_to_char_fmt_ctx_set_text(num_to_char_fmt_ctx* ctx, const char* text, uint32_t len);
num_to_char_new_fmt_grp* num_to_char_new_fmt_grp_create(exec_env* env, mem_heap* heap);

int32_t num_to_char_fmt_str_parse(exec_env* env, num_to_char_fmt_ctx* ctx, num_to_char_fmt* fmt);
/* The steps of the parse, each on the context's current token (its flag
 * and classes): the state machine, the prefix, body and postfix rules, and
 * the three checks of a postfix element against the prefix set, the
 * postfix set and the body.  0, or -6129 (-503 without memory) pushed
 * onto the environment's error stack with the step's name. */
int32_t num_to_char_fmt_str_parse_low(exec_env* env, num_to_char_fmt_ctx* ctx, num_to_char_fmt* fmt);
int32_t num_to_char_fmt_prefix_parse(exec_env* env, num_to_char_fmt_ctx* ctx, num_to_char_fmt* fmt);
int32_t num_to_char_fmt_body_parse(exec_env* env, num_to_char_fmt_ctx* ctx, num_to_char_fmt* fmt);
int32_t num_to_char_fmt_postfix_parse(exec_env* env, num_to_char_fmt_ctx* ctx, num_to_char_fmt* fmt);
int32_t num_to_char_postfix_fmt_prefix_restrict_check(exec_env* env, const num_to_char_fmt_ctx* ctx,
                                                      const num_to_char_fmt* fmt);
int32_t num_to_char_postfix_fmt_postfix_restrict_check(exec_env* env, const num_to_char_fmt_ctx* ctx,
                                                       const num_to_char_fmt* fmt);
int32_t num_to_char_postfix_fmt_body_restrict_check(exec_env* env, const num_to_char_fmt_ctx* ctx,
                                                    const num_to_char_fmt* fmt);
/* Flag and classes of a token (zero-terminated); both 0 for no element. */
void fun_get_fmt_element_flag(const char* token, uint32_t* flag, uint32_t* classes);

/* NLS text (NUL-terminated; more than 135 characters give -4038) into the
 * model record: 0 or -4038.  The _n form takes the text with its length
 * (no terminator needed). */
int32_t num_to_char_nls_str_parse(const char* text, num_to_char_fmt* fmt);
int32_t num_to_char_nls_str_parse_n(const char* text, uint32_t len, num_to_char_fmt* fmt);
int32_t to_char_nls_parse(const char* text, uint32_t len, int32_t* lang);
/* The name before '=' (blanks around it dropped) of a NUL-terminated text
 * into tok (room bytes with the terminator): the characters consumed, '='
 * included, or -1.  The value after it, quoted or bare, blanks around it
 * skipped: the characters consumed, or -1.  The _n forms read len bytes of
 * text (no terminator needed). */
int32_t nls_get_name_tok(const char* text, char* tok, uint32_t room);
int32_t nls_get_val_tok(const char* text, char* tok, uint32_t room);
int32_t nls_get_name_tok_n(const char* text, uint32_t len, char* tok, uint32_t room);
int32_t nls_get_val_tok_n(const char* text, uint32_t len, char* tok, uint32_t room);

/* 1 for a known territory (any case), else 0; its ISO code or null. */
int32_t ndec_check_nls_iso_currency(const char* territory);
const char* ndec_get_currency(const char* territory);

/* 1 when a '0' (a '9') element stands in grp before slot pos. */
int32_t xdec_to_char_fmt_has_zero_flag_before(const num_to_char_new_fmt_grp* grp, int32_t pos);
int32_t xdec_to_char_fmt_has_nine_flag_before(const num_to_char_new_fmt_grp* grp, int32_t pos);

/* Digit positions ('0' and '9') of a group; 0 for null. */
int32_t num_to_char_grp_digits(const num_to_char_new_fmt_grp* grp);

#ifdef __cplusplus
}
#endif

#endif
