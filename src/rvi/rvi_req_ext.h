/* The requests of the extended calls: the fast loader, distributed (XA) transactions, the
 * metadata of objects behind a database link and the server's subscription log.
 *
 * Their bodies mostly carry the call's arguments unchanged, little-endian and unaligned.
 * Schema, table and similar names of the fast-loader requests go as a u16 length and the
 * bytes, converted from the client code page by the connection's send conversion (UTF-8 to
 * the server code page, the local code page to UTF-8, GBK to GB18030, otherwise unchanged)
 * into a work area of RVI_FLDR_NAME_MAX bytes: a name that does not convert whole, or whose
 * converted form does not fit there, fails the request with RVI_ERR_SCHEMA_NAME (the first
 * and third names) or RVI_ERR_TABLE_NAME (the second), recorded on the connection.  A null
 * name goes as an empty one.  The names of the LOB-put request go unconverted with an i32
 * length, those of the link requests unconverted with a u16 length.
 *
 * Every builder resets the buffer, sets its statement (none unless stated), the command and
 * the header bytes 20 to 63, appends the body and sets the body length last.  Results: 0;
 * RVSQL_ERROR after recording a name failure on the connection (the builders that take one);
 * or a code nobody recorded yet for the caller to record: the buffer's sticky failure
 * (RVI_ERR_OUT_OF_MEMORY, RVI_ERR_ROW_TOO_LONG) or RVI_ERR_ARGUMENT for a caller's block whose
 * own length field cannot be right.  A failed buffer is given back unsent.  No locks: a
 * buffer is used by one thread at a time. */
#ifndef RVI_RVI_RVI_REQ_EXT_H
#define RVI_RVI_RVI_REQ_EXT_H

#include "rvi.h"
#include "rvi/msgbuf.h"
#include "rvi/rvi_con.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RVI_FLDR_NAME_MAX 2048      /* a fast-loader name after conversion */
#define RVI_FLDR_SET_INTS 10        /* integer options of the load set-up (header 20..59) */
#define RVI_FLDR_COL_ENTRY 6        /* bytes of one column entry of CMD_FLDR_SET2 */
#define RVI_FLDR_VAL_ENTRY 9        /* bytes of one value entry of CMD_FLDR_SET2 */
#define RVI_FLDR_LOB_DESC_SHORT 21  /* LOB descriptor of a LOB put */
#define RVI_FLDR_LOB_DESC_LONG 29   /* the same when its in-row length field is -1 */
#define RVI_FLDR_LOB_DESC_LEN_OFF 9 /* i32 in-row length field of a LOB descriptor */
#define RVI_XID_WIRE_LEN 140        /* an XA transaction id on the wire */
#define RVI_LINK_NAME_MAX 65535     /* a link-request name (u16 length) */

/* CMD_FLDR_GET_TABLE_INFO (53): schema; table; u8 opt.  Header i16 20 = head. */
int32_t rvi_req_fldr_get_tab_info(rvi_con* con, msgbuf* buf, const char* schema, const char* table, uint8_t opt,
                                  int16_t head);
/* CMD_FLDR_GET_INDEX_INFO (122): schema; table; u8 a; u8 b; i32 c. */
int32_t rvi_req_fldr_get_index_info(rvi_con* con, msgbuf* buf, const char* schema, const char* table, uint8_t a,
                                    uint8_t b, int32_t c);
/* CMD_FLDR_GET_COL_INFO (120): schema; table. */
int32_t rvi_req_fldr_get_col_info(rvi_con* con, msgbuf* buf, const char* schema, const char* table);
/* CMD_FLDR_COL_FUN_INFO (121) from the caller's packed record (u16 value, u16 schema length,
 * the schema bytes, i16 table length, the table bytes): u16 value; schema; table.  A negative
 * table length is RVI_ERR_TABLE_NAME. */
int32_t rvi_req_fldr_col_fun_info(rvi_con* con, msgbuf* buf, const uint8_t* rec);
/* CMD_FLDR_GET_TABLE_MPP_INFO (112): schema; table; u8 opt.  Header u8 20 = opt2, 21 = opt3. */
int32_t rvi_req_fldr_get_mpp_info(rvi_con* con, msgbuf* buf, const char* schema, const char* table, uint8_t opt,
                                  uint8_t opt2, uint8_t opt3);
/* CMD_FLDR_SET2 (111): schema; table; name3 (refused as a schema name); u8 o1; u8 o2; then,
 * only with a column block: the column block (u16 count, count x 6 bytes), the value block
 * (u32 n, n x 9 bytes; n = 0 when vals is null) and, when given, the extra block (its first
 * u32 is its own total length, at least 4, else RVI_ERR_ARGUMENT).  Header: the ten integer
 * options at 20..59 (a1..a4, b1..b6), s1 at 60, s2 at 62.  The arguments are the load call's, in
 * its order; the header has room for ten settings only, so the third option byte o3 rides in bits
 * 8 to 15 of b2. */
int32_t rvi_req_fldr_set2(rvi_con* con, msgbuf* buf, const char* schema, const char* table, int32_t a1, int32_t a2,
                          int32_t a3, int32_t a4, int32_t b1, int32_t b2, int32_t b3, int32_t b4, int32_t b5,
                          int32_t b6, const char* name3, int16_t s1, int16_t s2, uint8_t o1, uint8_t o2, uint8_t o3,
                          const uint8_t* cols, const uint8_t* vals, const uint8_t* extra);
/* CMD_FLDR_SET_HUGE_SUB (118): schema; table.  Header as for CMD_FLDR_SET2.  The 64-bit value
 * and the option byte of the call have no place in the request. */
int32_t rvi_req_fldr_set_huge_sub(rvi_con* con, msgbuf* buf, const char* schema, const char* table, int32_t a1,
                                  int32_t a2, int32_t a3, int32_t a4, int32_t b1, int32_t b2, int32_t b3, int32_t b4,
                                  int32_t b5, int32_t b6, int64_t value, int16_t s1, int16_t s2, uint8_t opt);
/* CMD_FLDR_INSERT (55): the row block as the body; header i32 20 = no. */
int32_t rvi_req_fldr_insert(msgbuf* buf, int32_t no, const uint8_t* block, uint32_t len);
/* CMD_FLDR_CLR (56): no body; header i32 20 = value. */
int32_t rvi_req_fldr_clear(msgbuf* buf, int32_t value);
/* CMD_FLDR_FRESH_IDENTITY (113): schema; table; i64 value. */
int32_t rvi_req_fldr_fresh_identity(rvi_con* con, msgbuf* buf, const char* schema, const char* table,
                                    int64_t value);
/* The LOB-put command and descriptor bytes for a descriptor and data length: CMD_FLDR_LOB_PUT_EX
 * with 29 bytes when the i32 at 9 is -1; CMD_FLDR_LOB_PUT_EX with 21 when that length plus
 * data_len passes INT32_MAX; else CMD_FLDR_LOB_PUT with 21. */
uint16_t rvi_fldr_lob_put_cmd(const uint8_t* desc, uint32_t data_len, uint32_t* desc_bytes);
/* CMD_FLDR_LOB_PUT (62) or CMD_FLDR_LOB_PUT_EX (63): i32 length and schema; i32 length and
 * table (unconverted); u16 col; the LOB descriptor (21 or 29 bytes of desc); u8 flag; i32
 * data length; the data. */
int32_t rvi_req_fldr_lob_put(msgbuf* buf, const char* schema, const char* table, uint16_t col, const uint8_t* desc,
                             uint8_t flag, const uint8_t* data, uint32_t data_len);
/* CMD_FLDR_INTERVAL (64): i32 a; i32 b; u8 flag; the data bytes. */
int32_t rvi_req_interval(msgbuf* buf, int32_t a, int32_t b, uint8_t flag, const uint8_t* data, uint32_t len);
/* CMD_XA (60): i32 operation; the transaction id field by field (i32 format id, i32 global
 * id length, i32 branch qualifier length, 128 data bytes); i32 flags. */
int32_t rvi_req_xa(msgbuf* buf, int32_t op, const rvi_xid* xid, int32_t flags);
/* CMD_LINK_GET_TV (462): u16 length and link (0 when null); u16 length and object; i32 1.
 * A name longer than RVI_LINK_NAME_MAX is RVI_ERR_ARGUMENT. */
int32_t rvi_req_link_get_tv(msgbuf* buf, const char* link, const char* obj);
/* CMD_LINK_GET_PROC (463): three names with u16 lengths (0 when null); u16 opt; i32 1. */
int32_t rvi_req_link_get_proc(msgbuf* buf, const char* n1, const char* n2, const char* n3, uint16_t opt);
/* CMD_SET_SUBSCRIBE_LOG (130) with the statement: i32 a; u16 b; i64 c1..c4; i32 d; i32 e. */
int32_t rvi_req_set_subscribe_log(struct rvi_stmt* stmt, msgbuf* buf, int32_t a, uint16_t b, int64_t c1, int64_t c2,
                                  int64_t c3, int64_t c4, int32_t d, int32_t e);
/* CMD_CLEAR_SUBSCRIBE (131), CMD_GET_SUBSCRIBE_ORDERLY (132), CMD_GET_SUBSCRIBE_SINGLELY
 * (133) with the statement: i32 v; u16 w.  Header u16 21 = 1. */
int32_t rvi_req_subscribe_log_cmd(struct rvi_stmt* stmt, msgbuf* buf, uint16_t cmd, int32_t v, uint16_t w);

#ifdef __cplusplus
}
#endif

#endif
