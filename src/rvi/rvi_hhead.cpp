// Handle tags.

#include "rvi/rvi_hhead.h"

#include <string.h>

namespace {

constexpr uint64_t kTags[RVI_HNDL_KIND_MAX + 1] = {
    0,
    0x6EC730A9589CF1DAull, // environment
    0x3165C89ACB408217ull, // connection
    0xCF88291D720A4403ull, // statement
    0x812CA6D8B12963B6ull, // descriptor
    0x7DCF59201BA85C72ull, // LOB locator
    0x4C149D3F4A513EF2ull, // object
    0x3B5F27683C902341ull, // object descriptor
    0x4CFF3A792388ECA2ull, // BFILE
};

// hhead_magic_of, called inside this unit without the exported entry: every public call
// checks its handle.
inline uint64_t tag_of(int32_t kind)
{
    return kind >= RVI_HNDL_KIND_MIN && kind <= RVI_HNDL_KIND_MAX ? kTags[kind] : 0;
}

} // namespace

extern "C" {

uint64_t hhead_magic_of(int32_t kind)
{
    return tag_of(kind);
}

void hhead_set_magic(void* handle, int32_t kind)
{
    uint64_t tag = hhead_magic_of(kind);
    if (handle != nullptr && tag != 0)
        memcpy(handle, &tag, sizeof tag);
}

void hhead_bzero(void* handle)
{
    if (handle != nullptr)
        memset(handle, 0, sizeof(uint64_t));
}

int32_t hhead_magic_valid(const void* handle, int32_t kind)
{
    uint64_t tag = tag_of(kind);
    if (handle == nullptr || tag == 0)
        return 0;
    uint64_t have;
    memcpy(&have, handle, sizeof have);
    return have == tag ? 1 : 0;
}

} // extern "C"
