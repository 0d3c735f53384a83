/* Message frames: compression, encryption with digest, check byte or CRC
 * trailer on the way out; the same steps in reverse on the way in. */
#include "comm/comm_msg.h"

#include "comm/comm_ipc.h"
#include "comm/comm_rdma.h"
#include "comm/comm_stream.h"
#include "comm/viosocket.h"
#include "comm/vioudp.h"
#include "cpr/cpr.h"
#include "errlog/elog.h"
#include "mem/mem2_pool.h"
#include "util/aq_print.h"
#include "util/crc.h"
#include "util/path.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

/* Every session key of a port fits a kept cipher. */
static_assert(COMM_KEY_AREA_LEN <= CYT_KEPT_KEY_MAX, "a port's key area is longer than a kept cipher's key");

namespace {

/* The kept-cipher calls that go with the installed one-call pair, or null. */
const rvi::comm::msg_cipher_kept_ops* kept_for(const rvi::comm::msg_cipher_ops* ops)
{
    const rvi::comm::msg_cipher_kept_ops* k = rvi::crypto::frame_cipher_kept();
    return k != nullptr && k->base == ops ? k : nullptr;
}

inline uint32_t rd_u32(const uint8_t* p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
inline void wr_u32(uint8_t* p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}
inline uint16_t rd_u16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }

bool is_stream_type(vio_type t)
{
    return t == VIO_TYPE_TCP || t == VIO_TYPE_SSL || t == VIO_TYPE_RDMA || t == VIO_TYPE_UNIX_SOCKET ||
           t == VIO_TYPE_GMSSL;
}

/* The transport type of a port.  A reliable-UDP port is told by the type
 * its vio was reset for: the detect thread may mark an idle one closed at
 * any time, and the transport itself checks that after taking the
 * connection back from the thread. */
vio_type port_type(const comm_port* port)
{
    return port->vio.type2 == VIO_TYPE_UDP ? VIO_TYPE_UDP : port->vio.type;
}

/* One frame from the port's transport (stream or local IPC): 1 or 0. */
int32_t transport_recv(void* env, rt_memobj* mo, comm_port* port, uint32_t* got, uint8_t** buf,
                       uint32_t capacity)
{
    if (port->vio.type == VIO_TYPE_IPC)
        return comm_ipc_msg_recv(env, mo, port, got, buf, capacity);
    return comm_inet_msg_recv(env, mo, port, got, buf, capacity, MSG_HEAD_BODY_LEN_OFF, MSG_HEAD_LEN);
}

/* Digest bytes that follow the cipher text: none without a digest. */
int64_t digest_bytes(const comm_port* port)
{
    return port->digest_id != -1 ? (int64_t)port->digest_len : 0;
}

/* The session key, or the key-exchange engine's session handle itself. */
void session_key(comm_port* port, const uint8_t** key, uint32_t* key_len)
{
    if (port->engine_session != nullptr) {
        *key = static_cast<const uint8_t*>(port->engine_session);
        *key_len = 8;
    } else {
        *key = port->session_key;
        *key_len = COMM_SESSION_KEY_LEN;
    }
}

void release_if_large(void* env, uint8_t** buf, uint32_t* cap)
{
    if (*cap > COMM_MSG_BUF_KEEP) {
        mem_free(env, *buf);
        *buf = nullptr;
        *cap = 0;
    }
}

/* A frame that decompresses beyond the block in hand and beyond what a
 * work buffer may keep: the stream goes straight into the caller's new
 * block instead of through a work buffer and a second copy.  The work
 * buffer ends as a receive leaves a large one: released. */
int32_t uncpr_into_new_block(void* env, comm_port* port, uint32_t* len, uint8_t** buf, uint8_t* caller_buf,
                             uint32_t plain)
{
    uint8_t* f = *buf;
    const uint32_t flen = *len;
    auto* nb = static_cast<uint8_t*>(mem_malloc_ex(env, plain + MSG_HEAD_LEN, __FILE__, __LINE__));
    if (nb == nullptr) {
        elog_report_ex(ELOG_WARNING, "msg uncompress buf alloc failed!\n");
        return COMM_MSG_ERR_UNCPR;
    }
    uint32_t out = plain;
    int32_t r = port->cpr_algo == COMM_CPR_ZLIB
                    ? cpr_zkeep_uncompress(&port->zkeep, nb + MSG_HEAD_LEN, &out, f + 68, flen - 68)
                    : cpr_snpy_uncompress(f + 68, flen - 68, nb + MSG_HEAD_LEN, &out);
    if (r != 0 || out != plain) {
        mem_free(env, nb);
        aq_fprintf_inner(stdout, "msg uncompress fail!\n");
        elog_report_ex(ELOG_WARNING, "msg uncompress failed!\n");
        return COMM_MSG_ERR_UNCPR;
    }
    memcpy(nb, f, MSG_HEAD_LEN);
    if (f != caller_buf)
        mem_free(env, f);
    *buf = nb;
    wr_u32(nb + MSG_HEAD_BODY_LEN_OFF, plain);
    *len = plain + MSG_HEAD_LEN;
    mem_free(env, port->cpr_buf);
    port->cpr_buf = nullptr;
    port->cpr_buf_cap = 0;
    return 0;
}

const char* peer_text(const comm_port* port)
{
    if (port->proxy_state == COMM_PROXY_DONE && port->proxy_text != nullptr && port->proxy_text[0] != '\0')
        return port->proxy_text;
    return port->vio.peer_text;
}

/* Creates name in dir_fd, never through a link, owner-only; -1 on failure. */
int create_private(int dir_fd, const char* name)
{
    int fd = openat(dir_fd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fchmod(fd, 0600) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool write_all(int fd, const uint8_t* p, uint32_t n) { return rvi::util::write_all(fd, p, n); }

/* Whether a frame goes as its pieces lie: only where the frame layer adds nothing but the
 * header's check byte, worked out from the header alone (the body-sum commands read the body),
 * on a plain socket that takes a vectored write. */
inline bool takes_pieces(void* env, comm_port* port, const uint8_t* head, uint32_t len)
{
    const vio_type type = port_type(port);
    const uint16_t cmd = rd_u16(head + MSG_HEAD_CMD_OFF);
    return (type == VIO_TYPE_TCP || type == VIO_TYPE_UNIX_SOCKET) && port->vio.ops.send == viosocket_send &&
           port->cipher_id == -1 && port->crc_mode != COMM_CRC_MODE_TRAILER && !comm_msg_try_cpr(env, port, len) &&
           (cmd < COMM_MSG_SUM_CMD_FIRST || cmd > COMM_MSG_SUM_CMD_LAST);
}

__attribute__((noinline, cold)) int32_t report_bad_check(comm_port* port, uint8_t* f, uint32_t flen,
                                                         bool trailer)
{
    char peer[VIO_PEER_TEXT_LEN + 16];
    snprintf(peer, sizeof peer, "%s:%d", peer_text(port), (int)port->port_num);
    elog_report_ex(ELOG_ERROR, "comm msg recv msg crc check(%d) failed! client_ip: %s\n", trailer ? 1 : 0,
                   peer);
    comm_msg_dump(f, flen);
    return COMM_MSG_ERR_CHECK;
}

/* left bytes where a frame starts; announced: what its header says it holds (left: the header
 * itself does not fit). */
__attribute__((noinline, cold)) int32_t report_truncated(uint32_t left, uint64_t announced)
{
    if (announced == left)
        elog_report_ex(ELOG_ERROR, "comm msg recv truncated msg! length %u\n", left);
    else
        elog_report_ex(ELOG_ERROR, "comm msg recv truncated msg! length %u, announced %u\n", left,
                       (unsigned)announced);
    return COMM_MSG_ERR_TRANS;
}

/* Whether a received frame of flen bytes arrived compressed. */
inline bool compressed(const comm_port* port, const uint8_t* f, uint32_t flen)
{
    if (port->vio.type != VIO_TYPE_IPC && port->cpr_mode == COMM_CPR_ALL)
        return flen > MSG_HEAD_LEN;
    if (port->cpr_mode == COMM_CPR_LARGE)
        return f[MSG_HEAD_CPR_FLAG_OFF] != 0;
    return false;
}

/* The frames of a receive checked (check byte or CRC trailer), each trailer's length taken off
 * its announced body; *count frames.  In line in the receive, whose one frame is checked on
 * every exchange; the report of a bad one is out of line. */
inline __attribute__((always_inline)) int32_t check_frames(comm_port* port, uint8_t* data, uint32_t got,
                                                           uint32_t* count)
{
    const bool trailer = port->vio.type != VIO_TYPE_IPC && port->crc_mode == COMM_CRC_MODE_TRAILER;
    uint32_t off = 0;
    *count = 0;
    while (off < got) {
        uint32_t left = got - off;
        uint8_t* f = data + off;
        if (left < MSG_HEAD_LEN)
            return report_truncated(left, left);
        uint32_t body = rd_u32(f + MSG_HEAD_BODY_LEN_OFF);
        if ((uint64_t)body + MSG_HEAD_LEN > left)
            return report_truncated(left, body + MSG_HEAD_LEN);
        uint32_t flen = body + MSG_HEAD_LEN;
        bool good;
        if (trailer) {
            /* a body too short to hold the trailer never passes */
            good =
                body >= COMM_MSG_TRAILER_LEN && utl_calc_crc32_general(f, body + 60) == rd_u32(f + body + 60);
        } else {
            good = comm_msg_check_byte(f, flen) == f[MSG_HEAD_CHECK_OFF];
        }
        if (!good)
            return report_bad_check(port, f, flen, trailer);
        if (trailer)
            wr_u32(f + MSG_HEAD_BODY_LEN_OFF, body - COMM_MSG_TRAILER_LEN);
        ++*count;
        off += flen;
    }
    return 0;
}

} // namespace

namespace rvi::comm {
void set_msg_cipher(const msg_cipher_ops* ops) { rvi::crypto::set_frame_cipher(ops); }
void set_msg_cipher_kept(const msg_cipher_kept_ops* ops) { rvi::crypto::set_frame_cipher_kept(ops); }
} // namespace rvi::comm

extern "C" {

uint8_t comm_msg_check_byte(const uint8_t* frame, uint32_t len)
{
    uint16_t cmd = rd_u16(frame + MSG_HEAD_CMD_OFF);
    uint8_t v = 0;
    if (cmd >= COMM_MSG_SUM_CMD_FIRST && cmd <= COMM_MSG_SUM_CMD_LAST) {
        for (uint32_t i = MSG_HEAD_LEN; i < len; ++i)
            v = (uint8_t)(v + frame[i]);
    } else {
        /* The XOR of bytes 0..18, a word at a time (set and checked on every frame): the two
         * 8-byte words folded to one byte, then the last three bytes. */
        static_assert(MSG_HEAD_CHECK_OFF == 19, "the check byte covers the 19 bytes before it");
        uint64_t a, b;
        memcpy(&a, frame, 8);
        memcpy(&b, frame + 8, 8);
        uint64_t x = a ^ b;
        x ^= x >> 32;
        x ^= x >> 16;
        x ^= x >> 8;
        v = (uint8_t)(x ^ frame[16] ^ frame[17] ^ frame[18]);
    }
    return v;
}

uint8_t* comm_alloc_msg_buf(void* env, uint8_t** buf, uint32_t* cap, uint32_t n)
{
    if (*buf != nullptr && *cap >= n + (uint64_t)COMM_MSG_TRAILER_LEN)
        return *buf;
    bool first = *buf == nullptr;
    if (*buf != nullptr)
        mem_free(env, *buf);
    *buf = nullptr;
    *cap = 0;
    if (n > COMM_MSG_MAX_LEN + 128u) /* nothing legitimate needs more than a whole frame */
        return nullptr;
    uint32_t room = (first && n < COMM_MSG_BUF_FIRST) ? COMM_MSG_BUF_FIRST : n;
    *buf = static_cast<uint8_t*>(mem_malloc_ex(env, room + COMM_MSG_TRAILER_LEN, __FILE__, __LINE__));
    *cap = *buf != nullptr ? room : 0;
    return *buf;
}

int32_t comm_msg_try_cpr(void* env, comm_port* port, uint32_t len)
{
    (void)env;
    if (port->vio.type == VIO_TYPE_IPC)
        return 0;
    if (port->cpr_mode == COMM_CPR_ALL)
        return len > MSG_HEAD_LEN ? 1 : 0;
    if (port->cpr_mode == COMM_CPR_LARGE)
        return (port->vio.is_local == 0 && len > COMM_MSG_CPR2_MIN) ? 1 : 0;
    return 0;
}

int32_t comm_msg_send_cpr_zip(void* env, comm_port* port, const uint8_t* frame, uint32_t len, uint32_t* clen)
{
    uint64_t room = (uint64_t)((double)len * 1.1) + 80;
    for (;;) {
        if (room > COMM_MSG_MAX_LEN)
            return COMM_MSG_ERR_CPR;
        if (comm_alloc_msg_buf(env, &port->cpr_buf, &port->cpr_buf_cap, (uint32_t)room + 68) == nullptr)
            return COMM_MSG_ERR_CPR;
        uint32_t n = (uint32_t)room;
        int32_t r = cpr_zkeep_compress(&port->zkeep, port->cpr_buf + 68, &n, frame + MSG_HEAD_LEN, len - MSG_HEAD_LEN);
        if (r == 0) {
            *clen = n;
            return 0;
        }
        if (r != CPR_OUT_TOO_SMALL)
            return COMM_MSG_ERR_CPR;
        uint64_t next = (uint64_t)((double)n * 1.1) + 80;
        room = next > room ? next : room * 2;
    }
}

int32_t comm_msg_send_cpr_snappy(void* env, comm_port* port, const uint8_t* frame, uint32_t len, uint32_t* clen)
{
    uint32_t room = cpr_snpy_max_compressed_length(len);
    if (room > COMM_MSG_MAX_LEN)
        return COMM_MSG_ERR_CPR;
    if (comm_alloc_msg_buf(env, &port->cpr_buf, &port->cpr_buf_cap, room + 68) == nullptr)
        return COMM_MSG_ERR_CPR;
    uint32_t n = room;
    if (cpr_snpy_compress(frame + MSG_HEAD_LEN, len - MSG_HEAD_LEN, port->cpr_buf + 68, &n) != 0)
        return COMM_MSG_ERR_CPR;
    *clen = n;
    return 0;
}

int32_t comm_msg_send_cpr(void* env, comm_port* port, const uint8_t* frame, uint32_t len, uint8_t** out,
                          uint32_t* out_len)
{
    uint32_t clen = 0;
    int32_t r;
    if (port->cpr_algo == COMM_CPR_ZLIB)
        r = comm_msg_send_cpr_zip(env, port, frame, len, &clen);
    else if (port->cpr_algo == COMM_CPR_SNAPPY)
        r = comm_msg_send_cpr_snappy(env, port, frame, len, &clen);
    else
        r = COMM_MSG_ERR_CPR;
    if (r < 0)
        return r;
    uint8_t* b = port->cpr_buf;
    memcpy(b, frame, MSG_HEAD_LEN);
    b[MSG_HEAD_CPR_FLAG_OFF] = 1;
    wr_u32(b + MSG_HEAD_BODY_LEN_OFF, clen + 4);
    wr_u32(b + MSG_HEAD_LEN, len - MSG_HEAD_LEN);
    *out = b;
    *out_len = clen + 68;
    return 0;
}

uint32_t comm_msg_set_crc(uint8_t* frame, uint32_t len)
{
    wr_u32(frame + MSG_HEAD_BODY_LEN_OFF, len - 60);
    wr_u32(frame + len, utl_calc_crc32_general(frame, len));
    return len + COMM_MSG_TRAILER_LEN;
}

int32_t comm_msg_send_low(void* env, comm_port* port, uint8_t* frame, uint32_t len, int32_t want_trailer)
{
    if (port == nullptr || frame == nullptr || len < MSG_HEAD_LEN || len > COMM_MSG_MAX_LEN)
        return COMM_MSG_ERR_TRANS;
    const vio_type type = port_type(port);
    const bool ipc = type == VIO_TYPE_IPC;
    uint8_t* cur = frame;
    uint32_t cur_len = len;

    /* 1-2: compression */
    if (comm_msg_try_cpr(env, port, len)) {
        int32_t r = comm_msg_send_cpr(env, port, frame, len, &cur, &cur_len);
        if (r < 0) {
            /* Only a compressor that failed falls back in mode 2: an algorithm
             * that is neither zlib nor snappy is a setting no peer agreed on,
             * and fails in every mode. */
            bool known = port->cpr_algo == COMM_CPR_ZLIB || port->cpr_algo == COMM_CPR_SNAPPY;
            if (port->cpr_mode == COMM_CPR_ALL || !known) {
                elog_try_report_zverr(COMM_MSG_ERR_CPR, __FILE__, __LINE__);
                return COMM_MSG_ERR_CPR;
            }
            frame[MSG_HEAD_CPR_FLAG_OFF] = 0;
        }
    } else {
        frame[MSG_HEAD_CPR_FLAG_OFF] = 0;
    }

    /* 3: encryption with the digest of the plain body */
    if (port->cipher_id != -1 && !ipc && cur_len > MSG_HEAD_LEN) {
        const rvi::comm::msg_cipher_ops* ops = rvi::crypto::frame_cipher();
        int64_t dlen = digest_bytes(port);
        if (ops == nullptr || dlen < 0)
            return COMM_MSG_ERR_ENCRYPT;
        int32_t csize = ops->cipher_text_size(port->cipher_id, cur_len - MSG_HEAD_LEN);
        if (csize < 0 || (uint64_t)csize + (uint64_t)dlen + MSG_HEAD_LEN > COMM_MSG_MAX_LEN)
            return COMM_MSG_ERR_ENCRYPT;
        uint32_t room = (uint32_t)csize + (uint32_t)dlen + MSG_HEAD_LEN;
        uint8_t* out = comm_alloc_msg_buf(env, &port->cipher_buf, &port->cipher_buf_cap, room);
        if (out == nullptr)
            return COMM_MSG_ERR_ENCRYPT;
        memcpy(out, cur, MSG_HEAD_LEN);
        const uint8_t* key;
        uint32_t key_len;
        session_key(port, &key, &key_len);
        const rvi::comm::msg_cipher_kept_ops* kept = kept_for(ops);
        int32_t clen =
            kept != nullptr
                ? kept->encrypt(env, &port->cipher_state, port->cipher_id, key, key_len, cur + MSG_HEAD_LEN,
                                cur_len - MSG_HEAD_LEN, out + MSG_HEAD_LEN, room - MSG_HEAD_LEN)
                : ops->encrypt(env, port->cipher_id, key, key_len, cur + MSG_HEAD_LEN, cur_len - MSG_HEAD_LEN,
                               out + MSG_HEAD_LEN, room - MSG_HEAD_LEN);
        if (clen < 0 || (uint64_t)clen + (uint64_t)dlen > room - MSG_HEAD_LEN) {
            aq_fprintf_inner(stdout, "encrypt fail!\n");
            return COMM_MSG_ERR_ENCRYPT;
        }
        if (port->digest_id != -1 &&
            ops->gen_digest(port->digest_id, cur + MSG_HEAD_LEN, cur_len - MSG_HEAD_LEN,
                            out + MSG_HEAD_LEN + clen, (uint32_t)dlen) != dlen) {
            aq_fprintf_inner(stdout, "gen digest fail!\n");
            return COMM_MSG_ERR_ENCRYPT;
        }
        wr_u32(out + MSG_HEAD_BODY_LEN_OFF, (uint32_t)clen + (uint32_t)dlen);
        cur = out;
        cur_len = MSG_HEAD_LEN + (uint32_t)clen + (uint32_t)dlen;
    }

    /* 4: check byte or trailer */
    bool trailer = false;
    if (ipc || port->crc_mode != COMM_CRC_MODE_TRAILER) {
        cur[MSG_HEAD_CHECK_OFF] = comm_msg_check_byte(cur, cur_len);
    } else if (want_trailer) {
        cur_len = comm_msg_set_crc(cur, cur_len);
        trailer = true;
    }

    /* 5 */
    if (port->crc_mode == COMM_CRC_MODE_NEXT_BYTE)
        port->crc_mode = COMM_CRC_MODE_TRAILER;

    /* 6: transport */
    int32_t ok = 0;
    if (is_stream_type(type))
        ok = comm_inet_msg_send(port, cur, cur_len);
    else if (ipc)
        ok = comm_ipc_msg_send(port, cur, cur_len);
    else if (type == VIO_TYPE_UDP)
        ok = vioudp_msg_send(port, cur, cur_len);
    /* a closed or unknown port fails */

    /* 7: the caller's frame announces its body again, so it can be sent once more.  Only
     * an RDMA port whose sends run ahead of their completions (kind 1) keeps the trailer's
     * length: its device may still be reading the frame. */
    if (trailer && (type != VIO_TYPE_RDMA || rvi::comm::rdma_port_sends_synchronous(port)))
        wr_u32(cur + MSG_HEAD_BODY_LEN_OFF, cur_len - COMM_MSG_TRAILER_LEN - MSG_HEAD_LEN);
    return ok ? 0 : COMM_MSG_ERR_TRANS;
}

int32_t comm_msg_takes_pieces(void* env, comm_port* port, const uint8_t* head, uint32_t len)
{
    return port != nullptr && head != nullptr && takes_pieces(env, port, head, len) ? 1 : 0;
}

int32_t comm_msg_send_vec(void* env, comm_port* port, struct iovec* iov, int32_t cnt, uint32_t len)
{
    if (port == nullptr || iov == nullptr || cnt < 1 || iov[0].iov_len < MSG_HEAD_LEN ||
        len < MSG_HEAD_LEN || len > COMM_MSG_MAX_LEN)
        return COMM_MSG_ERR_TRANS;
    uint8_t* head = static_cast<uint8_t*>(iov[0].iov_base);
    if (!takes_pieces(env, port, head, len))
        return COMM_MSG_VEC_REFUSED;
    /* steps 1, 4 and 5 of comm_msg_send_low */
    head[MSG_HEAD_CPR_FLAG_OFF] = 0;
    head[MSG_HEAD_CHECK_OFF] = comm_msg_check_byte(head, MSG_HEAD_LEN);
    if (port->crc_mode == COMM_CRC_MODE_NEXT_BYTE)
        port->crc_mode = COMM_CRC_MODE_TRAILER;
    return comm_inet_msg_sendv(port, iov, cnt, len) ? 0 : COMM_MSG_ERR_TRANS;
}

int32_t comm_msg_send(void* env, comm_port* port, uint8_t* frame, uint32_t len)
{
    if (port == nullptr || frame == nullptr || len < MSG_HEAD_LEN)
        return COMM_MSG_ERR_TRANS;
    uint32_t body = rd_u32(frame + MSG_HEAD_BODY_LEN_OFF);
    return comm_msg_send_low(env, port, frame, len, (uint64_t)body + MSG_HEAD_LEN == len ? 1 : 0);
}

int32_t comm_msg_send_simple(comm_port* port, uint8_t* frame, uint32_t len)
{
    if (port == nullptr || frame == nullptr || len < MSG_HEAD_LEN)
        return 0;
    const vio_type t = port->vio.type;
    if (!is_stream_type(t) && t != VIO_TYPE_IPC)
        return 0;
    frame[MSG_HEAD_CHECK_OFF] = comm_msg_check_byte(frame, len);
    if (t == VIO_TYPE_IPC)
        return comm_ipc_msg_send(port, frame, len) ? 1 : 0;
    return comm_inet_msg_send(port, frame, len) ? 1 : 0;
}

int32_t comm_msg_peek(comm_port* port, uint32_t* got, uint8_t** buf, uint32_t len)
{
    if (port == nullptr)
        return COMM_MSG_ERR_TRANS;
    vio_type t = port->vio.type;
    if (t == VIO_TYPE_CLOSED)
        return COMM_MSG_ERR_TRANS;
    if (t == VIO_TYPE_IPC || t < 0 || t > VIO_TYPE_GMSSL)
        return COMM_MSG_ERR_CHECK;
    return comm_inet_msg_peek(port, got, buf, len) ? 0 : COMM_MSG_ERR_TRANS;
}

int32_t comm_msg_tail_len_get(comm_port* port)
{
    return port != nullptr && port->crc_mode == COMM_CRC_MODE_TRAILER ? COMM_MSG_TRAILER_LEN : 0;
}

int32_t comm_port_get_crc_flag(comm_port* port) { return port != nullptr ? port->crc_mode : 0; }

int32_t comm_msg_dump(const uint8_t* data, uint32_t len)
{
    int32_t y, mo, d, h, mi, s, ms;
    elog_time_now(&y, &mo, &d, &h, &mi, &s, &ms);
    char stamp[64];
    snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d%03d", y, mo, d, h, mi, s, ms);
    char name[300];
    int n = snprintf(name, sizeof name, "..%s%s%scomm_msg_%s.dmp", "/", "log", "/", stamp);
    if (n < 0 || n > 256 || !is_valid_pathname_raw(name, 1))
        return COMM_MSG_ERR_DUMP_NAME;
    /* "..", then "log" and the new file, neither followed if a link */
    int up = open("..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (up < 0)
        return COMM_MSG_ERR_DUMP_OPEN;
    int logd = openat(up, "log", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(up);
    if (logd < 0)
        return COMM_MSG_ERR_DUMP_OPEN;
    int fd = create_private(logd, name + 7);
    close(logd);
    if (fd < 0)
        return COMM_MSG_ERR_DUMP_OPEN;
    uint32_t todo = len < COMM_MSG_DUMP_MAX ? len : COMM_MSG_DUMP_MAX;
    bool ok = data == nullptr || write_all(fd, data, todo);
    if (fsync(fd) != 0)
        ok = ok && errno == EINVAL;
    close(fd);
    return ok ? 0 : COMM_MSG_ERR_DUMP_OPEN;
}

int32_t comm_msg_recv_check_crc(comm_port* port, uint8_t* data, uint32_t got, uint32_t* count)
{
    return check_frames(port, data, got, count);
}

int32_t comm_msg_decrypt_and_uncpr(void* env, comm_port* port, uint32_t* len, uint8_t** buf, uint8_t* caller_buf,
                                   uint32_t capacity, uint32_t received)
{
    uint8_t* f = *buf;
    uint32_t flen = *len;

    if (port->cipher_id != -1 && flen > MSG_HEAD_LEN) {
        const rvi::comm::msg_cipher_ops* ops = rvi::crypto::frame_cipher();
        int64_t dlen = digest_bytes(port);
        if (ops == nullptr || dlen < 0 || (uint64_t)dlen > flen - MSG_HEAD_LEN) {
            elog_report_ex(ELOG_WARNING, "decrypt failed!\n");
            return COMM_MSG_ERR_DECRYPT;
        }
        uint32_t clen = flen - MSG_HEAD_LEN - (uint32_t)dlen;
        uint8_t* work = comm_alloc_msg_buf(env, &port->cipher_buf, &port->cipher_buf_cap, clen);
        if (work == nullptr) {
            elog_report_ex(ELOG_WARNING, "decrypt buf alloc failed!\n");
            return COMM_MSG_ERR_DECRYPT;
        }
        const uint8_t* key;
        uint32_t key_len;
        session_key(port, &key, &key_len);
        const rvi::comm::msg_cipher_kept_ops* kept = kept_for(ops);
        int32_t plen = kept != nullptr ? kept->decrypt(env, &port->cipher_state, port->cipher_id, key,
                                                       key_len, f + MSG_HEAD_LEN, clen, work, clen)
                                       : ops->decrypt(env, port->cipher_id, key, key_len, f + MSG_HEAD_LEN,
                                                      clen, work, clen);
        if (plen < 0 || (uint32_t)plen > clen) {
            aq_fprintf_inner(stdout, "decrypt fail!\n");
            elog_report_ex(ELOG_WARNING, "decrypt failed!\n");
            return COMM_MSG_ERR_DECRYPT;
        }
        if (port->digest_id != -1 &&
            ops->check_digest(port->digest_id, work, (uint32_t)plen, f + flen - dlen, (uint32_t)dlen) != 1) {
            aq_fprintf_inner(stdout, "check digest fail!\n");
            elog_report_ex(ELOG_WARNING, "check digest failed!\n");
            return COMM_MSG_ERR_DECRYPT;
        }
        memcpy(f + MSG_HEAD_LEN, work, (uint32_t)plen);
        wr_u32(f + MSG_HEAD_BODY_LEN_OFF, (uint32_t)plen);
        flen = MSG_HEAD_LEN + (uint32_t)plen;
        *len = flen;
        release_if_large(env, &port->cipher_buf, &port->cipher_buf_cap);
    }

    if (!compressed(port, f, flen))
        return 0;

    if (flen < 68)
        return COMM_MSG_ERR_UNCPR;
    uint32_t plain = rd_u32(f + MSG_HEAD_LEN);
    if (plain > COMM_MSG_MAX_BODY)
        return COMM_MSG_ERR_UNCPR;
    /* the room of the block in hand: the caller's capacity, or the length
     * the transport grew it to */
    uint64_t room = f == caller_buf ? capacity : received;
    if (room < (uint64_t)plain + MSG_HEAD_LEN && plain > COMM_MSG_BUF_KEEP)
        return uncpr_into_new_block(env, port, len, buf, caller_buf, plain);
    uint8_t* work = comm_alloc_msg_buf(env, &port->cpr_buf, &port->cpr_buf_cap, plain);
    if (work == nullptr) {
        elog_report_ex(ELOG_WARNING, "msg uncompress buf alloc failed!\n");
        return COMM_MSG_ERR_UNCPR;
    }
    uint32_t out = plain;
    int32_t r = port->cpr_algo == COMM_CPR_ZLIB ? cpr_zkeep_uncompress(&port->zkeep, work, &out, f + 68, flen - 68)
                                                : cpr_snpy_uncompress(f + 68, flen - 68, work, &out);
    /* the stream must produce exactly the announced length */
    if (r != 0 || out != plain) {
        aq_fprintf_inner(stdout, "msg uncompress fail!\n");
        elog_report_ex(ELOG_WARNING, "msg uncompress failed!\n");
        return COMM_MSG_ERR_UNCPR;
    }
    if (room >= (uint64_t)plain + MSG_HEAD_LEN) {
        memcpy(f + MSG_HEAD_LEN, work, plain);
    } else {
        uint8_t* nb = static_cast<uint8_t*>(mem_malloc_ex(env, plain + MSG_HEAD_LEN, __FILE__, __LINE__));
        if (nb == nullptr)
            return COMM_MSG_ERR_UNCPR;
        memcpy(nb, f, MSG_HEAD_LEN);
        memcpy(nb + MSG_HEAD_LEN, work, plain);
        if (f != caller_buf)
            mem_free(env, f);
        *buf = f = nb;
    }
    wr_u32(f + MSG_HEAD_BODY_LEN_OFF, plain);
    *len = plain + MSG_HEAD_LEN;
    release_if_large(env, &port->cpr_buf, &port->cpr_buf_cap);
    return 0;
}

int32_t comm_msg_recv_with_memobj(void* env, rt_memobj* mo, comm_port* port, uint32_t* len, uint8_t** buf,
                                  uint32_t capacity, uint32_t* count)
{
    if (port == nullptr || len == nullptr || buf == nullptr || count == nullptr)
        return COMM_MSG_ERR_TRANS;
    *count = 0;
    if (capacity == 0) {
        *len = 0;
        return 0;
    }
    if (*buf == nullptr || capacity < MSG_HEAD_LEN)
        return COMM_MSG_ERR_TRANS;
    vio_type t = port->vio.type;
    if (t == VIO_TYPE_CLOSED)
        return COMM_MSG_ERR_TRANS;
    if (t < 0 || t > VIO_TYPE_GMSSL)
        return COMM_MSG_ERR_CHECK;
    if (!is_stream_type(t) && t != VIO_TYPE_IPC)
        return COMM_MSG_ERR_TRANS;
    uint8_t* const caller_buf = *buf;
    uint32_t got = 0;
    if (!transport_recv(env, mo, port, &got, buf, capacity))
        return COMM_MSG_ERR_TRANS;
    uint64_t room = *buf == caller_buf ? capacity : got;
    if (got < MSG_HEAD_LEN || got > room)
        return COMM_MSG_ERR_TRANS;
    int32_t r = check_frames(port, *buf, got, count);
    if (r < 0)
        return r;
    *len = got;
    return 0;
}

int32_t comm_msg_mutil_recv(void* env, comm_port* port, uint32_t* len, uint8_t** buf, uint32_t capacity)
{
    uint32_t count = 0;
    return comm_msg_recv_with_memobj(env, nullptr, port, len, buf, capacity, &count);
}

int32_t comm_msg_recv(void* env, comm_port* port, uint32_t* len, uint8_t** buf, uint32_t capacity)
{
    if (port == nullptr || len == nullptr || buf == nullptr || *buf == nullptr || capacity < MSG_HEAD_LEN)
        return COMM_MSG_ERR_TRANS;
    return comm_msg_recv_checked(env, port, len, buf, capacity);
}

int32_t comm_msg_recv_checked(void* env, comm_port* port, uint32_t* len, uint8_t** buf, uint32_t capacity)
{
    vio_type t = port_type(port);
    if (t == VIO_TYPE_CLOSED)
        return COMM_MSG_ERR_TRANS;
    if (t < 0 || t > VIO_TYPE_GMSSL)
        return COMM_MSG_ERR_CHECK;

    uint8_t* const caller_buf = *buf;
    uint32_t got = 0;
    /* a frame larger than the caller's area arrives in a block of
     * mem_malloc_ex, like the enlarged block of the decompression step */
    if (t == VIO_TYPE_UDP) {
        if (!vioudp_msg_recv(env, port, &got, buf, capacity))
            return COMM_MSG_ERR_TRANS;
    } else if (t == VIO_TYPE_IPC ? !comm_ipc_msg_recv(env, nullptr, port, &got, buf, capacity)
                                 : !comm_inet_frame_recv(env, port, &got, buf, capacity,
                                                         MSG_HEAD_BODY_LEN_OFF, MSG_HEAD_LEN)) {
        /* the arguments are checked above: the stream's receive takes them as they are */
        return COMM_MSG_ERR_TRANS;
    }
    uint64_t room = *buf == caller_buf ? capacity : got;
    if (got < MSG_HEAD_LEN || got > room)
        return COMM_MSG_ERR_TRANS;

    uint32_t count = 0;
    int32_t r = check_frames(port, *buf, got, &count);
    if (r < 0)
        return r;
    if (count != 1) {
        elog_report_ex(ELOG_ERROR, "comm msg recv empty msg! length %d\n", (int)got);
        return COMM_MSG_ERR_TRANS;
    }
    uint32_t flen = got;
    if (t != VIO_TYPE_IPC && port->crc_mode == COMM_CRC_MODE_TRAILER)
        flen -= COMM_MSG_TRAILER_LEN;
    *len = flen;
    // A frame neither encrypted nor compressed (a session without either) is in hand already.
    if (port->cipher_id == -1 && !compressed(port, *buf, flen))
        return 0;
    return comm_msg_decrypt_and_uncpr(env, port, len, buf, caller_buf, capacity, got);
}

} // extern "C"
