// Value cells with one chosen value per type id, and byte helpers, for the
// tests of the stored and packed forms of values (types and tuple): each
// sample has a descriptor whose declared length, scale or type word the
// value fits, so every writer takes it.
#ifndef RVI_TESTS_TYPES_DOP_SAMPLES_H
#define RVI_TESTS_TYPES_DOP_SAMPLES_H

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "calc/date_value.h"
#include "calc/dec_text.h"
#include "calc/interval_value.h"
#include "types/dop.h"
#include "types/dta_fixture.h"
#include "support/hex_bytes.h"
#include "types/nblob.h"

namespace dtatest {

using Bytes = testhex::Bytes;

inline Bytes hexb(const char* s)
{
    return testhex::hex(s);
}

inline std::string hexs(const uint8_t* p, size_t n)
{
    return testhex::text(p, n);
}

inline std::string hexs(const Bytes& b)
{
    return testhex::text(b);
}

// A cell of the sample's type made from mo (so its bytes go back with it).
struct Sample {
    ntype t;
    dop_data* cell;
};

// The type ids that have a value cell and a stored field: 0 to 28 but 4.
inline std::vector<uint16_t> field_types()
{
    std::vector<uint16_t> ids;
    for (uint16_t id = 0; id <= NTYPE_ROWID; id++)
        if (id != NTYPE_UNKNOWN)
            ids.push_back(id);
    return ids;
}

inline zvtime dt(int32_t y, int32_t mo, int32_t d, int32_t h, int32_t mi, int32_t s, int32_t ns, int16_t tz)
{
    zvtime v{};
    zvtime_encode_without_check(&v, y, mo, d, h, mi, s, ns, tz);
    return v;
}

inline xdec dec(const char* text)
{
    xdec v{};
    EXPECT_EQ(xdec_from_char(&v, text, static_cast<uint32_t>(strlen(text))), 0) << text;
    return v;
}

// The sample of a type: its descriptor and a value cell (status 1).
inline Sample sample(exec_env* env, rt_memobj* mo, uint16_t type)
{
    Sample s{nt(type), dop_null_data_create(env, mo, type)};
    dop_data* c = s.cell;
    EXPECT_NE(c, nullptr) << type;
    auto text = [&](const char* p, uint32_t n) { EXPECT_EQ(nstr_assign_const_ex(env, mo, &c->str, n, p), 0); };
    auto bin = [&](const char* p, uint32_t n) { EXPECT_EQ(binary_assign_const_ex(env, mo, &c->str, n, p), 0); };
    switch (type) {
    case NTYPE_CHAR: s.t.len = 8; text("abc", 3); break;
    case NTYPE_CHAR_NOPAD: s.t.len = 8; text("abc", 3); break;
    case NTYPE_VARCHAR: s.t.len = 10; text("ab  ", 4); break;
    case NTYPE_BINARY: s.t.len = 6; bin("\x01\x02\x03", 3); break;
    case NTYPE_VARBINARY: s.t.len = 6; bin("\x01 ", 2); break;
    case NTYPE_BLOB: EXPECT_EQ(nblob_assign_const(env, mo, &c->str, "blob-data", 9), 0); break;
    case NTYPE_TEXT: EXPECT_EQ(nblob_assign_const(env, mo, &c->str, "text", 4), 0); break;
    case NTYPE_BIT: c->i.v = 1; break;
    case NTYPE_TINYINT: c->i.v = -5; break;
    case NTYPE_SMALLINT: c->i.v = -300; break;
    case NTYPE_INT: c->i.v = 123456; break;
    case NTYPE_BIGINT: c->l.v = -1234567890123LL; break;
    case NTYPE_REAL: c->f.v = 1.5f; break;
    case NTYPE_DOUBLE: c->d.v = -2.25; break;
    case NTYPE_BOOLEAN: c->i.v = 1; break;
    case NTYPE_DEC: s.t.len = 10; s.t.prec = 2; c->dec.v = dec("123.45"); break;
    case NTYPE_DEC4: s.t.len = 9; s.t.prec = 2; c->dec.v = dec("12.34"); break;
    case NTYPE_DEC8: s.t.len = 18; s.t.prec = 3; c->dec.v = dec("-123456.789"); break;
    case NTYPE_DATE: c->dt.v = dt(2024, 2, 29, 0, 0, 0, 0, ZVTIME_TZ_NONE); break;
    case NTYPE_TIME: c->dt.v = dt(1900, 1, 1, 12, 34, 56, 789000000, ZVTIME_TZ_NONE); break;
    case NTYPE_TIMESTAMP: c->dt.v = dt(2024, 2, 29, 12, 34, 56, 123456000, ZVTIME_TZ_NONE); break;
    case NTYPE_TIME_TZ: c->dt.v = dt(1900, 1, 1, 8, 9, 10, 0, 480); break;
    case NTYPE_DATETIME_TZ: c->dt.v = dt(1999, 12, 31, 23, 59, 59, 999999000, -300); break;
    case NTYPE_TIMESTAMP2: c->dt.v = dt(2001, 9, 9, 1, 46, 40, 123456789, ZVTIME_TZ_NONE); break;
    case NTYPE_DATETIME2_TZ: c->dt.v = dt(2001, 9, 9, 1, 46, 40, 987654321, 60); break;
    case NTYPE_IVYM:
        s.t.prec = static_cast<uint16_t>(INTERVAL_TYPE(INTERVAL_KIND_YEAR_TO_MONTH, 9, 0));
        c->ym.v = interval_ym{3, 4, s.t.prec};
        break;
    case NTYPE_IVDT:
        s.t.prec = static_cast<uint16_t>(INTERVAL_TYPE(INTERVAL_KIND_DAY_TO_SECOND, 9, 6));
        c->ds.v = interval_dt{1, 2, 3, 4, 5, s.t.prec};
        break;
    case NTYPE_ROWID: c->rowid.v = zvrd{1, 2, 3}; break;
    default: break;
    }
    c->status = DOP_VALUE;
    return s;
}

// A test of values: cells made from a counting memory object are kept and
// given back at the end, which must leave the object empty.
class CellTest : public DtaTest {
  protected:
    CountingMemobj mo;
    std::vector<std::pair<dop_data*, uint16_t>> made;

    void TearDown() override
    {
        for (auto& [c, t] : made)
            dop_data_free(&env, mo.get(), c, t);
        EXPECT_EQ(mo.live_count(), 0u);
        DtaTest::TearDown();
    }
    dop_data* keep(dop_data* c, uint16_t type)
    {
        made.emplace_back(c, type);
        return c;
    }
    dop_data* cell(uint16_t type) { return keep(dop_null_data_create(&env, mo.get(), type), type); }
    Sample smp(uint16_t type)
    {
        Sample s = sample(&env, mo.get(), type);
        keep(s.cell, type);
        return s;
    }
    dop_data* text(uint16_t type, const std::string& s)
    {
        dop_data* c = cell(type);
        EXPECT_EQ(nstr_assign_const_ex(&env, mo.get(), &c->str, static_cast<uint32_t>(s.size()), s.data()), 0);
        return c;
    }
};

inline std::string full_text(const nstr& v)
{
    return std::string(rvi::types::nstr_bytes(&v), v.len) + std::string(v.n_blanks, ' ');
}

} // namespace dtatest

#endif
