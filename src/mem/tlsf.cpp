/*
 * Wraps the inline allocator steps in linkable functions and adds the setup, removal and queries
 * of whole areas. Creation clears the control block and turns the rest of the buffer into areas,
 * each starting as one free block closed by a sentinel. Malloc and free then split and merge
 * blocks inside their area. All state sits in the control block and in the words around each
 * block.
 */
#include "mem/tlsf.h"

#include "mem/tlsf_core.h"

#include <string.h>

static_assert(sizeof(mem3_tlsf) == MEM3_CTL_SIZE, "control block layout");

using namespace rvi::mem::tlsf;

namespace rvi::mem {
// A request of 1000 is searched as 1015, giving level 2, slot 31, while a free block of 1000 bytes
// is filed in slot 30.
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
    link_block(ctl, static_cast<uint8_t*>(data));
}

void mem3_remove_free_block(mem3_tlsf* ctl, void* data, int32_t fl, int32_t sl)
{
    unlink_at(ctl, static_cast<uint8_t*>(data), fl, sl);
}

void mem3_block_remove(mem3_tlsf* ctl, void* data)
{
    unlink_block(ctl, static_cast<uint8_t*>(data));
}

uint64_t mem3_tlsf_add_eblk(void* env, mem3_tlsf* ctl, void* area, uint64_t len, int32_t extra)
{
    /* An area above 4 GiB would map past the last first-level class. */
    if (ctl == nullptr || area == nullptr || len < MEM3_AREA_OVERHEAD + MEM3_MIN_BLOCK || len > MEM3_AREA_MAX)
        return 0;
    uint8_t* d = static_cast<uint8_t*>(area) + MEM3_BLK_OVERHEAD;
    // A 4096-byte area yields a 4064-byte block, and the sentinel's size word fills the last 8
    // bytes.
    uint64_t sz = (len - MEM3_AREA_OVERHEAD) & ~7ULL;
    area_word(d) = extra ? (sz | 3) : sz;
    size_word(d) = sz | MEM3_FREE_BIT; /* never "previous free": stops coalescing */
    uint8_t* sentinel = next_phys(d);
    area_word(sentinel) = area_word(d);
    size_word(sentinel) = MEM3_PREV_FREE_BIT; /* zero size, never free */
    prev_phys(sentinel) = d;
    link_block(ctl, d);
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
    // A tail of 128 bytes or less stays unused.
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

// The area must be one wholly free block, because unlinking reads list pointers from its data.
void mem3_tlsf_remove_eblk(void* env, mem3_tlsf* ctl, void* area)
{
    unlink_block(ctl, static_cast<uint8_t*>(area) + MEM3_BLK_OVERHEAD);
}

void* mem3_tlsf_malloc(void* env, mem3_tlsf* ctl, uint64_t request)
{
    return tlsf_malloc(ctl, request);
}

// Returns the start of the merged block, which may lie below data; pass that on to test whether
// the area is now empty.
void* mem3_tlsf_free(void* env, mem3_tlsf* ctl, void* data)
{
    return tlsf_free(ctl, data);
}

uint64_t mem3_tlsf_block_size(void* data)
{
    return data == nullptr ? 0 : bsize(static_cast<uint8_t*>(data));
}

int32_t mem3_tlsf_is_eblk(void* data)
{
    return spans_area(static_cast<uint8_t*>(data)) ? 1 : 0;
}

static uint8_t* eblk_data(void* addr, char mode)
{
    return mode == 'p' ? static_cast<uint8_t*>(addr) : static_cast<uint8_t*>(addr) + MEM3_BLK_OVERHEAD;
}

int32_t mem3_tlsf_is_eblk_free(void* addr, char mode)
{
    uint8_t* d = eblk_data(addr, mode);
    return is_free(d) && spans_area(d) ? 1 : 0;
}

// Splitting copies the area word, so this works for any block of the area.
int32_t mem3_tlsf_is_eblk_extra_share(void* addr, char mode)
{
    return (area_word(eblk_data(addr, mode)) & 3) == 3 ? 1 : 0;
}

void* mem3_tlsf_extra_eblk_get(void* data)
{
    return spans_area(static_cast<uint8_t*>(data)) ? static_cast<uint8_t*>(data) - MEM3_BLK_OVERHEAD
                                                   : nullptr;
}

void* mem3_tlsf_init_eblk_get(mem3_tlsf* ctl) { return reinterpret_cast<uint8_t*>(ctl) + MEM3_CTL_SIZE; }

void mem3_tlsf_destory(void* any) {}

} // extern "C"
