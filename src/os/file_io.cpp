/* Positioned reads and writes, flushing, byte-range locks and file sizes. */
#include "os/file.h"

#include "errlog/elog.h"
#include "errlog/halt.h"
#include "os/os_var.h"
#include "os/thread.h"
#include "util/aq_print.h"
#include "util/env.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rvi::os {
namespace {

// Replacements for pread, pwrite and fdatasync; null, the initial value, selects the real call.
// sys_pread and sys_pwrite test the first two on each transfer, os_file_flush tests the third.
PreadFn g_pread = nullptr;
PwriteFn g_pwrite = nullptr;
FdatasyncFn g_fdatasync = nullptr;

// Both os_pread_low and sector_loop read through here, so a replacement sees each positioned read
// of a local file, including retries and the continuation after a short read.
long sys_pread(int fd, void* buf, unsigned long len, long long offset)
{
    if (g_pread != nullptr)
        return g_pread(fd, buf, len, offset);
    return (long)pread(fd, buf, len, (off_t)offset);
}

long sys_pwrite(int fd, const void* buf, unsigned long len, long long offset)
{
    if (g_pwrite != nullptr)
        return g_pwrite(fd, buf, len, offset);
    return (long)pwrite(fd, buf, len, (off_t)offset);
}

// ASM handles take the negative range except for the invalid handle; DFS and local handles share
// the non-negative range and differ by OS_FILE_DFS_HANDLE_BIT. The three tests exclude one
// another, and the invalid handle passes none of them.
bool is_asm(os_file_handle h)
{
    return h < 0 && h != OS_FILE_INVALID_HANDLE;
}

bool is_dfs(os_file_handle h)
{
    return h >= 0 && (h & OS_FILE_DFS_HANDLE_BIT) != 0;
}

// A local handle is the file descriptor itself and goes unchanged to pread, pwrite, fcntl and
// fstat.
bool is_local(os_file_handle h)
{
    return h >= 0 && (h & OS_FILE_DFS_HANDLE_BIT) == 0;
}

// Tells a lost connection from a single failed request: callers halt on these two codes when they
// supply a halt text, and report other codes as an ordinary failure.
bool asm_conn_lost(int32_t code)
{
    return code == OS_ASM_ERR_CONN_EXCEPTION || code == OS_ASM_ERR_CONN_LOST;
}

/* The code an ASM entry reports: its out code, else its result. */
int32_t asm_code(int32_t rc, int32_t code)
{
    return code != 0 ? code : rc;
}

/* Error text and code an ASM entry fills. */
struct AsmErr {
    char text[OS_ASM_ERR_TEXT_LEN] = {};
    int32_t code = 0;
};

/* After a failed ASM transfer: the caller's line "<head>[CODE: <err>]: <text>" when log is set, then
 * the halt when the connection is gone.  Returns the error code. */
int32_t asm_failed(int32_t rc, const AsmErr& e, bool log, const char* halt_msg, int32_t halt_code,
                   const char* head_fmt, ...) __attribute__((format(printf, 6, 7)));
int32_t asm_failed(int32_t rc, const AsmErr& e, bool log, const char* halt_msg, int32_t halt_code,
                   const char* head_fmt, ...)
{
    int32_t err = asm_code(rc, e.code);
    if (log) {
        char head[512];
        va_list ap;
        va_start(ap, head_fmt);
        // A head longer than 511 bytes is cut, not written past the buffer.
        vsnprintf(head, sizeof head, head_fmt, ap);
        va_end(ap);
        elog_report_ex(ELOG_ERROR, "%s[CODE: %d]: %.511s", head, err, e.text);
    }
    // A null halt_msg turns the halt off, as os_file_write_by_offset_low_no_halt needs. halt_code
    // is only a switch: 0 halts with code 0, any other value halts with the ASM error code.
    if (halt_msg != nullptr && asm_conn_lost(err))
        zv_sys_halt(halt_msg, halt_code == 0 ? 0 : err);
    return err;
}

// Keeps the low 32 bits of a pointer for the 0x%x of the log lines, so on a 64-bit host the logged
// value is not the full address.
unsigned int ptr32(const void* p)
{
    return (unsigned int)(uintptr_t)p;
}

} // namespace

void set_pread_for_test(PreadFn fn)
{
    g_pread = fn;
}

void set_pwrite_for_test(PwriteFn fn)
{
    g_pwrite = fn;
}

void set_fdatasync_for_test(FdatasyncFn fn)
{
    g_fdatasync = fn;
}

} // namespace rvi::os

using namespace rvi::os;

namespace {

/* The transfer loop of os_pread_err and os_pwrite_low: a failing call (or one reporting more than
 * asked) is logged and returned; a part that breaks a 512-byte multiple is cut back to a sector
 * boundary unless keep_partial is set, so the next call restarts aligned, as direct I/O requires.
 * Returns len once everything moved; a read stops at the end of the file with what it got. */
int64_t sector_loop(bool reading, int32_t fd, char* p, uint32_t len, uint64_t off, int32_t keep_partial)
{
    const char* op = reading ? "pread" : "pwrite";
    // A null buffer is accepted with length 0; the loop then never starts and the result is 0
    // without a system call. errno is set because os_pwrite looks at it after a failure.
    if (fd < 0 || (p == nullptr && len > 0)) {
        errno = EBADF;
        return -1;
    }
    uint32_t remain = len;
    while (remain > 0) {
        long r =
            reading ? sys_pread(fd, p, remain, (long long)off) : sys_pwrite(fd, p, remain, (long long)off);
        if (r == 0) {
            if (reading) /* end of file: the bytes that exist */
                return (int64_t)(len - remain);
            /* No progress and no error: report it rather than loop for ever. */
            errno = EIO;
            r = -1;
        }
        // The sign is tested first because the cast would turn -1 into a huge count. A count above
        // remain must not reach the arithmetic below: remain is unsigned and would wrap, and p
        // would leave the buffer.
        if (r < 0 || (unsigned long)r > remain) {
            int err = errno;
            elog_report_ex(ELOG_ERROR,
                           "%s error! err no: %d, ret: %d, fd: %d, offset: %lld, buf: 0x%x, count: %d", op,
                           err, (int)r, fd, (long long)off, ptr32(p), (int)remain);
            errno = err; /* os_pwrite tells a full disk by it */
            return r;
        }
        /* A part below one sector is kept as it is: cutting it to nothing would repeat the same
         * call for ever. */
        if ((uint32_t)r < remain && keep_partial == 0 && remain % 512 == 0 && r % 512 != 0 && r > 512) {
            elog_report_ex(
                ELOG_INFO,
                "%s part!\n    ret    : %d\n    fd     : %d\n    offset : %.lld\n    buf    : 0x%x\n"
                "    count  : %d",
                op, (int)r, fd, (long long)off, ptr32(p), (int)remain);
            // Example: of 8192 bytes asked, 5000 move. 5000 % 512 is 392, so r becomes 4608 and
            // the next call starts at off + 4608 with 3584 bytes left; the 392 bytes are
            // transferred a second time.
            r -= r % 512;
        }
        // A part that was kept whole can leave remain off the 512 grid: after 100 of 8192 bytes,
        // remain is 8092, and the test above then leaves the next part uncut too.
        p += r;
        off += (uint64_t)r;
        remain -= (uint32_t)r;
    }
    return len;
}

/* The texts and settings that tell the two writers apart. */
struct WriteRoad {
    bool normal;           /* the ASM and DFS "normal" entries (no context) */
    const char* asm_halt;  /* halt text when the ASM connection is gone */
    const char* asm_head;  /* head of the ASM failure line (handle, and offset for normal) */
    const char* dfs_halt;  /* formatted halt text of a DFS failure */
    const char* local_fmt; /* local failure line */
    const char* perror_text;
    // Handed to os_pwrite: 1 returns at once on a full disk and keeps partial sectors, 0 goes
    // through the retries and cuts parts back to a sector boundary.
    int32_t full_disk;
};

// Shared body of os_file_write_by_offset_low and os_file_write_by_offset_normal; returns 1 on
// success, else 0. log silences only the log lines: a lost ASM connection or a failed DFS write
// halts either way.
int32_t write_by_offset(const WriteRoad& road, void* ctx, os_file_handle h, uint64_t offset, const void* buf,
                        uint32_t len, bool log)
{
    if (buf == nullptr && len > 0)
        return 0;
    if (is_asm(h)) {
        // Only the entry this road will call has to be registered. A missing connection or entry
        // is a plain 0 without a log line.
        if (global_os_var.asm_conn == nullptr || (road.normal ? os_asm_file_write_by_offset_normal == nullptr
                                                              : os_asm_file_write_by_offset == nullptr))
            return 0;
        AsmErr e;
        int32_t rc = road.normal ? os_asm_file_write_by_offset_normal(global_os_var.asm_conn, h, offset, buf,
                                                                      len, e.text, &e.code)
                                 : os_asm_file_write_by_offset(ctx, global_os_var.asm_conn, h, offset, buf,
                                                               len, e.text, &e.code);
        if (rc >= 0)
            return 1;
        // The normal head has a second conversion for the offset, so the argument list must change
        // together with the texts in the WriteRoad tables.
        if (road.normal)
            asm_failed(rc, e, log, road.asm_halt, 0, road.asm_head, (unsigned)h, (long long)offset);
        else
            asm_failed(rc, e, log, road.asm_halt, 0, road.asm_head, (unsigned)h);
        return 0;
    }
    if (is_dfs(h)) {
        os_dfs_file_write_t entry =
            road.normal ? os_dfs_file_write_by_offset_normal : os_dfs_file_write_by_offset;
        if (os_dfs_conn_is_null() || entry == nullptr)
            return 0;
        // The DFS write entries take the length before the buffer, the reverse of the ASM entries
        // and of the DFS reads.
        int32_t rc = entry(global_os_var.dfs_conn, h, offset, len, buf, 1);
        if (rc >= 0)
            return 1;
        // On ASM only a lost connection halts; a DFS write failure halts whatever its code is.
        rvi::os::halt_formatted(rc, road.dfs_halt, (unsigned)h, (long long)offset, rc);
    }
    if (!is_local(h))
        return 0;
    int64_t r = os_pwrite(h, buf, len, offset, road.full_disk);
    if (r == (int64_t)len)
        return 1;
    if (log) {
        int err = errno;
        elog_report_ex(ELOG_ERROR, road.local_fmt, h, (long long)offset, (int)len, (int)r, err,
                       utl_strerror(err));
        // Logging may have changed errno, and perror takes its text from there.
        errno = err;
        perror(road.perror_text);
    }
    return 0;
}

} // namespace

extern "C" {

/* ---------------------------------------------------------------- low-level transfers */

int64_t os_pread_low(int32_t fd, void* buf, uint32_t len, uint64_t offset)
{
    if (fd < 0 || (buf == nullptr && len > 0))
        return -1;
    char* p = static_cast<char*>(buf);
    // Reads on until len bytes are in, the file ends or a call fails, and logs nothing. A short
    // result therefore means the end of the file. An error after some bytes returns -1, although
    // the buffer may already hold part of the data.
    uint32_t done = 0;
    while (done < len) {
        // Example: 4096 bytes asked and 1000 received; the next call asks for 3096 bytes at offset
        // + 1000.
        long r = sys_pread(fd, p + done, len - done, (long long)(offset + done));
        if (r < 0)
            return -1;
        if (r == 0)
            break;
        if ((unsigned long)r > len - done)
            return -1;
        done += (uint32_t)r;
    }
    return done;
}

// Starts the whole read again from offset when os_pread_low fails, sleeping OS_FILE_IO_RETRY_MS
// before each of at most OS_FILE_IO_RETRIES further tries. A short count is no failure, so
// reaching the end of the file returns without any wait.
int64_t os_pread(int32_t fd, void* buf, uint32_t len, uint64_t offset)
{
    int64_t r = os_pread_low(fd, buf, len, offset);
    for (int i = 0; r < 0 && i < OS_FILE_IO_RETRIES; i++) {
        os_thread_sleep_low(OS_FILE_IO_RETRY_MS);
        r = os_pread_low(fd, buf, len, offset);
    }
    return r;
}

// One attempt without sleep or retry, in contrast to os_pread, but with the failure logged. Parts
// are cut back to a sector boundary because keep_partial is 0.
int64_t os_pread_err(int32_t fd, void* buf, uint32_t len, uint64_t offset)
{
    return sector_loop(true, fd, static_cast<char*>(buf), len, offset, 0);
}

int64_t os_pwrite_low(int32_t fd, const void* buf, uint32_t len, uint64_t offset, int32_t keep_partial)
{
    /* The buffer is only read: the loop is shared with the reading variant. */
    return sector_loop(false, fd, const_cast<char*>(static_cast<const char*>(buf)), len, offset,
                       keep_partial);
}

// Returns len when everything is written, else the result of the last failed attempt. Each retry
// writes the whole buffer again from offset, which is repeatable because the position is given
// explicitly. full_disk also travels down as keep_partial.
int64_t os_pwrite(int32_t fd, const void* buf, uint32_t len, uint64_t offset, int32_t full_disk)
{
    int64_t r = os_pwrite_low(fd, buf, len, offset, full_disk);
    if (r == (int64_t)len)
        return r;
    // This depends on sector_loop putting errno back after its log line; with another value there,
    // a full disk would go through all the sleeps below.
    if (full_disk == 1 && errno == ENOSPC)
        return r;
    for (int i = 0; i < OS_FILE_IO_RETRIES; i++) {
        os_thread_sleep_low(OS_FILE_IO_RETRY_MS);
        r = os_pwrite_low(fd, buf, len, offset, full_disk);
        if (r == (int64_t)len)
            break;
    }
    return r;
}

/* ---------------------------------------------------------------- reading by offset */

int32_t os_file_read_by_offset_real(int32_t fd, uint64_t offset, void* buf, uint32_t len)
{
    errno = 0;
    int64_t r = os_pread(fd, buf, len, offset);
    if (r == (int64_t)len)
        return 1;
    // A short read is not a system error, so it is logged with code 0. Example: 8192 bytes asked
    // 4096 bytes before the end of the file logs bytes_read 4096 and code 0, and the function
    // still returns 0.
    int err = r < 0 ? errno : 0;
    // Lack of memory is logged as a warning only, but the caller gets the same failure result.
    elog_report_ex(err == ENOMEM ? ELOG_WARNING : ELOG_ERROR,
                   "os_file_read_by_offset [pread] error! handle: %d, offset: %lld, bytes_to_read: [%d], "
                   "bytes_read: %d, buffer:%p, code: %d, desc: %s",
                   fd, (long long)offset, (int)len, (int)r, buf, err, utl_strerror(err));
    errno = err;
    perror("read error in os_file_read_by_offset!");
    return 0;
}

int32_t os_file_read_by_offset_low(void* ctx, os_file_handle h, uint64_t offset, void* buf, uint32_t len)
{
    // ctx reaches only the ASM entry; DFS and local reads ignore it. That is why
    // os_file_read_by_offset can pass null for it.
    if (buf == nullptr && len > 0)
        return 0;
    if (is_asm(h)) {
        if (global_os_var.asm_conn == nullptr || os_asm_file_read_by_offset == nullptr)
            return 0;
        AsmErr e;
        int32_t rc =
            os_asm_file_read_by_offset(ctx, global_os_var.asm_conn, h, offset, buf, len, e.text, &e.code);
        // Any non-negative result counts as success here; only the local branch compares the byte
        // count with len.
        if (rc >= 0)
            return 1;
        asm_failed(rc, e, true, "os_file_read_by_offset->os_asm_file_read_by_offset error!", 0,
                   "os_file_read_by_offset->os_asm_file_read_by_offset error! handle: 0x%x, ", (unsigned)h);
        return 0;
    }
    if (is_dfs(h)) {
        if (os_dfs_conn_is_null() || os_dfs_file_read_by_offset == nullptr)
            return 0;
        int32_t rc = os_dfs_file_read_by_offset(global_os_var.dfs_conn, h, offset, buf, len, -1);
        if (rc >= 0)
            return 1;
        elog_report_ex(ELOG_ERROR,
                       "os_file_read_by_offset->os_dfs_file_read_by_offset error! handle: 0x%x, offset: "
                       "%lld, %d, [CODE: %d]",
                       (unsigned)h, (long long)offset, (int)len, rc);
        // A failed DFS read halts whatever its code is, so the log line with the handle and offset
        // has to come before it.
        zv_sys_halt("os_file_read_by_offset failed", rc);
    }
    // After the two back-end branches, only the invalid handle fails this test.
    if (!is_local(h))
        return 0;
    return os_file_read_by_offset_real(h, offset, buf, len);
}

int32_t os_file_read_by_offset(os_file_handle h, uint64_t offset, void* buf, uint32_t len)
{
    return os_file_read_by_offset_low(nullptr, h, offset, buf, len);
}

// Only DFS has a bulk entry. ASM and local handles take the ordinary read with its own checks, so
// callers need not know the storage class.
int32_t os_file_bulk_read_by_offset(os_file_handle h, uint64_t offset, void* buf, uint32_t len)
{
    if (!is_dfs(h))
        return os_file_read_by_offset(h, offset, buf, len);
    if (buf == nullptr && len > 0)
        return 0;
    if (os_dfs_conn_is_null() || os_dfs_file_bulk_read_by_offset == nullptr)
        return 0;
    int32_t rc = os_dfs_file_bulk_read_by_offset(global_os_var.dfs_conn, h, offset, buf, len, -1);
    if (rc >= 0)
        return 1;
    elog_report_ex(ELOG_ERROR,
                   "os_file_bulk_read_by_offset->os_dfs_file_bulk_read_by_offset error! handle: 0x%x, "
                   "offset: %lld, %d, [CODE: %d]",
                   (unsigned)h, (long long)offset, (int)len, rc);
    zv_sys_halt("os_file_bulk_read_by_offset failed", rc);
}

int32_t os_file_nth_copy_read_by_offset(void* ctx, os_file_handle h, uint8_t copy, uint64_t offset, void* buf,
                                        uint32_t len)
{
    /* Mirror copies exist only for ASM files; every other handle reads as usual. */
    if (os_asm_file_nth_copy_read_by_offset == nullptr || !is_asm(h))
        return os_file_read_by_offset_low(ctx, h, offset, buf, len);
    if (global_os_var.asm_conn == nullptr || (buf == nullptr && len > 0))
        return 0;
    AsmErr e;
    int32_t rc = os_asm_file_nth_copy_read_by_offset(ctx, global_os_var.asm_conn, h, copy, offset, buf, len,
                                                     e.text, &e.code);
    if (rc >= 0)
        return 1;
    asm_failed(rc, e, true, "os_file_nth_copy_read_by_offset error!", 0,
               "os_file_nth_copy_read_by_offset error! handle: 0x%x, copy: %d, ", (unsigned)h, (int)copy);
    return 0;
}

// Reads and reports the byte count through out_count, which may be null. After an ASM or DFS
// success the count is len. For a local file the result is 1 even when the read failed or came up
// short, so the count has to be checked.
int32_t os_file_read_by_offset_normal_low(os_file_handle h, uint64_t offset, void* buf, uint32_t len,
                                          uint32_t* out_count)
{
    // Stands in for a null out_count, so that the branches below can store the count without
    // testing the pointer.
    uint32_t dummy = 0;
    if (out_count == nullptr)
        out_count = &dummy;
    *out_count = 0;
    if (buf == nullptr && len > 0)
        return 0;
    if (is_asm(h)) {
        if (global_os_var.asm_conn == nullptr || os_asm_file_read_by_offset_normal == nullptr)
            return 0;
        AsmErr e;
        int32_t rc =
            os_asm_file_read_by_offset_normal(global_os_var.asm_conn, h, offset, buf, len, e.text, &e.code);
        if (rc < 0) {
            // The 1 makes a lost connection halt with the ASM error code; the other ASM reads pass
            // 0 and halt with code 0.
            asm_failed(rc, e, true, "os_file_read_by_offset_normal->os_asm_file_read_by_offset error!", 1,
                       "os_file_read_by_offset_normal->os_asm_file_read_by_offset error! handle: 0x%x, "
                       "offset: %lld, ",
                       (unsigned)h, (long long)offset);
            return 0;
        }
        *out_count = len;
        return 1;
    }
    if (is_dfs(h)) {
        if (os_dfs_conn_is_null() || os_dfs_file_read_by_offset_normal == nullptr)
            return 0;
        int32_t rc = os_dfs_file_read_by_offset_normal(global_os_var.dfs_conn, h, offset, buf, len, -1);
        if (rc < 0) {
            elog_report_ex(ELOG_ERROR,
                           "os_file_read_by_offset_normal->os_dfs_file_read_by_offset error! handle: 0x%x, "
                           "offset: %lld, [CODE: %d]",
                           (unsigned)h, (long long)offset, rc);
            zv_sys_halt(
                "os_file_read_by_offset_normal->os_dfs_file_read_by_offset error! code=-6007, zv_sys_halt!!!",
                rc);
        }
        *out_count = len;
        return 1;
    }
    if (!is_local(h))
        return 0;
    /* Local files report 1 whatever the count; the callers compare it with the length. */
    int64_t r = os_pread(h, buf, len, offset);
    *out_count = r > 0 ? (uint32_t)r : 0;
    return 1;
}

int32_t os_file_read_by_offset_normal_ex(os_file_handle h, uint64_t offset, void* buf, uint32_t len,
                                         uint32_t* out_count)
{
    return os_file_read_by_offset_normal_low(h, offset, buf, len, out_count);
}

int32_t os_file_read_by_offset_normal(os_file_handle h, uint64_t offset, void* buf, uint32_t len)
{
    uint32_t count = 0;
    // Cleared so that the code logged after a short read is not one left over from an earlier
    // call.
    errno = 0;
    if (!os_file_read_by_offset_normal_low(h, offset, buf, len, &count))
        return 0;
    // A short count is a failure here. Example: in a file of 10000 bytes, reading 8192 bytes at
    // offset 8192 gives a count of 1808, and the function returns 0.
    if (count != len) {
        int err = errno;
        elog_report_ex(ELOG_ERROR, "os_file_read_by_offset_normal error! handle: %d, code: %d, offset: %lld",
                       h, err, (long long)offset);
        perror("read error in os_file_read_by_offset_normal!");
        return 0;
    }
    return 1;
}

/* ---------------------------------------------------------------- writing by offset */

int32_t os_file_write_by_offset_low(void* ctx, os_file_handle h, uint64_t offset, const void* buf,
                                    uint32_t len, int32_t log_flag)
{
    // The formats must match what write_by_offset passes: the handle alone for the ASM head,
    // handle, offset and code for the DFS halt, and six values for the local line. The final 0
    // lets a full disk go through the retries.
    static const WriteRoad road = {
        false,
        "os_file_write_by_offset->os_asm_file_write_by_offset error!",
        "os_file_write_by_offset->os_asm_file_write_by_offset error! handle: 0x%x, ",
        "os_file_write_by_offset->os_dfs_file_write_by_offset error! handle: 0x%x, offset: %lld, [CODE: %d]",
        "os_file_write_by_offset [pwrite] error! handle: %d, offset: %lld, bytes_to_write: %d, "
        "bytes_writen:%d, "
        "code: %d, desc: %s",
        "write error in os_file_write_by_offset!",
        0,
    };
    // Only the value 1 turns logging on; any other flag writes silently, though the halts stay
    // active.
    return write_by_offset(road, ctx, h, offset, buf, len, log_flag == 1);
}

int32_t os_file_write_by_offset(os_file_handle h, uint64_t offset, const void* buf, uint32_t len)
{
    return os_file_write_by_offset_low(nullptr, h, offset, buf, len, 1);
}

// Returns 0 on success and an error code on failure, the reverse of the 1 and 0 of the other
// writers. A lost ASM connection or a failed DFS write comes back as its code, and the caller
// decides what to do.
int32_t os_file_write_by_offset_low_no_halt(os_file_handle h, uint64_t offset, const void* buf, uint32_t len,
                                            int32_t log_flag, int32_t dfs_arg)
{
    if (buf == nullptr && len > 0)
        return EINVAL;
    if (is_asm(h)) {
        // The same code reports a missing connection or entry for ASM and, further down, for DFS.
        if (global_os_var.asm_conn == nullptr || os_asm_file_write_by_offset == nullptr)
            return OS_ASM_ERR_NOT_INIT;
        AsmErr e;
        int32_t rc = os_asm_file_write_by_offset(nullptr, global_os_var.asm_conn, h, offset, buf, len, e.text,
                                                 &e.code);
        if (rc >= 0)
            return 0;
        return asm_failed(rc, e, log_flag == 1, nullptr, 0,
                          "os_file_write_by_offset->os_asm_file_write_by_offset error! handle: 0x%x, ",
                          (unsigned)h);
    }
    if (is_dfs(h)) {
        if (os_dfs_conn_is_null() || os_dfs_file_write_by_offset == nullptr)
            return OS_ASM_ERR_NOT_INIT;
        // dfs_arg fills the last parameter of the entry, where write_by_offset passes a fixed 1.
        int32_t rc = os_dfs_file_write_by_offset(global_os_var.dfs_conn, h, offset, len, buf, dfs_arg);
        return rc >= 0 ? 0 : rc;
    }
    if (!is_local(h))
        return EBADF;
    // One pwrite through the test hook, without the retries, sleeps and continuation of os_pwrite,
    // so a failure comes back at once.
    long r = sys_pwrite(h, buf, len, (long long)offset);
    if (r >= 0 && (unsigned long)r == len)
        return 0;
    // A short write sets no errno: 4096 of 8192 bytes written becomes EIO. A failed call that left
    // errno at 0 also becomes EIO, because 0 would tell the caller that the write succeeded.
    int err = r < 0 && errno != 0 ? errno : EIO;
    if (log_flag == 1) {
        elog_report_ex(
            ELOG_ERROR,
            "os_file_write_by_offset [pwrite] error! handle: %d, offset: %lld, bytes_to_write: %d, "
            "bytes_writen:%d, code: %d, desc: %s",
            h, (long long)offset, (int)len, (int)r, err, utl_strerror(err));
        errno = err;
        perror("write error in os_file_write_by_offset!");
    }
    return err;
}

int32_t os_file_write_by_offset_no_halt(os_file_handle h, uint64_t offset, const void* buf, uint32_t len,
                                        int32_t dfs_arg)
{
    return os_file_write_by_offset_low_no_halt(h, offset, buf, len, 1, dfs_arg);
}

int32_t os_file_write_by_offset_normal(os_file_handle h, uint64_t offset, const void* buf, uint32_t len)
{
    /* The full-disk flag makes a full disk fail at once. */
    static const WriteRoad road = {
        true,
        "os_file_write_by_offset_normal->os_asm_file_write_by_offset error!",
        "os_file_write_by_offset_normal->os_asm_file_write_by_offset error! handle: 0x%x, offset: %lld, ",
        "os_file_write_by_offset_normal->os_dfs_file_write_by_offset error! handle: 0x%x, offset: %lld, "
        "[CODE: %d]",
        "os_file_write_by_offset_normal [pwrite] error! handle: %d, offset: %lld, bytes_to_write: %d, "
        "bytes_written: %d, code: %d, desc: %s",
        "write error in os_file_write_by_offset_normal!",
        1,
    };
    return write_by_offset(road, nullptr, h, offset, buf, len, true);
}

/* ---------------------------------------------------------------- one read() / write() */

int32_t os_file_read_normal(os_file_handle h, void* buf, uint32_t size, uint32_t* out_count)
{
    // Cleared before any check, so the caller finds 0 on each failure path.
    if (out_count != nullptr)
        *out_count = 0;
    // ASM and DFS handles are refused, since read() needs a real descriptor.
    if (!is_local(h) || (buf == nullptr && size > 0))
        return 0;
    // Reads at the descriptor's current position and moves it, unlike the reads by offset. At the
    // end of the file the result is still 1, with a count of 0.
    ssize_t r = read(h, buf, size);
    if (r < 0) {
        int err = errno;
        elog_report_ex(ELOG_ERROR, "os_file_read_normal error! handle: %d, code: %d, desc: %s", h, err,
                       utl_strerror(err));
        return 0;
    }
    if (out_count != nullptr)
        *out_count = (uint32_t)r;
    return 1;
}

// Makes one write() at the descriptor's current position. Result 1 means only that the call did
// not fail: after a short write it is also 1, and just out_count shows the difference.
int32_t os_file_write_normal(os_file_handle h, const void* buf, uint32_t len, uint32_t* out_count)
{
    if (out_count != nullptr)
        *out_count = 0;
    if (!is_local(h) || (buf == nullptr && len > 0))
        return 0;
    ssize_t r = write(h, buf, len);
    if (r < 0) {
        int err = errno;
        elog_report_ex(ELOG_ERROR, "os_file_write_normal error! handle: %d, code: %d, desc: %s", h, err,
                       utl_strerror(err));
        return 0;
    }
    if (out_count != nullptr)
        *out_count = (uint32_t)r;
    return 1;
}

/* ---------------------------------------------------------------- flushing */

int32_t os_file_flush(os_file_handle h)
{
    // Tested first because the invalid handle belongs to no storage class and would otherwise
    // reach fdatasync.
    if (h == OS_FILE_INVALID_HANDLE)
        return 0;
    if (is_asm(h)) {
        // With direct I/O on an ASM version above OS_ASM_VER3_BASE no flush is sent, and the
        // result is 1 even without a connection.
        if (global_os_var.use_direct_io != 0 && os_asm_sys_version > OS_ASM_VER3_BASE)
            return 1;
        if (global_os_var.asm_conn == nullptr || os_asm_file_flush == nullptr)
            return 0;
        char text[OS_ASM_ERR_TEXT_LEN] = {0};
        int32_t code = 0;
        return os_asm_file_flush(global_os_var.asm_conn, h, text, &code);
    }
    if (is_dfs(h))
        return 1;
    int rc = rvi::os::g_fdatasync != nullptr ? rvi::os::g_fdatasync(h) : fdatasync(h);
    if (rc == 0)
        return 1;
    // Saved at once, because the type query and the logging below may change errno.
    int err = errno;
    // A raw device on which fdatasync fails counts as flushed. EBADF is ruled out first, as a bad
    // descriptor has no file type to ask for.
    if (err != EBADF && os_file_type_via_id(h) == OS_FILE_TYPE_RAW)
        return 1;
    elog_report_ex(ELOG_ERROR, "os_file_flush error! handle: %d, ret: %d, code: %d, desc: %s", h, rc, err,
                   utl_strerror(err));
    aq_fprintf_inner(stderr, "os_file_flush error! handle: %d, ret: %d, code: %d, desc: %s\n", h, rc, err,
                     utl_strerror(err));
    return 0;
}

/* ---------------------------------------------------------------- byte-range locks */

namespace {

/* Record lock on a local descriptor; ASM and DFS handles have no local lock (result 1). */
int32_t range_lock(const char* func, os_file_handle h, uint64_t offset, uint32_t len, short type, int cmd)
{
    if (!is_local(h))
        return 1;
    struct flock fl;
    memset(&fl, 0, sizeof fl);
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = (off_t)offset;
    // For fcntl a length of 0 means up to the end of the file, however far it grows, so len 0
    // covers everything from offset on.
    fl.l_len = (off_t)len;
    int rc;
    // A signal can interrupt the wait of F_SETLKW; the request is then simply made again.
    do {
        rc = fcntl(h, cmd, &fl);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) {
        if (global_os_var.file_trace == 1)
            elog_report_ex(ELOG_INFO, "%s handle : %d offset : %lld len: %d",
                           type == F_UNLCK ? "os_file_unlock_file" : func, h, (long long)offset, (int)len);
        return 1;
    }
    int err = errno;
    // A failed unlock leaves the descriptor open, in contrast to a failed lock below.
    if (type == F_UNLCK) {
        elog_report_ex(ELOG_ERROR,
                       "os_file_unlock_file error! desc: %s, code: %d, handle: %d, offset: %lld, len: %d",
                       utl_strerror(err), err, h, (long long)offset, (int)len);
        return 0;
    }
    elog_report_ex(ELOG_ERROR, "%s error! desc: %s, code: %d, handle: %d, offset: %lld, len: %d", func,
                   utl_strerror(err), err, h, (long long)offset, (int)len);
    /* A failed lock gives the descriptor up: callers must not close it again. */
    close(h);
    return 0;
}

} // namespace

// Waits for an exclusive lock. fcntl locks belong to the process: they do not keep its own threads
// apart, and closing any descriptor of the same file drops them.
int32_t os_file_lock_file(os_file_handle h, uint64_t offset, uint32_t len)
{
    return range_lock("os_file_lock_file", h, offset, len, F_WRLCK, F_SETLKW);
}

// Several processes can hold the shared lock on a range together, while an exclusive one has to
// wait. F_RDLCK needs a descriptor open for reading; otherwise the lock fails and the descriptor
// is closed.
int32_t os_file_lock_file_share(os_file_handle h, uint64_t offset, uint32_t len)
{
    return range_lock("os_file_lock_file_share", h, offset, len, F_RDLCK, F_SETLKW);
}

// F_SETLK is enough, because releasing a range never has to wait.
int32_t os_file_unlock_file(os_file_handle h, uint64_t offset, uint32_t len)
{
    return range_lock("os_file_unlock_file", h, offset, len, F_UNLCK, F_SETLK);
}

// Does the same as os_file_unlock_file: fcntl releases a range whichever kind of lock is held on
// it.
int32_t os_file_unlock_file_share(os_file_handle h, uint64_t offset, uint32_t len)
{
    return range_lock("os_file_unlock_file", h, offset, len, F_UNLCK, F_SETLK);
}

/* ---------------------------------------------------------------- sizes */

/* Page count of a raw device's header page, at bytes 140-143. */
#define OS_RAW_HDR_PAGES_OFF 140

// Finds the size by storage class. 0 stands for a failure as well as for an empty file, so callers
// cannot tell the two apart. page_size matters only for raw devices.
uint64_t os_file_size_in_bytes_low(os_file_handle h, uint32_t page_size)
{
    if (is_asm(h)) {
        if (global_os_var.asm_conn == nullptr || os_asm_file_get_info == nullptr)
            return 0;
        alignas(8) unsigned char rec[OS_ASM_FINFO_LEN];
        memset(rec, 0, sizeof rec);
        char text[OS_ASM_ERR_TEXT_LEN] = {0};
        int32_t code = 0;
        int32_t rc = os_asm_file_get_info(global_os_var.asm_conn, h, rec, text, &code);
        if (rc < 0) {
            int32_t err = asm_code(rc, code);
            elog_report_ex(ELOG_ERROR,
                           "os_file_size_in_bytes->os_asm_file_get_info error,handle: 0x%x, [CODE:%d] %.511s",
                           (unsigned)h, err, text);
            if (asm_conn_lost(err))
                zv_sys_halt("os_file_size_in_bytes->os_asm_file_get_info error!", 0);
            return 0;
        }
        uint64_t size = 0;
        // The place of the size in the record depends on the ASM version. Copying the bytes out
        // avoids any demand on the alignment of that offset.
        memcpy(&size,
               rec + (os_asm_sys_version > OS_ASM_VER3_BASE ? OS_ASM3_FINFO_SIZE_OFF : OS_ASM_FINFO_SIZE_OFF),
               sizeof size);
        return size;
    }
    if (is_dfs(h)) {
        if (os_dfs_conn_is_null() || os_dfs_file_get_info == nullptr)
            return 0;
        alignas(8) unsigned char rec[OS_DFS_FINFO_LEN];
        memset(rec, 0, sizeof rec);
        int32_t rc = os_dfs_file_get_info(global_os_var.dfs_conn, h, rec);
        if (rc < 0) {
            elog_report_ex(ELOG_ERROR,
                           "os_file_size_in_bytes->os_dfs_file_get_info error,handle: 0x%x, [CODE:%d]",
                           (unsigned)h, rc);
            zv_sys_halt("os_file_size_in_bytes->os_dfs_file_get_info error! code=-6007, zv_sys_halt!!!", rc);
        }
        uint64_t size = 0;
        memcpy(&size, rec + OS_DFS_FINFO_SIZE_OFF, sizeof size);
        return size;
    }
    if (!is_local(h))
        return 0;
    struct stat st;
    if (fstat(h, &st) != 0)
        return 0;
    uint32_t mode = 0;
    uint64_t rdev = 0;
    // If storage_stat fails, the handle is treated as an ordinary file and the size from fstat is
    // used.
    if (storage_stat(nullptr, h, &mode, &rdev) == 0 && os_file_is_raw_mode(mode, rdev)) {
        /* A raw device carries its size in the header page. */
        if (page_size < OS_RAW_HDR_PAGES_OFF + 4 || page_size % 512 != 0)
            return 0;
        // Direct I/O needs an aligned buffer and a length in whole sectors, hence the 4096
        // alignment and the multiple of 512 required above. The lower bound of 144 keeps bytes
        // 140-143 inside the page.
        void* page = nullptr;
        if (posix_memalign(&page, 4096, page_size) != 0)
            return 0;
        // Stays 0 when the header page cannot be read.
        uint64_t size = 0;
        if (os_file_read_by_offset(h, 0, page, page_size)) {
            uint32_t n_pages = 0;
            memcpy(&n_pages, static_cast<unsigned char*>(page) + OS_RAW_HDR_PAGES_OFF, sizeof n_pages);
            // Widened before multiplying: 8192 * 1048576 pages is 8 GiB, which would wrap to 0 in
            // 32 bits.
            size = (uint64_t)page_size * n_pages;
        }
        free(page);
        return size;
    }
    return st.st_size > 0 ? (uint64_t)st.st_size : 0;
}

uint64_t os_file_size_in_bytes(os_file_handle h)
{
    // A page size that is zero or negative goes down as 0. A raw device then reports size 0, while
    // the other storage classes do not use the value.
    int32_t ps = global_os_var.page_size;
    return os_file_size_in_bytes_low(h, ps > 0 ? (uint32_t)ps : 0);
}

} // extern "C"
