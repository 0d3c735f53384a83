// The start-up read on a scratch directory of hand-written files: the order of its steps
// and where it stops, the MPP-without-mail refusal, the command-line path text, the shared
// cluster's I/O thread groups and the tear-down of a whole configuration.
#include "compconf/ini_startup.h"

#include "compconf/arch_cfg.h"
#include "compconf/ctl_file.h"
#include "compconf/mp_cfg.h"
#include "compconf/mpp_ctl.h"
#include "compconf/thrd_cfg.h"
#include "compconf/timer_cfg.h"
#include "params/ini_aux.h"
#include "params/ini_mail.h"
#include "params/ini_qpc.h"
#include "params/ini_read.h"
#include "params/ini_value.h"
#include "params/params_host.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace rvi_t_ini_startup_test { // own names: the test programs are unity builds

namespace {

using paramstest::ParamsTest;

const char kMail[] = "[S1]\nMAL_INST_NAME = i1\nMAL_HOST = 10.0.0.1\nMAL_PORT = 7000\n";
const char kTimer[] = "[T1]\nTYPE = 10\n";
const char kThreads[] = "zv_sql_thd = [1]\n";
const char kMp[] = "[mp1]\nMP_HOST = h1\nMP_PORT = 5000\n";

// The start-up read refuses a CONFIG_PATH in a temporary directory, so the scratch
// directory is made in the first writable place outside them.
std::string scratch_dir()
{
    std::error_code ec;
    std::string cwd = std::filesystem::current_path(ec).string();
    const char* home = getenv("HOME");
    for (std::string base : {cwd, std::string("/dev/shm"), std::string(home != nullptr ? home : "")}) {
        if (base.empty() || base[0] != '/' || ini_path_is_os_tmpdir(base.c_str(), 0) != 0)
            continue;
        std::string tmpl = base + "/rvi_startup_XXXXXX";
        if (mkdtemp(tmpl.data()) != nullptr)
            return tmpl;
    }
    return "";
}

class StartupTest : public ParamsTest {
  protected:
    void SetUp() override
    {
        ParamsTest::SetUp();
        dir_ = scratch_dir();
        ASSERT_FALSE(dir_.empty()) << "no writable directory outside the temporary ones";
        zverr_stk_init(&env_, &stk_);
        ini_mutex_create(); // the tear-down's ini_destroy frees it
        // Component records as a process that read nothing has them.
        memset(static_cast<void*>(&g_timer_cfg_sys), 0, sizeof g_timer_cfg_sys);
        memset(static_cast<void*>(mal_cfg_sys_get()), 0, sizeof(mal_cfg_sys));
        memset(&mp_cfg_sys, 0, sizeof mp_cfg_sys);
        // Date-time services as a host gives them: every timer value is valid and equal.
        hooks_.table.dt_check = [](const void*) -> int32_t { return 0; };
        hooks_.table.dt_cmp = [](const void*, const void*) -> int32_t { return 0; };
        hooks_.install();
    }
    void TearDown() override
    {
        zverr_stk_deinit(&env_);
        ini_destroy();
        ini_mutex_create(); // later tests take the parameter lock without a read
        rvi::params::reset_read_state_for_test();
        rvi::params::reset_aux_state_for_test();
        rvi::compconf::ctl_sys_reset_for_test();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
        ParamsTest::TearDown();
    }
    void write(const std::string& name, const std::string& text)
    {
        std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
    }
    // zv.ini with paths that pass their checks and the component files in the directory.
    std::string zv_ini(const std::string& lines)
    {
        write("zv.ini",
              "CTL_PATH = +DATA/zv.ctl\nTEMP_PATH = +DATA/temp\nINSTANCE_NAME = i1\nCONFIG_PATH = " + dir_ +
                  "\n" + lines);
        return dir_ + "/zv.ini";
    }
    bool pushed_by(const char* name) const
    {
        for (uint32_t i = 0; i < stk_.count; i++) {
            if (strcmp(stk_.entries[i].name, name) == 0)
                return true;
        }
        return false;
    }
    // The error stack, for failure messages.
    std::string stack() const
    {
        std::string out;
        for (uint32_t i = 0; i < stk_.count; i++)
            out += std::string(stk_.entries[i].name) + " " + std::to_string(stk_.entries[i].code) + "; ";
        return out;
    }
    paramstest::FakeHooks hooks_;
    std::string dir_;
    exec_env env_{};
    zverr_stk stk_{};
};

struct Loaded {
    bool timer, mail, threads, mp;
    static Loaded now()
    {
        return {g_timer_cfg_sys.count > 0, mal_cfg_sys_get()->n_site > 0, zvthd_cpu_cfg_sys.table != nullptr,
                mp_cfg_sys.count > 0};
    }
};

using Reader = int32_t (*)(exec_env*, const char*);
int32_t plain(exec_env* env, const char* path)
{
    return ini_read_info(env, path, 0);
}
// As an MP node: the QPC mode of the read is what QPC_MODE becomes.
int32_t server(exec_env* env, const char* path)
{
    return ini_read_info_for_server(env, path, QPC_MODE_MP);
}

TEST_F(StartupTest, WholeDirectoryReadsAndTearsDown)
{
    write("zvtimer.ini", kTimer);
    write("zvmal.ini", kMail);
    write("zvthrd.ini", kThreads);
    write("mp.ini", kMp);
    std::filesystem::create_directory(dir_ + "/arch");
    write("zvarch.ini", "[L1]\nARCH_TYPE = LOCAL\nARCH_DEST = " + dir_ + "/arch\n");
    std::string path = zv_ini("TIMER_INI = 1\nMAL_INI = 1\nZVTHRD_INI = 1\nARCH_INI = 1\nUTHR_FLAG = 1\n"
                              "PARALLEL_POLICY = 2\n");
    ASSERT_EQ(ini_read_info(&env_, path.c_str(), 0), 0) << stack();
    Loaded l = Loaded::now();
    EXPECT_TRUE(l.timer && l.mail && l.threads) << l.timer << l.mail << l.threads;
    EXPECT_EQ(arch_cfg_sys.dest_count, 1);
    EXPECT_EQ(ini_get_value(nullptr, INI_P_PARALLEL_POLICY), 0) << "user threads turn parallel policy off";
    ini_destroy();
    EXPECT_EQ(zvthd_cpu_cfg_sys.table, nullptr);
    // A later read starts from zeroed values and reads the same.
    ASSERT_EQ(server(&env_, path.c_str()), 0) << stack();
    l = Loaded::now();
    EXPECT_TRUE(l.timer && l.mail && l.threads && l.mp) << l.timer << l.mail << l.threads << l.mp;
    EXPECT_EQ(stk_.count, 0u);
}

// A missing enabled file (a broken one for the timers: a missing timer file is no error)
// fails its step with its reader's code; the later steps do not run.
TEST_F(StartupTest, StopsAtTheFirstMissingFile)
{
    struct Case {
        const char* why;
        const char* present; // t timer, m mail, h threads, p mp; T a broken timer file
        Reader read;
        int32_t rc;
        Loaded want;
    } cases[] = {
        {"plain: broken timer file", "Tmhp", plain, -802, {false, false, false, false}},
        {"server: broken timer file", "Tmhp", server, -802, {false, false, false, false}},
        {"plain: no mail file, threads come after", "thp", plain, -140, {true, false, false, false}},
        {"plain: no thread file, MP after it", "tmp", plain, -140, {true, true, false, false}},
        {"plain: QPC_MODE stays 0, no MP file read", "tmh", plain, 0, {true, true, true, false}},
        {"server: no mail file", "thp", server, -140, {true, false, false, false}},
        {"server: no MP file, threads come after", "tmh", server, -140, {true, true, false, false}},
        {"server: no thread file comes last", "tmp", server, -140, {true, true, false, true}},
    };
    // A reader that failed has released its record's lock already: only the records whose
    // step succeeded are released between the cases.
    auto release = [this](const Loaded& ok) {
        if (ok.timer)
            ntimer_cfg_sys_destroy();
        if (ok.mail)
            mal_cfg_sys_destroy();
        zvthd_cpu_cfg_sys_destory(nullptr);
        memset(static_cast<void*>(&g_timer_cfg_sys), 0, sizeof g_timer_cfg_sys);
        memset(static_cast<void*>(mal_cfg_sys_get()), 0, sizeof(mal_cfg_sys));
        memset(&mp_cfg_sys, 0, sizeof mp_cfg_sys);
        rvi::params::reset_for_test();
        hooks_.install();
    };
    release(Loaded{}); // records left by earlier tests
    for (const Case& c : cases) {
        std::error_code ec;
        for (const char* f : {"zvtimer.ini", "zvmal.ini", "zvthrd.ini", "mp.ini"})
            std::filesystem::remove(dir_ + "/" + f, ec);
        if (strchr(c.present, 't'))
            write("zvtimer.ini", kTimer);
        if (strchr(c.present, 'T'))
            write("zvtimer.ini", "[T1]\nNO_SUCH_KEY = 1\n");
        if (strchr(c.present, 'm'))
            write("zvmal.ini", kMail);
        if (strchr(c.present, 'h'))
            write("zvthrd.ini", kThreads);
        if (strchr(c.present, 'p'))
            write("mp.ini", kMp);
        std::string path = zv_ini("TIMER_INI = 1\nMAL_INI = 1\nZVTHRD_INI = 1\n");
        EXPECT_EQ(c.read(&env_, path.c_str()), c.rc) << c.why;
        Loaded l = Loaded::now();
        EXPECT_EQ(l.timer, c.want.timer) << c.why;
        EXPECT_EQ(l.mail, c.want.mail) << c.why;
        EXPECT_EQ(l.threads, c.want.threads) << c.why;
        EXPECT_EQ(l.mp, c.want.mp) << c.why;
        release(c.want);
    }
}

// The archive file is read after the thread binding on the plain read and before MP on
// the server's; a missing zvmpp.ctl fails the MPP step, after the archive.
TEST_F(StartupTest, ArchiveAndMppSteps)
{
    write("zvtimer.ini", kTimer);
    write("zvmal.ini", kMail);
    write("zvthrd.ini", kThreads);
    write("mp.ini", kMp);
    write("zvarch.ini", "[A1]\nNO_SUCH_KEY = 1\n");
    std::string path = zv_ini("TIMER_INI = 1\nMAL_INI = 1\nZVTHRD_INI = 1\nARCH_INI = 1\n");
    EXPECT_LT(ini_read_info(&env_, path.c_str(), 0), 0);
    EXPECT_TRUE(pushed_by("ini_read_info")) << stack();
    EXPECT_TRUE(zvthd_cpu_cfg_sys.table != nullptr) << "the thread binding comes before the archive";

    // Each read set the timers up: a read again replaces them without releasing them.
    auto again = [this] {
        ntimer_cfg_sys_destroy();
        zvthd_cpu_cfg_sys_destory(nullptr);
        zverr_stk_clear(&env_);
    };
    again();
    EXPECT_LT(server(&env_, path.c_str()), 0);
    EXPECT_TRUE(pushed_by("ini_read_info_for_server")) << stack();
    EXPECT_EQ(mp_cfg_sys.count, 0) << "MP comes after the archive";
    EXPECT_EQ(zvthd_cpu_cfg_sys.table, nullptr);

    // MPP on with its mail sites, but no zvmpp.ctl: the MPP step fails with its code.
    for (Reader read : {plain, server}) {
        again();
        path = zv_ini("TIMER_INI = 1\nMAL_INI = 1\nZVTHRD_INI = 1\nMPP_INI = 1\n");
        EXPECT_EQ(read(&env_, path.c_str()), MPP_ERR_CTL_MISSING);
        EXPECT_EQ(mp_cfg_sys.count, 0);
    }
}

TEST_F(StartupTest, MppNeedsMail)
{
    write("zvthrd.ini", kThreads);
    std::string path = zv_ini("MPP_INI = 1\nMAL_INI = 0\nZVTHRD_INI = 1\n");
    EXPECT_EQ(ini_read_info(&env_, path.c_str(), 0), -9501);
    EXPECT_TRUE(pushed_by("ini_read_info"));
    EXPECT_EQ(ini_read_info_for_server(&env_, path.c_str(), 0), -9501);
    EXPECT_TRUE(pushed_by("ini_read_info_for_server"));
    EXPECT_EQ(mal_cfg_sys_get()->n_site, 0);
}

TEST_F(StartupTest, FailingThreadFileIsNotPushed)
{
    write("zvthrd.ini", "[section]\nzv_sql_thd = [1]\n");
    write("mp.ini", kMp);
    std::string path = zv_ini("ZVTHRD_INI = 1\n");
    for (Reader read : {plain, server}) {
        zverr_stk_clear(&env_);
        EXPECT_EQ(read(&env_, path.c_str()), -803);
        EXPECT_FALSE(pushed_by("ini_read_info"));
        EXPECT_FALSE(pushed_by("ini_read_info_for_server"));
    }
}

TEST_F(StartupTest, SharedClusterRaisesIoThreadGroups)
{
    std::string path = zv_ini("QSC_NODE = 2\nIO_THR_GROUPS = 8\n");
    ASSERT_EQ(ini_read_info_for_server(&env_, path.c_str(), 0), 0);
    EXPECT_EQ(ini_get_value(nullptr, INI_P_IO_THR_GROUPS), 32);
    path = zv_ini("QSC_NODE = 2\nIO_THR_GROUPS = 40\n");
    ASSERT_EQ(ini_read_info_for_server(&env_, path.c_str(), 0), 0);
    EXPECT_EQ(ini_get_value(nullptr, INI_P_IO_THR_GROUPS), 40);
    path = zv_ini("IO_THR_GROUPS = 8\n");
    ASSERT_EQ(ini_read_info_for_server(&env_, path.c_str(), 0), 0);
    EXPECT_EQ(ini_get_value(nullptr, INI_P_IO_THR_GROUPS), 8);
    // The plain read leaves it as the file says.
    path = zv_ini("QSC_NODE = 2\nIO_THR_GROUPS = 8\n");
    ASSERT_EQ(ini_read_info(&env_, path.c_str(), 0), 0);
    EXPECT_EQ(ini_get_value(nullptr, INI_P_IO_THR_GROUPS), 8);
}

TEST_F(StartupTest, CommandLinePathText)
{
    std::string path = zv_ini("MAX_SESSIONS = 77\n");
    struct Case {
        std::string text;
        int32_t rc;
    } cases[] = {
        {"path=" + path, 0}, {"PA=" + path, 0},      {"p=" + path, 0},        {"=" + path, 0},
        {path, 0},           {"file=" + path, -103}, {"paths=" + path, -103}, {"x=" + path, -103},
    };
    for (const Case& c : cases) {
        ini_set_value_low(INI_P_MAX_SESSIONS, 1, 0);
        EXPECT_EQ(zv_ini_path_process(&env_, c.text.c_str()), c.rc) << c.text;
        EXPECT_EQ(ini_get_value(nullptr, INI_P_MAX_SESSIONS), c.rc == 0 ? 77 : 1) << c.text;
    }
    EXPECT_TRUE(pushed_by("zv_ini_path_process"));
    // The path kept for the re-read of the file values.
    char kept[INI_READ_PATH_MAX + 1];
    ini_get_ini_path(kept);
    EXPECT_EQ(std::string(kept), path);
}

} // namespace

} // namespace rvi_t_ini_startup_test
