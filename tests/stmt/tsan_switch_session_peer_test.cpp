// The session settings made by SQL and the cursor names across moves that other threads' calls
// meet (switch_fixture.h): SET SCHEMA S2, then two threads query the unqualified t2 on statements
// of their own, one allocates statements (some kept, some released) and renames one of its own,
// and one reads the current-schema attribute, while the first server asks for a redirect (to
// the second server, or to none: the list walked again, at every session of it) or is stopped.
// Every query answered reads a server's S2 row, the attribute reads S2 throughout, every failure
// comes with a record, and no two statements of the connection hold one cursor name.  Run under
// ThreadSanitizer and AddressSanitizer.

#include "switch_fixture.h"

#include "support/deadline_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <strings.h>
#include <thread>
#include <vector>

namespace rvi_t_tsan_switch_session_peer_test { // own names: the test programs are unity builds

namespace {

using rvi_test::DeadlineThread;
using switchtest::first_code;
using switchtest::rec_count;
using switchtest::Tally;

constexpr std::chrono::seconds kLimit(120);
constexpr int kRounds = 40;

std::string name_of(rhstmt s)
{
    char name[160] = {};
    srint2 len = 0;
    return rvi_get_cursor_name(s, reinterpret_cast<urbyte*>(name), sizeof name, &len) == RVSQL_SUCCESS ? name
                                                                                                       : "";
}

class SwitchSessionUnderThreads : public switchtest::Service {
  protected:
    // A failed call: sound when it has a record; a bad handle only once a lost session (the
    // stopped server) left the statement invalid.
    static void failed(Tally& t, rhstmt s, srint2 rc, const char* call, bool may_lose)
    {
        if (rc == RVSQL_INVALID_HANDLE) {
            if (!may_lose)
                t.odd(std::string(call) + " answered RVSQL_INVALID_HANDLE");
            return;
        }
        if (rc != RVSQL_ERROR)
            t.odd(std::string(call) + " answered " + std::to_string(rc));
        else if (rec_count(RVSQL_HANDLE_STMT, s) < 1)
            t.odd(std::string(call) + " failed without a record");
    }
    // A failed allocation: one that met a move (the failover walk after a lost session, or a
    // redirect twice in a row) answers it.  The record is the connection's, which another
    // thread's allocation may have cleared since: only a record there is looked at.
    void alloc_failed(Tally& t, bool may_lose)
    {
        const int32_t code = first_code(RVSQL_HANDLE_DBC, con_);
        if (code != 0 && code != RVI_ERR_SWITCHED && !may_lose)
            t.odd("a statement allocation failed: " + std::to_string(code));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    void query_rounds(Tally& t, bool may_lose)
    {
        rhstmt s = nullptr;
        for (int r = 0; r < kRounds; ++r) {
            if (s == nullptr && rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &s) != RVSQL_SUCCESS) {
                s = nullptr;
                alloc_failed(t, may_lose);
                continue;
            }
            srint2 rc = rvi_exec_direct(s, "select b from t2");
            char v[32] = {};
            slength ind = 0;
            if (rc == RVSQL_SUCCESS && (rc = rvi_fetch(s, nullptr)) == RVSQL_SUCCESS &&
                (rc = rvi_get_data(s, 1, RVSQL_C_CHAR, v, sizeof v, &ind)) == RVSQL_SUCCESS) {
                const std::string got = v;
                if (got != "A-S2" && got != "B-S2")
                    t.odd("the unqualified t2 read " + got);
                t.ok();
            } else {
                failed(t, s, rc, "the query", may_lose);
                if (rc == RVSQL_INVALID_HANDLE) {
                    rvi_free_handle(RVSQL_HANDLE_STMT, s);
                    s = nullptr;
                }
            }
            if (s != nullptr)
                rvi_close_cursor(s);
        }
        if (s != nullptr)
            rvi_free_handle(RVSQL_HANDLE_STMT, s);
    }
    // Statements allocated and half of them released again, one of its own renamed each round;
    // the ones kept are handed back in kept.
    void name_rounds(Tally& t, std::vector<rhstmt>* kept, bool may_lose)
    {
        rhstmt own = nullptr;
        for (int r = 0; r < kRounds; ++r) {
            rhstmt s = nullptr;
            if (rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &s) != RVSQL_SUCCESS) {
                alloc_failed(t, may_lose);
                continue;
            }
            if (r % 2 == 0)
                kept->push_back(s);
            else
                rvi_free_handle(RVSQL_HANDLE_STMT, s);
            if (own == nullptr && rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &own) != RVSQL_SUCCESS)
                own = nullptr;
            if (own == nullptr)
                continue;
            const std::string name = "OWN_" + std::to_string(r);
            const srint2 rc = rvi_set_cursor_name(own, reinterpret_cast<const urbyte*>(name.c_str()), RVSQL_NTS);
            if (rc != RVSQL_SUCCESS) {
                failed(t, own, rc, "rvi_set_cursor_name", may_lose);
                if (rc == RVSQL_INVALID_HANDLE) {
                    rvi_free_handle(RVSQL_HANDLE_STMT, own);
                    own = nullptr;
                }
            }
        }
        if (own != nullptr)
            kept->push_back(own);
    }
    void schema_rounds(Tally& t, const std::atomic<bool>& stop)
    {
        while (!stop.load()) {
            char v[160] = {};
            srint4 len = 0;
            if (rvi_get_con_attr(con_, RVSQL_ATTR_CURRENT_SCHEMA, v, sizeof v, &len) == RVSQL_SUCCESS &&
                strcmp(v, "S2") != 0)
                t.odd(std::string("the current schema read ") + v);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
};

TEST_F(SwitchSessionUnderThreads, SettingsAndNamesHoldWhileThreadsWork)
{
    const struct {
        const char* why;
        bool named;
        bool stop_first;
    } cases[] = {
        {"a notice naming the second server", true, false},
        {"a notice naming none, at every session of the first server", false, false},
        {"the first server stopped", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        attach_ = {{"S2", ""}};
        a_script_ = {"insert into t2 values(1, 'A-main')", "insert into S2.t2 values(1, 'A-S2')"};
        b_script_ = {"insert into t2 values(1, 'B-main')", "insert into S2.t2 values(1, 'B-S2')"};
        serve(
            [&](const std::string& b) {
                return c.stop_first ? std::string() : "switch@30" + (c.named ? ":" + b : std::string());
            },
            {"create table S2.t2(a integer, b varchar(20))"});
        if (IsSkipped() || HasFatalFailure())
            return;
        rhstmt set = nullptr;
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &set), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_exec_direct(set, "SET SCHEMA S2"), RVSQL_SUCCESS) << first_code(RVSQL_HANDLE_STMT, set);
        Tally t;
        std::atomic<bool> stop{false};
        std::vector<rhstmt> kept;
        const bool may_lose = c.stop_first;
        DeadlineThread run([&] {
            std::thread q1([&] { query_rounds(t, may_lose); });
            std::thread q2([&] { query_rounds(t, may_lose); });
            std::thread names([&] { name_rounds(t, &kept, may_lose); });
            std::thread schema([&] { schema_rounds(t, stop); });
            if (c.stop_first) {
                // Stopped once the threads are at work on it.
                while (rvi::peer::peer_get_commands(a_->srv()).size() < 60)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                a_.reset();
            }
            q1.join();
            q2.join();
            names.join();
            stop.store(true);
            schema.join();
        });
        run.join(kLimit);
        EXPECT_TRUE(t.bad.empty()) << t.bad.size() << " odd answers, the first: " << t.bad.front();
        EXPECT_GT(t.answered, 0);
        if (!c.stop_first)
            EXPECT_GT(sessions(c.named ? *b_ : *a_), 2u) << "the session moved";
        // No two live statements hold one name.
        std::vector<std::string> names;
        for (rhstmt s : kept) {
            const std::string n = name_of(s);
            if (!n.empty())
                names.push_back(n);
        }
        for (size_t i = 0; i < names.size(); ++i)
            for (size_t j = i + 1; j < names.size(); ++j)
                EXPECT_NE(strcasecmp(names[i].c_str(), names[j].c_str()), 0) << names[i];
        for (rhstmt s : kept)
            rvi_free_handle(RVSQL_HANDLE_STMT, s);
        rvi_free_handle(RVSQL_HANDLE_STMT, set);
    }
}

} // namespace

} // namespace rvi_t_tsan_switch_session_peer_test
