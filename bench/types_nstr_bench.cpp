// String values beside the peer a user would pick: assigning bytes to an
// nstr (trailing blanks counted, inline up to 48 bytes, else one exact block
// from a pool-like memory object over malloc) against std::string::assign,
// and nstr_cmp (byte comparison, flag 0x100) against std::string::compare,
// for texts of 8, 48 and 200 bytes.  Every iteration checks its result.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "../tests/support/malloc_memobj.h"
#include "bench_check.h"
#include "types/nstr.h"

namespace {

// A text of n bytes ending in three blanks.
std::string text(int64_t n)
{
    std::string s(static_cast<size_t>(n), 'k');
    for (size_t i = 0; i < s.size(); i++)
        s[i] = static_cast<char>('a' + i % 26);
    s.replace(s.size() - 3, 3, "   ");
    return s;
}

void BM_nstr_assign_const_ex(benchmark::State& state)
{
    rt_memobj mo = mallocmo::make();
    exec_env env{};
    const std::string s = text(state.range(0));
    nstr v;
    rvi::types::nstr_init(&v);
    for (auto _ : state) {
        BENCH_CHECK(nstr_assign_const_ex(&env, &mo, &v, static_cast<uint32_t>(s.size()), s.data()) == 0);
        BENCH_CHECK(v.len + v.n_blanks == s.size());
        benchmark::DoNotOptimize(v);
    }
    nstr_clear(&env, &mo, &v);
}
BENCHMARK(BM_nstr_assign_const_ex)->Arg(8)->Arg(48)->Arg(200);

void BM_std_string_assign(benchmark::State& state)
{
    const std::string s = text(state.range(0));
    std::string v;
    for (auto _ : state) {
        v.assign(s.data(), s.size());
        BENCH_CHECK(v.size() == s.size());
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_std_string_assign)->Arg(8)->Arg(48)->Arg(200);

void BM_nstr_cmp_bytes(benchmark::State& state)
{
    rt_memobj mo = mallocmo::make();
    exec_env env{};
    std::string sa = text(state.range(0)), sb = sa;
    sb[sb.size() - 4] = 'Z'; // differs at the last byte before the blanks
    nstr a, b;
    rvi::types::nstr_init(&a);
    rvi::types::nstr_init(&b);
    BENCH_CHECK(nstr_assign_const_ex(&env, &mo, &a, static_cast<uint32_t>(sa.size()), sa.data()) == 0);
    BENCH_CHECK(nstr_assign_const_ex(&env, &mo, &b, static_cast<uint32_t>(sb.size()), sb.data()) == 0);
    for (auto _ : state) {
        BENCH_CHECK(nstr_cmp(&env, &a, &b, 0x100) == 1);
        benchmark::ClobberMemory();
    }
    nstr_clear(&env, &mo, &a);
    nstr_clear(&env, &mo, &b);
}
BENCHMARK(BM_nstr_cmp_bytes)->Arg(8)->Arg(48)->Arg(200);

void BM_std_string_compare(benchmark::State& state)
{
    std::string sa = text(state.range(0)), sb = sa;
    sb[sb.size() - 4] = 'Z';
    for (auto _ : state) {
        BENCH_CHECK(sa.compare(sb) > 0);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_std_string_compare)->Arg(8)->Arg(48)->Arg(200);

} // namespace
