// The control-file registry, reading a file into an image (over the mirror copies of a
// storage-manager file), the locked get, the write with its safety copy and read-back check,
// the flush to the registered path, and the lookups and start-up counter.
#include "compconf/ctl_file.h"
#include "compconf/ctl_internal.h"
#include "util/ascii.h"

#include "errlog/elog.h"
#include "errlog/halt.h"
#include "os/dir.h"
#include "os/file.h"
#include "os/file_create.h"
#include "os/file_exist.h"
#include "os/file_util.h"
#include "os/os_mem.h"
#include "params/cfg_seam.h"
#include "params/ini_qpc.h"
#include "params/ini_value.h"
#include "util/aq_print.h"
#include "util/path.h"

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits.h>

using rvi::compconf::ctl_build_file;
using rvi::compconf::ctl_parse_file;

extern "C" {
// Keeps the registered control-file path, reads that file into a ctl_info image and writes changed
// images back. ctl_sys_init must run before a path is added or the lock is taken. A successful
// ctl_info_get returns with the registry lock held; the caller may change the image and call
// ctl_info_flush, and ctl_info_destory then frees the image and releases the lock. Reading tries
// the copies of a file in turn through read_round. Writing makes a safety copy, replaces or
// overwrites the file, reads it back to compare checksums, and then stores a timestamped backup if
// a backup directory is set.
ctl_sys global_ctl_sys;
// Both start-up values are set by ctl_info_flush_low before it writes, so they follow the image it
// was given even if no file takes the write.
int64_t g_startup_cnt;
zvtime g_last_startup_time;
}

namespace {

constexpr uint32_t kAlign = 512;
// Five retries after the first attempt make six reads, with at most 2.5 seconds of pauses between
// them.
constexpr int kGetRetries = 5;
constexpr uint32_t kGetPauseMs = 500;
constexpr int kChecksumRounds = 4;
constexpr uint32_t kChecksumPauseMs = 50;
constexpr uint32_t kDataFileFlags = 4;

// Owns one aligned block. p is null when the allocation failed, so each user must test it; copying
// is deleted because two owners would free the same block.
struct AlignedBuf {
    uint8_t* p = nullptr;
    explicit AlignedBuf(uint64_t n)
    {
        // Rounds up to a multiple of the alignment, as aligned_alloc expects: 513 becomes 1024,
        // and 0 is raised to 512 below.
        uint64_t size = (n + kAlign - 1) / kAlign * kAlign;
        if (size == 0)
            size = kAlign;
        p = static_cast<uint8_t*>(aligned_alloc(kAlign, size));
    }
    ~AlignedBuf() { free(p); }
    AlignedBuf(const AlignedBuf&) = delete;
    AlignedBuf& operator=(const AlignedBuf&) = delete;
};

// The header fields sit at odd offsets such as 135, so the value is copied out rather than read
// through a cast pointer.
uint32_t get32(const uint8_t* p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

// Decides whether this process keeps a registry at all. When it does not, ctl_sys_init and
// ctl_sys_destory do nothing and ctl_sys_get returns null, which the other functions use as their
// test.
bool sys_used()
{
    return is_qpc_sp() == 0;
}

// One open file of a read round: buffered for ordinary files, a data-file handle otherwise.
struct ReadFile {
    os_file_handle h = OS_FILE_INVALID_HANDLE;
    bool buffered = false;
    // Can be called repeatedly: the handle is reset, so the destructor does nothing after the
    // explicit close in read_round.
    void close()
    {
        if (h == OS_FILE_INVALID_HANDLE)
            return;
        if (buffered)
            os_file_close_normal(h);
        else
            os_file_close(h);
        h = OS_FILE_INVALID_HANDLE;
    }
    ~ReadFile() { close(); }
    // True only when all len bytes arrived on a buffered file. The copy number matters only for
    // data-file handles; a buffered file has one copy and ignores it.
    bool read(uint8_t copy, uint64_t off, void* buf, uint32_t len)
    {
        if (buffered) {
            uint32_t got = 0;
            return os_file_read_by_offset_normal_low(h, off, buf, len, &got) != 0 && got == len;
        }
        return os_file_nth_copy_read_by_offset(nullptr, h, copy, off, buf, len) != 0;
    }
};

// The two failures differ for ctl_read_from_file: after failed it may try another copy, after
// open_failed it gives up on the path.
enum class Round { ok, failed, open_failed };

// One round of the read over copy `copy`; sets *checksum_bad when only the checksum failed.
Round read_round(const char* path, uint8_t copy, int32_t mode, zvtime now, uint16_t* n_copy,
                 bool* checksum_bad, ctl_info** out)
{
    // Its destructor closes the file on each early return below.
    ReadFile f;
    os_file_type kind = os_file_type_via_path(path);
    f.buffered = kind == OS_FILE_TYPE_NORMAL;
    if (f.buffered) {
        f.h = os_file_open_normal_rd(path, 0);
    } else {
        f.h = os_file_open_real(path, kDataFileFlags, 0, __FILE__, __LINE__);
        // Raw devices are not asked for a copy count. Where the query fails or reports 0, the
        // caller's value of 1 stays and no further copy is tried.
        if (f.h != OS_FILE_INVALID_HANDLE && kind != OS_FILE_TYPE_RAW) {
            uint16_t n = 0;
            uint8_t flag = 0;
            if (os_asm3_get_file_n_copy(f.h, &n, &flag) != 0 && n > 0)
                *n_copy = n;
        }
    }
    if (f.h == OS_FILE_INVALID_HANDLE)
        return Round::open_failed;

    // The header is read on its own because it carries the length of the body.
    AlignedBuf hdr(CTL_HEADER_LEN);
    if (hdr.p == nullptr || !f.read(copy, 0, hdr.p, CTL_HEADER_LEN)) {
        elog_report_ex(ELOG_ERROR, "ctl_read_from_file fail: read header fail. path: '%s'", path);
        return Round::failed;
    }
    uint32_t len = get32(hdr.p);
    bool size_ok = true;
    // Only distributed-file-system files are checked against their real size. The 64-bit sum keeps
    // a damaged length near the 32-bit limit from wrapping to a small number.
    if (kind == OS_FILE_TYPE_DFS)
        size_ok = os_file_size_in_bytes(f.h) >= (uint64_t)len + CTL_HEADER_LEN;
    // The length is bounded before it sizes an allocation, so a damaged header cannot ask for more
    // than CTL_BODY_MAX.
    if (len == 0 || len > CTL_BODY_MAX || !size_ok) {
        elog_report_ex(ELOG_ERROR, "ctl_read_from_file fail: length invalid. path: '%s' len: %d", path,
                       static_cast<int32_t>(len));
        return Round::failed;
    }
    uint16_t n_ts;
    memcpy(&n_ts, hdr.p + 132, 2);
    uint32_t svr_mode = get32(hdr.p + 135);
    uint32_t gver = get32(hdr.p + 143);
    uint32_t dbver = get32(hdr.p + 147);
    // The checksum is calculated over the body alone, so these header fields get a plausibility
    // test of their own.
    if (n_ts == 0 || gver == 0 || dbver == 0 || svr_mode > 2) {
        elog_report_ex(
            ELOG_ERROR, "ctl_read_from_file fail: header invalid. path: '%s' data: (%d, %d, %d, %d)", path,
            n_ts, static_cast<int32_t>(gver), static_cast<int32_t>(dbver), static_cast<int32_t>(svr_mode));
        return Round::failed;
    }
    AlignedBuf body(len);
    if (body.p == nullptr) {
        elog_report_ex(ELOG_ERROR, "ctl_read_from_file fail: out of memory. path: '%s'", path);
        return Round::failed;
    }
    uint32_t got = 0;
    bool body_ok;
    // The buffered branch calls the file layer directly so that the log below can show how many
    // bytes really arrived; the other branch only knows all or nothing.
    if (f.buffered)
        body_ok =
            os_file_read_by_offset_normal_low(f.h, CTL_HEADER_LEN, body.p, len, &got) != 0 && got == len;
    else
        body_ok = (got = f.read(copy, CTL_HEADER_LEN, body.p, len) ? len : 0) == len;
    if (!body_ok) {
        elog_report_ex(ELOG_ERROR, "ctl_read_from_file '%s' failed, ret = %d, len_read = %d, len = %d", path,
                       got == len ? 1 : 0, static_cast<int32_t>(got), static_cast<int32_t>(len));
        return Round::failed;
    }
    // The rest works on memory, so the file is not kept open during parsing.
    f.close();

    int8_t calc = ctl_calc_chksum(0, body.p, len);
    int8_t stored = static_cast<int8_t>(hdr.p[134]);
    if (calc != stored) {
        elog_report_ex(ELOG_ERROR, "ctl_read_from_file fail: chksum_calc[%d] != chksum[%d]. path: '%s'", calc,
                       stored, path);
        // Only mode 1 reports a bad checksum separately, which makes ctl_read_from_file read again
        // after a pause. In mode 0 it is an ordinary failure.
        if (mode == 1) {
            elog_report_ex(ELOG_ERROR, "ctl_read_from_file fail: check sum fail. path: '%s'", path);
            *checksum_bad = true;
        }
        return Round::failed;
    }
    // Clamped before narrowing: 300 copies become 255, where a bare cast would give 44.
    uint8_t copies = static_cast<uint8_t>(*n_copy > 255 ? 255 : *n_copy);
    return ctl_parse_file(path, hdr.p, body.p, len, now, copies, out) == 0 ? Round::ok : Round::failed;
}

[[noreturn]] void halt_with_asm_code(const char* msg)
{
    zv_sys_halt(msg, os_asm_conn_connected() ? -1 : 0);
}

// The directory part of a path ("" when it has none).
void dir_of(const char* path, char* dir)
{
    // The empty result matters to the callers: it skips creating a directory and makes join return
    // the bare name.
    dir[0] = '\0';
    if (strchr(path, '/') != nullptr)
        utl_cut_path_filename(path, dir);
}

void join(char* out, size_t size, const char* dir, const char* name)
{
    // Without this case a file in the current directory would get the name "/name" and land in the
    // root directory.
    if (dir[0] == '\0')
        snprintf(out, size, "%s", name);
    else
        snprintf(out, size, "%s%s%s", dir, "/", name);
}

// Replaces an ordinary file whole through the file layer's crash-safe replacement, so the
// file is always either the old or the new image.  0, -2191 (no temporary file) or -4548.
int32_t replace_ordinary(const char* path, const char* dir, const uint8_t* buf, uint32_t n)
{
    // A missing directory is created on demand; the file itself has not been touched when this
    // fails.
    if (dir[0] != '\0' && !os_dir_is_exist(dir) && !os_dir_create(dir)) {
        elog_report_ex(ELOG_INFO, "ctl_write_to_file: create directory failed(path: %s)", path);
        return CTL_ERR_OPEN;
    }
    int32_t rc = os_file_replace_whole(path, buf, n);
    if (rc == OS_REPLACE_ERR_CREATE) {
        elog_report_ex(ELOG_INFO, "ctl_write_to_file: os file create failed(path: %s)", path);
        return CTL_ERR_OPEN;
    }
    if (rc != 0) {
        elog_report_ex(ELOG_INFO, "ctl_write_to_file: write failed(path: %s, write_len: %d)", path,
                       static_cast<int32_t>(n));
        return CTL_ERR_WRITE;
    }
    return 0;
}

// Writes in place for raw devices and storage-manager or distributed-file-system files.
int32_t write_in_place(const char* path, const char* dir, os_file_type kind, uint32_t size, uint8_t n_copy,
                       const uint8_t* buf, uint32_t n, os_file_handle* out)
{
    elog_report_ex(ELOG_INFO, "ctl_write_to_file file: %s", path);
    os_file_handle h;
    // A raw device is opened without an existence test and never created. Other files are opened
    // if present, otherwise created with the given size and number of copies.
    if (kind == OS_FILE_TYPE_RAW || os_file_is_exist(path)) {
        h = os_file_open_real(path, kDataFileFlags, 0, __FILE__, __LINE__);
        if (h == OS_FILE_INVALID_HANDLE) {
            elog_report_ex(ELOG_INFO, "ctl_write_to_file: os file open failed(path: %s)", path);
            return CTL_ERR_OPEN;
        }
    } else {
        if (dir[0] != '\0' && !os_dir_is_exist(dir) && !os_dir_create(dir)) {
            elog_report_ex(ELOG_INFO, "ctl_write_to_file: create directory failed(path: %s)", path);
            return CTL_ERR_OPEN;
        }
        h = os_file_create_with_copy(path, size, 0, 0, 0, 0, n_copy, 0);
        if (h == OS_FILE_INVALID_HANDLE) {
            elog_report_ex(ELOG_INFO, "ctl_write_to_file: os file create failed(path: %s)", path);
            return CTL_ERR_OPEN;
        }
    }
    *out = h;
    // The handle has already been handed out, so the caller closes it even when the write below
    // fails. A failed truncation is only logged and the write goes ahead.
    if (kind == OS_FILE_TYPE_ASM && !os_file_trunc(nullptr, h, n))
        elog_report_ex(ELOG_INFO, "ctl_write_to_file: os_file_trunc failed(path: %s, offset: %d)", path,
                       static_cast<int32_t>(n));
    if (!os_file_write_by_offset(h, 0, buf, n)) {
        elog_report_ex(ELOG_INFO,
                       "ctl_write_to_file: os_file_write_by_offset failed(path: %s, write_len: %d)", path,
                       static_cast<int32_t>(n));
        return CTL_ERR_WRITE;
    }
    return 0;
}

bool is_backup_name(const char* name)
{
    // "zv_" YYYYMMDDhhmmss "_" uuuuuu ".ctl"
    if (strlen(name) != 3 + CTL_STAMP_LEN + 4 || strncmp(name, "zv_", 3) != 0 ||
        utl_ascii_casecmp(name + 3 + CTL_STAMP_LEN, ".ctl") != 0)
        return false;
    // Fourteen digits fill positions 0 to 13, the underscore stands at 14 and six more digits
    // follow. The exact length test above keeps these fixed offsets inside the name.
    for (int i = 0; i < CTL_STAMP_LEN; i++) {
        char ch = name[3 + i];
        if (i == 14 ? ch != '_' : (ch < '0' || ch > '9'))
            return false;
    }
    return true;
}

} // namespace

extern "C" {

/* ---------------------------------------------------------------- registry */

void ctl_sys_init(void)
{
    if (!sys_used())
        return;
    os_mutex2_create(&global_ctl_sys.lock);
    os_mutex2_set_level(&global_ctl_sys.lock, CTL_LOCK_LEVEL);
    global_ctl_sys.n_path = 0;
    global_ctl_sys.first = global_ctl_sys.last = nullptr;
}

void ctl_sys_destory(void)
{
    if (!sys_used())
        return;
    // The paths are released while the mutex still exists; the mutex goes last.
    rvi::compconf::ctl_sys_reset_for_test();
    os_mutex2_free(&global_ctl_sys.lock);
}

// A null result means this process has no registry, and callers must then not take the lock.
ctl_sys* ctl_sys_get(void)
{
    return sys_used() ? &global_ctl_sys : nullptr;
}

void ctl_sys_enter(void)
{
    os_mutex2_enter(&global_ctl_sys.lock);
}

void ctl_sys_exit(void)
{
    os_mutex2_exit(&global_ctl_sys.lock);
}

int32_t ctl_sys_file_exist(const char* path)
{
    if (path == nullptr)
        return 0;
    // The comparison is exact and case-sensitive, unlike the file lookup by name within an image.
    for (ctl_path_node* n = global_ctl_sys.first; n != nullptr; n = n->next)
        if (strcmp(n->path, path) == 0)
            return 1;
    return 0;
}

void ctl_sys_add_file(const char* path, int32_t force)
{
    ctl_sys* sys = ctl_sys_get();
    if (sys == nullptr || path == nullptr || path[0] == '\0' || strlen(path) > CTL_PATH_LEN)
        return;
    // An ordinary file must exist unless force is set. Storage-manager and distributed-file-system
    // paths are accepted without looking.
    if (!os_file_path_is_dfs(path) && !os_file_path_is_asm(path) && !os_file_is_exist(path) && force == 0)
        return;
    // The registry takes a single path: once one is in, any further path is silently ignored,
    // whether or not it is the same.
    if (ctl_sys_file_exist(path) || sys->n_path > 0)
        return;
    ctl_path_node* n = static_cast<ctl_path_node*>(ctl_mem_alloc(sizeof(ctl_path_node)));
    char* copy = strdup(path);
    // Both allocations are tested together so that one cleanup covers either failing, and the list
    // is linked only when both succeeded.
    if (n == nullptr || copy == nullptr) {
        ctl_mem_free(n);
        free(copy);
        return;
    }
    // The node owns this copy. It comes from strdup and is released with free, while the node
    // itself goes back through ctl_mem_free.
    n->path = copy;
    n->prev = sys->last;
    if (sys->last != nullptr)
        sys->last->next = n;
    else
        sys->first = n;
    sys->last = n;
    sys->n_path++;
}

void ctl_all_file_open_if_necessary(ctl_file_list* list)
{
    if (list == nullptr)
        return;
    for (ctl_path_node* n = global_ctl_sys.first; n != nullptr; n = n->next) {
        // A registered path may not exist yet, for example one added with force; such a path gets
        // no entry.
        if (!os_file_is_exist(n->path))
            continue;
        ctl_file_entry* e = static_cast<ctl_file_entry*>(os_malloc(sizeof(ctl_file_entry)));
        if (e == nullptr)
            return;
        memset(e, 0, sizeof *e);
        snprintf(e->path, sizeof e->path, "%s", n->path);
        if (os_file_type_via_path(n->path) == OS_FILE_TYPE_NORMAL) {
            e->handle = os_file_open_normal_ex(n->path);
        } else {
            elog_report_ex(ELOG_INFO, "file: %s is raw", n->path);
            e->handle = os_file_open_real(n->path, kDataFileFlags, 0, __FILE__, __LINE__);
        }
        // The handle is stored as the open returned it, so whoever walks the list has to test it.
        e->prev = list->last;
        if (list->last != nullptr)
            list->last->next = e;
        else
            list->first = e;
        list->last = e;
        list->count++;
    }
}

/* ---------------------------------------------------------------- reading */

int32_t ctl_read_from_file(const char* path, ctl_info** out, int32_t mode)
{
    if (out == nullptr)
        return CTL_ERR_INVALID;
    *out = nullptr;
    if (path == nullptr || path[0] == '\0' || strlen(path) > CTL_PATH_LEN)
        return CTL_ERR_OPEN;
    // Taken once, so each round parses with the same time however long the retries last.
    zvtime now = rvi::compconf::ctl_time_now();
    uint8_t copy = 0;
    int checksum_rounds = 0;
    // With three copies a failing read tries copies 0, 1 and 2. If the last one failed only on its
    // checksum in mode 1, the loop pauses 50 ms and starts again at copy 0; the fourth such pass
    // halts. The flag is fresh in each round, so a bad checksum on an earlier copy does not count.
    for (;;) {
        uint16_t n_copy = 1;
        bool checksum_bad = false;
        Round r = read_round(path, copy, mode, now, &n_copy, &checksum_bad, out);
        if (r == Round::ok)
            return 0;
        if (r == Round::open_failed) {
            // Mode 1 treats a file that cannot be opened as fatal; mode 0 leaves the decision to
            // the caller.
            if (mode == 1) {
                elog_fatal_report(ELOG_NO_EID, 0, "ctl_read_from_file open file[%s] failed!!!", path);
                zv_sys_halt_low_inner("ctl_read_from_file open file failed, halt now!!!", CTL_ERR_OPEN_FATAL,
                                      1, ELOG_NO_EID);
            }
            if (os_file_path_is_asm(path)) {
                static const char kHint[] =
                    "ctl file:[%s] is on asm file system, please check the vav_ini parameter "
                    "is correct or zvasmsvr is active, then try again.";
                aq_fprintf_inner(stderr,
                                 "ctl file:[%s] is on asm file system, please check the vav_ini parameter is "
                                 "correct or zvasmsvr is active, then try again.\n",
                                 path);
                elog_report_ex(ELOG_ERROR, kHint, path);
            }
            return CTL_ERR_OPEN;
        }
        // The count comes from the round just finished, and copy numbers start at 0, so the last
        // one tried is n_copy - 1.
        if (n_copy > 1 && copy + 1u < n_copy) {
            copy++;
            elog_report_ex(ELOG_INFO, "Try to read zv.ctl from [%d]th copy.", copy);
            continue;
        }
        // Mode 0 ends here once the copies are used up, because read_round sets the flag only in
        // mode 1.
        if (!checksum_bad)
            return CTL_ERR_INVALID;
        if (++checksum_rounds >= kChecksumRounds)
            zv_sys_halt("ctl_read_from_file fail: check sum failed", -1);
        rvi::params::cfg_sleep_ms(kChecksumPauseMs);
        copy = 0;
    }
}

int32_t ctl_info_get_low(ctl_info** out, int32_t mode)
{
    if (out == nullptr)
        return CTL_ERR_INVALID;
    *out = nullptr;
    if (ctl_sys_get() == nullptr)
        return CTL_ERR_INVALID;
    ctl_sys_enter();
    // Success returns with the lock still held, so nobody else can change the file between this
    // read and a flush. ctl_info_destory releases it; a failure releases it below.
    for (ctl_path_node* n = global_ctl_sys.first; n != nullptr; n = n->next)
        if (ctl_read_from_file(n->path, out, mode) == 0)
            return 0;
    ctl_sys_exit();
    return CTL_ERR_INVALID;
}

int32_t ctl_info_get(ctl_info** out)
{
    // Each failed attempt has released the lock, so other threads can use the registry during the
    // pauses. The function returns only with an image; otherwise it halts.
    for (int i = 0; i <= kGetRetries; i++) {
        if (i > 0)
            rvi::params::cfg_sleep_ms(kGetPauseMs);
        if (ctl_info_get_low(out, 0) == 0)
            return 0;
    }
    halt_with_asm_code(
        "ctl_info_get failed! check if zv.ctl is exist? check zvserver user has privilege to access "
        "zv.ctl? maybe can repair it by backup control file zv.ctl.bak in ctl_path or system_path");
}

int32_t ctl_info_get_for_backup(ctl_info** out)
{
    // Pauses in milliseconds before rounds 1 to 5, 170 in total.
    static const uint32_t kPauses[] = {30, 0, 10, 60, 70};
    if (out == nullptr || ctl_sys_get() == nullptr)
        return CTL_ERR_INVALID;
    *out = nullptr;
    // Unlike ctl_info_get, this keeps the lock through its pauses, and on success leaves it held
    // for ctl_info_destory to release.
    ctl_sys_enter();
    for (int round = 0; round <= 5; round++) {
        if (round > 0)
            rvi::params::cfg_sleep_ms(kPauses[round - 1]);
        // Only a missing file is worth waiting for. A file that exists but cannot be read, or an
        // empty registry, leaves this false and ends the loop after the round.
        bool last_missing = false;
        for (ctl_path_node* n = global_ctl_sys.first; n != nullptr; n = n->next) {
            last_missing = !os_file_is_exist(n->path);
            if (last_missing) {
                elog_report_ex(ELOG_WARNING, "ctl_info_get_for_backup, ctl_file[%s] not exist!", n->path);
                continue;
            }
            if (ctl_read_from_file(n->path, out, 0) == 0)
                return 0;
            elog_report_ex(ELOG_WARNING, "ctl_info_get_for_backup, ctl_file[%s] exist, but failed", n->path);
        }
        if (!last_missing)
            break;
    }
    ctl_sys_exit();
    elog_report_ex(ELOG_WARNING, "ctl_info_get_for_backup failed");
    return CTL_ERR_INVALID;
}

// Counterpart of a successful get: besides freeing the image it releases the registry lock. An
// image obtained without that lock must go to ctl_info_destory_low instead.
void ctl_info_destory(ctl_info* info)
{
    ctl_info_destory_low(info);
    if (ctl_sys_get() != nullptr)
        ctl_sys_exit();
}

/* ---------------------------------------------------------------- writing */

int32_t ctl_write_to_file(const char* path, ctl_info* info)
{
    if (path == nullptr || info == nullptr || path[0] == '\0' || strlen(path) > CTL_PATH_LEN)
        return CTL_ERR_OPEN;
    // A symbolic link is kept: its target is what gets replaced.
    char target[PATH_MAX];
    struct stat lst {};
    if (lstat(path, &lst) == 0 && S_ISLNK(lst.st_mode)) {
        if (realpath(path, target) == nullptr || strlen(target) > CTL_PATH_LEN)
            return CTL_ERR_OPEN;
    } else {
        snprintf(target, sizeof target, "%s", path);
    }

    char bak_dir[CTL_PATH_LEN + 1];
    rvi::params::copy_str_value(INI_P_CTL_BAK_PATH, bak_dir, sizeof bak_dir);
    // Old backups are thinned out before the write; the new one is added only after the write has
    // succeeded.
    if (bak_dir[0] != '\0')
        ctl_del_bak_files_if_necessary(bak_dir);
    uint32_t size = ctl_info_len_calc(info);
    os_file_type kind = os_file_type_via_path(target);

    char dir[CTL_PATH_LEN + 1];
    dir_of(target, dir);
    char stamp[CTL_STAMP_LEN + 1];
    char safety[CTL_PATH_LEN + 64] = "";
    bool ordinary = kind == OS_FILE_TYPE_NORMAL;
    bool exists = os_file_is_exist(target) != 0;
    // Distributed-file-system files and raw devices get no safety copy.
    bool safety_kind = kind != OS_FILE_TYPE_DFS && kind != OS_FILE_TYPE_RAW;
    if (ordinary || (safety_kind && exists)) {
        // The temporary file of a replacement is named like the safety copy, so the one
        // length rule covers both.
        if (strlen(dir) + CTL_BAK_NAME_EXTRA > CTL_PATH_LEN) {
            elog_report_ex(ELOG_ERROR, "path of backup control file %s is too long", dir);
            return CTL_ERR_PATH_LONG;
        }
    }
    if (safety_kind && exists) {
        char name[64];
        snprintf(name, sizeof name, "zv_%s.ctl", ctl_get_local_time_str(stamp));
        join(safety, sizeof safety, dir, name);
        // A failed copy does not stop the write. The emptied name records that there is no copy,
        // and each later cleanup tests it.
        if (os_file_copy(target, safety, 1))
            elog_info_report(CTL_EID_SAFETY_COPY, 0, 2, "backup control file %s to file %s", path, safety);
        else
            safety[0] = '\0';
    }

    // The buffer has 1024 spare bytes beyond the calculated length; the builder is told the same
    // limit and returns the length really used.
    AlignedBuf buf((uint64_t)size + 1024);
    if (buf.p == nullptr) {
        if (safety[0] != '\0')
            os_file_delete(safety);
        return CTL_ERR_NO_MEM;
    }
    uint32_t n = ctl_build_file(info, buf.p, size + 1024);

    int32_t rc;
    os_file_handle h = OS_FILE_INVALID_HANDLE;
    if (ordinary) {
        rc = replace_ordinary(target, dir, buf.p, n);
    } else {
        rc = write_in_place(target, dir, kind, size, info->n_copy, buf.p, n, &h);
    }
    // This code means the target was not written, so the safety copy is no longer needed. After a
    // write error it is kept, since the target may be damaged.
    if (rc == CTL_ERR_OPEN) {
        if (safety[0] != '\0')
            os_file_delete(safety);
        return rc;
    }

    if (rc == 0) {
        AlignedBuf back(n);
        bool read_ok = back.p != nullptr;
        // A replaced ordinary file left no handle, so it is opened anew by its path; files written
        // in place are read through the handle still open.
        if (read_ok && ordinary) {
            os_file_handle rh = os_file_open_normal_rd(target, 1);
            uint32_t got = 0;
            read_ok = rh != OS_FILE_INVALID_HANDLE &&
                      os_file_read_by_offset_normal_low(rh, 0, back.p, n, &got) != 0 && got == n;
            if (rh != OS_FILE_INVALID_HANDLE)
                os_file_close_normal(rh);
            if (!read_ok)
                elog_report_ex(
                    ELOG_INFO,
                    "ctl_write_to_file: os_file_read_by_offset_normal failed when calculate checksum(path: "
                    "%s, len: %d)",
                    path, static_cast<int32_t>(n));
        } else if (read_ok) {
            read_ok = os_file_read_by_offset(h, 0, back.p, n) != 0;
            if (!read_ok)
                elog_report_ex(
                    ELOG_INFO,
                    "ctl_write_to_file: os_file_read_by_offset failed when calculate checksum(path: %s, "
                    "len: %d)",
                    path, static_cast<int32_t>(n));
        }
        // An unreadable result only fails the call, but a checksum that differs from header byte
        // 134 stops the process. The safety copy stays on disk in both cases.
        if (!read_ok) {
            rc = -1;
        } else if (ctl_calc_chksum(0, back.p + CTL_HEADER_LEN, n - CTL_HEADER_LEN) !=
                   static_cast<int8_t>(back.p[134])) {
            elog_report_ex(ELOG_ERROR, "ctl_write_to_file check sum failed. path: '%s'", path);
            zv_sys_halt("ctl_write_to_file check sum failed", -1);
        }
    }
    // A failed close turns success into failure, which also skips the backup and keeps the safety
    // copy.
    if (h != OS_FILE_INVALID_HANDLE && !os_file_close(h)) {
        elog_report_ex(ELOG_INFO, "ctl_write_to_file: os_file_close failed(path: %s)", path);
        rc = -1;
    }
    // The backup is written from the buffer just verified on disk. An image without a version or
    // with n_ts at 0 is not backed up, and the outcome of the backup does not change the result.
    if (rc == 0 && info->db_version != 0 && info->n_ts != 0 && bak_dir[0] != '\0')
        ctl_backup(path, bak_dir, info->n_copy, buf.p, n);
    if (rc == 0 && safety[0] != '\0')
        os_file_delete(safety);
    return rc;
}

int32_t ctl_info_flush_low(ctl_info* info)
{
    if (info == nullptr)
        return CTL_ERR_INVALID;
    ctl_set_database_startup_info(info->startup_cnt, info->last_startup_time);
    // The walk does not take the lock itself; it relies on the caller holding it since
    // ctl_info_get. One written path counts as success, and an empty registry is a failure.
    bool written = false;
    for (ctl_path_node* n = global_ctl_sys.first; n != nullptr; n = n->next) {
        int32_t r = ctl_write_to_file(n->path, info);
        if (r == 0) {
            written = true;
        } else {
            // The path stays registered: it is still the control file, and the next flush
            // must try it again rather than silently write nothing.
            elog_report_ex(ELOG_INFO, "ctl_write_to_file failed in ctl_info_flush, code: %d, path: %s\n", r,
                           n->path);
        }
    }
    // Nothing written, for whatever cause, is one answer: the file did not take the change.
    return written ? 0 : CTL_ERR_INVALID;
}

int32_t ctl_info_flush(ctl_info* info)
{
    int32_t rc = ctl_info_flush_low(info);
    if (rc != 0) {
        // A flush that wrote nothing halts the process, so callers need no error path and the
        // result is always 0.
        char msg[64];
        snprintf(msg, sizeof msg, "ctl_info_flush failed! code: %d", rc);
        halt_with_asm_code(msg);
    }
    return 0;
}

/* ---------------------------------------------------------------- lookups */

ctl_ts* ctl_find_ts_by_id_low(const ctl_info* info, uint16_t id, uint16_t node)
{
    if (info == nullptr)
        return nullptr;
    // Only CTL_RLOG_ID is told apart by node; for other ids the node argument is ignored and the
    // first match wins.
    for (ctl_ts* ts = info->first_ts; ts != nullptr; ts = ts->next)
        if (ts->id == id && (id != CTL_RLOG_ID || ts->owner_node == node))
            return ts;
    return nullptr;
}

ctl_fil* ctl_find_file_by_id_low(const ctl_info* info, uint16_t ts_id, uint16_t node, int32_t file_id)
{
    ctl_ts* ts = ctl_find_ts_by_id_low(info, ts_id, node);
    if (ts == nullptr)
        return nullptr;
    for (ctl_fil* f = ts->first_file; f != nullptr; f = f->next)
        if (f->id == file_id)
            return f;
    return nullptr;
}

ctl_fil* ctl_find_file_by_id(const ctl_info* info, uint16_t ts_id, int32_t file_id)
{
    return ctl_find_file_by_id_low(info, ts_id, 0, file_id);
}

ctl_fil* ctl_find_file_by_name(const ctl_info* info, uint16_t ts_id, uint16_t node, const char* path)
{
    ctl_ts* ts = ctl_find_ts_by_id_low(info, ts_id, node);
    if (ts == nullptr || path == nullptr)
        return nullptr;
    for (ctl_fil* f = ts->first_file; f != nullptr; f = f->next)
        if (utl_ascii_casecmp(f->path, path) == 0)
            return f;
    return nullptr;
}

/* ---------------------------------------------------------------- backups */

char* ctl_get_local_time_str(char* buf)
{
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm tm {};
    localtime_r(&ts.tv_sec, &tm);
    // Larger than the stamp because the fields are plain ints whose formatted width has no small
    // upper bound; exactly CTL_STAMP_LEN characters are copied. The caller's buffer needs one more
    // byte for the terminator.
    char text[96];
    snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d_%06d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
             tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ts.tv_nsec / 1000));
    memcpy(buf, text, CTL_STAMP_LEN);
    buf[CTL_STAMP_LEN] = '\0';
    return buf;
}

int32_t ctl_backup(const char* path, const char* dir, uint8_t n_copy, const uint8_t* buf, uint32_t len)
{
    char stamp[CTL_STAMP_LEN + 1];
    char name[64];
    snprintf(name, sizeof name, "zv_%s.ctl", ctl_get_local_time_str(stamp));
    // The extra 1 stands for the slash between directory and name.
    if (strlen(dir) + strlen(name) + 1 > CTL_PATH_LEN) {
        elog_report_ex(ELOG_ERROR, "path of backup control file %s is too long", dir);
        return CTL_ERR_PATH_LONG;
    }
    char full[CTL_PATH_LEN + 64];
    snprintf(full, sizeof full, "%s/%s", dir, name);
    if (!os_dir_is_exist(dir) && !os_dir_create(dir))
        return -1;
    os_file_handle h = os_file_create_normal_with_copy(full, 0, n_copy, 0);
    if (h == OS_FILE_INVALID_HANDLE)
        return -1;
    bool ok = os_file_write_by_offset_normal(h, 0, buf, len) != 0;
    // The close comes first in the expression so that the handle is released even after a failed
    // write.
    ok = os_file_close_normal(h) != 0 && ok;
    if (ok)
        elog_info_report(CTL_EID_BACKUP, 0, 2, "backup control file %s to file %s succeed", path, full);
    else
        elog_report_ex(ELOG_INFO, "backup control file %s to file %s failed", path, full);
    return 0;
}

int32_t ctl_collect_bak_files(const char* dir, ctl_bak_list* list)
{
    if (list == nullptr)
        return CTL_ERR_INVALID;
    // The list is emptied before anything else, so it must be initialised on entry; old nodes are
    // freed, not leaked.
    ctl_free_bak_files(list);
    if (dir == nullptr || !os_dir_is_exist(dir))
        return 100;
    char name[OS_DIR_PATH_MAX + 1] = "";
    os_dir_handle dh = os_dir_get_first_file(dir, ".ctl", name);
    if (dh == nullptr)
        return 0;
    // Each continue in this loop jumps to the condition at the bottom, which fetches the next
    // name, so a skipped file cannot stall the scan.
    do {
        // Only the names this module writes are backups; anything else in the directory
        // (a control file kept there on purpose) is never counted or deleted.
        if (!is_backup_name(name))
            continue;
        char full[CTL_PATH_LEN + OS_DIR_PATH_MAX + 2];
        snprintf(full, sizeof full, "%s/%s", dir, name);
        // The registered control file is left out even if its name looks like a backup, so it can
        // never be deleted as one.
        if (ctl_sys_file_exist(full))
            continue;
        ctl_info* img = nullptr;
        // A file that does not read as a valid image is not counted, and so is never deleted
        // either.
        if (ctl_read_from_file(full, &img, 0) != 0)
            continue;
        // The low variant is used because this read took no registry lock; ctl_info_destory would
        // release one.
        ctl_info_destory_low(img);
        ctl_bak_node* node = static_cast<ctl_bak_node*>(ctl_mem_alloc(sizeof(ctl_bak_node)));
        if (node == nullptr)
            break;
        snprintf(node->name, sizeof node->name, "%s", name);
        // Inserts in ascending order of name through a pointer to the link, so the head needs no
        // special case. The stamp has fixed width, so the smallest name carries the earliest local
        // time.
        ctl_bak_node** at = &list->first;
        while (*at != nullptr && utl_ascii_casecmp((*at)->name, name) <= 0)
            at = &(*at)->next;
        node->next = *at;
        *at = node;
        list->count++;
    } while (os_dir_get_next_file(dh, dir, ".ctl", name));
    os_dir_close(dh);
    return 0;
}

void ctl_free_bak_files(ctl_bak_list* list)
{
    if (list == nullptr)
        return;
    for (ctl_bak_node* n = list->first; n != nullptr;) {
        ctl_bak_node* next = n->next;
        ctl_mem_free(n);
        n = next;
    }
    list->first = nullptr;
    list->count = 0;
}

int32_t ctl_del_bak_files_if_necessary(const char* dir)
{
    ctl_bak_list list{};
    if (ctl_collect_bak_files(dir, &list) == 100)
        return 100;
    int32_t keep = ini_get_value(nullptr, INI_P_CTL_BAK_NUM);
    // Deletes from the head, earliest stamp first: with 7 backups and a limit of 5 the two
    // smallest names go. A failed deletion ends the loop instead of trying the same file forever.
    while (list.count > keep && list.first != nullptr) {
        char full[CTL_PATH_LEN + OS_DIR_PATH_MAX + 2];
        snprintf(full, sizeof full, "%s/%s", dir, list.first->name);
        if (!os_file_delete(full))
            break;
        ctl_bak_node* n = list.first;
        list.first = n->next;
        list.count--;
        ctl_mem_free(n);
    }
    // Frees the nodes of the backups that stay; their files are untouched.
    ctl_free_bak_files(&list);
    return 0;
}

/* ---------------------------------------------------------------- start-up counter */

void ctl_set_database_startup_info(int64_t cnt, zvtime t)
{
    g_startup_cnt = cnt;
    g_last_startup_time = t;
}

// Either pointer may be null when the caller wants only the other value.
void ctl_get_database_startup_info(int64_t* cnt, zvtime* t)
{
    if (cnt != nullptr)
        *cnt = g_startup_cnt;
    if (t != nullptr)
        *t = g_last_startup_time;
}

} // extern "C"

namespace rvi::compconf {

// Also does the real work of ctl_sys_destory. The mutex is neither taken nor freed here, so no
// other thread may be using the registry.
void ctl_sys_reset_for_test()
{
    for (ctl_path_node* n = global_ctl_sys.first; n != nullptr;) {
        ctl_path_node* next = n->next;
        free(n->path);
        ctl_mem_free(n);
        n = next;
    }
    global_ctl_sys.first = global_ctl_sys.last = nullptr;
    global_ctl_sys.n_path = 0;
}

} // namespace rvi::compconf
