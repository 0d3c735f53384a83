/* Reading and upgrading the SYSTEM file's information pages, and the server-key files. */
#include "compconf/ini_sysfile.h"

#include "compconf/ctl_file.h"
#include "errlog/elog.h"
#include "os/file.h"
#include "os/file_checksum.h"
#include "os/file_exist.h"
#include "params/cfg_hook.h"
#include "params/cfg_seam.h"
#include "params/ini_qpc.h"
#include "params/ini_read.h"
#include "params/ini_table.h"
#include "params/ini_value.h"
#include "util/aq_print.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

using namespace rvi::params;

constexpr const char* kSrc = "cfg_dll/ini";
constexpr uint32_t kOpenMode = 4;
// Page number inside the SYSTEM file, so its byte position depends on the page size: 4 * 8192 =
// 32768 for 8 KB pages, 4 * 16384 = 65536 for 16 KB pages. A wrong page size therefore reads a
// different place in the file.
constexpr uint32_t kPage4 = 4;
constexpr int32_t kErrPath = -124;
constexpr int32_t kErrRead = -122;
constexpr int32_t kErrInvalid = -128;
constexpr int32_t kErrWrite = -4548;
constexpr int32_t kErrNoMem = -503;
// Marker value of byte 2373. It tells a page already in the new layout from one still to be
// upgraded, and the nodes that wait for the upgrade poll for it.
constexpr uint32_t kUpgraded = 17;
constexpr uint32_t kUpgradeMaxWordB = 3;
// Inclusive bound: 0x7000A is still subject to the first-start check, 0x7000B is not.
constexpr uint32_t kFirstStartMaxVersion = 0x7000A;
// The upgraded layout keeps the block at 1894..2041, so one byte more would run into byte 2042,
// which has its own use.
constexpr uint32_t kKeyBlockMax = 148;
constexpr uint32_t kNameMax = INI_SYSINFO_TEXT_MAX;
constexpr uint32_t kPollMs = 100;

// Word registered by the host, in which its storage layer reports the page check of a read:
// search_page_size presets it to all ones and takes 0 as passed. While it is null, trial_passes
// decides instead.
uint32_t* g_check_word = nullptr;

// Buffers for direct I/O start on a 512-byte boundary.
struct AlignedBuf {
    // Null when the allocation failed; the constructor does not report it, so users test p before
    // reading into it. aligned_alloc wants a length that is a multiple of 512, which all four page
    // sizes are.
    unsigned char* p;
    explicit AlignedBuf(uint32_t len) : p(static_cast<unsigned char*>(aligned_alloc(512, len)))
    {
        if (p != nullptr)
            memset(p, 0, len);
    }
    ~AlignedBuf() { free(p); }
    // A copy would free the same block twice.
    AlignedBuf(const AlignedBuf&) = delete;
    AlignedBuf& operator=(const AlignedBuf&) = delete;
};

// Fields sit at odd offsets such as 47 and 977, so they are copied out bytewise instead of being
// read through a cast pointer. The value is taken in the machine's own byte order.
uint32_t u32(const unsigned char* p, uint32_t off)
{
    uint32_t v;
    memcpy(&v, p + off, 4);
    return v;
}

uint16_t u16(const unsigned char* p, uint32_t off)
{
    uint16_t v;
    memcpy(&v, p + off, 2);
    return v;
}

void put_u32(unsigned char* p, uint32_t off, uint32_t v)
{
    memcpy(p + off, &v, 4);
}
void put_u16(unsigned char* p, uint32_t off, uint16_t v)
{
    memcpy(p + off, &v, 2);
}

// Must be asked before a size read from disk is used as a length or multiplied into an offset. The
// accepted sizes are the same four that search_page_size tries.
bool page_size_valid(uint32_t s)
{
    return s == 4096 || s == 8192 || s == 16384 || s == 32768;
}

// Pushes the code with the failing function's name and hands the code back, so that a return can
// do both. Callers that pass an error on push it again under their own name, which leaves the call
// path on the stack.
int32_t fail(exec_env* env, int32_t code, const char* name)
{
    zverr_stk_push(env, code, name);
    return code;
}

// -1 marks a copy that is not open, which is normal for the mirror.
void close_both(os_file_handle h, os_file_handle mh)
{
    if (h != -1)
        os_file_close(h);
    if (mh != -1)
        os_file_close(mh);
}

void report_invalid(const char* path)
{
    elog_report_ex(ELOG_FATAL,
                   "System information is invalid, please check %s or its mirror file, fil:%s, lineno:%d\n",
                   path, kSrc, __LINE__);
    aq_fprintf_inner(stderr, "System information is invalid,please check %s or its mirror file\n", path);
}

// Call it after the last change to the page and before write_page4, because the sum covers the
// page's contents. Byte 516 is the page-check setting; while it is 0 the stored sum is left alone.
void refresh_checksum(unsigned char* page, uint32_t page_size)
{
    if (page[516] != 0)
        put_u32(page, OS_PAGE_CHECKSUM_OFF,
                os_file_gen_page_checksum(page, OS_PAGE_CHECKSUM_CRC32, page_size));
}

// Writes page 4 to the file and, when open, the mirror, each followed by a flush.
int32_t write_page4(os_file_handle h, os_file_handle mh, const unsigned char* page, uint32_t page_size)
{
    // The two calls below report in opposite ways: the write answers 0 on success, the flush
    // answers 0 on failure. The main file is flushed before the mirror is touched, so a crash in
    // between leaves at most one copy half written, and a failure on the main file leaves the
    // mirror as it was.
    uint64_t off = static_cast<uint64_t>(kPage4) * page_size;
    if (os_file_write_by_offset_no_halt(h, off, page, page_size, 0) != 0 || os_file_flush(h) == 0)
        return kErrWrite;
    if (mh != -1 &&
        (os_file_write_by_offset_no_halt(mh, off, page, page_size, 0) != 0 || os_file_flush(mh) == 0))
        return kErrWrite;
    return 0;
}

// Stands in for the host storage layer's page check when the host registered no check word.
bool trial_passes(const unsigned char* page, uint32_t len)
{
    // A stored sum of 0 counts as no sum recorded and passes at whatever length was read.
    // Otherwise the sum over exactly len bytes must match, which is what singles out the right
    // trial length.
    uint32_t stored = u32(page, OS_PAGE_CHECKSUM_OFF);
    return stored == 0 || stored == os_file_gen_page_checksum(page, OS_PAGE_CHECKSUM_CRC32, len);
}

// Pair each call with dfs_check_on on every path out. Both do nothing unless INI_P_DFS_INI is 1,
// and dfs_check_on sets the flag to 1 rather than back to an earlier value.
void dfs_check_off()
{
    if (ini_get_value_ex(INI_P_DFS_INI, 0) == 1)
        os_dfs_set_dfi_read_extra_check_flag(0);
}

void dfs_check_on()
{
    if (ini_get_value_ex(INI_P_DFS_INI, 0) == 1)
        os_dfs_set_dfi_read_extra_check_flag(1);
}

// These fields lie in the first 140 bytes of page 0, so they can be read whatever trial length
// brought the page in.
void take_hdr(const unsigned char* p, ini_sysinfo_hdr* hdr)
{
    hdr->page_size = u32(p, 132);
    hdr->extent_size = u16(p, 136);
    hdr->log_page_size = u16(p, 138);
}

// The copy is judged by the page size it states itself. That size is validated first because
// ini_check_code then uses it as the length to work on.
bool copy_sound(const unsigned char* p)
{
    uint32_t ps = u32(p, 132);
    return page_size_valid(ps) && ini_check_code(p, ps) != 0;
}

// Page-size search: the longest trial whose read succeeds and passes the storage check.
int32_t search_page_size(exec_env* env, os_file_handle h, os_file_handle mh, unsigned char* buf,
                         unsigned char* mbuf, int32_t* ok, int32_t* mok)
{
    // The hook's answer is kept and given to page_size_tried once the search ends, so the host
    // does not stay on the last trial length.
    uint32_t kept_hook = 0;
    if (global_cfg_hook.page_read_flag != nullptr)
        kept_hook = global_cfg_hook.page_read_flag(0);
    // The page check is forced on for the search, since without it no trial could be told from
    // another; the parameter gets its former value back below.
    int32_t kept_check = ini_get_value_ex(INI_P_ENABLE_PAGE_CHECK, 0);
    uint32_t local_word = 0;
    uint32_t* word = g_check_word != nullptr ? g_check_word : &local_word;
    uint32_t kept_word = *word;
    ini_set_value(INI_P_ENABLE_PAGE_CHECK, 1);
    static const uint32_t trials[] = {32768, 16384, 8192, 4096};
    // The result is that of the last trial read, not of the page check. If every read works and no
    // trial passes, 0 is returned with the 4096-byte read in the buffers, so the caller must still
    // test the copy with copy_sound.
    int32_t rc = kErrRead;
    // For an 8192-byte page with a recorded sum, 32768 and 16384 cover too many bytes and fail the
    // check, 8192 passes and ends the loop, and 4096 is not tried.
    for (uint32_t len : trials) {
        *word = 0xFFFFFFFFu;
        if (global_cfg_hook.page_size_tried != nullptr)
            global_cfg_hook.page_size_tried(len);
        rc = ini_page_read(env, h, mh, len, 0, buf, mbuf, ok, mok);
        if (rc != 0)
            continue;
        // One passing copy is enough to settle the length, so a damaged main file does not stop
        // the search when its mirror is good.
        if (g_check_word == nullptr && ((*ok && trial_passes(buf, len)) || (*mok && trial_passes(mbuf, len))))
            *word = 0;
        if (*word == 0)
            break;
    }
    if (global_cfg_hook.page_size_tried != nullptr)
        global_cfg_hook.page_size_tried(kept_hook);
    *word = kept_word;
    ini_set_value(INI_P_ENABLE_PAGE_CHECK, kept_check);
    return rc;
}

// Copies a length-prefixed text of at most 128 bytes; a longer stored length refuses the page.
bool copy_text(char* dst, const unsigned char* page, uint32_t len_off, uint32_t text_off, bool terminate)
{
    // The length is a single byte and could claim up to 255, so it is checked before the copy: 128
    // is accepted, 129 is refused with dst untouched. With terminate set, a 128-byte text puts its
    // zero at dst[128], so dst needs 129 bytes.
    uint32_t n = page[len_off];
    if (n > kNameMax)
        return false;
    memcpy(dst, page + text_off, n);
    if (terminate)
        dst[n] = '\0';
    return true;
}

// Messages for one failed unwrapping step, worded separately for the log and for stderr.
struct KeyStep {
    const char* log;
    const char* console;
};

// Indexed by the same slot number as global_cfg_hook.key_unwrap, so the order here must follow the
// order of the hooks.
const KeyStep kKeySteps[4] = {
    {"Server key decrypt failed\n", "Server key decrypt failed!!\n"},
    {"DB key decrypt failed\n", "DB key decrypt failed!!\n"},
    {"Global DB block key decrypt failed\n", "Global DB block key decrypt failed!!\n"},
    {"Global rlog key decrypt failed\n", "Global rlog key decrypt failed!!\n"},
};

// Reports the failed step and answers kErrInvalid for the caller to pass on. Nothing here ends the
// process, whatever the texts say.
int32_t key_failed(int32_t slot)
{
    elog_report_ex(ELOG_FATAL, "%s", kKeySteps[slot].log);
    elog_report_ex(ELOG_FATAL, "System Halt!\n");
    aq_fprintf_inner(stderr, "%s", kKeySteps[slot].console);
    aq_fprintf_inner(stderr, "Server exit!!\n");
    return kErrInvalid;
}

// One unwrapping hook; a key longer than its field is refused like a failed unwrap.
bool unwrap(exec_env* env, int32_t slot, const unsigned char* page, const unsigned char* in_key,
            int32_t in_len, int64_t a1, int64_t a2, unsigned char* out_key, int32_t* out_len)
{
    // A hook that is not registered counts as a failed unwrap, so a page with wrapped keys cannot
    // be loaded without all four hooks.
    cfg_key_unwrap_fn fn = global_cfg_hook.key_unwrap[slot];
    if (fn == nullptr)
        return false;
    ini_sysinfo_key_req req{page, 0, in_key, in_len, a1, a2};
    ini_sysinfo_key_out out{};
    // The sign is tested before the cast, and the bound before the copy below, so a hook's length
    // cannot carry the copy beyond INI_SYSINFO_KEY_MAX bytes. out_key and out_len change only on
    // success.
    bool ok = fn(env, &req, static_cast<uint32_t>(in_len), &out) != 0 && out.len >= 0 &&
              static_cast<uint32_t>(out.len) <= INI_SYSINFO_KEY_MAX;
    if (ok) {
        memcpy(out_key, out.key, static_cast<uint32_t>(out.len));
        *out_len = out.len;
    }
    // The key left in this local record is cleared whether or not it was accepted.
    memset(&out, 0, sizeof out);
    return ok;
}

// Reads page 4 of the copies open in h and mh with the given page size; the chosen copy is
// left in buf.
int32_t read_page4_chosen(exec_env* env, os_file_handle h, os_file_handle mh, uint32_t page_size,
                          AlignedBuf& buf, AlignedBuf& mbuf, int32_t* use_mirror)
{
    int32_t rc = ini_sysinfo_page_read(env, h, mh, page_size, use_mirror, buf.p, mbuf.p);
    if (rc != 0)
        return rc;
    // After this the chosen page is in buf whichever copy it came from, so later steps need not
    // know about the mirror.
    if (*use_mirror)
        memcpy(buf.p, mbuf.p, page_size);
    // A page torn by a crash during its rewrite, with no sound copy beside it, is never used.
    return ini_check_code(buf.p, page_size) != 0 ? 0 : kErrInvalid;
}

// Opens both copies, reads page 4 of each and leaves the chosen one in buf.
int32_t read_page4_of(exec_env* env, const char* path, const char* mirror_path, uint32_t page_size,
                      AlignedBuf& buf)
{
    // Refused before anything is opened. buf must have been allocated with this same page_size.
    if (!page_size_valid(page_size))
        return kErrInvalid;
    os_file_handle h;
    os_file_handle mh;
    int32_t rc = ini_sysinfo_open_file(env, path, mirror_path, &h, &mh);
    if (rc != 0)
        return rc;
    AlignedBuf mbuf(page_size);
    int32_t use_mirror = 0;
    // Missing memory is turned into a result code instead of an early return, so that both handles
    // are closed by the one call below.
    rc = buf.p != nullptr && mbuf.p != nullptr
             ? read_page4_chosen(env, h, mh, page_size, buf, mbuf, &use_mirror)
             : kErrNoMem;
    close_both(h, mh);
    return rc;
}

// out must hold INI_SYSFILE_PATH_LEN + 1 bytes. A path that would be cut answers -1, because a
// shortened name could point to another file.
int32_t key_file_path(char* out, const char* name)
{
    const char* dir = ini_get_str_value(INI_P_SYSTEM_PATH);
    if (dir == nullptr)
        dir = "";
    int n = snprintf(out, INI_SYSFILE_PATH_LEN + 1, "%s/%s", dir, name);
    // snprintf returns the length the whole text needs, so a result equal to INI_SYSFILE_PATH_LEN
    // still fits with its zero byte and anything above was cut.
    return n < 0 || n > static_cast<int>(INI_SYSFILE_PATH_LEN) ? -1 : 0;
}

} // namespace

namespace rvi::params {
// Only the pointer is stored, so the word must stay valid for as long as it is registered. Null
// goes back to the checksum test of trial_passes.
void set_page_check_word(uint32_t* word)
{
    g_check_word = word;
}
} // namespace rvi::params

extern "C" {

// Works on the caller's control-file image, or takes and releases one of its own when image is
// null. Both path buffers must hold INI_SYSFILE_PATH_LEN + 1 bytes.
int32_t ini_sysinfo_get_system_path(exec_env* env, ctl_info* image, char* path, char* mirror_path)
{
    // Emptied first, so an error return leaves two empty strings rather than old contents.
    path[0] = '\0';
    mirror_path[0] = '\0';
    ctl_info* own = nullptr;
    if (image == nullptr) {
        ctl_info_get(&own);
        image = own;
    }
    // Here the answer is 0 with both paths empty, so success alone does not promise a usable path.
    if (is_qpc_sp()) {
        if (own != nullptr)
            ctl_info_destory(own);
        return 0;
    }
    const ctl_fil* f = image != nullptr ? ctl_find_file_by_id(image, 0, 0) : nullptr;
    if (f == nullptr) {
        static const char msg[] = "FIL_TS_SYSTEM_ID can not find in ctl file.\n";
        elog_report_ex(ELOG_ERROR, "%s", msg);
        aq_fprintf_inner(stderr, "%s", msg);
        // Only an image taken here is ours to release; the caller keeps its own.
        if (own != nullptr)
            ctl_info_destory(own);
        return fail(env, kErrPath, "ini_sysinfo_get_system_path");
    }
    // Copied out before the image is released, since f was looked up in it.
    snprintf(path, INI_SYSFILE_PATH_LEN + 1, "%s", f->path);
    snprintf(mirror_path, INI_SYSFILE_PATH_LEN + 1, "%s", f->mirror_path);
    if (own != nullptr)
        ctl_info_destory(own);
    return 0;
}

// On failure neither handle is left open. A mirror that cannot be opened is not an error: *mh
// stays -1 and the work goes on with the main file alone.
int32_t ini_sysinfo_open_file(exec_env* env, const char* path, const char* mirror_path, os_file_handle* h,
                              os_file_handle* mh)
{
    *h = -1;
    *mh = -1;
    if (path == nullptr || os_file_is_exist(path) == 0) {
        elog_report_ex(ELOG_ERROR, "%s not exist\n", path != nullptr ? path : "");
        aq_fprintf_inner(stderr, "%s not exist\n", path != nullptr ? path : "");
        return fail(env, kErrPath, "ini_sysinfo_open_file");
    }
    *h = os_file_open_real(path, kOpenMode, 0, __FILE__, __LINE__);
    if (*h == -1)
        return fail(env, kErrRead, "ini_sysinfo_open_file");
    if (mirror_path != nullptr && mirror_path[0] != '\0')
        *mh = os_file_open_real(mirror_path, kOpenMode, 0, __FILE__, __LINE__);
    return 0;
}

// Reads the same range from both copies and succeeds when at least one read did. The flags tell
// which buffer holds data; a buffer whose flag is 0 must not be used.
int32_t ini_page_read(exec_env* env, os_file_handle h, os_file_handle mh, uint32_t len, uint64_t offset,
                      void* buf, void* mbuf, int32_t* read_ok, int32_t* mread_ok)
{
    *read_ok = h != -1 && os_file_read_by_offset_low(env, h, offset, buf, len) != 0;
    *mread_ok = mh != -1 && os_file_read_by_offset_low(env, mh, offset, mbuf, len) != 0;
    if (*read_ok || *mread_ok)
        return 0;
    return fail(env, kErrRead, "ini_page_read");
}

// Chooses the copy of page 4 to use: the mirror when the main file cannot be read, or when the
// main page fails its check and the mirror's passes. With both damaged it still answers 0 and
// names the main copy, so the result needs another check, as read_page4_chosen does.
int32_t ini_sysinfo_page_read(exec_env* env, os_file_handle h, os_file_handle mh, uint32_t page_size,
                              int32_t* use_mirror, void* buf, void* mbuf)
{
    *use_mirror = 0;
    int32_t ok = 0;
    int32_t mok = 0;
    int32_t rc =
        ini_page_read(env, h, mh, page_size, static_cast<uint64_t>(kPage4) * page_size, buf, mbuf, &ok, &mok);
    if (rc != 0)
        return fail(env, rc, "ini_sysinfo_page_read");
    if (!ok)
        *use_mirror = 1;
    else if (ini_check_code(buf, page_size) == 0 && mok && ini_check_code(mbuf, page_size) != 0)
        *use_mirror = 1;
    return 0;
}

int32_t ini_pre_check_db_first_startup(exec_env* env, const void* page4, uint32_t db_version)
{
    const unsigned char* p = static_cast<const unsigned char*>(page4);
    // Both conditions are needed: byte 981 equal to 1 stops a database of version 0x7000A or
    // older, while a newer one passes with the same byte.
    if (db_version <= kFirstStartMaxVersion && p[981] == 1) {
        static const char msg[] =
            "Current database has not been started normally after initialization, cannot upgrade!\n";
        elog_report_ex(ELOG_ERROR, "%s", msg);
        aq_printf_inner("%s", msg);
        return fail(env, -1, "ini_pre_check_db_first_startup");
    }
    return 0;
}

int32_t ini_sysinfo_modify_if_neccessary(exec_env* env, os_file_handle h, os_file_handle mh, void* page4,
                                         uint32_t page_size)
{
    unsigned char* p = static_cast<unsigned char*>(page4);
    // Either sign alone is enough to go on: byte 52 equal to 100, or byte 51 equal to 34. Clearing
    // below sets both to 0, so a second run finds nothing to do.
    if (p[52] != 100 && p[51] != 34)
        return 0;
    // Clears bytes 51 to 371 and stops just before the word at 372. The tail size at 69 is among
    // them, and ini_fill_sysinfo2_low reads its 0 as 8.
    memset(p + 51, 0, 321);
    refresh_checksum(p, page_size);
    int32_t rc = write_page4(h, mh, p, page_size);
    return rc == 0 ? 0 : fail(env, rc, "ini_sysinfo_modify_if_neccessary");
}

int32_t ini_sysinfo_modify_for_rpkg_upgrade(exec_env* env, os_file_handle h, os_file_handle mh, void* page4,
                                            uint32_t page_size, uint32_t sys_word_b, int32_t use_mirror)
{
    static const char kName[] = "ini_sysinfo_modify_for_rpkg_upgrade";
    unsigned char* p = static_cast<unsigned char*>(page4);
    // Already upgraded pages return here, so the move below, which would destroy the new layout if
    // repeated, runs once per page.
    if (sys_word_b > kUpgradeMaxWordB || p[2373] == kUpgraded)
        return 0;
    if (ini_get_value_ex(INI_P_QSC_SEQNO, 0) != 0) {
        // Node 0 upgrades the shared page; wait for its marker, but not for ever.
        os_file_handle src = use_mirror && mh != -1 ? mh : h;
        uint32_t waited = 0;
        // The limit is tested before each sleep, and waited adds up the sleeps only (0, 100, 200
        // and so on), so slow reads make the real wait longer than the number logged.
        while (p[2373] != kUpgraded) {
            if (waited >= kSysfileUpgradeWaitMs) {
                elog_report_ex(ELOG_ERROR,
                               "Wait ep[seqno: 0] upgrade system page(0,0,4) timed out after %u ms.\n",
                               waited);
                return fail(env, kErrInvalid, kName);
            }
            cfg_sleep_ms(kPollMs);
            waited += kPollMs;
            // Reads over the caller's page, so that when the marker appears the later steps
            // already work on the upgraded contents.
            if (os_file_read_by_offset_low(env, src, static_cast<uint64_t>(kPage4) * page_size, p,
                                           page_size) == 0)
                return fail(env, kErrRead, kName);
        }
        elog_report_ex(ELOG_INFO, "Wait ep[seqno: 0] upgrade system page(0,0,4) success.\n");
        return 0;
    }
    uint32_t len = u16(p, 2020);
    // The upgraded area holds 148 bytes: a longer stored block is a damaged page.
    if (len > kKeyBlockMax) {
        elog_report_ex(ELOG_ERROR, "%s: key block length %u exceeds %u\n", kName, len, kKeyBlockMax);
        return fail(env, kErrInvalid, kName);
    }
    // A separate copy is needed because the old place (from 2022) and the new one (1894 to 2041)
    // overlap, and the old place is cleared before the new one is written.
    unsigned char block[kKeyBlockMax];
    memcpy(block, p + 2022, len);
    memset(p + 2020, 0, 2 + len);
    put_u16(p, 1892, static_cast<uint16_t>(len));
    memset(p + 1894, 0, kKeyBlockMax);
    memcpy(p + 1894, block, len);
    memset(block, 0, sizeof block);
    // Byte 2170 must be read before everything from 2044 on is cleared. The clearing above cannot
    // have reached it: with the longest block it ends at 2022 + 148 - 1 = 2169.
    // ini_fill_sysinfo2_low later reads 2043 as the audit setting.
    p[2043] = sys_word_b != 0 ? p[2170] : 0;
    p[982] = 0;
    // Covers 983 to 1238 and stops short of the external cipher number at 1239.
    memset(p + 983, 0, 256);
    // Covers 1376 to 1887; the word at 1888 follows, and the key block's new length at 1892 must
    // survive.
    memset(p + 1376, 0, 512);
    put_u32(p, 1888, 0);
    p[2042] = 0;
    // This also clears bytes 2373 and 2379. The marker must therefore be set afterwards, and the
    // zero at 2379 makes ini_sysinfo_modify_for_secini fill its section next.
    memset(p + 2044, 0, page_size - 2044);
    p[2373] = kUpgraded;
    refresh_checksum(p, page_size);
    // The marker goes out in the same write as the moved data, so a waiting node does not see it
    // ahead of the new layout.
    int32_t rc = write_page4(h, mh, p, page_size);
    if (rc != 0)
        return fail(env, rc, kName);
    elog_report_ex(ELOG_INFO, "Upgrade system page(0,0,4) success.\n");
    return 0;
}

int32_t ini_sysinfo_modify_for_secini(os_file_handle h, os_file_handle mh, void* page4, uint32_t page_size)
{
    unsigned char* p = static_cast<unsigned char*>(page4);
    // Byte 2379 doubles as the sign that the section is filled: it receives the second value of
    // the table, INI_P_PWD_MIN_LEN, so any value but zero there means there is nothing to do.
    if (p[2379] != 0)
        return 0;
    // The order is the layout on disk: entry i is stored at byte 2378 + i, up to 2388. Moving an
    // entry would change the meaning of pages already written.
    static const int32_t nos[11] = {
        INI_P_PWD_POLICY,           INI_P_PWD_MIN_LEN,         INI_P_ENABLE_OBJ_REUSE,
        INI_P_ENABLE_REMOTE_OSAUTH, INI_P_ENABLE_LOCAL_OSAUTH, INI_P_ENABLE_STRICT_CHECK,
        INI_P_MAC_LABEL_OPTION,     INI_P_AUTO_ENCRYPT,        INI_P_ENABLE_EXTERNAL_CALL,
        INI_P_ENABLE_DDL_ANY_PRIV,  INI_P_SEC_PRIV_MODE};
    for (int i = 0; i < 11; i++)
        p[2378 + i] = static_cast<unsigned char>(ini_get_value_ex(nos[i], 0));
    p[2418] = static_cast<unsigned char>(ini_get_value_ex(INI_P_ENABLE_SVI, 0));
    sysinfo_load_assert = 1;
    refresh_checksum(p, page_size);
    return write_page4(h, mh, p, page_size);
}

// Decodes page 4 into info, hands the external cipher settings to their parameters and unwraps the
// keys. info should be zeroed beforehand, because some paths leave key fields unwritten.
int32_t ini_fill_sysinfo2_low(exec_env* env, ini_sysinfo* info, const void* page4, int64_t arg1, int64_t arg2)
{
    static const char kName[] = "ini_fill_sysinfo2_low";
    const unsigned char* p = static_cast<const unsigned char*>(page4);
    // The stored lengths are checked before anything else, so a damaged page is refused before any
    // parameter is changed.
    if (!copy_text(info->external_crypto_name, p, 1247, 1248, true) ||
        !copy_text(info->text_381, p, 380, 381, false)) {
        elog_report_ex(ELOG_ERROR, "%s: stored name length exceeds %u\n", kName, kNameMax);
        return fail(env, kErrInvalid, kName);
    }
    info->case_sensitive = p[44];
    info->charset = p[45];
    info->usbkey_flag = p[976];
    info->external_cipher_id = static_cast<int32_t>(u32(p, 1239));
    info->external_hash_id = static_cast<int32_t>(u32(p, 1243));
    info->priv_flag = static_cast<int32_t>(u32(p, 517));
    info->page_check = p[516];
    info->blank_pad_mode = p[53];
    info->char_fix_storage = p[58];
    info->sql_log_forbid = p[59];
    info->secur_flag = p[60];
    info->page_check_id = static_cast<int32_t>(u32(p, 61));
    info->enc_extend_size = u16(p, 65);
    info->page_check_hash_size = u16(p, 67);
    // A page that has no tail size recorded holds 0, which stands for 8 bytes.
    info->page_tail_size = u16(p, 69) == 0 ? 8 : u16(p, 69);
    info->pmnt_magic = static_cast<int32_t>(u32(p, 977));
    info->db_magic = static_cast<int32_t>(u32(p, 47));
    info->rlog_enc_id = static_cast<int32_t>(u32(p, 2419));
    info->block_enc_id = static_cast<int32_t>(u32(p, 972));
    info->enc_slice_size = static_cast<int32_t>(u32(p, 54));
    info->word_372 = static_cast<int32_t>(u32(p, 372));
    info->word_376 = static_cast<int32_t>(u32(p, 376));
    info->word_509 = static_cast<int32_t>(u32(p, 509));
    // Goes through a signed 16-bit value so that negative offsets survive: a stored 0xFE20 becomes
    // -480, not 65056.
    info->time_zone = static_cast<int16_t>(u16(p, 513));
    info->restrict_dba = p[515];
    info->length_in_char = p[51];
    info->use_new_hash = p[52];
    info->env_label = p[2423];
    info->audit = p[2043];
    info->huge_with_delta = p[2374];
    info->rlog_gen_for_huge = p[2375];
    info->pseg_level = p[2377];
    info->layout_check = p[2376];
    memcpy(info->secini, p + 2378, 11);
    info->qpc_mode = p[2389];
    info->qpc_magic = static_cast<int32_t>(u32(p, 2390));
    info->enable_svi = p[2418];
    info->raft_shadow = p[2427];
    info->password_verification = p[2429];
    // Set before the unwrapping hooks run, so a hook can already read them. They stay set even if
    // a key then fails.
    ini_set_value(INI_P_EXTERNAL_CIPHER_ID, info->external_cipher_id);
    ini_set_value(INI_P_EXTERNAL_HASH_ID, info->external_hash_id);
    // An empty name leaves the parameter at its present value instead of clearing it.
    if (info->external_crypto_name[0] != '\0')
        ini_set_str_value(INI_P_EXTERNAL_CRYPTO_NAME, info->external_crypto_name);
    // A zero here means the page has no wrapped keys: the block key is the 32 bytes at 340, no
    // hook is called, and the key lengths stay as the caller set them.
    if (u16(p, 671) == 0) {
        memcpy(info->block_key, p + 340, 32);
        return 0;
    }
    // The steps form a chain and cannot be reordered: the page gives the server key, that opens
    // the database key, and that opens both the block key and the log key. The first failure ends
    // the chain.
    if (!unwrap(env, 0, p, nullptr, 0, arg1, arg2, info->svr_key, &info->svr_key_len))
        return fail(env, key_failed(0), kName);
    if (!unwrap(env, 1, p, info->svr_key, info->svr_key_len, 0, 0, info->db_key, &info->db_key_len))
        return fail(env, key_failed(1), kName);
    if (!unwrap(env, 2, p, info->db_key, info->db_key_len, 0, 0, info->block_key, &info->block_key_len))
        return fail(env, key_failed(2), kName);
    if (!unwrap(env, 3, p, info->db_key, info->db_key_len, 0, 0, info->rlog_key, &info->rlog_key_len))
        return fail(env, key_failed(3), kName);
    return 0;
}

int32_t ini_fill_sysinfo2(exec_env* env, ini_sysinfo* info, const void* page4)
{
    return ini_fill_sysinfo2_low(env, info, page4, 0, 0);
}

// Finds the page size from page 0, then reads page 4, upgrades it when modify_flag is set and
// decodes it into info. Everything after the open leaves through one exit, which restores the read
// check and closes both files.
int32_t ini_sysinfo_read(exec_env* env, const char* path, const char* mirror_path, ini_sysinfo_hdr* hdr,
                         ini_sysinfo* info, int32_t modify_flag, uint32_t sys_word_b, uint32_t db_version)
{
    static const char kName[] = "ini_sysinfo_read";
    os_file_handle h;
    os_file_handle mh;
    int32_t rc = ini_sysinfo_open_file(env, path, mirror_path, &h, &mh);
    if (rc != 0)
        return fail(env, rc, kName);
    // Comes after the open has succeeded, so the early return above cannot leave the check
    // switched off.
    dfs_check_off();
    // Used for every trial length and later for page 4 itself, so INI_SYSFILE_HDR_READ must not be
    // smaller than the largest page, 32768 bytes.
    AlignedBuf buf(INI_SYSFILE_HDR_READ);
    AlignedBuf mbuf(INI_SYSFILE_HDR_READ);
    int32_t ok = 0;
    int32_t mok = 0;
    if (buf.p == nullptr || mbuf.p == nullptr)
        rc = kErrNoMem;
    else
        rc = search_page_size(env, h, mh, buf.p, mbuf.p, &ok, &mok);
    const unsigned char* chosen = nullptr;
    if (rc == 0) {
        // The main file is preferred. The mirror takes over only when it is itself sound and the
        // main copy is not, so two damaged copies are reported against the main file.
        if (ok) {
            chosen = buf.p;
            if (!copy_sound(buf.p) && mok && copy_sound(mbuf.p))
                chosen = mbuf.p;
        } else {
            // With rc 0 and no main read, ini_page_read guarantees that the mirror was read.
            chosen = mbuf.p;
        }
        take_hdr(chosen, hdr);
        if (!copy_sound(chosen)) {
            report_invalid(path);
            rc = kErrInvalid;
        }
    }
    if (rc == 0) {
        uint32_t ps = hdr->page_size;
        // The search has just put the hook back to its former value, so the real page size is
        // announced before page 4 is read.
        if (global_cfg_hook.page_size_tried != nullptr)
            global_cfg_hook.page_size_tried(ps);
        int32_t use_mirror = 0;
        // The copy is chosen afresh for page 4: the main file may supply page 0 and the mirror
        // page 4, or the other way round.
        rc = read_page4_chosen(env, h, mh, ps, buf, mbuf, &use_mirror);
        if (rc == kErrInvalid)
            report_invalid(path);
        // The order matters, as each step works on the page the one before it left in buf. The
        // first-start check comes first so that a refused database is not written to, and the
        // security section follows the upgrade because that clears it.
        if (rc == 0 && modify_flag) {
            rc = ini_pre_check_db_first_startup(env, buf.p, db_version);
            if (rc >= 0)
                rc = ini_sysinfo_modify_if_neccessary(env, h, mh, buf.p, ps);
            if (rc >= 0)
                rc = ini_sysinfo_modify_for_rpkg_upgrade(env, h, mh, buf.p, ps, sys_word_b, use_mirror);
            if (rc >= 0)
                rc = ini_sysinfo_modify_for_secini(h, mh, buf.p, ps);
        }
        if (rc >= 0)
            rc = ini_fill_sysinfo2(env, info, buf.p);
        // The page images, with the key material in them, are cleared before the buffers are
        // freed. Reaching this point means both allocations succeeded.
        memset(buf.p, 0, INI_SYSFILE_HDR_READ);
        memset(mbuf.p, 0, INI_SYSFILE_HDR_READ);
    }
    dfs_check_on();
    close_both(h, mh);
    return rc < 0 ? fail(env, rc, kName) : 0;
}

int32_t ini_sysinfo_read_and_check(exec_env* env, int32_t modify_flag, ini_sysinfo* info)
{
    ctl_info* image = nullptr;
    ctl_info_get(&image);
    if (image == nullptr)
        return fail(env, kErrPath, "ini_sysinfo_read_and_check");
    // The values are copied out here because the image is released before the SYSTEM file is read.
    uint32_t gver = static_cast<uint32_t>(image->global_version);
    uint32_t word_a = static_cast<uint32_t>(image->sys_word_a);
    uint32_t word_b = static_cast<uint32_t>(image->sys_word_b);
    uint32_t db_version = static_cast<uint32_t>(image->db_version);
    uint32_t pseg = static_cast<uint32_t>(image->pseg_version);
    int32_t hpc = image->hpc_node;
    char path[INI_SYSFILE_PATH_LEN + 1];
    char mpath[INI_SYSFILE_PATH_LEN + 1];
    int32_t rc = ini_sysinfo_get_system_path(env, image, path, mpath);
    ctl_info_destory(image);
    if (rc != 0)
        return rc;
    ini_sysinfo own;
    // The record is needed even when the caller wants none, because ini_sysinfo_ajust_global_ini
    // sets the parameters from it.
    ini_sysinfo* rec = info != nullptr ? info : &own;
    memset(rec, 0, sizeof *rec);
    ini_sysinfo_hdr hdr{};
    rc = ini_sysinfo_read(env, path, mpath, &hdr, rec, modify_flag, word_b, db_version);
    if (rc == 0)
        rc =
            ini_sysinfo_ajust_global_ini(&hdr, rec, gver, db_version, pseg, hpc, word_a, word_b, modify_flag);
    // The keys now live in their parameters; a record of this call's own is wiped.
    if (rec == &own)
        memset(&own, 0, sizeof own);
    return rc;
}

// Reads the main file only and checks nothing but the range of the size, so it needs neither the
// mirror nor the parameters of the page check. *page_size is 0 after any failure.
int32_t ini_get_sys_page_size(exec_env* env, const char* path, uint32_t* page_size)
{
    static const char kName[] = "ini_get_sys_page_size";
    *page_size = 0;
    if (path == nullptr || os_file_is_exist(path) == 0) {
        elog_report_ex(ELOG_ERROR, "%s not exist!\n", path != nullptr ? path : "");
        aq_fprintf_inner(stderr, "%s not exist!\n", path != nullptr ? path : "");
        return fail(env, kErrPath, kName);
    }
    os_file_handle h = os_file_open_real(path, kOpenMode, 0, __FILE__, __LINE__);
    if (h == -1) {
        elog_report_ex(ELOG_ERROR, "Open file[%s] failed!\n", path);
        aq_fprintf_inner(stderr, "Open file[%s] failed!\n", path);
        return fail(env, kErrRead, kName);
    }
    AlignedBuf buf(INI_SYSFILE_HDR_READ);
    bool ok = buf.p != nullptr && os_file_read_by_offset_low(env, h, 0, buf.p, INI_SYSFILE_HDR_READ) != 0;
    os_file_close(h);
    if (!ok) {
        elog_report_ex(ELOG_ERROR, "Read file[%s] failed!\n", path);
        aq_fprintf_inner(stderr, "Read file[%s] failed!\n", path);
        return fail(env, kErrRead, kName);
    }
    uint32_t ps = u32(buf.p, 132);
    if (!page_size_valid(ps)) {
        elog_report_ex(ELOG_ERROR, "Invalid page_size[%d] in file[%s]!\n", static_cast<int32_t>(ps), path);
        aq_fprintf_inner(stderr, "Invalid page_size[%d] in file[%s]!\n", static_cast<int32_t>(ps), path);
        return fail(env, kErrRead, kName);
    }
    *page_size = ps;
    return 0;
}

// Chooses the copy by readability alone: the mirror is used when the main file cannot be read, not
// when its check code is wrong. The three results are 0 unless the call succeeds.
int32_t ini_sysinfo_bp_size_read(exec_env* env, const char* path, const char* mirror_path,
                                 uint32_t* page_size, uint16_t* extent_size, uint16_t* log_page_size)
{
    static const char kName[] = "ini_sysinfo_bp_size_read";
    *page_size = 0;
    *extent_size = 0;
    *log_page_size = 0;
    os_file_handle h;
    os_file_handle mh;
    int32_t rc = ini_sysinfo_open_file(env, path, mirror_path, &h, &mh);
    if (rc != 0)
        return fail(env, rc, kName);
    AlignedBuf buf(INI_SYSFILE_HDR_READ);
    AlignedBuf mbuf(INI_SYSFILE_HDR_READ);
    int32_t ok = 0;
    int32_t mok = 0;
    // The check is back on before the result is looked at, so the failure return below needs no
    // cleanup.
    dfs_check_off();
    rc = buf.p != nullptr && mbuf.p != nullptr
             ? ini_page_read(env, h, mh, INI_SYSFILE_HDR_READ, 0, buf.p, mbuf.p, &ok, &mok)
             : kErrNoMem;
    dfs_check_on();
    close_both(h, mh);
    if (rc != 0)
        return fail(env, rc, kName);
    ini_sysinfo_hdr hdr{};
    take_hdr(ok ? buf.p : mbuf.p, &hdr);
    if (!page_size_valid(hdr.page_size)) {
        report_invalid(path);
        return fail(env, kErrInvalid, kName);
    }
    *page_size = hdr.page_size;
    *extent_size = hdr.extent_size;
    *log_page_size = hdr.log_page_size;
    return 0;
}

// page_size must be the file's real one, since it fixes where page 4 is looked for. The outputs
// are 0 after a failure. Success also sets the QPC magic and INI_P_RAFT_SHADOW for the whole
// process.
int32_t ini_sysinfo_bp_magic_read(exec_env* env, const char* path, const char* mirror_path,
                                  uint32_t page_size, int32_t* pmnt_magic, int32_t* db_magic,
                                  uint8_t* qpc_mode, uint8_t* b2374, uint8_t* b2375, uint8_t* page_check)
{
    static const char kName[] = "ini_sysinfo_bp_magic_read";
    *pmnt_magic = 0;
    *db_magic = 0;
    *qpc_mode = 0;
    *b2374 = 0;
    *b2375 = 0;
    *page_check = 0;
    AlignedBuf buf(page_size);
    int32_t rc = read_page4_of(env, path, mirror_path, page_size, buf);
    if (rc != 0)
        return fail(env, rc, kName);
    const unsigned char* p = buf.p;
    *pmnt_magic = static_cast<int32_t>(u32(p, 977));
    *db_magic = static_cast<int32_t>(u32(p, 47));
    *qpc_mode = p[2389];
    ini_set_qpc_magic(u32(p, 2390));
    *b2374 = p[2374];
    *b2375 = p[2375];
    *page_check = p[516];
    ini_set_value(INI_P_RAFT_SHADOW, p[2427]);
    return 0;
}

int32_t ini_sysinfo_read_for_bp(exec_env* env, uint32_t page_size_in, int32_t* pmnt_magic, int32_t* db_magic,
                                uint8_t* qpc_mode, uint8_t* b2374, uint8_t* b2375, uint8_t* page_check,
                                uint32_t* page_size, uint16_t* extent_size, uint16_t* log_page_size,
                                int32_t mode, int32_t flag)
{
    ctl_info* image = nullptr;
    int32_t rc = ctl_info_get_low(&image, 0);
    if (rc != 0)
        return fail(env, rc, "ini_sysinfo_read_for_bp");
    char path[INI_SYSFILE_PATH_LEN + 1];
    char mpath[INI_SYSFILE_PATH_LEN + 1];
    rc = ini_sysinfo_get_system_path(env, image, path, mpath);
    ctl_info_destory(image);
    if (rc != 0)
        return rc;
    rc = ini_sysinfo_bp_size_read(env, path, mpath, page_size, extent_size, log_page_size);
    if (rc != 0)
        return rc;
    // With mode 1 the size just read from the file is used; otherwise the caller's own size is,
    // which read_page4_of still checks against the four valid ones.
    uint32_t ps = page_size_in;
    if (mode == 1) {
        ps = *page_size;
        if (flag == 1 && ps == 0) {
            *qpc_mode = 0;
            return 0;
        }
    }
    return ini_sysinfo_bp_magic_read(env, path, mpath, ps, pmnt_magic, db_magic, qpc_mode, b2374, b2375,
                                     page_check);
}

// Unlike ini_sysinfo_bp_magic_read it changes no parameter. After a failure *qpc_mode is 0, while
// *qpc_magic is written only on success.
int32_t ini_sysinfo_mp_magic_read(exec_env* env, const char* path, const char* mirror_path,
                                  uint32_t page_size, uint8_t* qpc_mode, int32_t* qpc_magic)
{
    static const char kName[] = "ini_sysinfo_mp_magic_read";
    *qpc_mode = 0;
    AlignedBuf buf(page_size);
    int32_t rc = read_page4_of(env, path, mirror_path, page_size, buf);
    if (rc != 0)
        return fail(env, rc, kName);
    *qpc_mode = buf.p[2389];
    *qpc_magic = static_cast<int32_t>(u32(buf.p, 2390));
    return 0;
}

// Answers 1 when the key was read and 0 otherwise, not an error code. *len is the buffer's
// capacity on entry and becomes the file's size on success only. copy_no matters only for files in
// the storage manager.
int32_t ini_get_dbctrl_svr_key_file_cipher(unsigned char* buf, uint32_t* len, uint16_t* n_copy,
                                           uint8_t copy_no)
{
    char path[INI_SYSFILE_PATH_LEN + 1];
    if (buf == nullptr || len == nullptr || key_file_path(path, "zv_service.prikey") != 0 ||
        os_file_is_exist(path) == 0)
        return 0;
    os_file_handle h = os_file_open_normal(path);
    if (h == -1)
        return 0;
    uint8_t spare = 0;
    uint16_t copies = 0;
    bool asm_path = os_file_path_is_asm(path) != 0;
    if (asm_path)
        os_asm3_get_file_n_copy(h, &copies, &spare);
    // Written before the key is read, so it is set even if that read fails. It is 0 for an
    // ordinary file and untouched when the file is missing or cannot be opened.
    if (n_copy != nullptr)
        *n_copy = copies;
    uint64_t size = os_file_size_in_bytes(h);
    int32_t ok = 0;
    if (asm_path) {
        // The storage manager hands out one whole block, whatever the file's size.
        if (*len >= INI_SYSFILE_ASM_BLOCK && size <= *len &&
            os_file_nth_copy_read_by_offset(nullptr, h, copy_no, 0, buf, INI_SYSFILE_ASM_BLOCK) != 0)
            ok = 1;
    } else if (size <= *len) {
        // The size has been compared with the 32-bit *len, so the cast cannot cut it.
        ok = os_file_read_by_offset_low(nullptr, h, 0, buf, static_cast<uint32_t>(size)) != 0 ? 1 : 0;
    }
    os_file_close(h);
    if (ok)
        *len = static_cast<uint32_t>(size);
    return ok;
}

// The file keeps a 4-byte length at 1024 and the key right behind it at 1028. Answers 1 or 0 like
// ini_get_dbctrl_svr_key_file_cipher, and *len changes only on success.
int32_t ini_get_dbctrl_svr_key_external_cipher(unsigned char* buf, uint32_t* len)
{
    char path[INI_SYSFILE_PATH_LEN + 1];
    if (buf == nullptr || len == nullptr || key_file_path(path, "zv_external.config") != 0 ||
        os_file_is_exist(path) == 0)
        return 0;
    os_file_handle h = os_file_open_normal(path);
    if (h == -1)
        return 0;
    unsigned char word[4];
    int32_t ok = 0;
    if (os_file_read_by_offset_low(nullptr, h, 1024, word, 4) != 0) {
        uint32_t n = u32(word, 0);
        // The stored length must fit both the fixed maximum and the caller's buffer before it is
        // used for a read. A length of 0 is accepted without a read and gives *len 0.
        if (n <= INI_SYSFILE_EXT_KEY_MAX && n <= *len &&
            (n == 0 || os_file_read_by_offset_low(nullptr, h, 1028, buf, n) != 0)) {
            *len = n;
            ok = 1;
        }
    }
    os_file_close(h);
    return ok;
}

int32_t ini_sysinfo_get_svrkey_file(exec_env* env, unsigned char* buf, uint32_t* len)
{
    // With the USB key flag set no file is read: the answer is 0 with an empty text in buf, and
    // *len keeps the caller's value.
    if (ini_get_value_ex(INI_P_USBKEY_FLAG, 0) != 0) {
        if (buf != nullptr && len != nullptr && *len > 0)
            buf[0] = '\0';
        return 0;
    }
    const char* ext = ini_get_str_value(INI_P_EXTERNAL_CRYPTO_NAME);
    uint16_t copies = 0;
    // The parameter decides which file is read, and ini_fill_sysinfo2_low sets it from page 4, so
    // the SYSTEM file has to be read first. The helpers answer 1 for success, which becomes 0
    // here.
    int32_t ok = ext != nullptr && ext[0] != '\0' ? ini_get_dbctrl_svr_key_external_cipher(buf, len)
                                                  : ini_get_dbctrl_svr_key_file_cipher(buf, len, &copies, 0);
    if (ok)
        return 0;
    elog_report_ex(ELOG_FATAL, "System information is invalid, please check, fil:%s, lineno:%d\n", kSrc,
                   __LINE__);
    return fail(env, kErrInvalid, "ini_sysinfo_get_svrkey_file");
}

} // extern "C"
