// The client SQL lexer: words per second on short statements, on an INSERT
// of 599 literals and on 1 MB of text, beside a plain byte scan that finds
// the quoted strings of the same text (what a driver without a lexer does).
#include "clex/clex.h"
#include "clex/clex_heap.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_check.h"

namespace {

const std::vector<std::string>& short_statements()
{
    static const std::vector<std::string> s = {
        "SELECT * FROM t WHERE a = 5 AND b = 'x'",
        "SELECT name, price FROM items WHERE id = 1234567 ORDER BY 2",
        "UPDATE accounts SET balance = balance - 100.25 WHERE id = 42",
        "DELETE FROM log WHERE ts < '2026-01-01' AND level >= 3",
        "INSERT INTO t (a, b, c) VALUES (1, 'two', 3.0e0)",
        "SELECT /*+ INDEX(o i1) */ o.id FROM orders o WHERE o.cust = ? -- hint",
        "SELECT COUNT(*) FROM \"Mixed Case\" WHERE x <> 'it''s'",
        "CALL proc(1, 'a', x'0F')",
    };
    return s;
}

/* Words of one text through an arena whose first 8 KiB lie in the caller's
 * area, as the optimiser and the provider handle use it; the arena is
 * released after each text. */
int32_t count_words(const std::string& sql)
{
    alignas(8) unsigned char area[8192];
    mem_heap* heap = clex_mem_heap_create_fast(nullptr, area, sizeof area);
    sqlword_lst* lst = nullptr;
    int32_t n = clex_get_word_lst(nullptr, heap, sql.c_str(), &lst) == 1 ? lst->count : -1;
    clex_mem_heap_free(nullptr, heap);
    return n;
}

/* A naive literal finder: count the quoted strings by toggling on apostrophes
 * (a doubled apostrophe counts as a second string, as such finders do). */
int64_t count_quoted(const std::string& text)
{
    int64_t n = 0;
    bool in = false;
    for (char ch : text) {
        if (ch == '\'') {
            if (!in)
                ++n;
            in = !in;
        }
    }
    return n;
}

/* 599 literals: integers, strings and decimals in turn, with their word counts. */
std::string insert_599(int64_t* words, int64_t* strings)
{
    std::string s = "INSERT INTO t VALUES (";
    *words = 5 + 598 + 1;  // INSERT INTO t VALUES ( , ... )
    *strings = 0;
    for (int i = 0; i < 599; ++i) {
        if (i > 0)
            s += ", ";
        switch (i % 3) {
        case 0:
            s += std::to_string(i * 7919);
            *words += 1;
            break;
        case 1:
            s += "'value " + std::to_string(i) + "'";
            *words += 3;
            *strings += 1;
            break;
        default:
            s += std::to_string(i) + ".25";
            *words += 1;
        }
    }
    return s + ")";
}

void BM_ClexShortStatements(benchmark::State& st)
{
    const auto& stmts = short_statements();
    const int32_t want[] = {14, 13, 12, 13, 20, 14, 15, 11};
    int64_t words = 0;
    for (auto _ : st) {
        for (size_t i = 0; i < stmts.size(); ++i) {
            int32_t n = count_words(stmts[i]);
            BENCH_CHECK(n == want[i]);
            words += n;
        }
    }
    st.SetItemsProcessed(words);
    st.counters["words/s"] = benchmark::Counter(static_cast<double>(words), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ClexShortStatements);

void BM_QuoteScanShortStatements(benchmark::State& st)
{
    const auto& stmts = short_statements();
    const int64_t want[] = {1, 0, 0, 1, 1, 0, 2, 2};
    for (auto _ : st) {
        for (size_t i = 0; i < stmts.size(); ++i) {
            int64_t n = count_quoted(stmts[i]);
            benchmark::DoNotOptimize(n);
            BENCH_CHECK(n == want[i]);
        }
    }
    st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(stmts.size()));
}
BENCHMARK(BM_QuoteScanShortStatements);

/* The lexer over one text, checked against the words it holds. */
void clex_scan(benchmark::State& st, const std::string& text, int64_t want)
{
    int64_t words = 0;
    for (auto _ : st) {
        int32_t n = count_words(text);
        BENCH_CHECK(n == want);
        words += n;
    }
    st.SetBytesProcessed(st.iterations() * static_cast<int64_t>(text.size()));
    st.counters["words/s"] = benchmark::Counter(static_cast<double>(words), benchmark::Counter::kIsRate);
}

void BM_ClexInsert599Literals(benchmark::State& st)
{
    int64_t want = 0, strings = 0;
    const std::string sql = insert_599(&want, &strings);
    clex_scan(st, sql, want);
}
BENCHMARK(BM_ClexInsert599Literals);

/* The naive finder over one text, checked against the strings it holds. */
void quote_scan(benchmark::State& st, const std::string& text, int64_t strings)
{
    for (auto _ : st) {
        int64_t n = count_quoted(text);
        benchmark::DoNotOptimize(n);
        BENCH_CHECK(n == strings);
    }
    st.SetBytesProcessed(st.iterations() * static_cast<int64_t>(text.size()));
}

void BM_QuoteScanInsert599Literals(benchmark::State& st)
{
    int64_t words = 0, strings = 0;
    const std::string sql = insert_599(&words, &strings);
    quote_scan(st, sql, strings);
}
BENCHMARK(BM_QuoteScanInsert599Literals);

/* 1 MB of the short statements, one after the other. */
const std::string& megabyte(int64_t* words, int64_t* strings)
{
    static std::string text;
    static int64_t n_words = 0, n_strings = 0;
    if (text.empty()) {
        const auto& stmts = short_statements();
        const int64_t w[] = {14, 13, 12, 13, 20, 14, 15, 11};
        const int64_t q[] = {1, 0, 0, 1, 1, 0, 2, 2};
        for (size_t i = 0; text.size() < (1u << 20); i = (i + 1) % stmts.size()) {
            text += stmts[i] + (stmts[i].find("--") != std::string::npos ? "\n" : ";\n");
            n_words += w[i] + (stmts[i].find("--") != std::string::npos ? 0 : 1);
            n_strings += q[i];
        }
    }
    *words = n_words;
    *strings = n_strings;
    return text;
}

void BM_ClexMegabyte(benchmark::State& st)
{
    int64_t want = 0, strings = 0;
    const std::string& text = megabyte(&want, &strings);
    clex_scan(st, text, want);
}
BENCHMARK(BM_ClexMegabyte)->Unit(benchmark::kMillisecond);

void BM_QuoteScanMegabyte(benchmark::State& st)
{
    int64_t words = 0, strings = 0;
    const std::string& text = megabyte(&words, &strings);
    quote_scan(st, text, strings);
}
BENCHMARK(BM_QuoteScanMegabyte)->Unit(benchmark::kMillisecond);

}  // namespace
