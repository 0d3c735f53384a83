// Growing a common hash table into fresh memory, with two alternating
// memory slots.
#include "containers/dhash2.h"

#include <limits.h>
#include <string.h>

#include "mem/heap.h"
#include "mem/memobj.h"

namespace {

constexpr const char* kFile = "dhash2.cpp";
constexpr uint32_t kFirstBlock = 1024;

// Twice the old cell count as the new entry estimate; false when it does
// not fit the creators' signed count.
bool doubled(const hash_table* old, int32_t* n)
{
    if (old == nullptr || old->n_cells > INT32_MAX / 2)
        return false;
    *n = static_cast<int32_t>(old->n_cells * 2);
    return true;
}

// The slot the new memory goes to: B while A holds the current memory,
// else A.  Null when that slot is still occupied: filling it would lose
// the memory it holds (an old slot that was never cleaned).
void** pick_slot(void** a, void** b, int16_t* indicator)
{
    if (a == nullptr || b == nullptr)
        return nullptr;
    void** target = *a != nullptr ? b : a;
    if (*target != nullptr)
        return nullptr;
    *indicator = *a != nullptr ? DHASH2_SLOT_A_OLD : DHASH2_SLOT_B_OLD;
    return target;
}

// Builds the doubled table in a fresh memory source put into the free
// slot; on failure the source is dropped and no slot or indicator changes.
template <typename Make, typename Build, typename Drop>
hash_table* extend_into(hash_table* old, void** a, void** b, int16_t* old_slot_out, Make make, Build build,
                        Drop drop)
{
    int32_t n = 0;
    int16_t indicator = 0;
    if (!doubled(old, &n))
        return nullptr;
    void** slot = pick_slot(a, b, &indicator);
    if (slot == nullptr)
        return nullptr;
    auto* mem = make();
    if (mem == nullptr)
        return nullptr;
    hash_table* t = build(mem, n);
    if (t == nullptr) {
        drop(mem);
        return nullptr;
    }
    memset(t->cells, 0, uint64_t{t->n_cells} * sizeof(hash_cell));
    *slot = mem;
    if (old_slot_out != nullptr)
        *old_slot_out = indicator;
    return t;
}

} // namespace

extern "C" {

hash_table* dhash2_extend_in_mem(void* env, hash_table* old)
{
    int32_t n = 0;
    if (!doubled(old, &n))
        return nullptr;
    return zv_hash_create(env, n, kFile, __LINE__);
}

hash_table* dhash2_extend_in_heap(void* env, hash_table* old, void** a, void** b, int16_t* old_slot_out)
{
    return extend_into(
        old, a, b, old_slot_out,
        [env] {
            return mem_heap_create_low(env, nullptr, nullptr, kFirstBlock, nullptr, kFile, __LINE__, 1);
        },
        [env](mem_heap* heap, int32_t n) { return hash_create_in_heap(env, heap, n); },
        [env](mem_heap* heap) { mem_heap_free(env, heap); });
}

hash_table* dhash2_extend_in_memobj(void* env, hash_table* old, void** a, void** b, int16_t* old_slot_out)
{
    return extend_into(
        old, a, b, old_slot_out,
        [env] {
            return rt_memobj_heap_create_fast_ex(env, nullptr, kFirstBlock, nullptr, 1, kFile, __LINE__);
        },
        [env](rt_memobj* mo, int32_t n) { return hash_create_in_memobj(env, mo, n); },
        [env](rt_memobj* mo) { rt_memobj_destroy(env, mo); });
}

hash_table* dhash2_extend_low(void* env, hash_table* old, void** a, void** b, uint16_t mode,
                              int16_t* old_slot_out)
{
    switch (mode) {
    case DHASH2_MODE_MEMOBJ:
        return dhash2_extend_in_memobj(env, old, a, b, old_slot_out);
    case DHASH2_MODE_HEAP:
        return dhash2_extend_in_heap(env, old, a, b, old_slot_out);
    default:
        return dhash2_extend_in_mem(env, old);
    }
}

void dhash2_clean_old_after_rehash_for_memobj(void* env, void** slot)
{
    if (slot == nullptr || *slot == nullptr)
        return;
    rt_memobj_destroy(env, static_cast<rt_memobj*>(*slot));
    *slot = nullptr;
}

void dhash2_clean_old_after_rehash_for_heap(void* env, void** slot)
{
    if (slot == nullptr || *slot == nullptr)
        return;
    mem_heap_free(env, static_cast<mem_heap*>(*slot));
    *slot = nullptr;
}

void dhash2_clean_old_after_rehash_for_normal(void* env, void** slot)
{
    if (slot == nullptr || *slot == nullptr)
        return;
    zv_hash_table_free(env, static_cast<hash_table*>(*slot));
    *slot = nullptr;
}

void dhash2_clean_old_after_rehash(void* env, void** a, void** b, int16_t old_slot, uint16_t mode)
{
    void** slot = old_slot == DHASH2_SLOT_A_OLD ? a : b;
    switch (mode) {
    case DHASH2_MODE_MEMOBJ:
        dhash2_clean_old_after_rehash_for_memobj(env, slot);
        break;
    case DHASH2_MODE_HEAP:
        dhash2_clean_old_after_rehash_for_heap(env, slot);
        break;
    default:
        dhash2_clean_old_after_rehash_for_normal(env, slot);
        break;
    }
}

} // extern "C"
