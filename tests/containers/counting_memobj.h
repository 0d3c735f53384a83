// A pool-type memory object over malloc for the container tests: counts
// live blocks and frees, fills new blocks with 0xEE (so creators that must
// clear are seen to clear) and can be told to fail.
#ifndef RVI_TESTS_CONTAINERS_COUNTING_MEMOBJ_H
#define RVI_TESTS_CONTAINERS_COUNTING_MEMOBJ_H

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "mem/memobj.h"

struct counting_obj {
    rt_memobj mo{};
    int live = 0;
    int frees = 0;
    bool fail = false;
    counting_obj()
    {
        mo.alloc = [](void*, void* target, uint32_t len, const char*, int32_t) -> void* {
            auto* self = static_cast<counting_obj*>(target);
            if (self->fail)
                return nullptr;
            self->live++;
            void* p = malloc(len);
            memset(p, 0xEE, len);
            return p;
        };
        mo.free = [](void*, void* target, void* p) {
            static_cast<counting_obj*>(target)->live--;
            static_cast<counting_obj*>(target)->frees++;
            free(p);
        };
        mo.target = this;
        mo.type = RT_MEMOBJ_POOL;
    }
    counting_obj(const counting_obj&) = delete;
    counting_obj& operator=(const counting_obj&) = delete;
};

#endif
