// A BLOB written through a locator (pieces of 15,360 bytes, each sent from the caller's bytes
// where the frame allows it) and as a parameter bound whole, on every road a frame takes to the
// peer: the check byte, the CRC trailer from the first frame and from the second, compression
// of every frame (zlib, snappy).  The value read back from the row is the value written, byte
// for byte, whatever the road.

#include "cpr/cpr.h"
#include "lob_peer_fixture.h"

#include <string.h>

#include <string>
#include <vector>

namespace rvi_t_lob_write_frame_peer_test { // own names: the test programs are unity builds

namespace {

constexpr int16_t kLocator = RVSQL_C_LOB_LOCATOR;

struct Road {
    const char* name;
    int32_t cpr_mode; // -1 none
    uint8_t cpr_algo; // 0 zlib, 1 snappy
    uint8_t crc;      // 0 check byte, 1 trailer, 2 trailer from the second frame
};

std::string pattern(size_t n, unsigned mul)
{
    std::string v(n, '\0');
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<char>((i * mul + i / 251) & 0xFF);
    return v;
}

class LobWriteFrames : public lobpeer::LobPeer, public ::testing::WithParamInterface<Road> {
  protected:
    rvi::peer::peer_options options() override
    {
        rvi::peer::peer_options o = LobPeer::options();
        o.cpr_mode = GetParam().cpr_mode;
        o.cpr_algo = GetParam().cpr_algo;
        o.crc_mode = GetParam().crc;
        return o;
    }
    void SetUp() override
    {
        const Road& r = GetParam();
        if (r.cpr_mode > 0 && (r.cpr_algo == 0 ? cpr_zlib_loaded() : cpr_snap_loaded()) == 0)
            GTEST_SKIP() << (r.cpr_algo == 0 ? "zlib" : "libsnappy") << " not loadable";
        LobPeer::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        exec("CREATE TABLE t(id INTEGER PRIMARY KEY, b BLOB)");
        exec("INSERT INTO t VALUES (1, zeroblob(20))");
    }
    // The row's BLOB read whole into a bound column.
    std::string stored()
    {
        rvi_close_cursor(s_);
        rvi_unbind_columns(s_);
        exec("SELECT b FROM t WHERE id = 1");
        std::vector<char> area(400000);
        slength ind = 0;
        EXPECT_EQ(rvi_bind_col(s_, 1, RVSQL_C_BINARY, area.data(), static_cast<slength>(area.size()), &ind),
                  RVSQL_SUCCESS);
        EXPECT_EQ(rvi_fetch(s_, nullptr), RVSQL_SUCCESS) << code(s_);
        rvi_close_cursor(s_);
        rvi_unbind_columns(s_);
        return ind < 0 ? std::string("<null>") : std::string(area.data(), static_cast<size_t>(ind));
    }
};

TEST_P(LobWriteFrames, ABlobWrittenByLocatorAndAsAParameterReadsBackWhole)
{
    // By locator: seven pieces, the last one short, over a value of 20 bytes.
    const std::string by_locator = pattern(100003, 7);
    rhloblctr lob = nullptr;
    ASSERT_EQ(rvi_alloc_lob_locator(s_, &lob), RVSQL_SUCCESS);
    exec("SELECT b FROM t WHERE id = 1");
    slength ind = 0;
    ASSERT_EQ(rvi_bind_col(s_, 1, kLocator, &lob, 8, &ind), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_fetch(s_, nullptr), RVSQL_SUCCESS) << code(s_);
    ulength written = 0;
    EXPECT_EQ(rvi_lob_write(lob, 1, RVSQL_C_BINARY, const_cast<char*>(by_locator.data()), by_locator.size(), &written),
              RVSQL_SUCCESS);
    EXPECT_EQ(written, by_locator.size());
    EXPECT_EQ(rvi_free_lob_locator(lob), RVSQL_SUCCESS);
    EXPECT_TRUE(stored() == by_locator) << "by locator";

    // As a parameter: one request of 300,000 bytes.
    std::string by_param = pattern(300000, 13);
    slength len = static_cast<slength>(by_param.size());
    ASSERT_EQ(rvi_prepare(s_, "UPDATE t SET b = ? WHERE id = 1"), RVSQL_SUCCESS) << code(s_);
    ASSERT_EQ(rvi_bind_param(s_, 1, RVSQL_PARAM_INPUT, RVSQL_C_BINARY, RVSQL_BLOB, by_param.size(), 0,
                             by_param.data(), len, &len),
              RVSQL_SUCCESS);
    EXPECT_EQ(rvi_exec(s_), RVSQL_SUCCESS) << code(s_);
    rvi_unbind_params(s_);
    EXPECT_TRUE(stored() == by_param) << "as a parameter";
}

const Road kRoads[] = {
    {"CheckByte", -1, 0, 0},     {"CrcTrailer", -1, 0, 1}, {"CrcTrailerFromTheSecondFrame", -1, 0, 2},
    {"Zlib", 1, 0, 0},           {"Snappy", 1, 1, 0},
};

INSTANTIATE_TEST_SUITE_P(Roads, LobWriteFrames, ::testing::ValuesIn(kRoads),
                         [](const ::testing::TestParamInfo<Road>& i) { return std::string(i.param.name); });

} // namespace

} // namespace rvi_t_lob_write_frame_peer_test
