// Descriptors: the chunked record store and its count, record defaults per C type, resets
// and the lists of statements that use an explicit descriptor.

#include "mem/ri_alloc.h"
#include "rvi.h"
#include "rvi/rvi_con.h"
#include "stmt/desc.h"
#include "stmt/stmt.h"
#include "stmt_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace rvi_t_desc_test { // own names: the test programs are unity builds

namespace {

// Counts by following the next links from the head, so the result does not rest on the count or
// alloc_recs that the tests compare it with.
int chunks(const rvi_desc* d)
{
    int n = 0;
    for (desc_rec_chunk* c = d->chunks; c != nullptr; c = c->next)
        ++n;
    return n;
}

// The descriptors have no owner (the second argument of rvi_init_desc is null), so these tests
// need no connection or statement.
class Desc : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // Each descriptor is zeroed before it is initialised, since d_ has no initialiser of its
        // own.
        for (auto& d : d_)
            d = rvi_desc{};
        rvi_init_desc(&d_[0], nullptr, RVI_DESC_IRD);
        rvi_init_desc(&d_[1], nullptr, RVI_DESC_IPD);
        rvi_init_desc(&d_[2], nullptr, RVI_DESC_ARD);
    }
    void TearDown() override
    {
        for (auto& d : d_)
            rvi_deinit_desc(&d);
    }
    // The accessors rely on the order of the init calls in SetUp: index 0 is the IRD, 1 the IPD
    // and 2 the ARD. Change both together.
    rvi_desc& ird() { return d_[0]; }
    rvi_desc& ipd() { return d_[1]; }
    rvi_desc& ard() { return d_[2]; }
    rvi_desc d_[3];
};

// The rows run in order on one descriptor, so each expects the state the row before it left. A
// growing count allocates three more than asked: 1 gives 4 and 5 gives 8. At 32767 the three spare
// would pass the limit, so alloc_recs stops at 32767 and the third chunk holds the remaining 32767
// - 8 = 32759 records.
TEST_F(Desc, CountGrowsTheStoreInChunksWithThreeSpare)
{
    rvi_desc& d = ard();
    const struct {
        int32_t n;
        int32_t rc;
        int16_t count;
        uint16_t alloc;
        int chunks;
        const char* why;
    } rows[] = {
        {1, RVI_WARN_SUCCESS, 1, 4, 1, "0 -> 1 allocates a chunk of 4"},
        {4, RVI_WARN_SUCCESS, 4, 4, 1, "up to 4 needs no chunk"},
        {2, RVI_WARN_SUCCESS, 2, 4, 1, "a lower count keeps the store"},
        {5, RVI_WARN_SUCCESS, 5, 8, 2, "5 appends a chunk of 4"},
        {32768, RVI_ERR_TOO_MANY_PARAMETERS, 5, 8, 2, "above 32,767 refused, nothing changes"},
        {-1, RVI_ERR_TOO_MANY_PARAMETERS, 5, 8, 2, "a negative count is refused too"},
        {32767, RVI_WARN_SUCCESS, 32767, 32767, 3, "the spare records stop at the limit"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(rvi_set_desc_count(&d, r.n), r.rc) << r.why;
        // Checked on refused rows too: after 32768 and -1 the count must still be the 5 set before
        // them.
        EXPECT_EQ(d.count, r.count) << r.why;
        EXPECT_EQ(d.alloc_recs, r.alloc) << r.why;
        EXPECT_EQ(chunks(&d), r.chunks) << r.why;
    }
    EXPECT_EQ(rvi_get_desc_count(&d), 32767);
}

// A count raised one by one to the limit, as binding parameter after parameter does: the store
// grows geometrically (few chunks), and every record is found where the chunk walk has it.
TEST_F(Desc, CountRaisedOneByOneGrowsGeometrically)
{
    for (rvi_desc* d : {&ipd(), &ard()}) {
        for (int32_t n = 1; n <= RVI_DESC_MAX_RECS; ++n)
            ASSERT_EQ(rvi_set_desc_count(d, n), RVI_WARN_SUCCESS) << n;
        EXPECT_EQ(d->alloc_recs, RVI_DESC_MAX_RECS);
        // Doubling from 4 (4, 8, 16 and so on, the last step cut to 32767) takes 14 chunks, which
        // just meets this bound. Adding a fixed four records at a time would need over 8000.
        EXPECT_LE(chunks(d), 14) << "not a chunk per bind";
        rvi_desc_walk w;
        rvi_desc_walk_start(d, &w);
        // Mismatches are counted rather than checked one by one, so a broken lookup reports one
        // failure per descriptor instead of thousands.
        int wrong = 0;
        for (int32_t n = 1; n <= RVI_DESC_MAX_RECS; ++n)
            if (rvi_desc_find_rec(d, n) != rvi_desc_walk_next(&w))
                ++wrong;
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(rvi_desc_walk_next(&w), nullptr);
        // At the limit there are no spare records, so the number after the count finds nothing.
        EXPECT_EQ(rvi_desc_find_rec(d, RVI_DESC_MAX_RECS + 1), nullptr);
    }
}

// Callers may hold record pointers across a count change: growth links further chunks and leaves
// the existing records where they are. The test takes four addresses at count 3, grows to 100 and
// compares them.
TEST_F(Desc, RecordsAreFoundByNumberAndNeverMove)
{
    rvi_desc& d = ird();
    ASSERT_EQ(rvi_set_desc_count(&d, 3), RVI_WARN_SUCCESS);
    std::vector<void*> first;
    // Record 4 lies past the count of 3; lookup is bounded by the allocated records, not by the
    // count.
    for (int i = 1; i <= 4; ++i)
        first.push_back(rvi_desc_find_rec(&d, i));
    ASSERT_EQ(rvi_set_desc_count(&d, 100), RVI_WARN_SUCCESS);
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(rvi_desc_find_rec(&d, i), first[i - 1]) << i;
    // Consecutive records of one chunk lie back to back; the fifth is in the next chunk.
    EXPECT_EQ(static_cast<char*>(first[1]) - static_cast<char*>(first[0]),
              static_cast<ptrdiff_t>(sizeof(ird_rec)));
    EXPECT_NE(rvi_desc_find_rec(&d, 5), nullptr);
    // Count 100 plus three spare makes 103 records, so 103 is the last number found and 104 the
    // first that is not. Numbers start at 1, so 0 finds nothing either.
    EXPECT_NE(rvi_desc_find_rec(&d, 103), nullptr);
    EXPECT_EQ(rvi_desc_find_rec(&d, 0), nullptr);
    EXPECT_EQ(rvi_desc_find_rec(&d, 104), nullptr);
    // A reset keeps the chunks: a later count reuses them with fresh records.
    auto* r2 = static_cast<ird_rec*>(rvi_desc_find_rec(&d, 2));
    // Dirty values go into the record so that the checks after the reset can tell a fresh record
    // from one merely left alone. The test never frees the lob info itself; it leaves it to the
    // record.
    r2->getdata_off = 50;
    r2->is_lob = 1;
    r2->lob = rvi_alloc_lob_info();
    rvi_reset_desc(&d);
    EXPECT_EQ(d.count, 0);
    EXPECT_EQ(d.alloc_recs, 103);
    ASSERT_EQ(rvi_set_desc_count(&d, 2), RVI_WARN_SUCCESS);
    // The address is the same as before the reset, which shows the chunk was reused, while the
    // fields below must be back at their defaults.
    EXPECT_EQ(rvi_desc_find_rec(&d, 2), r2);
    EXPECT_EQ(r2->getdata_off, 0);
    EXPECT_EQ(r2->is_lob, 0);
    EXPECT_EQ(r2->lob, nullptr);
}

TEST_F(Desc, NewIpdRecordsStartAtTheUnknownTypeAsInput)
{
    ASSERT_EQ(rvi_set_desc_count(&ipd(), 1), RVI_WARN_SUCCESS);
    auto* r = static_cast<ipd_rec*>(rvi_desc_find_rec(&ipd(), 1));
    EXPECT_EQ(r->described, 0);
    EXPECT_EQ(r->bind_dir, 1);
    EXPECT_EQ(r->svr_types, 1);
    EXPECT_EQ(r->type.type, 54);
    EXPECT_EQ(r->type.concise, 54);
    EXPECT_EQ(r->type.length, 0u);
    EXPECT_EQ(r->id.dtype.type, 54);
    EXPECT_EQ(r->id.dtype.len, 32767);
    EXPECT_EQ(r->id.unnamed, 1);
}

// svr_types decides what a reset keeps. At 0 the type and direction came from the application and
// survive; at 1 they return to type 54 and direction 1. What was learned about the parameter
// (described, id, lob, read position) is cleared in both cases.
TEST_F(Desc, IpdResetKeepsWhatTheApplicationDeclared)
{
    rvi_desc& d = ipd();
    ASSERT_EQ(rvi_set_desc_count(&d, 2), RVI_WARN_SUCCESS);
    auto* declared = static_cast<ipd_rec*>(rvi_desc_find_rec(&d, 1));
    auto* server = static_cast<ipd_rec*>(rvi_desc_find_rec(&d, 2));
    // Both records get the same description, so any difference after the reset comes from
    // svr_types alone.
    for (ipd_rec* r : {declared, server}) {
        r->described = 1;
        r->id.dtype = dtype_info{DT_INT, 4, 0, nullptr};
        strcpy(r->id.name, "P");
        r->is_lob = 1;
        r->lob = rvi_alloc_lob_info();
        r->out_getdata_off = 7;
    }
    declared->svr_types = 0; // the application set the SQL type and direction
    declared->type.type = 4;
    declared->type.concise = 4;
    declared->type.precision = 10;
    declared->bind_dir = 4;
    server->type.type = 7;
    server->type.concise = 7;
    server->bind_dir = 2;
    rvi_reset_desc(&d);
    EXPECT_EQ(d.count, 0);
    // The count is 0 here, yet the record pointers can still be read because a reset keeps the
    // chunks.
    EXPECT_EQ(declared->type.concise, 4);
    EXPECT_EQ(declared->type.precision, 10);
    EXPECT_EQ(declared->bind_dir, 4);
    EXPECT_EQ(server->type.type, 54);
    EXPECT_EQ(server->type.concise, 54);
    EXPECT_EQ(server->bind_dir, 1);
    for (ipd_rec* r : {declared, server}) {
        EXPECT_EQ(r->described, 0);
        EXPECT_EQ(r->id.dtype.type, 54);
        EXPECT_EQ(r->id.dtype.len, 32767);
        EXPECT_STREQ(r->id.name, "");
        EXPECT_EQ(r->lob, nullptr);
        EXPECT_EQ(r->out_getdata_off, 0);
    }
}

// Date and time types are split: concise keeps the requested C type while type becomes the group,
// 50 for datetime or 51 for interval, and dt_code tells the members apart. In these rows the code
// is the C type less 12 for datetime (15 gives 3) and less 16 for intervals (23 gives 7).
TEST_F(Desc, ApplicationRecordDefaultsPerCType)
{
    const struct {
        int32_t ctype;
        int16_t type;
        uint64_t length;
        int16_t precision;
        int16_t scale;
        int16_t code;
        int32_t lead;
        const char* why;
    } rows[] = {
        {30, 30, 1, 0, 0, 0, 0, "default C type of a new record"},
        {0, 0, 1, 0, 0, 0, 0, "char"},
        {12, 12, 1, 0, 0, 0, 0, "binary"},
        {1, 1, 2, 0, 0, 0, 0, "16-bit integer"},
        {4, 4, 4, 0, 0, 0, 0, "unsigned 32-bit"},
        {5, 5, 4, 0, 0, 0, 0, "float"},
        {6, 6, 8, 0, 0, 0, 0, "double"},
        {7, 7, 1, 0, 0, 0, 0, "bit"},
        {9, 9, 1, 0, 0, 0, 0, "unsigned 8-bit"},
        {11, 11, 8, 0, 0, 0, 0, "unsigned 64-bit"},
        {13, 50, 6, 0, 0, 1, 0, "date"},
        {14, 50, 6, 0, 0, 2, 0, "time"},
        {15, 50, 16, 6, 6, 3, 0, "timestamp"},
        {16, 16, 38, 38, 0, 0, 0, "NUMERIC"},
        {17, 51, 28, 0, 0, 1, 2, "interval YEAR"},
        {23, 51, 28, 0, 0, 7, 2, "interval YEAR TO MONTH"},
        {19, 51, 28, 6, 6, 3, 2, "interval DAY"},
        {29, 51, 28, 6, 6, 13, 2, "interval MINUTE TO SECOND"},
        {-1000, -1000, 0, 0, 0, 0, 0, "-1000"},
        {31, 31, 8, 0, 0, 0, 0, "class object"},
        {1002, 1002, 8, 0, 0, 0, 0, "BFILE"},
    };
    // One record serves all rows, so each call must also overwrite what the last one left. After
    // timestamp sets scale 6, for example, NUMERIC must bring it back to 0.
    ad_rec r{};
    for (const auto& row : rows) {
        // A marker value, set again for each row: 55 must survive the call for every C type in the
        // table except -1000, which sets octet_length to 0.
        r.type.octet_length = 55;
        rvi_set_ad_rec_type_info(&r, row.ctype);
        EXPECT_EQ(r.type.type, row.type) << row.why;
        EXPECT_EQ(r.type.concise, static_cast<int16_t>(row.ctype)) << row.why;
        EXPECT_EQ(r.type.length, row.length) << row.why;
        EXPECT_EQ(r.type.precision, row.precision) << row.why;
        EXPECT_EQ(r.type.scale, row.scale) << row.why;
        EXPECT_EQ(r.type.dt_code, row.code) << row.why;
        EXPECT_EQ(r.type.dt_precision, row.lead) << row.why;
        EXPECT_EQ(r.type.octet_length, row.ctype == -1000 ? 0u : 55u) << row.why;
    }
    // A new application record.
    ASSERT_EQ(rvi_set_desc_count(&ard(), 1), RVI_WARN_SUCCESS);
    auto* a = static_cast<ad_rec*>(rvi_desc_find_rec(&ard(), 1));
    EXPECT_EQ(a->type.concise, 30);
    EXPECT_EQ(a->type.length, 1u);
    EXPECT_EQ(a->bound, 0);
    EXPECT_EQ(a->data, nullptr);
}

// Two partial resets. The one for a fetch rewinds read positions and keeps the count and lob
// object; the one for unbind returns parameters to server-supplied types.
TEST_F(Desc, FetchPositionsAndUnbind)
{
    ASSERT_EQ(rvi_set_desc_count(&ird(), 2), RVI_WARN_SUCCESS);
    auto* col = static_cast<ird_rec*>(rvi_desc_find_rec(&ird(), 2));
    col->getdata_off = RVI_GETDATA_DONE;
    col->is_lob = 1;
    col->lob = rvi_alloc_lob_info();
    col->lob->data_len = 10;
    col->lob->next_page = 5;
    // The bookmark record is a separate member outside the numbered records, so its position needs
    // its own check.
    ird().bookmark.getdata_off = 3;
    rvi_reset_desc_ids_for_fetch(&ird());
    EXPECT_EQ(col->getdata_off, 0);
    EXPECT_EQ(ird().bookmark.getdata_off, 0);
    // The lob info is read through the same pointer after the call, so the fetch reset must clear
    // it in place and not free it.
    EXPECT_EQ(col->lob->data_len, 0u);
    EXPECT_EQ(col->lob->next_page, 0x0000FFFFu);

    ASSERT_EQ(rvi_set_desc_count(&ipd(), 2), RVI_WARN_SUCCESS);
    auto* p1 = static_cast<ipd_rec*>(rvi_desc_find_rec(&ipd(), 1));
    auto* p2 = static_cast<ipd_rec*>(rvi_desc_find_rec(&ipd(), 2));
    p1->described = 1;
    p1->id.dtype = dtype_info{DT_DATE, 3, 0, nullptr};
    // Unlike rvi_reset_desc, which keeps a declaration marked 0, the unbind reset drops it: p1 is
    // described, so its type is worked out again from id.dtype.
    p1->svr_types = 0;
    p1->bind_dir = 4;
    p1->out_getdata_off = 9;
    p2->svr_types = 0;
    p2->bind_dir = 2;
    p2->type.concise = 4;
    rvi_reset_ipd_for_unbind(&ipd(), 0);
    EXPECT_EQ(p1->type.type, RVSQL_DATETIME); // recomputed from the server type
    EXPECT_EQ(p1->type.concise, 14);
    EXPECT_EQ(p1->out_getdata_off, 0);
    EXPECT_EQ(p2->type.concise, 4); // not described: its type stays
    for (ipd_rec* r : {p1, p2}) {
        EXPECT_EQ(r->svr_types, 1);
        EXPECT_EQ(r->bind_dir, 1);
    }
}

using ExplicitDesc = stmttest::ConFixture;

// A descriptor keeps one list of statements per role, and the last argument of attach and detach
// picks it: 0 for APD, 1 for ARD. The count adds both lists, so c, which uses d[2] in both roles,
// counts twice.
TEST_F(ExplicitDesc, StatementsUsingTwoExplicitDescriptorsAtOnce)
{
    rvi_desc d[3] = {};
    for (auto& x : d) {
        rvi_init_desc_u(&x, con_);
        EXPECT_EQ(x.kind, 5u);
        EXPECT_EQ(x.owner, con_);
        EXPECT_EQ(hhead_magic_valid(&x, RVSQL_HANDLE_DESC), 1);
    }
    rvi_stmt* a = new_stmt();
    rvi_stmt* b = new_stmt();
    rvi_stmt* c = new_stmt();
    // a: APD d0 and ARD d1; b: APD d0; c: both roles on d2.
    a->cur_apd = &d[0];
    rvi_desc_attach_stmt(&d[0], a, 0);
    a->cur_ard = &d[1];
    rvi_desc_attach_stmt(&d[1], a, 1);
    b->cur_apd = &d[0];
    rvi_desc_attach_stmt(&d[0], b, 0);
    rvi_desc_attach_stmt(&d[0], b, 0); // attaching twice lists it once
    c->cur_apd = &d[2];
    c->cur_ard = &d[2];
    rvi_desc_attach_stmt(&d[2], c, 0);
    rvi_desc_attach_stmt(&d[2], c, 1);
    EXPECT_EQ(rvi_desc_stmt_count(&d[0]), 2);
    EXPECT_EQ(rvi_desc_stmt_count(&d[1]), 1);
    EXPECT_EQ(rvi_desc_stmt_count(&d[2]), 2);
    // Statements are listed in the order they were attached, and the repeated attach of b did not
    // add a second entry.
    EXPECT_EQ(d[0].apd_stmts.head, a);
    EXPECT_EQ(d[0].apd_stmts.tail, b);

    // Freeing a statement must take it off every explicit descriptor it uses, here d[0] and d[1];
    // otherwise their lists would point at freed memory.
    free_stmt(a);
    EXPECT_EQ(rvi_desc_stmt_count(&d[0]), 1);
    EXPECT_EQ(d[0].apd_stmts.head, b);
    EXPECT_EQ(rvi_desc_stmt_count(&d[1]), 0);
    // Clearing detaches c from both roles and points it back at its own built-in descriptors, so
    // it holds no pointer to the local array d when the test ends.
    rvi_clear_stmt_rt_info(c);
    EXPECT_EQ(rvi_desc_stmt_count(&d[2]), 0);
    EXPECT_EQ(c->cur_apd, &c->apd);
    EXPECT_EQ(c->cur_ard, &c->ard);
    rvi_desc_detach_stmt(&d[2], c, 0); // not listed: nothing changes
    EXPECT_EQ(rvi_desc_stmt_count(&d[2]), 0);
    free_stmt(b);
    EXPECT_EQ(rvi_desc_stmt_count(&d[0]), 0);
    for (auto& x : d) {
        // Records are allocated first so that the deinit has chunks to free. It also invalidates
        // the handle's magic.
        ASSERT_EQ(rvi_set_desc_count(&x, 3), RVI_WARN_SUCCESS);
        rvi_deinit_desc_u(&x);
        EXPECT_EQ(hhead_magic_valid(&x, RVSQL_HANDLE_DESC), 0);
        EXPECT_EQ(x.chunks, nullptr);
        rvi_deinit_desc_u(&x); // twice: nothing left to free
    }
}

} // namespace

}  // namespace rvi_t_desc_test
