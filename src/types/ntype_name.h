/* Text forms of a type (`ntype`, types/ntype.h): its SQL name, its
 * declaration text, the text of a procedure parameter's type, and the way
 * back from a type keyword to a type id.
 *
 * Keywords compare without regard to ASCII case, in any locale.  Writers
 * fill a caller's buffer of NTYPE_TEXT_BUF bytes (declaration texts are
 * short; a host's class, record or array name is cut to NTYPE_NAME_MAX
 * bytes) and end it with a NUL.  Server parameters read: NUMBER_MODE,
 * LENGTH_IN_CHAR, GLOBAL_CHARSET, GLOBAL_STR_CASE_SENSITIVE. */
#ifndef RVI_TYPES_NTYPE_NAME_H
#define RVI_TYPES_NTYPE_NAME_H

#include <stdint.h>

#include "types/ntype.h"

#ifdef __cplusplus
extern "C" {
#endif

#define NTYPE_TEXT_BUF (NTYPE_NAME_MAX + 1)

/* The SQL name of the descriptor's type; a CLASS its class's own name. */
const char* ntype_to_name(const ntype* t);
/* The constant name of a bare id. */
const char* sqltype_to_name(uint16_t type);
/* The declaration text ("DEC(10, 2)"); 0, or -2004 for a type without one. */
int32_t ntype_to_typedef_name(const ntype* t, char* out);
/* The type text of a procedure parameter; *udt is 1 for user-defined
 * composite types.  plain: the name instead of the declaration text;
 * decl_len: the declared length of a VARCHAR.  0 or the code of
 * ntype_to_typedef_name. */
int32_t ntype_get_para_type_str(const ntype* t, char* out, int32_t* udt, int32_t plain, uint16_t decl_len);
/* "VARCHAR(n)" of a length and declared length; the text length.  The first
 * argument is not read. */
int32_t ntype_get_char_org_len(const void* unused, uint16_t len, uint16_t decl_len, char* out);
/* Bytes reserved for a character count (32767 at most). */
uint16_t ntype_length_char2byte(uint16_t chars);

/* Type id of a type keyword, or -1. */
int32_t ntype_from_name(const char* name);
/* 9 for the floating keywords when NUMBER_MODE is 1, else ntype_from_name. */
int32_t ntype_from_name_for_sys(const char* name);
/* "FLOAT", "DOUBLE PRECISION", "REAL". */
int32_t ntype_name_is_ora_float(const char* name);
int32_t ntype_number_mode_match(const ntype* t, const char* name);
/* Interval kind of an interval keyword (0 to 12), 13 for any other text. */
int32_t ntype_interval_qua_from_name(const char* name);
/* Class id of a spatial class name of the first / second family, or -1. */
int32_t ntype_get_geo_clsid_by_name(const char* name);
int32_t ntype_get_geo2_clsid_by_name(const char* name);

#ifdef __cplusplus
}

namespace rvi::types {

/* Equal without regard to ASCII case; the locale plays no part. */
bool ntype_name_ieq(const char* a, const char* b);

} // namespace rvi::types
#endif

#endif
