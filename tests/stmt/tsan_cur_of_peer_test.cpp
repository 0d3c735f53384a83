// A statement positioned on another statement's cursor (UPDATE ... WHERE CURRENT OF) against the
// updatable peer, while other threads use the cursor's statement: executed over and over while
// another thread executes, fetches, closes, prepares again or frees and allocates the cursor's
// statement, every update changes exactly one row, one the cursor stood on at the time, or is
// refused with a record; and what one execution sends by the state of the cursor's statement
// (its row's index, or nothing when it is closed, released or busy on another thread).

#include "exec_fixture.h"

#include "support/deadline_thread.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace rvi_t_tsan_cur_of_peer_test { // own names: the test programs are unity builds

namespace {

using rvi_test::DeadlineThread;

constexpr int kTableRows = 8;
constexpr int kFetches = 3;   // rows the cursor stands on, one after the other, in each round
constexpr int kRounds = 24;   // rounds of the cursor's thread
constexpr int kMaxUpdates = 4000; // the positioned thread's bound when the other never ends
constexpr const char* kOdd = "SELECT id, hits FROM t WHERE id % 2 = 1 ORDER BY id";
constexpr const char* kEven = "SELECT id, hits FROM t WHERE id % 2 = 0 ORDER BY id";
constexpr const char* kName = "CUR_T";

struct Road {
    uint8_t form;
    uint16_t level;
};
void PrintTo(const Road& r, std::ostream* os)
{
    *os << "form " << int(r.form) << ", level " << r.level;
}

// What the cursor's thread does between two rounds of fetches.
enum class Moves { kClose, kPrepareAgain, kFreeAndAllocate };

class CurOf : public exectest::ExecPeer, public ::testing::WithParamInterface<Road> {
  protected:
    rvi::peer::peer_options options() override
    {
        rvi::peer::peer_options o = peertest::base_options();
        o.updatable = true;
        o.level = GetParam().level;
        o.result_form = GetParam().form;
        // The long query of one case must end on its own, however loaded the machine: the
        // peer's time limit stays far above what it takes (seconds when the machine is quiet).
        o.stmt_timeout_ms = 150000;
        return o;
    }
    void SetUp() override
    {
        ExecPeer::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        rvi::resp_rs_detail::set_row_filler(nullptr);
        ASSERT_EQ(rvi_exec_direct(s_, "CREATE TABLE t(id INTEGER, hits INTEGER, marks VARCHAR(20000))"),
                  RVSQL_SUCCESS)
            << code(s_);
        for (int id = 1; id <= kTableRows; ++id) {
            const std::string sql = "INSERT INTO t VALUES (" + std::to_string(id) + ", 0, '')";
            ASSERT_EQ(rvi_exec_direct(s_, sql.c_str()), RVSQL_SUCCESS) << code(s_);
        }
    }
    static bool has_rec(rhstmt s)
    {
        urbyte text[512];
        srint4 native = 0;
        srint2 len = 0;
        return rvi_get_diag_rec(RVSQL_HANDLE_STMT, s, 1, &native, text, sizeof text, &len) == RVSQL_SUCCESS;
    }
    static std::string name_of(rhstmt s)
    {
        urbyte name[130] = {};
        srint2 len = 0;
        EXPECT_EQ(rvi_get_cursor_name(s, name, sizeof name, &len), RVSQL_SUCCESS);
        return reinterpret_cast<const char*>(name);
    }
    static std::string positioned(const std::string& cursor)
    {
        return "UPDATE t SET hits = hits + 1, marks = marks || ? WHERE CURRENT OF " + cursor;
    }
    // Every row's id with the marks the updates left, "id=m1;m2;|id=...".
    std::string table() { return peer_value("SELECT group_concat(id || '=' || marks, '|') FROM t"); }
};

// One update that the server took: its mark, and the calls the cursor's thread had ended before
// it began and after it returned.
struct Took {
    int seq;
    int64_t before;
    int64_t after;
};

TEST_P(CurOf, APositionedUpdateTakesTheRowTheCursorStandsOnWhileAnotherThreadMovesIt)
{
    struct Case {
        Moves moves;
        const char* what;
    } cases[] = {
        {Moves::kClose, "execute, fetch, close"},
        {Moves::kPrepareAgain, "prepare again, execute, fetch, close"},
        {Moves::kFreeAndAllocate, "allocate under one cursor name, execute, fetch, free"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(rvi_exec_direct(s_, "UPDATE t SET hits = 0, marks = ''"), RVSQL_SUCCESS) << code(s_);
        rhstmt b = nullptr;
        ASSERT_EQ(rvi_alloc_stmt(con_, &b), RVSQL_SUCCESS);
        const bool reprepare = c.moves == Moves::kFreeAndAllocate;
        if (!reprepare)
            ASSERT_EQ(rvi_prepare(b, positioned(name_of(s_)).c_str()), RVSQL_SUCCESS) << code(b);

        // stood[n]: the id of the row the cursor stands on once the cursor's thread ended its
        // n-th call (0: none); calls: how many it ended, stored after stood[n] is written.
        // A round: the fetches and the calls around them (execute and close; prepare, execute and
        // close; allocate, name, execute and free).
        const size_t per_round = kFetches + (reprepare ? 4 : c.moves == Moves::kPrepareAgain ? 3 : 2);
        std::vector<int> stood(1 + kRounds * per_round, 0);
        std::atomic<int64_t> calls{0};
        std::atomic<bool> done{false};
        std::vector<std::string> cursor_errors;
        DeadlineThread cursor_side([&] {
            int64_t n = 0;
            // Between two calls the statement is idle a moment, as in an application that
            // works on each row: the positioned thread's chance to find it so.
            auto ended = [&](int id) {
                stood[static_cast<size_t>(++n)] = id;
                calls.store(n);
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            };
            auto expect = [&](srint2 rc, rhstmt s, const char* call) {
                if (rc != RVSQL_SUCCESS)
                    cursor_errors.push_back(std::string(call) + " answered " + std::to_string(rc) +
                                            (s != nullptr ? ", record " + std::to_string(code(s)) : ""));
                return rc == RVSQL_SUCCESS;
            };
            rhstmt a = s_;
            for (int round = 0; round < kRounds && cursor_errors.empty(); ++round) {
                const bool odd = round % 2 == 0;
                if (reprepare) {
                    a = nullptr;
                    if (!expect(rvi_alloc_stmt(con_, &a), nullptr, "allocate"))
                        break;
                    ended(0);
                    if (!expect(rvi_set_cursor_name(a, reinterpret_cast<const urbyte*>(kName), RVSQL_NTS), a,
                                "set the cursor name"))
                        break;
                    ended(0);
                }
                if (c.moves == Moves::kPrepareAgain) {
                    if (!expect(rvi_prepare(a, odd ? kOdd : kEven), a, "prepare"))
                        break;
                    ended(0);
                    if (!expect(rvi_exec(a), a, "execute"))
                        break;
                } else if (!expect(rvi_exec_direct(a, odd ? kOdd : kEven), a, "execute")) {
                    break;
                }
                ended(0);
                for (int f = 0; f < kFetches; ++f) {
                    if (!expect(rvi_fetch(a, nullptr), a, "fetch"))
                        break;
                    ended(odd ? 2 * f + 1 : 2 * f + 2);
                }
                if (c.moves == Moves::kClose || c.moves == Moves::kPrepareAgain) {
                    if (!expect(rvi_close_cursor(a), a, "close"))
                        break;
                    ended(0);
                } else if (reprepare) {
                    if (!expect(rvi_free_stmt(a), nullptr, "free"))
                        break;
                    ended(0);
                }
            }
            done.store(true);
        });

        std::vector<Took> took;
        std::vector<std::string> update_errors;
        int refused = 0;
        for (int seq = 1; seq <= kMaxUpdates && !done.load(); ++seq) {
            if (reprepare && rvi_prepare(b, positioned(kName).c_str()) != RVSQL_SUCCESS) {
                // No statement holds the name just now: a refusal, told by a record.
                if (!has_rec(b))
                    update_errors.push_back("a refused prepare without a record");
                continue;
            }
            char mark[24];
            snprintf(mark, sizeof mark, "%d;", seq);
            slength len = RVSQL_NTS;
            if (rvi_bind_param(b, 1, RVSQL_PARAM_INPUT, RVSQL_C_CHAR, RVSQL_VARCHAR, 20, 0, mark, sizeof mark, &len) !=
                RVSQL_SUCCESS) {
                update_errors.push_back("bind: " + std::to_string(code(b)));
                break;
            }
            const int64_t before = calls.load();
            const srint2 rc = rvi_exec(b);
            const int64_t after = calls.load();
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            if (rc == RVSQL_SUCCESS) {
                slength n = -5;
                if (rvi_row_count(b, &n) != RVSQL_SUCCESS || n != 1)
                    update_errors.push_back("update " + std::to_string(seq) + " counted " + std::to_string(n) +
                                            " rows");
                took.push_back({seq, before, after});
            } else if (rc == RVSQL_ERROR && has_rec(b)) {
                ++refused;
            } else {
                update_errors.push_back("update " + std::to_string(seq) + " answered " + std::to_string(rc) +
                                        (has_rec(b) ? "" : " without a record"));
            }
        }
        cursor_side.join(std::chrono::seconds(120));
        EXPECT_TRUE(cursor_errors.empty()) << cursor_errors.front();
        EXPECT_TRUE(update_errors.empty()) << update_errors.front();
        EXPECT_EQ(rvi_free_stmt(b), RVSQL_SUCCESS);

        // Where each mark went: one row each, and a row the cursor stood on at some time between
        // the update's start and its return (the cursor's thread may have ended one more call
        // before its count showed it).
        std::map<int, std::vector<int>> rows_of;
        std::stringstream all(table());
        std::string row;
        while (std::getline(all, row, '|')) {
            const size_t eq = row.find('=');
            ASSERT_NE(eq, std::string::npos) << row;
            const int id = atoi(row.substr(0, eq).c_str());
            std::stringstream marks(row.substr(eq + 1));
            std::string m;
            while (std::getline(marks, m, ';'))
                if (!m.empty())
                    rows_of[atoi(m.c_str())].push_back(id);
        }
        EXPECT_EQ(rows_of.size(), took.size()) << "marks the table holds against updates taken";
        for (const Took& t : took) {
            const std::vector<int>& ids = rows_of[t.seq];
            ASSERT_EQ(ids.size(), 1u) << "update " << t.seq << " changed " << ids.size() << " rows";
            std::set<int> allowed;
            for (int64_t k = t.before; k <= t.after + 1 && k < static_cast<int64_t>(stood.size()); ++k)
                if (stood[static_cast<size_t>(k)] != 0)
                    allowed.insert(stood[static_cast<size_t>(k)]);
            EXPECT_EQ(allowed.count(ids[0]), 1u)
                << "update " << t.seq << " changed row " << ids[0] << ", the cursor's thread between its calls "
                << t.before << " and " << t.after + 1;
        }
        EXPECT_GT(took.size(), 0u) << "no update found the cursor on a row";
        RecordProperty(std::string("taken_") + std::to_string(static_cast<int>(c.moves)),
                       std::to_string(took.size()) + " taken, " + std::to_string(refused) + " refused");
    }
}

// What a positioned execution sends, or that it sends nothing, by the state of the cursor's
// statement: idle on a row (the row's index in the result at header byte 32), closed, released,
// and busy with a call on another thread (refused at once rather than waiting, as it holds its
// own statement's lock).
TEST_P(CurOf, APositionedUpdateNamesTheCursorsRowOrIsRefusedUnsent)
{
    constexpr uint16_t kExecute = 6, kExecute2 = 13;
    char mark[] = "9;";
    slength len = RVSQL_NTS;
    auto positioned_on = [&](const std::string& cursor) {
        rhstmt b = nullptr;
        EXPECT_EQ(rvi_alloc_stmt(con_, &b), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_prepare(b, positioned(cursor).c_str()), RVSQL_SUCCESS) << code(b);
        EXPECT_EQ(rvi_bind_param(b, 1, RVSQL_PARAM_INPUT, RVSQL_C_CHAR, RVSQL_VARCHAR, 20, 0, mark, sizeof mark, &len),
                  RVSQL_SUCCESS);
        return b;
    };
    auto executes = [&](rhstmt b) {
        std::vector<rvi::peer::peer_cmd_rec> out;
        for (const rvi::peer::peer_cmd_rec& r : rvi::peer::peer_get_commands(peer_->srv()))
            if ((r.cmd == kExecute || r.cmd == kExecute2) && r.stmt_id == rec(b)->svr_id[0])
                out.push_back(r);
        return out;
    };
    auto read_odd = [&](rhstmt a, int fetches) {
        ASSERT_EQ(rvi_exec_direct(a, kOdd), RVSQL_SUCCESS) << code(a);
        for (int f = 0; f < fetches; ++f)
            ASSERT_EQ(rvi_fetch(a, nullptr), RVSQL_SUCCESS) << code(a);
    };
    struct Case {
        const char* what;
        bool taken;
        uint8_t pos;       // the row index the request names, when taken
        const char* rows;  // the table afterwards
    } cases[] = {
        {"idle on its second row", true, 1, "1=|2=|3=9;|4=|5=|6=|7=|8="},
        // The request is sent by the last call of the sequence: it names the row of that time.
        {"on its second row, then its third while a value is given at execution", true, 2,
         "1=|2=|3=|4=|5=9;|6=|7=|8="},
        {"closed", false, 0, "1=|2=|3=|4=|5=|6=|7=|8="},
        {"released", false, 0, "1=|2=|3=|4=|5=|6=|7=|8="},
        {"running a long query on another thread", false, 0, "1=|2=|3=|4=|5=|6=|7=|8="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(rvi_exec_direct(s_, "UPDATE t SET hits = 0, marks = ''"), RVSQL_SUCCESS) << code(s_);
        const std::string what = c.what;
        rhstmt a = s_;
        rhstmt b = nullptr;
        std::unique_ptr<DeadlineThread> slow;
        srint2 slow_rc = -9;
        if (what == "released") {
            // A name of its own keeps the released statement out of the pool: its server
            // statement goes too, and its record.
            ASSERT_EQ(rvi_alloc_stmt(con_, &a), RVSQL_SUCCESS);
            ASSERT_EQ(rvi_set_cursor_name(a, reinterpret_cast<const urbyte*>(kName), RVSQL_NTS), RVSQL_SUCCESS);
            read_odd(a, 2);
            b = positioned_on(kName);
            ASSERT_EQ(rvi_free_stmt(a), RVSQL_SUCCESS);
        } else {
            b = positioned_on(name_of(s_));
            if (what == "running a long query on another thread") {
                const uint64_t before = rvi::peer::peer_get_stats(peer_->srv()).requests;
                slow = std::make_unique<DeadlineThread>([&] {
                    slow_rc = rvi_exec_direct(s_, "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
                                                  "WHERE x < 3000000) SELECT count(*) FROM c");
                });
                ASSERT_TRUE(rvi_test::wait_for(
                    [&] { return rvi::peer::peer_get_stats(peer_->srv()).requests > before; },
                    std::chrono::seconds(20)))
                    << "the long query never reached the peer";
            } else {
                read_odd(s_, 2);
                if (what == "closed")
                    ASSERT_EQ(rvi_close_cursor(s_), RVSQL_SUCCESS);
            }
        }
        clear_log();
        srint2 rc = RVSQL_ERROR;
        if (what.find("at execution") != std::string::npos) {
            slength at_exec = RVSQL_DATA_AT_EXEC;
            ASSERT_EQ(rvi_bind_param(b, 1, RVSQL_PARAM_INPUT, RVSQL_C_CHAR, RVSQL_VARCHAR, 20, 0, mark, sizeof mark,
                                     &at_exec),
                      RVSQL_SUCCESS);
            ASSERT_EQ(rvi_exec(b), RVSQL_NEED_DATA) << code(b);
            ASSERT_EQ(rvi_fetch(s_, nullptr), RVSQL_SUCCESS) << code(s_);
            rpointer wanted = nullptr;
            ASSERT_EQ(rvi_param_data(b, &wanted), RVSQL_NEED_DATA) << code(b);
            ASSERT_EQ(rvi_put_data(b, mark, RVSQL_NTS), RVSQL_SUCCESS) << code(b);
            rc = rvi_param_data(b, &wanted);
        } else {
            rc = rvi_exec(b);
        }
        const std::vector<rvi::peer::peer_cmd_rec> sent = executes(b);
        if (slow != nullptr) {
            slow->join(std::chrono::seconds(180));
            EXPECT_EQ(slow_rc, RVSQL_SUCCESS) << code(s_);
        }
        if (c.taken) {
            EXPECT_EQ(rc, RVSQL_SUCCESS) << code(b);
            ASSERT_EQ(sent.size(), 1u);
            // The row's index in the result, little-endian, at header byte 32.
            const uint8_t want[8] = {c.pos, 0, 0, 0, 0, 0, 0, 0};
            EXPECT_EQ(memcmp(sent[0].head + 32, want, 8), 0) << "position byte " << int(sent[0].head[32]);
        } else {
            EXPECT_EQ(rc, RVSQL_ERROR);
            EXPECT_EQ(code(b), RVI_ERR_CURSOR_STATUS);
            EXPECT_TRUE(sent.empty()) << "an execute request went with header position "
                                      << static_cast<int64_t>(sent[0].head[32]);
        }
        EXPECT_EQ(table(), c.rows);
        EXPECT_EQ(rvi_free_stmt(b), RVSQL_SUCCESS);
        (void)rvi_close_cursor(s_);
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, CurOf,
                         ::testing::Values(Road{0, 9}, Road{0, 8}, Road{0, 10}, Road{1, 9}, Road{2, 10}),
                         [](const ::testing::TestParamInfo<Road>& i) {
                             return "form" + std::to_string(i.param.form) + "_level" + std::to_string(i.param.level);
                         });

} // namespace

} // namespace rvi_t_tsan_cur_of_peer_test
