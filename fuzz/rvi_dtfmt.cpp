// Session formats and date/time values as a server sends them: a format text installed by
// kind (the u8 length of the login and execute answers), then a 13-byte date/time value,
// a type selector and a scale word written as text through the connection's context, and
// the same bytes read as an application timestamp structure.  Layout: kind, length, text,
// 13 value bytes, type selector, scale (2 bytes, little-endian), 16 structure bytes.
// Checks: results are the documented ones, texts end inside their buffer, and a refused
// length changes nothing.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "conv/rvi_dttext.h"
#include "conv/rvi_zone.h"
#include "rvi.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_zone.h"

namespace {

rvi_con* connection()
{
    static rvi_con* con = [] {
        rhenv env = nullptr;
        rhcon h = nullptr;
        if (rvi_alloc_env(&env) != RVSQL_SUCCESS || rvi_alloc_con(env, &h) != RVSQL_SUCCESS)
            abort();
        auto* c = static_cast<rvi_con*>(h);
        c->cnvt.date_lang = 1;
        c->cnvt.client_code = 1;
        return c;
    }();
    return con;
}

const int32_t kTypes[8] = {DT_DATE,        DT_TIME,      DT_DATETIME,     DT_TIME_TZ,
                           DT_DATETIME_TZ, DT_DATETIME2, DT_DATETIME2_TZ, DT_VARCHAR};

void check_text(const char* text)
{
    if (memchr(text, '\0', RVI_DT_TEXT_MAX) == nullptr)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    rvi_con* con = connection();
    const int32_t kind = data[0] % 6;
    const int32_t len = data[1];
    data += 2;
    size -= 2;
    const size_t taken = static_cast<size_t>(len) < size ? static_cast<size_t>(len) : size;
    const int64_t gen = rvi_dtfmt_set_gen(&con->dtfmt);
    const int32_t rc =
        rvi_set_dtfmt_str(kind, con, reinterpret_cast<const char*>(data), static_cast<int32_t>(taken));
    if (kind == 5
            ? rc != 5
            : (rc != RVI_WARN_SUCCESS && rc != 0 && rc != RVI_ERR_DATE_STRING && rc != RVI_ERR_COMM_MESSAGE))
        abort();
    if ((kind == 5 || rc == RVI_ERR_COMM_MESSAGE) && rvi_dtfmt_set_gen(&con->dtfmt) != gen)
        abort();
    if (rc == RVI_ERR_COMM_MESSAGE && taken <= RVI_DTFMT_TEXT_MAX)
        abort();
    data += taken;
    size -= taken;

    rvi_zone_info ctx;
    rvi_init_zone_info(&ctx, con);
    char text[RVI_DT_TEXT_MAX];
    if (size >= sizeof(zvtime) + 3) {
        zvtime v;
        memcpy(&v, data, sizeof v);
        const dtype_info dt = {kTypes[data[sizeof v] & 7], 0, data[sizeof v + 1] | data[sizeof v + 2] << 8,
                               nullptr};
        text[0] = '\0';
        const int32_t r = rvi_ddatetime_to_char(text, &v, &ctx, &dt);
        if (r != RVI_WARN_SUCCESS && r != RVI_ERR_CONVERT_FAILURE)
            abort();
        check_text(text);
        data += sizeof v + 3;
        size -= sizeof v + 3;
    }
    if (size >= sizeof(rvi_timestamp)) {
        rvi_timestamp ts;
        memcpy(&ts, data, sizeof ts);
        text[0] = '\0';
        const int32_t r = rvi_ctimestamp_to_char(&ts, &ctx, text);
        if (r == RVI_WARN_SUCCESS)
            check_text(text);
        else if (r != RVI_ERR_DATE_OVERFLOW && (r >= 0 || ctx.fmt[RVI_DTFMT_TIMESTAMP].present == 0))
            abort();
    }
    rvi_deinit_zone_info(&ctx);
    return 0;
}
