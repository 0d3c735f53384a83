// Positional reads, writes and truncation of a locator's in-row data: character positions in
// the server code page (GBK and UTF-8 text), byte positions, the destination too small, the
// in-row area full, and what stays unchanged after a refusal.

#include "stmt/lob_inrow.h"

#include "rvi/rvi_handle.h"
#include "rvi/rvi_zone.h"
#include "stmt/rvi_req_stmt.h"
#include "stmt/stmt_req_util.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>

namespace rvi_t_lob_inrow_test {

// Exercises the calls that read, write and truncate a LOB value kept inside its locator, without
// sending anything through a statement. A test loads a value with hold(), makes positional calls
// on lob_, then compares the stored bytes through value() and the newest diagnostic through
// last_code(). hold() has to come first, since it also prepares the ctx_ that the reads and writes
// are given. Calls after one hold() work on the value the earlier ones left, so their order within
// a test matters.
class LobInrow : public stmtreq::StmtFixture {
  protected:
    void SetUp() override
    {
        StmtFixture::SetUp();
        if (HasFatalFailure())
            return;
        lob_ = rvi_lob_rec_alloc();
        ASSERT_NE(lob_, nullptr);
        rvi_init_lob(con_, lob_);
        lob_->svr = 0;
    }
    void TearDown() override
    {
        // Runs even when SetUp stopped early or a test never called hold(), hence both guards. The
        // context and the locator were both initialised from con_, so they are released before the
        // base fixture is torn down.
        if (ctx_ready_)
            rvi_deinit_zone_info(&ctx_);
        if (lob_ != nullptr)
            rvi_free_lob_locator_low(lob_);
        StmtFixture::TearDown();
    }
    // The locator as a character (DT_CLOB) or binary (DT_BLOB) LOB holding v, with the
    // connection's client and server code pages cp.
    void hold(int32_t type, const std::string& v, int32_t cp = PG_UTF8)
    {
        // Both code pages are the same, so text read or written as RVSQL_C_CHAR can be compared
        // byte for byte with what was loaded.
        con_->cnvt.client_code = cp;
        con_->cnvt.svr_code = cp;
        lob_->dtype.type = type;
        lob_->dtype.len = 0x7FFFFFFF;
        rvi_lob_note_data(lob_, static_cast<uint32_t>(v.size()));
        // The length is not checked here: v may be at most RVI_LOB_DATA_MAX bytes, which the
        // fullest test uses exactly.
        memcpy(lob_->info.data, v.data(), v.size());
        lob_->info.data_len = static_cast<uint32_t>(v.size());
        lob_->info.total_len = static_cast<int64_t>(v.size());
        // A test may call hold() several times; the earlier context is released before memset
        // wipes its fields.
        if (ctx_ready_)
            rvi_deinit_zone_info(&ctx_);
        memset(&ctx_, 0, sizeof ctx_);
        rvi_init_zone_info(&ctx_, con_);
        ctx_ready_ = true;
    }
    std::string value() const
    {
        // Every comparison through value() therefore also checks that a write or truncation
        // updated both lengths, or neither. The string is built from data_len, so zero bytes in a
        // BLOB count.
        EXPECT_EQ(static_cast<int64_t>(lob_->info.data_len), lob_->info.total_len) << "both lengths agree";
        return std::string(reinterpret_cast<const char*>(lob_->info.data), lob_->info.data_len);
    }
    int32_t last_code()
    {
        // Records are numbered from 1, so the count is the number of the last one; 0 means the
        // locator has none.
        rvi_diag_rec* r = lob_->diag.count > 0 ? rvi_get_diag_nth_rec(&lob_->diag, lob_->diag.count) : nullptr;
        return r != nullptr ? r->code : 0;
    }
    int32_t set_chars(int64_t pos, const std::string& v)
    {
        // The count written is dropped here; a test that needs it calls the routine directly.
        int64_t n = -1;
        return rvi_set_chars_from_pos(lob_, pos, RVSQL_C_CHAR, &ctx_, const_cast<char*>(v.data()),
                                      static_cast<int64_t>(v.size()), &n);
    }
    int32_t set_bytes(int64_t pos, const std::string& v)
    {
        int64_t n = -1;
        return rvi_set_bytes_from_pos(lob_, pos, RVSQL_C_CHAR, &ctx_, const_cast<char*>(v.data()),
                                      static_cast<int64_t>(v.size()), &n);
    }
    rvi_lob_lctr* lob_ = nullptr;
    rvi_zone_info ctx_{};
    bool ctx_ready_ = false;
};

TEST_F(LobInrow, ReadingCharactersFromAPosition)
{
    char dst[64];
    int64_t ind = -9, len = -9;
    hold(DT_CLOB, "");
    EXPECT_EQ(rvi_copy_chars_from_pos(lob_, 1, RVSQL_C_CHAR, 0, &ctx_, dst, sizeof dst, &ind, &len), 100)
        << "an empty LOB has no first character";

    // Four two-byte GBK characters; three from the second are its last six bytes.
    const std::string gbk = "\xD6\xD0\xCE\xC4\xB2\xE2\xCA\xD4";
    hold(DT_CLOB, gbk, PG_GBK);
    // Positions start at 1: the second character begins at byte offset 2, and three characters of
    // two bytes give a length of 6.
    ASSERT_EQ(rvi_copy_chars_from_pos(lob_, 2, RVSQL_C_CHAR, 3, &ctx_, dst, sizeof dst, &ind, &len), 0);
    EXPECT_EQ(len, 6);
    EXPECT_EQ(std::string(dst), gbk.substr(2));
    ASSERT_EQ(rvi_copy_chars_from_pos(lob_, 2, RVSQL_C_CHAR, 2, &ctx_, dst, sizeof dst, &ind, &len), 0);
    EXPECT_EQ(std::string(dst), gbk.substr(2, 4)) << "the character limit";
    EXPECT_EQ(rvi_copy_chars_from_pos(lob_, 5, RVSQL_C_CHAR, 0, &ctx_, dst, sizeof dst, &ind, &len), 100);

    // Room for one character and the terminator: whole characters only, 70004.
    ASSERT_EQ(rvi_copy_chars_from_pos(lob_, 1, RVSQL_C_CHAR, 0, &ctx_, dst, 4, &ind, &len), 1);
    // One of the four bytes is kept for the terminator. The second character would need four bytes
    // where three are left, so one byte stays unused.
    EXPECT_EQ(len, 2);
    EXPECT_EQ(std::string(dst), gbk.substr(0, 2));
    EXPECT_EQ(last_code(), RVI_WARN_STRING_TRUNCATE);

    // A character running past the data.
    hold(DT_CLOB, "a\xD6", PG_GBK);
    // 0xD6 opens a two-byte GBK character but is the last byte held, so the read is an error,
    // neither no data nor half a character.
    EXPECT_EQ(rvi_copy_chars_from_pos(lob_, 2, RVSQL_C_CHAR, 0, &ctx_, dst, sizeof dst, &ind, &len), RVSQL_ERROR);
    EXPECT_EQ(last_code(), RVI_ERR_ILLEGAL_CHARACTER);
}

// The byte routines count bytes whatever the LOB; text to text in one code page keeps the bytes
// as they are, which shows what was taken.
TEST_F(LobInrow, ReadingBytesFromAPosition)
{
    char dst[8];
    int64_t ind = -9, len = -9;
    hold(DT_CLOB, "abcdef");
    ASSERT_EQ(rvi_copy_bytes_from_pos(lob_, 3, RVSQL_C_CHAR, 0, &ctx_, dst, sizeof dst, &ind, &len), 0);
    EXPECT_EQ(len, 4);
    EXPECT_EQ(ind, 4);
    // Compared by length, because the byte routine writes no terminator.
    EXPECT_EQ(memcmp(dst, "cdef", 4), 0);
    ASSERT_EQ(rvi_copy_bytes_from_pos(lob_, 1, RVSQL_C_CHAR, 2, &ctx_, dst, sizeof dst, &ind, &len), 0);
    EXPECT_EQ(len, 2) << "the byte limit is what was asked for, not a cut";
    ASSERT_EQ(rvi_copy_bytes_from_pos(lob_, 2, RVSQL_C_CHAR, -1, &ctx_, dst, sizeof dst, &ind, &len), 0);
    EXPECT_EQ(len, 5) << "a negative limit is no limit";
    ASSERT_EQ(rvi_copy_bytes_from_pos(lob_, 1, RVSQL_C_CHAR, 0, &ctx_, dst, 3, &ind, &len), 1);
    EXPECT_EQ(len, 3) << "no terminator";
    EXPECT_EQ(last_code(), RVI_WARN_STRING_TRUNCATE);
    // Position 7 is length + 1: no data for a read, while a byte write there appends.
    EXPECT_EQ(rvi_copy_bytes_from_pos(lob_, 7, RVSQL_C_CHAR, 0, &ctx_, dst, sizeof dst, &ind, &len), 100);

    // A C type the conversion refuses: its code, -1, the outputs untouched.
    ind = len = -9;
    EXPECT_EQ(rvi_copy_bytes_from_pos(lob_, 1, RVI_CTYPE_LOB_LOCATOR, 0, &ctx_, dst, sizeof dst, &ind, &len),
              RVSQL_ERROR);
    EXPECT_EQ(last_code(), RVI_ERR_TYPE_NOT_CONVERTIBLE);
    EXPECT_EQ(len, -9);
    int64_t n = 0;
    EXPECT_EQ(rvi_set_bytes_from_pos(lob_, 1, RVI_CTYPE_LOB_LOCATOR, &ctx_, dst, 1, &n), RVSQL_ERROR);
    EXPECT_EQ(value(), "abcdef") << "a write whose conversion fails changes nothing";
}

TEST_F(LobInrow, WritingCharactersKeepsOrDropsTheTail)
{
    struct Row {
        const char* before;
        int64_t pos;
        const char* data;
        int32_t rc;
        const char* after;
        const char* why;
    };
    // The tail depends on characters, not bytes. From position 2 "abcde" has four characters:
    // writing two keeps "de", writing five leaves nothing to keep and the value grows to six
    // bytes. Where "E" replaces a two-byte character, the kept "llo" moves from byte offset 3 to 2
    // and the length falls from 6 to 5.
    const Row rows[] = {
        {"abcde", 2, "XY", 0, "aXYde", "fewer characters: the ones after them are kept"},
        {"abcde", 2, "VWXYZ", 0, "aVWXYZ", "more characters: the rest is dropped"},
        {"abcde", 1, "ABCDE", 0, "ABCDE", "as many: replaced"},
        {"h\xC3\xA9llo", 2, "\xC3\xB6", 0, "h\xC3\xB6llo", "a 2-byte character over a 2-byte one"},
        {"h\xC3\xA9llo", 2, "E", 0, "hEllo", "a 1-byte character over a 2-byte one"},
        {"abc", 4, "d", 100, "abc", "past the last character: no data, unchanged"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        hold(DT_CLOB, r.before);
        EXPECT_EQ(set_chars(r.pos, r.data), r.rc);
        EXPECT_EQ(value(), r.after);
    }
}

TEST_F(LobInrow, WritingBytes)
{
    // The new length is the larger of the old one and pos - 1 + n. With five bytes held, one byte
    // at 2 ends at 2 and the length stays 5; three bytes at 4 end at 6. Position 8 over six bytes
    // would leave a gap, so it is refused.
    hold(DT_CLOB, "abc");
    ASSERT_EQ(set_bytes(4, "de"), 0) << "at length + 1: appends";
    EXPECT_EQ(value(), "abcde");
    ASSERT_EQ(set_bytes(2, "X"), 0);
    EXPECT_EQ(value(), "aXcde") << "inside: the length stays";
    ASSERT_EQ(set_bytes(4, "123"), 0);
    EXPECT_EQ(value(), "aXc123") << "past the end: the length grows to the write's end";
    EXPECT_EQ(set_bytes(8, "z"), RVSQL_ERROR) << "at length + 2";
    EXPECT_EQ(last_code(), RVI_ERR_DESCRIBE_INDEX);
    EXPECT_EQ(value(), "aXc123");

    // A binary LOB written from application bytes.
    hold(DT_BLOB, std::string("\x00\x01\x02", 3));
    char bytes[2] = {'\x7F', '\x00'};
    int64_t n = 0;
    // The first byte replaces the third one held and the second is appended: 3 - 1 + 2 = 4 bytes.
    ASSERT_EQ(rvi_set_bytes_from_pos(lob_, 3, RVSQL_C_BINARY, &ctx_, bytes, 2, &n), 0);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(value(), std::string("\x00\x01\x7F\x00", 4));
}

TEST_F(LobInrow, AWriteThatWouldNotFitTheInRowAreaChangesNothing)
{
    const std::string part(RVI_LOB_DATA_MAX - 1, 'q');
    hold(DT_CLOB, part);
    // The write would end at RVI_LOB_DATA_MAX - 1 + 2, one past the area. The refusal must leave
    // the value alone, as the next write starts from it.
    EXPECT_EQ(set_bytes(RVI_LOB_DATA_MAX, "ab"), RVSQL_ERROR) << "one byte past the area";
    EXPECT_EQ(last_code(), RVI_ERR_BUFFER_NOT_ENOUGH);
    EXPECT_TRUE(value() == part);
    ASSERT_EQ(set_bytes(RVI_LOB_DATA_MAX, "a"), 0) << "the last byte of the area";
    EXPECT_EQ(lob_->info.data_len, static_cast<uint32_t>(RVI_LOB_DATA_MAX));

    const std::string full(RVI_LOB_DATA_MAX, 'q');
    hold(DT_CLOB, full);
    EXPECT_EQ(set_chars(RVI_LOB_DATA_MAX, "xy"), RVSQL_ERROR) << "the new data runs past the area";
    EXPECT_EQ(last_code(), RVI_ERR_BUFFER_NOT_ENOUGH);
    EXPECT_TRUE(value() == full);
    // Two bytes replace one and RVI_LOB_DATA_MAX - 2 bytes are kept after them: 1 + 2 + that tail
    // is one too many. The size has to be settled before the tail is moved.
    EXPECT_EQ(set_chars(2, "\xC3\xA9"), RVSQL_ERROR) << "a wider character with the kept tail";
    EXPECT_TRUE(value() == full);
    ASSERT_EQ(set_chars(RVI_LOB_DATA_MAX, "z"), 0) << "the same width fits";
    EXPECT_EQ(value().back(), 'z');
}

TEST_F(LobInrow, Truncation)
{
    // The position is the number of units to keep, so 0 empties the value; the units are bytes for
    // DT_BLOB and characters for DT_CLOB.
    hold(DT_BLOB, "abcdef");
    ASSERT_EQ(rvi_trunc_lob_to_pos(lob_, 2), 0);
    EXPECT_EQ(value(), "ab");
    ASSERT_EQ(rvi_trunc_lob_to_pos(lob_, 9), 0);
    EXPECT_EQ(value(), "ab") << "beyond the end: unchanged, never grown";
    ASSERT_EQ(rvi_trunc_lob_to_pos(lob_, 0), 0);
    EXPECT_EQ(value(), "");

    hold(DT_CLOB, "h\xC3\xA9llo");
    ASSERT_EQ(rvi_trunc_lob_to_pos(lob_, 9), 0) << "beyond the end: no change, success";
    EXPECT_EQ(value(), "h\xC3\xA9llo");
    // Holds for the whole test so far, since hold() does not clear the diagnostics.
    EXPECT_EQ(lob_->diag.count, 0);
    // Five characters take six bytes here; counting bytes would cut off the final "o".
    ASSERT_EQ(rvi_trunc_lob_to_pos(lob_, 5), 0);
    EXPECT_EQ(value(), "h\xC3\xA9llo") << "exactly its length";
    ASSERT_EQ(rvi_trunc_lob_to_pos(lob_, 2), 0);
    EXPECT_EQ(value(), "h\xC3\xA9") << "two characters, three bytes";
    ASSERT_EQ(rvi_trunc_lob_to_pos(lob_, 0), 0);
    EXPECT_EQ(value(), "");
}

} // namespace rvi_t_lob_inrow_test
