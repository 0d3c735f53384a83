// A conversion context built by hand for the converter tests: a code-page record with the
// conversion modes that rvi_need_cnvt derives from its two code pages, no session formats,
// and the switches a test sets.  The context points into the record, so it is not copied.
#ifndef RVI_TESTS_CONV_CONV_CTX_H
#define RVI_TESTS_CONV_CONV_CTX_H

#include "conv/ctype2dtype.h"
#include "conv/rvi_text.h"
#include "conv/rvi_types.h"
#include "conv/rvi_zone.h"
#include "rvi.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_dtfmt.h"
#include "text/charset.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>

namespace convtest {

struct Ctx {
    explicit Ctx(int32_t client = PG_UTF8, int32_t svr = PG_UTF8)
    {
        cp.client_code = client;
        cp.svr_code = svr;
        cp.lang = 1;
        cp.date_lang = 1;
        cp.to_svr = rvi_need_cnvt(&cp, 1);
        cp.from_svr = rvi_need_cnvt(&cp, 0);
        z.cnvt = &cp;
        z.client_code = client;
        z.cur_svr = -1;
        z.term = 1;
    }
    Ctx(const Ctx&) = delete;
    Ctx& operator=(const Ctx&) = delete;
    rvi_cnvt_info cp{};
    rvi_zone_info z{};
};

// A connection on its own environment whose session date format is fmt (English names, UTF-8
// on both sides), for contexts filled from a connection.
struct SessionCon {
    explicit SessionCon(const char* fmt)
    {
        EXPECT_EQ(rvi_alloc_env(&env), RVSQL_SUCCESS);
        rhcon c = nullptr;
        EXPECT_EQ(rvi_alloc_con(env, &c), RVSQL_SUCCESS);
        con = static_cast<rvi_con*>(c);
        if (con == nullptr)
            return;
        con->cnvt.date_lang = 1;
        con->cnvt.client_code = PG_UTF8;
        con->cnvt.svr_code = PG_UTF8;
        EXPECT_EQ(rvi_set_dtfmt_str(RVI_DTFMT_DATE, con, fmt, static_cast<int32_t>(strlen(fmt))),
                  RVI_WARN_SUCCESS);
    }
    ~SessionCon()
    {
        if (con != nullptr) {
            EXPECT_EQ(rvi_free_con(con), RVSQL_SUCCESS);
        }
        EXPECT_EQ(rvi_free_env(env), RVSQL_SUCCESS);
    }
    SessionCon(const SessionCon&) = delete;
    SessionCon& operator=(const SessionCon&) = delete;
    rhenv env = nullptr;
    rvi_con* con = nullptr;
};

inline dtype_info col(int32_t type, int32_t len, int32_t scale = 0)
{
    dtype_info d{};
    d.type = type;
    d.len = len;
    d.scale = scale;
    return d;
}

inline std::string hex(const void* p, size_t n)
{
    std::string s;
    char t[4];
    for (size_t i = 0; i < n; ++i) {
        snprintf(t, sizeof t, "%02X", static_cast<const uint8_t*>(p)[i]);
        s += t;
    }
    return s;
}

// What one conversion toward the server gave.
struct C2dOut {
    int32_t rc;
    uint64_t len, chars, bytes;
    std::string bytes_hex; // the bytes written, out_len of them
    std::string all_hex;   // the first cap bytes of the destination, written or not
};

// Converts into a 1,024-byte destination filled with EE bytes, of which cap are offered.
inline C2dOut c2d_run(const void* src, int64_t len, int16_t ctype, const dtype_info& dt, uint64_t cap = 16,
                      Ctx* c = nullptr)
{
    Ctx local;
    Ctx& ctx = c != nullptr ? *c : local;
    unsigned char dst[1024];
    memset(dst, 0xEE, sizeof dst);
    C2dOut o{};
    o.len = o.chars = o.bytes = 99;
    o.rc = rvi_ctype2dtype(const_cast<void*>(src), len, ctype, dst, cap, &dt, &ctx.z, &o.len, &o.chars,
                           &o.bytes);
    o.bytes_hex = hex(dst, o.len < sizeof dst ? o.len : sizeof dst);
    o.all_hex = hex(dst, cap < sizeof dst ? cap : sizeof dst);
    return o;
}

// One case of a table of conversions toward the server: the source in a C type, the column, the
// result and, for a result that is not an error, the bytes stored in hexadecimal (blanks skipped).
struct C2dRow {
    int16_t ctype;
    std::string src;
    dtype_info dt;
    int32_t rc;
    std::string bytes;
    const char* why;
};

// Runs each row into a destination of cap bytes: the result, the bytes stored and the source
// consumed (the length given); with untouched, also that a refusal wrote nothing.
inline void c2d_check_rows(const C2dRow* rows, size_t n, uint64_t cap, bool untouched = false)
{
    for (size_t i = 0; i < n; ++i) {
        const C2dRow& r = rows[i];
        SCOPED_TRACE(r.why);
        const C2dOut o = c2d_run(r.src.data(), static_cast<int64_t>(r.src.size()), r.ctype, r.dt, cap);
        EXPECT_EQ(o.rc, r.rc);
        if (r.rc > 0) {
            std::string want;
            for (char ch : r.bytes)
                if (ch != ' ')
                    want += ch;
            EXPECT_EQ(o.bytes_hex, want);
            EXPECT_EQ(o.chars, r.src.size());
            EXPECT_EQ(o.bytes, r.src.size());
        } else if (untouched) {
            EXPECT_EQ(o.all_hex, std::string(2 * cap, 'E')) << "nothing written on a refusal";
        }
    }
}

// The bytes of a value, for tables of sources of several types.
template <typename T> std::string raw(T v)
{
    std::string s(sizeof v, '\0');
    memcpy(&s[0], &v, sizeof v);
    return s;
}

// An interval structure of the given code, sign and five fields.
inline std::string interval(int32_t code, int16_t sign, uint32_t f1 = 0, uint32_t f2 = 0, uint32_t f3 = 0,
                            uint32_t f4 = 0, uint32_t f5 = 0)
{
    rvi_interval v{};
    v.code = code;
    v.sign = sign;
    const uint32_t f[5] = {f1, f2, f3, f4, f5};
    memcpy(reinterpret_cast<char*>(&v) + 8, f, sizeof f);
    return raw(v);
}

// A NUMERIC structure: precision, scale, sign (1 positive, 0 negative), magnitude.
inline std::string numeric(uint8_t prec, int8_t scale, uint8_t sign, uint64_t mag)
{
    rvi_numeric v{};
    v.precision = prec;
    v.scale = scale;
    v.sign = sign;
    memcpy(v.val, &mag, sizeof mag);
    return raw(v);
}

// Bytes from hexadecimal digits ("0A0B" -> 0x0A 0x0B); blanks are skipped.
inline std::string unhex(const char* h)
{
    std::string s;
    int half = -1;
    for (; *h != 0; ++h) {
        if (*h == ' ')
            continue;
        const int d = *h <= '9' ? *h - '0' : (*h | 0x20) - 'a' + 10;
        if (half < 0) {
            half = d;
        } else {
            s.push_back(static_cast<char>(half << 4 | d));
            half = -1;
        }
    }
    return s;
}

// UTF-16 text (machine order) of an ASCII text.
inline std::string utf16(const std::string& a)
{
    std::string s;
    for (char ch : a) {
        const uint16_t u = static_cast<uint8_t>(ch);
        s.append(reinterpret_cast<const char*>(&u), 2);
    }
    return s;
}

} // namespace convtest

#endif
