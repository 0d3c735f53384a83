// The trace records of the binding and fetch calls: the second binding form writes under the
// first one's name with one more argument line, and a fetch's exit record shows the rows stored.

#include "rvi/rvi_test_util.h"
#include "rvi/rvi_trace.h"
#include "stmt/rows_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace rvi_t_fetch_trace_test { // own names: the test programs are unity builds

namespace {

// Returns the whole file as text; a file that can't be opened gives an empty string, so a check
// that something is absent proves nothing on its own.
std::string slurp(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Pointer arguments are matched by text, so this must format an address just as the trace does.
std::string addr(const void* p)
{
    char buf[32];
    snprintf(buf, sizeof buf, "%p", p);
    return buf;
}

class FetchTrace : public stmttest::RowsFixture {
  protected:
    void SetUp() override
    {
        // Tracing starts after the base setup, so the log covers only what runs from here on.
        RowsFixture::SetUp();
        dir_ = rvi_test::make_temp_dir("fetchtrace");
        ASSERT_FALSE(dir_.empty());
        path_ = dir_ + "/trace.log";
        rvi_trace_init(path_.c_str());
    }
    void TearDown() override
    {
        // Tracing leaves the file before its directory is deleted; the error code keeps a failed
        // removal from throwing.
        rvi_trace_init(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
        RowsFixture::TearDown();
    }
    std::string dir_;
    std::string path_;
};

TEST_F(FetchTrace, RecordsNameTheCallsAndTheirArguments)
{
    // The indent before each argument line checked below: 19 spaces, then three tabs.
    const std::string lead = std::string(19, ' ') + "\t\t\t";
    int32_t v = 0;
    int64_t ind = 0;
    // A variable of its own, so its address in the log can only come from the extra argument.
    int64_t len2 = 0;
    ASSERT_EQ(rvi_bind_col2(s_, 1, RVSQL_C_SLONG, &v, 4, &ind, &len2), 0);
    std::string t = slurp(path_);
    EXPECT_NE(t.find("ENTER rvi_bind_col\n"), std::string::npos);
    EXPECT_EQ(t.find("rvi_bind_col2"), std::string::npos) << "the second form traces as the first";
    EXPECT_NE(t.find(lead + "srint2\t3(NOT IMP)\n"), std::string::npos);
    EXPECT_NE(t.find(lead + "slength*\t" + addr(&len2) + "\n"), std::string::npos);

    describe({{DT_INT, 4}}, 0);
    s_->cursor_type = 3;
    s_->cursor_scrollable = 1;
    // Starts at 5 so that the (0) expected in the exit record must be the count the fetch stored.
    ulength rows = 5;
    EXPECT_EQ(rvi_fetch_scroll(s_, 2, 0, &rows), RVSQL_NO_DATA);
    t = slurp(path_);
    EXPECT_NE(t.find("EXIT rvi_fetch_scroll with return code (100)\n"), std::string::npos);
    EXPECT_NE(t.find(lead + "srint2\t2(RVSQL_FETCH_FIRST)\n"), std::string::npos);
    EXPECT_NE(t.find(lead + "ulength*\t" + addr(&rows) + "(0)\n"), std::string::npos) << t;
    EXPECT_EQ(rvi_fetch(s_, nullptr), RVSQL_NO_DATA);
    // One joined string, so the handle line must directly follow the exit line.
    EXPECT_NE(slurp(path_).find("EXIT rvi_fetch with return code (100)\n" + lead + "rhstmt"),
              std::string::npos);
}

} // namespace

}  // namespace rvi_t_fetch_trace_test
