/* Checksums stored in on-disk pages and blocks, and the file-validity test.
 *
 * Page checksum: over the page less its last 8 bytes, with the checksum
 * field at bytes 24-27 (stored little-endian by the caller) taken as zero
 * (kind 1: CRC-32; other kinds: CRC-32C) or, for kind 255, left out of the
 * stream.  The DFS flush checksum is the CRC-32 of the same range with
 * byte 21 also taken as zero.  Block checksum of the registry and voting
 * disks: a sampled byte sum (kind 3) or a CRC-16/ARC fed from the last
 * byte to the first, with the top bit set.  All of these are part of the
 * stored formats.  Pure functions, callable from any thread. */
#ifndef RVI_OS_FILE_CHECKSUM_H
#define RVI_OS_FILE_CHECKSUM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define OS_PAGE_CHECKSUM_OFF 24
#define OS_PAGE_TAIL_LEN 8
#define OS_PAGE_CHECKSUM_CRC32 1
#define OS_PAGE_CHECKSUM_CRC32C_REMOVED 255
#define OS_FILE_CHECKSUM_SIMPLE 3
#define OS_FILE_CHECKSUM_STRICT 4
#define OS_FILE_CHECKSUM_STRICT_BIT 0x80000000u

uint32_t os_file_gen_page_checksum(const void* page, uint16_t kind, uint32_t page_size);
uint32_t os_file_gen_page_checksum_for_dfs(const void* page, uint32_t unused, uint32_t page_size);
uint32_t os_file_gen_checksum(const void* buf, uint32_t len, uint16_t kind);
/* Start plus the bytes at offsets 0, 8, 16, ... below len (unsigned). */
uint32_t os_file_calc_checksum_simple(const void* buf, uint32_t len, uint32_t start);
uint32_t os_file_calc_checksum_strict(const void* buf, uint32_t len);
/* 1 for ASM and DFS paths and for local regular files, block and character
 * devices; 0 otherwise, also when the path cannot be examined. */
int32_t os_file_is_valid(const char* path);

#ifdef __cplusplus
}
#endif

#endif
