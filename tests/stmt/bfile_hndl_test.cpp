// BFILE handles: building one from names, reading the names back, BFILE column values into and
// out of handles, and reads of the named file through the peer.

#include "rvi/tran_util.h"

#include "conv/bfile_conv.h"
#include "conv/ctype2dtype.h"
#include "conv/dtype2ctype.h"
#include "rvi/rvi_zone.h"
#include "stmt/lob_lctr.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>

namespace rvi_t_bfile_hndl_test { // own names: the test programs are unity builds

namespace {

using trantest::PeerSession;
using trantest::rec_code;

// Both conversion directions in this file work against this one column description. It is the same
// shape that bind_param_test expects on the wire for SQL type 1000: a VARCHAR of length 512 whose
// scale is 6.
const dtype_info kBfileCol = [] {
    dtype_info d{};
    d.type = DT_VARCHAR;
    d.len = 512;
    d.scale = 6;
    return d;
}();

// A logged-in connection on a peer whose alias DOCS holds hundred.bin (bytes 0..99).
class Bfile : public ::testing::Test {
  protected:
    // The order matters: the file has to be complete on disk and the alias in the options before
    // the peer is created from them, and the handle needs a live connection. A failed assertion
    // here skips the test body, but TearDown still runs.
    void SetUp() override
    {
        dir_ = rvi_test::make_temp_dir("bfile_hndl");
        ASSERT_FALSE(dir_.empty());
        std::string p = dir_ + "/hundred.bin";
        int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        uint8_t bytes[100];
        // Each byte holds its own index, so a read that starts at 1-based position p must give p -
        // 1 first: position 51 gives 50.
        for (int i = 0; i < 100; ++i)
            bytes[i] = static_cast<uint8_t>(i);
        ASSERT_EQ(write(fd, bytes, sizeof bytes), 100);
        close(fd);
        rvi::peer::peer_options o = peertest::base_options();
        o.bfile_dirs.emplace_back("DOCS", dir_);
        peer_ = std::make_unique<PeerSession>(o);
        con_ = peer_->connect();
        ASSERT_NE(con_, nullptr);
        ASSERT_EQ(rvi_alloc_bfile(con_, &h_), RVSQL_SUCCESS);
    }
    // Undoes SetUp in reverse. The handle is freed while its connection still exists, and the file
    // goes before the directory because rmdir removes only an empty one. The null test covers a
    // SetUp that stopped before the handle was allocated.
    void TearDown() override
    {
        if (h_ != nullptr)
            EXPECT_EQ(rvi_free_bfile(h_), RVSQL_SUCCESS);
        peer_.reset();
        unlink((dir_ + "/hundred.bin").c_str());
        rmdir(dir_.c_str());
    }
    // Looks behind the opaque handle, so that tests can read the stored names and diagnostics
    // directly and can plant an id.
    rvi_bfile* bf() { return static_cast<rvi_bfile*>(h_); }
    // A BFILE column value delivered into the handle, as a fetch does.
    int32_t deliver(const std::string& text, void* handle_place, int64_t cap = 8)
    {
        // The place is the address of a variable that holds the handle, not the handle itself,
        // which is why the default capacity is 8, the size of one pointer.
        rvi::zone_guard z(con_);
        z.ctx.cur_svr = 0;
        z.ctx.cur_gen = con_->login_seq; // the session in force delivered it
        uint32_t consumed = 0;
        int64_t stored = 0, needed = 0;
        return rvi_dtype2ctype(&kBfileCol, text.data(), static_cast<uint32_t>(text.size()), RVSQL_C_BFILE,
                               handle_place, cap, &z.ctx, &consumed, &stored, &needed);
    }
    // The handle's value for the server: result and text.
    std::pair<int32_t, std::string> to_server(int16_t ctype, void* src, int64_t len, uint64_t cap = 512)
    {
        rvi::zone_guard z(con_);
        // The filler makes a wrong length visible: if the reported count were larger than what was
        // written, 0xAA bytes would appear at the end of the returned text.
        std::string out(cap, '\xAA');
        uint64_t n = 0, chars = 0, bytes = 0;
        int32_t rc = rvi_ctype2dtype(src, len, ctype, out.data(), cap, &kBfileCol, &z.ctx, &n, &chars, &bytes);
        // For every result other than plain success the text comes back empty, so callers that
        // expect a refusal compare with "".
        out.resize(rc == RVI_WARN_SUCCESS ? n : 0);
        return {rc, out};
    }
    std::unique_ptr<PeerSession> peer_;
    rvi_con* con_ = nullptr;
    rhbfile h_ = nullptr;
    std::string dir_;
};

// The limits are 128 characters for the directory and 256 for the file name. Each is tried at the
// limit and one above it.
TEST_F(Bfile, ConstructChecksTheNameLimits)
{
    const std::string d128(128, 'd'), d129(129, 'd'), f256(256, 'f'), f257(257, 'f');
    EXPECT_EQ(rvi_bfile_construct(h_, d129.c_str(), "f.txt"), RVSQL_ERROR);
    EXPECT_EQ(rec_code(&bf()->diag), RVI_ERR_PARAMETER_VALUE);
    EXPECT_EQ(rvi_bfile_construct(h_, "LOGS", f257.c_str()), RVSQL_ERROR);
    EXPECT_EQ(rec_code(&bf()->diag), RVI_ERR_PARAMETER_VALUE);
    EXPECT_STREQ(bf()->dir, "LOGS") << "a name taken before the failure stays";
    ASSERT_EQ(rvi_bfile_construct(h_, d128.c_str(), f256.c_str()), RVSQL_SUCCESS);
    // The refusal before this left a record, so a count of 0 shows that a successful call clears
    // the diagnostics.
    EXPECT_EQ(bf()->diag.count, 0);
    EXPECT_EQ(std::string(bf()->dir), d128);
    EXPECT_EQ(std::string(bf()->name), f256);
    ASSERT_EQ(rvi_bfile_construct(h_, "LOGS", nullptr), RVSQL_SUCCESS);
    EXPECT_STREQ(bf()->dir, "LOGS");
    EXPECT_STREQ(bf()->name, "") << "a null name leaves it empty";
    // The connection is a live handle of another kind, so the call has to check what kind of
    // handle it got and not just whether it is null.
    EXPECT_EQ(rvi_bfile_construct(con_, "LOGS", "f"), RVSQL_INVALID_HANDLE);
    EXPECT_EQ(rvi_bfile_construct(nullptr, "LOGS", "f"), RVSQL_INVALID_HANDLE);
}

TEST_F(Bfile, GetNameCutsAndReportsLengths)
{
    ASSERT_EQ(rvi_bfile_construct(h_, "LOGS", "file.txt"), RVSQL_SUCCESS);
    char dir[16], name[16];
    // The starting value 99 matches neither name, so the lengths seen below must have been written
    // by the call. They leave out the terminator: 4 for LOGS and 8 for file.txt.
    uint32_t dl = 99, nl = 99;
    EXPECT_EQ(rvi_bfile_get_name(h_, dir, sizeof dir, &dl, name, sizeof name, &nl), RVSQL_SUCCESS);
    EXPECT_STREQ(dir, "LOGS");
    EXPECT_STREQ(name, "file.txt");
    EXPECT_EQ(dl, 4u);
    EXPECT_EQ(nl, 8u);

    // LOGS needs 5 bytes with its terminator. In a buffer of 4 the result is three characters and
    // the terminator, and the x in the fifth byte must survive.
    memset(dir, 'x', sizeof dir);
    EXPECT_EQ(rvi_bfile_get_name(h_, dir, 4, &dl, name, sizeof name, &nl), RVSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(std::string(dir, 4), std::string("LOG\0", 4));
    EXPECT_EQ(dir[4], 'x') << "nothing past the buffer";
    EXPECT_EQ(rec_code(&bf()->diag), RVI_WARN_STRING_TRUNCATE);

    EXPECT_EQ(rvi_bfile_get_name(h_, nullptr, 0, nullptr, name, sizeof name, nullptr), RVSQL_SUCCESS_WITH_INFO)
        << "no room for the directory counts as cut";
    // A null buffer is accepted only with size 0, where it counts as truncation. With a size of 4
    // the same null is a parameter error.
    EXPECT_EQ(rvi_bfile_get_name(h_, nullptr, 4, nullptr, name, sizeof name, nullptr), RVSQL_ERROR);
    EXPECT_EQ(rec_code(&bf()->diag), RVI_ERR_PARAMETER_VALUE);
}

// The text sent is directory, colon, file name, colon and the id right-aligned in ten columns. For
// LOGS and f.txt that makes 4 + 1 + 5 + 1 + 10 = 21 bytes.
TEST_F(Bfile, HandleIntoTheColumnText)
{
    void* place = h_;
    ASSERT_EQ(rvi_bfile_construct(h_, "LOGS", "f.txt"), RVSQL_SUCCESS);
    auto r = to_server(RVSQL_C_BFILE, &place, 8);
    EXPECT_EQ(r.first, RVI_WARN_SUCCESS);
    EXPECT_EQ(r.second, "LOGS:f.txt:         0") << "a constructed handle has id 0";

    bf()->id = 42; // as a fetch leaves it
    r = to_server(RVSQL_C_DEFAULT, &place, 8);
    EXPECT_EQ(r.first, RVI_WARN_SUCCESS);
    EXPECT_EQ(r.second, "LOGS:f.txt:        42");
    EXPECT_EQ(r.second.size(), 21u);
    // One byte less than the 21 needed.
    r = to_server(RVSQL_C_BFILE, &place, 8, 20);
    EXPECT_EQ(r.first, RVI_WARN_BUFFER_NOT_ENOUGH) << "the capacity is checked";

    // The ten columns are a minimum width, not a limit. This id takes 11 characters, so the whole
    // text grows to 22 bytes.
    bf()->id = -1234567890; // 11 characters: the length is what was written
    r = to_server(RVSQL_C_BFILE, &place, 8);
    EXPECT_EQ(r.first, RVI_WARN_SUCCESS);
    EXPECT_EQ(r.second, "LOGS:f.txt:-1234567890");
    r = to_server(RVSQL_C_BFILE, &place, 8, 21);
    EXPECT_EQ(r.first, RVI_WARN_BUFFER_NOT_ENOUGH) << "21 bytes hold the positive form only";
    // Back to 0 before the rebuild below, since rvi_bfile_construct refuses a handle that holds a
    // stored value, as ColumnIntoTheHandle shows.
    bf()->id = 0;

    ASSERT_EQ(rvi_bfile_construct(h_, "LOGS", ""), RVSQL_SUCCESS);
    // With an empty file name the conversion reports the empty-string warning instead of sending a
    // text with a gap between the colons.
    EXPECT_EQ(to_server(RVSQL_C_BFILE, &place, 8).first, RVI_WARN_EMPTY_STRING_CAST);
    void* stmt = trantest::alloc_stmt(con_);
    EXPECT_EQ(to_server(RVSQL_C_BFILE, &stmt, 8).first, RVI_ERR_DATA_BUFFER) << "not a BFILE handle";
    EXPECT_EQ(rvi_free_stmt(stmt), RVSQL_SUCCESS);
}

// Application text must hold exactly one colon with something on both sides, within the same 128
// and 256 limits as the construct call. Trailing blanks are dropped and no id is added. An empty
// part gives the empty-string warning, while a missing or second colon is a conversion error.
TEST_F(Bfile, TextIntoTheColumn)
{
    struct Row {
        std::string text;
        int32_t rc;
        std::string sent;
    } rows[] = {
        {"LOGS:file.txt   ", RVI_WARN_SUCCESS, "LOGS:file.txt"},
        {"LOGS", RVI_ERR_CONVERT_STRING, ""},
        {":file.txt", RVI_WARN_EMPTY_STRING_CAST, ""},
        {"LOGS:", RVI_WARN_EMPTY_STRING_CAST, ""},
        {"LOGS:a:b", RVI_ERR_CONVERT_STRING, ""},
        {std::string(129, 'd') + ":f", RVI_ERR_CONVERT_STRING, ""},
        {std::string(128, 'd') + ":" + std::string(256, 'f'), RVI_WARN_SUCCESS,
         std::string(128, 'd') + ":" + std::string(256, 'f')},
    };
    // The rows are not const because to_server takes its source as a plain void pointer.
    for (Row& r : rows) {
        auto got = to_server(RVSQL_C_CHAR, r.text.data(), static_cast<int64_t>(r.text.size()));
        EXPECT_EQ(got.first, r.rc) << r.text;
        EXPECT_EQ(got.second, r.sent) << r.text;
    }
    std::string t = "LOGS:file.txt";
    // The text is 13 bytes long and the capacity 12, so it is refused rather than cut.
    EXPECT_EQ(to_server(RVSQL_C_CHAR, t.data(), 13, 12).first, RVI_WARN_BUFFER_NOT_ENOUGH);
}

// The id counts only when the last field is exactly ten characters and numeric, with leading
// blanks allowed. Otherwise the names are kept and the id becomes 0: 12AB567890 does not yield 12,
// and a bare 42 is too short. Text without any colon empties both names, yet the delivery still
// succeeds.
TEST_F(Bfile, ColumnIntoTheHandle)
{
    void* place = h_;
    struct Row {
        const char* text;
        const char* dir;
        const char* name;
        int64_t id;
    } rows[] = {
        {"LOGS:file.txt:0000000042", "LOGS", "file.txt", 42},
        {"LOGS:file.txt:        42", "LOGS", "file.txt", 42},
        {"LOGS:file.txt:12AB567890", "LOGS", "file.txt", 0},
        {"LOGS:file.txt:42", "LOGS", "file.txt", 0},
        {"LOGS!", "", "", 0},
    };
    for (const Row& r : rows) {
        // A stale id is planted so that the rows expecting 0 prove the delivery overwrote it. The
        // loop also shows that a filled handle may be delivered into again, although it may not be
        // constructed again.
        bf()->id = 7;
        EXPECT_EQ(deliver(r.text, &place), RVI_WARN_SUCCESS) << r.text;
        EXPECT_STREQ(bf()->dir, r.dir) << r.text;
        EXPECT_STREQ(bf()->name, r.name) << r.text;
        EXPECT_EQ(bf()->id, r.id) << r.text;
        EXPECT_EQ(bf()->svr, 0) << r.text;
    }
    void* none = nullptr;
    EXPECT_EQ(deliver("LOGS:f:0000000001", &none), RVI_ERR_DATA_BUFFER) << "no handle at the place";
    EXPECT_EQ(deliver("LOGS:f:0000000001", nullptr, 0), RVI_ERR_DATA_BUFFER) << "no place";
    void* stmt = trantest::alloc_stmt(con_);
    EXPECT_EQ(deliver("LOGS:f:0000000001", &stmt), RVI_ERR_DATA_BUFFER) << "not a BFILE handle";
    EXPECT_EQ(rvi_free_stmt(stmt), RVSQL_SUCCESS);

    // C type 0 still delivers the text without its id.
    rvi::zone_guard z(con_);
    char out[32];
    uint32_t consumed = 0;
    int64_t stored = 0, needed = 0;
    EXPECT_EQ(rvi_dtype2ctype(&kBfileCol, "LOGS:file.txt:0000000042", 24, RVSQL_C_CHAR, out, sizeof out, &z.ctx,
                              &consumed, &stored, &needed),
              RVI_WARN_SUCCESS);
    // The source is 24 bytes, 13 of names and 11 for the colon and the id. Only the first 13 reach
    // a character buffer.
    EXPECT_STREQ(out, "LOGS:file.txt");
    // A filled handle holds a stored value: it is not built again.
    ASSERT_EQ(deliver("DOCS:hundred.bin:0000000042", &place), RVI_WARN_SUCCESS);
    EXPECT_EQ(rvi_bfile_construct(h_, "LOGS", "f"), RVSQL_ERROR);
    EXPECT_EQ(rec_code(&bf()->diag), RVI_ERR_HANDLE_STATUS);
}

// The handle has no id in any row, yet the first four rows report their own argument error. The
// arguments are therefore checked before the state of the handle. Positions start at 1, so a start
// of 0 is refused.
TEST_F(Bfile, ReadRefusals)
{
    uint8_t buf[16];
    int64_t n = -5;
    ASSERT_EQ(rvi_bfile_construct(h_, "DOCS", "hundred.bin"), RVSQL_SUCCESS);
    struct Row {
        uint64_t start;
        int16_t ctype;
        void* buf;
        int64_t len;
        int32_t code;
    } rows[] = {
        {0, 12, buf, 16, RVI_ERR_DESCRIBE_INDEX},
        {1, 12, nullptr, 16, RVI_ERR_DATA_BUFFER},
        {1, 12, buf, 0, RVI_ERR_DATA_BUFFER},
        {1, 1, buf, 16, RVI_ERR_C_TYPE},
        {1, 12, buf, 16, RVI_ERR_HANDLE_STATUS}, // a constructed handle has no id
    };
    // Forgets the traffic of SetUp, so that an empty log after the loop speaks for the refused
    // reads alone.
    peer_->clear_log();
    for (const Row& r : rows) {
        EXPECT_EQ(rvi_bfile_read(h_, r.start, r.ctype, 0, r.buf, r.len, &n), RVSQL_ERROR) << r.code;
        EXPECT_EQ(rec_code(&bf()->diag), r.code);
    }
    EXPECT_TRUE(peer_->cmds().empty()) << "nothing is sent";
    EXPECT_EQ(rvi_bfile_read(nullptr, 1, 12, 0, buf, 16, &n), RVSQL_INVALID_HANDLE);
}

TEST_F(Bfile, ReadThroughThePeer)
{
    // The peer gives the stored value its id; a read must name it.
    peer_->query_elsewhere("create table f(b bfile)");
    peer_->query_elsewhere("insert into f values('DOCS:hundred.bin')");
    const std::string stored = peer_->query_elsewhere("select b from f");
    // The stored text is DOCS, a colon, the 11 characters of hundred.bin, a colon and the
    // ten-column id: 4 + 1 + 11 + 1 + 10 = 27.
    ASSERT_EQ(stored.size(), 27u) << stored;
    void* place = h_;
    ASSERT_EQ(deliver(stored, &place), RVI_WARN_SUCCESS);
    // With id 0 the reads below would be refused with a handle status error, as ReadRefusals
    // shows.
    ASSERT_NE(bf()->id, 0);
    uint8_t buf[200];
    int64_t n = -5;
    // The fourth argument caps the bytes wanted. Ten of the hundred arrive although the buffer has
    // room for 200, and the call reports that more remains. A 0 there leaves the buffer as the
    // only limit.
    EXPECT_EQ(rvi_bfile_read(h_, 1, 12, 10, buf, sizeof buf, &n), RVSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(n, 10);
    EXPECT_EQ(rec_code(&bf()->diag), RVI_WARN_STRING_TRUNCATE);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(buf[i], i);

    // The filler shows where writing stops: byte 99 is the last one of the file, and byte 100 must
    // keep 0xEE.
    memset(buf, 0xEE, sizeof buf);
    EXPECT_EQ(rvi_bfile_read(h_, 1, 12, 0, buf, sizeof buf, &n), RVSQL_SUCCESS);
    EXPECT_EQ(n, 100);
    EXPECT_EQ(buf[99], 99);
    EXPECT_EQ(buf[100], 0xEE);

    // Position 51 is index 50, which leaves 50 bytes up to the end of the file.
    EXPECT_EQ(rvi_bfile_read(h_, 51, 12, 0, buf, sizeof buf, &n), RVSQL_SUCCESS);
    EXPECT_EQ(n, 50);
    EXPECT_EQ(buf[0], 50);

    // A start beyond the end is no error: the call answers that there is no data and sets the
    // count to 0.
    EXPECT_EQ(rvi_bfile_read(h_, 200, 12, 0, buf, sizeof buf, &n), RVSQL_NO_DATA);
    EXPECT_EQ(n, 0);

    // A buffer smaller than the file: full, more remains.
    EXPECT_EQ(rvi_bfile_read(h_, 1, 12, 0, buf, 30, &n), RVSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(n, 30);
}

} // namespace

} // namespace rvi_t_bfile_hndl_test
