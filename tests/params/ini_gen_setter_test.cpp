// The parameter setter: its rule table from the edges, the host notices, the backup file,
// and the crash safety of the file it writes (killed half-way, failing writes, two
// processes writing at once).
#include "params/ini_setter.h"

#include "compconf/ctl_file.h"
#include "ini_gen_host.h"
#include "os/file.h"
#include "params/cfg_hook.h"
#include "params/ini_aux.h"
#include "params/ini_check.h"
#include "params/ini_gen.h"
#include "params/ini_read.h"
#include "params/ini_sess.h"
#include "params/ini_slot.h"
#include "params/ini_table.h"
#include "params/ini_value.h"
#include "support/killing_pwrite.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace rvi_t_ini_gen_setter_test { // own names: the test programs are unity builds

namespace {

using namespace paramstest;

// Drives ini_set_para_value against a real file in a scratch directory and compares memory and
// file before and after each call. Scope 0 changes memory, 2 the file and 1 both. A file change
// regenerates the whole parameter file under a temporary name beside zv.ini and puts it in place
// by a rename, with the former file kept as a backup. The later tests attack that path with
// failing writes, a kill half-way and two processes at once, and expect either the complete old
// file or the complete new one.
const char* const kBase = "INSTANCE_NAME = SETTEST\nHA_INST_CHECK_IP = base\n";

class SetterTest : public GenTest {
  protected:
    void SetUp() override
    {
        // The base set-up resets all records and chooses path_, so the defaults, the file and the
        // recorded path can only follow it.
        GenTest::SetUp();
        ini_set_default_value(&global_ini_info);
        write(path_, kBase);
        snprintf(global_ini_info.ini_path, sizeof global_ini_info.ini_path, "%s", path_.c_str());
    }
    void TearDown() override
    {
        // Runs even when an ASSERT left the test early; otherwise the failing writer would stay
        // installed for the next test.
        rvi::os::set_pwrite_for_test(nullptr);
        GenTest::TearDown();
    }
    // The setter takes an untyped pointer. An integer travels as the pointer value itself, while a
    // double goes by address and a text as its characters.
    static const void* word(intptr_t v) { return reinterpret_cast<const void*>(v); }
    // The file value as the reader takes it from zv.ini now.
    int32_t file_value(int32_t no)
    {
        // Each call reads the file again and overwrites temp_ini_info, so the answer reflects the
        // disk and not an earlier read.
        EXPECT_EQ(ini_read_tmp_ini_info(nullptr), 0);
        return ini_get_tmp_ini_value(no);
    }
    static int32_t in_force(int32_t no) { return ini_get_value(nullptr, no); }
    static void slot_store_i32_for(int32_t no, int32_t v)
    {
        // Stores past the setter and its rules, which is how a test can change a parameter that
        // the setter refuses, such as the read-only SQL_LOG_FORBID.
        rvi::params::slot_store_i32(zvini_alter_array_1[no].value, v);
    }
};

struct SetCase {
    const char* name;
    int32_t scope;
    // Wider than the 32-bit slot on a 64-bit platform, so that 3000000000 reaches the setter as a
    // positive number.
    intptr_t value;
    int32_t rc;
    const char* why;
};

// Nothing is reset between rows, so an accepted value stays for the rows after it. That is why
// both old values are fetched anew for each row. 17 is 16 + 1 and passes with its low part 1,
// while 5 fails on its low part.
TEST_F(SetterTest, RuleTableFromTheEdges)
{
    const SetCase cases[] = {
        {"MAX_SESSIONS", 0, 500, INI_ERR_STATIC, "static parameter in memory"},
        {"MAX_SESSIONS", 1, 500, INI_ERR_STATIC, "static parameter in memory and file"},
        {"MAX_SESSIONS", 2, 500, 0, "static parameter in the file"},
        {"SQL_LOG_FORBID", 2, 1, INI_ERR_READ_ONLY, "read-only parameter in the file"},
        {"DW_PORT", 2, 0, 0, "zero accepted below the minimum"},
        {"DW_PORT", 2, 5, INI_ERR_BAD_VALUE, "other values below the minimum refused"},
        {"LOG_BUF_SIZE", 2, 3000, INI_ERR_BAD_VALUE, "not a power of two"},
        {"LOG_BUF_SIZE", 2, 2048, 0, "a power of two"},
        {"ISOLATION_LEVEL", 2, 2, INI_ERR_BAD_VALUE, "level 2 does not exist"},
        {"ISOLATION_LEVEL", 2, 3, 0, "level 3"},
        {"MAL_LEAK_CHECK", 2, 1, INI_ERR_BAD_VALUE, "write mode 2 cannot change in the file alone"},
        {"MAL_LEAK_CHECK", 1, 1, 0, "but with memory"},
        {"RLOG_APPEND_LOGIC", 1, 17, 0, "bit 4 and a low value"},
        {"RLOG_APPEND_LOGIC", 1, 5, INI_ERR_BAD_VALUE, "low part 5"},
        {"SORT_BUF_GLOBAL_SIZE", 1, 9, INI_ERR_BAD_VALUE, "below the minimum"},
        {"SORT_BUF_GLOBAL_SIZE", 1, intptr_t{3000000000}, 0, "above 2^31-1 within the range"},
        {"HJ_BUF_GLOBAL_SIZE", 1, intptr_t{-1}, INI_ERR_BAD_VALUE, "negative compared as signed"},
        {"SEL_RATE_EQU", 3, 0, INI_ERR_WRONG_TYPE, "scope above 2"},
        {"NO_SUCH_PARAMETER", 0, 0, INI_ERR_UNKNOWN_PARA, "unknown name"},
    };
    for (const SetCase& c : cases) {
        SCOPED_TRACE(c.why);
        int32_t no = ini_get_zvini_array_index(c.name);
        // An unknown name has a negative index, which must not be used to reach a slot; such a row
        // checks the return code only.
        int32_t before_mem = no >= 0 ? in_force(no) : 0;
        int32_t before_file = no >= 0 ? file_value(no) : 0;
        EXPECT_EQ(ini_set_para_value(nullptr, c.scope, c.name, word(c.value)), c.rc) << c.name;
        if (no < 0)
            continue;
        // 3000000000 wraps to -1294967296 here, the same bits that the 32-bit slot holds, so the
        // comparisons below still work.
        int32_t v = static_cast<int32_t>(c.value);
        bool ok = c.rc == 0;
        EXPECT_EQ(in_force(no), ok && c.scope != 2 ? v : before_mem) << c.name;
        EXPECT_EQ(file_value(no), ok && c.scope != 0 ? v : before_file) << c.name;
    }
}

TEST_F(SetterTest, RefusedTextsAndSpecialRulesChangeNothing)
{
    ini_set_str_value(INI_P_COMMIT_WRITE, "IMMEDIATE,WAIT");
    ASSERT_EQ(ini_get_commit_write_value(nullptr), 1);
    std::string before = slurp(path_);
    // Valid up to the last word, so the refusal has to come before the text, the wait flag or the
    // file is touched.
    EXPECT_EQ(ini_set_para_value(nullptr, 1, "COMMIT_WRITE", "IMMEDIATE,SOON"), INI_ERR_BAD_VALUE);
    EXPECT_STREQ(ini_get_str_value(INI_P_COMMIT_WRITE), "IMMEDIATE,WAIT");
    EXPECT_EQ(ini_get_commit_write_value(nullptr), 1);
    EXPECT_EQ(slurp(path_), before);
    EXPECT_EQ(ini_set_para_value(nullptr, 1, "COMMIT_WRITE", "BATCH,NOWAIT"), 0);
    EXPECT_EQ(ini_get_commit_write_value(nullptr), 0);

    // SVR_LOG under SQL_LOG_FORBID: accepted and ignored.
    slot_store_i32_for(INI_P_SQL_LOG_FORBID, 1);
    EXPECT_EQ(ini_set_para_value(nullptr, 1, "SVR_LOG", word(1)), 0);
    EXPECT_EQ(in_force(INI_P_SVR_LOG), 0);

    // A refused OLAP_FLAG leaves the derived values; an accepted one sets them.
    double equ = ini_get_double_value(INI_P_SEL_RATE_EQU);
    EXPECT_EQ(ini_set_para_value(nullptr, 1, "OLAP_FLAG", word(3)), INI_ERR_BAD_VALUE);
    EXPECT_EQ(ini_get_double_value(INI_P_SEL_RATE_EQU), equ);
    EXPECT_EQ(ini_set_para_value(nullptr, 0, "OLAP_FLAG", word(1)), 0);
    EXPECT_DOUBLE_EQ(ini_get_double_value(INI_P_SEL_RATE_EQU), 0.2);
    EXPECT_DOUBLE_EQ(ini_get_double_value(INI_P_SEL_RATE_SINGLE), 0.38);

    // A text longer than its slot is refused rather than dropped.
    std::string longer(200, 'x');
    // 200 characters do not fit the slot, and the caller must learn this from the return code.
    EXPECT_EQ(ini_set_para_value(nullptr, 1, "SQLTUNE_CATEGORY", longer.c_str()), INI_ERR_BAD_VALUE);
    // A malformed trace mask, and the encryption switches under the privilege mode 2.
    EXPECT_EQ(ini_set_para_value(nullptr, 0, "SQL_TRACE_MASK", "not a mask"), INI_ERR_BAD_VALUE);
    slot_store_i32_for(INI_P_SEC_PRIV_MODE, 2);
    EXPECT_EQ(ini_set_para_value(nullptr, 2, "ENABLE_ENCRYPT", word(1)), INI_ERR_BAD_VALUE);
    // Put back so that the privilege mode cannot affect the checks that follow.
    slot_store_i32_for(INI_P_SEC_PRIV_MODE, 0);
    // The log path loses one trailing separator.
    EXPECT_EQ(ini_set_para_value(nullptr, 0, "SVR_LOG_FILE_PATH", "/x/log\\"), 0);
    EXPECT_STREQ(ini_get_str_value(INI_P_SVR_LOG_FILE_PATH), "/x/log");
    // A double out of its range.
    double rate = 1.5;
    EXPECT_EQ(ini_set_para_value(nullptr, 0, "SEL_RATE_EQU", &rate), INI_ERR_BAD_VALUE);
}

uint32_t g_notice = 0;
void hj_notice(uint32_t v)
{
    g_notice = v;
}
int32_t monitor_refuses(void*, int32_t)
{
    return -77;
}

TEST_F(SetterTest, HostNoticesAndTheMonitorSwitch)
{
    global_cfg_hook.hj_buf_global_size = hj_notice;
    // Scope 2 changes only the file, yet the host must still be told the new size.
    EXPECT_EQ(ini_set_para_value(nullptr, 2, "HJ_BUF_GLOBAL_SIZE", word(4321)), 0);
    EXPECT_EQ(g_notice, 4321u);
    slot_store_i32_for(INI_P_ENABLE_MONITOR, 0);
    global_cfg_hook.monitor_on = monitor_refuses;
    // The hook's own code comes back unchanged, and its refusal must keep the value in memory at
    // 0.
    EXPECT_EQ(ini_set_para_value(nullptr, 1, "ENABLE_MONITOR", word(1)), -77);
    EXPECT_EQ(in_force(INI_P_ENABLE_MONITOR), 0);
}

TEST_F(SetterTest, WriteModeTwoAtItsDefaultIsNotWrittenAndTheBackupIsThePreviousFile)
{
    ASSERT_EQ(ini_set_para_value(nullptr, 2, "LOG_BUF_SIZE", word(1024)), 0);
    // Kept whole, because this generated file must come back byte for byte as the backup of the
    // next change.
    std::string first = slurp(path_);
    EXPECT_EQ(first.find("\t\tLOG_BUF_SIZE "), std::string::npos);
    EXPECT_EQ(first.rfind(INI_GEN_BANNER, 0), 0u);
    ASSERT_EQ(ini_set_para_value(nullptr, 2, "LOG_BUF_SIZE", word(2048)), 0);
    EXPECT_NE(slurp(path_).find("LOG_BUF_SIZE                    = 2048"), std::string::npos);
    EXPECT_EQ(slurp(dir_ + "/zv.ini.zvbak"), first);
    // Texts the reader would cut go through the file unharmed.
    ASSERT_EQ(ini_set_para_value(nullptr, 1, "SQLTUNE_CATEGORY", " a#b;'c"), 0);
    char buf[256];
    ASSERT_EQ(ini_get_para_string_value(nullptr, 1, "SQLTUNE_CATEGORY", buf), 0);
    EXPECT_STREQ(buf, " a#b;'c");
}

TEST_F(SetterTest, ASymbolicLinkIsKeptAndItsTargetReplaced)
{
    std::string real = dir_ + "/real.ini";
    write(real, kBase);
    // The regular file has to go first, since symlink() fails when the name already exists.
    unlink(path_.c_str());
    ASSERT_EQ(symlink(real.c_str(), path_.c_str()), 0);
    ASSERT_EQ(ini_set_para_value(nullptr, 2, "MAX_SESSIONS", word(77)), 0);
    struct stat st {};
    // lstat looks at the link itself. A rename straight onto zv.ini would have replaced the link
    // with a regular file and left real.ini as it was.
    ASSERT_EQ(lstat(path_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_NE(slurp(real).find("MAX_SESSIONS                    = 77"), std::string::npos);
}

int g_errno = 0;
// Fails the writes of the new parameter file only (the backup copy goes through).
long failing_pwrite(int fd, const void* buf, unsigned long len, long long off)
{
    char link[64];
    char target[512] = {};
    // The hook receives only a descriptor, so the path is looked up through /proc. readlink adds
    // no terminator; the zeroed buffer with one byte held back supplies it.
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    if (readlink(link, target, sizeof target - 1) > 0 && strstr(target, "zv.ini.tmp.") == nullptr)
        return pwrite(fd, buf, len, off);
    // Reports the failure as pwrite itself does, with -1 and errno.
    errno = g_errno;
    return -1;
}

TEST_F(SetterTest, FailedWriteKeepsTheFileAndTheMemoryChange)
{
    for (int err : {ENOSPC, EIO}) {
        SCOPED_TRACE(err);
        std::string before = slurp(path_);
        g_errno = err;
        rvi::os::set_pwrite_for_test(failing_pwrite);
        // Adding the error number gives each round its own value, so the memory check below cannot
        // be met by what the previous round left.
        EXPECT_EQ(ini_set_para_value(nullptr, 1, "SORT_BUF_GLOBAL_SIZE", word(777 + err)), -140);
        rvi::os::set_pwrite_for_test(nullptr);
        EXPECT_EQ(slurp(path_), before);
        // Memory keeps the new value although the call reports -140. After such an error, memory
        // and file differ, and a caller must not take the code to mean that nothing changed.
        EXPECT_EQ(in_force(INI_P_SORT_BUF_GLOBAL_SIZE), 777 + err);
    }
}

TEST_F(SetterTest, KilledHalfwayLeavesTheFileByteForByteAndAfterwardsTheNewOne)
{
    // Turns the short hand-written base into a full generated file, so that half its size falls
    // well inside the next write.
    ASSERT_EQ(ini_set_para_value(nullptr, 2, "MAX_SESSIONS", word(11)), 0);
    std::string before = slurp(path_);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Set in the child only, so the parent keeps its normal writes.
        rvi_test::killing_pwrite::after_bytes(static_cast<long>(before.size() / 2));
        ini_set_para_value(nullptr, 2, "MAX_SESSIONS", word(22));
        // Reached only if the kill did not happen, and the signal check in the parent then fails.
        // _exit also keeps the child from running the rest of the test program.
        _exit(0);
    }
    int status = wait_child(pid, 60);
    ASSERT_NE(status, -1);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(slurp(path_), before);

    pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ini_set_para_value(nullptr, 2, "MAX_SESSIONS", word(33));
        // Dies with no orderly exit, so the new value must already be in place when the setter
        // returns.
        kill(getpid(), SIGKILL); // dies right after the rename
        _exit(0);
    }
    status = wait_child(pid, 60);
    ASSERT_NE(status, -1);
    EXPECT_EQ(file_value(INI_P_MAX_SESSIONS), 33);
    // A parameter that was not being set must survive the rewrites, since each change writes the
    // whole file again.
    EXPECT_NE(slurp(path_).find("HA_INST_CHECK_IP"), std::string::npos);
}

// Integer parameters that scope 2 may change, with a value other than the default.
std::vector<std::pair<int32_t, int32_t>> file_settable(size_t want)
{
    std::vector<std::pair<int32_t, int32_t>> out;
    for (int32_t no = 0; no < INI_PARA_COUNT && out.size() < want; no++) {
        const ini_para_desc& d = zvini_alter_array_1[no];
        // Keeps parameters that always get a line and have a simple non-negative range. The
        // negative test comes before the cast, so the unsigned comparison is meaningful.
        // RLOG_APPEND_LOGIC is left out because being within its range is not enough for it.
        if (!ini_para_is_integer(no) || d.kind < INI_KIND_SYS || d.write_mode != INI_WRITE_ALWAYS ||
            d.min < 0 || static_cast<uint32_t>(d.min) >= d.max || d.max > 65535 ||
            no == INI_P_RLOG_APPEND_LOGIC)
            continue;
        int32_t def = rvi::params::slot_load_i32(d.default_value);
        // Picks the minimum, or the next number if the minimum is the default: minimum 1 and
        // default 1 give 2. The filter demands min below max, so min + 1 is still in range.
        out.emplace_back(no, def == d.min ? d.min + 1 : d.min);
    }
    return out;
}

TEST_F(SetterTest, TwoProcessesSettingAtOnceLoseNoChange)
{
    auto paras = file_settable(200);
    ASSERT_EQ(paras.size(), 200u);
    pid_t kids[2];
    for (int k = 0; k < 2; k++) {
        kids[k] = fork();
        ASSERT_GE(kids[k], 0);
        if (kids[k] == 0) {
            int bad = 0;
            // One child takes the even positions and the other the odd ones, 100 each, so no
            // parameter is set twice. A missing value can then only mean that one process wrote
            // back a file read before the other's change.
            for (size_t i = static_cast<size_t>(k); i < paras.size(); i += 2)
                if (ini_set_para_value(nullptr, 2, ini_get_para_name(paras[i].first),
                                       word(paras[i].second)) != 0)
                    bad++;
            // Test failures recorded in a child do not reach the parent, so the exit status
            // carries the result.
            _exit(bad == 0 ? 0 : 1);
        }
    }
    for (pid_t kid : kids) {
        int status = wait_child(kid, 120);
        ASSERT_NE(status, -1);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    // Read only after both children have ended, so one read must show all 200 changes together.
    ASSERT_EQ(ini_read_tmp_ini_info(nullptr), 0);
    for (auto& [no, v] : paras)
        EXPECT_EQ(ini_get_tmp_ini_value(no), v) << ini_get_para_name(no);
}

} // namespace

}  // namespace rvi_t_ini_gen_setter_test
