// A protocol peer whose BLOB and TEXT columns are LOBs, with the road its values take set by the
// test (result form, prefetch budget, in-row threshold, descriptors that announce no length), and
// a connection whose fetched rows go to the cursor; helpers the LOB tests share.
#ifndef RVI_TESTS_STMT_LOB_PEER_FIXTURE_H
#define RVI_TESTS_STMT_LOB_PEER_FIXTURE_H

#include "exec_fixture.h"
#include "rvi/rvi_diag.h"
#include "stmt/bdta_rs.h"
#include "stmt/cursor.h"

#include <string>
#include <vector>

namespace lobpeer {

// The bytes as hex digits, lower case.
inline std::string hex_of(const std::string& s)
{
    static const char* digits = "0123456789abcdef";
    std::string h;
    for (unsigned char ch : s) {
        h += digits[ch >> 4];
        h += digits[ch & 15];
    }
    return h;
}

// The statement's diagnostic records as code@column,row.
inline std::vector<std::string> records(rhstmt s)
{
    std::vector<std::string> out;
    auto* st = static_cast<rvi_stmt*>(s);
    for (int32_t i = 1; i <= st->diag.count; ++i) {
        const rvi_diag_rec* r = rvi_get_diag_nth_rec(&st->diag, i);
        out.push_back(std::to_string(r->code) + "@" + std::to_string(r->col) + "," + std::to_string(r->row));
    }
    return out;
}

class LobPeer : public exectest::ExecPeer {
  protected:
    rvi::peer::peer_options options() override
    {
        rvi::peer::peer_options o = peertest::base_options();
        o.lob_columns = true;
        o.lob_inrow = inrow_;
        o.msg_kib = kib_;
        o.faults = faults_;
        o.cp_selector = cp_selector_;
        o.result_form = form_;
        o.lob_kind4 = kind4_;
        o.lob_len_unknown = len_unknown_;
        o.level = level_;
        return o;
    }
    void SetUp() override
    {
        ExecPeer::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        rvi::resp_rs_detail::set_row_filler(nullptr); // rows go to the cursor: these tests fetch
    }
    void exec(const std::string& sql)
    {
        ASSERT_EQ(rvi_exec_direct(s_, sql.c_str()), RVSQL_SUCCESS) << sql << " " << code(s_);
    }
    // The client reads a LOB value piece by piece from the server: no prefetch at login, a
    // result in batch form, over which no prefetch window runs, or a value of unknown length.
    bool piecewise() const { return kib_ == 0 || form_ != 0 || len_unknown_; }
    // A query on a cursor of the form the session asked for, the former one closed and unbound.
    void open_row(const std::string& sql)
    {
        rvi_close_cursor(s_);
        rvi_unbind_columns(s_);
        exec(sql);
        ASSERT_EQ(rvi_cursor_bdta_rs(rec(s_)->cursor) != nullptr, form_ != 0);
    }
    // The client code page of the connection and its statements.
    void client_code(int32_t cp)
    {
        ASSERT_EQ(rvi_set_con_attr(con_, RVSQL_ATTR_CLIENT_CODE, reinterpret_cast<rpointer>(intptr_t{cp}), 0),
                  RVSQL_SUCCESS);
    }

    uint8_t form_ = 0;         // the session's result form: 0 row records, 2 batches unpacked on receipt
    int32_t kib_ = 64;         // message size in KiB at login; 0: no prefetch
    uint32_t inrow_ = 4;       // values of at most this many bytes travel in the row
    int32_t cp_selector_ = 1;  // the server's code page: 1 UTF-8, 0 GB18030
    bool kind4_ = false;       // out-of-row descriptors of kind 4
    bool len_unknown_ = false; // out-of-row descriptors announce no length
    uint16_t level_ = 9;       // protocol level (8: 8-byte ROWIDs in the descriptors)
    std::vector<rvi::peer::peer_fault> faults_;
};

} // namespace lobpeer

#endif
