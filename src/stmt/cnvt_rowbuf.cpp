// The parameter conversion row buffer: fixed growth steps and the hand-over of complete rows
// into the request message.

#include "stmt/cnvt_rowbuf.h"

#include "mem/ri_alloc.h"
#include "rvi.h"
#include "rvi/msgbuf.h"
#include "rvi/rvi_con.h"
#include "stmt/stmt.h"

#include <string.h>

namespace {

// The buffer grows through these sizes only (48 KiB, 96 KiB, 4128 KiB, 65568 KiB): each step
// leaves room for a 32 KiB value beyond a round size, and the last bounds one row.
constexpr uint32_t kSizes[] = {RVI_CNVT_ROWBUF_INIT, 98304u, 4227072u, RVI_CNVT_ROWBUF_MAX};

// A new buffer of the first size for the statement; out of line, so that taking the kept one
// needs no frame.
__attribute__((noinline)) int32_t alloc_new(rvi_stmt* stmt)
{
    auto* buf = static_cast<cnvt_rowbuf*>(ri_malloc(&rvi_mem_mgmt, sizeof(cnvt_rowbuf), __FILE__, __LINE__));
    if (buf == nullptr)
        return RVI_ERR_OUT_OF_MEMORY;
    buf->data = static_cast<uint8_t*>(ri_malloc(&rvi_mem_mgmt, RVI_CNVT_ROWBUF_INIT, __FILE__, __LINE__));
    if (buf->data == nullptr) {
        ri_free(&rvi_mem_mgmt, buf);
        return RVI_ERR_OUT_OF_MEMORY;
    }
    buf->cap = RVI_CNVT_ROWBUF_INIT;
    buf->used = 0;
    buf->row_start = 0;
    stmt->cvt_buf = buf;
    return RVI_WARN_SUCCESS;
}

// rvi_reset_cnvt_rowbuf, inline for the flush every execution ends with.
inline void reset(cnvt_rowbuf* buf)
{
    uint32_t partial = buf->used - buf->row_start;
    if (partial != 0 && buf->row_start != 0)
        memmove(buf->data, buf->data + buf->row_start, partial);
    buf->used = partial;
    buf->row_start = 0;
}

} // namespace

extern "C" {

int32_t rvi_alloc_cnvt_rowbuf(rvi_stmt* stmt)
{
    if (stmt->cvt_buf != nullptr)
        return RVI_WARN_SUCCESS;
    // The buffer an execution of the connection gave back, when there is one: an execution
    // after execution would otherwise allocate and free 48 KiB for a row of a few bytes.
    if (stmt->con != nullptr) {
        void* spare = __atomic_exchange_n(&stmt->con->spare_rowbuf, nullptr, __ATOMIC_ACQ_REL);
        if (spare != nullptr) {
            auto* kept = static_cast<cnvt_rowbuf*>(spare);
            kept->used = 0;
            kept->row_start = 0;
            stmt->cvt_buf = kept;
            return RVI_WARN_SUCCESS;
        }
    }
    return alloc_new(stmt);
}

int32_t rvi_cnvt_rowbuf_nearly_full(const cnvt_rowbuf* buf)
{
    return rvi_cnvt_rowbuf_nearly_full_inl(buf);
}

uint8_t* rvi_get_cnvt_rowbuf(cnvt_rowbuf* buf, uint32_t* room)
{
    return rvi_get_cnvt_rowbuf_inl(buf, room);
}

void rvi_add_cnvt_rowbuf(cnvt_rowbuf* buf, uint32_t n)
{
    rvi_add_cnvt_rowbuf_inl(buf, n);
}

void rvi_set_cnvt_rowbuf_row_off(cnvt_rowbuf* buf)
{
    rvi_set_cnvt_rowbuf_row_off_inl(buf);
}

void rvi_reset_cnvt_buf_used_bytes(cnvt_rowbuf* buf)
{
    rvi_reset_cnvt_buf_used_bytes_inl(buf);
}

int32_t rvi_inc_cnvt_rowbuf(cnvt_rowbuf* buf)
{
    uint32_t next = 0;
    for (size_t i = 0; i + 1 < sizeof kSizes / sizeof kSizes[0]; ++i)
        if (buf->cap == kSizes[i])
            next = kSizes[i + 1];
    if (next == 0)
        return RVI_ERR_ROW_TOO_LONG;
    auto* data = static_cast<uint8_t*>(ri_malloc(&rvi_mem_mgmt, next, __FILE__, __LINE__));
    if (data == nullptr)
        return RVI_ERR_OUT_OF_MEMORY;
    memcpy(data, buf->data, buf->used);
    ri_free(&rvi_mem_mgmt, buf->data);
    buf->data = data;
    buf->cap = next;
    return RVI_WARN_SUCCESS;
}

void rvi_reset_cnvt_rowbuf(cnvt_rowbuf* buf)
{
    reset(buf);
}

void rvi_destroy_cnvt_rowbuf(rvi_stmt* stmt)
{
    cnvt_rowbuf* buf = stmt->cvt_buf;
    if (buf == nullptr)
        return;
    stmt->cvt_buf = nullptr;
    // One buffer of the first size is kept for the connection's next execution; a grown one,
    // or a second, goes.
    void* none = nullptr;
    if (buf->cap == RVI_CNVT_ROWBUF_INIT && stmt->con != nullptr &&
        __atomic_compare_exchange_n(&stmt->con->spare_rowbuf, &none, static_cast<void*>(buf), false,
                                    __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
        return;
    ri_free(&rvi_mem_mgmt, buf->data);
    ri_free(&rvi_mem_mgmt, buf);
}

void rvi_cnvt_rowbuf_drop_spare(rvi_con* con)
{
    auto* buf = static_cast<cnvt_rowbuf*>(__atomic_exchange_n(&con->spare_rowbuf, nullptr, __ATOMIC_ACQ_REL));
    if (buf == nullptr)
        return;
    ri_free(&rvi_mem_mgmt, buf->data);
    ri_free(&rvi_mem_mgmt, buf);
}

void rvi_flush_rowbuf(rvi_stmt* stmt, msgbuf* msg)
{
    cnvt_rowbuf* buf = stmt->cvt_buf;
    if (buf == nullptr || buf->row_start == 0)
        return;
    msgbuf_write(msg, buf->data, buf->row_start);
    reset(buf);
}

} // extern "C"
