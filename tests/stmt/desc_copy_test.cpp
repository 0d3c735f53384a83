// Descriptor copies: which fields each pair of kinds carries, the refusals of the public copy,
// ownership of the blocks a copied record holds (reset and freed in every order, clean under
// the leak checker), and the value lookup in row records of the older layout.

#include "conv/rvi_types.h"
#include "mem/ri_alloc.h"
#include "rvi.h"
#include "rvi/rvi_diag.h"
#include "rvi/rvi_module.h"
#include "stmt/desc.h"
#include "stmt/desc_copy.h"
#include "stmt/lob_info.h"
#include "stmt/obj_type.h"
#include "stmt/rvi_resp_prepare.h"
#include "stmt/stmt.h"
#include "desc_fixture.h"
#include "obj_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string.h>
#include <vector>

namespace rvi_t_desc_copy_test { // own names: the test programs are unity builds

namespace {

int32_t first_code(void* d)
{
    return stmttest::desc_first_code(d);
}

class DescCopy : public stmttest::DescFixture {
  protected:
    // An IRD of count 2 whose record 1 is an object column (a collection class whose tree
    // the record owns) with LOB information and an encryption reference, record 2 an INTEGER.
    void fill_ird(rvi_desc* ird)
    {
        ASSERT_EQ(rvi_set_desc_count(ird, 2), RVI_WARN_SUCCESS);
        auto* r1 = static_cast<ird_rec*>(rvi_desc_find_rec(ird, 1));
        r1->id.dtype = objtest::coll("K", 1, objtest::scalar(DT_INT, 4)).dt;
        r1->id.state = RVI_DESC_ID_KNOWN;
        strcpy(r1->id.name, "OBJ");
        r1->lob = rvi_alloc_lob_info();
        ASSERT_NE(r1->lob, nullptr);
        rvi_init_lob_info(r1->lob);
        r1->lob->tab_id = 77;
        r1->is_lob = 1;
        r1->fe_ref = ri_malloc(&rvi_mem_mgmt, sizeof(rvi_fe_col_info), __FILE__, __LINE__);
        ASSERT_NE(r1->fe_ref, nullptr);
        static_cast<rvi_fe_col_info*>(r1->fe_ref)->key_id = 5;
        strcpy(static_cast<rvi_fe_col_info*>(r1->fe_ref)->name, "k1");
        r1->encrypted = 1;
        auto* r2 = static_cast<ird_rec*>(rvi_desc_find_rec(ird, 2));
        r2->id.dtype = dtype_info{DT_INT, 4, 0, nullptr};
        strcpy(r2->id.name, "ID");
        s_->prepared[0] = 1;
    }
};

// Source IRD, copied to a second statement's IRD, to that statement's IPD and to an explicit
// descriptor; then the three (and the source) reset and freed in every order.
TEST_F(DescCopy, CopiedRecordsOwnTheirBlocksInEveryReleaseOrder)
{
    std::array<int, 4> order{0, 1, 2, 3};
    do {
        rvi_stmt* a = new_stmt();
        rvi_stmt* b = new_stmt();
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        rvi_desc* x = static_cast<rvi_desc*>(ri_malloc(&rvi_mem_mgmt, sizeof(rvi_desc), __FILE__, __LINE__));
        ASSERT_NE(x, nullptr);
        *x = rvi_desc{};
        rvi_init_desc_u(x, con_);
        fill_ird(&a->ird);
        ASSERT_EQ(rvi_copy_ird(&a->ird, &b->ird), RVI_WARN_SUCCESS);
        ASSERT_EQ(rvi_copy_desc_low(&a->ird, &b->ipd), RVI_WARN_SUCCESS);
        ASSERT_EQ(rvi_copy_desc_low(&a->ird, x), RVI_WARN_SUCCESS);

        const auto* s1 = static_cast<ird_rec*>(rvi_desc_find_rec(&a->ird, 1));
        const auto* t1 = static_cast<ird_rec*>(rvi_desc_find_rec(&b->ird, 1));
        ASSERT_EQ(b->ird.count, 2);
        EXPECT_STREQ(t1->id.name, "OBJ");
        // Every copy owns a tree of its own (ASan: each freed once, in any order).
        ASSERT_NE(t1->id.dtype.cls, nullptr);
        EXPECT_NE(t1->id.dtype.cls, s1->id.dtype.cls);
        EXPECT_EQ(t1->id.dtype.cls->kind, RVI_CLASS_KIND_COLLECTION);
        ASSERT_NE(t1->lob, nullptr);
        EXPECT_NE(t1->lob, s1->lob);
        EXPECT_EQ(t1->lob->tab_id, 77u);
        ASSERT_NE(t1->fe_ref, nullptr);
        EXPECT_NE(t1->fe_ref, s1->fe_ref);
        EXPECT_STREQ(static_cast<rvi_fe_col_info*>(t1->fe_ref)->name, "k1");
        const auto* p1 = static_cast<ipd_rec*>(rvi_desc_find_rec(&b->ipd, 1));
        EXPECT_EQ(b->ipd.count, 2);
        EXPECT_STREQ(p1->id.name, "OBJ");
        EXPECT_EQ(p1->lob, nullptr); // IRD -> IPD carries the description only
        EXPECT_NE(p1->id.dtype.cls, s1->id.dtype.cls);
        EXPECT_EQ(rvi_dtype_obj_kind(&p1->id.dtype), 119);
        EXPECT_EQ(x->count, 2);
        EXPECT_EQ(static_cast<ad_rec*>(rvi_desc_find_rec(x, 1))->bound, 0);

        // Resets first (each twice), then the frees, in the permuted order.
        rvi_desc* ds[4] = {&a->ird, &b->ird, &b->ipd, x};
        for (int i : order) {
            rvi_reset_desc(ds[i]);
            rvi_reset_desc(ds[i]);
        }
        fill_ird(&a->ird);
        ASSERT_EQ(rvi_copy_ird(&a->ird, &b->ird), RVI_WARN_SUCCESS);
        for (int i : order) {
            if (i == 0)
                free_stmt(a);
            else if (i == 1)
                free_stmt(b);
            else if (i == 3) {
                rvi_deinit_desc_u(x);
                ri_free(&rvi_mem_mgmt, x);
            }
        }
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(DescCopy, ApplicationRecordCopyParsesItsOwnDateFormat)
{
    rvi_desc* apd = &s_->apd;
    ASSERT_EQ(rvi_set_desc_count(apd, 1), RVI_WARN_SUCCESS);
    auto* r = static_cast<ad_rec*>(rvi_desc_find_rec(apd, 1));
    strcpy(r->dtfmt_text, "YYYY-MM-DD");
    ASSERT_EQ(rvi_parse_dtfmt(r->dtfmt_text, &r->dtfmt), RVI_WARN_SUCCESS);
    r->bound = 1;
    ASSERT_EQ(rvi_copy_desc_inner(apd, &x_), RVSQL_SUCCESS);
    auto* t = static_cast<ad_rec*>(rvi_desc_find_rec(&x_, 1));
    EXPECT_STREQ(t->dtfmt_text, "YYYY-MM-DD");
    ASSERT_NE(t->dtfmt.model, nullptr);
    EXPECT_NE(t->dtfmt.heap, r->dtfmt.heap);
    // The source's holder goes first; the copy's still stands and is released by its own reset.
    rvi_reset_desc(apd);
    EXPECT_EQ(r->dtfmt.heap, nullptr);
    EXPECT_NE(t->dtfmt.model, nullptr);
}

// The two type conversions of the copy, per record.
TEST_F(DescCopy, TypeBlocksCrossBetweenApplicationAndServerTypes)
{
    rvi_desc* apd = &s_->apd;
    ASSERT_EQ(rvi_set_desc_count(apd, 3), RVI_WARN_SUCCESS);
    const int32_t ctypes[3] = {4, 3, 21}; // unsigned and signed 32-bit integer, interval DAY TO HOUR
    for (int i = 0; i < 3; ++i)
        rvi_set_ad_rec_type_info(static_cast<ad_rec*>(rvi_desc_find_rec(apd, i + 1)), ctypes[i]);
    ASSERT_EQ(rvi_copy_desc_inner(apd, &s_->ipd), RVSQL_SUCCESS);
    ASSERT_EQ(s_->ipd.count, 3);
    for (int i = 0; i < 2; ++i) {
        const auto* p = static_cast<ipd_rec*>(rvi_desc_find_rec(&s_->ipd, i + 1));
        EXPECT_EQ(p->type.concise, 7) << i;
        EXPECT_EQ(p->type.type, 7) << i;
    }
    const auto* iv = static_cast<ipd_rec*>(rvi_desc_find_rec(&s_->ipd, 3));
    EXPECT_EQ(iv->type.type, RVSQL_INTERVAL); // the verbose interval type stays
    EXPECT_EQ(iv->type.concise, rvi_ctype_dtype_mapping(21));

    // And back: an IPD INTEGER to an application record becomes the C type of INTEGER.
    ASSERT_EQ(rvi_copy_desc_inner(&s_->ipd, &x_), RVSQL_SUCCESS);
    const auto* a1 = static_cast<ad_rec*>(rvi_desc_find_rec(&x_, 1));
    EXPECT_EQ(a1->type.concise, rvi_dtype_ctype_mapping(7, 0));
    EXPECT_EQ(a1->type.type, a1->type.concise);
}

TEST_F(DescCopy, HeaderAndBookmarkTravelWithTheCopy)
{
    uint16_t status[4] = {};
    uint64_t rows = 0;
    int64_t off = 0;
    char bm[8];
    rvi_desc* ard = &s_->ard;
    ard->array_size = 4;
    ard->array_status = status;
    ard->rows_processed = &rows;
    ard->bind_offset = &off;
    ard->bind_type = 24;
    ard->ind_bind_type = 8;
    ard->bookmark.bound = 1;
    ard->bookmark.data = bm;
    ard->bookmark.buf_len = 8;
    ASSERT_EQ(rvi_copy_desc_inner(ard, &x_), RVSQL_SUCCESS);
    EXPECT_EQ(x_.array_size, 4u);
    EXPECT_EQ(x_.array_status, status);
    EXPECT_EQ(x_.rows_processed, &rows);
    EXPECT_EQ(x_.bind_offset, &off);
    EXPECT_EQ(x_.bind_type, 24u);
    EXPECT_EQ(x_.ind_bind_type, 8u);
    EXPECT_EQ(x_.bookmark.data, bm);
    EXPECT_EQ(x_.bookmark.buf_len, 8);
}

TEST_F(DescCopy, PublicCopyRefusals)
{
    struct Case {
        const char* what;
        void* src;
        void* dst;
        int32_t rc;
        int32_t code; // on the target; 0 none
    };
    int junk[64] = {};
    const Case cases[] = {
        {"null source", nullptr, &x_, RVSQL_INVALID_HANDLE, 0},
        {"null target", &x_, nullptr, RVSQL_INVALID_HANDLE, 0},
        {"untagged target", &x_, junk, RVSQL_INVALID_HANDLE, 0},
        {"IRD target", &x_, &s_->ird, RVSQL_ERROR, RVI_ERR_DESCRIPTOR_READONLY},
        {"IRD of an unprepared statement", &s_->ird, &x_, RVSQL_ERROR, RVI_ERR_NOT_PREPARED},
        {"same descriptor", &x_, &x_, RVSQL_SUCCESS, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rvi_copy_desc(c.src, c.dst), c.rc) << c.what;
        if (c.dst != nullptr && c.dst != junk) {
            EXPECT_EQ(first_code(static_cast<rvi_desc*>(c.dst)), c.code) << c.what;
        }
    }
    // An open result set makes the IRD readable as well.
    s_->cursor_open = 1;
    EXPECT_EQ(rvi_copy_desc(&s_->ird, &x_), RVSQL_SUCCESS);
    s_->cursor_open = 0;
    EXPECT_EQ(rvi_copy_ird(&x_, &s_->ird), RVI_ERR_DESCRIPTOR_INCONSISTENT);
}

// Row records of the older layout, worked out by hand: length 24, ROWID 07 00 .. 05 00, an
// offset table of two columns (14, 20), an INTEGER 42 and the text "ab".
TEST(NthFld, OldLayoutRecordWithOffsetTable)
{
    uint8_t rec[] = {0x18, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x0E, 0x00,
                     0x14, 0x00, 0x04, 0x00, 0x2A, 0x00, 0x00, 0x00, 0x02, 0x00, 0x61, 0x62};
    srint4 len = -99;
    auto* v = static_cast<uint8_t*>(rvi_get_nth_fld(rec, 0, 2, &len));
    ASSERT_EQ(v, rec + 16);
    EXPECT_EQ(len, 4);
    EXPECT_EQ(v[0] | v[1] << 8 | v[2] << 16 | v[3] << 24, 42);
    v = static_cast<uint8_t*>(rvi_get_nth_fld(rec, 1, 2, &len));
    ASSERT_EQ(v, rec + 22);
    EXPECT_EQ(len, 2);
    EXPECT_EQ(memcmp(v, "ab", 2), 0);
    EXPECT_EQ(rvi_get_nth_fld(rec, 2, 2, &len), nullptr);
    EXPECT_EQ(rvi_get_nth_fld(rec, -1, 2, &len), nullptr);
    EXPECT_EQ(rvi_get_nth_fld(nullptr, 0, 2, &len), nullptr);
    // An offset past the record's length is refused, not read.
    rec[12] = 0x17;
    EXPECT_EQ(rvi_get_nth_fld(rec, 1, 2, &len), nullptr);
}

// Length 0: the values are walked from 10 + 2 * columns: NULL (FE FF), a long value
// (FF FF, 32-bit length 3, "xyz"), a short value "q".
TEST(NthFld, WalkedRecordWithNullAndLongValues)
{
    const uint8_t rec[] = {0x00, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 0, 0,
                           0xFE, 0xFF, 0xFF, 0xFF, 0x03, 0x00, 0x00, 0x00, 'x', 'y', 'z', 0x01, 0x00, 'q'};
    uint8_t* base = const_cast<uint8_t*>(rec);
    srint4 len = 0;
    EXPECT_EQ(rvi_get_nth_fld(base, 0, 3, &len), base + 18);
    EXPECT_EQ(len, -2);
    EXPECT_EQ(rvi_get_nth_fld(base, 1, 3, &len), base + 24);
    EXPECT_EQ(len, 3);
    EXPECT_EQ(rvi_get_nth_fld(base, 2, 3, &len), base + 29);
    EXPECT_EQ(len, 1);
    EXPECT_EQ(*static_cast<uint8_t*>(rvi_get_nth_fld(base, 2, 3, nullptr)), 'q');
}

} // namespace

} // namespace rvi_t_desc_copy_test
