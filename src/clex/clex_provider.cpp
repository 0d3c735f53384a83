/* The tokenizer handle for client drivers (rvi_clex.h).
 *
 * A handle is one system block holding its arena's first 8 KiB, so short
 * statements need no further allocation.  Successful calls add their words to
 * the same arena and stay valid until the handle is released; a failed call
 * gives its words back at once (the arena is rewound to where the call
 * began), so failures cost no memory. */
#include "rvi_clex.h"

#include "clex/clex.h"
#include "clex/clex_heap.h"

#include "os/os_mem.h"
#include "util/version.h"

struct clex_provider {
    mem_heap* heap;
    sqlword_lst* lst; /* of the last successful call */
    sqlword* cur;     /* of the first/next walk */
    alignas(8) unsigned char area[8192]; /* os_malloc blocks are 8-aligned */
};

namespace {

int32_t hand_out(const sqlword* w, const char** text, uint64_t* type_len)
{
    if (w == nullptr)
        return -1;
    if (text != nullptr)
        *text = w->text;
    if (type_len != nullptr)
        *type_len = w->type_len;
    return 0;
}

}  // namespace

extern "C" {

int32_t clex_for_provider_init(void* env, clex_provider** handle)
{
    if (handle == nullptr)
        return -1;
    *handle = nullptr;
    auto* h = static_cast<clex_provider*>(os_malloc(sizeof(clex_provider)));
    if (h == nullptr)
        return -1;
    h->lst = nullptr;
    h->cur = nullptr;
    h->heap = clex_mem_heap_create_fast(env, h->area, sizeof h->area);
    if (h->heap == nullptr) {
        os_free(h);
        return -1;
    }
    *handle = h;
    return 0;
}

int32_t clex_for_provider(void* env, clex_provider* handle, const char* sql)
{
    if (handle == nullptr)
        return -1;
    handle->lst = nullptr;
    handle->cur = nullptr;
    void* mark = mem_heap_get_heap_top(handle->heap);
    sqlword_lst* lst = nullptr;
    if (clex_get_word_lst(env, handle->heap, sql, &lst) != 1) {
        mem_heap_free_heap_top(env, handle->heap, mark);
        return -1;
    }
    handle->lst = lst;
    return 0;
}

int32_t clex_for_provider_get_first_node(clex_provider* handle, const char** text, uint64_t* type_len)
{
    if (handle == nullptr || handle->lst == nullptr)
        return -1;
    handle->cur = handle->lst->first;
    return hand_out(handle->cur, text, type_len);
}

int32_t clex_for_provider_get_next_node(clex_provider* handle, const char** text, uint64_t* type_len)
{
    if (handle == nullptr || handle->cur == nullptr || handle->cur->next == nullptr)
        return -1;
    handle->cur = handle->cur->next;
    return hand_out(handle->cur, text, type_len);
}

void clex_for_provider_deinit(void* env, clex_provider* handle)
{
    if (handle == nullptr)
        return;
    clex_mem_heap_free(env, handle->heap);
    os_free(handle);
}

uint32_t version_to_number_for_provider(const char* version)
{
    return utl_version_to_number(version);
}

}  // extern "C"
