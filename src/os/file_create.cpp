/* Creating, sizing, clearing, truncating and deleting files (local, raw, ASM and DFS). */
#include "os/file_create.h"

#include "errlog/elog.h"
#include "errlog/halt.h"
#include "os/file.h"
#include "os/os_var.h"
#include "util/aq_print.h"
#include "util/env.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace rvi::os {
namespace {

/* Back-end entries as this layer calls them (the registration stores them untyped). */
using AsmCreateFn = int32_t (*)(void* conn, int32_t one, const char* path, uint64_t size, os_file_handle* out,
                                int32_t init, uint16_t b, uint8_t a, char* text, int32_t* code);
using AsmExtendFn = int32_t (*)(void* conn, os_file_handle h, uint64_t offset, uint64_t len, int32_t init,
                                char* text, int32_t* code);
using AsmDataInitFn = int32_t (*)(void* conn, os_file_handle h, uint64_t offset, uint64_t len, char* text,
                                  int32_t* code);
using AsmTruncFn = int32_t (*)(void* conn, os_file_handle h, uint64_t len, int32_t* out_word, char* text,
                               int32_t* code);
using AsmDeleteFn = int32_t (*)(void* conn, const char* path, char* text, int32_t* code);
using DfsCreateFn = int32_t (*)(void* conn, const char* path, int32_t zero, uint16_t opt, int32_t region,
                                os_file_handle* out);
using DfsExtendFn = int32_t (*)(void* conn, os_file_handle h, uint64_t end);
using DfsTruncFn = int32_t (*)(void* conn, os_file_handle h, uint64_t len);
using DfsDeleteFn = int32_t (*)(void* conn, const char* option, const char* path);
using ParaValueFn = int32_t (*)(int32_t number);

// The top bit is set here, so trunc_common casts f_type to 32 bits before comparing. A
// sign-extended 64-bit value would not match otherwise.
constexpr uint32_t kVxfsMagic = 0xA501FCF5u;
constexpr unsigned long kVxfsSetExt = 0x56584627ul;
// Serves as the alignment of the zero buffers, as the unit of the alignment tests for direct I/O
// and ASM data initialisation, and as the largest write of os_file_extend_fast_ex.
constexpr uint64_t kSector = 512;

// Null in this pointer and the next means that the system call is used. Both are plain globals
// without a lock, so they must be set before other threads create or extend files.
FallocateFn g_fallocate = nullptr;
DevSizeFn g_dev_size = nullptr;

int dev_size(int fd, uint64_t* size)
{
    // Either way 0 means success and *size holds bytes. create_raw looks at the size only after a
    // 0.
    return g_dev_size != nullptr ? g_dev_size(fd, size) : ioctl(fd, BLKGETSIZE64, size);
}

int32_t init_async()
{
    // The hook table is untyped, so the slot is cast back to its signature before the call. With
    // no hook the answer is 0, and since the callers test for exactly 1, ASM is then told not to
    // initialise.
    auto fn = reinterpret_cast<ParaValueFn>(global_os_hook.slot[OS_HOOK_PARA_VALUE]);
    return fn != nullptr ? fn(OS_PARA_QSC_FILE_INIT_ASYNC) : 0;
}

bool asm_ready(os_fun_ptr entry)
{
    // Both parts are needed: the connection is the first argument of the back-end call, and the
    // entry is a pointer that stays null until it is registered.
    return global_os_var.asm_conn != nullptr && entry != nullptr;
}

bool dfs_ready(os_fun_ptr entry)
{
    return !os_dfs_conn_is_null() && entry != nullptr;
}

uint32_t page_size()
{
    // The result is never zero, which write_raw_header and os_file_extend_normal rely on when they
    // divide by it.
    return global_os_var.page_size > 0 ? static_cast<uint32_t>(global_os_var.page_size) : 8192u;
}

/* A zeroed, sector-aligned buffer of len bytes (freed with free). */
void* zero_buffer(size_t len)
{
    void* p = nullptr;
    // Descriptors opened with O_DIRECT may refuse an unaligned buffer, so plain malloc would not
    // do. posix_memalign reports failure through its return value, not through a null pointer.
    if (posix_memalign(&p, kSector, len) != 0)
        return nullptr;
    memset(p, 0, len);
    return p;
}

/* Texts of the two create roads (plain and _ex). */
struct CreateTexts {
    const char* asm_fail;
    const char* dfs_fail;
    const char* raw_info;
    const char* err_line;
    const char* raw_small;
    const char* type_err;
    // The two tables order the arguments differently: kCreate takes path then handle, kCreateEx
    // takes handle then path. create_sized must pass them to match, or the format would read a
    // number as a string pointer.
    const char* trace;
};

const CreateTexts kCreate = {
    "os_file_create_with_init->os_asm_file_create: [path: %s]: [CODE:%d] %s",
    "os_file_create_with_init->os_dfs_file_create: [path: %s]: [CODE:%d]",
    "os_file_create_low file: %s is raw",
    "os_file_create error! desc: %s, code: %d, path: %s",
    "os_file_create_low error! desc: file %s is raw and parameter %lld is bigger than file size %lld",
    "os_file_create type error! path : %s",
    "os_file_create : path: %s, handle: %d",
};

const CreateTexts kCreateEx = {
    "os_file_create_ex->os_asm_file_create: [path: %s]: [CODE:%d] %s",
    "os_file_create_ex->os_asm_file_create: [path: %s]: [CODE:%d]",
    "os_file_create_ex file: %s is raw",
    "os_file_create_ex error! desc: %s, code: %d, path: %s",
    "os_file_create_ex error! desc: file %s is raw and parameter %lld is bigger than file size %lld",
    "os_file_create_ex type error! path : %s",
    "os_file_create_ex : handle : %d path : %s",
};

// The arguments of one sized create, filled by the two _with_copy functions and read by
// create_sized and create_raw. Both fillers start from a value-initialised object, so a field that
// is not set, such as ctx on the plain road, is null.
struct CreateArgs {
    const CreateTexts* t;
    // Selects the extension function and the argument order of the trace line; it has to agree
    // with the table in t.
    bool ex;
    void* ctx;
    const char* path;
    uint64_t size;
    int32_t asm_init;
    // Zero means that global_os_var.file_create_opt is used instead.
    uint16_t dfs_opt;
    int32_t dfs_region;
    // Matters for local regular files; the ASM, DFS and raw roads do not look at it.
    bool direct;
    // Matters for raw devices; the other roads do not look at it.
    bool data_init;
    uint8_t asm_a;
    uint16_t asm_b;
};

/* Writes the one-page header of a raw device: all zero but the page count at bytes 140-143. */
bool write_raw_header(os_file_handle h, uint64_t size)
{
    uint32_t ps = page_size();
    void* page = zero_buffer(ps);
    if (page == nullptr)
        return false;
    // Counts whole pages and drops a remainder. With 8192-byte pages, a size of 1048576 gives 128,
    // stored as the bytes 80 00 00 00 in hexadecimal. Writing byte by byte puts the low byte first
    // on any host.
    uint32_t pages = static_cast<uint32_t>(size / ps);
    uint8_t* b = static_cast<uint8_t*>(page);
    b[OS_RAW_HEADER_PAGES_OFF] = static_cast<uint8_t>(pages);
    b[OS_RAW_HEADER_PAGES_OFF + 1] = static_cast<uint8_t>(pages >> 8);
    b[OS_RAW_HEADER_PAGES_OFF + 2] = static_cast<uint8_t>(pages >> 16);
    b[OS_RAW_HEADER_PAGES_OFF + 3] = static_cast<uint8_t>(pages >> 24);
    bool ok = os_file_write_by_offset(h, 0, page, ps) == 1;
    free(page);
    return ok;
}

os_file_handle create_raw(const CreateArgs& a)
{
    elog_report_ex(ELOG_INFO, a.t->raw_info, a.path);
    // There is no O_CREAT, so the device node must already exist. Creating a file on a raw device
    // means taking over an existing one.
    int fd = open(a.path, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        elog_report_ex(ELOG_ERROR, a.t->err_line, utl_strerror(err), err, a.path);
        return OS_FILE_INVALID_HANDLE;
    }
    uint64_t size = 0;
    // A device is refused when its size is known and too small: a request for 10 MB on an 8 MB
    // device fails here before anything is written. If the size query fails, the check is passed
    // over.
    if (dev_size(fd, &size) == 0 && size < a.size) {
        close(fd);
        char line[1024];
        snprintf(line, sizeof line, a.t->raw_small, a.path, (long long)a.size, (long long)size);
        aq_fprintf_inner(stderr, "%s\n", line);
        elog_report_ex(ELOG_ERROR, "%s", line);
        return OS_FILE_INVALID_HANDLE;
    }
    if (a.data_init && os_file_data_init(fd, 0, a.size) != 1) {
        close(fd);
        return OS_FILE_INVALID_HANDLE;
    }
    // This overwrites the first page of the device, so it follows the size check and the data
    // initialisation. Run earlier, it would destroy the old header of a device that is then
    // refused, and the initialisation could wipe the new one.
    if (!write_raw_header(fd, a.size)) {
        close(fd);
        return OS_FILE_INVALID_HANDLE;
    }
    return fd;
}

// Common road of the sized creates. The path decides the back end, tested in the order ASM, DFS,
// raw device, local file. DFS and local files are created empty, extended to the size and flushed;
// if the extension fails, they are closed and deleted again. Each failure returns
// OS_FILE_INVALID_HANDLE, and a returned valid handle belongs to the caller.
os_file_handle create_sized(const CreateArgs& a)
{
    if (a.path == nullptr || a.path[0] == '\0')
        return OS_FILE_INVALID_HANDLE;
    os_file_handle h = OS_FILE_INVALID_HANDLE;
    if (os_file_path_is_asm(a.path)) {
        if (!asm_ready(os_asm_file_create))
            return OS_FILE_INVALID_HANDLE;
        char text[OS_ASM_ERR_TEXT_LEN] = {0};
        int32_t code = 0;
        // ASM takes the full size in the create call itself, so no extension follows on this road.
        int32_t rc = reinterpret_cast<AsmCreateFn>(os_asm_file_create)(
            global_os_var.asm_conn, 1, a.path, a.size, &h, a.asm_init, a.asm_b, a.asm_a, text, &code);
        if (rc < 0) {
            elog_report_ex(ELOG_ERROR, a.t->asm_fail, a.path, code, text);
            return OS_FILE_INVALID_HANDLE;
        }
        return h;
    }
    if (os_file_path_is_dfs(a.path)) {
        if (!dfs_ready(os_dfs_file_create))
            return OS_FILE_INVALID_HANDLE;
        // Zero cannot be handed to the back end as an explicit option here, because it is replaced
        // by the global default. os_file_create_normal_with_copy passes its option on unchanged.
        uint16_t opt = a.dfs_opt != 0 ? a.dfs_opt : global_os_var.file_create_opt;
        // The back end gets the path without its first character. The empty create and
        // os_file_delete strip it in the same way, which they must for a name to mean the same
        // file in each call.
        int32_t rc = reinterpret_cast<DfsCreateFn>(os_dfs_file_create)(global_os_var.dfs_conn, a.path + 1, 0,
                                                                       opt, a.dfs_region, &h);
        if (rc < 0) {
            elog_report_ex(ELOG_ERROR, a.t->dfs_fail, a.path, rc);
            return OS_FILE_INVALID_HANDLE;
        }
        if (a.size == 0)
            return h;
        int32_t ok = a.ex ? os_file_extend(a.ctx, h, 0, a.size, 0, 0, 0) : os_file_extend_fast(h, 0, a.size);
        if (ok != 1) {
            /* No half-sized file is left behind. */
            os_file_close(h);
            os_file_delete(a.path);
            return OS_FILE_INVALID_HANDLE;
        }
        os_file_flush(h);
        return h;
    }
    // This test has to come before the open below, where O_EXCL would reject the device node
    // because it already exists.
    if (os_file_type_via_path(a.path) == OS_FILE_TYPE_RAW)
        return create_raw(a);

    // O_EXCL turns an existing file into an error instead of opening it. That is also why the
    // delete after a failed extension is acceptable: the file was made by this call and holds no
    // earlier data.
    int oflags = O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC;
    if (a.direct)
        oflags |= O_DIRECT | O_SYNC;
    int fd = open(a.path, oflags, 0664);
    if (fd < 0) {
        // errno is copied first, since formatting and logging may change it. A permission error is
        // shown on stderr as well as in the log; other errors go to the log alone.
        int err = errno;
        char line[1024];
        snprintf(line, sizeof line, a.t->err_line, utl_strerror(err), err, a.path);
        if (err == EACCES)
            aq_fprintf_inner(stderr, "%s\n", line);
        elog_report_ex(ELOG_ERROR, "%s", line);
        return OS_FILE_INVALID_HANDLE;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        elog_report_ex(ELOG_ERROR, a.t->type_err, a.path);
        close(fd);
        return OS_FILE_INVALID_HANDLE;
    }
    if (global_os_var.file_trace == 1) {
        if (a.ex)
            elog_report_ex(ELOG_INFO, a.t->trace, fd, a.path);
        else
            elog_report_ex(ELOG_INFO, a.t->trace, a.path, fd);
    }
    // An empty file is complete at this point and needs neither extension nor flush.
    if (a.size == 0)
        return fd;
    int32_t ok = a.ex ? os_file_extend(a.ctx, fd, 0, a.size, 0, 0, 0) : os_file_extend_fast(fd, 0, a.size);
    if (ok == 1) {
        os_file_flush(fd);
        return fd;
    }
    // The local file gets the same clean-up as a DFS file: the handle is closed first, then the
    // partly extended file is removed, so that a retry does not fail on O_EXCL.
    os_file_close(fd);
    os_file_delete(a.path);
    return OS_FILE_INVALID_HANDLE;
}

/* Writes the zero block of the extension fallback: min(length, 8192) bytes ending at
 * offset + length, so that nothing before offset is touched.  A descriptor opened for direct
 * I/O drops O_DIRECT for a range that is not sector-aligned. */
bool write_zero_tail(int fd, uint64_t offset, uint64_t length)
{
    uint64_t n = length < OS_FILE_EXTEND_BLOCK ? length : OS_FILE_EXTEND_BLOCK;
    // With offset 0 and length 20000, n is 8192 and the write starts at 11808; the bytes before it
    // are not written and read as zero where they lie past the old end. With length 100, n is 100
    // and the write starts at offset. os_file_extend_fast has already ruled out a zero length and
    // a sum that wraps.
    uint64_t at = offset + length - n;
    void* block = zero_buffer(OS_FILE_EXTEND_BLOCK);
    if (block == nullptr)
        return false;
    int fl = fcntl(fd, F_GETFL);
    // In the example above, 11808 is 32 bytes past a multiple of 512, so O_DIRECT would be
    // dropped. If the flags could not be read, they are left alone.
    bool drop_direct = fl != -1 && (fl & O_DIRECT) != 0 && (at % kSector != 0 || n % kSector != 0);
    if (drop_direct)
        fcntl(fd, F_SETFL, fl & ~O_DIRECT);
    int64_t w = os_pwrite(fd, block, static_cast<uint32_t>(n), at, 0);
    // Saved because fcntl and free may change errno, and os_file_extend_fast reads it after a
    // false result.
    int err = errno;
    // The flag belongs to the open file and would stay off for later writes, so it is put back
    // whether or not the write succeeded.
    if (drop_direct)
        fcntl(fd, F_SETFL, fl);
    free(block);
    errno = err;
    // A short write counts as failure, because the file would then end before offset + length.
    return w == static_cast<int64_t>(n);
}

// Common road of the two truncate functions, chosen by the type of the handle. It returns 1 on
// success and 0 on failure. The flag normal selects the message texts and ends the work after the
// flush, without the file-system step at the bottom.
int32_t trunc_common(os_file_handle h, uint64_t length, bool normal)
{
    const char* fn = normal ? "os_file_trunc_normal" : "os_file_trunc";
    if (h == OS_FILE_INVALID_HANDLE)
        return 0;
    os_file_type type = os_file_type_via_id(h);
    if (type == OS_FILE_TYPE_ASM) {
        if (!asm_ready(os_asm_file_trunc))
            return 0;
        char text[OS_ASM_ERR_TEXT_LEN] = {0};
        int32_t code = 0;
        int32_t word = 0;
        int32_t rc = reinterpret_cast<AsmTruncFn>(os_asm_file_trunc)(global_os_var.asm_conn, h, length, &word,
                                                                     text, &code);
        if (rc < 0) {
            elog_report_ex(ELOG_ERROR, "%s->os_asm_file_trunc error.handle: 0x%x, [CODE:%d] %s", fn,
                           (unsigned)h, code, text);
            // These two codes mean that the ASM connection itself has failed, so they go to
            // zv_sys_halt. Other errors are reported and returned as 0.
            if (code == OS_ASM_ERR_CONN_EXCEPTION || code == OS_ASM_ERR_CONN_LOST)
                zv_sys_halt(normal ? "os_file_trunc_normal->os_asm_file_trunc error!"
                                   : "os_file_trunc->os_asm_file_trunc error!",
                            0);
            return 0;
        }
        return 1;
    }
    if (type == OS_FILE_TYPE_DFS) {
        if (!dfs_ready(os_dfs_file_trunc))
            return 0;
        int32_t rc = reinterpret_cast<DfsTruncFn>(os_dfs_file_trunc)(global_os_var.dfs_conn, h, length);
        // Each negative DFS code goes to halt_formatted, whereas the ASM road halts for two
        // connection codes only.
        if (rc < 0)
            halt_formatted(rc, "%s->os_dfs_file_trunc error.handle: 0x%x, [CODE:%d]", fn, (unsigned)h, rc);
        return 1;
    }
    // A raw device has a fixed size and cannot be cut, so the request is refused.
    // os_file_extend_fast, in contrast, answers 1 for such a handle.
    if (type == OS_FILE_TYPE_RAW)
        return 0;
    // The part to be cut off is overwritten before ftruncate, because afterwards it can no longer
    // be reached through the file. Cutting 16384 bytes to 8192 clears bytes 8192 to 16383. If the
    // new length is not below the old one, there is nothing to clear.
    if (global_os_var.zero_fill == 1) {
        struct stat st;
        if (fstat(h, &st) == 0 && length < static_cast<uint64_t>(st.st_size))
            os_file_clear(h, length, static_cast<uint64_t>(st.st_size));
    }
    if (ftruncate(h, static_cast<off_t>(length)) != 0) {
        int err = errno;
        if (normal)
            elog_report_ex(
                ELOG_ERROR,
                "os_file_trunc_normal [ftruncate] error! handle: %d, length: %lld, code: %d, desc: %s", h,
                (long long)length, err, utl_strerror(err));
        else
            elog_report_ex(ELOG_ERROR,
                           "os_file_trunc [ftruncate] error! handle: %d, offset: %lld, code: %d, desc: %s", h,
                           (long long)length, err, utl_strerror(err));
        // perror prints the text for the current errno, which the logging above may have changed.
        errno = err;
        perror(normal ? "lseek error in os_file_trunc_normal" : "lseek error in os_file_trunc");
        return 0;
    }
    os_file_flush(h);
    if (normal)
        return 1;
    struct statfs sf;
    // The file has already been cut here, so a failure from this point on is logged as a warning
    // and the result stays 1.
    if (fstatfs(h, &sf) != 0) {
        int err = errno;
        elog_report_ex(ELOG_WARNING, "os_file_trunc [fstatfs] error! handle: %d, code: %d, desc: %s", h, err,
                       utl_strerror(err));
        return 1;
    }
    if (static_cast<uint32_t>(sf.f_type) == kVxfsMagic) {
        /* Gives back space reserved beyond the new end: extent size, reservation and flags all 0. */
        uint64_t ext[3] = {0, 0, 0};
        if (ioctl(h, kVxfsSetExt, ext) != 0) {
            int err = errno;
            elog_report_ex(ELOG_WARNING, "os_file_trunc [vx_ioctl] error! handle: %d, code: %d, desc: %s", h,
                           err, utl_strerror(err));
        }
    }
    return 1;
}

} // namespace

// Null brings posix_fallocate back. A replacement must return 0 or an error number as
// posix_fallocate does, since os_file_zv_fallocate takes the code from the return value and not
// from errno.
void set_fallocate_for_test(FallocateFn fn)
{
    g_fallocate = fn;
}

// Null brings the ioctl back. A replacement must return 0 on success and store the size in bytes.
void set_dev_size_for_test(DevSizeFn fn)
{
    g_dev_size = fn;
}

} // namespace rvi::os

using namespace rvi::os;

extern "C" {

/* ---------------------------------------------------------------- empty files */

os_file_handle os_file_create_normal_with_copy(const char* path, uint16_t dfs_opt, uint8_t asm_a,
                                               uint16_t asm_b)
{
    // Creates an empty file and returns its handle, or OS_FILE_INVALID_HANDLE. There is no
    // raw-device road here: an existing device node reaches the exclusive open below and fails
    // like any other existing path.
    if (path == nullptr || path[0] == '\0')
        return OS_FILE_INVALID_HANDLE;
    os_file_handle h = OS_FILE_INVALID_HANDLE;
    if (os_file_path_is_asm(path)) {
        if (!asm_ready(os_asm_file_create))
            return OS_FILE_INVALID_HANDLE;
        char text[OS_ASM_ERR_TEXT_LEN] = {0};
        int32_t code = 0;
        // The size is 0 and the init argument a fixed 1, whereas the sized creates work it out
        // from init_async().
        int32_t rc = reinterpret_cast<AsmCreateFn>(os_asm_file_create)(global_os_var.asm_conn, 1, path, 0, &h,
                                                                       1, asm_b, asm_a, text, &code);
        if (rc < 0) {
            elog_report_ex(ELOG_ERROR, "os_file_create_normal->os_asm_file_create: [path: %s]: [CODE:%d] %s",
                           path, code, text);
            return OS_FILE_INVALID_HANDLE;
        }
        return h;
    }
    if (os_file_path_is_dfs(path)) {
        if (!dfs_ready(os_dfs_file_create))
            return OS_FILE_INVALID_HANDLE;
        int32_t rc = reinterpret_cast<DfsCreateFn>(os_dfs_file_create)(global_os_var.dfs_conn, path + 1, 0,
                                                                       dfs_opt, 0, &h);
        if (rc < 0) {
            elog_report_ex(ELOG_ERROR, "os_file_create_normal->os_dfs_file_create: [path: %s]: [CODE:%d]",
                           path, rc);
            return OS_FILE_INVALID_HANDLE;
        }
        return h;
    }

    int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0664);
    if (fd < 0) {
        int err = errno;
        if (err == EACCES)
            aq_fprintf_inner(stderr, "os_file_create_normal error! desc: %s, code: %d, path: %s\n",
                             utl_strerror(err), err, path);
        elog_report_ex(ELOG_ERROR, "os_file_create_normal error! desc: %s, code: %d, path: %s",
                       utl_strerror(err), err, path);
        return OS_FILE_INVALID_HANDLE;
    }
    // Zeroed because the error text below prints st_mode even when fstat failed and filled nothing
    // in.
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        perror("open error in os_file_create_normal!");
        close(fd);
        elog_report_ex(ELOG_ERROR, "os_file_create_normal error! path: '%s', ISREG(%d)", path,
                       (int)st.st_mode);
        return OS_FILE_INVALID_HANDLE;
    }
    /* A descriptor of a standard stream is held aside and the file opened again. */
    int held[3];
    int n_held = 0;
    // open returns the lowest free number, so a process running with a standard stream closed can
    // get 0, 1 or 2, and later output to that stream would land in the file. If 0 and 2 are free,
    // the first open gives 0, the second 2 and the third a number above 2. Keeping the low ones
    // open is what pushes the next open higher.
    while (fd >= 0 && fd <= 2 && n_held < 3) {
        held[n_held++] = fd;
        elog_report_ex(ELOG_INFO, "os_file_create_normal_with_copy, handle = %d, file_path: %s", fd, path);
        // The file exists by now, so O_CREAT and O_EXCL are left out; with them this open would
        // fail.
        fd = open(path, O_RDWR | O_CLOEXEC);
    }
    if (fd >= 0 && fd <= 2) {
        held[n_held++] = fd;
        fd = OS_FILE_INVALID_HANDLE;
    } else if (fd < 0) {
        int err = errno;
        elog_report_ex(ELOG_ERROR, "os_file_create_normal error! desc: %s, code: %d, path: %s",
                       utl_strerror(err), err, path);
        fd = OS_FILE_INVALID_HANDLE;
    }
    // The held descriptors are closed after the search has ended. Closing one earlier would let
    // the next open receive the same low number again.
    for (int i = 0; i < n_held; i++)
        os_file_close_normal(held[i]);
    if (fd != OS_FILE_INVALID_HANDLE && global_os_var.file_trace == 1)
        elog_report_ex(ELOG_INFO, "os_file_create_normal : handle : 0x%x, path: %s", (unsigned)fd, path);
    return fd;
}

os_file_handle os_file_create_normal(const char* path)
{
    // The global DFS option is read at the time of the call, so a later change affects new files
    // only.
    return os_file_create_normal_with_copy(path, global_os_var.file_create_opt, 1, 0);
}

/* ---------------------------------------------------------------- sized files */

os_file_handle os_file_create_with_copy(const char* path, uint64_t size, uint32_t flags, int32_t init,
                                        uint16_t dfs_opt, int32_t buffered, uint8_t asm_a, uint16_t asm_b)
{
    CreateArgs a{};
    a.t = &kCreate;
    a.ex = false;
    a.path = path;
    a.size = size;
    // ASM is told to initialise only if init_async() gives 1; any non-zero init then becomes 1.
    // Without the hook the value is 0, whatever init says.
    a.asm_init = init_async() == 1 ? (init != 0 ? 1 : 0) : 0;
    a.dfs_opt = dfs_opt;
    a.dfs_region = 0;
    // Direct I/O is asked for by the flag or by the global setting, and a non-zero buffered
    // overrides both.
    a.direct = ((flags & OS_FILE_CREATE_DIRECT) != 0 || global_os_var.use_direct_io == 1) && buffered == 0;
    // Unlike asm_init, this needs init to be exactly 1: an init of 2 can still set asm_init to 1
    // but leaves data_init false.
    a.data_init = init == 1;
    a.asm_a = asm_a;
    a.asm_b = asm_b;
    return create_sized(a);
}

os_file_handle os_file_create_with_init(const char* path, uint64_t size, uint32_t flags, int32_t init)
{
    // The zero DFS option makes create_sized use the global one, and the zero for buffered leaves
    // direct I/O to the flag and the global setting.
    return os_file_create_with_copy(path, size, flags, init, 0, 0, 1, 0);
}

os_file_handle os_file_create(const char* path, uint64_t size, uint32_t flags)
{
    return os_file_create_with_init(path, size, flags, 1);
}

os_file_handle os_file_create_with_copy_ex(void* ctx, const char* path, uint64_t size, int32_t ext1,
                                           int32_t ext2, int32_t ext3, uint16_t dfs_opt, int32_t dfs_region,
                                           uint16_t asm_b, uint8_t asm_a)
{
    CreateArgs a{};
    a.t = &kCreateEx;
    a.ex = true;
    a.ctx = ctx;
    a.path = path;
    a.size = size;
    // This road has no init or flags argument, so ASM initialisation follows init_async() alone,
    // direct I/O follows the global setting alone, and data_init is always on.
    a.asm_init = init_async() == 1 ? 1 : 0;
    a.dfs_opt = dfs_opt;
    a.dfs_region = dfs_region;
    a.direct = global_os_var.use_direct_io == 1;
    a.data_init = true;
    a.asm_a = asm_a;
    a.asm_b = asm_b;
    return create_sized(a);
}

os_file_handle os_file_create_ex(void* ctx, const char* path, uint64_t size, int32_t ext1, int32_t ext2,
                                 int32_t ext3, uint16_t asm_b, uint8_t asm_a)
{
    // The DFS option 0 falls back to the global one in create_sized, while the region is taken
    // from global_os_var here. os_file_create_ex1 lets the caller give both.
    return os_file_create_with_copy_ex(ctx, path, size, ext1, ext2, ext3, 0, global_os_var.region_mode, asm_b,
                                       asm_a);
}

os_file_handle os_file_create_ex1(void* ctx, const char* path, uint64_t size, int32_t ext1, int32_t ext2,
                                  int32_t ext3, uint16_t dfs_opt, int32_t dfs_region, uint16_t asm_b,
                                  uint8_t asm_a)
{
    return os_file_create_with_copy_ex(ctx, path, size, ext1, ext2, ext3, dfs_opt, dfs_region, asm_b, asm_a);
}

/* ---------------------------------------------------------------- extending */

int32_t os_file_extend(void* ctx, os_file_handle h, uint64_t offset, uint64_t length, int32_t a1, int32_t a2,
                       int32_t a3)
{
    // Both create roads therefore end in the same extension code, whichever of the two functions
    // create_sized calls.
    return os_file_extend_fast(h, offset, length);
}

// Reserves space for a range of a local file. It returns 1 on success and 0 on failure, with the
// error number in *out_err if that pointer is given; os_file_extend_fast uses the number to decide
// whether to fall back to writing.
int32_t os_file_zv_fallocate(int32_t fd, uint64_t offset, uint64_t length, int32_t* out_err)
{
    if (out_err != nullptr)
        *out_err = 0;
    int rc = g_fallocate != nullptr
                 ? g_fallocate(fd, static_cast<long long>(offset), static_cast<long long>(length))
                 : posix_fallocate(fd, static_cast<off_t>(offset), static_cast<off_t>(length));
    if (rc == 0)
        return 1;
    if (out_err != nullptr)
        *out_err = rc;
    elog_report_ex(ELOG_ERROR,
                   "os_file_zv_fallocate error! handle: %d, offset: %lld, len: %lld, code: %d, desc: %s", fd,
                   (long long)offset, (long long)length, rc, utl_strerror(rc));
    // posix_fallocate returns its error and does not set errno, so errno is filled in by hand for
    // perror.
    errno = rc;
    perror("posix_fallocate error in os_file_extend!");
    // A failed reservation may already have lengthened the file, so it is cut back to offset.
    // Everything from offset on is lost, which is why offset has to be the old end of the file.
    if (rc == ENOSPC) {
        if (ftruncate(fd, static_cast<off_t>(offset)) != 0) {
            /* The file keeps its length; the failure is reported above. */
        }
        aq_fprintf_inner(stderr, "No space left on device!\n");
    }
    // Set again because perror, ftruncate and the print may have changed it.
    errno = rc;
    return 0;
}

// Makes a file reach offset + length and returns 1 or 0. ASM and DFS files are extended by their
// back end. Local files are extended by os_file_zv_fallocate if fast_extend is 1, and otherwise,
// or where that is not supported, by write_zero_tail.
int32_t os_file_extend_fast(os_file_handle h, uint64_t offset, uint64_t length)
{
    if (h == OS_FILE_INVALID_HANDLE)
        return 0;
    os_file_type type = os_file_type_via_id(h);
    if (type == OS_FILE_TYPE_ASM) {
        if (!asm_ready(os_asm_file_extend))
            return 0;
        char text[OS_ASM_ERR_TEXT_LEN] = {0};
        int32_t code = 0;
        int32_t rc = reinterpret_cast<AsmExtendFn>(os_asm_file_extend)(
            global_os_var.asm_conn, h, offset, length, init_async() == 1 ? 1 : 0, text, &code);
        if (rc < 0) {
            elog_report_ex(ELOG_ERROR, "os_file_extend_fast->os_asm_file_extend len:%d [CODE:%d] %s",
                           (int)length, code, text);
            if (code == OS_ASM_ERR_CONN_EXCEPTION || code == OS_ASM_ERR_CONN_LOST)
                zv_sys_halt("os_file_extend_fast->os_asm_file_extend error!", 0);
            return 0;
        }
        return 1;
    }
    if (type == OS_FILE_TYPE_DFS) {
        if (!dfs_ready(os_dfs_file_extend))
            return 0;
        // DFS takes the new end of the file, not a range: offset 8192 with length 8192 is passed
        // as 16384.
        int32_t rc =
            reinterpret_cast<DfsExtendFn>(os_dfs_file_extend)(global_os_var.dfs_conn, h, offset + length);
        if (rc < 0) {
            elog_report_print(ELOG_ERROR, "os_file_extend_fast->os_dfs_file_extend: [CODE:%d]\n", rc);
            return 0;
        }
        return 1;
    }
    // A device cannot grow, so there is nothing to do and the call succeeds.
    if (type == OS_FILE_TYPE_RAW)
        return 1;
    if (length == 0)
        return 1;
    // The first test must come first, since it makes sure that the sum in the second cannot wrap.
    // The second keeps the new end within a signed 64-bit file offset.
    if (length > UINT64_MAX - offset || offset + length > static_cast<uint64_t>(INT64_MAX))
        return 0;
    int err = 0;
    if (global_os_var.fast_extend == 1) {
        if (os_file_zv_fallocate(h, offset, length, &err) == 1)
            return 1;
    }
    // EINVAL and EOPNOTSUPP are the codes posix_fallocate gives when the file system does not
    // support it, so writing is tried instead. Other errors, such as ENOSPC, go straight to the
    // report. With fast_extend off, err is still 0 here.
    if (global_os_var.fast_extend != 1 || err == EINVAL || err == EOPNOTSUPP) {
        if (write_zero_tail(h, offset, length))
            return 1;
        err = errno;
    }
    elog_report_ex(ELOG_ERROR, "os_file_extend error! handle: %d, offset: %lld, code: %d, desc: %s", h,
                   (long long)offset, err, utl_strerror(err));
    errno = err;
    perror("write error in os_file_extend!");
    return 0;
}

int32_t os_file_extend_fast_ex(os_file_handle h, uint64_t offset, uint64_t length)
{
    // Takes local descriptors only: negative handles, which include ASM ones, and handles with the
    // DFS bit are refused.
    if (h < 0 || (h & OS_FILE_DFS_HANDLE_BIT) != 0)
        return 0;
    uint64_t n = length < kSector ? length : kSector;
    if (n == 0)
        return 1;
    if (length > UINT64_MAX - offset)
        return 0;
    void* block = zero_buffer(kSector);
    if (block == nullptr)
        return 0;
    // Writes just the last bytes of the range, at most 512. Offset 0 with length 8192 writes 512
    // zeros at 7680, and nothing before that is touched.
    int64_t w = os_pwrite(h, block, static_cast<uint32_t>(n), offset + length - n, 0);
    int err = errno;
    free(block);
    if (w == static_cast<int64_t>(n))
        return 1;
    elog_report_ex(ELOG_ERROR, "os_file_extend [pwrite] error! handle: %d, offset: %lld, code: %d, desc: %s",
                   h, (long long)(offset + length), err, utl_strerror(err));
    errno = err;
    perror("write error in os_file_extend!");
    return 0;
}

// Extends a file by writing the whole range with the byte 0xFA, so unlike the fast forms it
// touches each byte. A zero length writes nothing and succeeds; a failed write stops the loop and
// leaves the earlier pieces in place.
int32_t os_file_extend_normal(void* ctx, os_file_handle h, uint64_t offset, uint64_t length,
                              int32_t write_type)
{
    constexpr uint64_t kChunk = 32768;
    if (length > UINT64_MAX - offset)
        return 0;
    uint32_t ps = page_size();
    void* raw = malloc(ps + kChunk);
    if (raw == nullptr)
        return 0;
    // Rounds the address up to a multiple of the page size; the extra ps bytes in the allocation
    // leave room for this. With 8192-byte pages, address 8200 becomes 16384, which skips 8184
    // bytes. raw must be kept, as free needs the original address.
    uint8_t* buf = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(raw) + ps - 1) / ps * ps);
    memset(buf, 0xFA, kChunk);
    // An ASM handle is negative but not the invalid one. Its space is requested first, and the
    // loop below then writes the pattern into it.
    if (h < 0 && h != OS_FILE_INVALID_HANDLE && asm_ready(os_asm_file_extend)) {
        char text[OS_ASM_ERR_TEXT_LEN] = {0};
        int32_t code = 0;
        reinterpret_cast<AsmExtendFn>(os_asm_file_extend)(global_os_var.asm_conn, h, offset, length, 0, text,
                                                          &code);
    }
    uint64_t pos = offset;
    uint64_t end = offset + length;
    while (pos < end) {
        // Pieces end on multiples of 32768, so after the first one the writes start aligned, and
        // none is longer than the buffer. For offset 40000 and length 40000 the pieces are 25536
        // bytes up to 65536 and 14464 bytes up to 80000.
        uint64_t next = (pos / kChunk + 1) * kChunk;
        uint64_t n = (next < end ? next : end) - pos;
        /* Every write type is carried out as one synchronous positioned write. */
        if (os_file_write_by_offset(h, pos, buf, static_cast<uint32_t>(n)) != 1) {
            free(raw);
            return 0;
        }
        pos += n;
    }
    os_file_flush(h);
    free(raw);
    return 1;
}

int32_t os_file_data_init(os_file_handle h, uint64_t offset, uint64_t length)
{
    // The ASM entry is used when the range is sector-aligned, the handle is an ASM one, the
    // connection is local and the ASM version is above OS_ASM_VER3_BASE. In all other cases,
    // including the descriptor from create_raw, the call goes to os_file_data_init_normal, which
    // answers 1 without writing.
    if (offset % kSector == 0 && length % kSector == 0 && h < 0 && h != OS_FILE_INVALID_HANDLE &&
        global_os_var.asm_conn != nullptr && os_asm_con_is_local() && os_asm_sys_version > OS_ASM_VER3_BASE &&
        os_asm_file_data_init != nullptr) {
        char text[OS_ASM_ERR_TEXT_LEN] = {0};
        int32_t code = 0;
        int32_t rc = reinterpret_cast<AsmDataInitFn>(os_asm_file_data_init)(global_os_var.asm_conn, h, offset,
                                                                            length, text, &code);
        if (rc < 0) {
            elog_report_ex(ELOG_WARNING, "os_file_data_init error! handle: 0x%x, [CODE: %d]: %s", (unsigned)h,
                           code, text);
            return 0;
        }
        return 1;
    }
    return os_file_data_init_normal(h, offset, length);
}

int32_t os_file_data_init_normal(os_file_handle h, uint64_t offset, uint64_t length)
{
    return 1;
}

/* ---------------------------------------------------------------- clearing, truncating */

int32_t os_file_clear(os_file_handle h, uint64_t from, uint64_t to)
{
    // Overwrites the bytes from from up to, but not including, to with zeros. An empty range
    // succeeds without a write, and a reversed one is refused before the subtraction below could
    // wrap.
    if (from == to)
        return 1;
    if (to < from)
        return 0;
    void* buf = zero_buffer(OS_FILE_CLEAR_CHUNK);
    if (buf == nullptr)
        return 0;
    int32_t ok = 1;
    for (uint64_t pos = from; pos < to;) {
        // The last piece may be shorter than the chunk, so the file is not lengthened past to. One
        // zero buffer serves all pieces. After a failed write the earlier pieces stay cleared.
        uint64_t n = to - pos < OS_FILE_CLEAR_CHUNK ? to - pos : OS_FILE_CLEAR_CHUNK;
        if (os_file_write_by_offset(h, pos, buf, static_cast<uint32_t>(n)) != 1) {
            ok = 0;
            break;
        }
        pos += n;
    }
    free(buf);
    return ok;
}

int32_t os_file_trunc(void* unused, os_file_handle h, uint64_t length)
{
    // This form also runs the file-system step after the cut, which os_file_trunc_normal leaves
    // out.
    return trunc_common(h, length, false);
}

int32_t os_file_trunc_normal(os_file_handle h, uint64_t length)
{
    return trunc_common(h, length, true);
}

/* ---------------------------------------------------------------- deleting */

int32_t os_file_delete(const char* path)
{
    if (path == nullptr || path[0] == '\0')
        return 0;
    if (os_file_path_is_asm(path)) {
        if (!asm_ready(os_asm_file_delete))
            return 0;
        char text[OS_ASM_ERR_TEXT_LEN] = {0};
        int32_t code = 0;
        int32_t rc =
            reinterpret_cast<AsmDeleteFn>(os_asm_file_delete)(global_os_var.asm_conn, path, text, &code);
        if (rc < 0) {
            elog_report_ex(ELOG_ERROR, "os_file_delete->os_asm_file_delete error.path: %s, [CODE:%d] %s",
                           path, code, text);
            return 0;
        }
        return 1;
    }
    if (os_file_path_is_dfs(path)) {
        if (!dfs_ready(os_dfs_file_delete))
            return 0;
        int32_t rc =
            reinterpret_cast<DfsDeleteFn>(os_dfs_file_delete)(global_os_var.dfs_conn, nullptr, path + 1);
        if (rc < 0) {
            elog_report_ex(ELOG_ERROR, "os_file_delete->os_dfs_file_delete error.path: %s, [CODE:%d]", path,
                           rc);
            return 0;
        }
        return 1;
    }
    struct stat lst;
    // lstat looks at the link itself, where stat would report its target. If lstat fails, the path
    // is treated as not being a link.
    bool is_link = lstat(path, &lst) == 0 && S_ISLNK(lst.st_mode);
    /* Zero-fill clears the file's own data; removing a link leaves its target alone. */
    if (global_os_var.zero_fill == 1 && !is_link) {
        os_file_handle h = os_file_open_normal(path);
        if (h == OS_FILE_INVALID_HANDLE)
            return 0;
        struct stat st;
        // If fstat fails the size is 0, and os_file_clear then succeeds without writing. The same
        // happens for a block device, for which Linux reports a size of 0.
        uint64_t size = fstat(h, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
        // If clearing fails the file is kept, so its name still leads to the data that was not
        // overwritten.
        if (os_file_clear(h, 0, size) != 1) {
            os_file_close(h);
            return 0;
        }
        os_file_close(h);
    }
    // A device node stays in place and the delete counts as done. A link to a device is not caught
    // here, so the link itself is unlinked below.
    if (!is_link && os_file_type_via_path(path) == OS_FILE_TYPE_RAW) {
        elog_report_ex(ELOG_INFO, "os_file_delete file: %s is raw", path);
        return 1;
    }
    // A file that is already gone when unlink runs counts as deleted, so ENOENT is not an error.
    if (unlink(path) != 0 && errno != ENOENT) {
        int err = errno;
        elog_report_ex(ELOG_ERROR, "os_file_delete file error! name: %s, code: %d, desc: %s", path, err,
                       utl_strerror(err));
        errno = err;
        perror(utl_strerror(err));
        return 0;
    }
    // Any non-zero value logs deletes, whereas the creates log for exactly 1.
    if (global_os_var.file_trace != 0)
        elog_report_ex(ELOG_INFO, "os_file_delete file: %s", path);
    return 1;
}

} // extern "C"
