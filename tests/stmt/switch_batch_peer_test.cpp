// Batches across a redirect (switch_fixture.h): rounds of rows collected with rvi_exec_add_batch
// and sent with rvi_exec_batch, large enough that each round goes out in several parts (every
// part a complete execution), with a query on another statement between the rounds.  The
// notice goes, in turn, on the answer to each send of the first round and to the query after
// it.  A batch whose parts the redirect split is never reported as success: the part that met
// the redirect and every later one are refused unsent with the switch's record (-70065), and
// the first server keeps the parts it took; a batch begun after the redirect goes whole to the
// new server.  The rows are counted on both servers by a client of their own.

#include "switch_fixture.h"

#include "support/deadline_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace rvi_t_switch_batch_peer_test { // own names: the test programs are unity builds

namespace {

using rvi_test::DeadlineThread;
using switchtest::first_code;
using switchtest::rec_count;
using switchtest::rows_on;

constexpr std::chrono::seconds kLimit(60);
constexpr int kRounds = 3;
constexpr int kRowsPerRound = 150;
constexpr int kTextLen = 16000; // some 65 rows fill a part

class SwitchBatch : public switchtest::Service {
  protected:
    // What one run saw: each round's calls that failed (with their first record), the result of
    // its rvi_exec_batch, the first peer's request count after each send of the first round (and
    // after the query that follows it), and the server of each query between the rounds.
    struct Outcome {
        std::vector<std::string> failures;
        srint2 batch_rc[kRounds] = {};
        std::vector<size_t> sends; // after each send of round 0, then after the query after it
        std::vector<std::string> servers;
    };
    Outcome run(uint32_t at)
    {
        Outcome o;
        serve([&](const std::string& b) { return at == 0 ? std::string() : "switch@" + std::to_string(at) + ":" + b; },
              {"create table tb(a integer, b varchar(20000))"});
        if (IsSkipped() || HasFatalFailure())
            return o;
        rhstmt s1 = nullptr, s2 = nullptr;
        EXPECT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &s1), RVSQL_SUCCESS); // 3
        EXPECT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &s2), RVSQL_SUCCESS); // 4
        srint4 key = 0;
        slength key_len = 0, text_len = kTextLen;
        std::string text(kTextLen, 'v');
        EXPECT_EQ(rvi_prepare(s1, "insert into tb values(?, ?)"), RVSQL_SUCCESS); // 5
        EXPECT_EQ(rvi_bind_param(s1, 1, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 0, 0, &key, 0, &key_len),
                  RVSQL_SUCCESS);
        EXPECT_EQ(rvi_bind_param(s1, 2, RVSQL_PARAM_INPUT, RVSQL_C_CHAR, RVSQL_VARCHAR, 20000, 0, text.data(),
                                 kTextLen, &text_len),
                  RVSQL_SUCCESS);
        DeadlineThread t([&] {
            for (int round = 0; round < kRounds; ++round) {
                size_t sent = last_session_commands(*a_).size();
                for (int i = 0; i < kRowsPerRound; ++i) {
                    key = round * 1000 + i;
                    const srint2 rc = rvi_exec_add_batch(s1);
                    if (rc != RVSQL_SUCCESS)
                        o.failures.push_back("round " + std::to_string(round) + " row " + std::to_string(i) + ": " +
                                             std::to_string(rc) + " " +
                                             std::to_string(first_code(RVSQL_HANDLE_STMT, s1)) + " of " +
                                             std::to_string(rec_count(RVSQL_HANDLE_STMT, s1)));
                    const size_t now = last_session_commands(*a_).size();
                    if (round == 0 && now != sent)
                        o.sends.push_back(now);
                    sent = now;
                }
                o.batch_rc[round] = rvi_exec_batch(s1);
                if (o.batch_rc[round] < 0)
                    o.failures.push_back("round " + std::to_string(round) + " batch: " +
                                         std::to_string(first_code(RVSQL_HANDLE_STMT, s1)) + " of " +
                                         std::to_string(rec_count(RVSQL_HANDLE_STMT, s1)));
                if (round == 0)
                    o.sends.push_back(last_session_commands(*a_).size());
                o.servers.push_back(whoami(s2));
                if (round == 0)
                    o.sends.push_back(last_session_commands(*a_).size());
            }
        });
        t.join(kLimit);
        return o;
    }
    // The rows of each round one peer holds.
    std::vector<std::string> per_round(peertest::Peer& p)
    {
        std::vector<std::string> out;
        for (int round = 0; round < kRounds; ++round)
            out.push_back(rows_on(p, "select count(*) from tb where a / 1000 = " + std::to_string(round), level_)[0]);
        return out;
    }
};

TEST_F(SwitchBatch, ABatchTheRedirectSplitsFailsAndOneBegunAfterItGoesToTheNewServer)
{
    const Outcome plain = run(0);
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_TRUE(plain.failures.empty()) << plain.failures[0];
    const std::string whole = std::to_string(kRowsPerRound);
    ASSERT_EQ(per_round(*a_), (std::vector<std::string>{whole, whole, whole}));
    // The sends of round 0: its parts, its rvi_exec_batch, then the query after it.
    const std::vector<size_t> at = plain.sends;
    ASSERT_GE(at.size(), 4u) << "round 0 goes out in parts";
    // Rows in each part but the last: the rows a part that met the notice leaves on the first
    // server are the parts before the next one.
    for (size_t k = 0; k < at.size(); ++k) {
        const bool part = k + 2 < at.size();
        const bool batch = k + 2 == at.size();
        SCOPED_TRACE(std::string("the notice on the answer to ") +
                     (part ? "part " + std::to_string(k) + " of round 0" : batch ? "round 0's rvi_exec_batch" :
                                                                                "the query after round 0") +
                     ", request " + std::to_string(at[k]));
        const Outcome o = run(static_cast<uint32_t>(at[k]));
        if (HasFatalFailure())
            return;
        ASSERT_EQ(o.servers.size(), static_cast<size_t>(kRounds));
        // Its own answer carrying the notice, the query is answered by the first server, and the
        // first send of round 1 carries out the redirect.
        EXPECT_EQ(o.servers[0], part || batch ? "B" : "A") << "the query after round 0";
        EXPECT_EQ(o.servers[1], "B");
        const std::vector<std::string> on_a = per_round(*a_), on_b = per_round(*b_);
        for (int round = 1; round < kRounds; ++round) {
            EXPECT_EQ(o.batch_rc[round], RVSQL_SUCCESS) << "round " << round;
            EXPECT_EQ(on_b[round], whole) << "a batch begun after the redirect goes to the new server";
            EXPECT_EQ(on_a[round], "0");
        }
        if (part) {
            // The parts up to the one that carried the notice are the first server's; the rest of
            // the round was refused unsent.
            EXPECT_EQ(o.batch_rc[0], RVSQL_ERROR) << "never success";
            EXPECT_EQ(on_b[0], "0");
            EXPECT_NE(on_a[0], "0");
            EXPECT_NE(on_a[0], whole);
            ASSERT_FALSE(o.failures.empty());
            for (const std::string& f : o.failures) {
                EXPECT_EQ(f.rfind("round 0", 0), 0u) << f;
                EXPECT_NE(f.find(" -70065 of "), std::string::npos) << f << ": every -1 has the switch's record";
            }
        } else {
            EXPECT_TRUE(o.failures.empty()) << o.failures[0];
            EXPECT_EQ(o.batch_rc[0], RVSQL_SUCCESS);
            EXPECT_EQ(on_a[0], whole);
            EXPECT_EQ(on_b[0], "0");
        }
    }
}

} // namespace

} // namespace rvi_t_switch_batch_peer_test
