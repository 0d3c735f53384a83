// TCP detection, driven pass by pass: when a timed-out transfer may wait again, how ports
// register with the server entries of the hash, which waiting ports a pass keeps and which it
// breaks (DETECT_TIMEOUT, dead servers, the probe age), one probe per server however many
// ports wait on it, a forked child that registers nothing, and a tear-down with ports still
// registered that leaves nothing behind.

#include "mem/ri_alloc.h"
#include "peer/peer_client.h"
#include "rvi/rvi_msg.h"
#include "rvi/rvi_trace.h"
#include "support/child_wait.h"
#include "support/deadline_thread.h"
#include "tcp_detect_util.h"
#include "rvi_test_util.h"
#include "util/hashfold.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
// Clang announces its sanitizers through __has_feature and GCC through __SANITIZE_ADDRESS__. A
// compiler that offers both defines the macro twice with the same value, which the preprocessor
// accepts.
#define TCP_DETECT_TEST_LSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TCP_DETECT_TEST_LSAN 1
#endif
#ifdef TCP_DETECT_TEST_LSAN
#include <sanitizer/lsan_interface.h>
#endif

namespace rvi_t_tcp_detect_test { // own names: the test programs are unity builds

namespace {

using detecttest::Port;
using detecttest::Scope;
namespace td = rvi::tcp_detect;

// A file that cannot be opened gives an empty string, not an error, since streaming from the
// unopened buffer adds nothing.
std::string read_file(const std::string& path)
{
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// ---- when a transfer waits again ----

TEST(TcpDetectAgain, TimedOutTransferWithNothingMovedWaitsAgain)
{
    // The transfer waits again when detection is on, the error is ETIMEDOUT, the port is open, and
    // the limit of its own direction is set with nothing yet moved that way. Each row that wants 0
    // breaks just one of these conditions. The last row shows that the directions are judged
    // apart: 4096 bytes sent do not count against a receive.
    struct Row {
        const char* why;
        uint8_t detect;
        int32_t err;
        int32_t type;
        uint32_t recv_limit, send_limit;
        uint32_t recv_partial, send_partial;
        int32_t dir;
        int32_t want;
    } rows[] = {
        {"receive timed out", 1, ETIMEDOUT, VIO_TYPE_TCP, 8000, 8000, 0, 0, RVI_DETECT_RECV, 1},
        {"send timed out", 1, ETIMEDOUT, VIO_TYPE_TCP, 8000, 8000, 0, 0, RVI_DETECT_SEND, 1},
        {"over TLS", 1, ETIMEDOUT, VIO_TYPE_SSL, 8000, 8000, 0, 0, RVI_DETECT_RECV, 1},
        {"detection off", 0, ETIMEDOUT, VIO_TYPE_TCP, 8000, 8000, 0, 0, RVI_DETECT_RECV, 0},
        {"connection reset, not a time-out", 1, ECONNRESET, VIO_TYPE_TCP, 8000, 8000, 0, 0, RVI_DETECT_RECV, 0},
        {"end of stream (error 0)", 1, 0, VIO_TYPE_TCP, 8000, 8000, 0, 0, RVI_DETECT_RECV, 0},
        {"port closed", 1, ETIMEDOUT, VIO_TYPE_CLOSED, 8000, 8000, 0, 0, RVI_DETECT_RECV, 0},
        {"no receive time-out set", 1, ETIMEDOUT, VIO_TYPE_TCP, 0, 8000, 0, 0, RVI_DETECT_RECV, 0},
        {"no send time-out set", 1, ETIMEDOUT, VIO_TYPE_TCP, 8000, 0, 0, 0, RVI_DETECT_SEND, 0},
        {"part of the answer arrived", 1, ETIMEDOUT, VIO_TYPE_TCP, 8000, 8000, 10, 0, RVI_DETECT_RECV, 0},
        {"part of the request went out", 1, ETIMEDOUT, VIO_TYPE_TCP, 8000, 8000, 0, 4096, RVI_DETECT_SEND, 0},
        {"a partial send does not stop a receive", 1, ETIMEDOUT, VIO_TYPE_TCP, 8000, 8000, 0, 4096,
         RVI_DETECT_RECV, 1},
    };
    // The switch belongs to the whole process, so it is saved here and put back after the loop.
    // The loop uses EXPECT, which does not return on failure, so the restore is still reached.
    const uint8_t old = rvi_mdl_get_tcp_detect();
    for (const Row& r : rows) {
        rvi_mdl_set_tcp_detect(r.detect);
        comm_port p;
        memset(&p, 0, sizeof p);
        comm_port_init(&p);
        // The row's values go in after comm_port_init, so that nothing it sets can overwrite them.
        p.err_code = r.err;
        p.vio.type = r.type;
        p.vio.recv_limit = r.recv_limit;
        p.vio.send_limit = r.send_limit;
        p.recv_partial = r.recv_partial;
        p.send_partial = r.send_partial;
        EXPECT_EQ(rvi_need_comm_again(&p, r.dir), r.want) << r.why;
    }
    rvi_mdl_set_tcp_detect(old);
    EXPECT_EQ(rvi_need_comm_again(nullptr, RVI_DETECT_RECV), 0);
}

// ---- registration ----

class TcpDetect : public ::testing::Test {
  protected:
    // DETECT_TIMEOUT 0 and manual passes: what a test registers stays listed until the test itself
    // runs a pass or drops the port. Ports are locals of the test body, so their destructors
    // unregister them before TearDown ends the scope.
    void SetUp() override { scope_ = std::make_unique<Scope>(0, true); }
    void TearDown() override { scope_.reset(); }
    std::unique_ptr<Scope> scope_;
};

// The entry of host:port as the hash finds it by the shared bucket rule, or null.
const rvi_tcp_detect_ent* entry_in_cell(const char* key, const char* host, uint16_t port)
{
    // The cell is worked out here from the key text, apart from the code under test, so a change
    // of the bucket rule there makes the lookup fail. The key has to be spelled in lower case,
    // while the host comparison below ignores case.
    rvi_tcp_detect_info* info = rvi_mdl_get_tcp_detect_info();
    uint32_t cell = hash_fold_cell(utl_hash_get_bkdr_fold(key, static_cast<uint32_t>(strlen(key))),
                                   info->hash->n_cells);
    // The chain is walked under the detection's mutex. The pointer returned is used after the
    // mutex is left, which holds because entries stay until tear-down; the callers only compare it
    // with null.
    os_mutex2_enter(&info->mutex);
    const rvi_tcp_detect_ent* found = nullptr;
    for (auto* e = static_cast<const rvi_tcp_detect_ent*>(info->hash->cells[cell].head); e != nullptr;
         e = e->hash_next)
        if (e->port == port && strcasecmp(e->host, host) == 0)
            found = e;
    os_mutex2_exit(&info->mutex);
    return found;
}

TEST_F(TcpDetect, PortsJoinTheEntryOfTheirServer)
{
    rvi_tcp_detect_info* info = rvi_mdl_get_tcp_detect_info();
    ASSERT_NE(info->hash, nullptr);
    EXPECT_EQ(info->hash->n_cells, zv_hash_find_prime(RVI_TCP_DETECT_HASH_CELLS));
    // Counts are taken relative to this value, so entries already in the hash do not matter.
    const int32_t before = td::servers_for_test();

    // Five ports but three servers: a and b share one, c differs from them by port number alone,
    // and d and e differ only in the case of the host.
    Port a, b, c, d, e;
    a.name("10.1.2.3", 5236);
    b.name("10.1.2.3", 5236);
    c.name("10.1.2.3", 5237);
    d.name("Db.Example", 7000);
    e.name("db.example", 7000);
    a.get()->err_code = ETIMEDOUT;
    a.time_out(1);
    EXPECT_EQ(a.get()->err_code, 0) << "the last error is cleared first";
    EXPECT_EQ(a.reg(), 1);
    EXPECT_EQ(a.waits(), 1);
    b.time_out(1);
    c.time_out(1);
    d.time_out(1);
    e.time_out(1);
    EXPECT_EQ(td::servers_for_test(), before + 3) << "one entry per server, host compared without case";
    EXPECT_EQ(td::waiting_for_test("10.1.2.3", 5236), 2);
    EXPECT_EQ(td::waiting_for_test("10.1.2.3", 5237), 1);
    EXPECT_EQ(td::waiting_for_test("DB.EXAMPLE", 7000), 2);
    EXPECT_NE(entry_in_cell("10.1.2.3:5236", "10.1.2.3", 5236), nullptr) << "bucket of the fold of \"host:port\"";
    EXPECT_NE(entry_in_cell("10.1.2.3:5237", "10.1.2.3", 5237), nullptr);
    EXPECT_NE(entry_in_cell("db.example:7000", "db.example", 7000), nullptr)
        << "both spellings in the bucket of the lower-case key";

    // The count goes from 1 to 3, while the server still has two waiting ports, a and b.
    a.time_out(2);
    EXPECT_EQ(a.waits(), 3) << "a registered port only counts";
    EXPECT_EQ(td::waiting_for_test("10.1.2.3", 5236), 2) << "and is not linked twice";

    // The exchange ends: off the list, count back to 0; the entry stays.
    rvi_tcp_detect_drop_port(a.get());
    EXPECT_EQ(a.reg(), 0);
    EXPECT_EQ(a.waits(), 0);
    EXPECT_EQ(td::waiting_for_test("10.1.2.3", 5236), 1);
    // Dropping twice has to be harmless, because the destructor of Port drops once more whatever
    // the test did before.
    rvi_tcp_detect_drop_port(a.get());
    EXPECT_EQ(td::waiting_for_test("10.1.2.3", 5236), 1) << "a second drop changes nothing";
    rvi_tcp_detect_drop_port(b.get());
    EXPECT_EQ(td::waiting_for_test("10.1.2.3", 5236), 0);
    EXPECT_EQ(td::servers_for_test(), before + 3) << "entries live until tear-down";
}

TEST_F(TcpDetect, HostTextLongerThanTheEntryIsNotWatched)
{
    // The process id in the name keeps test programs that run side by side out of each other's
    // trace.
    const std::string trace = testing::TempDir() + "tcp_detect_trace_" + std::to_string(getpid()) + ".log";
    remove(trace.c_str());
    rvi_trace_init(trace.c_str());
    const int32_t before = td::servers_for_test();
    Port fits, longer, full;
    // The two lengths on either side of the limit: 65 characters are still watched, 66 are not.
    const std::string h65(65, 'h'), h66(66, 'h');
    fits.name(h65.c_str(), 1);
    longer.name(h66.c_str(), 1);
    // Filled directly, because name() would write a terminator. The length must therefore be taken
    // within the bounds of the array, and the trace is expected to report it as 130 bytes.
    memset(full.get()->server_name, 'f', sizeof full.get()->server_name); // no terminator at all
    full.get()->port_num = 1;
    fits.time_out(1);
    longer.time_out(1);
    full.time_out(1);
    rvi_trace_init(nullptr);
    EXPECT_EQ(fits.reg(), 1);
    EXPECT_EQ(td::waiting_for_test(h65.c_str(), 1), 1);
    EXPECT_EQ(longer.reg(), 0);
    EXPECT_EQ(full.reg(), 0);
    // Only the 65-character host made an entry; the two refused ones left none behind.
    EXPECT_EQ(td::servers_for_test(), before + 1);
    const std::string log = read_file(trace);
    EXPECT_NE(log.find("rvi_add_port_tcp_detect add rvi port("), std::string::npos) << log;
    EXPECT_NE(log.find("connect to [" + h65 + ":1]"), std::string::npos) << log;
    EXPECT_NE(log.find("not watched: host text of 66 bytes is longer than 65"), std::string::npos) << log;
    EXPECT_NE(log.find("not watched: host text of 130 bytes"), std::string::npos) << log;
    remove(trace.c_str());
}

// ---- the pass ----

class TcpDetectPass : public TcpDetect {
  protected:
    void SetUp() override
    {
        // The skip returns before the scope and the peer are made. TearDown still runs after a
        // skip, and resetting the two empty pointers there does nothing.
        if (!detecttest::have_crypto())
            GTEST_SKIP() << "libcrypto not loaded: no peer";
        TcpDetect::SetUp();
        peer_ = std::make_unique<peertest::Peer>(peertest::base_options());
        ASSERT_TRUE(peer_->ok());
    }
    void TearDown() override
    {
        // The scope ends before the peer does, so the server is still there while the thread is
        // restarted.
        rvi_mdl_set_detect_timeout(0);
        TcpDetect::TearDown();
        peer_.reset();
    }
    uint16_t port() const { return peer_->port(); }
    std::unique_ptr<peertest::Peer> peer_;
};

TEST_F(TcpDetectPass, LiveServerKeepsPortsUpToDetectTimeoutOverEight)
{
    // A port is kept while its waits do not exceed DETECT_TIMEOUT / 8, and 0 sets no limit. With
    // 64 the limit is 8, so 8 waits are kept and 9 break the port; with 16 it is 2. With 7 the
    // whole-number quotient is 0, so the first wait already breaks it.
    struct Row {
        uint32_t detect_timeout;
        int waits;
        bool broken;
    } rows[] = {
        {0, 1, false},  {0, 200, false}, {64, 1, false}, {64, 8, false}, {64, 9, true},
        {16, 2, false}, {16, 3, true},   {8, 1, false},  {8, 2, true},   {7, 1, true},
    };
    for (const Row& r : rows) {
        // Set without restarting the thread, so a pass run by hand has to see the new value of
        // each row.
        rvi_mdl_set_detect_timeout(r.detect_timeout);
        Port p;
        ASSERT_TRUE(p.connect(port()));
        p.time_out(r.waits);
        td::run_pass_for_test();
        EXPECT_EQ(p.broken(), r.broken) << "DETECT_TIMEOUT " << r.detect_timeout << ", " << r.waits << " waits";
        // This holds for kept ports as well: a port that goes on waiting is seen by a later pass
        // only if its next time-out registers it again.
        EXPECT_EQ(p.reg(), 0) << "every port the pass saw leaves the list";
        EXPECT_EQ(p.waits(), r.waits) << "the count is the owner's to reset";
        EXPECT_NE(p.get()->vio.type, VIO_TYPE_CLOSED) << "broken, never closed: the descriptor is the owner's";
    }
}

TEST_F(TcpDetectPass, WaitCountEightIsKeptAndNineClosed)
{
    rvi_mdl_set_detect_timeout(64);
    Port p;
    ASSERT_TRUE(p.connect(port()));
    // The same limit as above, reached over nine passes instead of in one. Each pass takes the
    // port off the list but leaves its count, so the waits add up: 64 / 8 = 8 is kept, and the
    // ninth is the first one broken.
    for (int n = 1; n <= 9; ++n) {
        p.time_out(1); // the next time-out of the same exchange
        ASSERT_EQ(p.waits(), n);
        td::run_pass_for_test();
        EXPECT_EQ(p.broken(), n == 9) << "after time-out " << n;
    }
}

TEST_F(TcpDetectPass, DeadServerIsFoundOnceItsLastSuccessIsOldEnough)
{
    // The second number is the probe age in milliseconds: an hour here, so a server found alive is
    // not probed again during the test, and 0 below, so it is probed at the next pass. Both are
    // static, so their addresses stay valid until the scope's end sets the times back.
    static const rvi_tcp_detect_times never_again = {100, 3600000, 50, 300};
    static const rvi_tcp_detect_times always = {100, 0, 50, 300};
    td::set_times_for_test(&never_again);
    const td::stats s0 = td::stats_for_test();
    Port p;
    ASSERT_TRUE(p.connect(port()));
    p.time_out(1);
    td::run_pass_for_test(); // not known alive: probed, alive
    EXPECT_FALSE(p.broken());
    EXPECT_EQ(td::stats_for_test().probes, s0.probes + 1);

    // Only the listener closes; the accepted connection of p stays up. When p breaks later, it is
    // the pass that broke it and not the peer.
    ASSERT_EQ(rvi::peer::peer_close_listener(peer_->srv()), 0);
    p.time_out(1);
    td::run_pass_for_test(); // alive a moment ago: no probe, kept
    EXPECT_FALSE(p.broken());
    EXPECT_EQ(td::stats_for_test().probes, s0.probes + 1);

    td::set_times_for_test(&always);
    p.time_out(1);
    td::run_pass_for_test(); // old enough: probed, refused, closed
    EXPECT_TRUE(p.broken());
    EXPECT_EQ(td::stats_for_test().probes, s0.probes + 2);

    // q is never connected and only names the same server, so it joins the entry that p's pass
    // just found dead. The hour-long probe age set below does not spare that entry a probe, since
    // the age counts only for a server last found alive.
    Port q;
    q.name("127.0.0.1", port());
    q.time_out(1);
    td::set_times_for_test(&never_again);
    td::run_pass_for_test();
    EXPECT_EQ(td::stats_for_test().probes, s0.probes + 3) << "a dead server is probed at every pass";
    EXPECT_EQ(q.reg(), 0);
}

TEST_F(TcpDetectPass, OneProbePerServerHoweverManyPortsWait)
{
    peertest::Peer other(peertest::base_options());
    ASSERT_TRUE(other.ok());
    static const rvi_tcp_detect_times young = {100, 3600000, 50, 300};
    td::set_times_for_test(&young);
    std::vector<std::unique_ptr<Port>> ports;
    for (int i = 0; i < 10; ++i) {
        ports.push_back(std::make_unique<Port>());
        ASSERT_TRUE(ports.back()->connect(port()));
    }
    Port lone;
    ASSERT_TRUE(lone.connect(other.port()));
    // A connect can return before the peer has counted it, so the test waits for all ten.
    // Otherwise a late one could be mistaken for a probe.
    const uint64_t accepted = 10;
    ASSERT_TRUE(rvi_test::wait_for(
        [&] { return rvi::peer::peer_get_stats(peer_->srv()).connections == accepted; },
        std::chrono::seconds(30)));

    for (auto& p : ports)
        p->time_out(1);
    lone.time_out(1);
    EXPECT_EQ(td::waiting_for_test("127.0.0.1", port()), 10);
    const td::stats s0 = td::stats_for_test();
    td::run_pass_for_test();
    const td::stats s1 = td::stats_for_test();
    EXPECT_EQ(s1.passes, s0.passes + 1);
    EXPECT_EQ(s1.probes, s0.probes + 2) << "one probe for each of the two servers";
    // The wait accepts more than one new connection, so that the exact comparison after it can
    // catch a second probe to this server.
    EXPECT_TRUE(rvi_test::wait_for(
        [&] { return rvi::peer::peer_get_stats(peer_->srv()).connections >= accepted + 1; },
        std::chrono::seconds(30)));
    EXPECT_EQ(rvi::peer::peer_get_stats(peer_->srv()).connections, accepted + 1);
    for (auto& p : ports) {
        EXPECT_EQ(p->reg(), 0);
        EXPECT_FALSE(p->broken());
    }

    // Waiting again within the probe age: the servers count as alive without a probe.
    for (auto& p : ports)
        p->time_out(1);
    td::run_pass_for_test();
    EXPECT_EQ(td::stats_for_test().probes, s1.probes);
    // 0 means the entry is there with nobody waiting; a server without an entry gives -1, as the
    // fork test below shows.
    EXPECT_EQ(td::waiting_for_test("127.0.0.1", port()), 0);
}

// ---- fork and tear-down ----

TEST_F(TcpDetect, ForkedChildRegistersNothing)
{
    rvi_tcp_detect_info* info = rvi_mdl_get_tcp_detect_info();
    Port inherited;
    inherited.name("10.9.9.9", 1);
    inherited.time_out(1); // registered in the parent when the child is made
    const int32_t servers = info->servers.count;
    const pid_t parent = getpid();

    // The child is made while another thread of the parent holds the detect mutex: a child
    // that took it would never get it.
    os_mutex2_enter(&info->mutex);
    pid_t pid = fork();
    if (pid == 0) {
        // Each check owns one bit, so the exit status names the checks that failed: 5 is 1 + 4, a
        // port that registered and an entry that was added. All seven together make 127, which
        // fits the eight bits of an exit status.
        int bad = 0;
        comm_port p;
        memset(&p, 0, sizeof p);
        comm_port_init(&p);
        snprintf(p.server_name, sizeof p.server_name, "10.9.9.8");
        p.err_code = ETIMEDOUT;
        rvi_add_port_tcp_detect(&p);
        bad |= p.detect_reg != 0 || p.detect_wait != 0 ? 1 : 0;
        bad |= p.err_code != 0 ? 2 : 0;
        bad |= info->servers.count != servers ? 4 : 0;
        rvi_tcp_detect_drop_port(inherited.get()); // the parent's registration, forgotten here
        bad |= inherited.reg() != 0 ? 8 : 0;
        rhenv env = nullptr;
        bad |= rvi_alloc_env(&env) != RVSQL_SUCCESS ? 16 : 0;
        // Allocating an environment must not start detection in the child: creator still holds the
        // parent's process id.
        bad |= info->creator != static_cast<int32_t>(parent) ? 32 : 0; // no thread of its own
        rvi_free_env(env);
        rvi_destroy_tcp_detect_thread(); // leaves the parent's lists alone
        bad |= info->creator != static_cast<int32_t>(parent) ? 64 : 0;
        // _exit ends the child without exit handlers or destructors, so it neither goes on into
        // the test framework nor flushes output buffered by the parent.
        _exit(bad);
    }
    // Released before the fork result is asserted, since a failing ASSERT returns and would leave
    // the mutex held for the scope's tear-down.
    os_mutex2_exit(&info->mutex);
    ASSERT_GT(pid, 0);
    // The limit of 30 seconds turns a child stuck on a lock into a failed test instead of a
    // hanging run.
    int status = rvi_test::wait_child(pid, 30);
    ASSERT_NE(status, -1) << "the child did not end: it waited for a lock of its parent";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The child dropped the port in its own copy of the memory, so the parent's port and list are
    // unchanged.
    EXPECT_EQ(inherited.reg(), 1) << "the parent's registration stands";
    EXPECT_EQ(td::waiting_for_test("10.9.9.9", 1), 1);
    EXPECT_EQ(td::waiting_for_test("10.9.9.8", 1), -1);
}

// Tear-down with ports still registered: the thread ends, every port is unregistered, and
// no block of the unit survives (the allocation registry's report and LeakSanitizer).
TEST(TcpDetectTearDown, PortsStillRegisteredLeaveNothingBehind)
{
    const std::string report = testing::TempDir() + "tcp_detect_leaks_" + std::to_string(getpid()) + ".log";
    remove(report.c_str());
    // The registry is switched on before the scope starts the thread, so that the blocks the
    // detection takes from then on are recorded.
    ri_mem_init(1, &rvi_mem_mgmt, report.c_str());
    ASSERT_EQ(rvi_mem_mgmt.flag, 1);
    {
        // The inner block makes the ports and then the scope end before the leak checks. The
        // scope's destructor starts the thread again, which is why the library is initialised anew
        // before the brace.
        Scope scope(0, true);
        rvi_tcp_detect_info* info = rvi_mdl_get_tcp_detect_info();
        Port a, b, c;
        a.name("10.7.7.7", 1);
        b.name("10.7.7.7", 1);
        c.name("10.7.7.8", 2);
        a.time_out(1);
        // Three time-outs raise the count of b to 3 but link it once, so its server has two
        // waiting ports, not four.
        b.time_out(3);
        c.time_out(1);
        ASSERT_EQ(td::waiting_for_test("10.7.7.7", 1), 2);

        rvitest::release_all(); // the library's tear-down, which writes the registry's report
        EXPECT_EQ(info->creator, -1);
        EXPECT_EQ(info->state, RVI_TCP_DETECT_IDLE);
        EXPECT_EQ(info->hash, nullptr);
        for (Port* p : {&a, &b, &c}) {
            EXPECT_EQ(p->reg(), 0);
            EXPECT_EQ(p->get()->detect_list, nullptr);
        }
        // The port is already off its list and the hash is gone, so this call must manage without
        // either and still leave the count at 0.
        rvi_tcp_detect_drop_port(b.get()); // the owner's exchange ends after the tear-down
        EXPECT_EQ(b.waits(), 0);
        rvi_init(); // the rest of the program finds the library as loading left it
    }
    const std::string leaks = read_file(report);
    EXPECT_EQ(leaks.find("rvi_tcp_detect"), std::string::npos) << leaks;
    remove(report.c_str());
#ifdef TCP_DETECT_TEST_LSAN
    // Returns 0 when nothing leaked and, unlike the final leak check, can be called while the
    // program goes on. It runs after the block above, when the ports have been released.
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

} // namespace

} // namespace rvi_t_tcp_detect_test
