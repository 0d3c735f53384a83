// The message exchange: one request and its answer through rvi_msg (sync-task check, channel
// mutex, session choice, statement-id stamp, send, receive, code mapping, notice check), beside
// the bare frame layer's comm_msg_send and comm_msg_recv on the same kind of socket, which is
// what a caller without the exchange would use.  A commit is sent only once its port shows the
// session still there (a request whose lost answer would leave its outcome unknown); a rollback
// is not looked at first: the two side by side time that look.  Both talk to an echo thread at the other end of
// a Unix-domain socket pair that answers every frame with a header carrying return code 0.
#include <benchmark/benchmark.h>

#include "bench_check.h"
#include "comm/comm_msg.h"
#include "mem/mem2_pool.h"
#include "mem/ri_alloc.h"
#include "rvi.h"
#include "rvi/msgbuf.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_msg.h"

#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <vector>

namespace {

void wrap(comm_port* port, int fd)
{
    memset(port, 0, sizeof *port);
    comm_port_init2(port, VIO_TYPE_UNIX_SOCKET, 0);
    zv_vio_setsocket(&port->vio, fd);
}

// Answers every frame with a bare header (command echoed, return code 0) until the other end
// closes.
void echo(int fd)
{
    comm_port port;
    wrap(&port, fd);
    std::vector<uint8_t> area(32768);
    uint8_t ans[64 + COMM_MSG_TRAILER_LEN];
    for (;;) {
        uint8_t* buf = area.data();
        uint32_t len = 0;
        if (comm_msg_recv(nullptr, &port, &len, &buf, static_cast<uint32_t>(area.size())) != 0)
            break;
        memset(ans, 0, sizeof ans);
        memcpy(ans, buf, 6);
        if (buf != area.data())
            mem_free(nullptr, buf);
        if (comm_msg_send(nullptr, &port, ans, 64) != 0)
            break;
    }
    comm_port_deinit(nullptr, &port);
    close(fd);
}

struct Pair {
    int client = -1;
    std::thread server;
    Pair()
    {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
            abort();
        client = fds[0];
        server = std::thread(echo, fds[1]);
    }
};

void fill_body(msgbuf* b, uint32_t body, uint16_t cmd)
{
    static const std::vector<uint8_t> bytes(1 << 20, 0x5A);
    msgbuf_set_ncmd(b, cmd);
    msgbuf_write(b, bytes.data(), body);
    msgbuf_set_nlen(b);
}

// range(0): body bytes of the request; range(1): its command (8 commit, 9 rollback).
void BM_rvi_msg_round_trip(benchmark::State& state)
{
    const uint32_t body = static_cast<uint32_t>(state.range(0));
    const auto cmd = static_cast<uint16_t>(state.range(1));
    Pair p;
    rhenv env = nullptr;
    rhcon h = nullptr;
    BENCH_CHECK(rvi_alloc_env(&env) == RVSQL_SUCCESS && rvi_alloc_con(env, &h) == RVSQL_SUCCESS);
    auto* con = static_cast<rvi_con*>(h);
    auto* port = static_cast<comm_port*>(ri_malloc(&rvi_mem_mgmt, sizeof(comm_port), __FILE__, __LINE__));
    wrap(port, p.client);
    con->svr->port = port;
    rvi_set_con_login(con);
    msgbuf* b = rvi_alloc_con_msgbuf(con);
    for (auto _ : state) {
        msgbuf_reset(b);
        fill_body(b, body, cmd);
        int32_t rc = rvi_msg(con, b);
        BENCH_CHECK(rc == RVI_WARN_SUCCESS && b->recv_len == 64 && b->recv[10] == 0 && b->recv[4] == cmd);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (64 + body));
    rvi_release_con_msgbuf(con, b);
    con->logged_in = 0;
    rvi_free_con(con); // closes the client's end: the echo thread ends
    p.server.join();
    rvi_free_env(env);
}
BENCHMARK(BM_rvi_msg_round_trip)->Args({0, 8})->Args({0, 9})->Args({16384, 8})->Args({16384, 9})->UseRealTime();

void BM_comm_msg_round_trip(benchmark::State& state)
{
    const uint32_t body = static_cast<uint32_t>(state.range(0));
    Pair p;
    comm_port port;
    wrap(&port, p.client);
    std::vector<uint8_t> frame(64 + body + COMM_MSG_TRAILER_LEN, 0x5A);
    std::vector<uint8_t> area(32768);
    for (auto _ : state) {
        memset(frame.data(), 0, 64);
        frame[4] = 8;
        memcpy(&frame[6], &body, 4);
        int32_t rc = comm_msg_send(nullptr, &port, frame.data(), 64 + body);
        uint8_t* buf = area.data();
        uint32_t len = 0;
        if (rc == 0)
            rc = comm_msg_recv(nullptr, &port, &len, &buf, static_cast<uint32_t>(area.size()));
        BENCH_CHECK(rc == 0 && buf == area.data() && len == 64 && buf[10] == 0 && buf[4] == 8);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (64 + body));
    comm_port_deinit(nullptr, &port);
    close(p.client);
    p.server.join();
}
BENCHMARK(BM_comm_msg_round_trip)->Arg(0)->Arg(16384)->UseRealTime();

} // namespace
