// Reliable UDP without sockets: packet bytes worked out by hand, the set-up
// parsers, the round-trip estimator, the retry rule and the receive buffer.
#include "comm/vioudp.h"
#include "mem/mem2_pool.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <math.h>
#include <netinet/in.h>
#include <string.h>

#include <vector>

namespace rvi_t_vioudp_pkt_test { // own names: the test programs are unity builds

namespace {

using Bytes = std::vector<uint8_t>;

// Type, tick and total are set first; vioudp_init_send then adds the number and the payload and
// returns the packet length, 13 + 499 = 512.
TEST(VioudpPacket, DataHeaderBytes)
{
    uint8_t pkt[VIOUDP_PKT_MAX];
    // A fill that differs from the expected bytes makes any header byte left unwritten show up.
    memset(pkt, 0xAA, sizeof pkt);
    Bytes payload(500 - 499 + 498, 0x5C); // 499 payload bytes offered
    vioudp_hdr_set_type(pkt, VIOUDP_DATA);
    vioudp_hdr_set_tc(pkt, 1000);
    vioudp_hdr_set_len(pkt, 500);
    EXPECT_EQ(vioudp_init_send(pkt, 5, payload.data(), 499), 512);
    // Numbers are little-endian: 5 is 05 00 00 00, the tick 1000 is 0x3E8 and so E8 03, and the
    // total 500 is 0x1F4 and so F4 01.
    const uint8_t want[13] = {0x00, 0x05, 0x00, 0x00, 0x00, 0xE8, 0x03, 0x00, 0x00, 0xF4, 0x01, 0x00, 0x00};
    EXPECT_EQ(Bytes(pkt, pkt + 13), Bytes(want, want + 13));
    EXPECT_EQ(pkt[13], 0x5C);
    // Last byte of the full packet: 13 + 499 - 1 = 511.
    EXPECT_EQ(pkt[511], 0x5C);
    EXPECT_EQ(vioudp_hdr_get_seq(pkt), 5u);
    EXPECT_EQ(vioudp_hdr_get_tc(pkt), 1000u);
    EXPECT_EQ(vioudp_hdr_get_len(pkt), 500u);

    // the last block of that message: one byte, 14 bytes in all
    EXPECT_EQ(vioudp_init_send(pkt, 6, payload.data(), 1), 14);
    EXPECT_EQ(vioudp_hdr_get_seq(pkt), 6u);
}

// A control header has no total, so it ends after 9 bytes. The number 0x01020304 has four
// different bytes, which shows their order.
TEST(VioudpPacket, ControlAndDisconnBytes)
{
    uint8_t pkt[16];
    memset(pkt, 0xEE, sizeof pkt);
    EXPECT_EQ(vioudp_init_hdr(pkt, VIOUDP_ACK_DETECT, 0x01020304, 0xA0B0C0D0), 9);
    const uint8_t ack[9] = {0x03, 0x04, 0x03, 0x02, 0x01, 0xD0, 0xC0, 0xB0, 0xA0};
    EXPECT_EQ(Bytes(pkt, pkt + 9), Bytes(ack, ack + 9));

    memset(pkt, 0xEE, sizeof pkt);
    EXPECT_EQ(vioudp_init_disconn(pkt), 9);
    // The call reports 9 bytes but clears all 16, so the buffer given to it must have room for 16.
    EXPECT_EQ(Bytes(pkt, pkt + 16), Bytes({0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// The type byte itself picks the name, so the order of this list is part of the packet format.
// Values from 7 up must give the fallback name and not read past a table.
TEST(VioudpPacket, TypeNames)
{
    const char* want[] = {"#DATA", "#ACK", "#DETECT", "#ACK_DETECT", "#DISCONN", "#RESET", "#ACK_RESET"};
    for (uint8_t t = 0; t < 7; ++t)
        EXPECT_STREQ(vioudp_get_msg_type(t), want[t]);
    EXPECT_STREQ(vioudp_get_msg_type(7), "#UNKNOWN");
    EXPECT_STREQ(vioudp_get_msg_type(255), "#UNKNOWN");
}

TEST(VioudpSetup, RequestBytes)
{
    // Larger than the request on purpose: byte 64 must keep its fill, and the length 63 in the
    // last check must be refused with 0.
    uint8_t req[80];
    memset(req, 0x77, sizeof req);
    EXPECT_EQ(vioudp_build_req_conn(req, sizeof req, 2, 15, 8), 64);
    Bytes want(64, 0);
    want[6] = 0x47;
    want[7] = 0x05;
    want[8] = 0x01;
    want[9] = 0x07;
    want[10] = 2;  // mode
    want[18] = 8;  // window
    want[19] = 15; // max idle
    EXPECT_EQ(Bytes(req, req + 64), want);
    EXPECT_EQ(req[64], 0x77) << "nothing written past the request";
    EXPECT_EQ(vioudp_build_req_conn(req, 63, 2, 15, 8), 0) << "a buffer too small is refused";
}

// The buffer starts uninitialised, so the comparison also proves that all 67 bytes are written.
// The result is a signed little-endian number at byte 10, and the settings are the last three
// bytes.
TEST(VioudpSetup, AnswerBytes)
{
    uint8_t res[67];
    EXPECT_EQ(vioudp_build_res_conn(res, sizeof res, 1, 60, 32, -5), 67);
    Bytes want(67, 0);
    want[10] = 0xFB; // -5
    want[11] = 0xFF;
    want[12] = 0xFF;
    want[13] = 0xFF;
    want[64] = 1;
    want[65] = 60;
    want[66] = 32;
    EXPECT_EQ(Bytes(res, res + 67), want);
}

// want is the parser's return value: 0 to accept, -1 for settings out of range, or the answer's
// own negative result.
struct SetupRow {
    int32_t result;
    uint8_t mode, idle, win;
    int32_t want;
    const char* why;
};

// Runs the same limits through both parsers, since each side has to refuse what the other may not
// ask for: idle 5 to 60, window 4 to 32, and no mode 0.
TEST(VioudpSetup, ParseTables)
{
    const SetupRow rows[] = {
        {0, 1, 15, 8, 0, "defaults"},
        {0, 2, 4, 8, -1, "idle below 5"},
        {0, 2, 5, 8, 0, "idle 5 is the least"},
        {0, 2, 60, 8, 0, "idle 60 is the most"},
        {0, 2, 61, 8, -1, "idle above 60"},
        {0, 2, 15, 3, -1, "window below 4"},
        {0, 2, 15, 4, 0, "window 4 is the least"},
        {0, 2, 15, 32, 0, "window 32 is the most"},
        {0, 2, 15, 33, -1, "window above 32"},
        {0, 0, 15, 8, -1, "mode 0"},
        {-7, 1, 15, 8, -7, "a refusal is returned as it is"},
        {-1, 0, 0, 0, -1, "a refusal wins over bad settings"},
        {3, 1, 15, 8, 0, "a positive result is no refusal"},
    };
    for (const SetupRow& r : rows) {
        uint8_t res[67];
        vioudp_build_res_conn(res, sizeof res, r.mode, r.idle, r.win, r.result);
        // No row uses 0xEE as a setting, so a value that was not stored cannot pass as a stored
        // one.
        uint8_t m = 0xEE, i = 0xEE, w = 0xEE;
        EXPECT_EQ(vioudp_parse_res_conn(res, 67, &m, &i, &w), r.want) << r.why;
        // Out-of-range settings are still stored, so a caller must go by the return value and not
        // by the outputs. After a refusal the outputs are not checked.
        if (r.result >= 0) {
            EXPECT_EQ(m, r.mode) << r.why << ": settings stored before the check";
            EXPECT_EQ(i, r.idle) << r.why;
            EXPECT_EQ(w, r.win) << r.why;
        }

        // A request has no result field, so rows that differ only by a result would add nothing.
        if (r.result != 0)
            continue;
        uint8_t req[64];
        vioudp_build_req_conn(req, sizeof req, r.mode, r.idle, r.win);
        m = i = w = 0xEE;
        EXPECT_EQ(vioudp_parse_req_conn(req, 64, &m, &i, &w), r.want) << "request: " << r.why;
        EXPECT_EQ(m, r.mode) << r.why;
        EXPECT_EQ(i, r.idle) << r.why;
        EXPECT_EQ(w, r.win) << r.why;
    }
}

// The length is checked before any field is read: 66 and 63 are each one byte short, and the
// outputs keep their old values.
TEST(VioudpSetup, ShortOrForeignPacketsAreRefused)
{
    uint8_t res[67];
    vioudp_build_res_conn(res, sizeof res, 1, 15, 8, 0);
    uint8_t m = 0, i = 0, w = 0;
    EXPECT_EQ(vioudp_parse_res_conn(res, 66, &m, &i, &w), -1) << "a 66-byte answer is not read";
    EXPECT_EQ(m, 0) << "nothing read from it";
    EXPECT_EQ(vioudp_parse_res_conn(res, 0, &m, &i, &w), -1);

    uint8_t req[64];
    vioudp_build_req_conn(req, sizeof req, 1, 15, 8);
    EXPECT_EQ(vioudp_parse_req_conn(req, 63, &m, &i, &w), -1) << "a cut request";
    // Only the marker byte changes, from 0x07, so the refusal cannot come from the length or the
    // settings.
    req[9] = 0x08; // not the connect marker
    EXPECT_EQ(vioudp_parse_req_conn(req, 64, &m, &i, &w), -1);
}

// A fresh time-out is srtt + 4 * rttvar = 0 + 4 * 0.75 = 3 s. Each back-off doubles it up to the
// ceiling: 3, 6, then 12 cut to 10.
TEST(VioudpRtt, FreshEstimatorAndBackOff)
{
    rtt_est r;
    rtt_init(&r);
    EXPECT_EQ(r.rtt, 0.0);
    EXPECT_EQ(r.srtt, 0.0);
    EXPECT_EQ(r.rttvar, 0.75);
    EXPECT_EQ(rtt_start(&r), 3) << "fresh RTO";
    // time-outs in a row: 3, 6, then 10 and it stays there
    const int want[] = {6, 10, 10, 10};
    for (int w : want) {
        rtt_backup(&r);
        EXPECT_EQ(rtt_start(&r), w);
    }
}

TEST(VioudpRtt, ClampAndRounding)
{
    struct {
        // NAN needs its own row because each comparison with it is false; it must end at the floor
        // of 3 and not pass through.
        double in, out;
    } clamp[] = {{NAN, 3.0}, {-1.0, 3.0}, {2.99, 3.0}, {3.0, 3.0}, {7.25, 7.25}, {10.0, 10.0}, {10.01, 10.0}};
    for (auto& c : clamp)
        EXPECT_EQ(rtt_minmax(c.in), c.out) << c.in;

    struct {
        double rto;
        int wait;
    } round[] = {{3.49, 3}, {3.5, 4}, {9.6, 10}, {55.0, 10}, {0.2, 3}};
    for (auto& c : round) {
        rtt_est r;
        rtt_init(&r);
        // Written directly to get values the estimator would not produce. rtt_start rounds to
        // whole seconds, halves up, and also keeps the result within 3 to 10: 55 gives 10 and 0.2
        // gives 3.
        r.rto = c.rto;
        EXPECT_EQ(rtt_start(&r), c.wait) << c.rto;
    }
}

// With delta = sample - srtt, srtt moves by delta / 8 and rttvar by (|delta| - rttvar) / 4, and
// the time-out is srtt + 4 * rttvar within its limits. Samples build on each other until rtt_init
// is called again.
TEST(VioudpRtt, SamplesWorkedByHand)
{
    rtt_est r;
    rtt_init(&r);
    // 1 s: delta 1, srtt 0.125, rttvar 0.75 + 0.25/4 = 0.8125, rto 3.375
    rvi::comm::rtt_stop_at(&r, 10000, 11000);
    EXPECT_DOUBLE_EQ(r.rtt, 1.0);
    EXPECT_DOUBLE_EQ(r.srtt, 0.125);
    EXPECT_DOUBLE_EQ(r.rttvar, 0.8125);
    EXPECT_DOUBLE_EQ(r.rto, 3.375);
    EXPECT_EQ(rtt_start(&r), 3);
    // 5 s: delta 4.875, srtt 0.734375, rttvar 1.828125, rto 8.046875
    rvi::comm::rtt_stop_at(&r, 20000, 25000);
    EXPECT_DOUBLE_EQ(r.srtt, 0.734375);
    EXPECT_DOUBLE_EQ(r.rttvar, 1.828125);
    EXPECT_DOUBLE_EQ(r.rto, 8.046875);
    EXPECT_EQ(rtt_start(&r), 8);
    // 30 s pushes the time-out to its ceiling
    rvi::comm::rtt_stop_at(&r, 0, 30000);
    // Unlimited it would be about 39.1 s: srtt is then about 4.39 and rttvar 8.6875.
    EXPECT_DOUBLE_EQ(r.rto, 10.0);

    // a tick that wrapped: 0xFFFFFF00 to 0x100 is 0x1FF ms
    rtt_init(&r);
    rvi::comm::rtt_stop_at(&r, 0xFFFFFF00u, 0x100u);
    EXPECT_DOUBLE_EQ(r.rtt, 0.511);
    // an immediate answer: the time-out never drops under 3 s
    rtt_init(&r);
    rvi::comm::rtt_stop_at(&r, 500, 500);
    // From 0.75 the variation falls by a quarter to 0.5625. Four times that is 2.25 s, which the
    // floor raises to 3.
    EXPECT_DOUBLE_EQ(r.rttvar, 0.5625);
    EXPECT_DOUBLE_EQ(r.rto, 3.0);
}

// Two rules decide. Without a reference tick the count of time-outs does, and the fifth ends it;
// with one, the time since that tick does. An errno other than 0, EINTR, EAGAIN or ETIMEDOUT ends
// the wait in either case.
TEST(VioudpRetry, ErrnoAndTickTable)
{
    vioudp_conn c;
    memset(&c, 0, sizeof c);
    // After the memset the descriptor would be 0, which is a valid one; -1 means that no trace is
    // open.
    c.trace_fd = -1;
    // In seconds, while the ticks are milliseconds: from 1000 to 6000 is exactly the 5000 allowed,
    // and 6001 is over.
    c.max_idle = 5;
    struct Row {
        int err;
        int32_t count;
        uint32_t ref, now;
        bool want;
        const char* why;
    } rows[] = {
        {0, 0, VIOUDP_NO_TICK, 0, true, "first time-out"},
        {0, 3, VIOUDP_NO_TICK, 0, true, "fourth time-out: a fifth wait follows"},
        {0, 4, VIOUDP_NO_TICK, 0, false, "fifth time-out ends it"},
        {EINTR, 0, VIOUDP_NO_TICK, 0, true, "interrupted"},
        {EAGAIN, 1, VIOUDP_NO_TICK, 0, true, "would block"},
        {ETIMEDOUT, 2, VIOUDP_NO_TICK, 0, true, "timed out"},
        {ECONNREFUSED, 0, VIOUDP_NO_TICK, 0, false, "peer port closed"},
        {EBADF, 0, 1000, 1000, false, "bad socket, even with a fresh reference"},
        {0, 0, 1000, 6000, true, "exactly max idle since the last datagram"},
        {0, 0, 1000, 6001, false, "one ms past max idle"},
        {0, 40, 1000, 2000, true, "with a reference the count does not matter"},
        {0, 0, 0xFFFFF000u, 0x300u, true, "4,863 ms across the wrap"},
        {0, 0, 0xFFFFF000u, 0x1000u, false, "8,191 ms across the wrap"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(rvi::comm::udp_need_retry_at(&c, r.count, r.ref, r.now, r.err), r.want) << r.why;

    // Set directly before the call, since any library call in between may change errno.
    errno = ECONNRESET;
    EXPECT_EQ(vioudp_err_need_retry(&c, 0, VIOUDP_NO_TICK), 0) << "the C entry reads errno";
    errno = 0;
    EXPECT_EQ(vioudp_err_need_retry(&c, 0, VIOUDP_NO_TICK), 1);
}

// On success the caller's pointer may have changed, and a replaced buffer is the caller's to free
// with mem_free. On refusal the pointer stays as it was and the port holds the error.
TEST(VioudpRecvBuf, KeepGrowOrRefuse)
{
    comm_port port;
    memset(&port, 0, sizeof port);
    uint8_t area[100];
    uint8_t* buf = area;
    EXPECT_EQ(vioudp_alloc_recvbuf(nullptr, &port, &buf, sizeof area, 100), 1);
    EXPECT_EQ(buf, area) << "large enough: kept";
    EXPECT_EQ(vioudp_alloc_recvbuf(nullptr, &port, &buf, sizeof area, 101), 1);
    ASSERT_NE(buf, area) << "too small: replaced";
    // Touches the 101st byte, the first that the old area could not hold.
    buf[100] = 1; // the new block holds the message
    mem_free(nullptr, buf);

    // Points back to the area because the block it named has just been freed.
    buf = area;
    EXPECT_EQ(vioudp_alloc_recvbuf(nullptr, &port, &buf, sizeof area, VIOUDP_MSG_MAX + 1), 0);
    EXPECT_EQ(port.err_code, CR_MSG_TOO_LONG);
    EXPECT_EQ(buf, area);
}

// The port comes back in host order. 5236 would read as 29716 with its bytes swapped; 65535 looks
// the same either way and checks the top of the range instead.
TEST(VioudpAddr, PortOfFamily)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(5236);
    EXPECT_EQ(vioudp_get_port(reinterpret_cast<sockaddr*>(&a)), 5236);
    sockaddr_in6 b{};
    b.sin6_family = AF_INET6;
    b.sin6_port = htons(65535);
    EXPECT_EQ(vioudp_get_port(reinterpret_cast<sockaddr*>(&b)), 65535);
    sockaddr u{};
    u.sa_family = AF_UNIX;
    // A family without ports gives 0.
    EXPECT_EQ(vioudp_get_port(&u), 0);
}

// A non-zero code is stored as it is; code 0 means that errno is taken instead, and the text names
// which kind it was. The first check also fixes the return value at 0.
TEST(VioudpErr, CodeOrErrnoOnThePort)
{
    comm_port port;
    memset(&port, 0, sizeof port);
    EXPECT_EQ(vioudp_set_last_err(&port, "f.cpp", 1, CR_MSG_TOO_LONG), 0);
    EXPECT_EQ(port.err_code, 2019);
    EXPECT_STREQ(port.err_text, "zv err_code: 2019\n");
    errno = ECONNREFUSED;
    vioudp_set_last_err(&port, "f.cpp", 2, 0);
    EXPECT_EQ(port.err_code, ECONNREFUSED);
    EXPECT_EQ(std::string(port.err_text), "socket err_code: " + std::to_string(ECONNREFUSED) + "\n");
}

} // namespace

}  // namespace rvi_t_vioudp_pkt_test
