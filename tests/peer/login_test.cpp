// Startup and login against a peer on loopback: the accepted startup answer as it crosses the wire,
// credentials under the exchanged key, refusals with the server's code and text.
#include "peer/peer_session.h"

#include "crypto/cyt_defaults.h"
#include "crypto/cyt_lib.h"

#include "peer_client.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

namespace rvi_t_login_test { // own names: the test programs are unity builds

namespace {

using namespace rvi::peer;
using peertest::Bytes;
using peertest::Client;
using peertest::hex;
using peertest::Peer;

// The answer is compared in three slices: the header at 0 to 63, the predictable part of the body
// at 64 to 102, and the peer's public key from 103 on. The key is no constant the test could know,
// so it is checked by range and then by use.
TEST(PeerStartup, AcceptedAnswerOnTheWire)
{
    Peer peer(peertest::base_options());
    ASSERT_TRUE(peer.ok());
    Client c;
    ASSERT_TRUE(c.connect_tcp(peer.port()));
    Bytes a = c.startup();
    // The body's 103 bytes are an error block of 16, a text length of 4, the version text of 15, a
    // key length of 4 and the key of 64. A wrong size must end the test here, because the slices
    // below index the answer without checking its length.
    ASSERT_EQ(a.size(), 64u + 103u);
    // Header: statement id -1 echoed, command 228, body 103, check byte = XOR of bytes 0..18
    // (FF^FF^FF^FF ^ E4 ^ 67 = 83), selector 1 at 28, DH mode 1 at 40, level 9 at 48.
    Bytes want_head = hex("FFFFFFFF E400 67000000 00000000 0000 0000 00 83"
                          "00000000 00000000 01000000 00000000 00000000"
                          "01 00 00 00 00 00 00 00 0900 0000000000000000000000000000");
    EXPECT_EQ(peertest::hexs(Bytes(a.begin(), a.begin() + 64)), peertest::hexs(want_head));
    // The sixteen zero bytes are the empty error block; 0F000000 is 15 in little-endian order, the
    // length of the version text appended next.
    Bytes want_body = hex("00000000000000000000000000000000 0F000000");
    Bytes version = peertest::text_bytes("V8.1.3.100-peer");
    want_body.insert(want_body.end(), version.begin(), version.end());
    Bytes len64 = hex("40000000");
    want_body.insert(want_body.end(), len64.begin(), len64.end());
    EXPECT_EQ(Bytes(a.begin() + 64, a.begin() + 64 + 39), want_body);
    // The 64 key bytes are the peer's public key: below the group's prime, and usable: a login
    // encrypted under the derived key succeeds.
    const uint8_t prime[] = CYT_DH_PRIME_BYTES;
    // Both numbers are 64 bytes long, so a bytewise comparison gives their numeric order as long
    // as the most significant byte comes first.
    EXPECT_LT(memcmp(a.data() + 64 + 39, prime, 64), 0);
    Bytes l = c.login("SYSDBA", "pass word 9");
    EXPECT_EQ(peertest::rc_of(l), 0) << peertest::error_text(l);
}

// The options set a server mode and status, the login sets an isolation level, and the test finds
// each of them at its fixed offset in the login answer.
TEST(PeerLogin, AnswerEchoesIsolationAndCarriesServerState)
{
    peer_options o = peertest::base_options();
    o.server_mode = 1;
    o.server_status = 5;
    Peer peer(o);
    ASSERT_TRUE(peer.ok());
    Client c;
    ASSERT_TRUE(c.connect_tcp(peer.port()));
    ASSERT_EQ(peertest::cmd_of(c.startup()), 228u);
    peertest::LoginFields lf;
    lf.isolation = 3;
    Bytes l = c.login("sysdba", "pass word 9", lf); // user names compare without case
    ASSERT_EQ(peertest::rc_of(l), 0) << peertest::error_text(l);
    EXPECT_EQ(peertest::cmd_of(l), 1u);
    EXPECT_EQ(peertest::g16(l, 14), 1u) << "server mode in every answer's header";
    EXPECT_EQ(peertest::g32(l, 29), 3u) << "isolation echoed";
    EXPECT_EQ(peertest::g16(l, 35), 1u);
    EXPECT_EQ(peertest::g16(l, 37), 5u);
    EXPECT_EQ(l[50], 1) << "control node";
    EXPECT_EQ(peertest::g32(l, 44), 64u) << "default message size of statements";
    // Body: empty error block, server name, empty schema, ..., effective user in the configured case.
    EXPECT_EQ(Bytes(l.begin() + 64, l.begin() + 92),
              hex("00000000000000000000000000000000 08000000 7276695F70656572"));
    // The user field is located from the end, since the fields before it vary in length: 7 bytes
    // for the field itself (a length byte 06 and six letters) with 13 bytes behind it. The login
    // was sent as "sysdba", but the expected bytes spell "SYSDBA", so the answer carries the
    // configured name and not the client's spelling.
    size_t user_at = l.size() - 1 - 12 - 7;
    EXPECT_EQ(Bytes(l.begin() + (long)user_at, l.begin() + (long)user_at + 7), hex("06 535953444241"));
}

// One peer with a standby configured serves three logins that differ only in two request fields.
// The announcement shows in two places that must agree: the flag at byte 42 and a section in the
// body.
TEST(PeerLogin, StandbyAnnouncedOnlyToASeparatingPrimaryLogin)
{
    peer_options o = peertest::base_options();
    o.server_mode = 1;
    o.standby_host = "127.0.0.1";
    o.standby_port = 7001;
    o.demoted = 1;
    o.ctrl_node = 0;
    Peer peer(o);
    ASSERT_TRUE(peer.ok());
    struct Row {
        uint8_t rw_mode;
        uint8_t standby;
        bool announced;
        const char* why;
    } rows[] = {
        {1, 0, true, "the primary login of a separating client"},
        {0, 0, false, "no separation asked for"},
        {1, 1, false, "the standby session's own login"},
    };
    for (const Row& r : rows) {
        Client c;
        ASSERT_TRUE(c.connect_tcp(peer.port()));
        ASSERT_EQ(peertest::cmd_of(c.startup()), 228u);
        peertest::LoginFields lf;
        lf.rw_mode = r.rw_mode;
        lf.standby = r.standby;
        Bytes l = c.login("SYSDBA", "pass word 9", lf);
        ASSERT_EQ(peertest::rc_of(l), 0) << r.why;
        EXPECT_EQ(l[50], 0) << "not a control node";
        EXPECT_EQ(l[52], 1) << "rating flag";
        EXPECT_EQ(l[42], r.announced ? 1 : 0) << r.why;
        // Body: error block 16, server name 4+8, schema 4, values A to F 24, catalog 4+4.
        const size_t at = 64 + 16 + 12 + 4 + 24 + 8;
        Bytes section = hex("09000000 3132372E302E302E31 591B0000 0000");
        // The end is clipped to the answer's size, so an answer that stops inside these 19 bytes
        // gives a shorter slice that compares unequal instead of a read past its end.
        Bytes got(l.begin() + (long)at, l.begin() + (long)std::min(l.size(), at + section.size()));
        if (r.announced)
            EXPECT_EQ(got, section) << r.why;
        else
            EXPECT_NE(got, section) << r.why;
    }
}

// The whole refusal is pinned, not just its code. The error block that is 16 zero bytes on success
// here holds 12 zero bytes, the text length 1D hex = 29 and the text, which makes the body 12 + 4
// + 29 = 45 bytes.
TEST(PeerLogin, WrongPasswordAnswersCodeAndTextThenCloses)
{
    Peer peer(peertest::base_options());
    ASSERT_TRUE(peer.ok());
    Client c;
    ASSERT_TRUE(c.connect_tcp(peer.port()));
    ASSERT_EQ(peertest::cmd_of(c.startup()), 228u);
    Bytes l = c.login("SYSDBA", "wrong");
    // -2106 = C6 F7 FF FF; body 45 bytes; check byte FF^FF^FF^FF^01^2D^C6^F7^FF^FF = 1D.
    Bytes want =
        hex("FFFFFFFF 0100 2D000000 C6F7FFFF 0000 0000 00 1D"
            "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
            "000000000000000000000000 1D000000");
    Bytes text = peertest::text_bytes("Invalid user name or password");
    want.insert(want.end(), text.begin(), text.end());
    EXPECT_EQ(peertest::hexs(l), peertest::hexs(want));
    EXPECT_TRUE(c.closed_by_peer());
}

// An unknown user, another user's password and an empty password give the same code, so the answer
// does not tell which part of the credentials was wrong.
TEST(PeerLogin, RefusalsCarryTheirCodes)
{
    Peer peer(peertest::base_options());
    ASSERT_TRUE(peer.ok());
    struct Row {
        std::string user;
        std::string pass;
        uint8_t auth_kind;
        int32_t code;
        const char* why;
    } rows[] = {
        {"nobody", "pass word 9", 0, -2106, "unknown user"},
        {"reader", "pass word 9", 0, -2106, "another user's password"},
        {"SYSDBA", "", 0, -2106, "empty password"},
        {"///SYSDBA", "pass word 9", 0, -2106, "Kerberos users are not served"},
        {"SYSDBA", "", 1, -2107, "self-asserted user over TCP"},
        {"SYSDBA", "", 5, -2107, "kind 5 likewise"},
        {"SYSDBA", "", 6, -6801, "no kind 6"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        // Each row needs a connection and startup of its own, because the peer closes the
        // connection after a refused login.
        Client c;
        ASSERT_TRUE(c.connect_tcp(peer.port()));
        ASSERT_EQ(peertest::cmd_of(c.startup()), 228u);
        peertest::LoginFields lf;
        lf.auth_kind = r.auth_kind;
        Bytes l = c.login(r.user, r.pass, lf);
        EXPECT_EQ(peertest::rc_of(l), r.code);
        EXPECT_TRUE(c.closed_by_peer());
    }
}

// The session accepts startup first and login second; each block breaks that order in one way on a
// fresh connection and expects -2110.
TEST(PeerLogin, OutOfOrderRequestsAreRefused)
{
    Peer peer(peertest::base_options());
    ASSERT_TRUE(peer.ok());
    {
        Client c; // a statement before any startup
        ASSERT_TRUE(c.connect_tcp(peer.port()));
        // The refusal echoes the command of the request, here 3. A refused startup is different:
        // it is answered with command 187, where an accepted one gets 228.
        Bytes a = c.call(peertest::simple_req(3));
        EXPECT_EQ(peertest::rc_of(a), -2110);
        EXPECT_EQ(peertest::cmd_of(a), 3u);
        EXPECT_TRUE(c.closed_by_peer());
    }
    {
        Client c; // login before startup
        ASSERT_TRUE(c.connect_tcp(peer.port()));
        // The request is built directly from plain bytes, since without a startup there is no
        // exchanged key to encrypt the credentials with.
        Bytes a = c.call(peertest::login_req(peertest::text_bytes("SYSDBA"), peertest::text_bytes("x")));
        EXPECT_EQ(peertest::rc_of(a), -2110);
        EXPECT_TRUE(c.closed_by_peer());
    }
    {
        Client c; // a second startup
        ASSERT_TRUE(c.connect_tcp(peer.port()));
        ASSERT_EQ(peertest::cmd_of(c.startup()), 228u);
        Bytes a = c.call(peertest::startup_req(nullptr));
        EXPECT_EQ(peertest::cmd_of(a), 187u);
        EXPECT_EQ(peertest::rc_of(a), -2110);
    }
}

// The same startup without a key exchange is sent to two peers: with the base options it is
// refused at once with -2108, before any credentials are sent, and with allow_plain_login it is
// accepted.
TEST(PeerLogin, PlainCredentialsOnlyWhereAllowed)
{
    {
        Peer peer(peertest::base_options());
        ASSERT_TRUE(peer.ok());
        Client c;
        ASSERT_TRUE(c.connect_tcp(peer.port()));
        Bytes a = c.startup(0, 255, false);
        EXPECT_EQ(peertest::cmd_of(a), 187u);
        EXPECT_EQ(peertest::rc_of(a), -2108);
        EXPECT_EQ(peertest::g32(a, 20), 0u) << "code-page selector of a refusal: no change";
        EXPECT_TRUE(c.closed_by_peer());
    }
    peer_options o = peertest::base_options();
    o.allow_plain_login = true;
    Peer peer(o);
    ASSERT_TRUE(peer.ok());
    Client c;
    ASSERT_TRUE(c.connect_tcp(peer.port()));
    Bytes a = c.startup(0, 255, false);
    ASSERT_EQ(peertest::cmd_of(a), 228u);
    EXPECT_EQ(a[40], 0) << "no key exchange";
    // These 99 bytes are the encrypted case's 167 without its last 68, the key length of 4 and the
    // key of 64.
    EXPECT_EQ(a.size(), 64u + 16 + 4 + 15) << "nothing after the version text";
    EXPECT_EQ(peertest::rc_of(c.login("SYSDBA", "pass word 9")), 0);
}

// Kind 1 with an empty password is refused over TCP with -2107; over the local socket the same
// login is accepted without a password.
TEST(PeerLogin, SelfAssertedUserOnALocalSocketOfTheSameUser)
{
    // mkdtemp replaces the X characters in place, so the name has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/rvi_peer_test_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/peer.sock";
    peer_options o = peertest::base_options();
    o.unix_path = path;
    {
        // The inner scope ends the peer before the socket file is looked for again. The client is
        // declared after the peer and so is destroyed first.
        Peer peer(o);
        ASSERT_TRUE(peer.ok());
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        // The mask 077 keeps the permission bits of group and others; all of them must be clear.
        EXPECT_EQ(st.st_mode & 077, 0u) << "only the owner may connect";
        Client c;
        ASSERT_TRUE(c.connect_unix(path));
        ASSERT_EQ(peertest::cmd_of(c.startup()), 228u);
        peertest::LoginFields lf;
        lf.auth_kind = 1;
        Bytes l = c.login("SYSDBA", "", lf);
        EXPECT_EQ(peertest::rc_of(l), 0) << peertest::error_text(l);
        int32_t s = c.alloc_stmt();
        Bytes a = c.exec(s, "select 'x'");
        EXPECT_EQ(peertest::rc_of(a), 0);
    }
    struct stat st;
    EXPECT_NE(stat(path.c_str(), &st), 0) << "the socket is removed at stop";
    // rmdir removes only an empty directory, so the peer must have deleted its socket file by now.
    rmdir(dir);
}

// The credential cipher pinned independently: DES-CFB under key 01..08 with the default IV gives
// these bytes for "SYSDBA" and "pass word 9" (OpenSSL's command line: enc -des-cfb -K 0102030405060708
// -iv 3A7BC57BECC027EF).
class PeerCredential : public testing::Test {
  protected:
    // A failed ASSERT in SetUp makes gtest skip the test body, so no session runs on a library
    // that did not start; TearDown is still called.
    void SetUp() override { ASSERT_EQ(cyt_sys_init(nullptr), 0); }
    void TearDown() override { cyt_sys_destroy(nullptr); }
};

// The session is driven directly, without a socket, so that its key can be fixed. CFB keeps the
// length and turns a flipped bit of the last byte into the same flip in the text: 32 to 33 makes
// "pass word 9" into "pass word 8", and dropping the byte leaves "pass word ".
TEST_F(PeerCredential, DesCfbVectorDecryptsToTheLogin)
{
    peer_options o = peertest::base_options();
    struct Row {
        Bytes pass;
        int32_t code;
        peer_action act;
        const char* why;
    } rows[] = {
        {hex("c5624834d3a9adb947aa32"), 0, act_send, "the vector"},
        {hex("c5624834d3a9adb947aa33"), -2106, act_send_close, "last byte changed"},
        {hex("c5624834d3a9adb947aa"), -2106, act_send_close, "one byte short"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        peer_session s;
        peer_session_init(&s, &o, "file:/rvi_peer_cred?vfs=memdb", true, peer_transport::tcp, false);
        // These assignments stand in for the startup exchange: without the state the login would
        // be refused as out of order, and without the flag and key the session would not decrypt
        // the credentials with the vector's key.
        s.state = st_started;
        s.cred_encrypted = true;
        for (int i = 0; i < 8; ++i)
            s.key[i] = (uint8_t)(i + 1);
        // User name and password are each encrypted from the IV afresh, so both begin with the
        // same key stream: E6 ^ 'S' and C5 ^ 'p' are both B5.
        Bytes f = peertest::login_req(hex("e65a6803b19f"), r.pass);
        wire_buf ans;
        EXPECT_EQ(peer_session_handle(&s, f.data(), (uint32_t)f.size(), &ans), r.act);
        EXPECT_EQ(peertest::rc_of(ans), r.code);
        EXPECT_EQ(s.state == st_logged_in, r.code == 0);
        // The checks above are EXPECT and not ASSERT, so a failing row still reaches this call and
        // frees its session.
        peer_session_free(&s);
    }
}

} // namespace

}  // namespace rvi_t_login_test
