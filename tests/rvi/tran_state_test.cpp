// The transaction state's table: what each event leaves from a given state, which event a
// request and its answer make (the request's command, header and marks, the answer's code and
// function code, autocommit, the target), and which a request sent whose answer never came
// makes, checked against the table of rvi/rvi_tran_state.h.

#include "rvi/msgbuf.h"
#include "rvi/rvi_cmd.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_tran_state.h"

#include <gtest/gtest.h>

#include <memory>
#include <string.h>

namespace rvi_t_tran_state_test { // own names: the test programs are unity builds

namespace {

// The states as the table names them.
enum : uint8_t { O = 1, L = 2, P = 4, W = 8, WW = 16, S = 32, X = 64, U = 128 };

void set(rvi_con* c, uint8_t s)
{
    c->tran_clean = (s & O) != 0 ? 0 : 1;
    c->tran_lost = (s & L) != 0;
    c->tran_on_primary = (s & P) != 0;
    c->tran_standby_work = (s & W) != 0;
    c->tran_standby_wrote = (s & WW) != 0;
    c->tran_split = (s & S) != 0;
    c->xa_active = (s & X) != 0;
    c->tran_unknown = (s & U) != 0;
}

uint8_t get(const rvi_con* c)
{
    return static_cast<uint8_t>((c->tran_clean == 0 ? O : 0) | (c->tran_lost ? L : 0) |
                                (c->tran_on_primary ? P : 0) | (c->tran_standby_work ? W : 0) |
                                (c->tran_standby_wrote ? WW : 0) | (c->tran_split ? S : 0) |
                                (c->xa_active ? X : 0) | (c->tran_unknown ? U : 0));
}

// A request in buf: its command; the verb of an XA request (arg) or, for the others, whether a
// prepare is executed at once (arg); its role and text marks.  No answer yet.
void request(msgbuf* buf, uint16_t cmd, uint8_t arg, uint8_t role, uint8_t text)
{
    msgbuf_init(buf, MSGBUF_KIND_HEAP);
    buf->first_data[MSG_OFF_CMD] = static_cast<uint8_t>(cmd);
    buf->first_data[MSG_OFF_CMD + 1] = static_cast<uint8_t>(cmd >> 8);
    if (cmd == CMD_XA) { // the verb leads the body
        const int32_t verb = arg;
        memcpy(buf->first_data + MSG_HEAD_SIZE, &verb, 4);
        buf->total = MSG_HEAD_SIZE + 148;
    } else {
        buf->first_data[MSG_PREP_EXEC_DIRECT] = arg;
    }
    buf->tran_role = role;
    buf->tran_text = text;
}

struct StepRow {
    uint8_t before;
    rvi_tran_ev ev;
    uint8_t after;
    uint8_t note;
    const char* why;
};

TEST(TranState, EachEventLeavesWhatTheTableSays)
{
    constexpr uint8_t K = MSGBUF_TRAN_NOTE_PART_KEPT;
    constexpr uint8_t N = MSGBUF_TRAN_NOTE_UNKNOWN;
    const StepRow rows[] = {
        {0, RVI_TRAN_WORK, O | P, 0, "work on the primary opens and pins"},
        {O, RVI_TRAN_WORK, O | P, 0, "open work not yet pinned is pinned by the next request"},
        {O | P | W, RVI_TRAN_WORK, O | P | W, 0, "open and pinned: the next request moves nothing"},
        {O | L | U, RVI_TRAN_WORK, O | L | P | U, 0, "work keeps the lost and unknown marks"},
        {0, RVI_TRAN_WORK_STANDBY, O | W, 0, "work on the standby"},
        {O | W, RVI_TRAN_WRITE_STANDBY, O | W | WW, 0, "a write the standby took"},
        {O | P | W | WW | S, RVI_TRAN_COMMIT, 0, 0, "a commit ends all of it"},
        {O | L | P, RVI_TRAN_COMMIT, L, 0, "a commit leaves the lost mark"},
        {O | L | P | S, RVI_TRAN_ROLLBACK, 0, K, "a rollback of a split transaction says so"},
        {O | P, RVI_TRAN_ROLLBACK, 0, 0, "a whole one says nothing"},
        {O | L, RVI_TRAN_LOST_COMMIT, 0, 0, "the commit sent as a rollback ends the mark"},
        {O | L | P, RVI_TRAN_END_REFUSED, O | L | P, 0, "a refused end of a lost one leaves it lost"},
        {O | P | W | WW | S, RVI_TRAN_END_REFUSED, O | P | W | WW | S, 0, "a refused end moves nothing"},
        {O | L | X, RVI_TRAN_END_REFUSED, O | L | X, 0, "nor inside a branch"},
        {O | W | WW, RVI_TRAN_STANDBY_COMMIT, S, 0, "the standby's written share committed: split"},
        {O | W, RVI_TRAN_STANDBY_COMMIT, 0, 0, "a read share: nothing split"},
        {O | P | W | WW, RVI_TRAN_STANDBY_COMMIT, O | P | S, 0, "the primary still holds work"},
        {O | L | W, RVI_TRAN_STANDBY_COMMIT, L, 0, "the re-send's commit never ends the mark"},
        {O | P | W | WW, RVI_TRAN_STANDBY_ROLLBACK, O | P, 0, "the standby half of a rollback"},
        {O | W, RVI_TRAN_SESSION_LOST, O | L, 0, "open work goes with the session"},
        {X, RVI_TRAN_SESSION_LOST, L, 0, "a branch started is lost with it, though it had no work yet"},
        {0, RVI_TRAN_SESSION_LOST, 0, 0, "nothing open, nothing lost"},
        {O | P | W | WW | S | X, RVI_TRAN_END_UNKNOWN, 0, N, "a commit without its answer: over, unknown"},
        {0, RVI_TRAN_END_UNKNOWN, 0, N, "nothing open before it: unknown all the same"},
        {O | P, RVI_TRAN_WORK_UNKNOWN, O | L | P | U, 0, "work that may have committed: lost, unknown"},
        {0, RVI_TRAN_WORK_UNKNOWN, O | L | U, 0, "the first request of the transaction too"},
        {0, RVI_TRAN_DONE_UNKNOWN, 0, 0, "autocommit on: a request that committed itself, or not"},
        {O | L | U | X, RVI_TRAN_SESSION_LOST, O | L | U, 0, "the session's loss after it"},
        {O | L | U, RVI_TRAN_ROLLBACK, 0, N, "its end says the outcome is unknown"},
        {O | L | U | S, RVI_TRAN_ROLLBACK, 0, K | N, "and that a part stayed committed"},
        {O | L | U, RVI_TRAN_LOST_COMMIT, 0, N, "its commit, gone as a rollback, says so too"},
        {O | L, RVI_TRAN_LOST_COMMIT, 0, 0, "a lost one that nothing may have committed"},
        {O | L | U, RVI_TRAN_COMMIT, L | U, 0, "half of it ends nothing"},
        {O | L | U, RVI_TRAN_END_REFUSED, O | L | U, 0, "a refused end leaves it"},
        {O | L | U, RVI_TRAN_AUTOCOMMIT_OFF, L | U, 0, "autocommit off again leaves the mark"},
        {O | L | P | W | S | X | U, RVI_TRAN_DISCONNECT, 0, 0, "no session follows"},
        {O | P | W | WW, RVI_TRAN_RW_CLEARED, O, 0, "no standby pair"},
        {O | L | P | W | WW | S | X | U, RVI_TRAN_RESET, 0, 0, "a new login's state"},
        {O | P, RVI_TRAN_AUTOCOMMIT_OFF, 0, 0, "nothing open"},
        {0, RVI_TRAN_XA_START, P | X, 0, "a branch pins"},
        {O | P | X, RVI_TRAN_XA_LEAVE, 0, 0, "leaving the branch takes its work along"},
        {O, RVI_TRAN_XA_OTHER, O, 0, "a verb outside the branch leaves local work"},
        {O | P, RVI_TRAN_NONE, O | P, 0, "no event"},
    };
    auto con = std::make_unique<rvi_con>();
    for (const StepRow& r : rows) {
        con->rw_active = 1;
        set(con.get(), r.before);
        EXPECT_EQ(rvi_tran_step(con.get(), r.ev), r.note) << r.why;
        EXPECT_EQ(get(con.get()), r.after) << r.why;
    }
    // Without a standby pair nothing is pinned: not a new transaction, nor one open already,
    // and a pin the pair left goes with the next request's step.
    con->rw_active = 0;
    for (const uint8_t before : {uint8_t{0}, uint8_t{O}, uint8_t{O | P}}) {
        set(con.get(), before);
        EXPECT_EQ(rvi_tran_step(con.get(), RVI_TRAN_WORK), 0) << int{before};
        EXPECT_EQ(get(con.get()), O) << int{before};
    }
}

struct EventRow {
    uint16_t cmd;
    uint8_t arg; // CMD_PREPARE: executed at once (1); CMD_XA: the verb
    uint8_t role;
    int32_t answer_code;
    uint16_t stmt_code; // the answer's header 20 (an execution's server statement kind)
    int32_t body;       // the answer's first body word (an XA result, a load's count at 20)
    uint8_t autocommit;
    uint8_t xa;
    int32_t target;
    rvi_tran_ev ev;
    const char* why;
};

TEST(TranState, TheEventOfARequestAndItsAnswer)
{
    constexpr int32_t PRI = MSGBUF_TARGET_PRIMARY, SBY = MSGBUF_TARGET_STANDBY;
    constexpr uint8_t END = MSGBUF_TRAN_ROLE_STANDBY_END;
    constexpr uint8_t APP = MSGBUF_TRAN_ROLE_END;
    const EventRow rows[] = {
        {CMD_COMMIT, 0, 0, 0, 0, 0, 0, 0, PRI, RVI_TRAN_COMMIT, "the command"},
        {CMD_COMMIT, 0, 0, -6001, 0, 0, 0, 0, PRI, RVI_TRAN_END_REFUSED, "refused: the transaction stays"},
        {CMD_ROLLBACK, 0, 0, 0, 0, 0, 0, 0, PRI, RVI_TRAN_ROLLBACK, "the command"},
        {CMD_ROLLBACK, 0, APP, -6808, 0, 0, 0, 0, PRI, RVI_TRAN_END_REFUSED, "a refused rollback too"},
        {CMD_COMMIT, 0, APP, 0, 0, 0, 0, 0, PRI, RVI_TRAN_COMMIT, "the application's end"},
        {CMD_COMMIT, 0, END, 0, 0, 0, 0, 0, SBY, RVI_TRAN_STANDBY_COMMIT, "the standby's share"},
        {CMD_ROLLBACK, 0, END, 0, 0, 0, 0, 0, SBY, RVI_TRAN_STANDBY_ROLLBACK, "the standby's share"},
        {CMD_COMMIT, 0, END, -6001, 0, 0, 0, 0, SBY, RVI_TRAN_END_REFUSED, "refused there"},
        {CMD_PREPARE, 1, 0, 0, 147, 0, 0, 0, PRI, RVI_TRAN_COMMIT, "SQL that ran a commit"},
        {CMD_EXECUTE2, 0, 0, 0, 148, 0, 0, 0, SBY, RVI_TRAN_ROLLBACK, "SQL that ran a rollback"},
        {CMD_EXEC_OPT, 0, 0, 0, 147, 0, 1, 0, PRI, RVI_TRAN_COMMIT, "autocommit on too"},
        {CMD_PREPARE, 0, 0, 0, 147, 0, 0, 0, PRI, RVI_TRAN_WORK, "a commit only prepared ran nothing"},
        {CMD_EXECUTE, 0, 0, 0, 157, 0, 0, 0, PRI, RVI_TRAN_WORK, "an insert on the primary"},
        {CMD_EXECUTE, 0, 0, 0, 157, 0, 0, 0, SBY, RVI_TRAN_WRITE_STANDBY, "an insert the standby took"},
        {CMD_EXECUTE, 0, 0, -6602, 157, 0, 0, 0, SBY, RVI_TRAN_WORK_STANDBY, "one it refused"},
        {CMD_PREPARE, 1, 0, 0, 160, 0, 0, 0, SBY, RVI_TRAN_WORK_STANDBY, "a query there"},
        {CMD_FETCH, 0, 0, 0, 0, 0, 0, 0, SBY, RVI_TRAN_WORK_STANDBY, "a fetch there"},
        {CMD_EXECUTE, 0, 0, 0, 157, 0, 1, 0, PRI, RVI_TRAN_NONE, "autocommit on: nothing open"},
        {CMD_STMT_ALLOCATE, 0, 0, 0, 0, 0, 0, 0, PRI, RVI_TRAN_NONE, "leaves no work"},
        {CMD_FLDR_CLR, 0, 0, 0, 0, 3, 0, 0, PRI, RVI_TRAN_COMMIT, "a load that committed rows"},
        {CMD_FLDR_CLR, 0, 0, 0, 0, 0, 0, 0, PRI, RVI_TRAN_NONE, "no load"},
        {CMD_XA, 7, 0, 0, 0, 0, 0, 0, PRI, RVI_TRAN_XA_START, "start, result 0"},
        {CMD_XA, 2, 0, 0, 0, 0, 0, 1, PRI, RVI_TRAN_XA_LEAVE, "end in the branch"},
        {CMD_XA, 1, 0, 0, 0, 0, 0, 0, PRI, RVI_TRAN_XA_OTHER, "commit outside one"},
        {CMD_XA, 2, 0, 0, 0, -6, 0, 1, PRI, RVI_TRAN_NONE, "an XA result other than 0"},
        {CMD_XA, 2, 0, -6001, 0, 0, 0, 1, PRI, RVI_TRAN_XA_OTHER, "a refusal clears the mark"},
    };
    auto con = std::make_unique<rvi_con>();
    auto buf = std::make_unique<msgbuf>();
    for (const EventRow& r : rows) {
        request(buf.get(), r.cmd, r.arg, r.role, 0);
        memset(buf->recv, 0, MSG_HEAD_SIZE + 4);
        memcpy(buf->recv + MSG_OFF_RET_CODE, &r.answer_code, 4);
        memcpy(buf->recv + 20, r.cmd == CMD_FLDR_CLR ? static_cast<const void*>(&r.body) : &r.stmt_code,
               r.cmd == CMD_FLDR_CLR ? 4 : 2);
        memcpy(buf->recv + MSG_HEAD_SIZE, &r.body, 4);
        buf->recv_len = MSG_HEAD_SIZE + 4;
        con->autocommit = r.autocommit;
        con->xa_active = r.xa;
        EXPECT_EQ(rvi_tran_event_of(con.get(), buf.get(), r.cmd, r.target, 0), r.ev) << r.why;
        // A commit sent as the lost transaction's rollback ends it only when that rollback was
        // answered without error; refused, it moves nothing and the next end is a rollback again.
        EXPECT_EQ(rvi_tran_event_of(con.get(), buf.get(), r.cmd, r.target, 1),
                  r.answer_code < 0 ? RVI_TRAN_END_REFUSED : RVI_TRAN_LOST_COMMIT)
            << r.why << ", sent as the lost transaction's rollback";
        msgbuf_free_tail(buf.get());
    }
    // An answer too short to hold its return code ends nothing.
    msgbuf_init(buf.get(), MSGBUF_KIND_HEAP);
    buf->first_data[MSG_OFF_CMD] = CMD_COMMIT;
    buf->recv_len = 8;
    con->autocommit = 0;
    EXPECT_EQ(rvi_tran_event_of(con.get(), buf.get(), CMD_COMMIT, MSGBUF_TARGET_PRIMARY, 0),
              RVI_TRAN_END_REFUSED);
    EXPECT_EQ(rvi_tran_event_of(con.get(), buf.get(), CMD_COMMIT, MSGBUF_TARGET_PRIMARY, 1),
              RVI_TRAN_END_REFUSED);
    msgbuf_free_tail(buf.get());
}

// A lost transaction whose rollback the server refuses, step by step as the exchange moves it:
// the commit goes as a rollback, is refused and leaves the mark; the next commit goes as a
// rollback again, is answered, and ends it.
TEST(TranState, ARefusedEndOfALostTransactionLeavesItLost)
{
    auto con = std::make_unique<rvi_con>();
    auto buf = std::make_unique<msgbuf>();
    con->rw_active = 0;
    con->autocommit = 0;
    set(con.get(), O);
    rvi_tran_step(con.get(), RVI_TRAN_SESSION_LOST);
    ASSERT_EQ(get(con.get()), O | L);
    for (int32_t answer : {-6808, -6808, 0}) {
        msgbuf_init(buf.get(), MSGBUF_KIND_HEAP);
        buf->first_data[MSG_OFF_CMD] = CMD_COMMIT;
        buf->tran_role = MSGBUF_TRAN_ROLE_END;
        ASSERT_EQ(rvi_tran_admit(con.get(), buf.get(), CMD_COMMIT), RVI_TRAN_SEND_AS_ROLLBACK) << answer;
        memset(buf->recv, 0, MSG_HEAD_SIZE);
        memcpy(buf->recv + MSG_OFF_RET_CODE, &answer, 4);
        buf->recv_len = MSG_HEAD_SIZE;
        rvi_tran_step(con.get(),
                      rvi_tran_event_of(con.get(), buf.get(), CMD_COMMIT, MSGBUF_TARGET_PRIMARY, 1));
        EXPECT_EQ(get(con.get()), answer < 0 ? O | L : 0) << answer;
        msgbuf_free_tail(buf.get());
    }
}

// The admission: while a transaction is marked lost, only the application's end (its commit as
// a rollback), the standby's share alone, an execution of a rollback alone and requests that
// run nothing are sent; every other request, whatever its text, is refused.  Without the mark
// everything is sent.
TEST(TranState, AdmissionWhileATransactionIsLost)
{
    constexpr int32_t SEND = RVI_TRAN_SEND, REFUSE = RVI_TRAN_REFUSE, AS_RB = RVI_TRAN_SEND_AS_ROLLBACK;
    constexpr uint8_t APP = MSGBUF_TRAN_ROLE_END, SB = MSGBUF_TRAN_ROLE_STANDBY_END;
    constexpr uint8_t RB = MSGBUF_TRAN_TEXT_ROLLBACK_ALONE, SP = MSGBUF_TRAN_TEXT_SAVEPOINT;
    constexpr uint8_t CA = MSGBUF_TRAN_TEXT_COMMIT_ALONE;
    const struct Row {
        uint16_t cmd;
        uint8_t exec; // CMD_PREPARE: executed at once
        uint8_t role;
        uint8_t text;
        int32_t lost;
        const char* why;
    } rows[] = {
        {CMD_COMMIT, 0, APP, 0, AS_RB, "rvi_commit: rolled back instead"},
        {CMD_ROLLBACK, 0, APP, 0, SEND, "rvi_rollback"},
        {CMD_COMMIT, 0, SB, 0, SEND, "the re-send's commit of the standby alone"},
        {CMD_ROLLBACK, 0, SB, 0, SEND, "the standby half of a rollback"},
        {CMD_COMMIT, 0, 0, 0, REFUSE, "a commit of no role: the fast loader's"},
        {CMD_ROLLBACK, 0, 0, 0, REFUSE, "a rollback of no role"},
        {CMD_PREPARE, 1, 0, RB, SEND, "a text that is a rollback alone"},
        {CMD_EXECUTE, 0, 0, RB, SEND, "the same prepared"},
        {CMD_EXECUTE2, 0, 0, RB, SEND, "the same, later servers"},
        {CMD_PREPARE, 1, 0, 0, REFUSE, "any other text"},
        {CMD_PREPARE, 1, 0, SP, REFUSE, "a savepoint"},
        {CMD_PREPARE, 1, 0, CA, REFUSE, "a text that is a commit alone"},
        {CMD_EXECUTE, 0, 0, 0, REFUSE, "a prepared execution"},
        {CMD_EXECUTE2, 0, 0, 0, REFUSE, "a prepared execution or batch"},
        {CMD_EXEC_OPT, 0, 0, 0, REFUSE, "a rewritten execution"},
        {CMD_PRE_EXEC, 0, 0, 0, REFUSE, "the start of one with streamed values"},
        {CMD_PUT_DATA, 0, 0, 0, REFUSE, "data at execution"},
        {CMD_MORE_RESULT, 0, 0, 0, REFUSE, "the next result of a text"},
        {CMD_XA, 0, 0, 0, REFUSE, "an XA verb"},
        {CMD_FLDR_GET_TABLE_INFO, 0, 0, 0, REFUSE, "the fast loader's start"},
        {CMD_FLDR_INSERT, 0, 0, 0, REFUSE, "its rows"},
        {CMD_FLDR_CLR, 0, 0, 0, REFUSE, "its end"},
        {CMD_SET_LOB_DATA, 0, 0, 0, REFUSE, "a LOB write"},
        {CMD_LOB_TRUNCATE, 0, 0, 0, REFUSE, "a LOB truncation"},
        {CMD_SESS_ISO, 0, 0, 0, REFUSE, "an isolation change"},
        {CMD_LINK_GET_TV, 0, 0, 0, REFUSE, "a database link's metadata"},
        {CMD_SET_SUBSCRIBE_LOG, 0, 0, 0, REFUSE, "the subscription log"},
        {CMD_PREPARE, 0, 0, 0, SEND, "a prepare alone runs nothing"},
        {CMD_STMT_ALLOCATE, 0, 0, 0, SEND, "a statement's allocation"},
        {CMD_STMT_FREE, 0, 0, 0, SEND, "its release"},
        {CMD_CLOSE_STMT, 0, 0, 0, SEND, "closing a cursor"},
        {CMD_CURSOR_SET_NAME, 0, 0, 0, SEND, "naming one"},
        {CMD_FETCH, 0, 0, 0, SEND, "a fetch"},
        {CMD_GET_DATA, 0, 0, 0, SEND, "getting data"},
        {CMD_GET_LOB_DATA, 0, 0, 0, SEND, "a LOB read"},
        {CMD_GET_LOB_LEN, 0, 0, 0, SEND, "a LOB's length"},
        {CMD_EXPLAIN, 0, 0, 0, SEND, "a prepared statement's plan"},
        {CMD_LOGOUT, 0, 0, 0, SEND, "the logout"},
    };
    auto con = std::make_unique<rvi_con>();
    auto buf = std::make_unique<msgbuf>();
    for (const Row& r : rows) {
        msgbuf_init(buf.get(), MSGBUF_KIND_HEAP);
        buf->first_data[MSG_PREP_EXEC_DIRECT] = r.exec;
        buf->tran_role = r.role;
        buf->tran_text = r.text;
        con->tran_lost = 0;
        EXPECT_EQ(rvi_tran_admit(con.get(), buf.get(), r.cmd), SEND) << r.why << ", nothing lost";
        con->tran_lost = 1;
        EXPECT_EQ(rvi_tran_admit(con.get(), buf.get(), r.cmd), r.lost) << r.why;
        msgbuf_free_tail(buf.get());
    }
    // Bytes the caller built (the fast loader's direct insert) are never read for what they are.
    con->tran_lost = 1;
    EXPECT_EQ(rvi_tran_admit(con.get(), nullptr, CMD_FLDR_INSERT), REFUSE);
    EXPECT_EQ(rvi_tran_admit(con.get(), nullptr, CMD_ROLLBACK), REFUSE);
    con->tran_lost = 0;
    EXPECT_EQ(rvi_tran_admit(con.get(), nullptr, CMD_FLDR_INSERT), SEND);
}

// A request sent whose answer never came: what its kind leaves, never a reading of what a
// server does with a text.  A rollback and a request that runs nothing leave the session's
// loss alone; an end that commits is over with its outcome unknown; any other request that
// may have committed some of an open transaction (autocommit off) leaves it lost with its
// outcome unknown, and with autocommit on, where the server commits a request's work as it does
// it, is unknown itself; an XA start, a branch that may have begun.
TEST(TranState, TheEventOfARequestWhoseAnswerNeverCame)
{
    constexpr rvi_tran_ev NONE = RVI_TRAN_NONE, END = RVI_TRAN_END_UNKNOWN, WORK = RVI_TRAN_WORK_UNKNOWN;
    constexpr rvi_tran_ev DONE = RVI_TRAN_DONE_UNKNOWN;
    constexpr uint8_t APP = MSGBUF_TRAN_ROLE_END, SB = MSGBUF_TRAN_ROLE_STANDBY_END;
    constexpr uint8_t RB = MSGBUF_TRAN_TEXT_ROLLBACK_ALONE, CA = MSGBUF_TRAN_TEXT_COMMIT_ALONE;
    constexpr uint8_t SP = MSGBUF_TRAN_TEXT_SAVEPOINT;
    const struct Row {
        uint16_t cmd;
        uint8_t arg; // CMD_PREPARE: executed at once (1); CMD_XA: the verb
        uint8_t role;
        uint8_t text;
        uint8_t standby_wrote;
        rvi_tran_ev off; // autocommit off
        rvi_tran_ev on;  // autocommit on
        const char* why;
    } rows[] = {
        {CMD_COMMIT, 0, APP, 0, 0, END, END, "rvi_commit, rvi_end_tran"},
        {CMD_COMMIT, 0, 0, 0, 0, END, END, "the fast loader's commit"},
        {CMD_FLDR_CLR, 0, 0, 0, 0, END, END, "the end of a load commits its rows"},
        {CMD_ROLLBACK, 0, APP, 0, 0, NONE, NONE, "a rollback: the lost session took the work"},
        {CMD_ROLLBACK, 0, 0, 0, 0, NONE, NONE, "any rollback"},
        {CMD_COMMIT, 0, SB, 0, 1, WORK, WORK, "the standby's commit of what it wrote"},
        {CMD_COMMIT, 0, SB, 0, 0, NONE, NONE, "of what it only read"},
        {CMD_ROLLBACK, 0, SB, 0, 1, NONE, NONE, "the standby's rollback"},
        {CMD_XA, 1, 0, 0, 0, END, END, "XA commit, one-phase too"},
        {CMD_XA, 4, 0, 0, 0, END, END, "XA prepare: a prepared branch outlives the session"},
        {CMD_XA, 6, 0, 0, 0, END, END, "XA rollback, maybe of a prepared branch"},
        {CMD_XA, 3, 0, 0, 0, END, END, "XA forget"},
        {CMD_XA, 7, 0, 0, 0, RVI_TRAN_XA_START, RVI_TRAN_XA_START, "XA start: a branch may have begun"},
        {CMD_XA, 2, 0, 0, 0, NONE, NONE, "XA end"},
        {CMD_XA, 5, 0, 0, 0, NONE, NONE, "XA recover"},
        {CMD_PREPARE, 1, 0, CA, 0, END, END, "a text that is a commit alone"},
        {CMD_EXECUTE, 0, 0, CA, 0, END, END, "the same prepared"},
        {CMD_PREPARE, 1, 0, 0, 0, WORK, DONE, "any other text: it may hold a commit, or commit itself"},
        {CMD_EXECUTE2, 0, 0, SP, 0, WORK, DONE, "a savepoint among other statements"},
        {CMD_EXEC_OPT, 0, 0, 0, 0, WORK, DONE, "a rewritten execution"},
        {CMD_PREPARE, 1, 0, RB, 0, NONE, NONE, "a text that is a rollback alone"},
        {CMD_PUT_DATA, 0, 0, 0, 0, WORK, DONE, "data at execution"},
        {CMD_MORE_RESULT, 0, 0, 0, 0, WORK, DONE, "the next result of a text"},
        {CMD_FLDR_INSERT, 0, 0, 0, 0, WORK, DONE, "a load's rows"},
        {CMD_FLDR_SET2, 0, 0, 0, 0, WORK, DONE, "a load's set-up"},
        {CMD_SET_LOB_DATA, 0, 0, 0, 0, WORK, DONE, "a LOB write"},
        {CMD_SESS_ISO, 0, 0, 0, 0, WORK, DONE, "an isolation change"},
        {CMD_PREPARE, 0, 0, 0, 0, NONE, NONE, "a prepare alone runs nothing"},
        {CMD_FETCH, 0, 0, 0, 0, NONE, NONE, "a fetch"},
        {CMD_STMT_ALLOCATE, 0, 0, 0, 0, NONE, NONE, "a statement's allocation"},
        {CMD_GET_LOB_DATA, 0, 0, 0, 0, NONE, NONE, "a LOB read"},
    };
    auto con = std::make_unique<rvi_con>();
    auto buf = std::make_unique<msgbuf>();
    for (const Row& r : rows) {
        request(buf.get(), r.cmd, r.arg, r.role, r.text);
        con->tran_standby_wrote = r.standby_wrote;
        con->autocommit = 0;
        EXPECT_EQ(rvi_tran_unanswered(con.get(), buf.get(), r.cmd, 0), r.off) << r.why << ", autocommit off";
        // Sent as the lost transaction's rollback, it is a rollback.
        EXPECT_EQ(rvi_tran_unanswered(con.get(), buf.get(), r.cmd, 1), NONE) << r.why;
        con->autocommit = 1;
        EXPECT_EQ(rvi_tran_unanswered(con.get(), buf.get(), r.cmd, 0), r.on) << r.why << ", autocommit on";
        msgbuf_free_tail(buf.get());
    }
    // Bytes the caller built may be anything, a commit too.
    con->autocommit = 0;
    EXPECT_EQ(rvi_tran_unanswered(con.get(), nullptr, CMD_FLDR_INSERT, 0), WORK);
    con->autocommit = 1;
    EXPECT_EQ(rvi_tran_unanswered(con.get(), nullptr, CMD_FLDR_INSERT, 0), DONE);
}

} // namespace

} // namespace rvi_t_tran_state_test
