// A conversion context built by hand for the converter tests: a code-page record with the
// conversion modes that rvi_need_cnvt derives from its two code pages, no session formats,
// and the switches a test sets.  The context points into the record, so it is not copied.
#ifndef RVI_TESTS_CONV_CONV_CTX_H
#define RVI_TESTS_CONV_CONV_CTX_H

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

} // namespace convtest

#endif
