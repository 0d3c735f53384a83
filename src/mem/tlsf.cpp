#include "mem/tlsf.h"

#include <string.h>

/* Block layout, relative to a block's data address D (all words 64-bit):
 *   D - 16  area word: the area's first-block size (| 3 for an extra area)
 *   D - 8   size word: data size, bit 0 free, bit 1 previous block free
 *   D       data; while free: next and previous free-list pointers
 * The last 8 bytes of a block's data (D + size - 8) hold the physically
 * next block's previous-block pointer, meaningful only while free. */

static_assert(sizeof(mem3_tlsf) == MEM3_CTL_SIZE, "control block layout");

namespace {

constexpr uint64_t kFlagMask = MEM3_FREE_BIT | MEM3_PREV_FREE_BIT;
constexpr uint64_t kSmallLimit = 256;
constexpr uint64_t kSplitSlack = 80; /* split only when >= 64 data bytes remain */

inline uint64_t& area_word(uint8_t* d) { return *reinterpret_cast<uint64_t*>(d - 16); }
inline uint64_t& size_word(uint8_t* d) { return *reinterpret_cast<uint64_t*>(d - 8); }
inline uint64_t bsize(uint8_t* d) { return size_word(d) & ~kFlagMask; }
inline bool is_free(uint8_t* d) { return (size_word(d) & MEM3_FREE_BIT) != 0; }
inline bool prev_free(uint8_t* d) { return (size_word(d) & MEM3_PREV_FREE_BIT) != 0; }
inline void set_size(uint8_t* d, uint64_t sz) { size_word(d) = sz | (size_word(d) & kFlagMask); }

inline uint8_t* next_phys(uint8_t* d) { return d + bsize(d) + MEM3_BLK_OVERHEAD; }
inline uint8_t*& prev_phys(uint8_t* d) { return *reinterpret_cast<uint8_t**>(d - 24); }

inline uint8_t*& link_next(uint8_t* d) { return *reinterpret_cast<uint8_t**>(d); }
inline uint8_t*& link_prev(uint8_t* d) { return *reinterpret_cast<uint8_t**>(d + 8); }

inline int high_bit(uint64_t v) { return 63 - __builtin_clzll(v); }

void mapping(uint64_t size, int32_t* fl, int32_t* sl)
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
bool request_class(uint64_t request, uint64_t* rounded, int32_t* fl, int32_t* sl)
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

uint8_t* find_suitable(mem3_tlsf* ctl, int32_t* fl, int32_t* sl)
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

} // namespace

namespace rvi::mem {
bool tlsf_search_class(uint64_t request, int32_t* fl, int32_t* sl)
{
    uint64_t rounded;
    return request_class(request, &rounded, fl, sl);
}
} // namespace rvi::mem

extern "C" {

void mem3_mapping_insert(uint64_t size, int32_t* fl, int32_t* sl) { mapping(size, fl, sl); }

void mem3_block_insert(mem3_tlsf* ctl, void* data)
{
    uint8_t* d = static_cast<uint8_t*>(data);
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

void mem3_remove_free_block(mem3_tlsf* ctl, void* data, int32_t fl, int32_t sl)
{
    uint8_t* d = static_cast<uint8_t*>(data);
    uint8_t* next = link_next(d);
    uint8_t* prev = link_prev(d);
    if (next != nullptr)
        link_prev(next) = prev;
    if (prev != nullptr)
        link_next(prev) = next;
    if (ctl->heads[fl][sl] == d) {
        ctl->heads[fl][sl] = next;
        if (next == nullptr) {
            ctl->sl_bitmap[fl] &= ~(1u << sl);
            if (ctl->sl_bitmap[fl] == 0)
                ctl->fl_bitmap &= ~(1u << fl);
        }
    }
}

void mem3_block_remove(mem3_tlsf* ctl, void* data)
{
    int32_t fl, sl;
    mapping(bsize(static_cast<uint8_t*>(data)), &fl, &sl);
    mem3_remove_free_block(ctl, data, fl, sl);
}

uint64_t mem3_tlsf_add_eblk(void* env, mem3_tlsf* ctl, void* area, uint64_t len, int32_t extra)
{
    /* An area above 4 GiB would map past the last first-level class. */
    if (ctl == nullptr || area == nullptr || len < MEM3_AREA_OVERHEAD + MEM3_MIN_BLOCK || len > MEM3_AREA_MAX)
        return 0;
    uint8_t* d = static_cast<uint8_t*>(area) + MEM3_BLK_OVERHEAD;
    uint64_t sz = (len - MEM3_AREA_OVERHEAD) & ~7ULL;
    area_word(d) = extra ? (sz | 3) : sz;
    size_word(d) = sz | MEM3_FREE_BIT; /* never "previous free": stops coalescing */
    uint8_t* sentinel = next_phys(d);
    area_word(sentinel) = area_word(d);
    size_word(sentinel) = MEM3_PREV_FREE_BIT; /* zero size, never free */
    prev_phys(sentinel) = d;
    mem3_block_insert(ctl, d);
    return len;
}

mem3_tlsf* mem3_tlsf_create(void* env, void* buf, uint64_t n, uint64_t* used)
{
    if (buf == nullptr || (reinterpret_cast<uintptr_t>(buf) & 7) != 0 || n < MEM3_CTL_SIZE)
        return nullptr;
    auto* ctl = static_cast<mem3_tlsf*>(buf);
    memset(ctl, 0, MEM3_CTL_SIZE);
    uint8_t* p = static_cast<uint8_t*>(buf) + MEM3_CTL_SIZE;
    uint64_t rest = n - MEM3_CTL_SIZE;
    while (rest > 128) {
        uint64_t len = rest < MEM3_AREA_MAX ? rest : MEM3_AREA_MAX;
        mem3_tlsf_add_eblk(env, ctl, p, len, 0);
        p += len;
        rest -= len;
    }
    if (used != nullptr)
        *used = n;
    return ctl;
}

void mem3_tlsf_remove_eblk(void* env, mem3_tlsf* ctl, void* area)
{
    mem3_block_remove(ctl, static_cast<uint8_t*>(area) + MEM3_BLK_OVERHEAD);
}

void* mem3_tlsf_malloc(void* env, mem3_tlsf* ctl, uint64_t request)
{
    uint64_t size;
    int32_t fl, sl;
    if (ctl == nullptr || !request_class(request, &size, &fl, &sl))
        return nullptr;
    uint8_t* d = find_suitable(ctl, &fl, &sl);
    if (d == nullptr)
        return nullptr;
    mem3_remove_free_block(ctl, d, fl, sl);

    uint64_t have = bsize(d);
    if (have >= size + kSplitSlack) {
        set_size(d, size);
        uint8_t* rest = next_phys(d);
        area_word(rest) = area_word(d);
        size_word(rest) = (have - size - MEM3_BLK_OVERHEAD) | MEM3_FREE_BIT;
        uint8_t* after = next_phys(rest);
        size_word(after) |= MEM3_PREV_FREE_BIT;
        prev_phys(after) = rest;
        mem3_block_insert(ctl, rest);
    }
    size_word(d) &= ~MEM3_FREE_BIT;
    size_word(next_phys(d)) &= ~MEM3_PREV_FREE_BIT;
    return d;
}

void* mem3_tlsf_free(void* env, mem3_tlsf* ctl, void* data)
{
    if (data == nullptr)
        return nullptr;
    uint8_t* d = static_cast<uint8_t*>(data);
    uint8_t* next = next_phys(d);
    prev_phys(next) = d;
    size_word(next) |= MEM3_PREV_FREE_BIT;
    size_word(d) |= MEM3_FREE_BIT;

    if (prev_free(d)) {
        uint8_t* prev = prev_phys(d);
        mem3_block_remove(ctl, prev);
        set_size(prev, bsize(prev) + bsize(d) + MEM3_BLK_OVERHEAD);
        d = prev;
    }
    next = next_phys(d);
    if (is_free(next)) {
        mem3_block_remove(ctl, next);
        set_size(d, bsize(d) + bsize(next) + MEM3_BLK_OVERHEAD);
    }
    next = next_phys(d);
    prev_phys(next) = d;
    size_word(next) |= MEM3_PREV_FREE_BIT;
    mem3_block_insert(ctl, d);
    return d;
}

uint64_t mem3_tlsf_block_size(void* data)
{
    return data == nullptr ? 0 : bsize(static_cast<uint8_t*>(data));
}

int32_t mem3_tlsf_is_eblk(void* data)
{
    uint8_t* d = static_cast<uint8_t*>(data);
    return (area_word(d) & ~kFlagMask) == bsize(d) ? 1 : 0;
}

static uint8_t* eblk_data(void* addr, char mode)
{
    return mode == 'p' ? static_cast<uint8_t*>(addr) : static_cast<uint8_t*>(addr) + MEM3_BLK_OVERHEAD;
}

int32_t mem3_tlsf_is_eblk_free(void* addr, char mode)
{
    uint8_t* d = eblk_data(addr, mode);
    return is_free(d) && mem3_tlsf_is_eblk(d) ? 1 : 0;
}

int32_t mem3_tlsf_is_eblk_extra_share(void* addr, char mode)
{
    return (area_word(eblk_data(addr, mode)) & 3) == 3 ? 1 : 0;
}

void* mem3_tlsf_extra_eblk_get(void* data)
{
    return mem3_tlsf_is_eblk(data) ? static_cast<uint8_t*>(data) - MEM3_BLK_OVERHEAD : nullptr;
}

void* mem3_tlsf_init_eblk_get(mem3_tlsf* ctl) { return reinterpret_cast<uint8_t*>(ctl) + MEM3_CTL_SIZE; }

void mem3_tlsf_destory(void* any) {}

} // extern "C"
