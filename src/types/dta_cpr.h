/* Value compression: the smaller forms single column values take in a
 * compressed stored record, and the way back.
 *
 *   text     6-bit character codes in a bit stream, bit i = bit (i mod 8) of
 *            byte i / 8 (least significant first): a blank, a digit or a
 *            letter takes one code (6 bits), other ASCII a 0 and a code (12
 *            bits), NUL and bytes from 127 two 0 codes and the byte (20
 *            bits); the spare high bits of the last byte are 0.  A second,
 *            word form (plain bytes with runs of word codes behind flag
 *            bytes of 240 and up) is read with a fixed dictionary of 597
 *            words; this library writes only the 6-bit form.
 *   DOUBLE   an integer 0 to 127 in one byte (bit 7 clear), hundredths 0 to
 *            127 in one byte (bit 7 set), or hundredths below 2^24 in three
 *            bytes, little-endian
 *   DATE     the 3-byte packed date of a year 1970 to 2097 in 2 bytes:
 *            (year - 1970) | the lowest month bit << 7, then the packed
 *            date's third byte
 *   binary   a zlib stream (cpr_compress)
 *   join bitmap  a 2,048-byte bitmap (bit n = bit 7 - n mod 8 of byte n / 8)
 *            behind a type byte: 0 raw, 1 zlib, 2 a list of u16 bit numbers
 *
 * The writers report whether a value got smaller by their result and leave
 * the choice to keep it to the caller.  The readers take stored bytes, which
 * come from outside: every reader is given its input length and its output
 * capacity and refuses what would pass either, and every word code and bit
 * number is bounded before it is used.
 *
 * The word dictionary is process-wide: a host builds it once
 * (dta_cpr_words_create) before word-form text is read, and nothing reads it
 * while it is built or freed.  Its codes are the same on every build. */
#ifndef RVI_TYPES_DTA_CPR_H
#define RVI_TYPES_DTA_CPR_H

#include <stdint.h>

#include "containers/hash.h"
#include "errlog/errstk.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DTA_CPR_MODE_6BIT 1      /* dta_compress's mode; dta_decompress: any other mode is the word form */
#define DTA_CPR_WORDS_N 597      /* dictionary entries */
#define DTA_CPR_CODES_N 5000     /* slots of the code map */
#define DTA_CPR_FLAG_MIN 240     /* bytes from here on open word mode */
#define DTA_CPR_FLOAT_MAX_LEN 8
#define DTA_CPR_DATE_LEN 2
#define DTA_JOIN_BITMAP_LEN 2048 /* bytes: 16,384 bits */
#define DTA_JOIN_BITMAP_BITS (DTA_JOIN_BITMAP_LEN * 8)
#define DTA_JOIN_RAW 0
#define DTA_JOIN_ZLIB 1
#define DTA_JOIN_LIST 2
#define DTA_EC_BIT_SET (-2827)   /* "Violate unique constraint in dimensional table key" */
#define DTA_CPR_BIT_TBL_N 64     /* one-code characters */

/* Bytes the 6-bit form of len bytes can take at most (20 bits a byte). */
#define DTA_CPR_TEXT_BOUND(len) ((uint32_t)(((uint64_t)(len) * 20 + 7) / 8))
/* Bytes the text of a 6-bit form of count bytes can take at most (6 bits a
 * byte). */
#define DTA_CPR_6BIT_TEXT_MAX(count) ((uint32_t)(count) * 8 / 6)

/* The one-code characters by code (index = code): 0 (none), blank, the ten
 * digits, the 26 capitals, the 26 small letters. */
extern const char bit_tbl[DTA_CPR_BIT_TBL_N];
/* The dictionary words in dictionary order (their codes follow from it). */
extern const char* const dta_cpr_tpch_strs[DTA_CPR_WORDS_N];

/* ---- text ---- */
/* The 6-bit form of len bytes into dst (DTA_CPR_TEXT_BOUND(len) bytes);
 * *out_len its bytes (0 for an empty text; 65,535 for a form longer than
 * that), *mode DTA_CPR_MODE_6BIT.  Returns dst, the packed text. */
uint8_t* dta_compress(const uint8_t* text, uint16_t len, uint8_t* dst, uint16_t* out_len, uint8_t* mode);
/* count packed bytes back into text in dst (cap bytes): the 6-bit form for
 * mode DTA_CPR_MODE_6BIT, the word form for any other mode.  *out_len the
 * bytes produced.  0; -6108 when the text would pass cap (or 65,535 bytes);
 * -6101 for a word code the dictionary does not hold, or the word form
 * without a dictionary. */
int32_t dta_decompress_cap(const uint8_t* src, uint16_t count, uint8_t* dst, uint32_t cap, uint16_t* out_len,
                           int32_t mode);
/* dta_decompress_cap into a dst with room for every text the form can
 * give: DTA_CPR_6BIT_TEXT_MAX(count) bytes for the 6-bit form, 65,535 (the
 * most *out_len can count) for the word form. */
int32_t dta_decompress(const uint8_t* src, uint16_t count, uint8_t* dst, uint16_t* out_len, int32_t mode);

/* ---- DOUBLE ---- */
/* 1 one byte, 2 three bytes, 0 not compressible (*out_len 8, nothing
 * written): negative values, more than two decimals, 2^24 hundredths and
 * more, and any value that would not read back as exactly itself (NaN, -0). */
int32_t dta_compress_float(double v, uint8_t* dst, uint16_t* out_len);
/* mode 1: the one-byte form at src; any other mode the three-byte form. */
void dta_decompress_float(const uint8_t* src, double* out, int32_t mode);

/* ---- DATE ---- */
/* 1 and the 2-byte form in dst for a year 1970 to 2097, else 0. */
int32_t dta_compress_date(const uint8_t* date, uint8_t* dst);
/* The 3-byte packed date of a 2-byte form. */
void dta_decompress_date(const uint8_t* src, uint8_t* dst);

/* ---- binaries ---- */
/* 1 and *out_len when a compressed form was written: the join-bitmap form
 * when bitmap is set (dst: 1 + max(len, 2048) bytes), else
 * dta_compress_binary_normal; 0 otherwise. */
int32_t dta_compress_binary(const uint8_t* src, uint32_t len, uint8_t* dst, uint16_t* out_len, int32_t bitmap);
/* A zlib stream of at most len bytes into dst (len bytes): 1 and its length,
 * or 0 when it would not be shorter than 65,536 bytes and than len, or zlib
 * is not there. */
int32_t dta_compress_binary_normal(const uint8_t* src, uint32_t len, uint8_t* dst, uint16_t* out_len);
/* mode 1: the zlib stream of len bytes into dst, up to cap bytes; *out_len
 * the bytes produced.  0, or the decompressor's code (-1 zlib not there,
 * -2 a damaged stream or more than cap bytes).  Other modes do nothing (0,
 * *out_len 0). */
int32_t dta_decompress_binary(const uint8_t* src, uint32_t len, uint8_t* dst, uint32_t cap, uint32_t* out_len,
                              int32_t mode);
int32_t dta_decompress_binary_normal(const uint8_t* src, uint32_t len, uint8_t* dst, uint32_t cap,
                                     uint32_t* out_len);

/* ---- join bitmaps ---- */
/* A 2,048-byte bitmap as type 1 when it compresses, else type 0; any other
 * length is a list of bit numbers, type 2.  dst holds 1 + max(len, 2048);
 * *out_len counts the type byte.  Returns 0. */
int32_t dta_compress_join_bitmap(const uint8_t* src, uint32_t len, uint8_t* dst, uint32_t* out_len);
/* The bitmap of a form of len bytes: type 0 the 2,048 bytes in place, types
 * 1 and 2 written into dst (2,048 bytes); *out_len 2,048.  Null (*out_len
 * untouched) for a form that is not one (no type byte, an unknown type, a
 * raw or expanded bitmap of another length, a list of odd length or a bit
 * number of 16,384 and up). */
const uint8_t* dta_decompress_join_bitmap(const uint8_t* form, uint32_t len, uint8_t* dst, uint32_t* out_len);
/* Sets bit n of a 2,048-byte bitmap: 0, -2827 when it was set already (it
 * stays set), -543 for n of 16,384 and up. */
int32_t dta_bitmap_info_set_nth_bit_in_str(uint8_t* bitmap, uint32_t n);
void dta_join_bitmap_set_compress_type(uint8_t* form, uint8_t type);
void dta_join_bitmap_get_compress_type(const uint8_t* form, uint8_t* type);

/* ---- decimals ---- */
/* Decimals are not compressed: 0. */
int32_t dta_compress_dec(void);
/* A stored decimal of (n + 3) / 2 bytes: the head byte, zero bytes, the k
 * kept bytes at its end; *out_len its length.  0, or -543 when it would be
 * longer than 21 bytes or the kept bytes do not fit after the head. */
int32_t dta_decompress_dec(uint8_t head, uint16_t n, const uint8_t* kept, uint16_t k, uint8_t* dst,
                           uint16_t* out_len);

/* ---- the word dictionary ---- */
typedef struct dta_cpr_word {
    const char* word;
    uint16_t len;
    int32_t code;
    struct dta_cpr_word* next; /* the hash chain */
} dta_cpr_word;

/* Code -> entry (null where no word has the code). */
extern dta_cpr_word* dta_cpr_words_array[DTA_CPR_CODES_N];
/* Entries by the fold of their first four characters, upper-cased:
 * f = c0, f = f << 8 | c for the next three, chained at the head of cell
 * hash_fold_cell(f, cells). */
extern hash_table* dta_cpr_words_hash;

/* Builds the dictionary (freeing one built before) in a heap of its own with
 * a hash table of hash_cells cells: 0, -503, or -543 for 0 cells. */
int32_t dta_cpr_words_create(exec_env* env, int32_t hash_cells);
/* Frees the dictionary; the next build gives the same codes. */
void dta_cpr_words_free(exec_env* env);

#ifdef __cplusplus
}
#endif

#endif
