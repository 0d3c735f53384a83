// Run-time edits of sqllog.ini: merging request texts, deleting modes, the fixed layout of
// the rewritten file, refused requests that leave the file alone, and the crash safety of
// the rewrite (killed half-way, failing writes, two processes editing at once).
#include "compconf/slog_cfg.h"

#include "mem/mem2_pool.h"
#include "os/file.h"
#include "params/ini_table.h"
#include "params/ini_value.h"
#include "slog_test_host.h"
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

namespace rvi_t_slog_edit_test { // own names: the test programs are unity builds

namespace {

// Fails the allocation numbered g_fail_at (counted from 1) of the text form.
int g_allocs = 0;
int g_fail_at = 0;
void* failing_alloc(exec_env* env, uint32_t len)
{
    if (++g_allocs == g_fail_at)
        return nullptr;
    return mem_malloc_ex(env, len, "slog_edit_test", __LINE__);
}

// A file with every kind of line the text form keeps: globals, default keys, modes, two
// USERS lines of one mode.
const char* const kRichFile = "BUF_SIZE = 100\n"
                              "BUF_KEEP_CNT = 4\n"
                              "FILE_NUM = 3\n"
                              "[M0]\n"
                              "ITEMS = 0\n"
                              "USERS = a\n"
                              "USERS = b\n"
                              "[M1]\n"
                              "FILE_PATH = '/x#y'\n"
                              "[M2]\n"
                              "SWITCH_MODE = 1\n";

// Fails the C++ text block numbered g_text_fail_at (counted from 1) of an edit.
int g_texts = 0;
int g_text_fail_at = 0;
bool failing_text(size_t)
{
    return ++g_texts == g_text_fail_at;
}

// The edit builds its texts (joined USERS lines, request lines, the written file) in C++
// strings: a failing allocation of one of them is -503 like any other, with the file
// unchanged and the file mutex free again; no exception leaves the C functions.
class SlogEditTest : public slogtest::SlogFileTest {
  protected:
    void SetUp() override
    {
        SlogFileTest::SetUp();
        zverr_stk_init(&env_, &stk_);
    }
    void TearDown() override
    {
        rvi::os::set_pwrite_for_test(nullptr);
        zverr_stk_deinit(&env_);
        SlogFileTest::TearDown();
    }
    std::string slurp() const
    {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::string error_stack()
    {
        char buf[512];
        zverr_stk_dump(&env_, buf, sizeof buf, 1);
        return buf;
    }

    // Runs an edit of kRichFile with its k-th block failing, k = 1, 2, ... until the edit
    // needs no more: a block of the text form, or (cxx_texts) one of the edit's C++ texts.
    // Every failing round must answer -503, push its name, leave the file as it was and the
    // file mutex free, and let no exception out.  Returns the failing rounds; *rc the last
    // round's code.
    int fail_each_block(bool cxx_texts, int32_t op, const char* text, int32_t* rc)
    {
        int failures = 0;
        *rc = SLOG_ERR_NO_MEM;
        for (int k = 1; k < 1000; k++) {
            SCOPED_TRACE(k);
            write("sqllog.ini", kRichFile);
            g_allocs = g_texts = 0;
            g_fail_at = cxx_texts ? 0 : k;
            g_text_fail_at = cxx_texts ? k : 0;
            rvi::compconf::set_slog_edit_alloc_for_test(failing_alloc);
            rvi::compconf::set_slog_text_fail_for_test(failing_text);
            try {
                *rc = slog_set_sqllog_ini(&env_, op, text);
            } catch (...) {
                *rc = 1;
                ADD_FAILURE() << "an exception left slog_set_sqllog_ini";
            }
            rvi::compconf::set_slog_edit_alloc_for_test(nullptr);
            rvi::compconf::set_slog_text_fail_for_test(nullptr);
            EXPECT_EQ(os_mutex2_try_enter(&slog_sqllog_ini_mutex), 1) << "the file mutex is free";
            os_mutex2_exit(&slog_sqllog_ini_mutex);
            if (*rc != SLOG_ERR_NO_MEM)
                break;
            failures++;
            EXPECT_EQ(slurp(), kRichFile) << "a part of the file must not be written back";
            EXPECT_NE(error_stack().find("slog_set_sqllog_ini"), std::string::npos);
        }
        return failures;
    }

    exec_env env_{};
    zverr_stk stk_{};
};

const char* const kBaseFile = "BUF_SIZE = 100\n"
                              "FILE_NUM = 3\n"
                              "[M0]\n"
                              "ITEMS = 0\n";

TEST_F(SlogEditTest, MergingAppendsAModeAndKeysWithoutSectionChangeTheDefaultMode)
{
    write("sqllog.ini", kBaseFile);
    ASSERT_EQ(slog_set_sqllog_ini(&env_, 1, "[M1];FILE_NUM = 10;SWITCH_MODE = 1"), 0);
    EXPECT_EQ(slurp(), "    BUF_SIZE                = 100          #SQLs Log Buffer Size(K)(50~409600)\n"
                       "    FILE_NUM    = 3\n"
                       "\n[M0]\n"
                       "    ITEMS    = 0\n"
                       "\n[M1]\n"
                       "    SWITCH_MODE    = 1\n"
                       "    FILE_NUM    = 10\n");

    ASSERT_EQ(slog_set_sqllog_ini(&env_, 1, "FILE_NUM = 8;BUF_KEEP_CNT = 9;[m0];ITEMS = 3:5;USERS = a:b"), 0);
    EXPECT_EQ(slurp(), "    BUF_SIZE                = 100          #SQLs Log Buffer Size(K)(50~409600)\n"
                       "    BUF_KEEP_CNT            = 9             #SQLs Log buffer keeped count(1~100)\n"
                       "    FILE_NUM    = 8\n"
                       "\n[M0]\n"
                       "    ITEMS    = 3:5\n"
                       "    USERS = a:b\n"
                       "\n[M1]\n"
                       "    SWITCH_MODE    = 1\n"
                       "    FILE_NUM    = 10\n");

    ASSERT_EQ(slog_set_sqllog_ini(&env_, 0, "m1"), 0) << "delete ignores letter case";
    EXPECT_EQ(slurp().find("[M1]"), std::string::npos);
    EXPECT_NE(slurp().find("[M0]"), std::string::npos);
}

TEST_F(SlogEditTest, TheRewrittenFileHasTheFixedLayout)
{
    write("sqllog.ini", "# a comment goes\n"
                        "EXECTIME_PREC_FLAG = 1\n"
                        "BUF_KEEP_CNT = 4\n"
                        "USERS = p1\n"
                        "[FULL]\n"
                        "EXECTIME_PREC_FLAG = 0\n"
                        "USERS = u1:u2\n"
                        "USERS =\n"
                        "USERS = u3\n"
                        "USER_MODE = 1\n"
                        "MIN_EXEC_TIME = 100\n"
                        "SQL_TRACE_MASK = 2:3\n"
                        "ITEMS = 1:2\n"
                        "FILE_NUM = 6\n"
                        "ASYNC_FLUSH = 0\n"
                        "SWITCH_LIMIT = 200\n"
                        "SWITCH_MODE = 2\n"
                        "PART_STOR = 1\n"
                        "FILE_PATH = /var/log/sql\n"
                        "BUF_TOTAL_SIZE = 2048\n"
                        "[<PUBLIC>]\n"
                        "FILE_NUM = 99\n"
                        "[Twice]\n"
                        "FILE_NUM = 11\n"
                        "[TWICE]\n"
                        "FILE_NUM = 12\n"
                        "ITEMS = 4\n"
                        "[Last]\n"
                        "NOT_A_KEY = 1\n"
                        "FILE_NUM = 2\n");
    // Merging nothing rewrites the file as it is read.
    ASSERT_EQ(slog_set_sqllog_ini(&env_, 1, ""), 0);
    EXPECT_EQ(slurp(), "BUF_TOTAL_SIZE          = 2048         #SQLs Log Buffer Total Size(K)(1024~1024000)\n"
                       "    BUF_KEEP_CNT            = 4             #SQLs Log buffer keeped count(1~100)\n"
                       "    USERS = p1\n"
                       "    EXECTIME_PREC_FLAG = 1\n"
                       "\n[FULL]\n"
                       "    FILE_PATH    = /var/log/sql\n"
                       "    PART_STOR    = 1\n"
                       "    SWITCH_MODE    = 2\n"
                       "    SWITCH_LIMIT    = 200\n"
                       "    ASYNC_FLUSH    = 0\n"
                       "    FILE_NUM    = 6\n"
                       "    ITEMS    = 1:2\n"
                       "    SQL_TRACE_MASK  = 2:3\n"
                       "    MIN_EXEC_TIME = 100\n"
                       "    USER_MODE   = 1\n"
                       "    USERS = u1:u2\n"
                       "    USERS = \n"
                       "    USERS = u3\n"
                       "    EXECTIME_PREC_FLAG = 0\n"
                       "\n[Twice]\n"
                       "    FILE_NUM    = 11\n"
                       "\n[Last]\n"
                       "    FILE_NUM    = 2\n");
}

TEST_F(SlogEditTest, TheRewriteReadsBackToTheSameModes)
{
    write("sqllog.ini", "USERS = p1:p2\n[A]\nUSERS = a1\nUSERS = a2\n[B]\nUSERS =\nUSER_MODE = 2\n");
    ASSERT_EQ(slog_set_sqllog_ini(&env_, 1, "[C];USERS = 'x#y''s'"), 0);
    ASSERT_EQ(slog_set_sqllog_ini(&env_, 1, "[D];FILE_PATH = /tmp/a%sb%n"), 0);
    ASSERT_EQ(slog_set_sqllog_ini(&env_, 1, "[E];SWITCH_LIMIT =;USERS = ' u '"), 0);
    std::string text = slurp();
    EXPECT_NE(text.find("\n[E]\n    SWITCH_LIMIT    = \n    USERS = ' u '\n"), std::string::npos)
        << "an empty value is kept; blanks at a value's ends are kept by quotes";
    EXPECT_NE(text.find("\n[C]\n    USERS = 'x#y''s'\n"), std::string::npos)
        << "a value the line decoder would cut is written quoted";
    EXPECT_NE(text.find("\n[D]\n    FILE_PATH    = /tmp/a%sb%n\n"), std::string::npos)
        << "'%' is written unchanged";

    ASSERT_EQ(slog_cfg_init(nullptr), 0);
    ini_set_str_value(INI_P_SVR_LOG_NAME, "A,B,C");
    ASSERT_EQ(slog_cfg_load_info(nullptr, slog_get_cfg(), 1, nullptr), 1);
    slog_mode* a = slog_get_cfg()->first;
    ASSERT_STREQ(a->name, "A");
    EXPECT_STREQ(a->users, "a1:a2") << "both USERS lines survive the rewrite";
    EXPECT_STREQ(a->next->users, "") << "the empty USERS line still empties the public list";
    EXPECT_STREQ(a->next->next->users, "x#y's");
    slog_cfg_deinit(nullptr);
}

TEST_F(SlogEditTest, RefusedRequestsLeaveTheFileByteForByte)
{
    const std::string original = std::string(kBaseFile) + "  # kept as typed\n";
    struct Case {
        int32_t op;
        const char* text;
        int32_t rc;
        const char* why;
    } cases[] = {
        {0, "NOPE", -6844, "no such mode"},
        {0, "", -6844, "an empty name"},
        {1, "[M];NOPE = 1", -6849, "not a mode key"},
        {1, "[M];FILE_NUM = 1;BUF = 2", -6849, "a later refusal refuses the whole request"},
        {1, "[<DEFAULT>];FILE_NUM = 1", -6849, "the default mode has no section"},
        {1, "[<public>];FILE_NUM = 1", -6849, "nor has the public one"},
        {1, "[];FILE_NUM = 1", -6849, "an empty section name"},
        {1, "FILE_NUM", -6849, "a line without a value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        write("sqllog.ini", original);
        EXPECT_EQ(slog_set_sqllog_ini(&env_, c.op, c.text), c.rc) << c.why;
        EXPECT_EQ(slurp(), original);
        EXPECT_NE(error_stack().find("slog_set_sqllog_ini"), std::string::npos);
    }
}

TEST_F(SlogEditTest, MissingFilesAndUnwritablePlaces)
{
    slog_ini_text* form = slog_ini_text_new(nullptr);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(slog_decode_sqllog_ini(nullptr, path_.c_str(), form), 0);
    EXPECT_EQ(form->n_mode, 0u);

    // A missing file is an empty one: the request alone makes the new file.
    ASSERT_EQ(slog_set_sqllog_ini(&env_, 1, "[N];FILE_NUM = 4"), 0);
    EXPECT_EQ(slurp(), "\n[N]\n    FILE_NUM    = 4\n");
    EXPECT_EQ(slog_decode_sqllog_ini(nullptr, path_.c_str(), form), 1);
    ASSERT_EQ(form->n_mode, 2u);
    EXPECT_STREQ(form->first->name, "<DEFAULT>");
    EXPECT_STREQ(form->last->value[SLOG_TK_FILE_NUM], "4");

    std::string nowhere = dir_ + "/missing/sqllog.ini";
    EXPECT_EQ(slog_write_sqllog_ini(nowhere.c_str(), form), -4548);
    slog_sqllog_ini_free(nullptr, form);

    ini_set_str_value(INI_P_CONFIG_PATH, (dir_ + "/missing").c_str());
    EXPECT_EQ(slog_set_sqllog_ini(&env_, 1, "[N];FILE_NUM = 4"), -4548);

    // Something that is there but cannot be read is not taken for a missing file and
    // replaced by the request alone.
    std::string other = dir_ + "/other";
    ASSERT_EQ(mkdir(other.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((other + "/sqllog.ini").c_str(), 0700), 0);
    ini_set_str_value(INI_P_CONFIG_PATH, other.c_str());
    EXPECT_EQ(slog_set_sqllog_ini(&env_, 1, "[N];FILE_NUM = 4"), -140);
    struct stat st {};
    ASSERT_EQ(stat((other + "/sqllog.ini").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(SlogEditTest, DecodingAndKeySlots)
{
    slog_ini_text* form = slog_ini_text_new(nullptr);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(slog_decode_sqllog_cfg(nullptr, form, "[A];file_num = 5 ;[B];[a];Items = 3"), 0);
    ASSERT_EQ(form->n_mode, 3u);
    slog_ini_text_mode* a = form->first->next;
    EXPECT_STREQ(a->name, "A");
    EXPECT_STREQ(a->value[SLOG_TK_FILE_NUM], "5");
    EXPECT_STREQ(a->value[SLOG_TK_ITEMS], "3") << "a strict decoding returns to a known mode";
    EXPECT_EQ(slog_add_sqllog_ini(nullptr, a, "BUF_SIZE", "1"), -6849) << "a global key is no mode key";
    EXPECT_EQ(slog_add_sqllog_ini(nullptr, a, "USERS", nullptr), 0);
    EXPECT_STREQ(a->value[SLOG_TK_USERS], "");
    slog_sqllog_ini_free(nullptr, form);
}

int g_errno = 0;
// Fails the writes of the new file only.
long failing_pwrite(int fd, const void* buf, unsigned long len, long long off)
{
    (void)fd;
    (void)buf;
    (void)len;
    (void)off;
    errno = g_errno;
    return -1;
}

TEST_F(SlogEditTest, FailedWriteKeepsTheFile)
{
    write("sqllog.ini", kBaseFile);
    for (int err : {ENOSPC, EIO}) {
        SCOPED_TRACE(err);
        g_errno = err;
        rvi::os::set_pwrite_for_test(failing_pwrite);
        EXPECT_EQ(slog_set_sqllog_ini(&env_, 1, "[NEW];FILE_NUM = 4"), -4548);
        rvi::os::set_pwrite_for_test(nullptr);
        EXPECT_EQ(slurp(), kBaseFile);
    }
}

TEST_F(SlogEditTest, KilledHalfwayLeavesTheFileByteForByteAndAfterwardsTheNewOne)
{
    std::string big = kBaseFile;
    for (int i = 0; i < 200; i++)
        big += "[MODE" + std::to_string(i) + "]\nFILE_NUM = 7\n";
    write("sqllog.ini", big);
    const std::string before = slurp();
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        rvi_test::killing_pwrite::after_bytes(static_cast<long>(before.size() / 2));
        slog_set_sqllog_ini(nullptr, 1, "[KILLED];FILE_NUM = 4");
        _exit(0);
    }
    int status = paramstest::wait_child(pid, 60);
    ASSERT_NE(status, -1);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(slurp(), before);

    pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        slog_set_sqllog_ini(nullptr, 1, "[DONE];FILE_NUM = 4");
        kill(getpid(), SIGKILL); // dies right after the rename
        _exit(0);
    }
    status = paramstest::wait_child(pid, 60);
    ASSERT_NE(status, -1);
    std::string after = slurp();
    EXPECT_NE(after.find("\n[DONE]\n    FILE_NUM    = 4\n"), std::string::npos);
    EXPECT_NE(after.find("\n[MODE199]\n"), std::string::npos);
    EXPECT_EQ(after.find("KILLED"), std::string::npos);
}

TEST_F(SlogEditTest, RunningOutOfMemoryAnywhereChangesNothing)
{
    struct Case {
        int32_t op;
        const char* text;
        const char* after; // a piece of the file written when memory suffices
    } cases[] = {
        {1, "[M1];FILE_NUM = 10", "\n[M1]\n    FILE_PATH    = '/x#y'\n    FILE_NUM    = 10\n\n[M2]\n"},
        {1, "[NEW];USERS = z", "\n[M2]\n    SWITCH_MODE    = 1\n\n[NEW]\n    USERS = z\n"},
        {0, "M1", "\n[M0]\n    ITEMS    = 0\n    USERS = a\n    USERS = b\n\n[M2]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int32_t rc = SLOG_ERR_NO_MEM;
        // Each round fails one allocation further on, until the edit needs no more.
        int failures = fail_each_block(false, c.op, c.text, &rc);
        ASSERT_EQ(rc, 0);
        // The form, the line buffers, three globals, four modes and their texts.
        EXPECT_GT(failures, 12);
        std::string text = slurp();
        EXPECT_NE(text.find(c.after), std::string::npos) << text;
        EXPECT_NE(text.find("    BUF_KEEP_CNT            = 4 "), std::string::npos) << text;
    }
}

TEST_F(SlogEditTest, ReadingAFileWithoutMemoryIsAnError)
{
    write("sqllog.ini", kRichFile);
    int32_t rc = SLOG_ERR_NO_MEM;
    int failures = 0;
    for (g_fail_at = 1; g_fail_at < 1000; g_fail_at++) {
        slog_ini_text* form = slog_ini_text_new(nullptr);
        ASSERT_NE(form, nullptr);
        g_allocs = 0;
        rvi::compconf::set_slog_edit_alloc_for_test(failing_alloc);
        rc = slog_decode_sqllog_ini(nullptr, path_.c_str(), form);
        rvi::compconf::set_slog_edit_alloc_for_test(nullptr);
        bool failed = rc == SLOG_ERR_NO_MEM;
        if (!failed)
            EXPECT_EQ(form->n_mode, 4u);
        slog_sqllog_ini_free(nullptr, form);
        if (!failed)
            break;
        failures++;
    }
    EXPECT_EQ(rc, 1);
    EXPECT_GT(failures, 12);
}

TEST_F(SlogEditTest, AFailingTextAllocationIsNoMemoryNotAnException)
{
    struct Case {
        int32_t op;
        const char* text;
    } cases[] = {{1, "[M1];FILE_NUM = 10;USERS = c"}, {1, "[NEW];USERS = z"}, {0, "M1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int32_t rc = SLOG_ERR_NO_MEM;
        int failures = fail_each_block(true, c.op, c.text, &rc);
        ASSERT_EQ(rc, 0);
        EXPECT_GE(failures, 2) << "the request's lines and the written text at least";
    }

    // The calls that build texts without the whole edit.
    slog_ini_text* form = slog_ini_text_new(nullptr);
    ASSERT_NE(form, nullptr);
    g_texts = 0;
    g_text_fail_at = 1;
    rvi::compconf::set_slog_text_fail_for_test(failing_text);
    int32_t rc_cfg = 0, rc_file = 0, rc_write = 0;
    try {
        // Texts longer than a string holds without a block of its own.
        rc_cfg = slog_decode_sqllog_cfg(nullptr, form, "[A_MODE_WITH_A_LONG_NAME];ITEMS = 1");
        g_texts = 0;
        const std::string users = "USERS = first_user_of_the_list\nUSERS = second_user_of_the_list\n";
        rc_file =
            slog_decode_sqllog_ini_inner(nullptr, form, users.data(), static_cast<uint32_t>(users.size()), 0);
        g_texts = 0;
        rc_write = slog_write_sqllog_ini(path_.c_str(), form);
    } catch (...) {
        ADD_FAILURE() << "an exception left a C function";
    }
    rvi::compconf::set_slog_text_fail_for_test(nullptr);
    EXPECT_EQ(rc_cfg, SLOG_ERR_NO_MEM);
    EXPECT_EQ(rc_file, SLOG_ERR_NO_MEM) << "the second USERS line joins the first";
    EXPECT_EQ(rc_write, SLOG_ERR_NO_MEM);
    slog_sqllog_ini_free(nullptr, form);
}

// The line reader keeps 4,095 characters of a line, its leading blanks included: the
// longest value that the written line holds reads back as it was, one character more is
// refused before the file is touched.  The lengths are the line limit less the written
// head ("    USERS = " is 12 characters) and the quotes a value needs.
TEST_F(SlogEditTest, AValueMustFitItsWrittenLine)
{
    struct Case {
        const char* key;
        const char* pre;  // the value's start in the request
        const char* head; // ... and as read back
        char fill;
        const char* post; // the value's end in the request
        const char* tail; // ... and as read back
        size_t longest;   // value length
        const char* why;
    } cases[] = {
        {"USERS", "", "", 'u', "", "", 4083, "4095 - 12"},
        {"USERS", "' ", " ", 'u', "'", "", 4081, "an edge blank costs two quotes"},
        {"USERS", "'a#", "a#", 'u', "'", "", 4081, "a comment mark costs two quotes"},
        {"USERS", "'''", "'", 'u', "'", "", 4080, "a leading quote is doubled inside the quotes"},
        {"FILE_PATH", "/", "/", 'p', "", "", 4076, "4095 - 19"},
        {"EXECTIME_PREC_FLAG", "", "", '1', "", "", 4070, "4095 - 25"},
        {"BUF_TOTAL_SIZE", "", "", '9', "", "", 4069, "4095 - 26; the comment after it may be cut"},
        {"BUF_SIZE", "'", "", '9', " '", " ", 4063, "4095 - 30 - 2 quotes for the blank at the end"},
    };
    const std::string original = std::string(kBaseFile) + "  # kept as typed\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + ": " + c.why);
        for (size_t len : {c.longest, c.longest + 1}) {
            SCOPED_TRACE(len);
            size_t fixed = strlen(c.head) + strlen(c.tail);
            std::string want = c.head + std::string(len - fixed, c.fill) + c.tail;
            ASSERT_EQ(want.size(), len);
            std::string request =
                std::string("[M];") + c.key + " = " + c.pre + std::string(len - fixed, c.fill) + c.post;
            write("sqllog.ini", original);
            int32_t rc = slog_set_sqllog_ini(&env_, 1, request.c_str());
            if (len > c.longest) {
                EXPECT_EQ(rc, SLOG_ERR_ITEM);
                EXPECT_EQ(slurp(), original);
                continue;
            }
            ASSERT_EQ(rc, 0);
            slog_ini_text* form = slog_ini_text_new(nullptr);
            ASSERT_EQ(slog_decode_sqllog_ini(nullptr, path_.c_str(), form), 1);
            const char* got = nullptr;
            if (strcmp(c.key, "BUF_TOTAL_SIZE") == 0)
                got = form->buf_total_size;
            else if (strcmp(c.key, "BUF_SIZE") == 0)
                got = form->buf_size;
            else
                for (const char* v : form->last->value)
                    if (v != nullptr)
                        got = v;
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(std::string(got), want);
            slog_sqllog_ini_free(nullptr, form);
        }
    }
}

TEST_F(SlogEditTest, AFileValueThatWouldOutgrowItsLineRefusesTheEdit)
{
    // Read under a shorter head than the writer's, the value fits here but not rewritten.
    const std::string original = "[M]\nUSERS=" + std::string(4089, 'u') + "\n";
    write("sqllog.ini", original);
    EXPECT_EQ(slog_set_sqllog_ini(&env_, 1, "[N];FILE_NUM = 4"), SLOG_ERR_ITEM);
    EXPECT_EQ(slurp(), original);

    slog_ini_text* form = slog_ini_text_new(nullptr);
    ASSERT_EQ(slog_decode_sqllog_ini(nullptr, path_.c_str(), form), 1);
    EXPECT_EQ(strlen(form->last->value[SLOG_TK_USERS]), 4089u);
    EXPECT_EQ(slog_write_sqllog_ini(path_.c_str(), form), SLOG_ERR_ITEM);
    EXPECT_EQ(slurp(), original);
    slog_sqllog_ini_free(nullptr, form);
}

} // namespace

} // namespace rvi_t_slog_edit_test
