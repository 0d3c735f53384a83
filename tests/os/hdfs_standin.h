// A stand-in for the HDFS client library over local files, and a test host for the shared-file
// layer.  The file system "default" is a temporary root; a null name is the local file system
// (absolute paths).  Like HDFS, a reader sees the file as it was when it was opened, and written
// bytes become visible only when flushed.  Every file object is checked on use, so a transfer
// on a closed object, or a second close, is counted as misuse.
//
// The library is reached through the layer's loader seam (no shared object is built): the
// seam's dlopen answers for "libhdfs.so" and its dlsym hands out these functions by name.
#ifndef RVI_TESTS_OS_HDFS_STANDIN_H
#define RVI_TESTS_OS_HDFS_STANDIN_H

#include "errlog/elog_host.h"

#include "containers/hash.h"
#include "os/file_share.h"
#include "os/os_var.h"
#include "os/osio.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace hdfstest {

struct Fs {
    std::string root; // "" for the local file system
};

struct File {
    int fd;
    int flags;
    off_t visible;       // readers: the size when opened
    std::string pending; // writers: bytes not flushed yet
    std::mutex mu;       // like the library's streams, one object serves several threads
};

inline std::mutex g_mu;
inline std::set<File*> g_live;
inline std::atomic<int> g_misuse{0};
inline std::atomic<int> g_opens_read{0};
inline std::atomic<int> g_hflush{0};
inline std::atomic<int> g_closes{0};
inline std::atomic<int> g_connects{0};
inline std::string g_root;
inline Fs g_default_fs;
inline Fs g_local_fs;
inline std::string g_missing_symbol; // dlsym answers null for this name
inline bool g_library_present = true;
inline std::string g_opened_name;
inline int g_opened_flags = 0;

inline bool live(void* f)
{
    std::lock_guard<std::mutex> g(g_mu);
    if (g_live.count(static_cast<File*>(f)) != 0)
        return true;
    g_misuse++;
    return false;
}

inline std::string full(hdfs_fs fs, const char* path)
{
    return static_cast<Fs*>(fs)->root + path;
}

inline hdfs_fs sh_connect(const char* nn, uint16_t)
{
    g_connects++;
    if (nn == nullptr)
        return &g_local_fs;
    return std::string(nn) == "default" ? &g_default_fs : nullptr;
}
inline int sh_disconnect(hdfs_fs)
{
    return 0;
}

inline hdfs_file sh_open(hdfs_fs fs, const char* path, int flags, int, int16_t, hdfs_size)
{
    int oflags;
    if (flags == O_RDONLY)
        oflags = O_RDONLY;
    else if (flags == O_WRONLY)
        oflags = O_WRONLY | O_CREAT | O_TRUNC;
    else if (flags == (O_WRONLY | O_APPEND))
        oflags = O_WRONLY | O_APPEND;
    else
        return nullptr;
    int fd = open(full(fs, path).c_str(), oflags | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    struct stat st;
    fstat(fd, &st);
    auto* f = new File{fd, flags, st.st_size, {}, {}};
    if (flags == O_RDONLY)
        g_opens_read++;
    std::lock_guard<std::mutex> g(g_mu);
    g_live.insert(f);
    return f;
}

inline int sh_close(hdfs_fs, hdfs_file file)
{
    {
        std::lock_guard<std::mutex> g(g_mu);
        if (g_live.erase(static_cast<File*>(file)) == 0) {
            g_misuse++;
            return -1;
        }
    }
    auto* f = static_cast<File*>(file);
    close(f->fd);
    delete f;
    g_closes++;
    return 0;
}

inline int sh_delete(hdfs_fs fs, const char* path, int)
{
    std::error_code ec;
    return std::filesystem::remove_all(full(fs, path), ec) > 0 ? 0 : -1;
}

inline hdfs_size sh_pread(hdfs_fs, hdfs_file file, hdfs_offset pos, void* buf, hdfs_size len)
{
    if (!live(file))
        return -1;
    auto* f = static_cast<File*>(file);
    if (pos >= f->visible)
        return 0;
    size_t n = static_cast<size_t>(std::min<hdfs_offset>(len, f->visible - pos));
    return static_cast<hdfs_size>(pread(f->fd, buf, n, pos));
}

inline hdfs_size sh_write(hdfs_fs, hdfs_file file, const void* buf, hdfs_size len)
{
    if (!live(file))
        return -1;
    std::lock_guard<std::mutex> g(static_cast<File*>(file)->mu);
    static_cast<File*>(file)->pending.append(static_cast<const char*>(buf), static_cast<size_t>(len));
    return len;
}

inline int sh_hflush(hdfs_fs, hdfs_file file)
{
    if (!live(file))
        return -1;
    g_hflush++;
    auto* f = static_cast<File*>(file);
    std::lock_guard<std::mutex> g(f->mu);
    if (!f->pending.empty() && write(f->fd, f->pending.data(), f->pending.size()) < 0)
        return -1;
    f->pending.clear();
    return 0;
}

inline int sh_copy(hdfs_fs src_fs, const char* src, hdfs_fs dst_fs, const char* dst)
{
    std::error_code ec;
    std::filesystem::copy(full(src_fs, src), full(dst_fs, dst), std::filesystem::copy_options::recursive, ec);
    return ec ? -1 : 0;
}

inline int sh_available(hdfs_fs, hdfs_file file)
{
    if (!live(file))
        return -1;
    return static_cast<int>(static_cast<File*>(file)->visible);
}

inline hdfs_file_info* sh_list(hdfs_fs fs, const char* path, int* n)
{
    std::vector<std::filesystem::directory_entry> es;
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(full(fs, path), ec))
        es.push_back(e);
    if (ec || es.empty()) {
        *n = 0;
        return nullptr;
    }
    auto* arr = static_cast<hdfs_file_info*>(calloc(es.size(), sizeof(hdfs_file_info)));
    for (size_t i = 0; i < es.size(); i++) {
        std::string name = std::string(path) + "/" + es[i].path().filename().string();
        arr[i].name = strdup(name.c_str());
        arr[i].kind = es[i].is_directory() ? 'D' : 'F';
    }
    *n = static_cast<int>(es.size());
    return arr;
}

inline void sh_free_info(hdfs_file_info* arr, int n)
{
    for (int i = 0; i < n; i++)
        free(arr[i].name);
    free(arr);
}

inline int sh_exists(hdfs_fs fs, const char* path)
{
    return access(full(fs, path).c_str(), F_OK) == 0 ? 0 : -1;
}

inline int g_token;
inline void* fake_dlopen(const char* name, int flags)
{
    g_opened_name = name;
    g_opened_flags = flags;
    return g_library_present && g_opened_name == "libhdfs.so" ? &g_token : nullptr;
}

inline void* fake_dlsym(void* handle, const char* sym)
{
    static const std::map<std::string, void*> table = {
        {"hdfsConnect", reinterpret_cast<void*>(sh_connect)},
        {"hdfsDisconnect", reinterpret_cast<void*>(sh_disconnect)},
        {"hdfsOpenFile", reinterpret_cast<void*>(sh_open)},
        {"hdfsCloseFile", reinterpret_cast<void*>(sh_close)},
        {"hdfsDelete", reinterpret_cast<void*>(sh_delete)},
        {"hdfsPread", reinterpret_cast<void*>(sh_pread)},
        {"hdfsHFlush", reinterpret_cast<void*>(sh_hflush)},
        {"hdfsWrite", reinterpret_cast<void*>(sh_write)},
        {"hdfsCopy", reinterpret_cast<void*>(sh_copy)},
        {"hdfsAvailable", reinterpret_cast<void*>(sh_available)},
        {"hdfsListDirectory", reinterpret_cast<void*>(sh_list)},
        {"hdfsFreeFileInfo", reinterpret_cast<void*>(sh_free_info)},
        {"hdfsExists", reinterpret_cast<void*>(sh_exists)},
    };
    if (handle != &g_token || g_missing_symbol == sym)
        return nullptr;
    auto it = table.find(sym);
    return it == table.end() ? nullptr : it->second;
}

// The host's hash-table hooks (slots 6 and 7).
inline void* host_hash_create(uint32_t cells)
{
    return hash_create_from_os(static_cast<int32_t>(cells));
}
inline void host_hash_destroy(void* t)
{
    hash_table_free_from_os(static_cast<hash_table*>(t));
}
inline std::atomic<int32_t> g_buf_mib{4};
inline int32_t host_para(int32_t no)
{
    return no == OS_PARA_HLDR_BUF_SIZE ? g_buf_mib.load() : 0;
}

// Fixture: the test is the host, with an event log.  It installs hooks 6, 7 and 4, starts the file layer with
// one I/O thread pair so that the number table exists, and loads the stand-in library.
class ShareHost : public elogtest::HostLog {
  protected:
    void SetUp() override
    {
        HostLog::SetUp();
        std::string tmpl = testing::TempDir() + "rvi_hdfs_XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        ASSERT_NE(mkdtemp(buf.data()), nullptr);
        g_root = buf.data();
        g_default_fs.root = g_root;
        g_local_fs.root = "";
        g_misuse = 0;
        g_opens_read = 0;
        g_hflush = 0;
        g_closes = 0;
        g_missing_symbol.clear();
        g_library_present = true;
        saved_hook_ = global_os_hook;
        saved_threads_ = global_os_var.n_io_threads;
        global_os_hook.slot[OS_HOOK_FSYS_HASH_CREATE] = reinterpret_cast<void*>(host_hash_create);
        global_os_hook.slot[OS_HOOK_FSYS_HASH_DESTROY] = reinterpret_cast<void*>(host_hash_destroy);
        global_os_hook.slot[OS_HOOK_PARA_VALUE] = reinterpret_cast<void*>(host_para);
        global_os_var.n_io_threads = 1;
        ASSERT_EQ(os_file_sys_init(nullptr), 1);
        rvi::os_share::set_loader_for_test(fake_dlopen, fake_dlsym);
    }

    void TearDown() override
    {
        os_file_destroy_share();
        os_file_sys_destory();
        rvi::os_share::set_loader_for_test(nullptr, nullptr);
        global_os_hook = saved_hook_;
        global_os_var.n_io_threads = saved_threads_;
        std::error_code ec;
        std::filesystem::remove_all(g_root, ec);
        EXPECT_EQ(g_misuse.load(), 0) << "a file object was used after its close, or closed twice";
        HostLog::TearDown();
    }

    static std::string local(const std::string& rel) { return g_root + rel; }
    static std::string read_local(const std::string& rel)
    {
        std::string out;
        FILE* f = fopen(local(rel).c_str(), "rb");
        if (f == nullptr)
            return "<absent>";
        char buf[256];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            out.append(buf, n);
        fclose(f);
        return out;
    }
    static void put_file(const std::string& rel, const std::string& data)
    {
        FILE* f = fopen(local(rel).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(data.data(), 1, data.size(), f);
        fclose(f);
    }

  private:
    os_hook_t saved_hook_{};
    int32_t saved_threads_ = 0;
};

} // namespace hdfstest

#endif
