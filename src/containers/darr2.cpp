// Segmented append-only array and bitmap run search.
#include "containers/darr2.h"

#include <string.h>

#include "mem/mem2_pool.h"
#include "mem/memobj.h"

namespace {

// Offers two independent services: a search for a run of equal bits in a bitmap, and an array that
// grows by whole segments. The cyclic search is built on the forward one, which can also flip the
// run it finds. darr2_extend appends to the last segment, and an iterator follows the segment
// links up to the total it saw at set-up. The memory object stored at creation decides where the
// array structure and its segments come from.
constexpr uint32_t kNotFound = 0xFFFFFFFFu;

inline bool bit_at(const uint8_t* map, uint64_t rel)
{
    return ((map[rel >> 3] >> (rel & 7)) & 1) != 0;
}

// Sets (val != 0) or clears n bits from relative bit position rel.
void set_run(uint8_t* map, uint64_t rel, uint32_t n, bool val)
{
    for (uint64_t i = rel; i < rel + n; ++i) {
        auto m = static_cast<uint8_t>(1u << (i & 7));
        if (val)
            map[i >> 3] |= m;
        else
            map[i >> 3] &= static_cast<uint8_t>(~m);
    }
}

}  // namespace

extern "C" {

int32_t darr_validate(void)
{
    return 1;
}

// ------------------------------------------------------------------ bitmaps

void bitmap_set_val(uint8_t* map, uint8_t val, uint32_t byte, uint16_t bit, uint32_t n)
{
    if (map == nullptr)
        return;
    set_run(map, uint64_t{byte} * 8 + bit, n, val != 0);
}

// Scans from from up to, but not including, end for n adjacent bits equal to val; a non-zero mark
// flips the run found, so a later search does not return it again. With base 100, from 102, end
// 108, n 2, val 1 and a map byte of 0x34, bit 2 stands alone, bits 4 and 5 form the run, and the
// result is 104; marking leaves 0x04.
uint32_t bitmap_get_next_val_forward(uint8_t* map, uint32_t from, uint32_t n, uint32_t end, uint8_t val,
                                     int32_t mark, uint32_t base)
{
    if (map == nullptr || n == 0 || from < base)
        return kNotFound;
    if (uint64_t{from} + n > end || from >= end)
        return kNotFound;
    const bool want = val != 0;
    uint64_t rel_end = uint64_t{end} - base;
    uint32_t run = 0;
    uint64_t run_start = 0;
    for (uint64_t rel = uint64_t{from} - base; rel < rel_end; ++rel) {
        if (bit_at(map, rel) != want) {
            run = 0;
            continue;
        }
        if (run == 0)
            run_start = rel;
        if (++run == n) {
            if (mark != 0)
                set_run(map, run_start, n, !want);
            return static_cast<uint32_t>(base + run_start);
        }
    }
    return kNotFound;
}

// Searches from from to hi first, then from lo to from, upper ends excluded, so a run must lie
// wholly within one of the two parts.
uint32_t bitmap_get_next_val_cycle(uint8_t* map, uint32_t lo, uint32_t hi, uint32_t from, uint32_t n,
                                   uint8_t val, int32_t mark, uint32_t base)
{
    // The hi == 0 test matters when lo, hi and n are all zero: the size test lets that through,
    // and hi - 1 below would wrap.
    if (uint64_t{hi} < uint64_t{lo} + n || hi == 0)
        return kNotFound;
    if (from < lo)
        from = lo;
    else if (from >= hi)
        from = hi - 1;
    if (uint64_t{from} + n <= hi) {
        uint32_t pos = bitmap_get_next_val_forward(map, from, n, hi, val, mark, base);
        if (pos != kNotFound)
            return pos;
    }
    if (uint64_t{from} >= uint64_t{lo} + n)
        return bitmap_get_next_val_forward(map, lo, n, from, val, mark, base);
    return kNotFound;
}

// --------------------------------------------------------- segmented array

namespace {

void* arr_alloc(void* env, rt_memobj* mo, uint64_t len, const char* file, uint32_t line)
{
    if (len > UINT32_MAX)
        return nullptr;
    if (mo == nullptr)
        return mem_malloc_ex(env, static_cast<uint32_t>(len), file, static_cast<int32_t>(line));
    if (mo->alloc == nullptr)
        return nullptr;
    return mo->alloc(env, mo->target, static_cast<uint32_t>(len), file, static_cast<int32_t>(line));
}

void arr_free(void* env, rt_memobj* mo, void* p)
{
    if (mo == nullptr) {
        mem_free(env, p);
        return;
    }
    // Heap-type objects have no free call: their memory goes with the heap.
    if (mo->target != nullptr && mo->free != nullptr)
        mo->free(env, mo->target, p);
}

uint8_t* seg_elems(darr2_seg* s)
{
    return reinterpret_cast<uint8_t*>(s) + DARR2_SEG_HDR;
}

// seg_elems and darr2_next find elements by adding DARR2_SEG_HDR to the segment address; with a
// larger header the first element would overlay the links.
static_assert(sizeof(darr2_seg) == DARR2_SEG_HDR, "segment header is 32 bytes");

}  // namespace

darr2* darr2_create(void* env, rt_memobj* mo, uint32_t per_seg, uint32_t elem_size, const char* file,
                    uint32_t line)
{
    auto* a = static_cast<darr2*>(arr_alloc(env, mo, sizeof(darr2), file, line));
    if (a == nullptr)
        return nullptr;
    memset(a, 0, sizeof *a);
    a->memobj = mo;
    a->per_seg = per_seg;
    a->elem_size = elem_size;
    return a;
}

void* darr2_extend(void* env, darr2* a, const char* file, uint32_t line)
{
    if (a == nullptr || a->per_seg == 0 || a->elem_size == 0 || a->total == UINT32_MAX)
        return nullptr;
    uint8_t* elem;
    // True for an empty array (fill 0) and for a full last segment (fill equal to per_seg). With
    // per_seg 4, the fifth element finds fill 4, opens a second segment and sets fill to 1.
    if (a->fill % a->per_seg == 0) {
        uint64_t len = uint64_t{a->per_seg} * a->elem_size + DARR2_SEG_HDR;
        auto* s = static_cast<darr2_seg*>(arr_alloc(env, a->memobj, len, file, line));
        if (s == nullptr)
            return nullptr;
        // Clears the element area as well, so later elements of this segment are handed out zeroed
        // without further work.
        memset(s, 0, len);
        s->block = s;
        s->prev = a->last;
        if (a->last != nullptr)
            a->last->next = s;
        else
            a->first = s;
        a->last = s;
        a->n_segs++;
        a->cur = seg_elems(s);
        a->fill = 1;
        elem = a->cur;
    } else {
        elem = a->cur + uint64_t{a->fill} * a->elem_size;
        a->fill++;
    }
    a->total++;
    if (a->init_fn != nullptr)
        a->init_fn(elem);
    return elem;
}

void darr2_init_fun(darr2* a, darr2_init_fn fn, void* word)
{
    if (a == nullptr)
        return;
    a->init_fn = fn;
    a->init_word = word;
}

void darr2_free(void* env, darr2* a)
{
    if (a == nullptr)
        return;
    rt_memobj* mo = a->memobj;
    darr2_seg* s = a->first;
    while (s != nullptr) {
        darr2_seg* next = s->next;
        a->first = next;
        arr_free(env, mo, s->block);
        s = next;
    }
    arr_free(env, mo, a);
}

void darr2_itr_init(void* env, darr2_itr* itr, darr2* a)
{
    if (itr == nullptr)
        return;
    memset(itr, 0, sizeof *itr);
    itr->arr = a;
    if (a != nullptr) {
        itr->limit = a->total;
        itr->seg = a->first;
    }
}

void darr2_itr_init_fun(darr2_itr* itr, darr2_skip_fn fn)
{
    if (itr != nullptr)
        itr->skip_fn = fn;
}

void* darr2_next(darr2_itr* itr)
{
    if (itr == nullptr || itr->arr == nullptr || itr->arr->per_seg == 0)
        return nullptr;
    const darr2* a = itr->arr;
    for (;;) {
        if (itr->count >= itr->limit || itr->seg == nullptr)
            return nullptr;
        if (itr->idx >= a->per_seg) {
            itr->seg = itr->seg->next;
            itr->idx = 0;
            if (itr->seg == nullptr)
                return nullptr;
        }
        void* elem = reinterpret_cast<uint8_t*>(itr->seg) + DARR2_SEG_HDR + uint64_t{itr->idx} * a->elem_size;
        itr->idx++;
        // Filtered elements count too, because limit is the number of elements stored, not the
        // number returned.
        itr->count++;
        if (itr->skip_fn != nullptr && itr->skip_fn(elem) != 0)
            continue;
        return elem;
    }
}

// Moves relative to the start of the current segment, since idx is set rather than added to. On a
// new iterator with 4 elements per segment, n 10 passes two segments and sets idx to 2, so the
// next element examined is the one at index 10. The filter is not consulted for elements passed
// over.
void darr2_forward(darr2_itr* itr, uint32_t n)
{
    if (itr == nullptr || itr->arr == nullptr || itr->arr->per_seg == 0)
        return;
    uint32_t per = itr->arr->per_seg;
    for (uint32_t k = n / per; k > 0 && itr->seg != nullptr; --k)
        itr->seg = itr->seg->next;
    itr->idx = n % per;
    itr->count += n;
}

}  // extern "C"
