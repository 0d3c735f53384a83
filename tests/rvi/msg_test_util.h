// A connection logged in by hand, for the tests of the exchange: STARTUP and LOGIN are driven by
// the peer tests' own client, and the port it opened becomes the primary session of an rvi_con.
// The same hand login stands in for the library's one-server login during failover walks and
// redirects, through the exchange's collaborator table.
#ifndef RVI_TESTS_RVI_MSG_TEST_UTIL_H
#define RVI_TESTS_RVI_MSG_TEST_UTIL_H

#include "conv/rvi_text.h"
#include "mem/ri_alloc.h"
#include "peer/peer_client.h"
#include "rvi.h"
#include "rvi/msgbuf.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_conn_util.h"
#include "rvi/rvi_handle.h"
#include "rvi/rvi_msg.h"
#include "rvi/rvi_resp.h"
#include "stmt/resp_stmt.h"
#include "stmt/stmt.h"
#include "stmt/stmt_lock.h"
#include "stmt/stmt_rebuild.h"
#include "text/charset.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <sys/socket.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace msgtest {

using peertest::Bytes;

// What the stand-ins were asked to do, for the tests to look at.
struct Record {
    std::mutex mu;
    std::vector<uint16_t> attempts; // port of every one-server attempt, in order
    std::vector<uint32_t> sleeps;   // every pause between passes, ms
    void clear()
    {
        std::lock_guard<std::mutex> g(mu);
        attempts.clear();
        sleeps.clear();
    }
};

inline Record& record()
{
    static Record r;
    return r;
}

// Connects to a peer on loopback and logs in by hand; the port on the library's allocator (the
// session frees it), or null when any step fails.  Its socket carries the client's 10-second
// time-outs, so no exchange on it can hang.
inline comm_port* hand_port(uint16_t port)
{
    peertest::Client c;
    if (!c.connect_tcp(port))
        return nullptr;
    Bytes s = c.startup();
    if (s.size() < 64 || peertest::cmd_of(s) != 228)
        return nullptr;
    Bytes l = c.login("SYSDBA", "pass word 9");
    if (l.size() < 64 || peertest::rc_of(l) != 0)
        return nullptr;
    auto* p = static_cast<comm_port*>(ri_malloc(&rvi_mem_mgmt, sizeof(comm_port), __FILE__, __LINE__));
    if (p != nullptr)
        *p = c.take_port();
    return p;
}

// The one-server attempt: clears the earlier server as the login does, then logs in by hand.
inline int32_t hand_switch_server(rvi_con* con, char* err, const rvi_svr_ent* ent)
{
    err[0] = '\0';
    {
        std::lock_guard<std::mutex> g(record().mu);
        record().attempts.push_back(ent->port);
    }
    rvi_free_con_svr(con, 1);
    rvi_unable_stmts(con);
    rvi_diag_clear(&con->diag);
    snprintf(con->svr->key.host, sizeof con->svr->key.host, "%s", ent->host);
    con->svr->key.port_no = ent->port;
    comm_port* p = hand_port(ent->port);
    if (p == nullptr) {
        snprintf(err, RVI_SWITCH_ERR_TEXT_LEN + 1, "no login at %s:%u", ent->host, ent->port);
        return RVI_ERR_SOCKET_CONNECT;
    }
    con->svr->port = p;
    con->svr->key.svr_mode = 0;
    con->svr->key.svr_status = 4;
    // The peer's startup answer names UTF-8; the login answer would set the connection's
    // conversions from it, so the hand login does the same (without it a client in a UTF-8
    // locale would convert toward an unset server code page).
    con->svr->key.svr_code = PG_UTF8;
    con->cnvt.svr_code = PG_UTF8;
    con->cnvt.to_svr = rvi_need_cnvt(&con->cnvt, 1);
    con->cnvt.from_svr = rvi_need_cnvt(&con->cnvt, 2);
    return RVI_WARN_SUCCESS;
}

inline void rate_every_server_zero(int32_t, int32_t, int32_t, uint8_t, uint16_t* rating)
{
    *rating = 0;
}

inline void record_sleep(uint32_t ms)
{
    std::lock_guard<std::mutex> g(record().mu);
    record().sleeps.push_back(ms);
}

inline void default_cursor_name(rvi_stmt* s)
{
    snprintf(s->cur_name, sizeof s->cur_name, "ZV7CUR%d", s->svr_id[0]);
}

inline rvi::msg::collaborators hand_table()
{
    rvi::msg::collaborators t{};
    t.switch_server = hand_switch_server;
    t.adjust_switch_level = rate_every_server_zero;
    t.create_default_cursorname = default_cursor_name;
    t.sleep_ms = record_sleep;
    return t;
}

// A port on loopback where nothing listens: a connection there is refused at once.
inline uint16_t closed_port()
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sin;
    uint16_t port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&sin), len) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&sin), &len) == 0)
        port = ntohs(sin.sin_port);
    if (fd >= 0)
        close(fd);
    return port;
}

inline uint64_t peer_requests(peertest::Peer& p)
{
    return rvi::peer::peer_get_stats(p.srv()).requests;
}

inline uint64_t peer_connections(peertest::Peer& p)
{
    return rvi::peer::peer_get_stats(p.srv()).connections;
}

// Connections logged in by hand, freed with their environment at the end of the test.
class HandCons {
  public:
    HandCons()
    {
        table_ = hand_table();
        rvi::msg::set_collaborators_for_test(&table_);
        record().clear();
        EXPECT_EQ(rvi_alloc_env(&env_), RVSQL_SUCCESS);
    }
    ~HandCons()
    {
        for (rvi_con* c : cons_) {
            c->logged_in = 0;
            rvi_free_con(c);
        }
        rvi_free_env(env_);
        rvi::msg::set_collaborators_for_test(nullptr);
    }
    rvi::msg::collaborators& table() { return table_; }

    // A connection whose server list is the given peer ports (host 127.0.0.1), logged in by
    // hand to the first; null with a test failure when that login fails.
    rvi_con* connect(const std::vector<uint16_t>& ports, int32_t auto_reconnect = 0, int64_t switch_times = 1,
                     int32_t ep_selection = 1)
    {
        rhcon h = nullptr;
        EXPECT_EQ(rvi_alloc_con(env_, &h), RVSQL_SUCCESS);
        auto* con = static_cast<rvi_con*>(h);
        if (con == nullptr)
            return nullptr;
        cons_.push_back(con);
        for (uint16_t p : ports)
            EXPECT_EQ(rvi_set_ip_info(&con->svr_lst, "127.0.0.1", p, 5236), RVI_WARN_SUCCESS);
        con->svc_set.auto_reconnect = auto_reconnect;
        con->svc_set.switch_times = switch_times;
        con->svc_set.switch_intv = 0;
        con->svc_set.ep_selection = ep_selection;
        char err[RVI_SWITCH_ERR_TEXT_LEN + 1];
        if (hand_switch_server(con, err, &con->svr_lst.ents[0]) != RVI_WARN_SUCCESS) {
            ADD_FAILURE() << err;
            return nullptr;
        }
        rvi_set_con_login(con);
        record().clear();
        return con;
    }

  private:
    rhenv env_ = nullptr;
    std::vector<rvi_con*> cons_;
    rvi::msg::collaborators table_{};
};

// A statement record on the connection's list, without a server id.
inline rvi_stmt* stmt_record(rvi_con* con)
{
    auto* s = static_cast<rvi_stmt*>(rvi_hndl_rec_alloc(RVSQL_HANDLE_STMT, sizeof(rvi_stmt)));
    if (s == nullptr)
        return nullptr;
    s->con = con;
    s->valid = 1;
    s->code_page = con->cnvt.client_code; // as the statement record's defaults set it
    s->svr_id[0] = RVI_STMT_ID_NONE;
    s->svr_id[1] = RVI_STMT_ID_NONE;
    rvi_init_batch_info(&s->batch_info);
    rvi_stmt_lock_init(s); // a live statement's incarnation, which its calls look at
    hhead_set_magic(s, RVSQL_HANDLE_STMT);
    os_mutex2_enter(&con->list_mutex);
    rvi_lst_add_last(&con->stmt_lst, s, offsetof(rvi_stmt, lnk));
    os_mutex2_exit(&con->list_mutex);
    return s;
}

// CMD_STMT_ALLOCATE through rvi_msg: the new server id, or -1 (exchange code in *rc).
inline int32_t alloc_id(rvi_con* con, rvi_stmt* s, int32_t* rc = nullptr)
{
    msgbuf* b = rvi_alloc_con_msgbuf(con);
    msgbuf_set_ncmd(b, RVI_CMD_STMT_ALLOCATE);
    msgbuf_set_head_4bytes(b, MSG_ALLOC_STMT_ONE, 1);
    msgbuf_set_nlen(b);
    int32_t r = rvi_msg(con, b);
    int32_t id = -1;
    if (r >= 0) {
        int32_t code = 0;
        if (rvi_resp_get_ret_code(b, &code) == 0 && code == 0)
            id = static_cast<int32_t>(peertest::g32(Bytes(b->recv, b->recv + b->recv_len), 0));
        if (s != nullptr) {
            char text[RVI_RESP_TEXT_CAP];
            rvi_resp_alloc_stmt(s, b, text);
        }
    }
    rvi_release_con_msgbuf(con, b);
    if (rc != nullptr)
        *rc = r;
    return id;
}

// A statement allocated on the primary, with its default cursor name.
inline rvi_stmt* new_stmt(rvi_con* con)
{
    rvi_stmt* s = stmt_record(con);
    if (s == nullptr || alloc_id(con, s) < 0) {
        ADD_FAILURE() << "statement allocation";
        return s;
    }
    default_cursor_name(s);
    return s;
}

// CMD_PREPARE with execution at once; the exchange's result, the answer in *answer.
inline int32_t exec(rvi_con* con, rvi_stmt* s, const std::string& sql, bool autocommit = true,
                    Bytes* answer = nullptr, uint32_t* sent_id = nullptr)
{
    msgbuf* b = rvi_alloc_con_msgbuf(con);
    msgbuf_set_stmt(b, s);
    msgbuf_set_ncmd(b, 5);
    msgbuf_set_head_1byte(b, MSG_PREP_AUTO_EXEC, autocommit ? 1 : 0);
    msgbuf_set_head_1byte(b, MSG_PREP_EXEC_DIRECT, 1);
    msgbuf_set_head_1byte(b, MSG_PREP_FORWARD_ONLY, 1);
    msgbuf_write(b, sql.data(), static_cast<uint32_t>(sql.size()));
    msgbuf_write_1byte(b, 0);
    EXPECT_EQ(msgbuf_set_nlen(b), 0);
    int32_t rc = rvi_msg(con, b);
    if (answer != nullptr)
        answer->assign(b->recv, b->recv + (rc >= 0 ? b->recv_len : 0));
    if (sent_id != nullptr)
        *sent_id = peertest::g32(Bytes(b->first_data, b->first_data + 4), 0);
    rvi_release_con_msgbuf(con, b);
    return rc;
}

// A header-only request (commit 8, rollback 9, ...) through rvi_msg.
inline int32_t simple(rvi_con* con, uint16_t cmd, Bytes* answer = nullptr, uint32_t* sent_id = nullptr)
{
    msgbuf* b = rvi_alloc_con_msgbuf(con);
    msgbuf_set_ncmd(b, cmd);
    msgbuf_set_nlen(b);
    int32_t rc = rvi_msg(con, b);
    if (answer != nullptr)
        answer->assign(b->recv, b->recv + (rc >= 0 ? b->recv_len : 0));
    if (sent_id != nullptr)
        *sent_id = peertest::g32(Bytes(b->first_data, b->first_data + 4), 0);
    rvi_release_con_msgbuf(con, b);
    return rc;
}

// The first value of the first row of an execute answer with one column.
inline std::string first_value(const Bytes& a)
{
    if (a.size() < 64 || peertest::rc_of(a) != 0 || peertest::g16(a, 22) != 1)
        return "<no result>";
    size_t off = 64 + peertest::g32(a, 39);
    off += peertest::desc_len(a, off);
    // A SWITCH notice rides behind the rows.
    size_t end = peertest::g16(a, 16) != 0 ? peertest::g16(a, 16) : a.size();
    std::vector<peertest::Row> rows = peertest::read_rows(a, off, end, 1);
    return rows.empty() || rows[0].vals.empty() ? "<no row>" : rows[0].vals[0].text;
}

} // namespace msgtest

#endif
