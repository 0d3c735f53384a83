// Writing zvarch.ini (byte-exact against typed texts, and read back through validation),
// the run-time additions and drops, the consensus changes and the change flags.
#include "arch_cfg_test_host.h"

#include "compconf/timer_cfg.h"
#include "params/cfg_text_file.h"
#include "params/ini_mail.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace rvi_t_arch_cfg_write_test { // own names: the test programs are unity builds

namespace {

using paramstest::ConsoleCapture;

// The writer puts this text ahead of everything else, so the exact comparisons below start from
// it; with nothing configured it is the whole text, its closing blank line included.
const char kBanner[] = "#Zorvan Database Archive Configuration file\n#this is comments\n\n";

// Points the configuration path at the test's own directory and makes a fresh archive directory
// for each test. The configuration itself is the global arch_cfg_sys, so a test that loads twice
// calls arch_cfg_sys_destroy() in between.
class ArchWriteTest : public archtest::ArchTest {
  protected:
    void SetUp() override
    {
        ArchTest::SetUp();
        arch_dir_ = archtest::make_arch_dir("archw");
        // The writer, and a read given no path, find zvarch.ini through this setting. It must name
        // dir_ before a test writes, because file_text() looks there.
        ini_set_str_value(INI_P_CONFIG_PATH, dir_.c_str());
    }
    void TearDown() override
    {
        archtest::remove_arch_dir(arch_dir_);
        // Runs after every test, also those that never call mail_sites().
        mal_cfg_sys_destroy();
        ArchTest::TearDown();
    }
    // Renders the configuration in memory without touching the file. The buffer has the full
    // ARCH_TEXT_MAX size the writers assume, and the returned string ends at the first terminator.
    static std::string text_now()
    {
        std::vector<char> buf(ARCH_TEXT_MAX);
        arch_cfg_sys_write_to_rec(buf.data());
        return buf.data();
    }
    // Reads from dir_ directly and not through the configuration path, so a test can redirect the
    // writer and still look at the old file.
    std::string file_text() const { return elogtest::read_file(dir_ + "/zvarch.ini"); }
    // Gives one complete LOCAL section that ends in a line end, so a caller can append further
    // keys to the same section or start a new header behind it.
    std::string archive(const char* name, const std::string& sub) const
    {
        return std::string("[") + name + "]\nARCH_TYPE = LOCAL\nARCH_DEST = " + arch_dir_ + "/" + sub +
               "\nARCH_FILE_SIZE = 64\n";
    }
    // Puts the text where the writer will later replace it and loads it with both closing
    // arguments at 1, which turns validation on. Gives back the reader's code.
    int32_t read_checked(const std::string& text)
    {
        std::string path = write("zvarch.ini", text);
        exec_env env{};
        return arch_cfg_sys_init_with_check(&env, path.c_str(), 0, 1, 1);
    }
    std::string arch_dir_;
};

// Pins the layout byte for byte: a tab, the key padded to 20 characters, " = ", the value and
// eight blanks. A change of any blank in the writer shows up here.
TEST_F(ArchWriteTest, TextsTypedByHand)
{
    arch_cfg_sys_init_env();
    EXPECT_EQ(text_now(), kBanner) << "nothing set, nothing configured";

    // The instance names are typed in lower case and come out as INS1/INS2: the reader folds them,
    // the writer does not restore the typed form.
    load("[R]\nARCH_TYPE = REALTIME\nARCH_DEST = ins1/ins2\n");
    arch_cfg_sys.head->failover = 0; // what validation gives it
    EXPECT_EQ(text_now(), std::string(kBanner) + "[R]\n"
                                                 "\tARCH_TYPE            = REALTIME        \n"
                                                 "\tARCH_DEST            = INS1/INS2        \n"
                                                 "\n"
                                                 "\tARCH_FAILOVER        = 0        \n"
                                                 "\n");
    // Without this the REALTIME section would still be in the list when the next text is loaded.
    arch_cfg_sys_destroy();

    // Values left out here are written with their defaults: recover time 1, file size 1024, flush
    // buffer 0, hang flag 1. The LOCAL directory keeps its case, unlike the instance name INS3.
    load("ARCH_WAIT_APPLY = 1\nRAFT_VOTE_INTERVAL = 0\nXMAL_IP = 10.0.0.1\n"
         "[S]\nARCH_TYPE = SYNC\nARCH_DEST = ins3\nARCH_STANDBY_APPLY = 1\n"
         "[L]\nARCH_TYPE = LOCAL\nARCH_DEST = /arch/l\nARCH_SPACE_LIMIT = 2048\n");
    EXPECT_EQ(text_now(), std::string(kBanner) + "\tARCH_WAIT_APPLY      = 1        \n"
                                                 "\n"
                                                 "\tXMAL_IP              = 10.0.0.1        \n"
                                                 "\n"
                                                 "[S]\n"
                                                 "\tARCH_TYPE            = SYNC        \n"
                                                 "\tARCH_DEST            = INS3        \n"
                                                 "\tARCH_RECOVER_TIME    = 1        \n"
                                                 "\n"
                                                 "\tARCH_STANDBY_APPLY   = 1        \n"
                                                 "[L]\n"
                                                 "\tARCH_TYPE            = LOCAL        \n"
                                                 "\tARCH_DEST            = /arch/l        \n"
                                                 "\tARCH_FILE_SIZE       = 1024        \n"
                                                 "\tARCH_SPACE_LIMIT     = 2048        \n"
                                                 "\tARCH_FLUSH_BUF_SIZE  = 0        \n"
                                                 "\tARCH_HANG_FLAG       = 1        \n"
                                                 "\n")
        << "a vote interval of 0 is not written; the SYNC section runs into the next header";
}

// Each text is loaded with validation, copied, written, dropped from memory and loaded again; the
// second load must match the copy. Comparing records instead of texts leaves the writer free in
// its layout.
TEST_F(ArchWriteTest, EveryTypeReadsBackTheSame)
{
    // Validation looks up the instances i1 to i4 among the mail sites, so these must be there
    // before the first read.
    mail_sites();
    // Global keys have to stand before the first section header, otherwise they would belong to
    // that section; hence raft goes in front of local below.
    const std::string raft =
        "XMAL_IP = 10.9.9.9\nXMAL_PORT = 7100\nXMAL_HB_INTERVAL = 3\nRAFT_HB_INTERVAL = 10\n"
        "RAFT_VOTE_INTERVAL = 30\nRAFT_SELF_ID = 30\nRAFT_PKG_INTERVAL = 60\nSELF_CENTER_ID = 2\n";
    const std::string local = archive("L", "a");
    // One text per kind of destination, each beside a LOCAL one. In the first, the two keys after
    // local still belong to section [L], as no new header comes between.
    const std::string configs[] = {
        "ARCH_RESERVE_TIME = 5\nARCH_LOCAL_SHARE = 0\nARCH_LOCAL_SHARE_CHECK = 1\nARCH_ASM_MIRROR = 2\n"
        "ARCH_ASM_STRIPING = 32\n" +
            local + "ARCH_SPACE_LIMIT = 4096\nARCH_FLUSH_BUF_SIZE = 8\n",
        local + "[R]\nARCH_TYPE = REALTIME\nARCH_DEST = i1/i2\nARCH_FAILOVER = 1\nARCH_STANDBY_APPLY = 1\n",
        local + "[S]\nARCH_TYPE = SYNC\nARCH_DEST = i3\nARCH_RECOVER_TIME = 60\nARCH_RECV_PATH = /recv/s\n",
        local + "[A]\nARCH_TYPE = ASYNC\nARCH_DEST = i4\nARCH_TIMER_NAME = t1\nARCH_SEND_DELAY = 9\n",
        local + "[T]\nARCH_TYPE = TIMELY\nARCH_DEST = i2\nWAIT_APPLY = 0\n",
        local + "[M]\nARCH_TYPE = REMOTE\nARCH_DEST = i1\nARCH_INCOMING_PATH = " + arch_dir_ +
            "/in\nARCH_FILE_SIZE = 128\n",
        raft + local +
            "[P]\nARCH_TYPE = RAFT\nARCH_DEST = p1\nARCH_DEST_IP = 10.0.0.1\nARCH_DEST_PORT = 7000\n"
            "ARCH_DEST_ID = 1\nARCH_CENTER_ID = 3\nARCH_STANDBY_APPLY = 1\n",
        local + "[Q]\nARCH_TYPE = LEARNER\nARCH_DEST = q1\nARCH_DEST_IP = 10.0.0.2\nARCH_DEST_PORT = 7000\n"
                "ARCH_DEST_ID = 2\n",
        local + "[U]\nARCH_TYPE = SUBSCRIBE\nARCH_DEST = u/p@localhost\nARCH_TIMER_NAME = t2\n"
                "ARCH_SUBSCRIBE_MODE = 2\nARCH_THRESHOLD_PER_SECOND = 100\nARCH_SEND_DELAY = 7\n",
    };
    for (const std::string& text : configs) {
        SCOPED_TRACE(text);
        ConsoleCapture console;
        ASSERT_EQ(read_checked(text), 0) << console.text();
        // Records and globals are copied by value because arch_cfg_sys_destroy() ends the loaded
        // list. The next and head pointers inside the copies are stale after that and must not be
        // followed.
        std::vector<arch_cfg> before;
        for (const arch_cfg* a = arch_cfg_sys.head; a != nullptr; a = a->next)
            before.push_back(*a);
        arch_cfg_sys_t globals = arch_cfg_sys;
        // Replaces the typed file, so the second read sees only what the writer produced.
        ASSERT_EQ(arch_cfg_sys_write_to_file(), 0);
        arch_cfg_sys_destroy();
        exec_env env{};
        ASSERT_EQ(arch_cfg_sys_init_with_check(&env, nullptr, 0, 1, 1), 0) << file_text();
        size_t i = 0;
        // A record too many stops at the ASSERT_LT before it can index past the copies; a record
        // too few is caught by the count after the loop.
        for (const arch_cfg* a = arch_cfg_sys.head; a != nullptr; a = a->next, i++) {
            ASSERT_LT(i, before.size());
            const arch_cfg& b = before[i];
            // arch_cfg_cmp() answers 1 for equal records, not 0 as memcmp does. The fields below
            // are compared one by one as well, so that the test does not depend on which of them
            // it covers.
            EXPECT_EQ(arch_cfg_cmp(a, &b), 1) << a->name;
            // Compares the whole array, so unused name slots and the bytes behind each terminator
            // have to agree too.
            EXPECT_EQ(memcmp(a->inst_names, b.inst_names, sizeof a->inst_names), 0);
            EXPECT_EQ(a->wait_apply, b.wait_apply);
            EXPECT_EQ(a->failover, b.failover);
            EXPECT_EQ(a->recover_time, b.recover_time);
            EXPECT_STREQ(a->dest_ip, b.dest_ip);
            EXPECT_EQ(a->dest_port, b.dest_port);
            EXPECT_EQ(a->dest_id, b.dest_id);
            EXPECT_EQ(a->center_id, b.center_id);
            EXPECT_EQ(a->subscribe_mode, b.subscribe_mode);
            EXPECT_EQ(a->threshold_per_second, b.threshold_per_second);
            EXPECT_EQ(a->standby_apply, b.standby_apply);
            EXPECT_STREQ(a->recv_path, b.recv_path);
        }
        EXPECT_EQ(i, before.size());
        const arch_cfg_sys_t& g = arch_cfg_sys;
        EXPECT_EQ(g.wait_apply, globals.wait_apply);
        EXPECT_EQ(g.reserve_time, globals.reserve_time);
        EXPECT_EQ(g.local_share, globals.local_share);
        EXPECT_EQ(g.local_share_check, globals.local_share_check);
        EXPECT_EQ(g.asm_mirror, globals.asm_mirror);
        EXPECT_EQ(g.asm_striping, globals.asm_striping);
        EXPECT_STREQ(g.xmal_ip, globals.xmal_ip);
        EXPECT_EQ(g.xmal_port, globals.xmal_port);
        EXPECT_EQ(g.xmal_hb_interval, globals.xmal_hb_interval);
        EXPECT_EQ(g.raft_hb_interval, globals.raft_hb_interval);
        EXPECT_EQ(g.raft_vote_interval, globals.raft_vote_interval);
        EXPECT_EQ(g.raft_self_id, globals.raft_self_id);
        EXPECT_EQ(g.raft_pkg_interval, globals.raft_pkg_interval);
        EXPECT_EQ(g.self_center_id, globals.self_center_id);
        arch_cfg_sys_destroy();
    }
}

// The section writers append to the caller's text up to its last byte: a text one short of
// full takes one more character, a full one none, and both stay terminated.
TEST_F(ArchWriteTest, AppendingStopsAtTheEndOfTheText)
{
    load(archive("L", "a"));
    std::vector<char> line(1024);
    // held is the length of the text before the call, after the length expected behind it. For the
    // empty row after is not looked at, since the whole section fits.
    struct Row {
        size_t held;
        size_t after;
        const char* why;
    } rows[] = {
        {ARCH_TEXT_MAX - 2, ARCH_TEXT_MAX - 1, "one character of room"},
        {ARCH_TEXT_MAX - 1, ARCH_TEXT_MAX - 1, "full"},
        {0, 0, "empty: the whole section"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        // One byte more than the writer may use: the 'Z' at index ARCH_TEXT_MAX is a guard that a
        // write past the limit would overwrite.
        std::vector<char> text(ARCH_TEXT_MAX + 1, 'Z');
        memset(text.data(), 'x', r.held);
        text[r.held] = '\0';
        arch_cfg_write_local_ini(text.data(), line.data(), arch_cfg_sys.head);
        if (r.held == 0) {
            // A search from position 0 backwards can match only at the very start, so this asks
            // whether the text begins with the header.
            EXPECT_EQ(std::string(text.data()).rfind("[L]\n", 0), 0u);
            continue;
        }
        // With ARCH_TEXT_MAX - 2 held, the '[' of the header lands at that index and the
        // terminator at ARCH_TEXT_MAX - 1, the last byte allowed. With one more held there is room
        // for the terminator alone, and nothing is added.
        EXPECT_EQ(strlen(text.data()), r.after);
        EXPECT_EQ(text[ARCH_TEXT_MAX], 'Z') << "nothing past the text";
        if (r.after > r.held)
            EXPECT_EQ(text[r.held], '[');
    }
}

// A generated name carries the highest number in use for its prefix plus one; gaps are not filled.
TEST_F(ArchWriteTest, GeneratedNames)
{
    arch_cfg_sys_init_env();
    char name[ARCH_NAME_MAX + 1] = "untouched";
    arch_cfg_get_name(ARCH_TYPE_LOCAL, name);
    EXPECT_STREQ(name, "ARCHIVE_LOCAL1");
    arch_cfg* a = nullptr;
    ASSERT_EQ(arch_cfg_create(nullptr, "ARCHIVE_LOCAL1", &a), 0);
    // With 1 and 7 in use the next number is 8, not 2. The two names created below must not count:
    // "X" is no number, and "MY_" puts the prefix somewhere other than the start, before digits
    // too large for 32 bits.
    ASSERT_EQ(arch_cfg_create(nullptr, "ARCHIVE_LOCAL7", &a), 0);
    ASSERT_EQ(arch_cfg_create(nullptr, "ARCHIVE_LOCALX", &a), 0);
    ASSERT_EQ(arch_cfg_create(nullptr, "MY_ARCHIVE_LOCAL99999999999", &a), 0);
    arch_cfg_get_name(ARCH_TYPE_LOCAL, name);
    EXPECT_STREQ(name, "ARCHIVE_LOCAL8");
    arch_cfg_get_name(ARCH_TYPE_TIMELY, name);
    EXPECT_STREQ(name, "ARCH_TIMELY1");
    // No name is generated for RAFT, so the buffer must stay as it is; RAFT destinations are named
    // after their destination text instead, such as ARCHIVE_peer3.
    strcpy(name, "kept");
    arch_cfg_get_name(ARCH_TYPE_RAFT, name);
    EXPECT_STREQ(name, "kept");
}

TEST_F(ArchWriteTest, AddingAndDropping)
{
    arch_cfg_sys_init_env();
    arch_cfg* out = nullptr;
    // Eight LOCAL destinations are the limit. Each addition also writes the file, which is why the
    // text below can be read without a separate write.
    for (int i = 1; i <= 8; i++)
        ASSERT_EQ(arch_cfg_add_local((arch_dir_ + "/l" + std::to_string(i)).c_str(), 0, 64, 1, 0, &out), 0)
            << i;
    EXPECT_STREQ(out->name, "ARCHIVE_LOCAL8");
    EXPECT_EQ(arch_cfg_add_local((arch_dir_ + "/l9").c_str(), 0, 64, 1, 0, &out), -812);
    // A refused addition clears the pointer, so the caller is not left holding the record of the
    // previous success.
    EXPECT_EQ(out, nullptr);
    // The limit is already reached here, yet the answer is -806 and not -812: a directory in use
    // is reported ahead of the full count.
    EXPECT_EQ(arch_cfg_add_local((arch_dir_ + "/L1").c_str(), 0, 64, 1, 0, &out), -806)
        << "used in another case";
    EXPECT_EQ(arch_cfg_add_remote((arch_dir_ + "/L2").c_str(), "ins7", 0, 64, 0, &out), -962)
        << "the incoming path is a LOCAL directory in another case";
    EXPECT_EQ(arch_cfg_add_remote((arch_dir_ + "/in").c_str(), "self1", 0, 64, 0, &out), -952);
    // None of the refused additions left a record behind.
    EXPECT_EQ(arch_cfg_sys.dest_count, 8);
    std::string text = file_text();
    EXPECT_NE(text.find("[ARCHIVE_LOCAL8]"), std::string::npos);

    EXPECT_EQ(arch_cfg_drop("nothing"), -953);
    ASSERT_EQ(arch_cfg_drop((arch_dir_ + "/l3").c_str()), 0);
    EXPECT_EQ(arch_cfg_sys.dest_count, 7);
    EXPECT_EQ(file_text().find("[ARCHIVE_LOCAL3]"), std::string::npos);

    // A file that cannot be replaced: the drop stands in memory, the old file stays.
    const std::string before = file_text();
    // The directory does not exist, so the replacement file cannot be made there.
    ini_set_str_value(INI_P_CONFIG_PATH, (dir_ + "/gone").c_str());
    // An error from a drop does not mean that nothing happened: the count goes from 7 to 6 in
    // memory while the file still lists l4.
    EXPECT_EQ(arch_cfg_drop((arch_dir_ + "/l4").c_str()), -140);
    EXPECT_EQ(arch_cfg_sys.dest_count, 6);
    EXPECT_EQ(arch_cfg_find_by_dest_low((arch_dir_ + "/l4").c_str()), nullptr);
    EXPECT_EQ(file_text(), before);
}

TEST_F(ArchWriteTest, AddingSendersAndASubscriber)
{
    mail_sites();
    load(archive("L", "a"));
    // A record for the add functions is prepared with arch_init() and then filled field by field.
    // It is initialised again before each new kind, so that instances or timers of the last one do
    // not carry over.
    arch_cfg rec;
    arch_init(&rec, "");
    rec.inst_count = 2;
    strcpy(rec.inst_names[0], "I1");
    strcpy(rec.inst_names[1], "I2");
    arch_cfg* out = nullptr;
    ASSERT_EQ(arch_cfg_add_march(&rec, &out), 0);
    EXPECT_STREQ(out->name, "ARCHIVE_REALTIME1");
    EXPECT_STREQ(out->dest_text, "") << "several instances";
    EXPECT_EQ(out->failover, 0u) << "validated";
    arch_init(&rec, "");
    strcpy(rec.inst_names[0], "I3");
    // The REALTIME destination added above is still configured when TIMELY is tried.
    EXPECT_EQ(arch_cfg_add_timely(&rec, &out), -846);
    EXPECT_EQ(arch_cfg_add_sync(&rec, 1, &out), -855) << "a destination lists several instances";
    exec_env env{};
    arch_init(&rec, "");
    strcpy(rec.timer_or_inst_name, "t1");
    EXPECT_EQ(arch_cfg_add_subscribe(&env, &rec, " u/p@localhost ", &out), -856);
    // The LOCAL and the REALTIME destination; the three refused ones are not in the list.
    EXPECT_EQ(arch_cfg_sys.dest_count, 2);
}

TEST_F(ArchWriteTest, AddingEveryOtherKind)
{
    mail_sites();
    exec_env env{};
    // ASYNC and SUBSCRIBE destinations name a timer, so T1 has to exist before they are added.
    ASSERT_EQ(ntimer_cfg_sys_init(&env, 0), 0);
    ntimer_cfg* timer = nullptr;
    ASSERT_EQ(ntimer_cfg_create("T1", &timer), 0);
    load(archive("L", "a"));
    arch_cfg* out = nullptr;
    arch_cfg rec;
    arch_init(&rec, "");
    strcpy(rec.inst_names[0], "I1");
    {
        ConsoleCapture console;
        // The second argument decides this case: with 2 the database counts as a standby and the
        // missing REALTIME or TIMELY is reported, while the calls with 1 get as far as the check
        // against other destinations.
        EXPECT_EQ(arch_cfg_add_sync(&rec, 2, &out), -807) << "a standby without REALTIME or TIMELY";
        EXPECT_EQ(console.text(), "Can not configure sync arch on SYNC or ASYNC standby database\n");
    }
    // The file size 0x10080 is 65664; cut to 16 bits it leaves 0x80, the 128 expected below. The
    // instance is given in lower case and stored in upper case.
    ASSERT_EQ(arch_cfg_add_remote((arch_dir_ + "/in3").c_str(), "i3", 0, 0x10080, 0, &out), 0);
    EXPECT_STREQ(out->name, "ARCH_REMOTE1");
    EXPECT_STREQ(out->timer_or_inst_name, "I3");
    EXPECT_EQ(out->file_size, 128u) << "the low 16 bits";
    EXPECT_EQ(arch_cfg_add_sync(&rec, 1, &out), -855) << "SYNC beside REMOTE";
    arch_init(&rec, "");
    strcpy(rec.inst_names[0], "I2");
    strcpy(rec.dest_text, "I2"); // a single instance is the destination text of a prepared record
    // The same record is refused without a timer and accepted once T1 is filled in, so the timer
    // name is the only thing that was wanting.
    EXPECT_EQ(arch_cfg_add_timer(&rec, &out), -823) << "no timer named";
    strcpy(rec.timer_or_inst_name, "T1");
    ASSERT_EQ(arch_cfg_add_timer(&rec, &out), 0);
    EXPECT_STREQ(out->name, "ARCHIVE_ASYNC1");
    EXPECT_STREQ(out->dest_text, "I2");
    const std::string text = file_text();
    EXPECT_NE(text.find("[ARCH_REMOTE1]"), std::string::npos);
    EXPECT_NE(text.find("[ARCHIVE_ASYNC1]"), std::string::npos);

    // Drops the REMOTE and ASYNC destinations so that the subscriber is added beside a LOCAL one
    // alone. The timers are kept apart from this configuration, and T1 stays.
    arch_cfg_sys_destroy();
    load(archive("L", "a"));
    arch_init(&rec, "");
    strcpy(rec.timer_or_inst_name, "T1");
    rec.subscribe_mode = 1;
    // Blanks around the login text are trimmed before it is stored. The repeat below is typed
    // without them and still counts as the same destination, giving -858.
    ASSERT_EQ(arch_cfg_add_subscribe(&env, &rec, "  u/pw@localhost  ", &out), 0);
    EXPECT_STREQ(out->name, "ARCHIVE_SUBSCRIBE1");
    EXPECT_STREQ(out->dest_text, "u/pw@localhost");
    EXPECT_EQ(arch_cfg_add_subscribe(&env, &rec, "u/pw@localhost", &out), -858);
    struct stat st;
    ASSERT_EQ(stat((dir_ + "/zvarch.ini").c_str(), &st), 0);
    // The file now holds a password, so only its owner may read or write it. The mask removes the
    // file type bits from st_mode.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // TearDown() of this fixture does not release timers, so the test does it itself.
    ntimer_cfg_sys_destroy();
}

TEST_F(ArchWriteTest, SubscriberFileIsOwnerOnly)
{
    std::string path = dir_ + "/zvarch.ini";
    write("zvarch.ini", "");
    // Starts from a file others can read, to show that the rewrite narrows the mode and does not
    // take over that of the old file. chmod sets it exactly, whatever the umask is.
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    load(archive("L", "a") + "[U]\nARCH_TYPE = SUBSCRIBE\nARCH_DEST = u/pw@localhost\nARCH_TIMER_NAME = t\n"
                             "ARCH_SUBSCRIBE_MODE = 1\n");
    ASSERT_EQ(arch_cfg_sys_write_to_file(), 0);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(file_text().find("u/pw@localhost"), std::string::npos) << "the file keeps the text";
}

// Ends the process on the spot from within the replacement of the file. _exit runs no exit
// handlers and flushes no streams, so nothing gets the chance to finish or tidy up the write.
void die_before_write(size_t, size_t)
{
    _exit(9);
}

TEST_F(ArchWriteTest, InterruptedRewriteLeavesTheOldFile)
{
    load(archive("L", "a"));
    ASSERT_EQ(arch_cfg_sys_write_to_file(), 0);
    const std::string before = file_text();
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Set in the child only, after the fork, so the writer of the parent process keeps working
        // normally.
        rvi::params::set_replace_write_hook_for_test(die_before_write);
        arch_cfg_add_local((arch_dir_ + "/b").c_str(), 0, 64, 1, 0, nullptr);
        // Reached only if the hook did not run; the status 0 then fails the test, which expects
        // the 9 of the hook.
        _exit(0);
    }
    int status = paramstest::wait_child(pid, 60);
    ASSERT_NE(status, -1);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 9);
    EXPECT_EQ(file_text(), before);
}

// Node n sets bit n, and 0x100 is set as long as anything is changing. The number 255 stands for
// the whole configuration and sets 0x100 without a node bit; it and the nodes exclude each other.
TEST_F(ArchWriteTest, ChangeFlags)
{
    arch_cfg_sys_init_env();
    EXPECT_EQ(arch_set_cfg_changing(3), 0);
    EXPECT_EQ(arch_set_cfg_changing(5), 0);
    // Node 3 gives 0x08, node 5 gives 0x20, and with 0x100 that makes 0x128. Several nodes may be
    // changing at once.
    EXPECT_EQ(arch_cfg_sys.cfg_changing, 0x128);
    EXPECT_EQ(arch_set_cfg_changing(255), -517) << "nodes are changing";
    arch_reset_cfg_changing(3);
    EXPECT_EQ(arch_cfg_sys.cfg_changing, 0x120);
    // Taking away the last node bit clears 0x100 with it; otherwise the value would look like a
    // change of the whole configuration.
    arch_reset_cfg_changing(5);
    EXPECT_EQ(arch_cfg_sys.cfg_changing, 0);
    EXPECT_EQ(arch_set_cfg_changing(255), 0);
    EXPECT_EQ(arch_cfg_sys.cfg_changing, 0x100);
    EXPECT_EQ(arch_set_cfg_changing(2), -517) << "the whole configuration is changing";
    arch_reset_cfg_changing(255);
    EXPECT_EQ(arch_cfg_sys.cfg_changing, 0);
}

// Adds the own consensus address and intervals and one LOCAL destination to the fixture, the
// ground on which peers and learners are added.
class ArchRaftTest : public ArchWriteTest {
  protected:
    void SetUp() override
    {
        // Must come first: archive() below builds its path from arch_dir_, which the base sets.
        ArchWriteTest::SetUp();
        load("XMAL_IP = 10.9.9.9\nXMAL_PORT = 7100\nXMAL_HB_INTERVAL = 3\nRAFT_HB_INTERVAL = 10\n"
             "RAFT_VOTE_INTERVAL = 30\nRAFT_SELF_ID = 30\n" +
             archive("L", "a"));
    }
    // Packs the names as the membership calls take them: one block of slots of ARCH_NAME_MAX + 1
    // bytes each, filled up with zeros. A name may have at most ARCH_NAME_MAX characters, since
    // strcpy does not check the slot.
    static std::vector<char> names(std::initializer_list<const char*> list)
    {
        std::vector<char> out(list.size() * (ARCH_NAME_MAX + 1), '\0');
        size_t i = 0;
        for (const char* n : list)
            strcpy(out.data() + (i++) * (ARCH_NAME_MAX + 1), n);
        return out;
    }
};

TEST_F(ArchRaftTest, PeersAddedAndMembershipChanged)
{
    std::vector<char> text(ARCH_TEXT_MAX);
    arch_cfg* out = nullptr;
    for (int i = 1; i <= 3; i++) {
        std::string dest = "peer" + std::to_string(i);
        std::string ip = "10.0.0." + std::to_string(i);
        ASSERT_EQ(arch_cfg_add_learner_or_raft(dest.c_str(), ip.c_str(), 7000, static_cast<uint16_t>(i), 0,
                                               ARCH_TYPE_RAFT, &out, text.data()),
                  0);
    }
    // The section name keeps the destination as it was typed, in lower case.
    EXPECT_STREQ(out->name, "ARCHIVE_peer3");
    EXPECT_NE(std::string(text.data()).find("[ARCHIVE_peer3]"), std::string::npos) << "the text is prepared";
    EXPECT_EQ(arch_cfg_add_learner_or_raft("peer4", "10.0.0.1", 7000, 4, 0, ARCH_TYPE_RAFT, &out, nullptr),
              -803)
        << "address in use";
    EXPECT_EQ(arch_cfg_add_learner_or_raft("peer4", std::string(65, '1').c_str(), 7000, 4, 0,
                                           ARCH_TYPE_LEARNER, &out, nullptr),
              -2158);
    ASSERT_EQ(arch_cfg_add_learner_or_raft("lrn1", "10.0.1.1", 7000, 9, 0, ARCH_TYPE_LEARNER, &out, nullptr),
              0);

    // Starts at a wrong value, so that the count must really be set by the call.
    uint32_t n = 9;
    uint16_t ids[4] = {};
    // One learner, in another case, and one that is RAFT already. Only the learner is counted and
    // reported, with its destination id 9; peer1 is passed over without an error.
    auto promote = names({"LRN1", "peer1"});
    ASSERT_EQ(arch_cfg_change_learner_to_raft(2, promote.data(), text.data(), &n, ids), 0);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(ids[0], 9);
    EXPECT_EQ(arch_cfg_get_cnt_by_type(ARCH_TYPE_RAFT), 4);
    auto unknown = names({"nobody"});
    EXPECT_EQ(arch_cfg_change_learner_to_raft(1, unknown.data(), text.data(), nullptr, nullptr), -953);

    // The list names all members including the own instance, which has no record of its own. Three
    // names therefore leave two RAFT records, and two names leave one.
    auto keep = names({"SELF1", "peer1", "peer2"});
    ASSERT_EQ(arch_cfg_change_to_new(3, keep.data(), text.data()), 0);
    EXPECT_EQ(arch_cfg_get_cnt_by_type(ARCH_TYPE_RAFT), 2) << "peer3 and lrn1 went";
    EXPECT_EQ(arch_cfg_get_raft_cnt(), 2);
    EXPECT_EQ(std::string(text.data()).find("peer3"), std::string::npos);
    auto two_of_three = names({"SELF1", "peer1"});
    ASSERT_EQ(arch_cfg_change_to_new(2, two_of_three.data(), text.data()), 0);
    EXPECT_EQ(arch_cfg_get_raft_cnt(), 1);

    // Writes the prepared text as it stands, so the file must equal the buffer.
    ASSERT_EQ(arch_cfg_sys_write_by_rec(text.data(), 1), 0);
    EXPECT_EQ(file_text(), std::string(text.data()));
    // Takes away the records, the own address and the own id, for which 0xFFFF means not set, and
    // rewrites the file: not even a RAFT_ key is left in it.
    ASSERT_EQ(arch_delete_raft_info(), 0);
    EXPECT_EQ(arch_cfg_get_cnt_by_type(ARCH_TYPE_RAFT), 0);
    EXPECT_EQ(arch_cfg_sys.xmal_ip[0], '\0');
    EXPECT_EQ(arch_cfg_sys.raft_self_id, 0xFFFFu);
    EXPECT_EQ(file_text().find("RAFT"), std::string::npos);
}

// RAFT and LEARNER destinations are counted apart: eight of the first and nine of the second fit
// side by side. The learners take ids from 11 to 19, clear of the peers' 1 to 8.
TEST_F(ArchRaftTest, LimitsOfPeersAndLearners)
{
    arch_cfg* out = nullptr;
    for (int i = 1; i <= 8; i++) {
        std::string dest = "peer" + std::to_string(i);
        std::string ip = "10.0.0." + std::to_string(i);
        ASSERT_EQ(arch_cfg_add_learner_or_raft(dest.c_str(), ip.c_str(), 7000, static_cast<uint16_t>(i), 0,
                                               ARCH_TYPE_RAFT, &out, nullptr),
                  0);
    }
    EXPECT_EQ(arch_cfg_add_learner_or_raft("peer9", "10.0.0.9", 7000, 9, 0, ARCH_TYPE_RAFT, &out, nullptr),
              -850);
    for (int i = 1; i <= 9; i++) {
        std::string dest = "lrn" + std::to_string(i);
        std::string ip = "10.0.1." + std::to_string(i);
        ASSERT_EQ(arch_cfg_add_learner_or_raft(dest.c_str(), ip.c_str(), 7000, static_cast<uint16_t>(10 + i),
                                               0, ARCH_TYPE_LEARNER, &out, nullptr),
                  0);
    }
    EXPECT_EQ(
        arch_cfg_add_learner_or_raft("lrn10", "10.0.1.10", 7000, 20, 0, ARCH_TYPE_LEARNER, &out, nullptr),
        -853);
    std::vector<char> text(ARCH_TEXT_MAX);
    // The learner is found although its name was added in lower case.
    ASSERT_EQ(arch_cfg_delete_learner("LRN9", text.data()), 0);
    EXPECT_EQ(arch_cfg_get_cnt_by_type(ARCH_TYPE_LEARNER), 8);
    ASSERT_EQ(arch_cfg_delete_raft("peer8"), 0);
    // Brings the stored count in line with the list before it is read: eight peers less one gives
    // 7.
    arch_cfg_set_raft_cnt();
    EXPECT_EQ(arch_cfg_get_raft_cnt(), 7);
}

TEST_F(ArchRaftTest, SettingsUpdates)
{
    // A refused update keeps the settings in force.
    EXPECT_EQ(arch_cfg_sys_update_raft_info(10, 15, 3, "10.8.8.8", 7200, 31, 1), 0)
        << "no RAFT destination: nothing checks the vote interval";
    arch_cfg* out = nullptr;
    ASSERT_EQ(arch_cfg_add_learner_or_raft("peer1", "10.0.0.1", 7000, 1, 0, ARCH_TYPE_RAFT, &out, nullptr),
              0);
    // A heartbeat of 10 with a vote interval of 40 passes the check that applies now that a RAFT
    // destination exists.
    ASSERT_EQ(arch_cfg_sys_update_raft_info(10, 40, 3, "10.7.7.7", 7300, 30, 0), 0);
    EXPECT_STREQ(arch_cfg_sys.xmal_ip, "10.7.7.7");
    EXPECT_EQ(arch_cfg_sys.raft_vote_interval, 40);
    ConsoleCapture console;
    // The pair 10 and 15 that passed at the start is refused now. Address, port and id all differ
    // from those in force, so a partly applied update would show in one of the checks below.
    EXPECT_EQ(arch_cfg_sys_update_raft_info(10, 15, 3, "10.6.6.6", 7400, 29, 0), -803);
    EXPECT_STREQ(arch_cfg_sys.xmal_ip, "10.7.7.7") << "nothing changed";
    EXPECT_EQ(arch_cfg_sys.raft_vote_interval, 40);
    EXPECT_EQ(arch_cfg_sys.xmal_port, 7300);
    EXPECT_EQ(arch_cfg_sys.raft_self_id, 30u);

    // The name selects the target: a peer's name changes the address in its record, in place, so
    // out sees it; the own instance name changes xmal_ip and xmal_port.
    EXPECT_EQ(arch_cfg_update_raft_info("peer1", "10.5.5.5", 7500), 0);
    EXPECT_STREQ(out->dest_ip, "10.5.5.5");
    EXPECT_EQ(out->dest_port, 7500);
    EXPECT_EQ(arch_cfg_update_raft_info("peer1", std::string(65, '2').c_str(), 1), -803);
    EXPECT_STREQ(out->dest_ip, "10.5.5.5") << "nothing copied";
    // The own IP takes what the reader takes (64 characters), not the record's room.
    EXPECT_EQ(arch_cfg_update_raft_info("SELF1", std::string(64, '3').c_str(), 9), 0);
    // One character over the limit, with another port: the address is checked before anything is
    // stored, so port 9 stays as well.
    EXPECT_EQ(arch_cfg_update_raft_info("SELF1", std::string(65, '4').c_str(), 8), -803);
    EXPECT_EQ(std::string(arch_cfg_sys.xmal_ip), std::string(64, '3')) << "nothing copied";
    EXPECT_EQ(arch_cfg_sys.xmal_port, 9);
    EXPECT_EQ(arch_cfg_sys_update_raft_info(10, 40, 3, std::string(65, '5').c_str(), 7300, 30, 0), -803);
    EXPECT_EQ(std::string(arch_cfg_sys.xmal_ip), std::string(64, '3')) << "nothing changed";
    arch_cfg_sys_set_raft_vote_interval(50);
    EXPECT_EQ(arch_cfg_sys.raft_vote_interval, 50);
}

TEST_F(ArchWriteTest, Backups)
{
    load(archive("L", "a"));
    // The backup is a copy of the file, not of the memory, so the file has to be written first.
    // The number given becomes part of the backup's name.
    ASSERT_EQ(arch_cfg_sys_write_to_file(), 0);
    ASSERT_EQ(arch_file_gen_bak(42), 0);
    EXPECT_EQ(elogtest::read_file(dir_ + "/zvarch_bak_42.log"), file_text());
    ASSERT_EQ(arch_file_delete_bak(42), 0);
    EXPECT_NE(access((dir_ + "/zvarch_bak_42.log").c_str(), F_OK), 0);
}

} // namespace

} // namespace rvi_t_arch_cfg_write_test
