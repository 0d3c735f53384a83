// Validation of the archive configuration: the whole-configuration table with its exact
// messages, the directory probe, subscriber texts, the mail walk, consensus checks,
// and changes of an existing destination (the end-point check over a real registry is in
// arch_cfg_registry_test.cpp).
#include "arch_cfg_test_host.h"

#include "msgtab/errtab.h"
#include "params/ini_mail.h"
#include "support/unprivileged.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace rvi_t_arch_cfg_valid_test { // own names: the test programs are unity builds

namespace {

using paramstest::ConsoleCapture;
using paramstest::EventLogCapture;
using paramstest::VirtualClock;

// Archive directories must not lie under a temporary directory: they go to shared memory
// (or, without it, beside the working directory).
class ArchValidTest : public archtest::ArchTest {
  protected:
    // The base class runs first because it prepares the scratch directory and the parameters. The
    // archive directory is separate from that scratch directory, which holds the ini files.
    void SetUp() override
    {
        ArchTest::SetUp();
        std::string base =
            access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::filesystem::current_path().string();
        // mkdtemp replaces the six X characters in place, so it needs a writable string, and tmpl
        // holds the real name only after the call.
        std::string tmpl = base + "/rvi_arch_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        arch_dir_ = tmpl;
    }
    // Removes the directory through an error code, so a failed removal does not throw out of the
    // teardown. The mail record is destroyed here because mail_sites fills it; the base teardown
    // handles the archive record.
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(arch_dir_, ec);
        mal_cfg_sys_destroy();
        ArchTest::TearDown();
    }
    // A LOCAL section with a probed directory and a small file size.
    std::string archive(const char* name, const std::string& sub, int hang = 1) const
    {
        // The section ends with a newline and stays open: a key appended by a caller, such as
        // ARCH_SEND_DELAY = 3, becomes a key of this destination.
        return std::string("[") + name + "]\nARCH_TYPE = LOCAL\nARCH_DEST = " + arch_dir_ + "/" + sub +
               "\nARCH_FILE_SIZE = 64\nARCH_HANG_FLAG = " + std::to_string(hang) + "\n";
    }
    static std::string consensus(const char* name, const char* type, int n, bool with_id = true)
    {
        std::string s = std::string("[") + name + "]\nARCH_TYPE = " + type + "\nARCH_DEST = peer" +
                        std::to_string(n) + "\nARCH_DEST_IP = 10.0.0." + std::to_string(n) +
                        "\nARCH_DEST_PORT = 7000\n";
        if (with_id)
            s += "ARCH_DEST_ID = " + std::to_string(n) + "\n";
        return s;
    }
    static const char* raft_globals()
    {
        return "XMAL_IP = 10.9.9.9\nXMAL_PORT = 7100\nXMAL_HB_INTERVAL = 3\nRAFT_HB_INTERVAL = 10\n"
               "RAFT_VOTE_INTERVAL = 0\nRAFT_SELF_ID = 30\n";
    }
    // Differs from read() of the base fixture in the last two arguments, which are 1 here and 0
    // there, so the configuration is also validated after reading.
    int32_t read_checked(const std::string& text)
    {
        std::string path = write("zvarch.ini", text);
        exec_env env{};
        return arch_cfg_sys_init_with_check(&env, path.c_str(), 0, 1, 1);
    }
    // A mail file of n sites I0 .. I(n-1) on distinct hosts; MAL_INI is switched on.
    void mail_sites(int n)
    {
        std::string text;
        for (int i = 0; i < n; i++)
            text += "[S" + std::to_string(i) + "]\nMAL_INST_NAME = I" + std::to_string(i) +
                    "\nMAL_HOST = 10.1." + std::to_string(i / 200) + "." + std::to_string(i % 200 + 1) +
                    "\nMAL_PORT = 7000\n" +
                    "MAL_INST_HOST = 10.2.0.1\nMAL_INST_PORT = " + std::to_string(5000 + i) + "\n";
        std::string path = write("zvmal.ini", text);
        exec_env env{};
        // A failed ASSERT leaves only this helper, not the test that called it. MAL_INI is
        // switched on after the sites are loaded.
        ASSERT_EQ(mal_cfg_sys_init(&env, path.c_str(), 0), 0);
        ini_set_value(INI_P_MAL_INI, 1);
    }
    std::string arch_dir_;
};

// Makes n LEARNER sections with distinct names, addresses and ids. Ids run from 1 to n, so even
// with ten sections they are within 0 to 31, and the number of learners is the only thing wrong.
// The names start with LR to stay clear of the LOCAL section L.
std::string learners(int n)
{
    std::string s;
    for (int i = 1; i <= n; i++) {
        std::string name = "LR" + std::to_string(i);
        s += "[" + name + "]\nARCH_TYPE = LEARNER\nARCH_DEST = peer" + std::to_string(i) +
             "\nARCH_DEST_IP = 10.0.0." + std::to_string(i) +
             "\nARCH_DEST_PORT = 7000\nARCH_DEST_ID = " + std::to_string(i) + "\n";
    }
    return s;
}

// Reads and validates complete configurations against one set of mail sites. An accepted row then
// looks at the values that validation filled in; a refused one must leave no destination.
TEST_F(ArchValidTest, WholeConfiguration)
{
    mail_sites(10); // the instances I0 .. I9 that the sending destinations name
    struct Case {
        const char* why;
        std::string text;
        int32_t rc;
        const char* message; // part of the console text; "" for a silent refusal
        std::function<void()> check;
    };
    // A LOCAL section accompanies the sending types in most rows because without one validation
    // stops at -811, before the rule under test. In the interval row 15 is refused because it is
    // less than twice the heartbeat of 10. The name i1 in a text finds the mail site I1, since
    // instance names are stored in upper case.
    const Case cases[] = {
        {"nothing configured", "", 0, nullptr, [] { EXPECT_EQ(arch_cfg_sys.wait_apply, 0u); }},
        {"ASYNC without LOCAL", "[A]\nARCH_TYPE = ASYNC\nARCH_DEST = i1\nARCH_TIMER_NAME = t\n", -811, "",
         nullptr},
        {"nine learners", archive("L", "a") + learners(9), 0, nullptr,
         [] { EXPECT_EQ(arch_cfg_get_cnt_by_type(ARCH_TYPE_LEARNER), 9); }},
        {"ten learners", archive("L", "a") + learners(10), -853,
         "The number of LEARNER archive configurations cannot be more than 9.\n", nullptr},
        {"REALTIME with TIMELY",
         archive("L", "a") + typed("R", "REALTIME", "i1") + typed("T", "TIMELY", "i2"), -846, "", nullptr},
        {"REALTIME with RAFT",
         std::string(raft_globals()) + archive("L", "a") + typed("R", "REALTIME", "i1") +
             consensus("P", "RAFT", 1),
         -803, "Can not configure realtime and raft arch at the same time\n", nullptr},
        {"TIMELY takes wait_apply 1", archive("L", "a") + typed("T", "TIMELY", "i2"), 0, nullptr,
         [] {
             // Sections are appended in file order, so tail is the TIMELY one. None of these
             // values is in the text: validation replaces the unset 255 and carries the
             // destination's wait_apply over to the process record.
             EXPECT_EQ(arch_cfg_sys.tail->wait_apply, 1u);
             EXPECT_EQ(arch_cfg_sys.wait_apply, 1u);
             EXPECT_EQ(arch_cfg_sys.tail->failover, 0u);
         }},
        {"REALTIME takes wait_apply 0", archive("L", "a") + typed("R", "REALTIME", "i2"), 0, nullptr,
         [] {
             EXPECT_EQ(arch_cfg_sys.tail->wait_apply, 0u);
             EXPECT_EQ(arch_cfg_sys.wait_apply, 0u);
         }},
        {"REMOTE instances differing in case",
         archive("L", "a") + remote("M1", "ins5", "in1") + remote("M2", "INS5", "in2"), -806, nullptr,
         nullptr},
        {"first LOCAL ends with hang flag 1", archive("L1", "a", 0) + archive("L2", "b", 0), 0, nullptr,
         [] {
             // Both sections ask for hang flag 0. Validation raises the first LOCAL destination to
             // 1 and leaves the second as configured.
             EXPECT_EQ(arch_cfg_sys.head->hang_flag, 1);
             EXPECT_EQ(arch_cfg_sys.tail->hang_flag, 0);
         }},
        {"RAFT without ARCH_DEST_ID",
         std::string(raft_globals()) + archive("L", "a") + consensus("P", "RAFT", 1, false), -803,
         "ARCH_DEST_ID not config or value is invalid in [P], must between 0 and 31.\n", nullptr},
        {"RAFT settings complete",
         std::string(raft_globals()) + archive("L", "a") + consensus("P", "RAFT", 1), 0, nullptr, nullptr},
        {"vote interval 15 with heartbeat 10",
         std::string(raft_globals()) + "RAFT_VOTE_INTERVAL = 15\n" + archive("L", "a") +
             consensus("P", "RAFT", 1),
         -803,
         "Please check RAFT_VOTE_INTERVAL[15] and RAFT_HB_INTERVAL[10] value, the RAFT_VOTE_INTERVAL value "
         "must be at "
         "least twice as large as the RAFT_HB_INTERVAL value!\n",
         nullptr},
        {"RAFT without XMAL_IP", "RAFT_HB_INTERVAL = 10\n" + archive("L", "a") + consensus("P", "RAFT", 1),
         -803, "Current database is not in BP mode, need config XMAL_IP and XMAL_PORT in zvarch.ini!\n",
         nullptr},
        {"two peers with one id",
         std::string(raft_globals()) + archive("L", "a") + consensus("P", "RAFT", 1) +
             "[Q]\nARCH_TYPE = RAFT\nARCH_DEST = peer2\nARCH_DEST_IP = 10.0.0.2\nARCH_DEST_PORT = 7000\n"
             "ARCH_DEST_ID = 1\n",
         -803, "Config error, has same ARCH_DEST_ID(1)\n", nullptr},
        {"SYNC with REMOTE", archive("L", "a") + typed("S", "SYNC", "i1") + remote("M", "ins5", "in1"), -855,
         "SYNC archive cannot coexist with RAFT or QSC\n", nullptr},
        {"subscriber beside a sender",
         archive("L", "a") + typed("R", "REALTIME", "i1") +
             "[S]\nARCH_TYPE = SUBSCRIBE\nARCH_DEST = u/p@localhost\n",
         -856, "", nullptr},
        {"send delay outside ASYNC", archive("L", "a") + "ARCH_SEND_DELAY = 3\n", -808,
         "ARCH_SEND_DELAY is only supported for async archive type\n", nullptr},
        {"failover and wait apply",
         archive("L", "a") + typed("R", "REALTIME", "i1") + "WAIT_APPLY = 1\nARCH_FAILOVER = 1\n", -982,
         "Config error in [R], ARCH_FAILOVER and WAIT_APPLY can not be configured as 1 at the same time.\n",
         nullptr},
        {"LOCAL under /tmp",
         "[L]\nARCH_TYPE = LOCAL\nARCH_DEST = /tmp/rvi_arch_refused\nARCH_FILE_SIZE = 64\n", -808,
         "arch_cfg_check_local_path_validate is tmp directory[/tmp/rvi_arch_refused]\n", nullptr},
        {"LOCAL without a directory", "[L]\nARCH_TYPE = LOCAL\n", -808,
         "ARCH_DEST not configured in archive L.\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ConsoleCapture console;
        int32_t rc = read_checked(c.text);
        // Taken once, right after the call, because the text also serves as the explanation when
        // an expectation fails.
        std::string out = console.text();
        EXPECT_EQ(rc, c.rc) << out;
        // A null message leaves the console text unchecked, and a non-empty one only has to occur
        // somewhere in it. The empty string is stricter and is handled below: the closing line
        // with the code must be the whole output.
        if (c.message != nullptr && c.message[0] != '\0')
            EXPECT_NE(out.find(c.message), std::string::npos) << out;
        if (c.message != nullptr && c.message[0] == '\0')
            EXPECT_EQ(out, "Validate zvarch.ini error, code=" + std::to_string(c.rc) + "\n")
                << "no message of its own";
        if (c.rc < 0)
            EXPECT_EQ(arch_cfg_sys.head, nullptr);
        else if (c.check)
            c.check();
        // Removes the destinations so that the next row can use the names L and R again. The mail
        // sites are loaded once before the loop and stay for all rows.
        arch_cfg_sys_destroy();
    }
}

TEST_F(ArchValidTest, LocalDirectoriesCompareExactly)
{
    // The reader refuses a directory that an earlier one names in another case; validation
    // itself compares directories exactly, so such a pair put in place by hand passes.
    load(archive("L1", "dir"));
    arch_cfg* second = nullptr;
    // Puts a second destination into the process record's list behind L1; the null first argument
    // selects that record.
    ASSERT_EQ(arch_cfg_create(nullptr, "L2", &second), 0);
    *second = *arch_cfg_sys.head;
    // The structure copy above also copied the name L1. Three bytes are the new name and its
    // terminator.
    memcpy(second->name, "L2", 3);
    // The links were copied as well and must be restored. The next pointer of the head leads to
    // this node, so the copy made the node its own successor, and a walk over the list would not
    // end.
    second->prev = arch_cfg_sys.head;
    second->next = nullptr;
    arch_cfg_set_dest(second, (arch_dir_ + "/DIR").c_str());
    // On a file system that distinguishes case, dir and DIR are two directories, and this pair is
    // accepted.
    EXPECT_EQ(arch_cfg_sys_validate(0, 1), 0);
    arch_cfg_set_dest(second, (arch_dir_ + "/dir").c_str());
    EXPECT_EQ(arch_cfg_sys_validate(0, 1), -806) << "the same directory twice";
}

// Both probe functions answer 1 for a usable directory and 0 for a refusal, the reverse of the 0
// and negative codes used by the reader and by validation.
TEST_F(ArchValidTest, DirectoryProbe)
{
    VirtualClock clock;
    EXPECT_EQ(arch_cfg_local_dest_check((arch_dir_ + "/new/deeper").c_str(), 1), 1)
        << "created with its parents";
    // No sleep means that the first attempt succeeded, although two levels had to be created.
    EXPECT_EQ(clock.sleeps.load(), 0u);
    EXPECT_EQ(arch_cfg_check_local_path_validate("", 1), 0);
    // The slash and 256 more characters make a path of 257, which is refused just as the empty one
    // is.
    EXPECT_EQ(arch_cfg_check_local_path_validate(("/" + std::string(256, 'x')).c_str(), 1), 0);
    std::string file = arch_dir_ + "/plain";
    // The temporary stream is closed at the end of this statement, so the file exists with its
    // content before the check.
    std::ofstream(file) << "x";
    EXPECT_EQ(arch_cfg_check_local_path_validate(file.c_str(), 1), 0) << "a file is no directory";
    {
        // Captures this one call in its own scope, so the text can be compared whole and not just
        // searched.
        ConsoleCapture console;
        EXPECT_EQ(arch_cfg_check_local_path_validate("/tmp/rvi_arch_t", 1), 0);
        EXPECT_EQ(console.text(), "arch_cfg_check_local_path_validate is tmp directory[/tmp/rvi_arch_t]\n");
    }
}

TEST_F(ArchValidTest, UnwritableDirectoryFailsAfter31Probes)
{
    // No one creates files in /proc, root neither.
    VirtualClock clock;
    EXPECT_EQ(arch_cfg_local_dest_check("/proc", 1), 0);
    // 31 attempts have 30 gaps, and 30 times 100 ms are the 3000 ms below: there is no wait after
    // the last attempt. The virtual clock counts these sleeps.
    EXPECT_EQ(clock.sleeps.load(), 30u) << "31 attempts";
    EXPECT_EQ(clock.slept.load(), 3000u) << "100 ms apart";
}

// The mode bits of these directories give rights to their owner alone, so the probing user must
// own them and must be able to pass through the directory above.
TEST_F(ArchValidTest, ReadOnlyDirectoryOfAnOrdinaryUser)
{
    // Probed by an ordinary user (nobody when the tests run as root, whom a read-only mode
    // does not stop) in directories of that user: the writable one passes at the first
    // probe, the read-only one fails after 31.
    ASSERT_TRUE(rvi_test::let_child_through(arch_dir_));
    struct Row {
        const char* name;
        mode_t mode;
        int64_t rc;
        int64_t sleeps;
    } rows[] = {{"rw", 0700, 1, 0}, {"ro", 0500, 0, 30}};
    for (const Row& r : rows) {
        std::string dir = arch_dir_ + "/" + r.name;
        ASSERT_EQ(mkdir(dir.c_str(), r.mode), 0);
        // Ownership is handed over after the creation. Otherwise mode 0700 would shut the ordinary
        // user out, and the writable row would fail too.
        ASSERT_TRUE(rvi_test::give_to_child(dir));
        rvi_test::ChildResults out;
        std::string why;
        ASSERT_TRUE(rvi_test::run_unprivileged(
            [&](rvi_test::ChildResults& res) {
                // Created inside the callback, so that the count starts at 0 for each row and
                // covers the sleeps of this probe only. The callback just records numbers; the
                // comparison follows after the call.
                VirtualClock clock;
                res.v[0] = arch_cfg_local_dest_check(dir.c_str(), 1);
                res.v[1] = clock.sleeps.load();
            },
            &out, &why))
            << r.name << ": " << why;
        EXPECT_EQ(out.v[0], r.rc) << r.name;
        EXPECT_EQ(out.v[1], r.sleeps) << r.name;
    }
}

TEST_F(ArchValidTest, SubscriberTexts)
{
    ini_set_value(INI_P_PORT_NUM, 5236);
    exec_env env{};
    // The port must have more than one digit, contain digits only and stay below 65536, or the
    // code is -838. Localhost is accepted without a port in either case, but another name without
    // one is refused here with -808.
    struct {
        const char* text;
        int32_t rc;
    } rows[] = {
        {"u/p@localhost", 0},          {"u/p@LOCALHOST", 0}, {"u/p@h1:5", -838}, {"u/p@h1:65536", -838},
        {"u/p@h1:52x6", -838},         {"u/p@h1:5237", 0},   {"", -808},         {"u/p@127.0.0.1:5236", -952},
        {"u/p@no_such_service", -808},
    };
    for (auto& r : rows)
        EXPECT_EQ(arch_cfg_check_subscb_dest(&env, r.text), r.rc) << r.text;
}

// Uses enough sites to show that the walk covers the whole mail list, then checks single instance
// names against the same sites.
TEST_F(ArchValidTest, MailWalkVisitsEverySite)
{
    mail_sites(300);
    // Starts before the validation because the warnings counted below go to the event log and not
    // to the console.
    EventLogCapture log;
    load(archive("L", "a") + typed("R", "REALTIME", "I7"));
    ASSERT_EQ(arch_cfg_sys_validate(0, 1), 0);
    int warnings = 0;
    for (const std::string& line : log.lines())
        warnings += line.find("not configured in local zvarch.ini") != std::string::npos ? 1 : 0;
    // 300 sites less I7 leave 299. A walk that stopped early, or that compared the names wrongly,
    // would change this number.
    EXPECT_EQ(warnings, 299) << "every site but the one the REALTIME destination names";

    // Instances against the mail sites.
    arch_cfg a;
    arch_init(&a, "X");
    // The destination is built by hand and is in no list. arch_init set its instance count to 1,
    // so filling the first name is enough.
    a.type = ARCH_TYPE_TIMELY;
    memcpy(a.inst_names[0], "I3", 3);
    EXPECT_EQ(arch_cfg_inst_check_in_mal(&a, ARCH_TYPE_TIMELY), 0);
    memcpy(a.inst_names[0], "I999", 5);
    EXPECT_EQ(arch_cfg_inst_check_in_mal(&a, ARCH_TYPE_TIMELY), -808);
    // With the mail configuration off there is nothing to look the name up in, and the answer is a
    // code of its own, -9501, not the -808 of an unknown instance.
    ini_set_value(INI_P_MAL_INI, 0);
    EXPECT_EQ(arch_cfg_inst_check_in_mal(&a, ARCH_TYPE_TIMELY), -9501);
    // The archive switch is looked at before the mail switch: MAL_INI is still 0 and I999 still
    // unknown, yet the result is 0.
    ini_set_value(INI_P_ARCH_INI, 0);
    EXPECT_EQ(arch_cfg_inst_check_in_mal(&a, ARCH_TYPE_TIMELY), 0);
}

// Tests two functions against one loaded configuration with the RAFT peer P (id 1) and the learner
// Q (id 2): the first judges a new peer before it is added, the second looks up an existing one.
TEST_F(ArchValidTest, ConsensusChecks)
{
    load(std::string(raft_globals()) + archive("L", "a") + consensus("P", "RAFT", 1) +
         consensus("Q", "LEARNER", 2));
    EventLogCapture log;
    // A named string, because the table below keeps a pointer into it for the whole loop.
    const std::string too_long(129, 'd');
    // The first row is acceptable, and the others spoil it in one respect: a name too long, this
    // instance itself, its own address or id 30, or something P or Q already has. Section p
    // collides with P and PEER2 with peer2, so these comparisons ignore case.
    struct {
        const char* name;
        const char* dest;
        const char* ip;
        uint16_t port;
        uint16_t id;
        int32_t rc;
    } rows[] = {
        {"ARCHIVE_peer9", "peer9", "10.0.0.9", 7000, 9, 0},
        {"ARCHIVE_x", too_long.c_str(), "10.0.0.9", 7000, 9, -951},
        {"ARCHIVE_self", "self1", "10.0.0.9", 7000, 9, -952},
        {"ARCHIVE_peer9", "peer9", "10.9.9.9", 7100, 9, -803},
        {"ARCHIVE_peer9", "peer9", "10.0.0.9", 7000, 30, -803},
        {"p", "peer9", "10.0.0.9", 7000, 9, -801},
        {"ARCHIVE_peer9", "PEER2", "10.0.0.9", 7000, 9, -806},
        {"ARCHIVE_peer9", "peer9", "10.0.0.1", 7000, 9, -803},
        {"ARCHIVE_peer9", "peer9", "10.0.0.9", 7000, 2, -803},
    };
    for (auto& r : rows)
        EXPECT_EQ(arch_cfg_validate_raft_info(r.name, r.dest, r.ip, r.port, r.id), r.rc)
            << r.name << " " << r.dest;

    // Type 0 accepts either consensus type. With a type given, a RAFT peer asked for as LEARNER
    // gives -3873 and a learner asked for as RAFT gives -3874.
    EXPECT_EQ(arch_cfg_check_raft_dest_validate("peer1", 0), 0);
    EXPECT_EQ(arch_cfg_check_raft_dest_validate("peer2", ARCH_TYPE_LEARNER), 0);
    EXPECT_EQ(arch_cfg_check_raft_dest_validate("peer1", ARCH_TYPE_LEARNER), -3873);
    EXPECT_EQ(arch_cfg_check_raft_dest_validate("peer2", ARCH_TYPE_RAFT), -3874);
    // This instance is in no section but is still recognised. It counts as RAFT, since the
    // settings above do not make it a learner, so asking for LEARNER is refused.
    EXPECT_EQ(arch_cfg_check_raft_dest_validate("SELF1", ARCH_TYPE_RAFT), 0);
    EXPECT_EQ(arch_cfg_check_raft_dest_validate("SELF1", ARCH_TYPE_LEARNER), -3874);
    EXPECT_EQ(arch_cfg_check_raft_dest_validate("nobody", 0), -953);
    // The directory of the LOCAL destination L is found in the list but is neither RAFT nor
    // LEARNER, hence a code different from the -953 of a name that is not found.
    EXPECT_EQ(arch_cfg_check_raft_dest_validate((arch_dir_ + "/a").c_str(), 0), -3875);
    EXPECT_EQ(arch_cfg_check_raft_dest_validate(std::string(129, 'q').c_str(), 0), -3872);
    bool logged = false;
    for (const std::string& line : log.lines())
        logged =
            logged ||
            line.find("arch_cfg_check_raft_dest_validate, arch[Q]'s type[LEARNER] mismatch, code:-3874!") !=
                std::string::npos;
    EXPECT_TRUE(logged);
}

// The same SYNC destination passes with argument 1 and is refused with 2, so the argument alone
// decides.
TEST_F(ArchValidTest, StandbyCheck)
{
    load(archive("L", "a") + typed("S", "SYNC", "i1"));
    EXPECT_EQ(arch_cfg_sys_check_low(1), 0);
    // Placed between the two calls, so that the exact comparison sees the output of the second one
    // only.
    ConsoleCapture console;
    EXPECT_EQ(arch_cfg_sys_check_low(2), -807);
    EXPECT_EQ(console.text(), "Can not configure sync arch on SYNC or ASYNC standby database\n");
}

// Checks proposed changes against four loaded destinations. Nothing is applied, so the rows do not
// build on each other, except that local_share stays 1 once it is set near the end.
TEST_F(ArchValidTest, ChangesOfADestination)
{
    load(archive("L", "a") + typed("R", "REALTIME", "i1") + typed("T", "ASYNC", "i2/i3") +
         "ARCH_TIMER_NAME = t\n" + remote("M", "ins5", "in5"));
    // An ASSERT, because the pointers below walk along the list and would run into a null if a
    // section were missing.
    ASSERT_EQ(arch_cfg_sys.dest_count, 4);
    ini_set_value(INI_P_ARCH_INI, 0); // no mail configuration involved
    arch_cfg* local = arch_cfg_sys.head;
    arch_cfg* realtime = local->next;
    arch_cfg* async = realtime->next;
    arch_cfg* rem = async->next;
    exec_env env{};
    // Parses the clause as the SQL text of a change and validates the result against the old
    // destination. A clause without TYPE leaves the type at 0, which is then filled from the old
    // destination, so FILE_SIZE=128 on the LOCAL one is judged as LOCAL.
    auto change = [&](const char* clause, const arch_cfg* old, uint16_t type_if_any = 0) {
        arch_cfg neu;
        char dest[ARCH_CLAUSE_DEST_MAX + 1] = "";
        uint16_t flags = 0;
        uint32_t vote = 0;
        // The parser takes a writable buffer, so the literal is copied first.
        std::string text = clause;
        EXPECT_EQ(arch_cfg_parse_sql(text.data(), &neu, dest, &flags, &vote), 0) << clause;
        if (neu.type == 0)
            neu.type = type_if_any != 0 ? type_if_any : old->type;
        return arch_cfg_validate_for_modify(&env, &neu, old, flags, dest);
    };
    EXPECT_EQ(change("FILE_SIZE=128", local), 0);
    EXPECT_EQ(change("FILE_SIZE=32", local), -950);
    EXPECT_EQ(change("SPACE_LIMIT=100", local), -956);
    EXPECT_EQ(change("ARCH_FAILOVER=1", local), -802) << "failover on LOCAL";
    EXPECT_EQ(change("ARCH_FAILOVER=1,WAIT_APPLY=1", realtime), -982);
    EXPECT_EQ(change("TYPE=LOCAL", async), -963) << "a multi-instance destination keeps its type";
    // The REALTIME destination R stands in the way here. On the next line R itself changes, and a
    // destination is not held against its own new type.
    EXPECT_EQ(change("TYPE=TIMELY", async), -846) << "a REALTIME destination exists";
    EXPECT_EQ(change("TYPE=TIMELY", realtime), 0) << "the only REALTIME destination becomes TIMELY";
    EXPECT_EQ(change("TYPE=RAFT", realtime), -807);
    EXPECT_EQ(change("ARCH_TIMER_NAME=nosuch", async), -823);
    EXPECT_EQ(change("TYPE=ASYNC", rem), -955) << "a REMOTE destination has no timer to keep";
    EXPECT_EQ(change("FILE_SIZE=256", rem), 0) << "the old incoming path is kept";
    // Set directly in the process record, without a new read. With the share on, moving the
    // incoming path is refused with -972.
    arch_cfg_sys.local_share = 1;
    EXPECT_EQ(change("INCOMING_PATH=/elsewhere", rem), -972);
    EXPECT_EQ(change("TYPE=SUBSCRIBE,DEST=u/p@localhost", local), -823) << "no such timer";
}

} // namespace

} // namespace rvi_t_arch_cfg_valid_test
