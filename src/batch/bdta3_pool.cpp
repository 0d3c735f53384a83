// Column-data pool, release and free, column-data shells (see bdta3_pool.h).
#include "batch/bdta3_pool.h"

#include <cstring>

#include "batch/bdta3_cell.h"
#include "batch/bdta3_internal.h"
#include "containers/mo_block.h"
#include "types/dta_err.h"

using rvi::batch::Kind;
using rvi::batch::kind_of;
using rvi::batch::kind_row;
using rvi::containers::mo_block_alloc;
using rvi::containers::mo_block_free;

namespace rvi::batch {
namespace {

// Builds and tears down column-data storage outside a batch. A pool record is allocated from the
// memory pool it describes, so destroying that memory ends the record and everything kept there.
// Released column data loses its separately held strings first, then goes to the front of the list
// picked by its get function, or is freed. The owner-based calls free blocks directly instead, and
// shells get status bytes and functions, with value storage only for some types. No lock is taken
// here, so users of a shared pool must hold its mutex around releases.
pool_create_fn g_pool_create = nullptr;

rt_memobj* create_pool_mo(void* env, void* acct, uint64_t size)
{
    pool_create_fn fn = g_pool_create != nullptr ? g_pool_create : rt_memobj_mem2_pool_create_low;
    // The size is passed as both the initial size and the step, so the pool also grows by that
    // amount.
    return fn(env, acct, BDTA3_POOL_NAME, size, size, 0, 1, 0, nullptr, __FILE__, __LINE__);
}

} // namespace

void set_pool_create_for_test(pool_create_fn fn)
{
    g_pool_create = fn;
}

} // namespace rvi::batch

namespace {

constexpr uint64_t kMiB = 1048576;
constexpr uint64_t kAlignSlack = 8;

// The list of a column data's storage kind, by its get function; -1 for
// data of no kind.
int32_t list_of(const bdta3_coldata* d)
{
    // The order must match that of the pool's lists, since the index found here selects the list:
    // bdta3_get_str is entry 2, so strings go to lists[2].
    static const bdta3_get_fn kGets[BDTA3_POOL_KINDS] = {
        bdta3_get_int,  bdta3_get_int64, bdta3_get_str,  bdta3_get_dec,  bdta3_get_float, bdta3_get_double,
        bdta3_get_datetime, bdta3_get_ivym, bdta3_get_ivdt, bdta3_get_bt_p, bdta3_get_mvcc, bdta3_get_rowid,
    };
    for (int32_t i = 0; i < BDTA3_POOL_KINDS; i++)
        if (d->get == kGets[i])
            return i;
    return -1;
}

// On an empty list the node becomes both first and last; otherwise last stays as it was.
void push_front(bdta3_coldata_list* l, bdta3_coldata_node* n)
{
    n->prev = nullptr;
    n->next = l->first;
    if (l->first != nullptr)
        l->first->prev = n;
    else
        l->last = n;
    l->first = n;
    l->count++;
}

// Returns null on an empty list. Taking the sole node clears last too, and the node leaves with
// both links null, ready for push_front.
bdta3_coldata_node* pop_front(bdta3_coldata_list* l)
{
    bdta3_coldata_node* n = l->first;
    if (n == nullptr)
        return nullptr;
    l->first = n->next;
    if (l->first != nullptr)
        l->first->prev = nullptr;
    else
        l->last = nullptr;
    l->count--;
    n->next = n->prev = nullptr;
    return n;
}

// Value block, status bytes, record, in this order.
void free_blocks(exec_env* env, rt_memobj* mo, bdta3_coldata* d)
{
    if (mo == nullptr || mo->target == nullptr || mo->free == nullptr)
        return;
    // The record goes last because the other two pointers are read from it.
    mo_block_free(env, mo, d->block);
    mo_block_free(env, mo, d->status);
    mo_block_free(env, mo, d);
}

// Takes over mo: if the record cannot be allocated, mo is destroyed here and the caller gets null
// with nothing left to free.
bdta3_coldata_pool* finish_pool(exec_env* env, rt_memobj* mo, int32_t private_flag, int32_t size_given)
{
    auto* p = static_cast<bdta3_coldata_pool*>(mo_block_alloc(env, mo, sizeof(bdta3_coldata_pool), __FILE__,
                                                              __LINE__));
    if (p == nullptr) {
        rt_memobj_destroy(env, mo);
        return nullptr;
    }
    memset(p, 0, sizeof *p); // a pool hands out memory as it is
    p->mo = mo;
    // Only a shared pool gets a mutex; the flag records that, so freeing a private pool leaves the
    // mutex alone.
    if (private_flag == 0) {
        p->mutex_flag = 1;
        os_mutex2_create(&p->mutex);
    }
    p->size_given = size_given;
    return p;
}

void release_strings(exec_env* env, rt_memobj* mo, bdta3_coldata* d, uint32_t n_rows)
{
    if (d->get == bdta3_get_str)
        bdta3_coldata_str_free(env, mo, d, n_rows);
}

} // namespace

extern "C" {

bdta3_coldata_pool* bdta3_coldata_pool_create(exec_env* env, int32_t private_flag, uint32_t size_mb)
{
    // 64 bits: 4,096 MiB and more must not wrap into a small pool.
    uint64_t size = size_mb == 0 ? BDTA3_POOL_DEFAULT_SIZE : uint64_t{size_mb} * kMiB;
    // Each refusal halves the size, and the last try may be below 1 MiB: a request for 3 MiB tries
    // 3, 1.5 and 0.75 MiB, then gives up. The default of 8,192 bytes is tried once.
    for (;;) {
        rt_memobj* mo = rvi::batch::create_pool_mo(env, nullptr, size);
        if (mo != nullptr)
            return finish_pool(env, mo, private_flag, size_mb == 0 ? 0 : 1);
        if (size <= kMiB)
            return nullptr;
        size /= 2;
    }
}

// Here size is in bytes and is tried once, with no halving.
bdta3_coldata_pool* bdta3_coldata_pool_create_low(exec_env* env, void* acct, int32_t private_flag, uint32_t size)
{
    rt_memobj* mo = rvi::batch::create_pool_mo(env, acct, size);
    return mo == nullptr ? nullptr : finish_pool(env, mo, private_flag, 0);
}

void bdta3_coldata_pool_free(exec_env* env, bdta3_coldata_pool* pool)
{
    if (pool == nullptr)
        return;
    // The mutex lives inside the record, so it must be freed before the memory that holds it is
    // destroyed.
    if (pool->mutex_flag == 1) {
        pool->mutex_flag = 0;
        os_mutex2_free(&pool->mutex);
    }
    rt_memobj_destroy(env, pool->mo); // the record goes with it
}

int32_t bdta3_coldata_alloc(exec_env* env, rt_memobj* mo, bdta3_col* col, uint16_t type, uint32_t capacity)
{
    return bdta3_col_data_create_low(env, mo, col, type, capacity);
}

int32_t bdta3_coldata_dealloc_low(exec_env* env, bdta3_coldata_pool* pool, rt_memobj* mo, bdta3_coldata* data,
                                  uint32_t n_rows)
{
    // Strings go first, while the value block whose cells lead to them still exists.
    release_strings(env, mo, data, n_rows);
    const int32_t list = list_of(data);
    // Data whose get function matches no list has nowhere to be kept, so it is freed whatever the
    // room.
    if (rt_memobj_has_enough_space(mo, BDTA3_POOL_ROOM_CHECK, nullptr) == 0 || list < 0) {
        free_blocks(env, pool->mo, data);
        return 0;
    }
    bdta3_coldata_node* node = pop_front(&pool->spare);
    if (node == nullptr) {
        node = static_cast<bdta3_coldata_node*>(mo_block_alloc(env, pool->mo, sizeof *node, __FILE__, __LINE__));
        if (node == nullptr)
            return 0; // kept in the pool's memory, unlisted
        node->word = 0;
    }
    node->data = data;
    push_front(&pool->lists[list], node);
    return 0;
}

// Frees no separately held strings; a caller must release them beforehand, as bdta3_reginfo_free
// does.
int32_t bdta3_coldata_dealloc(bdta3_owner* owner, bdta3_coldata* data)
{
    free_blocks(owner->env, owner->mo, data);
    return 0;
}

void bdta3_reginfo_free(bdta3_owner* owner, bdta3_reginfo* reg)
{
    exec_env* env = owner->env;
    rt_memobj* mo = owner->mo;
    // The second bound keeps the loop inside the slot array even if count is larger.
    for (uint32_t i = 0; i < reg->count && i < BDTA3_REGINFO_SLOTS; i++) {
        release_strings(env, mo, reg->slots[i], 0);
        bdta3_coldata_dealloc(owner, reg->slots[i]);
    }
    while (reg->overflow.first != nullptr) {
        bdta3_coldata_node* n = reg->overflow.first;
        release_strings(env, mo, n->data, 0);
        bdta3_coldata_dealloc(owner, n->data);
        // The node is unlinked before it is freed, because its next pointer is needed to move the
        // list on.
        reg->overflow.first = n->next;
        if (reg->overflow.first == nullptr)
            reg->overflow.last = nullptr;
        else
            reg->overflow.first->prev = nullptr;
        reg->overflow.count--;
        mo_block_free(env, mo, n);
    }
    mo_block_free(env, mo, reg);
}

int32_t bdta3_col_data_shell_create(exec_env* env, rt_memobj* mo, bdta3_col* col, uint16_t type, uint32_t rows)
{
    const Kind k = kind_of(type);
    uint64_t len = 0;
    // The string and fixed-size cases add 8 spare bytes, so even with rows 0 their length is not 0
    // and a block is allocated.
    if (k == Kind::str)
        len = uint64_t{rows} * sizeof(bdta3_colstr) + kAlignSlack; // cells only
    else if (type == NTYPE_DEC4 || type == NTYPE_DEC8 || type == NTYPE_ROWID)
        len = uint64_t{rows} * static_cast<uint16_t>(kind_row(k).elem_size) + kAlignSlack;
    bdta3_coldata* d = nullptr;
    if (const int32_t rc = rvi::batch::coldata_record(env, mo, col, rows, len, &d); rc < 0)
        return rc;
    if (rt_memobj_is_zero_init(mo) == 0)
        memset(d->status, 0, rows); // every row NULL
    if (k == Kind::none)
        return 0; // no kind: nothing set
    rvi::batch::coldata_set_kind(d, k);
    // Start, used and end all sit just past the last cell, which leaves no bytes for string
    // contents inside the block.
    if (k == Kind::str) {
        // An empty area: every string goes apart.
        d->str_used = d->str_end = d->str_start = static_cast<uint32_t>(uint64_t{rows} * sizeof(bdta3_colstr));
    }
    if (len == 0)
        return 0; // the caller points the values at its own
    void* block = mo_block_alloc(env, mo, len, __FILE__, __LINE__);
    if (block == nullptr)
        return DTA_EC_OUT_OF_MEMORY;
    rvi::batch::coldata_set_values(d, block);
    return 0;
}

} // extern "C"
