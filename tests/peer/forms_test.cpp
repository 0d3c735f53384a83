// Result forms against a peer on loopback: one query answered as row records (form 0) and as packed
// batch blocks (forms 1 and 2) by the statement's own form while the session's default is 0, read
// back by the tests' own readers and compared row by row; fetches in batch form; zlib block bodies.
#include "block_reader.h"
#include "peer_client.h"

#include <gtest/gtest.h>

namespace rvi_t_forms_test { // own names: the test programs are unity builds

namespace {

using namespace rvi::peer;
using peertest::Bytes;
using peertest::g16;
using peertest::g32;
using peertest::g64;
using peertest::hex;
using peertest::hexs;
using peertest::rc_of;
using peertest::Session;

constexpr int64_t k_rows = 6000;

struct Rows {
    std::vector<std::vector<std::string>> vals;
    std::vector<std::vector<bool>> nulls;
};

// The rows of an answer whose rows start at `off`: row records, or blocks.
void take(const Bytes& a, size_t off, size_t ncols, uint8_t form, Rows* out)
{
    if (form == 0) {
        for (const peertest::Row& r : peertest::read_rows(a, off, a.size(), ncols)) {
            std::vector<std::string> v;
            std::vector<bool> n;
            for (const peertest::Value& x : r.vals) {
                v.push_back(x.null ? std::string() : x.text);
                n.push_back(x.null);
            }
            out->vals.push_back(v);
            out->nulls.push_back(n);
        }
        return;
    }
    peertest::BlockRows b;
    ASSERT_TRUE(peertest::read_blocks(a.data() + off, a.size() - off, &b));
    out->vals.insert(out->vals.end(), b.rows.begin(), b.rows.end());
    out->nulls.insert(out->nulls.end(), b.nulls.begin(), b.nulls.end());
}

// Every row of the query, in the form asked for: the execute answer's rows, then fetches.
Rows all_rows(Session& x, uint8_t form, size_t* answers)
{
    Rows out;
    int32_t s = x.c.alloc_stmt();
    Bytes a =
        x.c.call(peertest::prepare_req(s, "select i, b, v, d, r, y from t order by i", true, true, 0, form));
    EXPECT_EQ(rc_of(a), 0) << peertest::error_text(a);
    EXPECT_EQ(a[43], form) << "the answer says the statement's form";
    EXPECT_EQ(g16(a, 44), 0xFFFFu) << "no batch column";
    EXPECT_EQ(g64(a, 24), k_rows);
    take(a, peertest::after_descs(a, 6), 6, form, &out);
    EXPECT_EQ(out.vals.size(), g32(a, 35)) << "the rows the header counts";
    *answers = 1;
    while ((int64_t)out.vals.size() < k_rows && *answers < 100) {
        Bytes f = x.c.call(peertest::fetch_req(s, (int64_t)out.vals.size(), k_rows, 64));
        EXPECT_EQ(rc_of(f), 0);
        if (rc_of(f) != 0)
            break;
        EXPECT_EQ(g64(f, 20), k_rows);
        size_t before = out.vals.size();
        take(f, 64, 6, form, &out);
        EXPECT_EQ(out.vals.size() - before, g32(f, 28));
        ++*answers;
    }
    Bytes end = x.c.call(peertest::fetch_req(s, k_rows, 10));
    EXPECT_EQ(rc_of(end), -7036) << "the end in every form";
    return out;
}

TEST(PeerForms, OneQueryInEveryFormGivesTheSameRows)
{
    peer_options o = peertest::base_options();
    o.msg_kib = 32;
    Session x;
    ASSERT_TRUE(x.open(o));
    x.exec("create table t(i integer, b bigint, v varchar(20), d numeric(10,2), r real, y varbinary(8))");
    x.exec("with recursive n(k) as (select 1 union all select k + 1 from n where k < 6000) "
           "insert into t select k, k * 4294967296, case when k % 7 = 0 then null else 'v' || k || "
           "substr('   ', 1, k % 4) end, k / 8.0, case when k % 5 = 0 then null else k * 0.25 end, "
           "x'00ff' from n");
    size_t answers[3] = {};
    Rows r0 = all_rows(x, 0, &answers[0]);
    ASSERT_EQ(r0.vals.size(), (size_t)k_rows);
    for (uint8_t form : {1, 2}) {
        SCOPED_TRACE(form);
        Rows rf = all_rows(x, form, &answers[form]);
        ASSERT_EQ(rf.vals.size(), (size_t)k_rows);
        for (size_t i = 0; i < rf.vals.size(); ++i) {
            ASSERT_EQ(rf.nulls[i], r0.nulls[i]) << "row " << i;
            ASSERT_EQ(rf.vals[i], r0.vals[i]) << "row " << i;
        }
    }
    EXPECT_GE(answers[0], 3u) << "the rows crossed several answers";
    EXPECT_EQ(r0.vals[2][2], "v3   ") << "blanks kept";
    EXPECT_TRUE(r0.nulls[6][2]);
}

TEST(PeerForms, BlocksHoldAtMostTenThousandRowsAndMayBeCompressed)
{
    peer_options o = peertest::base_options();
    o.msg_kib = 4096;
    o.batch_zlib = true;
    o.result_form = 2;
    Session x;
    ASSERT_TRUE(x.open(o));
    x.exec("create table t(i integer, v varchar(10))");
    x.exec("with recursive n(k) as (select 1 union all select k + 1 from n where k < 25000) "
           "insert into t select k, 'row' from n");
    Bytes a = x.c.call(peertest::prepare_req(x.s, "select i, v from t", true, true, 0, 2));
    ASSERT_EQ(rc_of(a), 0);
    ASSERT_EQ(g32(a, 35), 25000u) << "4 MiB take every row";
    size_t off = peertest::after_descs(a, 2);
    std::vector<uint32_t> rows;
    while (off < a.size()) {
        peertest::Block b;
        ASSERT_TRUE(peertest::read_block(a.data() + off, a.size() - off, true, &b));
        EXPECT_EQ(b.flags, 1) << "a zlib body";
        rows.push_back(b.rows);
        off += b.len;
    }
    EXPECT_EQ(rows, (std::vector<uint32_t>{10000, 10000, 5000}));

    // The session's default form goes to the client in the startup answer (byte 42).
    peertest::Client c;
    ASSERT_TRUE(c.connect_tcp(x.peer->port()));
    Bytes s2 = c.startup();
    EXPECT_EQ(s2[42], 2);
}

TEST(PeerForms, DateTimeValuesInBlocks)
{
    Session x;
    ASSERT_TRUE(x.open(peertest::base_options()));
    x.exec("create table t(a timestamp, b date, c time)");
    x.exec("insert into t values('2024-05-06 07:08:09.123456', '2024-05-06', '07:08:09')");
    Bytes a = x.c.call(peertest::prepare_req(x.s, "select a, b, c from t", true, true, 0, 1));
    ASSERT_EQ(rc_of(a), 0);
    peertest::BlockRows b;
    ASSERT_TRUE(peertest::read_blocks(a.data() + peertest::after_descs(a, 3),
                                      a.size() - peertest::after_descs(a, 3), &b));
    ASSERT_EQ(b.rows.size(), 1u);
    EXPECT_EQ(b.types, (std::vector<uint16_t>{16, 14, 15}));
    // i16 year, month, day, hour, minute, second, u24 microseconds, i16 zone 1000.
    EXPECT_EQ(hexs(peertest::text_bytes(b.rows[0][0])), hexs(hex("E807 05 06 07 08 09 40E201 E803")));
    EXPECT_EQ(hexs(peertest::text_bytes(b.rows[0][1])), hexs(hex("E807 05 06 00 00 00 000000 E803")));
    EXPECT_EQ(hexs(peertest::text_bytes(b.rows[0][2])), hexs(hex("6C07 01 01 07 08 09 000000 E803")))
        << "a TIME on the day its stored form reads as";
}

TEST(PeerForms, RowidColumnAndABlockLengthPastTheArea)
{
    peer_options o = peertest::base_options();
    o.batch_rowid = true;
    o.updatable = true; // a simple query of one table names its rows by rowid
    // Startup, login, statement, the two statements below, the row-form query, then the
    // batch-form query: the 7th request's first block is broken.
    peer_fault f;
    f.kind = peer_fault::blk_len;
    f.at = 7;
    o.faults.push_back(f);
    Session x;
    ASSERT_TRUE(x.open(o));
    x.exec("create table t(i integer, v varchar(10))");
    x.exec("insert into t values (1, 'a'), (2, null), (3, 'c')");
    Bytes rows = x.c.call(peertest::prepare_req(x.s, "select i, v from t order by i", true, true, 0, 0));
    ASSERT_EQ(rc_of(rows), 0);
    std::vector<peertest::Row> r0 = peertest::read_rows(rows, peertest::after_descs(rows, 2), rows.size(), 2);
    ASSERT_EQ(r0.size(), 3u);

    Bytes a = x.c.call(peertest::prepare_req(x.s, "select i, v from t order by i", true, true, 0, 2));
    ASSERT_EQ(rc_of(a), 0);
    EXPECT_EQ(g16(a, 44), 2u) << "the ROWID column follows the result's columns";
    const size_t off = peertest::after_descs(a, 2);
    ASSERT_GE(a.size(), off + 15);
    EXPECT_EQ(g32(a, off + 6), a.size() - off + 1000) << "blk-len: 1,000 bytes past the area";

    Bytes b = x.c.call(peertest::prepare_req(x.s, "select i, v from t order by i", true, true, 0, 2));
    ASSERT_EQ(rc_of(b), 0);
    const size_t boff = peertest::after_descs(b, 2);
    peertest::Block blk;
    ASSERT_TRUE(peertest::read_block(b.data() + boff, b.size() - boff, true, &blk));
    EXPECT_EQ(blk.len, b.size() - boff) << "one whole block";
    ASSERT_EQ(blk.cols.size(), 3u);
    EXPECT_EQ(blk.cols[2].type, 28);
    ASSERT_EQ(blk.cols[2].vals.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        // The record's ROWID: node, partition and row, 12 bytes big-endian, as in the block.
        const std::string& v = blk.cols[2].vals[i];
        uint64_t row = 0;
        for (size_t k = 6; k < 12; ++k)
            row = row << 8 | (uint8_t)v[k];
        EXPECT_EQ(row, r0[i].rowno) << "row " << i;
    }
}

} // namespace

} // namespace rvi_t_forms_test
