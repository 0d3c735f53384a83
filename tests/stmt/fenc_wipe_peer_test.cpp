// The keys of client-side column encryption live while an environment does: a column key the
// library fetched and unwrapped stays in its cache (one copy) across a logout and the release of
// the connection, and while any environment of the process remains; the release of the last
// environment leaves no copy of it in the process's memory, and the next environment fetches
// and unwraps it again.  Counted by scanning the process's memory for a random column key that
// lives only on the test's page (the peer holds it wrapped under the master key's public half).

#include "fenc_keys.h"

#include "peer/peer_client.h"
#include "rvi.h"
#include "rvi/secret_scan.h"
#include "stmt/fenc.h"
#include "support/first_code.h"

#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <string>
#include <vector>

namespace rvi_t_fenc_wipe_peer_test { // own names: the test programs are unity builds

namespace {

using rvi_test::first_text;

constexpr int32_t kKeyId = 7;
constexpr size_t kKeyLen = 32; // AES-256

class FencWipe : public fenctest::FencDir {
  protected:
    void SetUp() override
    {
        FencDir::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_NE(page_.data(), nullptr);
        ASSERT_TRUE(secretscan::random_text(key(), kKeyLen));
        if (scan_.copies(key(), kKeyLen) < 0)
            GTEST_SKIP() << "the process's memory cannot be read (/proc/self/mem, /proc/self/pagemap)";
        fenctest::RsaKey mk(2048);
        ASSERT_TRUE(mk.ok());
        place(mk, "mk");
        // Wrapped from a copy that is wiped at once: the peer and the test keep only the wrap.
        std::vector<uint8_t> k(key(), key() + kKeyLen);
        const std::string wrapped = mk.wrap_hex(k);
        explicit_bzero(k.data(), k.size());
        rvi::peer::peer_options o = peertest::base_options();
        o.fe_columns.push_back({"t", "v", kKeyId, "mk"});
        o.fe_keys.push_back({kKeyId, static_cast<int32_t>(fenctest::kAes256Cbc), wrapped});
        peer_ = std::make_unique<peertest::Peer>(o);
        ASSERT_TRUE(peer_->ok());
    }
    void TearDown() override
    {
        for (Handles& h : open_)
            close(&h);
        peer_.reset();
        FencDir::TearDown();
    }
    char* key() const { return page_.data(); }
    long copies() { return scan_.copies(key(), kKeyLen); }

    struct Handles {
        rhenv env = nullptr;
        rhcon con = nullptr;
    };
    // An environment and a connection with field encryption on, logged in.
    void open(Handles* h)
    {
        ASSERT_EQ(rvi_alloc_env(&h->env), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_alloc_con(h->env, &h->con), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_set_con_attr(h->con, RVSQL_ATTR_FIELD_ENCRYPT, reinterpret_cast<rpointer>(1), 0),
                  RVSQL_SUCCESS);
        const std::string server = "127.0.0.1:" + std::to_string(peer_->port());
        ASSERT_EQ(rvi_login(h->con, server.c_str(), "SYSDBA", "pass word 9"), RVSQL_SUCCESS);
    }
    static void close(Handles* h)
    {
        if (h->con != nullptr) {
            rvi_logout(h->con);
            rvi_free_con(h->con);
        }
        if (h->env != nullptr)
            rvi_free_env(h->env);
        h->con = nullptr;
        h->env = nullptr;
    }
    // A statement's text that needs the column key: an insert by a bound parameter (first), or
    // the value read back.
    static std::string use_key(rhcon con, bool insert)
    {
        rhstmt s = nullptr;
        if (rvi_alloc_stmt(con, &s) != RVSQL_SUCCESS)
            return "<no statement>";
        std::string out;
        if (insert) {
            rvi_exec_direct(s, "CREATE TABLE IF NOT EXISTS t(id INTEGER, v VARCHAR(50))");
            char v[] = "secret value";
            int64_t len = static_cast<int64_t>(strlen(v));
            rvi_prepare(s, "INSERT INTO t (id, v) VALUES (1, ?)");
            rvi_bind_param(s, 1, RVSQL_PARAM_INPUT, RVSQL_C_CHAR, RVSQL_VARCHAR, 50, 0, v, len, &len);
            out = rvi_exec(s) == RVSQL_SUCCESS ? "inserted" : first_text(RVSQL_HANDLE_STMT, s);
        } else {
            char v[64] = {0};
            int64_t ind = 0;
            if (rvi_exec_direct(s, "SELECT v FROM t WHERE id = 1") == RVSQL_SUCCESS &&
                rvi_fetch(s, nullptr) == RVSQL_SUCCESS &&
                rvi_get_data(s, 1, RVSQL_C_CHAR, v, sizeof v, &ind) == RVSQL_SUCCESS)
                out = v;
            else
                out = first_text(RVSQL_HANDLE_STMT, s);
        }
        rvi_free_stmt(s);
        return out;
    }

    secretscan::Page page_{4096};
    secretscan::Scanner scan_{{&page_}};
    std::unique_ptr<peertest::Peer> peer_;
    Handles open_[2];
};

TEST_F(FencWipe, TheLastEnvironmentsReleaseDropsTheColumnKeys)
{
    EXPECT_EQ(copies(), 0) << "before any key was fetched";
    Handles& a = open_[0];
    Handles& b = open_[1];
    open(&a);
    open(&b);
    ASSERT_EQ(use_key(a.con, true), "inserted");
    EXPECT_EQ(rvi::fenc::col_key_count(), 1);
    EXPECT_EQ(copies(), 1) << "the cache's copy";
    ASSERT_EQ(rvi_logout(a.con), RVSQL_SUCCESS);
    EXPECT_EQ(copies(), 1) << "a logout keeps the cache of the process";

    // One environment is released, another remains: its connections still use the cached key.
    close(&a);
    EXPECT_EQ(copies(), 1);
    EXPECT_EQ(use_key(b.con, false), "secret value");
    EXPECT_EQ(rvi::fenc::col_key_count(), 1) << "served from the cache";
    close(&b);
    EXPECT_EQ(rvi::fenc::col_key_count(), 0);
    EXPECT_EQ(rvi::fenc::priv_key_count(), 0) << "the master key's private half goes too";
    EXPECT_EQ(copies(), 0) << "after the last environment's release";

    // The next environment fetches and unwraps the key again.
    open(&a);
    EXPECT_EQ(use_key(a.con, false), "secret value");
    EXPECT_EQ(rvi::fenc::col_key_count(), 1);
    close(&a);
    EXPECT_EQ(copies(), 0);
}

} // namespace

} // namespace rvi_t_fenc_wipe_peer_test
