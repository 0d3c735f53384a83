// Handle tags.

#include "rvi/rvi_hhead.h"

#include <string.h>

extern "C" {

uint64_t hhead_magic_of(int32_t kind)
{
    return hhead_tag_of(kind);
}

void hhead_set_magic(void* handle, int32_t kind)
{
    uint64_t tag = hhead_tag_of(kind);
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
    return hhead_tag_valid(handle, kind);
}

} // extern "C"
