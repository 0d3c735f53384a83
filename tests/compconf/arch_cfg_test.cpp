// The archive configuration reader: the record's defaults, the edges of zvarch.ini as one
// table, the default file, reading into a caller's record and the lock after a refusal.
#include "arch_cfg_test_host.h"

#include "compconf/arch_cfg.h"
#include "params/ini_other.h"
#include "params/ini_table.h"
#include "params/ini_value.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <string>

namespace rvi_t_arch_cfg_test { // own names: the test programs are unity builds

namespace {

using paramstest::ConsoleCapture;

// Fixture of the reading tests. They fill the process-wide record arch_cfg_sys, through read() or
// direct calls, and then look into that record. The inherited TearDown destroys it after a test,
// but a test that reads several texts has to call arch_cfg_sys_destroy between them itself.
class ArchReadTest : public archtest::ArchTest {
  protected:
    // Head of the process record's list, which is the first section of the text just read. A
    // refused read leaves it null, so checks that follow it belong to accepted texts. Being
    // static, it can be called from the table's lambdas that capture nothing.
    static const arch_cfg* first() { return arch_cfg_sys.head; }
};

// Joins n different instance names with slashes: names_list(3) gives ins0/ins1/ins2. The names
// must differ, since a repeated instance is refused with -806, and the cases built on this are
// about the number of names (-961).
std::string names_list(int n)
{
    std::string s;
    for (int i = 0; i < n; i++)
        s += (i > 0 ? "/" : "") + std::string("ins") + std::to_string(i);
    return s;
}

// Covers the two initialisers apart: arch_cfg_sys_init_env for the process record, and arch_init
// for a single destination that is in no list.
TEST_F(ArchReadTest, DefaultsOfTheRecordAndADestination)
{
    // Several settings start at an all-ones value instead of 0, which keeps a configured 0 apart
    // from a key that was not given: ReadingEdges reads ARCH_LOCAL_SHARE = 0 and finds 0, not 255.
    // The heartbeat interval is different and starts at 0.
    arch_cfg_sys_init_env();
    EXPECT_EQ(arch_cfg_sys.wait_apply, 255u);
    EXPECT_EQ(arch_cfg_sys.xmal_hb_interval, 0xFFFFFFFFu);
    // The cast compares the bit pattern, so a signed field holding -1 matches 0xFFFFFFFF without a
    // comparison of mixed signedness.
    EXPECT_EQ(static_cast<uint32_t>(arch_cfg_sys.raft_vote_interval), 0xFFFFFFFFu);
    EXPECT_EQ(arch_cfg_sys.raft_self_id, 0xFFFFu);
    EXPECT_EQ(arch_cfg_sys.reserve_time, 0xFFFFFFFFu);
    EXPECT_EQ(arch_cfg_sys.local_share, 255u);
    EXPECT_EQ(arch_cfg_sys.local_share_check, 255u);
    EXPECT_EQ(arch_cfg_sys.asm_mirror, 0xFF);
    EXPECT_EQ(arch_cfg_sys.asm_striping, 0xFFFF);
    EXPECT_EQ(arch_cfg_sys.raft_hb_interval, 0u);
    arch_cfg a;
    // With 200 characters given, the stored name must be both cut and terminated, or the strlen
    // below would run on past the field. The temporary string lives until the end of this
    // statement, so the pointer stays valid for the call.
    arch_init(&a, std::string(200, 'n').c_str());
    EXPECT_EQ(strlen(a.name), 128u) << "the name is cut to its field";
    EXPECT_EQ(a.inst_count, 1);
    EXPECT_EQ(a.file_size, 1024u);
    EXPECT_EQ(a.hang_flag, 1);
    EXPECT_EQ(a.status, 1);
    EXPECT_EQ(a.dest_id, 0xFFFF);
    EXPECT_EQ(a.recover_time, 1u);
    // 255 stands here until validation settles it by type; in the validation tests a TIMELY
    // destination ends with 1 and a REALTIME one with 0.
    EXPECT_EQ(a.wait_apply, 255u);
    EXPECT_EQ(a.failover, 255u);
    EXPECT_EQ(a.space_limit, 0u);
}

// Names are compared whole and without regard to case. MARCH and REALTIME share type 2, so going
// back from the number gives REALTIME for both. An unknown or empty name gives 0, and numbers
// outside 1 to 9 give the text NONE instead of a null pointer.
TEST_F(ArchReadTest, TypeNames)
{
    struct {
        const char* name;
        uint16_t type;
    } rows[] = {{"local", 1},  {"MARCH", 2}, {"realtime", 2}, {"Sync", 3},      {"ASYNC", 4},  {"timely", 5},
                {"REMOTE", 6}, {"raft", 7},  {"LEARNER", 8},  {"subscribe", 9}, {"LOCALX", 0}, {"", 0}};
    for (auto& r : rows)
        EXPECT_EQ(arch_cfg_get_arch_type_by_name(r.name), r.type) << r.name;
    EXPECT_STREQ(arch_cfg_get_arch_name_by_type(2), "REALTIME");
    EXPECT_STREQ(arch_cfg_get_arch_name_by_type(9), "SUBSCRIBE");
    EXPECT_STREQ(arch_cfg_get_arch_name_by_type(0), "NONE");
    EXPECT_STREQ(arch_cfg_get_arch_name_by_type(10), "NONE");
    // This table is indexed by the type number and has null entries, such as the one for RAFT (7),
    // so an entry has to be tested before it is used as a string.
    EXPECT_STREQ(arch_cfg_name_pre[5], "ARCH_TIMELY");
    EXPECT_EQ(arch_cfg_name_pre[7], nullptr);
}

// Writes the text of a row to zvarch.ini, reads it without validation and compares the code, the
// console text and, for accepted texts, the record. Settings that are wrong only in combination
// are therefore accepted here; the validation tests cover those.
TEST_F(ArchReadTest, ReadingEdges)
{
    // Used from both sides: a key appended to this text falls into section L1, while a key put in
    // front of it comes before the first section. The trailing slash is deliberate input for the
    // case about the lost separator.
    const std::string local = "[L1]\nARCH_TYPE = LOCAL\nARCH_DEST = " + dir_ + "/arch/\n";
    struct Case {
        const char* why;
        std::string text;
        int32_t rc;
        const char* message; // part of what the console shows, or null
        // Runs only for rows that expect success. A null here makes an empty function, which the
        // loop tests before the call; std::function is needed because some lambdas capture the
        // fixture and others nothing.
        std::function<void()> check;
    };
    // Numbers follow the C prefixes: 0x100 is read as 256 and 0200 as 128. The value 4294968320 is
    // 2^32 + 1024, so a reader that kept only 32 bits would see 1024 and miss the overflow. The
    // limits are tested on both sides where that matters: 16 names pass and 17 give -961.
    const Case cases[] = {
        {"empty file", "", 0, nullptr, [] { EXPECT_EQ(arch_cfg_sys.dest_count, 0); }},
        {"MARCH reads as REALTIME", "[R]\nARCH_TYPE = MARCH\nARCH_DEST = ins2\n", 0, nullptr,
         [] {
             // The alias is resolved while reading, so later code sees just the REALTIME type. A
             // single instance name is stored in upper case in dest_text and counts as one
             // instance.
             EXPECT_EQ(first()->type, ARCH_TYPE_REALTIME);
             EXPECT_STREQ(first()->dest_text, "INS2");
             EXPECT_EQ(first()->inst_count, 1);
         }},
        {"global key before the first section", "ARCH_WAIT_APPLY = 1\nRAFT_HB_INTERVAL = 10\n" + local, 0,
         nullptr,
         [] {
             EXPECT_EQ(arch_cfg_sys.wait_apply, 1u);
             EXPECT_EQ(arch_cfg_sys.raft_hb_interval, 10u);
         }},
        {"destination key before the first section", "ARCH_FILE_SIZE = 128\n" + local, -104,
         "Invalid [arch_name] or the file contains unrecognized characters!\n", nullptr},
        {"ARCH_DEST before ARCH_TYPE", "[R]\nARCH_DEST = ins2\nARCH_TYPE = REALTIME\n", -802,
         "ARCH_DEST ins2 can not config before ARCH_TYPE\n", nullptr},
        {"a login text before ARCH_TYPE", "[S]\nARCH_DEST = u/secretpw@localhost\n", -802,
         "ARCH_DEST (hidden) can not config before ARCH_TYPE\n", nullptr},
        {"unknown type", "[R]\nARCH_TYPE = FAST\n", -802, nullptr, nullptr},
        {"a key of another file", "[R]\nARCH_TYPE = LOCAL\nMAL_PORT = 5\n", -802, nullptr, nullptr},
        {"three names in REALTIME", "[R]\nARCH_TYPE = REALTIME\nARCH_DEST = a/b/c\n", 0, nullptr,
         [] {
             // A list is stored differently from a single name: the upper-cased parts go to
             // inst_names and dest_text stays empty. Code that wants the target of a destination
             // cannot rely on dest_text alone.
             EXPECT_EQ(first()->inst_count, 3);
             EXPECT_STREQ(first()->inst_names[0], "A");
             EXPECT_STREQ(first()->inst_names[1], "B");
             EXPECT_STREQ(first()->inst_names[2], "C");
             EXPECT_STREQ(first()->dest_text, "");
         }},
        {"three names in SYNC", "[S]\nARCH_TYPE = SYNC\nARCH_DEST = a/b/c\n", -961, nullptr, nullptr},
        {"sixteen names", "[R]\nARCH_TYPE = TIMELY\nARCH_DEST = " + names_list(16) + "\n", 0, nullptr,
         [] { EXPECT_EQ(first()->inst_count, 16); }},
        {"seventeen names", "[R]\nARCH_TYPE = TIMELY\nARCH_DEST = " + names_list(17) + "\n", -961, nullptr,
         nullptr},
        {"instance name of 17 characters",
         "[R]\nARCH_TYPE = ASYNC\nARCH_DEST = " + std::string(17, 'i') + "\n", -808,
         "ARCH_DEST name iiiiiiiiiiiiiiiii too long(max 16)\n", nullptr},
        {"same instance twice in one list", "[R]\nARCH_TYPE = REALTIME\nARCH_DEST = a/A\n", -806, nullptr,
         nullptr},
        {"instance used by an earlier destination",
         "[R]\nARCH_TYPE = REALTIME\nARCH_DEST = a\n[T]\nARCH_TYPE = ASYNC\nARCH_DEST = b/A\n", -806, nullptr,
         nullptr},
        {"space limit 0 taken without a range check", local + "ARCH_SPACE_LIMIT = 0\n", 0, nullptr,
         [] { EXPECT_EQ(first()->space_limit, 0u); }},
        {"space limit 512 below the bounds", local + "ARCH_SPACE_LIMIT = 512\n", -803,
         "arch_cfg ARCH_SPACE_LIMIT value 512 is invalid\n", nullptr},
        {"hexadecimal file size", local + "ARCH_FILE_SIZE = 0x100\n", 0, nullptr,
         [] { EXPECT_EQ(first()->file_size, 256u); }},
        {"octal file size", local + "ARCH_FILE_SIZE = 0200\n", 0, nullptr,
         [] { EXPECT_EQ(first()->file_size, 128u); }},
        {"not a number", local + "ARCH_FILE_SIZE = 12k\n", -803, nullptr, nullptr},
        {"beyond 32 bits", local + "ARCH_SPACE_LIMIT = 4294968320\n", -803, "is invalid", nullptr},
        {"129 characters in REALTIME",
         "[R]\nARCH_TYPE = REALTIME\nARCH_TIMER_NAME = " + std::string(129, 't') + "\n", -803, nullptr,
         nullptr},
        {"129 characters in LOCAL",
         "[L]\nARCH_TYPE = LOCAL\nARCH_DEST = " + dir_ + "/" + std::string(129, 'd') + "\n", 0, nullptr,
         [this] { EXPECT_EQ(std::string(first()->dest_text), dir_ + "/" + std::string(129, 'd')); }},
        {"striping 16 refused", local + "ARCH_ASM_STRIPING = 16\n", -803,
         "ARCH_ASM_STRIPING value is invalid(must be 0/8/16/32/64/128/256\n", nullptr},
        {"striping 64 and mirror 2", "ARCH_ASM_STRIPING = 64\nARCH_ASM_MIRROR = 2\n", 0, nullptr,
         [] {
             // Both start at 0, a value the row does not expect, so the comparisons below prove
             // that the getter wrote through its pointers.
             uint8_t m = 0;
             uint16_t s = 0;
             // The striping comes back twice, as the return value and through the second pointer.
             EXPECT_EQ(arch_cfg_get_asm_mirror_striping(&m, &s), 64);
             EXPECT_EQ(m, 2);
             EXPECT_EQ(s, 64);
         }},
        {"section names differing in case", local + "[l1]\nARCH_TYPE = LOCAL\n", -801, nullptr, nullptr},
        {"STANDBY_ARCHIVE in a name", "[MY_STANDBY_ARCHIVE]\nARCH_TYPE = LOCAL\n", -803, nullptr, nullptr},
        {"destination is this instance", "[R]\nARCH_TYPE = REALTIME\nARCH_DEST = self1\n", -952,
         "archive_dest can not be self instance!\n", nullptr},
        {"local share 0 is kept", "ARCH_LOCAL_SHARE = 0\nARCH_LOCAL_SHARE_CHECK = 1\n", 0, nullptr,
         [] {
             // A configured 0 must survive as 0 and not be taken for the unset value 255.
             EXPECT_EQ(arch_cfg_sys.local_share, 0u);
             EXPECT_EQ(arch_cfg_sys.local_share_check, 1u);
         }},
        {"timer before the type", "[A]\nARCH_TIMER_NAME = t1\n", -802,
         "ARCH_TIMER_NAME t1 can not config before ARCH_TYPE\n", nullptr},
        {"send delay above 1440", "[A]\nARCH_TYPE = ASYNC\nARCH_SEND_DELAY = 1441\n", -803, nullptr, nullptr},
        {"XMAL_IP of 65 characters", "XMAL_IP = " + std::string(65, '1') + "\n", -803,
         "XMAL_IP value is too long, must be smaller than 64!\n", nullptr},
        {"vote interval 0 taken without a range check", "RAFT_VOTE_INTERVAL = 0\n", 0, nullptr,
         [] { EXPECT_EQ(arch_cfg_sys.raft_vote_interval, 0); }},
        {"vote interval 5 refused", "RAFT_VOTE_INTERVAL = 5\n", -803, nullptr, nullptr},
        {"RAFT types are counted",
         "[P1]\nARCH_TYPE = RAFT\nARCH_DEST = p1\n[P2]\nARCH_TYPE = RAFT\nARCH_DEST = p2\nRAFT_LEARNER = 1\n",
         0, nullptr,
         [] {
             // RAFT_LEARNER stands after the P2 section header in this text and still describes
             // this instance, not P2, which remains counted as a RAFT destination.
             EXPECT_EQ(arch_cfg_get_raft_cnt(), 2);
             EXPECT_EQ(arch_cfg_check_self_is_learner(), 1);
             EXPECT_STREQ(arch_cfg_sys.tail->dest_text, "P2");
         }},
        {"REMOTE path and instance",
         "[M]\nARCH_TYPE = REMOTE\nARCH_INCOMING_PATH = " + dir_ + "/in/\nARCH_DEST = ins2\n", 0, nullptr,
         [this] {
             // For REMOTE the two texts change places: dest_text takes the incoming path, without
             // its last slash, and the instance from ARCH_DEST goes in upper case to
             // timer_or_inst_name. What dest_text means thus depends on the type.
             EXPECT_EQ(std::string(first()->dest_text), dir_ + "/in");
             EXPECT_STREQ(first()->timer_or_inst_name, "INS2");
         }},
        {"local directory loses its separator", local, 0, nullptr,
         [this] { EXPECT_EQ(std::string(first()->dest_text), dir_ + "/arch"); }},
        {"subscriber to localhost", "[S]\nARCH_TYPE = SUBSCRIBE\nARCH_DEST =  u/p@localhost  \n", 0, nullptr,
         [] { EXPECT_STREQ(first()->dest_text, "u/p@localhost"); }},
        {"subscriber port of one digit", "[S]\nARCH_TYPE = SUBSCRIBE\nARCH_DEST = u/secretpw@h1:5\n", -838,
         nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // A fresh capture per row keeps the message of an earlier row from satisfying the search
        // in this one.
        ConsoleCapture console;
        EXPECT_EQ(read(c.text), c.rc);
        std::string out = console.text();
        if (c.message != nullptr)
            EXPECT_NE(out.find(c.message), std::string::npos) << out;
        // Checked for all rows, though it bites in two: the login text refused before its type,
        // which is shown as (hidden), and the subscriber with the bad port.
        EXPECT_EQ(out.find("secretpw"), std::string::npos) << "a subscriber password is never printed";
        if (c.rc < 0)
            EXPECT_EQ(arch_cfg_sys.head, nullptr) << "a failed read leaves no destination";
        else if (c.check)
            c.check();
        // Drops this row's destinations before the next read. Many rows reuse the section names L1
        // and R, and a name that is already in the list is refused with -801.
        arch_cfg_sys_destroy();
    }
}

// Follows arch_cfg_sys_init through three situations: archiving switched off, a null path that
// selects the default file, and a default file that cannot be made.
TEST_F(ArchReadTest, OffSwitchAndTheDefaultFile)
{
    ini_set_value(INI_P_ARCH_INI, 0);
    // This text could not be read without an error, so the 0 below shows that the switch is looked
    // at before the content.
    write("zvarch.ini", "[X]\nbroken\nARCH_TYPE = NOPE\n");
    exec_env env{};
    EXPECT_EQ(arch_cfg_sys_init(&env, (dir_ + "/zvarch.ini").c_str(), 0, 0), 0) << "ARCH_INI 0 reads nothing";
    EXPECT_EQ(arch_cfg_sys.dest_count, 0);

    ini_set_value(INI_P_ARCH_INI, 1);
    std::string sub = dir_ + "/conf";
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    // With a null path the reader looks for zvarch.ini in this directory, which was made a moment
    // ago and is empty.
    ini_set_str_value(INI_P_CONFIG_PATH, sub.c_str());
    EXPECT_EQ(arch_cfg_sys_init(&env, nullptr, 0, 0), 0);
    struct stat st;
    ASSERT_EQ(stat((sub + "/zvarch.ini").c_str(), &st), 0) << "the missing default file is created";
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(arch_cfg_sys.wait_apply, 0u) << "validation of an empty configuration settles wait_apply";

    // The parent directory is missing too, so creating the file fails whatever rights the user
    // has.
    ini_set_str_value(INI_P_CONFIG_PATH, (dir_ + "/missing/dir").c_str());
    EXPECT_EQ(arch_cfg_sys_init(&env, nullptr, 0, 0), -140) << "a default file that cannot be created";
}

// Calls arch_cfg_sys_init, which validates, instead of the fixture's read(), which does not. The
// sections parse, so the refusal comes after the destination is already in the list and has to be
// taken out again.
TEST_F(ArchReadTest, ValidationFailureFreesEverything)
{
    std::string path = write("zvarch.ini", "[A]\nARCH_TYPE = ASYNC\nARCH_DEST = ins2\nARCH_TIMER_NAME = t\n");
    exec_env env{};
    ConsoleCapture console;
    EXPECT_EQ(arch_cfg_sys_init(&env, path.c_str(), 0, 0), -811) << "ASYNC needs a LOCAL destination";
    EXPECT_NE(console.text().find("Validate zvarch.ini error, code=-811\n"), std::string::npos);
    EXPECT_EQ(arch_cfg_sys.head, nullptr);
}

TEST_F(ArchReadTest, ReadingIntoACallersRecord)
{
    arch_cfg_sys_init_env();
    // Zeroing gives the record an empty list, but also a wait_apply of 0; the next line puts in
    // the default 255 by hand, so that the change to 1 can be seen.
    arch_cfg_sys_t rec{};
    rec.wait_apply = 255;
    std::string path =
        write("other.ini",
              "ARCH_WAIT_APPLY = 1\nRAFT_SELF_ID = 3\n[L]\nARCH_TYPE = LOCAL\nARCH_DEST = " + dir_ + "\n");
    exec_env env{};
    ASSERT_EQ(ini_read_other_info_for_posix_low(&env, path.c_str(), INI_OTHER_ARCH, &rec), 0);
    EXPECT_EQ(rec.dest_count, 1);
    EXPECT_EQ(rec.wait_apply, 1u);
    EXPECT_EQ(arch_cfg_sys.wait_apply, 255u) << "the filled record takes the record keys";
    EXPECT_EQ(arch_cfg_sys.raft_self_id, 3u) << "the consensus keys always land in the process record";
    EXPECT_EQ(arch_cfg_sys.dest_count, 0);
    // The caller owns the destinations of its own record, since the TearDown destroys the process
    // record only. One free is enough because the text has one section; a longer list would need a
    // walk over its nodes.
    free(rec.head);
}

// Sends one destination through several refusals and then tests the mutex, because an early return
// that kept the lock would block later callers.
TEST_F(ArchReadTest, RefusedKeyLeavesTheLockFree)
{
    arch_cfg_sys_init_env();
    arch_cfg* a = nullptr;
    ASSERT_EQ(arch_cfg_create(nullptr, "L", &a), 0);
    exec_env env{};
    EXPECT_EQ(arch_cfg_add_value(&env, nullptr, a, "ARCH_ASM_STRIPING", "16"), -803);
    EXPECT_EQ(arch_cfg_add_value(&env, nullptr, a, "ARCH_FILE_SIZE", "9999"), -803);
    EXPECT_EQ(arch_cfg_add_value(&env, nullptr, a, "NO_SUCH_KEY", "1"), -802);
    // The type has to be set first. Before it, a timer name is refused with -802, and the check
    // for an empty name would not be reached.
    ASSERT_EQ(arch_cfg_add_value(&env, nullptr, a, "ARCH_TYPE", "ASYNC"), 0);
    EXPECT_EQ(arch_cfg_add_value(&env, nullptr, a, "ARCH_TIMER_NAME", ""), -823) << "an ASYNC timer is named";
    // An ASSERT and not an EXPECT: the exit on the next line may only run when the lock was really
    // taken here.
    ASSERT_NE(os_mutex2_try_enter(&arch_cfg_sys.mutex), 0) << "every exit released the archive lock";
    os_mutex2_exit(&arch_cfg_sys.mutex);
    arch_cfg_sys_destroy_one_ep(0);
    EXPECT_EQ(arch_cfg_sys.dest_count, 0) << "the destination of host number 0 is removed";
}

// The function cuts the next name out of a slash-separated list and moves the caller's cursor. For
// ab/c it yields ab, then c, and sets the cursor to null after the last name, which is the end
// mark for a loop.
TEST_F(ArchReadTest, NextInstanceCursor)
{
    const char* cursor = "ab/c";
    char buf[ARCH_NAME_MAX + 1];
    ASSERT_EQ(arch_cfg_calc_next_inst_dest(&cursor, buf), 0);
    EXPECT_STREQ(buf, "ab");
    ASSERT_EQ(arch_cfg_calc_next_inst_dest(&cursor, buf), 0);
    EXPECT_STREQ(buf, "c");
    EXPECT_EQ(cursor, nullptr);
    // A part of 129 characters is refused with -951 and not cut. The string is a named variable
    // because the cursor points into it.
    std::string longer = std::string(129, 'x') + "/y";
    cursor = longer.c_str();
    EXPECT_EQ(arch_cfg_calc_next_inst_dest(&cursor, buf), -951);
}

} // namespace

namespace {

// The default of a parameter can depend on the archive record, so the destinations must be read
// before the defaults are set. After the destroy the defaults are set once more, and the buffer is
// back at 1024 instead of 128.
TEST_F(ArchReadTest, ParameterDefaultsSeeTheRaftCount)
{
    ASSERT_EQ(read("[P]\nARCH_TYPE = RAFT\nARCH_DEST = peer1\n"), 0);
    ini_set_default_value_low(&default_ini_info, 0);
    EXPECT_EQ(ini_get_value_ex(INI_P_REDOS_BUF_SIZE, 3), 128)
        << "a RAFT destination shrinks the standby buffer";
    arch_cfg_sys_destroy();
    ini_set_default_value_low(&default_ini_info, 0);
    EXPECT_EQ(ini_get_value_ex(INI_P_REDOS_BUF_SIZE, 3), 1024);
}

} // namespace

} // namespace rvi_t_arch_cfg_test
