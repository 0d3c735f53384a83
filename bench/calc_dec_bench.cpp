// Decimal arithmetic beside the peers a user would pick.  xdec keeps 20
// base-100 pairs (40 digits) and rounds every result to them.  Peers: GMP
// integers holding the decimals scaled to a common exponent (exact, no
// rounding step: an upper bound more than a like-for-like decimal), and the
// compiler's 34-digit decimal128 (BID, g++ only).  The operands have 20 and
// 38 digits; division is short (one or four divisor pairs: native words) or
// long (a 10- or 20-pair divisor: trial products).  "rec" benchmarks time
// stored bytes -> operation -> stored bytes.  Every benchmark checks its
// result against values worked out outside this library.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bench_check.h"
#include "calc/dec_arith.h"
#include "calc/dec_value.h"

#ifdef RVI_HAVE_GMP
#include <gmp.h>
#endif
#if defined(__GNUC__) && !defined(__clang__) && __has_include(<decimal/decimal>)
#define RVI_HAVE_DEC128 1
#include <decimal/decimal>
#endif

namespace {

using Bytes = std::vector<uint8_t>;

struct Operands {
    Bytes a, b;
    Bytes add, sub, mul, div; // div: the long division's own result
    Bytes div1, div4;         // by 97 and by 1234567
};

// Stored forms worked out with exact arithmetic and the pair rounding rule.
const Operands k20 = {
    {202, 13, 35, 57, 79, 91, 13, 35, 57, 79, 91}, // 12345678901234567890
    {202, 99, 77, 55, 33, 11, 99, 77, 55, 33, 11}, // 98765432109876543210
    {203, 2, 12, 12, 12, 12, 2, 12, 12, 12, 12},
    {53, 15, 60, 4, 48, 81, 15, 60, 4, 48, 81, 102},
    {212, 13, 20, 33, 64, 12, 38, 3, 18, 96, 23, 38, 47, 39, 2, 12, 13, 64, 53, 70},
    {192, 13, 50, 100, 100, 89, 61, 94, 76, 1, 2, 43, 39, 29, 13, 50, 83, 21, 22, 49, 45},
    {201, 13, 73, 76, 5, 3, 19, 92, 31, 72, 4, 10, 28, 84, 51, 52, 55, 64, 92, 76, 27},
    {199, 11, 1, 1, 8, 22, 1, 6, 27, 33, 95, 75, 23, 6, 17, 19, 10, 77, 82, 22, 14},
};
const Operands k38 = {
    // 1234567890123456789.0123456789012345678
    {202, 2, 24, 46, 68, 90, 2, 24, 46, 68, 90, 2, 24, 46, 68, 90, 2, 24, 46, 68, 81},
    // 9876543210987654321.9876543210987654321
    {202, 10, 88, 66, 44, 22, 10, 88, 66, 44, 22, 99, 77, 55, 33, 11, 99, 77, 55, 33, 11},
    {202, 12, 12, 12, 12, 11, 12, 12, 12, 12, 11, 100, 100, 100, 100, 100, 100, 100, 100, 100, 91},
    {53, 93, 37, 82, 26, 69, 93, 37, 82, 26, 69, 4, 48, 93, 37, 80, 4, 48, 93, 37, 71},
    {211, 13, 20, 33, 64, 12, 38, 3, 18, 96, 24, 72, 59, 97, 96, 37, 20, 88, 51, 16, 59},
    // Exact rounding ends in 51 (stored 52); the rounded trial products give 53.
    {192, 13, 50, 100, 100, 89, 61, 94, 76, 1, 1, 30, 89, 29, 14, 53, 34, 77, 47, 48, 54},
    {201, 2, 28, 28, 51, 41, 22, 90, 14, 8, 11, 33, 21, 6, 86, 46, 38, 36, 53, 25, 55},
    {199, 2, 1, 1, 1, 73, 11, 1, 53, 64, 30, 49, 43, 21, 53, 34, 91, 99, 21, 76, 34},
};
const Bytes kBy97 = {193, 98};
const Bytes kBy1234567 = {196, 2, 24, 46, 68};

const Operands& operands(int64_t digits)
{
    return digits == 20 ? k20 : k38;
}

xdec load(const Bytes& b)
{
    xdec v;
    BENCH_CHECK(xdec_move_from_nrec(&v, b.data(), static_cast<uint16_t>(b.size())) == 0);
    return v;
}

bool same(const xdec& v, const Bytes& b)
{
    return v.len == b.size() && memcmp(v.value, b.data(), b.size()) == 0;
}

using Op = int32_t (*)(const xdec*, const xdec*, xdec*);

// Times one operation on loaded records; right: 0 the second operand, 1 the
// one-pair divisor, 4 the four-pair divisor.
void run_op(benchmark::State& state, Op op, int right, const Bytes Operands::*want)
{
    const Operands& o = operands(state.range(0));
    xdec a = load(o.a);
    xdec b = load(right == 0 ? o.b : (right == 1 ? kBy97 : kBy1234567));
    xdec r;
    for (auto _ : state) {
        benchmark::DoNotOptimize(op(&a, &b, &r));
        benchmark::DoNotOptimize(r);
    }
    BENCH_CHECK(same(r, o.*want));
}

void BM_xdec_add(benchmark::State& s)
{
    run_op(s, xdec_add, 0, &Operands::add);
}
void BM_xdec_sub(benchmark::State& s)
{
    run_op(s, xdec_sub, 0, &Operands::sub);
}
void BM_xdec_mul(benchmark::State& s)
{
    run_op(s, xdec_mul, 0, &Operands::mul);
}
void BM_xdec_div_short_1pair(benchmark::State& s)
{
    run_op(s, xdec_div, 1, &Operands::div1);
}
void BM_xdec_div_short_4pairs(benchmark::State& s)
{
    run_op(s, xdec_div, 4, &Operands::div4);
}
void BM_xdec_div_long(benchmark::State& s)
{
    run_op(s, xdec_div, 0, &Operands::div);
}

void BM_xdec_cmp(benchmark::State& state)
{
    const Operands& o = operands(state.range(0));
    xdec a = load(o.a);
    xdec b = load(o.b);
    int32_t c = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(c = xdec_cmp(&a, &b));
        benchmark::ClobberMemory();
    }
    BENCH_CHECK(c == -1);
}

// Stored bytes in, stored bytes out; right as in run_op.
void run_rec(benchmark::State& state, Op op, const Bytes Operands::*want, int right = 0)
{
    const Operands& o = operands(state.range(0));
    const Bytes& rb = right == 0 ? o.b : (right == 1 ? kBy97 : kBy1234567);
    uint8_t out[XDEC_REC_MAX];
    uint16_t n = 0;
    for (auto _ : state) {
        xdec a;
        xdec b;
        xdec r;
        xdec_move_from_nrec(&a, o.a.data(), static_cast<uint16_t>(o.a.size()));
        xdec_move_from_nrec(&b, rb.data(), static_cast<uint16_t>(rb.size()));
        op(&a, &b, &r);
        xdec_write_to_rec(&r, out, &n);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    const Bytes& w = o.*want;
    BENCH_CHECK(n == w.size() && memcmp(out, w.data(), n) == 0);
}

void BM_xdec_rec_add(benchmark::State& s)
{
    run_rec(s, xdec_add, &Operands::add);
}
void BM_xdec_rec_sub(benchmark::State& s)
{
    run_rec(s, xdec_sub, &Operands::sub);
}
void BM_xdec_rec_mul(benchmark::State& s)
{
    run_rec(s, xdec_mul, &Operands::mul);
}
void BM_xdec_rec_div_short_1pair(benchmark::State& s)
{
    run_rec(s, xdec_div, &Operands::div1, 1);
}
void BM_xdec_rec_div_short_4pairs(benchmark::State& s)
{
    run_rec(s, xdec_div, &Operands::div4, 4);
}
void BM_xdec_rec_div_long(benchmark::State& s)
{
    run_rec(s, xdec_div, &Operands::div);
}

void BM_xdec_rec_cmp(benchmark::State& state)
{
    const Operands& o = operands(state.range(0));
    int32_t c = 0;
    for (auto _ : state) {
        xdec a;
        xdec b;
        xdec_move_from_nrec(&a, o.a.data(), static_cast<uint16_t>(o.a.size()));
        xdec_move_from_nrec(&b, o.b.data(), static_cast<uint16_t>(o.b.size()));
        benchmark::DoNotOptimize(c = xdec_cmp(&a, &b));
    }
    BENCH_CHECK(c == -1);
}

BENCHMARK(BM_xdec_cmp)->Arg(20)->Arg(38);
BENCHMARK(BM_xdec_add)->Arg(20)->Arg(38);
BENCHMARK(BM_xdec_sub)->Arg(20)->Arg(38);
BENCHMARK(BM_xdec_mul)->Arg(20)->Arg(38);
BENCHMARK(BM_xdec_div_short_1pair)->Arg(20)->Arg(38);
BENCHMARK(BM_xdec_div_short_4pairs)->Arg(20)->Arg(38);
BENCHMARK(BM_xdec_div_long)->Arg(20)->Arg(38);
BENCHMARK(BM_xdec_rec_cmp)->Arg(20)->Arg(38);
BENCHMARK(BM_xdec_rec_add)->Arg(20)->Arg(38);
BENCHMARK(BM_xdec_rec_sub)->Arg(20)->Arg(38);
BENCHMARK(BM_xdec_rec_mul)->Arg(20)->Arg(38);
BENCHMARK(BM_xdec_rec_div_short_1pair)->Arg(20)->Arg(38);
BENCHMARK(BM_xdec_rec_div_short_4pairs)->Arg(20)->Arg(38);
BENCHMARK(BM_xdec_rec_div_long)->Arg(20)->Arg(38);

#ifdef RVI_HAVE_GMP

// The operands as integers at one scale (10^-19 for the 38-digit ones), in
// numbers given enough room that no operation allocates.
struct Mpz {
    mpz_t a, b, r, num, check;
    explicit Mpz(int64_t digits)
    {
        for (mpz_t* z : {&a, &b, &r, &num, &check}) {
            mpz_init2(*z, 1024);
        }
        if (digits == 20) {
            mpz_set_str(a, "12345678901234567890", 10);
            mpz_set_str(b, "98765432109876543210", 10);
        } else {
            mpz_set_str(a, "12345678901234567890123456789012345678", 10);
            mpz_set_str(b, "98765432109876543219876543210987654321", 10);
        }
        // A 40-digit quotient: the dividend scaled by 10^40.
        mpz_ui_pow_ui(num, 10, 40);
        mpz_mul(num, num, a);
    }
    ~Mpz()
    {
        for (mpz_t* z : {&a, &b, &r, &num, &check}) {
            mpz_clear(*z);
        }
    }
};

void BM_mpz_cmp(benchmark::State& state)
{
    Mpz m(state.range(0));
    int c = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(c = mpz_cmp(m.a, m.b));
        benchmark::ClobberMemory();
    }
    BENCH_CHECK(c < 0);
}

using MpzOp = void (*)(mpz_ptr, mpz_srcptr, mpz_srcptr);

// Times r = a op b and checks it by undoing the operation.
void run_mpz(benchmark::State& state, MpzOp op, MpzOp undo)
{
    Mpz m(state.range(0));
    for (auto _ : state) {
        op(m.r, m.a, m.b);
        benchmark::ClobberMemory();
    }
    undo(m.check, m.r, m.b);
    BENCH_CHECK(mpz_cmp(m.check, m.a) == 0);
}

void BM_mpz_add(benchmark::State& s)
{
    run_mpz(s, mpz_add, mpz_sub);
}
void BM_mpz_sub(benchmark::State& s)
{
    run_mpz(s, mpz_sub, mpz_add);
}
void BM_mpz_mul(benchmark::State& s)
{
    run_mpz(s, mpz_mul, mpz_tdiv_q);
}

void BM_mpz_div(benchmark::State& state)
{
    Mpz m(state.range(0));
    for (auto _ : state) {
        mpz_tdiv_q(m.r, m.num, m.b);
        benchmark::ClobberMemory();
    }
    // 0.12499999886093750... for both operand pairs
    mpz_ui_pow_ui(m.check, 10, 40);
    mpz_mul_ui(m.check, m.check, 125);
    mpz_tdiv_q_ui(m.check, m.check, 1000);
    mpz_sub(m.check, m.check, m.r);
    BENCH_CHECK(mpz_cmp_ui(m.check, 0) > 0 && mpz_sizeinbase(m.check, 10) <= 32);
}

// Short division: the operand scaled to a quotient of about 40 digits,
// divided by a one-word divisor (97, 1234567), checked by multiplying back.
void run_mpz_short(benchmark::State& state, unsigned long d)
{
    Mpz m(state.range(0));
    mpz_ui_pow_ui(m.num, 10, state.range(0) == 20 ? 22 : 4);
    mpz_mul(m.num, m.num, m.a);
    for (auto _ : state) {
        mpz_tdiv_q_ui(m.r, m.num, d);
        benchmark::ClobberMemory();
    }
    mpz_mul_ui(m.check, m.r, d);
    mpz_sub(m.check, m.num, m.check);
    BENCH_CHECK(mpz_cmp_ui(m.check, d) < 0 && mpz_sgn(m.check) >= 0 && mpz_sizeinbase(m.r, 10) >= 35);
}

void BM_mpz_div_short_1pair(benchmark::State& s)
{
    run_mpz_short(s, 97);
}
void BM_mpz_div_short_4pairs(benchmark::State& s)
{
    run_mpz_short(s, 1234567);
}

BENCHMARK(BM_mpz_cmp)->Arg(20)->Arg(38);
BENCHMARK(BM_mpz_add)->Arg(20)->Arg(38);
BENCHMARK(BM_mpz_sub)->Arg(20)->Arg(38);
BENCHMARK(BM_mpz_mul)->Arg(20)->Arg(38);
BENCHMARK(BM_mpz_div)->Arg(20)->Arg(38);
BENCHMARK(BM_mpz_div_short_1pair)->Arg(20)->Arg(38);
BENCHMARK(BM_mpz_div_short_4pairs)->Arg(20)->Arg(38);

#endif

#ifdef RVI_HAVE_DEC128

using std::decimal::decimal128;

// 38 digits do not fit 34: the second pair of operands is rounded on the
// way in, the comparison that matters is the cost per operation.
struct Dec128 {
    decimal128 a, b;
    explicit Dec128(int64_t digits)
    {
        decimal128 e19 = decimal128(10000000000000000000ull);
        if (digits == 20) {
            a = decimal128(1234567890123456789ll) * 10 + 0;
            b = decimal128(9876543210987654321ull) * 10 + 0;
        } else {
            a = decimal128(1234567890123456789ll) + decimal128(123456789012345678ll) / e19;
            b = decimal128(9876543210987654321ull) + decimal128(9876543210987654321ull) / e19;
        }
    }
};

template <typename F, typename C> void run_dec128(benchmark::State& state, F f, C check)
{
    Dec128 d(state.range(0));
    decimal128 r;
    for (auto _ : state) {
        benchmark::DoNotOptimize(d.a);
        benchmark::DoNotOptimize(d.b);
        r = f(d.a, d.b);
        benchmark::DoNotOptimize(r);
    }
    BENCH_CHECK(check(d, r));
}

// Within a relative 1e-30 of the expected value.
bool near(decimal128 got, decimal128 want)
{
    decimal128 diff = got - want;
    if (diff < decimal128(0)) {
        diff = -diff;
    }
    decimal128 scale = want < decimal128(0) ? -want : want;
    return diff <= scale / decimal128(1000000000000000ll) / decimal128(1000000000000000ll);
}

void BM_dec128_add(benchmark::State& s)
{
    run_dec128(
        s, [](decimal128 x, decimal128 y) { return x + y; },
        [](const Dec128& d, decimal128 r) { return near(r - d.b, d.a); });
}
void BM_dec128_sub(benchmark::State& s)
{
    run_dec128(
        s, [](decimal128 x, decimal128 y) { return x - y; },
        [](const Dec128& d, decimal128 r) { return near(r + d.b, d.a); });
}
void BM_dec128_mul(benchmark::State& s)
{
    run_dec128(
        s, [](decimal128 x, decimal128 y) { return x * y; },
        [](const Dec128& d, decimal128 r) { return near(r / d.b, d.a); });
}
void BM_dec128_div(benchmark::State& s)
{
    run_dec128(
        s, [](decimal128 x, decimal128 y) { return x / y; },
        [](const Dec128& d, decimal128 r) { return near(r * d.b, d.a); });
}
void BM_dec128_cmp(benchmark::State& state)
{
    Dec128 d(state.range(0));
    bool lt = false;
    for (auto _ : state) {
        benchmark::DoNotOptimize(d.a);
        benchmark::DoNotOptimize(d.b);
        benchmark::DoNotOptimize(lt = d.a < d.b);
    }
    BENCH_CHECK(lt);
}

BENCHMARK(BM_dec128_cmp)->Arg(20)->Arg(38);
BENCHMARK(BM_dec128_add)->Arg(20)->Arg(38);
BENCHMARK(BM_dec128_sub)->Arg(20)->Arg(38);
BENCHMARK(BM_dec128_mul)->Arg(20)->Arg(38);
BENCHMARK(BM_dec128_div)->Arg(20)->Arg(38);

#endif

} // namespace
