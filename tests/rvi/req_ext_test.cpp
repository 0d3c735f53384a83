// The requests of the extended calls byte by byte: the XA request with its id field by field,
// the LOB-put command choice, the subscription commands, the load set-up with and without its
// column block, the name conversion into the 2,048-byte area and its refusals, and the link
// requests.  Expected bytes are worked out by hand.

#include "rvi/rvi_req_ext.h"

#include "peer/peer_client.h"
#include "rvi/con_fixture.h"
#include "rvi/rvi_cmd.h"
#include "rvi/rvi_diag.h"
#include "text/charset.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

namespace rvi_t_req_ext_test { // own names: the test programs are unity builds

namespace {

using peertest::Bytes;
using peertest::hex;
using peertest::hexs;

// Each test builds a request into one message buffer taken from the connection, then reads it back
// through the helpers in wire form. A test calls several builders on the same buffer without
// clearing it, so the exact body comparisons also show that nothing of the previous request is
// left over.
class ReqExt : public rvitest::ConFixture {
  protected:
    void SetUp() override
    {
        ConFixture::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // tested here before con_ is used.
        if (HasFatalFailure())
            return;
        // Equal codes on both sides keep names unconverted, so expected bytes can be read straight
        // from the literals. The conversion test changes client_code itself.
        con_->cnvt.client_code = PG_UTF8;
        con_->cnvt.svr_code = PG_UTF8;
        buf_ = rvi_alloc_con_msgbuf(con_);
        ASSERT_NE(buf_, nullptr);
    }
    void TearDown() override
    {
        // buf_ is still null when SetUp stopped early. The buffer goes back before the base
        // TearDown because the release needs con_.
        if (buf_ != nullptr)
            rvi_release_con_msgbuf(con_, buf_);
        ConFixture::TearDown();
    }
    // The message as it goes on the wire.
    Bytes wire()
    {
        msgbuf_frame f;
        EXPECT_EQ(msgbuf_gather(buf_, 1, &f), 0);
        // The bytes are copied out before the frame is freed, so callers hold a vector independent
        // of the buffer and of later requests.
        Bytes out(f.data, f.data + f.len);
        msgbuf_frame_free(&f);
        return out;
    }
    Bytes body() { return peertest::body_of(wire()); }
    // The offset counts from the start of the whole message, header included. There is no bounds
    // check, so off + n must lie within the message.
    Bytes head_bytes(size_t off, size_t n)
    {
        Bytes w = wire();
        return Bytes(w.begin() + off, w.begin() + off + n);
    }
    uint16_t cmd() { return peertest::g16(wire(), 4); }
    int32_t last_code()
    {
        // The record count doubles as the record number, so numbering is taken to start at one. A
        // missing record reads as code 0.
        rvi_diag_rec* r = rvi_get_diag_nth_rec(&con_->diag, con_->diag.count);
        return r == nullptr ? 0 : r->code;
    }
    msgbuf* buf_ = nullptr;
};

TEST_F(ReqExt, XaCarriesOperationIdFieldByFieldAndFlags)
{
    // The value-initialised id matters: the expected body has 123 zero bytes after the five set
    // here, the rest of a 128-byte data area sent whole whatever the two lengths say.
    rvi_xid xid{};
    xid.format_id = 0x1234;
    xid.gtrid_length = 3;
    xid.bqual_length = 2;
    memcpy(xid.data, "abcde", 5);
    ASSERT_EQ(rvi_req_xa(buf_, 1, &xid, 0), 0);
    Bytes w = wire();
    EXPECT_EQ(Bytes(w.begin() + 4, w.begin() + 10), hex("3C 00 94 00 00 00")); // command 60, 148 bytes
    // Four 4-byte fields, 128 data bytes and 4 flag bytes make 16 + 128 + 4 = 148, the length also
    // seen in the header.
    Bytes want = peertest::concat({hex("01 00 00 00 34 12 00 00 03 00 00 00 02 00 00 00 61 62 63 64 65"), Bytes(123, 0),
                      hex("00 00 00 00")});
    ASSERT_EQ(want.size(), 148u);
    EXPECT_EQ(body(), want) << hexs(body());

    // A negative format id (the null id) and flags keep their bits.
    xid.format_id = -1;
    ASSERT_EQ(rvi_req_xa(buf_, 5, &xid, 0x00800000), 0);
    // body() returns a new vector on each call, so begin and end must come from this one copy.
    Bytes b = body();
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 8), hex("05 00 00 00 FF FF FF FF"));
    EXPECT_EQ(Bytes(b.end() - 4, b.end()), hex("00 00 80 00"));
}

TEST_F(ReqExt, LobPutChoosesCommandAndDescriptorLengthFromTheInRowLength)
{
    uint8_t desc[32];
    for (int i = 0; i < 32; ++i)
        desc[i] = static_cast<uint8_t>(0xA0 + i);
    struct Case {
        const char* why;
        Bytes len_field;
        uint32_t data_len;
        uint16_t cmd;
        uint32_t desc_bytes;
    } cases[] = {
        {"length field -1: the long descriptor", hex("FF FF FF FF"), 2, 63, 29},
        {"2,147,483,000 + 1,000 passes INT32_MAX", hex("78 FD FF 7F"), 1000, 63, 21},
        {"2,147,482,647 + 1,000 is INT32_MAX exactly", hex("17 FC FF 7F"), 1000, 62, 21},
        {"100 + 10", hex("64 00 00 00"), 10, 62, 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The in-row length is a little-endian 32-bit value at offset 9 of the descriptor; 78 FD
        // FF 7F is 0x7FFFFD78, or 2,147,483,000.
        memcpy(desc + 9, c.len_field.data(), 4);
        std::vector<uint8_t> data(c.data_len, 0x5A);
        ASSERT_EQ(rvi_req_fldr_lob_put(buf_, "S", "TB", 3, desc, 0, data.data(), c.data_len), 0);
        EXPECT_EQ(cmd(), c.cmd);
        // Here the names carry four-byte lengths, unlike the two-byte ones of the other requests.
        // Only the low two bytes of the data length are worked out, enough for 1,000, which gives
        // E8 03 00 00.
        Bytes want = peertest::concat({hex("01 00 00 00 53 02 00 00 00 54 42 03 00"), Bytes(desc, desc + c.desc_bytes), hex("00"),
                          {static_cast<uint8_t>(c.data_len), static_cast<uint8_t>(c.data_len >> 8), 0, 0}, data});
        EXPECT_EQ(body(), want) << hexs(body());
    }
}

TEST_F(ReqExt, SubscriptionCommandsCarryValueSelectorAndHeaderOne)
{
    ASSERT_EQ(rvi_req_subscribe_log_cmd(nullptr, buf_, CMD_CLEAR_SUBSCRIBE, -1, 0xFFFF), 0);
    EXPECT_EQ(cmd(), 131);
    EXPECT_EQ(head_bytes(20, 4), hex("00 01 00 00"));
    EXPECT_EQ(body(), hex("FF FF FF FF FF FF"));

    ASSERT_EQ(rvi_req_subscribe_log_cmd(nullptr, buf_, CMD_GET_SUBSCRIBE_SINGLELY, 4096, 7), 0);
    EXPECT_EQ(cmd(), 133);
    EXPECT_EQ(body(), hex("00 10 00 00 07 00"));

    ASSERT_EQ(rvi_req_set_subscribe_log(nullptr, buf_, 9, 0xBEEF, 1, -2, 0x0102030405060708, 0, -1, 3), 0);
    EXPECT_EQ(cmd(), 130);
    // The first value takes four bytes and the selector two, as in the shorter commands; then come
    // four 8-byte values and two 4-byte ones, 46 bytes in all.
    EXPECT_EQ(body(), hex("09 00 00 00 EF BE"
                          "01 00 00 00 00 00 00 00 FE FF FF FF FF FF FF FF 08 07 06 05 04 03 02 01"
                          "00 00 00 00 00 00 00 00 FF FF FF FF 03 00 00 00"));
}

TEST_F(ReqExt, SetTwoEndsAfterTheOptionBytesWithoutColumnBlockAndCarriesTheBlocksWithOne)
{
// The ten settings go out as 4-byte values from header offset 20, so the tenth, -1, fills offsets
// 56 to 59. The macro is undefined after its last use to keep it out of other sources in the same
// unity build.
#define OPTS 1, 2, 3, 4, 5, 6, 7, 8, 9, -1
    ASSERT_EQ(rvi_req_fldr_set2(con_, buf_, "S", "T", OPTS, "N", -1, 7, 1, 2, 0, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(cmd(), 111);
    EXPECT_EQ(head_bytes(20, 44), hex("01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00 05 00 00 00"
                                      "06 00 00 00 07 00 00 00 08 00 00 00 09 00 00 00 FF FF FF FF"
                                      "FF FF 07 00"));
    EXPECT_EQ(body(), hex("01 00 53 01 00 54 01 00 4E 01 02"));
    // The third option byte rides in bits 8 to 15 of the sixth setting.
    ASSERT_EQ(rvi_req_fldr_set2(con_, buf_, "S", "T", 1, 2, 3, 4, 5, 0x7FFF0006, 7, 8, 9, -1, "N", -1, 7, 1, 2, 0xAB,
                                nullptr, nullptr, nullptr),
              0);
    // The sixth setting starts at 20 + 5 * 4 = 40. 0x7FFF0006 with 0xAB in bits 8 to 15 becomes
    // 0x7FFFAB06, sent low byte first.
    EXPECT_EQ(head_bytes(40, 4), hex("06 AB FF 7F"));

    // No sizes are passed with the blocks, so the builder must find them from the leading bytes.
    // Here a two-byte count of 2 is followed by six bytes per column, 2 + 2 * 6 = 14.
    const Bytes cols = hex("02 00 11 11 11 11 11 11 22 22 22 22 22 22");
    const Bytes vals = hex("01 00 00 00 33 33 33 33 33 33 33 33 33");
    // The length in front counts its own four bytes: 6 means four plus the two bytes AA BB. That
    // is why a length of 3, tried below, cannot be valid.
    const Bytes extra = hex("06 00 00 00 AA BB");
    ASSERT_EQ(rvi_req_fldr_set2(con_, buf_, "S", "T", OPTS, nullptr, 0, 0, 1, 2, 0, cols.data(), vals.data(),
                                extra.data()),
              0);
    EXPECT_EQ(body(), peertest::concat({hex("01 00 53 01 00 54 00 00 01 02"), cols, vals, extra})) << hexs(body());
    // A column block alone gets an empty value block; an extra block shorter than its own
    // length field is refused.
    ASSERT_EQ(rvi_req_fldr_set2(con_, buf_, "", "", OPTS, "", 0, 0, 0, 0, 0, cols.data(), nullptr, nullptr), 0);
    // The eight zero bytes are three empty names of two bytes each and the two option bytes. The
    // four after the columns are the empty value block.
    EXPECT_EQ(body(), peertest::concat({hex("00 00 00 00 00 00 00 00"), cols, hex("00 00 00 00")}));
    const Bytes bad = hex("03 00 00 00");
    EXPECT_EQ(rvi_req_fldr_set2(con_, buf_, "", "", OPTS, "", 0, 0, 0, 0, 0, cols.data(), nullptr, bad.data()),
              RVI_ERR_ARGUMENT);

    ASSERT_EQ(rvi_req_fldr_set_huge_sub(con_, buf_, "S", "T", OPTS, INT64_MAX, 2, 3, 0xFF), 0);
#undef OPTS
    EXPECT_EQ(cmd(), 118);
    // The tenth setting, -1, is followed by 2 and 3 as two-byte values. The body then holds the
    // two names and nothing else.
    EXPECT_EQ(head_bytes(56, 8), hex("FF FF FF FF 02 00 03 00"));
    EXPECT_EQ(body(), hex("01 00 53 01 00 54"));
}

TEST_F(ReqExt, NamedRequestsCarryNamesOptionsAndHeaderFields)
{
    ASSERT_EQ(rvi_req_fldr_get_tab_info(con_, buf_, "SYS", "T1", 9, -2), 0);
    EXPECT_EQ(cmd(), 53);
    EXPECT_EQ(head_bytes(20, 2), hex("FE FF"));
    EXPECT_EQ(body(), hex("03 00 53 59 53 02 00 54 31 09"));

    ASSERT_EQ(rvi_req_fldr_get_index_info(con_, buf_, nullptr, "T", 1, 2, 0x01020304), 0);
    EXPECT_EQ(cmd(), 122);
    // A null schema goes out as a zero length, so the fields after it keep their order.
    EXPECT_EQ(body(), hex("00 00 01 00 54 01 02 04 03 02 01"));

    ASSERT_EQ(rvi_req_fldr_get_col_info(con_, buf_, "S", "T"), 0);
    EXPECT_EQ(cmd(), 120);
    EXPECT_EQ(body(), hex("01 00 53 01 00 54"));

    ASSERT_EQ(rvi_req_fldr_get_mpp_info(con_, buf_, "S", "T", 4, 5, 6), 0);
    EXPECT_EQ(cmd(), 112);
    EXPECT_EQ(head_bytes(20, 2), hex("05 06"));
    EXPECT_EQ(body(), hex("01 00 53 01 00 54 04"));

    ASSERT_EQ(rvi_req_fldr_fresh_identity(con_, buf_, "S", "T", -2), 0);
    EXPECT_EQ(cmd(), 113);
    EXPECT_EQ(body(), hex("01 00 53 01 00 54 FE FF FF FF FF FF FF FF"));

    // The record is passed without a size; its extent follows from the two name lengths inside it,
    // 2 + (2 + 1) + (2 + 2) = 9 bytes, and it is sent unchanged.
    const Bytes rec = hex("07 00 01 00 53 02 00 54 55");
    ASSERT_EQ(rvi_req_fldr_col_fun_info(con_, buf_, rec.data()), 0);
    EXPECT_EQ(cmd(), 121);
    EXPECT_EQ(body(), rec);

    const Bytes block = hex("0F 0E 0D");
    ASSERT_EQ(rvi_req_fldr_insert(buf_, 17, block.data(), 3), 0);
    EXPECT_EQ(cmd(), 55);
    EXPECT_EQ(head_bytes(20, 4), hex("11 00 00 00"));
    EXPECT_EQ(body(), block);

    ASSERT_EQ(rvi_req_fldr_clear(buf_, -1), 0);
    EXPECT_EQ(cmd(), 56);
    // The four bytes at offset 6 are the body length, so this request consists of the header
    // alone.
    EXPECT_EQ(head_bytes(6, 4), hex("00 00 00 00"));
    EXPECT_EQ(head_bytes(20, 4), hex("FF FF FF FF"));

    ASSERT_EQ(rvi_req_interval(buf_, 1, -1, 2, block.data(), 3), 0);
    EXPECT_EQ(cmd(), 64);
    EXPECT_EQ(body(), hex("01 00 00 00 FF FF FF FF 02 0F 0E 0D"));
}

TEST_F(ReqExt, LinkRequestsCarryEmptyNamesForNullAndTheConstantOne)
{
    ASSERT_EQ(rvi_req_link_get_tv(buf_, nullptr, "O"), 0);
    EXPECT_EQ(cmd(), 462);
    EXPECT_EQ(body(), hex("00 00 01 00 4F 01 00 00 00"));
    ASSERT_EQ(rvi_req_link_get_tv(buf_, "L", "O"), 0);
    EXPECT_EQ(body(), hex("01 00 4C 01 00 4F 01 00 00 00"));
    ASSERT_EQ(rvi_req_link_get_proc(buf_, nullptr, "A", "BC", 5), 0);
    EXPECT_EQ(cmd(), 463);
    EXPECT_EQ(body(), hex("00 00 01 00 41 02 00 42 43 05 00 01 00 00 00"));
    // A name the u16 length cannot carry is refused rather than cut.
    const std::string big(65536, 'x');
    EXPECT_EQ(rvi_req_link_get_tv(buf_, big.c_str(), "O"), RVI_ERR_ARGUMENT);
}

// A GBK client toward a UTF-8 server: each GBK character of two bytes becomes three.
TEST_F(ReqExt, NamesConvertIntoTheTwoKilobyteAreaAndAreRefusedPastIt)
{
    con_->cnvt.client_code = PG_GBK;
    // 682 characters convert to 682 * 3 = 2,046 bytes and fit; 683 give 2,049 and do not. The GBK
    // forms are only 1,364 and 1,366 bytes, so the refusal can only depend on the converted
    // length.
    std::string gbk682, gbk683;
    for (int i = 0; i < 682; ++i)
        gbk682 += "\xD6\xD0";
    gbk683 = gbk682 + "\xD6\xD0";
    ASSERT_EQ(rvi_req_fldr_get_col_info(con_, buf_, "S", gbk682.c_str()), 0);
    Bytes b = body();
    ASSERT_EQ(b.size(), 3u + 2 + 2046);
    // FE 07 is 0x07FE, or 2,046, the length after conversion, and E4 B8 AD is the first character
    // in UTF-8.
    EXPECT_EQ(Bytes(b.begin() + 3, b.begin() + 8), hex("FE 07 E4 B8 AD"));
    EXPECT_EQ(con_->diag.count, 0);

    struct Case {
        const char* why;
        std::string schema, table;
        int32_t code;
    } cases[] = {
        {"table converting to 2,049 bytes", "S", gbk683, RVI_ERR_TABLE_NAME},
        {"schema converting to 2,049 bytes", gbk683, "T", RVI_ERR_SCHEMA_NAME},
        {"table ending inside a GBK character", "S", "A\xD6", RVI_ERR_TABLE_NAME},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Clearing first makes the count of 1 apply to this case alone. A refused name returns
        // RVSQL_ERROR and leaves its specific code in the connection's diagnostics.
        rvi_diag_clear(&con_->diag);
        EXPECT_EQ(rvi_req_fldr_get_tab_info(con_, buf_, c.schema.c_str(), c.table.c_str(), 0, 0), RVSQL_ERROR);
        EXPECT_EQ(con_->diag.count, 1);
        EXPECT_EQ(last_code(), c.code);
    }
    // The third name of the set-up is tested like the schema.
    rvi_diag_clear(&con_->diag);
    EXPECT_EQ(rvi_req_fldr_set2(con_, buf_, "S", "T", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, gbk683.c_str(), 0, 0, 0, 0, 0,
                                nullptr, nullptr, nullptr),
              RVSQL_ERROR);
    EXPECT_EQ(last_code(), RVI_ERR_SCHEMA_NAME);

    // Without conversion the same limit holds for the bytes as they are.
    con_->cnvt.client_code = PG_UTF8;
    rvi_diag_clear(&con_->diag);
    // Exactly 2,048 bytes still pass, so the limit is inclusive and 2,049 is the first length
    // refused.
    const std::string plain2048(2048, 't'), plain2049(2049, 't');
    EXPECT_EQ(rvi_req_fldr_get_col_info(con_, buf_, "S", plain2048.c_str()), 0);
    EXPECT_EQ(rvi_req_fldr_get_col_info(con_, buf_, "S", plain2049.c_str()), RVSQL_ERROR);
    EXPECT_EQ(last_code(), RVI_ERR_TABLE_NAME);

    // The packed record of the column-function request: a negative table length.
    rvi_diag_clear(&con_->diag);
    // Read as signed, FF FF is -1. The record ends right there, so the length has to be rejected
    // before any table bytes are read; taken as 65,535 it would run far past the end of rec.
    const Bytes rec = hex("07 00 01 00 53 FF FF");
    EXPECT_EQ(rvi_req_fldr_col_fun_info(con_, buf_, rec.data()), RVSQL_ERROR);
    EXPECT_EQ(last_code(), RVI_ERR_TABLE_NAME);
}

} // namespace

} // namespace rvi_t_req_ext_test
