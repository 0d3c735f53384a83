/* The LOB-locator and BFILE handle records.
 *
 * A LOB locator (handle kind 5) names one LOB value on a server so that the application can
 * read, write, measure and truncate it piece by piece; a BFILE (kind 8) names a file on the
 * server by a directory alias and a file name.  Both belong to a connection, which keeps
 * them on its lob_lst and bfile_lst under its list mutex; the handle calls allocate the
 * records from the handle record store and link them.  This unit fixes the records and their
 * initial state; the LOB and BFILE calls fill and use the other fields.
 *
 * A bound locator names a LOB of one server session, by ids that session gave: the session (its
 * generation, and which of a read/write pair) is recorded with the value, every request about it
 * goes there (msgbuf_pin), and once that session is gone (a redirect, a walk, a new login) every
 * call on the locator answers -70065 unsent.  A BFILE names a file by a directory alias and a
 * file name; one filled from a column also holds the id the delivering session gave the stored
 * value, by which alone that session reads the file: such a handle records that session too
 * (its generation, and which of a read/write pair), its reads go there alone, and once that
 * session is gone they answer -70065 unsent.  Either record belongs to its connection: a handle
 * of another connection is refused where a statement would take it (-70036).
 *
 * No locks here: a locator or BFILE is used by one thread at a time. */
#ifndef RVI_STMT_LOB_LCTR_H
#define RVI_STMT_LOB_LCTR_H

#include "conv/rvi_types.h"
#include "rvi/rvi_diag.h"
#include "rvi/rvi_hhead.h"
#include "rvi/rvi_lst.h"
#include "stmt/lob_info.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RVI_LOB_PIECE_CAP 32768
#define RVI_BFILE_DIR_MAX 128
#define RVI_BFILE_NAME_MAX 256

struct rvi_con;

typedef struct rvi_lob_lctr {
    hhead hhead;
    rvi_diag diag;
    struct rvi_con* con;
    dtype_info dtype;  /* type of the column or parameter it was bound to */
    int32_t svr;       /* server the LOB lives on: 0 primary, 1 standby */
    int32_t bound_svr; /* -1 until bound */
    int64_t gen;       /* session generation (rvi_con.login_seq) of the session that delivered it */
    lob_info info;     /* LOB id, file and page ids, kind, in-row data and lengths */
    uint16_t pos_file; /* where the next piece is read from */
    uint32_t pos_page;
    uint32_t pos_off;
    int16_t cur_pos_hi;
    int32_t cur_pos;
    int64_t cont;      /* continuation value of the last piece */
    uint32_t owner_id; /* row that holds the LOB */
    uint16_t owner_sub;
    uint8_t piece[RVI_LOB_PIECE_CAP];
    uint32_t piece_len;
    uint8_t piece_last;
    uint8_t piece_state;
    int64_t pos_value;
    int64_t cached_len;
    uint8_t len_known;
    /* Bytes at the front of info.data and of piece that may hold a value's bytes: the most
     * either ever held since the record was allocated.  The release wipes these and nothing
     * more of the two 32 KiB areas, which stay out of the store's clears (rvi_lob_rec_alloc). */
    uint32_t data_hw;
    uint32_t piece_hw;
    rvi_lnk lnk; /* in the connection's lob_lst */
} rvi_lob_lctr;

typedef struct rvi_bfile {
    hhead hhead;
    rvi_diag diag;
    struct rvi_con* con;
    char dir[RVI_BFILE_DIR_MAX + 1];
    char name[RVI_BFILE_NAME_MAX + 1];
    int64_t id; /* numeric id of the server's BFILE text; 0 for a handle built from names */
    int32_t svr; /* the server that delivered the stored value: 0 primary, 1 standby */
    int64_t gen; /* session generation (rvi_con.login_seq) of the session that delivered it */
    rvi_lnk lnk; /* in the connection's bfile_lst */
} rvi_bfile;

/* A record for a new locator from the handle store: zeroed but for its two data areas, which
 * hold no byte of an earlier value (a released record's were wiped up to their marks).  Null
 * when memory is short. */
rvi_lob_lctr* rvi_lob_rec_alloc(void);
/* Raise the marks of the data areas to cover n bytes of info.data, of piece. */
static inline void rvi_lob_note_data(rvi_lob_lctr* lob, uint32_t n)
{
    if (n > lob->data_hw)
        lob->data_hw = n;
}
static inline void rvi_lob_note_piece(rvi_lob_lctr* lob, uint32_t n)
{
    if (n > lob->piece_hw)
        lob->piece_hw = n;
}
/* A zeroed record's state for con: owner, empty LOB information, not bound, diagnostics of
 * kind 5; the tag last. */
void rvi_init_lob(struct rvi_con* con, rvi_lob_lctr* lob);
/* Owner, empty directory and file names, diagnostics of kind 8; the tag last. */
void rvi_init_bfile(struct rvi_con* con, rvi_bfile* bf);
/* 0 while the session that delivered the locator's value is the connection's; else
 * RVI_ERR_SWITCHED with a record on the locator (read under the channel mutex,
 * rvi_msg_session_is). */
int32_t rvi_lob_session_check(rvi_lob_lctr* lob);
/* Forgets what the server last said of the value: server length, cached length, last piece. */
void rvi_lob_forget_server_state(rvi_lob_lctr* lob);
/* Takes the owner fields and the read position from the locator's LOB information. */
void rvi_lob_take_position(rvi_lob_lctr* lob);
/* Clear the tag, release the diagnostics, wipe the bytes values left in the data areas and give
 * the record back to the store. */
void rvi_free_lob_locator_low(rvi_lob_lctr* lob);
void rvi_free_bfile_low(rvi_bfile* bf);

#ifdef __cplusplus
}
#endif

#endif
