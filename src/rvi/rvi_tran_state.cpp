// The transaction state of a connection: the table of its transitions, the event an answered
// request makes, the admission of a request and the readers (rvi/rvi_tran_state.h).

#include "rvi/rvi_tran_state.h"

#include "rvi/rvi_cmd.h"
#include "rvi/rvi_diag.h"
#include "rvi/rvi_msg.h"
#include "rvi/rvi_resp.h"

namespace {

// The states, one bit each.
constexpr uint8_t kOpen = 1;
constexpr uint8_t kLost = 2;
constexpr uint8_t kPinned = 4;
constexpr uint8_t kSbWork = 8;
constexpr uint8_t kSbWrote = 16;
constexpr uint8_t kSplit = 32;
constexpr uint8_t kXa = 64;
constexpr uint8_t kUnknown = 128;
constexpr uint8_t kStandby = kSbWork | kSbWrote;
constexpr uint8_t kAll = kOpen | kLost | kPinned | kStandby | kSplit | kXa | kUnknown;

// What an event does beyond its two masks; each reads the state before the event.
enum Special : uint8_t {
    kPlain,
    kNotePartKept,  // ROLLBACK: a split transaction is reported to the rollback's caller, and so is
                    // one whose outcome is unknown
    kNoteIfUnknown, // LOST_COMMIT: one whose outcome is unknown is reported
    kStandbyCommit, // SPLIT when the standby had written; OPEN stays while PINNED
    kStandbyEnd,    // OPEN stays while PINNED
    kLostIfOpen,    // LOST when work was open or a branch started
    kNoteUnknown,   // the outcome is unknown, whatever the state was
};

struct Rule {
    uint8_t set;
    uint8_t clear;
    Special special;
};

// One row per event, in the order of rvi_tran_ev; the header's table says the same.
constexpr Rule kRules[RVI_TRAN_EVENTS] = {
    /* NONE           */ {0, 0, kPlain},
    /* WORK           */ {kOpen | kPinned, 0, kPlain},
    /* WORK_STANDBY   */ {kOpen | kSbWork, 0, kPlain},
    /* WRITE_STANDBY  */ {kOpen | kSbWork | kSbWrote, 0, kPlain},
    /* COMMIT         */ {0, kOpen | kPinned | kStandby | kSplit, kPlain},
    /* ROLLBACK       */ {0, kOpen | kLost | kPinned | kStandby | kSplit | kUnknown, kNotePartKept},
    /* LOST_COMMIT    */ {0, kOpen | kLost | kPinned | kStandby | kSplit | kUnknown, kNoteIfUnknown},
    /* END_REFUSED    */ {0, 0, kPlain},
    /* END_UNKNOWN    */ {0, kAll, kNoteUnknown},
    /* WORK_UNKNOWN   */ {kOpen | kLost | kUnknown, 0, kPlain},
    /* DONE_UNKNOWN   */ {0, 0, kPlain},
    /* STANDBY_COMMIT */ {0, kStandby, kStandbyCommit},
    /* STANDBY_ROLLBACK */ {0, kStandby, kStandbyEnd},
    /* SESSION_LOST   */ {0, kStandby | kXa, kLostIfOpen},
    /* DISCONNECT     */ {0, kAll, kPlain},
    /* RW_CLEARED     */ {0, kPinned | kStandby, kPlain},
    /* RESET          */ {0, kAll, kPlain},
    /* AUTOCOMMIT_OFF */ {0, kOpen | kPinned | kStandby | kSplit, kPlain},
    /* XA_START       */ {kXa | kPinned, 0, kPlain},
    /* XA_LEAVE       */ {0, kXa | kOpen | kPinned, kPlain},
    /* XA_OTHER       */ {0, kXa, kPlain},
};

uint8_t bit(uint8_t field, uint8_t b)
{
    return field != 0 ? b : 0;
}

uint8_t pack(const rvi_con* con)
{
    return static_cast<uint8_t>(bit(con->tran_clean == 0, kOpen) | bit(con->tran_lost, kLost) |
                                bit(con->tran_on_primary, kPinned) | bit(con->tran_standby_work, kSbWork) |
                                bit(con->tran_standby_wrote, kSbWrote) | bit(con->tran_split, kSplit) |
                                bit(con->xa_active, kXa) | bit(con->tran_unknown, kUnknown));
}

void unpack(rvi_con* con, uint8_t s)
{
    con->tran_clean = (s & kOpen) != 0 ? 0 : 1;
    con->tran_lost = (s & kLost) != 0 ? 1 : 0;
    con->tran_on_primary = (s & kPinned) != 0 ? 1 : 0;
    con->tran_standby_work = (s & kSbWork) != 0 ? 1 : 0;
    con->tran_standby_wrote = (s & kSbWrote) != 0 ? 1 : 0;
    con->tran_split = (s & kSplit) != 0 ? 1 : 0;
    con->xa_active = (s & kXa) != 0 ? 1 : 0;
    con->tran_unknown = (s & kUnknown) != 0 ? 1 : 0;
}

// Commands after which, with autocommit off, the session holds uncommitted work.
bool leaves_work(uint16_t cmd)
{
    switch (cmd) {
    case CMD_PREPARE:
    case CMD_EXECUTE:
    case CMD_FETCH:
    case CMD_COMMIT:
    case CMD_ROLLBACK:
    case CMD_EXECUTE2:
    case CMD_PUT_DATA:
    case CMD_GET_DATA:
    case CMD_GET_DATA_ARR:
    case CMD_PUT_DATA2:
    case CMD_GET_LOB_LEN:
    case CMD_LOB_TRUNCATE:
    case CMD_GET_LOB_DATA:
    case CMD_MORE_RESULT:
    case CMD_FLDR_GET_TABLE_INFO:
    case CMD_FLDR_INSERT:
    case CMD_CLEAR_BLOB:
    case 61:
    case CMD_PRE_EXEC:
    case CMD_EXEC_OPT:
    case CMD_FLDR_SET2:
    case CMD_FLDR_FRESH_IDENTITY:
    case CMD_FLDR_SET_HUGE_SUB:
    case CMD_FLDR_INS_HUGE_SUB:
    case CMD_FLDR_GET_INDEX_INFO:
    case CMD_FLDR_RESET_INDEX_INFO:
    case CMD_LINK_GET_TV:
    case CMD_LINK_GET_PROC:
        return true;
    default:
        return false;
    }
}

// A request whose answer is an execution's: its function code (header 20) says what ran.
bool execution(const msgbuf* buf, uint16_t cmd)
{
    switch (cmd) {
    case CMD_EXECUTE:
    case CMD_EXECUTE2:
    case CMD_EXEC_OPT:
        return true;
    case CMD_PREPARE:
        return buf->first_data[MSG_PREP_EXEC_DIRECT] != 0;
    default:
        return false;
    }
}

// Requests that neither run nor end anything, which a lost transaction lets through: the
// statements' housekeeping, a prepare and its plan, and reading what an answer left.
bool runs_nothing(uint16_t cmd)
{
    switch (cmd) {
    case CMD_LOGOUT:
    case CMD_STMT_ALLOCATE:
    case CMD_STMT_FREE:
    case CMD_PREPARE: // not executed at once: an execution is told apart before
    case CMD_FETCH:
    case CMD_GET_DATA:
    case CMD_CLOSE_STMT:
    case CMD_EXPLAIN:
    case CMD_GET_DATA_ARR:
    case CMD_CURSOR_SET_NAME:
    case CMD_GET_LOB_LEN:
    case CMD_GET_LOB_DATA:
    case CMD_CON_IS_ACTIVE:
    case CMD_FE_GET_FECK:
    // Descriptions the fast loader and the result cache read, which leave the session no work
    // (unlike the table and index information, which the server counts as work).
    case CMD_FLDR_GET_COL_INFO:
    case CMD_FLDR_COL_FUN_INFO:
    case CMD_FLDR_GET_TABLE_MPP_INFO:
    case CMD_TABLE_TS:
        return true;
    default:
        return false;
    }
}

// Function codes of an execution's answer.
constexpr uint16_t kFcQuery = 1;
constexpr uint16_t kFcCommit = 16;
constexpr uint16_t kFcRollback = 17;

// What a standby took that a rollback would miss once the re-send committed it: every
// execution but a query, an explain and the session settings (which the session replays on
// the other server itself).
bool wrote(uint16_t fcode)
{
    switch (fcode) {
    case kFcQuery:
    case 18: // explain
    case 19: // set transaction
    case 68: // set schema
    case 70: // set time zone
        return false;
    default:
        return fcode < 82 || fcode > 87; // the date formats and the date language
    }
}

// The answer's return code; an answer too short to hold one counts as a refusal, which ends
// nothing.
int32_t answer_code(const msgbuf* buf)
{
    int32_t rc = 0;
    return rvi_resp_get_ret_code(buf, &rc) == 0 ? rc : RVI_ERR_COMM_MESSAGE;
}

rvi_tran_ev xa_event(const rvi_con* con, const msgbuf* buf)
{
    // A refusal (the branch's state unknown to the client) leaves no branch marked; so does
    // every verb but start that succeeds.  An XA result other than 0 changes nothing.
    if (answer_code(buf) < 0)
        return RVI_TRAN_XA_OTHER;
    if (buf->recv_len < MSG_HEAD_SIZE + 4 || buf->total < MSG_HEAD_SIZE + 4)
        return RVI_TRAN_XA_OTHER; // an answer without its result is a failure too
    if (rvi_resp_le32(buf->recv + MSG_HEAD_SIZE) != 0)
        return RVI_TRAN_NONE;
    constexpr int32_t kXaStart = 7;
    if (rvi_resp_le32(buf->first_data + MSG_HEAD_SIZE) == kXaStart)
        return RVI_TRAN_XA_START;
    return con->xa_active != 0 ? RVI_TRAN_XA_LEAVE : RVI_TRAN_XA_OTHER;
}

// What an XA verb whose answer never came leaves: a commit (one-phase too), a prepare, a
// rollback and a forget change what the server keeps of a branch beyond the session (a
// prepared branch outlives it), so their outcome is unknown; a start may have begun a branch
// on the session, which is lost with it; an end and a recover change nothing the session's
// loss does not.
rvi_tran_ev xa_unanswered(const msgbuf* buf)
{
    if (buf->total < MSG_HEAD_SIZE + 4)
        return RVI_TRAN_NONE;
    constexpr int32_t kCommit = 1, kForget = 3, kPrepare = 4, kRollback = 6, kStart = 7;
    switch (rvi_resp_le32(buf->first_data + MSG_HEAD_SIZE)) {
    case kCommit:
    case kForget:
    case kPrepare:
    case kRollback:
        return RVI_TRAN_END_UNKNOWN;
    case kStart:
        return RVI_TRAN_XA_START;
    default:
        return RVI_TRAN_NONE;
    }
}

} // namespace

extern "C" {

uint8_t rvi_tran_step(rvi_con* con, rvi_tran_ev ev)
{
    if (ev <= RVI_TRAN_NONE || ev >= RVI_TRAN_EVENTS)
        return MSGBUF_TRAN_NOTE_NONE;
    // The event of every request of an open transaction, which changes nothing once the work
    // is open and pinned as the pair's presence says (the WORK row below).
    if (ev == RVI_TRAN_WORK && con->tran_clean == 0 && (con->tran_on_primary != 0) == (con->rw_active == 1))
        return MSGBUF_TRAN_NOTE_NONE;
    const Rule& r = kRules[ev];
    const uint8_t old = pack(con);
    uint8_t s = static_cast<uint8_t>((old & ~r.clear) | r.set);
    uint8_t note = MSGBUF_TRAN_NOTE_NONE;
    switch (r.special) {
    case kNotePartKept:
        if ((old & kSplit) != 0)
            note |= MSGBUF_TRAN_NOTE_PART_KEPT;
        [[fallthrough]];
    case kNoteIfUnknown:
        // The end of a transaction some of which a request without its answer may have
        // committed cannot say it undid the work.
        if ((old & kUnknown) != 0)
            note |= MSGBUF_TRAN_NOTE_UNKNOWN;
        break;
    case kStandbyCommit:
        if ((old & kSbWrote) != 0)
            s |= kSplit;
        [[fallthrough]];
    case kStandbyEnd:
        if ((old & kPinned) == 0)
            s &= static_cast<uint8_t>(~kOpen);
        break;
    case kLostIfOpen:
        if ((old & (kOpen | kXa)) != 0)
            s |= kLost;
        break;
    case kNoteUnknown:
        note |= MSGBUF_TRAN_NOTE_UNKNOWN;
        break;
    case kPlain:
        break;
    }
    // Only a read/write pair has a primary to pin a transaction to.
    if (con->rw_active != 1)
        s &= static_cast<uint8_t>(~kPinned);
    if (s != old)
        unpack(con, s);
    return note;
}

int32_t rvi_tran_admit(const rvi_con* con, const msgbuf* buf, uint16_t cmd)
{
    if (con->tran_lost == 0)
        return RVI_TRAN_SEND;
    // Bytes the caller built are read for nothing: they may hold any request.
    if (buf == nullptr)
        return RVI_TRAN_REFUSE;
    if (buf->tran_role == MSGBUF_TRAN_ROLE_STANDBY_END)
        return RVI_TRAN_SEND;
    if (buf->tran_role == MSGBUF_TRAN_ROLE_END)
        return cmd == CMD_COMMIT ? RVI_TRAN_SEND_AS_ROLLBACK : RVI_TRAN_SEND;
    if (execution(buf, cmd))
        return (buf->tran_text & MSGBUF_TRAN_TEXT_ROLLBACK_ALONE) != 0 ? RVI_TRAN_SEND : RVI_TRAN_REFUSE;
    return runs_nothing(cmd) ? RVI_TRAN_SEND : RVI_TRAN_REFUSE;
}

rvi_tran_ev rvi_tran_event_of(const rvi_con* con, const msgbuf* buf, uint16_t cmd, int32_t target,
                              int32_t as_rollback)
{
    const int32_t code = answer_code(buf);
    // A refused end leaves the transaction as it was: a lost one stays lost, and its next end
    // goes as a rollback again.
    if (as_rollback != 0)
        return code >= 0 ? RVI_TRAN_LOST_COMMIT : RVI_TRAN_END_REFUSED;
    if (buf->tran_role == MSGBUF_TRAN_ROLE_STANDBY_END) {
        if (code < 0)
            return RVI_TRAN_END_REFUSED;
        return cmd == CMD_ROLLBACK ? RVI_TRAN_STANDBY_ROLLBACK : RVI_TRAN_STANDBY_COMMIT;
    }
    if (cmd == CMD_COMMIT)
        return code >= 0 ? RVI_TRAN_COMMIT : RVI_TRAN_END_REFUSED;
    if (cmd == CMD_ROLLBACK)
        return code >= 0 ? RVI_TRAN_ROLLBACK : RVI_TRAN_END_REFUSED;
    if (cmd == CMD_XA)
        return xa_event(con, buf);
    const bool answered = code >= 0 && buf->recv_len >= MSG_HEAD_SIZE;
    // The end of a load that counted rows committed the session's open work with them.
    if (cmd == CMD_FLDR_CLR)
        return answered && rvi_resp_le32(buf->recv + MSG_FLDR_VALUE) > 0 ? RVI_TRAN_COMMIT : RVI_TRAN_NONE;
    const bool exec = execution(buf, cmd);
    const uint16_t fcode = exec && answered ? rvi_sqlret2fcode(rvi_resp_le16(buf->recv + 20)) : 0;
    // SQL that ended the transaction, as the server ran it (the last statement of a text).
    if (fcode == kFcCommit)
        return RVI_TRAN_COMMIT;
    if (fcode == kFcRollback)
        return RVI_TRAN_ROLLBACK;
    if (con->autocommit != 0 || !leaves_work(cmd))
        return RVI_TRAN_NONE;
    if (target != MSGBUF_TARGET_STANDBY)
        return RVI_TRAN_WORK;
    return exec && answered && wrote(fcode) ? RVI_TRAN_WRITE_STANDBY : RVI_TRAN_WORK_STANDBY;
}

rvi_tran_ev rvi_tran_unanswered(const rvi_con* con, const msgbuf* buf, uint16_t cmd, int32_t as_rollback)
{
    // A rollback, however it went: the lost session took the work it did not commit.
    if (as_rollback != 0)
        return RVI_TRAN_NONE;
    // With autocommit off the request's work is the open transaction's; with it on the server
    // commits the work as the request does it.  Either way it may be done.
    const rvi_tran_ev work = con->autocommit == 0 ? RVI_TRAN_WORK_UNKNOWN : RVI_TRAN_DONE_UNKNOWN;
    // Bytes the caller built may hold any request, a commit too.
    if (buf == nullptr)
        return work;
    if (buf->tran_role == MSGBUF_TRAN_ROLE_STANDBY_END) {
        // The standby's share committed or not: what it wrote may now be committed apart from
        // the rest, as after the re-send's commit.
        return cmd == CMD_COMMIT && con->tran_standby_wrote != 0 ? RVI_TRAN_WORK_UNKNOWN : RVI_TRAN_NONE;
    }
    switch (cmd) {
    case CMD_ROLLBACK:
        return RVI_TRAN_NONE;
    case CMD_COMMIT:   // the application's, or the fast loader's
    case CMD_FLDR_CLR: // the end of a load commits its rows with the session's work
        return RVI_TRAN_END_UNKNOWN;
    case CMD_XA:
        return xa_unanswered(buf);
    default:
        break;
    }
    if (execution(buf, cmd)) {
        if ((buf->tran_text & MSGBUF_TRAN_TEXT_ROLLBACK_ALONE) != 0)
            return RVI_TRAN_NONE;
        return (buf->tran_text & MSGBUF_TRAN_TEXT_COMMIT_ALONE) != 0 ? RVI_TRAN_END_UNKNOWN : work;
    }
    return runs_nothing(cmd) ? RVI_TRAN_NONE : work;
}

int32_t rvi_tran_open(rvi_con* con, int32_t with_xa)
{
    rvi::msg::ChanHold hold(con);
    // A lost transaction is open until the application ends it, whatever autocommit says now:
    // nothing but its end is sent meanwhile.
    return (with_xa != 0 && con->xa_active != 0) || (con->autocommit == 0 && con->tran_clean == 0) ||
                   con->tran_lost != 0
               ? 1
               : 0;
}

int32_t rvi_tran_nothing_to_end(rvi_con* con)
{
    rvi::msg::ChanHold hold(con);
    // A transaction lost with its session is not clean: its commit must reach the exchange,
    // which refuses it.
    return con->xa_active == 0 && (con->autocommit == 1 || con->tran_clean != 0) && con->tran_lost == 0 ? 1
                                                                                                        : 0;
}

int32_t rvi_tran_in_branch(rvi_con* con)
{
    rvi::msg::ChanHold hold(con);
    return con->xa_active != 0 ? 1 : 0;
}

int32_t rvi_tran_standby_open(rvi_con* con)
{
    rvi::msg::ChanHold hold(con);
    return con->rw_active == 1 && con->tran_standby_work != 0 && con->tran_on_primary == 0 ? 1 : 0;
}

int32_t rvi_tran_standby_work(rvi_con* con)
{
    rvi::msg::ChanHold hold(con);
    return con->tran_standby_work != 0 ? 1 : 0;
}

int32_t rvi_tran_standby_beside(rvi_con* con)
{
    rvi::msg::ChanHold hold(con);
    return con->rw_active == 1 && con->tran_standby_work != 0 && con->tran_on_primary != 0 ? 1 : 0;
}

void rvi_tran_set_autocommit(rvi_con* con, uint8_t on)
{
    rvi::msg::ChanHold hold(con);
    if (on != 0) {
        con->autocommit = 1;
        return;
    }
    // Turned off from on, nothing is open; turned off again, the open work stays open.
    if (con->autocommit != 0) {
        con->autocommit = 0;
        rvi_tran_step(con, RVI_TRAN_AUTOCOMMIT_OFF);
    }
}

} // extern "C"
