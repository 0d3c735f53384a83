// Code-page mapping tables: the sorted pair tables and the direct indexes
// the converters read.  The data lives in the generated charset_tab_*.cpp
// files (tools/gen_charset_tables); nothing here is built at run time.
#ifndef RVI_TEXT_CHARSET_TABLES_H
#define RVI_TEXT_CHARSET_TABLES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// One mapping pair.  Local codes and UTF-8 sequences are packed big-endian
// (GBK A1 E8 is 0xA1E8, the UTF-8 of U+00A4 is 0xC2A4).  Tables are sorted
// ascending by `from`.
typedef struct charset_map_pair {
    uint32_t from;
    uint32_t to;
} charset_map_pair;

// LU: local code -> UTF-8; UL: UTF-8 -> local code.
extern const charset_map_pair LUmapGBK[], ULmapGBK[];
extern const charset_map_pair LUmapBIG5[], ULmapBIG5[];
extern const charset_map_pair LUmapISO8859_9[], ULmapISO8859_9[];
extern const charset_map_pair LUmapEUC_JP[], ULmapEUC_JP[];
extern const charset_map_pair LUmapEUC_KR[], ULmapEUC_KR[];
extern const charset_map_pair LUmapKOI8R[], ULmap_KOI8R[];
extern const charset_map_pair LUmapGB18030_2022[], ULmapGB18030_2022[];
extern const charset_map_pair LUmapISO8859_11[], ULmapISO8859_11[];
extern const uint32_t LUmapGBK_count, ULmapGBK_count, LUmapBIG5_count, ULmapBIG5_count,
    LUmapISO8859_9_count, ULmapISO8859_9_count, LUmapEUC_JP_count, ULmapEUC_JP_count,
    LUmapEUC_KR_count, ULmapEUC_KR_count, LUmapKOI8R_count, ULmap_KOI8R_count,
    LUmapGB18030_2022_count, ULmapGB18030_2022_count, LUmapISO8859_11_count,
    ULmapISO8859_11_count;

// UTF-16 tables of the code pages converted by table towards UTF-16: LU16
// maps the packed local code to its code point, U16L the code point to the
// packed local code; the same characters as the UTF-8 tables.
extern const charset_map_pair LU16mapGBK[], U16LmapGBK[];
extern const charset_map_pair LU16mapISO8859_9[], U16LmapISO8859_9[];
extern const charset_map_pair LU16mapEUCKR[], U16LmapEUCKR[];
extern const charset_map_pair LU16mapGB18030_2022[], U16LmapGB18030_2022[];
extern const uint32_t LU16mapGBK_count, U16LmapGBK_count, LU16mapISO8859_9_count,
    U16LmapISO8859_9_count, LU16mapEUCKR_count, U16LmapEUCKR_count, LU16mapGB18030_2022_count,
    U16LmapGB18030_2022_count;

// GBK FE50..FEA0 (FE7F excluded) -> GB18030 code, and the four-byte codes
// among them back to GBK.
extern const charset_map_pair GBKmapGB18030[], GB18030mapGBK[];
extern const uint32_t GBKmapGB18030_count, GB18030mapGBK_count;

#ifdef __cplusplus
}

namespace rvi::text::tab {

// Direct indexes of one code page.  A value of 0 means "not mapped".
struct cp_index {
    // local -> packed UTF-8
    const uint16_t* lead_row;   // [256] two-byte codes: row of the lead byte
    const uint16_t* lead3_row;  // [256] 0x8F xx yy codes: row of xx
    const uint32_t* rows;       // rows of 256 values, indexed by the last byte
    const uint32_t* single;     // [128] single bytes 0x80..0xFF
    const uint32_t* four;       // GB18030 four-byte codes of the BMP, by linear index
    uint32_t four_count;
    // code point -> packed local code
    const uint16_t* page_dir;   // [0x1100] page of (code point >> 8)
    const uint32_t* pages;      // pages of 256 values, indexed by the low byte
    // the pair tables
    const charset_map_pair* lu;
    const uint32_t& lu_count;
    const charset_map_pair* ul;
    const uint32_t& ul_count;
};

extern const cp_index cp_gbk, cp_big5, cp_iso8859_9, cp_euc_jp, cp_euc_kr, cp_koi8r,
    cp_gb18030, cp_iso8859_11;

}  // namespace rvi::text::tab
#endif

#endif
