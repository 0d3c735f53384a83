// Builds the stand-in verbs and connection-manager libraries of the tests
// (tests/comm/rdma_standin/) with the system compiler into a temporary ZV_HOME and loads them
// as the RDMA transport's libraries, for the fuzz targets of that transport.
#ifndef RVI_FUZZ_RDMA_STANDIN_FUZZ_H
#define RVI_FUZZ_RDMA_STANDIN_FUZZ_H

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "comm/comm_rdma.h"

// The source tree.  The compiler may have been given this file's path relative to the build
// tree (the compiler cache rewrites paths that way): such a path is taken from the build
// tree, the directory above the one that holds the fuzz program.
inline std::string rdma_standin_fuzz_root()
{
    std::string f = __FILE__;
    std::string dir = f.substr(0, f.find_last_of('/'));
    if (dir.empty() || dir[0] != '/') {
        char exe[4096];
        ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (n > 0) {
            exe[n] = '\0';
            std::string build = exe;
            for (int up = 0; up < 2; ++up)
                build = build.substr(0, build.find_last_of('/'));
            dir = build + "/" + dir;
        }
    }
    return dir + "/..";
}

// True when the stand-ins are built, the context made and the libraries loaded.
inline bool rdma_standin_fuzz_load(const char* tag)
{
    std::string root = rdma_standin_fuzz_root();
    std::string tmpl_s = std::string("/tmp/rvi_fuzz_") + tag + "_XXXXXX";
    char* home = mkdtemp(tmpl_s.data());
    if (home == nullptr)
        return false;
    std::string bin = std::string(home) + "/bin";
    mkdir(bin.c_str(), 0755);
    std::string src = root + "/tests/comm/rdma_standin/rdma_standin.cpp";
    std::string cc = "timeout 120 c++ -shared -fPIC -O1 -std=c++17 -I" + root + "/src ";
    std::string v = cc + "-Wl,-soname,libibverbs.so -o " + bin + "/libibverbs.so " + src + " 2>/dev/null";
    std::string c = cc + "-DSTANDIN_CM -o " + bin + "/librdmacm.so " + src + " -L" + bin +
                    " -l:libibverbs.so -Wl,-rpath,'$ORIGIN' 2>/dev/null";
    if (system(v.c_str()) != 0 || system(c.c_str()) != 0)
        return false;
    setenv("ZV_HOME", home, 1);
    return comm_rdma_init(nullptr) == 1 && comm_rdma_load_libs() == 1;
}

#endif
