// The trace records of the statement calls: the names they trace under, the second length
// pointer of the two-length binding call, and the execution id an execute's exit record shows.

#include "rvi/rvi_test_util.h"
#include "stmt/stmt_fixture.h"

#include "rvi/rvi_trace.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace rvi_t_exec_trace_test { // own names: the test programs are unity builds

namespace {

size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class ExecTrace : public stmttest::ConFixture {
  protected:
    void SetUp() override
    {
        ConFixture::SetUp();
        dir_ = rvi_test::make_temp_dir("exec_trace");
        ASSERT_FALSE(dir_.empty());
        path_ = dir_ + "/trace.log";
    }
    void TearDown() override
    {
        rvi_trace_init(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
        ConFixture::TearDown();
    }
    std::string trace_of(void (*calls)(rvi_stmt*), rvi_stmt* s)
    {
        rvi_trace_init(path_.c_str());
        calls(s);
        rvi_trace_init(nullptr);
        std::ifstream f(path_);
        std::stringstream ss;
        ss << f.rdbuf();
        std::filesystem::remove(path_);
        return ss.str();
    }
    std::string dir_, path_;
};

TEST_F(ExecTrace, NamesArgumentsAndTheExecutionId)
{
    rvi_stmt* s = new_stmt();
    ASSERT_NE(s, nullptr);
    s->valid = 1;

    std::string t = trace_of(
        [](rvi_stmt* st) {
            static int64_t ind = 0, second = 0;
            static int32_t v = 0;
            rvi_bind_param(st, 1, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, 7, 0, 0, &v, 4, &ind);
            rvi_bind_param2(st, 1, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, 7, 0, 0, &v, 4, &ind, &second);
        },
        s);
    EXPECT_EQ(count(t, "ENTER rvi_bind_param\n"), 2u) << t;
    EXPECT_EQ(count(t, "EXIT rvi_bind_param with return code (0)"), 2u) << t;
    // Ten argument lines each, one more for the second length pointer, on entry and exit.
    EXPECT_EQ(count(t, "slength*\t"), 2u + 4u) << t;
    EXPECT_EQ(count(t, "1(RVSQL_PARAM_INPUT)"), 4u) << t;

    t = trace_of(
        [](rvi_stmt*) {
            rvi_exec(nullptr);
            rvi_exec_direct_catalog(nullptr, "SELECT 1");
            rvi_cancel(nullptr);
        },
        s);
    EXPECT_NE(t.find("EXIT rvi_exec with return code (-2)"), std::string::npos) << t;
    EXPECT_EQ(count(t, "exec_id\t-1"), 2u) << "no execution id for a bad handle: " << t;
    EXPECT_NE(t.find("ENTER rvi_exec_direct2"), std::string::npos) << "the catalog entry's name: " << t;
    const size_t entry = t.find("ENTER rvi_exec_direct2");
    EXPECT_LT(t.find("rhstmt", entry), t.find("SELECT 1", entry)) << "the handle, then the text: " << t;
    EXPECT_NE(t.find("EXIT rvi_cancel with return code (-2)"), std::string::npos) << t;

    // An execute refused on the client leaves the execution id of the answer before it.
    s->diag.resp_word = 5;
    t = trace_of([](rvi_stmt* st) { rvi_exec(st); }, s);
    EXPECT_NE(t.find("EXIT rvi_exec with return code (-1)"), std::string::npos) << t;
    EXPECT_NE(t.find("exec_id\t-1"), std::string::npos) << "the call cleared it: " << t;
    free_stmt(s);
}

// Data at execution traces its two calls (the pointer rvi_param_data stored shows on exit, the
// length rvi_put_data got on entry); the batch calls write no record.
TEST_F(ExecTrace, DataAtExecutionIsTracedAndBatchesAreNot)
{
    rvi_stmt* s = new_stmt();
    ASSERT_NE(s, nullptr);
    s->valid = 1;
    const std::string t = trace_of(
        [](rvi_stmt* st) {
            static rpointer out = nullptr;
            static char piece[4] = "abc";
            EXPECT_EQ(rvi_param_data(st, &out), RVSQL_ERROR);
            EXPECT_EQ(rvi_put_data(st, piece, 42), RVSQL_ERROR);
            EXPECT_EQ(rvi_exec_add_batch(st), RVSQL_ERROR);
            EXPECT_EQ(rvi_exec_batch(st), RVSQL_SUCCESS);
        },
        s);
    EXPECT_EQ(count(t, "ENTER rvi_param_data\n"), 1u) << t;
    EXPECT_EQ(count(t, "EXIT rvi_param_data with return code (-1)"), 1u) << t;
    // Handle and pointer on entry; on exit also the value stored through the pointer.
    EXPECT_EQ(count(t, "rpointer*\t"), 2u) << t;
    EXPECT_EQ(count(t, "rpointer\t"), 1u + 2u) << "param_data's exit, put_data's entry and exit: " << t;
    EXPECT_EQ(count(t, "slength\t42"), 2u) << t;
    EXPECT_EQ(count(t, "batch"), 0u) << t;
    free_stmt(s);
}

} // namespace

}  // namespace rvi_t_exec_trace_test
