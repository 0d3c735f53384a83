/* Text helpers of the interface: bytes to and from hexadecimal text, the application's
 * interval structure as an SQL literal, bounded copies with their truncation signals, trims
 * and blank padding, character counting and positioning in multibyte text, ASCII case in a
 * code page, and the code-page record with its conversion modes.  They keep no state, take no
 * lock and write no diagnostic; results use the interface's codes (70000 success, 70004
 * "String truncate", negative client errors).
 *
 * Wherever a routine takes a text with a length, RVI_NTS (-3) measures a zero-terminated
 * text.  Multibyte text is walked with the character widths of text/charset, never past the
 * given length. */
#ifndef RVI_CONV_RVI_TEXT_H
#define RVI_CONV_RVI_TEXT_H

#include "conv/rvi_num.h"
#include "rvi.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Room rvi_cinterval_to_char needs, terminator included. */
#define RVI_CINTERVAL_TEXT_MAX 128

/* Conversion modes of rvi_need_cnvt / rvi_get_cnvt_mode. */
#define RVI_CNVT_NONE 0
#define RVI_CNVT_UTF8_TO_LOCAL 1
#define RVI_CNVT_LOCAL_TO_UTF8 2
#define RVI_CNVT_GBK_TO_GB18030 3
#define RVI_CNVT_GB18030_TO_GBK 4

/* The code-page record: starting point of every conversion context (a connection holds
 * the one in force, rvi/rvi_con.h). */
typedef struct rvi_cnvt_info {
    int32_t client_code;
    int32_t svr_code;
    int32_t lang;
    int32_t date_lang;
    int32_t to_svr;   /* conversion mode of text sent (rvi_need_cnvt direction 1) */
    int32_t from_svr; /* conversion mode of text received */
} rvi_cnvt_info;


/* Text of val in radix 2..36 with lower-case letters, '-' first when is_neg; terminated.
 * Returns the length (0 with an empty text for a radix outside 2..36). */
int32_t rvi_xtoa(uint64_t val, char* buf, uint32_t radix, int32_t is_neg);
/* Two lower-case digits per byte, as many whole bytes as fit ((capacity - 1) / 2 with the
 * terminator, capacity / 2 without); *out_len = 2 x bytes written.  70000, or 70004 when not
 * all fit (capacity 0: 70004, nothing written). */
int32_t rvi_binary_to_char(const uint8_t* bytes, int64_t len, char* text, int64_t capacity, int32_t term,
                           int64_t* out_len);
/* Hexadecimal text (an optional "0x"; an odd digit count reads as if a '0' led) to bytes.
 * 70000; 70004 when only capacity bytes fit; -70014 on a character that is not a digit;
 * capacity 0: 70000 with *out_len 0. */
int32_t rvi_char_to_binary(const char* text, int64_t len, uint8_t* bytes, int64_t capacity, int64_t* out_len);
/* The interval literal into text (RVI_CINTERVAL_TEXT_MAX bytes).  70000; -70010 for a code
 * outside 1..13; -70012 for a fraction above 999,999,999 in the kinds with seconds. */
int32_t rvi_cinterval_to_char(const rvi_interval* iv, char* text);

/* Bounded copy of src_len bytes: a non-zero limit not above the capacity replaces it;
 * terminating, at most capacity - 1 bytes and the terminator; not terminating, at most
 * capacity bytes.  *code 70004 when cut.  Returns the bytes copied. */
int64_t rvi_strcpy_n(char* dst, int64_t capacity, const char* src, int64_t src_len, int64_t limit,
                     int32_t term, int32_t* code);
int64_t rvi_strcpy_n_bytes(void* dst, int64_t capacity, const void* src, int64_t src_len, int32_t term,
                           int32_t* code);
/* Copies whole characters of the code page: stops at the character limit (0 none), at the
 * end of the source, before a character that does not fit (70004) or at a character cut by
 * the source length (-70037).  *src_pos points after the last character taken, *chars counts
 * them.  Returns the bytes copied. */
int64_t rvi_strcpy_n_chars(char* dst, int64_t capacity, const char* src, int64_t src_len, int64_t char_limit,
                           int32_t code_page, int32_t term, int32_t* code, const char** src_pos,
                           int64_t* chars);
/* Blanks at positions from .. to - 1. */
void rvi_fill_space(char* buf, int64_t from, int64_t to);
/* Removes leading whitespace (blank, tab, line feed, carriage return, byte 7) in place;
 * returns the new length. */
int64_t rvi_ltrim(char* text, int64_t len);
/* Copies text without leading and trailing blanks, terminated, into dst; 1, or 0 (nothing
 * written, *out_len 0) when the trimmed length is not below the capacity. */
int32_t rvi_trim(const char* text, int64_t len, char* dst, int64_t capacity, int64_t* out_len);
/* True for a length of 0 or below and for a text of blanks only. */
int32_t rvi_is_str_empty(const char* text, int64_t len);

/* Whole characters of the text and their bytes: 70000, or -70037 when the last character is
 * cut by the length (the counts then cover the whole ones) or text is null. */
int32_t rvi_cacl_chars(const char* text, int64_t len, int32_t code_page, int64_t* chars, int64_t* bytes);
/* The pos-th character (from 1): 0 with *ptr; 100 when the text has fewer; -1 with *code
 * -70014 when a character runs past the length. */
int32_t rvi_locate_pos(const char* text, int64_t len, int64_t pos, int32_t code_page, const char** ptr,
                       int32_t* code);
/* Lower-cases A..Z (upper 0) or raises a..z (upper 1) of a zero-terminated text in place,
 * stepping over the multibyte characters of the code page. */
void rvi_ascii_case(int32_t code_page, char* text, int32_t upper);

/* Conversion mode (RVI_CNVT_*) of a client and a server code page. */
int32_t rvi_get_cnvt_mode(int32_t client_code, int32_t svr_code);
/* Conversion mode of one direction of a code-page record: 1 client to server, else server to
 * client. */
int32_t rvi_need_cnvt(const rvi_cnvt_info* cp, int32_t direction);
/* Text of len bytes in code page client_code converted for a server in svr_code, into out
 * (room bytes, a multiple of 4 for the converters' steps); *written bytes.  Modes other than
 * UTF-8 to local, local to UTF-8 and GBK to GB18030 copy.  0; RVI_ERR_UTF_INCOMPLETE (from
 * UTF-8) or RVI_ERR_STRING_INCOMPLETE when the text does not convert whole or out is too
 * small (4 * len bytes always suffice). */
int32_t rvi_cnvt_text_to_svr(int32_t client_code, int32_t svr_code, const char* text, uint32_t len, char* out,
                             uint32_t room, uint32_t* written);

#ifdef __cplusplus
}
#endif

#endif
