// Extended calls beside a query thread while the connection's session is lost and replaced again
// and again (switch_fixture.h, AUTO_RECONNECT on): each server closes the connection instead of
// answering the 12th request of every session, and the first server is stopped once the threads
// are at work, so that the walks reach the second, which speaks GB18030 where the first speaks
// UTF-8.  A loader thread asks for the column description of the table 表甲, an XA thread
// recovers branches, and a query thread reads t2.  Every call answers, or fails with a record of
// the lost session or of the move; every description answered names the whole table, in the
// client's UTF-8, whichever server answered it; the connection ends on the second server.  Run
// under ThreadSanitizer and AddressSanitizer: the extended calls read the connection's session
// (its login state, its code pages) only under the session's locks.

#include "switch_fixture.h"

#include "support/deadline_thread.h"
#include "text/charset.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rvi_t_tsan_switch_ext_peer_test { // own names: the test programs are unity builds

namespace {

using rvi_test::DeadlineThread;
using switchtest::first_code;
using switchtest::rec_count;
using switchtest::Tally;

constexpr std::chrono::seconds kLimit(120);
constexpr int kRounds = 40;
const std::string kTable = "\xE8\xA1\xA8\xE7\x94\xB2"; // 表甲 in UTF-8

// The codes a call may fail with while the session goes: the loss itself, the move that replaced
// it, a walk that found no server for the moment, or (autocommit on) an execution sent whose
// answer the lost session took, whose outcome is not known.
bool a_move(int32_t code)
{
    return code == RVI_ERR_NETWORK || code == RVI_ERR_SWITCHED || code == RVI_ERR_SWITCH_FAILED ||
           code == RVI_ERR_CONNECTION_NOT_OPENED || code == RVI_ERR_TRANSACTION_UNKNOWN;
}

class ExtUnderThreads : public switchtest::Service {
  protected:
    // A failed connection call: its record is the connection's, which another thread's call may
    // have cleared since: only a record there is looked at.
    void con_failed(Tally& t, srint2 rc, const char* call)
    {
        if (rc != RVSQL_ERROR) {
            t.odd(std::string(call) + " answered " + std::to_string(rc));
            return;
        }
        const int32_t code = first_code(RVSQL_HANDLE_DBC, con_);
        if (code != 0 && !a_move(code))
            t.odd(std::string(call) + " failed with " + std::to_string(code));
    }
    void loader_rounds(Tally& t, std::atomic<int>* done)
    {
        for (int r = 0; r < kRounds; ++r, done->fetch_add(1)) {
            std::string answer;
            const srint2 rc = switchtest::col_info(con_, kTable, &answer);
            if (rc != RVSQL_SUCCESS) {
                con_failed(t, rc, "rvi_fldr_get_col_info");
                continue;
            }
            if (answer.find(kTable) == std::string::npos)
                t.odd("a description without the table's name");
            t.ok();
        }
    }
    void xa_rounds(Tally& t)
    {
        for (int r = 0; r < kRounds; ++r) {
            rvi_xid xid{};
            srint4 result = -1;
            urint4 count = 0;
            rvi_xid* ids = nullptr;
            const srint2 rc = rvi_xa(con_, RVI_XA_RECOVER, 0x01000000 | 0x00800000, &xid, &result, &count, &ids);
            if (ids != nullptr)
                os_free(ids);
            if (rc != RVSQL_SUCCESS)
                con_failed(t, rc, "rvi_xa");
            else
                t.ok();
        }
    }
    void query_rounds(Tally& t)
    {
        rhstmt s = nullptr;
        for (int r = 0; r < kRounds; ++r) {
            if (s == nullptr && rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &s) != RVSQL_SUCCESS) {
                s = nullptr;
                con_failed(t, RVSQL_ERROR, "a statement allocation");
                continue;
            }
            srint2 rc = rvi_exec_direct(s, "select b from t2");
            if (rc == RVSQL_SUCCESS)
                rc = rvi_fetch(s, nullptr);
            if (rc == RVSQL_SUCCESS) {
                t.ok();
                rvi_close_cursor(s);
                continue;
            }
            // Left invalid by a lost session: before the call, or while it waited for its turn.
            if (rc == RVSQL_INVALID_HANDLE ||
                (rc == RVSQL_ERROR && first_code(RVSQL_HANDLE_STMT, s) == RVI_ERR_STATEMENT_INVALID)) {
                rvi_free_handle(RVSQL_HANDLE_STMT, s);
                s = nullptr;
            } else if (rc != RVSQL_ERROR || rec_count(RVSQL_HANDLE_STMT, s) < 1 ||
                       !a_move(first_code(RVSQL_HANDLE_STMT, s))) {
                t.odd("the query answered " + std::to_string(rc) + " " + std::to_string(first_code(RVSQL_HANDLE_STMT, s)));
            }
        }
        if (s != nullptr)
            rvi_free_handle(RVSQL_HANDLE_STMT, s);
    }
};

TEST_F(ExtUnderThreads, LoaderAndXaBesideQueriesAcrossReconnects)
{
    tune_ = [](char peer, rvi::peer::peer_options* o) {
        if (peer == 'b')
            o->cp_selector = 0; // GB18030
    };
    b_fault_ = "close@12";
    a_script_ = {"insert into t2 values(1, 'A')"};
    b_script_ = {"insert into t2 values(1, 'B')"};
    serve([](const std::string&) { return std::string("close@12"); },
          {"create table \"" + kTable + "\"(a integer, b varchar(8))"});
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_EQ(rvi_set_con_attr(con_, RVSQL_ATTR_CLIENT_CODE, reinterpret_cast<rpointer>(intptr_t{PG_UTF8}), 0),
              RVSQL_SUCCESS);
    Tally t;
    std::atomic<int> loads{0};
    const uint64_t b_before = sessions(*b_);
    DeadlineThread run([&] {
        std::thread loader([&] { loader_rounds(t, &loads); });
        std::thread xa([&] { xa_rounds(t); });
        std::thread query([&] { query_rounds(t); });
        // The first server goes once the threads are at work: the walks go on to the second.
        while (loads.load() < kRounds / 4)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        a_.reset();
        loader.join();
        xa.join();
        query.join();
    });
    run.join(kLimit);
    EXPECT_TRUE(t.bad.empty()) << t.bad.size() << " odd answers, the first: " << t.bad.front();
    EXPECT_GT(t.answered, kRounds);
    EXPECT_GT(sessions(*b_), b_before) << "the session moved to the second server";
}

} // namespace

} // namespace rvi_t_tsan_switch_ext_peer_test
