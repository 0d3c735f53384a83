/*
 * Serves file work on three kinds of path: local, DFS (a leading '$' in the copy calls) and ASM (a
 * leading '+'). The DFS and ASM back ends are reached through connections and function pointers in
 * global state, which are tested for null before use. Renames and copies pick a back end from the
 * paths, and the DFS copy then splits by direction into helpers that move data step by step
 * through a heap buffer. The outer calls answer 1 or 0, while the DFS copy helpers answer 0 or an
 * error code. The last part replaces a whole local file through a temporary file and a rename, and
 * offers an exclusive lock on a path's directory.
 */
#include "os/file_util.h"

#include "errlog/elog.h"
#include "os/dir.h"
#include "os/file.h"
#include "os/file_create.h"
#include "os/file_exist.h"
#include "os/os_mem.h"
#include "os/os_var.h"
#include "util/env.h"
#include "util/path.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/fs.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <atomic>


namespace {

/* Entries of the back ends that the registration stores untyped. */
using AsmRenameFn = int32_t (*)(void* conn, const char* from, const char* to, char* text, int32_t* code);
using AsmCopyFn = int32_t (*)(void* conn, const char* src, const char* dst, int32_t fail_if_exists, char* text,
                              int32_t* code);
using AsmDiskInfoFn = int32_t (*)(void* conn, const char* path, uint64_t* total, uint64_t* free_bytes,
                                  char* text, int32_t* code);
using PathValidFn = int32_t (*)(const char* path, int32_t flag);
using DfsRenameFn = int32_t (*)(void* conn, const char* from, const char* to);
using DfsIsExistFn = int32_t (*)(void* conn, const char* path);
using DfsCreateFn = int32_t (*)(void* conn, const char* path, int32_t zero, uint16_t opt, int32_t region,
                                os_file_handle* out);
using DfsTruncFn = int32_t (*)(void* conn, os_file_handle h, uint64_t len);
using DfsDeleteFn = int32_t (*)(void* conn, const char* option, const char* path);
using HfsReadFn = int32_t (*)(os_file_handle h, uint64_t offset, void* buf, uint32_t len, int32_t arg);

// Bit of the create word that makes os_dfs_file_copy refuse a DFS destination.
constexpr int32_t kDfsCreateNoDfs = 0x8000;
constexpr const char kExchangeTmpName[] = "tmpABCDEFGXYZPQfilename%d";
// Bounds the search for a free temporary name, so the number put into the name runs from 0 to
// 99999.
constexpr int kExchangeTmpLimit = 100000;

// Only a positive answer counts as existing: zero, a negative error and a back end without this
// entry all read as absent.
bool dfs_exists(void* conn, const char* path)
{
    if (os_dfs_file_is_exist == nullptr)
        return false;
    return reinterpret_cast<DfsIsExistFn>(os_dfs_file_is_exist)(conn, path) > 0;
}

/* Kind (byte 8) and size (byte 528) of an open DFS file; false when the entry fails. */
bool dfs_info(void* conn, os_file_handle h, int32_t* kind, uint64_t* size)
{
    // The record is treated as raw bytes. memcpy takes the two fields out at their offsets, which
    // needs no matching struct and no aligned access. On failure neither output is written, so the
    // caller's starting values stand.
    alignas(8) uint8_t rec[OS_DFS_FINFO_LEN] = {0};
    if (os_dfs_file_get_info == nullptr || os_dfs_file_get_info(conn, h, rec) < 0)
        return false;
    memcpy(kind, rec + OS_DFS_FINFO_KIND_OFF, sizeof *kind);
    memcpy(size, rec + OS_DFS_FINFO_SIZE_OFF, sizeof *size);
    return true;
}

// A back-end failure is reported here and its code handed on, so callers only release what they
// hold. A missing entry gives OS_FILE_ERR_OPEN without a report.
int32_t dfs_open(void* conn, const char* path, os_file_handle* h)
{
    if (os_dfs_file_open == nullptr)
        return OS_FILE_ERR_OPEN;
    int32_t rc = os_dfs_file_open(conn, path, h);
    if (rc < 0) {
        elog_try_report_zverr(rc, "os/osfile", __LINE__);
        return rc;
    }
    return 0;
}

// The region mode comes from global_os_var and not from the caller; the create word is the only
// option a copy can choose.
int32_t dfs_create(void* conn, const char* path, uint16_t word, os_file_handle* h)
{
    if (os_dfs_file_create == nullptr)
        return OS_FILE_ERR_OPEN;
    int32_t rc = reinterpret_cast<DfsCreateFn>(os_dfs_file_create)(conn, path, 0, word,
                                                                    global_os_var.region_mode, h);
    if (rc < 0) {
        elog_try_report_zverr(rc, "os/osfile", __LINE__);
        return rc;
    }
    return 0;
}

void dfs_close(void* conn, os_file_handle h)
{
    if (os_dfs_file_close != nullptr)
        os_dfs_file_close(conn, h);
}

int32_t rename_local(const char* from, const char* to) { return rename(from, to); }

void exchange_failed(const char* from, const char* to)
{
    elog_report_ex(ELOG_ERROR, "huge exchange dir name failed! src_path: [%s];  dst_path: [%s]", from, to);
}

/* Same file: the descriptor's file and the file at path share device and inode. */
bool same_file(int fd, const char* path)
{
    // Comparing device and inode also catches hard links, symbolic links and different spellings
    // of one path. A path that cannot be examined, such as a destination not yet created, counts
    // as a different file.
    struct stat a;
    struct stat b;
    if (fstat(fd, &a) != 0 || stat(path, &b) != 0)
        return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Answers 1 or 0. The source is opened before the destination is touched, so a missing source
// cannot leave an emptied or newly made destination behind.
int32_t copy_local(const char* src, const char* dst, int32_t fail_if_exists)
{
    int s = open(src, O_RDONLY | O_CLOEXEC);
    if (s < 0) {
        int err = errno;
        perror("copy error in os_file_copy!");
        elog_report_ex(ELOG_ERROR, "os_file_copy source open error! path: '%s', code: %d, desc: %s", src, err,
                       utl_strerror(err));
        return 0;
    }
    // The probe opens the destination read-only, without O_CREAT, so a file that is already there
    // is found before anything can change it.
    if (fail_if_exists != 0) {
        int d = open(dst, O_RDONLY | O_CLOEXEC);
        if (d >= 0) {
            int err = EEXIST;
            close(d);
            close(s);
            perror("copy error in os_file_copy!");
            elog_report_ex(ELOG_ERROR, "os_file_copy dest open[1] error! path: '%s', flag: %d, code: %d, desc: %s",
                           dst, fail_if_exists, err, utl_strerror(err));
            return 0;
        }
    }
    /* Opening the source itself with O_TRUNC would empty it before a byte is read. */
    if (same_file(s, dst)) {
        close(s);
        elog_report_ex(ELOG_ERROR, "os_file_copy error! source and dest are the same file. source: '%s', dest: '%s'",
                       src, dst);
        return 0;
    }
    int d = open(dst, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0664);
    if (d < 0) {
        int err = errno;
        close(s);
        perror("copy error in os_file_copy!");
        elog_report_ex(ELOG_ERROR, "os_file_copy dest open[2] error! path: '%s', flag: %d, code: %d, desc: %s", dst,
                       fail_if_exists, err, utl_strerror(err));
        return 0;
    }
    // From here both descriptors are open. Failures clear this flag instead of returning, so that
    // both closes below still run.
    bool ok = true;
    uint64_t size = os_file_size_in_bytes(s);
    // Rounds up so that a partial last step is counted: one byte more than a full step gives 2
    // steps. A size of 0 gives none, and the destination stays empty.
    uint64_t steps = (size + OS_FILE_COPY_STEP - 1) / OS_FILE_COPY_STEP;
    // Static storage keeps the buffer off the stack, and one buffer per thread lets copies run at
    // the same time without mixing their data.
    static thread_local char buf[OS_FILE_COPY_STEP];
    for (uint64_t i = 0; i < steps; i++) {
        uint64_t off = i * OS_FILE_COPY_STEP;
        int64_t n = os_pread(s, buf, OS_FILE_COPY_STEP, off);
        if (n < 0) {
            int err = errno;
            elog_report_ex(ELOG_ERROR, "os_file_copy pread source error! path: '%s', flag: %d, code: %d, desc: %s",
                           src, fail_if_exists, err, utl_strerror(err));
            ok = false;
            break;
        }
        if (n == 0)
            break; /* the source shrank while being copied */
        if (os_pwrite(d, buf, (uint32_t)n, off, 1) < 0) {
            int err = errno;
            elog_report_ex(ELOG_ERROR, "os_file_copy pwrite dest error! path: '%s', flag: %d, code: %d, desc: %s",
                           dst, fail_if_exists, err, utl_strerror(err));
            ok = false;
            break;
        }
    }
    if (close(s) != 0) {
        int err = errno;
        elog_report_ex(ELOG_ERROR, "os_file_copy close source error! path: '%s', code: %d, desc: %s", src, err,
                       utl_strerror(err));
        ok = false;
    }
    // The result matters because some file systems report a delayed write error only at close.
    if (close(d) != 0) {
        int err = errno;
        elog_report_ex(ELOG_ERROR, "os_file_copy close dest error! path: '%s', code: %d, desc: %s", dst, err,
                       utl_strerror(err));
        ok = false;
    }
    if (!ok) {
        perror("copy error in os_file_copy!");
        return 0;
    }
    return 1;
}

} // namespace

extern "C" {

// Both paths must belong to the same back end, since a rename moves no data between them; a mixed
// pair gives 0 without a report. Answers 1 on success.
int32_t os_file_rename(const char* old_path, const char* new_path)
{
    if (old_path == nullptr || new_path == nullptr)
        return 0;
    bool dfs_a = os_file_path_is_dfs(old_path) != 0;
    bool dfs_b = os_file_path_is_dfs(new_path) != 0;
    bool asm_a = old_path[0] == '+';
    bool asm_b = new_path[0] == '+';
    if (dfs_a != dfs_b || asm_a != asm_b)
        return 0;
    int32_t code = 0;
    if (dfs_a) {
        if (global_os_var.dfs_conn == nullptr || os_dfs_rename == nullptr)
            return 0;
        // The DFS entry takes both paths without their first character, whereas the ASM entry
        // below gets them whole.
        code = reinterpret_cast<DfsRenameFn>(os_dfs_rename)(global_os_var.dfs_conn, old_path + 1, new_path + 1);
    } else if (asm_a) {
        if (global_os_var.asm_conn == nullptr || os_asm_file_rename == nullptr)
            return 0;
        char text[OS_ASM_ERR_TEXT_LEN] = {0};
        int32_t rc = reinterpret_cast<AsmRenameFn>(os_asm_file_rename)(global_os_var.asm_conn, old_path, new_path,
                                                                        text, &code);
        if (rc >= 0)
            code = 0;
        else if (code == 0)
            code = rc;
    } else {
        code = rename_local(old_path, new_path);
    }
    if (code >= 0)
        return 1;
    elog_error_report(OS_EID_FILE_RENAME, 1, "%s failed! src_name: %s, dest_name: %s, err_code: %d",
                      "os_file_rename", old_path, new_path, code);
    return 0;
}

// Swaps two names with three renames: dir_a to a temporary name, dir_b to dir_a, then the
// temporary name to dir_b. The swap is not atomic, and for a short time one of the names does not
// exist. dir_a must contain a '/', because the temporary name is made in its parent directory.
int32_t os_dir_exchange_name(const char* dir_a, const char* dir_b)
{
    if (dir_a == nullptr || dir_b == nullptr || strchr(dir_a, '/') == nullptr)
        return 0;
    if (strlen(dir_a) > OS_DIR_EXCHANGE_PATH_MAX || strlen(dir_b) > OS_DIR_EXCHANGE_PATH_MAX)
        return 0;
    // The 32 spare bytes hold the longest temporary name: 23 fixed characters, 5 digits for 99999
    // and the ending null make 29.
    char tmp[OS_DIR_EXCHANGE_PATH_MAX + 32];
    // Length of the parent part with its slash: "/data/a" gives 6, for "/data/". Staying in that
    // directory keeps the first rename within one file system.
    size_t dir_len = (size_t)(strrchr(dir_a, '/') - dir_a) + 1;
    bool found = false;
    for (int i = 0; i < kExchangeTmpLimit; i++) {
        memcpy(tmp, dir_a, dir_len);
        snprintf(tmp + dir_len, sizeof tmp - dir_len, kExchangeTmpName, i);
        if (!os_dir_is_exist(tmp)) {
            found = true;
            break;
        }
    }
    if (!found)
        return 0;
    if (rename_local(dir_a, tmp) != 0) {
        exchange_failed(dir_a, tmp);
        return 0;
    }
    if (rename_local(dir_b, dir_a) != 0) {
        exchange_failed(dir_b, dir_a);
        // dir_b has not moved, so putting dir_a back is the whole undo.
        rename_local(tmp, dir_a);
        return 0;
    }
    if (rename_local(tmp, dir_b) != 0) {
        exchange_failed(tmp, dir_b);
        // The undo runs backwards. The name dir_a now holds what was dir_b and must be vacated
        // first, before the temporary name can return to it.
        rename_local(dir_a, dir_b);
        rename_local(tmp, dir_a);
        return 0;
    }
    return 1;
}

// Answers 1 or 0 and turns back-end error codes into log entries. An empty path is refused, which
// also makes the first-character tests below meaningful.
int32_t os_file_copy(const char* src, const char* dst, int32_t fail_if_exists)
{
    if (src == nullptr || dst == nullptr || src[0] == '\0' || dst[0] == '\0')
        return 0;
    if (fail_if_exists == 1 && os_file_is_exist(dst))
        return 0;
    // ASM is tested first, so one '+' path is enough to send the copy there, even when the other
    // path starts with '$'. Both paths go on with their prefixes.
    if (src[0] == '+' || dst[0] == '+') {
        if (global_os_var.asm_conn == nullptr || os_asm_file_copy == nullptr)
            return 0;
        char text[OS_ASM_ERR_TEXT_LEN] = {0};
        int32_t code = 0;
        int32_t rc = reinterpret_cast<AsmCopyFn>(os_asm_file_copy)(global_os_var.asm_conn, src, dst,
                                                                    fail_if_exists, text, &code);
        if (rc < 0) {
            elog_report_ex(ELOG_ERROR, "os_file_copy->os_asm_file_copy error.source: %s, dest:%s, bFailIfExists:%d, "
                                       "[CODE:%d] %.511s",
                           src, dst, fail_if_exists, code, text);
            return 0;
        }
        return 1;
    }
    if (src[0] == '$' || dst[0] == '$') {
        if (global_os_var.dfs_conn == nullptr)
            return 0;
        // The prefixes stay on, because os_dfs_file_copy reads the direction of the copy from
        // them.
        int32_t rc = os_dfs_file_copy(global_os_var.dfs_conn, src, dst, global_os_var.file_create_opt,
                                      fail_if_exists);
        if (rc < 0) {
            elog_report_ex(ELOG_ERROR, "os_file_copy->os_dfs_file_copy error.source: %s, dest:%s, bFailIfExists:%d, "
                                       "[CODE:%d]",
                           src, dst, fail_if_exists, rc);
            return 0;
        }
        return 1;
    }
    return copy_local(src, dst, fail_if_exists);
}

// Chooses the helper by which side starts with '$' and strips that character from DFS paths only.
// Two local paths give OS_ERR_NOT_DFS_COPY. The last argument, 1, lets the helpers handle files of
// kinds other than 3 and 4.
int32_t os_dfs_file_copy(void* conn, const char* src, const char* dst, uint16_t create_word, int32_t fail_if_exists)
{
    if (src == nullptr || dst == nullptr)
        return OS_ERR_INVALID_PARAM;
    bool src_dfs = src[0] == '$';
    if (dst[0] == '$') {
        if ((create_word & kDfsCreateNoDfs) != 0)
            return OS_ERR_DFS_CREATE_OPT;
        if (src_dfs)
            return os_file_copy_dfs_to_dfs(conn, src + 1, dst + 1, create_word, fail_if_exists, 1);
        return os_file_copy_local_to_dfs(conn, src, dst + 1, create_word, fail_if_exists, 1);
    }
    if (src_dfs)
        return os_file_copy_dfs_to_local(conn, src + 1, dst, create_word, fail_if_exists, 1);
    return OS_ERR_NOT_DFS_COPY;
}

int32_t os_file_copy_dfs_to_dfs(void* conn, const char* src, const char* dst, uint16_t create_word,
                                int32_t fail_if_exists, int32_t share)
{
    if (src == nullptr || dst == nullptr)
        return OS_ERR_INVALID_PARAM;
    if (!dfs_exists(conn, src))
        return OS_ERR_FILE_NOT_FOUND;
    os_file_handle d = OS_FILE_INVALID_HANDLE;
    int32_t rc;
    if (dfs_exists(conn, dst)) {
        if (fail_if_exists)
            return OS_ERR_FILE_EXISTS;
        // An existing destination is opened and cut to length 0 instead of being created again, so
        // old data past the new end does not remain.
        rc = dfs_open(conn, dst, &d);
        if (rc < 0)
            return rc;
        if (os_dfs_file_trunc != nullptr)
            reinterpret_cast<DfsTruncFn>(os_dfs_file_trunc)(conn, d, 0);
    } else {
        rc = dfs_create(conn, dst, create_word, &d);
        if (rc < 0)
            return rc;
    }
    os_file_handle s = OS_FILE_INVALID_HANDLE;
    rc = dfs_open(conn, src, &s);
    if (rc < 0) {
        // The destination is already open at this point, so a failure on the source has to release
        // it.
        dfs_close(conn, d);
        return rc;
    }
    int32_t kind = 0;
    uint64_t size = 0;
    dfs_info(conn, s, &kind, &size);
    uint8_t* buf = static_cast<uint8_t*>(os_malloc(OS_DFS_COPY_STEP + 1));
    if (buf == nullptr) {
        dfs_close(conn, s);
        dfs_close(conn, d);
        return OS_ERR_OUT_OF_MEMORY;
    }
    rc = 0;
    for (uint64_t off = 0; off < size && rc >= 0; off += OS_DFS_COPY_STEP) {
        // The last step carries only the rest: a file of two and a half steps is moved as full,
        // full, half.
        uint32_t n = (uint32_t)(size - off < OS_DFS_COPY_STEP ? size - off : OS_DFS_COPY_STEP);
        rc = os_dfs_file_read_by_offset == nullptr ? OS_ERR_READ : os_dfs_file_read_by_offset(conn, s, off, buf, n, -1);
        // Leaves before the write, so a buffer that was not filled does not reach the destination.
        // A failed write ends the loop through its condition.
        if (rc < 0)
            break;
        rc = os_dfs_file_write_by_offset == nullptr ? OS_ERR_READ
                                                    : os_dfs_file_write_by_offset(conn, d, off, n, buf, 1);
    }
    os_free(buf);
    dfs_close(conn, s);
    dfs_close(conn, d);
    // Non-negative back-end results are folded into 0, the success value of the copy helpers.
    return rc < 0 ? rc : 0;
}

// Copies by the kind of the source: the kind sets the size of each transfer, and kinds other than
// 3 and 4 need share to be set. The destination is not opened until the source and the step have
// been accepted.
int32_t os_file_copy_dfs_to_local(void* conn, const char* src, const char* dst, uint16_t create_word,
                                  int32_t fail_if_exists, int32_t share)
{
    if (src == nullptr || dst == nullptr || !is_valid_pathname(dst, 1))
        return OS_ERR_INVALID_DIR;
    if (!dfs_exists(conn, src))
        return OS_ERR_FILE_NOT_FOUND;
    os_file_handle s = OS_FILE_INVALID_HANDLE;
    int32_t rc = dfs_open(conn, src, &s);
    if (rc < 0)
        return rc;
    int32_t kind = 0;
    uint64_t size = 0;
    dfs_info(conn, s, &kind, &size);
    uint64_t step;
    if (kind == 4) {
        step = OS_DFS_COPY_STEP_KIND4;
    } else if (kind == 3) {
        // Kind 3 moves in one transfer of the whole file. An empty one gives a step of 0, which
        // does no harm because the loop below does not run for size 0.
        step = size;
    } else if (share) {
        step = OS_DFS_COPY_STEP;
    } else {
        dfs_close(conn, s);
        return OS_ERR_SHARE_ONLY;
    }
    /* A whole-file step is bounded by what one 32-bit transfer carries. */
    if (step > UINT32_MAX - 1) {
        dfs_close(conn, s);
        return OS_ERR_OUT_OF_MEMORY;
    }
    // Remembered for the end of the copy: only a file that was there before can be longer than the
    // new content.
    bool existed = os_file_is_exist(dst) != 0;
    os_file_handle d;
    if (existed) {
        if (fail_if_exists) {
            dfs_close(conn, s);
            return OS_ERR_FILE_EXISTS;
        }
        d = os_file_open_normal(dst);
    } else {
        d = os_file_create_normal(dst);
    }
    if (d == OS_FILE_INVALID_HANDLE) {
        dfs_close(conn, s);
        return OS_FILE_ERR_OPEN;
    }
    uint8_t* buf = static_cast<uint8_t*>(os_malloc(step + 1));
    if (buf == nullptr) {
        os_file_close_normal(d);
        dfs_close(conn, s);
        return OS_ERR_OUT_OF_MEMORY;
    }
    rc = 0;
    uint64_t off = 0;
    for (; off < size; off += step) {
        uint32_t n = (uint32_t)(size - off < step ? size - off : step);
        rc = os_dfs_file_bulk_read_by_offset == nullptr
                 ? OS_ERR_READ
                 : os_dfs_file_bulk_read_by_offset(conn, s, off, buf, n, create_word);
        if (rc < 0)
            break;
        // A positive read result would otherwise be returned as the outcome of the copy, where 0
        // means success.
        rc = 0;
        if (!os_file_write_by_offset_normal(d, off, buf, n)) {
            rc = OS_ERR_READ;
            break;
        }
    }
    // Writing over an old file does not shorten it: a 3 MB copy over a 10 MB file would keep 7 MB
    // of old data. The cut is made only after every step succeeded.
    if (rc >= 0 && existed)
        os_file_trunc_normal(d, size);
    os_free(buf);
    os_file_close_normal(d);
    dfs_close(conn, s);
    return rc;
}

// Copies a local file into DFS. dst comes without its '$' and is checked as a raw path with '/'
// separators. An existing destination of kind 3 or 4 is written in place; otherwise a file is
// created.
int32_t os_file_copy_local_to_dfs(void* conn, const char* src, const char* dst, int32_t create_word,
                                  int32_t fail_if_exists, int32_t share)
{
    if (src == nullptr || dst == nullptr || !is_valid_raw_pathname(dst, 1, '/'))
        return OS_ERR_INVALID_DIR;
    if (!os_file_is_exist(src))
        return OS_ERR_FILE_NOT_FOUND;
    os_file_handle s = os_file_open_normal(src);
    if (s == OS_FILE_INVALID_HANDLE)
        return OS_FILE_ERR_OPEN;
    uint64_t size = os_file_size_in_bytes(s);
    // -1 asks for the global default. A word from os_dfs_file_copy is widened from 16 unsigned
    // bits and lies between 0 and 65535, so it cannot be taken for -1.
    uint16_t word = create_word == -1 ? global_os_var.file_create_opt : (uint16_t)create_word;
    os_file_handle d = OS_FILE_INVALID_HANDLE;
    uint64_t step = OS_DFS_COPY_STEP;
    int32_t rc = 0;
    bool need_create = true;
    if (dfs_exists(conn, dst)) {
        rc = dfs_open(conn, dst, &d);
        if (rc < 0) {
            os_file_close_normal(s);
            return rc;
        }
        int32_t kind = 0;
        uint64_t dsize = 0;
        dfs_info(conn, d, &kind, &dsize);
        if (kind == 3 || kind == 4) {
            step = kind == 3 ? size : OS_DFS_COPY_STEP;
            need_create = false;
        } else {
            // The handle is given up before the delete by path below, and dfs_create fills d
            // again.
            dfs_close(conn, d);
            d = OS_FILE_INVALID_HANDLE;
            rc = !share ? OS_ERR_SHARE_ONLY : size % 8192 != 0 ? OS_ERR_FILE_TYPE : fail_if_exists ? 0 : OS_ERR_FILE_EXISTS;
            if (rc == 0 && os_dfs_file_delete != nullptr)
                reinterpret_cast<DfsDeleteFn>(os_dfs_file_delete)(conn, nullptr, dst);
        }
    } else {
        // A new file needs a source made of whole 8192-byte units: 16384 bytes pass, while 20000
        // leave a rest of 3616 and give OS_ERR_FILE_TYPE.
        rc = !share ? OS_ERR_SHARE_ONLY : size % 8192 != 0 ? OS_ERR_FILE_TYPE : 0;
    }
    if (rc == 0 && need_create)
        rc = dfs_create(conn, dst, word, &d);
    // Only the source needs closing here. Wherever rc is negative at this point, the destination
    // was either closed above or not opened.
    if (rc < 0) {
        os_file_close_normal(s);
        return rc;
    }
    // An empty source with a kind 3 destination gives a step of 0; this keeps the step positive.
    if (step == 0)
        step = 1;
    // Each transfer length is a 32-bit number, so a whole-file step for kind 3 must fit one, with
    // room for the extra buffer byte.
    if (step > UINT32_MAX - 1) {
        os_file_close_normal(s);
        dfs_close(conn, d);
        return OS_ERR_OUT_OF_MEMORY;
    }
    uint8_t* buf = static_cast<uint8_t*>(os_malloc(step + 1));
    if (buf == nullptr) {
        os_file_close_normal(s);
        dfs_close(conn, d);
        return OS_ERR_OUT_OF_MEMORY;
    }
    for (uint64_t off = 0; off < size; off += step) {
        uint32_t n = (uint32_t)(size - off < step ? size - off : step);
        // The local read answers non-zero for success, unlike the DFS entries, which signal
        // failure with a negative code.
        if (!os_file_read_by_offset_normal(s, off, buf, n)) {
            rc = OS_ERR_READ;
            break;
        }
        rc = os_dfs_file_write_by_offset == nullptr ? OS_ERR_READ
                                                    : os_dfs_file_write_by_offset(conn, d, off, n, buf, 1);
        if (rc < 0)
            break;
    }
    os_free(buf);
    os_file_close_normal(s);
    dfs_close(conn, d);
    return rc < 0 ? rc : 0;
}

// Hands the check to the back end that the first character names and reduces its answer to 1 or 0.
// A '+' or '$' path is accepted when that back end has registered no check.
int32_t is_valid_pathname(const char* path, int32_t flag)
{
    if (path == nullptr)
        return 0;
    if (path[0] == '+') {
        if (os_asm_path_is_valid == nullptr)
            return 1;
        return reinterpret_cast<PathValidFn>(os_asm_path_is_valid)(path, flag) ? 1 : 0;
    }
    if (path[0] == '$') {
        if (os_dfs_path_is_valid == nullptr)
            return 1;
        return reinterpret_cast<PathValidFn>(os_dfs_path_is_valid)(path, flag) ? 1 : 0;
    }
    return is_valid_pathname_raw(path, flag) ? 1 : 0;
}

// Answers 1 for equal paths, the reverse of strcmp. The conversion works on the caller's own
// buffers, so both must be writable. 0 also stands for a null, invalid or unconvertible path and
// does not prove that the paths differ.
int32_t os_fil_path_cmp(char* path_a, char* path_b, int32_t flag)
{
    if (path_a == nullptr || path_b == nullptr)
        return 0;
    if (!is_valid_pathname(path_a, flag) || !is_valid_pathname(path_b, flag))
        return 0;
    if (!utl_file_path_dirchar_covert(path_a) || !utl_file_path_dirchar_covert(path_b))
        return 0;
    return strcmp(path_a, path_b) == 0 ? 1 : 0;
}

// Maps size_mb MiB from the start of the file. The caller owns the mapping and must unmap it with
// the same length; closing fd does not end it. The reason for a null result goes to code, which
// may itself be null.
void* os_create_mem_map_file(int32_t fd, uint16_t size_mb, int32_t* code)
{
    int32_t dummy = 0;
    if (code == nullptr)
        code = &dummy;
    if (fd == -1) {
        *code = OS_ERR_BAD_HANDLE;
        return nullptr;
    }
    if (size_mb == 0) {
        *code = OS_ERR_INVALID_PARAM;
        return nullptr;
    }
    *code = 0;
    // MAP_PRIVATE keeps writes in this process's memory, so they do not reach the file. The cast
    // comes before the shift to give a full-width length: 3 becomes 3145728 bytes.
    void* p = mmap(nullptr, (size_t)size_mb << 20, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED) {
        *code = OS_ERR_BAD_HANDLE;
        return nullptr;
    }
    return p;
}

// Returns a descriptor that the caller must close, or -1. The file has no name, so its space is
// freed with the last descriptor, which also cleans up when the extension fails.
int32_t os_linux_tmp_file_create(uint16_t size_mb)
{
    // An unnamed file in the temporary directory, as tmpfile() makes one, but close-on-exec from
    // its creation; where the file system has no unnamed files, a named one removed at once.
    int fd = open(P_tmpdir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        // A writable array and not a string literal, because mkostemp puts the chosen name over
        // the X characters.
        char name[] = P_tmpdir "/rvi_tmpXXXXXX";
        fd = mkostemp(name, O_CLOEXEC);
        if (fd < 0)
            return -1;
        unlink(name);
    }
    // Widened before the shift, since 2048 MiB is 2147483648 bytes, one more than a 32-bit int
    // holds.
    if (!os_file_extend_fast(fd, 0, (uint64_t)size_mb << 20)) {
        close(fd);
        return -1;
    }
    return fd;
}

int32_t os_file_is_using(const char* path) { return 0; }

os_file_handle os_dfs_file_open_with_format(const char* path, int16_t format)
{
    if (path == nullptr || !os_file_path_is_dfs(path))
        return OS_FILE_INVALID_HANDLE;
    // Two format values are replaced and the others pass unchanged. The cast then gives the
    // unsigned 16-bit form, so -4 becomes -7 and is passed on as 65529.
    if (format == -4)
        format = -7;
    else if (format == -3)
        format = -6;
    return os_file_create_normal_with_copy(path, (uint16_t)format, 1, 0);
}

// Answers 0 for success on the general route, turning round the non-zero success of
// os_file_read_by_offset. On DFS the back end's code is returned, except that a missing region
// becomes OS_HFS_NO_REGION so that callers can tell it apart.
int32_t os_hfs_file_read(os_file_handle h, uint64_t offset, void* buf, uint32_t len)
{
    if (h != OS_FILE_INVALID_HANDLE && os_file_type_via_id(h) == OS_FILE_TYPE_DFS) {
        if (os_dfs_file_read_for_hfs == nullptr)
            return OS_ERR_READ;
        int32_t rc = reinterpret_cast<HfsReadFn>(os_dfs_file_read_for_hfs)(h, offset, buf, len, -1);
        return rc == OS_ERR_REGION_NOT_EXIST ? OS_HFS_NO_REGION : rc;
    }
    return os_file_read_by_offset(h, offset, buf, len) ? 0 : OS_ERR_READ;
}

int32_t os_disk_info_asm(const char* path, uint64_t* total, uint64_t* free_bytes)
{
    if (global_os_var.asm_conn == nullptr || os_asm_disk_info == nullptr)
        return 0;
    char text[OS_ASM_ERR_TEXT_LEN] = {0};
    int32_t code = 0;
    // The error text and code are required by the entry but dropped here; the caller learns only 1
    // or 0.
    int32_t rc = reinterpret_cast<AsmDiskInfoFn>(os_asm_disk_info)(global_os_var.asm_conn, path, total, free_bytes,
                                                                    text, &code);
    return rc >= 0 ? 1 : 0;
}

int32_t os_disk_info_normal(const char* path, uint64_t* total, uint64_t* free_bytes)
{
    struct stat st;
    if (stat(path, &st) == 0) {
        // statfs on a device node would describe the file system that holds the node, so the size
        // is asked of the device itself. Only total is set on this route; free_bytes keeps the 0
        // from os_disk_info.
        if (S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode)) {
            int fd = open(path, O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                uint64_t n = 0;
                int rc = ioctl(fd, BLKGETSIZE64, &n);
                close(fd);
                if (rc == 0) {
                    *total = n;
                    return 1;
                }
            }
        } else {
            struct statfs fs;
            // Block counts are multiplied by the block size in 64 bits: 1000 blocks of 4096 bytes
            // give 4096000. f_bfree also counts blocks reserved for the superuser, so an ordinary
            // process may be able to use less.
            if (statfs(path, &fs) == 0) {
                *total = (uint64_t)fs.f_bsize * fs.f_blocks;
                *free_bytes = (uint64_t)fs.f_bsize * fs.f_bfree;
                return 1;
            }
        }
    }
    elog_report_ex(ELOG_ERROR, "Fail to get disk information. errno is %d", errno);
    return 0;
}

// Both outputs are zeroed before the back end is chosen, so they hold defined values when the
// query fails or sets only one of them.
int32_t os_disk_info(const char* path, uint64_t* total, uint64_t* free_bytes)
{
    if (path == nullptr || total == nullptr || free_bytes == nullptr)
        return 0;
    *total = 0;
    *free_bytes = 0;
    if (path[0] == '+')
        return os_disk_info_asm(path, total, free_bytes);
    return os_disk_info_normal(path, total, free_bytes);
}

// Tries the name as given, then under the bin directory of the home that get_env_zvhome supplies.
// out must have room for OS_FILE_PATH_MAX characters and the ending null; it is written only when
// a file was found.
int32_t zv_get_valid_file_name(const char* name, char* out)
{
    if (name == nullptr || out == nullptr)
        return 0;
    if (os_file_is_exist(name)) {
        // With one buffer for both, the answer is already in place, and memcpy must not be given
        // overlapping areas.
        if (out == name)
            return 1;
        size_t n = strnlen(name, OS_FILE_PATH_MAX + 1);
        if (n > OS_FILE_PATH_MAX)
            return 0;
        memcpy(out, name, n + 1);
        return 1;
    }
    char home[ZV_ENV_VALUE_MAX + 1];
    if (!get_env_zvhome(home))
        return 0;
    size_t hl = strlen(home);
    // Built apart from out, so a caller may pass the same buffer as name and out.
    char cand[OS_FILE_PATH_MAX * 2 + 16];
    int n;
    // Avoids a double slash: both "/opt/x/" and "/opt/x" with the name "f" give "/opt/x/bin/f".
    if (hl > 0 && home[hl - 1] == '/')
        n = snprintf(cand, sizeof cand, "%sbin%s%s", home, "/", name);
    else
        n = snprintf(cand, sizeof cand, "%s%sbin%s%s", home, "/", "/", name);
    // snprintf returns the length it wanted to write, so a value at or above the buffer size means
    // the path was cut off.
    if (n < 0 || (size_t)n >= sizeof cand || n > OS_FILE_PATH_MAX || !os_file_is_exist(cand))
        return 0;
    memcpy(out, cand, (size_t)n + 1);
    return 1;
}

} // extern "C"

/* ---------------------------------------------------------------- whole-file replacement */

namespace {

// Together with the process id it gives threads that replace the same file at the same time
// different temporary names.
std::atomic<uint32_t> g_replace_seq{0};

/* The directory of a path, "." when it has none. */
void replace_dir_of(const char* path, char* dir, size_t size)
{
    // "/a/b" gives "/a", "/a" gives "/", and "a" gives ".". The root needs its own case because
    // cutting at the slash would leave an empty string.
    const char* slash = strrchr(path, '/');
    if (slash == nullptr)
        snprintf(dir, size, ".");
    else if (slash == path)
        snprintf(dir, size, "/");
    else
        snprintf(dir, size, "%.*s", static_cast<int>(slash - path), path);
}

void replace_flush_dir(const char* dir)
{
    int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    (void)fsync(fd); // the rename is already atomic; this only makes it durable sooner
    close(fd);
}

} // namespace

extern "C" {

// Puts new content in place so that a reader opening the path finds either the old file or the new
// one, not a mixture. The content is written to a temporary file, flushed, and renamed over the
// target. OS_REPLACE_ERR_CREATE means no temporary file was made; OS_REPLACE_ERR_WRITE means a
// later step failed and the temporary file was unlinked.
int32_t os_file_replace_whole(const char* path, const void* buf, uint64_t len)
{
    if (path == nullptr || path[0] == '\0' || (buf == nullptr && len != 0) || len > UINT32_MAX)
        return OS_REPLACE_ERR_CREATE;
    char target[PATH_MAX];
    struct stat lst {};
    // A rename over a symbolic link would replace the link itself. Resolving it first keeps the
    // link and replaces the file it points to; a dangling link is refused.
    if (lstat(path, &lst) == 0 && S_ISLNK(lst.st_mode)) {
        if (realpath(path, target) == nullptr)
            return OS_REPLACE_ERR_CREATE;
    } else if (snprintf(target, sizeof target, "%s", path) >= static_cast<int>(sizeof target)) {
        return OS_REPLACE_ERR_CREATE;
    }
    char dir[PATH_MAX];
    replace_dir_of(target, dir, sizeof dir);
    char tmp[PATH_MAX + 64];
    // The temporary file lies beside the target because rename works only within one file system.
    snprintf(tmp, sizeof tmp, "%s.tmp.%d.%u", target, static_cast<int>(getpid()), g_replace_seq.fetch_add(1));
    // O_EXCL refuses a name that is already taken instead of overwriting it. Mode 0600 keeps the
    // content to the owner until the target's own mode is copied.
    int fd = open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return OS_REPLACE_ERR_CREATE;
    bool ok = len == 0 || os_file_write_by_offset_normal(fd, 0, buf, static_cast<uint32_t>(len)) != 0;
    // The data must be on disk before the rename; otherwise a crash could leave the final name on
    // an empty or partial file.
    ok = ok && os_file_flush(fd) != 0;
    struct stat st {};
    // Carries over the permissions of the file being replaced, and the mask removes the file type:
    // 0100644 becomes 0644. A target that did not exist leaves the new file at 0600.
    if (ok && stat(target, &st) == 0)
        (void)fchmod(fd, st.st_mode & 07777);
    if (close(fd) != 0)
        ok = false;
    if (ok)
        ok = os_file_rename(tmp, target) != 0;
    if (!ok) {
        unlink(tmp);
        return OS_REPLACE_ERR_WRITE;
    }
    replace_flush_dir(dir);
    return 0;
}

// Takes an exclusive lock on the directory that holds path, waiting as long as another holder has
// it. The returned descriptor is the lock and must go to os_dir_unlock_of; -1 means no lock. The
// lock is advisory and holds off only those who also use flock. Each call opens the directory
// anew, so threads of one process exclude each other too.
int32_t os_dir_lock_of(const char* path)
{
    if (path == nullptr || path[0] == '\0')
        return -1;
    char dir[PATH_MAX];
    replace_dir_of(path, dir, sizeof dir);
    int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    while (flock(fd, LOCK_EX) != 0) {
        // A signal may interrupt the wait; that is no failure, and the lock is asked for again.
        if (errno != EINTR) {
            close(fd);
            return -1;
        }
    }
    return fd;
}

// Accepts the -1 of a failed os_dir_lock_of. The explicit unlock frees the lock even if a forked
// child still holds a copy of the descriptor, which close alone would not do.
void os_dir_unlock_of(int32_t fd)
{
    if (fd < 0)
        return;
    (void)flock(fd, LOCK_UN);
    close(fd);
}

} // extern "C"
