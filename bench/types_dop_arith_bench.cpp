// Sums and differences of value cells, per value: DEC + DEC and DEC - DEC
// through dop_data_add/dop_data_sub beside the decimal calculus called
// directly (xdec_add, what the cell operation wraps: the difference is the
// dispatch, the type checks and the status rule), and DATE + a YEAR TO MONTH
// interval and DATE + a number of days beside the same on std::chrono
// (year_month_day with the day clamped to the month's end, sys_days plus
// days), the tool a C++ caller would pick.  Every result is checked against
// what the other side worked out; items are values.
#include <benchmark/benchmark.h>

#include <stdint.h>
#include <string.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "bench_check.h"
#include "calc/dec_arith.h"
#include "calc/dec_text.h"
#include "calc/interval_value.h"
#include "types/dop_arith.h"

namespace {

namespace chr = std::chrono;

constexpr size_t kCount = 4096; // a power of two: the index wraps with a mask

// Only the type id is set; the other fields stay zero from the value initialisation.
ntype type_of(uint16_t id)
{
    ntype t{};
    t.type = id;
    return t;
}

// Operand pairs and their sums, held in three vectors that share one index. The seed is fixed, so
// both decimal benchmarks read the same numbers.
struct DecPairs {
    DecPairs()
    {
        std::mt19937 rng(7);
        for (size_t i = 0; i < kCount; i++) {
            // The whole part runs from -1000000 to 999999. The fraction is printed without leading
            // zeros, so a draw of 5 gives ".5" and not ".05".
            const std::string a = std::to_string(static_cast<int32_t>(rng() % 2000000) - 1000000) + "." +
                                  std::to_string(rng() % 100);
            const std::string b = std::to_string(rng() % 100000) + "." + std::to_string(rng() % 1000);
            dop_data x{}, y{};
            x.status = y.status = DOP_VALUE;
            BENCH_CHECK(xdec_from_char(&x.dec.v, a.data(), static_cast<uint32_t>(a.size())) == 0);
            BENCH_CHECK(xdec_from_char(&y.dec.v, b.data(), static_cast<uint32_t>(b.size())) == 0);
            left.push_back(x);
            right.push_back(y);
            // The expected sum comes from the direct call and is stored before any timing, so the
            // cell benchmark is checked against the calculus itself.
            xdec s;
            BENCH_CHECK(xdec_add(&x.dec.v, &y.dec.v, &s) == 0);
            sum.push_back(s);
        }
    }
    std::vector<dop_data> left, right;
    std::vector<xdec> sum;
};

const DecPairs& dec_pairs()
{
    // Built on the first call and then shared. Callers fetch it before their timed loop, which
    // keeps the text parsing out of the measurement.
    static const DecPairs p;
    return p;
}

void BM_dop_dec_add_sub_cell(benchmark::State& state)
{
    const DecPairs& p = dec_pairs();
    const ntype t = type_of(NTYPE_DEC);
    size_t i = 0;
    for (auto _ : state) {
        // dop_data_add leaves its result in its first cell, so each pass works on a copy and the
        // shared input stays intact. The copy is part of the measured time.
        dop_data c = p.left[i];
        BENCH_CHECK(dop_data_add(&c, &t, &p.right[i], &t) == 0);
        BENCH_CHECK(xdec_cmp(&c.dec.v, &p.sum[i]) == 0);
        // c still holds the sum here, so taking the right operand away again must give back the
        // left one exactly.
        BENCH_CHECK(dop_data_sub(&c, &t, &p.right[i], &t) == 0);
        BENCH_CHECK(xdec_cmp(&c.dec.v, &p.left[i].dec.v) == 0);
        i = (i + 1) & (kCount - 1);
    }
    // Each pass does one addition and one subtraction, hence two items.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 2);
}

void BM_xdec_add_sub_direct(benchmark::State& state)
{
    const DecPairs& p = dec_pairs();
    size_t i = 0;
    for (auto _ : state) {
        xdec s, d;
        BENCH_CHECK(xdec_add(&p.left[i].dec.v, &p.right[i].dec.v, &s) == 0);
        BENCH_CHECK(xdec_cmp(&s, &p.sum[i]) == 0);
        // The subtraction takes the sum just computed, the same chain of operations as in the cell
        // benchmark.
        BENCH_CHECK(xdec_sub(&s, &p.right[i].dec.v, &d) == 0);
        BENCH_CHECK(xdec_cmp(&d, &p.left[i].dec.v) == 0);
        i = (i + 1) & (kCount - 1);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 2);
}

// Dates of 1970 to 2069 with a month count of -24 to 23 and a day count.
struct DateCases {
    DateCases()
    {
        std::mt19937 rng(11);
        for (size_t i = 0; i < kCount; i++) {
            const int32_t y = 1970 + static_cast<int32_t>(rng() % 100);
            const int32_t m = 1 + static_cast<int32_t>(rng() % 12);
            const int32_t d = 1 + static_cast<int32_t>(rng() % 31);
            const chr::year_month_day last{chr::year{y} / chr::month{static_cast<unsigned>(m)} / chr::last};
            // The day is drawn from 1 to 31 without regard to the month, then cut to the month's
            // last day: 30 drawn for February 1970 becomes 28. Both the cell and the chrono date
            // need a day that exists.
            const int32_t day = std::min<int32_t>(d, static_cast<int32_t>(static_cast<unsigned>(last.day())));
            const int32_t months = static_cast<int32_t>(rng() % 48) - 24;
            const int32_t days = static_cast<int32_t>(rng() % 2000) - 1000;
            dop_data c{};
            c.status = DOP_VALUE;
            zvtime_encode_without_check(&c.dt.v, y, m, day, 0, 0, 0, 0, ZVTIME_TZ_NONE);
            date.push_back(c);
            dop_data iv{};
            iv.status = DOP_VALUE;
            // Division and remainder both truncate toward zero, so the two fields never have
            // opposite signs: -14 months becomes -1 year and -2 months, and 23 becomes 1 year and
            // 11 months.
            iv.ym.v = interval_ym{months / 12, months % 12, INTERVAL_TYPE(INTERVAL_KIND_YEAR_TO_MONTH, 2, 0)};
            ym.push_back(iv);
            dop_data n{};
            n.status = DOP_VALUE;
            // The day count is stored as a double, which is why the benchmark passes this cell
            // with the NTYPE_DOUBLE type.
            n.d.v = days;
            num.push_back(n);
            ymd.push_back(chr::year{y} / chr::month{static_cast<unsigned>(m)} / chr::day{static_cast<unsigned>(day)});
            month_count.push_back(months);
            day_count.push_back(days);
        }
        for (size_t i = 0; i < kCount; i++) {
            by_months.push_back(plus_months(ymd[i], month_count[i]));
            // Going through sys_days turns the date into a serial day number, so the sum crosses
            // month and year ends correctly: 1970-01-01 with -1000 days gives 1967-04-07.
            by_days.push_back(chr::year_month_day{chr::sys_days{ymd[i]} + chr::days{day_count[i]}});
        }
    }
    // Chrono's month addition keeps the day number even where the target month is shorter. 31
    // January plus one month gives 31 February, for which ok() is false, and the last day of
    // February is returned instead. It is a static member so that the constructor and the chrono
    // benchmark run the same code.
    static chr::year_month_day plus_months(chr::year_month_day v, int32_t months)
    {
        const chr::year_month_day moved = v + chr::months{months};
        if (moved.ok())
            return moved;
        return chr::year_month_day_last{moved.year(), chr::month_day_last{moved.month()}};
    }
    std::vector<dop_data> date, ym, num;
    std::vector<chr::year_month_day> ymd, by_months, by_days; // the last two worked out once, for the checks
    std::vector<int32_t> month_count, day_count;
};

const DateCases& date_cases()
{
    static const DateCases c;
    return c;
}

// Compares year, month and day only; a time of day in the value would go unnoticed.
bool same_day(const zvtime& v, const chr::year_month_day& w)
{
    int32_t y, mo, d;
    zvtime_decode_date(v, &y, &mo, &d);
    return y == static_cast<int32_t>(w.year()) && mo == static_cast<int32_t>(static_cast<unsigned>(w.month())) &&
           d == static_cast<int32_t>(static_cast<unsigned>(w.day()));
}

void BM_dop_date_add_months_and_days_cell(benchmark::State& state)
{
    const DateCases& c = date_cases();
    // The cells do not say what they hold, so each type here must match the union member that
    // DateCases filled: dt, ym and d.
    const ntype dt = type_of(NTYPE_DATE), ym = type_of(NTYPE_IVYM), dbl = type_of(NTYPE_DOUBLE);
    size_t i = 0;
    for (auto _ : state) {
        dop_data a = c.date[i];
        BENCH_CHECK(dop_data_add(&a, &dt, &c.ym[i], &ym) == 0);
        BENCH_CHECK(same_day(a.dt.v, c.by_months[i]));
        // A second fresh copy, because a already holds the shifted date and by_days counts from
        // the original one.
        dop_data b = c.date[i];
        BENCH_CHECK(dop_data_add(&b, &dt, &c.num[i], &dbl) == 0);
        BENCH_CHECK(same_day(b.dt.v, c.by_days[i]));
        i = (i + 1) & (kCount - 1);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 2);
}

void BM_chrono_date_add_months_and_days(benchmark::State& state)
{
    const DateCases& c = date_cases();
    size_t i = 0;
    for (auto _ : state) {
        const chr::year_month_day a = DateCases::plus_months(c.ymd[i], c.month_count[i]);
        BENCH_CHECK(a == c.by_months[i]);
        // The same route through sys_days as in the constructor. The result is already a
        // year_month_day, so the check compares it directly, without the decoding that same_day
        // does for cells.
        const chr::year_month_day b{chr::sys_days{c.ymd[i]} + chr::days{c.day_count[i]}};
        BENCH_CHECK(b == c.by_days[i]);
        i = (i + 1) & (kCount - 1);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 2);
}

} // namespace

BENCHMARK(BM_dop_dec_add_sub_cell);
BENCHMARK(BM_xdec_add_sub_direct);
BENCHMARK(BM_dop_date_add_months_and_days_cell);
BENCHMARK(BM_chrono_date_add_months_and_days);
