/* Standby-watch instance, group, monitor and small control messages. */
#include "compconf/swatch_msg.h"

#include "compconf/swatch_bytes.h"
#include "util/version.h"

#include <string.h>
#include <unistd.h>

using namespace swb;

namespace {

// Builds and parses the standby-watch messages and server blocks, where a fill and its get must
// agree on field order and width. The _cap and _n functions do the work: sequential fills go
// through a bounded writer that remembers the first failure, and sequential gets read into locals
// and check before they store any field. Messages put their body behind the 64-byte header, while
// node and watch-group blocks start at byte 0. The forms without a bound, at the end, forward with
// an implied one. The gets expect plain bytes, so a scrambled datagram goes through
// nmsg_udp_unenvelope first.
constexpr int16_t k_cmd_mon_startup2 = 212;

} // namespace

extern "C" {

/* ---- server information ---- */

int32_t nmsg_udp_get_svr_info_n(const uint8_t* buf, uint32_t len, int16_t* cmd, int32_t* val, char* name,
                                uint64_t* v64, uint64_t* v72, uint64_t* v80, uint64_t* v88, uint64_t* v117,
                                uint64_t* v96, uint8_t* f104, uint8_t* f105, uint8_t* f106, int32_t* i107,
                                uint8_t* f111, int32_t* i112, uint8_t* f116, char* name1, int32_t* i141,
                                char* name2)
{
    // This one test covers every fixed offset below. The last field, name2, occupies bytes 145 to
    // 160, so at least 161 bytes have to be there.
    if (buf == nullptr || len < NMSG_UDP_SVR_INFO_OLD_LEN)
        return NMSG_E_BAD_MSG;
    // The envelope value and offset are not passed on, so a caller that needs them reads the
    // header separately.
    nmsg_udp_get_msg_header_n(buf, len, cmd, val, name, nullptr, nullptr);
    set(v64, ld64(buf + 64));
    set(v72, ld64(buf + 72));
    set(v80, ld64(buf + 80));
    set(v88, ld64(buf + 88));
    set(v117, ld64(buf + 117));
    set(v96, ld64(buf + 96));
    set(f104, buf[104]);
    set(f105, buf[105]);
    set(f106, buf[106]);
    set(i107, (int32_t)ld32(buf + 107));
    set(f111, buf[111]);
    set(i112, (int32_t)ld32(buf + 112));
    set(f116, buf[116]);
    // The 16 bytes on the wire need not hold a terminator and one is added behind them, so name1
    // and name2 each need room for 17 bytes.
    put_fixed_text(name1, buf + 125, 16);
    set(i141, (int32_t)ld32(buf + 141));
    // Although v117 is stored early, the layout has no gap here: f116 is byte 116, v117 is 117 to
    // 124, name1 is 125 to 140, i141 is 141 to 144 and name2 follows.
    put_fixed_text(name2, buf + 145, 16);
    // Success gives the size of the fixed block, not the received length; bytes behind the block
    // are ignored.
    return NMSG_UDP_SVR_INFO_OLD_LEN;
}

// The argument order is not the wire order: v1, v3 and v5 go to 64, 72 and 80, while v2 and v4 go
// to 168 and 176. Swapping two of these arguments compiles without complaint, as all five have the
// same type.
int32_t nmsg_udp_fill_svr_info_new_cap(uint8_t* buf, uint32_t cap, int16_t cmd, int32_t val, const char* name,
                                       uint64_t v1, uint64_t v2, uint64_t v3, uint64_t v4, uint64_t v5,
                                       uint8_t f1, uint8_t f2, uint8_t f3, int32_t i161, uint8_t f165,
                                       uint8_t f166, uint8_t f167, int32_t i184, const char* text,
                                       uint8_t f252)
{
    if (buf == nullptr || cap < NMSG_UDP_SVR_INFO_LEN)
        return NMSG_E_BAD_MSG;
    // Clearing the whole block gives defined values to the bytes no store below reaches: 88 to
    // 103, 106 to 110 and 112 to 160. nmsg_udp_get_svr_info_n takes fields such as v88 and name1
    // from there and reads them as zero or empty.
    memset(buf, 0, NMSG_UDP_SVR_INFO_LEN);
    nmsg_udp_fill_msg_header(buf, cmd, val, name);
    st64(buf + 64, v1);
    st64(buf + 168, v2);
    st64(buf + 72, v3);
    st64(buf + 176, v4);
    st64(buf + 80, v5);
    buf[104] = f1;
    buf[105] = f2;
    buf[111] = f3;
    st32(buf + 161, (uint32_t)i161);
    buf[165] = f165;
    buf[166] = f166;
    buf[167] = f167;
    st32(buf + 184, (uint32_t)i184);
    // A longer text is cut, not refused. The slot runs from 188 to 251 with f252 right behind it,
    // so a text that fills the slot has no terminator on the wire.
    uint32_t n = cut_len(text, NMSG_UDP_TEXT64);
    if (n > 0)
        memcpy(buf + 188, text, n);
    buf[252] = f252;
    // This has to come after the header fill, which zeroes the length bytes.
    nmsg_udp_set_len(buf, NMSG_UDP_SVR_INFO_LEN);
    return NMSG_UDP_SVR_INFO_LEN;
}

int32_t nmsg_udp_get_svr_info_new_n(const uint8_t* buf, uint32_t len, int16_t* cmd, int32_t* val, char* name,
                                    uint64_t* v1, uint64_t* v2, uint64_t* v3, uint64_t* v4, uint64_t* v5,
                                    uint8_t* f1, uint8_t* f2, uint8_t* f3, int32_t* i161, uint8_t* f165,
                                    uint8_t* f166, uint8_t* f167, int32_t* i184, char* text, uint8_t* f252)
{
    // The highest offset read below is 252, so the required length must cover at least 253 bytes.
    // The offsets mirror nmsg_udp_fill_svr_info_new_cap, and a field moved in one must move in the
    // other.
    if (buf == nullptr || len < NMSG_UDP_SVR_INFO_LEN)
        return NMSG_E_BAD_MSG;
    nmsg_udp_get_msg_header_n(buf, len, cmd, val, name, nullptr, nullptr);
    set(v1, ld64(buf + 64));
    set(v2, ld64(buf + 168));
    set(v3, ld64(buf + 72));
    set(v4, ld64(buf + 176));
    set(v5, ld64(buf + 80));
    set(f1, buf[104]);
    set(f2, buf[105]);
    set(f3, buf[111]);
    set(i161, (int32_t)ld32(buf + 161));
    set(f165, buf[165]);
    set(f166, buf[166]);
    set(f167, buf[167]);
    set(i184, (int32_t)ld32(buf + 184));
    // The output needs one byte more than NMSG_UDP_TEXT64, because the slot may be full and a
    // terminator is added after it.
    put_fixed_text(text, buf + 188, NMSG_UDP_TEXT64);
    set(f252, buf[252]);
    return NMSG_UDP_SVR_INFO_LEN;
}

/* ---- shared-cluster node blocks ---- */

int32_t nmsg_udp_qsc_info_len_calc(void)
{
    // A flat reservation that looks at no text; nmsg_udp_qsc_info_len_calc_texts gives the exact
    // size for two known texts.
    return NMSG_UDP_QSC_INFO_RESERVE;
}

int32_t nmsg_udp_qsc_info_len_calc_texts(const char* t1, const char* t2)
{
    // The six fixed bytes are a, b, c, d and one length byte for each text, so texts of 2 and 1
    // bytes give 6 + 2 + 1 = 9, which is also what the fill returns for them. A null text counts
    // as empty. A text above 255 bytes still gets a size here, but the fill refuses it.
    return (int32_t)(6 + slen(t1) + slen(t2));
}

int32_t nmsg_udp_fill_qsc_info_cap(uint8_t* buf, uint32_t cap, uint8_t a, uint8_t b, uint8_t c,
                                   const char* t1, const char* t2, uint8_t d)
{
    // The block has no datagram header, so writing begins at 0. With a null buffer the writer
    // starts out failed and every put below is dropped, which makes a separate null test
    // unnecessary.
    wcur w{buf, cap, 0, buf != nullptr};
    w.u8(a);
    w.u8(b);
    w.u8(c);
    put_t8(w, t1);
    put_t8(w, t2);
    w.u8(d);
    // This must not be finish: that would store a length over the first four bytes, which here
    // hold a, b, c and the length of t1.
    return done(w);
}

int32_t nmsg_udp_get_qsc_info_n(const uint8_t* buf, uint32_t len, uint8_t* a, uint8_t* b, uint8_t* c,
                                char* t1, char* t2, uint8_t* d)
{
    rcur r{buf, len, 0, buf != nullptr};
    // Initialisers in one declaration run from left to right, so the reads keep the wire order. As
    // arguments of a single call their order would not be guaranteed.
    uint8_t va = r.u8(), vb = r.u8(), vc = r.u8();
    rtext x1 = get_t8(r);
    rtext x2 = get_t8(r);
    uint8_t vd = r.u8();
    // A read past the end gives zero and marks the reader failed for all later reads, so this
    // single test is enough, but no output may be stored before it.
    if (!r.ok)
        return NMSG_E_BAD_MSG;
    set(a, va);
    set(b, vb);
    set(c, vc);
    // The text still lies in the received buffer without a terminator. Its length byte allows up
    // to 255, so t1 and t2 each need room for 256 bytes.
    put_text(t1, x1.p, x1.n);
    put_text(t2, x2.p, x2.n);
    set(d, vd);
    // Returns the bytes consumed, so a caller can find whatever follows the block; trailing bytes
    // are not an error.
    return (int32_t)r.pos;
}

int32_t nmsg_udp_fill_primary_qsc_info_cap(uint8_t* buf, uint32_t cap, uint8_t a, uint8_t b, uint8_t c,
                                           const char* t1)
{
    // Opens like the full node block but has neither t2 nor d, so a 2-byte text gives 3 + 1 + 2 =
    // 6 bytes. The gets do not tell the two forms apart; the caller has to pick the matching one.
    wcur w{buf, cap, 0, buf != nullptr};
    w.u8(a);
    w.u8(b);
    w.u8(c);
    put_t8(w, t1);
    return done(w);
}

int32_t nmsg_udp_get_primary_qsc_info_n(const uint8_t* buf, uint32_t len, uint8_t* a, uint8_t* b, uint8_t* c,
                                        char* t1)
{
    // Stops after the first text. Run over a full node block it would succeed too and return a
    // position just before the length byte of t2.
    rcur r{buf, len, 0, buf != nullptr};
    uint8_t va = r.u8(), vb = r.u8(), vc = r.u8();
    rtext x1 = get_t8(r);
    if (!r.ok)
        return NMSG_E_BAD_MSG;
    set(a, va);
    set(b, vb);
    set(c, vc);
    put_text(t1, x1.p, x1.n);
    return (int32_t)r.pos;
}

/* ---- watch-group blocks ---- */

int32_t nmsg_udp_fill_watch_ep_msg_cap(uint8_t* buf, uint32_t cap, const char* inst, uint8_t f0, uint8_t f1,
                                       uint8_t f2, int32_t v, uint8_t f3, uint8_t f4, uint8_t f5, uint64_t u0,
                                       uint64_t u1, uint64_t u2, uint64_t u3, int32_t i0, int32_t i1,
                                       int32_t i2, const char* text2)
{
    // The fixed part takes 2 + 3 + 4 + 3 + 32 + 12 + 2 = 58 bytes, and the two texts come on top.
    // Because inst is written first, every later offset depends on its length, so no field here
    // has a fixed position.
    wcur w{buf, cap, 0, buf != nullptr};
    // A text above NMSG_UDP_TEXT_MAX is not cut: it fails the writer and thereby the whole block.
    // A null text is sent with length 0.
    put_t16(w, inst, NMSG_UDP_TEXT_MAX);
    w.u8(f0);
    w.u8(f1);
    w.u8(f2);
    // Signed values travel as their bit pattern, so -1 goes out as four bytes of 0xFF and the cast
    // in the matching get restores it.
    w.u32((uint32_t)v);
    w.u8(f3);
    w.u8(f4);
    w.u8(f5);
    w.u64(u0);
    w.u64(u1);
    w.u64(u2);
    w.u64(u3);
    w.u32((uint32_t)i0);
    w.u32((uint32_t)i1);
    w.u32((uint32_t)i2);
    put_t16(w, text2, NMSG_UDP_TEXT_MAX);
    return done(w);
}

int32_t nmsg_udp_get_watch_ep_msg_n(const uint8_t* buf, uint32_t len, char* inst, uint8_t* f0, uint8_t* f1,
                                    uint8_t* f2, int32_t* v, uint8_t* f3, uint8_t* f4, uint8_t* f5,
                                    uint64_t* u0, uint64_t* u1, uint64_t* u2, uint64_t* u3, int32_t* i0,
                                    int32_t* i1, int32_t* i2, char* text2)
{
    rcur r{buf, len, 0, buf != nullptr};
    // A length above the limit marks the reader failed before the text is taken, so inst never
    // receives more than NMSG_UDP_TEXT_MAX bytes and a terminator.
    rtext x1 = get_t16(r, NMSG_UDP_TEXT_MAX);
    uint8_t a0 = r.u8(), a1 = r.u8(), a2 = r.u8();
    int32_t vv = (int32_t)r.u32();
    uint8_t a3 = r.u8(), a4 = r.u8(), a5 = r.u8();
    uint64_t b0 = r.u64(), b1 = r.u64(), b2 = r.u64(), b3 = r.u64();
    int32_t c0 = (int32_t)r.u32(), c1 = (int32_t)r.u32(), c2 = (int32_t)r.u32();
    rtext x2 = get_t16(r, NMSG_UDP_TEXT_MAX);
    if (!r.ok)
        return NMSG_E_BAD_MSG;
    // From here on nothing can fail, so a caller gets either all the fields or none.
    put_text(inst, x1.p, x1.n);
    set(f0, a0);
    set(f1, a1);
    set(f2, a2);
    set(v, vv);
    set(f3, a3);
    set(f4, a4);
    set(f5, a5);
    set(u0, b0);
    set(u1, b1);
    set(u2, b2);
    set(u3, b3);
    set(i0, c0);
    set(i1, c1);
    set(i2, c2);
    put_text(text2, x2.p, x2.n);
    // This is the end of this block, not of the buffer, so several blocks can be read one behind
    // the other by advancing by the result.
    return (int32_t)r.pos;
}

int32_t nmsg_udp_fill_primary_global_msg_cap(uint8_t* buf, uint32_t cap, int32_t v, const char* text,
                                             uint8_t f, int16_t s0, int16_t s1, int16_t s2)
{
    // The size is 4 + 2 + 1 + 6 = 13 bytes plus the text. Only v has a fixed offset, because the
    // text stands before the flag and the three 16-bit values.
    wcur w{buf, cap, 0, buf != nullptr};
    w.u32((uint32_t)v);
    put_t16(w, text, NMSG_UDP_TEXT_MAX);
    w.u8(f);
    w.u16((uint16_t)s0);
    w.u16((uint16_t)s1);
    w.u16((uint16_t)s2);
    return done(w);
}

int32_t nmsg_udp_get_primary_global_msg_n(const uint8_t* buf, uint32_t len, int32_t* v, char* text,
                                          uint8_t* f, int16_t* s0, int16_t* s1, int16_t* s2)
{
    // Reading begins at byte 0. The caller must pass a pointer to the block itself, not to the
    // start of a datagram that contains it.
    rcur r{buf, len, 0, buf != nullptr};
    int32_t vv = (int32_t)r.u32();
    rtext x = get_t16(r, NMSG_UDP_TEXT_MAX);
    uint8_t ff = r.u8();
    // The cast from the unsigned read restores the sign, so 0xFFFF comes back as -1.
    int16_t a = (int16_t)r.u16(), b = (int16_t)r.u16(), c = (int16_t)r.u16();
    if (!r.ok)
        return NMSG_E_BAD_MSG;
    set(v, vv);
    put_text(text, x.p, x.n);
    set(f, ff);
    set(s0, a);
    set(s1, b);
    set(s2, c);
    return (int32_t)r.pos;
}

int32_t nmsg_udp_fill_primary_ep_msg_cap(uint8_t* buf, uint32_t cap, const char* text, uint8_t f0, uint8_t f1,
                                         uint8_t f2, uint8_t f3, uint64_t u0, uint64_t u1, uint64_t u2,
                                         uint64_t u3)
{
    // The size is 2 + 4 + 32 = 38 bytes plus the text, so a 6-byte text gives 44. No header length
    // is written; the return value is the only place the size appears.
    wcur w{buf, cap, 0, buf != nullptr};
    put_t16(w, text, NMSG_UDP_TEXT_MAX);
    w.u8(f0);
    w.u8(f1);
    w.u8(f2);
    w.u8(f3);
    w.u64(u0);
    w.u64(u1);
    w.u64(u2);
    w.u64(u3);
    return done(w);
}

int32_t nmsg_udp_get_primary_ep_msg_n(const uint8_t* buf, uint32_t len, char* text, uint8_t* f0, uint8_t* f1,
                                      uint8_t* f2, uint8_t* f3, uint64_t* u0, uint64_t* u1, uint64_t* u2,
                                      uint64_t* u3)
{
    rcur r{buf, len, 0, buf != nullptr};
    rtext x = get_t16(r, NMSG_UDP_TEXT_MAX);
    // Four flags stand together here, unlike the watch-group block, which has its 32-bit value
    // between two groups of three. The two layouts cannot be read with each other's get.
    uint8_t a0 = r.u8(), a1 = r.u8(), a2 = r.u8(), a3 = r.u8();
    uint64_t b0 = r.u64(), b1 = r.u64(), b2 = r.u64(), b3 = r.u64();
    if (!r.ok)
        return NMSG_E_BAD_MSG;
    put_text(text, x.p, x.n);
    set(f0, a0);
    set(f1, a1);
    set(f2, a2);
    set(f3, a3);
    set(u0, b0);
    set(u1, b1);
    set(u2, b2);
    set(u3, b3);
    // Bytes consumed, 38 plus the length of the text.
    return (int32_t)r.pos;
}

/* ---- monitor messages ---- */

int32_t nmsg_udp_fill_monitor_msg_cap(uint8_t* buf, uint32_t cap, const char* tail1, const char* tail2,
                                      uint16_t tail1_len, uint16_t tail2_len, const uint8_t* key,
                                      uint64_t v64, int32_t i172, uint64_t v176, int32_t val, int32_t i72,
                                      int16_t cmd, const char* name, const char* name90, int32_t i76,
                                      uint16_t u80, uint64_t pid82, uint16_t u106, const char* text108,
                                      const char* text188, uint32_t data_len, const uint8_t* data,
                                      int32_t env_val)
{
    // text188 goes out with a 32-bit length and not through put_t16, so its limit has to be
    // checked here. The two tails are checked here as well, because the envelope accepts any
    // 16-bit length while the get refuses more than NMSG_UDP_TEXT_MAX.
    uint32_t n188 = slen(text188);
    if (n188 > NMSG_UDP_TEXT_MAX || tail1_len > NMSG_UDP_TEXT_MAX || tail2_len > NMSG_UDP_TEXT_MAX)
        return NMSG_E_BAD_MSG;
    // For this command the caller's value is ignored and the id of the running process is sent
    // instead.
    if (cmd == k_cmd_mon_startup2)
        pid82 = (uint64_t)getpid();
    // The digits in the parameter names are offsets from the start of the datagram: v64 follows
    // the 64-byte header, i72 comes 8 bytes later, and so on up to text188, whose length stands at
    // 184. Adding or widening a field before it shifts everything behind.
    wcur w = start(buf, cap, cmd, val, name);
    w.u64(v64);
    w.u32((uint32_t)i72);
    w.u32((uint32_t)i76);
    w.u16(u80);
    w.u64(pid82);
    // name90 and text108 are cut and padded with zeros to their full width, so the fields behind
    // them stay at fixed offsets whatever the texts hold.
    w.fixed(name90, NMSG_UDP_NAME_LEN);
    w.u16(u106);
    w.fixed(text108, NMSG_UDP_TEXT64);
    w.u32((uint32_t)i172);
    w.u64(v176);
    w.u32(n188);
    w.raw(text188, n188);
    w.u32(data_len);
    // Null data with a nonzero data_len does not fail; that many zero bytes are sent.
    w.raw(data, data_len);
    // The store below writes to buf directly and not through the writer, so a null or too small
    // buffer must have been ruled out by now.
    if (!w.ok)
        return NMSG_E_BAD_MSG;
    // The version goes into header bytes 33 to 36. It must be stored after start, which zeroes the
    // header, and before the envelope, which sums and scrambles everything from byte 5 on.
    if (cmd == k_cmd_mon_startup2)
        st32(buf + NMSG_OFF_VERSION, utl_version_to_number(utl_get_product_version()));
    // The end of the body becomes the envelope offset. This can still fail when the body fitted,
    // if the trailing fields do not fit in cap or the body ends above 65535. On success the buffer
    // is already scrambled and its length is set.
    return nmsg_udp_envelope_cap(buf, cap, w.pos, env_val, tail1, tail2, tail1_len, tail2_len, key);
}

int32_t nmsg_udp_get_monitor_msg_n(const uint8_t* buf, uint32_t len, int16_t* cmd, int32_t* val, char* name,
                                   int32_t* env_val, uint64_t* v64, int32_t* i72, int32_t* i76, uint16_t* u80,
                                   uint64_t* pid82, char* name90, uint16_t* u106, char* text108,
                                   int32_t* i172, uint64_t* v176, char* text188, uint32_t* data_len,
                                   uint32_t* data_off, uint8_t* data, uint32_t data_cap, uint8_t* key,
                                   char* tail1, uint16_t* tail1_len, char* tail2, uint16_t* tail2_len)
{
    // A null buffer or fewer than 64 bytes makes the reader start out failed; all reads below then
    // give zero or null, and the first test returns the error.
    rcur r = body(buf, len);
    uint64_t a64 = r.u64();
    int32_t a72 = (int32_t)r.u32(), a76 = (int32_t)r.u32();
    uint16_t a80 = r.u16();
    uint64_t a82 = r.u64();
    const uint8_t* p90 = r.raw(NMSG_UDP_NAME_LEN);
    uint16_t a106 = r.u16();
    const uint8_t* p108 = r.raw(NMSG_UDP_TEXT64);
    int32_t a172 = (int32_t)r.u32();
    uint64_t a176 = r.u64();
    uint32_t n188 = r.u32();
    // The limit is tested before the text is taken. Once failed, raw returns null and moves
    // nothing.
    if (n188 > NMSG_UDP_TEXT_MAX)
        r.ok = false;
    const uint8_t* p188 = r.raw(n188);
    uint32_t d = r.u32();
    // An offset from the start of buf, so a caller can pass null data and use the payload in
    // place. With an empty text188 it is 188 + 0 + 4 = 192.
    uint32_t doff = r.pos;
    const uint8_t* pd = r.raw(d);
    // data_cap matters only when data is given. Passing this test also proves that the header is
    // present, which the read of the envelope offset below relies on.
    if (!r.ok || (data != nullptr && d > data_cap))
        return NMSG_E_BAD_MSG;
    /* The trailing fields start where the header says the body ended. */
    uint32_t eoff = ld16(buf + NMSG_OFF_ENV_OFF);
    // The trailing fields may start behind the body but not inside it. A message that never got an
    // envelope has offset 0 and is refused here as well.
    if (eoff < r.pos)
        return NMSG_E_BAD_MSG;
    // A second reader, since the trailing fields need not follow the body directly. An offset
    // beyond len needs no test of its own: the first read then fails.
    rcur t{buf, len, eoff, true};
    uint16_t klen = t.u16();
    // A key is either absent or has its full length; no other length is accepted, so the copy
    // further down can use the constant.
    if (klen != 0 && klen != NMSG_UDP_KEY_LEN)
        t.ok = false;
    const uint8_t* pk = t.raw(klen);
    rtext x1 = get_t16(t, NMSG_UDP_TEXT_MAX);
    rtext x2 = get_t16(t, NMSG_UDP_TEXT_MAX);
    if (!t.ok)
        return NMSG_E_BAD_MSG;

    // Both the body and the trailing fields have been checked by now, so the outputs are stored
    // together or not at all.
    nmsg_udp_get_msg_header_n(buf, len, cmd, val, name, env_val, nullptr);
    set(v64, a64);
    set(i72, a72);
    set(i76, a76);
    set(u80, a80);
    set(pid82, a82);
    // put_fixed_text does not test its source. p90 and p108 cannot be null here, because a failed
    // read would have ended the call earlier.
    put_fixed_text(name90, p90, NMSG_UDP_NAME_LEN);
    set(u106, a106);
    put_fixed_text(text108, p108, NMSG_UDP_TEXT64);
    set(i172, a172);
    set(v176, a176);
    put_text(text188, p188, n188);
    set(data_len, d);
    set(data_off, doff);
    if (data != nullptr && d > 0)
        memcpy(data, pd, d);
    // When the message has no key, the output is cleared and does not keep what the caller had in
    // it.
    if (key != nullptr) {
        if (pk != nullptr && klen > 0)
            memcpy(key, pk, NMSG_UDP_KEY_LEN);
        else
            memset(key, 0, NMSG_UDP_KEY_LEN);
    }
    put_text(tail1, x1.p, x1.n);
    set(tail1_len, (uint16_t)x1.n);
    put_text(tail2, x2.p, x2.n);
    set(tail2_len, (uint16_t)x2.n);
    // The position after the last trailing field. Extra bytes up to len are not counted and not
    // refused.
    return (int32_t)t.pos;
}

int32_t nmsg_udp_fill_monitor_confirm_msg_cap(uint8_t* buf, uint32_t cap, int32_t val, int16_t cmd,
                                              const char* name, const char* name64, int32_t v80)
{
    if (buf == nullptr || cap < NMSG_UDP_MON_CONFIRM_LEN)
        return NMSG_E_BAD_MSG;
    // This also clears what a short name64 leaves free in its 16 bytes, 64 to 79, so the receiver
    // finds padding there and not old buffer contents.
    memset(buf, 0, NMSG_UDP_MON_CONFIRM_LEN);
    nmsg_udp_fill_msg_header(buf, cmd, val, name);
    uint32_t n = cut_len(name64, NMSG_UDP_NAME_LEN);
    if (n > 0)
        memcpy(buf + 64, name64, n);
    st32(buf + 80, (uint32_t)v80);
    // The header length is left at zero here, so the caller has only the return value as the size
    // until nmsg_udp_set_len or the envelope stores one.
    return NMSG_UDP_MON_CONFIRM_LEN;
}

int32_t nmsg_udp_get_monitor_confirm_msg_n(const uint8_t* buf, uint32_t len, int32_t ignored, int32_t* val,
                                           int16_t* cmd, char* name, int32_t* env_val, char* name64,
                                           int32_t* v80)
{
    (void)ignored;
    // 84 is the end of the last field: v80 starts at 80 and has 4 bytes.
    if (buf == nullptr || len < 84)
        return NMSG_E_BAD_MSG;
    nmsg_udp_get_msg_header_n(buf, len, cmd, val, name, env_val, nullptr);
    // name64 needs room for 17 bytes, since all 16 may be in use and a terminator follows.
    put_fixed_text(name64, buf + 64, NMSG_UDP_NAME_LEN);
    set(v80, (int32_t)ld32(buf + 80));
    // Success is 0 here and not a size, unlike the block readers above.
    return 0;
}

/* ---- small messages ---- */

int32_t nmsg_upd_fill_svr_bro_msg_cap(uint8_t* buf, uint32_t cap, int32_t val, int16_t cmd, const char* name,
                                      int32_t i64, uint16_t u68)
{
    // The message is 64 + 4 + 2 = 70 bytes. If the header does not fit, start returns a failed
    // writer, the puts do nothing and finish turns that into the error code.
    wcur w = start(buf, cap, cmd, val, name);
    w.u32((uint32_t)i64);
    w.u16(u68);
    return finish(w);
}

int32_t nmsg_udp_fill_pub_key_info_cap(uint8_t* buf, uint32_t cap, int16_t cmd, int32_t val, const char* name,
                                       const char* key_name, const uint8_t* key)
{
    wcur w = start(buf, cap, cmd, val, name);
    // A name above 16 bytes is refused here, while the sender name in the header is silently cut
    // to 16.
    put_t16(w, key_name, NMSG_UDP_NAME_LEN);
    // The key goes without a length, as its size is fixed; a null key is sent as 64 zero bytes. A
    // 5-byte key name gives 64 + 2 + 5 + 64 = 135 bytes in all.
    w.raw(key, NMSG_UDP_KEY_LEN);
    return finish(w);
}

int32_t nmsg_udp_get_pub_key_info_n(const uint8_t* buf, uint32_t len, char* key_name, uint8_t* key)
{
    rcur r = body(buf, len);
    rtext x = get_t16(r, NMSG_UDP_NAME_LEN);
    // Taken before the key is read, and later returned: it is the offset of the key, not the end
    // of the message. For a 5-byte name it is 64 + 2 + 5 = 71.
    uint32_t end = r.pos;
    const uint8_t* pk = r.raw(NMSG_UDP_KEY_LEN);
    if (!r.ok)
        return NMSG_E_BAD_MSG;
    // key_name needs room for 17 bytes, the longest accepted name and its terminator.
    put_text(key_name, x.p, x.n);
    if (key != nullptr)
        memcpy(key, pk, NMSG_UDP_KEY_LEN);
    return (int32_t)end;
}

int32_t nmsg_udp_fill_mpp_ctl_info_cap(uint8_t* buf, uint32_t cap, int16_t cmd, int32_t val, const char* name,
                                       int32_t data_len, uint16_t u68)
{
    // Writes only the fields in front of the control data. The room test below checks the space
    // for the data without moving the writer, and it also reports any earlier failure, so no
    // separate check of ok is needed.
    wcur w = start(buf, cap, cmd, val, name);
    w.u32((uint32_t)data_len);
    w.u16(u68);
    /* The sender copies the control data after the fields; it must fit too. */
    if (data_len < 0 || !w.room((uint32_t)data_len))
        return NMSG_E_BAD_MSG;
    // The length already counts data that is not in the buffer yet: data_len 100 gives 70 + 100 =
    // 170. The caller has to copy the data to byte 70 before sending, and before an envelope is
    // added, since its checksum covers the data.
    nmsg_udp_set_len(buf, w.pos + (uint32_t)data_len);
    return (int32_t)(w.pos + (uint32_t)data_len);
}

int32_t nmsg_udp_get_mpp_ctl_info_len_n(const uint8_t* buf, uint32_t len, int32_t* data_len, uint16_t* u68)
{
    rcur r = body(buf, len);
    uint32_t d = r.u32();
    uint16_t u = r.u16();
    // The result is not used; the call only checks that all the announced data was received. The
    // data itself starts at byte 70, after the header and these two fields.
    r.raw(d);
    // The length is read as unsigned but handed out as int32_t, so a value that would turn
    // negative is refused.
    if (!r.ok || d > INT32_MAX)
        return NMSG_E_BAD_MSG;
    set(data_len, (int32_t)d);
    set(u68, u);
    return 0;
}

int32_t nmsg_udp_fill_mppctl_update_msg_cap(uint8_t* buf, uint32_t cap, int16_t cmd, int32_t val,
                                            const char* name, int32_t v, uint32_t data_len,
                                            const uint8_t* data)
{
    // The data starts at 64 + 4 + 4 = 72. In contrast to nmsg_udp_fill_mpp_ctl_info_cap it is
    // copied here, so the message is complete on return.
    wcur w = start(buf, cap, cmd, val, name);
    w.u32((uint32_t)v);
    w.u32(data_len);
    // If data is null while data_len is not 0, zeros are written in its place.
    w.raw(data, data_len);
    return finish(w);
}

int32_t nmsg_udp_get_mppctl_update_msg_n(const uint8_t* buf, uint32_t len, int32_t* v, uint32_t* data_len,
                                         uint32_t* data_off)
{
    rcur r = body(buf, len);
    int32_t a = (int32_t)r.u32();
    uint32_t d = r.u32();
    // The data is not copied out: the caller gets its offset, 72, and reads it from its own
    // buffer, which must stay unchanged for that long.
    uint32_t off = r.pos;
    // Proves that the whole data lies within len before its length and offset are handed out.
    r.raw(d);
    if (!r.ok)
        return NMSG_E_BAD_MSG;
    set(v, a);
    set(data_len, d);
    set(data_off, off);
    return 0;
}

int32_t nmsg_udp_fill_sql_msg_cap(uint8_t* buf, uint32_t cap, int16_t cmd, int32_t val, const char* name,
                                  int32_t v, const char* sql)
{
    wcur w = start(buf, cap, cmd, val, name);
    w.u32((uint32_t)v);
    // A statement above NMSG_UDP_SQL_MAX is refused as a whole, so a shortened statement is never
    // sent. The total for a statement of n bytes is 64 + 4 + 2 + n.
    put_t16(w, sql, NMSG_UDP_SQL_MAX);
    return finish(w);
}

int32_t nmsg_udp_get_dw_sql_msg_n(const uint8_t* buf, uint32_t len, int32_t* v, char* sql)
{
    rcur r = body(buf, len);
    int32_t a = (int32_t)r.u32();
    // sql receives at most NMSG_UDP_SQL_MAX bytes and a terminator; a longer announced length is
    // an error and leaves both outputs untouched.
    rtext x = get_t16(r, NMSG_UDP_SQL_MAX);
    if (!r.ok)
        return NMSG_E_BAD_MSG;
    set(v, a);
    put_text(sql, x.p, x.n);
    return 0;
}

int32_t nmsg_udp_fill_set_dw_stat_msg_cap(uint8_t* buf, uint32_t cap, int16_t cmd, int32_t val,
                                          const char* name, int32_t a, int32_t b, int32_t c)
{
    // Three 32-bit values behind the header, 64 + 12 = 76 bytes.
    wcur w = start(buf, cap, cmd, val, name);
    w.u32((uint32_t)a);
    w.u32((uint32_t)b);
    w.u32((uint32_t)c);
    return finish(w);
}

int32_t nmsg_udp_get_dw_stat_msg_n(const uint8_t* buf, uint32_t len, int32_t* a, int32_t* b, int32_t* c)
{
    rcur r = body(buf, len);
    // The three reads run in this order because they are initialisers of one declaration; the
    // order must match the puts in the fill.
    int32_t x = (int32_t)r.u32(), y = (int32_t)r.u32(), z = (int32_t)r.u32();
    if (!r.ok)
        return NMSG_E_BAD_MSG;
    set(a, x);
    set(b, y);
    set(c, z);
    return 0;
}

int32_t nmsg_udp_fill_rarch_send_msg_cap(uint8_t* buf, uint32_t cap, int16_t cmd, int32_t val,
                                         const char* name, int32_t a, uint64_t b)
{
    // The 64-bit value starts at 68, which is not a multiple of 8. The byte-wise stores make that
    // harmless on any platform.
    wcur w = start(buf, cap, cmd, val, name);
    w.u32((uint32_t)a);
    w.u64(b);
    return finish(w);
}

int32_t nmsg_udp_fill_hfs_data_send_msg_cap(uint8_t* buf, uint32_t cap, int16_t cmd, int32_t val,
                                            const char* name, int32_t a)
{
    // This layout, the header and one 32-bit value, is 68 bytes long. The shutdown and login-check
    // fills below forward to it, so a field added here would change those messages as well.
    wcur w = start(buf, cap, cmd, val, name);
    w.u32((uint32_t)a);
    return finish(w);
}

int32_t nmsg_udp_fill_clear_msg_cap(uint8_t* buf, uint32_t cap, int16_t cmd, int32_t val, const char* name,
                                    int32_t a, int32_t b)
{
    // Two values and 72 bytes in all. The meaning of the message depends on cmd, which is passed
    // through unchecked, as in the other fills.
    wcur w = start(buf, cap, cmd, val, name);
    w.u32((uint32_t)a);
    w.u32((uint32_t)b);
    return finish(w);
}

int32_t nmsg_udp_get_clear_msg_n(const uint8_t* buf, uint32_t len, int32_t* a, int32_t* b)
{
    // Only the body is read; a caller that wants the command or the sender reads the header
    // separately.
    rcur r = body(buf, len);
    int32_t x = (int32_t)r.u32(), y = (int32_t)r.u32();
    if (!r.ok)
        return NMSG_E_BAD_MSG;
    set(a, x);
    set(b, y);
    return 0;
}

int32_t nmsg_udp_fill_inst_shutdown_msg_cap(uint8_t* buf, uint32_t cap, int16_t cmd, int32_t val,
                                            const char* name, int32_t a)
{
    // Same bytes as the one-value message above; only the command given by the caller tells them
    // apart.
    return nmsg_udp_fill_hfs_data_send_msg_cap(buf, cap, cmd, val, name, a);
}

int32_t nmsg_udp_get_inst_shutdown_msg_n(const uint8_t* buf, uint32_t len, int32_t* a)
{
    // Reads one value at byte 64 and ignores anything behind it, so a longer message is accepted
    // too. nmsg_udp_get_chk_login_msg_n relies on this function.
    rcur r = body(buf, len);
    int32_t x = (int32_t)r.u32();
    if (!r.ok)
        return NMSG_E_BAD_MSG;
    set(a, x);
    return 0;
}

int32_t nmsg_udp_fill_chk_login_msg_cap(uint8_t* buf, uint32_t cap, int16_t cmd, int32_t val,
                                        const char* name, int32_t a)
{
    return nmsg_udp_fill_hfs_data_send_msg_cap(buf, cap, cmd, val, name, a);
}

int32_t nmsg_udp_get_chk_login_msg_n(const uint8_t* buf, uint32_t len, int32_t* a)
{
    // Both messages carry a single 32-bit value, so one reader serves both. It does not look at
    // the command; the caller must already have picked the message by it.
    return nmsg_udp_get_inst_shutdown_msg_n(buf, len, a);
}

int32_t nmsg_udp_fill_log_info_cap(uint8_t* buf, uint32_t cap, int16_t cmd, int32_t val, const char* name,
                                   const char* log_name, const char* text)
{
    // Two texts with different limits, 16 bytes for the name and NMSG_UDP_TEXT_MAX for the text.
    // The fixed part is 64 + 2 + 2 = 68 bytes.
    wcur w = start(buf, cap, cmd, val, name);
    put_t16(w, log_name, NMSG_UDP_NAME_LEN);
    put_t16(w, text, NMSG_UDP_TEXT_MAX);
    return finish(w);
}

int32_t nmsg_udp_get_log_info_n(const uint8_t* buf, uint32_t len, char* log_name, char* text,
                                uint16_t* text_len)
{
    rcur r = body(buf, len);
    rtext x1 = get_t16(r, NMSG_UDP_NAME_LEN);
    rtext x2 = get_t16(r, NMSG_UDP_TEXT_MAX);
    if (!r.ok)
        return NMSG_E_BAD_MSG;
    // log_name needs 17 bytes and text needs NMSG_UDP_TEXT_MAX + 1. text_len leaves the terminator
    // out, and it shows the true length when the text itself contains a zero byte.
    put_text(log_name, x1.p, x1.n);
    put_text(text, x2.p, x2.n);
    set(text_len, (uint16_t)x2.n);
    return 0;
}

int32_t nmsg_udp_fill_chg_march_msg_cap(uint8_t* buf, uint32_t cap, int16_t cmd, int32_t val,
                                        const char* name, int32_t a, uint8_t b, int32_t c, uint16_t count,
                                        const char (*names)[17])
{
    // A count without names cannot be sent, as the loop below would read through the null pointer.
    // With count 0, names may be null.
    if (count > 0 && names == nullptr)
        return NMSG_E_BAD_MSG;
    wcur w = start(buf, cap, cmd, val, name);
    w.u32((uint32_t)a);
    w.u8(b);
    w.u32((uint32_t)c);
    w.u16(count);
    // The loop stops at the first failure, so a small buffer does not cost a pass over all the
    // names. The count is already written by then, but finish reports the error, so the partial
    // message is not used.
    for (uint16_t i = 0; i < count && w.ok; i++) {
        /* A slot may be full without a terminator; only its first 16 bytes travel. */
        uint32_t n = cut_len(names[i], NMSG_UDP_NAME_LEN);
        // Each name takes 2 to 18 bytes, depending on its length, so the position of a name
        // follows only from reading those before it. The first one starts at 64 + 4 + 1 + 4 + 2 =
        // 75.
        w.u16((uint16_t)n);
        w.raw(names[i], n);
    }
    return finish(w);
}

int32_t nmsg_udp_get_chg_march_msg_n(const uint8_t* buf, uint32_t len, int32_t* a, uint8_t* b, int32_t* c,
                                     uint16_t* count, char (*names)[17], uint16_t max)
{
    rcur r = body(buf, len);
    int32_t x = (int32_t)r.u32();
    uint8_t y = r.u8();
    int32_t z = (int32_t)r.u32();
    uint16_t k = r.u16();
    // Tested only when the caller wants the names. With null names any count is accepted and
    // reported, so a caller can ask for the count first and then provide the array.
    if (names != nullptr && k > max)
        return NMSG_E_BAD_MSG;
    uint32_t first = r.pos;
    // First pass: walks over all names without storing them, so that a damaged last name does not
    // leave the caller with half a list.
    for (uint16_t i = 0; i < k && r.ok; i++)
        get_t16(r, NMSG_UDP_NAME_LEN);
    if (!r.ok)
        return NMSG_E_BAD_MSG;
    set(a, x);
    set(b, y);
    set(c, z);
    set(count, k);
    if (names != nullptr) {
        // Second pass over the same bytes from the same start. It cannot fail, because the first
        // pass has checked every length, so its ok flag is not tested.
        rcur again{buf, len, first, true};
        for (uint16_t i = 0; i < k; i++) {
            rtext t = get_t16(again, NMSG_UDP_NAME_LEN);
            put_text(names[i], t.p, t.n);
        }
    }
    return 0;
}

int32_t nmsg_udp_fill_check_suspend_msg_cap(uint8_t* buf, uint32_t cap, int16_t cmd, int32_t val,
                                            const char* name, int32_t a, const char* sname, int32_t b,
                                            uint16_t count, const uint64_t* arr1, const uint64_t* arr2)
{
    // Both arrays are needed as soon as there is a pair to send; the loop reads them side by side.
    if (count > 0 && (arr1 == nullptr || arr2 == nullptr))
        return NMSG_E_BAD_MSG;
    wcur w = start(buf, cap, cmd, val, name);
    w.u32((uint32_t)a);
    put_t16(w, sname, NMSG_UDP_NAME_LEN);
    w.u32((uint32_t)b);
    w.u16(count);
    // The arrays are interleaved on the wire: arr1[0], arr2[0], arr1[1], arr2[1] and so on, 16
    // bytes for each pair. With a 4-byte name and 3 pairs the message has 64 + 4 + 2 + 4 + 4 + 2 +
    // 48 = 128 bytes.
    for (uint16_t i = 0; i < count && w.ok; i++) {
        w.u64(arr1[i]);
        w.u64(arr2[i]);
    }
    return finish(w);
}

int32_t nmsg_udp_parse_check_suspend_msg_n(const uint8_t* buf, uint32_t len, int32_t* status, int32_t* a,
                                           char* sname, int32_t* b, uint16_t* count, uint64_t* arr1,
                                           uint64_t* arr2, uint16_t max)
{
    rcur r = body(buf, len);
    int32_t x = (int32_t)r.u32();
    uint16_t n = r.u16();
    if (r.ok && n > NMSG_UDP_NAME_LEN) {
        set(status, (int32_t)NMSG_E_BAD_MSG);
        // An overlong name gives the positive value 70, the position just behind the name length
        // (64 + 4 + 2). A caller therefore has to look at status and not only at the sign of the
        // result.
        return 70;
    }
    const uint8_t* pn = r.raw(n);
    int32_t y = (int32_t)r.u32();
    uint16_t k = r.u16();
    uint32_t pairs = r.pos;
    // Checks that all pairs are present before any is copied. The product is at most 65535 * 16 =
    // 1048560, so it cannot overflow.
    r.raw((uint32_t)k * 16);
    // The count is held against max if either array is wanted, so both arrays need the same
    // capacity. On failure status is written, but the message fields are left alone.
    if (!r.ok || ((arr1 != nullptr || arr2 != nullptr) && k > max)) {
        set(status, (int32_t)NMSG_E_BAD_MSG);
        return NMSG_E_BAD_MSG;
    }
    set(status, 0);
    set(a, x);
    put_text(sname, pn, n);
    set(b, y);
    set(count, k);
    // Splits the interleaved pairs again; either array may be null, and the other one is still
    // filled.
    get_pairs(buf + pairs, k, arr1, arr2);
    // On success the result is the end of the pairs, and status is 0.
    return (int32_t)r.pos;
}

/* ---- watch-group global message and second-form broadcast ---- */

int32_t nmsg_udp_fill_watch_global_msg_cap(uint8_t* buf, uint32_t cap, int16_t cmd, int32_t val,
                                           const char* name, const char* group, const uint64_t id[3],
                                           uint8_t f0, uint8_t f1, uint64_t u, int32_t i0, int32_t i1,
                                           uint16_t s2, int16_t s3, int16_t s4, int32_t i5, int16_t s6,
                                           uint8_t f2, uint8_t f3, const char* t2, const char* t3,
                                           const char* t4, int32_t j0, int32_t j1, int32_t j2, const char* t5,
                                           const char* t6, int16_t last)
{
    // The fixed part is 146 bytes, header included, and the six texts come on top. Everything
    // behind group shifts with its length, so fields can only be found by reading in order.
    wcur w = start(buf, cap, cmd, val, name);
    put_t16(w, group, NMSG_UDP_TEXT_MAX);
    // A null id is sent as three zeros, which keeps the layout the same.
    for (int i = 0; i < 3; i++)
        w.u64(id != nullptr ? id[i] : 0);
    w.u8(f0);
    w.u8(f1);
    w.u64(u);
    w.u32((uint32_t)i0);
    w.u32((uint32_t)i1);
    w.u16(s2);
    w.u16((uint16_t)s3);
    w.u16((uint16_t)s4);
    w.u32((uint32_t)i5);
    w.u16((uint16_t)s6);
    w.u8(f2);
    w.u8(f3);
    // Every text has the same limit, and one that is too long fails the whole message. Null texts
    // take 2 bytes each, for a length of 0.
    put_t16(w, t2, NMSG_UDP_TEXT_MAX);
    put_t16(w, t3, NMSG_UDP_TEXT_MAX);
    put_t16(w, t4, NMSG_UDP_TEXT_MAX);
    w.u32((uint32_t)j0);
    w.u32((uint32_t)j1);
    w.u32((uint32_t)j2);
    put_t16(w, t5, NMSG_UDP_TEXT_MAX);
    put_t16(w, t6, NMSG_UDP_TEXT_MAX);
    w.u16((uint16_t)last);
    // This ends with done, so the header length stays zero until nmsg_udp_set_len or the envelope
    // stores it. nmsg_udp_get_watch_global_msg takes its bound from that header field.
    return done(w);
}

int32_t nmsg_udp_get_watch_global_msg_n(const uint8_t* buf, uint32_t len, int16_t* cmd, int32_t* val,
                                        char* name, char* group, uint64_t id[4], uint8_t* f0, uint8_t* f1,
                                        uint64_t* u, int32_t* i0, int32_t* i1, uint16_t* s2, int16_t* s3,
                                        int16_t* s4, int32_t* i5, int16_t* s6, uint8_t* f2, uint8_t* f3,
                                        char* t2, char* t3, char* t4, int32_t* j0, int32_t* j1, int32_t* j2,
                                        char* t5, char* t6, int16_t* last)
{
    rcur r = body(buf, len);
    rtext g = get_t16(r, NMSG_UDP_TEXT_MAX);
    // Every read goes to a local first, because a later text may still turn out to be too long or
    // cut off and the outputs must then stay as they were.
    uint64_t d0 = r.u64(), d1 = r.u64(), d2 = r.u64();
    uint8_t a0 = r.u8(), a1 = r.u8();
    uint64_t uu = r.u64();
    int32_t b0 = (int32_t)r.u32(), b1 = (int32_t)r.u32();
    uint16_t c2 = r.u16();
    int16_t c3 = (int16_t)r.u16(), c4 = (int16_t)r.u16();
    int32_t b5 = (int32_t)r.u32();
    int16_t c6 = (int16_t)r.u16();
    uint8_t a2 = r.u8(), a3 = r.u8();
    rtext x2 = get_t16(r, NMSG_UDP_TEXT_MAX);
    rtext x3 = get_t16(r, NMSG_UDP_TEXT_MAX);
    rtext x4 = get_t16(r, NMSG_UDP_TEXT_MAX);
    int32_t k0 = (int32_t)r.u32(), k1 = (int32_t)r.u32(), k2 = (int32_t)r.u32();
    rtext x5 = get_t16(r, NMSG_UDP_TEXT_MAX);
    rtext x6 = get_t16(r, NMSG_UDP_TEXT_MAX);
    int16_t ll = (int16_t)r.u16();
    // Covers the whole chain of reads above, including the limits of the six texts.
    if (!r.ok)
        return NMSG_E_BAD_MSG;
    nmsg_udp_get_msg_header_n(buf, len, cmd, val, name, nullptr, nullptr);
    put_text(group, g.p, g.n);
    // Only three values travel. The fourth element is set to 0, so the caller's array needs room
    // for four although the fill takes three.
    if (id != nullptr) {
        id[0] = d0;
        id[1] = d1;
        id[2] = d2;
        id[3] = 0;
    }
    set(f0, a0);
    set(f1, a1);
    set(u, uu);
    set(i0, b0);
    set(i1, b1);
    set(s2, c2);
    set(s3, c3);
    set(s4, c4);
    set(i5, b5);
    set(s6, c6);
    set(f2, a2);
    set(f3, a3);
    put_text(t2, x2.p, x2.n);
    put_text(t3, x3.p, x3.n);
    put_text(t4, x4.p, x4.n);
    set(j0, k0);
    set(j1, k1);
    set(j2, k2);
    put_text(t5, x5.p, x5.n);
    put_text(t6, x6.p, x6.n);
    set(last, ll);
    return (int32_t)r.pos;
}

int32_t nmsg_upd_fill_svr2_bro_msg_cap(uint8_t* buf, uint32_t cap, int32_t val, int16_t cmd, const char* name,
                                       const nmsg_bro2_fields* f, uint16_t arr_count, const int32_t* arr,
                                       uint16_t entry_count, const nmsg_bro_entry* entries)
{
    // Both lists follow the same rule: null is allowed only together with a count of 0.
    if (f == nullptr || (arr_count > 0 && arr == nullptr) || (entry_count > 0 && entries == nullptr))
        return NMSG_E_BAD_MSG;
    wcur w = start(buf, cap, cmd, val, name);
    w.u32((uint32_t)f->i64);
    w.u16(f->u68);
    w.u16(f->u70);
    w.u32((uint32_t)f->i72);
    w.u16(f->u76);
    w.u16(f->u78);
    w.u16(f->u80);
    w.u32((uint32_t)f->i82);
    w.u16(f->u86);
    w.u16(f->u88);
    w.u16(f->u90);
    // The fixed fields end at 92, so the array count is at 92 and the values start at 94. The
    // entry count follows them, at 94 + 4 * arr_count.
    w.u16(arr_count);
    for (uint16_t i = 0; i < arr_count; i++)
        w.u32((uint32_t)arr[i]);
    w.u16(entry_count);
    for (uint16_t i = 0; i < entry_count && w.ok; i++) {
        const nmsg_bro_entry& e = entries[i];
        // Has to be tested here, since raw would copy whatever length the entry claims out of its
        // text.
        if (e.text_len > NMSG_UDP_BRO_TEXT_MAX)
            return NMSG_E_BAD_MSG;
        w.u8(e.v0);
        w.u64(e.v1);
        w.u32((uint32_t)e.v2);
        w.u64(e.v3);
        // The sizes of id and key go into the message as they are. The get skips 109 bytes for the
        // fixed part of an entry, 1 + 8 + 4 + 8 = 21 for v0 to v3 and 88 for these two, so
        // together they must stay at 88.
        w.raw(e.id, sizeof e.id);
        w.raw(e.key, sizeof e.key);
        w.u16(e.text_len);
        w.raw(e.text, e.text_len);
    }
    // This sets the length but not the envelope offset, which is still 0. The get uses that offset
    // as the end of the body, so the full set of fields is read back only after an envelope has
    // been added.
    return finish(w);
}

int32_t nmsg_upd_get_svr2_bro_msg_n(const uint8_t* buf, uint32_t len, nmsg_bro2_fields* f,
                                    uint16_t* arr_count, int32_t* arr, uint16_t arr_max,
                                    uint16_t* entry_count, nmsg_bro_entry* entries, uint16_t entry_max)
{
    if (buf == nullptr || len < NMSG_UDP_HDR_LEN)
        return NMSG_E_BAD_MSG;
    /* The body ends where the envelope begins; never past what was received. */
    uint32_t end = ld16(buf + NMSG_OFF_ENV_OFF);
    // The fields up to byte 81 are common to both forms of the message and are read against the
    // received length.
    rcur r = body(buf, len);
    nmsg_bro2_fields v{};
    v.i64 = (int32_t)r.u32();
    v.u68 = r.u16();
    v.u70 = r.u16();
    v.i72 = (int32_t)r.u32();
    v.u76 = r.u16();
    v.u78 = r.u16();
    v.u80 = r.u16();
    if (!r.ok)
        return NMSG_E_BAD_MSG;
    uint16_t k = 0, e = 0;
    uint32_t arr_at = 0, ent_at = 0;
    // The common fields end at 82, so a body end below 83 leaves nothing to read for i82. This
    // includes an offset of 0, which a message without an envelope has.
    if (end < 83) {
        /* An older sender stops here. */
        v.i82 = 65535;
        // The fields that were not sent get 65535, while both counts stay 0, so the caller
        // receives empty lists and not an error.
        v.u86 = v.u88 = v.u90 = 0xFFFF;
    } else {
        // Continues at byte 82 with the smaller of body end and received length as its bound, so
        // the trailing envelope fields are not taken for list data.
        rcur b{buf, end < len ? end : len, r.pos, true};
        v.i82 = (int32_t)b.u32();
        v.u86 = b.u16();
        v.u88 = b.u16();
        v.u90 = b.u16();
        k = b.u16();
        arr_at = b.pos;
        b.raw(4u * k);
        if (!b.ok || (arr != nullptr && k > arr_max))
            return NMSG_E_BAD_MSG;
        // The entry list is optional: when fewer than two bytes of body remain after the array,
        // the entry count stays 0 and the message is still accepted.
        if (b.pos + 2 <= end) {
            e = b.u16();
            ent_at = b.pos;
            if (entries != nullptr && e > entry_max)
                return NMSG_E_BAD_MSG;
            // This pass only checks. It steps over the 109 fixed bytes, reads the text length and
            // skips the text, so every entry is known to be complete before an output is touched.
            for (uint16_t i = 0; i < e && b.ok; i++) {
                b.raw(109);
                uint16_t tl = b.u16();
                if (tl > NMSG_UDP_BRO_TEXT_MAX)
                    return NMSG_E_BAD_MSG;
                b.raw(tl);
            }
            if (!b.ok)
                return NMSG_E_BAD_MSG;
        }
    }
    // All checks are done at this point; the rest only copies.
    if (f != nullptr)
        *f = v;
    set(arr_count, k);
    if (arr != nullptr)
        for (uint16_t i = 0; i < k; i++)
            arr[i] = (int32_t)ld32(buf + arr_at + 4u * i);
    set(entry_count, e);
    if (entries != nullptr) {
        // Starts again at the first entry. The reads need no tests, and the pointers given to
        // memcpy cannot be null, because the checking pass has covered exactly these bytes. With
        // no entries the start is 0, but the loop then does not run.
        rcur b{buf, len, ent_at, true};
        for (uint16_t i = 0; i < e; i++) {
            nmsg_bro_entry& x = entries[i];
            x.v0 = b.u8();
            x.v1 = b.u64();
            x.v2 = (int32_t)b.u32();
            x.v3 = b.u64();
            memcpy(x.id, b.raw(sizeof x.id), sizeof x.id);
            memcpy(x.key, b.raw(sizeof x.key), sizeof x.key);
            x.text_len = b.u16();
            // The text array of an entry needs NMSG_UDP_BRO_TEXT_MAX + 1 bytes, as a terminator is
            // added to the longest accepted text.
            put_text(x.text, b.raw(x.text_len), x.text_len);
        }
    }
    return 0;
}

int32_t nmsg_udp_mdw_fill_last_log_buf_msg_cap(uint8_t* buf, uint32_t cap, int16_t cmd, int32_t val,
                                               const char* name, int32_t a, int16_t b, const char* lname,
                                               uint16_t count, const nmsg_log_buf_entry* entries)
{
    // With count 0 a null list is fine, since the loop does not run.
    if (count > 0 && entries == nullptr)
        return NMSG_E_BAD_MSG;
    wcur w = start(buf, cap, cmd, val, name);
    w.u32((uint32_t)a);
    w.u16((uint16_t)b);
    put_t16(w, lname, NMSG_UDP_NAME_LEN);
    w.u16(count);
    // Each entry takes 1 + 8 + 8 = 17 bytes without padding. With a 4-byte lname and 2 entries the
    // message has 64 + 4 + 2 + 2 + 4 + 2 + 34 = 112 bytes.
    for (uint16_t i = 0; i < count && w.ok; i++) {
        w.u8(entries[i].v0);
        w.u64(entries[i].v1);
        w.u64(entries[i].v2);
    }
    return finish(w);
}

int32_t nmsg_udp_mdw_get_last_log_buf_msg_n(const uint8_t* buf, uint32_t len, int32_t* a, int16_t* b,
                                            char* lname, uint16_t* count, nmsg_log_buf_entry* entries,
                                            uint16_t max)
{
    rcur r = body(buf, len);
    int32_t x = (int32_t)r.u32();
    int16_t y = (int16_t)r.u16();
    rtext n = get_t16(r, NMSG_UDP_NAME_LEN);
    uint16_t k = r.u16();
    uint32_t at = r.pos;
    // The entries have a fixed size, so one check covers the whole list and no second reader is
    // needed for the copy. The product is at most 17 * 65535 = 1114095.
    r.raw(17u * k);
    if (!r.ok || (entries != nullptr && k > max))
        return NMSG_E_BAD_MSG;
    set(a, x);
    set(b, y);
    put_text(lname, n.p, n.n);
    set(count, k);
    if (entries != nullptr)
        for (uint16_t i = 0; i < k; i++) {
            // The entry is picked apart at 0, 1 and 9 by hand; these offsets and the 17 must
            // change together with the fill.
            const uint8_t* p = buf + at + 17u * i;
            entries[i].v0 = p[0];
            entries[i].v1 = ld64(p + 1);
            entries[i].v2 = ld64(p + 9);
        }
    return 0;
}

/* ---- documented forms ---- */

int32_t nmsg_udp_get_svr_info(const uint8_t* buf, int16_t* cmd, int32_t* val, char* name, uint64_t* v64,
                              uint64_t* v72, uint64_t* v80, uint64_t* v88, uint64_t* v117, uint64_t* v96,
                              uint8_t* f104, uint8_t* f105, uint8_t* f106, int32_t* i107, uint8_t* f111,
                              int32_t* i112, uint8_t* f116, char* name1, int32_t* i141, char* name2)
{
    // The length given is exactly the one required, so only a null buffer is refused. The caller
    // must know that the whole block is there.
    return nmsg_udp_get_svr_info_n(buf, NMSG_UDP_SVR_INFO_OLD_LEN, cmd, val, name, v64, v72, v80, v88, v117,
                                   v96, f104, f105, f106, i107, f111, i112, f116, name1, i141, name2);
}

int32_t nmsg_udp_fill_svr_info_new(uint8_t* buf, int16_t cmd, int32_t val, const char* name, uint64_t v1,
                                   uint64_t v2, uint64_t v3, uint64_t v4, uint64_t v5, uint8_t f1, uint8_t f2,
                                   uint8_t f3, int32_t i161, uint8_t f165, uint8_t f166, uint8_t f167,
                                   int32_t i184, const char* text, uint8_t f252)
{
    // NMSG_UDP_ROOM stands in for the real capacity, so a smaller buffer is not noticed; the
    // caller must provide the full NMSG_UDP_SVR_INFO_LEN bytes.
    return nmsg_udp_fill_svr_info_new_cap(buf, NMSG_UDP_ROOM, cmd, val, name, v1, v2, v3, v4, v5, f1, f2, f3,
                                          i161, f165, f166, f167, i184, text, f252);
}

int32_t nmsg_udp_get_svr_info_new(const uint8_t* buf, int16_t* cmd, int32_t* val, char* name, uint64_t* v1,
                                  uint64_t* v2, uint64_t* v3, uint64_t* v4, uint64_t* v5, uint8_t* f1,
                                  uint8_t* f2, uint8_t* f3, int32_t* i161, uint8_t* f165, uint8_t* f166,
                                  uint8_t* f167, int32_t* i184, char* text, uint8_t* f252)
{
    return nmsg_udp_get_svr_info_new_n(buf, NMSG_UDP_SVR_INFO_LEN, cmd, val, name, v1, v2, v3, v4, v5, f1, f2,
                                       f3, i161, f165, f166, f167, i184, text, f252);
}

int32_t nmsg_udp_fill_qsc_info(uint8_t* buf, uint8_t a, uint8_t b, uint8_t c, const char* t1, const char* t2,
                               uint8_t d)
{
    // The size needed can be found beforehand with nmsg_udp_qsc_info_len_calc_texts.
    return nmsg_udp_fill_qsc_info_cap(buf, NMSG_UDP_ROOM, a, b, c, t1, t2, d);
}

int32_t nmsg_udp_get_qsc_info(const uint8_t* buf, uint8_t* a, uint8_t* b, uint8_t* c, char* t1, char* t2,
                              uint8_t* d)
{
    // The block carries no total length, so the bound is only the largest possible datagram. The
    // length bytes inside the block decide how far the read goes, and the buffer must really hold
    // that much.
    return nmsg_udp_get_qsc_info_n(buf, NMSG_UDP_ROOM, a, b, c, t1, t2, d);
}

int32_t nmsg_udp_fill_primary_qsc_info(uint8_t* buf, uint8_t a, uint8_t b, uint8_t c, const char* t1)
{
    return nmsg_udp_fill_primary_qsc_info_cap(buf, NMSG_UDP_ROOM, a, b, c, t1);
}

int32_t nmsg_udp_get_primary_qsc_info(const uint8_t* buf, uint8_t* a, uint8_t* b, uint8_t* c, char* t1)
{
    return nmsg_udp_get_primary_qsc_info_n(buf, NMSG_UDP_ROOM, a, b, c, t1);
}

int32_t nmsg_udp_fill_watch_ep_msg(uint8_t* buf, const char* inst, uint8_t f0, uint8_t f1, uint8_t f2,
                                   int32_t v, uint8_t f3, uint8_t f4, uint8_t f5, uint64_t u0, uint64_t u1,
                                   uint64_t u2, uint64_t u3, int32_t i0, int32_t i1, int32_t i2,
                                   const char* text2)
{
    return nmsg_udp_fill_watch_ep_msg_cap(buf, NMSG_UDP_ROOM, inst, f0, f1, f2, v, f3, f4, f5, u0, u1, u2, u3,
                                          i0, i1, i2, text2);
}

int32_t nmsg_udp_get_watch_ep_msg(const uint8_t* buf, char* inst, uint8_t* f0, uint8_t* f1, uint8_t* f2,
                                  int32_t* v, uint8_t* f3, uint8_t* f4, uint8_t* f5, uint64_t* u0,
                                  uint64_t* u1, uint64_t* u2, uint64_t* u3, int32_t* i0, int32_t* i1,
                                  int32_t* i2, char* text2)
{
    // As with the other blocks without a header, the bound is NMSG_UDP_ROOM and not the received
    // length; use the _n form when that length is known.
    return nmsg_udp_get_watch_ep_msg_n(buf, NMSG_UDP_ROOM, inst, f0, f1, f2, v, f3, f4, f5, u0, u1, u2, u3,
                                       i0, i1, i2, text2);
}

int32_t nmsg_udp_fill_primary_global_msg(uint8_t* buf, int32_t v, const char* text, uint8_t f, int16_t s0,
                                         int16_t s1, int16_t s2)
{
    return nmsg_udp_fill_primary_global_msg_cap(buf, NMSG_UDP_ROOM, v, text, f, s0, s1, s2);
}

int32_t nmsg_udp_get_primary_global_msg(const uint8_t* buf, int32_t* v, char* text, uint8_t* f, int16_t* s0,
                                        int16_t* s1, int16_t* s2)
{
    return nmsg_udp_get_primary_global_msg_n(buf, NMSG_UDP_ROOM, v, text, f, s0, s1, s2);
}

int32_t nmsg_udp_fill_primary_ep_msg(uint8_t* buf, const char* text, uint8_t f0, uint8_t f1, uint8_t f2,
                                     uint8_t f3, uint64_t u0, uint64_t u1, uint64_t u2, uint64_t u3)
{
    return nmsg_udp_fill_primary_ep_msg_cap(buf, NMSG_UDP_ROOM, text, f0, f1, f2, f3, u0, u1, u2, u3);
}

int32_t nmsg_udp_get_primary_ep_msg(const uint8_t* buf, char* text, uint8_t* f0, uint8_t* f1, uint8_t* f2,
                                    uint8_t* f3, uint64_t* u0, uint64_t* u1, uint64_t* u2, uint64_t* u3)
{
    return nmsg_udp_get_primary_ep_msg_n(buf, NMSG_UDP_ROOM, text, f0, f1, f2, f3, u0, u1, u2, u3);
}

int32_t nmsg_udp_fill_monitor_msg(uint8_t* buf, const char* tail1, const char* tail2, uint16_t tail1_len,
                                  uint16_t tail2_len, const uint8_t* key, uint64_t v64, int32_t i172,
                                  uint64_t v176, int32_t val, int32_t i72, int16_t cmd, const char* name,
                                  const char* name90, int32_t i76, uint16_t u80, uint64_t pid82,
                                  uint16_t u106, const char* text108, const char* text188, uint32_t data_len,
                                  const uint8_t* data, int32_t env_val)
{
    // The capacity covers the envelope too, so the buffer needs room for body, key and both tails.
    return nmsg_udp_fill_monitor_msg_cap(buf, NMSG_UDP_ROOM, tail1, tail2, tail1_len, tail2_len, key, v64,
                                         i172, v176, val, i72, cmd, name, name90, i76, u80, pid82, u106,
                                         text108, text188, data_len, data, env_val);
}

int32_t nmsg_udp_get_monitor_msg(const uint8_t* buf, int16_t* cmd, int32_t* val, char* name, int32_t* env_val,
                                 uint64_t* v64, int32_t* i72, int32_t* i76, uint16_t* u80, uint64_t* pid82,
                                 char* name90, uint16_t* u106, char* text108, int32_t* i172, uint64_t* v176,
                                 char* text188, uint32_t* data_len, uint32_t* data_off, uint8_t* data,
                                 uint8_t* key, char* tail1, uint16_t* tail1_len, char* tail2,
                                 uint16_t* tail2_len)
{
    // The bound comes from the header length, which is readable even in a scrambled datagram,
    // though the other fields are not. UINT32_MAX switches the capacity test off, so data must
    // have room for whatever length the message announces.
    return nmsg_udp_get_monitor_msg_n(buf, msg_len(buf), cmd, val, name, env_val, v64, i72, i76, u80, pid82,
                                      name90, u106, text108, i172, v176, text188, data_len, data_off, data,
                                      UINT32_MAX, key, tail1, tail1_len, tail2, tail2_len);
}

int32_t nmsg_udp_fill_monitor_confirm_msg(uint8_t* buf, int32_t val, int16_t cmd, const char* name,
                                          const char* name64, int32_t v80)
{
    return nmsg_udp_fill_monitor_confirm_msg_cap(buf, NMSG_UDP_ROOM, val, cmd, name, name64, v80);
}

int32_t nmsg_udp_get_monitor_confirm_msg(const uint8_t* buf, int32_t ignored, int32_t* val, int16_t* cmd,
                                         char* name, int32_t* env_val, char* name64, int32_t* v80)
{
    // Uses the fixed message size as its bound, because the fill leaves the header length at zero.
    return nmsg_udp_get_monitor_confirm_msg_n(buf, NMSG_UDP_MON_CONFIRM_LEN, ignored, val, cmd, name, env_val,
                                              name64, v80);
}

int32_t nmsg_upd_fill_svr_bro_msg(uint8_t* buf, int32_t val, int16_t cmd, const char* name, int32_t i64,
                                  uint16_t u68)
{
    return nmsg_upd_fill_svr_bro_msg_cap(buf, NMSG_UDP_ROOM, val, cmd, name, i64, u68);
}

int32_t nmsg_udp_fill_pub_key_info(uint8_t* buf, int16_t cmd, int32_t val, const char* name,
                                   const char* key_name, const uint8_t* key)
{
    return nmsg_udp_fill_pub_key_info_cap(buf, NMSG_UDP_ROOM, cmd, val, name, key_name, key);
}

int32_t nmsg_udp_get_pub_key_info(const uint8_t* buf, char* key_name, uint8_t* key)
{
    // msg_len gives 0 for a null buffer, which the bounded form then refuses; the same holds for
    // the other readers that use it.
    return nmsg_udp_get_pub_key_info_n(buf, msg_len(buf), key_name, key);
}

int32_t nmsg_udp_fill_mpp_ctl_info(uint8_t* buf, int16_t cmd, int32_t val, const char* name, int32_t data_len,
                                   uint16_t u68)
{
    return nmsg_udp_fill_mpp_ctl_info_cap(buf, NMSG_UDP_ROOM, cmd, val, name, data_len, u68);
}

int32_t nmsg_udp_get_mpp_ctl_info_len(const uint8_t* buf, int32_t* data_len, uint16_t* u68)
{
    // The header length already includes the control data, as the fill counts it, so the check
    // that the data is present works here too.
    return nmsg_udp_get_mpp_ctl_info_len_n(buf, msg_len(buf), data_len, u68);
}

int32_t nmsg_udp_fill_mppctl_update_msg(uint8_t* buf, int16_t cmd, int32_t val, const char* name, int32_t v,
                                        uint32_t data_len, const uint8_t* data)
{
    return nmsg_udp_fill_mppctl_update_msg_cap(buf, NMSG_UDP_ROOM, cmd, val, name, v, data_len, data);
}

int32_t nmsg_udp_get_mppctl_update_msg(const uint8_t* buf, int32_t* v, uint32_t* data_len, uint32_t* data_off)
{
    return nmsg_udp_get_mppctl_update_msg_n(buf, msg_len(buf), v, data_len, data_off);
}

int32_t nmsg_udp_fill_sql_msg(uint8_t* buf, int16_t cmd, int32_t val, const char* name, int32_t v,
                              const char* sql)
{
    return nmsg_udp_fill_sql_msg_cap(buf, NMSG_UDP_ROOM, cmd, val, name, v, sql);
}

int32_t nmsg_udp_get_dw_sql_msg(const uint8_t* buf, int32_t* v, char* sql)
{
    return nmsg_udp_get_dw_sql_msg_n(buf, msg_len(buf), v, sql);
}

int32_t nmsg_udp_fill_set_dw_stat_msg(uint8_t* buf, int16_t cmd, int32_t val, const char* name, int32_t a,
                                      int32_t b, int32_t c)
{
    return nmsg_udp_fill_set_dw_stat_msg_cap(buf, NMSG_UDP_ROOM, cmd, val, name, a, b, c);
}

int32_t nmsg_udp_get_dw_stat_msg(const uint8_t* buf, int32_t* a, int32_t* b, int32_t* c)
{
    return nmsg_udp_get_dw_stat_msg_n(buf, msg_len(buf), a, b, c);
}

int32_t nmsg_udp_fill_rarch_send_msg(uint8_t* buf, int16_t cmd, int32_t val, const char* name, int32_t a,
                                     uint64_t b)
{
    return nmsg_udp_fill_rarch_send_msg_cap(buf, NMSG_UDP_ROOM, cmd, val, name, a, b);
}

int32_t nmsg_udp_fill_hfs_data_send_msg(uint8_t* buf, int16_t cmd, int32_t val, const char* name, int32_t a)
{
    return nmsg_udp_fill_hfs_data_send_msg_cap(buf, NMSG_UDP_ROOM, cmd, val, name, a);
}

int32_t nmsg_udp_fill_clear_msg(uint8_t* buf, int16_t cmd, int32_t val, const char* name, int32_t a,
                                int32_t b)
{
    return nmsg_udp_fill_clear_msg_cap(buf, NMSG_UDP_ROOM, cmd, val, name, a, b);
}

int32_t nmsg_udp_get_clear_msg(const uint8_t* buf, int32_t* a, int32_t* b)
{
    return nmsg_udp_get_clear_msg_n(buf, msg_len(buf), a, b);
}

int32_t nmsg_udp_fill_inst_shutdown_msg(uint8_t* buf, int16_t cmd, int32_t val, const char* name, int32_t a)
{
    return nmsg_udp_fill_inst_shutdown_msg_cap(buf, NMSG_UDP_ROOM, cmd, val, name, a);
}

int32_t nmsg_udp_get_inst_shutdown_msg(const uint8_t* buf, int32_t* a)
{
    return nmsg_udp_get_inst_shutdown_msg_n(buf, msg_len(buf), a);
}

int32_t nmsg_udp_fill_chk_login_msg(uint8_t* buf, int16_t cmd, int32_t val, const char* name, int32_t a)
{
    return nmsg_udp_fill_chk_login_msg_cap(buf, NMSG_UDP_ROOM, cmd, val, name, a);
}

int32_t nmsg_udp_get_chk_login_msg(const uint8_t* buf, int32_t* a)
{
    return nmsg_udp_get_chk_login_msg_n(buf, msg_len(buf), a);
}

int32_t nmsg_udp_fill_log_info(uint8_t* buf, int16_t cmd, int32_t val, const char* name, const char* log_name,
                               const char* text)
{
    return nmsg_udp_fill_log_info_cap(buf, NMSG_UDP_ROOM, cmd, val, name, log_name, text);
}

int32_t nmsg_udp_get_log_info(const uint8_t* buf, char* log_name, char* text, uint16_t* text_len)
{
    return nmsg_udp_get_log_info_n(buf, msg_len(buf), log_name, text, text_len);
}

int32_t nmsg_udp_fill_chg_march_msg(uint8_t* buf, int16_t cmd, int32_t val, const char* name, int32_t a,
                                    uint8_t b, int32_t c, uint16_t count, const char (*names)[17])
{
    return nmsg_udp_fill_chg_march_msg_cap(buf, NMSG_UDP_ROOM, cmd, val, name, a, b, c, count, names);
}

int32_t nmsg_udp_get_chg_march_msg(const uint8_t* buf, int32_t* a, uint8_t* b, int32_t* c, uint16_t* count,
                                   char (*names)[17])
{
    // UINT16_MAX is the largest value the count can have, so the capacity test never refuses.
    // names must have a slot for every name in the message; a first call with null names gives the
    // count.
    return nmsg_udp_get_chg_march_msg_n(buf, msg_len(buf), a, b, c, count, names, UINT16_MAX);
}

int32_t nmsg_udp_fill_check_suspend_msg(uint8_t* buf, int16_t cmd, int32_t val, const char* name, int32_t a,
                                        const char* sname, int32_t b, uint16_t count, const uint64_t* arr1,
                                        const uint64_t* arr2)
{
    return nmsg_udp_fill_check_suspend_msg_cap(buf, NMSG_UDP_ROOM, cmd, val, name, a, sname, b, count, arr1,
                                               arr2);
}

int32_t nmsg_udp_parse_check_suspend_msg(const uint8_t* buf, int32_t* status, int32_t* a, char* sname,
                                         int32_t* b, uint16_t* count, uint64_t* arr1, uint64_t* arr2)
{
    // Both arrays, where given, need room for as many values as the message has pairs. As in the
    // bounded form, status tells whether the parse succeeded.
    return nmsg_udp_parse_check_suspend_msg_n(buf, msg_len(buf), status, a, sname, b, count, arr1, arr2,
                                              UINT16_MAX);
}

int32_t nmsg_udp_fill_watch_global_msg(uint8_t* buf, int16_t cmd, int32_t val, const char* name,
                                       const char* group, const uint64_t id[3], uint8_t f0, uint8_t f1,
                                       uint64_t u, int32_t i0, int32_t i1, uint16_t s2, int16_t s3,
                                       int16_t s4, int32_t i5, int16_t s6, uint8_t f2, uint8_t f3,
                                       const char* t2, const char* t3, const char* t4, int32_t j0, int32_t j1,
                                       int32_t j2, const char* t5, const char* t6, int16_t last)
{
    return nmsg_udp_fill_watch_global_msg_cap(buf, NMSG_UDP_ROOM, cmd, val, name, group, id, f0, f1, u, i0,
                                              i1, s2, s3, s4, i5, s6, f2, f3, t2, t3, t4, j0, j1, j2, t5, t6,
                                              last);
}

int32_t nmsg_udp_get_watch_global_msg(const uint8_t* buf, int16_t* cmd, int32_t* val, char* name, char* group,
                                      uint64_t id[4], uint8_t* f0, uint8_t* f1, uint64_t* u, int32_t* i0,
                                      int32_t* i1, uint16_t* s2, int16_t* s3, int16_t* s4, int32_t* i5,
                                      int16_t* s6, uint8_t* f2, uint8_t* f3, char* t2, char* t3, char* t4,
                                      int32_t* j0, int32_t* j1, int32_t* j2, char* t5, char* t6,
                                      int16_t* last)
{
    // Depends on a header length that the fill does not store; with that field still at zero the
    // message is refused as too short.
    return nmsg_udp_get_watch_global_msg_n(buf, msg_len(buf), cmd, val, name, group, id, f0, f1, u, i0, i1,
                                           s2, s3, s4, i5, s6, f2, f3, t2, t3, t4, j0, j1, j2, t5, t6, last);
}

int32_t nmsg_udp_mdw_fill_last_log_buf_msg(uint8_t* buf, int16_t cmd, int32_t val, const char* name,
                                           int32_t a, int16_t b, const char* lname, uint16_t count,
                                           const nmsg_log_buf_entry* entries)
{
    return nmsg_udp_mdw_fill_last_log_buf_msg_cap(buf, NMSG_UDP_ROOM, cmd, val, name, a, b, lname, count,
                                                  entries);
}

int32_t nmsg_udp_mdw_get_last_log_buf_msg(const uint8_t* buf, int32_t* a, int16_t* b, char* lname,
                                          uint16_t* count, nmsg_log_buf_entry* entries)
{
    // The entries array must hold the full count from the message, because the limit passed here
    // cannot be exceeded.
    return nmsg_udp_mdw_get_last_log_buf_msg_n(buf, msg_len(buf), a, b, lname, count, entries, UINT16_MAX);
}

int32_t nmsg_upd_fill_svr2_bro_msg(uint8_t* buf, int32_t val, int16_t cmd, const char* name, int32_t i64,
                                   uint16_t u68, uint16_t u70, int32_t i72, uint16_t u76, uint16_t u78,
                                   uint16_t u80, int32_t i82, uint16_t u86, uint16_t u88, uint16_t u90,
                                   uint16_t arr_count, const int32_t* arr, uint16_t entry_count,
                                   const nmsg_bro_entry* entries)
{
    // The values are assigned by position, so their order must match the order in which
    // nmsg_bro2_fields declares its members.
    nmsg_bro2_fields f{i64, u68, u70, i72, u76, u78, u80, i82, u86, u88, u90};
    return nmsg_upd_fill_svr2_bro_msg_cap(buf, NMSG_UDP_ROOM, val, cmd, name, &f, arr_count, arr, entry_count,
                                          entries);
}

int32_t nmsg_upd_get_svr2_bro_msg(const uint8_t* buf, int32_t* i64, uint16_t* u68, uint16_t* u70,
                                  int32_t* i72, uint16_t* u76, uint16_t* u78, uint16_t* u80, int32_t* i82,
                                  uint16_t* u86, uint16_t* u88, uint16_t* u90, uint16_t* arr_count,
                                  int32_t* arr, uint16_t* entry_count, nmsg_bro_entry* entries)
{
    nmsg_bro2_fields f{};
    // Reads into a local structure, so the separate outputs are set only after success. The two
    // lists go straight to the caller, but the bounded form does not touch them unless the whole
    // message is valid.
    int32_t rc = nmsg_upd_get_svr2_bro_msg_n(buf, msg_len(buf), &f, arr_count, arr, UINT16_MAX, entry_count,
                                             entries, UINT16_MAX);
    if (rc < 0)
        return rc;
    set(i64, f.i64);
    set(u68, f.u68);
    set(u70, f.u70);
    set(i72, f.i72);
    set(u76, f.u76);
    set(u78, f.u78);
    set(u80, f.u80);
    set(i82, f.i82);
    set(u86, f.u86);
    set(u88, f.u88);
    set(u90, f.u90);
    return rc;
}

} // extern "C"
