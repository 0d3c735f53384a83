// The column-key caches under threads: eight threads, each with a statement of its own on one of
// two connections (two servers that give the same twenty key ids different keys), encrypt and
// decrypt values of every key while the caches fill; every value comes back and each server's
// keys stay its own.

#include "fenc_keys.h"

#include "peer/peer_client.h"
#include "rvi.h"
#include "stmt/fenc.h"
#include "stmt/rvi_resp_prepare.h"
#include "support/deadline_thread.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace rvi_t_tsan_fenc_test { // own names: the test programs are unity builds

namespace {

using fenctest::FencDir;
using fenctest::RsaKey;

constexpr int kThreads = 8;
constexpr int32_t kKeys = 20;
constexpr int kRounds = 5;

class FencThreads : public FencDir {};

TEST_F(FencThreads, EightThreadsTwentyKeysTwoConnections)
{
    RsaKey mk(1024);
    ASSERT_TRUE(mk.ok());
    place(mk, "mk");
    std::unique_ptr<peertest::Peer> peers[2];
    rhenv env = nullptr;
    rhcon cons[2] = {};
    ASSERT_EQ(rvi_alloc_env(&env), RVSQL_SUCCESS);
    for (int p = 0; p < 2; ++p) {
        rvi::peer::peer_options o = peertest::base_options();
        for (int32_t id = 1; id <= kKeys; ++id)
            o.fe_keys.push_back({id, static_cast<int32_t>(p == 0 ? fenctest::kAes256Cfb : fenctest::kAes256Cbc),
                                 mk.wrap_hex(fenctest::column_key(static_cast<uint8_t>(p * 100 + id)))});
        peers[p] = std::make_unique<peertest::Peer>(o);
        ASSERT_TRUE(peers[p]->ok());
        ASSERT_EQ(rvi_alloc_con(env, &cons[p]), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_set_con_attr(cons[p], RVSQL_ATTR_FIELD_ENCRYPT, reinterpret_cast<rpointer>(intptr_t{1}), 0),
                  RVSQL_SUCCESS);
        const std::string server = "127.0.0.1:" + std::to_string(peers[p]->port());
        ASSERT_EQ(rvi_login(cons[p], server.c_str(), "SYSDBA", "pass word 9"), RVSQL_SUCCESS);
    }
    rhstmt stmts[kThreads] = {};
    for (int t = 0; t < kThreads; ++t)
        ASSERT_EQ(rvi_alloc_stmt(cons[t % 2], &stmts[t]), RVSQL_SUCCESS);

    std::atomic<int> bad{0};
    std::atomic<int> block_len[2] = {{0}, {0}}; // cipher text length of a 5-byte value per server
    {
        std::vector<rvi_test::DeadlineThread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                auto* stmt = static_cast<rvi_stmt*>(stmts[t]);
                std::vector<uint8_t> c(RVI_FE_VALUE_MAX), back(RVI_FE_VALUE_MAX);
                for (int r = 0; r < kRounds; ++r) {
                    for (int32_t k = 0; k < kKeys; ++k) {
                        const int32_t id = (k + t * 3) % kKeys + 1; // threads start at other keys
                        rvi_fe_col_info info{};
                        info.key_id = id;
                        snprintf(info.name, sizeof info.name, "%s", "mk");
                        char plain[32];
                        const int n = snprintf(plain, sizeof plain, "%05d", t * 1000 + id);
                        uint32_t clen = 0, plen = 0;
                        if (rvi_fenc_encrypt(stmt, reinterpret_cast<uint8_t*>(plain), static_cast<uint32_t>(n),
                                             &info, c.data(), &clen) != RVI_WARN_SUCCESS ||
                            rvi_fenc_decrypt(stmt, c.data(), clen, &info, back.data(), &plen) != RVI_WARN_SUCCESS ||
                            plen != static_cast<uint32_t>(n) || memcmp(back.data(), plain, plen) != 0) {
                            ++bad;
                            continue;
                        }
                        block_len[t % 2].store(static_cast<int>(clen));
                    }
                }
            });
        }
        for (rvi_test::DeadlineThread& th : threads)
            th.join(std::chrono::seconds(120));
    }
    EXPECT_EQ(bad.load(), 0);
    // A stream mode on the first server, a padded one on the second: each used its own keys.
    EXPECT_EQ(block_len[0].load(), 5);
    EXPECT_EQ(block_len[1].load(), 16);
    // Every (server, key id) is cached; threads that missed one key at once may both have added it.
    EXPECT_GE(rvi::fenc::col_key_count(), 2 * kKeys);
    EXPECT_LE(rvi::fenc::col_key_count(), 2 * kKeys * kThreads / 2);
    EXPECT_EQ(rvi::fenc::priv_key_count() >= 1 && rvi::fenc::priv_key_count() <= kThreads, true);

    for (rhstmt s : stmts)
        rvi_free_stmt(s);
    for (rhcon c : cons) {
        rvi_logout(c);
        rvi_free_con(c);
    }
    rvi_free_env(env);
}

} // namespace

} // namespace rvi_t_tsan_fenc_test
