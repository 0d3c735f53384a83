// The message buffer: record, chunks and writers.

#include "rvi/msgbuf.h"

#include "mem/mem2_pool.h"
#include "mem/ri_alloc.h"
#include "rvi/rvi_module.h"

#include <string.h>

namespace {

void recv_release(msgbuf* buf)
{
    if (buf->recv != buf->recv_inline && buf->recv != nullptr)
        mem_free(rvi_mdl_get_env(), buf->recv);
    buf->recv = buf->recv_inline;
    buf->recv_len = 0;
}

} // namespace

extern "C" {

void msgbuf_init(msgbuf* buf, int32_t kind)
{
    buf->kind = kind;
    buf->target = MSGBUF_TARGET_NONE;
    buf->stamp = 0;
    buf->stmt = nullptr;
    buf->err = 0;
    memset(buf->first_data, 0, MSG_HEAD_SIZE);
    buf->first.data = buf->first_data;
    buf->first.cap = MSGBUF_FIRST_CAP;
    buf->first.used = MSG_HEAD_SIZE;
    buf->first.next = nullptr;
    buf->cur = &buf->first;
    buf->total = MSG_HEAD_SIZE;
    buf->cap = MSGBUF_FIRST_CAP;
    buf->recv = buf->recv_inline;
    buf->recv_len = 0;
    buf->lnk.prev = nullptr;
    buf->lnk.next = nullptr;
}

void msgbuf_free_tail(msgbuf* buf)
{
    msgbuf_chunk* c = buf->first.next;
    while (c != nullptr) {
        msgbuf_chunk* next = c->next;
        ri_free(&rvi_mem_mgmt, c);
        c = next;
    }
    buf->first.next = nullptr;
    buf->cur = &buf->first;
    buf->cap = MSGBUF_FIRST_CAP;
    recv_release(buf);
}

} // extern "C"
