/* Reliable UDP, windowed transfer: the sender keeps up to a window of
 * blocks in flight and slides over the blocks the receiver acknowledged
 * without a gap; the receiver answers every DATA packet with an ACK that
 * lists the blocks it still lacks and reassembles out-of-order blocks in a
 * buffer of 128 blocks.  Both ends set their shared counter back to 0 with
 * a RESET exchange before it could run out. */
#include "comm/vioudp.h"

#include <errno.h>
#include <string.h>

#include "mem/mem2_pool.h"
#include "util/ticks.h"

#define UDP_ERR(port, code) vioudp_set_last_err((port), __FILE__, __LINE__, (code))

namespace {

using rvi::comm::Wait;

using rvi::comm::udp_rd_u32;
using rvi::comm::udp_wr_u32;

// Rounds up: a length of exactly VIOUDP_PAYLOAD gives 1 block and one byte more gives 2. Sender
// and receiver both advance the shared counter by this number, so they must compute it alike.
uint32_t blocks_of(uint32_t len)
{
    return (len + VIOUDP_PAYLOAD - 1) / VIOUDP_PAYLOAD;
}

vioudp_conn* conn_of(const vioudp_win* win)
{
    return static_cast<vioudp_conn*>(win->port->vio.udp);
}

// A btu_count of 0 counts as a window of one block; vioudp_adjust_send_mode subtracts 1 from the
// result, which would wrap round at 0.
uint32_t win_size(const vioudp_conn* c)
{
    return c->btu_count >= 1 ? c->btu_count : 1;
}

/* Sequence of the newest block tracked (every tracked block was sent). */
uint32_t newest(const vioudp_win* win)
{
    return win->base + (uint32_t)(win->last - win->start);
}

/* An ACK is read only within the datagram: at least 14 bytes, at least one
 * entry and no more entries than it holds. */
bool ack_ok(const uint8_t* pkt, int32_t len)
{
    if (len < VIOUDP_ACK_MIN || len > VIOUDP_PKT_MAX)
        return false;
    uint32_t n = pkt[9];
    return n >= 1 && VIOUDP_ACK_MIN + n - 1 <= (uint32_t)len;
}

} // namespace

extern "C" {

/* ---- Window ---- */

void vioudp_init_env(vioudp_win* win, comm_port* port, uint32_t base)
{
    win->port = port;
    win->sending = 0;
    // start equal to last is a window of one block, not an empty one: block base is tracked from
    // the beginning, with its flag clear.
    win->start = 0;
    win->last = 0;
    win->base = base;
    memset(win->flags, 0, sizeof win->flags);
}

int32_t vioudp_get_last_block(const vioudp_win* win)
{
    return win->last - win->start;
}

// Moves the tracked flags back to slot 0 without changing which blocks they stand for, so base
// stays. With start 5 and last 7, three flags move to slots 0 to 2 and last becomes 2. The ranges
// can overlap, hence memmove.
void vioudp_move_start(vioudp_win* win)
{
    uint32_t n = (uint32_t)(win->last - win->start) + 1;
    memmove(win->flags, win->flags + win->start, n);
    win->last = (uint8_t)(win->last - win->start);
    win->start = 0;
}

// base and start move together, so slot start keeps standing for block base. n must be below the
// number of tracked blocks, or start would pass last.
void vioudp_move_start_by_offset(vioudp_win* win, uint32_t n)
{
    win->base += n;
    win->start = (uint8_t)(win->start + n);
}

// For a window whose blocks are all finished: it restarts at slot 0 with the block after the
// newest. Only flags[0] is cleared here, because the other slots are cleared when last moves over
// them.
void vioudp_move_last_to_next(vioudp_win* win)
{
    win->base += (uint32_t)(win->last - win->start) + 1;
    win->start = 0;
    win->last = 0;
    win->flags[0] = 0;
}

// Tracks one more block as unacknowledged and returns its offset from base. There is no bound
// check here: vioudp_adjust_send_mode calls it only while fewer blocks than the window size are
// tracked.
int32_t vioudp_send_end_move_next(vioudp_win* win)
{
    win->last += 1;
    win->flags[win->last] = 0;
    return win->last - win->start;
}

// Builds the ACK from the clear flags. The first missing block is written as a full sequence, each
// later one as a one-byte distance from it. With blocks 20 to 24 tracked and 20, 22 and 24
// received, it writes 21, then the byte 2 for block 23, a count of 2 and a length of
// VIOUDP_ACK_MIN + 1. seq and tc echo the block that caused the ACK.
int32_t vioudp_init_ack_multi(vioudp_win* win, vioudp_conn*, uint8_t* buf, uint32_t seq, uint32_t tc)
{
    vioudp_init_hdr(buf, VIOUDP_ACK, seq, tc);
    int32_t first = -1;
    uint8_t n = 0;
    for (int32_t i = win->start; i <= win->last; ++i) {
        if (win->flags[i])
            continue;
        if (first < 0) {
            first = i;
            udp_wr_u32(buf + 10, win->base + (uint32_t)(i - win->start));
        } else {
            buf[VIOUDP_ACK_MIN + n - 1] = (uint8_t)(i - first);
        }
        n += 1;
    }
    // Nothing is missing, so the block after the newest is named as the lowest one lacking. For a
    // complete message this equals the sender's end, which vioudp_adjust_send takes as the whole
    // message acknowledged.
    if (first < 0) {
        udp_wr_u32(buf + 10, newest(win) + 1);
        n = 1;
    }
    buf[9] = n;
    return VIOUDP_ACK_MIN + n - 1;
}

/* ---- Sender ---- */

void vioudp_send_init(vioudp_win* win, comm_port* port, uint32_t first, vioudp_send_ctl* ctl)
{
    vioudp_init_env(win, port, first);
    win->sending = 1;
    ctl->win = win;
    ctl->position = 0;
    ctl->state = VIOUDP_SEND_AHEAD;
    ctl->attempts = 0;
    ctl->done = 0;
    ctl->first = first;
    ctl->end = first;
    ctl->current = first;
    ctl->last_block = 0;
}

void vioudp_adjust_send_start(vioudp_conn* conn, vioudp_win* win, vioudp_send_ctl* ctl, uint32_t n)
{
    if (n == 0)
        return;
    if (n >= (uint32_t)(win->last - win->start) + 1) {
        vioudp_move_last_to_next(win);
        ctl->position = 0;
        ctl->state = VIOUDP_SEND_EMPTY;
    } else {
        vioudp_move_start_by_offset(win, n);
        ctl->position = ctl->position > (int32_t)n ? ctl->position - (int32_t)n : 0;
    }
    // Keeps room for a full window behind start. With a window of 32 and 128 slots, start 95 may
    // stay, since its window ends at slot 126, while start 96 is moved back to slot 0.
    if (win->start + win_size(conn) > VIOUDP_WIN_SLOTS - 1)
        vioudp_move_start(win);
}

// Applies one ACK to the window: 2 when the peer has the whole message, 1 when the sender should
// choose its next block, 0 when the present wait goes on. The lowest missing block acknowledges
// all before it, seq just its own block. With base 10, newest 14 and an ACK for 13 that lacks 12,
// the window slides by 2 to base 12 and the flag of 13 is set.
int32_t vioudp_adjust_send(vioudp_send_ctl* ctl, vioudp_conn* conn, const uint8_t* ack, uint32_t seq)
{
    vioudp_win* win = ctl->win;
    const uint32_t lowest = udp_rd_u32(ack + 10);
    const uint32_t n = ack[9];
    /* the peer cannot lack less than what was sent: an ACK past the newest
     * block sent (so also one claiming the whole message before its last
     * block went out) is not believed */
    if (lowest > newest(win) + 1 || lowest < ctl->first) {
        vioudp_print(conn->trace_fd, "#ACK, seq: %u, lost: %u => beyond: %u\n", seq, lowest, newest(win));
        return 0;
    }
    if (win->base < lowest) {
        if (lowest == ctl->end)
            return 2;
        vioudp_adjust_send_start(conn, win, ctl, lowest - win->base);
        if (ctl->state == VIOUDP_SEND_EMPTY)
            return 1;
    }
    if (seq >= win->base && seq <= newest(win))
        win->flags[win->start + (seq - win->base)] = 1;
    if (n >= 2) {
        vioudp_print(conn->trace_fd, "LOST_CNT: %d, LOST_ARR: %u, ", (int)n, lowest);
        for (uint32_t i = 0; i + 1 < n; ++i)
            vioudp_print(conn->trace_fd, i + 2 < n ? " %u," : " %u\n\n", lowest + ack[VIOUDP_ACK_MIN + i]);
    }
    uint32_t k = 0;
    while (win->start + k <= win->last && win->flags[win->start + k])
        k += 1;
    if (k > 0)
        vioudp_adjust_send_start(conn, win, ctl, k);
    if (ctl->state == VIOUDP_SEND_EMPTY)
        return 1;
    // The awaited block is settled when the window has passed it or its own flag is set. If the
    // last block is acknowledged while older ones are missing, vioudp_adjust_send_mode then turns
    // to the oldest.
    if (ctl->state == VIOUDP_SEND_WAIT) {
        if (ctl->current < win->base)
            return 1;
        uint32_t d = ctl->current - win->base;
        if (d <= (uint32_t)(win->last - win->start) && win->flags[win->start + d])
            return 1;
    }
    return 0;
}

// Chooses the block to send next and whether to wait after it. An empty window takes its new base:
// with end 50, base 48 is sent ahead, base 49 is the last block and is waited for, and base 50
// means the message is done. Otherwise a window with room gets one more block, and a full one goes
// back to its oldest.
void vioudp_adjust_send_mode(vioudp_send_ctl* ctl, vioudp_conn* conn)
{
    vioudp_win* win = ctl->win;
    if (ctl->state == VIOUDP_SEND_EMPTY) {
        ctl->current = win->base;
        if (win->base + 1 < ctl->end) {
            ctl->state = VIOUDP_SEND_AHEAD;
        } else if (win->base + 1 == ctl->end) {
            ctl->last_block = 1;
            ctl->state = VIOUDP_SEND_WAIT;
        } else {
            ctl->done = 1;
        }
        return;
    }
    /* a full window, or the last block already tracked: wait for the oldest
     * (never track a block past the message) */
    if ((uint32_t)(win->last - win->start) >= win_size(conn) - 1 || ctl->last_block != 0 ||
        newest(win) + 1 >= ctl->end) {
        ctl->state = VIOUDP_SEND_WAIT;
        ctl->position = 0;
        ctl->current = win->base;
        return;
    }
    ctl->position = vioudp_send_end_move_next(win);
    if (win->base + (uint32_t)ctl->position + 1 == ctl->end) {
        ctl->state = VIOUDP_SEND_WAIT;
        ctl->last_block = 1;
    } else {
        ctl->state = VIOUDP_SEND_AHEAD;
    }
    ctl->current = win->base + (uint32_t)ctl->position;
}

// Judges one datagram that arrived while sending. The two ends share one counter, so a DATA,
// DETECT or RESET packet numbered from end on shows that the peer has the whole message, even if
// the final ACK was lost.
int32_t vioudp_ack_send(vioudp_send_ctl* ctl, const uint8_t* pkt, int32_t len)
{
    comm_port* port = ctl->win->port;
    vioudp_conn* c = conn_of(ctl->win);
    if (len < VIOUDP_CTL_LEN)
        return VIOUDP_ACK_IGNORE;
    const uint8_t type = pkt[0];
    const uint32_t seq = vioudp_hdr_get_seq(pkt);
    switch (type) {
    case VIOUDP_DISCONN:
        vioudp_print(c->trace_fd, "#DISCONN, seq: %u\n", seq);
        return VIOUDP_ACK_FAIL;
    case VIOUDP_DATA:
        // The first block seen of the peer's next message need not be its first one, so its place
        // is counted from end. The length of that message is not known yet, hence the 0.
        if (seq >= ctl->end && seq - ctl->end < VIOUDP_MSG_BLOCKS && len <= VIOUDP_PKT_MAX &&
            rvi::comm::udp_block_ok(c, pkt, len, 0, (seq - ctl->end) * VIOUDP_PAYLOAD)) {
            vioudp_print(c->trace_fd, "OVER=>#DATA, seq: %u\n\n", seq);
            memcpy(c->saved, pkt, (size_t)len);
            c->saved_len = len;
            return VIOUDP_ACK_DONE;
        }
        vioudp_print(c->trace_fd, "#DATA, seq: %u => need_min_seq: %u\n", seq, ctl->end);
        return VIOUDP_ACK_IGNORE;
    case VIOUDP_ACK:
        if (seq >= ctl->first && seq < ctl->end && ack_ok(pkt, len)) {
            vioudp_print(c->trace_fd, "#ACK, seq: %u\n", seq);
            rtt_stop(&c->rtt, vioudp_hdr_get_tc(pkt));
            return vioudp_adjust_send(ctl, c, pkt, seq);
        }
        vioudp_print(c->trace_fd, "#ACK, seq: %u => need_seq:(%u, %u)\n", seq, ctl->first, ctl->end);
        return VIOUDP_ACK_IGNORE;
    case VIOUDP_DETECT:
        if (seq == ctl->end) {
            vioudp_print(c->trace_fd, "OVER=>#DETECT, seq: %u\n\n", seq);
            return vioudp_resp_detect(port, seq, vioudp_hdr_get_tc(pkt)) ? VIOUDP_ACK_DONE : VIOUDP_ACK_FAIL;
        }
        vioudp_print(c->trace_fd, "#DETECT, seq: %u => need_seq: %u\n", seq, ctl->end);
        return VIOUDP_ACK_IGNORE;
    case VIOUDP_RESET:
        if (seq == ctl->end) {
            vioudp_print(c->trace_fd, "OVER=>#RESET, seq: %u\n\n", seq);
            memcpy(c->saved, pkt, VIOUDP_CTL_LEN);
            c->saved_len = VIOUDP_CTL_LEN;
            return VIOUDP_ACK_DONE;
        }
        vioudp_print(c->trace_fd, "#RESET, seq: %u => need_seq: %u\n", seq, ctl->end);
        return VIOUDP_ACK_IGNORE;
    default:
        return VIOUDP_ACK_IGNORE;
    }
}

} // extern "C"

namespace {

/* vioudp_ack_send, with done set on the message's end and the error on the
 * port on a failure. */
int32_t judge(vioudp_send_ctl* ctl, const uint8_t* buf, int32_t n)
{
    int32_t a = vioudp_ack_send(ctl, buf, n);
    if (a == VIOUDP_ACK_DONE)
        ctl->done = 1;
    else if (a == VIOUDP_ACK_FAIL)
        UDP_ERR(ctl->win->port, VIOUDP_ERR_GONE);
    return a;
}

} // namespace

extern "C" {

// Picks up what has already arrived without waiting, so that ACKs open the window while blocks
// still go out. It stops at the first ACK that makes progress or when the poll delivers no packet,
// then chooses the next block. A result of 1 also covers a finished message, which the caller
// tells by done.
int32_t vioudp_send_nowait(vioudp_send_ctl* ctl, vioudp_conn* conn, uint8_t* buf)
{
    comm_port* port = ctl->win->port;
    for (;;) {
        int32_t n = 0;
        int32_t r = vioudp_do_poll(&port->vio, 0, 0, buf, &n);
        if (r == -2)
            return UDP_ERR(port, 0);
        if (r == 1)
            break;
        if (r == -1) {
            if (!vioudp_err_need_retry(conn, ctl->attempts, VIOUDP_NO_TICK))
                return UDP_ERR(port, 0);
            ctl->attempts += 1;
            break;
        }
        ctl->attempts = 0;
        int32_t a = judge(ctl, buf, n);
        if (a == VIOUDP_ACK_DONE || a == VIOUDP_ACK_FAIL)
            return a == VIOUDP_ACK_DONE ? 1 : 0;
        if (a == VIOUDP_ACK_PROGRESS)
            break;
    }
    vioudp_adjust_send_mode(ctl, conn);
    return 1;
}

// Waits for an answer to the block just sent. A wait that ends in retry returns 1 with current
// unchanged, which makes vioudp_send_multi send the same block again. Ignored packets keep the
// loop going with the same w and t0, so they do not start a new wait.
int32_t vioudp_send_wait(vioudp_send_ctl* ctl, vioudp_conn* conn, uint8_t* buf)
{
    comm_port* port = ctl->win->port;
    const int32_t w = rtt_start(&conn->rtt);
    const uint32_t t0 = zv_get_tick_count();
    int32_t tries = ctl->attempts;
    for (;;) {
        int32_t n = 0;
        Wait r = rvi::comm::wait_pkt(port, conn, w, t0, buf, &n, &tries, VIOUDP_NO_TICK);
        // attempts is stored in 8 bits: without the cap a count of 256 would become 0 and look
        // like a fresh start.
        ctl->attempts = (uint8_t)(tries > 255 ? 255 : tries);
        if (r == Wait::failed)
            return 0;
        if (r == Wait::retry)
            return 1;
        ctl->attempts = 0;
        tries = 0;
        int32_t a = judge(ctl, buf, n);
        if (a == VIOUDP_ACK_DONE || a == VIOUDP_ACK_FAIL)
            return a == VIOUDP_ACK_DONE ? 1 : 0;
        if (a == VIOUDP_ACK_PROGRESS) {
            vioudp_adjust_send_mode(ctl, conn);
            return 1;
        }
    }
}

// Starts the counter over before a message that would pass VIOUDP_SEQ_LIMIT. The RESET carries the
// old counter and is repeated until the peer confirms that same number. Only then are counter and
// window set to 0, so a failed exchange leaves the old numbering in place at this end.
int32_t vioudp_req_reset_seq(vioudp_send_ctl* ctl, vioudp_conn* conn, uint32_t blocks)
{
    comm_port* port = ctl->win->port;
    uint8_t pkt[VIOUDP_CTL_LEN];
    uint8_t in[VIOUDP_PKT_MAX];
    int32_t tries = 0;
    for (;;) {
        vioudp_init_hdr(pkt, VIOUDP_RESET, conn->seq, 0);
        vioudp_print(conn->trace_fd, "#RESET, seq: %u\n", conn->seq);
        if (!rvi::comm::send_pkt(port, pkt, VIOUDP_CTL_LEN))
            return 0;
        const int32_t w = rtt_start(&conn->rtt);
        const uint32_t t0 = zv_get_tick_count();
        for (;;) {
            int32_t n = 0;
            Wait r = rvi::comm::wait_pkt(port, conn, w, t0, in, &n, &tries, VIOUDP_NO_TICK);
            if (r == Wait::failed)
                return 0;
            if (r == Wait::retry)
                break;
            if (in[0] == VIOUDP_DISCONN) {
                vioudp_print(conn->trace_fd, "#DISCONN, seq: %u\n",
                             n >= VIOUDP_CTL_LEN ? vioudp_hdr_get_seq(in) : 0);
                return UDP_ERR(port, VIOUDP_ERR_GONE);
            }
            if (in[0] == VIOUDP_ACK_RESET && n >= VIOUDP_CTL_LEN && vioudp_hdr_get_seq(in) == conn->seq) {
                conn->seq = 0;
                ctl->win->base = 0;
                ctl->first = 0;
                ctl->current = 0;
                ctl->end = blocks;
                return 1;
            }
            vioudp_print(conn->trace_fd, "need #ACK_RESET => %s\n", vioudp_get_msg_type(in[0]));
            tries = 0;
        }
    }
}

// Sends one message and returns 1 once the peer is known to have it, or at once when send_begin
// returns 0. The loop sends the block in ctl.current, and vioudp_send_nowait or vioudp_send_wait
// reads the answers and picks the next. A window that fills leads back to its oldest block, which
// is sent once more and then waited for.
int32_t vioudp_send_multi(comm_port* port, const uint8_t* data, uint32_t len)
{
    if (port == nullptr || port->vio.udp == nullptr)
        return 0;
    vioudp_conn* c = static_cast<vioudp_conn*>(port->vio.udp);
    int32_t go = rvi::comm::send_begin(port, __func__, len);
    if (go <= 0)
        return go == 0 ? 1 : 0;
    if (data == nullptr)
        return UDP_ERR(port, CR_UNKNOWN_ERROR);

    vioudp_win win;
    vioudp_send_ctl ctl;
    vioudp_send_init(&win, port, c->seq, &ctl);
    const uint32_t n = blocks_of(len);
    if ((uint64_t)c->seq + n <= VIOUDP_SEQ_LIMIT) {
        ctl.end = c->seq + n;
    } else if (!vioudp_req_reset_seq(&ctl, c, n)) {
        return 0;
    }
    rvi::comm::send_packet out(len);
    uint8_t* const pkt = out.bytes;
    uint8_t in[VIOUDP_PKT_MAX];
    vioudp_hdr_set_type(pkt, VIOUDP_DATA);
    vioudp_hdr_set_len(pkt, len);
    if (n == 1) {
        ctl.state = VIOUDP_SEND_WAIT;
        ctl.last_block = 1; /* the only block is the last */
    } else
        vioudp_hdr_set_tc(pkt, zv_get_tick_count());

    while (ctl.current < ctl.end && !ctl.done) {
        const uint32_t cur = ctl.current;
        const uint32_t off = (cur - ctl.first) * VIOUDP_PAYLOAD;
        const uint32_t chunk = len - off < VIOUDP_PAYLOAD ? len - off : VIOUDP_PAYLOAD;
        const int32_t plen = vioudp_init_send(pkt, cur, data + off, chunk);
        for (;;) {
            // A block that will be waited for is stamped before each sending, repeats included, so
            // that the time its ACK echoes is that of the copy it answers.
            if (ctl.state == VIOUDP_SEND_WAIT)
                vioudp_hdr_set_tc(pkt, zv_get_tick_count());
            vioudp_print(c->trace_fd, "#DATA, seq: %u\n", cur);
            if (!rvi::comm::send_pkt(port, pkt, plen))
                return 0;
            if (ctl.state == VIOUDP_SEND_AHEAD) {
                vioudp_print(c->trace_fd, "NOWAIT: seq: %u\n", cur);
                if (!vioudp_send_nowait(&ctl, c, in))
                    return 0;
                if (ctl.done)
                    break;
                if (ctl.last_block == 1) {
                    ctl.last_block = 2;
                    break;
                }
                if (ctl.state == VIOUDP_SEND_AHEAD)
                    break;
            } else {
                vioudp_print(c->trace_fd, "WAIT: seq: %u\n", cur);
                if (!vioudp_send_wait(&ctl, c, in))
                    return 0;
                if (ctl.done)
                    break;
            }
            if (ctl.current != cur) {
                if (ctl.last_block == 1)
                    ctl.last_block = 2;
                break;
            }
        }
    }
    // The counter may pass the message only when the peer has all of it, shown by done or by a
    // window that has moved up to end.
    if (!ctl.done && win.base < ctl.end)
        return UDP_ERR(port, CR_UNKNOWN_ERROR);
    c->seq = ctl.end;
    return 1;
}

/* ---- Receiver ---- */

int32_t vioudp_adjust_recv(vioudp_win* win, vioudp_conn*, uint8_t* reasm, uint32_t size, const uint8_t* pkt,
                           int32_t len, uint32_t seq)
{
    const uint32_t d = seq - win->base; /* below 128: checked by the caller */
    // A slot past the end means the window must first move back to slot 0. With start 100 and d 40
    // the slot would be 140; after the move it is 40.
    uint32_t idx = d + win->start;
    if (idx >= VIOUDP_WIN_SLOTS) {
        vioudp_move_start(win);
        idx = d;
    }
    if (idx > win->last) {
        // Marks the blocks skipped between the old newest and this one as missing. Slots beyond
        // last may hold flags from earlier use, so without this a block that never came could pass
        // for received.
        memset(win->flags + win->last + 1, 0, idx - win->last);
        win->last = (uint8_t)idx;
    }
    if (win->flags[idx])
        return 0;
    const uint32_t payload = (uint32_t)len - VIOUDP_HDR_LEN;
    if ((uint64_t)d * VIOUDP_PAYLOAD + payload > size)
        return 0;
    win->flags[idx] = 1;
    // reasm is indexed from base, not from the slot: it begins with block base wherever start
    // stands.
    memcpy(reasm + (size_t)d * VIOUDP_PAYLOAD, pkt + VIOUDP_HDR_LEN, payload);
    return 1;
}

int32_t vioudp_flush_msg(vioudp_win* win, vioudp_conn* conn, uint8_t* reasm, uint8_t* dest, uint32_t msg_len,
                         uint32_t* copied)
{
    // Counts the blocks that arrived without a gap from base on. They go to dest when they finish
    // the message or fill a window; until then they stay in reasm. With a window of 32, 31 gapless
    // blocks are kept and the 32nd causes the copy.
    uint32_t k = 0;
    while (win->start + k <= win->last && win->flags[win->start + k])
        k += 1;
    const uint64_t reach = (uint64_t)*copied + (uint64_t)k * VIOUDP_PAYLOAD;
    if (reach >= msg_len) {
        memcpy(dest + *copied, reasm, msg_len - *copied);
        *copied = msg_len;
        return 1;
    }
    if (k < win_size(conn))
        return 0;
    memcpy(dest + *copied, reasm, (size_t)k * VIOUDP_PAYLOAD);
    *copied += k * VIOUDP_PAYLOAD;
    vioudp_print(conn->trace_fd, "FLUSH: %d\n", (int)k);
    const uint32_t tracked = (uint32_t)(win->last - win->start) + 1;
    if (k == tracked) {
        vioudp_move_last_to_next(win);
    } else {
        memmove(reasm, reasm + (size_t)k * VIOUDP_PAYLOAD, (size_t)(tracked - k) * VIOUDP_PAYLOAD);
        vioudp_move_start_by_offset(win, k);
    }
    return 0;
}

void vioudp_resp_reset_seq(vioudp_win* win, vioudp_conn* conn, uint32_t seq, uint8_t* buf, int32_t* len)
{
    *len = vioudp_init_hdr(buf, VIOUDP_ACK_RESET, seq, 0);
    vioudp_print(conn->trace_fd, "#ACK_RESET, seq: %u\n", seq);
    conn->seq = 0;
    vioudp_init_env(win, win->port, 0);
}

} // extern "C"

namespace {

/* The receive of one message, shared by the saved packet and the wait. */
struct Recv {
    Recv(void* e, comm_port* p, vioudp_conn* cc, const vioudp_win& w, uint8_t* ra, uint8_t** b, uint32_t bs)
        : env(e), port(p), c(cc), win(w), reasm(ra), buf(b), buf_size(bs), caller_buf(*b)
    {
    }
    void* env;
    comm_port* port;
    vioudp_conn* c;
    vioudp_win win;
    uint8_t* reasm;
    uint8_t** buf;
    uint32_t buf_size;
    // The buffer as the caller handed it over; a different *buf means that one was allocated and
    // must be given back on failure.
    uint8_t* const caller_buf;
    uint32_t total = 0; /* 0: not known yet */
    uint32_t copied = 0;
    uint8_t pending[VIOUDP_ACK_MAX]{};
    int32_t pending_len = 0;
    bool pending_reset = false;

    /* A DATA block within the limits: at or after the window's base, within
     * its 128 blocks, within the longest message, and shaped for its place
     * in the message. */
    bool block_ok(const uint8_t* pkt, int32_t n)
    {
        if (n < VIOUDP_CTL_LEN || n > VIOUDP_PKT_MAX)
            return false;
        const uint32_t seq = vioudp_hdr_get_seq(pkt);
        if (seq < win.base || seq - win.base >= VIOUDP_WIN_SLOTS || seq - c->seq >= VIOUDP_MSG_BLOCKS)
            return false;
        return rvi::comm::udp_block_ok(c, pkt, n, total, (seq - c->seq) * VIOUDP_PAYLOAD);
    }

    /* Stores a block that passed block_ok: -1 failure, 0 stored or a
     * duplicate, 1 the message is complete. */
    int32_t take(const uint8_t* pkt, int32_t n, bool* fresh)
    {
        const uint32_t seq = vioudp_hdr_get_seq(pkt);
        if (total == 0) {
            total = vioudp_hdr_get_len(pkt);
            if (!vioudp_alloc_recvbuf(env, port, buf, buf_size, total))
                return -1;
        }
        *fresh = vioudp_adjust_recv(&win, c, reasm, VIOUDP_REASM_LEN, pkt, n, seq) == 1;
        // A duplicate leaves pending as it is, so the receive loop sends the last ACK again, which
        // helps a sender that missed it.
        if (!*fresh)
            return 0;
        pending_len = vioudp_init_ack_multi(&win, c, pending, seq, vioudp_hdr_get_tc(pkt));
        pending_reset = false;
        return vioudp_flush_msg(&win, c, reasm, *buf, total, &copied);
    }

    void answer_reset(uint32_t seq)
    {
        vioudp_resp_reset_seq(&win, c, seq, pending, &pending_len);
        pending_reset = true;
    }

    // The final ACK goes out before the counter moves: if sending fails, c->seq still names the
    // start of this message. The step is the same number of blocks that the sender adds.
    int32_t complete(uint32_t* len)
    {
        if (!rvi::comm::send_pkt(port, pending, pending_len))
            return 0;
        *len = total;
        c->seq += blocks_of(total);
        vioudp_add_detect(&port->vio);
        return 1;
    }

    /* A block that passed block_ok, to the end of the message: 1 the
     * message is complete (and acknowledged), -1 failure (buffer given
     * back), 0 go on. */
    int32_t step(const uint8_t* pkt, int32_t n, uint32_t* len)
    {
        bool fresh = false;
        int32_t done = take(pkt, n, &fresh);
        if (done == 1 && complete(len))
            return 1;
        if (done != 0) {
            fail();
            return -1;
        }
        return 0;
    }

    int32_t fail()
    {
        if (*buf != caller_buf) { /* the caller keeps its own buffer */
            mem_free(env, *buf);
            *buf = caller_buf;
        }
        return 0;
    }
};

} // namespace

extern "C" {

// Takes the saved packet without reading from the network. It builds the ACK and hands it back
// with the changed window, but neither sends it nor advances the counter. The packet is used up
// even when it is refused.
int32_t vioudp_recv_first(void* env, vioudp_win* win, uint8_t* reasm, uint32_t size, uint8_t** buf,
                          uint32_t buf_size, uint8_t* ack, int32_t* ack_len, uint32_t* msg_len)
{
    /* the saved packet as the first block: -1 failure, 0 stored, 1 complete,
     * 2 dropped */
    comm_port* port = win->port;
    vioudp_conn* c = conn_of(win);
    Recv r(env, port, c, *win, reasm, buf, buf_size);
    const uint8_t* pkt = c->saved;
    const int32_t n = c->saved_len;
    c->saved_len = 0;
    if (size < VIOUDP_REASM_LEN || !r.block_ok(pkt, n))
        return 2;
    bool fresh = false;
    int32_t done = r.take(pkt, n, &fresh);
    *win = r.win;
    *msg_len = r.total;
    memcpy(ack, r.pending, (size_t)r.pending_len);
    *ack_len = r.pending_len;
    return done;
}

// Receives one message. A saved packet is used first; then each round of the outer loop sends the
// pending answer, if any, and the inner loop reads packets until a block is taken or the wait has
// to be repeated. c->seq names the first block of the message until complete moves it.
int32_t vioudp_recv_multi(void* env, comm_port* port, uint32_t* len, uint8_t** buf, uint32_t size)
{
    if (port == nullptr || port->vio.udp == nullptr || len == nullptr || buf == nullptr)
        return 0;
    vioudp_conn* c = static_cast<vioudp_conn*>(port->vio.udp);
    if (!rvi::comm::take_over(port))
        return 0;
    vioudp_logfile_flush(c, 0);
    vioudp_print(c->trace_fd, "\n%s\n##############start_seq: %u##############\n", __func__, c->seq);

    uint8_t reasm[VIOUDP_REASM_LEN];
    vioudp_win win;
    vioudp_init_env(&win, port, c->seq);
    Recv r(env, port, c, win, reasm, buf, size);
    uint8_t pkt[VIOUDP_PKT_MAX];
    int32_t n = 0;
    uint32_t ref = VIOUDP_NO_TICK;
    int32_t tries = 0;

    if (c->saved_len > 0) {
        n = c->saved_len;
        memcpy(pkt, c->saved, (size_t)n);
        c->saved_len = 0;
        if (pkt[0] == VIOUDP_RESET && n >= VIOUDP_CTL_LEN) {
            r.answer_reset(vioudp_hdr_get_seq(pkt));
        } else if (pkt[0] == VIOUDP_DATA && r.block_ok(pkt, n)) {
            int32_t done = r.step(pkt, n, len);
            if (done != 0)
                return done > 0 ? 1 : 0;
        }
    }

    uint32_t t0 = zv_get_tick_count();
    bool repeated = false;
    for (;;) {
        if (r.pending_len > 0 && !rvi::comm::send_pkt(port, r.pending, r.pending_len))
            return r.fail();
        const int32_t w = rtt_start(&c->rtt);
        const uint32_t tw = zv_get_tick_count();
        bool next_cycle = false;
        while (!next_cycle) {
            Wait got = rvi::comm::wait_pkt(port, c, w, tw, pkt, &n, &tries, ref);
            if (got == Wait::failed)
                return r.fail();
            if (got == Wait::retry) {
                repeated = true; /* the ACK goes again; no sample from the next block */
                break;
            }
            const uint8_t type = pkt[0];
            const uint32_t seq = n >= VIOUDP_CTL_LEN ? vioudp_hdr_get_seq(pkt) : 0;
            if (type == VIOUDP_DISCONN) {
                vioudp_print(c->trace_fd, "#DISCONN, seq: %u\n", seq);
                UDP_ERR(port, VIOUDP_ERR_GONE);
                return r.fail();
            }
            if (type == VIOUDP_DETECT && n >= VIOUDP_CTL_LEN) {
                if (seq == c->seq && r.total == 0) {
                    if (!vioudp_resp_detect(port, seq, vioudp_hdr_get_tc(pkt)))
                        return r.fail();
                    ref = zv_get_tick_count();
                } else {
                    vioudp_print(c->trace_fd, "#DETECT, seq: %u => need_seq: %u\n", seq, c->seq);
                }
                continue;
            }
            if (type == VIOUDP_RESET && n >= VIOUDP_CTL_LEN) {
                /* only before any block of the message: a RESET never
                 * moves a window that holds blocks */
                if (seq == c->seq && r.total == 0) {
                    r.answer_reset(seq);
                    if (!rvi::comm::send_pkt(port, r.pending, r.pending_len))
                        return r.fail();
                } else {
                    vioudp_print(c->trace_fd, "#RESET, seq: %u => need_seq: %u\n", seq, c->seq);
                    // The peer repeats its RESET when the answer was lost. With a counter of 900,
                    // the first RESET 900 set c->seq to 0, so the repeat no longer matches and
                    // comes here, where the stored ACK_RESET is sent again. Once a block has been
                    // stored, pending_reset is false and a RESET gets no answer.
                    if (r.pending_reset && !rvi::comm::send_pkt(port, r.pending, r.pending_len))
                        return r.fail();
                }
                continue;
            }
            if (type == VIOUDP_DATA && r.block_ok(pkt, n)) {
                vioudp_print(c->trace_fd, "#DATA, seq: %u\n", seq);
                if (r.total == 0)
                    ref = VIOUDP_NO_TICK;
                int32_t done = r.step(pkt, n, len);
                if (done != 0)
                    return done > 0 ? 1 : 0;
                // t0 is the time the previous block was handled. After a repeated ACK it is
                // unknown which copy brought this block, so the sample would mislead.
                if (!repeated)
                    rtt_stop(&c->rtt, t0);
                tries = 0;
                t0 = zv_get_tick_count();
                repeated = false;
                next_cycle = true;
                continue;
            }
            // A refused block, for example one below base that was already passed on, gets no
            // answer of its own; the pending ACK goes out again when the wait is repeated.
            if (type == VIOUDP_DATA)
                vioudp_print(c->trace_fd, "#DATA, seq: %u => need_min_seq: %u\n", seq, r.win.base);
            else
                vioudp_print(c->trace_fd, "need #DATA => %s\n", vioudp_get_msg_type(type));
        }
    }
}

} // extern "C"
