// Every value the archive writer accepts is read back as it was: a table per kind of value,
// of the values at its edges (longest texts, comment marks, quotes, blanks at an end, line
// ends, section names).  A value the reader would not give back as it is gets the quoted
// form the reader takes, or is refused by the writer with the reader's code; it never
// reaches the file in a form that reads back otherwise (or not at all).
#include "arch_cfg_test_host.h"

#include "compconf/timer_cfg.h"
#include "params/ini_mail.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace rvi_t_arch_cfg_write_read_test { // own names: the test programs are unity builds

namespace {

// Whether the writer must take a value, must refuse it, or may do either (its own checks,
// such as a path's characters, decide): whatever it takes must read back.
enum Takes { kTakes, kRefuses, kEither };

// One value through a writer, and what the reader gives back for it.
struct Row {
    const char* why;
    std::string value;
    Takes takes;
    std::string expected; // what is read back (the value itself when empty)
};

std::string want(const Row& r)
{
    return r.expected.empty() ? r.value : r.expected;
}

// ---- zvarch.ini ----

class ArchWriteRead : public archtest::ArchTest {
  protected:
    void SetUp() override
    {
        ArchTest::SetUp();
        arch_dir_ = archtest::make_arch_dir("archwr");
        ini_set_str_value(INI_P_CONFIG_PATH, dir_.c_str());
        mail_sites();
        exec_env env{};
        ASSERT_EQ(ntimer_cfg_sys_init(&env, 0), 0);
        ntimer_cfg* timer = nullptr;
        ASSERT_EQ(ntimer_cfg_create("T1", &timer), 0);
    }
    void TearDown() override
    {
        archtest::remove_arch_dir(arch_dir_);
        ntimer_cfg_sys_destroy();
        mal_cfg_sys_destroy();
        ArchTest::TearDown();
    }
    // Starts from one LOCAL destination.
    void start()
    {
        arch_cfg_sys_destroy();
        load("[L0]\nARCH_TYPE = LOCAL\nARCH_DEST = " + arch_dir_ + "/base\nARCH_FILE_SIZE = 64\n");
    }
    // The file written now, read back without validation.
    void reread()
    {
        ASSERT_EQ(arch_cfg_sys_write_to_file(), 0);
        arch_cfg_sys_destroy();
        exec_env env{};
        ASSERT_EQ(arch_cfg_sys_init_with_check(&env, nullptr, 0, 0, 0), 0)
            << elogtest::read_file(dir_ + "/zvarch.ini");
    }
    static const arch_cfg* last()
    {
        const arch_cfg* a = arch_cfg_sys.head;
        while (a != nullptr && a->next != nullptr)
            a = a->next;
        return a;
    }
    // Runs a row: write(value) gives the writer's code; read() what the file gives back.
    void run(const Row& r, const std::function<int32_t(const std::string&)>& write,
             const std::function<std::string()>& read)
    {
        SCOPED_TRACE(r.why);
        start();
        paramstest::ConsoleCapture console;
        int32_t rc = write(r.value);
        if (r.takes == kRefuses)
            EXPECT_LT(rc, 0) << "refused by the writer";
        if (r.takes == kTakes)
            EXPECT_EQ(rc, 0) << console.text();
        if (rc != 0)
            return;
        reread();
        EXPECT_EQ(read(), want(r)) << elogtest::read_file(dir_ + "/zvarch.ini");
    }
    std::string arch_dir_;
};

TEST_F(ArchWriteRead, LocalDirectories)
{
    const std::string pad = arch_dir_ + "/";
    const Row rows[] = {
        {"plain", pad + "plain", kTakes, ""},
        {"a comment mark", pad + "x#1", kTakes, ""},
        {"the other comment mark", pad + "x;2", kEither, ""},
        {"a quote inside", pad + "x'3", kEither, ""},
        {"a quote first in the name", pad + "'x4", kEither, ""},
        {"a blank at the end", pad + "x5 ", kEither, ""},
        {"the longest path", pad + std::string(ARCH_DEST_MAX - pad.size(), 'l'), kEither, ""},
        {"one character more", pad + std::string(ARCH_DEST_MAX + 1 - pad.size(), 'm'), kRefuses, ""},
        {"a line end", pad + "x\n6", kRefuses, ""},
    };
    for (const Row& r : rows)
        run(
            r, [](const std::string& v) { return arch_cfg_add_local(v.c_str(), 0, 64, 0, 0, nullptr); },
            [] { return std::string(last()->dest_text); });
}

TEST_F(ArchWriteRead, RemoteIncomingPathsAndInstances)
{
    const std::string pad = arch_dir_ + "/";
    const Row paths[] = {
        {"a comment mark", pad + "in#1", kTakes, ""},
        {"a blank at the end", pad + "in2 ", kEither, ""},
        {"a line end", pad + "in\n3", kRefuses, ""},
    };
    for (const Row& r : paths)
        run(
            r, [](const std::string& v) { return arch_cfg_add_remote(v.c_str(), "i1", 0, 64, 0, nullptr); },
            [] { return std::string(last()->dest_text); });
    // The instance must be a site of the mail file, which decides most of these.
    const Row insts[] = {
        {"a site of the mail file", "i1", kTakes, "I1"},
        {"a comment mark", "ri#1", kEither, "RI#1"},
        {"a quote first", "'ri2", kEither, "'RI2"},
        {"the longest name", std::string(ARCH_NAME_MAX, 'r'), kEither, std::string(ARCH_NAME_MAX, 'R')},
        {"one character more", std::string(ARCH_NAME_MAX + 1, 'r'), kRefuses, ""},
        {"a line end", "ri\n3", kRefuses, ""},
    };
    int n = 0;
    for (const Row& r : insts) {
        const std::string dir = pad + "in_" + std::to_string(n++);
        run(
            r,
            [&](const std::string& v) {
                return arch_cfg_add_remote(dir.c_str(), v.c_str(), 0, 64, 0, nullptr);
            },
            [] { return std::string(last()->timer_or_inst_name); });
    }
}

TEST_F(ArchWriteRead, ConsensusDestinationsAndAddresses)
{
    // The destination names its section "ARCHIVE_<dest>" as well.
    const Row dests[] = {
        {"a comment mark", "p#1", kTakes, "P#1"},
        {"the other comment mark", "p;2", kTakes, "P;2"},
        {"a bracket: no section header holds it", "p]3", kRefuses, ""},
        {"a blank at the end", "p4 ", kRefuses, ""},
        {"a line end", "p\n5", kRefuses, ""},
    };
    int id = 1;
    for (const Row& r : dests)
        run(
            r,
            [&](const std::string& v) {
                return arch_cfg_add_learner_or_raft(v.c_str(), "10.0.0.1", 7000, static_cast<uint16_t>(id++),
                                                    0, ARCH_TYPE_LEARNER, nullptr, nullptr);
            },
            [] { return std::string(last()->dest_text); });
    const Row ips[] = {
        {"the longest address", std::string(ARCH_IP_MAX, '1'), kTakes, ""},
        {"one character more", std::string(ARCH_IP_MAX + 1, '1'), kRefuses, ""},
        {"a comment mark", "fe80::1#eth0", kTakes, ""},
        {"a line end", "10.0.0.1\n", kRefuses, ""},
    };
    for (const Row& r : ips)
        run(
            r,
            [](const std::string& v) {
                return arch_cfg_add_learner_or_raft("q1", v.c_str(), 7000, 2, 0, ARCH_TYPE_LEARNER, nullptr,
                                                    nullptr);
            },
            [] { return std::string(last()->dest_ip); });
    // The own address of an online change, both ways of setting it.
    for (const Row& r : ips)
        run(
            r, [](const std::string& v) { return arch_cfg_update_raft_info("SELF1", v.c_str(), 7100); },
            [] { return std::string(arch_cfg_sys.xmal_ip); });
    for (const Row& r : ips)
        run(
            r,
            [](const std::string& v) {
                return arch_cfg_sys_update_raft_info(10, 30, 3, v.c_str(), 7100, 31, 0);
            },
            [] { return std::string(arch_cfg_sys.xmal_ip); });
}

TEST_F(ArchWriteRead, SubscriberTexts)
{
    // The password may hold any character the reader can carry back.
    const Row rows[] = {
        {"plain", "u/p@localhost", kTakes, ""},
        {"a comment mark in the password", "u/p#w@localhost", kEither, ""},
        {"the other comment mark", "u/p;w@localhost", kEither, ""},
        {"a quote", "u/p'w@localhost", kEither, ""},
        {"a line end", "u/p\nw@localhost", kRefuses, ""},
    };
    for (const Row& r : rows)
        run(
            r,
            [](const std::string& v) {
                arch_cfg rec;
                arch_init(&rec, "");
                strcpy(rec.timer_or_inst_name, "T1");
                rec.subscribe_mode = 1;
                exec_env env{};
                return arch_cfg_add_subscribe(&env, &rec, v.c_str(), nullptr);
            },
            [] { return std::string(last()->dest_text); });
}

} // namespace

} // namespace rvi_t_arch_cfg_write_read_test
