// Global (XA) transaction branches against the peer on loopback: the request bytes worked out by hand,
// the branch's life across sessions (start, end, prepare, recover from another session, commit), the
// X/Open results of wrong transitions, and the -9314 and recover-count faults.
#include "peer_client.h"

#include "peer/peer_xa.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace rvi_t_xa_test { // own names: the test programs are unity builds

namespace {

using peertest::Bytes;
using peertest::Client;
using peertest::g32;
using peertest::hex;
using peertest::hexs;
using peertest::rc_of;

constexpr int32_t v_commit = 1, v_end = 2, v_forget = 3, v_prepare = 4, v_recover = 5, v_rollback = 6,
                  v_start = 7;
constexpr int32_t f_success = 0x04000000, f_fail = 0x20000000, f_onephase = 0x40000000, f_join = 0x00200000,
                  f_scan = 0x01000000 | 0x00800000;
constexpr int32_t r_ok = 0, r_rdonly = 3, r_rbrollback = 100, r_nota = -4, r_inval = -5, r_proto = -6,
                  r_dupid = -8, r_outside = -9;

// The 140-byte id: format id, the two lengths, the global id and qualifier, zeros to 128 data bytes.
Bytes xid(int32_t format, const std::string& gtrid, const std::string& bqual)
{
    Bytes x;
    peertest::a32(x, (uint32_t)format);
    peertest::a32(x, (uint32_t)gtrid.size());
    peertest::a32(x, (uint32_t)bqual.size());
    peertest::abytes(x, gtrid.data(), gtrid.size());
    peertest::abytes(x, bqual.data(), bqual.size());
    x.resize(140, 0);
    return x;
}

Bytes xa_req(int32_t verb, const Bytes& id, int32_t flags)
{
    Bytes f = peertest::head(60);
    peertest::a32(f, (uint32_t)verb);
    peertest::abytes(f, id.data(), id.size());
    peertest::a32(f, (uint32_t)flags);
    return peertest::finish(f);
}

// The XA result of one verb (the answer must be a success answer carrying it).
int32_t xa(Client& c, int32_t verb, const Bytes& id, int32_t flags = 0)
{
    Bytes a = c.call(xa_req(verb, id, flags));
    if (a.size() < 68 || rc_of(a) != 0) {
        ADD_FAILURE() << "XA answer: " << hexs(a);
        return 1 << 30;
    }
    return (int32_t)g32(a, 64);
}

// The prepared ids a recover lists.
std::vector<Bytes> recover(Client& c)
{
    Bytes a = c.call(xa_req(v_recover, xid(0, "", ""), f_scan));
    std::vector<Bytes> ids;
    if (a.size() < 76 || rc_of(a) != 0 || g32(a, 64) != 0) {
        ADD_FAILURE() << "recover answer: " << hexs(a);
        return ids;
    }
    uint32_t n = g32(a, 72);
    EXPECT_EQ(g32(a, 68), n);
    EXPECT_EQ(a.size(), 76 + 140 * (size_t)n) << "the ids fill the body";
    for (uint32_t k = 0; k < n && 76 + 140 * (k + 1) <= a.size(); ++k)
        ids.emplace_back(a.begin() + 76 + 140 * k, a.begin() + 76 + 140 * (k + 1));
    return ids;
}

// The values of column b of t, in order, as a second connection sees them.
std::vector<std::string> rows_of(Client& c, int32_t st, const std::string& sql = "select b from t order by b")
{
    Bytes a = c.exec(st, sql);
    std::vector<std::string> out;
    if (rc_of(a) != 0) {
        ADD_FAILURE() << sql << ": " << peertest::error_text(a);
        return out;
    }
    size_t end = g32(a, 55) != 0 ? g32(a, 55) : a.size();
    for (const peertest::Row& r : peertest::read_rows(a, peertest::after_descs(a, 1), end, 1))
        out.push_back(r.vals[0].text);
    return out;
}

class PeerXa : public testing::Test {
  protected:
    void SetUp() override
    {
        peer_ = std::make_unique<peertest::Peer>(options());
        ASSERT_TRUE(peer_->ok());
        ASSERT_TRUE(a_.open(peer_->port()));
        ASSERT_TRUE(b_.open(peer_->port()));
        sa_ = a_.alloc_stmt();
        sb_ = b_.alloc_stmt();
        ASSERT_EQ(rc_of(a_.exec(sa_, "create table t(a integer, b varchar(8))")), 0);
    }
    virtual rvi::peer::peer_options options() { return peertest::base_options(); }
    // Runs SQL on a with autocommit off (inside whatever branch a holds).
    void work(const std::string& sql)
    {
        Bytes r = a_.exec(sa_, sql, false);
        EXPECT_EQ(rc_of(r), 0) << sql << ": " << (rc_of(r) != 0 ? peertest::error_text(r) : "");
    }
    std::unique_ptr<peertest::Peer> peer_;
    Client a_, b_;
    int32_t sa_ = -1, sb_ = -1;
};

// Verb 1, format id 0x1234, global id "abc", qualifier "de", flags 0: 148 body bytes.  Nothing by that
// id exists, so the commit answers XAER_NOTA.
TEST_F(PeerXa, GoldenRequestAndCommitOfAnUnknownId)
{
    Bytes golden = hex("01000000 34120000 03000000 02000000 6162636465");
    golden.resize(4 + 140, 0);
    Bytes flags = hex("00000000");
    golden.insert(golden.end(), flags.begin(), flags.end());
    ASSERT_EQ(golden.size(), 148u);
    Bytes req = xa_req(v_commit, xid(0x1234, "abc", "de"), 0);
    EXPECT_EQ(hexs(Bytes(req.begin() + 64, req.end())), hexs(golden));
    Bytes a = a_.call(req);
    ASSERT_EQ(rc_of(a), 0);
    EXPECT_EQ(hexs(peertest::body_of(a)), hexs(hex("FCFFFFFF"))) << "XA result -4 alone";
}

// start -> end -> prepare on a; the rows are not visible; a's session ends; b lists the id and
// commits it; the rows are visible; the list is empty again.
TEST_F(PeerXa, PreparedBranchOutlivesItsSessionAndCommitsFromAnother)
{
    Bytes id = xid(0x1234, "abc", "de");
    ASSERT_EQ(xa(a_, v_start, id), r_ok);
    work("insert into t values(1, 'one')");
    work("insert into t values(2, 'two')");
    work("update t set b = 'uno' where a = 1");
    ASSERT_EQ(xa(a_, v_end, id, f_success), r_ok);
    ASSERT_EQ(xa(a_, v_prepare, id), r_ok);
    EXPECT_TRUE(rows_of(b_, sb_).empty()) << "prepared work is not committed work";
    a_.disconnect();
    std::vector<Bytes> ids = recover(b_);
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(hexs(ids[0]), hexs(id));
    EXPECT_EQ(xa(b_, v_commit, id), r_ok);
    EXPECT_EQ(rows_of(b_, sb_), (std::vector<std::string>{"two", "uno"}));
    EXPECT_TRUE(recover(b_).empty());
    EXPECT_EQ(xa(b_, v_commit, id), r_nota) << "committed ids are forgotten";
}

// Rolled-back savepoints inside the branch, updates and deletes of rows that were there before, and
// a rollback of a prepared branch from another session.
TEST_F(PeerXa, NetChangesAndRollbackOfAPreparedBranch)
{
    ASSERT_EQ(rc_of(a_.exec(sa_, "insert into t values(1, 'old1'), (2, 'old2'), (3, 'old3')")), 0);
    Bytes id = xid(7, "g", "");
    ASSERT_EQ(xa(a_, v_start, id), r_ok);
    work("delete from t where a = 1");
    work("update t set b = 'new2' where a = 2");
    work("savepoint x");
    work("insert into t values(9, 'gone')");
    work("rollback to x");
    work("release x");
    ASSERT_EQ(xa(a_, v_end, id, f_success), r_ok);
    ASSERT_EQ(xa(a_, v_prepare, id), r_ok);
    EXPECT_EQ(rows_of(b_, sb_), (std::vector<std::string>{"old1", "old2", "old3"}));
    EXPECT_EQ(xa(b_, v_rollback, id), r_ok);
    EXPECT_EQ(rows_of(b_, sb_), (std::vector<std::string>{"old1", "old2", "old3"}));
    EXPECT_TRUE(recover(b_).empty());

    Bytes id2 = xid(7, "g2", "q");
    ASSERT_EQ(xa(a_, v_start, id2), r_ok);
    work("delete from t where a = 1");
    work("update t set b = 'new2' where a = 2");
    ASSERT_EQ(xa(a_, v_end, id2, f_success), r_ok);
    ASSERT_EQ(xa(a_, v_prepare, id2), r_ok);
    EXPECT_EQ(xa(b_, v_commit, id2), r_ok);
    EXPECT_EQ(rows_of(b_, sb_), (std::vector<std::string>{"new2", "old3"}));
}

// Two branches insert at once, each given the same rowid inside its own transaction: both commit.
TEST_F(PeerXa, BranchesInsertingSideBySideBothCommit)
{
    Bytes x = xid(5, "x", ""), y = xid(5, "y", "");
    ASSERT_EQ(xa(a_, v_start, x), r_ok);
    work("insert into t values(1, 'ax')");
    ASSERT_EQ(xa(a_, v_end, x, f_success), r_ok);
    ASSERT_EQ(xa(a_, v_prepare, x), r_ok);
    ASSERT_EQ(xa(a_, v_start, y), r_ok);
    work("insert into t values(2, 'ay')");
    ASSERT_EQ(xa(a_, v_end, y, f_success), r_ok);
    ASSERT_EQ(xa(a_, v_prepare, y), r_ok);
    EXPECT_EQ(recover(b_).size(), 2u);
    EXPECT_EQ(xa(b_, v_commit, y), r_ok);
    EXPECT_EQ(xa(b_, v_commit, x), r_ok);
    EXPECT_EQ(rows_of(b_, sb_), (std::vector<std::string>{"ax", "ay"}));
}

// One-phase commit and rollback of an idle branch on its own session; end with TMFAIL.
TEST_F(PeerXa, OnePhaseCommitRollbackAndFailedEnd)
{
    Bytes id = xid(1, "one", "");
    ASSERT_EQ(xa(a_, v_start, id), r_ok);
    work("insert into t values(1, 'p1')");
    ASSERT_EQ(xa(a_, v_end, id, f_success), r_ok);
    EXPECT_EQ(xa(a_, v_commit, id, f_onephase), r_ok);
    EXPECT_EQ(rows_of(b_, sb_), (std::vector<std::string>{"p1"}));

    ASSERT_EQ(xa(a_, v_start, id), r_ok) << "the id is free again";
    work("insert into t values(2, 'p2')");
    ASSERT_EQ(xa(a_, v_end, id, f_success), r_ok);
    EXPECT_EQ(xa(a_, v_rollback, id), r_ok);
    EXPECT_EQ(rows_of(b_, sb_), (std::vector<std::string>{"p1"}));

    ASSERT_EQ(xa(a_, v_start, id), r_ok);
    work("insert into t values(3, 'p3')");
    EXPECT_EQ(xa(a_, v_end, id, f_fail), r_rbrollback);
    EXPECT_EQ(xa(a_, v_prepare, id), r_rbrollback) << "a failed branch cannot be prepared";
    EXPECT_EQ(xa(a_, v_prepare, id), r_nota) << "and is forgotten";
    EXPECT_EQ(rows_of(b_, sb_), (std::vector<std::string>{"p1"}));

    ASSERT_EQ(xa(a_, v_start, id), r_ok);
    ASSERT_EQ(xa(a_, v_end, id, f_success), r_ok);
    EXPECT_EQ(xa(a_, v_prepare, id), r_rdonly) << "a branch that changed nothing";
    EXPECT_TRUE(recover(b_).empty());
}

// Wrong transitions answer their X/Open result and change nothing.
TEST_F(PeerXa, WrongTransitions)
{
    Bytes id = xid(1, "w", "b");
    Bytes other = xid(1, "w", "c");
    ASSERT_EQ(xa(a_, v_start, id), r_ok);
    struct Case {
        const char* what;
        Client* c;
        int32_t verb;
        const Bytes* id;
        int32_t flags;
        int32_t want;
    } cases[] = {
        {"start of a known id", &a_, v_start, &id, 0, r_dupid},
        {"start of it from another session", &b_, v_start, &id, 0, r_dupid},
        {"a second branch on one session", &a_, v_start, &other, 0, r_proto},
        {"prepare of an active branch", &a_, v_prepare, &id, 0, r_proto},
        {"one-phase commit of an active branch", &a_, v_commit, &id, f_onephase, r_proto},
        {"end from another session", &b_, v_end, &id, f_success, r_proto},
        {"end of an unknown id", &b_, v_end, &other, f_success, r_nota},
        {"join of an unknown id", &b_, v_start, &other, f_join, r_nota},
        {"forget of an unknown id", &b_, v_forget, &other, 0, r_nota},
        {"rollback of an active branch", &a_, v_rollback, &id, 0, r_proto},
        {"end with flags it does not take", &a_, v_end, &id, f_onephase, r_inval},
        {"an unknown verb", &a_, 99, &id, 0, r_inval},
    };
    for (const Case& k : cases)
        EXPECT_EQ(xa(*k.c, k.verb, *k.id, k.flags), k.want) << k.what;
    Bytes no_gtrid = xid(1, "", "b");
    Bytes null_id = xid(-1, "x", "");
    EXPECT_EQ(xa(b_, v_start, no_gtrid), r_inval) << "an empty global id";
    EXPECT_EQ(xa(b_, v_start, null_id), r_inval) << "the null id";
    Bytes a = a_.call(peertest::simple_req(8));
    EXPECT_EQ(rc_of(a), -6824) << "a local commit inside the branch";
    ASSERT_EQ(xa(a_, v_end, id, f_success), r_ok);
    EXPECT_EQ(xa(a_, v_start, id, f_join), r_ok) << "the idle branch joined again";
    ASSERT_EQ(xa(a_, v_end, id, f_success), r_ok);
    EXPECT_EQ(xa(a_, v_forget, id), r_proto) << "no heuristic outcome to forget";
    EXPECT_EQ(xa(a_, v_rollback, id), r_ok);

    // A session with a local transaction open cannot start a branch.
    ASSERT_EQ(rc_of(b_.exec(sb_, "insert into t values(5, 'local')", false)), 0);
    EXPECT_EQ(xa(b_, v_start, other), r_outside);
    EXPECT_EQ(rc_of(b_.call(peertest::simple_req(9))), 0);
}

// A session that ends drops its active branch: the id can be started again (the end is seen within a
// deadline, since the peer notices the close on its own thread).
TEST_F(PeerXa, ActiveBranchEndsWithItsSession)
{
    Bytes id = xid(3, "gone", "");
    ASSERT_EQ(xa(a_, v_start, id), r_ok);
    work("insert into t values(1, 'lost')");
    a_.disconnect();
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int32_t r = r_dupid;
    while (r == r_dupid && std::chrono::steady_clock::now() < until) {
        r = xa(b_, v_start, id);
        if (r == r_dupid)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(r, r_ok);
    EXPECT_EQ(xa(b_, v_end, id, f_success), r_ok);
    EXPECT_EQ(xa(b_, v_prepare, id), r_rdonly);
    EXPECT_TRUE(rows_of(b_, sb_).empty());
}

TEST_F(PeerXa, MalformedBodiesAreRefused)
{
    Bytes req = xa_req(v_start, xid(1, "m", ""), 0);
    for (size_t cut : {1u, 4u, 147u}) {
        Bytes f(req.begin(), req.end() - (long)cut);
        peertest::finish(f);
        EXPECT_EQ(rc_of(a_.call(f)), -6801) << cut << " bytes short";
    }
    Bytes longer = req;
    longer.push_back(0);
    peertest::finish(longer);
    EXPECT_EQ(rc_of(a_.call(longer)), -6801);
}

// The reader: the body is framed by the request reader and read by the XA reader; which ids are ids.
TEST(PeerXaReader, FramingAndIds)
{
    Bytes req = xa_req(v_prepare, xid(0x1234, "abc", "de"), 0);
    rvi::peer::peer_request r;
    const char* why = "";
    ASSERT_EQ(rvi::peer::peer_request_parse(req.data(), (uint32_t)req.size(), &r, &why), 0) << why;
    EXPECT_EQ(r.cmd, 60u);
    EXPECT_EQ(r.body.p, req.data() + 64);
    EXPECT_EQ(r.body.n, 148u);
    rvi::peer::peer_xa_req q;
    ASSERT_EQ(rvi::peer::peer_xa_read(r.body.p, r.body.n, &q, &why), 0);
    EXPECT_EQ(q.verb, v_prepare);
    EXPECT_EQ(q.flags, 0);
    EXPECT_NE(rvi::peer::peer_xa_read(r.body.p, 147, &q, &why), 0);

    struct Case {
        int32_t format, gl, bl;
        size_t key; // 0: not an id
    } cases[] = {
        {0x1234, 3, 2, 17}, {0, 64, 64, 140}, {-1, 3, 0, 0}, {1, 0, 2, 0},
        {1, 65, 0, 0},      {1, 1, 65, 0},    {1, 1, -1, 0}, {1, -5, 0, 0},
    };
    for (const Case& k : cases) {
        Bytes x(140, 'z');
        peertest::p32(x, 0, (uint32_t)k.format);
        peertest::p32(x, 4, (uint32_t)k.gl);
        peertest::p32(x, 8, (uint32_t)k.bl);
        std::string key;
        bool ok = rvi::peer::peer_xa_key(x.data(), &key);
        EXPECT_EQ(ok, k.key != 0) << k.format << " " << k.gl << " " << k.bl;
        if (ok)
            EXPECT_EQ(key.size(), k.key);
    }
}

// xa-moved answers -9314 with the name and port; xa-count counts 1,000 ids more than it sends.
TEST(PeerXaFaults, MovedAndRecoverCount)
{
    rvi::peer::peer_options o = peertest::base_options();
    std::string err;
    o.faults.resize(2);
    ASSERT_EQ(rvi::peer::peer_fault_parse("xa-moved@3:node5:5236", &o.faults[0], &err), 0) << err;
    ASSERT_EQ(rvi::peer::peer_fault_parse("xa-count@4", &o.faults[1], &err), 0) << err;
    rvi::peer::peer_fault bad;
    EXPECT_NE(rvi::peer::peer_fault_parse("xa-moved@3:node5", &bad, &err), 0);
    EXPECT_NE(rvi::peer::peer_fault_parse("xa-moved@3:node5:0", &bad, &err), 0);
    peertest::Peer p(o);
    ASSERT_TRUE(p.ok());
    Client c;
    ASSERT_TRUE(c.open(p.port()));
    Bytes a = c.call(xa_req(v_start, xid(1, "x", ""), 0)); // request 3
    ASSERT_EQ(rc_of(a), 0);
    EXPECT_EQ(hexs(peertest::body_of(a)), hexs(hex("9EDBFFFF 05000000 6E6F646535 7414")));
    a = c.call(xa_req(v_recover, xid(0, "", ""), f_scan)); // request 4
    ASSERT_EQ(rc_of(a), 0);
    EXPECT_EQ(hexs(peertest::body_of(a)), hexs(hex("00000000 00000000 E8030000")));
}

} // namespace

} // namespace rvi_t_xa_test
