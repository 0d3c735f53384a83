// The length a kind-4 LOB descriptor announces is a 64-bit count taken as the server sends it.
// What a read of a BLOB reports still to come is that count in the application's C type (a byte
// as itself, or as two hex digits of one byte or of two UTF-16 bytes each); a count that a 64-bit
// length cannot hold is RVSQL_NO_TOTAL, never a negative or wrapped number, on the get-data,
// bound-column and output-parameter roads, with the rows held as records or as batches.  The
// descriptors are the peer's, with the length rewritten in the rows the client holds, as a
// server could send it.

#include "exec_fixture.h"
#include "lob_peer_fixture.h"
#include "rvi/rvi_zone.h"
#include "batch/bdta3.h"
#include "stmt/cursor.h"
#include "stmt/lob_data.h"
#include "stmt/lob_info.h"
#include "text/charset.h"

#include <stdint.h>
#include <string.h>

#include <string>
#include <tuple>
#include <vector>

namespace rvi_t_lob_len_peer_test { // own names: the test programs are unity builds

namespace {

constexpr int16_t kBinary = 12;
constexpr int16_t kWchar = 1001; // UTF-16 text: a BLOB byte is four bytes of hex digits
constexpr int64_t kMax = INT64_MAX;

struct Len {
    const char* what;
    int16_t ctype;
    int64_t announced;
    int64_t to_come; // worked out by hand: the whole length in the C type, or no total
    int64_t room;    // a buffer that holds 4 bytes of the value (and the terminator)
};

const Len kLens[] = {
    {"bytes, the largest length", kBinary, kMax, kMax, 4},
    {"hex digits, 2 x (2^62 - 1) fits", RVSQL_C_CHAR, kMax / 2, kMax - 1, 9},
    {"hex digits, 2 x 2^62 does not", RVSQL_C_CHAR, kMax / 2 + 1, RVSQL_NO_TOTAL, 9},
    {"hex digits, the largest length", RVSQL_C_CHAR, kMax, RVSQL_NO_TOTAL, 9},
    {"UTF-16 hex digits, 4 x (2^61 - 1) fits", kWchar, kMax / 4, kMax - 3, 18},
    {"UTF-16 hex digits, 4 x 2^61 does not", kWchar, kMax / 4 + 1, RVSQL_NO_TOTAL, 18},
    {"UTF-16 hex digits, 2^62", kWchar, kMax / 2 + 1, RVSQL_NO_TOTAL, 18},
    {"hex digits of the value's own length", RVSQL_C_CHAR, 100, 200, 9},
};

// What the buffer of a case holds after the first call: four zero bytes, as bytes or as their
// hex digits with the terminator.
std::string stored(int16_t ctype)
{
    if (ctype == kBinary)
        return std::string(4, '\0');
    if (ctype == RVSQL_C_CHAR)
        return std::string("00000000\0", 9);
    std::string u;
    for (int i = 0; i < 8; ++i)
        u += std::string("0\0", 2);
    return u + std::string(2, '\0');
}

// Row records (form 0) at levels 8, 9 and 10, and batches unpacked on receipt (form 2); levels 8
// and 9 and up place the 64-bit length at bytes 35 and 39 of the descriptor.
using Road = std::tuple<uint8_t, uint16_t>; // result form, protocol level

class LobLen : public lobpeer::LobPeer, public ::testing::WithParamInterface<Road> {
  protected:
    void SetUp() override
    {
        std::tie(form_, level_) = GetParam();
        kind4_ = true; // descriptors of kind 4: a 64-bit length
        kib_ = 0;      // no prefetch: every value is read by its descriptor
        inrow_ = 4;    // the 100-byte values stay on the server
        LobPeer::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        exec("CREATE TABLE t(id INTEGER PRIMARY KEY, b BLOB)");
        exec("INSERT INTO t VALUES (1, zeroblob(100)), (2, zeroblob(100))");
    }
    // The rows of the query on a fresh cursor, the first fetched.
    void first_row()
    {
        open_row("SELECT b FROM t ORDER BY id");
        ASSERT_EQ(rvi_fetch(s_, nullptr), RVSQL_SUCCESS) << code(s_);
    }
    // The descriptor of column 1 in held row i as the client holds it, and its length.
    uint8_t* desc_at(int64_t i, int64_t* len)
    {
        cursor* cur = rec(s_)->cursor;
        *len = 0;
        EXPECT_LT(i, cur->buf_rows);
        if (i >= cur->buf_rows)
            return nullptr;
        if (form_ == 0) {
            rowbuf* rb = rvi_cursor_rowbuf(cur);
            EXPECT_NE(rb, nullptr);
            *len = rb->lens[i][0];
            return rb->recs[i] + rb->offs[i][0];
        }
        bdta_rs* br = rvi_cursor_bdta_rs(cur);
        EXPECT_TRUE(br != nullptr && br->batch != nullptr);
        const bdta3_col& c = br->batch->cols[0];
        const uint32_t p = c.row_map != nullptr ? c.row_map[i] : static_cast<uint32_t>(i);
        const auto* cell = reinterpret_cast<const bdta3_colstr*>(c.data->values) + p;
        *len = cell->len;
        return reinterpret_cast<uint8_t*>(cell->data);
    }
    int32_t len_at() const { return level_ >= 9 ? 39 : 35; }
    // The descriptor of held row i, its 64-bit length made len.
    void announce(int64_t i, int64_t len)
    {
        int64_t n = 0;
        uint8_t* d = desc_at(i, &n);
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(d[0], RVI_LOB_KIND_OUTROW_LEN64);
        ASSERT_GE(n, len_at() + 8);
        memcpy(d + len_at(), &len, sizeof len);
    }
};

TEST_P(LobLen, LengthQueryOfGetData)
{
    for (const Len& l : kLens) {
        SCOPED_TRACE(l.what);
        first_row();
        announce(0, l.announced);
        slength ind = -9;
        EXPECT_EQ(rvi_get_data(s_, 1, l.ctype, nullptr, 0, &ind), RVSQL_SUCCESS_WITH_INFO) << code(s_);
        EXPECT_EQ(ind, l.to_come);
    }
}

// A buffer that takes part of the first piece: the bytes stored, and as the indicator what was
// still to come when the call began.
TEST_P(LobLen, BufferTooSmallOnGetDataAndBoundColumn)
{
    for (const Len& l : kLens) {
        SCOPED_TRACE(l.what);
        first_row();
        announce(0, l.announced);
        std::vector<char> buf(static_cast<size_t>(l.room));
        slength ind = -9;
        EXPECT_EQ(rvi_get_data(s_, 1, l.ctype, buf.data(), l.room, &ind), RVSQL_SUCCESS_WITH_INFO) << code(s_);
        EXPECT_EQ(ind, l.to_come) << "get-data";
        EXPECT_EQ(std::string(buf.data(), buf.size()), stored(l.ctype));

        // The second row through a bound column.
        first_row();
        announce(1, l.announced);
        ind = -9;
        ASSERT_EQ(rvi_bind_col(s_, 1, l.ctype, buf.data(), l.room, &ind), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_fetch(s_, nullptr), RVSQL_SUCCESS_WITH_INFO) << code(s_);
        EXPECT_EQ(ind, l.to_come) << "bound column";
    }
}

// An output parameter's LOB is delivered as a bound element, and its lengths are stored in its
// cells, by the call the execution's answer makes for it.
TEST_P(LobLen, OutputParameterCells)
{
    for (const Len& l : kLens) {
        SCOPED_TRACE(l.what);
        first_row();
        int64_t n = 0;
        const uint8_t* held = desc_at(0, &n);
        ASSERT_NE(held, nullptr);
        ASSERT_GE(n, len_at() + 8);
        std::vector<uint8_t> desc(held, held + n);
        memcpy(desc.data() + len_at(), &l.announced, 8);
        rvi_stmt* st = rec(s_);
        dtype_info dt{};
        dt.type = DT_BLOB;
        rvi_zone_info ctx;
        rvi_init_zone_info(&ctx, st->con);
        if (l.ctype == kWchar)
            ctx.client_code = PG_UTF16;
        const int16_t ctype = l.ctype == kWchar ? RVSQL_C_CHAR : l.ctype;
        for (bool with_buffer : {false, true}) {
            SCOPED_TRACE(with_buffer ? "a buffer too small" : "no buffer");
            lob_info li;
            rvi_init_lob_info(&li);
            std::vector<char> buf(static_cast<size_t>(l.room));
            int64_t ind = -9; // bound as one length/indicator cell
            EXPECT_EQ(rvi_fill_lob_data(st, rvi_stmt_lob_fmt(st), &li, 0, 1, ctype, &dt, &ctx, desc.data(),
                                        with_buffer ? buf.data() : nullptr, with_buffer ? l.room : 0, &ind, &ind,
                                        nullptr, nullptr),
                      RVSQL_SUCCESS_WITH_INFO)
                << code(s_);
            EXPECT_EQ(ind, l.to_come);
        }
        rvi_deinit_zone_info(&ctx);
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, LobLen,
                         ::testing::Values(Road{0, 8}, Road{0, 9}, Road{0, 10}, Road{2, 9}, Road{2, 10}),
                         [](const auto& info) {
                             return "form" + std::to_string(std::get<0>(info.param)) + "_level" +
                                    std::to_string(std::get<1>(info.param));
                         });

} // namespace

} // namespace rvi_t_lob_len_peer_test
