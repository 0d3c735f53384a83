/*
 * Checks two message formats, both against hand-written bytes and over real descriptors. Registry
 * messages have a 14-byte head with length, version and CRC, and travel between two ports laid
 * over a socket pair. Pipe messages have an 18-byte header that ends in the data length; a fixture
 * feeds them to the receiver from a thread that writes chosen pieces and then closes its end. The
 * receiver may leave a message in the caller's buffer or move it into a pool block, so the tests
 * compare the pointer to know whether they must free it.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "comm/cmsg.h"
#include "comm/comm_port.h"
#include "comm/vio.h"
#include "hang_guard.h"
#include "mem/mem2_pool.h"

namespace rvi_t_cmsg_test { // own names: the test programs are unity builds

namespace {

using Bytes = std::string;

// Turns "12 00" into the bytes 0x12 and 0x00; the string's length keeps embedded zeros. Digits
// must come in pairs, because the pointer advances by two and a single digit at the end would
// carry it past the terminator.
Bytes hex(const char* h)
{
    Bytes b;
    for (const char* p = h; *p;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        b += (char)std::stoi(std::string(p, 2), nullptr, 16);
        p += 2;
    }
    return b;
}

// The length is passed apart from the bytes, so a row can claim that fewer bytes arrived than the
// message announces.
bool valid(const Bytes& m, uint32_t len)
{
    return dcrs_msg_is_valid(reinterpret_cast<const uint8_t*>(m.data()), len) == 1;
}

TEST(RegistryMsg, ValidityByHand)
{
    // CRC-32 of the message with bytes 10..13 zero, stored little-endian.
    const Bytes good = hex("12 00 00 00 01 00 00 00 00 00 AD 0B A5 1D 61 62 63 64");
    // In the good message, bytes 0 to 3 give 18, the 14-byte head plus "abcd". The rows with a
    // wrong length field or version carry a CRC that matches their own bytes, so only the named
    // rule can refuse them.
    struct Row {
        Bytes m;
        uint32_t len;
        bool want;
        const char* why;
    } rows[] = {
        {good, 18, true, "length, version and CRC right"},
        {hex("11 00 00 00 01 00 00 00 00 00 CF D6 23 F7 61 62 63 64"), 18, false,
         "length field 17, CRC right for those bytes"},
        {hex("12 00 00 00 02 00 00 00 00 00 76 2E C4 61 61 62 63 64"), 18, false, "version 2, CRC right"},
        {Bytes(good).replace(17, 1, "e"), 18, false, "body changed"},
        {good, 17, false, "fewer bytes received than announced"},
        {hex("0D 00 00 00 01 00 00 00 00 00 00 00 00"), 13, false, "shorter than the 14-byte head"},
        {hex("0E 00 00 00 01 00 00 00 00 00 00 00 00 00"), 14, false, "head only, CRC 0 wrong"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(valid(r.m, r.len), r.want) << r.why;
    // The CRC of the four letters alone, which checks the algorithm apart from the message layout.
    EXPECT_EQ(dcrs_msg_calc_crc("abcd", 4), 0xED82CD11u);
    EXPECT_EQ(dcrs_msg_is_valid_version(1), 1);
    EXPECT_EQ(dcrs_msg_is_valid_version(2), 0);
}

TEST(RegistryMsg, SendAndReceiveOnAPort)
{
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    comm_port a, b;
    comm_port_init(&a);
    comm_port_init(&b);
    zv_vio_setsocket(&a.vio, sv[0]);
    zv_vio_setsocket(&b.vio, sv[1]);
    b.vio.ops.settimeout(&b.vio, VIO_TIMEOUT_RECV, 10000);
    hangguard::HangGuard guard({sv[0], sv[1]}, 20, "registry message receive");
    // The CRC field starts as FF bytes, so a sender that did not zero it first would arrive at
    // another checksum.
    Bytes m = hex("12 00 00 00 01 00 77 77 77 77 FF FF FF FF 61 62 63 64");
    ASSERT_EQ(dcrs_msg_send(&a, reinterpret_cast<uint8_t*>(&m[0]), 18), 1);
    EXPECT_EQ(m.substr(10, 4), hex("5B 14 39 1A")) << "CRC over the message with its field zeroed, in place";
    std::vector<uint8_t> store(64);
    uint8_t* buf = store.data();
    uint32_t len = 0;
    ASSERT_EQ(dcrs_msg_recv(nullptr, &b, &buf, (uint32_t)store.size(), &len), 1);
    EXPECT_EQ(len, 18u);
    EXPECT_EQ(Bytes(reinterpret_cast<char*>(buf), len), m);
    // A message damaged on the way is received but refused.
    m[16] ^= 1;
    // Written straight to the socket, because dcrs_msg_send would compute a fresh CRC and hide the
    // damage.
    ASSERT_EQ(::write(sv[0], m.data(), m.size()), (ssize_t)m.size());
    EXPECT_EQ(dcrs_msg_recv(nullptr, &b, &buf, (uint32_t)store.size(), &len), 0);
    comm_server_disconnect_port(&a);
    comm_server_disconnect_port(&b);
    comm_port_deinit(nullptr, &a);
    comm_port_deinit(nullptr, &b);
}

// The bytes within each multi-byte value mostly differ, so a swapped order or a shifted offset
// shows up. The return code sits at offset 2, where -2 becomes FE FF FF FF, and the data length at
// offset 14. No setter touches the first two bytes.
TEST(PipeMsg, HeaderFieldsByHand)
{
    uint8_t h[CMSG_HEAD_LEN] = {};
    cmsg_set_retcode(h, -2);
    cmsg_set_param_num(h, 0x0102);
    cmsg_set_ret_type(h, 0x0304);
    cmsg_set_ret_len(h, 0x0506);
    cmsg_set_ret_prec(h, 0x0708);
    cmsg_set_data_len(h, 0x090A0B0C);
    const Bytes want = hex("00 00 FE FF FF FF 02 01 04 03 06 05 08 07 0C 0B 0A 09");
    EXPECT_EQ(Bytes(reinterpret_cast<char*>(h), sizeof h), want);
    EXPECT_EQ(cmsg_get_retcode(h), -2);
    EXPECT_EQ(cmsg_get_param_num(h), 0x0102);
    EXPECT_EQ(cmsg_get_ret_type(h), 0x0304);
    EXPECT_EQ(cmsg_get_ret_len(h), 0x0506);
    EXPECT_EQ(cmsg_get_ret_prec(h), 0x0708);
    EXPECT_EQ(cmsg_get_data_len(h), 0x090A0B0Cu);
}

// A pipe pair whose reading end is an anonymous pipe the test writes into.
class PipeRecv : public testing::Test {
  protected:
    void SetUp() override
    {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        memset(&pipe_, 0, sizeof pipe_);
        pipe_.rd_fd = fds[0];
        pipe_.wr_fd = -1;
        w_ = fds[1];
    }
    // The writing end is closed here only if no writer thread took it over; closing the number
    // twice could hit a descriptor opened since.
    void TearDown() override
    {
        close(pipe_.rd_fd);
        if (w_ >= 0)
            close(w_);
    }
    // Writes the pieces with a pause between them, on a thread (a pipe
    // holds less than a large message), then closes the writing end.
    std::thread writer(std::vector<Bytes> pieces)
    {
        // The descriptor now belongs to the thread, so writer can be used once per SetUp. The
        // thread captures copies and may outlive the caller's temporaries, but it has to be
        // joined.
        int w = w_;
        w_ = -1;
        return std::thread([w, pieces] {
            for (const Bytes& p : pieces) {
                size_t off = 0;
                while (off < p.size()) {
                    // A write to a pipe may take only part of the data, so the offset advances by
                    // what was accepted.
                    ssize_t n = ::write(w, p.data() + off, p.size() - off);
                    if (n <= 0)
                        break;
                    off += (size_t)n;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
            }
            // Closing gives the reader end of file, which is what ends the cases where the message
            // stays incomplete.
            close(w);
        });
    }
    Bytes header(uint32_t data_len)
    {
        uint8_t h[CMSG_HEAD_LEN] = {};
        cmsg_set_data_len(h, data_len);
        return Bytes(reinterpret_cast<char*>(h), sizeof h);
    }
    os_pipe pipe_;
    int w_ = -1;
};

TEST_F(PipeRecv, LargeMessageMovesIntoABlockOfItsLength)
{
    // The pattern repeats only every 256 bytes, so a smaller shift or gap in the received data is
    // noticed.
    Bytes data(10000, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = (char)(i * 7);
    const Bytes msg = header(10000) + data;
    std::thread t = writer({msg.substr(0, 5000), msg.substr(5000)});
    std::vector<uint8_t> caller(CMSG_BUF_MIN);
    uint8_t* buf = caller.data();
    // Goes in as the size of the caller's buffer and comes back as the size of the new block, 18 +
    // 10000 = 10018.
    uint32_t cap = CMSG_BUF_MIN;
    int32_t r = cmsg_recv_buf(nullptr, &pipe_, &buf, &cap, 10000);
    t.join();
    ASSERT_EQ(r, 1);
    EXPECT_EQ(cap, 10018u);
    ASSERT_NE(buf, caller.data());
    EXPECT_EQ(Bytes(reinterpret_cast<char*>(buf), cap), msg);
    mem_free(nullptr, buf);
}

// The pieces are 7, 8 and 6 bytes, so the 18-byte header is complete only with the first three
// bytes of the last piece; the other three are the data.
TEST_F(PipeRecv, HeaderCutAcrossReadsIsReadWhole)
{
    const Bytes msg = header(3) + "xyz";
    std::thread t = writer({msg.substr(0, 7), msg.substr(7, 8), msg.substr(15)});
    std::vector<uint8_t> caller(CMSG_BUF_MIN);
    uint8_t* buf = caller.data();
    uint32_t cap = CMSG_BUF_MIN;
    int32_t r = cmsg_recv_buf(nullptr, &pipe_, &buf, &cap, 10000);
    t.join();
    ASSERT_EQ(r, 1);
    EXPECT_EQ(buf, caller.data());
    EXPECT_EQ(Bytes(reinterpret_cast<char*>(buf), msg.size()), msg);
}

// In 32 bits, 0xFFFFFFFF + 18 wraps to 17, less than the header itself. 0x7FFFFFEE + 18 is
// 0x80000000, one more than the largest signed 32-bit value.
TEST_F(PipeRecv, RefusedMessages)
{
    struct Row {
        std::vector<Bytes> pieces;
        const char* why;
    } rows[] = {
        {{header(0xFFFFFFFFu)}, "18 + length wraps in 32 bits"},
        {{header(0x7FFFFFEEu)}, "one byte over the limit"},
        {{header(100) + "short"}, "writer gone before the data is whole"},
        {{Bytes("\x01\x02\x03", 3)}, "writer gone inside the header"},
        {{}, "nothing at all"},
    };
    for (Row& r : rows) {
        // Each row needs a fresh pipe, since the previous writer closed its end.
        TearDown();
        SetUp();
        std::thread t = writer(r.pieces);
        std::vector<uint8_t> caller(CMSG_BUF_MIN);
        uint8_t* buf = caller.data();
        uint32_t cap = CMSG_BUF_MIN;
        EXPECT_EQ(cmsg_recv_buf(nullptr, &pipe_, &buf, &cap, 10000), 0) << r.why;
        t.join();
        // A message can fail after the buffer was already exchanged for a block, and that block is
        // then the test's to free.
        if (buf != caller.data())
            mem_free(nullptr, buf);
    }
    uint8_t* none = nullptr;
    uint32_t cap = CMSG_BUF_MIN;
    EXPECT_EQ(cmsg_recv_buf(nullptr, &pipe_, &none, &cap, 10), 0) << "no buffer";
}

TEST_F(PipeRecv, ErrorMessageIsAHeaderWithTheCode)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    os_pipe out;
    memset(&out, 0, sizeof out);
    out.rd_fd = -1;
    out.wr_fd = fds[1];
    uint8_t h[CMSG_HEAD_LEN];
    // The fill shows which bytes the call sets: the code at offset 2, where -6007 is 89 E8 FF FF,
    // and a zero data length at offset 14. The rest must stay 55.
    memset(h, 0x55, sizeof h);
    ASSERT_EQ(cmsg_send_err_msg(&out, h, -6007), 1);
    // One byte larger than the header, so an overlong message would show in the count read.
    uint8_t got[CMSG_HEAD_LEN + 1];
    ASSERT_EQ(::read(fds[0], got, sizeof got), (ssize_t)CMSG_HEAD_LEN);
    EXPECT_EQ(Bytes(reinterpret_cast<char*>(got), CMSG_HEAD_LEN),
              hex("55 55 89 E8 FF FF 55 55 55 55 55 55 55 55 00 00 00 00"));
    close(fds[0]);
    close(fds[1]);
}

} // namespace

}  // namespace rvi_t_cmsg_test
