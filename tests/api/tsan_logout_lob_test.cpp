// A logout while another thread reads a LOB through a locator of the connection: the logout
// frees the locator only once the read has returned, and the read delivers the whole value,
// whatever the moment of the logout within it.

#include "login_fixture.h"

#include "rvi.h"
#include "support/deadline_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace rvi_t_tsan_logout_lob_test { // own names: the test programs are unity builds

namespace {

using std::chrono::seconds;

constexpr slength kValueLen = 256 << 10;
// One TEXT value of 256 KiB, read in several pieces: 4,096 numbers of 64 digits.
const char* const kInsert =
    "INSERT INTO logout_lob_t VALUES ((WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL "
    "SELECT x + 1 FROM c WHERE x < 4096) SELECT group_concat(printf('%064d', x), '') FROM c))";

class LogoutDuringLobRead : public apitest::LoggedIn {
  protected:
    rvi::peer::peer_options options() override
    {
        rvi::peer::peer_options o = peertest::base_options();
        o.lob_columns = true;
        o.lob_inrow = 0; // every value out of row: the read asks the server, piece by piece
        return o;
    }
};

TEST_F(LogoutDuringLobRead, TheLogoutWaitsForTheReadWhicheverMomentItComes)
{
    ASSERT_EQ(rvi_exec_direct(st_, "CREATE TABLE logout_lob_t(c TEXT)"), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_exec_direct(st_, kInsert), RVSQL_SUCCESS);
    const std::string server = "127.0.0.1:" + std::to_string(peer_->port());
    std::vector<char> buf(kValueLen + 1);
    // Moments of the logout after the read's first request reached the server, in microseconds.
    for (int delay_us : {0, 200, 1000, 3000, 6000, 12000}) {
        SCOPED_TRACE("logout " + std::to_string(delay_us) + " us into the read");
        if (delay_us != 0) {
            // A new session for each moment (the first runs on the fixture's).
            ASSERT_EQ(rvi_login(con_, server.c_str(), "SYSDBA", "pass word 9"), RVSQL_SUCCESS);
            st_ = nullptr;
            ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &st_), RVSQL_SUCCESS);
        }
        rhloblctr lob = nullptr;
        ASSERT_EQ(rvi_alloc_lob_locator(st_, &lob), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_exec_direct(st_, "SELECT c FROM logout_lob_t"), RVSQL_SUCCESS);
        slength ind = 0;
        ASSERT_EQ(rvi_bind_col(st_, 1, RVSQL_C_LOB_LOCATOR, &lob, sizeof lob, &ind), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_fetch(st_, nullptr), RVSQL_SUCCESS);

        int16_t rc = 0;
        slength count = 0;
        std::fill(buf.begin(), buf.end(), '\0');
        // The moments count from the read's first request at the server: a logout must not come
        // before the read call began (a call that begins on a handle of a connection being
        // released is not allowed), and once the server has the request the call is counted.
        const uint64_t before = rvi::peer::peer_get_stats(peer_->srv()).requests;
        rvi_test::DeadlineThread reader(
            [&] { rc = rvi_lob_read(lob, 1, RVSQL_C_CHAR, 0, buf.data(), kValueLen + 1, &count); });
        ASSERT_TRUE(rvi_test::wait_for(
            [&] { return rvi::peer::peer_get_stats(peer_->srv()).requests > before; }, seconds(30)));
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
        EXPECT_EQ(rvi_logout(con_), RVSQL_SUCCESS);
        st_ = nullptr; // freed by the logout
        reader.join(seconds(60));
        EXPECT_EQ(rc, RVSQL_SUCCESS);
        EXPECT_EQ(count, kValueLen);
        EXPECT_EQ(std::string(buf.data(), 64), std::string(63, '0') + "1");
        EXPECT_EQ(std::string(buf.data() + kValueLen - 64, 64), std::string(60, '0') + "4096");
        EXPECT_EQ(rvi_free_lob_locator(lob), RVSQL_INVALID_HANDLE) << "the logout freed it";
    }
}

} // namespace

} // namespace rvi_t_tsan_logout_lob_test
