// Editors of sqllog.ini running at once: two threads and two processes each merging their
// own modes lose none of each other's, and a reader meanwhile only ever sees whole files.
#include "compconf/slog_cfg.h"

#include "params/ini_table.h"
#include "params/ini_value.h"
#include "slog_test_host.h"

#include <gtest/gtest.h>

#include "support/deadline_thread.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace rvi_t_tsan_slog_edit_test { // own names: the test programs are unity builds

namespace {

constexpr int kPerEditor = 50;

using SlogEditRaceTest = slogtest::SlogFileTest;

// Merges kPerEditor modes named <tag><n>; the number of refused merges.
int merge_modes(const std::string& tag)
{
    int bad = 0;
    for (int i = 0; i < kPerEditor; i++) {
        std::string req = "[" + tag + std::to_string(i) + "];FILE_NUM = 7;USERS = " + tag;
        if (slog_set_sqllog_ini(nullptr, 1, req.c_str()) != 0)
            bad++;
    }
    return bad;
}

TEST_F(SlogEditRaceTest, TwoThreadsAndTwoProcessesLoseNoMode)
{
    pid_t kids[2];
    for (int k = 0; k < 2; k++) {
        kids[k] = fork();
        ASSERT_GE(kids[k], 0);
        if (kids[k] == 0)
            _exit(merge_modes("P" + std::to_string(k) + "_") == 0 ? 0 : 1);
    }
    std::atomic<int> bad{0};
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    rvi_test::DeadlineThread reader([&] {
        // Every mode of every file seen was written whole, with both its keys.
        while (!done.load()) {
            slog_cfg cfg{};
            slog_cfg_set_default(&cfg);
            slog_mode out{};
            if (slog_cfg_load_info(nullptr, &cfg, 0, &out) == 1) {
                for (slog_mode* m = cfg.first; m != nullptr; m = m->next)
                    if (m->file_num != 7 || m->users[0] == '\0')
                        torn++;
            }
            slog_cfg_free(nullptr, &cfg);
        }
    });
    std::vector<rvi_test::DeadlineThread> editors;
    for (int t = 0; t < 2; t++)
        editors.emplace_back([&bad, t] { bad += merge_modes("T" + std::to_string(t) + "_"); });
    for (rvi_test::DeadlineThread& e : editors)
        e.join();
    for (pid_t kid : kids) {
        int status = paramstest::wait_child(kid, 120);
        ASSERT_NE(status, -1);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    done = true;
    reader.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(torn.load(), 0);

    slog_ini_text* form = slog_ini_text_new(nullptr);
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(slog_decode_sqllog_ini(nullptr, path_.c_str(), form), 1);
    std::set<std::string> names;
    for (slog_ini_text_mode* m = form->first; m != nullptr; m = m->next)
        names.insert(m->name);
    slog_sqllog_ini_free(nullptr, form);
    for (const char* tag : {"T0_", "T1_", "P0_", "P1_"})
        for (int i = 0; i < kPerEditor; i++)
            EXPECT_EQ(names.count(tag + std::to_string(i)), 1u) << tag << i;
    EXPECT_EQ(names.size(), 4u * kPerEditor + 1u) << "the modes and the empty \"<DEFAULT>\"";
}

} // namespace

} // namespace rvi_t_tsan_slog_edit_test
