/* The version-3 voting area: header, group sectors, EP-block sectors and the
 * fail-version sectors over the parallel engine.  Each call reads or writes
 * whole sectors; the engine fills the write version and checksum, the kind
 * at 504 is ours to set. */
#include "cluster/vtd3_blk.h"

#include "cluster/vav_fmt.h"
#include "cluster/vav_sys.h"
#include "cluster/vtd_pio.h"
#include "errlog/elog.h"
#include "errlog/elog_side.h"
#include "errlog/halt.h"
#include "os/file_checksum.h"
#include "util/aq_print.h"
#include "util/ascii.h"
#include "util/str.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

using namespace rvi::cluster;

using rvi::util::copy_bounded;

namespace {

// Builds and takes apart the sectors of the voting area, with a separate sector for each kind of
// group or EP record. A writer fills a zeroed, sector-aligned buffer at fixed offsets and hands it
// to vtd3_write_buf; a reader does the reverse after vtd3_read_buf or its low variant. Many of the
// group and EP calls first ask vtd3_v1_disk() and pass the request to their vtd_* counterpart on a
// version-1 disk. The group count is cached in g_vtd_sys.n_group, and vtd3_hdr_set_checksum writes
// that cached value, so the count must be set or read before it.
constexpr uint16_t kTypeCss = 2;
constexpr uint16_t kTypeDb = 4;
// As a peer number this stands for no single EP: it makes vtd3_blk_mal_link_lost_flush clear all
// flags.
constexpr uint8_t kPeerAll = 255;
constexpr uint32_t kData = 8; /* first data byte of a sector */
constexpr int kBinfoTries = 6;
constexpr int kCheckTries = 3;
constexpr uint32_t kRetryPauseMs = 200;
/* The u32 of group g lies at 8 + 4g and must end before the kind at 504. */
constexpr uint16_t kFailVerGroups = (VTD3_SEC_KIND_OFF - kData) / 4;

/* Timestamp sector fields. */
constexpr uint32_t kTsSys = 8, kTsVtd = 12, kTsText = 16;
/* Request-command sector fields. */
constexpr uint32_t kReqId = 8, kReqCmd = 16, kReqArg = 18, kReqU80 = 26, kReqU81 = 27, kReqData = 28,
                   kReqText = 44;
/* Link-lost sector fields. */
constexpr uint32_t kLinkTail = 24;

// The alignment makes a buffer on the stack start on a sector boundary, as do the other buffers
// this code hands to the engine.
struct alignas(VTD3_SECTOR) Sector {
    uint8_t b[VTD3_SECTOR];
};

struct alignas(VTD3_SECTOR) Header {
    uint8_t b[VTD3_HDR_LEN];
};

/* Readers hand a failure to the error watch where it arises. */
int32_t report(int32_t rc)
{
    // Positive codes pass through unreported: they come with usable data, which is why many
    // callers test rc < 0 and not rc != 0.
    if (rc < 0)
        elog_try_report_zverr(rc, __FILE__, __LINE__);
    return rc;
}

int32_t read_sec(uint32_t pos, Sector* s)
{
    return report(vtd3_read_buf(pos, s->b, VTD3_SECTOR));
}

int32_t read_sec_low(uint32_t pos, Sector* s, int32_t unchecked, uint64_t* vers)
{
    return report(vtd3_read_buf_low(pos, s->b, VTD3_SECTOR, unchecked, 0, vers));
}

int32_t write_sec(uint32_t pos, Sector* s, uint32_t kind, int32_t init, uint64_t* ver = nullptr)
{
    // The kind is stored last, over whatever the caller left at that offset, so payload fields
    // must end before it. Write failures go back to the caller without being reported here.
    put_u32(s->b, VTD3_SEC_KIND_OFF, kind);
    return vtd3_write_buf(pos, s->b, VTD3_SECTOR, init, ver);
}

int32_t read_blk_sec(uint16_t g, uint8_t ep, uint32_t off, Sector* s)
{
    // The ids are checked before the position is computed, because a wrong group or EP would
    // address somebody else's sector.
    if (!vtd3_ids_ok(g, ep))
        return VTD3_ERR_ARG;
    return read_sec(vtd3_block_pos(g, ep) + off, s);
}

int32_t write_blk_byte(uint16_t g, uint8_t ep, uint32_t off, uint8_t v)
{
    if (!vtd3_ids_ok(g, ep))
        return VTD3_ERR_ARG;
    // No read is needed first: the byte at kData is the sector's one field, and the rest is
    // written as zeros.
    Sector s{};
    s.b[kData] = v;
    return write_sec(vtd3_block_pos(g, ep) + off, &s, 0, 0);
}

/* Copies a caller's text into a field of len bytes, cut to len - 1 and
 * terminated; none leaves the single zero byte of a cleared sector. */
void put_text(uint8_t* field, uint32_t len, const char* text)
{
    if (text != nullptr)
        copy_bounded(reinterpret_cast<char*>(field), text, len - 1);
}

/* Whether a text fits a terminated text field of the sector (255 characters): a longer one
 * is refused, not cut, so that what is written reads back as it was given. */
bool text_fits(const char* text)
{
    // strnlen stops at the field length, so a far longer text is refused without being scanned to
    // its end.
    return text == nullptr || strnlen(text, VTD3_STATUS_TEXT_LEN) < VTD3_STATUS_TEXT_LEN;
}

void get_text(char* out, const uint8_t* field, uint32_t len)
{
    // Up to len characters and a terminator are stored, so out needs len + 1 bytes.
    copy_bounded(out, reinterpret_cast<const char*>(field), len);
}

[[noreturn]] void binfo_halt(const char* what, int32_t code)
{
    aq_fprintf_inner(stderr, "%s\n", what);
    zv_sys_halt(what, code);
}

uint32_t fail_ver_get(uint32_t pos, uint16_t g)
{
    // With the kind at 504 there are (504 - 8) / 4 = 124 slots; group 123 lies at 500 to 503, the
    // last one that fits. A group beyond them reads as 0, which the caller cannot tell from a
    // stored 0.
    if (g >= kFailVerGroups)
        return 0;
    Sector s{};
    int32_t rc = read_sec_low(pos, &s, 0, nullptr);
    /* The getter has no code to give: a failed read answers 0, never the
     * bytes of a buffer that holds nothing from the disk. */
    if (rc < 0) {
        elog_report_ex(ELOG_WARNING, "vtd3 fail version of group %d unreadable, code %d", g, rc);
        return 0;
    }
    return get_u32(s.b, kData + 4u * g);
}

int32_t fail_ver_set(uint32_t pos, uint16_t g, uint32_t value)
{
    if (g >= kFailVerGroups)
        return VTD3_ERR_ARG;
    Sector s{};
    // The sector holds the numbers of all groups, so it is read first and one slot replaced;
    // writing a fresh buffer would zero the others. For the same reason a failed read ends the
    // call before anything is written.
    int32_t rc = read_sec_low(pos, &s, 0, nullptr);
    if (rc < 0)
        return rc;
    put_u32(s.b, kData + 4u * g, value);
    return write_sec(pos, &s, 0, 0);
}

} // namespace

extern "C" {

int32_t vtdsk3_check_chksum(const void* buf, uint32_t n)
{
    return vav3_check_chksum(buf, n);
}

/* ---- header and group count ---- */

int32_t vtd3_n_group_get(uint16_t* out)
{
    if (out == nullptr)
        return 0;
    /* 0 before any opening, all ones after one: not read yet. */
    if (g_vtd_sys.n_group != 0 && g_vtd_sys.n_group != 0xFFFF) {
        *out = g_vtd_sys.n_group;
        return 0;
    }
    Header h{};
    int32_t rc = report(vtd3_read_buf(0, h.b, VTD3_HDR_LEN));
    if (rc < 0)
        return rc;
    // A stored count of 0 or 0xFFFF is handed out too, but as both values mean "not read yet", the
    // next call goes to the disk again.
    g_vtd_sys.n_group = get_u16(h.b, VTD3_HDR_N_GROUP_OFF);
    *out = g_vtd_sys.n_group;
    return 0;
}

int32_t vtd3_n_group_set(uint16_t count)
{
    /* Counts up to 20 fit the header, but a fourth group would overlay the
     * fail-version sectors. */
    if (count < 1 || count > VTD3_MAX_GROUPS)
        return VTD_ERR_N_GROUP;
    // The whole header is written from zeros with the count alone, which wipes the signature and
    // version. vtd3_hdr_set_checksum must follow to put them back, and it takes the count from the
    // cache, which is updated here only after a successful write.
    Header h{};
    put_u16(h.b, VTD3_HDR_N_GROUP_OFF, count);
    int32_t rc = vtd3_write_buf(0, h.b, VTD3_HDR_LEN, 1, nullptr);
    if (rc == 0)
        g_vtd_sys.n_group = count;
    return rc;
}

int32_t vtd3_hdr_set_checksum(void)
{
    Header h{};
    memcpy(h.b + VTD3_HDR_SIG_OFF, VTD_HDR_SIG, VTD_HDR_SIG_LEN);
    put_u32(h.b, VTD3_HDR_VER_OFF, VTD3_HDR_VERSION);
    // The count is taken from the cache as it stands; if it is still 0, vtd3_hdr_check_checksum
    // will refuse the header written here.
    put_u16(h.b, VTD3_HDR_N_GROUP_OFF, g_vtd_sys.n_group);
    return vtd3_write_buf(0, h.b, VTD3_HDR_LEN, 1, nullptr);
}

int32_t vtd3_hdr_check_checksum(void)
{
    Header h{};
    int32_t rc = report(vtd3_read_buf(0, h.b, VTD3_HDR_LEN));
    if (rc < 0)
        return rc;
    if (get_u16(h.b, VTD3_HDR_N_GROUP_OFF) == 0) {
        aq_fprintf_inner(stderr, "Vote disk check n_group:[0] failed, please check and try again.\n");
        return VTD_ERR_CHECK;
    }
    // The signature is compared for headers of VTD3_HDR_VERSION alone; another version with a
    // non-zero count is answered with 0 at this point.
    if (get_u32(h.b, VTD3_HDR_VER_OFF) != VTD3_HDR_VERSION)
        return 0;
    if (utl_ascii_ncasecmp(reinterpret_cast<const char*>(h.b + VTD3_HDR_SIG_OFF), VTD_HDR_SIG, VTD_HDR_SIG_LEN) !=
        0) {
        aq_fprintf_inner(stderr, "Vote disk check sig failed, please check and try again.\n");
        return VTD_ERR_CHECK;
    }
    return 0;
}

/* ---- fail versions ---- */

uint32_t vtd3_grp_fail_ver_get(uint16_t g)
{
    return fail_ver_get(VTD3_FAIL_VER_POS, g);
}

uint32_t vtd3_grp_pre_fail_ver_get(uint16_t g)
{
    return fail_ver_get(VTD3_PRE_FAIL_VER_POS, g);
}

int32_t vtd3_grp_fail_ver_set(uint16_t g, uint32_t value)
{
    return fail_ver_set(VTD3_FAIL_VER_POS, g, value);
}

int32_t vtd3_grp_pre_fail_ver_set(uint16_t g, uint32_t value)
{
    return fail_ver_set(VTD3_PRE_FAIL_VER_POS, g, value);
}

int32_t vtd3_other_info_init(void)
{
    // Both sectors go out in one write from VTD3_FAIL_VER_POS on. A slot read from them afterwards
    // gives 0, the same answer as for an unreadable one.
    alignas(VTD3_SECTOR) uint8_t b[2 * VTD3_SECTOR] = {};
    return vtd3_write_buf(VTD3_FAIL_VER_POS, b, sizeof b, 1, nullptr);
}

/* ---- group sectors ---- */

int32_t vtd3_group_binfo_read(uint16_t g, uint16_t* group_type, uint8_t* n_ep, int32_t halt_flag)
{
    if (g >= VTD3_MAX_GROUPS)
        return VTD3_ERR_ARG;
    // halt_flag picks the policy. At 0 each problem returns a code after a single read. Otherwise
    // a failed read stops the process at once, while implausible contents are read again, since
    // another node may be about to write them.
    for (int attempt = 1;; attempt++) {
        Sector s{};
        int32_t rc = vtd3_read_buf(vtd3_group_pos(g) + VTD3_GRP_BINFO_OFF, s.b, VTD3_SECTOR);
        if (rc < 0) {
            if (halt_flag != 0)
                binfo_halt("vtd_group_init read buf failed, please check and retry", VTD3_ERR_RECOVER_READ);
            return report(rc);
        }
        uint16_t type = get_u16(s.b, kData);
        uint8_t n = s.b[kData + 2]; /* stored as 16 bits, read as its low byte */
        bool bad = false;
        // Just the fields asked for are checked, so passing null skips that field's test. The
        // outputs are stored before the test and hold the refused values when VTD_ERR_GROUP_INFO
        // comes back.
        if (group_type != nullptr) {
            *group_type = type;
            if (type < kTypeCss || type > kTypeDb) {
                elog_report_binary(s.b, VTD3_SECTOR, nullptr);
                elog_report_ex(ELOG_FATAL, "Group %d check group_type failed", g);
                bad = true;
            }
        }
        if (n_ep != nullptr) {
            *n_ep = n;
            if (n < 1 || n > VTD_MAX_EPS) {
                elog_report_ex(ELOG_FATAL, "Group %d check seqno failed", g);
                bad = true;
            }
        }
        if (!bad)
            return 0;
        if (halt_flag == 0)
            return VTD_ERR_GROUP_INFO;
        // Six reads have five pauses of 200 ms between them, so contents that stay bad stop the
        // process after about one second of waiting.
        if (attempt >= kBinfoTries)
            binfo_halt("vtd_group_init check group info failed, please check and retry", VTD_ERR_GROUP_INFO);
        cluster_sleep(kRetryPauseMs);
    }
}

int32_t vtd3_group_binfo_flush(uint16_t g, uint16_t group_type, uint16_t n_ep)
{
    if (g >= VTD3_MAX_GROUPS)
        return VTD3_ERR_ARG;
    Sector s{};
    // Type and count are stored unchecked; vtd3_group_binfo_read is where a type outside 2 to 4 or
    // a count outside 1 to VTD_MAX_EPS is refused.
    put_u16(s.b, kData, group_type);
    put_u16(s.b, kData + 2, n_ep);
    return write_sec(vtd3_group_pos(g) + VTD3_GRP_BINFO_OFF, &s, 0, 1);
}

int32_t vtd3_group_eps_read(uint16_t g, uint8_t* eps_u8_0, uint8_t* eps_u8_1, uint8_t* eps_map16,
                            uint8_t* eps_u8_2, uint64_t* eps_word)
{
    // The version-1 route is taken before the argument checks, so the limits tested below apply to
    // the version-3 layout alone.
    if (vtd3_v1_disk())
        return vtd_group_eps_read(g, eps_u8_0, eps_u8_1, eps_map16, eps_u8_2, eps_word);
    if (g >= VTD3_MAX_GROUPS)
        return VTD3_ERR_ARG;
    if (eps_u8_0 == nullptr || eps_u8_1 == nullptr || eps_map16 == nullptr || eps_u8_2 == nullptr ||
        eps_word == nullptr)
        return VTD3_ERR_ARG;
    Sector s{};
    int32_t rc = read_sec(vtd3_group_pos(g) + VTD3_GRP_EPS_OFF, &s);
    if (rc < 0)
        return rc;
    *eps_u8_0 = s.b[8];
    *eps_u8_1 = s.b[9];
    *eps_u8_2 = s.b[10];
    *eps_word = get_u64(s.b, 11);
    memcpy(eps_map16, s.b + 19, VTD_MAX_EPS);
    return 0;
}

int32_t vtd3_group_eps_flush_low(uint16_t g, uint8_t eps_u8_0, uint8_t eps_u8_1, const uint8_t* eps_map16,
                                 uint8_t eps_u8_2, uint64_t eps_word, int32_t init)
{
    if (g >= VTD3_MAX_GROUPS)
        return VTD3_ERR_ARG;
    // The fields are packed without padding: three single bytes at 8 to 10, the 64-bit word at 11
    // to 18, the map from 19 on. The word is unaligned and has to go through put_u64. Any change
    // here must be matched in vtd3_group_eps_read. A null map is written as zeros.
    Sector s{};
    s.b[8] = eps_u8_0;
    s.b[9] = eps_u8_1;
    s.b[10] = eps_u8_2;
    put_u64(s.b, 11, eps_word);
    if (eps_map16 != nullptr)
        memcpy(s.b + 19, eps_map16, VTD_MAX_EPS);
    return write_sec(vtd3_group_pos(g) + VTD3_GRP_EPS_OFF, &s, 0, init);
}

int32_t vtd3_group_eps_flush(uint16_t g, uint8_t eps_u8_0, uint8_t eps_u8_1, const uint8_t* eps_map16,
                             uint8_t eps_u8_2, uint64_t eps_word)
{
    if (vtd3_v1_disk())
        return vtd_group_eps_flush(g, eps_u8_0, eps_u8_1, eps_map16, eps_u8_2, eps_word);
    // The low form does not ask for the disk version and lets the caller choose init; ordinary
    // updates come through here with init 0, and vtd3_group_hdr_flush calls it directly with 1.
    return vtd3_group_eps_flush_low(g, eps_u8_0, eps_u8_1, eps_map16, eps_u8_2, eps_word, 0);
}

int32_t vtd3_group_stas_read(uint16_t g, int32_t unused, uint8_t* stas_u8_0, uint8_t* stas_u8_1)
{
    (void)unused;
    if (vtd3_v1_disk())
        return vtd_group_stas_read(g, stas_u8_0, stas_u8_1);
    if (g >= VTD3_MAX_GROUPS || stas_u8_0 == nullptr || stas_u8_1 == nullptr)
        return VTD3_ERR_ARG;
    Sector s{};
    int32_t rc = read_sec(vtd3_group_pos(g) + VTD3_GRP_STAS_OFF, &s);
    if (rc < 0)
        return rc;
    *stas_u8_0 = s.b[8];
    *stas_u8_1 = s.b[9];
    return 0;
}

int32_t vtd3_group_stas_flush_low(uint16_t g, uint8_t stas_u8_0, uint8_t stas_u8_1, int32_t init)
{
    if (g >= VTD3_MAX_GROUPS)
        return VTD3_ERR_ARG;
    Sector s{};
    s.b[8] = stas_u8_0;
    s.b[9] = stas_u8_1;
    return write_sec(vtd3_group_pos(g) + VTD3_GRP_STAS_OFF, &s, 0, init);
}

int32_t vtd3_group_stas_flush(uint16_t g, uint8_t stas_u8_0, uint8_t stas_u8_1)
{
    if (vtd3_v1_disk())
        return vtd_group_stas_flush(g, stas_u8_0, stas_u8_1);
    return vtd3_group_stas_flush_low(g, stas_u8_0, stas_u8_1, 0);
}

int32_t vtd3_group_hdr_flush(const vtd_grp_info* grp)
{
    if (grp == nullptr || grp->grp_seq >= VTD3_MAX_GROUPS)
        return VTD3_ERR_ARG;
    uint16_t g = grp->grp_seq;
    // The sectors are written one after another and the first failure ends the sequence, so an
    // error can leave a group partly written; the call can simply be repeated, as each step writes
    // its sector whole.
    int32_t rc = vtd3_group_binfo_flush(g, grp->group_type, grp->n_ep);
    if (rc == 0)
        rc = vtd3_group_eps_flush_low(g, grp->eps_u8_0, grp->eps_u8_1, grp->eps_map, grp->eps_u8_2,
                                      grp->eps_word, 1);
    if (rc == 0)
        rc = vtd3_group_stas_flush_low(g, grp->stas_u8_0, grp->stas_u8_1, 1);
    if (rc == 0) {
        alignas(VTD3_SECTOR) uint8_t zero[VTD3_GRP_ZERO_LEN] = {};
        rc = vtd3_write_buf(vtd3_group_pos(g) + VTD3_GRP_ZERO_OFF, zero, sizeof zero, 1, nullptr);
    }
    return rc;
}

/* ---- EP block sectors ---- */

int32_t vtd3_blk_timestamp_read(uint16_t g, uint8_t ep, uint64_t* ts, int32_t unchecked)
{
    if (!vtd3_ids_ok(g, ep) || ts == nullptr)
        return VTD3_ERR_ARG;
    Sector s{};
    // The timestamp is no data field: it is the write version that the engine puts into the
    // sector, so it is taken from VTD3_SEC_VER_OFF. On failure *ts is left alone.
    int32_t rc = read_sec_low(vtd3_block_pos(g, ep) + VTD_BLK_TS_OFF, &s, unchecked, nullptr);
    if (rc < 0)
        return rc;
    *ts = get_u64(s.b, VTD3_SEC_VER_OFF);
    return 0;
}

int32_t vtd3_blk_timestamp_check(uint16_t g, uint8_t ep, uint64_t ts, uint32_t sys_status,
                                 uint32_t vtd_status)
{
    // Three kinds of answer: 1 for confirmed, 0 for not confirmed, negative for a failed read. A
    // version-1 disk is not checked and counts as confirmed, so callers must not treat a non-zero
    // result as success without looking at its sign.
    if (vtd3_v1_disk())
        return 1;
    if (!vtd3_ids_ok(g, ep))
        return 0;
    // Three reads with a pause before the second and third, so a mismatch is reported after 400 ms
    // of waiting at the earliest. This gives a heartbeat that is still on its way time to show up.
    for (int attempt = 1; attempt <= kCheckTries; attempt++) {
        if (attempt > 1)
            cluster_sleep(kRetryPauseMs);
        Sector s{};
        uint64_t vers[VTD3_N_THREADS] = {};
        int32_t rc = vtd3_read_buf_low(vtd3_block_pos(g, ep) + VTD_BLK_TS_OFF, s.b, VTD3_SECTOR, 0, 0, vers);
        // Copies of different versions do not count against the heartbeat: the answer is 1 without
        // comparing any field.
        if (rc == VTD3_RC_DISAGREE)
            return 1;
        /* A failed read leaves nothing to compare: the heartbeat is not
         * proven, and the caller learns why. */
        if (rc < 0)
            return report(rc);
        uint64_t st_ts = get_u64(s.b, VTD3_SEC_VER_OFF);
        uint32_t st_sys = get_u32(s.b, kTsSys);
        uint32_t st_vtd = get_u32(s.b, kTsVtd);
        if (st_ts == ts && st_sys == sys_status && st_vtd == vtd_status)
            return 1;
        elog_report_ex(ELOG_WARNING,
                       "vtd3_blk_timestamp_check ts(%llu, %llu)/sys_status(%d, %d)/vtd_status(%d, %d) check "
                       "failed, ver_arr[%llu, %llu, %llu, %llu, %llu], retry again",
                       (unsigned long long)ts, (unsigned long long)st_ts, (int)sys_status, (int)st_sys,
                       (int)vtd_status, (int)st_vtd, (unsigned long long)vers[0], (unsigned long long)vers[1],
                       (unsigned long long)vers[2], (unsigned long long)vers[3], (unsigned long long)vers[4]);
    }
    return 0;
}

int32_t vtd3_blk_timestamp_flush(uint16_t g, uint8_t ep, uint64_t ts, uint32_t sys_status,
                                 uint32_t vtd_status, const char* status_text, uint64_t* version)
{
    if (vtd3_v1_disk())
        return vtd_blk_timestamp_flush(g, ep, ts, sys_status, vtd_status);
    // ts is written to no field of the sector; it reaches the engine through *version, which is
    // therefore set first. On a version-1 disk status_text and version take no part.
    if (version != nullptr)
        *version = ts;
    if (!vtd3_ids_ok(g, ep) || !text_fits(status_text))
        return VTD3_ERR_ARG;
    Sector s{};
    put_u32(s.b, kTsSys, sys_status);
    put_u32(s.b, kTsVtd, vtd_status);
    put_text(s.b + kTsText, VTD3_STATUS_TEXT_LEN, status_text);
    return write_sec(vtd3_block_pos(g, ep) + VTD_BLK_TS_OFF, &s, VTD3_KIND_TIMESTAMP, 0, version);
}

int32_t vtd3_blk_master_ep_read(uint16_t g, uint8_t ep, uint8_t* out)
{
    if (vtd3_v1_disk())
        return vtd_blk_master_ep_read(g, ep, out);
    Sector s{};
    int32_t rc = read_blk_sec(g, ep, VTD_BLK_MASTER_OFF, &s);
    if (rc == 0 && out != nullptr)
        *out = s.b[kData];
    return rc;
}

int32_t vtd3_blk_master_ep_flush(uint16_t g, uint8_t ep, uint8_t master)
{
    if (vtd3_v1_disk())
        return vtd_blk_master_ep_flush(g, ep, master);
    return write_blk_byte(g, ep, VTD_BLK_MASTER_OFF, master);
}

int32_t vtd3_blk_crash_over_read(uint16_t g, uint8_t ep, int32_t* out)
{
    if (vtd3_v1_disk())
        return vtd_blk_crash_over_read(g, ep, out);
    Sector s{};
    int32_t rc = read_blk_sec(g, ep, VTD_BLK_CRASH_OFF, &s);
    // Exactly 1 counts as set; any other byte, such as the 255 of a sector not written since
    // formatting, reads as 0.
    if (rc == 0 && out != nullptr)
        *out = s.b[kData] == 1 ? 1 : 0;
    return rc;
}

int32_t vtd3_blk_crash_over_flush(uint16_t g, uint8_t ep, uint8_t flag)
{
    if (vtd3_v1_disk())
        return vtd_blk_crash_over_flush(g, ep, flag);
    return write_blk_byte(g, ep, VTD_BLK_CRASH_OFF, flag);
}

int32_t vtd3_blk_work_sta_flush(uint16_t g, uint8_t ep, int32_t unused, uint8_t work_status)
{
    // unused matters to the version-1 call alone; the version-3 sector has no place for it.
    if (vtd3_v1_disk())
        return vtd_blk_work_sta_flush(g, ep, unused, work_status);
    return write_blk_byte(g, ep, VTD_BLK_WORK_OFF, work_status);
}

int32_t vtd3_blk_res_cmd_read(uint16_t g, uint8_t ep, uint16_t* res_u16_0, uint16_t* res_u16_1,
                              uint32_t* res_u32)
{
    if (vtd3_v1_disk())
        return vtd_blk_res_cmd_read(g, ep, res_u16_0, res_u16_1, res_u32);
    Sector s{};
    int32_t rc = read_blk_sec(g, ep, VTD_BLK_RES_OFF, &s);
    // The outputs are filled after a result of exactly 0; with any other code they keep the
    // caller's values. Each of them may be null.
    if (rc != 0)
        return rc;
    if (res_u16_0 != nullptr)
        *res_u16_0 = get_u16(s.b, 8);
    if (res_u16_1 != nullptr)
        *res_u16_1 = get_u16(s.b, 10);
    if (res_u32 != nullptr)
        *res_u32 = get_u32(s.b, 12);
    return 0;
}

int32_t vtd3_blk_res_cmd_flush(uint16_t g, uint8_t ep, uint16_t res_u16_0, uint16_t res_u16_1,
                               uint32_t res_u32)
{
    if (vtd3_v1_disk())
        return vtd_blk_res_cmd_flush(g, ep, res_u16_0, res_u16_1, res_u32);
    if (!vtd3_ids_ok(g, ep))
        return VTD3_ERR_ARG;
    Sector s{};
    put_u16(s.b, 8, res_u16_0);
    put_u16(s.b, 10, res_u16_1);
    put_u32(s.b, 12, res_u32);
    return write_sec(vtd3_block_pos(g, ep) + VTD_BLK_RES_OFF, &s, 0, 0);
}

int32_t vtd3_blk_req_cmd_read(uint16_t g, uint8_t ep, uint64_t* req_id, uint16_t* req_cmd, uint64_t* req_arg,
                              uint8_t* req_u8_0, uint8_t* req_u8_1, uint8_t* req_data16, char* req_text257)
{
    if (vtd3_v1_disk())
        return vtd_blk_req_cmd_read(g, ep, req_id, req_cmd, req_arg, req_u8_0, req_u8_1, req_data16);
    if (!vtd3_ids_ok(g, ep))
        return VTD3_ERR_ARG;
    Sector s{};
    int32_t rc = read_sec_low(vtd3_block_pos(g, ep) + VTD_BLK_REQ_OFF, &s, 0, nullptr);
    // A positive code goes on to fill the outputs and is returned at the end, so callers must test
    // for rc < 0 to find out whether there is a command. req_text257 needs room for 256 characters
    // and the terminator, and is left untouched on a version-1 disk.
    if (rc < 0)
        return rc;
    /* Copies that disagree still give the newest command; 100 tells so. */
    if (req_id != nullptr)
        *req_id = get_u64(s.b, kReqId);
    if (req_cmd != nullptr)
        *req_cmd = get_u16(s.b, kReqCmd);
    if (req_arg != nullptr)
        *req_arg = get_u64(s.b, kReqArg);
    if (req_u8_0 != nullptr)
        *req_u8_0 = s.b[kReqU80];
    if (req_u8_1 != nullptr)
        *req_u8_1 = s.b[kReqU81];
    if (req_data16 != nullptr)
        memcpy(req_data16, s.b + kReqData, VTD_REQ_DATA_LEN);
    if (req_text257 != nullptr)
        get_text(req_text257, s.b + kReqText, VTD3_STATUS_TEXT_LEN);
    return rc;
}

int32_t vtd3_blk_req_cmd_flush(uint16_t g, uint64_t req_id, uint8_t ep, uint16_t req_cmd, uint64_t req_arg,
                               uint8_t req_u8_0, uint8_t req_u8_1, const uint8_t* req_data16,
                               const char* req_text)
{
    // Here req_id comes before ep, the reverse of vtd3_blk_req_cmd_read; both are integers, so
    // swapped arguments would still compile. The version-1 route has no place for req_text and
    // drops it.
    if (vtd3_v1_disk())
        return vtd_blk_req_cmd_flush(g, req_id, ep, req_cmd, req_arg, req_u8_0, req_u8_1, req_data16);
    if (!vtd3_ids_ok(g, ep) || !text_fits(req_text))
        return VTD3_ERR_ARG;
    Sector s{};
    // The fields follow each other without gaps: the command at 16 and 17, the 64-bit argument at
    // 18 to 25, then the two bytes at 26 and 27. The argument is unaligned, hence put_u64.
    put_u64(s.b, kReqId, req_id);
    put_u16(s.b, kReqCmd, req_cmd);
    put_u64(s.b, kReqArg, req_arg);
    s.b[kReqU80] = req_u8_0;
    s.b[kReqU81] = req_u8_1;
    if (req_data16 != nullptr)
        memcpy(s.b + kReqData, req_data16, VTD_REQ_DATA_LEN);
    put_text(s.b + kReqText, VTD3_STATUS_TEXT_LEN, req_text);
    return write_sec(vtd3_block_pos(g, ep) + VTD_BLK_REQ_OFF, &s, VTD3_KIND_REQ_CMD, 0);
}

int32_t vtd3_blk_mal_link_lost_flush(uint16_t g, uint8_t ep, uint8_t peer, uint8_t tail)
{
    if (vtd3_v1_disk())
        return vtd_blk_mal_link_lost_flush(g, ep, peer, tail);
    // peer is used as an index into the flags below, so anything other than an EP number or
    // kPeerAll is refused before the disk is touched.
    if (peer >= VTD_MAX_EPS && peer != kPeerAll)
        return VTD3_ERR_ARG;
    Sector s{};
    // Flags set by earlier calls must survive, so the sector is read, changed and written back:
    // losing peer 3 and later peer 5 leaves both flags at 1. If the read fails, nothing is
    // written.
    int32_t rc = read_blk_sec(g, ep, VTD_BLK_LINK_OFF, &s);
    if (rc != 0)
        return rc;
    uint8_t* flags = s.b + kData;
    /* A sector never written since the disk was formatted holds 255s. */
    if (flags[0] == VTD_NONE_U8 || peer == kPeerAll)
        memset(flags, 0, VTD_MAX_EPS);
    // With kPeerAll the flags stay cleared and none is set. The tail byte is replaced on every
    // write, whichever peer was given.
    if (peer != kPeerAll)
        flags[peer] = 1;
    s.b[kLinkTail] = tail;
    return write_sec(vtd3_block_pos(g, ep) + VTD_BLK_LINK_OFF, &s, 0, 0);
}

} // extern "C"
