/* The type maps of the result-type rules: five tables indexed by type id
 * (0 to 28; the cost map 0 to 29) and the lookups that read them directly.
 *
 *   ntype_cast_map[target][source]  0 never, 1 allowed, 2 explicit cast only
 *   ntype_cmp_map[left][right]      the type two values are compared in (29: none)
 *   dtype_case_map[first][second]   the type two CASE branches merge into (29: none)
 *   ntype_cast3_digit_cmp_map[column][value]
 *                                   the type a column is compared with a value in
 *   ntype_cpt_map[first][second]    the cost of a conversion: a power of ten, 0 for
 *                                   none, -2 impossible
 *
 * The tables are generated from tools/gen_type_maps/type_maps.txt into
 * ntype_maps_tab.cpp; the build checks that file against the text.
 *
 * The cost of converting TEXT or BLOB into BINARY and VARBINARY depends on
 * the server parameter BINARY_TO_LOB_FLAG: ntype_cpt_map starts with BLOB
 * the cheaper source, and ntype_priority_binary_to_lob rewrites those four
 * cells (rows 12 and 19, columns 17 and 18) in the exported table itself,
 * so a host that reads the table directly sees the preference in force.
 * The rewrite runs under a lock and stores each cell atomically; the
 * lookups here load each cell atomically, so every cost they give is one
 * of the two settings' (a reader racing a switch may take one cell from
 * each).  A host reading the table while it is switched does so on its own
 * terms. */
#ifndef RVI_TYPES_NTYPE_MAPS_H
#define RVI_TYPES_NTYPE_MAPS_H

#include <stdint.h>

#include "types/ntype.h"

#ifdef __cplusplus
extern "C" {
#endif

#define NTYPE_MAP_N 29     /* ids of the comparison, CASE, cast and digit maps */
#define NTYPE_CPT_MAP_N 30 /* ids of the cost map */
#define NTYPE_CPT_NONE (-2)

extern const int32_t ntype_cast_map[NTYPE_MAP_N][NTYPE_MAP_N];
extern const int32_t ntype_cmp_map[NTYPE_MAP_N][NTYPE_MAP_N];
extern const int32_t dtype_case_map[NTYPE_MAP_N][NTYPE_MAP_N];
extern const int32_t ntype_cast3_digit_cmp_map[NTYPE_MAP_N][NTYPE_MAP_N];
extern int32_t ntype_cpt_map[NTYPE_CPT_MAP_N][NTYPE_CPT_MAP_N];

/* A column compared with a value of another type in the column's own type:
 * out takes the column's type, len, prec and clen and *flag becomes 1;
 * otherwise out and *flag are left alone.  Returns *flag's new value or 0. */
int32_t ntype_of_digit_cmp(const ntype* column, const ntype* value, ntype* out, int32_t* flag);
/* 1 when the digit map sends a column of type c and a value of type v to c. */
int32_t ntype_digit_need_cast3(uint16_t c, uint16_t v);
/* The cost of a conversion by ids: column 29 or both 120: 0; a column of 30
 * or more or a row above 29: -2. */
int32_t ntype_get_cpt_value_low(uint16_t row, uint16_t column);
/* The same for two descriptors, BFILEs apart: two BFILEs 0, a BFILE with
 * the NULL type (first a BFILE) the map, a BFILE with anything else -2. */
int32_t ntype_get_cpt_value(const ntype* first, const ntype* second);
/* Takes the LOB preference from BINARY_TO_LOB_FLAG into ntype_cpt_map: 0
 * makes TEXT the cheaper source of BINARY and VARBINARY (10^4 against
 * 10^5), any other value BLOB.  Call at start-up and after the parameter
 * changes. */
void ntype_priority_binary_to_lob(void);

#ifdef __cplusplus
}
#endif

#endif
