// Random value cells of every type that has a comparator, for the order
// properties of the value comparators (types) and of the comparators
// against batch elements (batch).  Values are drawn from small domains so
// that equal values, common prefixes and trailing blanks come up often.
#ifndef RVI_TESTS_TYPES_DTA_CMP_VALUES_H
#define RVI_TESTS_TYPES_DTA_CMP_VALUES_H

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "calc/date_value.h"
#include "calc/dec_conv.h"
#include "calc/interval_value.h"
#include "types/dop.h"
#include "types/ntype.h"

namespace dtatest {

// The type ids whose values the comparators order by value (not the LOBs,
// which only a host orders, and not the empty slots 4, 13 and 29).
inline std::vector<uint16_t> ordered_types()
{
    std::vector<uint16_t> ids;
    for (uint16_t id = 0; id <= NTYPE_ROWID; id++)
        if (id != NTYPE_UNKNOWN && id != NTYPE_BOOLEAN && id != NTYPE_BLOB && id != NTYPE_TEXT)
            ids.push_back(id);
    return ids;
}

inline bool is_text_type(uint16_t t)
{
    return t == NTYPE_CHAR || t == NTYPE_CHAR_NOPAD || t == NTYPE_VARCHAR;
}

inline bool is_bin_type(uint16_t t)
{
    return t == NTYPE_BINARY || t == NTYPE_VARBINARY;
}

// A generator of random cells (status 1) of one type.  TIME WITH TIME ZONE
// values all carry the one zone given: across zones that order is not
// transitive (see the pinned case in the comparator tests).
class RandomCells {
  public:
    RandomCells(exec_env* env, rt_memobj* mo, uint32_t seed, int16_t time_tz_zone = 0)
        : env_(env), mo_(mo), rng_(seed), zone_(time_tz_zone)
    {
    }

    int32_t pick(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng_); }

    // A new cell from mo; the caller frees it with dop_data_free.
    dop_data* make(uint16_t type, bool with_nan = true)
    {
        dop_data* c = dop_null_data_create(env_, mo_, type);
        EXPECT_NE(c, nullptr) << type;
        if (c == nullptr)
            return nullptr;
        fill(c, type, with_nan);
        c->status = DOP_VALUE;
        return c;
    }

    std::string random_bytes(bool text)
    {
        // Lengths around the 48-byte inline limit; bytes from a small set
        // (blank, TAB, letters of both cases, a byte above 0x7F, zero).
        static const char text_set[] = {'a', 'b', 'B', ' ', '\t', 'z', '\x81'};
        static const char bin_set[] = {'\0', '\x01', 'a', ' ', '\xff'};
        const int32_t len = pick(0, 3) == 0 ? pick(44, 70) : pick(0, 6);
        std::string s;
        for (int32_t i = 0; i < len; i++)
            s += text ? text_set[pick(0, sizeof text_set - 1)] : bin_set[pick(0, sizeof bin_set - 1)];
        if (len >= 44) // long values share a long prefix, so they differ late
            for (int32_t i = 0; i < 40; i++)
                s[i] = 'm';
        return s;
    }

  private:
    void fill(dop_data* c, uint16_t type, bool with_nan)
    {
        switch (type) {
        case NTYPE_CHAR:
        case NTYPE_CHAR_NOPAD:
        case NTYPE_VARCHAR: {
            const std::string s = random_bytes(true);
            EXPECT_EQ(nstr_assign_const_ex(env_, mo_, &c->str, static_cast<uint32_t>(s.size()), s.data()), 0);
            break;
        }
        case NTYPE_BINARY:
        case NTYPE_VARBINARY: {
            const std::string s = random_bytes(false);
            EXPECT_EQ(binary_assign_const_ex(env_, mo_, &c->str, static_cast<uint32_t>(s.size()), s.data()), 0);
            break;
        }
        case NTYPE_BIT: c->i.v = pick(0, 1); break;
        case NTYPE_TINYINT:
        case NTYPE_SMALLINT:
        case NTYPE_INT: c->i.v = pick(0, 1) ? pick(-3, 3) : pick(INT32_MIN, INT32_MAX); break;
        case NTYPE_BIGINT:
            c->l.v = pick(0, 1) ? pick(-3, 3) : static_cast<int64_t>(pick(INT32_MIN, INT32_MAX)) * 2147483648LL + pick(0, 9);
            break;
        case NTYPE_REAL: c->f.v = static_cast<float>(real(with_nan)); break;
        case NTYPE_DOUBLE: c->d.v = real(with_nan); break;
        case NTYPE_DEC:
        case NTYPE_DEC4:
        case NTYPE_DEC8: {
            const int64_t v = pick(0, 1) ? pick(-30, 30) : static_cast<int64_t>(pick(INT32_MIN, INT32_MAX)) * 1000;
            EXPECT_EQ(xdec_from_dec_int64(&c->dec.v, v, static_cast<uint16_t>(pick(0, 4))), 0);
            break;
        }
        case NTYPE_DATE: c->dt.v = when(pick(1, 9999), pick(1, 12), pick(1, 28), 0, 0, 0, 0, ZVTIME_TZ_NONE); break;
        case NTYPE_TIME:
            c->dt.v = when(1900, 1, 1, pick(0, 23), pick(0, 1) * 30, pick(0, 1), pick(0, 1) * 1000, ZVTIME_TZ_NONE);
            break;
        case NTYPE_TIMESTAMP:
        case NTYPE_TIMESTAMP2:
            c->dt.v = when(pick(1999, 2001), pick(1, 2), pick(1, 2), pick(0, 23), pick(0, 1), 0, pick(0, 2) * 1000,
                           ZVTIME_TZ_NONE);
            break;
        case NTYPE_TIME_TZ:
            c->dt.v = when(1900, 1, 1, pick(0, 23), pick(0, 1) * 30, pick(0, 1), 0, zone_);
            break;
        case NTYPE_DATETIME_TZ:
        case NTYPE_DATETIME2_TZ:
            // Hours and zones that make one instant in several zones.
            c->dt.v = when(2000, 1, pick(1, 2), pick(0, 23), 0, 0, 0, static_cast<int16_t>(pick(-2, 2) * 60));
            break;
        case NTYPE_IVYM: {
            const int32_t sgn = pick(0, 1) ? 1 : -1;
            c->ym.v = interval_ym{sgn * pick(0, 3), sgn * pick(0, 11), INTERVAL_TYPE(INTERVAL_KIND_YEAR_TO_MONTH, 9, 0)};
            break;
        }
        case NTYPE_IVDT: {
            const int32_t sgn = pick(0, 1) ? 1 : -1;
            c->ds.v = interval_dt{sgn * pick(0, 2),  sgn * pick(0, 23), sgn * pick(0, 1) * 30,
                                  sgn * pick(0, 1), sgn * pick(0, 1) * 500,
                                  INTERVAL_TYPE(INTERVAL_KIND_DAY_TO_SECOND, 9, 6)};
            break;
        }
        case NTYPE_ROWID:
            c->rowid.v = zvrd{static_cast<uint16_t>(pick(0, 1)), static_cast<uint32_t>(pick(0, 2)), pick(-2, 5)};
            break;
        default: ADD_FAILURE() << "no random values of type " << type;
        }
    }

    double real(bool with_nan)
    {
        switch (pick(0, 7)) {
        case 0: return with_nan ? std::numeric_limits<double>::quiet_NaN() : 1.0;
        case 1: return pick(0, 1) ? -0.0 : 0.0;
        case 2: return pick(0, 1) ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
        case 3: return pick(-3, 3);
        default: return std::ldexp(pick(-1000000, 1000000), pick(-40, 40));
        }
    }

    static zvtime when(int32_t y, int32_t mo, int32_t d, int32_t h, int32_t mi, int32_t s, int32_t ns, int16_t tz)
    {
        zvtime v{};
        zvtime_encode_without_check(&v, y, mo, d, h, mi, s, ns, tz);
        return v;
    }

    exec_env* env_;
    rt_memobj* mo_;
    std::mt19937 rng_;
    int16_t zone_;
};

} // namespace dtatest

#endif
