/* The extended commands of a logged-in peer session: XA (peer_xa), the fast loader (peer_fldr) and,
 * answered here, the rest with canned or echoed bodies:
 *
 *   CHECK_TAB_FAST_INS (23, the statement's)  i32 at 64: 1 when the statement is a prepared INSERT
 *         into one table, then i32 length and the schema name (the user's name for main), i32 length
 *         and the table name, i16 column count c, c x i16 column numbers from 0; else 0 alone
 *   FLDR_FRESH_IDENTITY (113)  schema, table (which must exist), i64: a header-only answer
 *   FLDR_LOB_PUT (62), FLDR_LOB_PUT_EX (63)  i32-length schema and table (at most 2,048 bytes each,
 *         unconverted; the table must exist),
 *         u16 column, the descriptor (29 bytes when its i32 at 9 is -1, else 21), u8, i32 data length
 *         and the data: answers the LOB's descriptor, a new LOB id for id -1, its length grown by the
 *         data: kind 2 with the u32 length (21 bytes), or, for command 63 or a length past 2^31 - 1,
 *         kind 4 with u32 -1 at 9 and the i64 length at 21 (29 bytes); the data is not kept
 *   FLDR_INTERVAL (64)   i32, i32, u8, data: body i32, i32, u8 echoed and the i32 data length
 *   LINK_GET_TV (462)    u16 link name, u16 object name, i32 1: body the two names echoed (u16
 *         length each) and u8 the object's kind in the local schema when no link is named (1 table,
 *         2 view, 0 none; always 0 through a link, which the peer has none of)
 *   LINK_GET_PROC (463)  three u16 names, u16, i32 1: body the three names echoed and u16 0 (no
 *         parameters)
 *   SET_SUBSCRIBE_LOG (130, the statement's)  i32, u16, four i64, i32, i32: a header-only answer
 *   CLEAR_SUBSCRIBE (131)  exactly i32 -1 and u16 65,535: a header-only answer
 *   GET_SUBSCRIBE_ORDERLY (132)  i32 count, u16 65,535: a record with flag bit 0 and its two times
 *   GET_SUBSCRIBE_SINGLELY (133)  i32, u16: a record without flags
 * A subscription record: i64 1, 2, 3, 4 at 20, 28, 36, 44, i32 at 52 the record's length (23), u8 1
 * at 56, i32 0 at 57, i16 flags at 61; body the record text "INSERT INTO T VALUES(1)", with flag bit
 * 0 followed by i64 1,700,000,000 and i64 1,700,000,060 (seconds since 1970 UTC).
 *
 * Fault `big-body@N` adds 1 MiB of zeros to the body of an answer the client copies whole (table,
 * column, index and column-function info, the cluster answer, clear, interval, links, subscription
 * records); `long-ins-name@N` makes the fast-insert check's names 300 bytes each. */
#ifndef RVI_PEER_PEER_EXTCMD_H
#define RVI_PEER_PEER_EXTCMD_H

#include "peer/peer_session.h"

namespace rvi::peer {

constexpr uint32_t big_body_extra = 1u << 20;

/* Answers an extended command (peer_ext_command) for a logged-in session. */
peer_action peer_ext_handle(peer_session* s, const peer_request& r, wire_buf* ans);

} // namespace rvi::peer

#endif
