/* Result-type rules: the type of left op right for the arithmetic, integer
 * and concatenation operators (ntype_match and its parts), the type two
 * values are compared in (ntype_of_cmp), the type two CASE branches merge
 * into (ntype_of_case), whether a cast is allowed (ntype_check_cast), and
 * the precision words of a declared type (ntype_set_and_check_prec,
 * ntype_adjust).  Pure functions of descriptors, the type maps
 * (types/ntype_maps.h), the settings words and server parameters; a
 * host's SQL compiler calls them, the library calls none.
 *
 * Results are written into a caller's descriptor, zeroed first by the entry
 * functions; the return value is 0 or a negative code: -6105 "Data type
 * mismatch", -6102 "Data overflow" (interval words), -6116 "incomparable data
 * type" (JSON), -6119 "Invalid data type", -6121 "Precision is out of range",
 * -6143 "Precision should > 0", -6144 "Scale exceed precision".
 * ntype_match, ntype_of_cmp and ntype_of_case report negative results to the
 * error watch; the helpers only return them.
 *
 * Chosen where the rules leave it open: a BINARY operand without a declared
 * length counts as 20 decimal digits (the most 8 or more bytes give) in the
 * decimal-with-binary rule; the "precise" decimal rules need the decimal
 * operands' lengths to be non-zero (an integer's length is its stored
 * size, not a precision).  DEC % DEC is not capped at 38 digits. */
#ifndef RVI_TYPES_NTYPE_RULES_H
#define RVI_TYPES_NTYPE_RULES_H

#include <stdint.h>

#include "types/ntype.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Operator codes. */
#define NTYPE_OP_MUL 42
#define NTYPE_OP_ADD 43
#define NTYPE_OP_SUB 45
#define NTYPE_OP_DIV 47
#define NTYPE_OP_MOD 37
#define NTYPE_OP_AND 38
#define NTYPE_OP_XOR 94
#define NTYPE_OP_OR 124
#define NTYPE_OP_NOT 126
#define NTYPE_OP_INT1 1011
#define NTYPE_OP_INT2 1012
#define NTYPE_OP_CONCAT 1000

#define NTYPE_EC_INCOMPARABLE (-6116)
#define NTYPE_EC_PREC_RANGE (-6121)
#define NTYPE_EC_PREC_ZERO (-6143)
#define NTYPE_EC_SCALE_OVER (-6144)

int32_t ntype_match(const ntype* left, const ntype* right, uint16_t op, ntype* out, ntype* out2, void* user,
                    int32_t str_plus, int32_t precise);
int32_t ntype_match_for_digit(const ntype* left, const ntype* right, uint16_t op, int32_t precise, ntype* out);
int32_t ntype_match_for_date(const ntype* left, const ntype* right, uint16_t op, ntype* out, ntype* out2);
int32_t ntype_match_for_interval(const ntype* left, const ntype* right, uint16_t op, ntype* out, void* user);
int32_t ntype_match_for_binary(const ntype* left, const ntype* right, uint16_t op, ntype* out);
int32_t ntype_match_for_string_concat(const ntype* left, const ntype* right, ntype* out);
int32_t ntype_match_check_with_op(const ntype* t, uint16_t op);
/* An integer or decimal operand combined with a character one: num becomes
 * the result (the type implied by the character operand's len, or num's
 * own when larger; DEC (0, 0), an integer type with its stored size).  0. */
int32_t ntype_get_calc_result_for_int_chr(ntype* num, const ntype* chr);
/* The parts of ntype_match_for_string_concat: a character operand c with
 * the other operand o, and a TEXT operand t with a non-character o; out as
 * there, 0 or -6105. */
int32_t ntype_match_strcon_for_char(const ntype* c, const ntype* o, ntype* out);
int32_t ntype_match_strcon_for_text(const ntype* t, const ntype* o, ntype* out);
void ntype_match_set_str_plus_str_ntype(uint32_t left_len, uint32_t right_len, ntype* out, int32_t str_plus);
void ntype_adjust_dec_define(int32_t digits, int32_t scale, uint16_t* len, uint16_t* prec, int32_t division);

int32_t ntype_of_cmp(const ntype* left, const ntype* right, ntype* out);
uint16_t ntype_get_cmp_dt_prec(uint16_t type, uint16_t a, uint16_t b);

/* out->prec for an interval comparison result of out->type: equal words
 * kept, different ones widened to leading 9 and fraction 6, one interval
 * operand's word alone. */
void ntype_get_interval_prec(const ntype* a, const ntype* b, ntype* out);
/* Sets *is_json when the two compare as JSON (JSON_MODE); -6116 when the
 * mode forbids comparing them. */
int32_t ntype_of_cmp_is_json(const ntype* left, const ntype* right, int32_t* is_json);

int32_t ntype_of_case(const ntype* a, const ntype* b, ntype* out);
int32_t ntype_of_case_low(const ntype* a, const ntype* b, ntype* out);
/* The larger precision word of two descriptors. */
uint16_t ntype_get_max_prec(const ntype* a, const ntype* b);
/* An interval type word with a leading precision below 9 raised to 9. */
uint16_t ntype_interval_expand_prec(uint16_t word);
/* Two interval words merged: equal words kept; else the larger leading and
 * fractional precisions, the kind when both agree, else default_kind. */
uint16_t ntype_adjust_interval_prec(uint16_t a, uint16_t b, uint16_t default_kind);
/* out->prec for a date/time result of out->type from a and b. */
void ntype_adjust_datetime_prec(const ntype* a, const ntype* b, ntype* out);
/* 1 when casting the source type to the character target keeps equal
 * values equal. */
int32_t ntype_cast_is_equ(const ntype* source, const ntype* target);
/* Applies the k numbers x, y of a type declaration (name: the type's
 * keyword, rewritten to "REAL" for a FLOAT of 24 binary digits or fewer;
 * it needs room for 5 bytes). */
int32_t ntype_set_and_check_prec(ntype* t, char* name, int32_t len_switch, int32_t x, int32_t y, int32_t k,
                                 int32_t star);

int32_t ntype_check_cast(const ntype* target, const ntype* source, int32_t implicit);
int32_t ntype_check_cast_ex(const ntype* target, const ntype* source, int32_t implicit, int32_t objects_only);

void ntype_adjust(ntype* t);

#ifdef __cplusplus
}

namespace rvi::types {

/* The len of a type the comparison and CASE maps give (0 for types of
 * variable length). */
uint16_t ntype_map_result_len(uint16_t type);

} // namespace rvi::types
#endif

#endif
