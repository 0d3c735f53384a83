/* Field offsets of the registry blocks and the accessors over them; the
 * DCRV structures through which a registry area is found. */
#include "cluster/vav_fmt.h"

#include "errlog/elog.h"
#include "os/file.h"
#include "os/file_checksum.h"

#include <string.h>

namespace rvi::cluster {

// Multi-byte fields on disk are little-endian. Building them byte by byte gives the same value on
// any host and works at odd offsets, which some fields here have: bytes 34 12 (hex) read back as
// 0x1234. The caller guarantees that the field lies inside the block, as nothing here checks off.
uint16_t get_u16(const void* p, uint32_t off)
{
    const auto* b = static_cast<const uint8_t*>(p) + off;
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint32_t get_u32(const void* p, uint32_t off)
{
    const auto* b = static_cast<const uint8_t*>(p) + off;
    // Each byte is widened to unsigned before its shift; as a plain int, a top byte of 0x80 or
    // more shifted by 24 would land in the sign bit.
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}

uint64_t get_u64(const void* p, uint32_t off)
{
    // Low word first, high word four bytes later, the order put_u64 writes.
    return static_cast<uint64_t>(get_u32(p, off)) | static_cast<uint64_t>(get_u32(p, off + 4)) << 32;
}

void put_u16(void* p, uint32_t off, uint16_t v)
{
    auto* b = static_cast<uint8_t*>(p) + off;
    b[0] = static_cast<uint8_t>(v);
    b[1] = static_cast<uint8_t>(v >> 8);
}

void put_u32(void* p, uint32_t off, uint32_t v)
{
    auto* b = static_cast<uint8_t*>(p) + off;
    // Shifts of 0, 8, 16 and 24 put the least significant byte first, mirroring get_u32.
    for (int i = 0; i < 4; i++)
        b[i] = static_cast<uint8_t>(v >> (8 * i));
}

void put_u64(void* p, uint32_t off, uint64_t v)
{
    put_u32(p, off, static_cast<uint32_t>(v));
    put_u32(p, off + 4, static_cast<uint32_t>(v >> 32));
}

} // namespace rvi::cluster

using namespace rvi::cluster;

namespace {

/* Group block. */
constexpr uint32_t kGrpType = 0;
// The offsets are the on-disk format: moving one makes existing disks unreadable.
// vav_ctl_write_grp_infos uses 2, 131, 148 and 176 as plain numbers, so both places must change
// together.
constexpr uint32_t kGrpName = 2;
constexpr uint32_t kGrpNameLen = 128;
// One byte, directly after the name (2 + 128 = 130). The EP array then fills 131 to 146, its error
// twin 148 to 163, and the check counter starts at 164.
constexpr uint32_t kGrpNEp = 130;
constexpr uint32_t kGrpEpArr = 131;
constexpr uint32_t kGrpErrNEp = 147;
constexpr uint32_t kGrpErrEpArr = 148;
constexpr uint32_t kGrpDskChk = 164;
constexpr uint32_t kGrpTimestamp = 176;

/* Header block. */
constexpr uint32_t kHdrSig = 0;
constexpr uint32_t kHdrVer = 4;
constexpr uint32_t kHdrNGroup = 6;
constexpr uint32_t kHdrVtdPath = 8;
constexpr uint32_t kPathLen = 256;
constexpr uint32_t kHdrOguid = 266;
// Has to equal VAV_CTL_CRED_OFF, through which the credential is stored and fetched in
// vav_ctl.cpp. It starts right after the eight bytes of the oguid (266 + 8 = 274).
constexpr uint32_t kHdrCredential = 274;

/* EP record. */
constexpr uint32_t kEpSeqno = 2;
constexpr uint32_t kEpName = 4;
constexpr uint32_t kEpHost = 512;
constexpr uint32_t kEpPort = 640;
constexpr uint32_t kEpVip = 644;
constexpr uint32_t kEpCheckPort = 772;
// Eight bytes at an offset that is no multiple of 8, so the field has to go through get_u64 and
// put_u64 rather than a pointer cast.
constexpr uint32_t kEpTimestamp = 774;
constexpr uint32_t kEpShmKey = 1024;
constexpr uint32_t kEpShmSize = 1028;
// On a DCRV disk fill_ep stores the voting disk's path in this field, so its meaning depends on
// the disk version.
constexpr uint32_t kEpAsmLoadPath = 1536;
constexpr uint32_t kEpBakPath = 1792;
constexpr uint32_t kTextLen = 128;

/* DCRV disk header, descriptor sector, directory entry, extent descriptor. */
constexpr uint32_t kDcrvAuMib = 0;
constexpr uint32_t kDcrvCopyNo = 2;
constexpr uint32_t kDcrvGroupId = 16;
constexpr uint32_t kDcrvGen = 18;
constexpr uint32_t kDcrvState = 110;
constexpr uint32_t kDescGroupId = 0;
constexpr uint32_t kDescGen = 2;
constexpr uint32_t kDescKind = 10;
constexpr uint32_t kDescAuMib = 44;
constexpr uint32_t kDescSmall = 56;
constexpr uint32_t kDescDirAu = 58;
constexpr uint32_t kDirFileNo = 0;
constexpr uint32_t kDirSmall = 263;
// A 32-bit number at an odd offset, again readable through get_u32 but not through a cast pointer.
constexpr uint32_t kDirFirstAu = 265;
constexpr uint32_t kXdescFileNo = 24;
// Three bytes wide, 26 to 28, which is why dcrv_search_file tests them one at a time.
constexpr uint32_t kXdescExtNo = 26;
// The check value is 16 bits and covers the 30 bytes before it.
constexpr uint32_t kXdescCheck = 30;

const uint8_t* cb(const void* p)
{
    return static_cast<const uint8_t*>(p);
}

uint8_t* b(void* p)
{
    return static_cast<uint8_t*>(p);
}

/* Copies a stored text of width w into out (w + 1 bytes) and terminates it. */
void copy_text(char* out, const uint8_t* src, uint32_t w)
{
    // The whole width is copied, bytes after an inner NUL included. A text that fills its field
    // has no NUL on disk, hence the extra byte in out.
    memcpy(out, src, w);
    out[w] = '\0';
}

bool read_sector(os_file_handle h, uint64_t pos, uint8_t* buf)
{
    // A result other than 1 counts as failure, so buf may be used after true alone. It must hold a
    // full sector.
    return os_file_read_by_offset(h, pos, buf, VAV_SECTOR_SIZE) == 1;
}

} // namespace

extern "C" {

/* ---- group block ---- */

void vav_grp_set_group_type(void* blk, uint16_t v)
{
    put_u16(blk, kGrpType, v);
}
uint16_t vav_grp_get_group_type(const void* blk)
{
    return get_u16(blk, kGrpType);
}
void vav_grp_set_grp_name(void* blk, const char* name128)
{
    // Copies all 128 bytes, so the source must be an array of that size and not just a short
    // string.
    memcpy(b(blk) + kGrpName, name128, kGrpNameLen);
}
void vav_grp_get_grp_name(const void* blk, char* out128)
{
    // The result has no terminator when the name fills the field; the caller needs a byte more, or
    // a bounded read.
    memcpy(out128, cb(blk) + kGrpName, kGrpNameLen);
}
void vav_grp_set_n_ep(void* blk, uint8_t v)
{
    // The count is stored as given. Readers bound it to the array size, as decode_grp does.
    b(blk)[kGrpNEp] = v;
}
uint8_t vav_grp_get_n_ep(const void* blk)
{
    return cb(blk)[kGrpNEp];
}
void vav_grp_set_ep_arr(void* blk, const uint8_t* arr16)
{
    // All 16 entries are copied whatever the count says, so the array must be complete.
    memcpy(b(blk) + kGrpEpArr, arr16, VAV_MAX_EPS);
}
void vav_grp_get_ep_arr(const void* blk, uint8_t* out16)
{
    memcpy(out16, cb(blk) + kGrpEpArr, VAV_MAX_EPS);
}
void vav_grp_set_err_n_ep(void* blk, uint8_t v)
{
    b(blk)[kGrpErrNEp] = v;
}
uint8_t vav_grp_get_err_n_ep(const void* blk)
{
    return cb(blk)[kGrpErrNEp];
}
void vav_grp_set_err_ep_arr(void* blk, const uint8_t* arr16)
{
    memcpy(b(blk) + kGrpErrEpArr, arr16, VAV_MAX_EPS);
}
void vav_grp_get_err_ep_arr(const void* blk, uint8_t* out16)
{
    memcpy(out16, cb(blk) + kGrpErrEpArr, VAV_MAX_EPS);
}
void vav_grp_set_disk_check_err_count(void* blk, uint32_t v)
{
    put_u32(blk, kGrpDskChk, v);
}
uint32_t vav_grp_get_disk_check_err_count(const void* blk)
{
    return get_u32(blk, kGrpDskChk);
}
void vav_grp_set_checksum(void* blk, uint32_t v)
{
    // The checksum covers the bytes before its own offset, so it is set last; a field changed
    // afterwards makes the block fail its check.
    put_u32(blk, VAV_BLOCK_CHKSUM_OFF, v);
}
uint32_t vav_grp_get_checksum(const void* blk)
{
    return get_u32(blk, VAV_BLOCK_CHKSUM_OFF);
}

// The vav3 accessors forward to those with the vav prefix, so both names share one layout and a
// change to one side changes the other.
void vav3_grp_set_group_type(void* blk, uint16_t v)
{
    vav_grp_set_group_type(blk, v);
}
uint16_t vav3_grp_get_group_type(const void* blk)
{
    return vav_grp_get_group_type(blk);
}
void vav3_grp_set_grp_name(void* blk, const char* name128)
{
    vav_grp_set_grp_name(blk, name128);
}
void vav3_grp_get_grp_name(const void* blk, char* out128)
{
    vav_grp_get_grp_name(blk, out128);
}
void vav3_grp_set_n_ep(void* blk, uint8_t v)
{
    vav_grp_set_n_ep(blk, v);
}
uint8_t vav3_grp_get_n_ep(const void* blk)
{
    return vav_grp_get_n_ep(blk);
}
void vav3_grp_set_ep_arr(void* blk, const uint8_t* arr16)
{
    vav_grp_set_ep_arr(blk, arr16);
}
void vav3_grp_get_ep_arr(const void* blk, uint8_t* out16)
{
    vav_grp_get_ep_arr(blk, out16);
}
void vav3_grp_set_err_n_ep(void* blk, uint8_t v)
{
    vav_grp_set_err_n_ep(blk, v);
}
uint8_t vav3_grp_get_err_n_ep(const void* blk)
{
    return vav_grp_get_err_n_ep(blk);
}
void vav3_grp_set_err_ep_arr(void* blk, const uint8_t* arr16)
{
    vav_grp_set_err_ep_arr(blk, arr16);
}
void vav3_grp_get_err_ep_arr(const void* blk, uint8_t* out16)
{
    vav_grp_get_err_ep_arr(blk, out16);
}
void vav3_grp_set_disk_check_err_count(void* blk, uint32_t v)
{
    vav_grp_set_disk_check_err_count(blk, v);
}
uint32_t vav3_grp_get_disk_check_err_count(const void* blk)
{
    return vav_grp_get_disk_check_err_count(blk);
}
void vav3_grp_set_checksum(void* blk, uint32_t v)
{
    vav_grp_set_checksum(blk, v);
}
uint32_t vav3_grp_get_checksum(const void* blk)
{
    return vav_grp_get_checksum(blk);
}
void vav3_grp_set_timestamp(void* blk, uint64_t v)
{
    // The group timestamp lies under the checksum too, so it has to be in place before the
    // checksum is calculated.
    put_u64(blk, kGrpTimestamp, v);
}
uint64_t vav3_grp_get_timestamp(const void* blk)
{
    return get_u64(blk, kGrpTimestamp);
}

/* ---- header block ---- */

uint32_t vav_ctl_hdr_get_sig(const void* blk)
{
    // Zero here marks a write in progress or broken off: write_disks clears the signature first
    // and puts it back with its last write.
    return get_u32(blk, kHdrSig);
}
uint16_t vav_ctl_hdr_get_ver(const void* blk)
{
    return get_u16(blk, kHdrVer);
}
uint16_t vav_ctl_hdr_get_n_group(const void* blk)
{
    return get_u16(blk, kHdrNGroup);
}
uint32_t vav_ctl_hdr_get_checksum(const void* blk)
{
    return get_u32(blk, VAV_BLOCK_CHKSUM_OFF);
}
void vav_hdr_get_vtd_path(const void* blk, char* out256)
{
    // Fixed 256 bytes without an added terminator; a path of full width comes out unterminated.
    memcpy(out256, cb(blk) + kHdrVtdPath, kPathLen);
}
uint64_t vav_ctl_hdr_get_oguid(const void* blk)
{
    return get_u64(blk, kHdrOguid);
}
uint32_t vav3_ctl_hdr_get_sig(const void* blk)
{
    return vav_ctl_hdr_get_sig(blk);
}
uint16_t vav3_ctl_hdr_get_ver(const void* blk)
{
    return vav_ctl_hdr_get_ver(blk);
}
uint16_t vav3_ctl_hdr_get_n_group(const void* blk)
{
    return vav_ctl_hdr_get_n_group(blk);
}
uint32_t vav3_ctl_hdr_get_checksum(const void* blk)
{
    return vav_ctl_hdr_get_checksum(blk);
}
void vav3_hdr_get_vtd_path(const void* blk, char* out256)
{
    vav_hdr_get_vtd_path(blk, out256);
}
uint64_t vav3_ctl_hdr_get_oguid(const void* blk)
{
    return vav_ctl_hdr_get_oguid(blk);
}

/* ---- EP record ---- */

uint16_t vav_ep_get_ep_seqno(const void* rec)
{
    return get_u16(rec, kEpSeqno);
}
void vav_ep_get_ep_name(const void* rec, char* out128)
{
    memcpy(out128, cb(rec) + kEpName, kTextLen);
}
void vav_ep_get_ep_hostname(const void* rec, char* out128)
{
    memcpy(out128, cb(rec) + kEpHost, kTextLen);
}
uint16_t vav_ep_get_ep_lsnr_port(const void* rec)
{
    return get_u16(rec, kEpPort);
}
void vav_ep_get_ep_vip(const void* rec, char* out128)
{
    memcpy(out128, cb(rec) + kEpVip, kTextLen);
}
uint16_t vav_ep_get_ep_check_port(const void* rec)
{
    return get_u16(rec, kEpCheckPort);
}
uint32_t vav_ep_get_ep_shm_key(const void* rec)
{
    return get_u32(rec, kEpShmKey);
}
uint32_t vav_ep_get_ep_shm_size(const void* rec)
{
    return get_u32(rec, kEpShmSize);
}
void vav_ep_get_asm_load_path(const void* rec, char* out256)
{
    // Returns the raw field. For a record from a DCRV disk that is the voting disk's path, not a
    // load path.
    memcpy(out256, cb(rec) + kEpAsmLoadPath, kPathLen);
}
void vav_ep_get_vav_bak_path(const void* rec, char* out256)
{
    memcpy(out256, cb(rec) + kEpBakPath, kPathLen);
}
uint32_t vav_ep_get_ep_checksum(const void* rec)
{
    return get_u32(rec, VAV_EP_CHKSUM_OFF);
}
uint16_t vav3_ep_get_ep_seqno(const void* rec)
{
    return vav_ep_get_ep_seqno(rec);
}
void vav3_ep_get_ep_name(const void* rec, char* out128)
{
    vav_ep_get_ep_name(rec, out128);
}
void vav3_ep_get_ep_hostname(const void* rec, char* out128)
{
    vav_ep_get_ep_hostname(rec, out128);
}
uint16_t vav3_ep_get_ep_lsnr_port(const void* rec)
{
    return vav_ep_get_ep_lsnr_port(rec);
}
void vav3_ep_get_ep_vip(const void* rec, char* out128)
{
    vav_ep_get_ep_vip(rec, out128);
}
uint16_t vav3_ep_get_ep_check_port(const void* rec)
{
    return vav_ep_get_ep_check_port(rec);
}
uint64_t vav3_ep_get_timestamp(const void* rec)
{
    return get_u64(rec, kEpTimestamp);
}
uint32_t vav3_ep_get_ep_shm_key(const void* rec)
{
    return vav_ep_get_ep_shm_key(rec);
}
uint32_t vav3_ep_get_ep_shm_size(const void* rec)
{
    return vav_ep_get_ep_shm_size(rec);
}
void vav3_ep_get_asm_load_path(const void* rec, char* out256)
{
    vav_ep_get_asm_load_path(rec, out256);
}
void vav3_ep_get_vav_bak_path(const void* rec, char* out256)
{
    vav_ep_get_vav_bak_path(rec, out256);
}
uint32_t vav3_ep_get_ep_checksum(const void* rec)
{
    return vav_ep_get_ep_checksum(rec);
}

/* ---- placement and checks ---- */

uint32_t vav3_get_old_disk_offset(uint32_t version)
{
    // Any version other than 4100 yields 0, so the caller has to have checked the version first.
    return version == VAV_DISK_VER_4100 ? VAV_DISK_SECOND_HDR_POS : 0;
}

// n plays two parts: the number of bytes covered and the offset of the stored checksum, so buf
// must hold n + 4 bytes. The result is a truth value, 1 for a match, and not an error code; a null
// buffer counts as a mismatch.
int32_t vav3_check_chksum(const void* buf, uint32_t n)
{
    if (buf == nullptr)
        return 0;
    return get_u32(buf, n) == os_file_calc_checksum_strict(buf, n) ? 1 : 0;
}

int32_t vav3_old_vav_check_and_get(const void* disk_hdr, int64_t* area_start, uint32_t* version)
{
    if (disk_hdr == nullptr)
        return VAV_ERR_CHECKSUM;
    uint32_t ver = get_u32(disk_hdr, VAV_DISK_HDR_VER_OFF);
    // The version is tested before the checksum, so a disk of another format reports a version
    // error, while a known version with damaged contents reports a checksum error.
    if (ver != VAV_DISK_VER_4099 && ver != VAV_DISK_VER_4100)
        return VAV_ERR_DISK_VERSION;
    if (!vav3_check_chksum(disk_hdr, VAV_DISK_HDR_CHKSUM_OFF) || get_u16(disk_hdr, 0) != VAV_DISK_GROUP_ID)
        return VAV_ERR_CHECKSUM;
    if (version != nullptr)
        *version = ver;
    if (area_start != nullptr)
        *area_start = static_cast<int64_t>(vav3_get_old_disk_offset(ver)) + VAV_AREA_DISK_OFF;
    // Success is this code and not 0. The outputs are written on this path alone.
    return VAV_RC_OLD_DISK;
}

int32_t vav3_read_xdesc_on_disk(os_file_handle h, uint32_t n, uint8_t* buf, uint8_t** desc, uint32_t au_size)
{
    return rvi::cluster::dcrv_read_xdesc(h, n, buf, desc, au_size, "vav3_read_xdesc_on_disk");
}

} // extern "C"

namespace rvi::cluster {

// Offset within the registry area of the record in slot s, the same base plus slot times record
// size that write_eps uses. The caller keeps s below VAV_MAX_EPS, as a larger slot runs into what
// follows.
uint32_t ep_area_offset(uint16_t type, uint32_t s)
{
    uint32_t base = 0;
    switch (type) {
    case VAV_GRP_TYPE_CSS:
        base = VAV_EP_AREA_CSS;
        break;
    case VAV_GRP_TYPE_ASM:
        base = VAV_EP_AREA_ASM;
        break;
    case VAV_GRP_TYPE_DB:
        base = VAV_EP_AREA_DB;
        break;
    default:
        // Offset 0 is the header block, so for an unknown type it means that there is no EP area
        // and must not be written to.
        return 0;
    }
    return base + s * VAV_EP_REC_SIZE;
}

// Timestamp and checksum stay zero here. The caller sets the timestamp and then the checksum
// before the block goes to disk.
void encode_grp(uint8_t* blk, const vav_grp_info* grp)
{
    memset(blk, 0, VAV_BLOCK_SIZE);
    vav_grp_set_group_type(blk, grp->group_type);
    vav_grp_set_n_ep(blk, grp->n_ep);
    vav_grp_set_err_n_ep(blk, grp->err_n_ep);
    vav_grp_set_disk_check_err_count(blk, grp->dskchk_cnt);
    vav_grp_set_grp_name(blk, grp->grp_name);
    vav_grp_set_ep_arr(blk, grp->ep_arr);
    vav_grp_set_err_ep_arr(blk, grp->err_ep_arr);
}

// The fields of out are filled in even when the checksum fails, so the result decides whether they
// count. The signature is handed over without being judged.
int32_t decode_hdr(const uint8_t* blk, const char* vav_path, vav_hdr_info* out)
{
    memset(out, 0, sizeof(*out));
    out->sig = vav_ctl_hdr_get_sig(blk);
    out->version = vav_ctl_hdr_get_ver(blk);
    out->checksum = vav_ctl_hdr_get_checksum(blk);
    out->n_group = vav_ctl_hdr_get_n_group(blk);
    vav_hdr_get_vtd_path(blk, out->vtd_path);
    /* Only 128 bytes of the path are kept; terminated even when the path is longer. */
    size_t n = strnlen(vav_path, 128);
    memcpy(out->vav_path, vav_path, n);
    out->oguid = vav_ctl_hdr_get_oguid(blk);
    // From here on out carries the stored credential, so the record must not be logged as a whole.
    memcpy(out->credential, blk + kHdrCredential, sizeof(out->credential));
    // Blocks up to VAV_HDR_CHKSUM_MIN_VER are accepted without comparing the checksum.
    if (out->version > VAV_HDR_CHKSUM_MIN_VER &&
        out->checksum != os_file_calc_checksum_strict(blk, VAV_BLOCK_CHKSUM_OFF))
        return VAV_ERR_CHECKSUM;
    return 0;
}

// Builds ep_map as the inverse of ep_arr: with n_ep 2 and ep_arr starting 3, 0, ep_map[3] is 0 and
// ep_map[0] is 1. The block's checksum is not verified here.
void decode_grp(const uint8_t* blk, uint16_t index, bool with_timestamp, vav_grp_info* out)
{
    memset(out, 0, sizeof(*out));
    out->grp_index = index;
    out->group_type = vav_grp_get_group_type(blk);
    /* The counts come from a shared disk: more than 16 would index past the
     * arrays of this record and of every caller. */
    uint8_t n_ep = vav_grp_get_n_ep(blk);
    uint8_t err_n_ep = vav_grp_get_err_n_ep(blk);
    out->n_ep = n_ep < VAV_MAX_EPS ? n_ep : static_cast<uint8_t>(VAV_MAX_EPS);
    out->err_n_ep = err_n_ep < VAV_MAX_EPS ? err_n_ep : static_cast<uint8_t>(VAV_MAX_EPS);
    out->dskchk_cnt = vav_grp_get_disk_check_err_count(blk);
    vav_grp_get_grp_name(blk, out->grp_name);
    vav_grp_get_ep_arr(blk, out->ep_arr);
    vav_grp_get_err_ep_arr(blk, out->err_ep_arr);
    // Zero is a valid position, so 0xFF marks an EP that is not in the group.
    memset(out->ep_map, 0xFF, sizeof(out->ep_map));
    /* An entry of 16 or more would index past the map. */
    for (uint32_t k = 0; k < out->n_ep; k++) {
        // If a number occurs twice, the later position wins.
        if (out->ep_arr[k] < VAV_MAX_EPS)
            out->ep_map[out->ep_arr[k]] = static_cast<uint8_t>(k);
    }
    if (with_timestamp)
        out->timestamp = vav3_grp_get_timestamp(blk);
}

// The slot number s comes from the caller, as the record is identified by where it lies. An unused
// slot, which write_eps fills with zeros, decodes to empty texts and zero numbers. Checksum and
// timestamp are left to the caller.
void decode_ep(const uint8_t* rec, uint16_t s, vav_ep_info* out)
{
    memset(out, 0, sizeof(*out));
    out->vav_seqno = s;
    out->ep_seqno = vav_ep_get_ep_seqno(rec);
    out->lsnr_port = vav_ep_get_ep_lsnr_port(rec);
    out->check_port = vav_ep_get_ep_check_port(rec);
    out->shm_key = vav_ep_get_ep_shm_key(rec);
    out->shm_size = vav_ep_get_ep_shm_size(rec);
    copy_text(out->ep_name, rec + kEpName, kTextLen);
    copy_text(out->ep_host, rec + kEpHost, kTextLen);
    copy_text(out->asm_load_path, rec + kEpAsmLoadPath, kPathLen);
    copy_text(out->bak_path, rec + kEpBakPath, kPathLen);
    copy_text(out->vip, rec + kEpVip, kTextLen);
}

// Extent descriptors lie in the first AU of each run of per_au AUs, one for every AU of that run.
// If per_au were 1000, AU 2500 would have its descriptor in AU 2000 at index 500. On success desc
// points into buf, so it lives no longer than that buffer.
int32_t dcrv_read_xdesc(os_file_handle h, uint32_t n, uint8_t* buf, uint8_t** desc, uint32_t au_size,
                        const char* who)
{
    uint32_t per_au = au_size / VAV_XDESC_SIZE;
    // An AU smaller than one descriptor gives per_au 0, which would divide by zero below.
    if (buf == nullptr || desc == nullptr || per_au == 0)
        return VAV_ERR_READ;
    // The factors are widened first, since AU number times AU size soon exceeds 32 bits.
    uint64_t pos =
        static_cast<uint64_t>(n - n % per_au) * au_size + static_cast<uint64_t>(n % per_au) * VAV_XDESC_SIZE;
    // Reads start on a sector boundary, so the sector around the descriptor is fetched and the
    // remainder of pos finds it inside. This relies on a descriptor not crossing into the next
    // sector.
    if (!read_sector(h, pos - pos % VAV_SECTOR_SIZE, buf))
        return VAV_ERR_READ;
    uint8_t* d = buf + pos % VAV_SECTOR_SIZE;
    *desc = d;
    // The low 16 bits of the checksum plus a fixed bias, cut to 16 bits again, so a sum above
    // 0xFFFF wraps instead of failing to match.
    uint16_t expected = static_cast<uint16_t>((os_file_calc_checksum_strict(d, kXdescCheck) & 0xFFFFu) +
                                              VAV_XDESC_CHECK_BIAS);
    uint16_t stored = get_u16(d, kXdescCheck);
    if (expected != stored) {
        // desc is already set at this point, so a caller must go by the result and not by the
        // pointer. Read failures return without this message.
        elog_report_ex(ELOG_ERROR, "%s checksum fail calc chksum:%d read chksum:%d.\n", who, expected, stored);
        return VAV_ERR_CHECKSUM;
    }
    return 0;
}

// Looks for the first file in the range whose directory entry and extent descriptor both hold up.
// first_au is written on success alone. first_file must not be below VAV_DCRV_FIRST_VAV_FILE, or
// the unsigned entry index wraps around.
int32_t dcrv_search_file(os_file_handle h, uint32_t dir_au, uint32_t au_size, uint32_t first_file,
                         uint32_t last_file, const char* who, uint32_t* first_au)
{
    alignas(VAV_SECTOR_SIZE) uint8_t dir[VAV_SECTOR_SIZE];
    alignas(VAV_SECTOR_SIZE) uint8_t xbuf[VAV_SECTOR_SIZE];
    for (uint32_t k = first_file; k <= last_file; k++) {
        // Entries take one sector each: the file two numbers after VAV_DCRV_FIRST_VAV_FILE has its
        // entry two sectors behind the first.
        uint64_t pos = static_cast<uint64_t>(dir_au) * au_size + VAV_DCRV_DIR_ENTRY_OFF +
                       (k - VAV_DCRV_FIRST_VAV_FILE) * VAV_SECTOR_SIZE;
        if (!read_sector(h, pos, dir))
            return VAV_ERR_READ;
        // An entry that is damaged, or carries another number than its place calls for, is passed
        // over so that a later file can still be found.
        if (!vav3_check_chksum(dir, VAV_DISK_HDR_CHKSUM_OFF) || get_u16(dir, kDirFileNo) != k ||
            get_u16(dir, kDirSmall) > 4)
            continue;
        uint32_t f = get_u32(dir, kDirFirstAu);
        uint8_t* d = nullptr;
        int32_t rc = dcrv_read_xdesc(h, f, xbuf, &d, au_size, who);
        // Unlike a bad directory entry, an unreadable or damaged descriptor ends the whole search.
        if (rc != 0)
            return rc;
        uint16_t owner = get_u16(d, kXdescFileNo);
        // The descriptor has to name an owner within the searched range, though not necessarily k
        // itself, and extent number 0, as the area must begin at the start of the file.
        if (owner < first_file || owner > last_file || d[kXdescExtNo] != 0 || d[kXdescExtNo + 1] != 0 ||
            d[kXdescExtNo + 2] != 0)
            continue;
        *first_au = f;
        return 0;
    }
    return VAV_ERR_CHECKSUM;
}

int32_t dcrv_search_registry_file(os_file_handle h, uint32_t dir_au, uint32_t au_size, int64_t* area_start)
{
    uint32_t first_au = 0;
    int32_t rc = dcrv_search_file(h, dir_au, au_size, VAV_DCRV_FIRST_VAV_FILE, VAV_DCRV_LAST_VAV_FILE,
                                  "vav3_read_xdesc_on_disk", &first_au);
    // The cast comes before the product: AU 5000 with 1 MiB AUs already lies beyond 4 GiB. On
    // failure area_start keeps its old value.
    if (rc == 0)
        *area_start = static_cast<int64_t>(first_au) * au_size;
    return rc;
}

// Takes the fields apart without judging them; they are filled in even when sealed is false, so
// callers test sealed before relying on the rest.
void dcrv_hdr_read(const uint8_t* hdr, dcrv_hdr_fields* out)
{
    out->sealed = vav3_check_chksum(hdr, VAV_DCRV_HDR_CHECKED) == 1;
    out->version = get_u32(hdr, VAV_DISK_HDR_VER_OFF);
    out->magic = get_u32(hdr, VAV_DISK_HDR_MAGIC_OFF);
    out->au_mib = get_u16(hdr, kDcrvAuMib);
    out->copy_no = get_u16(hdr, kDcrvCopyNo);
    out->group = get_u16(hdr, kDcrvGroupId);
    out->state = get_u16(hdr, kDcrvState);
    out->gen = get_u32(hdr, kDcrvGen);
}

bool dcrv_hdr_is_dcrv(const dcrv_hdr_fields& h)
{
    // Version and magic must both fit. The checksum is not part of this test, so sealed has to be
    // looked at separately.
    return h.version == VAV_DCRV_DISK_VER && h.magic == VAV_DCRV_MAGIC;
}

uint32_t dcrv_au_bytes(uint16_t au_mib)
{
    // A size of 4096 wraps to 0 and 4097 to 1 MiB; dividing back gives 0 and 1, which differ from
    // the input, so both yield 0. Callers must refuse 0 before using it as a position or divisor.
    uint32_t au = static_cast<uint32_t>(au_mib) * VAV_DCRV_MIB;
    /* 4 GiB and more wraps: such an AU does not fit the AU numbering. */
    return au_mib == 0 || au / VAV_DCRV_MIB != au_mib ? 0 : au;
}

// Three results: -1 for a damaged descriptor, 0 for an intact one that belongs to another group,
// generation or AU size, 1 for a match. Compare with 1, since -1 also counts as true in a
// condition.
int32_t dcrv_desc_matches(const uint8_t* desc, const dcrv_hdr_fields& h)
{
    if (vav3_check_chksum(desc, VAV_DISK_HDR_CHKSUM_OFF) != 1)
        return -1;
    return get_u16(desc, kDescKind) == 2 && get_u16(desc, kDescGroupId) == VAV_DISK_GROUP_ID &&
                   get_u32(desc, kDescGen) == h.gen && get_u16(desc, kDescAuMib) == h.au_mib
               ? 1
               : 0;
}

// Follows the chain from header sector to descriptor, directory AU and registry file, each step
// checked before its numbers are used. A version-1 disk ends early with VAV_RC_OLD_DISK and leaves
// au_size untouched; a DCRV disk gives 0 with both outputs set.
int32_t dcrv_find_registry_area(os_file_handle h, int64_t* area_start, uint32_t* au_size)
{
    alignas(VAV_SECTOR_SIZE) uint8_t hdr[VAV_SECTOR_SIZE];
    alignas(VAV_SECTOR_SIZE) uint8_t desc[VAV_SECTOR_SIZE];
    if (area_start == nullptr || au_size == nullptr)
        return VAV_ERR_READ;
    if (!read_sector(h, 0, hdr))
        return VAV_ERR_READ;
    dcrv_hdr_fields f;
    dcrv_hdr_read(hdr, &f);
    // A header that fails the DCRV checksum may still be a version-1 header, which has its
    // checksum at another range; the older check then decides and supplies the error code.
    if (!f.sealed || f.magic == VAV_DISK_MAGIC)
        return vav3_old_vav_check_and_get(hdr, area_start, nullptr);
    uint32_t au = dcrv_au_bytes(f.au_mib);
    // Copy numbers 0 to 4 match the limit of five disks in a copy set.
    if (!dcrv_hdr_is_dcrv(f) || f.copy_no > 4 || f.group != VAV_DISK_GROUP_ID || f.state != 1 || au == 0)
        return VAV_ERR_CHECKSUM;
    // Byte position au is the start of AU 1, where the descriptor sector lies.
    if (!read_sector(h, au, desc))
        return VAV_ERR_READ;
    // Ties the descriptor to this header, so that one left from another generation cannot lead to
    // a wrong directory.
    if (dcrv_desc_matches(desc, f) != 1 || get_u16(desc, kDescSmall) > 4)
        return VAV_ERR_CHECKSUM;
    int32_t rc = dcrv_search_registry_file(h, get_u32(desc, kDescDirAu), au, area_start);
    if (rc == 0)
        *au_size = au;
    return rc;
}

} // namespace rvi::cluster
