/* Byte layout of the cluster registry (VAV) on its disks, shared by every
 * reader and writer of a registry or voting disk.
 *
 * A registry disk starts with a 512-byte disk header; a version-4100 disk
 * holds a second copy of it at 1 MiB and places everything else 1 MiB
 * later.  The registry area (header block, 256 group blocks, three EP areas
 * of 16 records) starts 8 MiB past that base on a version-1 disk, or at the
 * registry file's first allocation unit on a DCRV disk.  Every checked
 * structure carries the strict checksum (os_file_calc_checksum_strict) of
 * the bytes before it.  All fields are little-endian and may be unaligned,
 * so the accessors below go through byte copies and never cast.
 *
 * Accessors take a pointer to a whole block (4,096-byte group or header
 * block, 65,536-byte EP record); text and array getters copy the stored
 * width into the caller's buffer.  The vav3_ twins are the same functions
 * under the names the version-3 registry uses.  Everything here is pure and
 * callable from any thread, except the disk readers at the end, which only
 * read through the handle they are given. */
#ifndef RVI_CLUSTER_VAV_FMT_H
#define RVI_CLUSTER_VAV_FMT_H

#include "os/storage.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- disk header ---- */
#define VAV_SECTOR_SIZE 512
#define VAV_DISK_GROUP_ID 126
#define VAV_DISK_MAGIC 0x68658377u
#define VAV_DISK_VER_4099 4099u
#define VAV_DISK_VER_4100 4100u
#define VAV_DISK_VER_CUR 0x1004u
#define VAV_DISK_HDR_VER_OFF 8
#define VAV_DISK_HDR_MAGIC_OFF 12
#define VAV_DISK_HDR_CHKSUM_OFF 508
#define VAV_DISK_SECOND_HDR_POS 1048576u /* also the disk base offset of a version-4100 disk */

/* ---- registry area ---- */
#define VAV_AREA_DISK_OFF 8388608u /* past the disk base offset on a version-1 disk */
#define VAV_AREA_LEN 0x401000u
#define VAV_BLOCK_SIZE 4096u
#define VAV_BLOCK_CHKSUM_OFF 4092u
#define VAV_MAX_GROUPS 256u
#define VAV_EP_REC_SIZE 65536u
#define VAV_EP_CHKSUM_OFF 65532u
#define VAV_MAX_EPS 16u
#define VAV_EP_AREA_CSS 0x101000u
#define VAV_EP_AREA_ASM 0x201000u
#define VAV_EP_AREA_DB 0x301000u

#define VAV_GRP_TYPE_CSS 2
#define VAV_GRP_TYPE_ASM 3
#define VAV_GRP_TYPE_DB 4

#define VAV_HDR_SIG 0x5A764852u /* "RHvZ" in file order */
#define VAV_VERSION 0x103u
#define VAV_HDR_CHKSUM_MIN_VER 0x102u /* header checksum tested above this */
#define VAV_ERR_EP_CLEARED 0xFFu

/* ---- DCRV disks ---- */
#define VAV_DCRV_DISK_VER 12289u
#define VAV_DCRV_MAGIC 0x21352811u
#define VAV_DCRV_HDR_CHECKED 252u
#define VAV_DCRV_MIB 1048576u
#define VAV_DCRV_COPY_PATH_POS (1048576u + 1024u)
#define VAV_DCRV_COPY_SLOT_LEN 512u
#define VAV_DCRV_MAX_COPIES 5u
#define VAV_DCRV_DIR_ENTRY_OFF 3584u
#define VAV_DCRV_FIRST_VAV_FILE 8u
#define VAV_DCRV_LAST_VAV_FILE 12u
#define VAV_XDESC_SIZE 32u
#define VAV_XDESC_CHECK_BIAS 0x1111u

/* ---- codes ---- */
#define VAV_ERR_OUT_OF_MEMORY (-503)
#define VAV_ERR_FILE_OPEN (-4546)
#define VAV_ERR_READ (-4601)
#define VAV_ERR_VAV_VERSION (-11033)
#define VAV_ERR_GROUP_ID (-13203)
#define VAV_ERR_EP_ID (-13209)
#define VAV_ERR_GROUP_NAME (-13211)
#define VAV_ERR_CHECKSUM (-13217)
#define VAV_ERR_DISK_VERSION (-13218)
#define VAV_ERR_DECODE (-13306)
#define VAV_ERR_PATH_EMPTY (-13307)
#define VAV_RC_OLD_DISK 100

/* Decoded header block. */
typedef struct vav_hdr_info {
    uint32_t sig;
    uint16_t version;
    uint32_t checksum;
    uint16_t n_group;
    char vtd_path[257];
    char vav_path[257]; /* the first 128 bytes of the registry path, always terminated */
    uint64_t oguid;
    uint8_t credential[48];
} vav_hdr_info;

/* Decoded group block. */
typedef struct vav_grp_info {
    uint16_t group_type;
    char grp_name[128]; /* stored width, not terminated when full */
    uint16_t grp_index;
    uint8_t n_ep;
    uint8_t ep_arr[16];
    uint8_t ep_map[16]; /* VAV sequence number -> position in ep_arr, or 0xFF */
    uint8_t err_n_ep;
    uint8_t err_ep_arr[16];
    uint32_t dskchk_cnt;
    uint64_t timestamp; /* filled from DCRV disks only */
} vav_grp_info;

/* Decoded EP record. */
typedef struct vav_ep_info {
    uint16_t vav_seqno;
    uint16_t ep_seqno;
    char ep_name[129];
    char ep_host[129];
    uint16_t lsnr_port;
    uint32_t shm_key;
    uint32_t shm_size;
    char asm_load_path[257];
    char bak_path[257];
    char vip[130];
    uint16_t check_port;
} vav_ep_info;

/* ---- group block accessors ---- */
void vav_grp_set_group_type(void* blk, uint16_t v);
uint16_t vav_grp_get_group_type(const void* blk);
void vav_grp_set_grp_name(void* blk, const char* name128);
void vav_grp_get_grp_name(const void* blk, char* out128);
void vav_grp_set_n_ep(void* blk, uint8_t v);
uint8_t vav_grp_get_n_ep(const void* blk);
void vav_grp_set_ep_arr(void* blk, const uint8_t* arr16);
void vav_grp_get_ep_arr(const void* blk, uint8_t* out16);
void vav_grp_set_err_n_ep(void* blk, uint8_t v);
uint8_t vav_grp_get_err_n_ep(const void* blk);
void vav_grp_set_err_ep_arr(void* blk, const uint8_t* arr16);
void vav_grp_get_err_ep_arr(const void* blk, uint8_t* out16);
void vav_grp_set_disk_check_err_count(void* blk, uint32_t v);
uint32_t vav_grp_get_disk_check_err_count(const void* blk);
void vav_grp_set_checksum(void* blk, uint32_t v);
uint32_t vav_grp_get_checksum(const void* blk);

void vav3_grp_set_group_type(void* blk, uint16_t v);
uint16_t vav3_grp_get_group_type(const void* blk);
void vav3_grp_set_grp_name(void* blk, const char* name128);
void vav3_grp_get_grp_name(const void* blk, char* out128);
void vav3_grp_set_n_ep(void* blk, uint8_t v);
uint8_t vav3_grp_get_n_ep(const void* blk);
void vav3_grp_set_ep_arr(void* blk, const uint8_t* arr16);
void vav3_grp_get_ep_arr(const void* blk, uint8_t* out16);
void vav3_grp_set_err_n_ep(void* blk, uint8_t v);
uint8_t vav3_grp_get_err_n_ep(const void* blk);
void vav3_grp_set_err_ep_arr(void* blk, const uint8_t* arr16);
void vav3_grp_get_err_ep_arr(const void* blk, uint8_t* out16);
void vav3_grp_set_disk_check_err_count(void* blk, uint32_t v);
uint32_t vav3_grp_get_disk_check_err_count(const void* blk);
void vav3_grp_set_checksum(void* blk, uint32_t v);
uint32_t vav3_grp_get_checksum(const void* blk);
void vav3_grp_set_timestamp(void* blk, uint64_t v);
uint64_t vav3_grp_get_timestamp(const void* blk);

/* ---- header block accessors ---- */
uint32_t vav_ctl_hdr_get_sig(const void* blk);
uint16_t vav_ctl_hdr_get_ver(const void* blk);
uint16_t vav_ctl_hdr_get_n_group(const void* blk);
uint32_t vav_ctl_hdr_get_checksum(const void* blk);
void vav_hdr_get_vtd_path(const void* blk, char* out256);
uint64_t vav_ctl_hdr_get_oguid(const void* blk);
uint32_t vav3_ctl_hdr_get_sig(const void* blk);
uint16_t vav3_ctl_hdr_get_ver(const void* blk);
uint16_t vav3_ctl_hdr_get_n_group(const void* blk);
uint32_t vav3_ctl_hdr_get_checksum(const void* blk);
void vav3_hdr_get_vtd_path(const void* blk, char* out256);
uint64_t vav3_ctl_hdr_get_oguid(const void* blk);

/* ---- EP record accessors ---- */
uint16_t vav_ep_get_ep_seqno(const void* rec);
void vav_ep_get_ep_name(const void* rec, char* out128);
void vav_ep_get_ep_hostname(const void* rec, char* out128);
uint16_t vav_ep_get_ep_lsnr_port(const void* rec);
void vav_ep_get_ep_vip(const void* rec, char* out128);
uint16_t vav_ep_get_ep_check_port(const void* rec);
uint32_t vav_ep_get_ep_shm_key(const void* rec);
uint32_t vav_ep_get_ep_shm_size(const void* rec);
void vav_ep_get_asm_load_path(const void* rec, char* out256);
void vav_ep_get_vav_bak_path(const void* rec, char* out256);
uint32_t vav_ep_get_ep_checksum(const void* rec);
uint16_t vav3_ep_get_ep_seqno(const void* rec);
void vav3_ep_get_ep_name(const void* rec, char* out128);
void vav3_ep_get_ep_hostname(const void* rec, char* out128);
uint16_t vav3_ep_get_ep_lsnr_port(const void* rec);
void vav3_ep_get_ep_vip(const void* rec, char* out128);
uint16_t vav3_ep_get_ep_check_port(const void* rec);
uint64_t vav3_ep_get_timestamp(const void* rec);
uint32_t vav3_ep_get_ep_shm_key(const void* rec);
uint32_t vav3_ep_get_ep_shm_size(const void* rec);
void vav3_ep_get_asm_load_path(const void* rec, char* out256);
void vav3_ep_get_vav_bak_path(const void* rec, char* out256);
uint32_t vav3_ep_get_ep_checksum(const void* rec);

/* ---- placement and checks ---- */
uint32_t vav3_get_old_disk_offset(uint32_t version);
/* 1 when the u32 at byte n equals the strict checksum of bytes 0..n-1. */
int32_t vav3_check_chksum(const void* buf, uint32_t n);
/* 100 for a valid version-1 disk header, else -13218 or -13217. */
int32_t vav3_old_vav_check_and_get(const void* disk_hdr, int64_t* area_start, uint32_t* version);
/* Reads the sector holding the extent descriptor of AU n into buf (512 bytes,
 * aligned to 512) and points *desc at it: 0, -4601 or -13217. */
int32_t vav3_read_xdesc_on_disk(os_file_handle h, uint32_t n, uint8_t* buf, uint8_t** desc, uint32_t au_size);

#ifdef __cplusplus
}

namespace rvi::cluster {

/* Unaligned little-endian field access over disk bytes. */
uint16_t get_u16(const void* p, uint32_t off);
uint32_t get_u32(const void* p, uint32_t off);
uint64_t get_u64(const void* p, uint32_t off);
void put_u16(void* p, uint32_t off, uint16_t v);
void put_u32(void* p, uint32_t off, uint32_t v);
void put_u64(void* p, uint32_t off, uint64_t v);

/* Area offset of EP record s of a group type; 0 for a type without an EP area. */
uint32_t ep_area_offset(uint16_t type, uint32_t s);

/* Decodes the header block of a registry whose path is vav_path (its first 128 bytes are
 * kept): VAV_ERR_CHECKSUM when a header recent enough to carry a checksum fails it, else 0. */
int32_t decode_hdr(const uint8_t* blk, const char* vav_path, vav_hdr_info* out);
/* Decodes a group block (the timestamp too when with_timestamp).  Counts and
 * array entries come from the disk and are not trusted: both counts are cut
 * to 16 and the position map only takes entries below 16. */
void decode_grp(const uint8_t* blk, uint16_t index, bool with_timestamp, vav_grp_info* out);
/* Clears a group block and stores a record's fields in it; the timestamp and the
 * checksum are left to the writer. */
void encode_grp(uint8_t* blk, const vav_grp_info* grp);
/* Decodes an EP record read from slot s; the texts are terminated. */
void decode_ep(const uint8_t* rec, uint16_t s, vav_ep_info* out);

/* The disk header (sector 0) of a DCRV member, read once: the fields that the copy-set
 * check, the registry-area search, the discovery probe and the voting disk check. */
struct dcrv_hdr_fields {
    bool sealed; /* strict checksum of the first VAV_DCRV_HDR_CHECKED bytes right */
    uint32_t version;
    uint32_t magic;
    uint16_t au_mib;
    uint16_t copy_no;
    uint16_t group;
    uint16_t state;
    uint32_t gen;
};
void dcrv_hdr_read(const uint8_t* hdr, dcrv_hdr_fields* out);
/* Whether a header carries the DCRV version and magic. */
bool dcrv_hdr_is_dcrv(const dcrv_hdr_fields& h);
/* The AU size in bytes, or 0 when the AU count is 0 or too large for 32-bit byte offsets. */
uint32_t dcrv_au_bytes(uint16_t au_mib);
/* Whether the descriptor sector read at one AU belongs to its header: 1 when its checksum
 * is right and it is a descriptor (kind 2) of the registry group with the header's
 * generation and AU count; 0 when a field differs; -1 when the checksum fails. */
int32_t dcrv_desc_matches(const uint8_t* desc, const dcrv_hdr_fields& h);

/* Registry area on one disk: for a DCRV disk 0 with the area start and AU
 * size; for a version-1 disk (checksum over 252 bytes failing or the version-1
 * magic) the result of vav3_old_vav_check_and_get (100 and the area start);
 * else -4601 when a sector cannot be read or -13217 when a structure does not
 * fit. */
int32_t dcrv_find_registry_area(os_file_handle h, int64_t* area_start, uint32_t* au_size);
/* Searches directory entries 8 to 12 of a DCRV disk for the registry file:
 * 0 with the area start, -4601 for an unreadable directory sector, the code
 * of an extent descriptor that cannot be read or fails its check, -13217
 * when no entry qualifies. */
int32_t dcrv_search_registry_file(os_file_handle h, uint32_t dir_au, uint32_t au_size, int64_t* area_start);
/* The extent descriptor n of a DCRV member read into buf (one sector), *desc pointing at it; its
 * checksum failing is logged under who's name.  0, VAV_ERR_READ or VAV_ERR_CHECKSUM. */
int32_t dcrv_read_xdesc(os_file_handle h, uint32_t n, uint8_t* buf, uint8_t** desc, uint32_t au_size,
                        const char* who);
/* The first file among directory entries first_file..last_file whose entry and first extent
 * descriptor check out: 0 with its first AU, VAV_ERR_CHECKSUM when none does, or the read's
 * code. */
int32_t dcrv_search_file(os_file_handle h, uint32_t dir_au, uint32_t au_size, uint32_t first_file,
                         uint32_t last_file, const char* who, uint32_t* first_au);

} // namespace rvi::cluster
#endif

#endif
