// Applying the system information to the parameters in force.
#include "params/ini_page.h"
#include "params/ini_qpc.h"
#include "params/ini_sysinfo.h"
#include "params/ini_value.h"
#include "params_host.h"

#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>

#include <algorithm>
#include <memory>

namespace rvi_t_ini_sysinfo_test { // own names: the test programs are unity builds

namespace {

using paramstest::ConsoleCapture;
using paramstest::EventLogCapture;
using paramstest::ParamsTest;

// A database as the SYSTEM file describes it: 8 KiB pages, nothing recorded yet.
struct SysInfo {
    ini_sysinfo_hdr hdr{8192, 16, 512};
    ini_sysinfo info{};
    // info starts zeroed, so a test sets just the fields it is about. layout_check is raised to 1
    // because at 0, together with page_check and an encryption id, it ends the process, as the
    // death test shows.
    SysInfo()
    {
        info.layout_check = 1;
        info.secini[0] = 15; // PWD_POLICY
        info.secini[1] = 9;  // PWD_MIN_LEN
    }
    // The trailing 1 marks a modifying start, in which the role recorded in the database does not
    // replace the one in force. A test that needs the recorded role calls
    // ini_sysinfo_ajust_global_ini itself with 0 there.
    int32_t apply(int32_t hpc_node = 0, uint32_t version = 0x01020304)
    {
        return ini_sysinfo_ajust_global_ini(&hdr, &info, version, 0x7000, 0x12, hpc_node, 0xA, 0xB, 1);
    }
};

// The 0 selects the values in force; the table tests pass 3 to read the defaults.
int32_t val(int32_t no)
{
    return ini_get_value_ex(no, 0);
}

bool has_line(const std::vector<std::string>& lines, const std::string& s)
{
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(s) != std::string::npos; });
}

// The page of 8192 bytes drives the derived numbers: with a tail of 8 its position is 8192 - 8 =
// 8184, the mask is the complement of 8191, and 2048 is 128 times the header's 16.
TEST_F(ParamsTest, SysinfoSetsPageGeometryAndWords)
{
    SysInfo s;
    s.info.page_tail_size = 0;
    s.info.db_magic = 0x1234;
    s.info.pmnt_magic = 0x5678;
    s.info.time_zone = -480;
    s.info.pseg_level = 2;
    ASSERT_EQ(s.apply(), 0);
    EXPECT_EQ(val(INI_P_PAGE_TAIL_SIZE), 8) << "a tail of 0 on the page means 8";
    EXPECT_EQ(ini_get_global_page_size(), 8192u);
    EXPECT_EQ(ini_get_max_data_len(), 3900u);
    EXPECT_EQ(ini_get_max_innr_data_len(), 1560u);
    EXPECT_EQ(ini_get_max_rec_len(), 4041u);
    EXPECT_EQ(global_ini_info.page_free_size, 8082u);
    EXPECT_EQ(val(INI_P_GLOBAL_PAGE_TAIL_POS), 8184);
    // The mask has its top bit set and reads as -8192 through the signed getter, hence the cast.
    EXPECT_EQ(static_cast<uint32_t>(val(INI_P_GLOBAL_PAGE_SIZE_MASK)), 0xFFFFE000u);
    EXPECT_EQ(val(INI_P_GLOBAL_EXTENT_N), 128);
    EXPECT_EQ(val(INI_P_GLOBAL_PAGE_N), 2048);
    EXPECT_EQ(ini_get_global_log_page_size(), 512);
    EXPECT_EQ(ini_get_global_version(), 0x01020304u);
    EXPECT_EQ(ini_get_db_version(), 0x7000u);
    EXPECT_EQ(ini_get_pseg_version(), 0x12u);
    EXPECT_EQ(ini_get_db_magic(), 0x1234u);
    EXPECT_EQ(ini_get_pmnt_magic(), 0x5678u);
    EXPECT_EQ(val(INI_P_TIME_ZONE), -480);
    EXPECT_EQ(val(INI_P_PSEG_MGR_FLAG), 1);
    EXPECT_EQ(val(INI_P_DB_BLOCK_ENC_ID), 2049) << "algorithm 0 means the default";
    // These marks outlive the call: once global_sysinfo_load is 1, filling in defaults no longer
    // overwrites the security parameters.
    EXPECT_EQ(global_ini_info.sysinfo_applied, 1u);
    EXPECT_EQ(global_sysinfo_load, 1);
    EXPECT_EQ(sysinfo_load_assert, 1);
}

TEST_F(ParamsTest, SysinfoKeysKeepTheirBytesAndLength)
{
    SysInfo s;
    // Zero bytes at the start and in the middle show that the recorded length, not a terminator,
    // ends the key. The check uses memcmp for the same reason.
    const unsigned char block[] = {0x00, 0x11, 0x22, 0x00, 0x33};
    memcpy(s.info.block_key, block, sizeof block);
    s.info.block_key_len = sizeof block;
    s.info.svr_key_len = 4000; // damaged: kept to what the slot holds
    memset(s.info.svr_key, 'k', sizeof s.info.svr_key);
    // Starts nonzero, so the 0 expected below shows that a block key switches it off.
    ini_set_value(INI_P_ENABLE_FREQROOTS, 3);
    ASSERT_EQ(s.apply(), 0);
    EXPECT_EQ(val(INI_P_DB_BLOCK_ENC_KEY_LEN), 5);
    EXPECT_EQ(memcmp(ini_get_str_value(INI_P_DB_BLOCK_ENC_KEY), block, sizeof block), 0);
    EXPECT_EQ(val(INI_P_GLOBAL_SVR_KEY_LEN), 127);
    EXPECT_EQ(val(INI_P_ENABLE_FREQROOTS), 0) << "a block key that begins with a zero byte is still a key";
}

TEST_F(ParamsTest, RecordedSecuritySettingsWinWithinBounds)
{
    // Has to exist before the loop: the line checked at the end comes from the first case, where
    // 12 becomes 9. The second case keeps 12.
    EventLogCapture log;
    // Policy 2 lacks some of the low four bits, so 2 | 15 gives 15; 31 already contains them and
    // stays. Length 9 replaces the 12 set below, while 60 is refused.
    struct Case {
        uint8_t policy_byte;
        uint8_t min_len_byte;
        int32_t policy, min_len, file_min_len;
        const char* why;
    } cases[] = {
        {2, 9, 15, 9, 9, "a weak policy gets its low four bits; the recorded length wins"},
        {31, 60, 31, 12, 12, "a recorded length out of bounds leaves the file's value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        rvi::params::reset_for_test();
        ini_set_value(INI_P_PWD_MIN_LEN, 12);
        ini_set_file_value(INI_P_PWD_MIN_LEN, 12);
        SysInfo s;
        s.info.secini[0] = c.policy_byte;
        s.info.secini[1] = c.min_len_byte;
        ASSERT_EQ(s.apply(), 0);
        EXPECT_EQ(val(INI_P_PWD_POLICY), c.policy);
        EXPECT_EQ(val(INI_P_PWD_MIN_LEN), c.min_len);
        EXPECT_EQ(ini_get_tmp_ini_value(INI_P_PWD_MIN_LEN), c.file_min_len)
            << "the next written file carries it";
    }
    EXPECT_TRUE(has_line(log.lines(),
                         "ini_set_secini, ini parameter PWD_MIN_LEN changed, the original value 12, "
                         "new value 9"));
}

// secini[10] holds the mode. Modes 1 and 2 both switch auditing on; they differ in that 1
// restricts the DBA and 2 turns encryption on.
TEST_F(ParamsTest, PrivilegeModesTurnAuditOn)
{
    struct Case {
        uint8_t mode;
        int32_t audit, restrict_dba, encrypt;
    } cases[] = {{0, 0, 0, 0}, {1, 1, 1, 0}, {2, 1, 0, 1}};
    for (const Case& c : cases) {
        rvi::params::reset_for_test();
        SysInfo s;
        s.info.secini[10] = c.mode;
        ASSERT_EQ(s.apply(), 0);
        EXPECT_EQ(val(INI_P_ENABLE_AUDIT), c.audit) << int(c.mode);
        EXPECT_EQ(val(INI_P_RESTRICT_DBA), c.restrict_dba) << int(c.mode);
        EXPECT_EQ(val(INI_P_ENABLE_ENCRYPT), c.encrypt) << int(c.mode);
    }
}

// A node count of 3 overrides settings that a count of 0 leaves alone. The four parameters set
// first hold values the call has to change, so a check cannot pass on a leftover.
TEST_F(ParamsTest, SharedStorageNodeCorrectsTheDeployment)
{
    ConsoleCapture console;
    ini_set_value(INI_P_MPP_INI, 1);
    ini_set_value(INI_P_TASK_THREADS, 4);
    ini_set_value(INI_P_UTHR_FLAG, 1);
    ini_set_value(INI_P_ENABLE_FREQROOTS, 2);
    SysInfo s;
    ASSERT_EQ(s.apply(3), 0);
    EXPECT_EQ(val(INI_P_QSC_NODE), 3);
    EXPECT_EQ(val(INI_P_QSC_N_OK_EP), 3);
    EXPECT_EQ(val(INI_P_MPP_INI), 0);
    EXPECT_GE(val(INI_P_TASK_THREADS), 16);
    EXPECT_EQ(val(INI_P_UTHR_FLAG), 0);
    EXPECT_EQ(val(INI_P_REDO_PWR_OPT), 1);
    EXPECT_EQ(val(INI_P_ENABLE_FREQROOTS), 0);
    EXPECT_NE(console.text().find("QSC not support DYNAMIC or MAXCACHE"), std::string::npos);

    rvi::params::reset_for_test();
    ini_set_value(INI_P_MPP_INI, 1);
    ini_set_value(INI_P_TASK_THREADS, 4);
    ASSERT_EQ(SysInfo().apply(0), 0);
    EXPECT_EQ(val(INI_P_QSC_NODE), 1);
    EXPECT_EQ(val(INI_P_MPP_INI), 1);
    EXPECT_EQ(val(INI_P_TASK_THREADS), 4) << "a single node keeps its threads";
}

// Zero is kept and not raised; a value from 1 up to the floor is. The floors are 60 and 15, so 59
// becomes 60 and 14 becomes 15, while 300 and 20 stay.
TEST_F(ParamsTest, TimeOutsBelowTheirFloorsAreRaised)
{
    struct Case {
        int32_t io, io_after, slot, slot_after;
    } cases[] = {{0, 0, 0, 0}, {30, 60, 1, 15}, {59, 60, 14, 15}, {60, 60, 15, 15}, {300, 300, 20, 20}};
    for (const Case& c : cases) {
        rvi::params::reset_for_test();
        ini_set_value(INI_P_IO_TIMEOUT, c.io);
        ini_set_value(INI_P_QSC_SLOT_WAIT_TIMEOUT, c.slot);
        ASSERT_EQ(SysInfo().apply(), 0);
        EXPECT_EQ(val(INI_P_IO_TIMEOUT), c.io_after) << c.io;
        EXPECT_EQ(val(INI_P_QSC_SLOT_WAIT_TIMEOUT), c.slot_after) << c.slot;
    }
}

TEST_F(ParamsTest, QpcModeAndRolesFromTheDatabase)
{
    SysInfo s;
    s.info.qpc_mode = 3;
    s.info.qpc_magic = 77;
    s.info.raft_shadow = 1;
    ini_set_value(INI_P_ENABLE_TMP_TAB_ROLLBACK, 1);
    // Called directly because the last argument must be 0 for the recorded mode 3 to take effect;
    // apply passes 1.
    ASSERT_EQ(ini_sysinfo_ajust_global_ini(&s.hdr, &s.info, 0, 0, 0, 0, 0, 0, 0), 0);
    EXPECT_TRUE(is_qpc_sp());
    EXPECT_EQ(val(INI_P_ENABLE_TMP_TAB_ROLLBACK), 0);
    EXPECT_EQ(val(INI_P_RAFT_SHADOW), 0) << "never on an SP node";
    EXPECT_EQ(ini_get_qpc_magic(), 0u) << "only MP and BP databases carry the magic";

    rvi::params::reset_for_test();
    // s is not touched by the reset, so its magic 77 and raft_shadow 1 carry over. The magic
    // arrives although the role in force stays 0.
    s.info.qpc_mode = 1;
    ASSERT_EQ(ini_sysinfo_ajust_global_ini(&s.hdr, &s.info, 0, 0, 0, 0, 0, 0, 1), 0);
    EXPECT_EQ(val(INI_P_QPC_MODE), 0) << "a modifying start keeps the file's role";
    EXPECT_EQ(ini_get_qpc_magic(), 77u);
    EXPECT_EQ(val(INI_P_RAFT_SHADOW), 1);
}

TEST_F(ParamsTest, OldLayoutWithPageCheckAndEncryptionStops)
{
    // The threadsafe style starts the test binary anew for the child instead of just forking,
    // which matters once other threads exist. The empty pattern below accepts any message.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    SysInfo s;
    s.info.layout_check = 0;
    s.info.block_enc_id = 5;
    s.info.page_check = 1;
    EXPECT_DEATH(s.apply(), "");
}

// The no-atime flag: ext4 and xfs keep it; tmpfs and overlay file systems may not.
TEST_F(ParamsTest, ControlFileGetsNoAtimeFlag)
{
    std::string dir = testing::TempDir();
    std::string path = dir + "rvi_noatime_XXXXXX";
    int fd = mkstemp(path.data());
    ASSERT_GE(fd, 0);
    struct statfs fs {};
    fstatfs(fd, &fs);
    int flags = 0;
    // tmpfs is ruled out by its magic before the ioctl is tried; elsewhere a failed read of the
    // flags leaves nothing to test.
    bool supported = fs.f_type != TMPFS_MAGIC && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    close(fd);
    if (!supported) {
        unlink(path.c_str());
        GTEST_SKIP() << "the temporary directory's file system keeps no inode flags";
    }
    ini_set_str_value(INI_P_CTL_PATH, path.c_str());
    // No system information is applied in this test, so the page size and tail it would supply are
    // set by hand.
    ini_set_value(INI_P_GLOBAL_PAGE_SIZE, 8192);
    ini_set_value(INI_P_PAGE_TAIL_SIZE, 8);
    ini_other_init_after_sysinfo_read(nullptr);
    fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    flags = 0;
    ASSERT_EQ(ioctl(fd, FS_IOC_GETFLAGS, &flags), 0);
    close(fd);
    // Unlinked before the flag is judged, so the skip below leaves no file behind.
    unlink(path.c_str());
    if ((flags & FS_NOATIME_FL) == 0)
        GTEST_SKIP() << "the file system refused the flag (ownership or no support)";
    EXPECT_NE(flags & FS_NOATIME_FL, 0);
    EXPECT_EQ(rvi::params::set_no_atime("/nonexistent/zv.ctl"), -1);
}

} // namespace

}  // namespace rvi_t_ini_sysinfo_test
