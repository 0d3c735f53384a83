// A real startup and login against the protocol peer: the library's builders and parsers on
// one side, the peer's own reader and writer on the other, frames through the frame layer.
// Every negotiation the peer offers ends logged in, and a statement is allocated over it.

#include "comm/comm_msg.h"
#include "cpr/cpr.h"
#include "crypto/cyt_lib.h"
#include "peer/peer_wire.h"
#include "rvi/rvi_cmd.h"
#include "rvi/rvi_module.h"
#include "rvi/rvi_req_login.h"
#include "rvi/rvi_resp.h"
#include "rvi/rvi_resp_login.h"

#include "login_util.h"

#include <gtest/gtest.h>

#include <string>

namespace rvi_t_login_peer_test { // own names: the test programs are unity builds

namespace {

using logintest::Bytes;

class LoginPeer : public logintest::LoginCon {
  protected:
    void TearDown() override
    {
        if (con_ != nullptr && port() != nullptr)
            comm_server_disconnect_port(port());
        LoginCon::TearDown();
    }
    // Connects the primary's port to the peer; every later wait is bounded by 10 s.
    bool connect(uint16_t peer_port)
    {
        if (comm_server_connect_port(rvi_mdl_get_env(), port(), "127.0.0.1", peer_port) == 0)
            return false;
        port()->vio.ops.settimeout(&port()->vio, 0, 10000);
        port()->vio.ops.settimeout(&port()->vio, 1, 10000);
        return true;
    }
    // One request and its answer, as the exchange does it: statement id stamped, frame out,
    // frame into the receive area.
    int32_t exchange()
    {
        msgbuf_stamp_stmt_id(buf_.get());
        int32_t r = msgbuf_send(rvi_mdl_get_env(), port(), buf_.get());
        if (r != 0)
            return r;
        uint8_t* area = buf_->recv;
        uint32_t len = 0;
        r = comm_msg_recv(rvi_mdl_get_env(), port(), &len, &area, MSGBUF_RECV_CAP);
        buf_->recv = area;
        buf_->recv_len = r == 0 ? len : 0;
        buf_->target = MSGBUF_TARGET_PRIMARY;
        return r;
    }
    // Startup and login; the first result that is not 0 (a builder's or parser's -1, or a
    // transport code).
    int32_t log_in()
    {
        int32_t r = rvi_req_startup(con_, buf_.get(), 0);
        if (r == 0)
            r = exchange();
        if (r == 0)
            r = rvi_resp_startup(con_, buf_.get());
        if (r == 0)
            r = rvi_req_login(con_, buf_.get(), nullptr, 0);
        if (r == 0)
            r = exchange();
        if (r == 0)
            r = rvi_resp_login(con_, buf_.get());
        return r;
    }
    // A statement allocated over the session: its id, or -1.
    int32_t alloc_stmt()
    {
        if (rvi_req_alloc_stmt(buf_.get()) != 0 || exchange() != 0)
            return -1;
        int32_t rc = 0;
        if (rvi_resp_get_ret_code(buf_.get(), &rc) != 0 || rc != 0)
            return -1;
        return static_cast<int32_t>(buf_->recv[0] | buf_->recv[1] << 8 | buf_->recv[2] << 16 |
                                    static_cast<uint32_t>(buf_->recv[3]) << 24);
    }
};

bool have_crypto()
{
    return cyt_lib.handle != nullptr && cyt_lib.load_error == 0;
}

struct Mode {
    const char* name;
    int32_t cpr_mode; // the peer's; -1 as the client asks
    uint8_t cpr_algo;
    int32_t wish; // the session's compression setting
    uint8_t wish_algo;
    uint8_t crc;
    int32_t cipher;
    int32_t digest;
};

class LoginPeerModes : public LoginPeer, public testing::WithParamInterface<Mode> {};

TEST_P(LoginPeerModes, StartupAndLoginAgainstThePeer)
{
    const Mode& m = GetParam();
    if (!have_crypto())
        GTEST_SKIP() << "libcrypto not loaded: no key exchange";
    if ((m.cpr_mode != 0 || m.wish != 0) && cpr_zlib_loaded() == 0)
        GTEST_SKIP() << "zlib not loadable";
    if (((m.cpr_mode != 0 && m.cpr_algo == 1) || (m.wish != 0 && m.wish_algo == 1)) && cpr_snap_loaded() == 0)
        GTEST_SKIP() << "libsnappy not loadable";
    rvi::peer::peer_options o = peertest::base_options();
    o.cpr_mode = m.cpr_mode;
    o.cpr_algo = m.cpr_algo;
    o.crc_mode = m.crc;
    o.cipher_id = m.cipher;
    o.digest_id = m.digest;
    peertest::Peer peer(o);
    ASSERT_TRUE(peer.ok());
    const uint8_t saved = rvi_mdl_get_msgcpr_fun_id();
    rvi_mdl_set_msgcpr_fun_id(m.wish_algo);
    key().compress = m.wish;
    ASSERT_TRUE(connect(peer.port()));
    int32_t r = log_in();
    rvi_mdl_set_msgcpr_fun_id(saved);
    ASSERT_EQ(r, 0) << diag_code() << " " << diag_text();
    EXPECT_EQ(diag_count(), 0);

    // What the two answers left.
    const rvi_key_info& k = key();
    EXPECT_STREQ(k.version_text, "V8.1.3.100-peer");
    EXPECT_EQ(k.svr_version, 0x08010364);
    EXPECT_EQ(con_->proto_level, 9);
    EXPECT_EQ(k.svr_code, 1) << "selector 1: UTF-8";
    // Mode 2 (a trailer from the second frame on) turns into mode 1 once the login went out.
    EXPECT_EQ(port()->crc_mode, m.crc == 2 ? 1 : m.crc);
    EXPECT_EQ(port()->cipher_id, m.cipher);
    EXPECT_EQ(port()->digest_id, m.digest);
    EXPECT_EQ(port()->login_enc, m.cipher == -1 ? 1 : 0);
    EXPECT_STREQ(k.svr_name, "rvi_peer");
    EXPECT_STREQ(k.catalog, "main");
    EXPECT_STREQ(k.eff_user, "SYSDBA");
    EXPECT_STREQ(k.schema, "SYSDBA") << "no schema sent: the effective user's";
    EXPECT_EQ(k.svr_mode, 0);
    EXPECT_EQ(k.svr_status, 4);
    EXPECT_EQ(k.ctrl_node, 1);
    EXPECT_EQ(k.lob_len64, 1);
    EXPECT_EQ(con_->stmt_msg_rows, 64);
    EXPECT_EQ(con_->nls_flag, 1);
    EXPECT_EQ(con_->rowid_layout.row_bits, 48);

    // The session works: a statement is allocated over it.
    EXPECT_GE(alloc_stmt(), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, LoginPeerModes,
                         testing::Values(Mode{"plain", 0, 0, 0, 255, 0, -1, -1},
                                         Mode{"zlib_as_asked", -1, 0, 2, 0, 0, -1, -1},
                                         Mode{"snappy_as_asked", -1, 0, 2, 1, 0, -1, -1},
                                         Mode{"zlib_by_peer", 1, 0, 0, 255, 0, -1, -1},
                                         Mode{"large_only", 2, 0, 0, 255, 0, -1, -1},
                                         Mode{"crc_trailer", 0, 0, 0, 255, 1, -1, -1},
                                         Mode{"crc_from_second_frame", 0, 0, 0, 255, 2, -1, -1},
                                         Mode{"aes_sha256", 0, 0, 0, 255, 0, 514, 2304},
                                         Mode{"des_cfb_no_digest", 0, 0, 0, 255, 0, 132, -1},
                                         Mode{"everything", 1, 0, 0, 255, 1, 514, 2304}),
                         [](const testing::TestParamInfo<Mode>& i) { return std::string(i.param.name); });

TEST_F(LoginPeer, WrongPasswordReportsTheServersCodeAndText)
{
    if (!have_crypto())
        GTEST_SKIP() << "libcrypto not loaded";
    peertest::Peer peer(peertest::base_options());
    ASSERT_TRUE(peer.ok());
    strcpy(key().password, "wrong");
    ASSERT_TRUE(connect(peer.port()));
    EXPECT_EQ(log_in(), RVSQL_ERROR);
    EXPECT_EQ(diag_count(), 1);
    EXPECT_EQ(diag_code(), rvi::peer::err_login);
    EXPECT_EQ(diag_text(), "Invalid user name or password");
}

TEST_F(LoginPeer, PlainLoginOnlyWhereBothSidesAllowIt)
{
    con_->svc_set.login_encrypt = 0;
    {
        // The peer refuses credentials in the clear over TCP: its refusal comes back.
        peertest::Peer peer(peertest::base_options());
        ASSERT_TRUE(peer.ok());
        ASSERT_TRUE(connect(peer.port()));
        EXPECT_EQ(log_in(), RVSQL_ERROR);
        EXPECT_EQ(diag_code(), rvi::peer::err_plain_login);
        comm_server_disconnect_port(port());
    }
    rvi_diag_clear(&con_->diag);
    comm_port_init(port());
    rvi::peer::peer_options o = peertest::base_options();
    o.allow_plain_login = true;
    peertest::Peer peer(o);
    ASSERT_TRUE(peer.ok());
    ASSERT_TRUE(connect(peer.port()));
    ASSERT_EQ(log_in(), 0) << diag_code() << " " << diag_text();
    EXPECT_EQ(port()->login_enc, 0);
    EXPECT_GE(alloc_stmt(), 0);
}

TEST_F(LoginPeer, IsolationEchoedWithoutWarning)
{
    if (!have_crypto())
        GTEST_SKIP() << "libcrypto not loaded";
    peertest::Peer peer(peertest::base_options());
    ASSERT_TRUE(peer.ok());
    key().isolation = 3;
    ASSERT_TRUE(connect(peer.port()));
    ASSERT_EQ(log_in(), 0) << diag_text();
    EXPECT_EQ(key().isolation, 3);
    EXPECT_EQ(diag_count(), 0);
}

} // namespace

}  // namespace rvi_t_login_peer_test
