/* Global (XA) transaction branches of the protocol peer: CMD_XA as a state machine per transaction id,
 * over SQLite.
 *
 * Request body (148 bytes, nothing more or less): i32 verb; the 140-byte id (i32 format id, i32 global
 * id length, i32 branch qualifier length, 128 data bytes); i32 flags.  An id is valid when its format
 * id is not -1, the global id holds 1 to 64 bytes, the qualifier 0 to 64; the data bytes past the two
 * parts do not belong to it (the recover list carries them as zeros).
 *
 * Answer: return code 0 and the i32 XA result at 64; recover adds i32 n at 68 and at 72 and the n
 * prepared ids, 140 bytes each, in the order of their bytes.  A malformed body is an error answer
 * (err_bad_msg); the X/Open outcomes travel as the XA result.
 *
 * Verbs: 1 commit, 2 end, 3 forget, 4 prepare, 5 recover, 6 rollback, 7 start.  Flags: TMJOIN
 * 0x00200000 and TMRESUME 0x08000000 (start), TMSUCCESS 0x04000000, TMSUSPEND 0x02000000 and TMFAIL
 * 0x20000000 (end), TMONEPHASE 0x40000000 (commit), TMSTARTRSCAN 0x01000000 and TMENDRSCAN 0x00800000
 * (recover); other bits give XAER_INVAL.
 *
 * States per id: active (bound to the session that started it), idle (ended, still that session's),
 * prepared (owned by no session).  Results: XA_OK 0, XA_RDONLY 3, XA_RBROLLBACK 100, XA_RBINTEGRITY
 * 102, XAER_RMERR -3, XAER_NOTA -4, XAER_INVAL -5, XAER_PROTO -6, XAER_DUPID -8, XAER_OUTSIDE -9.
 *
 *   verb       state of the id                     result, new state
 *   start      unknown, no flags                   0, active; the session's SQLite transaction
 *                                                  begins (XAER_OUTSIDE when one is already
 *                                                  open, XAER_PROTO when the session holds
 *                                                  another branch)
 *   start      known, no flags                     XAER_DUPID
 *   start      idle of this session, JOIN/RESUME   0, active
 *   start      unknown, JOIN/RESUME                XAER_NOTA
 *   end        active of this session, SUCCESS or  0, idle
 *              SUSPEND
 *   end        active of this session, FAIL        XA_RBROLLBACK; the work is undone, idle and
 *                                                  rollback-only
 *   prepare    idle of this session                0, prepared: the branch's net row changes are
 *                                                  kept in the instance's table and the SQLite
 *                                                  transaction is rolled back; XA_RDONLY (and the
 *                                                  id forgotten) when it changed nothing
 *   prepare    rollback-only                       XA_RBROLLBACK, forgotten
 *   commit     prepared (any session)              0: the changes applied in one transaction of a
 *                                                  connection of its own, forgotten; XAER_RMERR
 *                                                  (still prepared) when they do not apply
 *   commit     idle of this session, ONEPHASE      0: the SQLite transaction commits, forgotten
 *   commit     rollback-only                       XA_RBROLLBACK, forgotten
 *   rollback   idle of this session                0: the SQLite transaction rolls back, forgotten
 *   rollback   prepared (any session)              0, forgotten
 *   recover    -                                   0 and the prepared ids
 *   forget     prepared                            XAER_PROTO (the peer makes no heuristic outcome)
 *   any        unknown id                          XAER_NOTA (start: see above)
 *   any other  combination                         XAER_PROTO
 *
 * A session that ends drops its active and idle branches (their work is rolled back with its
 * connection); prepared branches stay in the instance's table until a commit or rollback from any
 * session, and are gone with the peer process.  While a session holds a branch, COMMIT and ROLLBACK
 * of its local transaction are refused (err_xa_local) and executions run as if autocommit were off.
 * Changes are noted by rowid (SQLite's pre-update hook) in every schema but temp and taken as they
 * stand at prepare, so that savepoints rolled back inside the branch count as undone; a table without
 * rowids cannot be prepared (XAER_RMERR).  Triggers do not fire again when the changes are applied; a
 * row the branch inserted gets a new rowid then, unless a column is the rowid (INTEGER PRIMARY KEY).
 *
 * Fault `xa-moved@N[:NAME:PORT]` answers the N-th request, when it is CMD_XA, with result -9314, the
 * i32 name length at 68, the name from 72 and the u16 port after it (default: the instance's server
 * name and 5236); `xa-count@N` makes a recover answer count 1,000 ids more than it carries. */
#ifndef RVI_PEER_PEER_XA_H
#define RVI_PEER_PEER_XA_H

#include "peer/peer_session.h"

namespace rvi::peer {

constexpr uint32_t xa_xid_len = 140;
constexpr uint32_t xa_req_len = 148;

enum peer_xa_verb : int32_t {
    xa_commit = 1,
    xa_end = 2,
    xa_forget = 3,
    xa_prepare = 4,
    xa_recover = 5,
    xa_rollback = 6,
    xa_start = 7
};

constexpr int32_t tm_endrscan = 0x00800000;
constexpr int32_t tm_startrscan = 0x01000000;
constexpr int32_t tm_suspend = 0x02000000;
constexpr int32_t tm_success = 0x04000000;
constexpr int32_t tm_resume = 0x08000000;
constexpr int32_t tm_join = 0x00200000;
constexpr int32_t tm_fail = 0x20000000;
constexpr int32_t tm_onephase = 0x40000000;

constexpr int32_t xa_ok = 0;
constexpr int32_t xa_rdonly = 3;
constexpr int32_t xa_rbrollback = 100;
constexpr int32_t xa_rbintegrity = 102;
constexpr int32_t xaer_rmerr = -3;
constexpr int32_t xaer_nota = -4;
constexpr int32_t xaer_inval = -5;
constexpr int32_t xaer_proto = -6;
constexpr int32_t xaer_dupid = -8;
constexpr int32_t xaer_outside = -9;
constexpr int32_t xa_moved = -9314; /* the branch lives on another server: its name and port follow */

struct peer_xa_req {
    int32_t verb = 0;
    uint8_t xid[xa_xid_len] = {};
    int32_t flags = 0;
};

/* Reads a CMD_XA body.  0, or err_bad_msg with *why. */
int32_t peer_xa_read(const uint8_t* body, uint32_t n, peer_xa_req* out, const char** why);

/* The key of a valid id (format id, global id, qualifier; the bytes past them ignored); false for an
 * id that is not valid. */
bool peer_xa_key(const uint8_t xid[xa_xid_len], std::string* key);

/* Answers CMD_XA for a logged-in session. */
peer_action peer_xa_handle(peer_session* s, const peer_request& r, wire_buf* ans);

/* Drops the active and idle branches a session holds (it is ending). */
void peer_xa_session_end(peer_session* s);

} // namespace rvi::peer

#endif
