/* The decimal value: exact numbers of up to 20 base-100 digit pairs with
 * magnitudes from 10^-128 up to (not including) 10^124, in two forms.
 *
 * `xdec` is the fixed 30-byte in-memory record every decimal operation works
 * on; it owns no memory and is copied as a whole.  Its `value` holds the
 * stored form `xdec_rec` followed by a zero byte: 1 to 21 bytes that records,
 * packed batches and messages carry and that compare numerically as plain
 * unsigned byte strings (exponent byte 193 + weight, 62 - weight or 128 for
 * zero; digit pairs d + 1 when positive, 101 - d when negative; a negative
 * form shorter than 20 pairs closes with 102).
 *
 * Loading does not validate: whoever receives stored bytes from outside calls
 * `xdec_validate` first.  Nothing here allocates or locks; the module settings
 * are written only by the host initialiser before decimals are used.
 * Status codes: 0, -6122 for a stored length outside 1 to 21, -6151 for
 * malformed stored bytes. */
#ifndef RVI_CALC_DEC_VALUE_H
#define RVI_CALC_DEC_VALUE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define XDEC_SIGN_POS 193
#define XDEC_SIGN_NEG 62
#define XDEC_SIGN_ZERO 128
#define XDEC_NEG_TERM 102 /* closes a negative stored form of fewer than 20 pairs */
#define XDEC_REC_MAX 21   /* exponent byte and 20 digit pairs */
#define XDEC_VALUE_SIZE 23
#define XDEC_MIN_WEIGHT (-64)
#define XDEC_MAX_WEIGHT 61
#define XDEC_DUMP_BUF 176       /* room for the text of xdec_dump */
#define XDEC_VALUE_DUMP_BUF 151 /* room for the text of xdec_value_dump */

#define XDEC_EC_OVERFLOW (-6102) /* Data overflow */
#define XDEC_EC_DIV_ZERO (-6103) /* Divide zero */
#define XDEC_EC_BAD_LEN (-6122)  /* Decimal precision out of length */
#define XDEC_EC_INVALID (-6151)  /* Invalid decimal */

typedef struct xdec {
    uint8_t sign;    /* 193 positive, 62 negative, 128 zero */
    uint8_t ndigits; /* precision, see xdec_set_len_prec */
    uint8_t rscale;  /* digits after the point up to the last nonzero one */
    uint8_t reserved;
    int16_t weight;                 /* base-100 exponent of the first digit pair */
    uint8_t len;                    /* bytes of the stored form, 1 to 21 */
    uint8_t value[XDEC_VALUE_SIZE]; /* stored form, a zero byte, scratch */
} xdec;

/* A buffer that holds any stored form. */
typedef struct xdec_rec {
    uint8_t bytes[XDEC_REC_MAX];
} xdec_rec;

extern const xdec xdec_zero;
extern const xdec xdec_min_int64_val;   /* -9223372036854775808 */
extern const xdec xdec_max_ulint64_val; /* 18446744073709551615 */

/* Stored bytes to which every arithmetic result is rounded: 21 (40-digit
 * mode) or 20 (38-digit mode). */
extern int32_t g_xdec_calcing_len;
/* Largest declared precision: 40 or 38. */
extern int32_t g_xdec_max_len;
/* Currency symbol of the number format models: up to 3 bytes and a zero. */
extern char local_currency[4];

/* Precision and scale of a magnitude of n >= 1 pairs of weight w whose first
 * and last pairs are the digits first and last (the rule of
 * xdec_set_len_prec, for callers that hold the pairs already). */
static inline void xdec_prec_of_pairs(int32_t n, int32_t w, int32_t first, int32_t last, uint8_t* ndigits,
                                      uint8_t* rscale)
{
    int32_t h = first < 10 ? 1 : 0;
    int32_t z = last % 10 == 0 ? 1 : 0;
    int32_t rs = n > w + 1 ? 2 * (n - w - 1) - z : 0;
    *rscale = (uint8_t)rs;
    *ndigits = (uint8_t)(w < 0 ? rs : 2 * (w + 1) - h + rs);
}

void xdec_fill_zero(xdec* v);
void xdec_fill_one(xdec* v);
/* The largest value of p digits, s of them after the point (p 1 to 40, s 0 to
 * p).  With p = 40 and an odd s the digits would need 21 pairs; the value is
 * then the largest that 20 pairs hold with s fraction digits (39 digits).
 * 0, or -6122 for p or s out of range (the value becomes zero). */
int32_t xdec_fill_max_with_len_prec(xdec* v, int32_t p, int32_t s);
void xdec_copy(xdec* dst, const xdec* src);
int32_t xdec_is_overflow(int16_t weight);
void xdec_set_len_prec(xdec* v);
int32_t xdec_is_integer(const xdec* v);
/* Drops zero pairs at both ends (the weight follows the leading ones);
 * precision and scale are left as they were; all pairs zero gives zero. */
void xdec_remove_zero(xdec* v);

/* Copies the stored form to dst (room for 21 bytes) and reports its length;
 * a record whose len is 0 or above 21 is written as zero. */
int32_t xdec_write_to_rec(const xdec* v, uint8_t* dst, uint16_t* out_len);
/* Loads a stored form without validating it; -6122 (value zero) for a length
 * outside 1 to 21. */
int32_t xdec_move_from_nrec(xdec* v, const uint8_t* src, uint16_t len);
/* 0 when the bytes are a well-formed stored form, else -6151. */
int32_t xdec_validate(const uint8_t* src, uint16_t len);
/* Checks len before arithmetic as the data validation level asks; returns v. */
xdec* xdec_validate_for_calc(xdec* v, const char* name);

/* Stored forms travel unchanged; both refuse a length outside 1 to 21
 * (-6122, or a null result for xdec_decompress) without writing. */
int32_t xdec_compress(const uint8_t* src, uint16_t len, uint8_t* dst, uint16_t* out_len);
uint8_t* xdec_decompress(void* unused1, void* unused2, const uint8_t* src, uint16_t len, uint8_t* dst,
                         uint16_t* out_len);

/* Diagnostic texts; buf holds XDEC_DUMP_BUF / XDEC_VALUE_DUMP_BUF bytes. */
char* xdec_dump(const xdec* v, char* buf);
char* xdec_value_dump(const uint8_t* src, uint16_t len, char* buf);

int32_t xdec_get_max_def_len(void);
/* Module settings from global_calc_var (word 8: 40-digit mode; word 0: the
 * character set that picks the currency symbol). */
void xdec_sys_init(void);
void xdec_init_rmb_flag(void);

#ifdef __cplusplus
}
#endif

#endif
