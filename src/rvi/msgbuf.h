/* The message buffer: one request or response of the wire protocol while it is built, sent
 * and answered.  A message is the 64-byte header msg_head and a body, little-endian and
 * unaligned throughout.
 *
 * A buffer holds its first 32,768 bytes (the header included) and a 32,768-byte receive area
 * inside the record, so small messages need no allocation; a longer request grows a chain of
 * 65,536-byte chunks, kept across resets for the next large message.  A longer answer lands in
 * a heap block of the frame layer's allocator (mem_malloc_ex / mem_free): the block kept from
 * an earlier answer when it is large enough, else a new one that replaces the receive area
 * until the next reset.  A reader may take that block over with the answer in it
 * (msgbuf_take_recv: the rows of a fetch answer go to the cursor so, without a copy) and hand
 * a block of the same allocator back for the next answer (msgbuf_give_recv).  A fixed-width
 * value (1, 2, 4 or 8 bytes) never straddles two chunks, so a builder may write a field in
 * place later; the unused end of a chunk is not part of the message.
 *
 * Failures are sticky: a writer that cannot get a chunk drops what it was given and every
 * later writer does nothing, until msgbuf_set_nlen reports RVI_ERR_OUT_OF_MEMORY and the
 * builder gives the buffer back unsent; a chain that reaches the frame layer's 512 MiB limit
 * grows no further and fails the same way with RVI_ERR_ROW_TOO_LONG.  The body length in the header is valid
 * only after msgbuf_set_nlen, the last step of every builder.
 *
 * Sending on a port that takes a frame in pieces as it is (comm_msg_send_vec) writes the first
 * chunk, the chain and the lent bytes from where they lie.  Otherwise it gathers them into one
 * frame with 4 spare bytes for the CRC trailer the frame layer may append: a chained message,
 * or one whose first chunk has fewer than 4 free bytes, is copied into a heap block of
 * total + 4 bytes; any other goes from the first chunk in place.
 *
 * A connection keeps every buffer it ever allocated on a free or a busy list under its list
 * mutex (rvi_alloc_con_msgbuf / rvi_release_con_msgbuf); a buffer is used by one thread at a
 * time and is not locked itself. */
#ifndef RVI_RVI_MSGBUF_H
#define RVI_RVI_MSGBUF_H

#include "comm/comm_port.h"
#include "rvi/rvi_lst.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- the header: common fields ---- */
#define MSG_HEAD_SIZE 64
#define MSG_OFF_STMT 0      /* i32 server statement id; -1 none */
#define MSG_OFF_CMD 4       /* u16 command code */
#define MSG_OFF_BODY_LEN 6  /* i32 total length - 64 */
#define MSG_OFF_RET_CODE 10 /* i32: 0 in requests; the server's result in answers */
#define MSG_OFF_SVR_MODE 14 /* i16 (answers) */
#define MSG_OFF_NOTICE 16   /* i16 (answers) */
#define MSG_OFF_CPR_FLAG 18 /* u8, written by the frame layer */
#define MSG_OFF_CHECK 19    /* u8, written by the frame layer */

/* ---- command-specific request bytes 20..63 (bytes not named stay 0) ---- */
/* CMD_LOGIN (1) */
#define MSG_LOGIN_FORM 20        /* i32: 1, or environment attribute 88888 when the server asks */
#define MSG_LOGIN_ISOLATION 24   /* i32 */
#define MSG_LOGIN_LANG 28        /* i32 */
#define MSG_LOGIN_READ_ONLY 32   /* u8 */
#define MSG_LOGIN_TIME_ZONE 33   /* i16 minutes */
#define MSG_LOGIN_CON_TIMEOUT 35 /* i32 */
#define MSG_LOGIN_ATTR_12403 39  /* u8 */
#define MSG_LOGIN_RW_MODE 40     /* u8: 0, 1 or 4 */
#define MSG_LOGIN_ONE_41 41      /* u8: 1 */
#define MSG_LOGIN_AUTH_KIND 42   /* u8: 0..5 */
#define MSG_LOGIN_ONE_43 43      /* u8: 1 */
/* CMD_STMT_ALLOCATE (3) */
#define MSG_ALLOC_STMT_ONE 20 /* i32: 1 */
/* CMD_PREPARE (5) */
#define MSG_PREP_AUTO_EXEC 20     /* u8: executed at once and autocommit on */
#define MSG_PREP_EXEC_DIRECT 21   /* u8 */
#define MSG_PREP_ZERO_22 22       /* u8: 0 */
#define MSG_PREP_FORWARD_ONLY 23  /* u8 */
#define MSG_PREP_ZERO_24 24       /* u8: 0 */
#define MSG_PREP_ZERO_25 25       /* i16: 0 */
#define MSG_PREP_MAX_ROWS 27      /* i64, 0 no limit */
#define MSG_PREP_RESULT_FORM 35   /* u8 */
#define MSG_PREP_FLDR_SELECT 36   /* i16 */
#define MSG_PREP_QUERY_TIMEOUT 41 /* i32 seconds */
#define MSG_PREP_LIB_ISSUED 45    /* u8 */
/* CMD_EXECUTE (6), CMD_EXECUTE2 (13), CMD_EXEC_OPT (91) */
#define MSG_EXEC_AUTOCOMMIT 20    /* u8 */
#define MSG_EXEC_PARAM_NUM 21     /* u16 */
#define MSG_EXEC_FORWARD_ONLY 23  /* u8 */
#define MSG_EXEC_ROW_NUM 24       /* i64 */
#define MSG_EXEC_CURSOR_POS 32    /* i64 */
#define MSG_EXEC_MAX_ROWS 40      /* i64 */
#define MSG_EXEC_CONTINUE 49      /* u8 */
#define MSG_EXEC_QUERY_TIMEOUT 52 /* i32 */
#define MSG_EXEC_ATTR_20002 56    /* i32 */
#define MSG_EXEC_LIB_ISSUED 60    /* u8 */
/* CMD_FETCH (7) */
#define MSG_FETCH_START 20    /* i64 first row */
#define MSG_FETCH_ROWS 28     /* i64 rows wanted */
#define MSG_FETCH_ROWS_MSG 38 /* i32 rows-per-message hint, 32..65,536 */
/* CMD_PUT_DATA (14), CMD_PUT_DATA2 (26) */
#define MSG_PUT_DATA_PARAM 20 /* i16, from 1 */
/* CMD_GET_DATA_ARR (24) */
#define MSG_GET_DATA_ARR_KB 20    /* i32 */
#define MSG_GET_DATA_ARR_COUNT 24 /* i16 */
/* CMD_GET_LOB_DATA (32) */
#define MSG_GET_LOB_IS_BFILE 20 /* u8 */
/* CMD_MORE_RESULT (44) */
#define MSG_MORE_RESULT_INNER 20 /* i16 */
/* CMD_SESS_ISO (52) */
#define MSG_SESS_ISO_LEVEL 20 /* i32 */
/* CMD_FLDR_GET_TABLE_INFO (53) */
#define MSG_FLDR_TAB_INFO_OPT 20 /* i16 */
/* CMD_FLDR_INSERT (55), CMD_FLDR_CLR (56) */
#define MSG_FLDR_VALUE 20 /* i32 */
/* CMD_TABLE_TS (71) */
#define MSG_TABLE_TS_COUNT 20 /* i16 */
/* CMD_PRE_EXEC (90) */
#define MSG_PRE_EXEC_PARAM_NUM 20 /* u16 */
/* CMD_FLDR_SET2 (111), CMD_FLDR_SET_HUGE_SUB (118) */
#define MSG_FLDR_SET_INT(i) (20 + 4 * (i)) /* i32, options 0..9 */
#define MSG_FLDR_SET_SHORT1 60             /* i16 */
#define MSG_FLDR_SET_SHORT2 62             /* i16 */
/* CMD_FLDR_GET_TABLE_MPP_INFO (112) */
#define MSG_FLDR_MPP_OPT2 20 /* u8 */
#define MSG_FLDR_MPP_OPT3 21 /* u8 */
/* CMD_CLEAR_SUBSCRIBE (131), CMD_GET_SUBSCRIBE_ORDERLY (132), CMD_GET_SUBSCRIBE_SINGLELY (133) */
#define MSG_SUBSCRIBE_ONE 21 /* u16: 1 */
/* CMD_STARTUP (200) */
#define MSG_STARTUP_ZERO_20 20 /* i32: 0 */
#define MSG_STARTUP_CPR 24     /* i32 compression wanted */
#define MSG_STARTUP_KEX1 28    /* u8 key-exchange kind */
#define MSG_STARTUP_KEX2 29    /* u8 */
#define MSG_STARTUP_TWO_30 30  /* u8: 2 */
#define MSG_STARTUP_CPR_ID 31  /* u8 compressor id, 255 none */
#define MSG_STARTUP_CERT 32    /* u8 login certificate configured */
#define MSG_STARTUP_ONE_34 34  /* u8: 1 */
#define MSG_STARTUP_ELEVEN 35  /* i16: 11 */

/* ---- the buffer ---- */
#define MSGBUF_FIRST_CAP 32768u
#define MSGBUF_RECV_CAP 32768u
#define MSGBUF_CHUNK_CAP 65536u
#define MSGBUF_RECV_KEEP 1048576u /* a heap receive block up to this size is kept for the next answer */
#define MSGBUF_FRAME_KEEP 4194304u /* a gathered frame block up to this size is kept for the next send */
#define MSGBUF_KIND_CON 1  /* embedded in a connection record */
#define MSGBUF_KIND_HEAP 2 /* allocated on the heap, or call-local */
#define MSGBUF_TARGET_NONE (-1)
#define MSGBUF_TARGET_PRIMARY 0
#define MSGBUF_TARGET_STANDBY 1
/* Above this total length a parameter batch is cut: 10 MiB short of the 512 MiB frame. */
#define MSGBUF_NEARLY_MAX 0x1F5FFFFFu

struct rvi_stmt;
struct rvi_con;

/* What the SQL of an execution is (msgbuf.tran_text), found by the statement layer
 * (stmt/tran_text.h): ROLLBACK_ALONE: the text is the statement ROLLBACK and nothing else, the
 * one execution a transaction lost with its session lets through (rvi/rvi_tran_state.h);
 * COMMIT_ALONE: the text is the statement COMMIT and nothing else, whose answer lost with the
 * session leaves the transaction over, its outcome unknown; SAVEPOINT: a statement sets, rolls
 * back to or releases a savepoint. */
#define MSGBUF_TRAN_TEXT_ROLLBACK_ALONE 1
#define MSGBUF_TRAN_TEXT_COMMIT_ALONE 2
#define MSGBUF_TRAN_TEXT_SAVEPOINT 8
/* The role of a commit or rollback request (msgbuf.tran_role): STANDBY_END, the end of the
 * standby session's share alone (the read/write re-send's commit, or the first half of a
 * transaction end that both sessions hold work of), which the transaction state keeps apart
 * from the application's end of the whole; END, the application's end (rvi_commit,
 * rvi_rollback, rvi_end_tran), the one that may end a transaction lost with its session.  A
 * commit of no role (the fast loader's) is work like any other. */
#define MSGBUF_TRAN_ROLE_NONE 0
#define MSGBUF_TRAN_ROLE_STANDBY_END 1
#define MSGBUF_TRAN_ROLE_END 2
/* What the exchange's transition left for the caller to report (msgbuf.tran_note), bits: a
 * rollback that could not undo work the re-send had committed on the standby (PART_KEPT); an
 * end of a transaction whose outcome is unknown (UNKNOWN): the request was sent and its answer
 * lost with the session, or it ended a lost transaction that such a request may have committed
 * some of. */
#define MSGBUF_TRAN_NOTE_NONE 0
#define MSGBUF_TRAN_NOTE_PART_KEPT 1
#define MSGBUF_TRAN_NOTE_UNKNOWN 2

typedef struct msgbuf_chunk {
    uint8_t* data;
    uint32_t cap;
    uint32_t used;
    struct msgbuf_chunk* next;
} msgbuf_chunk;

typedef struct msgbuf {
    int32_t kind;
    int32_t target;        /* -1 not chosen, 0 primary, 1 standby */
    int64_t stamp;         /* session generation of the first send; 0 after a reset */
    /* 1 when the exchange stamped the buffer itself (it came with stamp 0): a redirect the
     * exchange carries out sends it on to the new session.  A stamp the caller set pins the
     * request to that session (the next part of a batch, a piece of a value, a follow-up to
     * an answer): a redirect refuses it, unsent (-70065).  0 after a reset. */
    uint8_t stamp_own;
    /* 1 when the request names objects of the one session its target and stamp name (a LOB
     * locator's value): it goes there or is refused, and is never re-sent to the other server
     * of a read/write pair, where the same ids name other objects.  Set with a stamp of the
     * caller's (msgbuf_pin); 0 after a reset. */
    uint8_t pinned;
    /* 1 when the exchange refused the request unsent because the session its stamp names was
     * replaced before it went (a newer generation, or a redirect the exchange carried out): a
     * caller that built it from that session's settings may build it again for the new one.
     * 0 after a reset. */
    uint8_t moved;
    uint64_t serial;       /* the exchange that brought the answer (rvi_msg_next_serial); 0 none */
    struct rvi_stmt* stmt; /* may be null */
    uint32_t total;        /* header plus body written so far */
    uint32_t cap;          /* 32,768 + 65,536 per extra chunk */
    msgbuf_chunk* cur;     /* receives the next bytes */
    int32_t err;           /* 0, or the sticky RVI_ERR_OUT_OF_MEMORY of a writer */
    /* The transaction marks of the request (MSGBUF_TRAN_TEXT_*, MSGBUF_TRAN_ROLE_*), set by
     * its builder, and the note of its exchange (MSGBUF_TRAN_NOTE_*); all 0 after a reset. */
    uint8_t tran_text;
    uint8_t tran_role;
    uint8_t tran_note;
    uint8_t first_data[MSGBUF_FIRST_CAP];
    uint8_t recv_inline[MSGBUF_RECV_CAP];
    msgbuf_chunk first;
    uint8_t* recv;     /* recv_inline, or the frame layer's heap block */
    uint32_t recv_len; /* length of the answer in recv */
    /* The heap block of an earlier answer over MSGBUF_RECV_CAP, kept (up to MSGBUF_RECV_KEEP)
     * as the area of the next one: a session of large answers, such as a fetch of many rows,
     * would otherwise have a block allocated, faulted in and freed for every message. */
    uint8_t* recv_keep;
    uint32_t recv_keep_cap;
    /* The area the last receive left the answer in (recv then): only such a heap block is
     * handed over by msgbuf_take_recv, never bytes a caller lent by setting recv itself. */
    uint8_t* recv_own;
    /* The heap block the last chained message was gathered into, kept (up to MSGBUF_FRAME_KEEP)
     * for the next: a series of large requests, such as the blocks of a load, would otherwise
     * have a block allocated, faulted in and freed for every message. */
    uint8_t* frame_keep;
    uint32_t frame_keep_cap;
    /* Bytes the builder lent to the message (msgbuf_write_lent), not copied into the chunks:
     * they follow the first lent_at bytes of the chunks, and the chunks' bytes after those
     * follow them.  Null: none. */
    const uint8_t* lent;
    uint32_t lent_len;
    uint32_t lent_at;
    /* Where in frame_keep the area msgbuf_open_tail gave begins (0: none open), and its room. */
    uint32_t tail_off;
    uint32_t tail_cap;
    /* The bytes of the inline areas ever used since the buffer was initialised: what
     * msgbuf_free_tail wipes (a login request carries the password). */
    uint32_t first_hwm;
    uint32_t recv_hwm;
    rvi_lnk lnk;       /* place in the connection's free or busy list */
} msgbuf;

/* Empty buffer of the kind: target -1, stamp and serial 0, no statement, header zeroed,
 * length 64, the inline chunk and receive area only. */
void msgbuf_init(msgbuf* buf, int32_t kind);
/* Wipes the bytes the inline areas held, frees the extra chunks, the heap receive blocks and
 * the kept frame block; the buffer needs msgbuf_init again. */
void msgbuf_free_tail(msgbuf* buf);
/* Wipes the message written since the last reset: its header and body in the chunks and the
 * copy a send gathered them into (a login request carries the password).  The buffer then needs
 * msgbuf_reset before its next message. */
void msgbuf_wipe(msgbuf* buf);
/* Empties the buffer for the next message: header zeroed, length 64, every chunk empty and
 * kept, no statement, stamp and serial 0, target -1, sticky failure cleared, the answer
 * dropped (its heap block kept for the next answer when not above MSGBUF_RECV_KEEP, else
 * freed). */
void msgbuf_reset(msgbuf* buf);
/* Drops the answer as msgbuf_reset does and makes recv the area of the next one: the kept
 * heap block, else the inline area.  Returns that area's capacity for the frame layer, which
 * hands back a block of its own when an answer does not fit. */
uint32_t msgbuf_recv_area(msgbuf* buf);
/* After comm_msg_recv filled the area msgbuf_recv_area gave (or replaced it by a block of its
 * own): records recv as the buffer's own answer area, which msgbuf_take_recv may hand over. */
void msgbuf_recv_landed(msgbuf* buf);
/* Hands the heap block the answer lies in to the caller, who owns it from then on (mem_free):
 * the block, with the bytes it surely holds in *cap (at least recv_len).  The buffer then holds
 * no answer (recv the inline area, recv_len 0) and no longer keeps that block.  Null, with
 * nothing changed, when the answer is in the inline area or in bytes lent to the buffer. */
uint8_t* msgbuf_take_recv(msgbuf* buf, uint32_t* cap);
/* Takes a block of the frame layer's allocator (cap bytes, content not kept) as the area of a
 * later answer when it is above MSGBUF_RECV_CAP, not above MSGBUF_RECV_KEEP and larger than
 * the block kept now (which is then freed, unless the answer lies in it); frees it otherwise. */
void msgbuf_give_recv(msgbuf* buf, uint8_t* block, uint32_t cap);
/* Moves to the chunk after the current one, allocating it at the end of the chain when there
 * is none; null (and the sticky failure) when memory is short. */
msgbuf_chunk* msgbuf_get_new(msgbuf* buf);
/* Appends len bytes across as many chunks as they need. */
void msgbuf_write(msgbuf* buf, const void* bytes, uint32_t len);
/* Appends len bytes that stay where they are until the message is sent (up to
 * MSGBUF_FRAME_KEEP bytes in all): a send that can write pieces writes them from there, a
 * gather copies them once; the caller keeps them unchanged until the buffer is reset.  Writers
 * may go on after them.  A longer message, or a second lend after bytes written behind the
 * first, takes them as msgbuf_write. */
void msgbuf_write_lent(msgbuf* buf, const void* bytes, uint32_t len);
/* Room for at most cap bytes that end the message after ahead more bytes the builder writes
 * first, in the block the send gathers the message into (kept by the buffer): the builder
 * converts or copies the bytes there, writes its ahead bytes and closes the tail with their
 * count (msgbuf_close_tail), and the send then copies the rest of the message before them and
 * leaves them in place.  Null when memory is short (the sticky failure) or the message would
 * pass MSGBUF_FRAME_KEEP (nothing changed).  The area is the buffer's until its next reset. */
uint8_t* msgbuf_open_tail(msgbuf* buf, uint32_t ahead, uint32_t cap);
/* Ends the message with the first len (at most cap) bytes of the area msgbuf_open_tail gave; the
 * message must then have grown by exactly its ahead bytes (else the sticky failure
 * RVI_ERR_INTERNAL: nothing of it would be sent). */
void msgbuf_close_tail(msgbuf* buf, uint32_t len);
/* Append one little-endian value whole, at the start of the next chunk when the current one
 * has fewer free bytes than its width.  Inline: a request writes a dozen of them. */
static inline void msgbuf_write_fixed(msgbuf* buf, uint64_t v, uint32_t w)
{
    msgbuf_chunk* c = buf->cur;
    if (__builtin_expect(buf->err != 0, 0))
        return;
    if (__builtin_expect(c->cap - c->used < w, 0) && (c = msgbuf_get_new(buf)) == NULL)
        return;
    uint8_t* p = c->data + c->used;
    for (uint32_t i = 0; i < w; ++i)
        p[i] = (uint8_t)(v >> (8 * i));
    c->used += w;
    buf->total += w;
}
static inline void msgbuf_write_1byte(msgbuf* buf, uint8_t v)
{
    msgbuf_write_fixed(buf, v, 1);
}
static inline void msgbuf_write_2bytes(msgbuf* buf, uint16_t v)
{
    msgbuf_write_fixed(buf, v, 2);
}
static inline void msgbuf_write_4bytes(msgbuf* buf, uint32_t v)
{
    msgbuf_write_fixed(buf, v, 4);
}
static inline void msgbuf_write_8bytes(msgbuf* buf, uint64_t v)
{
    msgbuf_write_fixed(buf, v, 8);
}
/* 8 bytes with wide set (the session's 64-bit LOB lengths), else the low 4. */
static inline void msgbuf_write_lob_len(msgbuf* buf, uint64_t len, uint8_t wide)
{
    if (wide)
        msgbuf_write_fixed(buf, len, 8);
    else
        msgbuf_write_fixed(buf, (uint32_t)len, 4);
}
/* The header setters below write a little-endian field at its offset; a field passing byte 63
 * is not written.  Inline: a request sets a dozen of them. */
static inline void msgbuf_put_head(msgbuf* buf, uint32_t off, uint64_t v, uint32_t w)
{
    if (off + w > MSG_HEAD_SIZE)
        return;
    for (uint32_t i = 0; i < w; ++i)
        buf->first_data[off + i] = (uint8_t)(v >> (8 * i));
}
static inline void msgbuf_set_stmt(msgbuf* buf, struct rvi_stmt* stmt)
{
    buf->stmt = stmt;
}
static inline void msgbuf_set_ncmd(msgbuf* buf, uint16_t cmd)
{
    msgbuf_put_head(buf, MSG_OFF_CMD, cmd, 2);
}
/* Writes total - 64 into bytes 6..9: the last step of a builder.  0, or the sticky failure
 * (RVI_ERR_OUT_OF_MEMORY, RVI_ERR_ROW_TOO_LONG) of an earlier writer. */
static inline int32_t msgbuf_set_nlen(msgbuf* buf)
{
    msgbuf_put_head(buf, MSG_OFF_BODY_LEN, buf->total - MSG_HEAD_SIZE, 4);
    return buf->err;
}
static inline void msgbuf_set_nparamnum(msgbuf* buf, uint16_t count)
{
    msgbuf_put_head(buf, MSG_EXEC_PARAM_NUM, count, 2);
}
static inline void msgbuf_set_nrownum(msgbuf* buf, int64_t count)
{
    msgbuf_put_head(buf, MSG_EXEC_ROW_NUM, (uint64_t)count, 8);
}
/* Command-specific header fields (offsets 20..63 of the tables above; a field passing byte
 * 63 is not written). */
static inline void msgbuf_set_head_1byte(msgbuf* buf, uint32_t off, uint8_t v)
{
    msgbuf_put_head(buf, off, v, 1);
}
static inline void msgbuf_set_head_2bytes(msgbuf* buf, uint32_t off, uint16_t v)
{
    msgbuf_put_head(buf, off, v, 2);
}
static inline void msgbuf_set_head_4bytes(msgbuf* buf, uint32_t off, uint32_t v)
{
    msgbuf_put_head(buf, off, v, 4);
}
static inline void msgbuf_set_head_8bytes(msgbuf* buf, uint32_t off, uint64_t v)
{
    msgbuf_put_head(buf, off, v, 8);
}
/* Writes into bytes 0..3 the id the buffer's statement holds on its target server; -1 without
 * a statement or a chosen target. */
void msgbuf_stamp_stmt_id(msgbuf* buf);
/* Aims the message at one session: target (0 primary, 1 standby) under generation stamp, which
 * the exchange does not change (a redirect or a newer generation refuses it unsent, -70065), and
 * marks it pinned (no read/write re-send). */
void msgbuf_pin(msgbuf* buf, int32_t target, int64_t stamp);
/* Aims the message at the other server of a pair (0 -> 1, anything else -> 0) and stamps the
 * statement's id on it. */
void msgbuf_switch_comm_svr(msgbuf* buf);
/* True when the total length exceeds MSGBUF_NEARLY_MAX. */
int32_t rvi_msg_len_nearly_max(const msgbuf* buf);

/* A message gathered for the frame layer: len bytes at data with room >= len + 4 writable
 * bytes; heap is the copy (null for the first chunk), which msgbuf_frame_free frees unless it
 * is the block the buffer keeps (kept). */
typedef struct msgbuf_frame {
    uint8_t* data;
    uint32_t len;
    uint32_t room;
    uint8_t* heap;
    uint8_t kept;
} msgbuf_frame;

/* Gathers the message (local_ipc set: the IPC transport, which appends no trailer).  0, or
 * RVI_ERR_OUT_OF_MEMORY when the copy cannot be had. */
int32_t msgbuf_gather(msgbuf* buf, int32_t local_ipc, msgbuf_frame* out);
void msgbuf_frame_free(msgbuf_frame* f);
/* Sends the message through port's frame layer, in pieces or gathered (see above):
 * comm_msg_send's result (0, -6007, -6009, -6148), or RVI_ERR_OUT_OF_MEMORY. */
int32_t msgbuf_send(void* env, comm_port* port, msgbuf* buf);

/* The connection's pool.  Takes the buffer the last call gave back when it is kept
 * (rvi_con.msgbuf_kept), else the idle buffer released longest ago, or a new heap buffer when
 * none is idle, and marks it busy; null when memory is short. */
msgbuf* rvi_alloc_con_msgbuf(struct rvi_con* con);
/* Resets the buffer and keeps it for the next call when none is kept (it stays busy), else puts
 * it back at the head of the idle list. */
void rvi_release_con_msgbuf(struct rvi_con* con, msgbuf* buf);

#ifdef __cplusplus
}

namespace rvi::msgbuf_detail {
/* Test seam: the allocator of extra chunks and pooled buffers (null restores ri_malloc); its
 * blocks are given back with ri_free, so it must hand out malloc blocks. */
void set_alloc(void* (*alloc)(size_t size));
} // namespace rvi::msgbuf_detail
#endif

#endif
