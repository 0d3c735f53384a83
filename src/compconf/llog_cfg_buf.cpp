/* The page-aligned buffer of logical-log data: one allocation of a page more than the
 * capacity, whose first page-aligned address is where the data starts. */
#include "compconf/llog_cfg.h"

#include <stdlib.h>
#include <string.h>

extern "C" {
uint32_t global_llog_page_size = 1024;
int32_t global_llog_buf_size = 262144;
}

namespace {

constexpr int32_t kErrMemory = -503;

/* The page size in force; a host that cleared it gets byte alignment rather than a
 * division by zero. */
uint32_t page_size()
{
    return global_llog_page_size != 0 ? global_llog_page_size : 1;
}

unsigned char* align_up(unsigned char* p, uint32_t page)
{
    uintptr_t a = reinterpret_cast<uintptr_t>(p);
    uintptr_t rem = a % page;
    return rem == 0 ? p : p + (page - rem);
}

} // namespace

extern "C" {

llog_buf* llog_sys_buf_create(void)
{
    if (global_llog_buf_size < 0)
        return nullptr;
    uint32_t page = page_size();
    auto* b = static_cast<llog_buf*>(calloc(1, sizeof(llog_buf)));
    if (b == nullptr)
        return nullptr;
    uint32_t cap = static_cast<uint32_t>(global_llog_buf_size);
    b->alloc = static_cast<unsigned char*>(malloc(static_cast<size_t>(page) + cap));
    if (b->alloc == nullptr) {
        free(b);
        return nullptr;
    }
    b->data = align_up(b->alloc, page);
    b->capacity = cap;
    return b;
}

int32_t llog_sys_buf_append_if_necessary(llog_buf* buf, uint32_t size)
{
    if (buf == nullptr)
        return kErrMemory;
    if (buf->capacity >= size)
        return 0;
    uint32_t page = page_size();
    uint64_t cap = (static_cast<uint64_t>(size) + page - 1) / page * page;
    if (cap > UINT32_MAX)
        return kErrMemory;
    auto* alloc = static_cast<unsigned char*>(malloc(static_cast<size_t>(page) + static_cast<size_t>(cap)));
    if (alloc == nullptr)
        return kErrMemory;
    unsigned char* data = align_up(alloc, page);
    // Growing keeps what the buffer held: the whole old area moves, so the used bytes (and
    // anything written ahead of the used length) survive.
    if (buf->data != nullptr && buf->capacity > 0)
        memcpy(data, buf->data, buf->capacity);
    free(buf->alloc);
    buf->alloc = alloc;
    buf->data = data;
    buf->capacity = static_cast<uint32_t>(cap);
    return 0;
}

void llog_sys_buf_free(llog_buf* buf)
{
    if (buf == nullptr)
        return;
    free(buf->alloc);
    free(buf);
}

} // extern "C"
