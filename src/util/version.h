/* Version texts V<a>.<b>.<c>.<d>-... and the 32-bit version word
 * a << 24 | b << 16 | c << 8 | (d & 0xFF), build stamps of the product
 * version text, and the bit widths of the ROWID parts. */
#ifndef RVI_UTIL_VERSION_H
#define RVI_UTIL_VERSION_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 0 when malformed (a '.' or the '-' missing, a non-digit, a, b or c of
 * 100 or more, d of 10000 or more); empty fields count as 0. */
uint32_t utl_version_to_number(const char* text);
/* "V%d.%d.%d.%d" of the four bytes, high first; buf of at least 17 bytes. */
char* utl_number_to_version(uint32_t word, char* buf);
/* Version word of the compatibility version text. */
uint32_t utl_global_version_to_number(void);
/* The product's own version text and the older compatibility one. */
const char* utl_get_product_version(void);
const char* utl_get_compat_version(void);
/* yyyy.mm.dd after '(' into out (11 bytes); 1, or 0 when malformed. */
int utl_get_build_date(const char* text, char* out);
/* Build number between the '-' after '(' and the next '-' or ')'. */
int utl_get_build_svn(const char* text, char* out);
/* Compile stamp "03<word>-<yyyymmdd>-<build>-20093"; returns its length. */
int utl_get_compile_ssn(char* buf);
void utl_tool_print_version(void);

/* ROWID part widths; max_nodes is the maximum node count, mpp the MPP
 * cluster flag and qpc the QPC mode. */
uint16_t utl_rowid_get_n_bits_for_epno_org(uint32_t max_nodes, int mpp, int qpc);
uint32_t utl_rowid_get_max_hpno_org(uint32_t max_nodes, int mpp, int qpc);
uint32_t utl_rowid_get_max_epno_org(uint32_t bits, int mpp, int qpc);
uint32_t utl_rowid_get_n_bits_for_real_org(uint32_t max_nodes, int mpp, int qpc);

#ifdef __cplusplus
}
#endif

#endif
