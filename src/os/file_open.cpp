/* Opening and closing files: local descriptors, raw devices and the ASM/DFS back ends. */
#include "os/file.h"

#include "errlog/elog.h"
#include "os/os_var.h"
#include "util/aq_print.h"
#include "util/env.h"
#include "util/path.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rvi::os {

// Shared gate for the open functions: a path passes when it is neither null nor empty and has at
// most OS_FILE_PATH_MAX characters. func goes into the log line, so a failure carries the name the
// caller passes. log_flag 0 turns off the log line but not the check.
bool file_path_ok(const char* func, const char* path, int32_t log_flag)
{
    if (path == nullptr || path[0] == '\0') {
        if (log_flag)
            elog_report_ex(ELOG_ERROR, "%s error! path is empty", func);
        return false;
    }
    // Counting stops at OS_FILE_PATH_MAX + 1, so an overlong or unterminated string is not walked
    // further. A path of exactly OS_FILE_PATH_MAX characters still passes. The log line prints its
    // first 64 characters.
    if (strnlen(path, OS_FILE_PATH_MAX + 1) > OS_FILE_PATH_MAX) {
        if (log_flag)
            elog_report_ex(ELOG_ERROR, "%s error! path longer than %d characters: '%.64s...'", func,
                           OS_FILE_PATH_MAX, path);
        return false;
    }
    return true;
}

namespace {

/* ASM open through the back end; logs with the caller's prefix when asked. */
os_file_handle asm_open(const char* prefix, const char* path, int32_t log_flag)
{
    // Without a connection or an entry point the open fails with no log line, even when log_flag
    // is set.
    if (global_os_var.asm_conn == nullptr || os_asm_file_open == nullptr)
        return OS_FILE_INVALID_HANDLE;
    char text[OS_ASM_ERR_TEXT_LEN] = {0};
    int32_t code = 0;
    os_file_handle h = OS_FILE_INVALID_HANDLE;
    int32_t rc = os_asm_file_open(global_os_var.asm_conn, path, &h, text, &code);
    // ASM handles are the negative values other than OS_FILE_INVALID_HANDLE. The close functions
    // rely on this sign to send a handle back to the right back end.
    if (rc < 0 || h >= 0 || h == OS_FILE_INVALID_HANDLE) {
        /* A back end that answers success with a handle outside its own range is treated as a
         * failure: such a handle would be taken for a local descriptor. */
        if (log_flag)
            elog_report_ex(ELOG_ERROR, "%s->os_asm_file_open: [path: %s]: [CODE:%d] %.511s", prefix, path,
                           rc < 0 && code != 0 ? code : rc, text);
        return OS_FILE_INVALID_HANDLE;
    }
    return h;
}

/* DFS open through the back end, with the path without its leading "$". */
os_file_handle dfs_open(const char* prefix, const char* path, int32_t log_flag)
{
    if (os_dfs_conn_is_null() || os_dfs_file_open == nullptr)
        return OS_FILE_INVALID_HANDLE;
    os_file_handle h = OS_FILE_INVALID_HANDLE;
    int32_t rc = os_dfs_file_open(global_os_var.dfs_conn, path + 1, &h);
    // A DFS handle must be non-negative and carry OS_FILE_DFS_HANDLE_BIT. The close functions tell
    // it from a local descriptor by that bit, so a handle without it is refused here.
    if (rc < 0 || h < 0 || (h & OS_FILE_DFS_HANDLE_BIT) == 0) {
        if (log_flag)
            elog_report_ex(ELOG_ERROR, "%s->os_dfs_file_open: [path: %s]: [CODE:%d]", prefix, path, rc);
        return OS_FILE_INVALID_HANDLE;
    }
    return h;
}

/* Opens an existing regular local file; func names the failure lines, trace_name the trace line. */
os_file_handle open_regular(const char* func, const char* trace_name, const char* path, int oflags,
                            int32_t log_flag)
{
    int fd = open(path, oflags | O_CLOEXEC);
    if (fd < 0) {
        // errno is copied first because the output calls below may overwrite it.
        int err = errno;
        if (log_flag) {
            if (err == EACCES)
                aq_fprintf_inner(stderr, "%s error! path: '%s', code: %d, desc: %s\n", func, path, err,
                                 utl_strerror(err));
            elog_report_ex(ELOG_ERROR, "%s error! path: '%s', code: %d, desc: %s", func, path, err,
                           utl_strerror(err));
        }
        return OS_FILE_INVALID_HANDLE;
    }
    struct stat st;
    // The type is checked on the open descriptor and not on the path, so the answer concerns the
    // very file that was opened, even if the path is replaced meanwhile. A failing fstat is
    // reported whatever log_flag says.
    if (fstat(fd, &st) != 0) {
        int err = errno;
        aq_fprintf_inner(stderr, "%s stat error! path: '%s', code: %d, desc: %s\n", func, path, err,
                         utl_strerror(err));
        elog_report_ex(ELOG_ERROR, "%s error! path: '%s', code: %d, desc: %s", func, path, err,
                       utl_strerror(err));
        close(fd);
        return OS_FILE_INVALID_HANDLE;
    }
    // Directories, devices, pipes and sockets are refused. The descriptor is closed before
    // returning, since the caller gets no handle to close.
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        if (log_flag)
            elog_report_ex(ELOG_ERROR, "%s error! path: '%s', ISREG(%d)", func, path, (int)st.st_mode);
        return OS_FILE_INVALID_HANDLE;
    }
    if (global_os_var.file_trace == 1)
        elog_report_ex(ELOG_INFO, "%s handle : %d path : %s", trace_name, fd, path);
    return fd;
}

} // namespace
} // namespace rvi::os

using rvi::os::file_path_ok;

extern "C" {

/* ---------------------------------------------------------------- opening */

os_file_handle os_file_open_normal_rw(const char* path, int32_t log_flag)
{
    // This variant does no ASM or DFS routing: the path goes to the local open as it stands.
    if (!file_path_ok("os_file_open_normal_rw", path, log_flag))
        return OS_FILE_INVALID_HANDLE;
    return rvi::os::open_regular("os_file_open_normal_rw", "os_file_open_normal_rw", path, O_RDWR, log_flag);
}

os_file_handle os_file_open_normal_rd(const char* path, int32_t log_flag)
{
    if (!file_path_ok("os_file_open_normal_rd", path, log_flag))
        return OS_FILE_INVALID_HANDLE;
    // The path tests come after file_path_ok, so they get a non-empty path of bounded length.
    // Back-end failures are logged under the os_file_open_low prefix, which matters when searching
    // the log for them.
    if (os_file_path_is_asm(path))
        return rvi::os::asm_open("os_file_open_low", path, log_flag);
    if (os_file_path_is_dfs(path))
        return rvi::os::dfs_open("os_file_open_low", path, log_flag);
    return rvi::os::open_regular("os_file_open_normal_rd", "os_file_open_normal_ex", path, O_RDONLY,
                                 log_flag);
}

os_file_handle os_file_open_normal_ex(const char* path)
{
    return os_file_open_normal_rd(path, 1);
}

os_file_handle os_file_open_normal_ex_noerr(const char* path)
{
    return os_file_open_normal_rd(path, 0);
}

os_file_handle os_file_open_normal_noerr(const char* path)
{
    // Read-write is tried first and read-only second, so a file without write permission still
    // opens. The caller is not told which mode it got. ASM and DFS paths are recognised in the
    // second call, because the first one handles local files.
    os_file_handle h = os_file_open_normal_rw(path, 0);
    if (h == OS_FILE_INVALID_HANDLE)
        h = os_file_open_normal_rd(path, 0);
    return h;
}

os_file_handle os_file_open_normal(const char* path)
{
    if (!file_path_ok("os_file_open_normal", path, 1))
        return OS_FILE_INVALID_HANDLE;
    if (os_file_path_is_asm(path))
        return rvi::os::asm_open("os_file_open_normal", path, 1);
    if (os_file_path_is_dfs(path))
        return rvi::os::dfs_open("os_file_open_normal", path, 1);

    /* Descriptors 0-2 that the process has closed would be handed out first; hold each one
     * open while trying again, so the result is never a standard stream, then give them back. */
    os_file_handle held[3];
    int n_held = 0;
    os_file_handle h;
    for (;;) {
        // Both attempts log, so a file that can merely be read leaves an error line from the
        // read-write attempt although the open then succeeds.
        h = os_file_open_normal_rw(path, 1);
        if (h == OS_FILE_INVALID_HANDLE)
            h = os_file_open_normal_ex(path);
        // Example: with 0 and 2 closed, the first round gets 0 and the second 2; both are held,
        // the third round gets 3 or higher, and that one is returned.
        if (h > 2 || h == OS_FILE_INVALID_HANDLE)
            break;
        if (n_held == 3) {
            /* Cannot happen (there are only three such descriptors); never hand one out. */
            close(h);
            h = OS_FILE_INVALID_HANDLE;
            break;
        }
        held[n_held++] = h;
        elog_report_ex(ELOG_INFO, "os_file_open_normal, handle = %d, file_path: %s", h, path);
    }
    // The held descriptors are released after the loop, not inside it: open hands out the lowest
    // free number, so an earlier release would make the next round get the same one again.
    for (int i = 0; i < n_held; i++)
        os_file_close_normal(held[i]);
    return h;
}

os_file_handle os_file_open_low_real(const char* path, uint32_t flags, uint32_t spare, int32_t read_only,
                                     const char* src_file, int32_t src_line)
{
    (void)spare;
    (void)src_file;
    (void)src_line;
    // Opens a local path and, unlike open_regular, accepts devices too. O_CREAT is not among the
    // flags, so a missing file is an error and is not created.
    if (!file_path_ok("os_file_open_low_real", path, 1))
        return OS_FILE_INVALID_HANDLE;
    int oflags = read_only ? O_RDONLY : O_RDWR;
    // Any one of three conditions turns on direct, synchronous I/O: the caller's flag, the global
    // setting or a raw device path. Buffers and offsets used with such a handle must then meet the
    // alignment rules of O_DIRECT.
    if ((flags & OS_FILE_OPEN_DIRECT) != 0 || global_os_var.use_direct_io != 0 ||
        os_file_type_via_path(path) == OS_FILE_TYPE_RAW)
        oflags |= O_DIRECT | O_SYNC;

    int fd = open(path, oflags | O_CLOEXEC, 0664);
    if (fd < 0) {
        int err = errno;
        char dir[OS_FILE_PATH_MAX + 1] = {0};
        // A failed open under /dev returns without a log line. A dir of "/dev" or "/dev/raw"
        // matches, while "/device" does not, because the prefix compared includes the slash.
        if (utl_cut_path_filename(path, dir) && (strcmp(dir, "/dev") == 0 || strncmp(dir, "/dev/", 5) == 0))
            return OS_FILE_INVALID_HANDLE;
        if (err == EACCES)
            aq_fprintf_inner(stderr, "os_file_open_low_real error! desc: %s, path: %s, code: %d\n",
                             utl_strerror(err), path, err);
        elog_report_ex(ELOG_ERROR, "os_file_open_low_real error! desc: %s, path: %s, code: %d",
                       utl_strerror(err), path, err);
        return OS_FILE_INVALID_HANDLE;
    }
    struct stat st;
    // A directory can be opened read-only, so this check is what keeps one from being returned as
    // a file handle.
    if (fstat(fd, &st) != 0 || S_ISLNK(st.st_mode) || S_ISDIR(st.st_mode) || S_ISSOCK(st.st_mode)) {
        elog_report_ex(ELOG_ERROR, "os_file_open_low_real type error! path : %s", path);
        close(fd);
        return OS_FILE_INVALID_HANDLE;
    }
    if (global_os_var.file_trace == 1)
        elog_report_ex(ELOG_INFO, "os_file_open_low_real handle : %d path : %s", fd, path);
    return fd;
}

os_file_handle os_file_open_low(const char* path, uint32_t flags, uint32_t spare, int32_t read_only,
                                const char* src_file, int32_t src_line)
{
    if (!file_path_ok("os_file_open_low", path, 1))
        return OS_FILE_INVALID_HANDLE;
    // The back ends receive neither flags nor read_only; these affect local paths alone.
    if (os_file_path_is_asm(path))
        return rvi::os::asm_open("os_file_open_low", path, 1);
    if (os_file_path_is_dfs(path))
        return rvi::os::dfs_open("os_file_open_low", path, 1);
    return os_file_open_low_real(path, flags, spare, read_only, src_file, src_line);
}

os_file_handle os_file_open_real(const char* path, uint32_t flags, uint32_t spare, const char* src_file,
                                 int32_t src_line)
{
    os_file_handle h = os_file_open_low(path, flags, spare, 0, src_file, src_line);
    // The second attempt asks for read-only. For an ASM or DFS path it repeats the same back-end
    // call, as the mode is not passed on.
    if (h == OS_FILE_INVALID_HANDLE)
        h = os_file_open_low(path, flags, spare, 1, src_file, src_line);
    return h;
}

os_file_handle os_file_open_readonly_real(const char* path, uint32_t flags, const char* src_file,
                                          int32_t src_line)
{
    return os_file_open_low(path, flags, 0, 1, src_file, src_line);
}

os_file_handle os_file_open_exclusive(const char* path, uint64_t offset, uint32_t len, int32_t* out_code)
{
    int32_t dummy = 0;
    // With a null out_code the results go to a local variable, so the stores below need no check.
    // The code is 0 on success and otherwise tells a failed open from a failed lock.
    if (out_code == nullptr)
        out_code = &dummy;
    *out_code = 0;
    os_file_handle h = os_file_open_normal(path);
    if (h == OS_FILE_INVALID_HANDLE) {
        *out_code = OS_FILE_ERR_OPEN;
        return OS_FILE_INVALID_HANDLE;
    }
    /* A failed lock has already closed the handle. */
    if (!os_file_lock_file(h, offset, len)) {
        *out_code = OS_FILE_ERR_LOCK;
        return OS_FILE_INVALID_HANDLE;
    }
    return h;
}

/* ---------------------------------------------------------------- closing */

int32_t os_file_close_low(int32_t fd)
{
    // Returns 1 when the descriptor was closed and 0 otherwise; a negative handle is turned away
    // before it reaches close.
    if (fd < 0)
        return 0;
    if (close(fd) != 0) {
        elog_report_ex(ELOG_ERROR, "os_file_close error! code: %d, handle: %d", errno, fd);
        return 0;
    }
    if (global_os_var.file_trace == 1)
        elog_report_ex(ELOG_INFO, "os_file_close : handle: %d", fd);
    return 1;
}

int32_t os_file_close_with_flush_flag(os_file_handle h, int32_t flush)
{
    if (h == OS_FILE_INVALID_HANDLE)
        return 0;
    // Flushing comes before the close, while the handle is still valid. Its result is ignored: the
    // return value speaks of the close.
    if (flush)
        os_file_flush(h);
    // The handle's type picks the back end that must release it. A back end that is no longer
    // connected gives 0, and the handle is not passed to the local close.
    switch (os_file_type_via_id(h)) {
    case OS_FILE_TYPE_ASM: {
        if (global_os_var.asm_conn == nullptr || os_asm_file_close == nullptr)
            return 0;
        char text[OS_ASM_ERR_TEXT_LEN] = {0};
        int32_t code = 0;
        return os_asm_file_close(global_os_var.asm_conn, h, text, &code) >= 0 ? 1 : 0;
    }
    case OS_FILE_TYPE_DFS: {
        if (os_dfs_conn_is_null() || os_dfs_file_close == nullptr)
            return 0;
        int32_t rc = os_dfs_file_close(global_os_var.dfs_conn, h);
        if (rc < 0) {
            elog_report_ex(ELOG_ERROR, "os_dfs_file_close [CODE:%d]", rc);
            return 0;
        }
        return 1;
    }
    default:
        return os_file_close_low(h);
    }
}

int32_t os_file_close(os_file_handle h)
{
    return os_file_close_with_flush_flag(h, 1);
}

int32_t os_file_close_real(os_file_handle h)
{
    if (h == OS_FILE_INVALID_HANDLE)
        return 0;
    // Sign and DFS bit are enough to recognise a back-end handle. Such a handle goes to
    // os_file_close, which flushes it itself, so the flush below is for local descriptors.
    if (h < 0 || (h & OS_FILE_DFS_HANDLE_BIT) != 0)
        return os_file_close(h);
    os_file_flush(h);
    return os_file_close_low(h);
}

namespace {
int32_t close_normal(const char* func, os_file_handle h, int32_t flush)
{
    if (h == OS_FILE_INVALID_HANDLE)
        return 0;
    // Back-end handles take the os_file_close route and are flushed there even when flush is 0;
    // the flag governs local descriptors.
    if (h < 0 || (h & OS_FILE_DFS_HANDLE_BIT) != 0)
        return os_file_close(h);
    if (flush)
        os_file_flush(h);
    if (close(h) != 0) {
        // Saved before perror, which may change errno, so that the log shows the code of the
        // failed close.
        int err = errno;
        perror("close error in os_file_close_normal!");
        elog_report_ex(ELOG_ERROR, "%s error! code: %d, handle: %d", func, err, h);
        return 0;
    }
    if (global_os_var.file_trace == 1)
        elog_report_ex(ELOG_INFO, "%s : handle: %d", func, h);
    return 1;
}
} // namespace

int32_t os_file_close_normal(os_file_handle h)
{
    return close_normal("os_file_close_normal", h, 1);
}

int32_t os_file_close_normal_ex(os_file_handle h)
{
    return close_normal("os_file_close_normal_ex", h, 0);
}

int32_t os_file_close_exclusive(os_file_handle h, uint64_t offset, uint32_t len)
{
    if (h == OS_FILE_INVALID_HANDLE)
        return 0;
    // The lock is released while the handle is still open. After the close, the number could
    // already belong to another file. offset and len should be those given to
    // os_file_open_exclusive.
    os_file_unlock_file(h, offset, len);
    return os_file_close_normal(h);
}

} // extern "C"
