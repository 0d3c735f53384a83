/* The two-level segregated-fit allocator's block arithmetic, free lists
 * and its allocation and free steps, for the files that build on them.
 *
 * Internal linkage on purpose: the exported mem3_ functions and the pool
 * layer's hot paths inline these, where a call through an exported name
 * inside the library would go through the PLT on every block. */
#ifndef RVI_MEM_TLSF_CORE_H
#define RVI_MEM_TLSF_CORE_H

#include "mem/tlsf.h"

#include <stdint.h>

/* Block layout, relative to a block's data address D (all words 64-bit):
 *   D - 16  area word: the area's first-block size (| 3 for an extra area)
 *   D - 8   size word: data size, bit 0 free, bit 1 previous block free
 *   D       data; while free: next and previous free-list pointers
 * The last 8 bytes of a block's data (D + size - 8) hold the physically
 * next block's previous-block pointer, meaningful only while free. */

namespace rvi::mem::tlsf {

static constexpr uint64_t kFlagMask = MEM3_FREE_BIT | MEM3_PREV_FREE_BIT;
static constexpr uint64_t kSmallLimit = 256;
static constexpr uint64_t kSplitSlack = 80; /* split only when >= 64 data bytes remain */

static inline uint64_t& area_word(uint8_t* d)
{
    return *reinterpret_cast<uint64_t*>(d - 16);
}
static inline uint64_t& size_word(uint8_t* d)
{
    return *reinterpret_cast<uint64_t*>(d - 8);
}
static inline uint64_t bsize(uint8_t* d)
{
    return size_word(d) & ~kFlagMask;
}
static inline bool is_free(uint8_t* d)
{
    return (size_word(d) & MEM3_FREE_BIT) != 0;
}
static inline bool prev_free(uint8_t* d)
{
    return (size_word(d) & MEM3_PREV_FREE_BIT) != 0;
}
static inline void set_size(uint8_t* d, uint64_t sz)
{
    size_word(d) = sz | (size_word(d) & kFlagMask);
}

static inline uint8_t* next_phys(uint8_t* d)
{
    return d + bsize(d) + MEM3_BLK_OVERHEAD;
}
static inline uint8_t*& prev_phys(uint8_t* d)
{
    return *reinterpret_cast<uint8_t**>(d - 24);
}

static inline uint8_t*& link_next(uint8_t* d)
{
    return *reinterpret_cast<uint8_t**>(d);
}
static inline uint8_t*& link_prev(uint8_t* d)
{
    return *reinterpret_cast<uint8_t**>(d + 8);
}

static inline int high_bit(uint64_t v)
{
    return 63 - __builtin_clzll(v);
}

static inline void mapping(uint64_t size, int32_t* fl, int32_t* sl)
{
    if (size < kSmallLimit) {
        *fl = 0;
        *sl = static_cast<int32_t>(size / 8);
        return;
    }
    int h = high_bit(size);
    *fl = h - 7;
    *sl = static_cast<int32_t>((size >> (h - 5)) & (MEM3_SL_COUNT - 1));
}

/* Rounds a request and moves it to the start of the next class so that any
 * block of the class found is large enough.  False when it cannot be met. */
static inline bool request_class(uint64_t request, uint64_t* rounded, int32_t* fl, int32_t* sl)
{
    if (request == 0 || request >= MEM3_AREA_MAX)
        return false;
    uint64_t size = (request + 7) & ~7ULL;
    if (size >= MEM3_AREA_MAX)
        return false;
    if (size < MEM3_MIN_BLOCK)
        size = MEM3_MIN_BLOCK;
    uint64_t search = size;
    if (search >= kSmallLimit)
        search += (1ULL << (high_bit(search) - 5)) - 1;
    mapping(search, fl, sl);
    if (*fl >= MEM3_FL_COUNT)
        return false;
    *rounded = size;
    return true;
}

static inline uint8_t* find_suitable(mem3_tlsf* ctl, int32_t* fl, int32_t* sl)
{
    uint32_t sl_map = ctl->sl_bitmap[*fl] & (~0u << *sl);
    if (sl_map == 0) {
        uint32_t fl_map = (*fl + 1 < 32) ? (ctl->fl_bitmap & (~0u << (*fl + 1))) : 0;
        if (fl_map == 0)
            return nullptr;
        *fl = __builtin_ctz(fl_map);
        sl_map = ctl->sl_bitmap[*fl];
        if (sl_map == 0)
            return nullptr;
    }
    *sl = __builtin_ctz(sl_map);
    return static_cast<uint8_t*>(ctl->heads[*fl][*sl]);
}

/* The list operations every path shares.  They live here rather than
 * behind the exported names so that malloc and free inline them: an
 * exported function called inside the library goes through the PLT. */
static inline void link_block(mem3_tlsf* ctl, uint8_t* d)
{
    int32_t fl, sl;
    mapping(bsize(d), &fl, &sl);
    uint8_t* head = static_cast<uint8_t*>(ctl->heads[fl][sl]);
    link_next(d) = head;
    link_prev(d) = nullptr;
    if (head != nullptr)
        link_prev(head) = d;
    ctl->heads[fl][sl] = d;
    ctl->fl_bitmap |= 1u << fl;
    ctl->sl_bitmap[fl] |= 1u << sl;
}

static inline void unlink_at(mem3_tlsf* ctl, uint8_t* d, int32_t fl, int32_t sl)
{
    uint8_t* next = link_next(d);
    uint8_t* prev = link_prev(d);
    if (next != nullptr)
        link_prev(next) = prev;
    if (prev != nullptr) {
        link_next(prev) = next;
        return; /* not the head: the list stays non-empty */
    }
    if (ctl->heads[fl][sl] == d) {
        ctl->heads[fl][sl] = next;
        if (next == nullptr) {
            ctl->sl_bitmap[fl] &= ~(1u << sl);
            if (ctl->sl_bitmap[fl] == 0)
                ctl->fl_bitmap &= ~(1u << fl);
        }
    }
}

static inline void unlink_block(mem3_tlsf* ctl, uint8_t* d)
{
    int32_t fl, sl;
    mapping(bsize(d), &fl, &sl);
    unlink_at(ctl, d, fl, sl);
}

/* Whether the block spans its whole area (area word and size word agree
 * apart from the flag bits). */
static inline bool spans_area(uint8_t* d)
{
    return (area_word(d) & ~kFlagMask) == bsize(d);
}

static inline uint8_t* tlsf_malloc(mem3_tlsf* ctl, uint64_t request)
{
    uint64_t size;
    int32_t fl, sl;
    if (ctl == nullptr || !request_class(request, &size, &fl, &sl))
        return nullptr;
    uint8_t* d = find_suitable(ctl, &fl, &sl);
    if (d == nullptr)
        return nullptr;
    unlink_at(ctl, d, fl, sl);

    /* A free block never follows a free block, so d's own "previous free"
     * bit is clear and the size word is written whole. */
    const uint64_t have = bsize(d);
    if (have >= size + kSplitSlack) {
        size_word(d) = size;
        uint8_t* rest = d + size + MEM3_BLK_OVERHEAD;
        area_word(rest) = area_word(d);
        const uint64_t rest_size = have - size - MEM3_BLK_OVERHEAD;
        size_word(rest) = rest_size | MEM3_FREE_BIT; /* its predecessor d is in use */
        uint8_t* after = rest + rest_size + MEM3_BLK_OVERHEAD;
        size_word(after) |= MEM3_PREV_FREE_BIT;
        prev_phys(after) = rest;
        link_block(ctl, rest);
    } else {
        size_word(d) = have;
        size_word(d + have + MEM3_BLK_OVERHEAD) &= ~MEM3_PREV_FREE_BIT;
    }
    return d;
}

static inline uint8_t* tlsf_free(mem3_tlsf* ctl, void* data)
{
    if (data == nullptr)
        return nullptr;
    uint8_t* d = static_cast<uint8_t*>(data);
    const uint64_t word = size_word(d);
    uint64_t size = word & ~kFlagMask;
    uint8_t* next = d + size + MEM3_BLK_OVERHEAD;

    /* The successor learns of its free predecessor only once the merged
     * block is known: the interim pointer the merge would overwrite is not
     * written at all. */
    if ((word & MEM3_PREV_FREE_BIT) != 0) {
        uint8_t* prev = prev_phys(d);
        unlink_block(ctl, prev);
        size += bsize(prev) + MEM3_BLK_OVERHEAD;
        d = prev;
    }
    if (is_free(next)) {
        unlink_block(ctl, next);
        size += bsize(next) + MEM3_BLK_OVERHEAD;
        next = d + size + MEM3_BLK_OVERHEAD;
    }
    size_word(d) = size | MEM3_FREE_BIT | (size_word(d) & MEM3_PREV_FREE_BIT);
    prev_phys(next) = d;
    size_word(next) |= MEM3_PREV_FREE_BIT;
    link_block(ctl, d);
    return d;
}

} // namespace rvi::mem::tlsf

#endif
