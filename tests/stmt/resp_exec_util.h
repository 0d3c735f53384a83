// Execute, fetch and more-results answers put together by hand for the tests of their parsers,
// and a row filler that records what a result handed to the cursor.
#ifndef RVI_TESTS_RVI_RESP_EXEC_UTIL_H
#define RVI_TESTS_RVI_RESP_EXEC_UTIL_H

#include "mem/ri_alloc.h"
#include "stmt/rvi_resp_rs.h"
#include "stmt_req_util.h"

#include <string.h>

#include <vector>

namespace respexec {

using peertest::Bytes;

// The INTEGER column "ID" of table T in schema S: 43 bytes.
inline const char* kIdDesc = "07 00 00 00 04 00 00 00 00 00 00 00 01 00 00 00"
                             "00 00 00 00 00 00 00 00"
                             "02 00 07 00 01 00 01 00"
                             "49 44 49 4E 54 45 47 45 52 54 53";
// One level-9 row record of 42: length 22, the 12-byte row header, the offset 16 of its value,
// the value's length 4 and the value.
inline const char* kRow42 = "16 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 10 00 04 00 2A 00 00 00";

// The header fields of an execute answer, at their offsets.
struct ExecHead {
    int32_t stmt_id = 7;
    int32_t rc = 0;
    uint16_t stmt_code = 160;
    uint16_t ncols = 0;
    int64_t row_count = 0;
    uint16_t out_flag = 0;
    uint8_t pos_byte = 0;
    int32_t rows = 0;
    int32_t text_len = 0;
    int64_t at43 = 0; // old ROWID, or form (u8 43) and batch column (u16 44)
    int32_t resp_word = 0;
    int32_t end_off = 0;
    uint8_t sections = 0;
    int32_t tran = 0;
};

inline Bytes exec_answer(const ExecHead& e, const Bytes& body)
{
    Bytes h(MSG_HEAD_SIZE, 0);
    peertest::p32(h, 0, static_cast<uint32_t>(e.stmt_id));
    peertest::p16(h, 4, 5);
    peertest::p32(h, 6, static_cast<uint32_t>(body.size()));
    peertest::p32(h, 10, static_cast<uint32_t>(e.rc));
    peertest::p16(h, 20, e.stmt_code);
    peertest::p16(h, 22, e.ncols);
    peertest::p64(h, 24, static_cast<uint64_t>(e.row_count));
    peertest::p16(h, 32, e.out_flag);
    h[34] = e.pos_byte;
    peertest::p32(h, 35, static_cast<uint32_t>(e.rows));
    peertest::p32(h, 39, static_cast<uint32_t>(e.text_len));
    peertest::p64(h, 43, static_cast<uint64_t>(e.at43));
    peertest::p32(h, 51, static_cast<uint32_t>(e.resp_word));
    peertest::p32(h, 55, static_cast<uint32_t>(e.end_off));
    h[59] = e.sections;
    peertest::p32(h, 60, static_cast<uint32_t>(e.tran));
    h.insert(h.end(), body.begin(), body.end());
    return h;
}

// A fetch answer: total at 20, rows at 28, then the row records.
inline Bytes fetch_answer(int32_t rc, int64_t total, int32_t rows, const Bytes& body)
{
    Bytes h(MSG_HEAD_SIZE, 0);
    peertest::p32(h, 6, static_cast<uint32_t>(body.size()));
    peertest::p32(h, 10, static_cast<uint32_t>(rc));
    peertest::p64(h, 20, static_cast<uint64_t>(total));
    peertest::p32(h, 28, static_cast<uint32_t>(rows));
    h.insert(h.end(), body.begin(), body.end());
    return h;
}

// What the last result handed to the row filler.
struct Filled {
    int calls = 0;
    int64_t first = -1;
    int64_t rows = -1;
    Bytes data;
};

inline Filled& filled()
{
    static Filled f;
    return f;
}

inline int32_t record_filler(rvi_stmt*, int64_t first, int64_t rows, const uint8_t* data, uint32_t len)
{
    Filled& f = filled();
    ++f.calls;
    f.first = first;
    f.rows = rows;
    f.data.assign(data, data + len);
    return 0;
}

// A statement fixture whose answers are put straight into the receive area of a buffer; an
// answer longer than the inline area goes to a heap block of its own.
class RespFixture : public stmtreq::StmtFixture {
  protected:
    void SetUp() override
    {
        StmtFixture::SetUp();
        filled() = Filled{};
        rvi::resp_rs_detail::set_row_filler(record_filler);
    }
    void TearDown() override
    {
        rvi::resp_rs_detail::set_row_filler(nullptr);
        if (buf_ != nullptr)
            buf_->recv = buf_->recv_inline;
        StmtFixture::TearDown();
    }
    // The answer's first n bytes (all when n is -1) as received.
    void put(const Bytes& msg, int64_t n = -1)
    {
        store_ = msg;
        buf_->recv = store_.data();
        buf_->recv_len = n < 0 ? static_cast<uint32_t>(msg.size()) : static_cast<uint32_t>(n);
    }
    static int32_t code(rvi_stmt* s, int32_t n = 1)
    {
        rvi_diag_rec* r = rvi_get_diag_nth_rec(&s->diag, n);
        return r != nullptr && s->diag.count >= n ? r->code : 0;
    }
    // The rows the statement sent in its last request.
    static void sent_rows(rvi_stmt* s, const std::vector<uint64_t>& rows)
    {
        rvi_reset_batch_info(&s->batch_info);
        s->batch_info.rows =
            static_cast<uint64_t*>(ri_malloc(&rvi_mem_mgmt, 8 * (rows.size() + 1), __FILE__, __LINE__));
        ASSERT_NE(s->batch_info.rows, nullptr);
        for (size_t i = 0; i < rows.size(); ++i)
            s->batch_info.rows[i] = rows[i];
        s->batch_info.count = static_cast<int64_t>(rows.size());
    }
    Bytes store_;
};

} // namespace respexec

#endif
