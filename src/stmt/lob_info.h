/* The LOB descriptor and the LOB information record.
 *
 * A BLOB or TEXT value in a row, an output parameter or a fast-loader answer is announced by
 * a LOB descriptor (little-endian):
 *
 *   0  kind (u8): 2 and 4 name a value kept on the server, anything else an in-row value
 *      whose bytes follow the descriptor
 *   1  LOB id (i64)
 *   9  length (u32): the in-row value's byte length, or a kind-2 LOB's length
 *  13  group id (u16), 15 file id (u16), 17 page number (u32)
 *  21  with row information: table id (u32), 25 column id (u16), 27 the row's ROWID (the
 *      8-byte old form below protocol level 9, else the 12-byte binary form)
 *  35 / 39  length (i64): a kind-4 LOB's length (kind 4 always carries it)
 *
 * so an in-row descriptor is 13 bytes without row information and 43 (47 from level 9) with
 * it, a kind-4 descriptor 43 (47), a kind-2 one 21 without row information and 35 (39) with
 * it.  Whether the row information is present is the server's LOB layout flag, which the
 * caller passes in.
 *
 * The decoders are handed the bytes the value holds from the descriptor's first byte on and
 * never read past them: a descriptor cut short, or an in-row descriptor whose length claims
 * more bytes than follow it, is a malformed message (RVI_ERR_COMM_MESSAGE) and leaves the
 * record as it was.
 *
 * lob_info is the decoded state of one LOB value with the data the library holds of it: one
 * per LOB column of an IRD, per LOB output parameter and per LOB locator.  Records come from
 * ri_malloc (rvi_alloc_lob_info) and are freed with ri_free.  No locks, no state here. */
#ifndef RVI_STMT_LOB_INFO_H
#define RVI_STMT_LOB_INFO_H

#include "calc/rowid.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RVI_LOB_DATA_AREA 32770 /* bytes of the data area */
#define RVI_LOB_DATA_MAX 32768  /* value bytes it holds at most */

#define RVI_LOB_KIND_INROW 1
#define RVI_LOB_KIND_OUTROW 2
#define RVI_LOB_KIND_OUTROW_LEN64 4

#define RVI_LOB_DESC_INROW_LEN 13   /* in-row, no row information */
#define RVI_LOB_DESC_KIND2_LEN 21   /* kind 2, no row information; also the blob head */
#define RVI_LOB_DESC_ROWINFO_OFF 21 /* table id, column id, ROWID */
#define RVI_LOB_DESC_ROWID_OFF 27
#define RVI_LOB_DESC_LONG_OLD 43 /* with row information, 8-byte ROWID */
#define RVI_LOB_DESC_LONG 47     /* with row information, 12-byte ROWID */
#define RVI_LOB_PROTO_ROWID12 9  /* protocol level from which ROWIDs travel in 12 bytes */

struct rvi_con;

typedef struct lob_info {
    uint8_t null_flag; /* 1: no value, or NULL */
    uint8_t kind;      /* 1 in-row, else 2 or 4 */
    uint8_t data[RVI_LOB_DATA_AREA];
    uint32_t data_len; /* bytes held in data (or not yet handed over) */
    uint32_t tab_id;   /* 0xFFFFFFFF unknown */
    uint16_t col_id;   /* 0xFFFF unknown */
    int64_t lob_id;    /* -1 unknown */
    uint8_t rowid[ZVRD_BIN_LEN];
    int64_t total_len;
    uint16_t group_id; /* 0xFFFF unknown */
    uint16_t file_id;  /* 0xFFFF unknown */
    uint32_t page_no;  /* 0xFFFFFFFF unknown */
    /* where the server continues with the next piece */
    uint16_t next_file;
    uint32_t next_page;
    uint32_t next_off;
    uint8_t desc_read; /* 1 once a descriptor was decoded into the record */
    uint8_t end;       /* 1 once the last piece arrived */
    uint64_t got;      /* bytes of the value received so far, held against its length */
} lob_info;

/* A new record, initialised; null when memory is short.  Freed with ri_free. */
lob_info* rvi_alloc_lob_info(void);
/* Every field to its empty value; the next-piece page becomes 0xFFFFFFFF. */
void rvi_init_lob_info(lob_info* li);
/* As rvi_init_lob_info but the next-piece page becomes 0x0000FFFF: before a record is reused
 * for the next row. */
void rvi_reset_lob_info(lob_info* li);

/* Decodes an in-row descriptor of the avail bytes at desc (the descriptor and the value
 * after it); row_info is the server's LOB layout flag.  Returns the descriptor's length (13,
 * 43 or 47): the value's bytes start there, total_len of them.  RVI_ERR_COMM_MESSAGE when
 * avail holds less than the descriptor or its length runs past avail. */
int32_t rvi_read_inrow_lob_info_n(const struct rvi_con* con, lob_info* li, const uint8_t* desc,
                                  uint32_t avail, uint8_t row_info);
/* Decodes an out-of-row descriptor (kind 2 or 4) of the avail bytes at desc and sets the
 * next-piece position to its file and page.  Returns the descriptor's length (21, 35, 39, 43
 * or 47), or RVI_ERR_COMM_MESSAGE when avail holds less. */
int32_t rvi_read_outrow_lob_info_n(const struct rvi_con* con, lob_info* li, const uint8_t* desc,
                                   uint32_t avail, uint8_t row_info);
/* The bytes the descriptor at desc takes by its kind (byte 0), the layout flag and the
 * connection's protocol level: in-row 13, or 43 / 47 with row information; kind 2 21, or 35 /
 * 39; kind 4 43 / 47.  Reads byte 0 only. */
uint32_t rvi_lob_desc_len(const struct rvi_con* con, const uint8_t* desc, uint8_t row_info);
/* The decoders for callers that hold a whole descriptor and no count of its bytes: the
 * descriptor is trusted to be as long as its kind says (rvi_lob_desc_len) and an in-row one to
 * be followed by the value bytes its length field at byte 9 announces.  Results as the bounded
 * forms; the library's readers, which know the bytes received, use those. */
int32_t rvi_read_inrow_lob_info(const struct rvi_con* con, lob_info* li, const uint8_t* desc,
                                uint8_t row_info);
int32_t rvi_read_outrow_lob_info(const struct rvi_con* con, lob_info* li, const uint8_t* desc,
                                 uint8_t row_info);

/* The 21-byte descriptor of a value that has no server LOB yet: kind 2, LOB id -1, length
 * 0, group, file and page ids all ones. */
void rvi_mk_blob_head(uint8_t out[RVI_LOB_DESC_KIND2_LEN]);

#ifdef __cplusplus
}
#endif

#endif
