// A connection (not logged in) with a primary session record, and statements on it, for the
// tests of the statement requests and the prepare answer; helpers that bind parameters the
// way the binding calls leave the descriptor records, and that read a built message.
#ifndef RVI_TESTS_RVI_STMT_REQ_UTIL_H
#define RVI_TESTS_RVI_STMT_REQ_UTIL_H

#include "peer/peer_client.h"
#include "rvi.h"
#include "rvi/con_fixture.h"
#include "rvi/msgbuf.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_handle.h"
#include "rvi/rvi_lst.h"
#include "stmt/stmt.h"
#include "text/charset.h"

#include <gtest/gtest.h>

#include <stddef.h>

#include <vector>

namespace stmtreq {

using peertest::Bytes;
using peertest::hex;
using peertest::hexs;

// A server version above every switch of the builders.
constexpr int32_t kNewServer = 0x07010590;

class StmtFixture : public rvitest::ConFixture {
  protected:
    void SetUp() override
    {
        ConFixture::SetUp();
        if (HasFatalFailure())
            return;
        if (con_->svr == nullptr)
            con_->svr = rvi_alloc_con_svr_info();
        ASSERT_NE(con_->svr, nullptr);
        con_->svr->key.svr_version = kNewServer;
        con_->proto_level = 9;
        con_->cnvt.client_code = PG_UTF8;
        con_->cnvt.svr_code = PG_UTF8;
        con_->autocommit = 1;
        buf_ = rvi_alloc_con_msgbuf(con_);
        ASSERT_NE(buf_, nullptr);
    }
    void TearDown() override
    {
        for (rvi_stmt* s : stmts_) {
            os_mutex2_enter(&con_->list_mutex);
            rvi_lst_remove(&con_->stmt_lst, s, offsetof(rvi_stmt, lnk));
            os_mutex2_exit(&con_->list_mutex);
            rvi_clear_stmt_rt_info(s);
            rvi_free_stmt_low(s);
        }
        if (buf_ != nullptr)
            rvi_release_con_msgbuf(con_, buf_);
        ConFixture::TearDown();
    }
    rvi_stmt* new_stmt(int32_t svr_id = 7)
    {
        auto* s = static_cast<rvi_stmt*>(rvi_hndl_rec_alloc(RVSQL_HANDLE_STMT, sizeof(rvi_stmt)));
        EXPECT_NE(s, nullptr);
        if (s == nullptr)
            return nullptr;
        EXPECT_EQ(rvi_init_stmt(con_, s), RVI_WARN_SUCCESS);
        s->svr_id[0] = svr_id;
        os_mutex2_enter(&con_->list_mutex);
        rvi_lst_add_last(&con_->stmt_lst, s, offsetof(rvi_stmt, lnk));
        os_mutex2_exit(&con_->list_mutex);
        stmts_.push_back(s);
        return s;
    }
    msgbuf* buf_ = nullptr;
    std::vector<rvi_stmt*> stmts_;
};

// The records of parameter k, the descriptors grown to k when needed.
inline ipd_rec* ipd_of(rvi_stmt* s, int32_t k)
{
    if (s->ipd.count < k) {
        EXPECT_EQ(rvi_set_desc_count(&s->ipd, k), RVI_WARN_SUCCESS);
    }
    return static_cast<ipd_rec*>(rvi_desc_find_rec(&s->ipd, k));
}
inline ad_rec* apd_of(rvi_stmt* s, int32_t k)
{
    if (s->apd.count < k) {
        EXPECT_EQ(rvi_set_desc_count(&s->apd, k), RVI_WARN_SUCCESS);
    }
    return static_cast<ad_rec*>(rvi_desc_find_rec(&s->apd, k));
}

// Parameter k as a prepare would describe it and a binding would declare it: wire direction
// dir (0 in, 1 out, 2 in-out), SQL type sql with its column size and scale.
inline ipd_rec* declare(rvi_stmt* s, int32_t k, int16_t sql, uint64_t size, int16_t scale = 0,
                        int16_t dir = 0)
{
    ipd_rec* r = ipd_of(s, k);
    r->described = 1;
    r->id.direction = dir;
    r->bind_dir = dir == 0 ? RVI_PARAM_INPUT : dir == 1 ? RVI_PARAM_OUTPUT : RVI_PARAM_INPUT_OUTPUT;
    r->type.type = sql;
    r->type.concise = sql;
    r->type.length = size;
    r->type.precision = sql == 9 ? static_cast<int16_t>(size) : 0;
    r->type.scale = scale;
    return r;
}

// Application record k bound column-wise: C type, the value array (element size buf_len) and
// one shared indicator/length array (may be null).
inline ad_rec* bind(rvi_stmt* s, int32_t k, int32_t ctype, void* data, int64_t buf_len, int64_t* ind,
                    int32_t code_page = 0)
{
    ad_rec* r = apd_of(s, k);
    rvi_set_ad_rec_type_info(r, ctype);
    r->data = data;
    r->buf_len = buf_len;
    r->ind = ind;
    r->oct_len = ind;
    r->code_page = code_page;
    r->bound = 1;
    return r;
}

// The message as it would go on the wire.
inline Bytes gathered(msgbuf* b)
{
    msgbuf_frame f;
    EXPECT_EQ(msgbuf_gather(b, 1, &f), 0);
    Bytes out(f.data, f.data + f.len);
    msgbuf_frame_free(&f);
    return out;
}

inline Bytes body_of(msgbuf* b)
{
    Bytes all = gathered(b);
    return Bytes(all.begin() + MSG_HEAD_SIZE, all.end());
}

} // namespace stmtreq

#endif
