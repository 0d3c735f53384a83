/* Fold selection: the batch fold of a key column's type, in the primary or
 * the second family, and the combination of several key columns' folds.
 *
 * The choice reads the data layer's settings (types/dta_var.h) at every call
 * without a lock: word 2 (blank-padded VARCHAR), word 5 (case-sensitive
 * strings), the FNV-1a switch (only 1 is on), word 9 (compatibility mode 3:
 * the binary fold of that mode for BINARY/VARBINARY) and word 10 (the
 * alternative DOUBLE fold).  Key flags: 0x100 binary comparison, 0x200
 * case-insensitive; 0x100 wins.  Fixed-width types always get the plain
 * fold first and the FNV-1a fold second; strings, binaries and LOBs move
 * between the families with the switch.  REAL takes bfd_float /
 * bfd_float_fnv1a: its bit pattern as INTEGER's bfd_ge4 / bfd_ge4_fnv1a take
 * it, except -0.0 and the NaNs, which compare equal to +0.0 and to the
 * quiet NaN and so fold as those (bfd_fold.h).  NULL:
 * the type has no fold (4, above 29; BOOLEAN except from bfd_get_fold_fun).
 *
 * The string, binary and LOB folds are those of tuple/bfd_str.h. */
#ifndef RVI_TUPLE_BFD_SELECT_H
#define RVI_TUPLE_BFD_SELECT_H

#include <stdint.h>

#include "tuple/bfd_fold.h"
#include "types/ntype.h"

#ifdef __cplusplus
extern "C" {
#endif

#define BFD_KEY_CS 0x100u
#define BFD_KEY_NCS 0x200u

bfd_fold_fn bfd_get_fold_fun(uint16_t type, uint16_t key_flags);
/* As bfd_get_fold_fun, with the declared length: CHAR(1) bfd_char1, DATE
 * bfd_ge4, BOOLEAN none, DOUBLE always bfd_double, TIME WITH TIME ZONE
 * bfd_time and the TIMESTAMP WITH TIME ZONE types bfd_datetime: their
 * fields as stored, the zone left out, so one instant written in two zones
 * folds apart here (bfd_get_fold_fun's zone folds take it to UTC). */
bfd_fold_fn bfd_get_fold_fun_with_len(const ntype* t, uint16_t key_flags);
bfd_fold_fn bfd_get_fold_fun2(uint16_t type, uint16_t key_flags);
bfd_fold_fn bfd_get_fold_fun3(uint16_t type, uint16_t key_flags);
/* out[i] = out[i] * 4 + folds[i][j] for j = 0 .. n - 1 (out not cleared). */
void bfd_makeup_folds(const uint32_t* const* folds, uint16_t n, uint32_t* out, uint32_t count);

#ifdef __cplusplus
}

namespace rvi::tuple {

/* The string, binary and LOB folds by name, as the selectors pick them. */
enum class bfd_str_fold : uint8_t {
    varlen_cs,
    varlen_ncs,
    varlen_cs_fnv1a,
    varlen_ncs_fnv1a,
    varlen_with_blank_cs,
    varlen_with_blank_ncs,
    varlen_cs_with_blank_fnv1a,
    varlen_ncs_with_blank_fnv1a,
    lob_cs,
    lob_ncs,
    lob_cs_fnv1a,
    lob_ncs_fnv1a,
    binary_sqlserver_mode,
    count
};

/* Which of them selector 1 (bfd_get_fold_fun), 2 or 3 takes for string,
 * binary or LOB type id type (0, 1, 2, 12, 17, 18, 19). */
bfd_str_fold bfd_str_fold_choice(int selector, uint16_t type, uint16_t key_flags);
/* The fold function of a name. */
bfd_fold_fn bfd_str_fold_fn(bfd_str_fold f);

} // namespace rvi::tuple
#endif

#endif
