// Object columns of a result in batch form, against the peer (blocks kept as received, form 1, or
// unpacked on receipt, form 2).  A packed block has no value layout for an object type: it says
// only which rows are NULL, and a CLASS column cannot be carried at all.  What the library makes
// of such a column: NULL rows read as NULL, a row with a value is refused with a record rather
// than read from storage that is not there, and a result with a CLASS column fails its query.

#include "exec_fixture.h"

#include "stmt/obj_hndl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rvi_t_obj_batch_peer_test { // own names: the test programs are unity builds

namespace {

constexpr int16_t kCRecord = 32;

class ObjBatch : public exectest::ExecPeer, public ::testing::WithParamInterface<uint8_t> {
  protected:
    rvi::peer::peer_options options() override
    {
        rvi::peer::peer_options o = peertest::base_options();
        o.result_form = GetParam();
        return o;
    }
    void SetUp() override
    {
        ExecPeer::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        rvi::resp_rs_detail::set_row_filler(nullptr); // rows go to the cursor
        ASSERT_EQ(rvi_exec_direct(s_, "CREATE TABLE objt(id INT, p POINT_3D, l NUM_LIST)"), RVSQL_SUCCESS)
            << code(s_);
        ASSERT_EQ(rvi_desc_obj(con_, nullptr, "POINT_3D", &point_), RVSQL_SUCCESS);
        // Row 1 with a point, row 2 without.
        rhobj h = nullptr;
        ASSERT_EQ(rvi_alloc_obj(con_, &h), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_bind_obj_desc(h, point_), RVSQL_SUCCESS);
        int32_t i7 = 7;
        char text[] = "abc";
        double half = 2.5;
        ASSERT_EQ(rvi_set_obj_val(h, 1, RVSQL_C_SLONG, &i7, 4), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_set_obj_val(h, 2, RVSQL_C_CHAR, text, 3), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_set_obj_val(h, 3, RVSQL_C_DOUBLE, &half, 8), RVSQL_SUCCESS);
        slength ind = sizeof(void*);
        ASSERT_EQ(rvi_bind_param(s_, 1, RVSQL_PARAM_INPUT, kCRecord, 25, 0, 0, &h, sizeof h, &ind),
                  RVSQL_SUCCESS);
        rhdesc apd = nullptr;
        ASSERT_EQ(rvi_get_stmt_attr(s_, RVSQL_ATTR_APP_PARAM_DESC, &apd, sizeof apd, nullptr), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_set_desc_field(apd, 1, 10001, point_, 0), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_exec_direct(s_, "INSERT INTO objt(id, p) VALUES (1, ?)"), RVSQL_SUCCESS) << code(s_);
        ASSERT_EQ(rvi_unbind_params(s_), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_free_obj(h), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_exec_direct(s_, "INSERT INTO objt(id) VALUES (2)"), RVSQL_SUCCESS) << code(s_);
    }
    void TearDown() override
    {
        for (rhobj h : handles_)
            EXPECT_EQ(rvi_free_obj(h), RVSQL_SUCCESS);
        ExecPeer::TearDown();
    }
    rhobj record_handle()
    {
        rhobj h = nullptr;
        EXPECT_EQ(rvi_alloc_obj(con_, &h), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_bind_obj_desc(h, point_), RVSQL_SUCCESS);
        handles_.push_back(h);
        return h;
    }

    rhobjdesc point_ = nullptr;
    std::vector<rhobj> handles_;
};

// Get-data of the record column, row by row, into a record handle and as text.
TEST_P(ObjBatch, GetDataOfARecordColumn)
{
    struct Case {
        int32_t id;
        int16_t ctype;
        srint2 rc;
        int32_t code; // of the record, when refused
        slength ind;
    } cases[] = {
        {1, kCRecord, RVSQL_ERROR, RVI_ERR_TYPE_NOT_CONVERTIBLE, -77},
        {1, RVSQL_C_CHAR, RVSQL_ERROR, RVI_ERR_TYPE_NOT_CONVERTIBLE, -77},
        {2, kCRecord, RVSQL_SUCCESS, 0, RVSQL_NULL_DATA},
        {2, RVSQL_C_CHAR, RVSQL_SUCCESS, 0, RVSQL_NULL_DATA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("row " + std::to_string(c.id) + " as " + std::to_string(c.ctype));
        ASSERT_EQ(rvi_exec_direct(s_, "SELECT id, p FROM objt ORDER BY id"), RVSQL_SUCCESS) << code(s_);
        for (int32_t n = 1; n <= c.id; ++n)
            ASSERT_EQ(rvi_fetch(s_, nullptr), RVSQL_SUCCESS) << code(s_);
        int32_t id = 0;
        slength len = 0;
        ASSERT_EQ(rvi_get_data(s_, 1, RVSQL_C_SLONG, &id, 4, &len), RVSQL_SUCCESS) << code(s_);
        EXPECT_EQ(id, c.id);
        rhobj h = record_handle();
        char text[64] = "untouched";
        slength ind = -77;
        const srint2 rc = c.ctype == kCRecord ? rvi_get_data(s_, 2, kCRecord, &h, sizeof h, &ind)
                                              : rvi_get_data(s_, 2, RVSQL_C_CHAR, text, sizeof text, &ind);
        EXPECT_EQ(rc, c.rc) << code(s_);
        if (c.rc == RVSQL_ERROR)
            EXPECT_EQ(code(s_), c.code);
        EXPECT_EQ(ind, c.ind);
        EXPECT_EQ(static_cast<rvi_obj*>(h)->state, RVI_OBJ_EMPTY) << "no value was made up";
        if (c.ctype == RVSQL_C_CHAR && c.rc == RVSQL_ERROR)
            EXPECT_STREQ(text, "untouched");
        ASSERT_EQ(rvi_close_cursor(s_), RVSQL_SUCCESS);
    }
}

// The record column bound as text, two rows a fetch: an object column has no text to convert
// to, so the row with a value fails with -70008 and its own record, as a value of row records
// does, and its buffers are left alone; the row whose value is NULL delivers the NULL.
TEST_P(ObjBatch, BoundRecordColumn)
{
    ASSERT_EQ(rvi_set_stmt_attr(s_, RVSQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<rpointer>(intptr_t{2}), 0),
              RVSQL_SUCCESS);
    uint16_t status[2] = {0xEEEE, 0xEEEE};
    ASSERT_EQ(rvi_set_stmt_attr(s_, RVSQL_ATTR_ROW_STATUS_PTR, status, 0), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_exec_direct(s_, "SELECT id, p FROM objt ORDER BY id"), RVSQL_SUCCESS) << code(s_);
    char text[2][64] = {"untouched", "untouched"};
    slength ind[2] = {-77, -77};
    ASSERT_EQ(rvi_bind_col(s_, 2, RVSQL_C_CHAR, text, sizeof text[0], ind), RVSQL_SUCCESS);
    ulength got = 0;
    EXPECT_EQ(rvi_fetch(s_, &got), RVSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(code(s_), RVI_ERR_TYPE_NOT_CONVERTIBLE);
    srint4 n = 0;
    rvi_get_diag_field(RVSQL_HANDLE_STMT, s_, 0, RVSQL_DIAG_NUMBER, &n, 0, nullptr);
    EXPECT_EQ(n, 1) << "a record for the row with a value";
    EXPECT_EQ(status[0], RVSQL_ROW_ERROR);
    EXPECT_EQ(ind[0], -77);
    EXPECT_EQ(status[1], RVSQL_ROW_SUCCESS);
    EXPECT_EQ(ind[1], RVSQL_NULL_DATA);
    for (int i = 0; i < 2; ++i)
        EXPECT_STREQ(text[i], "untouched");
}

// A CLASS column cannot come in a block: the answer does not read, and the query fails with
// -70101 where the blocks are unpacked (on receipt in form 2, at the first fetch in form 1).
// The statement runs its next query.
TEST_P(ObjBatch, ClassColumnFailsTheQuery)
{
    const srint2 rc = rvi_exec_direct(s_, "SELECT id, l FROM objt ORDER BY id");
    if (GetParam() == 1) {
        ASSERT_EQ(rc, RVSQL_SUCCESS) << code(s_);
        EXPECT_EQ(rvi_fetch(s_, nullptr), RVSQL_ERROR);
        EXPECT_EQ(code(s_), RVI_ERR_COMM_MESSAGE);
        EXPECT_EQ(rvi_close_cursor(s_), RVSQL_SUCCESS);
    } else {
        EXPECT_EQ(rc, RVSQL_ERROR);
        EXPECT_EQ(code(s_), RVI_ERR_COMM_MESSAGE);
    }
    ASSERT_EQ(rvi_exec_direct(s_, "SELECT id FROM objt ORDER BY id"), RVSQL_SUCCESS) << code(s_);
    int32_t id = 0;
    ASSERT_EQ(rvi_bind_col(s_, 1, RVSQL_C_SLONG, &id, 4, nullptr), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_fetch(s_, nullptr), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(id, 1);
}

INSTANTIATE_TEST_SUITE_P(Forms, ObjBatch, ::testing::Values(uint8_t{1}, uint8_t{2}),
                         [](const ::testing::TestParamInfo<uint8_t>& i) {
                             return "form" + std::to_string(i.param);
                         });

} // namespace

} // namespace rvi_t_obj_batch_peer_test
