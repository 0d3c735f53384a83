// A statement holding canned row records, as a result in row form leaves it: IRD columns of
// given server types, a row-form cursor with the total rows known, and the records copied in
// through the library's row filler.  No server is involved, so nothing may be asked of one.
#ifndef RVI_TESTS_STMT_ROWS_FIXTURE_H
#define RVI_TESTS_STMT_ROWS_FIXTURE_H

#include "mem/ri_alloc.h"
#include "peer/peer_client.h"
#include "stmt/cursor.h"
#include "stmt/rowbuf.h"
#include "stmt_fixture.h"
#include "text/charset.h"

#include <string.h>

#include <string>
#include <vector>

namespace stmttest {

using peertest::Bytes;
using peertest::hex;

struct ColType {
    int32_t type;
    int32_t len;
};

// A level-9 record by hand: length, a ROWID whose last byte is rowno, the offset table and the
// values (empty optional: NULL) with 16-bit lengths.
inline Bytes record9(uint8_t rowno, const std::vector<const Bytes*>& vals)
{
    const size_t hdr = 2 + 12 + 2 * vals.size();
    Bytes r(hdr, 0);
    r[13] = rowno;
    for (size_t c = 0; c < vals.size(); ++c) {
        peertest::p16(r, 14 + 2 * c, static_cast<uint16_t>(r.size()));
        if (vals[c] == nullptr) {
            peertest::a16(r, 0xFFFE);
        } else {
            peertest::a16(r, static_cast<uint16_t>(vals[c]->size()));
            peertest::abytes(r, vals[c]->data(), vals[c]->size());
        }
    }
    peertest::p16(r, 0, static_cast<uint16_t>(r.size()));
    return r;
}

inline Bytes i32(int32_t v)
{
    Bytes b(4);
    peertest::p32(b, 0, static_cast<uint32_t>(v));
    return b;
}

class RowsFixture : public ConFixture {
  protected:
    void SetUp() override
    {
        ConFixture::SetUp();
        con_->proto_level = 9;
        con_->cnvt.svr_code = PG_UTF8; // as a login to a UTF-8 server leaves it
        s_ = new_stmt();
        ASSERT_NE(s_, nullptr);
        s_->valid = 1;
    }
    // Describes the result's columns and opens a row-form cursor with total rows.
    void describe(const std::vector<ColType>& cols, int64_t total)
    {
        ASSERT_EQ(rvi_set_desc_count(&s_->ird, static_cast<int32_t>(cols.size())), RVI_WARN_SUCCESS);
        for (size_t i = 0; i < cols.size(); ++i) {
            auto* r = static_cast<ird_rec*>(rvi_desc_find_rec(&s_->ird, static_cast<int32_t>(i + 1)));
            ASSERT_NE(r, nullptr);
            r->id.dtype.type = cols[i].type;
            r->id.dtype.len = cols[i].len;
            r->id.dtype.scale = 0;
        }
        if (s_->cursor == nullptr) {
            s_->cursor = static_cast<cursor*>(ri_malloc(&rvi_mem_mgmt, sizeof(cursor), __FILE__, __LINE__));
            ASSERT_NE(s_->cursor, nullptr);
            rvi_init_cursor(s_->cursor, RVI_RS_FORM_ROWS);
        }
        s_->rs_form = RVI_RS_FORM_ROWS;
        s_->cursor->valid = 1;
        s_->cursor->total_rows = total;
        s_->cursor_open = 1;
    }
    // The records as the answer of a fetch from row first.
    int32_t hold(int64_t first, int64_t rows, const Bytes& data)
    {
        return rvi_fill_cursor(s_, first, rows, data.data(), static_cast<uint32_t>(data.size()));
    }
    int32_t last_code()
    {
        rvi_diag_rec* r = rvi_get_diag_nth_rec(&s_->diag, s_->diag.count);
        return s_->diag.count > 0 && r != nullptr ? r->code : 0;
    }
    rowbuf* rb() { return rvi_cursor_rowbuf(s_->cursor); }
    rvi_stmt* s_ = nullptr;
};

} // namespace stmttest

#endif
