/* The checks of a packed block's body that the readers of the plain,
 * extended and auto forms share (batch/bdta3_unpack.cpp): nothing outside
 * the batch module calls them. */
#ifndef RVI_BATCH_BDTA3_UNPACK_CHECK_H
#define RVI_BATCH_BDTA3_UNPACK_CHECK_H

#include <stdint.h>
#include <string.h>

#include "errlog/errstk.h"
#include "mem/memobj.h"

namespace rvi::batch {

/* A bounded cursor over a body of len bytes: a take past the end gives
 * null and leaves the position. */
struct BoundedIn {
    const uint8_t* p;
    uint32_t len;
    uint32_t pos;

    const uint8_t* take(uint64_t n)
    {
        if (n > len - pos)
            return nullptr;
        const uint8_t* at = p + pos;
        pos += static_cast<uint32_t>(n);
        return at;
    }
    bool i32(int32_t* v)
    {
        const uint8_t* at = take(4);
        if (at == nullptr)
            return false;
        memcpy(v, at, 4);
        return true;
    }
};

/* The type ids of a checked body as an aligned array: a local one up to
 * 100 columns, else a block of the memory object (release gives it back). */
struct TypeIds {
    static constexpr uint32_t kLocal = 100;
    uint16_t local[kLocal];
    uint16_t* ids = local;

    /* n ids of width bytes each (2: u16, 1: the low byte); 0 or -503. */
    int32_t load(exec_env* env, rt_memobj* mo, const uint8_t* bytes, uint16_t n, uint32_t width);
    void release(exec_env* env, rt_memobj* mo);
};

/* Checks n values of the type in the plain (ext false) or extended form at
 * body + *pos, none passing body + len (and no character value's blank
 * count above 32,767); advances *pos past them on success.  A type without
 * values has none. */
bool unpack_check_values(const uint8_t* body, uint32_t len, uint32_t* pos, uint16_t type, uint32_t n, bool ext);
/* The room to expand a zlib stream of stored bytes into, given the org_len
 * of its header: org_len, but no more than deflate can expand those bytes
 * to.  False when that is beyond what a message can carry. */
bool unpack_zbody_room(uint32_t stored, uint32_t org_len, uint32_t* room);

} // namespace rvi::batch

#endif
