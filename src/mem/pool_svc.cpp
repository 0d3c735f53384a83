/*
 * Hands out temporary blocks and pages, and builds a growable array and a mutex-guarded stack of
 * 64-bit values on the blocks. A block carries its origin in the 8 bytes before the returned
 * pointer, while a page keeps it in a separate pair, so either can go back to its source. The
 * array is a linked list of slices, and push, pop and iteration share one cursor, cur with
 * cur_idx, so reading from the start after filling needs mem2_arr_rewind first. The stack locks
 * push, pop and size queries, while init, clear and destroy take no lock.
 */
#include "mem/pool_svc.h"

#include "mem/mem2_pool.h"
#include "mem/share_pool.h"
#include "util/dlink.h"

#include <string.h>

namespace {

// Origin values, kept before a temporary block or in mem2_page_pair; the non-zero one is also
// handed to the buf_page_free hook.
constexpr int64_t kFromMalloc = 0;
constexpr int64_t kFromHostPage = 1;

// The index is widened first, so the byte offset is not cut to 32 bits for large slices.
inline uint8_t* elem_at(mem2_arr* arr, mem2_arr_slice* s, uint32_t i) { return s->data + uint64_t(i) * arr->elem_size; }

void stack_lock(void* env, mem2_stack* st) { os_mutex_enter_sess_wevt(env, &st->mutex, nullptr, MEM2_STACK_WAIT_EVENT, 1); }

} // namespace

extern "C" {

// Tries system memory first and a host buffer page second. The size granted can exceed len when a
// host page is used, and it is set to 0 on failure.
void* mem2_talloc_with_flinfo(void* env, uint32_t len, uint32_t* granted, const char* file, int32_t line)
{
    // Guards the addition of the 8-byte origin word against 32-bit wrap-around.
    if (len <= UINT32_MAX - 8) {
        auto* p = static_cast<uint8_t*>(mem_malloc_ex(env, len + 8, file, line));
        if (p != nullptr) {
            memcpy(p, &kFromMalloc, 8);
            if (granted != nullptr)
                *granted = len;
            return p + 8;
        }
    }
    uint32_t ps = g_buf_page_size;
    // ps > 24 keeps the subtractions from wrapping. With a page of 8192 the hook is asked for 8176
    // bytes, a len up to 8167 qualifies, and 8168 bytes are granted.
    if (g_mem2_hook.buf_page_get != nullptr && ps > 24 && static_cast<uint64_t>(len) + 8 < ps - 16) {
        auto* p = static_cast<uint8_t*>(g_mem2_hook.buf_page_get(env, &g_buf_page_size, ps, ps - 16));
        if (p != nullptr) {
            memcpy(p, &kFromHostPage, 8);
            if (granted != nullptr)
                *granted = ps - 24;
            return p + 8;
        }
    }
    /* No memory: the caller reports its own error. */
    if (granted != nullptr)
        *granted = 0;
    return nullptr;
}

void* mem2_talloc(void* env, uint32_t len, uint32_t* granted)
{
    return mem2_talloc_with_flinfo(env, len, granted, __FILE__, __LINE__);
}

// Accepts only pointers from the mem2_talloc family, because it reads the origin from the 8 bytes
// in front of them.
void mem2_tfree(void* env, void* p)
{
    if (p == nullptr)
        return;
    auto* blk = static_cast<uint8_t*>(p) - 8;
    int64_t origin;
    memcpy(&origin, blk, 8);
    if (origin == kFromMalloc)
        mem_free(env, blk);
    else if (g_mem2_hook.buf_page_free != nullptr)
        g_mem2_hook.buf_page_free(env, blk, origin);
}

// Takes a new block, copies and then frees the old one, so it moves the data even when shrinking.
// On failure the old block stays valid and still belongs to the caller, and granted is not
// written.
void* mem2_trealloc(void* env, void* p, uint32_t new_len, uint32_t copy_len, uint32_t* granted)
{
    uint32_t got = 0;
    void* np = mem2_talloc(env, new_len, &got);
    if (np == nullptr)
        return nullptr;
    if (p != nullptr) {
        // The old size is not known here, so copy_len must not exceed it; the new block's size is
        // the other bound.
        memcpy(np, p, copy_len < got ? copy_len : got);
        mem2_tfree(env, p);
    }
    if (granted != nullptr)
        *granted = got;
    return np;
}

// Returns len usable bytes and notes in pair what must be freed. The origin cannot sit in front of
// the data as in mem2_talloc, since an aligned result may lie anywhere in the first half of the
// block.
void* mem2_page_alloc(void* env, mem2_page_pair* pair, uint32_t len, int32_t aligned)
{
    if (pair == nullptr || len == 0)
        return nullptr;
    // Twice the length leaves room to move up to a multiple of len. For len 4096 and a block at
    // 0x10100, rem is 0x100 and the result 0x11000, whose 4096 bytes end before the block does at
    // 0x12100.
    uint64_t want = aligned ? 2ULL * len : len;
    uint32_t ps = g_buf_page_size;
    uint8_t* blk = nullptr;
    int64_t origin = kFromMalloc;
    // Here the host page comes first and system memory second. An aligned request of 4096 wants
    // 8192 bytes, more than the 8176 of an 8192-byte page, and so goes to system memory.
    if (g_mem2_hook.buf_page_get != nullptr && ps > 16 && want <= ps - 16) {
        blk = static_cast<uint8_t*>(g_mem2_hook.buf_page_get(env, &g_buf_page_size, ps, ps - 16));
        origin = kFromHostPage;
    }
    if (blk == nullptr) {
        if (want > UINT32_MAX)
            return nullptr;
        blk = static_cast<uint8_t*>(mem_malloc_ex(env, static_cast<uint32_t>(want), __FILE__, __LINE__));
        origin = kFromMalloc;
        if (blk == nullptr)
            return nullptr;
    }
    pair->block = blk;
    pair->origin = origin;
    if (!aligned)
        return blk;
    uintptr_t a = reinterpret_cast<uintptr_t>(blk);
    uintptr_t rem = a % len;
    return rem == 0 ? blk : blk + (len - rem);
}

// Frees the block noted in pair, not the aligned pointer. Passing the same pair as out resets it,
// which makes a second call harmless.
void mem2_page_free(void* env, mem2_page_pair* pair, mem2_page_pair* out)
{
    if (pair != nullptr && pair->block != nullptr) {
        if (pair->origin == kFromMalloc)
            mem_free(env, pair->block);
        else if (g_mem2_hook.buf_page_free != nullptr)
            g_mem2_hook.buf_page_free(env, pair->block, pair->origin);
    }
    if (out != nullptr) {
        out->block = nullptr;
        out->origin = 0;
    }
}

/* segmented array */

int32_t mem2_arr_init(mem2_arr* arr, uint32_t pref_n, uint32_t elem_size)
{
    memset(arr, 0, sizeof *arr);
    if (elem_size == 0)
        return -1;
    arr->elem_size = elem_size;
    uint32_t page = rvi::mem::buf_page_size_or_default();
    // Leaves out the slice head and the 24 bytes mem2_talloc holds back from a host page. For
    // 8192-byte pages and 8-byte elements room is 8136, so dflt_n is 1017; an element larger than
    // room gets a slice of its own.
    uint32_t room = page > MEM2_ARR_SLICE_HEAD + 24 ? page - MEM2_ARR_SLICE_HEAD - 24 : 0;
    arr->dflt_n = room / elem_size > 0 ? room / elem_size : 1;
    arr->pref_n = pref_n;
    return 0;
}

// Appends an empty slice to the list without moving the cursor.
mem2_arr_slice* mem2_arr_slice_new_env(void* env, mem2_arr* arr)
{
    uint64_t n = arr->pref_n != 0 ? arr->pref_n : arr->dflt_n;
    uint64_t len = n * arr->elem_size + MEM2_ARR_SLICE_HEAD;
    if (len > UINT32_MAX - 8)
        return nullptr;
    uint32_t got = 0;
    auto* s = static_cast<mem2_arr_slice*>(mem2_talloc(env, static_cast<uint32_t>(len), &got));
    if (s == nullptr)
        return nullptr;
    s->used = 0;
    // The capacity comes from the size granted, not the one asked for. Ten 8-byte elements need
    // 112 bytes, but an 8192-byte host page grants 8168 and so holds 1017.
    s->cap = (got - MEM2_ARR_SLICE_HEAD) / arr->elem_size;
    s->data = reinterpret_cast<uint8_t*>(s) + MEM2_ARR_SLICE_HEAD;
    s->next = nullptr;
    s->prev = arr->last;
    if (arr->last != nullptr)
        arr->last->next = s;
    else
        arr->first = s;
    arr->last = s;
    arr->n_slices++;
    return s;
}

// Writes at the cursor, not at the end of the list. A failure to grow leaves the stored elements
// and the cursor as they were.
int32_t mem2_arr_push_env(void* env, mem2_arr* arr, const void* elem)
{
    if (arr->cur == nullptr) {
        // Slices without a cursor, as after mem2_arr_slice_new on a fresh array, are refused until
        // mem2_arr_rewind sets one.
        if (arr->first != nullptr)
            return -1;
        if (mem2_arr_slice_new_env(env, arr) == nullptr)
            return -1;
        arr->cur = arr->first;
        arr->cur_idx = 0;
    }
    if (arr->cur_idx >= arr->cur->cap) {
        // A slice left behind by earlier pops is reused before a new one is taken.
        mem2_arr_slice* next = arr->cur->next;
        if (next == nullptr && (next = mem2_arr_slice_new_env(env, arr)) == nullptr)
            return -1;
        arr->cur = next;
        arr->cur_idx = 0;
    }
    memcpy(elem_at(arr, arr->cur, arr->cur_idx), elem, arr->elem_size);
    // The count follows the cursor, so a push after a rewind cuts the slice back: with 5 elements
    // used, it becomes 1.
    arr->cur->used = ++arr->cur_idx;
    return 0;
}

int32_t mem2_arr_pop(mem2_arr* arr, void* out)
{
    mem2_arr_slice* s = arr->cur;
    // Steps back over slices with nothing before the cursor. They stay linked for later pushes.
    while (s != nullptr && arr->cur_idx == 0) {
        if (s->prev == nullptr)
            return MEM2_ARR_EMPTY;
        s = arr->cur = s->prev;
        arr->cur_idx = s->used;
    }
    if (s == nullptr)
        return MEM2_ARR_EMPTY;
    s->used = --arr->cur_idx;
    memcpy(out, elem_at(arr, s, arr->cur_idx), arr->elem_size);
    return 0;
}

// Peeks at the element mem2_arr_next would reach, without moving the cursor.
void* mem2_arr_cur(mem2_arr* arr)
{
    mem2_arr_slice* s = arr->cur;
    uint32_t i = arr->cur_idx;
    while (s != nullptr && i >= s->used) {
        s = s->next;
        i = 0;
    }
    return s != nullptr ? elem_at(arr, s, i) : nullptr;
}

void* mem2_arr_next(mem2_arr* arr)
{
    while (arr->cur != nullptr && arr->cur_idx >= arr->cur->used) {
        // At the end the cursor stays behind the last element, so a following push appends there.
        if (arr->cur->next == nullptr || arr->cur->next->used == 0)
            return nullptr;
        arr->cur = arr->cur->next;
        arr->cur_idx = 0;
    }
    if (arr->cur == nullptr)
        return nullptr;
    return elem_at(arr, arr->cur, arr->cur_idx++);
}

int32_t mem2_arr_fetch(mem2_arr* arr, void* out)
{
    void* e = mem2_arr_next(arr);
    if (e == nullptr)
        return MEM2_ARR_EMPTY;
    memcpy(out, e, arr->elem_size);
    return 0;
}

void mem2_arr_rewind(mem2_arr* arr)
{
    arr->cur = arr->first;
    arr->cur_idx = 0;
}

int32_t mem2_arr_is_rewinded(mem2_arr* arr) { return arr->cur == arr->first && arr->cur_idx == 0 ? 1 : 0; }

// Indexes by slice capacity, not by elements used. With two slices of capacity 10, index 12 is
// slot 2 of the second, and an index in an unfilled part gives null.
void* mem2_arr_get(mem2_arr* arr, uint64_t index)
{
    for (mem2_arr_slice* s = arr->first; s != nullptr; s = s->next) {
        if (index < s->cap)
            return index < s->used ? elem_at(arr, s, static_cast<uint32_t>(index)) : nullptr;
        index -= s->cap;
    }
    return nullptr;
}

// Measures the cursor in capacities, as mem2_arr_get does its index.
int32_t mem2_arr_cur_check(mem2_arr* arr, uint64_t index)
{
    uint64_t pos = 0;
    for (mem2_arr_slice* s = arr->first; s != nullptr && s != arr->cur; s = s->next)
        pos += s->cap;
    return arr->cur != nullptr && pos + arr->cur_idx == index ? 1 : 0;
}

void mem2_slice_free_env(void* env, mem2_arr* arr, mem2_arr_slice* s)
{
    if (s == nullptr)
        return;
    rvi::util::dlink_unlink(arr->first, arr->last, s);
    // The cursor must leave the slice before its memory is freed.
    if (arr->cur == s) {
        arr->cur = s->prev;
        arr->cur_idx = s->prev != nullptr ? s->prev->used : 0;
    }
    arr->n_slices--;
    mem2_tfree(env, s);
}

// Here n is a number of element slots to give up, not a size to keep. Only whole slices go, from
// the tail: with capacities of 10, n = 25 frees at most two. The slice under the cursor ends the
// loop.
void mem2_arr_shrink_env(void* env, mem2_arr* arr, uint64_t n)
{
    while (arr->last != nullptr && arr->last != arr->cur && n >= arr->last->cap) {
        n -= arr->last->cap;
        mem2_slice_free_env(env, arr, arr->last);
    }
}

mem2_arr_slice* mem2_arr_last_slice(mem2_arr* arr) { return arr->last; }

// Keeps the first slice, so refilling starts without an allocation.
void mem2_arr_clear_env(void* env, mem2_arr* arr)
{
    while (arr->last != nullptr && arr->last != arr->first)
        mem2_slice_free_env(env, arr, arr->last);
    if (arr->first != nullptr)
        arr->first->used = 0;
    arr->cur = arr->first;
    arr->cur_idx = 0;
}

// The element size and slice preferences survive, so a later push starts the array afresh.
void mem2_arr_destroy_env(void* env, mem2_arr* arr)
{
    while (arr->last != nullptr)
        mem2_slice_free_env(env, arr, arr->last);
    arr->cur = nullptr;
    arr->cur_idx = 0;
}

mem2_arr_slice* mem2_arr_slice_new(mem2_arr* arr) { return mem2_arr_slice_new_env(nullptr, arr); }
int32_t mem2_arr_push(mem2_arr* arr, const void* elem) { return mem2_arr_push_env(nullptr, arr, elem); }
void mem2_arr_shrink(mem2_arr* arr, uint64_t n) { mem2_arr_shrink_env(nullptr, arr, n); }
void mem2_slice_free(mem2_arr* arr, mem2_arr_slice* slice) { mem2_slice_free_env(nullptr, arr, slice); }
void mem2_arr_clear(mem2_arr* arr) { mem2_arr_clear_env(nullptr, arr); }
void mem2_arr_destroy(mem2_arr* arr) { mem2_arr_destroy_env(nullptr, arr); }

uint64_t mem2_arr_get_size(mem2_arr* arr)
{
    uint64_t n = 0;
    for (mem2_arr_slice* s = arr->first; s != nullptr; s = s->next)
        n += s->used;
    return n;
}

int32_t mem2_arr_is_empty(mem2_arr* arr) { return mem2_arr_get_size(arr) == 0 ? 1 : 0; }

// Looks only at the last slice; an array without slices is not full.
int32_t mem2_arr_is_full(mem2_arr* arr)
{
    return arr->last != nullptr && arr->last->used >= arr->last->cap ? 1 : 0;
}

/* stack */

int32_t mem2_stack_init(void* env, mem2_stack* st, uint32_t pref_n)
{
    st->count = 0;
    mem2_arr_init(&st->arr, pref_n, sizeof(int64_t));
    os_mutex2_create(&st->mutex);
    os_mutex2_set_level(&st->mutex, MEM2_STACK_LOCK_LEVEL);
    // Until this is set, push, pop, size queries and destroy return without touching the mutex.
    st->inited = 1;
    return 0;
}

// Takes no lock, so other threads must have stopped using the stack. A second call does nothing.
void mem2_stack_destroy(void* env, mem2_stack* st)
{
    if (!st->inited)
        return;
    st->inited = 0;
    mem2_arr_destroy_env(env, &st->arr);
    st->count = 0;
    os_mutex2_free(&st->mutex);
}

void mem2_stack_clear(void* env, mem2_stack* st)
{
    mem2_arr_clear_env(env, &st->arr);
    st->count = 0;
}

int64_t mem2_stack_get_size(void* env, mem2_stack* st)
{
    if (!st->inited)
        return 0;
    stack_lock(env, st);
    int64_t n = st->count;
    os_mutex2_exit(&st->mutex);
    return n;
}

int32_t mem2_stack_push(void* env, mem2_stack* st, int32_t ignored, int64_t value)
{
    if (!st->inited)
        return 0;
    stack_lock(env, st);
    int32_t rc = mem2_arr_push_env(env, &st->arr, &value);
    // count changes under the lock and only with a stored element, which keeps it equal to the
    // array's content.
    if (rc == 0)
        st->count++;
    os_mutex2_exit(&st->mutex);
    return rc;
}

int32_t mem2_stack_pop(void* env, mem2_stack* st, int64_t* out)
{
    *out = -1;
    // -1 may also be a value that was pushed, so callers must go by the result code.
    if (!st->inited)
        return MEM2_ARR_EMPTY;
    stack_lock(env, st);
    int32_t rc = MEM2_ARR_EMPTY;
    if (st->count > 0 && mem2_arr_pop(&st->arr, out) == 0) {
        st->count--;
        rc = 0;
    }
    os_mutex2_exit(&st->mutex);
    return rc;
}

} // extern "C"
