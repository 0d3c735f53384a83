// Loading the RDMA libraries: every entry point resolved from the stand-ins, a library that
// lacks one refused and closed again with the other transports untouched, and the real
// run-time libraries when the machine has them.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "comm/comm_port.h"
#include "comm/comm_rdma.h"
#include "comm/rdma_standin.h"
#include "util/aq_print.h"

namespace rvi_t_rdma_load_test { // own names: the test programs are unity builds

namespace {

size_t missing_slots(const comm_rdma_funs& f)
{
    // every pointer of the table after the two handles
    const char* p = reinterpret_cast<const char*>(&f) + 2 * sizeof(void*);
    size_t n = (sizeof f - 2 * sizeof(void*)) / sizeof(void*);
    size_t missing = 0;
    for (size_t i = 0; i < n; ++i) {
        void* v;
        memcpy(&v, p + i * sizeof(void*), sizeof v);
        missing += v == nullptr;
    }
    return missing;
}

bool standin_loaded()
{
    return g_rdma_funs.verbs_handle != nullptr && dlsym(g_rdma_funs.verbs_handle, "standin_reset") != nullptr;
}

TEST(RdmaLoad, EveryEntryPointIsResolvedOnce)
{
    std::string why;
    std::string home = rdmatest::build_home(true, &why);
    if (home.empty())
        GTEST_SKIP() << why;
    setenv("ZV_HOME", home.c_str(), 1);
    ASSERT_EQ(1, comm_rdma_load_libs());
    if (!standin_loaded()) {
        comm_rdma_unload_libs();
        unsetenv("ZV_HOME");
        GTEST_SKIP() << "the RDMA libraries that loaded are not the stand-ins";
    }
    EXPECT_EQ(&g_rdma_funs, comm_rdma_funs_get());
    EXPECT_EQ(0u, missing_slots(g_rdma_funs));
    EXPECT_EQ(31u, (sizeof g_rdma_funs - 2 * sizeof(void*)) / sizeof(void*)) << "16 + 11 + 4 entry points";
    void* verbs = g_rdma_funs.verbs_handle;
    EXPECT_EQ(1, comm_rdma_load_libs()) << "loaded already";
    EXPECT_EQ(verbs, g_rdma_funs.verbs_handle);
    comm_rdma_unload_libs();
    EXPECT_EQ(nullptr, g_rdma_funs.verbs_handle);
    EXPECT_EQ(nullptr, g_rdma_funs.ibv_post_send);
    unsetenv("ZV_HOME");
}

TEST(RdmaLoad, AConnectionManagerWithoutListenIsRefusedAndTcpStillWorks)
{
    std::string why;
    std::string home = rdmatest::build_home(false, &why);
    if (home.empty())
        GTEST_SKIP() << why;
    void* probe = dlopen("librdmacm.so", RTLD_NOW | RTLD_NOLOAD);
    if (probe != nullptr) {
        dlclose(probe);
        GTEST_SKIP() << "a plain-named librdmacm.so is installed and would be found first";
    }
    setenv("ZV_HOME", home.c_str(), 1);
    const int32_t saved = enable_aq_print;
    enable_aq_print = 1;
    testing::internal::CaptureStdout();
    int32_t r = comm_rdma_load_libs();
    fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    enable_aq_print = saved;
    EXPECT_EQ(0, r);
    EXPECT_NE(std::string::npos, out.find("comm_rdma_load_libs failed: ")) << out;
    EXPECT_NE(std::string::npos, out.find("rdma_listen")) << out;
    EXPECT_EQ(nullptr, g_rdma_funs.verbs_handle);
    EXPECT_EQ(nullptr, g_rdma_funs.cm_handle);
    EXPECT_EQ(31u, missing_slots(g_rdma_funs)) << "nothing of the table is kept";
    void* verbs = dlopen((home + "/bin/libibverbs.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(nullptr, verbs) << "the verbs library was closed again";
    if (verbs != nullptr)
        dlclose(verbs);
    unsetenv("ZV_HOME");

    // a TCP port connects as before
    int ls = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(ls, 0);
    struct sockaddr_in sin = {};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, bind(ls, reinterpret_cast<sockaddr*>(&sin), sizeof sin));
    ASSERT_EQ(0, listen(ls, 1));
    socklen_t sl = sizeof sin;
    ASSERT_EQ(0, getsockname(ls, reinterpret_cast<sockaddr*>(&sin), &sl));
    comm_port port{};
    comm_port_init(&port);
    EXPECT_EQ(1, comm_server_connect_port(nullptr, &port, "127.0.0.1", ntohs(sin.sin_port)));
    comm_server_disconnect_port(&port);
    comm_port_deinit(nullptr, &port);
    close(ls);
}

// The machine's run-time packages (libibverbs1, librdmacm1) carry only the versioned names;
// without a device they still load, which is all this test can see.
TEST(RdmaLoad, TheRealRuntimeLibrariesResolveEveryEntryPoint)
{
    unsetenv("ZV_HOME");
    void* v = dlopen("libibverbs.so.1", RTLD_NOW);
    void* c = dlopen("librdmacm.so.1", RTLD_NOW);
    bool present = v != nullptr && c != nullptr;
    if (v != nullptr)
        dlclose(v);
    if (c != nullptr)
        dlclose(c);
    if (!present)
        GTEST_SKIP() << "libibverbs1 and librdmacm1 are not installed";
    // From a clean start whatever an earlier test of this program left loaded: a load answers
    // "loaded already" with the libraries it holds.
    comm_rdma_destroy(nullptr);
    ASSERT_EQ(nullptr, g_rdma_funs.verbs_handle);
    ASSERT_EQ(1, comm_rdma_load_libs());
    EXPECT_FALSE(standin_loaded());
    EXPECT_EQ(0u, missing_slots(g_rdma_funs));
    comm_rdma_unload_libs();
}

} // namespace

}  // namespace rvi_t_rdma_load_test
