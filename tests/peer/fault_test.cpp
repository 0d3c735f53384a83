// What the peer does with requests that are wrong on the wire, its fault script, the frame modes it
// negotiates, the older protocol level, and the program run as a child process.
#include "peer/peer_child.h"

#include "cpr/cpr.h"
#include "crypto/cyt_lib.h"

#include "peer_client.h"

#include <gtest/gtest.h>

namespace rvi_t_fault_test { // own names: the test programs are unity builds

namespace {

using namespace rvi::peer;
using peertest::Bytes;
using peertest::Client;
using peertest::g16;
using peertest::g32;
using peertest::g64;
using peertest::Peer;
using peertest::rc_of;

// A frame as it goes on the wire without the frame layer: body length set, check byte = XOR of
// header bytes 0 to 18.
Bytes wire_frame(Bytes f)
{
    // Byte 19 is the one byte changed. The length at offset 6 stays as the caller left it, which
    // lets a test announce a body it does not send. Bytes 20 to 63 are outside the sum.
    uint8_t x = 0;
    for (int i = 0; i < 19; ++i)
        x ^= f[i];
    f[19] = x;
    return f;
}

// A logged-in client on a peer whose I/O time-out is cut to 300 ms, so that half-sent frames end
// quickly. Frames go out through send_raw when the client's frame layer must not correct them, and
// through call when the frame is sound and its contents are wrong.
class PeerMalformed : public testing::Test {
  protected:
    void SetUp() override
    {
        peer_options o = peertest::base_options();
        o.io_timeout_ms = 300;
        peer_ = std::make_unique<Peer>(o);
        ASSERT_TRUE(peer_->ok());
        ASSERT_TRUE(c_.open(peer_->port()));
    }
    // Declared before c_ on purpose: members are destroyed in reverse order, so the client goes
    // before the peer it is connected to.
    std::unique_ptr<Peer> peer_;
    Client c_;
};

TEST_F(PeerMalformed, BadCheckByteGetsAnErrorAndTheEnd)
{
    Bytes f = wire_frame(peertest::simple_req(8));
    // One flipped bit is enough for the XOR to disagree. After that the peer cannot rely on the
    // header's length to find the next frame, so the error answer is followed by the end of the
    // connection.
    f[19] ^= 0x40;
    ASSERT_TRUE(c_.send_raw(f));
    Bytes a;
    ASSERT_EQ(c_.recv(&a), 0);
    EXPECT_EQ(rc_of(a), -6806);
    EXPECT_EQ(peertest::cmd_of(a), 8u) << "command echoed from the header";
    EXPECT_TRUE(c_.closed_by_peer());
}

// The refusal has to come from the header alone. A peer that first waited for the body would run
// into its I/O time-out, and the -6805 expected here would not arrive.
TEST_F(PeerMalformed, AnnouncedHalfGigabyteIsRefusedUnread)
{
    Bytes f = peertest::head(5, 1);
    peertest::p32(f, 6, 0x20000000); // 512 MiB announced, nothing sent after the header
    ASSERT_TRUE(c_.send_raw(wire_frame(f)));
    Bytes a;
    ASSERT_EQ(c_.recv(&a), 0);
    EXPECT_EQ(rc_of(a), -6805);
    EXPECT_EQ(peertest::cmd_of(a), 5u);
    EXPECT_TRUE(c_.closed_by_peer());
}

// The frame is valid as far as it goes, with a right check byte and an acceptable length, so the
// peer starts to read the body and waits for the other 9 bytes. No answer is expected, just the
// close.
TEST_F(PeerMalformed, BodyThatNeverComesEndsTheConnection)
{
    Bytes f = peertest::head(8);
    peertest::p32(f, 6, 10);
    Bytes w = wire_frame(f);
    w.push_back(1); // 1 of 10 announced bytes
    ASSERT_TRUE(c_.send_raw(w));
    EXPECT_TRUE(c_.closed_by_peer(5000)) << "the I/O time-out (300 ms) ends the wait";
}

TEST_F(PeerMalformed, PartialHeaderEndsTheConnection)
{
    // 20 of the 64 header bytes. Being all zeros they even carry a matching check byte, so what
    // ends the connection is the missing rest of the header.
    ASSERT_TRUE(c_.send_raw(Bytes(20, 0)));
    EXPECT_TRUE(c_.closed_by_peer(5000));
}

TEST(PeerIdle, IdleConnectionEndsAfterTheIdleTimeOut)
{
    peer_options o = peertest::base_options();
    // A different limit from the I/O time-out: the client has logged in and then sends nothing, so
    // no frame is half read. The 5000 ms below is how long the test is willing to wait.
    o.idle_timeout_ms = 200;
    Peer peer(o);
    ASSERT_TRUE(peer.ok());
    Client c;
    ASSERT_TRUE(c.open(peer.port()));
    EXPECT_TRUE(c.closed_by_peer(5000));
}

TEST_F(PeerMalformed, LengthsPastTheEndAreRefused)
{
    struct Row {
        Bytes frame;
        uint16_t cmd;
        const char* why;
    };
    // Both frames are finished again after their size was changed, so the announced length is
    // right and the error comes from the command's own parsing. With a stale length the frame
    // layer would be tested instead.
    Bytes pr = peertest::prepare_req(1, "select 1", true);
    pr.pop_back(); // no NUL
    peertest::finish(pr);
    Bytes fe = peertest::fetch_req(1, 0, 1);
    fe.push_back(0);
    peertest::finish(fe);
    for (const Row& r : {Row{pr, 5, "SQL without its NUL"}, Row{fe, 7, "fetch with a body"}}) {
        SCOPED_TRACE(r.why);
        Bytes a = c_.call(r.frame);
        EXPECT_EQ(rc_of(a), -6801);
        EXPECT_EQ(peertest::cmd_of(a), r.cmd);
    }
    // The frame boundaries were intact, so the peer can answer -6801 and read on. Compare the bad
    // check byte, which costs the connection.
    EXPECT_EQ(rc_of(c_.call(peertest::simple_req(8))), 0) << "a logged-in session goes on";

    Client b; // before the login a malformed request ends the connection
    // Connects and starts up by hand because open would log in as well.
    ASSERT_TRUE(b.connect_tcp(peer_->port()));
    ASSERT_EQ(peertest::cmd_of(b.startup()), 228u);
    Bytes l = peertest::login_req(peertest::text_bytes("SYSDBA"), peertest::text_bytes("x"));
    // Overwrites the length of the first login field, at the start of the body, with
    // 2,147,483,632. The frame length stays true. The value is so near the 32-bit signed limit
    // that adding the offset 64 to it in that type would overflow.
    peertest::p32(l, 64, 0x7FFFFFF0);
    Bytes a = b.call(l);
    EXPECT_EQ(rc_of(a), -6801);
    EXPECT_TRUE(b.closed_by_peer());
}

// ---- the fault script ----

peer_options with_fault(const std::string& spec)
{
    peer_options o = peertest::base_options();
    peer_fault f;
    std::string err;
    // EXPECT rather than ASSERT, since ASSERT macros need a function that returns void. A bad spec
    // is therefore reported while the test runs on.
    EXPECT_EQ(peer_fault_parse(spec, &f, &err), 0) << err;
    o.faults.push_back(f);
    return o;
}

TEST(PeerFaults, CloseInsteadOfAnswering)
{
    // Request 1 is the startup and 2 the login, so the startup must still be answered. The login
    // goes out with send, because call would wait for an answer.
    Peer peer(with_fault("close@2"));
    ASSERT_TRUE(peer.ok());
    Client c;
    ASSERT_TRUE(c.connect_tcp(peer.port()));
    ASSERT_EQ(peertest::cmd_of(c.startup()), 228u);
    ASSERT_EQ(c.send(peertest::login_req(c.cred("SYSDBA"), c.cred("pass word 9"))), 0);
    EXPECT_TRUE(c.closed_by_peer());
}

// The request is carried out, and its answer never leaves: the table exists for the next
// client, whose fourth request is answered.
TEST(PeerFaults, DropTheAnswerOfWorkDone)
{
    Peer peer(with_fault("drop@5"));
    ASSERT_TRUE(peer.ok());
    Client c;
    ASSERT_TRUE(c.open(peer.port())); // startup 1, login 2
    ASSERT_GT(c.alloc_stmt(), 0);     // 3
    // The second allocation moves the create to request 5. Requests are counted for each
    // connection, and the client d needs just four (startup, login, allocation, query), so it
    // stays short of the fault.
    const int32_t st = c.alloc_stmt(); // 4
    ASSERT_GT(st, 0);
    ASSERT_EQ(c.send(peertest::prepare_req(st, "create table dropped(a integer)", true)), 0); // 5
    EXPECT_TRUE(c.closed_by_peer()) << "no answer";
    Client d;
    ASSERT_TRUE(d.open(peer.port()));
    const Bytes a = d.exec(d.alloc_stmt(), "select a from dropped");
    // Checked first because the return code is read from the header, which an empty answer would
    // not have.
    ASSERT_GE(a.size(), 64u) << "answered";
    EXPECT_EQ(rc_of(a), 0) << "the table was made";
}

TEST(PeerFaults, StaySilent)
{
    Peer peer(with_fault("silent@3"));
    ASSERT_TRUE(peer.ok());
    Client c;
    ASSERT_TRUE(c.open(peer.port()));
    ASSERT_EQ(c.send(peertest::simple_req(3)), 0);
    // Silence means neither an answer nor a close for 300 ms; a closed connection would be the
    // close fault instead.
    EXPECT_TRUE(c.silent_for(300));
    c.disconnect();
    Client d; // the peer still serves others
    EXPECT_TRUE(d.open(peer.port()));
}

TEST(PeerFaults, RefuseWithACode)
{
    {
        // In its own block so that this peer and client are gone before the next pair starts. The
        // code after the colon replaces the default, -6808, which the second half checks.
        Peer peer(with_fault("refuse@1:-2222"));
        ASSERT_TRUE(peer.ok());
        Client c;
        ASSERT_TRUE(c.connect_tcp(peer.port()));
        Bytes a = c.startup();
        EXPECT_EQ(peertest::cmd_of(a), 187u) << "a refused startup";
        EXPECT_EQ(rc_of(a), -2222);
    }
    Peer peer(with_fault("refuse@3"));
    ASSERT_TRUE(peer.ok());
    Client c;
    ASSERT_TRUE(c.open(peer.port()));
    Bytes a = c.call(peertest::simple_req(3));
    EXPECT_EQ(rc_of(a), -6808);
    EXPECT_EQ(peertest::cmd_of(a), 3u);
    EXPECT_GT(c.alloc_stmt(), 0) << "only that request is refused";
}

TEST(PeerFaults, SwitchNotice)
{
    Peer peer(with_fault("switch@3:127.0.0.1:6000"));
    ASSERT_TRUE(peer.ok());
    Client c;
    ASSERT_TRUE(c.open(peer.port()));
    Bytes a = c.call(peertest::simple_req(8));
    ASSERT_EQ(rc_of(a), 0);
    // Offset 16 of the header says where the notice starts, and 0 means there is none. With 64 it
    // begins right after the header: length 6 at 64, SWITCH at 68, length 14 at 74, and the
    // address text from 78 to the end.
    uint16_t at = g16(a, 16);
    ASSERT_EQ(at, 64u);
    EXPECT_EQ(g32(a, at), 6u);
    EXPECT_EQ(std::string(a.begin() + at + 4, a.begin() + at + 10), "SWITCH");
    EXPECT_EQ(g32(a, at + 10), 14u);
    EXPECT_EQ(std::string(a.begin() + at + 14, a.end()), "127.0.0.1:6000");
    EXPECT_EQ(g16(c.call(peertest::simple_req(8)), 16), 0u) << "only on the scripted request";
}

// The malformed answers: request 4 (after startup, login and allocation) is the query, request 5 a
// fetch of the same result.
TEST(PeerFaults, AnswersBrokenOnPurpose)
{
    struct Row {
        const char* spec;
        const char* why;
    } rows[] = {{"bad-offset@4", "offset past the record"},
                {"neg-length@4", "a long value of negative length"},
                {"more-rows@4", "more rows announced than sent"},
                {"long-name@4", "a name of 129 bytes"},
                {"more-rows@5", "in a fetch answer"}};
    // Two rows of one two-letter value. A whole record takes 20 bytes: 2 for its length, 12 for
    // the ROWID, 2 for the value's offset, then 2 for the value's length and 2 for its text. The
    // checks below measure the damage against that.
    const char* sql = "select 'ab' as v union all select 'cd'";
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        Peer peer(with_fault(r.spec));
        ASSERT_TRUE(peer.ok());
        Client c;
        ASSERT_TRUE(c.open(peer.port()));
        int32_t st = c.alloc_stmt();
        Bytes a = c.exec(st, sql);
        ASSERT_EQ(rc_of(a), 0);
        // The frame itself has to stay sound, or a client would reject it before reaching the
        // broken field.
        EXPECT_EQ(g32(a, 6), a.size() - 64) << "the body length still agrees";
        size_t desc = 64;
        // The records follow the column descriptions, whose size depends on the names in them.
        size_t rec = desc + peertest::desc_len(a, desc);
        std::string spec = r.spec;
        if (spec == "bad-offset@4") {
            // The record length is untouched; just the value's offset at byte 14 is wrong, 20 + 16
            // = 36.
            EXPECT_EQ(g16(a, rec), 20u);
            EXPECT_EQ(g16(a, rec + 14), 36u) << "16 bytes past the record's end";
        } else if (spec == "neg-length@4") {
            // FFFF in place of the 16-bit length announces a 32-bit one, here -16. These 6 bytes
            // replace the 4 of "ab" with its length, so the record grows from 20 to 22.
            EXPECT_EQ(Bytes(a.begin() + (long)rec + 16, a.begin() + (long)rec + 22),
                      peertest::hex("FFFF F0FFFFFF"));
            EXPECT_EQ(g16(a, rec), 22u);
        } else if (spec == "more-rows@4") {
            // 1000 is added to the true count of 2. The reader stops at the end of the answer and
            // so finds the two rows that were sent.
            EXPECT_EQ(g32(a, 35), 1002u);
            EXPECT_EQ(peertest::read_rows(a, rec, a.size(), 1).size(), 2u) << "two rows sent";
        } else if (spec == "long-name@4") {
            EXPECT_EQ(g16(a, desc + 24), 129u);
            EXPECT_EQ(std::string(a.begin() + (long)desc + 32, a.begin() + (long)desc + 161),
                      std::string(129, 'N'));
        } else {
            EXPECT_EQ(g16(a, 20), 160u) << "the query itself is whole";
            EXPECT_EQ(g32(a, 35), 2u);
            // Asks for one row from position 1, the second one. The count sits at 28 in a fetch
            // answer, not at 35, and is 1 + 1000. The body is a single 20-byte record without
            // column descriptions.
            Bytes f = c.call(peertest::fetch_req(st, 1, 1));
            EXPECT_EQ(g32(f, 28), 1001u);
            EXPECT_EQ(f.size(), 64u + 20);
        }
        // Request 5 for the faults on 4, and request 6 for the one on 5, so each is past its
        // fault.
        Bytes next = c.call(peertest::fetch_req(st, 0, 1));
        EXPECT_EQ(rc_of(next), 0) << "only the scripted answer is broken";
    }
}

TEST(PeerFaults, ScriptSyntax)
{
    // The form is a name, @, a request number from 1 up, and for some names an argument after a
    // colon. refuse takes a negative code, so 5 fails; xa-moved takes nothing or both node and
    // port, and 70000 is beyond a 16-bit port. Names without an argument reject one.
    struct Row {
        const char* spec;
        bool ok;
    } rows[] = {{"close@1", true},
                {"silent@7", true},
                {"refuse@2:-6001", true},
                {"switch@2", true},
                {"bad-offset@3", true},
                {"neg-length@3", true},
                {"more-rows@3", true},
                {"long-name@3", true},
                {"long-name@3:x", false},
                {"xa-moved@4", true},
                {"xa-moved@4:node:5236", true},
                {"xa-moved@4:node", false},
                {"xa-moved@4::5236", false},
                {"xa-moved@4:node:70000", false},
                {"xa-count@5", true},
                {"big-body@5", true},
                {"big-body@5:1", false},
                {"long-ins-name@6", true},
                {"drop@5", true},
                {"drop@5:1", false},
                {"close@0", false},
                {"close@x", false},
                {"refuse@2:5", false},
                {"nap@2", false},
                {"close@2:arg", false},
                {"switch@2:"
                 "0123456789012345678901234567890123456789012345678901234567890123456789",
                 false}};
    for (const Row& r : rows) {
        peer_fault f;
        std::string err;
        EXPECT_EQ(peer_fault_parse(r.spec, &f, &err) == 0, r.ok) << r.spec;
    }
}

// ---- frame modes ----

struct Mode {
    // Also becomes the test's name suffix, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    // -1 leaves the choice to the client's wish; 1 and 2 hold even when the client asks for no
    // compression.
    int32_t cpr_mode; // peer option
    uint8_t cpr_algo;
    int32_t wish; // client's compression wish
    uint8_t wish_algo;
    uint8_t crc;
    // -1 stands for no cipher, and likewise for no digest in the next field.
    int32_t cipher;
    int32_t digest;
    int32_t want_cpr; // compression mode the answer announces
};

class PeerFrameModes : public testing::TestWithParam<Mode> {};

// Runs the same session in each mode: startup, whose answer announces the modes, then login, a
// large result and a few small requests. Login comes after the modes are agreed, so a mismatch
// between the two frame layers tends to show there first.
TEST_P(PeerFrameModes, LoginAndAResultTravelInEveryMode)
{
    const Mode& m = GetParam();
    peer_options o = peertest::base_options();
    o.cpr_mode = m.cpr_mode;
    o.cpr_algo = m.cpr_algo;
    o.crc_mode = m.crc;
    o.cipher_id = m.cipher;
    o.digest_id = m.digest;
    Peer peer(o);
    ASSERT_TRUE(peer.ok());
    // Skips when compression will be in force and either side names algorithm 1, snappy, while the
    // library cannot be loaded. The zlib and uncompressed modes run without it.
    if ((m.want_cpr != 0 && m.cpr_algo == 1 && cpr_snap_loaded() == 0) ||
        (m.want_cpr != 0 && m.wish_algo == 1 && cpr_snap_loaded() == 0))
        GTEST_SKIP() << "libsnappy not loadable";
    Client c;
    ASSERT_TRUE(c.connect_tcp(peer.port()));
    Bytes s = c.startup(m.wish, m.wish_algo);
    ASSERT_EQ(peertest::cmd_of(s), 228u);
    EXPECT_EQ((int32_t)g32(s, 32), m.want_cpr);
    EXPECT_EQ(s[45], m.crc);
    // 0 without a cipher, 1 with a cipher alone, 2 with cipher and digest: des_cfb_no_digest gives
    // 1, aes_sha256 gives 2.
    EXPECT_EQ(s[41], m.cipher == -1 ? 0 : m.digest == -1 ? 1 : 2);
    Bytes l = c.login("SYSDBA", "pass word 9");
    ASSERT_EQ(rc_of(l), 0) << peertest::error_text(l);
    int32_t st = c.alloc_stmt();
    // 3000 rows with a 50-digit text each make a result that compresses well and exceeds the 8192
    // bytes checked below.
    Bytes a = c.exec(st, "with recursive n(i) as (select 1 union all select i + 1 from n where i < 3000) "
                         "select i, printf('%050d', i) from n");
    ASSERT_EQ(rc_of(a), 0) << peertest::error_text(a);
    EXPECT_EQ(g64(a, 24), 3000);
    EXPECT_GT(a.size(), 8192u) << "large enough for mode 2 to compress";
    // Small exchanges after the large one show that both ends are still in step, so that nothing
    // of the big frame was left unread.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(rc_of(c.call(peertest::simple_req(8))), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, PeerFrameModes,
                         testing::Values(Mode{"plain", -1, 0, 0, 255, 0, -1, -1, 0},
                                         Mode{"zlib_as_asked", -1, 0, 1, 0, 0, -1, -1, 1},
                                         Mode{"snappy_as_asked", -1, 0, 1, 1, 0, -1, -1, 1},
                                         Mode{"zlib_by_peer", 1, 0, 0, 255, 0, -1, -1, 1},
                                         Mode{"large_only", 2, 0, 0, 255, 0, -1, -1, 2},
                                         Mode{"crc_trailer", 0, 0, 0, 255, 1, -1, -1, 0},
                                         Mode{"crc_from_second_frame", 0, 0, 0, 255, 2, -1, -1, 0},
                                         Mode{"aes_sha256", 0, 0, 0, 255, 0, 514, 2304, 0},
                                         Mode{"des_cfb_no_digest", 0, 0, 0, 255, 0, 132, -1, 0},
                                         Mode{"everything", 1, 0, 0, 255, 1, 514, 2304, 1}),
                         [](const testing::TestParamInfo<Mode>& i) { return std::string(i.param.name); });

// ---- protocol level 8 ----

TEST(PeerLevel8, OldRowidForms)
{
    peer_options o = peertest::base_options();
    // The level is the peer's option; the client's startup is the usual one and learns the level
    // from offset 48 of the answer.
    o.level = 8;
    Peer peer(o);
    ASSERT_TRUE(peer.ok());
    Client c;
    ASSERT_TRUE(c.connect_tcp(peer.port()));
    Bytes s = c.startup();
    EXPECT_EQ(g16(s, 48), 8u);
    Bytes l = c.login("SYSDBA", "pass word 9");
    ASSERT_EQ(rc_of(l), 0);
    // Counted from the end: one length byte, the six letters of SYSDBA and the server byte make 8.
    // Anything added after them would move the 6 away from this place.
    EXPECT_EQ(l[l.size() - 8], 6) << "the login answer ends with the user and the server byte, no layout";
    int32_t st = c.alloc_stmt();
    ASSERT_EQ(rc_of(c.exec(st, "create table t(x)")), 0);
    Bytes a = c.exec(st, "insert into t values('v')");
    ASSERT_EQ(rc_of(a), 0);
    EXPECT_EQ(a.size(), 64u) << "no ROWID after the text";
    EXPECT_EQ(g64(a, 43), 1) << "the old-form ROWID at 43";
    a = c.exec(st, "select x from t");
    size_t off = 64 + peertest::desc_len(a, 64);
    // 2 for the record length, 8 for the ROWID, 2 for the value's offset and 3 for the value (a
    // 16-bit length and "v"), 15 in all. The reader below needs the extra argument 8 to expect
    // this narrower form.
    EXPECT_EQ(g16(a, off), 2u + 8 + 2 + 3) << "record with the 8-byte ROWID";
    std::vector<peertest::Row> rows = peertest::read_rows(a, off, a.size(), 1, 8);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].rowno, 1u);
    EXPECT_EQ(rows[0].vals[0].text, "v");
}

// ---- the program ----

class PeerProgram : public testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(cyt_sys_init(nullptr), 0); }
    void TearDown() override
    {
        // Runs after a failed ASSERT too, so no child outlives its test. It also meets a child
        // that the test has already stopped, or one that did not start.
        peer_child_stop(&child_, 5000);
        cyt_sys_destroy(nullptr);
    }
    peer_child child_;
};

TEST_F(PeerProgram, ServesAndStopsOnSigterm)
{
    std::string err;
    ASSERT_EQ(peer_child_start({"--user", "SYSDBA:pass word 9", "--msg-kib", "8"}, 10000, &child_, &err), 0)
        << err;
    // The child's port is known once the start has succeeded; the client has no other way to find
    // it.
    ASSERT_NE(child_.port, 0);
    Client c;
    ASSERT_TRUE(c.open(child_.port));
    int32_t st = c.alloc_stmt();
    Bytes a = c.exec(st, "select 'from the child'");
    ASSERT_EQ(rc_of(a), 0);
    EXPECT_EQ(peertest::read_rows(a, 64 + peertest::desc_len(a, 64), a.size(), 1)[0].vals[0].text,
              "from the child");
    // The client leaves first, so the stop that follows measures how the program ends with no
    // session open.
    c.disconnect();
    EXPECT_EQ(peer_child_stop(&child_, 5000), 0) << "a clean exit on SIGTERM";
}

TEST_F(PeerProgram, BadCommandLineEndsBeforeReady)
{
    std::string err;
    EXPECT_NE(peer_child_start({"--level", "11", "--user", "a:b"}, 10000, &child_, &err), 0);
    // The message has to say that the child ended, which tells a refused command line apart from a
    // child that runs on without becoming ready within the 10 seconds.
    EXPECT_NE(err.find("ended"), std::string::npos) << err;
    EXPECT_NE(peer_child_start({}, 10000, &child_, &err), 0) << "no user";
}

} // namespace

}  // namespace rvi_t_fault_test
