/* The checks of a packed block's body that the readers of the plain,
 * extended and auto forms share (batch/bdta3_unpack.cpp): nothing outside
 * the batch module calls them. */
#ifndef RVI_BATCH_BDTA3_UNPACK_CHECK_H
#define RVI_BATCH_BDTA3_UNPACK_CHECK_H

#include <stdint.h>

namespace rvi::batch {

/* Whether a block may carry the type id: one with values, or one of the
 * type system's ids that travel as status bytes only. */
bool unpack_type_known(uint16_t type);
/* Checks n values of the type in the plain (ext false) or extended form at
 * body + *pos, none passing body + len, and every value one a reader may
 * trust; advances *pos past them on success. */
bool unpack_check_values(const uint8_t* body, uint32_t len, uint32_t* pos, uint16_t type, uint32_t n, bool ext);
/* Whether a zlib stream of stored bytes may expand to org_len bytes: no
 * further than deflate can shrink, and within a message's limit. */
bool unpack_zbody_len_ok(uint32_t stored, uint32_t org_len);

} // namespace rvi::batch

#endif
