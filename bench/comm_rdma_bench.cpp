// The RDMA transport's send path over the tests' stand-in verbs library (no device exists
// on the build machines): a message sent from one paired port and drained by the other,
// with the sender registering its data per call beside a pre-registered send region, and
// the same bytes sent over loopback TCP to a draining thread as the peer a user would pick.
// The stand-in copies blocks at once, so the figures show the library's own costs
// (registration, posting, completion waits, ring handling), not a device's.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "bench_check.h"
#include "comm/comm_port.h"
#include "comm/comm_rdma.h"
#include "comm/comm_stream.h"
#include "tests/support/scratch_dir.h"

namespace {

struct End {
    comm_cm_id* id = nullptr;
    comm_rdma_conn_res* res = nullptr;
    comm_port port{};
};

struct Pair {
    bool ok = false;
    End a, b;
};

bool open_end(void (*bind)(comm_cm_id*, int), End* e)
{
    if (g_rdma_funs.rdma_create_id(nullptr, &e->id, nullptr, COMM_RDMA_PS_TCP) != 0)
        return false;
    bind(e->id, 0);
    if (comm_rdma_build_context(e->id->verbs, 0) != 1)
        return false;
    e->res = comm_rdma_alloc_conn_res(nullptr, e->id, COMM_RDMA_KIND_CLIENT);
    if (e->res == nullptr || comm_rdma_build_conn_res(e->res, 0) != 1)
        return false;
    comm_port_init_low(&e->port, VIO_TYPE_RDMA);
    e->port.vio.sd = reinterpret_cast<intptr_t>(e->id);
    e->port.vio.rdma = e->res;
    return true;
}

// Two ports paired over the stand-in, built once (null when no compiler is there).
Pair* pair()
{
    static Pair p;
    static bool tried = false;
    if (tried)
        return p.ok ? &p : nullptr;
    tried = true;
    std::string here = __FILE__;
    std::string root = here.substr(0, here.find_last_of('/')) + "/..";
    static const std::string tmpl_path = rvi_scratch::scratch_dir("rvi_bench_rdma");
    const char* tmpl = tmpl_path.c_str();
    if (tmpl_path.empty())
        return nullptr;
    std::string bin = std::string(tmpl) + "/bin";
    mkdir(bin.c_str(), 0755);
    std::string src = root + "/tests/comm/rdma_standin/rdma_standin.cpp";
    std::string cc = "timeout 120 c++ -shared -fPIC -O2 -std=c++17 -I" + root + "/src ";
    std::string v = cc + "-Wl,-soname,libibverbs.so -o " + bin + "/libibverbs.so " + src + " 2>/dev/null";
    std::string c = cc + "-DSTANDIN_CM -o " + bin + "/librdmacm.so " + src + " -L" + bin +
                    " -l:libibverbs.so -Wl,-rpath,'$ORIGIN' 2>/dev/null";
    if (system(v.c_str()) != 0 || system(c.c_str()) != 0)
        return nullptr;
    setenv("ZV_HOME", tmpl, 1);
    bool loaded = comm_rdma_init(nullptr) == 1 && comm_rdma_load_libs() == 1;
    unsetenv("ZV_HOME");
    if (!loaded)
        return nullptr;
    // before the stand-in's own state is torn down at exit
    atexit([] { comm_rdma_destroy(nullptr); });
    auto bind =
        reinterpret_cast<void (*)(comm_cm_id*, int)>(dlsym(g_rdma_funs.verbs_handle, "standin_id_bind"));
    auto join = reinterpret_cast<void (*)(comm_ibv_qp*, comm_ibv_qp*)>(
        dlsym(g_rdma_funs.verbs_handle, "standin_pair"));
    if (bind == nullptr || join == nullptr || !open_end(bind, &p.a) || !open_end(bind, &p.b))
        return nullptr;
    join(p.a.id->qp, p.b.id->qp);
    p.ok = true;
    return &p;
}

void rdma_send(benchmark::State& state, bool pre_registered)
{
    Pair* p = pair();
    if (p == nullptr) {
        state.SkipWithError("the RDMA stand-in libraries cannot be built here");
        return;
    }
    const size_t n = (size_t)state.range(0);
    std::vector<uint8_t> msg(n, 0x5A);
    std::vector<uint8_t> sink(COMM_RDMA_MBLK_SIZE);
    comm_ibv_mr* mr = nullptr;
    if (pre_registered) {
        BENCH_CHECK(comm_rdma_reg_mr(msg.data(), n, &mr) == 1 && mr != nullptr);
        comm_rdma_send_mr_set(&p->a.port, mr, nullptr, 0);
    }
    for (auto _ : state) {
        msg[0]++;
        BENCH_CHECK(viordma_send(&p->a.port.vio, msg.data(), n) == (int64_t)n);
        size_t got = 0;
        bool first = true;
        while (got < n) {
            int64_t r = viordma_recv(&p->b.port.vio, sink.data(), sink.size());
            BENCH_CHECK(r > 0);
            BENCH_CHECK(!first || sink[0] == msg[0]);
            first = false;
            got += (size_t)r;
        }
        BENCH_CHECK(got == n);
    }
    if (pre_registered) {
        comm_rdma_send_mr_reset(&p->a.port);
        comm_rdma_dereg_mr(mr);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)n);
}

void BM_RdmaStandinSendDrainPerCallRegistration(benchmark::State& state)
{
    rdma_send(state, false);
}
void BM_RdmaStandinSendDrainPreRegistered(benchmark::State& state)
{
    rdma_send(state, true);
}

// The same bytes over loopback TCP to a thread that reads and discards them.
void BM_TcpLoopbackSendDrained(benchmark::State& state)
{
    const size_t n = (size_t)state.range(0);
    int ls = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sin;
    BENCH_CHECK(bind(ls, reinterpret_cast<sockaddr*>(&sin), len) == 0 && listen(ls, 1) == 0 &&
                getsockname(ls, reinterpret_cast<sockaddr*>(&sin), &len) == 0);
    std::thread drain([ls] {
        int fd = accept(ls, nullptr, nullptr);
        std::vector<uint8_t> buf(65536);
        while (fd >= 0 && read(fd, buf.data(), buf.size()) > 0) {
        }
        if (fd >= 0)
            close(fd);
    });
    comm_port port{};
    comm_port_init(&port);
    BENCH_CHECK(comm_server_connect_port(nullptr, &port, "127.0.0.1", ntohs(sin.sin_port)) == 1);
    std::vector<uint8_t> msg(n, 0x5A);
    for (auto _ : state)
        BENCH_CHECK(data_send_inet(&port, msg.data(), (uint32_t)n) == 1);
    comm_server_disconnect_port(&port);
    comm_port_deinit(nullptr, &port);
    drain.join();
    close(ls);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)n);
}

} // namespace

BENCHMARK(BM_RdmaStandinSendDrainPerCallRegistration)->Arg(1024)->Arg(65536)->UseRealTime();
BENCHMARK(BM_RdmaStandinSendDrainPreRegistered)->Arg(1024)->Arg(65536)->UseRealTime();
BENCHMARK(BM_TcpLoopbackSendDrained)->Arg(1024)->Arg(65536)->UseRealTime();
