/* The parameter conversion row buffer of a statement.
 *
 * The execute request builder converts parameter rows into the buffer's free tail, marks the
 * end of each complete row and copies complete rows into the request message when the buffer
 * fills (rvi_flush_rowbuf); a row being converted stays at the front for the next message.  The
 * parameter descriptions a statement keeps may lead the first rows of a request as if they were
 * complete rows: they reach the message in their place with them.
 * The buffer grows in four fixed steps, 49,152 -> 98,304 -> 4,227,072 -> 67,141,632 bytes,
 * keeping its content; it is created on a statement's first execution with parameters and
 * given up by the resets that start the next execution, a prepare or a close: a buffer of the
 * first size is then kept for the connection's next execution (one at a time, in
 * rvi_con.spare_rowbuf, freed with the connection), any other freed.
 *
 * Internal codes: RVI_WARN_SUCCESS, RVI_ERR_OUT_OF_MEMORY (-70017), RVI_ERR_ROW_TOO_LONG
 * (-70060).  Used by one thread at a time with its statement. */
#ifndef RVI_STMT_CNVT_ROWBUF_H
#define RVI_STMT_CNVT_ROWBUF_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RVI_CNVT_ROWBUF_INIT 49152u
#define RVI_CNVT_ROWBUF_MAX 67141632u
#define RVI_CNVT_ROWBUF_SLACK 32770u /* room kept free for one more value */

struct rvi_con;
struct rvi_stmt;
struct msgbuf;

typedef struct cnvt_rowbuf {
    uint8_t* data;
    uint32_t cap;
    uint32_t used;
    uint32_t row_start; /* where the row being converted begins */
} cnvt_rowbuf;

/* Gives the statement a buffer when it has none (the connection's kept one, emptied, when
 * there is one): 70000, or -70017 (nothing created). */
int32_t rvi_alloc_cnvt_rowbuf(struct rvi_stmt* stmt);
/* Grows to the next size of the sequence, keeping the used bytes: 70000; -70060 at the last
 * size or at a size outside the sequence; -70017 with the buffer unchanged. */
int32_t rvi_inc_cnvt_rowbuf(cnvt_rowbuf* buf);
/* The accessors below are exported as their names say and inline as *_inl for the library's
 * own code: an execution calls them for every value it converts. */
int32_t rvi_cnvt_rowbuf_nearly_full(const cnvt_rowbuf* buf);
uint8_t* rvi_get_cnvt_rowbuf(cnvt_rowbuf* buf, uint32_t* room);
void rvi_add_cnvt_rowbuf(cnvt_rowbuf* buf, uint32_t n);
void rvi_set_cnvt_rowbuf_row_off(cnvt_rowbuf* buf);
void rvi_reset_cnvt_buf_used_bytes(cnvt_rowbuf* buf);
/* True when used > cap - 32,770. */
static inline int32_t rvi_cnvt_rowbuf_nearly_full_inl(const cnvt_rowbuf* buf)
{
    return buf->used + RVI_CNVT_ROWBUF_SLACK > buf->cap ? 1 : 0;
}
/* The free tail, and its size in *room. */
static inline uint8_t* rvi_get_cnvt_rowbuf_inl(cnvt_rowbuf* buf, uint32_t* room)
{
    *room = buf->cap - buf->used;
    return buf->data + buf->used;
}
/* used += n; n beyond the free room is cut to it. */
static inline void rvi_add_cnvt_rowbuf_inl(cnvt_rowbuf* buf, uint32_t n)
{
    const uint32_t room = buf->cap - buf->used;
    buf->used += n < room ? n : room;
}
/* Marks the end of the last complete row: row_start = used. */
static inline void rvi_set_cnvt_rowbuf_row_off_inl(cnvt_rowbuf* buf)
{
    buf->row_start = buf->used;
}
/* Drops the row being converted: used = row_start. */
static inline void rvi_reset_cnvt_buf_used_bytes_inl(cnvt_rowbuf* buf)
{
    buf->used = buf->row_start;
}
/* After the complete rows were copied out: used -= row_start, row_start = 0.  The bytes of
 * the row being converted are moved to the front. */
void rvi_reset_cnvt_rowbuf(cnvt_rowbuf* buf);
/* Gives the statement's buffer up (kept for the connection, or freed) and clears its
 * pointer. */
void rvi_destroy_cnvt_rowbuf(struct rvi_stmt* stmt);
/* Frees the buffer the connection keeps (none: nothing); at its release. */
void rvi_cnvt_rowbuf_drop_spare(struct rvi_con* con);
/* Appends the complete rows to msg and keeps the row being converted at the front.  The
 * message's sticky failure carries a write that could not get memory. */
void rvi_flush_rowbuf(struct rvi_stmt* stmt, struct msgbuf* msg);

#ifdef __cplusplus
}
#endif

#endif
