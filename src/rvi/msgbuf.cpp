// The message buffer: record, chunks, writers, gathering for the frame layer and the
// connection's pool.

#include "rvi/msgbuf.h"

#include "comm/comm_msg.h"
#include "mem/mem2_pool.h"
#include "mem/ri_alloc.h"
#include "rvi.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_module.h"
#include "rvi/rvi_stmt_hooks.h"

#include <string.h>
#include <sys/uio.h>

namespace {

// The pieces of a message msgbuf_send lists on its stack: a LOB or parameter piece between two
// stretches of the first chunk, a few chunks; a longer chain's list is allocated.
constexpr uint32_t MSGBUF_SEND_PIECES = 16;

void* default_alloc(size_t size)
{
    return ri_malloc(&rvi_mem_mgmt, size, __FILE__, __LINE__);
}

void* (*g_alloc)(size_t) = default_alloc;

void set_head(msgbuf* buf, uint32_t off, uint64_t v, uint32_t w)
{
    msgbuf_put_head(buf, off, v, w);
}

// An extra chunk is one heap block: its descriptor, then the data.
msgbuf_chunk* chunk_new()
{
    void* p = g_alloc(sizeof(msgbuf_chunk) + MSGBUF_CHUNK_CAP);
    if (p == nullptr)
        return nullptr;
    auto* c = static_cast<msgbuf_chunk*>(p);
    c->data = static_cast<uint8_t*>(p) + sizeof(msgbuf_chunk);
    c->cap = MSGBUF_CHUNK_CAP;
    c->used = 0;
    c->next = nullptr;
    return c;
}

// Drops the answer.  keep: a heap block of it not above MSGBUF_RECV_KEEP becomes the kept
// block (the former one freed); otherwise every heap block goes.
void recv_release(msgbuf* buf, bool keep)
{
    uint8_t* r = buf->recv;
    // Dropped already (a buffer is reset when released and again when reused, and the
    // receive drops the answer before it): nothing to do on a call's every exchange.
    if (r == buf->recv_inline && buf->recv_len == 0 && (keep || buf->recv_keep == nullptr)) {
        buf->recv_own = nullptr;
        return;
    }
    void* env = rvi_mdl_get_env();
    if (r == buf->recv_inline && buf->recv_len > buf->recv_hwm)
        buf->recv_hwm = buf->recv_len < MSGBUF_RECV_CAP ? buf->recv_len : MSGBUF_RECV_CAP;
    if (r != buf->recv_inline && r != nullptr && r != buf->recv_keep) {
        if (keep && buf->recv_len > MSGBUF_RECV_CAP && buf->recv_len <= MSGBUF_RECV_KEEP &&
            buf->recv_len > buf->recv_keep_cap) {
            if (buf->recv_keep != nullptr)
                mem_free(env, buf->recv_keep);
            buf->recv_keep = r;
            buf->recv_keep_cap = buf->recv_len; // the block holds at least the answer it got
        } else {
            mem_free(env, r);
        }
    }
    if (!keep && buf->recv_keep != nullptr) {
        mem_free(env, buf->recv_keep);
        buf->recv_keep = nullptr;
        buf->recv_keep_cap = 0;
    }
    buf->recv = buf->recv_inline;
    buf->recv_len = 0;
    buf->recv_own = nullptr;
}

// The message's bytes in order, as stretches of the chunks and the lent bytes between them:
// piece(bytes, n) for each that is not empty.
template <class Piece> void for_each_piece(const msgbuf* buf, Piece&& piece)
{
    uint32_t before = buf->lent_len != 0 ? buf->lent_at : UINT32_MAX; // chunk bytes ahead of the lent
    for (const msgbuf_chunk* c = &buf->first; c != nullptr && c->used != 0; c = c->next) {
        const uint8_t* d = c->data;
        uint32_t n = c->used;
        if (before <= n) {
            if (before != 0)
                piece(d, before);
            piece(buf->lent, buf->lent_len);
            d += before;
            n -= before;
            before = UINT32_MAX;
        } else if (before != UINT32_MAX) {
            before -= n;
        }
        if (n != 0)
            piece(d, n);
    }
    if (before != UINT32_MAX)
        piece(buf->lent, buf->lent_len);
}

// msgbuf_send of a chained message, or one with lent bytes: every chunk and the lent bytes as
// pieces (their list on the heap when long, once the port is known to take them), or
// COMM_MSG_VEC_REFUSED to gather them (also when that list cannot be had).  Apart from the
// message in the first chunk alone, which needs no list.
[[gnu::noinline]] int32_t send_pieces(void* env, comm_port* port, msgbuf* buf)
{
    iovec local[MSGBUF_SEND_PIECES];
    iovec* iov = local;
    uint32_t most = 2; // the lent bytes cut a chunk in two
    for (const msgbuf_chunk* c = &buf->first; c != nullptr && c->used != 0; c = c->next)
        ++most;
    if (most > MSGBUF_SEND_PIECES) {
        if (comm_msg_takes_pieces(env, port, buf->first_data, buf->total) == 0)
            return COMM_MSG_VEC_REFUSED;
        iov = static_cast<iovec*>(ri_malloc(&rvi_mem_mgmt, most * sizeof(iovec), __FILE__, __LINE__));
        if (iov == nullptr)
            return COMM_MSG_VEC_REFUSED;
    }
    int32_t cnt = 0;
    for_each_piece(buf, [iov, &cnt](const uint8_t* bytes, uint32_t n) {
        iov[cnt].iov_base = const_cast<uint8_t*>(bytes);
        iov[cnt].iov_len = n;
        ++cnt;
    });
    // The frame layer's bytes go into the header in place: put back for a later send, which
    // may be gathered, so that the header stays as the builder left it, as a gather leaves the
    // header it copies.
    const uint8_t cpr = buf->first_data[MSG_OFF_CPR_FLAG], check = buf->first_data[MSG_OFF_CHECK];
    const int32_t rc = comm_msg_send_vec(env, port, iov, cnt, buf->total);
    buf->first_data[MSG_OFF_CPR_FLAG] = cpr;
    buf->first_data[MSG_OFF_CHECK] = check;
    if (iov != local)
        ri_free(&rvi_mem_mgmt, iov);
    return rc;
}

} // namespace

namespace rvi::msgbuf_detail {
void set_alloc(void* (*alloc)(size_t size))
{
    g_alloc = alloc != nullptr ? alloc : default_alloc;
}
} // namespace rvi::msgbuf_detail

extern "C" {

void msgbuf_init(msgbuf* buf, int32_t kind)
{
    buf->kind = kind;
    buf->target = MSGBUF_TARGET_NONE;
    buf->stamp = 0;
    buf->stamp_own = 0;
    buf->pinned = 0;
    buf->moved = 0;
    buf->serial = 0;
    buf->stmt = nullptr;
    buf->err = 0;
    buf->tran_text = 0;
    buf->tran_role = MSGBUF_TRAN_ROLE_NONE;
    buf->tran_note = MSGBUF_TRAN_NOTE_NONE;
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
    buf->recv_keep = nullptr;
    buf->recv_keep_cap = 0;
    buf->recv_own = nullptr;
    buf->frame_keep = nullptr;
    buf->frame_keep_cap = 0;
    buf->lent = nullptr;
    buf->lent_len = 0;
    buf->lent_at = 0;
    buf->tail_off = 0;
    buf->tail_cap = 0;
    buf->first_hwm = MSG_HEAD_SIZE;
    buf->recv_hwm = 0;
    buf->lnk.prev = nullptr;
    buf->lnk.next = nullptr;
}

void msgbuf_free_tail(msgbuf* buf)
{
    // The answer's heap blocks go first, so that the bytes an inline answer left are counted.
    recv_release(buf, false);
    if (buf->first.used > buf->first_hwm)
        buf->first_hwm = buf->first.used;
    memset(buf->first_data, 0, buf->first_hwm);
    memset(buf->recv_inline, 0, buf->recv_hwm);
    buf->first_hwm = 0;
    buf->recv_hwm = 0;
    msgbuf_chunk* c = buf->first.next;
    while (c != nullptr) {
        msgbuf_chunk* next = c->next;
        ri_free(&rvi_mem_mgmt, c);
        c = next;
    }
    buf->first.next = nullptr;
    buf->cur = &buf->first;
    buf->cap = MSGBUF_FIRST_CAP;
    if (buf->frame_keep != nullptr)
        ri_free(&rvi_mem_mgmt, buf->frame_keep);
    buf->frame_keep = nullptr;
    buf->frame_keep_cap = 0;
}

uint32_t msgbuf_recv_area(msgbuf* buf)
{
    recv_release(buf, true);
    if (buf->recv_keep == nullptr)
        return MSGBUF_RECV_CAP;
    buf->recv = buf->recv_keep;
    return buf->recv_keep_cap;
}

void msgbuf_recv_landed(msgbuf* buf)
{
    buf->recv_own = buf->recv;
}

uint8_t* msgbuf_take_recv(msgbuf* buf, uint32_t* cap)
{
    uint8_t* r = buf->recv;
    if (r == nullptr || r == buf->recv_inline || r != buf->recv_own)
        return nullptr;
    if (r == buf->recv_keep) {
        *cap = buf->recv_keep_cap;
        buf->recv_keep = nullptr;
        buf->recv_keep_cap = 0;
    } else {
        // A block of the frame layer: made for this answer, so it holds at least its length.
        *cap = buf->recv_len;
    }
    buf->recv = buf->recv_inline;
    buf->recv_len = 0;
    buf->recv_own = nullptr;
    return r;
}

void msgbuf_give_recv(msgbuf* buf, uint8_t* block, uint32_t cap)
{
    if (block == nullptr)
        return;
    void* env = rvi_mdl_get_env();
    // The kept block stays while an answer lies in it.
    if (cap <= MSGBUF_RECV_CAP || cap > MSGBUF_RECV_KEEP || cap <= buf->recv_keep_cap ||
        (buf->recv_keep != nullptr && buf->recv == buf->recv_keep)) {
        mem_free(env, block);
        return;
    }
    if (buf->recv_keep != nullptr)
        mem_free(env, buf->recv_keep);
    buf->recv_keep = block;
    buf->recv_keep_cap = cap;
}

void msgbuf_wipe(msgbuf* buf)
{
    explicit_bzero(buf->first_data, buf->first.used);
    for (msgbuf_chunk* c = buf->first.next; c != nullptr && c->used != 0; c = c->next)
        explicit_bzero(c->data, c->used);
    if (buf->frame_keep != nullptr) {
        const uint64_t n = static_cast<uint64_t>(buf->total) + COMM_MSG_TRAILER_LEN;
        explicit_bzero(buf->frame_keep, n < buf->frame_keep_cap ? n : buf->frame_keep_cap);
    }
}

void msgbuf_reset(msgbuf* buf)
{
    if (buf->first.used > buf->first_hwm)
        buf->first_hwm = buf->first.used;
    memset(buf->first_data, 0, MSG_HEAD_SIZE);
    for (msgbuf_chunk* c = buf->first.next; c != nullptr; c = c->next)
        c->used = 0;
    buf->first.used = MSG_HEAD_SIZE;
    buf->cur = &buf->first;
    buf->total = MSG_HEAD_SIZE;
    buf->stmt = nullptr;
    buf->stamp = 0;
    buf->stamp_own = 0;
    buf->pinned = 0;
    buf->moved = 0;
    buf->serial = 0;
    buf->target = MSGBUF_TARGET_NONE;
    buf->err = 0;
    buf->tran_text = 0;
    buf->tran_role = MSGBUF_TRAN_ROLE_NONE;
    buf->tran_note = MSGBUF_TRAN_NOTE_NONE;
    buf->lent = nullptr;
    buf->lent_len = 0;
    buf->lent_at = 0;
    buf->tail_off = 0;
    buf->tail_cap = 0;
    recv_release(buf, true);
}

msgbuf_chunk* msgbuf_get_new(msgbuf* buf)
{
    if (buf->cur->next != nullptr) {
        buf->cur = buf->cur->next;
        return buf->cur;
    }
    // No frame carries more than 512 MiB: the chain stops growing there, so a runaway
    // builder fails before it takes the memory and the lengths never wrap.
    if (buf->cap >= COMM_MSG_MAX_LEN) {
        buf->err = RVI_ERR_ROW_TOO_LONG;
        return nullptr;
    }
    msgbuf_chunk* c = chunk_new();
    if (c == nullptr) {
        buf->err = RVI_ERR_OUT_OF_MEMORY;
        return nullptr;
    }
    buf->cur->next = c;
    buf->cur = c;
    buf->cap += MSGBUF_CHUNK_CAP;
    return c;
}

void msgbuf_write(msgbuf* buf, const void* bytes, uint32_t len)
{
    if (len == 0 || buf->err != 0)
        return;
    const auto* p = static_cast<const uint8_t*>(bytes);
    for (;;) {
        msgbuf_chunk* c = buf->cur;
        uint32_t n = c->cap - c->used;
        if (n > len)
            n = len;
        memcpy(c->data + c->used, p, n);
        c->used += n;
        buf->total += n;
        p += n;
        len -= n;
        // A full chunk is left at once, so the current chunk always has room after a write.
        if (c->used == c->cap && msgbuf_get_new(buf) == nullptr)
            return;
        if (len == 0)
            return;
    }
}

void msgbuf_write_lent(msgbuf* buf, const void* bytes, uint32_t len)
{
    if (len == 0 || buf->err != 0)
        return;
    if (buf->lent_len != 0) {
        if (buf->lent_at + buf->lent_len != buf->total) {
            // Bytes were written behind the first: one lent stretch a message.
            msgbuf_write(buf, bytes, len);
            return;
        }
        // Bytes lent before stop being the end: they go into the chunks first, in their place.
        const uint8_t* before = buf->lent;
        const uint32_t n = buf->lent_len;
        buf->lent = nullptr;
        buf->lent_len = 0;
        buf->total -= n;
        msgbuf_write(buf, before, n);
    }
    if (static_cast<uint64_t>(buf->total) + len > MSGBUF_FRAME_KEEP) {
        msgbuf_write(buf, bytes, len);
        return;
    }
    buf->lent = static_cast<const uint8_t*>(bytes);
    buf->lent_len = len;
    buf->lent_at = buf->total; // every byte so far is in the chunks
    buf->total += len;
}

uint8_t* msgbuf_open_tail(msgbuf* buf, uint32_t ahead, uint32_t cap)
{
    if (buf->err != 0)
        return nullptr;
    const uint64_t off = static_cast<uint64_t>(buf->total) + ahead;
    const uint64_t need = off + cap + COMM_MSG_TRAILER_LEN;
    if (need > MSGBUF_FRAME_KEEP)
        return nullptr;
    if (buf->frame_keep == nullptr || buf->frame_keep_cap < need) {
        auto* p = static_cast<uint8_t*>(ri_malloc(&rvi_mem_mgmt, need, __FILE__, __LINE__));
        if (p == nullptr) {
            buf->err = RVI_ERR_OUT_OF_MEMORY;
            return nullptr;
        }
        if (buf->frame_keep != nullptr)
            ri_free(&rvi_mem_mgmt, buf->frame_keep);
        buf->frame_keep = p;
        buf->frame_keep_cap = static_cast<uint32_t>(need);
    }
    buf->tail_off = static_cast<uint32_t>(off);
    buf->tail_cap = cap;
    return buf->frame_keep + off;
}

void msgbuf_close_tail(msgbuf* buf, uint32_t len)
{
    if (buf->err != 0)
        return;
    if (buf->tail_off == 0 || buf->total != buf->tail_off || len > buf->tail_cap || buf->lent_len != 0) {
        buf->err = RVI_ERR_INTERNAL;
        return;
    }
    if (len == 0)
        return;
    // Lent from the block the gather fills: it finds them in their place and copies the rest
    // of the message before them.
    buf->lent = buf->frame_keep + buf->tail_off;
    buf->lent_len = len;
    buf->lent_at = buf->total;
    buf->total += len;
}

void msgbuf_stamp_stmt_id(msgbuf* buf)
{
    int32_t id = buf->stmt != nullptr ? rvi_stmt_hooks_get()->stmt_id(buf->stmt, buf->target)
                                     : RVI_STMT_ID_NONE;
    set_head(buf, MSG_OFF_STMT, static_cast<uint32_t>(id), 4);
}

void msgbuf_pin(msgbuf* buf, int32_t target, int64_t stamp)
{
    buf->target = target == MSGBUF_TARGET_STANDBY ? MSGBUF_TARGET_STANDBY : MSGBUF_TARGET_PRIMARY;
    buf->stamp = stamp;
    buf->stamp_own = 0;
    buf->pinned = 1;
}

void msgbuf_switch_comm_svr(msgbuf* buf)
{
    buf->target = buf->target == MSGBUF_TARGET_PRIMARY ? MSGBUF_TARGET_STANDBY : MSGBUF_TARGET_PRIMARY;
    if (buf->stmt != nullptr)
        msgbuf_stamp_stmt_id(buf);
}

int32_t rvi_msg_len_nearly_max(const msgbuf* buf)
{
    return buf->total > MSGBUF_NEARLY_MAX ? 1 : 0;
}

int32_t msgbuf_gather(msgbuf* buf, int32_t local_ipc, msgbuf_frame* out)
{
    const msgbuf_chunk* second = buf->first.next;
    const bool chained = (second != nullptr && second->used != 0) || buf->lent_len != 0;
    const bool tight = buf->first.cap - buf->first.used < COMM_MSG_TRAILER_LEN && !local_ipc;
    out->len = buf->total;
    out->kept = 0;
    if (!chained && !tight) {
        out->data = buf->first_data;
        out->room = buf->first.cap;
        out->heap = nullptr;
        return 0;
    }
    // total <= cap <= 512 MiB + 32 KiB (the chain stops growing there): total + 4 cannot wrap.
    const uint32_t need = buf->total + COMM_MSG_TRAILER_LEN;
    uint8_t* p;
    uint32_t room;
    if (buf->frame_keep != nullptr && buf->frame_keep_cap >= need) {
        p = buf->frame_keep;
        room = buf->frame_keep_cap;
        out->kept = 1;
    } else {
        p = static_cast<uint8_t*>(ri_malloc(&rvi_mem_mgmt, need, __FILE__, __LINE__));
        if (p == nullptr)
            return RVI_ERR_OUT_OF_MEMORY;
        room = need;
        if (need <= MSGBUF_FRAME_KEEP) {
            // The larger block is kept in place of the smaller one.
            if (buf->frame_keep != nullptr)
                ri_free(&rvi_mem_mgmt, buf->frame_keep);
            buf->frame_keep = p;
            buf->frame_keep_cap = need;
            out->kept = 1;
        }
    }
    out->heap = p;
    uint32_t off = 0;
    for_each_piece(buf, [p, &off](const uint8_t* bytes, uint32_t n) {
        if (bytes != p + off) // tail bytes lie in their place already
            memcpy(p + off, bytes, n);
        off += n;
    });
    out->data = p;
    out->room = room;
    return 0;
}

void msgbuf_frame_free(msgbuf_frame* f)
{
    if (f->heap != nullptr && f->kept == 0)
        ri_free(&rvi_mem_mgmt, f->heap);
    f->heap = nullptr;
    f->data = nullptr;
}

int32_t msgbuf_send(void* env, comm_port* port, msgbuf* buf)
{
    // Written from where the pieces lie when the port takes them so, else gathered.
    const msgbuf_chunk* second = buf->first.next;
    if ((second == nullptr || second->used == 0) && buf->lent_len == 0) {
        // Sent from the first chunk, as a gather would: the frame layer's bytes stay in it.
        iovec one{buf->first_data, buf->total};
        const int32_t rc = comm_msg_send_vec(env, port, &one, 1, buf->total);
        if (rc != COMM_MSG_VEC_REFUSED)
            return rc;
    } else {
        const int32_t rc = send_pieces(env, port, buf);
        if (rc != COMM_MSG_VEC_REFUSED)
            return rc;
    }
    msgbuf_frame f;
    int32_t rc = msgbuf_gather(buf, port->vio.type == VIO_TYPE_IPC, &f);
    if (rc != 0)
        return rc;
    rc = comm_msg_send(env, port, f.data, f.len);
    msgbuf_frame_free(&f);
    return rc;
}

msgbuf* rvi_alloc_con_msgbuf(rvi_con* con)
{
    // The buffer the last call gave back, when no other call took it: busy already.
    if (auto* kept = static_cast<msgbuf*>(__atomic_exchange_n(&con->msgbuf_kept, nullptr, __ATOMIC_ACQ_REL)))
        return kept;
    os_mutex2_enter(&con->list_mutex);
    auto* buf = static_cast<msgbuf*>(con->msgbuf_free.tail); // the one released longest ago
    if (buf != nullptr) {
        rvi_lst_remove(&con->msgbuf_free, buf, offsetof(msgbuf, lnk));
        rvi_lst_add_first(&con->msgbuf_busy, buf, offsetof(msgbuf, lnk));
    }
    os_mutex2_exit(&con->list_mutex);
    if (buf != nullptr)
        return buf;
    // A new buffer (64 KiB and more) is allocated outside the lock the other threads of the
    // connection wait on.
    buf = static_cast<msgbuf*>(g_alloc(sizeof(msgbuf)));
    if (buf == nullptr)
        return nullptr;
    msgbuf_init(buf, MSGBUF_KIND_HEAP);
    os_mutex2_enter(&con->list_mutex);
    rvi_lst_add_first(&con->msgbuf_busy, buf, offsetof(msgbuf, lnk));
    os_mutex2_exit(&con->list_mutex);
    return buf;
}

void rvi_release_con_msgbuf(rvi_con* con, msgbuf* buf)
{
    msgbuf_reset(buf);
    // Kept for the next call while the slot is free (a call after call of one thread takes it
    // again without a lock); it stays on the busy list meanwhile.
    msgbuf* none = nullptr;
    if (__atomic_compare_exchange_n(&con->msgbuf_kept, &none, buf, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
        return;
    os_mutex2_enter(&con->list_mutex);
    rvi_lst_remove(&con->msgbuf_busy, buf, offsetof(msgbuf, lnk));
    rvi_lst_add_first(&con->msgbuf_free, buf, offsetof(msgbuf, lnk));
    os_mutex2_exit(&con->list_mutex);
}

} // extern "C"
