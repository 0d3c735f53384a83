// The LOB, BFILE, put-data and get-data requests against bodies worked out by hand, and their
// answers: golden answers, the bounds of every length field, and every truncation point of
// each golden answer (which ASan would catch as an overread if a parser trusted a length).

#include "stmt/lob_req.h"
#include "stmt/lob_resp.h"

#include "rvi/rvi_cmd.h"
#include "rvi/rvi_handle.h"
#include "stmt/cursor.h"
#include "stmt/lob_rs_util.h"
#include "stmt/rvi_req_stmt.h"
#include "stmt/stmt_req_util.h"

#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <string>
#include <vector>

namespace rvi_t_lob_msg_test {

using peertest::Bytes;
using peertest::concat;
using peertest::hex;
using peertest::hexs;

// The 12-byte ROWID of node 0, partition 5, row 7: old form 0x0005000000000007 under a layout
// of no node bits and 48 row bits.
const Bytes kRowid = hex("0000 00000005 000000000007");

// The fixture keeps one LOB locator and one BFILE beside the connection and request buffer of the
// base fixture. A request test builds a message in buf_ and compares its bytes; an answer test
// puts a message into ans_, lends a copy of it as the receive area and calls the parser. Tests
// that change the locator rely on a new fixture object for each test, so nothing carries over
// between them, though it does between steps of one test.
class LobMsg : public stmtreq::StmtFixture {
  protected:
    void SetUp() override
    {
        // The base runs first because the lines below need con_. Its fatal failure does not leave
        // this function by itself, hence the check that follows.
        StmtFixture::SetUp();
        if (HasFatalFailure())
            return;
        // Old-form ROWIDs in the expected bodies follow from this layout: partition 5 and row 7
        // give 5 << 48 | 7, which goes out low byte first as 07 00 00 00 00 00 05 00. Partition
        // 0xFFFF is the largest it can hold, which the refusal test steps over by one.
        con_->rowid_layout = rvi_rowid_layout{0xFFFF, 0, 48, 0};
        lob_ = rvi_lob_rec_alloc();
        ASSERT_NE(lob_, nullptr);
        rvi_init_lob(con_, lob_);
        lob_->svr = 0;
        // The eight bytes of the id all differ, and the fields after it hold different small
        // numbers, so a reversed byte order or two swapped fields show up in the hex comparison.
        lob_->info.lob_id = 0x0102030405060708;
        lob_->info.group_id = 5;
        lob_->info.file_id = 6;
        lob_->info.page_no = 7;
        lob_->owner_id = 100;
        lob_->owner_sub = 3;
        memcpy(lob_->info.rowid, kRowid.data(), kRowid.size());
        bf_ = static_cast<rvi_bfile*>(rvi_hndl_rec_alloc(RVSQL_HANDLE_BFILE, sizeof(rvi_bfile)));
        ASSERT_NE(bf_, nullptr);
        rvi_init_bfile(con_, bf_);
    }
    // googletest calls this even when SetUp stopped at a failed assertion, so any of the three
    // pointers may still be null. The receive pointer goes back to the inline area before the base
    // class takes the buffer down, because the buffer does not own the vector's memory.
    void TearDown() override
    {
        if (buf_ != nullptr)
            buf_->recv = buf_->recv_inline; // answers were lent from the test's vectors
        if (lob_ != nullptr)
            rvi_free_lob_locator_low(lob_);
        if (bf_ != nullptr)
            rvi_free_bfile_low(bf_);
        StmtFixture::TearDown();
    }
    // These three settings choose the form of the bodies: whether lengths take 8 bytes or 4,
    // whether the descriptor fields are added, and whether a ROWID goes as 12 bytes (level 9 here)
    // or in the old 8-byte form (level 8). Call it before building a request or parsing an answer
    // that depends on them.
    void session(uint8_t wide, uint8_t desc_fmt, uint16_t level)
    {
        con_->svr->key.lob_len64 = wide;
        con_->svr->key.lob_fmt = desc_fmt;
        con_->proto_level = level;
    }
    // The command is the 16-bit word at offset 4 of the message header.
    uint16_t cmd() { return peertest::g16(stmtreq::gathered(buf_), 4); }

    // Lends the answer (header return code rc, then body) to the buffer's receive area; the
    // vector is exactly the answer's size so that any read past it is an overread.
    void answer(int32_t rc, const Bytes& body, uint16_t hdr20 = 0)
    {
        // The header is zero except for the return code, stored low byte first at offsets 10 to
        // 13, and the word at offset 20, which array answers use for their number of values. A
        // code of -2106 is cast to unsigned first, so the shifts work on its two's complement
        // bits.
        ans_.assign(MSG_HEAD_SIZE, 0);
        for (int i = 0; i < 4; ++i)
            ans_[10 + i] = static_cast<uint8_t>(static_cast<uint32_t>(rc) >> (8 * i));
        ans_[20] = static_cast<uint8_t>(hdr20);
        ans_[21] = static_cast<uint8_t>(hdr20 >> 8);
        ans_.insert(ans_.end(), body.begin(), body.end());
        lend(ans_.size());
    }
    // Lends the first n bytes of the answer last built, so the truncation test can cut one answer
    // many times without rebuilding it. The pointer is set again on each call because assign may
    // move the vector's storage; n must not exceed ans_.size().
    void lend(size_t n)
    {
        cut_.assign(ans_.begin(), ans_.begin() + static_cast<ptrdiff_t>(n));
        buf_->recv = cut_.data();
        buf_->recv_len = static_cast<uint32_t>(n);
    }
    // Records are numbered from 1, so the one at index count is the newest. With no record the
    // result is 0, which matches none of the codes expected here.
    static int32_t last_code(rvi_diag* d)
    {
        rvi_diag_rec* r = d->count > 0 ? rvi_get_diag_nth_rec(d, d->count) : nullptr;
        return r != nullptr ? r->code : 0;
    }

    rvi_lob_lctr* lob_ = nullptr;
    rvi_bfile* bf_ = nullptr;
    Bytes ans_;
    // The copy that buf_->recv points into. It must stay unchanged while a parser reads it, and
    // the pointer must be put back before the buffer is reset.
    Bytes cut_;
};

// ---- requests ----

TEST_F(LobMsg, LengthQueryBodiesBySessionFlags)
{
    struct Row {
        uint8_t wide, desc_fmt;
        uint16_t level;
        Bytes body;
        const char* why;
    };
    // 17 bytes: the flag passed as the last argument (1), the id (8), group (2), file (2) and page
    // (4).
    const Bytes head = hex("01 0807060504030201 0500 0600 07000000");
    const std::vector<Row> rows = {
        {0, 0, 8, head, "no descriptor form: flag, id and position words only"},
        {1, 0, 9, head, "64-bit lengths change nothing without the descriptor form"},
        {0, 1, 8, concat({head, hex("64000000 0300 0700000000000500 FFFF FFFF FFFFFFFF")}),
         "descriptor form, 32-bit lengths, level 8: owner, old ROWID, closing triple"},
        {1, 1, 9, concat({head, hex("64000000 0300"), kRowid}), "level 9, 64-bit lengths: 12-byte ROWID, no triple"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        session(r.wide, r.desc_fmt, r.level);
        ASSERT_EQ(rvi_req_get_lob_len(lob_, buf_, 1), RVI_WARN_SUCCESS);
        EXPECT_EQ(cmd(), CMD_GET_LOB_LEN);
        EXPECT_EQ(hexs(stmtreq::body_of(buf_)), hexs(r.body));
    }
    // The sizes check the hand-written hex itself. The descriptor row adds 4 + 2 bytes of owner, 8
    // of old ROWID and 2 + 2 + 4 of closing triple to the 17, which makes 39.
    EXPECT_EQ(rows[0].body.size(), 17u);
    EXPECT_EQ(rows[2].body.size(), 39u);
}

TEST_F(LobMsg, ReadBodiesAndPieceSize)
{
    // The current location, the position value and the offset argument get different numbers, so
    // the body shows which one landed in which place.
    lob_->cur_pos_hi = 0x11;
    lob_->cur_pos = 0x22;
    lob_->pos_value = 0x33;
    session(1, 0, 9);
    ASSERT_EQ(rvi_req_read_lob(lob_, buf_, 0x44, 0), RVI_WARN_SUCCESS);
    Bytes all = stmtreq::gathered(buf_);
    EXPECT_EQ(peertest::g16(all, 4), CMD_GET_LOB_DATA);
    EXPECT_EQ(all[20], 0) << "a LOB, not a BFILE";
    // The final word is the piece size asked for: 00800000 is 0x8000, or 32,768, for a read with
    // flag 0. With flag 1 it becomes 0x2000, or 8,192, a quarter of that. The position value and
    // the offset take 8 bytes each here because lengths are wide.
    EXPECT_EQ(hexs(stmtreq::body_of(buf_)),
              hexs(hex("00 64000000 0300 0807060504030201 0500 0600 07000000 1100 22000000"
                       "3300000000000000 4400000000000000 00800000")));
    ASSERT_EQ(rvi_req_read_lob(lob_, buf_, 0x44, 1), RVI_WARN_SUCCESS);
    Bytes body = stmtreq::body_of(buf_);
    EXPECT_EQ(hexs(Bytes(body.end() - 4, body.end())), hexs(hex("00200000"))) << "character read: 8,192";
    // Descriptor form and 32-bit lengths on level 8: 4-byte lengths, old ROWID, triple.
    session(0, 1, 8);
    ASSERT_EQ(rvi_req_read_lob(lob_, buf_, 0x44, 1), RVI_WARN_SUCCESS);
    EXPECT_EQ(hexs(stmtreq::body_of(buf_)),
              hexs(hex("01 64000000 0300 0807060504030201 0500 0600 07000000 1100 22000000"
                       "33000000 44000000 00200000 0700000000000500 FFFF FFFF FFFFFFFF")));
}

TEST_F(LobMsg, WriteAndTruncateBodies)
{
    lob_->cur_pos_hi = 1;
    lob_->cur_pos = 2;
    lob_->pos_value = 3;
    session(0, 0, 9);
    const Bytes piece = hex("AABBCC");
    // The two arguments after the buffer mark the first and the last piece and become bits 1 and 2
    // of the second body byte. Both set give 3; the call below, with only the last set, gives 2.
    // The following 9 and 3 appear in front of the data as two 32-bit words.
    ASSERT_EQ(rvi_req_lob_write(lob_, buf_, 1, 1, 9, piece.data(), 3, 0), RVI_WARN_SUCCESS);
    EXPECT_EQ(cmd(), CMD_SET_LOB_DATA);
    EXPECT_EQ(hexs(stmtreq::body_of(buf_)),
              hexs(concat({hex("00 03 0807060504030201 0500 0600 07000000 0100 02000000 03000000 64000000 0300"),
                           kRowid, hex("09000000 03000000 AABBCC FFFF FFFF FFFFFFFF")})))
        << "a single piece carries flags 3; the ROWID is written whatever the descriptor form";
    ASSERT_EQ(rvi_req_lob_write(lob_, buf_, 0, 1, 9, piece.data(), 3, 1), RVI_WARN_SUCCESS);
    EXPECT_EQ(stmtreq::body_of(buf_)[1], 2) << "the last piece of a longer write";

    session(1, 1, 8);
    // Unlike the length query and the read at level 8, this body has no closing triple: after the
    // old ROWID comes the new length, 0x0A, in 8 bytes because lengths are wide.
    ASSERT_EQ(rvi_req_lob_trunc(lob_, buf_, 0x0A, 1), RVI_WARN_SUCCESS);
    EXPECT_EQ(cmd(), CMD_LOB_TRUNCATE);
    EXPECT_EQ(hexs(stmtreq::body_of(buf_)),
              hexs(hex("01 0807060504030201 0500 0600 07000000 64000000 0300 0700000000000500 0A00000000000000")));
}

TEST_F(LobMsg, RowidTheOldFormCannotHoldIsRefusedBeforeAnythingIsWritten)
{
    // Partition 0x10000 is above the layout's largest partition.
    const Bytes wide_rowid = hex("0000 00010000 000000000007");
    memcpy(lob_->info.rowid, wide_rowid.data(), wide_rowid.size());
    // Level 8 with the descriptor form makes all four requests convert the ROWID to the old form,
    // so the conversion fails in each of them.
    session(0, 1, 8);
    const Bytes piece = hex("01");
    const std::vector<std::pair<const char*, std::function<int32_t()>>> calls = {
        {"length", [&] { return rvi_req_get_lob_len(lob_, buf_, 0); }},
        {"read", [&] { return rvi_req_read_lob(lob_, buf_, 0, 0); }},
        {"write", [&] { return rvi_req_lob_write(lob_, buf_, 1, 1, 0, piece.data(), 1, 0); }},
        {"truncate", [&] { return rvi_req_lob_trunc(lob_, buf_, 0, 0); }},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.first);
        // A fresh request is put in before each call. A builder that reset the buffer or wrote its
        // header before checking the ROWID would leave different bytes behind and fail the
        // comparison.
        rvi_req_sessiso(buf_, 1); // something already in the buffer stays as it was
        const Bytes before = stmtreq::gathered(buf_);
        EXPECT_EQ(c.second(), RVI_ERR_ROWID_VERSION);
        EXPECT_EQ(hexs(stmtreq::gathered(buf_)), hexs(before));
        EXPECT_EQ(lob_->diag.count, 0) << "the caller records it";
    }
    // Level 9 sends the 12 bytes as kept.
    session(0, 1, 9);
    EXPECT_EQ(rvi_req_get_lob_len(lob_, buf_, 0), RVI_WARN_SUCCESS);
}

TEST_F(LobMsg, BfileReadBody)
{
    strcpy(bf_->dir, "DIR");
    strcpy(bf_->name, "a.txt");
    bf_->id = 1234567890;
    // A BFILE read shares its command with the LOB read, and header byte 20 tells them apart: 1
    // here, 0 there. The body is the flag, an 8-byte offset, the length (31,616 is 0x7B80, sent as
    // 807B0000), the directory and file names each behind a 16-bit length, and the id, 0x499602D2
    // low byte first.
    ASSERT_EQ(rvi_req_read_bfile(bf_, buf_, 0x10, 31616, 0), RVI_WARN_SUCCESS);
    Bytes all = stmtreq::gathered(buf_);
    EXPECT_EQ(peertest::g16(all, 4), CMD_GET_LOB_DATA);
    EXPECT_EQ(all[20], 1);
    EXPECT_EQ(hexs(stmtreq::body_of(buf_)),
              hexs(hex("00 1000000000000000 807B0000 0300 444952 0500 612E747874 D2029649")));
}

TEST_F(LobMsg, PutDataBodies)
{
    rvi_stmt* s = new_stmt(9);
    const Bytes piece = hex("E4B8AD 41"); // two characters in four bytes
    // The byte length (4) and the character count (2) are separate arguments and separate words of
    // the body. The sample has a three-byte character so that the two differ and cannot be swapped
    // unnoticed.
    ASSERT_EQ(rvi_req_put_data(buf_, s, piece.data(), 4, 2, 3), 0);
    Bytes all = stmtreq::gathered(buf_);
    EXPECT_EQ(peertest::g16(all, 4), CMD_PUT_DATA);
    EXPECT_EQ(peertest::g16(all, 20), 3) << "parameter number";
    EXPECT_EQ(hexs(stmtreq::body_of(buf_)), hexs(hex("04000000 02000000 E4B8AD41")));

    struct Row {
        uint8_t kind;
        size_t desc_len;
    };
    // The first descriptor byte decides how much of it is sent: 29 bytes for kind 4, 21 for kinds
    // 2 and 1. The array is 32 bytes filled with 0xEE, so a builder that copied too much would put
    // extra EE bytes before the lengths.
    for (const Row r : {Row{4, 29}, Row{2, 21}, Row{1, 21}}) {
        SCOPED_TRACE(r.kind);
        Bytes desc(32, 0xEE);
        desc[0] = r.kind;
        ASSERT_EQ(rvi_req_put_data2(buf_, s, piece.data(), 4, 2, 1, desc.data()), 0);
        EXPECT_EQ(cmd(), CMD_PUT_DATA2);
        Bytes want(desc.begin(), desc.begin() + static_cast<ptrdiff_t>(r.desc_len));
        EXPECT_EQ(hexs(stmtreq::body_of(buf_)), hexs(concat({want, hex("04000000 02000000 E4B8AD41")})));
    }

    // Built around a piece written in place: the same bytes, with and without a descriptor.
    for (const uint8_t kind : {0, 4, 2}) {
        SCOPED_TRACE(kind);
        Bytes desc(32, 0xEE);
        desc[0] = kind;
        const uint8_t* d = kind != 0 ? desc.data() : nullptr;
        // Open returns the place for the piece, with room for 64 bytes, before its size is known.
        // Close then supplies the real byte and character counts, so the body must end after 4
        // bytes rather than 64. A null descriptor selects the plain put-data command.
        uint8_t* room = rvi_req_put_data_open(buf_, s, kind != 0 ? 1 : 3, d, 64);
        ASSERT_NE(room, nullptr);
        memcpy(room, piece.data(), 4);
        ASSERT_EQ(rvi_req_put_data_close(buf_, 4, 2), 0);
        EXPECT_EQ(cmd(), kind != 0 ? CMD_PUT_DATA2 : CMD_PUT_DATA);
        EXPECT_EQ(peertest::g16(stmtreq::gathered(buf_), 20), kind != 0 ? 1 : 3) << "parameter number";
        const Bytes head(desc.begin(), desc.begin() + (kind == 0 ? 0 : kind == 4 ? 29 : 21));
        EXPECT_EQ(hexs(stmtreq::body_of(buf_)), hexs(concat({head, hex("04000000 02000000 E4B8AD41")})));
    }
}

TEST_F(LobMsg, GetDataAndArrayBodies)
{
    rvi_stmt* s = new_stmt(9);
    lob_info a;
    rvi_init_lob_info(&a);
    a.lob_id = 0x0102030405060708;
    a.tab_id = 100;
    a.col_id = 3;
    a.group_id = 5;
    a.file_id = 6;
    a.page_no = 7;
    a.next_file = 6;
    a.next_page = 7;
    a.next_off = 0;
    // The place to read next (file, page, offset) follows the LOB's own location, and the last
    // word is the largest read, 31,616.
    ASSERT_EQ(rvi_req_get_data(buf_, &a, s, 1, RVI_BFILE_READ_MAX), 0);
    EXPECT_EQ(cmd(), CMD_GET_DATA);
    EXPECT_EQ(hexs(stmtreq::body_of(buf_)),
              hexs(hex("01 64000000 0300 0807060504030201 0500 0600 07000000 0600 07000000 0000 807B0000")));

    lob_info b = a;
    b.lob_id = 9;
    // The first number after the locator becomes the leading byte of the entry. The row and column
    // numbers are not sent; they label the elements when the answer is parsed. An entry has no
    // next-read position either: 1 + 4 + 2 + 8 + 2 + 2 + 4 = 23 bytes.
    const rvi_lob_col cols[2] = {rvi_lob_col_of(&a, 1, 0, 1, 0), rvi_lob_col_of(&b, 0, 0, 2, 0)};
    ASSERT_EQ(rvi_req_get_data_arr(buf_, 2, cols, s, 3), 0);
    Bytes all = stmtreq::gathered(buf_);
    EXPECT_EQ(peertest::g16(all, 4), CMD_GET_DATA_ARR);
    EXPECT_EQ(peertest::g32(all, 20), 3u) << "KiB count";
    EXPECT_EQ(peertest::g16(all, 24), 2) << "entry count";
    EXPECT_EQ(hexs(stmtreq::body_of(buf_)),
              hexs(hex("01 64000000 0300 0807060504030201 0500 0600 07000000"
                       "00 64000000 0300 0900000000000000 0500 0600 07000000")))
        << "23 bytes an entry, 46 for two";
}

// ---- answers ----

TEST_F(LobMsg, LengthAnswers)
{
    struct Row {
        uint8_t wide;
        Bytes body;
        int64_t len;
    };
    // A 4-byte length is signed and widened, so FFFFFFFF becomes -1 and not 4,294,967,295. The
    // wide row has its one set byte at index 4, giving 2 to the power 32, a value that would be
    // cut to 0 if it passed through 32 bits.
    for (const Row& r : {Row{0, hex("FFFFFFFF"), -1}, Row{0, hex("05000000"), 5},
                         Row{1, hex("0000000001000000"), int64_t{1} << 32}}) {
        session(r.wide, 0, 9);
        answer(0, r.body);
        ASSERT_EQ(rvi_resp_get_lob_len(lob_, buf_), 0);
        EXPECT_EQ(lob_->cached_len, r.len);
    }
}

TEST_F(LobMsg, ReadAnswers)
{
    session(1, 0, 9);
    // No more data: nothing changes.
    lob_->pos_value = 77;
    // Return code 100 comes with an empty body, so the parser must return it before reading any
    // field. The preset 77 and 5 show that neither the locator nor the output was touched.
    answer(100, {});
    int32_t next = 5;
    EXPECT_EQ(rvi_resp_read_lob(lob_, buf_, &next), 100);
    EXPECT_EQ(lob_->pos_value, 77);
    EXPECT_EQ(next, 5);

    // A piece of exactly 32,768 bytes, then an i32.
    Bytes piece(RVI_LOB_PIECE_CAP, 0x5A);
    // The layout is the last-piece flag, the piece length, the location (2, then 3), the position
    // value 4 and the data. The length 0x8000 exactly fills the limit, and the trailing 2A000000
    // is 42.
    answer(0, concat({hex("01 00800000 0200 03000000 0400000000000000"), piece, hex("2A000000")}));
    ASSERT_EQ(rvi_resp_read_lob(lob_, buf_, &next), 0);
    EXPECT_EQ(lob_->piece_len, RVI_LOB_PIECE_CAP);
    EXPECT_EQ(lob_->piece_last, 1);
    EXPECT_EQ(lob_->cur_pos_hi, 2);
    EXPECT_EQ(lob_->cur_pos, 3);
    EXPECT_EQ(lob_->pos_value, 4);
    EXPECT_EQ(next, 42);
    EXPECT_EQ(lob_->piece[RVI_LOB_PIECE_CAP - 1], 0x5A);

    // 4-byte lengths; the message ends with the piece.
    session(0, 0, 9);
    // With no value after the piece, next becomes -1, replacing the 42 left by the previous
    // answer. The position FFFFFFFF is sign-extended from 4 bytes to -1, which the malformed cases
    // below use as their earlier value.
    answer(0, hex("00 02000000 0200 03000000 FFFFFFFF 6162"));
    ASSERT_EQ(rvi_resp_read_lob(lob_, buf_, &next), 0);
    EXPECT_EQ(next, -1);
    EXPECT_EQ(lob_->pos_value, -1);
    EXPECT_EQ(lob_->piece_len, 2u);

    // One byte above the limit, a torn value after the piece, or bytes after the i32 that may
    // follow it: malformed, nothing changed.
    session(1, 0, 9);
    // The position fields in these bodies are all 9, so a parser that stored them before checking
    // the rest would leave 9 in pos_value instead of -1. The first body claims 0x8001 bytes and
    // really carries them, so it is refused for the limit and not for missing data.
    for (const Bytes& bad : {concat({hex("01 01800000 0200 03000000 0900000000000000"), Bytes(32769, 1)}),
                             hex("00 01000000 0900 09000000 0900000000000000 61 2A00"),
                             hex("00 01000000 0900 09000000 0900000000000000 61 2A000000 00"),
                             hex("00 01000000 0900 09000000 0900000000000000 61 2A000000 2B000000")}) {
        answer(0, bad);
        EXPECT_EQ(rvi_resp_read_lob(lob_, buf_, &next), RVSQL_ERROR);
        EXPECT_EQ(last_code(&lob_->diag), RVI_ERR_COMM_MESSAGE);
        EXPECT_EQ(lob_->pos_value, -1) << "the earlier answer's value stays";
    }
}

TEST_F(LobMsg, ServerErrorBecomesARecord)
{
    // An error body holds three 32-bit words, then a length and the text, here the five letters of
    // "error". The server's code comes from the header and is kept unchanged in the record, while
    // the function returns the general error.
    answer(-2106, hex("00000000 00000000 00000000 05000000 6572726F72"));
    EXPECT_EQ(rvi_resp_get_lob_len(lob_, buf_), RVSQL_ERROR);
    EXPECT_EQ(last_code(&lob_->diag), -2106);
}

TEST_F(LobMsg, WriteAndTruncateAnswers)
{
    session(1, 0, 9);
    struct Row {
        const char* group;
        uint8_t kind;
    };
    // The group word decides the kind: FFFF means the value is kept in the row, another group such
    // as 1 means out of it. piece_state starts at 1 in each round, so its final 0 shows that the
    // write answer clears it.
    for (const Row r : {Row{"FFFF", RVI_LOB_KIND_INROW}, Row{"0100", RVI_LOB_KIND_OUTROW}}) {
        SCOPED_TRACE(r.group);
        lob_->piece_state = 1;
        answer(0, hex(std::string("07000000 0900000000000000 ") + r.group + " 0200 03000000 0400 05000000 0600000000000000"));
        int32_t out = 0;
        ASSERT_EQ(rvi_resp_lob_write(lob_, buf_, &out), 0);
        EXPECT_EQ(out, 7);
        EXPECT_EQ(lob_->info.lob_id, 9);
        EXPECT_EQ(lob_->info.kind, r.kind);
        EXPECT_EQ(lob_->info.file_id, 2);
        EXPECT_EQ(lob_->info.page_no, 3u);
        EXPECT_EQ(lob_->cur_pos_hi, 4);
        EXPECT_EQ(lob_->cur_pos, 5);
        EXPECT_EQ(lob_->pos_value, 6);
        EXPECT_EQ(lob_->piece_state, 0);
    }
    session(0, 0, 9);
    lob_->pos_value = 9;
    // The new length takes 4 bytes here because lengths are narrow, while the LOB id after it
    // still takes 8. The location expected below, file 2 and page 3, was stored by the write
    // answers above, so this part depends on the loop having run.
    answer(0, hex("0A000000 0B00000000000000"));
    int64_t len = 0;
    ASSERT_EQ(rvi_resp_lob_trunc(lob_, buf_, &len), 0);
    EXPECT_EQ(len, 10);
    EXPECT_EQ(lob_->info.lob_id, 11);
    EXPECT_EQ(lob_->cur_pos_hi, 2) << "back to the first location";
    EXPECT_EQ(lob_->cur_pos, 3);
    EXPECT_EQ(lob_->pos_value, 0);
    EXPECT_EQ(lob_->len_known, 1);
}

TEST_F(LobMsg, BfileAndGetDataAnswers)
{
    uint8_t dst[4] = {};
    int32_t len = 9, len2 = 9;
    uint8_t last = 0;
    // Here, unlike in the LOB read, code 100 does set the outputs: both lengths go to 0 and the
    // last flag to 1, so a caller's loop can stop on them.
    answer(100, {});
    EXPECT_EQ(rvi_resp_read_bfile(bf_, buf_, dst, 4, &len, &len2, &last), 100);
    EXPECT_EQ(last, 1);
    EXPECT_EQ(len + len2, 0);
    answer(0, hex("00 03000000 616263"));
    ASSERT_EQ(rvi_resp_read_bfile(bf_, buf_, dst, 4, &len, &len2, &last), 0);
    EXPECT_EQ(len, 3);
    EXPECT_EQ(len2, 3);
    EXPECT_EQ(last, 0);
    EXPECT_EQ(memcmp(dst, "abc", 3), 0);
    // Five bytes are offered to a 4-byte destination. The answer is refused whole rather than
    // shortened, and len keeps the 3 of the answer before it.
    answer(0, hex("01 05000000 6162636465"));
    EXPECT_EQ(rvi_resp_read_bfile(bf_, buf_, dst, 4, &len, &len2, &last), RVSQL_ERROR) << "more than the buffer";
    EXPECT_EQ(last_code(&bf_->diag), RVI_ERR_COMM_MESSAGE);
    EXPECT_EQ(len, 3);

    lob_info li;
    rvi_init_lob_info(&li);
    rvi_diag* d = &lob_->diag;
    answer(0, hex("01 02000000 0100 02000000 0300 6869"));
    ASSERT_EQ(rvi_resp_get_data(d, &li, buf_, dst, 4, &len, &con_->cnvt), 0);
    EXPECT_EQ(len, 2);
    EXPECT_EQ(li.end, 1);
    EXPECT_EQ(li.next_file, 1);
    EXPECT_EQ(li.next_page, 2u);
    EXPECT_EQ(li.next_off, 3u);
    // Again 5 bytes for a buffer of 4. The next-read fields carry 9, so next_file still being 1
    // shows that the length is checked before the position is stored.
    answer(0, hex("00 05000000 0900 09000000 0900 6869707172"));
    EXPECT_EQ(rvi_resp_get_data(d, &li, buf_, dst, 4, &len, &con_->cnvt), RVSQL_ERROR);
    EXPECT_EQ(li.next_file, 1) << "nothing stored from a refused answer";
}

TEST_F(LobMsg, GetDataArrayAnswers)
{
    rvi_stmt* s = new_stmt(9);
    lobrs::Attached att(s);
    lob_rs& lrs = att.lrs;
    lob_info li;
    rvi_init_lob_info(&li);
    // Row 41 and columns 2 and 5 are not part of the answer. The parser copies them from this
    // array, matching values to entries by order.
    const rvi_lob_col cols[2] = {rvi_lob_col_of(&li, 0, 41, 2, 0), rvi_lob_col_of(&li, 1, 41, 5, 0)};

    // The number of values comes from header offset 20, and each value is a 32-bit length followed
    // by its bytes. The second has length 0 and must still make an element, or the elements would
    // no longer line up with the columns.
    answer(0, hex("03000000 616263 00000000"), 2);
    ASSERT_EQ(rvi_resp_get_data_arr_n(buf_, s, cols, 2), 0);
    ASSERT_EQ(lrs.n_elmts, 2u);
    EXPECT_EQ(lrs.elmts[0].row, 41);
    EXPECT_EQ(lrs.elmts[0].col, 2);
    EXPECT_EQ(lrs.elmts[0].len, 3);
    EXPECT_EQ(memcmp(lrs.elmts[0].data, "abc", 3), 0);
    EXPECT_EQ(lrs.elmts[1].col, 5);
    EXPECT_EQ(lrs.elmts[1].len, 0);

    answer(0, hex("01000000 61 01000000 62 01000000 63"), 3);
    EXPECT_EQ(rvi_resp_get_data_arr_n(buf_, s, cols, 2), RVSQL_ERROR) << "more values than asked";
    EXPECT_EQ(last_code(&s->diag), RVI_ERR_COMM_MESSAGE);
    EXPECT_EQ(lrs.n_elmts, 2u) << "the earlier elements stay";
    answer(0, hex("FFFFFFFF"), 1);
    EXPECT_EQ(rvi_resp_get_data_arr_n(buf_, s, cols, 2), RVSQL_ERROR) << "a negative length";

    answer(0, {}, 0);
    ASSERT_EQ(rvi_resp_get_data_arr_n(buf_, s, cols, 2), 0);
    EXPECT_EQ(lrs.n_elmts, 0u) << "n = 0 makes the array anew, empty";

    // The form without a count takes it from the request still in the buffer: two entries
    // asked, two values taken; one entry asked, two values refused.  (The lent answer goes
    // first: building a request resets the buffer, which would free it.)
    buf_->recv = buf_->recv_inline;
    buf_->recv_len = 0;
    // This request is what the next parse reads its limit from, so it has to be built after the
    // receive pointer is put back and before the answer is lent.
    ASSERT_EQ(rvi_req_get_data_arr(buf_, 2, cols, s, 1), 0);
    answer(0, hex("01000000 61 02000000 6263"), 2);
    ASSERT_EQ(rvi_resp_get_data_arr(buf_, s, cols), 0);
    ASSERT_EQ(lrs.n_elmts, 2u);
    EXPECT_EQ(lrs.elmts[1].col, 5);
    EXPECT_EQ(memcmp(lrs.elmts[1].data, "bc", 2), 0);
    buf_->recv = buf_->recv_inline;
    buf_->recv_len = 0;
    ASSERT_EQ(rvi_req_get_data_arr(buf_, 1, cols, s, 1), 0);
    answer(0, hex("01000000 61 02000000 6263"), 2);
    EXPECT_EQ(rvi_resp_get_data_arr(buf_, s, cols), RVSQL_ERROR);
    EXPECT_EQ(last_code(&s->diag), RVI_ERR_COMM_MESSAGE);

}

TEST_F(LobMsg, PutData2Answers)
{
    struct Row {
        uint8_t kind;
        size_t n;
    };
    for (const Row r : {Row{4, 29}, Row{2, 21}}) {
        Bytes desc(29, 0x33);
        desc[0] = r.kind;
        // The body is 29 bytes for both kinds. For kind 2 the parser must stop after 21 and leave
        // the other eight alone, so out[21] stays 0; for kind 4 the byte checked is out[29], which
        // needs an output array of at least 30 bytes.
        answer(0, desc);
        uint8_t out[RVI_PUT_DATA2_DESC_CAP];
        memset(out, 0, sizeof out);
        ASSERT_EQ(rvi_resp_put_data2(&lob_->diag, buf_, &con_->cnvt, out), 0);
        EXPECT_EQ(out[0], r.kind);
        EXPECT_EQ(out[r.n - 1], 0x33);
        EXPECT_EQ(out[r.n], 0) << "no more than the descriptor";
    }
}

// Every cut of every golden answer is refused as malformed and read within what arrived.
TEST_F(LobMsg, EveryTruncationOfAGoldenAnswerIsMalformed)
{
    // Wide lengths hold for all the answers below. The parse functions capture the locals by
    // reference, so those must be declared before the table and outlive it.
    session(1, 0, 9);
    rvi_stmt* s = new_stmt(9);
    lobrs::Attached att(s);
    lob_info li;
    rvi_init_lob_info(&li);
    const rvi_lob_col cols[2] = {rvi_lob_col_of(&li, 0, 1, 1, 0), rvi_lob_col_of(&li, 0, 1, 2, 0)};
    uint8_t dst[64];
    int32_t a = 0, b = 0;
    uint8_t c = 0;
    int64_t l = 0;
    uint8_t desc[RVI_PUT_DATA2_DESC_CAP];
    struct Golden {
        const char* name;
        Bytes body;
        uint16_t hdr20;
        rvi_diag* diag;
        std::function<int32_t()> parse;
    };
    // A golden answer must have no shorter form that is also complete. That is why the read answer
    // ends with its piece: with the optional 32-bit value added, the cut just after the piece
    // would be a valid answer. The array answer states 2 values in its header, so a cut after the
    // first value is still too short.
    const std::vector<Golden> goldens = {
        {"length", hex("0500000000000000"), 0, &lob_->diag, [&] { return rvi_resp_get_lob_len(lob_, buf_); }},
        {"read", hex("01 03000000 0200 03000000 0400000000000000 616263"), 0, &lob_->diag,
         [&] { return rvi_resp_read_lob(lob_, buf_, &a); }},
        {"bfile", hex("01 03000000 616263"), 0, &bf_->diag,
         [&] { return rvi_resp_read_bfile(bf_, buf_, dst, sizeof dst, &a, &b, &c); }},
        {"write", hex("07000000 0900000000000000 FFFF 0200 03000000 0400 05000000 0600000000000000"), 0,
         &lob_->diag, [&] { return rvi_resp_lob_write(lob_, buf_, &a); }},
        {"truncate", hex("0A00000000000000 0B00000000000000"), 0, &lob_->diag,
         [&] { return rvi_resp_lob_trunc(lob_, buf_, &l); }},
        {"get data", hex("01 02000000 0100 02000000 0300 6869"), 0, &lob_->diag,
         [&] { return rvi_resp_get_data(&lob_->diag, &li, buf_, dst, sizeof dst, &a, &con_->cnvt); }},
        {"get data array", hex("03000000 616263 01000000 64"), 2, &s->diag,
         [&] { return rvi_resp_get_data_arr_n(buf_, s, cols, 2); }},
        {"put data 2", concat({hex("04"), Bytes(28, 1)}), 0, &lob_->diag,
         [&] { return rvi_resp_put_data2(&lob_->diag, buf_, &con_->cnvt, desc); }},
    };
    for (const Golden& g : goldens) {
        SCOPED_TRACE(g.name);
        answer(0, g.body, g.hdr20);
        // The whole answer has to parse first; otherwise the refusals below could come from a
        // wrong sample and not from the cut.
        ASSERT_EQ(g.parse(), 0) << "the whole answer";
        // The cuts start at 0 bytes and pass through the header too, so a parser must check that a
        // full header arrived before it reads the return code or the count from it.
        for (size_t n = 0; n < ans_.size(); ++n) {
            lend(n);
            EXPECT_EQ(g.parse(), RVSQL_ERROR) << n << " bytes";
            EXPECT_EQ(last_code(g.diag), RVI_ERR_COMM_MESSAGE) << n << " bytes";
        }
    }
}

} // namespace rvi_t_lob_msg_test
