// Handle tags.

#include "rvi/rvi_hhead.h"

extern "C" {

uint64_t hhead_magic_of(int32_t kind)
{
    return hhead_tag_of(kind);
}

void hhead_set_magic(void* handle, int32_t kind)
{
    uint64_t tag = hhead_tag_of(kind);
    // A zero tag means the kind lies outside 1 to 8; storing it would mark the record the way a
    // release does.
    if (handle != nullptr && tag != 0)
        __atomic_store_n(static_cast<uint64_t*>(handle), tag, __ATOMIC_RELAXED);
}

int32_t hhead_magic_valid(const void* handle, int32_t kind)
{
    return hhead_tag_valid(handle, kind);
}

} // extern "C"
