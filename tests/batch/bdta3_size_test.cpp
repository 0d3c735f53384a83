// Record lengths of batch rows: the variable fields' lengths and offsets
// added into the caller's arrays, and the record limits, with the data
// length subtracting 2 + (F + 2) / 4 header bytes.
#include "batch/bdta3_size.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "batch/batch_fixture.h"
#include "batch/bdta3_nrec.h"
#include "params/ini_page.h"
#include "params/ini_table.h"
#include "types/dta_err.h"
#include "types/dta_var.h"

namespace rvi_t_bdta3_size_test {

using batchtest::BatchTest;

class RecLen : public BatchTest {
  protected:
    void SetUp() override
    {
        BatchTest::SetUp();
        saved_page_ = ini_get_global_page_size();
        ini_set_global_page_size(8192);
        // The inner-data limit follows from the page size once a server has
        // applied its page counts: 2/5 of the largest data length.
        global_ini_info.max_data_len = ini_max_data_len_calc();
    }
    void TearDown() override
    {
        for (bdta3* b : made_)
            bdta3_free2(&env, mo(), b);
        ini_set_global_page_size(saved_page_);
        BatchTest::TearDown();
    }
    // F VARCHAR(100) columns and fields, the last n_var variable, rows
    // holding "abc" and "hello" in every column.
    bdta3* batch_of(uint16_t f, uint16_t n_var)
    {
        std::vector<uint16_t> types(f, NTYPE_VARCHAR);
        bdta3* b = make(types, 2);
        made_.push_back(b);
        for (uint16_t c = 0; c < f; c++) {
            for (uint32_t r = 0; r < 2; r++) {
                b->cols[c].data->status[r] = 1;
                const std::string v = r == 0 ? "abc" : "hello";
                EXPECT_EQ(bdta3_col_assign_str(&env, mo(), &b->cols[c], r, v.data(), static_cast<uint32_t>(v.size()),
                                               0),
                          0);
            }
            bdta3_fld_desc d{};
            d.type = dtatest::nt(NTYPE_VARCHAR, 100);
            flds_.push_back(d);
            map_.push_back(c);
        }
        b->n_rows = 2;
        lay = bdta3_rec_layout{};
        lay.n_flds = f;
        lay.first_var = static_cast<uint16_t>(f - n_var);
        lay.n_cols = f;
        lay.flds = flds_.data();
        lay.fld_map = map_.data();
        lay.mvcc_flag = 1;
        return b;
    }
    uint16_t len_of(bdta3* b, uint32_t row, uint16_t col)
    {
        uint16_t n = 0;
        EXPECT_EQ(bdta3_calc_data_len(&env, bdta3_get_fld_ptr(b, row, col), &lay, col, row, &n, 0), 0);
        return n;
    }

    bdta3_rec_layout lay{};
    std::vector<bdta3_fld_desc> flds_;
    std::vector<uint16_t> map_;
    std::vector<bdta3*> made_;
    uint32_t saved_page_ = 0;
};

TEST_F(RecLen, FieldsAddUpAndFollowEachOther)
{
    bdta3* b = batch_of(4, 2);
    std::vector<uint32_t> rec = {100, 200};
    std::vector<uint16_t> inner = {1, 1};
    std::vector<uint16_t> l0(2), l1(2), o0(2), o1(2);
    uint16_t* lens[] = {l0.data(), l1.data()};
    uint16_t* offs[] = {o0.data(), o1.data()};
    const uint8_t flags[] = {0, 0, 0, 1}; // only the last column's inner lengths
    ASSERT_EQ(bdta3_calc_rec_len_arr(&env, b, 0, 2, &lay, rec.data(), inner.data(), flags, lens, offs, 40, 0), 0);
    for (uint32_t r = 0; r < 2; r++) {
        SCOPED_TRACE(r);
        const uint16_t a = len_of(b, r, 2), z = len_of(b, r, 3);
        EXPECT_EQ(l0[r], a);
        EXPECT_EQ(l1[r], z);
        EXPECT_EQ(o0[r], 40);
        EXPECT_EQ(o1[r], 40 + a);
        EXPECT_EQ(rec[r], (r == 0 ? 100u : 200u) + a + z);
        uint16_t in = 0;
        ASSERT_EQ(bdta3_calc_var_data_inner_len(bdta3_get_fld_ptr(b, r, 3), &lay, 3, &in), 0);
        EXPECT_EQ(inner[r], 1 + in);
    }
    // An empty run changes nothing.
    ASSERT_EQ(bdta3_calc_rec_len_arr(&env, b, 1, 1, &lay, rec.data(), nullptr, nullptr, lens, offs, 40, 0), 0);
}

// The data length limit W: d = r - 2 - (F + 2) / 4 may reach W, not pass it.
TEST_F(RecLen, DataLengthSubtractsTheHeader)
{
    const auto w = static_cast<uint32_t>(global_dta_var.rec_data_len);
    ASSERT_LT(w + 8, static_cast<uint16_t>(ini_get_max_rec_len()));
    struct Case {
        uint16_t f;
        uint32_t head; // 2 + (F + 2) / 4
    };
    for (const Case c : {Case{5, 3}, Case{6, 4}}) {
        SCOPED_TRACE(c.f);
        bdta3* b = batch_of(c.f, 1);
        const uint16_t l = len_of(b, 0, static_cast<uint16_t>(c.f - 1));
        for (uint32_t extra : {0u, 1u}) {
            std::vector<uint32_t> rec = {w + c.head + extra - l, 0};
            std::vector<uint16_t> l0(2), o0(2);
            uint16_t* lens[] = {l0.data()};
            uint16_t* offs[] = {o0.data()};
            EXPECT_EQ(bdta3_calc_rec_len_arr(&env, b, 0, 1, &lay, rec.data(), nullptr, nullptr, lens, offs, 0, 0),
                      extra == 0 ? 0 : BDTA3_EC_REC_TOO_LONG);
        }
    }
    EXPECT_EQ(top_name(), "bdta3_calc_rec_len_arr");
}

// Limits by row: a record shorter than its header wraps the data length;
// MAX_SEC_INDEX_SIZE counts without the MVCC trailer; the inner-data limit.
TEST_F(RecLen, LimitsOfEachKind)
{
    bdta3* b = batch_of(5, 1);
    std::vector<uint16_t> l0(2), o0(2);
    uint16_t* lens[] = {l0.data()};
    uint16_t* offs[] = {o0.data()};
    // Field lengths are added first: start below the header by their size.
    const uint16_t l = len_of(b, 0, 4);
    std::vector<uint32_t> rec = {uint32_t(0) - l, 0};
    EXPECT_EQ(bdta3_calc_rec_len_arr(&env, b, 0, 1, &lay, rec.data(), nullptr, nullptr, lens, offs, 0, 0),
              BDTA3_EC_REC_TOO_LONG);
    set_para(INI_P_MAX_SEC_INDEX_SIZE, 100);
    rec = {100u + 3 - l, 0};
    EXPECT_EQ(bdta3_calc_rec_len_arr(&env, b, 0, 1, &lay, rec.data(), nullptr, nullptr, lens, offs, 0, 0), 0);
    lay.mvcc_flag = 0;
    rec = {100u + 3 - l, 0};
    EXPECT_EQ(bdta3_calc_rec_len_arr(&env, b, 0, 1, &lay, rec.data(), nullptr, nullptr, lens, offs, 0, 0), 0);
    rec = {101u + 3 - l, 0};
    EXPECT_EQ(bdta3_calc_rec_len_arr(&env, b, 0, 1, &lay, rec.data(), nullptr, nullptr, lens, offs, 0, 0),
              BDTA3_EC_REC_TOO_LONG);
    lay.mvcc_flag = 1;
    const auto max_inner = static_cast<uint16_t>(ini_get_max_innr_data_len());
    std::vector<uint16_t> inner = {max_inner, 0};
    const uint8_t flags[] = {0, 0, 0, 0, 1};
    rec = {10, 0};
    EXPECT_EQ(bdta3_calc_rec_len_arr(&env, b, 0, 1, &lay, rec.data(), inner.data(), flags, lens, offs, 0, 0),
              BDTA3_EC_REC_TOO_LONG);
}

} // namespace rvi_t_bdta3_size_test
