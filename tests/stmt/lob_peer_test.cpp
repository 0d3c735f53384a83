// The LOB, get-data and put-data requests and answers against the protocol peer on loopback,
// under each form of the session flags the login answer gives (64-bit LOB lengths, the LOB
// descriptor form, protocol level 8 with its old ROWIDs): a locator without a LOB writes one,
// measures, reads piece by piece to the end, truncates and appends; get-data and the get-data
// array read a row's LOB by its id; put-data-2 streams a value into a new LOB.

#include "exec_fixture.h"
#include "rvi/rvi_handle.h"
#include "rvi/rvi_msg.h"
#include "rvi/rvi_resp.h"
#include "stmt/cursor.h"
#include "stmt/lob_param.h"
#include "stmt/lob_req.h"
#include "stmt/lob_resp.h"
#include "stmt/lob_rs_util.h"
#include "support/temp_dir.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <tuple>

namespace rvi_t_lob_peer_test { // own names: the test programs are unity builds

namespace {

struct Flags {
    uint8_t len64;
    uint8_t fmt;
    uint16_t level;
};

class LobPeer : public exectest::ExecPeer, public ::testing::WithParamInterface<Flags> {
  protected:
    rvi::peer::peer_options options() override
    {
        rvi::peer::peer_options o = peertest::base_options();
        o.lob_len64 = GetParam().len64;
        o.lob_fmt = GetParam().fmt;
        o.level = GetParam().level;
        return o;
    }
    void SetUp() override
    {
        ExecPeer::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        con_rec_ = static_cast<rvi_con*>(con_);
        ASSERT_EQ(con_rec_->svr->key.lob_len64, GetParam().len64) << "the login answer's byte 51";
        ASSERT_EQ(con_rec_->svr->key.lob_fmt, GetParam().fmt) << "the login answer's byte 43";
        buf_ = rvi_alloc_con_msgbuf(con_rec_);
        ASSERT_NE(buf_, nullptr);
        lob_ = rvi_lob_rec_alloc();
        ASSERT_NE(lob_, nullptr);
        fresh_locator();
    }
    // A locator without a LOB, of the row at ROWID 0 (an undefined ROWID has no old form).
    void fresh_locator()
    {
        rvi_init_lob(con_rec_, lob_);
        lob_->svr = 0;
        memset(lob_->info.rowid, 0, sizeof lob_->info.rowid);
    }
    void TearDown() override
    {
        if (lob_ != nullptr)
            rvi_free_lob_locator_low(lob_);
        if (buf_ != nullptr)
            rvi_release_con_msgbuf(con_rec_, buf_);
        ExecPeer::TearDown();
    }
    // Sends the built request; false with a failure when the exchange fails.
    bool send(int32_t built)
    {
        EXPECT_GE(built, 0);
        if (built < 0)
            return false;
        int32_t rc = rvi_msg(con_rec_, buf_);
        EXPECT_GE(rc, 0) << "exchange";
        return rc >= 0;
    }
    int32_t write(const std::string& v, int64_t off, uint8_t is_char)
    {
        if (!send(rvi_req_lob_write(lob_, buf_, 1, 1, off, reinterpret_cast<const uint8_t*>(v.data()),
                                    static_cast<uint32_t>(v.size()), is_char)))
            return -100;
        int32_t out = 0;
        return rvi_resp_lob_write(lob_, buf_, &out);
    }
    int64_t length(uint8_t is_char)
    {
        if (!send(rvi_req_get_lob_len(lob_, buf_, is_char)) || rvi_resp_get_lob_len(lob_, buf_) != 0)
            return -100;
        return lob_->cached_len;
    }
    // Reads the value from offset to the end, piece by piece.
    std::string read_all(int64_t off, uint8_t is_char)
    {
        std::string out;
        for (int guard = 0; guard < 100; ++guard) {
            if (!send(rvi_req_read_lob(lob_, buf_, off, is_char)))
                return "<exchange>";
            int32_t next = 0;
            int32_t rc = rvi_resp_read_lob(lob_, buf_, &next);
            if (rc == 100)
                return out;
            if (rc != 0)
                return "<read " + std::to_string(rc) + ">";
            out.append(reinterpret_cast<const char*>(lob_->piece), lob_->piece_len);
            off = lob_->pos_value;
            if (lob_->piece_last != 0)
                return out;
        }
        return "<no end>";
    }
    rvi_con* con_rec_ = nullptr;
    msgbuf* buf_ = nullptr;
    rvi_lob_lctr* lob_ = nullptr;
};

TEST_P(LobPeer, LocatorWritesMeasuresReadsTruncatesAndAppends)
{
    ASSERT_EQ(write("hello world", 0, 0), 0);
    EXPECT_NE(lob_->info.lob_id, -1) << "the first write makes a LOB";
    EXPECT_EQ(length(0), 11);
    EXPECT_EQ(read_all(0, 0), "hello world");
    EXPECT_EQ(read_all(6, 0), "world");
    ASSERT_TRUE(send(rvi_req_read_lob(lob_, buf_, 11, 0)));
    EXPECT_EQ(rvi_resp_read_lob(lob_, buf_, nullptr), 100) << "at the end";

    ASSERT_TRUE(send(rvi_req_lob_trunc(lob_, buf_, 5, 0)));
    int64_t len = 0;
    ASSERT_EQ(rvi_resp_lob_trunc(lob_, buf_, &len), 0);
    EXPECT_EQ(len, 5);
    EXPECT_EQ(read_all(0, 0), "hello");
    ASSERT_EQ(write(", there", 5, 0), 0) << "a write at the length appends";
    EXPECT_EQ(read_all(0, 0), "hello, there");

    // A value longer than one read piece comes back in pieces.
    std::string big(70000, 'x');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>('a' + i % 26);
    for (size_t off = 0; off < big.size(); off += RVI_LOB_WRITE_BYTES) {
        std::string piece = big.substr(off, RVI_LOB_WRITE_BYTES);
        if (!send(rvi_req_lob_write(lob_, buf_, off == 0, off + piece.size() == big.size(), static_cast<int64_t>(off),
                                    reinterpret_cast<const uint8_t*>(piece.data()),
                                    static_cast<uint32_t>(piece.size()), 0)))
            return;
        ASSERT_EQ(rvi_resp_lob_write(lob_, buf_, nullptr), 0);
    }
    EXPECT_EQ(length(0), 70000);
    EXPECT_TRUE(read_all(0, 0) == big);
}

TEST_P(LobPeer, CharacterLobCountsCharacters)
{
    const std::string v = "h\xC3\xA9llo w\xC3\xB6rld"; // 11 characters in 13 bytes
    ASSERT_EQ(write(v, 0, 1), 0);
    EXPECT_EQ(length(1), 11);
    EXPECT_EQ(read_all(1, 1), v.substr(1));
    ASSERT_TRUE(send(rvi_req_lob_trunc(lob_, buf_, 2, 1)));
    ASSERT_EQ(rvi_resp_lob_trunc(lob_, buf_, nullptr), 0);
    EXPECT_EQ(read_all(0, 1), "h\xC3\xA9");
}

TEST_P(LobPeer, GetDataAndTheArrayReadALobById)
{
    ASSERT_EQ(write("abcdefghij", 0, 0), 0);
    rvi_stmt* s = rec(s_);
    lob_info li;
    rvi_init_lob_info(&li);
    li.lob_id = lob_->info.lob_id;
    li.next_file = 0;
    li.next_page = 4; // byte offset 4: high bits in the file id, low in the page
    uint8_t dst[RVI_BFILE_READ_MAX];
    int32_t len = 0;
    ASSERT_TRUE(send(rvi_req_get_data(buf_, &li, s, 0, RVI_BFILE_READ_MAX)));
    ASSERT_EQ(rvi_resp_get_data(&s->diag, &li, buf_, dst, sizeof dst, &len, &con_rec_->cnvt), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(dst), static_cast<size_t>(len)), "efghij");
    EXPECT_EQ(li.end, 1);

    // The array: the same LOB and a second one, in the order asked.
    const int64_t first = lob_->info.lob_id;
    fresh_locator();
    ASSERT_EQ(write("XYZ", 0, 0), 0);
    lob_info a, b;
    rvi_init_lob_info(&a);
    rvi_init_lob_info(&b);
    a.lob_id = lob_->info.lob_id;
    b.lob_id = first;
    const rvi_lob_col cols[2] = {rvi_lob_col_of(&a, 0, 1, 2, 0), rvi_lob_col_of(&b, 0, 1, 3, 0)};
    lobrs::Attached att(s);
    lob_rs& lrs = att.lrs;
    ASSERT_TRUE(send(rvi_req_get_data_arr(buf_, 2, cols, s, 1)));
    EXPECT_EQ(rvi_resp_get_data_arr_n(buf_, s, cols, 2), 0);
    ASSERT_EQ(lrs.n_elmts, 2u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(lrs.elmts[0].data), static_cast<size_t>(lrs.elmts[0].len)), "XYZ");
    EXPECT_EQ(lrs.elmts[1].col, 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(lrs.elmts[1].data), static_cast<size_t>(lrs.elmts[1].len)),
              "abcdefghij");
}

TEST_P(LobPeer, PutDataPiecesAreTakenAndPutData2StreamsIntoANewLob)
{
    ASSERT_EQ(rvi_exec_direct(s_, "CREATE TABLE t(b BLOB)"), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_prepare(s_, "INSERT INTO t VALUES(?)"), RVSQL_SUCCESS);
    rvi_stmt* s = rec(s_);
    const char* plain = "piece";
    ASSERT_TRUE(send(rvi_req_put_data(buf_, s, reinterpret_cast<const uint8_t*>(plain), 5, 5, 1)));
    EXPECT_EQ(rvi_resp_nsimple(&s->diag, buf_, &con_rec_->cnvt), 0);
    uint8_t desc[RVI_PUT_DATA2_DESC_CAP] = {};
    rvi_mk_blob_head(desc);
    for (const char* piece : {"stream", "ed value"}) {
        ASSERT_TRUE(send(rvi_req_put_data2(buf_, s, reinterpret_cast<const uint8_t*>(piece),
                                           static_cast<uint32_t>(strlen(piece)), static_cast<uint32_t>(strlen(piece)),
                                           1, desc)));
        ASSERT_EQ(rvi_resp_put_data2(&s->diag, buf_, &con_rec_->cnvt, desc), 0)
            << (s->diag.count > 0 ? rvi_get_diag_nth_rec(&s->diag, 1)->code : 0);
    }
    EXPECT_TRUE(desc[0] == RVI_LOB_KIND_OUTROW || desc[0] == RVI_LOB_KIND_OUTROW_LEN64);
    int64_t id = 0;
    memcpy(&id, desc + 1, 8);
    ASSERT_NE(id, -1);
    lob_->info.lob_id = id;
    EXPECT_EQ(length(0), 14);
    EXPECT_EQ(read_all(0, 0), "streamed value");
}

// The pieces of a value name the parameter by its index in their header; a failure is recorded
// with the parameter's number as column and the row + 1.
TEST_P(LobPeer, PutLobDataNamesTheParameterByIndexAndRecordsItsNumber)
{
    ASSERT_EQ(rvi_exec_direct(s_, "CREATE TABLE t(b BLOB, c BLOB)"), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_prepare(s_, "INSERT INTO t VALUES(?, ?)"), RVSQL_SUCCESS);
    rvi_stmt* s = rec(s_);
    clear_log();
    int32_t svr = -1;
    int64_t stamp = 0;
    const uint8_t piece[] = {'p', 'i', 'e', 'c', 'e'};
    ASSERT_EQ(rvi_put_lob_data(&svr, &stamp, s, piece, sizeof piece, 2, 12, 7, 0), 0) << code(s_);
    EXPECT_EQ(svr, 0) << "the primary answered";
    std::vector<int16_t> index;
    for (const auto& r : rvi::peer::peer_get_commands(peer_->srv()))
        if (r.conn == conn_no_ && r.cmd == 14) {
            int16_t v = 0;
            memcpy(&v, r.head + 20, 2);
            index.push_back(v);
        }
    EXPECT_EQ(index, std::vector<int16_t>{2});
    EXPECT_EQ(rvi_put_lob_data(&svr, &stamp, s, piece, int64_t{INT32_MAX} + 1, 2, 12, 7, 4), -1);
    ASSERT_EQ(s->diag.count, 1);
    const rvi_diag_rec* r = rvi_get_diag_nth_rec(&s->diag, 1);
    EXPECT_EQ(r->code, RVI_ERR_DATA_LENGTH);
    // The parameter number and the row + 1, in the record's two fields (statement records name
    // the column first; either field holds one of them).
    EXPECT_EQ(std::min<int64_t>(r->col, r->row), 5);
    EXPECT_EQ(std::max<int64_t>(r->col, r->row), 7);
    EXPECT_EQ(rvi_put_lob_data2(&svr, &stamp, s, piece, 0, 2, 12, 7, 4, nullptr), 0) << "nothing to send";
}

// A BFILE read on loopback: the peer maps alias DOCS to a temporary directory and names the
// file by the id that ends the BFILE column's text.
class BfilePeer : public exectest::ExecPeer {
  protected:
    BfilePeer()
    {
        made_ = !dir_.empty();
        if (made_) {
            if (FILE* f = fopen((dir_ + "/a.txt").c_str(), "wb")) {
                fputs("0123456789", f);
                fclose(f);
            }
        }
    }
    ~BfilePeer() override
    {
        unlink((dir_ + "/a.txt").c_str());
        rmdir(dir_.c_str());
    }
    rvi::peer::peer_options options() override
    {
        rvi::peer::peer_options o = peertest::base_options();
        o.bfile_dirs.push_back({"DOCS", dir_});
        return o;
    }
    std::string dir_ = rvi_test::make_temp_dir("lob_bfile");
    bool made_ = false;
};

TEST_F(BfilePeer, ReadsTheFileInPiecesToTheEnd)
{
    ASSERT_TRUE(made_);
    ASSERT_EQ(rvi_exec_direct(s_, "CREATE TABLE bf(f BFILE)"), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_exec_direct(s_, "INSERT INTO bf VALUES('DOCS:a.txt')"), RVSQL_SUCCESS);
    const std::string text = peer_value("SELECT f FROM bf");
    ASSERT_EQ(text.rfind("DOCS:a.txt:", 0), 0u) << text;
    auto* con = static_cast<rvi_con*>(con_);
    auto* bf = static_cast<rvi_bfile*>(rvi_hndl_rec_alloc(RVSQL_HANDLE_BFILE, sizeof(rvi_bfile)));
    ASSERT_NE(bf, nullptr);
    rvi_init_bfile(con, bf);
    strcpy(bf->dir, "DOCS");
    strcpy(bf->name, "a.txt");
    bf->id = std::stoll(text.substr(strlen("DOCS:a.txt:")));
    msgbuf* buf = rvi_alloc_con_msgbuf(con);
    ASSERT_NE(buf, nullptr);
    uint8_t dst[RVI_BFILE_READ_MAX];
    int32_t len = 0, len2 = 0;
    uint8_t last = 9;
    ASSERT_EQ(rvi_req_read_bfile(bf, buf, 2, 4, 0), RVI_WARN_SUCCESS);
    ASSERT_GE(rvi_msg(con, buf), 0);
    ASSERT_EQ(rvi_resp_read_bfile(bf, buf, dst, sizeof dst, &len, &len2, &last), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(dst), static_cast<size_t>(len)), "2345");
    EXPECT_EQ(last, 0);
    ASSERT_EQ(rvi_req_read_bfile(bf, buf, 6, RVI_BFILE_READ_MAX, 0), RVI_WARN_SUCCESS);
    ASSERT_GE(rvi_msg(con, buf), 0);
    ASSERT_EQ(rvi_resp_read_bfile(bf, buf, dst, sizeof dst, &len, &len2, &last), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(dst), static_cast<size_t>(len)), "6789");
    EXPECT_EQ(last, 1) << "the read reached the end";
    ASSERT_EQ(rvi_req_read_bfile(bf, buf, 10, 4, 0), RVI_WARN_SUCCESS);
    ASSERT_GE(rvi_msg(con, buf), 0);
    EXPECT_EQ(rvi_resp_read_bfile(bf, buf, dst, sizeof dst, &len, &len2, &last), 100) << "at the end";
    EXPECT_EQ(len, 0);
    rvi_release_con_msgbuf(con, buf);
    rvi_free_bfile_low(bf);
}

INSTANTIATE_TEST_SUITE_P(SessionFlags, LobPeer,
                         ::testing::Values(Flags{1, 1, 9}, Flags{0, 1, 8}, Flags{0, 0, 9}, Flags{1, 0, 8}),
                         [](const ::testing::TestParamInfo<Flags>& i) {
                             return "len64_" + std::to_string(i.param.len64) + "_fmt_" +
                                    std::to_string(i.param.fmt) + "_level_" + std::to_string(i.param.level);
                         });

} // namespace

} // namespace rvi_t_lob_peer_test
