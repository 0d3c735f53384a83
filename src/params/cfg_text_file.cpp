/* Whole-file replacement of the configuration writers. */
#include "params/cfg_text_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <string>

namespace {

constexpr int32_t kErrOpen = -140;
std::atomic<rvi::params::ReplaceWriteHook> g_hook{nullptr};
std::atomic<uint32_t> g_seq{0};

bool write_all(int fd, const char* text, size_t len)
{
    size_t done = 0;
    while (done < len) {
        rvi::params::ReplaceWriteHook hook = g_hook.load();
        if (hook != nullptr)
            hook(done, len);
        size_t step = len - done;
        if (step > 65536)
            step = 65536;
        ssize_t n = write(fd, text + done, step);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string dir_of(const std::string& path)
{
    size_t at = path.rfind('/');
    if (at == std::string::npos)
        return ".";
    return at == 0 ? "/" : path.substr(0, at);
}

void flush_dir(const std::string& dir)
{
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd); // best effort: the rename itself is already atomic
        close(fd);
    }
}

} // namespace

namespace rvi::params {

int32_t cfg_replace_text_file(const char* path, const char* text, size_t len)
{
    if (path == nullptr || path[0] == '\0' || (text == nullptr && len != 0))
        return kErrOpen;
    std::string target;
    std::string tmp;
    try {
        target = path;
        tmp = target + ".tmp." + std::to_string(getpid()) + "." + std::to_string(g_seq.fetch_add(1));
    } catch (...) {
        return kErrOpen;
    }
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return kErrOpen;
    bool ok = write_all(fd, text, len) && fsync(fd) == 0;
    if (close(fd) != 0)
        ok = false;
    if (ok)
        ok = rename(tmp.c_str(), target.c_str()) == 0;
    if (!ok) {
        unlink(tmp.c_str());
        return kErrOpen;
    }
    flush_dir(dir_of(target));
    return 0;
}

void set_replace_write_hook_for_test(ReplaceWriteHook hook)
{
    g_hook.store(hook);
}

} // namespace rvi::params
