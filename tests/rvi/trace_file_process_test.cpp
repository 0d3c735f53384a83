// The API trace file as an application meets it: the trace is switched on by the service file
// (RVI_TRACE) its library reads while it loads, so each case runs an application of the public
// header alone (tests/link/trace_app.c) in a process of its own, with a file of some owner and
// mode already at the trace path.  Records go only into a regular file of the process's own that
// no other user may read or write (a new one is made so); any other file is left exactly as it
// was, the calls go on, and each environment allocation answers 1 with 70007 and a record naming
// the file and why it is refused (its mode, its owner, a link).  The files of
// another owner need the test to run as root (CI does); elsewhere those rows are skipped.

#include "rvi_test_util.h"
#include "support/app_run.h"
#include "support/unprivileged.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace rvi_t_trace_file_process_test { // own names: the test programs are unity builds

namespace {

constexpr const char* kApp = RVI_TRACE_APP;
constexpr const char* kOld = "kept as it was\n";

// The answers of a run whose calls all went on, with the environment's first answer given (and
// its record's text).
std::string answers(int env_rc, int env_code, const std::string& text = "")
{
    return "alloc_env " + std::to_string(env_rc) + " " + std::to_string(env_code) + (text.empty() ? "" : " " + text) +
           "\nalloc_con 0 0\nset_con_attr 0 0\nfree_con 0 0\nfree_env 0\n";
}

// The record of a trace file refused for the reason.
std::string refused(const std::string& path, const std::string& reason)
{
    return "Trace file " + path + " refused: it " + reason + "; no trace record is written";
}

class TraceFile : public ::testing::Test {
  protected:
    void SetUp() override
    {
        dir_ = rvi_test::make_temp_dir("trace_file");
        ASSERT_FALSE(dir_.empty());
        path_ = dir_ + "/trace.log";
        std::ofstream(dir_ + "/zv_svc.conf") << "RVI_TRACE=(" << path_ << ")\n";
    }
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    apprun::AppRun run() const
    {
        apprun::Launch l;
        l.cwd = dir_;
        l.env = {"ZV_SVC_PATH=" + dir_};
        return apprun::run({kApp}, l);
    }
    // A file at the trace path holding kOld, with that mode and owner (-1: the test's).
    void plant(mode_t mode, uid_t owner = static_cast<uid_t>(-1)) const
    {
        std::ofstream(path_) << kOld;
        ASSERT_EQ(chmod(path_.c_str(), mode), 0);
        if (owner != static_cast<uid_t>(-1)) {
            ASSERT_EQ(chown(path_.c_str(), owner, static_cast<gid_t>(-1)), 0);
        }
    }
    std::string dir_, path_;
};

TEST_F(TraceFile, ANewFileIsMadeOwnerOnly)
{
    const apprun::AppRun r = run();
    ASSERT_EQ(r.code(), 0) << r.describe();
    EXPECT_EQ(r.out, answers(0, 0));
    struct stat st {};
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, geteuid());
    const std::string text = apprun::read_file(path_);
    EXPECT_NE(text.find("ENTER rvi_alloc_env"), std::string::npos);
    EXPECT_NE(text.find("EXIT rvi_set_con_attr with return code (0)"), std::string::npos);
    EXPECT_NE(text.find("EXIT rvi_free_env with return code (0)"), std::string::npos);
}

TEST_F(TraceFile, OwnPrivateFileIsAppendedTo)
{
    plant(0600);
    const apprun::AppRun r = run();
    ASSERT_EQ(r.code(), 0) << r.describe();
    EXPECT_EQ(r.out, answers(0, 0));
    const std::string text = apprun::read_file(path_);
    EXPECT_EQ(text.rfind(kOld, 0), 0u) << "appended behind what was there";
    EXPECT_NE(text.find("EXIT rvi_free_env"), std::string::npos);
}

// Files no record may reach: each is left with its bytes, mode and owner, and the application
// is told at its environment allocation.
struct Planted {
    mode_t mode;
    bool other_owner;
    const char* why;
};

std::string mode_reason(mode_t mode)
{
    char text[80];
    snprintf(text, sizeof text, "has mode %04o: group or others may read or write it", static_cast<unsigned>(mode));
    return text;
}

class TraceFileRefused : public TraceFile {
  protected:
    void check(const Planted& row)
    {
        SCOPED_TRACE(row.why);
        const uid_t owner = row.other_owner ? rvi_test::child_ids().uid : geteuid();
        plant(row.mode, row.other_owner ? owner : static_cast<uid_t>(-1));
        const apprun::AppRun r = run();
        ASSERT_EQ(r.code(), 0) << r.describe();
        const std::string reason = row.other_owner ? "is owned by user " + std::to_string(owner) +
                                                         ", not by this process's user " + std::to_string(geteuid())
                                                   : mode_reason(row.mode);
        EXPECT_EQ(r.out, answers(1, RVI_WARN_OPTION_VALUE_CHANGED, refused(path_, reason)))
            << "the calls go on, the first one says so, naming the file and why";
        EXPECT_EQ(apprun::read_file(path_), kOld) << "not one record written";
        struct stat st {};
        ASSERT_EQ(stat(path_.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, row.mode);
        EXPECT_EQ(st.st_uid, owner);
        ASSERT_EQ(unlink(path_.c_str()), 0);
    }
};

TEST_F(TraceFileRefused, OwnFilesOthersMayReadOrWrite)
{
    const Planted rows[] = {
        {0644, false, "world-readable"},
        {0640, false, "readable by the group"},
        {0620, false, "writable by the group"},
        {0602, false, "writable by anyone"},
    };
    for (const Planted& row : rows)
        check(row);
}

TEST_F(TraceFileRefused, AnotherUsersFiles)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only the superuser can make a file of another user";
    const Planted rows[] = {
        {0600, true, "owner-only"},
        {0666, true, "open to all, as in a shared folder"},
        {0644, true, "world-readable"},
    };
    for (const Planted& row : rows)
        check(row);
}

TEST_F(TraceFile, LinksAreRefusedAndTold)
{
    const std::string target = dir_ + "/target";
    std::ofstream(target) << kOld;
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    ASSERT_EQ(symlink(target.c_str(), path_.c_str()), 0);
    const apprun::AppRun r = run();
    ASSERT_EQ(r.code(), 0) << r.describe();
    EXPECT_EQ(r.out, answers(1, RVI_WARN_OPTION_VALUE_CHANGED, refused(path_, "is a symbolic link")));
    EXPECT_EQ(apprun::read_file(target), kOld);
}

} // namespace

} // namespace rvi_t_trace_file_process_test
