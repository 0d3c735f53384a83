// Page limits, the database-wide getters and the pseudo-column names.
#include "params/ini_page.h"
#include "params/ini_sysinfo.h"
#include "params/ini_value.h"
#include "params_host.h"

#include <string.h>

namespace rvi_t_ini_page_test { // own names: the test programs are unity builds

namespace {

using paramstest::ParamsTest;

// One row of the limit table: page and tail go in as settings, and the other numbers are what must
// come out. Each follows from those two: free_size is page - tail - 102, rec is half of it, inner
// is two fifths of data, and tail_pos is page - tail. For 8192 and 8 that gives 8082, 4041, 1560
// and 8184.
struct PageCase {
    uint32_t page, tail;
    uint32_t free_size, rec, data, inner, tail_pos, mask, extents;
    const char* why;
};

TEST_F(ParamsTest, PageLimitsFollowPageSizeAndTail)
{
    // The mask clears the offset within a page, so it is the complement of page - 1: 8192 gives
    // 0xFFFFE000. The extent count grows with the page size at a fixed extent of 16 pages, page /
    // 64: 4096 gives 64 and 32768 gives 512.
    const PageCase cases[] = {
        {8192, 8, 8082, 4041, 3900, 1560, 8184, 0xFFFFE000u, 128, "the common page"},
        {4096, 8, 3986, 1993, 1900, 760, 4088, 0xFFFFF000u, 64, "smallest page"},
        {16384, 8, 16274, 8137, 8000, 3200, 16376, 0xFFFFC000u, 256, "16 KiB"},
        {32768, 8, 32658, 16329, 16200, 6480, 32760, 0xFFFF8000u, 512, "largest page"},
        {8192, 40, 8050, 4025, 3900, 1560, 8152, 0xFFFFE000u, 128, "check hash in the tail"},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, "a process that read no files"},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.why);
        // Rows share one global record. Without the reset, the zero row would see the limits
        // derived for the row before it.
        rvi::params::reset_for_test();
        ini_set_value(INI_P_GLOBAL_PAGE_SIZE, static_cast<int32_t>(c.page));
        ini_set_value(INI_P_PAGE_TAIL_SIZE, static_cast<int32_t>(c.tail));
        ini_set_value(INI_P_GLOBAL_EXTENT_SIZE, 16);
        // Asked before the derivation step below, so this result has to come from the settings
        // alone.
        EXPECT_EQ(ini_max_data_len_calc(), c.data);
        // The zero row skips the derivation. Its getters then run on a freshly reset record and
        // must answer 0.
        if (c.page != 0)
            EXPECT_GE(ini_other_init_after_sysinfo_read(nullptr), 1);
        EXPECT_EQ(ini_get_page_free_size(), c.free_size);
        EXPECT_EQ(global_ini_info.page_free_size, c.free_size);
        EXPECT_EQ(ini_get_max_rec_len(), c.rec);
        EXPECT_EQ(ini_get_max_data_len(), c.data);
        EXPECT_EQ(ini_get_max_innr_data_len(), c.inner);
        // Parameters are stored as signed 32-bit values. A mask such as 0xFFFFE000 reads back
        // negative, so the result is cast before it is compared with the unsigned column.
        EXPECT_EQ(static_cast<uint32_t>(ini_get_value_ex(INI_P_GLOBAL_PAGE_TAIL_POS, 0)), c.tail_pos);
        EXPECT_EQ(static_cast<uint32_t>(ini_get_value_ex(INI_P_GLOBAL_PAGE_SIZE_MASK, 0)), c.mask);
        EXPECT_EQ(static_cast<uint32_t>(ini_get_value_ex(INI_P_GLOBAL_EXTENT_N, 0)), c.extents);
        if (c.page != 0) {
            // Pages are extents times the extent size set above: 128 * 16 = 2048 for a page of
            // 8192.
            EXPECT_EQ(ini_get_value_ex(INI_P_GLOBAL_PAGE_N, 0), static_cast<int32_t>(c.extents * 16));
            EXPECT_EQ(ini_get_value_ex(INI_P_GLOBAL_INODE_N, 0), 56);
        }
    }
}

TEST_F(ParamsTest, PageTailGrowsWithCheckHashAndEncryptionSlices)
{
    // The settings below pile up without a reset, so each expectation depends on the lines before
    // it.
    ini_set_value(INI_P_GLOBAL_PAGE_SIZE, 8192);
    EXPECT_EQ(ini_calc_page_tail_size(8), 8u);
    ini_set_value(INI_P_PAGE_CHECK_HASH_SIZE, 32);
    // The check hash is added to the base passed in: 8 + 32 = 40.
    EXPECT_EQ(ini_calc_page_tail_size(8), 40u);
    ini_set_value(INI_P_PAGE_ENC_SLICE_SIZE, 4096);
    EXPECT_EQ(ini_calc_page_tail_size(8), 40u) << "no extension size: slices add nothing";
    ini_set_value(INI_P_DB_ENC_EXTEND_SIZE, 16);
    // A page of 8192 holds two slices of 4096, and each adds the extension size: 40 + 2 * 16 = 72.
    EXPECT_EQ(ini_calc_page_tail_size(8), 40u + 2 * 16);
    ini_set_value(INI_P_PAGE_ENC_SLICE_SIZE, 0);
    EXPECT_EQ(ini_calc_page_tail_size(8), 40u) << "no slice size: no division by zero";
}

TEST_F(ParamsTest, VersionTextNeverPassesTheCallersLength)
{
    // One byte per part, highest byte first, each printed in decimal.
    global_ini_info.global_version = 0x01020304;
    char buf[32];
    // The fill makes a write beyond the text visible, since a stray terminator or digit would
    // replace a '#'.
    memset(buf, '#', sizeof buf);
    ini_get_global_version_str(buf, 16);
    EXPECT_STREQ(buf, "V1.2.3.4");

    memset(buf, '#', sizeof buf);
    // The length counts characters without the terminator. With 4, "V1.2" fills buf[0] to buf[3]
    // and the terminator goes to buf[4], so a caller's buffer needs one byte more than the length
    // it passes.
    ini_get_global_version_str(buf, 4);
    EXPECT_STREQ(buf, "V1.2") << "cut at the length and terminated there";
    EXPECT_EQ(buf[5], '#');

    // The longest text there is: four parts of 255 make 16 characters. The length 31 leaves the
    // last byte of the 32-byte buffer for a terminator.
    global_ini_info.global_version = 0xFFFFFFFFu;
    ini_get_global_version_str(buf, 31);
    EXPECT_STREQ(buf, "V255.255.255.255");
}

TEST_F(ParamsTest, GettersWithARule)
{
    // The text must be digits from its first character to its last. "12a45" gives 0 and not 12,
    // and a leading blank is refused as well. The largest 64-bit value is accepted, while one more
    // gives 0 instead of wrapping or being clamped. A result of 0 therefore doesn't tell an empty
    // text from a bad one.
    struct LsnCase {
        const char* text;
        uint64_t lsn;
    } lsns[] = {
        {"12345", 12345},           {"12a45", 0}, {"", 0}, {" 12", 0}, {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", 0}};
    for (const LsnCase& c : lsns) {
        ini_set_str_value(INI_P_REDO_UNTIL_LSN, c.text);
        EXPECT_EQ(ini_get_redo_until_lsn(), c.lsn) << c.text;
    }

    // With nothing set, both checkpoint getters answer -2; a value set by the caller replaces it,
    // as the 128 below shows.
    EXPECT_EQ(ini_get_ckpt_rlog_size(), -2);
    EXPECT_EQ(ini_get_ckpt_dirty_pages(), -2);
    ini_set_value(INI_P_CKPT_RLOG_SIZE, 128);
    EXPECT_EQ(ini_get_ckpt_rlog_size(), 128);

    // Fallback ids, returned as long as the parameter is not set. Once the cipher parameter holds
    // 7, that id is returned instead.
    EXPECT_EQ(ini_get_external_cipher_id_for_backup(), 2052);
    EXPECT_EQ(ini_get_external_hash_id_for_backup(), 4608);
    ini_set_value(INI_P_EXTERNAL_CIPHER_ID, 7);
    EXPECT_EQ(ini_get_external_cipher_id_for_backup(), 7);

    // In this mode the strict-tables setting decides, and the two answers swap: tolerant without
    // it, illegal casts reported with it.
    ini_set_value(INI_P_COMPATIBLE_MODE, 4);
    EXPECT_TRUE(ini_is_mysql_fault_tolerant());
    EXPECT_FALSE(ini_is_mysql_illegal_varchar_cast_digit());
    ini_set_value(INI_P_MY_STRICT_TABLES, 1);
    EXPECT_FALSE(ini_is_mysql_fault_tolerant());
    EXPECT_TRUE(ini_is_mysql_illegal_varchar_cast_digit());

    ini_set_value(INI_P_LOG_IN_SHOW_DEBUG, 0x6);
    // The argument selects bits of the stored word: 0x6 & 0x3 = 0x2.
    EXPECT_EQ(ini_get_log_in_show_debug(0x3), 0x2u);

    ini_set_value(INI_P_GLOBAL_EXTENT_SIZE, 0x10010);
    EXPECT_EQ(ini_get_global_extent_size(), 0x10) << "low 16 bits only";
}

TEST_F(ParamsTest, InstanceAddressIsFilledOnceWhenEmpty)
{
    // The first call on an empty parameter has to find an address and also store it, which is why
    // the parameter is read back next. Which address it finds depends on the machine, so the test
    // asks just for a non-empty one.
    const char* addr = ini_get_instance_addr();
    ASSERT_NE(addr[0], '\0');
    EXPECT_STREQ(ini_get_str_value(INI_P_INSTANCE_ADDR), addr);
    // A parameter that already has text is returned as it stands and not filled again.
    ini_set_str_value(INI_P_INSTANCE_ADDR, "10.1.2.3");
    EXPECT_STREQ(ini_get_instance_addr(), "10.1.2.3");
}

TEST_F(ParamsTest, PseudoColumnNamesRefuseClashes)
{
    ini_info* rec = &global_ini_info;
    ini_set_str_value(INI_P_PESUDO_TRXID_NAME, "TRXID");
    ini_set_str_value(INI_P_PESUDO_PHYROWID_NAME, "PHYROWID");
    // The two strings sit on either side of the limit of 128 characters. They are declared before
    // the table because its rows keep pointers into them.
    std::string long_name(129, 'A');
    std::string max_name(128, 'B');
    // The rows run in order on one record, with no reset between them. A refused name leaves the
    // old one in force, so expect is the name after the row and not the name tried. "MYTRX" is
    // taken by one row, and the next is refused because of it, the comparison ignoring case.
    struct Case {
        bool trxid;
        const char* name;
        const char* expect;
        const char* why;
    } cases[] = {
        {true, "", "TRXID", "empty"},
        {true, "rowid", "TRXID", "reserved, any case"},
        {true, "RowNum", "TRXID", "reserved"},
        {true, "sys_hide_col_tabid", "TRXID", "reserved"},
        {true, "phyrowid", "TRXID", "the other pseudo-column's name"},
        {true, long_name.c_str(), "TRXID", "longer than 128"},
        {true, "MYTRX", "MYTRX", "a free name"},
        {false, "mytrx", "PHYROWID", "now the other's name"},
        {false, "PhyRowId", "PHYROWID", "its own name in force"},
        {false, max_name.c_str(), max_name.c_str(), "exactly 128"},
    };
    for (const Case& c : cases) {
        // The setters' results are not looked at; whether a name was taken shows in the parameter
        // read back below.
        if (c.trxid)
            ini_set_pseudo_trxid_name(rec, c.name);
        else
            ini_set_pseudo_phyrowid_name(rec, c.name);
        EXPECT_STREQ(ini_get_str_value(c.trxid ? INI_P_PESUDO_TRXID_NAME : INI_P_PESUDO_PHYROWID_NAME),
                     c.expect)
            << c.why;
    }
    // The file reader's own record takes the name; the record in force is not touched.
    ini_set_pseudo_trxid_name(&temp_ini_info, "FILETRX");
    EXPECT_STREQ(ini_get_tmp_ini_str_value(INI_P_PESUDO_TRXID_NAME), "FILETRX");
    EXPECT_STREQ(ini_get_str_value(INI_P_PESUDO_TRXID_NAME), "MYTRX");
}

} // namespace

}  // namespace rvi_t_ini_page_test
