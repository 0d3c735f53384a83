/*
 * Wraps C library and system calls in three groups: console output that stays silent until a
 * process-wide switch is set, string and memory helpers that take the size of the destination, and
 * the opening and writing of files kept private to the process. The switch starts at 0 and
 * silences only stdout and stderr; other streams are written regardless. For private files, one
 * function judges a stat result, and both the opener and the refusal test rely on it, so they
 * apply the same rules to type, owner and mode.
 */
#include "util/aq_print.h"

#include "util/c_num.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {

int32_t enable_aq_print = 0;

void aq_enable_print(void) { enable_aq_print = 1; }

// A silenced call returns 0, the same as a call that printed nothing, so the result does not tell
// the two apart.
int aq_fprintf_inner(FILE* stream, const char* fmt, ...)
{
    if (stream == nullptr || fmt == nullptr)
        return 0;
    if (enable_aq_print == 0 && (stream == stdout || stream == stderr))
        return 0;
    va_list ap;
    va_start(ap, fmt);
    rvi::util::CLocaleScope c_numbers;
    int n = vfprintf(stream, fmt, ap);
    va_end(ap);
    return n;
}

int aq_printf_inner(const char* fmt, ...)
{
    if (enable_aq_print == 0 || fmt == nullptr)
        return 0;
    va_list ap;
    va_start(ap, fmt);
    rvi::util::CLocaleScope c_numbers;
    int n = vfprintf(stdout, fmt, ap);
    va_end(ap);
    return n;
}

void aq_perror_inner(const char* text)
{
    if (enable_aq_print == 0)
        return;
    // Taken before fprintf, which may change errno itself, and put back afterwards so that the
    // caller can still examine the failure it reported.
    int e = errno;
    fprintf(stderr, "%s: %s\n", text != nullptr ? text : "", strerror(e));
    errno = e;
}

int aq_sprintf_inner(char* buf, uint32_t size, const char* fmt, ...)
{
    if (fmt == nullptr)
        return -1;
    // A size of 0xFFFFFFFF stands for no stated limit and becomes the largest int, since the
    // result is an int too. A null buffer gets limit 0.
    size_t lim = size == 0xFFFFFFFFu ? 0x7FFFFFFFu : size;
    if (buf == nullptr)
        lim = 0;
    va_list ap;
    va_start(ap, fmt);
    int n = utl_c_vsnprintf(buf, lim, fmt, ap);
    va_end(ap);
    return n;
}

// A copy that does not fit is skipped whole, not shortened: 10 bytes into a destination of 8 leave
// it unchanged. The result is dst either way, so it does not show whether the copy took place.
void* aq_memcpy_inner(void* dst, size_t dst_size, const void* src, uint32_t len)
{
    if (dst != nullptr && dst_size != 0 && src != nullptr && len != 0 && len <= dst_size)
        memcpy(dst, src, len);
    return dst;
}

void* aq_memmove_inner(void* dst, size_t dst_size, const void* src, uint32_t len)
{
    if (dst != nullptr && dst_size != 0 && src != nullptr && len != 0 && len <= dst_size)
        memmove(dst, src, len);
    return dst;
}

void* aq_memcpy_large_inner(void* dst, size_t dst_size, const void* src, uint64_t len)
{
    if (dst != nullptr && src != nullptr && len != 0)
        memcpy(dst, src, len);
    return dst;
}

void* aq_memset_inner(void* buf, size_t size, int fill, uint64_t len)
{
    if (buf == nullptr)
        return nullptr;
    memset(buf, fill, len);
    return buf;
}

char* aq_strcpy_inner(char* dst, size_t dst_size, const char* src)
{
    if (dst == nullptr || dst_size == 0)
        return dst;
    if (src == nullptr) {
        dst[0] = '\0';
        return dst;
    }
    // Leaves one byte for the terminator and reads no more of src than can fit. With dst_size 4,
    // "hello" becomes "hel".
    size_t n = strnlen(src, dst_size - 1);
    memcpy(dst, src, n);
    dst[n] = '\0';
    return dst;
}

char* aq_strcat_inner(char* dst, size_t dst_size, const char* src)
{
    if (dst == nullptr || dst_size == 0 || src == nullptr)
        return dst;
    size_t used = strnlen(dst, dst_size);
    // No terminator within dst_size means there is no end to append to; the last byte is turned
    // into one and src is dropped.
    if (used >= dst_size) {
        dst[dst_size - 1] = '\0';
        return dst;
    }
    // With dst_size 8 and "abcde" in place, 2 characters still fit beside the terminator, so
    // appending "xyz" gives "abcdexy".
    size_t n = strnlen(src, dst_size - 1 - used);
    memcpy(dst + used, src, n);
    dst[used + n] = '\0';
    return dst;
}

char* aq_realpath_inner(const char* path, char* resolved) { return realpath(path, resolved); }
int aq_execv_inner(const char* path, char* const argv[]) { return execv(path, argv); }
DIR* aq_opendir_inner(const char* name) { return opendir(name); }
int aq_unlink_inner(const char* path) { return unlink(path); }
int aq_open_2_inner(const char* path, int flags) { return open(path, flags); }
int aq_open_3_inner(const char* path, int flags, mode_t mode) { return open(path, flags, mode); }
int aq_mkdir_inner(const char* path, mode_t mode) { return mkdir(path, mode); }
FILE* aq_fopen_inner(const char* path, const char* mode) { return fopen(path, mode); }
int aq_system_inner(const char* command) { return system(command); }
int aq_rename_inner(const char* from, const char* to) { return rename(from, to); }

} // extern "C"

namespace rvi::util {

namespace {

// A file the process may write its logs into: a regular file of its own that no other user can
// read or write.  One another user made (say world-readable, in a shared folder) would pass
// what the process writes (SQL texts, handles) on to that user, its mode kept.
bool private_file(const struct stat& st)
{
    return !private_file_fault(st, nullptr, 0);
}

} // namespace

bool private_file_fault(const struct stat& st, char* why, size_t cap)
{
    // Gives snprintf a place to write when the caller wants only the verdict, so the tests below
    // need no null checks.
    char scratch[1];
    if (why == nullptr || cap == 0) {
        why = scratch;
        cap = sizeof scratch;
    }
    const uid_t me = geteuid();
    // Can match only a stat taken with lstat, because fstat describes the file that was opened.
    // The first rule that fails supplies the reason.
    if (S_ISLNK(st.st_mode))
        snprintf(why, cap, "is a symbolic link");
    else if (!S_ISREG(st.st_mode))
        snprintf(why, cap, "is not a regular file");
    else if (st.st_uid != me)
        snprintf(why, cap, "is owned by user %u, not by this process's user %u", static_cast<unsigned>(st.st_uid),
                 static_cast<unsigned>(me));
    else if ((st.st_mode & 077) != 0)
        snprintf(why, cap, "has mode %04o: group or others may read or write it",
                 static_cast<unsigned>(st.st_mode & 07777));
    else
        return false;
    return true;
}

int open_private_file(const char* path, int extra_flags)
{
    // Truncated only once the file is known to be the process's own.
    const bool trunc = (extra_flags & O_TRUNC) != 0;
    // O_NONBLOCK keeps the open from waiting on a FIFO without a reader, and O_TRUNC is held back
    // so that a file refused below keeps its contents.
    int fd = open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (extra_flags & ~O_TRUNC),
                  0600);
    if (fd < 0)
        return -1;
    struct stat st;
    // The checks use the open descriptor, not the path, so they judge the very file that will be
    // written even if the name is moved meanwhile. The order matters: ftruncate runs only after
    // the others pass.
    if (fstat(fd, &st) != 0 || !private_file(st) || (trunc && ftruncate(fd, 0) != 0)) {
        close(fd);
        return -1;
    }
    return fd;
}

bool private_file_refused(const char* path)
{
    struct stat st;
    // lstat is needed here: stat would follow a link and judge its target, while open_private_file
    // refuses the link itself.
    if (lstat(path, &st) != 0)
        return false; // nothing there (or no way to it): a record creates the file or is dropped
    return !private_file(st);
}

bool write_all(int fd, const void* data, size_t n)
{
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        // A write that takes 0 bytes counts as failure, or the loop could run forever. A short
        // write goes on: 4 of 10 bytes taken leaves 6 for the next round.
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

} // namespace rvi::util
