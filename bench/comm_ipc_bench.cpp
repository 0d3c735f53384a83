// Frames over the local IPC transport: small-frame round trips through comm_msg_send /
// comm_msg_recv (peer: BM_comm_msg_roundtrip over TCP loopback) and 2 MiB frames one way with
// a header back (peer: BM_comm_msg_large at 2 MiB).  The channel is made with the transport's
// own host calls under a private ZV_HOME; the serving side is a thread of this process.  Each
// trip blocks on the peer: wall time throughout.
#include "bench_check.h"
#include "comm/comm_ipc.h"
#include "comm/comm_msg.h"
#include "comm_bench_frames.h"
#include "mem/mem2_pool.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kSeg = 10, kWrite = 11, kRead = 12;
constexpr uint16_t kStop = 0xFFFF;

class IpcPair {
  public:
    explicit IpcPair(bool echo)
    {
        char tmpl[] = "/tmp/rvi_ipc_bench_XXXXXX";
        BENCH_CHECK(mkdtemp(tmpl) != nullptr);
        dir_ = tmpl;
        setenv("ZV_HOME", dir_.c_str(), 1);
        comm_port_init_low(&b, VIO_TYPE_IPC);
        BENCH_CHECK(ipc_info_create(&b.ipc, kSeg, IPC_CHANNEL_SIZE, 0) == 0 && ipc_info_attach(&b.ipc) == 0);
        BENCH_CHECK(ipc_sema_create(&b.ipc.rsem, kWrite, 0) == 1 &&
                    ipc_sema_create(&b.ipc.wsem, kRead, 0) == 1);
        b.ipc.peer_pid = getpid();
        comm_port_init_low(&a, VIO_TYPE_IPC);
        a.ipc.kind = 'C';
        BENCH_CHECK(ipc_info_open(&a.ipc, kSeg, IPC_CHANNEL_SIZE) == 0 && ipc_info_attach(&a.ipc) == 0);
        BENCH_CHECK(ipc_sema_open(&a.ipc.wsem, kWrite) == 1 && ipc_sema_open(&a.ipc.rsem, kRead) == 1);
        a.ipc.peer_pid = getpid();
        th_ = std::thread([this, echo] { serve(echo); });
    }
    ~IpcPair()
    {
        std::vector<uint8_t> stop(64, 0);
        stop[4] = (uint8_t)kStop;
        stop[5] = (uint8_t)(kStop >> 8);
        comm_msg_send(nullptr, &a, stop.data(), 64);
        th_.join();
        comm_port_deinit(nullptr, &a); // detaches
        comm_port_deinit(nullptr, &b); // the serving side removes everything
        unsetenv("ZV_HOME");
        rmdir(dir_.c_str());
    }
    comm_port a, b;

  private:
    void serve(bool echo)
    {
        std::vector<uint8_t> area(32768);
        std::vector<uint8_t> ack(64, 0);
        ack[4] = 1;
        for (;;) {
            uint8_t* buf = area.data();
            uint32_t got = 0;
            if (comm_msg_recv(nullptr, &b, &got, &buf, (uint32_t)area.size()) != 0)
                break;
            bool stop = (buf[4] | buf[5] << 8) == kStop;
            int32_t r = stop   ? 0
                        : echo ? comm_msg_send(nullptr, &b, buf, got)
                               : comm_msg_send(nullptr, &b, ack.data(), 64);
            if (buf != area.data())
                mem_free(nullptr, buf);
            if (stop || r != 0)
                break;
        }
    }
    std::string dir_;
    std::thread th_;
};

using commbench::frame;

void BM_comm_ipc_roundtrip(benchmark::State& st)
{
    IpcPair p(true);
    uint32_t len = (uint32_t)st.range(0);
    auto f = frame(len);
    std::vector<uint8_t> area(32768);
    commbench::trips(st, &p.a, f, len, len, area);
    BENCH_CHECK(memcmp(area.data() + 64, f.data() + 64, len - 64) == 0); // echoed whole
    st.SetItemsProcessed((int64_t)st.iterations());
}

void BM_comm_ipc_large(benchmark::State& st)
{
    IpcPair p(false);
    uint32_t len = (uint32_t)st.range(0);
    auto f = frame(len);
    std::vector<uint8_t> area(32768);
    commbench::trips(st, &p.a, f, len, 64, area);
    st.SetBytesProcessed((int64_t)st.iterations() * len);
}

} // namespace

BENCHMARK(BM_comm_ipc_roundtrip)->Arg(64)->Arg(128)->Arg(256)->Arg(512)->UseRealTime();
BENCHMARK(BM_comm_ipc_large)->Arg(IPC_CHANNEL_SIZE)->UseRealTime();
