// The column-key caches under threads: eight threads, each with a statement of its own on one of
// two connections (two servers that give the same twenty key ids different keys), encrypt and
// decrypt values of every key while the caches fill, and while another thread empties them; every
// value comes back and each server's keys stay its own.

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

// Two servers that give the same twenty key ids different keys, a connection to each with field
// encryption on, and eight statements, four on each.
class FencThreads : public FencDir {
  protected:
    void open()
    {
        RsaKey mk(1024);
        ASSERT_TRUE(mk.ok());
        place(mk, "mk");
        ASSERT_EQ(rvi_alloc_env(&env_), RVSQL_SUCCESS);
        for (int p = 0; p < 2; ++p) {
            rvi::peer::peer_options o = peertest::base_options();
            for (int32_t id = 1; id <= kKeys; ++id)
                o.fe_keys.push_back({id,
                                     static_cast<int32_t>(p == 0 ? fenctest::kAes256Cfb : fenctest::kAes256Cbc),
                                     mk.wrap_hex(fenctest::column_key(static_cast<uint8_t>(p * 100 + id)))});
            peers_[p] = std::make_unique<peertest::Peer>(o);
            ASSERT_TRUE(peers_[p]->ok());
            ASSERT_EQ(rvi_alloc_con(env_, &cons_[p]), RVSQL_SUCCESS);
            ASSERT_EQ(
                rvi_set_con_attr(cons_[p], RVSQL_ATTR_FIELD_ENCRYPT, reinterpret_cast<rpointer>(intptr_t{1}), 0),
                RVSQL_SUCCESS);
            const std::string server = "127.0.0.1:" + std::to_string(peers_[p]->port());
            ASSERT_EQ(rvi_login(cons_[p], server.c_str(), "SYSDBA", "pass word 9"), RVSQL_SUCCESS);
        }
        for (int t = 0; t < kThreads; ++t)
            ASSERT_EQ(rvi_alloc_stmt(cons_[t % 2], &stmts_[t]), RVSQL_SUCCESS);
    }
    void TearDown() override
    {
        for (rhstmt s : stmts_)
            if (s != nullptr)
                rvi_free_stmt(s);
        for (rhcon c : cons_) {
            if (c == nullptr)
                continue;
            rvi_logout(c);
            rvi_free_con(c);
        }
        if (env_ != nullptr)
            rvi_free_env(env_);
        FencDir::TearDown();
    }
    // Every thread encrypts and decrypts a value of every key, kRounds times; the values that did
    // not come back.  block_len: the cipher text length of a 5-byte value per server.
    int run(std::atomic<int>* block_len)
    {
        std::atomic<int> bad{0};
        std::vector<rvi_test::DeadlineThread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                auto* stmt = static_cast<rvi_stmt*>(stmts_[t]);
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
        return bad.load();
    }

    std::unique_ptr<peertest::Peer> peers_[2];
    rhenv env_ = nullptr;
    rhcon cons_[2] = {};
    rhstmt stmts_[kThreads] = {};
};

TEST_F(FencThreads, EightThreadsTwentyKeysTwoConnections)
{
    open();
    if (HasFatalFailure())
        return;
    std::atomic<int> block_len[2] = {{0}, {0}};
    EXPECT_EQ(run(block_len), 0);
    // A stream mode on the first server, a padded one on the second: each used its own keys.
    EXPECT_EQ(block_len[0].load(), 5);
    EXPECT_EQ(block_len[1].load(), 16);
    // Every (server, key id) is cached; threads that missed one key at once may both have added it.
    EXPECT_GE(rvi::fenc::col_key_count(), 2 * kKeys);
    EXPECT_LE(rvi::fenc::col_key_count(), 2 * kKeys * kThreads / 2);
    EXPECT_EQ(rvi::fenc::priv_key_count() >= 1 && rvi::fenc::priv_key_count() <= kThreads, true);
}

// The caches emptied again and again (as the release of a last environment does while another
// thread's new environment already encrypts) beside the eight threads: a key is dropped under
// no one, a private key an unwrap holds goes with its last user, and every value comes back.
TEST_F(FencThreads, TheKeysDroppedBesideEncryptingThreads)
{
    open();
    if (HasFatalFailure())
        return;
    std::atomic<bool> stop{false};
    std::atomic<int> drops{0};
    rvi_test::DeadlineThread dropper([&] {
        while (!stop.load()) {
            rvi_fenc_drop_keys();
            ++drops;
        }
    });
    std::atomic<int> block_len[2] = {{0}, {0}};
    EXPECT_EQ(run(block_len), 0);
    stop.store(true);
    dropper.join(std::chrono::seconds(30));
    EXPECT_GT(drops.load(), 0);
    rvi_fenc_drop_keys();
    EXPECT_EQ(rvi::fenc::col_key_count(), 0);
    EXPECT_EQ(rvi::fenc::priv_key_count(), 0);
}

} // namespace

} // namespace rvi_t_tsan_fenc_test
