// A pool-type memory object over malloc that knows every block it handed
// out: it counts allocation calls, can fail a chosen one (or every request
// over a size), and tells a release of a block it does not hold (a double
// release) from a good one instead of handing it to free.
#ifndef RVI_TESTS_CONTAINERS_TRACKING_MEMOBJ_H
#define RVI_TESTS_CONTAINERS_TRACKING_MEMOBJ_H

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <set>

#include "mem/memobj.h"

struct tracking_obj {
    rt_memobj mo{};
    std::set<void*> live;
    int calls = 0;      // allocation calls so far
    int fail_call = -1; // the call (0-based) that fails
    bool fail_all = false;
    uint32_t max_len = 64u << 20; // larger requests fail
    int bad_frees = 0;            // releases of blocks not held
    int frees = 0;

    tracking_obj()
    {
        mo.alloc = [](void*, void* target, uint32_t len, const char*, int32_t) -> void* {
            auto* self = static_cast<tracking_obj*>(target);
            const int call = self->calls++;
            if (self->fail_all || call == self->fail_call || len > self->max_len)
                return nullptr;
            void* p = malloc(len);
            memset(p, 0xEE, len);
            self->live.insert(p);
            return p;
        };
        mo.free = [](void*, void* target, void* p) {
            auto* self = static_cast<tracking_obj*>(target);
            if (self->live.erase(p) == 0) {
                self->bad_frees++;
                return;
            }
            self->frees++;
            free(p);
        };
        mo.target = this;
        mo.type = RT_MEMOBJ_POOL;
    }
    ~tracking_obj()
    {
        for (void* p : live)
            free(p);
    }
    // The next allocation call fails, and only that one.
    void fail_next() { fail_call = calls; }
    tracking_obj(const tracking_obj&) = delete;
    tracking_obj& operator=(const tracking_obj&) = delete;
};

#endif
