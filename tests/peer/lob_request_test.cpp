// The request reader on the LOB, BFILE and data-at-execution commands: each layout in each form the
// login's LOB settings give it, read field by field, and the bodies it refuses.
#include "peer_client.h"

#include "peer/peer_request.h"

#include <gtest/gtest.h>

namespace rvi_t_lob_request_test { // own names: the test programs are unity builds

namespace {

using namespace rvi::peer;
using peertest::Bytes;
using peertest::hex;
using peertest::LobCtx;
using peertest::LobRef;

// Turns the settings a frame was built with into the parser's context. Giving one LobCtx to both
// the builder and parse keeps them on the same layout; a test that wants a mismatch hands parse a
// different one.
peer_parse_ctx ctx_of(const LobCtx& c)
{
    peer_parse_ctx p;
    p.level = (uint16_t)c.level;
    p.lob_len64 = c.len64 ? 1 : 0;
    p.lob_fmt = c.fmt ? 1 : 0;
    return p;
}

// Runs the parser and returns its code for the caller to compare. Each call also expects why to
// have been set, on success as on refusal. q may hold pointers into f, so a frame whose bytes are
// read afterwards must be a named variable that outlives those reads.
int32_t parse(const Bytes& f, peer_request* q, const LobCtx& c = LobCtx())
{
    const char* why = nullptr;
    int32_t code = peer_request_parse(f.data(), (uint32_t)f.size(), q, &why, ctx_of(c));
    EXPECT_NE(why, nullptr);
    return code;
}

// Overwrites bytes of a copy of f from off on and leaves the size as it was. The index is
// unchecked, so off plus the number of bytes must stay within f.size(). Unlike grow and cut, which
// change the size, it does not call finish.
Bytes with(Bytes f, size_t off, std::initializer_list<uint8_t> b)
{
    for (uint8_t v : b)
        f[off++] = v;
    return f;
}

Bytes grow(Bytes f, size_t n)
{
    f.resize(f.size() + n, 0);
    return peertest::finish(f);
}

// n must not exceed f.size(): the subtraction is unsigned and would wrap to a huge size.
Bytes cut(Bytes f, size_t n)
{
    f.resize(f.size() - n);
    return peertest::finish(f);
}

// The sizes the Part gives: a length query without the descriptor form is 17 bytes; with it and
// 4-byte lengths on level 8, 17 + 4 + 2 + 8 + 8 = 39.
TEST(PeerLobRequest, LengthQueryBodiesByForm)
{
    LobRef l{1, 1000, 2, 42, 0, 0, 0};
    struct Row {
        LobCtx ctx;
        size_t body;
    } rows[] = {
        {LobCtx{true, false, 9}, 17},
        {LobCtx{false, true, 8}, 39},
        {LobCtx{true, true, 9}, 35},
        {LobCtx{false, true, 9}, 43},
    };
    // With 8-byte lengths on level 9 the descriptor form adds 4 + 2 + 12 bytes to the 17, which
    // gives 35; 4-byte lengths add 8 closing bytes, which gives 43.
    for (const Row& r : rows) {
        Bytes f = peertest::lob_len_req(l, r.ctx, 5);
        ASSERT_EQ(f.size() - 64, r.body);
        peer_request q;
        ASSERT_EQ(parse(f, &q, r.ctx), 0);
        EXPECT_EQ(q.cmd, 29u);
        EXPECT_EQ(q.lob.id.text, 1);
        EXPECT_EQ(q.lob.id.lob, 42);
        if (r.ctx.fmt) {
            EXPECT_EQ(q.lob.id.owner, 1000);
            EXPECT_EQ(q.lob.id.owner_sub, 2);
            EXPECT_EQ(q.lob.rowid.n, r.ctx.level >= 9 ? 12u : 8u);
        }
        // The same bytes with only the form flag flipped: a 17-byte body is read where 35 bytes
        // are due, or the reverse. Neither may pass, so the setting of the login decides how a
        // body is read.
        LobCtx other = r.ctx;
        other.fmt = !other.fmt;
        EXPECT_EQ(parse(f, &q, other), err_bad_msg) << "the body of the other form";
    }
}

TEST(PeerLobRequest, ReadWriteAndTruncateFields)
{
    LobRef l{0, 7, 3, 9, 1, 2, 3};
    for (const LobCtx& c : {LobCtx{true, true, 9}, LobCtx{false, true, 8}, LobCtx{false, false, 9}}) {
        peer_request q;
        // A read names the owner in every form, so these checks also hold for the third setting,
        // where fmt is off; the length query carries it only with fmt on.
        ASSERT_EQ(parse(peertest::lob_read_req(l, c, 100, 8192, 4, 5, 6, 1), &q, c), 0);
        EXPECT_FALSE(q.bfile);
        EXPECT_EQ(q.lob.id.owner, 7);
        EXPECT_EQ(q.lob.id.owner_sub, 3);
        EXPECT_EQ(q.lob.id.lob, 9);
        EXPECT_EQ(q.lob.id.page, 3);
        EXPECT_EQ(q.lob.cur_file, 4);
        EXPECT_EQ(q.lob.cur_page, 5);
        EXPECT_EQ(q.lob.cont, 6);
        EXPECT_EQ(q.lob.offset, 100);
        EXPECT_EQ(q.lob.piece_size, 8192);
        // q still holds the read's values here: offset 100 must have become 11, so a field the
        // parser left untouched would show.
        ASSERT_EQ(parse(peertest::lob_write_req(l, c, 3, 11, hex("0102")), &q, c), 0);
        EXPECT_EQ(q.lob.piece_flags, 3);
        EXPECT_EQ(q.lob.offset, 11);
        EXPECT_EQ(q.lob.piece.n, 2u);
        EXPECT_EQ(q.lob.rowid.n, c.level >= 9 ? 12u : 8u) << "a write always carries the ROWID";
        ASSERT_EQ(parse(peertest::lob_trunc_req(l, c, 77), &q, c), 0);
        EXPECT_EQ(q.lob.length, 77);
    }
    LobCtx c32{false, true, 9};
    peer_request q;
    ASSERT_EQ(parse(peertest::lob_read_req(l, c32, 0xFFFFFFFF, 1), &q, c32), err_bad_msg)
        << "0xFFFFFFFF reads as -1: no offset";
}

TEST(PeerLobRequest, RefusedBodies)
{
    LobCtx c32{false, true, 9};
    LobCtx c64;
    LobRef l{0, 7, 3, 9};
    Bytes rd32 = peertest::lob_read_req(l, c32, 0, 100);
    // Ends in a 4-byte piece length and the 10-byte piece, so wr.size() - 14 is the low byte of
    // that length: writing 0x0B there announces 11 bytes where 10 follow.
    Bytes wr = peertest::lob_write_req(l, c64, 1, 0, Bytes(10, 1));
    // The patched counts are little-endian: at byte 24 the 16-bit entry count goes from 2 to 3, or
    // with FF FF to -1; at byte 20 a pre-execute frame's count goes from 1 to 2.
    struct Row {
        Bytes frame;
        LobCtx ctx;
        const char* why;
    } rows[] = {
        {with(rd32, rd32.size() - 1, {0x7F}), c32, "a closing triple that is not -1, -1, -1"},
        {cut(rd32, 8), c32, "no closing triple"},
        {peertest::lob_read_req(l, c64, 0, 0), c64, "piece size 0"},
        {peertest::lob_read_req(l, c64, 0, 32769), c64, "piece size 32,769"},
        {peertest::lob_write_req(l, c64, 4, 0, hex("01")), c64, "piece flags above 3"},
        {peertest::lob_write_req(l, c64, 1, 0, Bytes(32769, 0)), c64, "a written piece above 32,768 bytes"},
        {with(wr, wr.size() - 14, {0x0B}), c64, "a piece length past the end"},
        {grow(wr, 1), c64, "a byte after the piece"},
        {peertest::lob_trunc_req(l, c64, -2), c64, "a negative length"},
        {peertest::lob_read_req(LobRef{2, 0, 0, 1}, c64, 0, 10), c64, "character flag 2"},
        {peertest::get_data_req(1, l, 0, 0, 0, 0), c64, "get data of 0 bytes"},
        {with(peertest::get_data_arr_req(1, {l, l}, 1), 24, {3}), c64, "3 entries counted, 2 sent"},
        {with(peertest::get_data_arr_req(1, {l}, 1), 24, {0xFF, 0xFF}), c64, "a negative entry count"},
        {with(peertest::bfile_read_req("D", "f", 1, 0, 10), 20, {2}), c64, "byte 20 neither LOB nor BFILE"},
        {peertest::bfile_read_req(std::string(129, 'D'), "f", 1, 0, 10), c64, "an alias above 128 bytes"},
        {peertest::bfile_read_req("D", std::string(257, 'f'), 1, 0, 10), c64, "a file name above 256 bytes"},
        {peertest::bfile_read_req("D", "f", 1, 0, 0), c64, "a BFILE read of 0 bytes"},
        {peertest::put_data_req(1, 0, hex("01"), 1), c64, "parameter 0"},
        {peertest::put_data_req(1, 1, hex("0102"), 3), c64, "more units than bytes"},
        {with(peertest::put_data_req(1, 1, hex("0102"), 2), 64, {3}), c64, "a piece length past the end"},
        {peertest::put_data_req(1, 1, Bytes(2097153, 0x61), 0), c64, "a PUT_DATA piece of 2 MiB and a byte"},
        {peertest::put_data2_req(1, 1, peertest::blob_head(), Bytes(10485761, 0x61), 0), c64,
         "a PUT_DATA2 piece of 10 MiB and a byte"},
        {cut(peertest::put_data2_req(1, 1, peertest::blob_head(), hex(""), 0), 9), c64,
         "a descriptor cut short"},
        {grow(peertest::simple_req(57, 1), 1), c64, "CLEAR_BLOB with a body"},
        {with(peertest::pre_exec_req(1, {peertest::Param{}}), 20, {2}), c64,
         "2 descriptions counted, 1 sent"},
    };
    // r.why labels a failing row and is not compared with the parser's own reason, so a new row
    // should be wrong in one point only to test what it says.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        peer_request q;
        EXPECT_EQ(parse(r.frame, &q, r.ctx), err_bad_msg);
    }
}

TEST(PeerLobRequest, DataAtExecutionAndBfileFields)
{
    peer_request q;
    // The first byte, the kind, settles the descriptor's size: 1 + 8 + 4 + 2 + 2 + 4 = 21 bytes,
    // and kind 4 adds an 8-byte length, here 3, for 29. The frame is a temporary that is gone
    // after this statement, so only sizes and numbers of q are read below.
    ASSERT_EQ(parse(peertest::put_data2_req(
                        4, 2, hex("04 0100000000000000 FFFFFFFF 0000 0000 00000000 0300000000000000"),
                        hex("AABB"), 2),
                    &q),
              0);
    EXPECT_EQ(q.put.param_no, 2);
    EXPECT_EQ(q.put.desc.n, 29u) << "kind 4: 29 bytes";
    EXPECT_EQ(q.put.piece.n, 2u);
    ASSERT_EQ(parse(peertest::put_data2_req(4, 2, peertest::blob_head(), hex("AABB"), 2), &q), 0);
    EXPECT_EQ(q.put.desc.n, 21u);
    // The largest pieces: 2 MiB with PUT_DATA, 10 MiB with PUT_DATA2 (a byte more is refused above).
    Bytes two_mib = peertest::put_data_req(4, 1, Bytes(2097152, 0x61), 2097152);
    ASSERT_EQ(parse(two_mib, &q), 0);
    EXPECT_EQ(q.put.piece.n, 2097152u);
    Bytes ten_mib = peertest::put_data2_req(4, 1, peertest::blob_head(), Bytes(10485760, 0x61), 10485760);
    ASSERT_EQ(parse(ten_mib, &q), 0);
    EXPECT_EQ(q.put.piece.n, 10485760u);
    Bytes bf = peertest::bfile_read_req("DIR", "file.txt", 77, 9, 31616); // q points into it
    ASSERT_EQ(parse(bf, &q), 0);
    EXPECT_TRUE(q.bfile);
    EXPECT_EQ(std::string((const char*)q.bfile_read.dir.p, q.bfile_read.dir.n), "DIR");
    EXPECT_EQ(std::string((const char*)q.bfile_read.file.p, q.bfile_read.file.n), "file.txt");
    EXPECT_EQ(q.bfile_read.id, 77);
    EXPECT_EQ(q.bfile_read.offset, 9);
    ASSERT_EQ(parse(peertest::get_data_arr_req(4, {LobRef{1, 5, 6, 7, 8, 9, 10}}, 3), &q), 0);
    ASSERT_EQ(q.lob_arr.entries.size(), 1u);
    EXPECT_EQ(q.lob_arr.kib, 3);
    EXPECT_EQ(q.lob_arr.entries[0].owner, 5);
    EXPECT_EQ(q.lob_arr.entries[0].page, 10);
    ASSERT_EQ(
        parse(peertest::pre_exec_req(4, {peertest::Param{0, 12, 0, 0}, peertest::Param{2, 19, 5, 0}}), &q),
        0);
    ASSERT_EQ(q.pre_exec.size(), 2u);
    EXPECT_EQ(q.pre_exec[1].type, 19);

    // Cells of an execute request: a locator in row with its data, a stream's 21 bytes, -6.
    Bytes inrow = hex("01 0900000000000000 02000000");
    // 13 bytes are spelled out (1 + 8 + 4) and zeros fill up to 47. The two data bytes must be
    // appended after that, which makes a 49-byte cell whose length field says 2.
    inrow.resize(47, 0);
    inrow.push_back(0xEE);
    inrow.push_back(0xFF);
    Bytes f = peertest::execute_req(
        4, {peertest::Param{0, 12, 0, 0}, peertest::Param{0, 12, 0, 0}, peertest::Param{0, 19, 0, 0}},
        {{peertest::clocator(inrow), peertest::cstream(peertest::blob_head()), peertest::Cell{-6, {}}}});
    ASSERT_EQ(parse(f, &q), 0);
    // rd reads the row bytes inside f, so f has to stay alive and unchanged while rows are taken
    // from it.
    wire_reader rd = rd_open(q.execute.row_data.p, q.execute.row_data.n);
    std::vector<peer_cell> cells;
    ASSERT_TRUE(peer_exec_next_row(rd, q.execute, cells));
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(cells[0].kind, peer_cell::locator);
    EXPECT_EQ(cells[0].desc.n, 47u);
    EXPECT_EQ(cells[0].v.n, 2u) << "the in-row data";
    EXPECT_EQ(cells[1].kind, peer_cell::streamed);
    EXPECT_EQ(cells[1].desc.n, 21u);
    EXPECT_EQ(cells[2].kind, peer_cell::empty_lob);
    // With a 43-byte descriptor the 49-byte cell would leave 6 bytes of data against the 2 its
    // length announces. This parse reuses q, so it comes after the rows have been read.
    LobCtx l8{true, true, 8};
    EXPECT_EQ(parse(f, &q, l8), err_bad_msg) << "at level 8 a locator's descriptor is 43 bytes";
}

} // namespace

} // namespace rvi_t_lob_request_test
