// A full decode with mail sites rewrites the process's mail sites while other threads
// read them through the mail configuration's locked lookups.
#include "compconf/mpp_cfg_enc.h"
#include "mpp_test_host.h"

#include <gtest/gtest.h>

#include "support/deadline_thread.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace rvi_t_tsan_mpp_enc_test { // own names: the test programs are unity builds

namespace {

using mpptest::MppTest;

TEST_F(MppTest, DecodingMailSitesRacesNoMailReader)
{
    lay_out({0, 1}, 0);
    std::vector<uint8_t> bytes(mpp_cfg_calc_encode_space(1));
    uint32_t pos = 0;
    ASSERT_EQ(mpp_cfg_ep_info_encode(bytes.data(), &pos, 1), 0);
    bytes.resize(pos);
    std::atomic<bool> stop{false};
    rvi_test::DeadlineThread reader([&] {
        for (int i = 0; i < 20000 && !stop.load(); i++) {
            uint16_t port = 0;
            char host[MAL_HOST_MAX + 1];
            char inst_host[MAL_HOST_MAX + 1];
            uint16_t magic = 0;
            mal_cfg_get_info_by_seqno(static_cast<uint16_t>(i % 2), &port, host, inst_host, &magic);
            // Either the site as laid out or as decoded: both name the same host and port.
            if (port != 0) {
                ASSERT_TRUE(port == 7000 || port == 7001) << port;
                ASSERT_EQ(std::string(host), "host" + std::to_string(port - 7000));
            }
        }
    });
    std::vector<mpp_cfg_sys> rec(1);
    for (int i = 0; i < 200; i++) {
        rvi::compconf::mpp_cfg_sys_reset(&rec[0]);
        ASSERT_EQ(mpp_cfg_ep_info_decode_ex_n(bytes.data(), pos, &rec[0], 1), 0);
    }
    stop = true;
    reader.join();
    mpp_cfg_sys_set_self(nullptr);
}

} // namespace

} // namespace rvi_t_tsan_mpp_enc_test
