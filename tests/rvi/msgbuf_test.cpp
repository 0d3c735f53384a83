// The message buffer: request headers byte by byte, chunking of the writers, the gather rule
// in front of the frame layer (checked on the wire of a socket pair), resets and the
// connection's pool.  Expected bytes are worked out by hand from the header layout.

#include "comm/comm_msg.h"
#include "comm/comm_port.h"
#include "support/deadline_thread.h"
#include "util/crc.h"
#include "util/poll_wait.h"
#include "mem/mem2_pool.h"
#include "rvi.h"
#include "rvi/msgbuf.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_module.h"
#include "stmt/stmt.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace rvi_t_msgbuf_test { // own names: the test programs are unity builds

namespace {

using Bytes = std::vector<uint8_t>;

Bytes head_of(const msgbuf* b)
{
    return Bytes(b->first_data, b->first_data + MSG_HEAD_SIZE);
}

// 64 header bytes: the given ones at their offsets, zeros elsewhere.
Bytes header(std::initializer_list<std::pair<int, Bytes>> fields)
{
    Bytes h(MSG_HEAD_SIZE, 0);
    for (const auto& [off, bytes] : fields)
        for (size_t i = 0; i < bytes.size(); ++i)
            h[off + i] = bytes[i];
    return h;
}

struct BufDeleter {
    void operator()(msgbuf* b) const
    {
        msgbuf_free_tail(b);
        delete b;
    }
};
using Buf = std::unique_ptr<msgbuf, BufDeleter>;

Buf make_buf()
{
    Buf b(new msgbuf);
    msgbuf_init(b.get(), MSGBUF_KIND_HEAP);
    return b;
}

Bytes gathered(msgbuf* b)
{
    msgbuf_frame f;
    EXPECT_EQ(msgbuf_gather(b, 0, &f), 0);
    Bytes out(f.data, f.data + f.len);
    msgbuf_frame_free(&f);
    return out;
}

// A port over one end of a socket pair; the other end is read raw.
class Wire {
  public:
    Wire()
    {
        int sv[2];
        ok_ = socketpair(AF_UNIX, SOCK_STREAM, 0, sv) == 0;
        memset(&port_, 0, sizeof port_);
        comm_port_init(&port_);
        zv_vio_setsocket(&port_.vio, sv[0]);
        port_.vio.is_local = 0;
        raw_ = sv[1];
    }
    ~Wire()
    {
        comm_server_disconnect_port(&port_);
        comm_port_deinit(nullptr, &port_);
        close(raw_);
    }
    bool ok() const { return ok_; }
    comm_port* port() { return &port_; }
    // Reads exactly n bytes, each wait bounded by 5 s.
    Bytes read(size_t n)
    {
        Bytes out(n);
        size_t got = 0;
        while (got < n) {
            pollfd p{raw_, POLLIN, 0};
            if (poll(&p, 1, 5000) != 1)
                break;
            ssize_t r = ::read(raw_, out.data() + got, n - got);
            if (r <= 0)
                break;
            got += static_cast<size_t>(r);
        }
        out.resize(got);
        return out;
    }
    // Waits up to 5 s for the first byte on the wire.
    bool ready()
    {
        pollfd p{raw_, POLLIN, 0};
        return poll(&p, 1, 5000) == 1;
    }
    // Nothing more on the wire within 50 ms.
    bool quiet()
    {
        pollfd p{raw_, POLLIN, 0};
        return poll(&p, 1, 50) == 0;
    }

  private:
    comm_port port_;
    int raw_ = -1;
    bool ok_ = false;
};

TEST(MsgHead, CommitWithoutStatement)
{
    Buf b = make_buf();
    msgbuf_reset(b.get());
    msgbuf_set_stmt(b.get(), nullptr);
    msgbuf_set_ncmd(b.get(), 8);
    ASSERT_EQ(msgbuf_set_nlen(b.get()), 0);
    b->target = 0;
    msgbuf_stamp_stmt_id(b.get());
    EXPECT_EQ(head_of(b.get()), header({{0, {0xFF, 0xFF, 0xFF, 0xFF}}, {4, {0x08, 0x00}}}));

    // Once framed: check byte = XOR of bytes 0..18 = FF ^ FF ^ FF ^ FF ^ 08 = 08.
    Wire w;
    ASSERT_TRUE(w.ok());
    ASSERT_EQ(msgbuf_send(nullptr, w.port(), b.get()), 0);
    EXPECT_EQ(w.read(64), header({{0, {0xFF, 0xFF, 0xFF, 0xFF}}, {4, {0x08, 0x00}}, {19, {0x08}}}));
    EXPECT_TRUE(w.quiet());
}

TEST(MsgHead, StatementAllocationAndFetch)
{
    Buf b = make_buf();
    msgbuf_reset(b.get());
    msgbuf_set_ncmd(b.get(), 3);
    msgbuf_set_head_4bytes(b.get(), MSG_ALLOC_STMT_ONE, 1);
    ASSERT_EQ(msgbuf_set_nlen(b.get()), 0);
    EXPECT_EQ(head_of(b.get()), header({{4, {0x03, 0x00}}, {20, {0x01, 0x00, 0x00, 0x00}}}));

    rvi_stmt st{};
    st.svr_id[0] = 5;
    st.svr_id[1] = 9;
    msgbuf_reset(b.get());
    msgbuf_set_stmt(b.get(), &st);
    msgbuf_set_ncmd(b.get(), 7);
    msgbuf_set_head_8bytes(b.get(), MSG_FETCH_START, 0);
    msgbuf_set_head_8bytes(b.get(), MSG_FETCH_ROWS, 100);
    msgbuf_set_head_4bytes(b.get(), MSG_FETCH_ROWS_MSG, 32);
    ASSERT_EQ(msgbuf_set_nlen(b.get()), 0);
    b->target = 0;
    msgbuf_stamp_stmt_id(b.get());
    EXPECT_EQ(
        head_of(b.get()),
        header({{0, {0x05, 0, 0, 0}}, {4, {0x07, 0x00}}, {28, {0x64}}, {38, {0x20, 0x00, 0x00, 0x00}}}));
    // Re-sent to the standby, the message carries the statement's id there.
    msgbuf_switch_comm_svr(b.get());
    EXPECT_EQ(b->target, 1);
    EXPECT_EQ(b->first_data[0], 0x09);
}

TEST(MsgHead, ExecuteCountsAndBodyLength)
{
    Buf b = make_buf();
    msgbuf_reset(b.get());
    msgbuf_set_ncmd(b.get(), 6);
    msgbuf_set_nparamnum(b.get(), 0x0102);
    msgbuf_set_nrownum(b.get(), 0x0A0B0C0D0E0F1011LL);
    msgbuf_write_1byte(b.get(), 0xAA);
    msgbuf_write_2bytes(b.get(), 0xBBCC);
    msgbuf_write_4bytes(b.get(), 0x11223344);
    msgbuf_write_8bytes(b.get(), 0x5566778899AABBCCULL);
    msgbuf_write_lob_len(b.get(), 0x100000002ULL, 0);
    msgbuf_write_lob_len(b.get(), 0x100000002ULL, 1);
    msgbuf_set_head_4bytes(b.get(), 62, 0xFFFFFFFF); // would pass byte 63: not written
    ASSERT_EQ(msgbuf_set_nlen(b.get()), 0);
    EXPECT_EQ(head_of(b.get()), header({{4, {0x06, 0x00}},
                                        {6, {27, 0, 0, 0}},
                                        {21, {0x02, 0x01}},
                                        {24, {0x11, 0x10, 0x0F, 0x0E, 0x0D, 0x0C, 0x0B, 0x0A}}}));
    const Bytes body = {0xAA, 0xCC, 0xBB, 0x44, 0x33, 0x22, 0x11, 0xCC, 0xBB, 0xAA, 0x99, 0x88, 0x77, 0x66,
                        0x55, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};
    Bytes all = gathered(b.get());
    EXPECT_EQ(Bytes(all.begin() + 64, all.end()), body);
}

// A fixed-width value never straddles two chunks: with 1 to 3 bytes free it starts the next
// chunk, and the gathered message holds it right after the previous field.
TEST(MsgChunks, FixedWidthValueMovesWhole)
{
    for (uint32_t free_bytes = 1; free_bytes <= 4; ++free_bytes) {
        SCOPED_TRACE(free_bytes);
        Buf b = make_buf();
        Bytes filler(MSGBUF_FIRST_CAP - MSG_HEAD_SIZE - free_bytes, 0x5A);
        msgbuf_write(b.get(), filler.data(), static_cast<uint32_t>(filler.size()));
        ASSERT_EQ(b->first.used, MSGBUF_FIRST_CAP - free_bytes);
        msgbuf_write_4bytes(b.get(), 0xA1B2C3D4);
        const bool moved = free_bytes < 4;
        EXPECT_EQ(b->first.used, MSGBUF_FIRST_CAP - (moved ? free_bytes : 0));
        EXPECT_EQ(b->first.next != nullptr && b->first.next->used == 4, moved);
        EXPECT_EQ(b->total, MSGBUF_FIRST_CAP - free_bytes + 4);
        Bytes all = gathered(b.get());
        ASSERT_EQ(all.size(), b->total);
        EXPECT_EQ(Bytes(all.end() - 5, all.end()), (Bytes{0x5A, 0xD4, 0xC3, 0xB2, 0xA1}));
    }
}

TEST(MsgChunks, BytesFlowAcrossChunks)
{
    Buf b = make_buf();
    Bytes data(200000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 31 + (i >> 9));
    msgbuf_write(b.get(), data.data(), 1000);
    msgbuf_write(b.get(), data.data() + 1000, 0); // length 0 changes nothing
    msgbuf_write(b.get(), data.data() + 1000, static_cast<uint32_t>(data.size() - 1000));
    EXPECT_EQ(b->total, 64u + 200000u);
    // 32,704 body bytes in the first chunk, then 65,536-byte chunks: 3 extra chunks.
    EXPECT_EQ(b->cap, 32768u + 3u * 65536u);
    EXPECT_EQ(b->first.used, 32768u);
    EXPECT_EQ(b->first.next->used, 65536u);
    Bytes all = gathered(b.get());
    EXPECT_EQ(Bytes(all.begin() + 64, all.end()), data);
}

TEST(MsgChunks, WriteOfLengthZeroChangesNothing)
{
    Buf b = make_buf();
    Bytes filler(MSGBUF_FIRST_CAP - MSG_HEAD_SIZE - 10, 1);
    msgbuf_write(b.get(), filler.data(), static_cast<uint32_t>(filler.size()));
    msgbuf_chunk* cur = b->cur;
    uint32_t total = b->total, cap = b->cap;
    msgbuf_write(b.get(), nullptr, 0);
    EXPECT_EQ(b->cur, cur);
    EXPECT_EQ(b->total, total);
    EXPECT_EQ(b->cap, cap);
}

// A message of exactly 32,768 bytes fills the first chunk, leaves an empty second one, and
// goes out from a copy of total + 4 bytes; a smaller one goes from the first chunk itself.
TEST(MsgGather, ExactlyFullFirstChunkIsCopied)
{
    Buf b = make_buf();
    Bytes body(MSGBUF_FIRST_CAP - MSG_HEAD_SIZE, 0x33);
    msgbuf_set_ncmd(b.get(), 5);
    msgbuf_write(b.get(), body.data(), static_cast<uint32_t>(body.size()));
    ASSERT_EQ(msgbuf_set_nlen(b.get()), 0);
    ASSERT_NE(b->first.next, nullptr);
    EXPECT_EQ(b->first.next->used, 0u);
    msgbuf_frame f;
    ASSERT_EQ(msgbuf_gather(b.get(), 0, &f), 0);
    EXPECT_NE(f.heap, nullptr);
    EXPECT_EQ(f.len, 32768u);
    EXPECT_EQ(f.room, 32772u);
    msgbuf_frame_free(&f);
    // The local IPC transport appends no trailer: sent in place.
    ASSERT_EQ(msgbuf_gather(b.get(), 1, &f), 0);
    EXPECT_EQ(f.heap, nullptr);
    EXPECT_EQ(f.data, b->first_data);

    // On the wire: header with body length 32,704 (C0 7F 00 00) and the body.
    Wire w;
    ASSERT_TRUE(w.ok());
    ASSERT_EQ(msgbuf_send(nullptr, w.port(), b.get()), 0);
    Bytes got = w.read(32768);
    ASSERT_EQ(got.size(), 32768u);
    EXPECT_EQ(Bytes(got.begin() + 4, got.begin() + 10), (Bytes{0x05, 0x00, 0xC0, 0x7F, 0x00, 0x00}));
    EXPECT_EQ(Bytes(got.begin() + 64, got.end()), body);
    EXPECT_TRUE(w.quiet());

    msgbuf_reset(b.get());
    msgbuf_write(b.get(), body.data(), 100);
    ASSERT_EQ(msgbuf_gather(b.get(), 0, &f), 0);
    EXPECT_EQ(f.heap, nullptr) << "a message with room for the trailer goes in place";
    EXPECT_EQ(f.data, b->first_data);
    EXPECT_EQ(f.len, 164u);
    // Four free bytes are enough; three are not.
    msgbuf_reset(b.get());
    msgbuf_write(b.get(), body.data(), static_cast<uint32_t>(body.size() - 4));
    ASSERT_EQ(msgbuf_gather(b.get(), 0, &f), 0);
    EXPECT_EQ(f.heap, nullptr);
    msgbuf_write_1byte(b.get(), 1);
    ASSERT_EQ(msgbuf_gather(b.get(), 0, &f), 0);
    EXPECT_NE(f.heap, nullptr);
    msgbuf_frame_free(&f);
}

// Bytes lent to end a message go on the wire after the header and the bytes written, the same as
// written bytes would; a second lend puts the first one in its place; a message that would pass
// the kept frame's size takes the bytes into its chunks instead.  The frame block a chained
// message is gathered into is kept for the next one (one allocation for both; ASan sees no
// leak or double free), a larger one is the frame's own.
TEST(MsgGather, LentBytesAndTheKeptFrameBlock)
{
    Buf b = make_buf();
    Bytes block(100000);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<uint8_t>(i * 7);
    msgbuf_set_ncmd(b.get(), 55);
    msgbuf_write_4bytes(b.get(), 0x01020304);
    msgbuf_write_lent(b.get(), block.data(), static_cast<uint32_t>(block.size()));
    ASSERT_EQ(msgbuf_set_nlen(b.get()), 0);
    EXPECT_EQ(b->total, 64u + 4 + 100000);
    EXPECT_EQ(b->first.next, nullptr) << "the lent bytes take no chunk";
    Bytes want = header({{4, {55, 0}}, {6, {0xA4, 0x86, 0x01, 0x00}}}); // body 100,004
    want.insert(want.end(), {0x04, 0x03, 0x02, 0x01});
    want.insert(want.end(), block.begin(), block.end());
    msgbuf_frame f;
    ASSERT_EQ(msgbuf_gather(b.get(), 0, &f), 0);
    EXPECT_EQ(Bytes(f.data, f.data + f.len), want);
    EXPECT_GE(f.room, f.len + 4);
    uint8_t* kept = f.heap;
    EXPECT_EQ(kept, b->frame_keep);
    msgbuf_frame_free(&f);

    Wire w;
    ASSERT_TRUE(w.ok());
    ASSERT_EQ(msgbuf_send(nullptr, w.port(), b.get()), 0);
    const Bytes got = w.read(want.size());
    ASSERT_EQ(got.size(), want.size());
    // Bytes 18 and 19 are the frame layer's; the rest as gathered.
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 18), Bytes(want.begin(), want.begin() + 18));
    EXPECT_EQ(Bytes(got.begin() + 20, got.end()), Bytes(want.begin() + 20, want.end()));

    // The next message: two lends, the first taken into the chunks in its place.
    msgbuf_reset(b.get());
    EXPECT_EQ(b->lent, nullptr);
    const Bytes small = {9, 8, 7};
    msgbuf_write_lent(b.get(), small.data(), 3);
    msgbuf_write_lent(b.get(), block.data(), 50000);
    ASSERT_EQ(msgbuf_set_nlen(b.get()), 0);
    Bytes want2 = header({{6, {0x53, 0xC3, 0x00, 0x00}}}); // body 50,003
    want2.insert(want2.end(), small.begin(), small.end());
    want2.insert(want2.end(), block.begin(), block.begin() + 50000);
    ASSERT_EQ(msgbuf_gather(b.get(), 0, &f), 0);
    EXPECT_EQ(Bytes(f.data, f.data + f.len), want2);
    EXPECT_EQ(f.heap, kept) << "the kept block serves the next message";
    msgbuf_frame_free(&f);

    // Past the kept size: written into the chunks, gathered into a block of the frame's own.
    msgbuf_reset(b.get());
    Bytes big(MSGBUF_FRAME_KEEP, 0x5A);
    msgbuf_write_lent(b.get(), big.data(), MSGBUF_FRAME_KEEP);
    ASSERT_EQ(msgbuf_set_nlen(b.get()), 0);
    EXPECT_EQ(b->lent, nullptr);
    EXPECT_NE(b->first.next, nullptr);
    ASSERT_EQ(msgbuf_gather(b.get(), 0, &f), 0);
    EXPECT_EQ(f.len, 64u + MSGBUF_FRAME_KEEP);
    EXPECT_NE(f.heap, kept);
    EXPECT_EQ(b->frame_keep, kept) << "a block above the kept size is not kept";
    EXPECT_TRUE(std::equal(big.begin(), big.end(), f.data + 64));
    msgbuf_frame_free(&f);
}

// Bytes written into the tail area end the message after the bytes the builder wrote once the
// area was open, and stay where they were written: the gather copies only what comes before
// them, again for a second send.  A builder that writes other than the bytes it announced
// fails the message; an area that would pass the kept frame's size is refused unopened.
TEST(MsgGather, TailBytesWrittenInPlace)
{
    Buf b = make_buf();
    msgbuf_set_ncmd(b.get(), 55);
    msgbuf_write_2bytes(b.get(), 0x0A0B);
    uint8_t* room = msgbuf_open_tail(b.get(), 4, 1000);
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(room, b->frame_keep + 64 + 2 + 4);
    for (int i = 0; i < 300; ++i)
        room[i] = static_cast<uint8_t>(i * 3);
    msgbuf_write_4bytes(b.get(), 300);
    msgbuf_close_tail(b.get(), 300);
    ASSERT_EQ(msgbuf_set_nlen(b.get()), 0);
    Bytes want = header({{4, {55, 0}}, {6, {0x32, 0x01, 0x00, 0x00}}}); // body 306
    want.insert(want.end(), {0x0B, 0x0A, 0x2C, 0x01, 0x00, 0x00});
    for (int i = 0; i < 300; ++i)
        want.push_back(static_cast<uint8_t>(i * 3));
    for (int round = 0; round < 2; ++round) {
        msgbuf_frame f;
        ASSERT_EQ(msgbuf_gather(b.get(), 0, &f), 0);
        EXPECT_EQ(Bytes(f.data, f.data + f.len), want);
        EXPECT_EQ(f.data, b->frame_keep);
        EXPECT_EQ(f.data + 70, room) << "the tail is not moved";
        EXPECT_GE(f.room, f.len + 4);
        msgbuf_frame_free(&f);
    }

    // An empty tail: the message ends with the bytes written.
    msgbuf_reset(b.get());
    ASSERT_NE(msgbuf_open_tail(b.get(), 0, 1000), nullptr);
    msgbuf_close_tail(b.get(), 0);
    ASSERT_EQ(msgbuf_set_nlen(b.get()), 0);
    EXPECT_EQ(b->total, 64u);

    // Ahead bytes other than announced, or more tail bytes than the room: the message fails.
    msgbuf_reset(b.get());
    ASSERT_NE(msgbuf_open_tail(b.get(), 8, 1000), nullptr);
    msgbuf_write_4bytes(b.get(), 1);
    msgbuf_close_tail(b.get(), 10);
    EXPECT_EQ(msgbuf_set_nlen(b.get()), RVI_ERR_INTERNAL);
    msgbuf_reset(b.get());
    ASSERT_NE(msgbuf_open_tail(b.get(), 0, 1000), nullptr);
    msgbuf_close_tail(b.get(), 1001);
    EXPECT_EQ(msgbuf_set_nlen(b.get()), RVI_ERR_INTERNAL);

    // Too large for the kept block: refused, nothing changed.
    msgbuf_reset(b.get());
    uint8_t* kept = b->frame_keep;
    EXPECT_EQ(msgbuf_open_tail(b.get(), 0, MSGBUF_FRAME_KEEP), nullptr);
    EXPECT_EQ(msgbuf_set_nlen(b.get()), 0);
    EXPECT_EQ(b->frame_keep, kept);
}

// The message shapes that go on the wire from where their pieces lie (command 55 with the
// body below): the bytes written and lent, and the body length and check byte of the header
// worked out by hand (XOR of header bytes 0..18: 0x37 and the four length bytes).
struct Shape {
    const char* name;
    uint32_t before;   // bytes written before the lent ones (pattern i * 3)
    uint32_t lent;     // bytes lent (pattern i * 7 + 1); 0 none
    uint32_t after;    // bytes written after them (0xFF)
    bool tail;         // the lent bytes are written into the tail area instead
    uint8_t len[4];    // body length, little-endian
    uint8_t check;     // the check byte
};

const Shape kShapes[] = {
    {"lent bytes end the message", 4, 1000, 0, false, {0xEC, 0x03, 0x00, 0x00}, 0xD8},
    {"bytes written after the lent ones (a LOB piece)", 4, 15360, 8, false, {0x0C, 0x3C, 0x00, 0x00}, 0x07},
    {"a chain of chunks, lent bytes, more written", 40000, 20000, 8, false, {0x68, 0xEA, 0x00, 0x00}, 0xB5},
    {"a chain and no lent bytes", 100000, 0, 0, false, {0xA0, 0x86, 0x01, 0x00}, 0x10},
    {"a long chain (24 pieces), lent bytes, more written", 1400000, 20000, 8, false, {0xE8, 0xAA, 0x15, 0x00}, 0x60},
    {"bytes of the tail area", 2, 300, 4, true, {0x32, 0x01, 0x00, 0x00}, 0x04},
};

// Builds the shape into b (lent bytes from `lent`) and returns the body it must carry.
Bytes build_shape(msgbuf* b, const Shape& sh, const Bytes& lent)
{
    Bytes body;
    msgbuf_set_ncmd(b, 55);
    Bytes before(sh.before);
    for (uint32_t i = 0; i < sh.before; ++i)
        before[i] = static_cast<uint8_t>(i * 3);
    msgbuf_write(b, before.data(), sh.before);
    body.insert(body.end(), before.begin(), before.end());
    const Bytes after(sh.after, 0xFF);
    if (sh.tail) {
        uint8_t* room = msgbuf_open_tail(b, sh.after, sh.lent);
        EXPECT_NE(room, nullptr);
        if (room == nullptr)
            return body;
        memcpy(room, lent.data(), sh.lent);
        msgbuf_write(b, after.data(), sh.after);
        msgbuf_close_tail(b, sh.lent);
        body.insert(body.end(), after.begin(), after.end());
        body.insert(body.end(), lent.begin(), lent.begin() + sh.lent);
    } else {
        msgbuf_write_lent(b, lent.data(), sh.lent);
        msgbuf_write(b, after.data(), sh.after);
        body.insert(body.end(), lent.begin(), lent.begin() + sh.lent);
        body.insert(body.end(), after.begin(), after.end());
    }
    EXPECT_EQ(msgbuf_set_nlen(b), 0);
    return body;
}

Bytes lent_pattern(size_t n)
{
    Bytes v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(i * 7 + 1);
    return v;
}

// Sends b on w with a reader of n bytes beside it (a frame may pass the socket's buffers) and
// the send bounded by a call's deadline: the send's result and the bytes read.
std::pair<int32_t, Bytes> send_read(Wire& w, msgbuf* b, size_t n)
{
    Bytes got;
    rvi_test::DeadlineThread reader([&] { got = w.read(n); });
    comm_port_set_deadline(w.port(), zv_deadline_in(20000));
    const int32_t rc = msgbuf_send(nullptr, w.port(), b);
    comm_port_set_deadline(w.port(), 0);
    reader.join(std::chrono::seconds(30));
    return {rc, got};
}

// Every shape goes on a plain socket exactly as the gather would have made it, the check byte
// set and the compressed flag 0, and nothing is gathered (no frame block taken) but for the tail
// area, which lies in that block; the gather of the same message still gives those bytes.  With
// the trailer from the second frame on, the first goes so and the second is gathered with its
// CRC trailer (body length 4 more); the header the builder wrote is left as it was for it.
TEST(MsgSend, PiecesGoFromWhereTheyLieAsTheGatherWouldHaveMadeThem)
{
    const Bytes lent = lent_pattern(20000);
    for (const Shape& sh : kShapes) {
        SCOPED_TRACE(sh.name);
        Buf b = make_buf();
        const Bytes body = build_shape(b.get(), sh, lent);
        Bytes want = header({{4, {55, 0}}, {6, {sh.len[0], sh.len[1], sh.len[2], sh.len[3]}}, {19, {sh.check}}});
        want.insert(want.end(), body.begin(), body.end());
        ASSERT_EQ(b->total, want.size());

        Wire w;
        ASSERT_TRUE(w.ok());
        w.port()->crc_mode = COMM_CRC_MODE_NEXT_BYTE;
        auto [rc, got] = send_read(w, b.get(), want.size());
        ASSERT_EQ(rc, 0);
        EXPECT_TRUE(got == want);
        EXPECT_TRUE(w.quiet());
        if (!sh.tail)
            EXPECT_EQ(b->frame_keep, nullptr) << "sent without a gather";
        EXPECT_EQ(b->first_data[19], 0) << "the builder's header as it was";
        EXPECT_EQ(w.port()->crc_mode, COMM_CRC_MODE_TRAILER);

        Bytes gathered_bytes = gathered(b.get());
        gathered_bytes[19] = sh.check;
        EXPECT_TRUE(gathered_bytes == want);

        // The second frame: gathered, with the trailer.
        Bytes with_crc = want;
        with_crc[19] = 0;
        const uint32_t body_len = static_cast<uint32_t>(body.size()) + 4;
        for (int i = 0; i < 4; ++i)
            with_crc[6 + i] = static_cast<uint8_t>(body_len >> (8 * i));
        const uint32_t crc = utl_calc_crc32_general(with_crc.data(), static_cast<uint32_t>(with_crc.size()));
        for (int i = 0; i < 4; ++i)
            with_crc.push_back(static_cast<uint8_t>(crc >> (8 * i)));
        auto [rc2, got2] = send_read(w, b.get(), with_crc.size());
        ASSERT_EQ(rc2, 0);
        EXPECT_TRUE(got2 == with_crc);
        EXPECT_TRUE(w.quiet());
    }
}

void on_signal(int) {}

// A frame of 300,000 lent bytes between written ones, on a socket whose buffer takes a few KiB
// at a time, to a reader that takes 3,000 bytes a millisecond: each write takes what fits and
// the rest goes by the next, on a socket that does not wait (tried again) and on one that does,
// there also with a signal interrupting the writes every millisecond (a handler without
// SA_RESTART).  The reader gets every byte in order, and the port counts one frame.
TEST(MsgSend, PiecesCutByPartialWritesArriveWhole)
{
    struct Row {
        const char* name;
        bool nonblocking;
        bool signals;
    } rows[] = {
        {"a socket that does not wait", true, false},
        {"a socket that waits", false, false},
        {"a socket that waits, a signal every millisecond", false, true},
    };
    const Bytes lent = lent_pattern(300000);
    const Shape sh{"", 40000, 300000, 8, false, {}, 0};
    struct sigaction quiet_handler{}, was{};
    quiet_handler.sa_handler = on_signal;
    sigemptyset(&quiet_handler.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR2, &quiet_handler, &was), 0);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Buf b = make_buf();
        const Bytes body = build_shape(b.get(), sh, lent);
        Wire w;
        ASSERT_TRUE(w.ok());
        const int fd = static_cast<int>(w.port()->vio.sd);
        int small = 4096;
        ASSERT_EQ(setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
        if (r.nonblocking)
            ASSERT_EQ(fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK), 0);
        Bytes got;
        rvi_test::DeadlineThread reader([&] {
            for (size_t n = 0; n < 64 + body.size(); n += 3000) {
                Bytes part = w.read(std::min<size_t>(3000, 64 + body.size() - n));
                got.insert(got.end(), part.begin(), part.end());
                if (part.empty())
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        std::atomic<bool> sending{true};
        const pthread_t sender = pthread_self();
        rvi_test::DeadlineThread interrupter([&] {
            while (r.signals && sending.load()) {
                pthread_kill(sender, SIGUSR2);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        EXPECT_EQ(msgbuf_send(nullptr, w.port(), b.get()), 0) << w.port()->err_code;
        sending = false;
        interrupter.join(std::chrono::seconds(20));
        reader.join(std::chrono::seconds(60));
        ASSERT_EQ(got.size(), 64 + body.size());
        EXPECT_EQ(Bytes(got.begin() + 4, got.begin() + 6), (Bytes{55, 0}));
        EXPECT_TRUE(std::equal(body.begin(), body.end(), got.begin() + 64)) << "every byte in its place";
        EXPECT_EQ(w.port()->stat.sent_frames, 1u);
        EXPECT_EQ(w.port()->send_partial, got.size());
    }
    sigaction(SIGUSR2, &was, nullptr);
}

// A frame sent in pieces to a reader that never reads ends with the call: when its deadline
// passes (ETIMEDOUT), or when a kill shuts the socket down under the blocked write (the write
// fails, no SIGPIPE is raised); part of it went, and the port says how much.
TEST(MsgSend, TheCallsDeadlineOrAKillEndsPiecesNoOneReads)
{
    const Bytes lent = lent_pattern(4000000);
    const Shape sh{"", 4, 4000000, 8, false, {}, 0};
    for (const bool kill : {false, true}) {
        SCOPED_TRACE(kill ? "kill" : "deadline");
        Buf b = make_buf();
        build_shape(b.get(), sh, lent);
        Wire w;
        ASSERT_TRUE(w.ok());
        const auto t0 = std::chrono::steady_clock::now();
        comm_port_set_deadline(w.port(), zv_deadline_in(kill ? 30000 : 300));
        std::atomic<bool> broke{false};
        rvi_test::DeadlineThread killer([&] {
            if (kill && w.ready())
                broke = comm_server_break_port(w.port()) == 1;
        });
        EXPECT_EQ(msgbuf_send(nullptr, w.port(), b.get()), COMM_MSG_ERR_TRANS);
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
        killer.join(std::chrono::seconds(20));
        comm_port_set_deadline(w.port(), 0);
        if (kill) {
            EXPECT_TRUE(broke.load());
            EXPECT_EQ(w.port()->err_code, EPIPE);
        } else {
            EXPECT_EQ(w.port()->err_code, ETIMEDOUT);
            EXPECT_GE(took, 250);
        }
        EXPECT_LT(took, 15000);
        EXPECT_GT(w.port()->send_partial, 0u);
        EXPECT_LT(w.port()->send_partial, b->total);
    }
}

int g_allocs = 0;
int g_fail_after = -1; // allocations that succeed before the failures start; -1 never fail
void* counting_alloc(size_t n)
{
    if (g_fail_after >= 0 && g_allocs >= g_fail_after)
        return nullptr;
    ++g_allocs;
    return malloc(n);
}

class MsgSeam : public ::testing::Test {
  protected:
    void SetUp() override
    {
        g_allocs = 0;
        g_fail_after = -1;
        rvi::msgbuf_detail::set_alloc(counting_alloc);
    }
    void TearDown() override { rvi::msgbuf_detail::set_alloc(nullptr); }
};

TEST_F(MsgSeam, ResetKeepsChunksForTheNextLargeMessage)
{
    Buf b = make_buf();
    Bytes data(200000, 7);
    msgbuf_write(b.get(), data.data(), static_cast<uint32_t>(data.size()));
    EXPECT_EQ(g_allocs, 3);
    uint32_t cap = b->cap;
    b->target = 1;
    b->stamp = 42;
    msgbuf_reset(b.get());
    EXPECT_EQ(b->total, 64u);
    EXPECT_EQ(b->cap, cap);
    EXPECT_EQ(b->cur, &b->first);
    msgbuf_write(b.get(), data.data(), static_cast<uint32_t>(data.size()));
    EXPECT_EQ(g_allocs, 3) << "the kept chunks are reused";
    Bytes all = gathered(b.get());
    EXPECT_EQ(Bytes(all.begin() + 64, all.end()), data);
}

TEST_F(MsgSeam, AllocationFailureIsStickyUntilReset)
{
    Buf b = make_buf();
    g_fail_after = 1; // the first extra chunk, then nothing
    Bytes data(100000, 9);
    msgbuf_write(b.get(), data.data(), static_cast<uint32_t>(data.size()));
    EXPECT_EQ(b->err, RVI_ERR_OUT_OF_MEMORY);
    uint32_t total = b->total;
    msgbuf_write_4bytes(b.get(), 1);
    msgbuf_write(b.get(), data.data(), 10);
    EXPECT_EQ(b->total, total) << "writers do nothing after a failure";
    EXPECT_EQ(msgbuf_set_nlen(b.get()), RVI_ERR_OUT_OF_MEMORY);
    msgbuf_reset(b.get());
    EXPECT_EQ(b->err, 0);
    msgbuf_write(b.get(), data.data(), 50000); // fits the chunk it already has
    EXPECT_EQ(msgbuf_set_nlen(b.get()), 0);

    // A fixed-width writer meets the failure too.
    Buf c = make_buf();
    g_allocs = 0;
    g_fail_after = 0;
    Bytes filler(MSGBUF_FIRST_CAP - MSG_HEAD_SIZE - 2, 1);
    msgbuf_write(c.get(), filler.data(), static_cast<uint32_t>(filler.size()));
    msgbuf_write_8bytes(c.get(), 1);
    EXPECT_EQ(msgbuf_set_nlen(c.get()), RVI_ERR_OUT_OF_MEMORY);
}

TEST(MsgLimits, NearlyMaxAndTheFrameLimit)
{
    Buf b = make_buf();
    b->total = 526385151u;
    EXPECT_EQ(rvi_msg_len_nearly_max(b.get()), 0);
    b->total = 526385152u;
    EXPECT_EQ(rvi_msg_len_nearly_max(b.get()), 1);
    // No frame carries more than 512 MiB: a chain that reached it grows no further (the
    // capacity is set here as if the chunks were there).
    b->total = 64;
    b->cap = COMM_MSG_MAX_LEN;
    Bytes filler(MSGBUF_FIRST_CAP - MSG_HEAD_SIZE, 1);
    msgbuf_write(b.get(), filler.data(), static_cast<uint32_t>(filler.size()));
    EXPECT_EQ(b->first.next, nullptr);
    EXPECT_EQ(msgbuf_set_nlen(b.get()), RVI_ERR_ROW_TOO_LONG);
    b->cap = MSGBUF_FIRST_CAP;
}

TEST(MsgTarget, SwitchBetweenThePair)
{
    Buf b = make_buf();
    EXPECT_EQ(b->target, -1);
    msgbuf_switch_comm_svr(b.get());
    EXPECT_EQ(b->target, 0) << "a target not chosen becomes the primary";
    msgbuf_switch_comm_svr(b.get());
    EXPECT_EQ(b->target, 1);
    msgbuf_switch_comm_svr(b.get());
    EXPECT_EQ(b->target, 0);
    b->target = 7;
    msgbuf_switch_comm_svr(b.get());
    EXPECT_EQ(b->target, 0);
    EXPECT_EQ(b->first_data[0], 0) << "no statement: header untouched";
}

// The receive area as the exchange fills it (rvi_recv_msg): the area msgbuf_recv_area gives, or,
// for an answer too long for it, a block of the frame layer's allocator in its place.  The answer
// is n bytes of fill; the area it landed in is returned.
uint8_t* land(msgbuf* b, uint32_t n, uint8_t fill)
{
    const uint32_t cap = msgbuf_recv_area(b);
    if (n > cap) {
        b->recv = static_cast<uint8_t*>(mem_malloc_ex(rvi_mdl_get_env(), n, __FILE__, __LINE__));
        EXPECT_NE(b->recv, nullptr);
    }
    memset(b->recv, fill, n);
    b->recv_len = n;
    msgbuf_recv_landed(b);
    return b->recv;
}

uint8_t* frame_block(uint32_t cap)
{
    return static_cast<uint8_t*>(mem_malloc_ex(rvi_mdl_get_env(), cap, __FILE__, __LINE__));
}

bool all_of(const uint8_t* p, uint32_t n, uint8_t v)
{
    for (uint32_t i = 0; i < n; ++i)
        if (p[i] != v)
            return false;
    return true;
}

// Only an answer in a heap block the buffer filled itself is handed over; the taker gets the
// block with the answer intact and a capacity it surely has, and the buffer holds nothing of it.
TEST(MsgRecvBlock, OnlyTheBuffersOwnHeapBlockIsHandedOver)
{
    enum Where { kInline, kNewBlock, kKeptBlock, kLent, kLentOverOwn };
    const struct {
        Where where;
        uint32_t len;
        bool taken;
        uint32_t cap; // when taken
        const char* why;
    } cases[] = {
        {kInline, 1000, false, 0, "an answer in the inline area stays"},
        {kInline, MSGBUF_RECV_CAP, false, 0, "a full inline area stays"},
        {kNewBlock, MSGBUF_RECV_CAP + 1, true, MSGBUF_RECV_CAP + 1, "a block made for the answer: its length"},
        {kNewBlock, 200000, true, 200000, "a larger one"},
        {kKeptBlock, 50000, true, 100000, "the kept block: its whole capacity"},
        {kKeptBlock, 1000, true, 100000, "a short answer in the kept block"},
        {kLent, 40000, false, 0, "bytes a caller set as the answer are not the buffer's"},
        {kLentOverOwn, 40000, false, 0, "nor are they when they replaced an answer of its own"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Buf b = make_buf();
        if (c.where == kKeptBlock)
            msgbuf_give_recv(b.get(), frame_block(100000), 100000);
        Bytes lent(c.len, 0x5A);
        uint8_t* own = nullptr;
        if (c.where == kLent) {
            b->recv = lent.data();
            b->recv_len = c.len;
        } else {
            own = land(b.get(), c.len, 0xA5);
            if (c.where == kLentOverOwn) {
                b->recv = lent.data();
                b->recv_len = c.len;
            }
        }
        uint8_t* const before = b->recv;
        uint32_t cap = 0;
        uint8_t* got = msgbuf_take_recv(b.get(), &cap);
        if (!c.taken) {
            EXPECT_EQ(got, nullptr);
            EXPECT_EQ(b->recv, before) << "the answer is left as it was";
            EXPECT_EQ(b->recv_len, c.len);
            if (c.where == kLentOverOwn) { // the buffer's own answer back, for the buffer to free
                b->recv = own;
                EXPECT_EQ(msgbuf_take_recv(b.get(), &cap), own) << "its own block is its own again";
                mem_free(rvi_mdl_get_env(), own);
            } else if (c.where == kLent) {
                b->recv = b->recv_inline;
                b->recv_len = 0;
            }
            continue;
        }
        ASSERT_EQ(got, own);
        EXPECT_EQ(cap, c.cap);
        EXPECT_TRUE(all_of(got, c.len, 0xA5)) << "the answer is in the block as it arrived";
        EXPECT_EQ(b->recv, b->recv_inline);
        EXPECT_EQ(b->recv_len, 0u);
        EXPECT_EQ(b->recv_keep, nullptr) << "the buffer keeps no block it handed over";
        EXPECT_EQ(msgbuf_take_recv(b.get(), &cap), nullptr) << "handed over once";
        EXPECT_EQ(msgbuf_recv_area(b.get()), MSGBUF_RECV_CAP) << "the next answer goes to the inline area";
        mem_free(rvi_mdl_get_env(), got);
    }
}

// A block given back becomes the area of the next answer when it is worth keeping: above the
// inline area, not above the keep limit, and larger than the block kept already (never the block
// an answer lies in).  Every other block is freed (the leak check sees one that is not).
TEST(MsgRecvBlock, AGivenBlockServesALaterAnswerWhenWorthKeeping)
{
    const struct {
        uint32_t kept;  // capacity kept before, 0 none
        bool answer_in_kept;
        uint32_t given;
        uint32_t after; // the next answer's area, and whether it is the given block
        bool is_given;
        const char* why;
    } cases[] = {
        {0, false, MSGBUF_RECV_CAP, MSGBUF_RECV_CAP, false, "no larger than the inline area: freed"},
        {0, false, MSGBUF_RECV_CAP + 1, MSGBUF_RECV_CAP + 1, true, "just above: kept"},
        {0, false, MSGBUF_RECV_KEEP, MSGBUF_RECV_KEEP, true, "the keep limit itself: kept"},
        {0, false, MSGBUF_RECV_KEEP + 1, MSGBUF_RECV_CAP, false, "above the keep limit: freed"},
        {70000, false, 60000, 70000, false, "smaller than the kept block: freed"},
        {70000, false, 70000, 70000, false, "as large: freed"},
        {70000, false, 80000, 80000, true, "larger: kept, the former one freed"},
        {70000, true, 80000, 70000, false, "an answer lies in the kept block: it stays"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Buf b = make_buf();
        if (c.kept != 0)
            msgbuf_give_recv(b.get(), frame_block(c.kept), c.kept);
        if (c.answer_in_kept)
            ASSERT_EQ(land(b.get(), 50000, 0x3C), b->recv_keep);
        uint8_t* given = frame_block(c.given);
        ASSERT_NE(given, nullptr);
        msgbuf_give_recv(b.get(), given, c.given);
        if (c.answer_in_kept) {
            EXPECT_EQ(b->recv_len, 50000u);
            EXPECT_TRUE(all_of(b->recv, 50000, 0x3C)) << "the answer is untouched";
        }
        EXPECT_EQ(msgbuf_recv_area(b.get()), c.after);
        EXPECT_EQ(b->recv == given, c.is_given);
        // The area takes an answer of its whole capacity.
        memset(b->recv, 0x11, c.after);
    }
}

class MsgPool : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_EQ(rvi_alloc_env(&env_), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_alloc_con(env_, &h_), RVSQL_SUCCESS);
        con_ = static_cast<rvi_con*>(h_);
    }
    void TearDown() override
    {
        rvi::msgbuf_detail::set_alloc(nullptr);
        EXPECT_EQ(rvi_free_con(h_), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_free_env(env_), RVSQL_SUCCESS);
    }
    rhenv env_ = nullptr;
    rhcon h_ = nullptr;
    rvi_con* con_ = nullptr;
};

TEST_F(MsgPool, ReleasedBufferIsEmptyAndIdle)
{
    msgbuf* a = rvi_alloc_con_msgbuf(con_);
    ASSERT_EQ(a, &con_->msgbuf0) << "a new connection's only idle buffer";
    EXPECT_EQ(con_->msgbuf_free.count, 0);
    EXPECT_EQ(con_->msgbuf_busy.count, 1);
    rvi_stmt st{};
    msgbuf_set_stmt(a, &st);
    msgbuf_set_ncmd(a, 7);
    msgbuf_write_4bytes(a, 5);
    a->target = 1;
    a->stamp = 3;
    rvi_release_con_msgbuf(con_, a);
    EXPECT_EQ(a->target, -1);
    EXPECT_EQ(a->stamp, 0);
    EXPECT_EQ(a->stmt, nullptr);
    EXPECT_EQ(a->total, 64u);
    EXPECT_EQ(head_of(a), Bytes(64, 0));
    // Kept for the next call, still on the busy list (the connection's release frees it).
    EXPECT_EQ(con_->msgbuf_kept, a);
    EXPECT_EQ(con_->msgbuf_busy.count, 1);
    EXPECT_EQ(rvi_alloc_con_msgbuf(con_), a) << "the next call takes it again";
    EXPECT_EQ(con_->msgbuf_kept, nullptr);
    // With one kept already, a buffer given back goes idle.
    msgbuf* b = rvi_alloc_con_msgbuf(con_);
    ASSERT_NE(b, nullptr);
    rvi_release_con_msgbuf(con_, a);
    rvi_release_con_msgbuf(con_, b);
    EXPECT_EQ(con_->msgbuf_kept, a);
    EXPECT_EQ(con_->msgbuf_free.head, b);
    EXPECT_EQ(con_->msgbuf_busy.count, 1);
}

TEST_F(MsgPool, IdleBuffersAreTakenOldestFirstAndNeverTrimmed)
{
    msgbuf* a = rvi_alloc_con_msgbuf(con_);
    msgbuf* b = rvi_alloc_con_msgbuf(con_);
    msgbuf* c = rvi_alloc_con_msgbuf(con_);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(b->kind, MSGBUF_KIND_HEAP) << "a new buffer when none is idle";
    EXPECT_EQ(con_->msgbuf_busy.count, 3);
    rvi_release_con_msgbuf(con_, b); // kept for the next call
    rvi_release_con_msgbuf(con_, a);
    rvi_release_con_msgbuf(con_, c);
    EXPECT_EQ(con_->msgbuf_free.count, 2);
    EXPECT_EQ(rvi_alloc_con_msgbuf(con_), b) << "the kept one first";
    EXPECT_EQ(rvi_alloc_con_msgbuf(con_), a) << "then the one released longest ago";
    // b and a stay busy: the connection frees them (and their chunks) when it goes.
    Bytes data(150000, 1);
    msgbuf_write(a, data.data(), static_cast<uint32_t>(data.size()));
}

TEST_F(MsgPool, NoBufferWhenMemoryIsShort)
{
    ASSERT_NE(rvi_alloc_con_msgbuf(con_), nullptr); // the embedded one
    g_allocs = 0;
    g_fail_after = 0;
    rvi::msgbuf_detail::set_alloc(counting_alloc);
    EXPECT_EQ(rvi_alloc_con_msgbuf(con_), nullptr);
    EXPECT_EQ(con_->msgbuf_busy.count, 1);
}

} // namespace

}  // namespace rvi_t_msgbuf_test
