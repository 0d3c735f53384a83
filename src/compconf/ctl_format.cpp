// The byte layout of zv.ctl: building a file image from a control-file image and parsing one
// back, the size estimate, the XOR checksum, and the allocation and release of the records.
// The parser bounds every stored count, length and offset by the body before use, so what it
// accepts always fits the image's fixed fields.
#include "compconf/ctl_file.h"
#include "compconf/ctl_internal.h"

#include "calc/date_clock.h"
#include "calc/date_rec.h"
#include "errlog/elog.h"
#include "os/dir.h"
#include "os/file_create.h"

#include <stdlib.h>
#include <string.h>

namespace {

// Header offsets.
constexpr uint32_t kHdrBodyLen = 0;
// Offsets here count from the start of the 2,048-byte header. The offsets stored in the words at
// 162, 258 and 266 count from the start of the body instead, so 0 there means file position 2048.
constexpr uint32_t kHdrName = 4;
constexpr uint32_t kHdrTsCount = 132;
// One byte wide, so the 32-bit words after it sit at odd offsets such as 135 and 139. They have to
// be read and written through the put and get helpers, not through a cast pointer.
constexpr uint32_t kHdrChecksum = 134;
constexpr uint32_t kHdrSvrMode = 135;
constexpr uint32_t kHdrOguid = 139;
constexpr uint32_t kHdrGlobalVer = 143;
constexpr uint32_t kHdrDbVer = 147;
constexpr uint32_t kHdrSguid = 151;
constexpr uint32_t kHdrNextTsid = 155;
constexpr uint32_t kHdrHpcNode = 157;
// Gates the time section: the offset at 162 is used only when this byte equals CTL_TIME_INFO_VER.
// With another value the parser stamps all records with the current time it was given.
constexpr uint32_t kHdrTimeVer = 161;
constexpr uint32_t kHdrTimeOff = 162;
constexpr uint32_t kHdrPsegVer = 166;
constexpr uint32_t kHdrStartupCnt = 170;
constexpr uint32_t kHdrStartupTime = 178;
constexpr uint32_t kHdrSysWordA = 190;
constexpr uint32_t kHdrSysWordB = 194;
constexpr uint32_t kHdrHtsCount = 256;
constexpr uint32_t kHdrHtsOff = 258;
constexpr uint32_t kHdrNextHtsid = 262;
// Nonzero means each huge table-space record carries a flag byte after its first path. The parser
// needs this to know the record's length, since the records are packed without padding.
constexpr uint32_t kHdrHtsFlag = 264;
// Gates the path lists in the same way: unless this byte equals CTL_PATH_LIST_VER, the offset at
// 266 is ignored and each huge table space has exactly the one path of its own record.
constexpr uint32_t kHdrPathVer = 265;
constexpr uint32_t kHdrPathOff = 266;

// Path-list count word of a huge table space that has no path at all.
constexpr uint16_t kNoPathWord = 0xFFFF;

// The six put and get helpers copy bytes with memcpy because the fields are not aligned. They keep
// the byte order of the machine, so both directions must stay in step.
void put16(uint8_t* p, uint16_t v)
{
    memcpy(p, &v, 2);
}
void put32(uint8_t* p, uint32_t v)
{
    memcpy(p, &v, 4);
}
void put64(uint8_t* p, int64_t v)
{
    memcpy(p, &v, 8);
}
uint16_t get16(const uint8_t* p)
{
    uint16_t v;
    memcpy(&v, p, 2);
    return v;
}
uint32_t get32(const uint8_t* p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}
int64_t get64(const uint8_t* p)
{
    int64_t v;
    memcpy(&v, p, 8);
    return v;
}

// A text of a fixed field: up to the first NUL or the field's end.
size_t field_len(const uint8_t* p, size_t width)
{
    const void* z = memchr(p, 0, width);
    return z == nullptr ? width : static_cast<size_t>(static_cast<const uint8_t*>(z) - p);
}

// dst needs width + 1 bytes, because a text that fills the whole field has no NUL on disk and gets
// one here. This is why the path and name arrays of the image are one byte longer than their
// fields.
void copy_field(char* dst, const uint8_t* src, size_t width)
{
    size_t n = field_len(src, width);
    memcpy(dst, src, n);
    dst[n] = '\0';
}

// Writes no terminator and no padding. It relies on the target being zeroed beforehand, which
// ctl_build_file does for the whole buffer; otherwise old bytes would follow a short text.
void put_text(uint8_t* p, const char* s, size_t width)
{
    size_t n = strnlen(s, width);
    memcpy(p, s, n);
}

// Sequential reader over the body: every take fails once the body would be passed.
struct Cursor {
    const uint8_t* base;
    uint32_t len;
    uint32_t pos;
    // Stays false after the first failure, so a later take fails too. A caller may therefore make
    // several takes in a row and test only the last pointer.
    bool ok = true;

    const uint8_t* take(uint32_t n)
    {
        // The test pos > len comes before the subtraction because len - pos would wrap for a start
        // offset beyond the body. Comparing n with the remainder also avoids the overflow that pos
        // + n could have.
        if (!ok || pos > len || n > len - pos) {
            ok = false;
            return nullptr;
        }
        const uint8_t* p = base + pos;
        pos += n;
        return p;
    }
};

// Without a time section the record gets now and the cursor stays where it is. With one, each call
// consumes 12 bytes, so the calls must follow the order in which ctl_write_crt_modify_time_info
// wrote them.
bool take_time(Cursor* c, bool present, zvtime now, zvtime* out)
{
    if (!present) {
        *out = now;
        return true;
    }
    const uint8_t* p = c->take(CTL_TIME_LEN);
    if (p == nullptr)
        return false;
    zvtime_from_org_fmt(p, out);
    return true;
}

void put_time(uint8_t* buf, uint32_t* pos, zvtime t)
{
    zvtime_to_org_fmt(t, buf + *pos);
    *pos += CTL_TIME_LEN;
}

// Appending at the tail keeps list order equal to file order, on which the time section depends.
// ts->next is not set here, so the record must come zeroed from ctl_mem_alloc.
void append_ts(ctl_info* info, ctl_ts* ts)
{
    ts->prev = info->last_ts;
    if (info->last_ts != nullptr)
        info->last_ts->next = ts;
    else
        info->first_ts = ts;
    info->last_ts = ts;
    info->n_ts++;
}

void append_fil(ctl_ts* ts, ctl_fil* f)
{
    f->prev = ts->last_file;
    if (ts->last_file != nullptr)
        ts->last_file->next = f;
    else
        ts->first_file = f;
    ts->last_file = f;
    ts->n_file++;
}

void append_hts(ctl_info* info, ctl_hts* h)
{
    h->prev = info->last_hts;
    if (info->last_hts != nullptr)
        info->last_hts->next = h;
    else
        info->first_hts = h;
    info->last_hts = h;
    info->n_hts++;
}

// Frees the partly built image, so the caller must return at once and not touch info again. pos is
// an offset in the body, or for a bad mirror or section offset the refused value itself.
int32_t body_invalid(const char* path, const char* what, uint32_t pos, ctl_info* info)
{
    elog_report_ex(ELOG_ERROR, "ctl_read_from_file fail: body invalid. path: '%s' %s at: %u", path, what,
                   pos);
    ctl_info_destory_low(info);
    return CTL_ERR_INVALID;
}

// info may be null, as when the image itself could not be allocated; ctl_info_destory_low accepts
// that.
int32_t out_of_memory(const char* path, ctl_info* info)
{
    elog_report_ex(ELOG_ERROR, "ctl_read_from_file fail: out of memory. path: '%s'", path);
    ctl_info_destory_low(info);
    return CTL_ERR_NO_MEM;
}

} // namespace

extern "C" {

// The zero fill is part of the contract: list links, counts and text terminators of new records
// are left unset by the code that creates them.
void* ctl_mem_alloc(uint32_t size)
{
    return calloc(1, size);
}

void ctl_mem_free(void* p)
{
    free(p);
}

// Works on unsigned bytes and converts only at the end. The seed allows a body to be summed in
// pieces by passing the previous result on. Bytes 0x12 and 0x34 with seed 0 give 0x26, and
// trailing zero bytes leave the result unchanged.
int8_t ctl_calc_chksum(int8_t seed, const void* data, uint32_t len)
{
    uint8_t x = static_cast<uint8_t>(seed);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (uint32_t i = 0; i < len; i++)
        x ^= p[i];
    return static_cast<int8_t>(x);
}

ctl_info* ctl_info_create(void)
{
    ctl_info* info = static_cast<ctl_info*>(ctl_mem_alloc(sizeof(ctl_info)));
    if (info != nullptr)
        info->n_copy = 1;
    return info;
}

// Only del equal to 1 removes the data file and its mirror from disk; other values free just the
// memory. The node is not unlinked and the owner's n_file is not lowered, so a caller that keeps
// the table space must do both first.
void ctl_fil_destory(ctl_fil* fil, int32_t del)
{
    if (fil == nullptr)
        return;
    if (del == 1) {
        os_file_delete(fil->path);
        if (fil->mirror_path[0] != '\0')
            os_file_delete(fil->mirror_path);
    }
    ctl_mem_free(fil);
}

void ctl_huge_path_destory(ctl_huge_path* hp, int32_t del)
{
    if (hp == nullptr)
        return;
    // The directory is deleted together with the memory only for del equal to 1, and only if it
    // exists.
    if (del == 1 && os_dir_is_exist(hp->path))
        os_dir_delete_ex(hp->path, __FILE__, __LINE__);
    ctl_mem_free(hp);
}

void ctl_ts_destory(ctl_ts* ts, int32_t del_files, int32_t del_dirs)
{
    if (ts == nullptr)
        return;
    for (ctl_fil* f = ts->first_file; f != nullptr;) {
        // The successor is read before the node is freed, since f->next is gone afterwards. The
        // other release loops do the same.
        ctl_fil* next = f->next;
        ctl_fil_destory(f, del_files);
        f = next;
    }
    for (ctl_huge_path* h = ts->first_huge; h != nullptr;) {
        ctl_huge_path* next = h->next;
        ctl_huge_path_destory(h, del_dirs);
        h = next;
    }
    ctl_mem_free(ts);
}

void ctl_hts_destory(ctl_hts* hts)
{
    if (hts == nullptr)
        return;
    // One free releases all paths, because the texts lie in the same block as the pointers. A
    // single path must not be freed on its own, and a null block is fine here.
    ctl_mem_free(hts->paths);
    ctl_mem_free(hts);
}

void ctl_info_destory_low(ctl_info* info)
{
    if (info == nullptr)
        return;
    for (ctl_ts* ts = info->first_ts; ts != nullptr;) {
        ctl_ts* next = ts->next;
        // The two zeros keep the disk untouched: dropping an image, also after a failed parse,
        // must not delete the data files and directories it describes.
        ctl_ts_destory(ts, 0, 0);
        ts = next;
    }
    for (ctl_hts* h = info->first_hts; h != nullptr;) {
        ctl_hts* next = h->next;
        ctl_hts_destory(h);
        h = next;
    }
    ctl_mem_free(info);
}

// Gives an upper bound for ctl_build_file, including the times and path lists. One table space
// with one mirrored file needs 2048 + 312 + 564 = 2924 bytes, rounded up to 3072. A change to a
// record's layout must be made here as well, or the builder could write past the buffer.
uint32_t ctl_info_len_calc(const ctl_info* info)
{
    uint64_t n = CTL_HEADER_LEN;
    for (const ctl_ts* ts = info->first_ts; ts != nullptr; ts = ts->next) {
        // A plain record is 288 bytes plus two 12-byte times, which makes 312. An extra block adds
        // the 128-byte extra name and its data, hence 440 plus the length.
        n += ts->extra_len != 0 ? 440u + ts->extra_len : 312u;
        for (const ctl_fil* f = ts->first_file; f != nullptr; f = f->next)
            n += f->mirror_path[0] != '\0' ? 564u : 308u;
        for (const ctl_huge_path* h = ts->first_huge; h != nullptr; h = h->next)
            n += 292u;
    }
    for (const ctl_hts* h = info->first_hts; h != nullptr; h = h->next) {
        const char* first = h->n_path > 0 ? h->paths[0] : "";
        // The fixed 39 bytes are 4 for id and name length, 2 for the path length, 1 for the flag,
        // 6 for the distributed-file-system values, 24 for two times and 2 for the path-list
        // count. The 6 are counted even where the path does not need them.
        n += strnlen(h->name, CTL_NAME_LEN) + strnlen(first, CTL_PATH_LEN) + 8 + 31;
        for (uint16_t i = 1; i < h->n_path; i++)
            n += strnlen(h->paths[i], CTL_PATH_LEN) + 2;
    }
    n = (n + 511) / 512 * 512;
    // The sum is kept in 64 bits and capped here so that a huge image cannot wrap to a small size.
    return n > UINT32_MAX - 1024 ? UINT32_MAX - 1024 : static_cast<uint32_t>(n);
}

// The times carry no ids and are matched to records by position alone: a table space, its files,
// its huge paths, then the next table space, and the huge table spaces last. ctl_parse_file takes
// them in this order. A table space with one file uses 48 bytes.
uint32_t ctl_write_crt_modify_time_info(uint8_t* buf, uint32_t pos, const ctl_info* info)
{
    for (const ctl_ts* ts = info->first_ts; ts != nullptr; ts = ts->next) {
        put_time(buf, &pos, ts->create_time);
        put_time(buf, &pos, ts->modify_time);
        for (const ctl_fil* f = ts->first_file; f != nullptr; f = f->next) {
            put_time(buf, &pos, f->create_time);
            put_time(buf, &pos, f->modify_time);
        }
        for (const ctl_huge_path* h = ts->first_huge; h != nullptr; h = h->next) {
            put_time(buf, &pos, h->create_time);
            put_time(buf, &pos, h->modify_time);
        }
    }
    for (const ctl_hts* h = info->first_hts; h != nullptr; h = h->next) {
        put_time(buf, &pos, h->create_time);
        put_time(buf, &pos, h->modify_time);
    }
    return pos;
}

// The first path is left out because the huge table space's own record holds it. With three paths
// the count word is 2 and two length-prefixed texts follow; with one path the word is 0 and
// nothing follows.
uint32_t ctl_write_mdir_info(uint8_t* buf, uint32_t pos, const ctl_info* info)
{
    for (const ctl_hts* h = info->first_hts; h != nullptr; h = h->next) {
        // A huge table space without any path stores the all-ones word; one with paths
        // stores the count of the further ones.
        put16(buf + pos, h->n_path == 0 ? kNoPathWord : static_cast<uint16_t>(h->n_path - 1));
        pos += 2;
        for (uint16_t i = 1; i < h->n_path; i++) {
            uint16_t len = static_cast<uint16_t>(strnlen(h->paths[i], CTL_PATH_LEN));
            put16(buf + pos, len);
            memcpy(buf + pos + 2, h->paths[i], len);
            pos += 2u + len;
        }
    }
    return pos;
}

} // extern "C"

namespace rvi::compconf {

// Like the other append functions it needs a zeroed node. n_huge must match the list, because
// ctl_build_file both stores it and uses it to step over the records.
void ctl_link_huge(ctl_ts* ts, ctl_huge_path* h)
{
    h->prev = ts->last_huge;
    if (ts->last_huge != nullptr)
        ts->last_huge->next = h;
    else
        ts->first_huge = h;
    ts->last_huge = h;
    ts->n_huge++;
}

zvtime ctl_time_now()
{
    return zvtime_now(0);
}

// Returns null when memory runs out. Each slot has 257 bytes and starts zeroed, so a text of up to
// 256 bytes copied in without its NUL is still terminated.
char** ctl_hts_paths_alloc(uint16_t room)
{
    size_t ptrs = sizeof(char*) * room;
    char** block =
        static_cast<char**>(ctl_mem_alloc(static_cast<uint32_t>(ptrs + (size_t)room * (CTL_PATH_LEN + 1))));
    if (block == nullptr)
        return nullptr;
    char* texts = reinterpret_cast<char*>(block) + ptrs;
    for (uint16_t i = 0; i < room; i++)
        block[i] = texts + (size_t)i * (CTL_PATH_LEN + 1);
    return block;
}

// Returns the file length, a multiple of 512, or 0 if cap is smaller than the estimate, in which
// case buf is untouched. It also sets the two version bytes in info to the written format, so the
// image is not const.
uint32_t ctl_build_file(ctl_info* info, uint8_t* buf, uint32_t cap)
{
    uint32_t need = ctl_info_len_calc(info);
    if (cap < need)
        return 0;
    // Clearing the buffer supplies the padding of short texts, the unused record bytes and the
    // zero mirror offset that stands for no mirror.
    memset(buf, 0, cap);
    uint8_t* body = buf + CTL_HEADER_LEN;
    uint32_t pos = 0;

    // Table spaces with their files and huge paths; mirror offsets are patched below.
    constexpr uint32_t kMirrorOffAt = 269;
    for (ctl_ts* ts = info->first_ts; ts != nullptr; ts = ts->next) {
        uint8_t* r = body + pos;
        put32(r + 0, ts->id);
        put16(r + 4, ts->state);
        put_text(r + 6, ts->name, CTL_NAME_LEN);
        put_text(r + 134, ts->name2, CTL_NAME_LEN);
        put16(r + 262, static_cast<uint16_t>(ts->n_file));
        put16(r + 264, ts->owner_node);
        // Clamping keeps the copy below inside ts->extra. The mirror walk further down repeats the
        // same clamp and must agree with it.
        uint32_t extra = ts->extra_len > CTL_EXTRA_MAX ? CTL_EXTRA_MAX : ts->extra_len;
        r[266] = extra != 0 ? 1 : 0;
        // The full length of 148 is stored as 0, while the marker byte before it tells that apart
        // from no extra block. A block of 20 bytes is stored as 1, 20 and one of 148 as 1, 0.
        r[267] = static_cast<uint8_t>(extra == CTL_EXTRA_MAX ? 0 : extra);
        put16(r + 268, static_cast<uint16_t>(ts->setting1));
        r[270] = static_cast<uint8_t>(ts->setting2);
        r[271] = static_cast<uint8_t>(ts->huge_size_flag);
        put16(r + 274, static_cast<uint16_t>(ts->setting3));
        r[276] = static_cast<uint8_t>(ts->n_huge);
        r[277] = static_cast<uint8_t>(ts->setting4);
        pos += CTL_TS_REC_LEN;
        if (extra != 0) {
            put_text(body + pos, ts->extra_name, CTL_NAME_LEN);
            memcpy(body + pos + CTL_NAME_LEN, ts->extra, extra);
            pos += CTL_NAME_LEN + extra;
        }
        for (ctl_fil* f = ts->first_file; f != nullptr; f = f->next) {
            uint8_t* fr = body + pos;
            put32(fr + 0, static_cast<uint32_t>(f->id));
            put_text(fr + 4, f->path, CTL_PATH_LEN);
            fr[260] = static_cast<uint8_t>(f->setting1);
            put32(fr + 261, static_cast<uint32_t>(f->setting2));
            put32(fr + 265, static_cast<uint32_t>(f->setting3));
            pos += CTL_FIL_REC_LEN;
        }
        for (ctl_huge_path* h = ts->first_huge; h != nullptr; h = h->next) {
            put_text(body + pos, h->path, CTL_PATH_LEN);
            pos += CTL_HUGE_REC_LEN;
        }
    }

    uint32_t hts_off = pos;
    for (ctl_hts* h = info->first_hts; h != nullptr; h = h->next) {
        put16(body + pos, h->id);
        uint16_t nlen = static_cast<uint16_t>(strnlen(h->name, CTL_NAME_LEN));
        put16(body + pos + 2, nlen);
        memcpy(body + pos + 4, h->name, nlen);
        pos += 4u + nlen;
        const char* first = h->n_path > 0 ? h->paths[0] : "";
        uint16_t plen = static_cast<uint16_t>(strnlen(first, CTL_PATH_LEN));
        put16(body + pos, plen);
        memcpy(body + pos + 2, first, plen);
        pos += 2u + plen;
        body[pos++] = static_cast<uint8_t>(h->flag);
        // The six bytes exist only for such a first path, with no marker in the file. The parser
        // repeats this test on the path it has read, so both sides must decide alike.
        if (os_file_path_is_dfs(first)) {
            put16(body + pos, h->dfs_word);
            put32(body + pos + 2, static_cast<uint32_t>(h->dfs_value));
            pos += 6;
        }
    }

    // Mirror paths, each record's offset patched to its text; the walk repeats the first one.
    uint32_t rec = 0;
    // The mirror texts come after all records, so their offsets are unknown during the first walk.
    // rec retraces the record positions: with one plain table space, the second file starts at 288
    // + 284 = 572 and its mirror offset goes to 841.
    for (ctl_ts* ts = info->first_ts; ts != nullptr; ts = ts->next) {
        rec += CTL_TS_REC_LEN;
        uint32_t extra = ts->extra_len > CTL_EXTRA_MAX ? CTL_EXTRA_MAX : ts->extra_len;
        if (extra != 0)
            rec += CTL_NAME_LEN + extra;
        for (ctl_fil* f = ts->first_file; f != nullptr; f = f->next) {
            if (f->mirror_path[0] != '\0') {
                put_text(body + pos, f->mirror_path, CTL_PATH_LEN);
                put32(body + rec + kMirrorOffAt, pos);
                // A mirror takes its full 256 bytes however short the text is, because the parser
                // demands that much room behind the offset.
                pos += CTL_PATH_LEN;
            }
            rec += CTL_FIL_REC_LEN;
        }
        rec += CTL_HUGE_REC_LEN * static_cast<uint32_t>(ts->n_huge);
    }

    info->time_info_ver = CTL_TIME_INFO_VER;
    uint32_t time_off = pos;
    pos = ctl_write_crt_modify_time_info(body, pos, info);
    info->path_list_ver = CTL_PATH_LIST_VER;
    uint32_t path_off = pos;
    pos = ctl_write_mdir_info(body, pos, info);

    // Rounds the whole file up to 512-byte units; the zero padding counts as body. With pos at
    // 600, 2648 bytes become 3072 and body_len is 1024.
    uint32_t n = (CTL_HEADER_LEN + pos + 511) / 512 * 512;
    uint32_t body_len = n - CTL_HEADER_LEN;
    put32(buf + kHdrBodyLen, body_len);
    put_text(buf + kHdrName, info->db_name, CTL_NAME_LEN);
    put16(buf + kHdrTsCount, static_cast<uint16_t>(info->n_ts));
    // Taken only once the body is complete, since the mirror offsets, times and path lists above
    // all change it. The header is not covered, so its fields can be filled in any order.
    buf[kHdrChecksum] = static_cast<uint8_t>(ctl_calc_chksum(0, body, body_len));
    put32(buf + kHdrSvrMode, static_cast<uint32_t>(info->svr_mode));
    put32(buf + kHdrOguid, static_cast<uint32_t>(info->oguid));
    put32(buf + kHdrGlobalVer, static_cast<uint32_t>(info->global_version));
    put32(buf + kHdrDbVer, static_cast<uint32_t>(info->db_version));
    put32(buf + kHdrSguid, static_cast<uint32_t>(info->sguid));
    put16(buf + kHdrNextTsid, info->next_tsid);
    put32(buf + kHdrHpcNode, static_cast<uint32_t>(info->hpc_node));
    buf[kHdrTimeVer] = CTL_TIME_INFO_VER;
    put32(buf + kHdrTimeOff, time_off);
    put32(buf + kHdrPsegVer, static_cast<uint32_t>(info->pseg_version));
    put64(buf + kHdrStartupCnt, info->startup_cnt);
    zvtime_to_org_fmt(info->last_startup_time, buf + kHdrStartupTime);
    put32(buf + kHdrSysWordA, static_cast<uint32_t>(info->sys_word_a));
    put32(buf + kHdrSysWordB, static_cast<uint32_t>(info->sys_word_b));
    put16(buf + kHdrHtsCount, static_cast<uint16_t>(info->n_hts));
    put32(buf + kHdrHtsOff, hts_off);
    put16(buf + kHdrNextHtsid, info->next_htsid);
    buf[kHdrHtsFlag] = 1;
    buf[kHdrPathVer] = CTL_PATH_LIST_VER;
    put32(buf + kHdrPathOff, path_off);
    return n;
}

// len bounds all reads of body, and stored offsets are relative to body. out is set only on
// success; on failure the partial image is freed and an error code returned. now is one value for
// the whole parse, so undated records share the same time.
int32_t ctl_parse_file(const char* path, const uint8_t* hdr, const uint8_t* body, uint32_t len, zvtime now,
                       uint8_t n_copy, ctl_info** out)
{
    ctl_info* info = ctl_info_create();
    if (info == nullptr)
        return out_of_memory(path, nullptr);
    copy_field(info->db_name, hdr + kHdrName, CTL_NAME_LEN);
    info->svr_mode = static_cast<int32_t>(get32(hdr + kHdrSvrMode));
    info->oguid = static_cast<int32_t>(get32(hdr + kHdrOguid));
    info->global_version = static_cast<int32_t>(get32(hdr + kHdrGlobalVer));
    info->db_version = static_cast<int32_t>(get32(hdr + kHdrDbVer));
    info->sguid = static_cast<int32_t>(get32(hdr + kHdrSguid));
    info->next_tsid = get16(hdr + kHdrNextTsid);
    info->hpc_node = static_cast<int32_t>(get32(hdr + kHdrHpcNode));
    info->time_info_ver = hdr[kHdrTimeVer];
    info->pseg_version = static_cast<int32_t>(get32(hdr + kHdrPsegVer));
    info->startup_cnt = get64(hdr + kHdrStartupCnt);
    zvtime_from_org_fmt(hdr + kHdrStartupTime, &info->last_startup_time);
    info->sys_word_a = static_cast<int32_t>(get32(hdr + kHdrSysWordA));
    info->sys_word_b = static_cast<int32_t>(get32(hdr + kHdrSysWordB));
    info->next_htsid = get16(hdr + kHdrNextHtsid);
    info->path_list_ver = hdr[kHdrPathVer];
    info->n_copy = n_copy;

    bool timed = info->time_info_ver == CTL_TIME_INFO_VER;
    // A second cursor runs through the time section in step with the record cursor. It is not
    // restarted for the huge table spaces, whose times follow those of the last table space.
    Cursor times{body, len, timed ? get32(hdr + kHdrTimeOff) : 0};
    if (timed && times.pos > len)
        return body_invalid(path, "time section", times.pos, info);

    Cursor c{body, len, 0};
    uint16_t n_ts = get16(hdr + kHdrTsCount);
    uint16_t max_id = 0;
    uint16_t max_files = 0;
    for (uint16_t i = 0; i < n_ts; i++) {
        const uint8_t* r = c.take(CTL_TS_REC_LEN);
        if (r == nullptr)
            return body_invalid(path, "table space", c.pos, info);
        ctl_ts* ts = static_cast<ctl_ts*>(ctl_mem_alloc(sizeof(ctl_ts)));
        if (ts == nullptr)
            return out_of_memory(path, info);
        // Linked before it is filled, so that the error paths below free it with the image. Files,
        // huge paths and huge table spaces are linked early for the same reason.
        append_ts(info, ts);
        ts->id = static_cast<uint16_t>(get32(r));
        ts->state = get16(r + 4);
        copy_field(ts->name, r + 6, CTL_NAME_LEN);
        copy_field(ts->name2, r + 134, CTL_NAME_LEN);
        uint16_t n_file = get16(r + 262);
        ts->owner_node = get16(r + 264);
        ts->setting1 = get16(r + 268);
        ts->setting2 = r[270];
        ts->huge_size_flag = r[271];
        ts->setting3 = get16(r + 274);
        uint8_t n_huge = r[276];
        ts->setting4 = r[277];
        if (r[266] == 1) {
            // Undoes the coding of the builder: a stored 0 means 148. A byte can hold up to 255,
            // so the result is checked before it sizes the copy into ts->extra.
            uint32_t extra = r[267] == 0 ? CTL_EXTRA_MAX : r[267];
            if (extra > CTL_EXTRA_MAX)
                return body_invalid(path, "extra length", c.pos - CTL_TS_REC_LEN + 267, info);
            const uint8_t* e = c.take(CTL_NAME_LEN + extra);
            if (e == nullptr)
                return body_invalid(path, "extra block", c.pos, info);
            copy_field(ts->extra_name, e, CTL_NAME_LEN);
            memcpy(ts->extra, e + CTL_NAME_LEN, extra);
            ts->extra_len = extra;
        }
        if (!take_time(&times, timed, now, &ts->create_time) ||
            !take_time(&times, timed, now, &ts->modify_time))
            return body_invalid(path, "time section", times.pos, info);
        // Ids from 65518 up are left out, as they would push the next id to the end of the range.
        // Ids 1, 5 and 65519 give a max_id of 5.
        if (ts->id < CTL_RLOG_ID_BASE && ts->id > max_id)
            max_id = ts->id;
        if (n_file > max_files)
            max_files = n_file;
        for (uint16_t k = 0; k < n_file; k++) {
            const uint8_t* fr = c.take(CTL_FIL_REC_LEN);
            if (fr == nullptr)
                return body_invalid(path, "data file", c.pos, info);
            ctl_fil* f = static_cast<ctl_fil*>(ctl_mem_alloc(sizeof(ctl_fil)));
            if (f == nullptr)
                return out_of_memory(path, info);
            append_fil(ts, f);
            f->id = static_cast<int32_t>(get32(fr));
            copy_field(f->path, fr + 4, CTL_PATH_LEN);
            f->setting1 = fr[260];
            f->setting2 = static_cast<int32_t>(get32(fr + 261));
            f->setting3 = static_cast<int32_t>(get32(fr + 265));
            uint32_t mirror = get32(fr + 269);
            // Zero can stand for no mirror because body offset 0 is taken by the first table-space
            // record.
            if (mirror != 0) {
                // The first test keeps the subtraction from wrapping. In a body of 1024 bytes,
                // offset 768 is the last one accepted, as exactly 256 bytes remain.
                if (mirror > len || len - mirror < CTL_PATH_LEN)
                    return body_invalid(path, "mirror offset", mirror, info);
                copy_field(f->mirror_path, body + mirror, CTL_PATH_LEN);
            }
            if (!take_time(&times, timed, now, &f->create_time) ||
                !take_time(&times, timed, now, &f->modify_time))
                return body_invalid(path, "time section", times.pos, info);
        }
        for (uint8_t k = 0; k < n_huge; k++) {
            const uint8_t* hr = c.take(CTL_HUGE_REC_LEN);
            if (hr == nullptr)
                return body_invalid(path, "huge path", c.pos, info);
            ctl_huge_path* h = static_cast<ctl_huge_path*>(ctl_mem_alloc(sizeof(ctl_huge_path)));
            if (h == nullptr)
                return out_of_memory(path, info);
            rvi::compconf::ctl_link_huge(ts, h);
            copy_field(h->path, hr, CTL_PATH_LEN);
            if (!take_time(&times, timed, now, &h->create_time) ||
                !take_time(&times, timed, now, &h->modify_time))
                return body_invalid(path, "time section", times.pos, info);
        }
    }

    // A stored 0 means the next id was not recorded and is derived from the ids found. With a
    // highest id of 5 it becomes 6.
    if (info->next_tsid == 0)
        info->next_tsid = static_cast<uint16_t>(max_id + 1);
    // An id that is already in use or lies below one in use is refused, since handing it out could
    // create a duplicate. With a highest id of 5, a stored 5 fails and 6 passes.
    if (info->next_tsid <= max_id) {
        elog_report_ex(ELOG_ERROR, "ctl_read_from_file fail: invalid next ts id. path: '%s', id: (%d, %d)",
                       path, info->next_tsid, max_id);
        ctl_info_destory_low(info);
        return CTL_ERR_INVALID;
    }

    bool listed = info->path_list_ver == CTL_PATH_LIST_VER;
    bool flagged = hdr[kHdrHtsFlag] != 0;
    uint16_t n_hts = get16(hdr + kHdrHtsCount);
    Cursor hc{body, len, get32(hdr + kHdrHtsOff)};
    Cursor pc{body, len, listed ? get32(hdr + kHdrPathOff) : 0};
    // The offsets are tested only if there are huge table spaces; without them neither cursor is
    // read, so their values do not matter.
    if (n_hts > 0 && hc.pos > len)
        return body_invalid(path, "huge table-space section", hc.pos, info);
    if (n_hts > 0 && listed && pc.pos > len)
        return body_invalid(path, "path-list section", pc.pos, info);
    for (uint16_t i = 0; i < n_hts; i++) {
        const uint8_t* p = hc.take(4);
        if (p == nullptr)
            return body_invalid(path, "huge table space", hc.pos, info);
        uint16_t id = get16(p);
        uint16_t nlen = get16(p + 2);
        if (nlen > CTL_NAME_LEN)
            return body_invalid(path, "huge table-space name", hc.pos - 2, info);
        const uint8_t* name = hc.take(nlen);
        // A failed take of the name makes this one fail as well, so testing pl alone also covers
        // name before it is copied.
        const uint8_t* pl = hc.take(2);
        if (pl == nullptr)
            return body_invalid(path, "huge table space", hc.pos, info);
        uint16_t plen = get16(pl);
        if (plen > CTL_PATH_LEN)
            return body_invalid(path, "huge table-space path", hc.pos - 2, info);
        const uint8_t* first = hc.take(plen);
        if (first == nullptr)
            return body_invalid(path, "huge table space", hc.pos, info);

        uint32_t n_path = 1;
        if (listed) {
            const uint8_t* w = pc.take(2);
            if (w == nullptr)
                return body_invalid(path, "path list", pc.pos, info);
            uint16_t more = get16(w);
            // The largest ordinary count word, 65534, gives 65535 paths, which still fits the
            // 16-bit n_path.
            n_path = more == kNoPathWord ? 0 : more + 1u;
        }
        ctl_hts* h = static_cast<ctl_hts*>(ctl_mem_alloc(sizeof(ctl_hts)));
        if (h == nullptr)
            return out_of_memory(path, info);
        append_hts(info, h);
        h->id = id;
        // No terminator is written: nlen is at most 128 and the zeroed field has 129 bytes.
        memcpy(h->name, name, nlen);
        // Without paths the block gets 127 empty slots. Otherwise it has exactly as many slots as
        // stored paths and no spare one, so code that adds a path must compare n_path with n_room
        // first.
        uint16_t room = n_path == 0 ? CTL_HTS_PATH_ROOM : static_cast<uint16_t>(n_path);
        h->paths = ctl_hts_paths_alloc(room);
        if (h->paths == nullptr)
            return out_of_memory(path, info);
        h->n_room = room;
        h->n_path = static_cast<uint16_t>(n_path);
        // With no path, the text in the record has still been consumed above to keep the cursor in
        // step, but it is dropped.
        if (n_path > 0)
            memcpy(h->paths[0], first, plen);
        for (uint32_t k = 1; k < n_path; k++) {
            const uint8_t* lw = pc.take(2);
            if (lw == nullptr)
                return body_invalid(path, "path list", pc.pos, info);
            uint16_t l = get16(lw);
            if (l > CTL_PATH_LEN)
                return body_invalid(path, "path-list path", pc.pos - 2, info);
            const uint8_t* t = pc.take(l);
            if (t == nullptr)
                return body_invalid(path, "path list", pc.pos, info);
            memcpy(h->paths[k], t, l);
        }
        // The flag comes before the distributed-file-system values, as in the builder. If the
        // header does not announce it, no byte is taken and the flag stays 0.
        if (flagged) {
            const uint8_t* f = hc.take(1);
            if (f == nullptr)
                return body_invalid(path, "huge table space", hc.pos, info);
            h->flag = f[0];
        }
        if (n_path > 0 && os_file_path_is_dfs(h->paths[0])) {
            const uint8_t* d = hc.take(6);
            if (d == nullptr)
                return body_invalid(path, "huge table space", hc.pos, info);
            h->dfs_word = get16(d);
            h->dfs_value = static_cast<int32_t>(get32(d + 2));
        }
        if (!take_time(&times, timed, now, &h->create_time) ||
            !take_time(&times, timed, now, &h->modify_time))
            return body_invalid(path, "time section", times.pos, info);
    }
    // max_tsid leaves out the ids from 65518 up, whereas max_n_file is the largest file count over
    // all table spaces, those included.
    info->max_tsid = max_id;
    info->max_n_file = max_files;
    *out = info;
    return 0;
}

} // namespace rvi::compconf
