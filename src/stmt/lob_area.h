/* A block of the LOB readers (whole values of object reads, prefetch request elements) that grows
 * to the capacity its user names, keeping the bytes it holds.  From ri_malloc; freed with the
 * object.  C++ only; no locks. */
#ifndef RVI_STMT_LOB_AREA_H
#define RVI_STMT_LOB_AREA_H

#include "mem/ri_alloc.h"

#include <stdint.h>
#include <string.h>

struct rvi_lob_area {
    uint8_t* p = nullptr;
    uint64_t cap = 0;
    rvi_lob_area() = default;
    rvi_lob_area(const rvi_lob_area&) = delete;
    rvi_lob_area& operator=(const rvi_lob_area&) = delete;
    ~rvi_lob_area()
    {
        if (p != nullptr)
            ri_free(&rvi_mem_mgmt, p);
    }
    /* Capacity n (when above the current one) with the first keep bytes kept: false when memory
     * is short (the block stays as it was). */
    bool grow_to(uint64_t n, uint64_t keep)
    {
        if (n <= cap)
            return true;
        auto* q = static_cast<uint8_t*>(ri_malloc(&rvi_mem_mgmt, n, __FILE__, __LINE__));
        if (q == nullptr)
            return false;
        if (keep != 0)
            memcpy(q, p, keep);
        if (p != nullptr)
            ri_free(&rvi_mem_mgmt, p);
        p = q;
        cap = n;
        return true;
    }
};

#endif
