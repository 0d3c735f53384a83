// Two protocol peers serving one service ("svc" in zv_svc.conf, AUTO_RECONNECT on, the first
// server chosen first) and a connection logged in to it through the public calls: the first
// peer may add a SWITCH notice to one answer of every session (naming the second server, or
// none), the second may have a fault of its own, and either may be stopped while the
// connection works.  Each peer has its name in table whoami and
// a table t2 the tests store rows in; what the peers hold is read back by a client of the wire
// protocol that is not the library.  Both peers may be primaries of a read/write pair with a
// standby of their own, on whose answers the notice may ride instead.
#ifndef RVI_TESTS_STMT_SWITCH_FIXTURE_H
#define RVI_TESTS_STMT_SWITCH_FIXTURE_H

#include "crypto/cyt_lib.h"
#include "peer/peer_client.h"
#include "rvi.h"
#include "rvi/svc_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace switchtest {

inline std::string addr(uint16_t port)
{
    return "127.0.0.1:" + std::to_string(port);
}

// The records of a handle: their count (-1 when it cannot be read), and the code of the first
// (0 without one).
inline int32_t rec_count(srint2 kind, rhandle h)
{
    srint4 n = -1;
    return rvi_get_diag_field(kind, h, 0, RVSQL_DIAG_NUMBER, &n, 0, nullptr) == RVSQL_SUCCESS ? n : -1;
}
inline int32_t first_code(srint2 kind, rhandle h)
{
    srint4 native = 0;
    urbyte text[512];
    srint2 len = 0;
    return rvi_get_diag_rec(kind, h, 1, &native, text, sizeof text, &len) == RVSQL_SUCCESS ? native : 0;
}

// s's query of one column fetched into the handle whose address the cell holds (C type ctype:
// a LOB locator, a BFILE); the indicator outlives the call, as the binding does.
inline srint2 query_into(rhstmt s, const char* sql, srint2 ctype, void* handle_place)
{
    static slength ind = 0;
    srint2 rc = rvi_exec_direct(s, sql);
    if (rc == RVSQL_SUCCESS)
        rc = rvi_bind_col(s, 1, ctype, handle_place, 8, &ind);
    if (rc == RVSQL_SUCCESS)
        rc = rvi_fetch(s, nullptr);
    return rc;
}

// The fast loader's column description of schema SYSDBA's table into *answer: the call's result.
inline srint2 col_info(rhcon con, const std::string& table, std::string* answer)
{
    std::vector<char> buf(4096);
    urint4 len = 0;
    srint2 s = 0;
    srint4 i = 0;
    const srint2 rc = rvi_fldr_get_col_info(con, "SYSDBA", table.c_str(), reinterpret_cast<urbyte*>(buf.data()),
                                            static_cast<urint4>(buf.size()), &len, &s, &i);
    answer->assign(buf.data(), len);
    return rc;
}

// What the threads of a test saw that they should not have (the first few), and the calls
// answered.
struct Tally {
    std::mutex mu;
    std::vector<std::string> bad;
    int answered = 0;
    void odd(const std::string& what)
    {
        std::lock_guard<std::mutex> g(mu);
        if (bad.size() < 8)
            bad.push_back(what);
    }
    void ok()
    {
        std::lock_guard<std::mutex> g(mu);
        ++answered;
    }
};

// The rows a query answers on one peer of that protocol level, each row's values joined by
// '|', sorted.
inline std::vector<std::string> rows_on(peertest::Peer& p, const std::string& sql, int level = 9)
{
    peertest::Client c;
    if (!c.open(p.port()))
        return {"<no session>"};
    const int32_t s = c.alloc_stmt();
    const peertest::Bytes a = c.exec(s, sql);
    if (a.size() < 64 || peertest::rc_of(a) != 0)
        return {"<refused>"};
    const size_t n = peertest::g16(a, 22);
    // The rows end where a SWITCH notice a fault appended begins.
    const size_t notice = peertest::g16(a, 16);
    const size_t end = notice >= 64 && notice < a.size() ? notice : a.size();
    std::vector<std::string> out;
    for (const peertest::Row& r : peertest::read_rows(a, peertest::after_descs(a, n), end, n, level)) {
        std::string line;
        for (const peertest::Value& v : r.vals)
            line += (line.empty() ? "" : "|") + (v.null ? std::string("NULL") : v.text);
        out.push_back(line);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Runs each statement of a script on one peer.
inline void run_on(peertest::Peer& p, const std::vector<std::string>& script)
{
    peertest::Client c;
    ASSERT_TRUE(c.open(p.port()));
    const int32_t s = c.alloc_stmt();
    for (const std::string& sql : script)
        ASSERT_EQ(peertest::rc_of(c.exec(s, sql)), 0) << sql;
}

// The notice of the first peer: at which request of each of its sessions (the startup is
// request 1), and whether it names the second peer.
struct Notice {
    const char* why;
    uint32_t at;
    bool named;
};

class Service : public svctest::SvcModule {
  protected:
    void SetUp() override
    {
        if (cyt_lib.handle == nullptr || cyt_lib.load_error != 0)
            GTEST_SKIP() << "libcrypto not loaded: no login";
    }
    void TearDown() override
    {
        close();
        svctest::SvcModule::TearDown();
    }
    void close()
    {
        handles_.close();
        con_ = nullptr;
        a_.reset();
        b_.reset();
        s_.reset();
        t_.reset();
    }
    // The fault spec adds to o's faults ("" none).
    static void add_fault(rvi::peer::peer_options* o, const std::string& spec)
    {
        if (spec.empty())
            return;
        rvi::peer::peer_fault f;
        std::string err;
        ASSERT_EQ(rvi::peer::peer_fault_parse(spec, &f, &err), 0) << err;
        o->faults.push_back(f);
    }
    // Both peers (the first with the fault that fault() makes from the second's address, none
    // when it makes ""), the script run on each, the service file and a connection logged in to
    // "svc": the first peer's requests 1 and 2.
    template <typename Fault> void serve(Fault fault, const std::vector<std::string>& script = {})
    {
        close();
        // Answers of at most 16 KiB: the first peer adds its notice to whichever answer comes at
        // the request it counts, which it can only while the answer is shorter than 32 KiB.
        rvi::peer::peer_options o = peertest::base_options();
        o.msg_kib = 16;
        o.level = level_;
        o.result_form = result_form_;
        o.cache_section = cache_section_;
        o.updatable = updatable_;
        o.lob_columns = lob_columns_;
        o.lob_inrow = lob_inrow_;
        o.attach = attach_;
        rvi::peer::peer_options ob = o;
        if (named_peers_) {
            o.server_name = "peer_a";
            o.version = "V8.1.3.100-a";
            ob.server_name = "peer_b";
            ob.version = "V8.1.3.100-b";
        }
        add_fault(&ob, b_fault_);
        if (HasFatalFailure())
            return;
        if (tune_)
            tune_('b', &ob);
        if (rw_share_ >= 0) {
            // A notice of the standby names the second server, which therefore listens on a port
            // known before either starts: one a probe was given and left (which another process
            // may take meanwhile, so only then).
            if (notice_on_standby_) {
                peertest::Peer probe(peertest::base_options());
                ASSERT_TRUE(probe.ok());
                ob.port = probe.port();
            }
            rvi::peer::peer_options os = o;
            os.server_mode = 2;
            if (notice_on_standby_)
                add_fault(&os, fault(addr(ob.port)));
            if (HasFatalFailure())
                return;
            if (tune_)
                tune_('s', &os);
            s_ = std::make_unique<peertest::Peer>(os);
            ASSERT_TRUE(s_->ok());
            for (rvi::peer::peer_options* p : {&o, &ob}) {
                p->server_mode = 1;
                p->standby_host = "127.0.0.1";
                p->standby_port = s_->port();
            }
            if (b_standby_) {
                rvi::peer::peer_options ot = os;
                ot.faults.clear();
                if (tune_)
                    tune_('t', &ot);
                t_ = std::make_unique<peertest::Peer>(ot);
                ASSERT_TRUE(t_->ok());
                ob.standby_port = t_->port();
            }
        }
        b_ = std::make_unique<peertest::Peer>(ob);
        ASSERT_TRUE(b_->ok());
        if (!notice_on_standby_)
            add_fault(&o, fault(addr(b_->port())));
        if (HasFatalFailure())
            return;
        if (tune_)
            tune_('a', &o);
        a_ = std::make_unique<peertest::Peer>(o);
        ASSERT_TRUE(a_->ok());
        std::vector<std::string> both = {"create table t2(a integer, b varchar(20))",
                                         "create table whoami(name varchar(8))"};
        both.insert(both.end(), script.begin(), script.end());
        run_on(*a_, both);
        run_on(*b_, both);
        std::vector<std::string> only_a = {"insert into whoami values('A')"};
        std::vector<std::string> only_b = {"insert into whoami values('B')"};
        only_a.insert(only_a.end(), a_script_.begin(), a_script_.end());
        only_b.insert(only_b.end(), b_script_.begin(), b_script_.end());
        run_on(*a_, only_a);
        run_on(*b_, only_b);
        // The standbys take no write of t2: a write sent there is refused and goes on to the
        // primary.
        for (const auto& [standby, name] : {std::pair{s_.get(), "S"}, std::pair{t_.get(), "T"}}) {
            if (standby == nullptr)
                continue;
            std::vector<std::string> on_standby = both;
            const std::vector<std::string>& own = standby == s_.get() ? s_script_ : t_script_;
            on_standby.insert(on_standby.end(), own.begin(), own.end());
            on_standby.push_back(std::string("insert into whoami values('") + name + "')");
            for (const char* verb : {"insert", "update", "delete"})
                on_standby.push_back(std::string("create trigger t2_ro_") + verb + " before " + verb +
                                     " on t2 begin select raise(abort, 'read-only standby'); end");
            run_on(*standby, on_standby);
        }
        start("AUTO_RECONNECT=(1)\nsvc=(" + addr(a_->port()) + "," + addr(b_->port()) +
              ")\n[svc]\nEP_SELECTION=(1)\n");
        ASSERT_TRUE(handles_.open());
        con_ = handles_.con;
        if (rw_share_ >= 0) {
            ASSERT_EQ(rvi_set_con_attr(con_, RVSQL_ATTR_RW_SEPARATE, reinterpret_cast<rpointer>(1), 0),
                      RVSQL_SUCCESS);
            ASSERT_EQ(rvi_set_con_attr(con_, RVSQL_ATTR_RW_PERCENT, reinterpret_cast<rpointer>(rw_share_), 0),
                      RVSQL_SUCCESS);
        }
        if (field_encrypt_)
            ASSERT_EQ(rvi_set_con_attr(con_, RVSQL_ATTR_FIELD_ENCRYPT, reinterpret_cast<rpointer>(1), 0),
                      RVSQL_SUCCESS);
        ASSERT_EQ(rvi_login(con_, "svc", "SYSDBA", "pass word 9"), RVSQL_SUCCESS);
    }
    // The same with the notice of n.
    void serve(const Notice& n, const std::vector<std::string>& script = {})
    {
        serve(
            [&](const std::string& b) { return "switch@" + std::to_string(n.at) + (n.named ? ":" + b : ""); },
            script);
    }
    uint64_t sessions(peertest::Peer& p) { return rvi::peer::peer_get_stats(p.srv()).connections; }
    // The rows of table t2 on one peer, "a|b" each.
    std::vector<std::string> t2_rows(peertest::Peer& p)
    {
        return rows_on(p, "select a || '|' || b from t2", level_);
    }

    // The server that answers a query on s: its name, or "" when the call failed.
    static std::string whoami(rhstmt s)
    {
        if (rvi_exec_direct(s, "select name from whoami") != RVSQL_SUCCESS)
            return "";
        ulength got = 0;
        char name[16] = {};
        slength ind = 0;
        const bool ok = rvi_fetch(s, &got) == RVSQL_SUCCESS &&
                        rvi_get_data(s, 1, RVSQL_C_CHAR, name, sizeof name, &ind) == RVSQL_SUCCESS;
        rvi_close_cursor(s);
        return ok ? name : "";
    }
    // Queries on s until one has met the notice and the next one the redirect (the second peer
    // answers, or the first takes a new session), at most 20; the names answered.  The caller
    // runs it under a deadline.
    std::vector<std::string> whoami_through_the_switch(rhstmt s)
    {
        std::vector<std::string> names;
        const uint64_t before = sessions(*a_);
        for (int i = 0; i < 20; ++i) {
            names.push_back(whoami(s));
            if (names.back() == "B" || sessions(*a_) > before)
                break;
        }
        return names;
    }
    // The requests one peer took on its last session (the connection's, once the set-up's
    // sessions are done), by command word in arrival order.
    static std::vector<uint16_t> last_session_commands(peertest::Peer& p)
    {
        const std::vector<rvi::peer::peer_cmd_rec> log = rvi::peer::peer_get_commands(p.srv());
        uint64_t conn = 0;
        for (const rvi::peer::peer_cmd_rec& r : log)
            conn = std::max(conn, r.conn);
        std::vector<uint16_t> out;
        for (const rvi::peer::peer_cmd_rec& r : log)
            if (r.conn == conn)
                out.push_back(r.cmd);
        return out;
    }

    // The road both peers offer: their protocol level, the result form of their sessions and
    // whether query answers end with the result-set cache section; results of one table named
    // by row (bulk operations and set-position); LOB columns as descriptors, values above
    // lob_inrow_ bytes out of the row.
    uint16_t level_ = 9;
    uint8_t result_form_ = 0;
    bool cache_section_ = false;
    bool updatable_ = false;
    // Statements run on one peer only, after the script both run (on a standby before its
    // triggers).
    std::vector<std::string> a_script_;
    std::vector<std::string> b_script_;
    std::vector<std::string> s_script_;
    std::vector<std::string> t_script_;
    bool lob_columns_ = false;
    uint32_t lob_inrow_ = 4096;
    // A fault of the second peer ("" none); it must spare the set-up's sessions, which make
    // at most 5 requests each.
    std::string b_fault_;
    // Read/write separation (share 0 to 100; -1 none): both peers are primaries that announce a
    // standby (s_, whoami 'S', refusing every write of t2), and the connection asks for
    // separation with that read share.  The notice that fault() makes rides on the standby's
    // answers instead of the first peer's when notice_on_standby_ is set.
    int32_t rw_share_ = -1;
    bool notice_on_standby_ = false;
    // The connection's field-encryption mode (statements go through the optimiser's prepare).
    bool field_encrypt_ = false;
    // Schemas every peer's sessions attach (a name and a file; no file: in memory, one per
    // peer), which SET SCHEMA makes current.
    std::vector<std::pair<std::string, std::string>> attach_;
    // The peers' server names and version texts their own ("peer_a", "V8.1.3.100-a" and
    // "peer_b", "V8.1.3.100-b") instead of the peer's default.
    bool named_peers_ = false;
    // A change of each peer's options before it starts ('a' the first, 'b' the second, 's' the
    // standby, 't' the second's own standby), after the fixture's own; none when empty.
    std::function<void(char, rvi::peer::peer_options*)> tune_;
    std::unique_ptr<peertest::Peer> a_;
    std::unique_ptr<peertest::Peer> b_;
    std::unique_ptr<peertest::Peer> s_;
    // The second server's own standby (whoami 'T', tuned as 't'), when b_standby_ is set: a
    // redirect to the second server then replaces the whole pair.
    bool b_standby_ = false;
    std::unique_ptr<peertest::Peer> t_;
    rvitest::EnvCon handles_;
    rhcon con_ = nullptr;
};

} // namespace switchtest

#endif
