// Builds the stand-in "libibverbs.so" and "librdmacm.so" (tests/comm/rdma_standin/) with the
// system compiler into $ZV_HOME/bin, where the transport's loader finds them after the
// plain names, and pairs two communication ports over them without connection set-up.
#ifndef RVI_TESTS_COMM_RDMA_STANDIN_H
#define RVI_TESTS_COMM_RDMA_STANDIN_H

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "comm/comm_port.h"
#include "comm/comm_rdma.h"
#include "comm/hang_guard.h"
#include "support/temp_dir.h"

namespace rdmatest {

// The directory of this header.  The compiler may have been given the path relative to the
// build tree (the compiler cache rewrites paths that way), while a test runs from any working
// directory: a relative path is taken from the build tree, the directory above the one that
// holds the test program.
inline std::string source_dir()
{
    std::string f = __FILE__;
    std::string dir = f.substr(0, f.find_last_of('/'));
    if (!dir.empty() && dir[0] == '/')
        return dir;
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return dir;
    exe[n] = '\0';
    std::string build = exe;
    for (int up = 0; up < 2; ++up)
        build = build.substr(0, build.find_last_of('/'));
    return build + "/" + dir;
}

// The homes this process made, removed when it ends (a child that a test forked leaves them
// to the process that made them).  The loaded libraries stay mapped after their files go.
class Homes {
  public:
    ~Homes()
    {
        if (getpid() != owner_)
            return;
        for (const std::string& h : homes_) {
            for (const char* f : {"libibverbs.so", "librdmacm.so", "verbs.err", "cm.err"})
                unlink((h + "/bin/" + f).c_str());
            rmdir((h + "/bin").c_str());
            rmdir(h.c_str());
        }
    }
    void add(const std::string& home) { homes_.push_back(home); }

  private:
    pid_t owner_ = getpid();
    std::vector<std::string> homes_;
};

inline Homes& homes()
{
    static Homes h;
    return h;
}

inline std::string make_home(const char* tag)
{
    std::string home = rvi_test::make_temp_dir(tag);
    if (home.empty())
        return "";
    homes().add(home);
    return mkdir((home + "/bin").c_str(), 0755) == 0 ? home : "";
}

inline std::string compiler()
{
    for (const char* c : {"c++", "g++", "clang++"})
        if (system((std::string("command -v ") + c + " >/dev/null 2>&1").c_str()) == 0)
            return c;
    return "";
}

// A ZV_HOME whose bin directory holds both stand-ins; empty with *why on failure.
inline std::string build_home(bool with_listen, std::string* why)
{
    std::string cxx = compiler();
    if (cxx.empty()) {
        *why = "no C++ compiler found to build the RDMA stand-in libraries";
        return "";
    }
    std::string home = make_home(with_listen ? "rdma" : "rdma_nolisten");
    if (home.empty()) {
        *why = "cannot make a temporary directory";
        return "";
    }
    std::string bin = home + "/bin";
    std::string src = source_dir() + "/rdma_standin/rdma_standin.cpp";
    std::string inc = source_dir() + "/../../src";
    // g++ gives some inline objects of the standard library unique binding, and glibc never
    // unloads a library with such a symbol: the stand-ins would stay loaded after their tests
    // and answer a later load of the plain names in their place.
    const bool gnu = system((cxx + " -fno-gnu-unique -x c++ -fsyntax-only /dev/null >/dev/null 2>&1").c_str()) == 0;
    std::string common = "timeout 120 " + cxx + " -shared -fPIC -O1 -std=c++17 " +
                         (gnu ? "-fno-gnu-unique " : "") + "-I" + inc + " ";
    std::string verbs =
        common + "-Wl,-soname,libibverbs.so -o " + bin + "/libibverbs.so " + src + " 2>" + bin + "/verbs.err";
    std::string cm = common + "-DSTANDIN_CM " + (with_listen ? "" : "-DSTANDIN_NO_LISTEN ") + "-o " + bin +
                     "/librdmacm.so " + src + " -L" + bin + " -l:libibverbs.so -Wl,-rpath,'$ORIGIN' 2>" +
                     bin + "/cm.err";
    if (system(verbs.c_str()) != 0 || system(cm.c_str()) != 0) {
        *why = "building the stand-in libraries failed: " + verbs;
        return "";
    }
    return home;
}

// Entry points of the stand-in's test controls, found in the loaded verbs library.
struct Controls {
    void (*reset)(void);
    comm_ibv_context* (*device)(int);
    long (*count)(const char*);
    void (*fail)(const char*, int);
    int (*sends)(uint32_t*, uint32_t*, int);
    int (*access_seen)(void);
    void (*pair)(comm_ibv_qp*, comm_ibv_qp*);
    void (*inject)(comm_ibv_cq*, const comm_ibv_wc*);
    void (*id_bind)(comm_cm_id*, int);
    void (*cm_hold_ack)(comm_cm_id*);
    void (*cm_hold_fetch)(comm_cm_id*);
    void (*cm_push)(comm_cm_id*, int32_t, int32_t);
    int (*cm_wait_drained)(int); // 1 once every queued event is acknowledged or dropped
};

template <typename F> void find(void* h, F& slot, const char* name)
{
    slot = reinterpret_cast<F>(dlsym(h, name));
}

// Loads the libraries from the stand-in home; false when what loaded is not the stand-in
// (a development package's plain-named library on this machine wins the search).
inline bool load_controls(Controls* c)
{
    if (!comm_rdma_load_libs())
        return false;
    void* h = g_rdma_funs.verbs_handle;
    find(h, c->reset, "standin_reset");
    find(h, c->device, "standin_device");
    find(h, c->count, "standin_count");
    find(h, c->fail, "standin_fail");
    find(h, c->sends, "standin_sends");
    find(h, c->access_seen, "standin_access_seen");
    find(h, c->pair, "standin_pair");
    find(h, c->inject, "standin_inject");
    find(h, c->id_bind, "standin_id_bind");
    find(h, c->cm_hold_ack, "standin_cm_hold_ack");
    find(h, c->cm_hold_fetch, "standin_cm_hold_fetch");
    find(h, c->cm_push, "standin_cm_push");
    find(h, c->cm_wait_drained, "standin_cm_wait_drained");
    return c->reset != nullptr && c->inject != nullptr && c->id_bind != nullptr &&
           c->cm_hold_ack != nullptr && c->cm_hold_fetch != nullptr;
}

// One end: an identifier bound to a device, its built resources, and a port on them.
struct End {
    comm_cm_id* id = nullptr;
    comm_rdma_conn_res* res = nullptr;
    comm_port port{};
};

inline bool open_end(const Controls& c, End* e, int kind, int device = 0)
{
    if (g_rdma_funs.rdma_create_id(nullptr, &e->id, nullptr, COMM_RDMA_PS_TCP) != 0)
        return false;
    c.id_bind(e->id, device);
    if (!comm_rdma_build_context(e->id->verbs, 1))
        return false;
    e->res = comm_rdma_alloc_conn_res(nullptr, e->id, kind);
    if (e->res == nullptr || !comm_rdma_build_conn_res(e->res, 1))
        return false;
    comm_port_init_low(&e->port, VIO_TYPE_RDMA);
    e->port.vio.sd = reinterpret_cast<intptr_t>(e->id);
    e->port.vio.rdma = e->res;
    e->res->connected = 1;
    return true;
}

inline void close_end(End* e)
{
    if (e->res != nullptr) {
        comm_port_deinit(nullptr, &e->port); // frees the resources, the queue pair and the identifier
        e->res = nullptr;
        e->id = nullptr;
    } else if (e->id != nullptr) {
        g_rdma_funs.rdma_destroy_id(e->id);
        e->id = nullptr;
    }
}

// Base fixture: the context, the stand-in loaded from its home, torn down after each test.
class StandinTest : public testing::Test {
  protected:
    static std::string home_;
    static std::string why_;

    static void SetUpTestSuite()
    {
        if (home_.empty() && why_.empty())
            home_ = build_home(true, &why_);
    }

    void SetUp() override
    {
        if (home_.empty())
            GTEST_SKIP() << why_;
        setenv("ZV_HOME", home_.c_str(), 1);
        ASSERT_EQ(1, comm_rdma_init(nullptr));
        if (!load_controls(&c_)) {
            comm_rdma_destroy(nullptr);
            GTEST_SKIP() << "the RDMA libraries that loaded are not the stand-ins";
        }
        c_.reset();
    }

    void TearDown() override
    {
        // Also without a context: a test may have loaded the libraries again after tearing
        // its context down, and the stand-ins left loaded would answer the next test's load.
        comm_rdma_destroy(nullptr);
        unsetenv("ZV_HOME");
    }

    // Two paired ends of the given kind.
    void pair(End* a, End* b, int kind)
    {
        ASSERT_TRUE(open_end(c_, a, kind));
        ASSERT_TRUE(open_end(c_, b, kind));
        c_.pair(a->id->qp, b->id->qp);
    }

    Controls c_{};
};

inline std::string StandinTest::home_;
inline std::string StandinTest::why_;

} // namespace rdmatest

#endif
