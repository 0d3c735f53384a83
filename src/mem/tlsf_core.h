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
#include <string.h>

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

/* Index of the highest set bit of a non-zero value.  On x86-64 the bare
 * bit scan: 63 - clz costs two more instructions on every class lookup. */
static inline int high_bit(uint64_t v)
{
#if defined(__x86_64__) && defined(__has_builtin)
#if __has_builtin(__builtin_ia32_bsrdi)
    return __builtin_ia32_bsrdi(static_cast<long long>(v));
#endif
#endif
    return 63 - __builtin_clzll(v);
}

/* Below 256 bytes the class is level 0 in 8-byte steps, which is the
 * upper rule with the highest bit held at 8 and the level at 0: both are
 * picked with conditional moves, since the two halves of the size range
 * alternate at random in a mixed workload and a branch would mispredict. */
static inline void mapping(uint64_t size, int32_t* fl, int32_t* sl)
{
    const int h = high_bit(size | 1);
    const int top = h < 8 ? 8 : h;
    *fl = h < 8 ? 0 : h - 7;
    *sl = static_cast<int32_t>((size >> (top - 5)) & (MEM3_SL_COUNT - 1));
}

/* Rounds a request and moves it to the start of the next class so that any
 * block of the class found is large enough.  False when it cannot be met. */
static inline bool request_class(uint64_t request, uint64_t* rounded, int32_t* fl, int32_t* sl)
{
    /* 0 and anything that rounds to 4 GiB or more, in one unsigned test */
    if (request - 1 >= MEM3_AREA_MAX - 8)
        return false;
    uint64_t size = (request + 7) & ~7ULL;
    if (size < MEM3_MIN_BLOCK)
        size = MEM3_MIN_BLOCK;
    /* From 256 bytes on the search adds 2^(h-5) - 1.  Below, the same sum
     * with h held at 8 adds 7, which leaves a multiple of 8 in its class:
     * one formula for both ranges and no branch. */
    const int h = high_bit(size);
    const uint64_t search = size + (1ULL << ((h < 8 ? 8 : h) - 5)) - 1;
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

/* Stores a pointer at an address chosen at run time (a block's link word,
 * a list head or a scratch word), without type punning. */
static inline void store_ptr(void* at, const void* value)
{
    memcpy(at, &value, sizeof value);
}

/* The list operations every path shares.  They live here rather than
 * behind the exported names so that malloc and free inline them: an
 * exported function called inside the library goes through the PLT.
 *
 * Whether a neighbour in the list exists is close to a coin toss when
 * lists are short, so the stores go to a word picked with a conditional
 * move (a scratch word when there is no neighbour) instead of behind a
 * branch. */
static inline void link_block(mem3_tlsf* ctl, uint8_t* d)
{
    int32_t fl, sl;
    mapping(bsize(d), &fl, &sl);
    uint8_t* head = static_cast<uint8_t*>(ctl->heads[fl][sl]);
    link_next(d) = head;
    link_prev(d) = nullptr;
    void* scratch;
    store_ptr(head != nullptr ? static_cast<void*>(head + 8) : static_cast<void*>(&scratch), d);
    ctl->heads[fl][sl] = d;
    ctl->fl_bitmap |= 1u << fl;
    ctl->sl_bitmap[fl] |= 1u << sl;
}

static inline void unlink_at(mem3_tlsf* ctl, uint8_t* d, int32_t fl, int32_t sl)
{
    uint8_t* next = link_next(d);
    uint8_t* prev = link_prev(d);
    void* scratch[2];
    store_ptr(next != nullptr ? static_cast<void*>(next + 8) : static_cast<void*>(&scratch[0]), prev);
    /* Without a predecessor the block must be the head; a block that
     * claims otherwise leaves the head alone. */
    void** head = &ctl->heads[fl][sl];
    const bool was_head = prev == nullptr && *head == d;
    void* at = prev != nullptr ? static_cast<void*>(prev) : was_head ? static_cast<void*>(head) : &scratch[1];
    store_ptr(at, next);
    /* The bitmaps are worked out in registers and stored once: reading
     * back what was just stored would chain store forwardings. */
    const uint32_t emptied = was_head && next == nullptr ? 1u : 0u;
    const uint32_t sl_map = ctl->sl_bitmap[fl] & ~(emptied << sl);
    ctl->sl_bitmap[fl] = sl_map;
    ctl->fl_bitmap &= ~((sl_map == 0 ? 1u : 0u) << fl);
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
