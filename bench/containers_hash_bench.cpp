// String-key lookups through the common hash table (fold, bucket, chain walk
// with a case-insensitive compare, as its users do) beside
// std::unordered_map<std::string, ...>; plus the fold and the prime choice.
// Every lookup must find its own key.
#include <benchmark/benchmark.h>

#include <strings.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench_check.h"
#include "containers/hash.h"

namespace {

// An entry of one cell's chain. next links the entries that share a cell, and key borrows the
// characters of a string in the caller's vector, so that vector must stay alive and unchanged
// while the table is used.
struct node {
    node* next;
    const char* key;
    int64_t value;
};

std::vector<std::string> make_keys(int n)
{
    std::vector<std::string> keys;
    keys.reserve(n);
    char buf[48];
    for (int i = 0; i < n; ++i) {
        // The product wraps modulo 2^32, which is well defined for unsigned: i = 1 gives
        // "SERVICE_1_9E3779B1". The decimal i alone already makes the keys distinct.
        snprintf(buf, sizeof buf, "SERVICE_%d_%X", i, static_cast<unsigned>(i) * 2654435761u);
        keys.emplace_back(buf);
    }
    return keys;
}

struct table {
    std::vector<uint64_t> block;
    std::vector<node> nodes;
    hash_table* t = nullptr;

    explicit table(const std::vector<std::string>& keys)
    {
        int n = static_cast<int>(keys.size());
        // Dividing by 8 turns the size into 64-bit words and drops a remainder, which the extra
        // word covers: 100 gives 12 + 1 = 13 words, or 104 bytes.
        block.resize(hash_space_calc(n, nullptr) / 8 + 1);
        t = hash_create_ex(n, block.data());
        // Sized once, before linking: the chains hold addresses of these elements, so a later
        // resize would leave them dangling.
        nodes.resize(keys.size());
        for (size_t i = 0; i < keys.size(); ++i) {
            node& nd = nodes[i];
            nd.key = keys[i].c_str();
            nd.value = static_cast<int64_t>(i);
            hash_cell& c = t->cells[hash_fold_cell(zv_hash_get_fold(nd.key), t->n_cells)];
            // Pushes at the front without looking for an equal key; make_keys never repeats one.
            nd.next = static_cast<node*>(c.head);
            c.head = &nd;
        }
    }
    // Folds the key exactly as the constructor did, so the search starts in the cell where the key
    // was linked. Different keys can share a cell, so the compare decides; an empty cell or an
    // exhausted chain gives null.
    const node* find(const char* key) const
    {
        const hash_cell& c = t->cells[hash_fold_cell(zv_hash_get_fold(key), t->n_cells)];
        for (auto* nd = static_cast<const node*>(c.head); nd != nullptr; nd = nd->next) {
            if (strcasecmp(nd->key, key) == 0)
                return nd;
        }
        return nullptr;
    }
};

void BM_HashTableFoldAndChainLookup(benchmark::State& state)
{
    std::vector<std::string> keys = make_keys(static_cast<int>(state.range(0)));
    table tab(keys);
    size_t i = 0;
    for (auto _ : state) {
        const node* nd = tab.find(keys[i].c_str());
        BENCH_CHECK(nd != nullptr && nd->value == static_cast<int64_t>(i));
        benchmark::DoNotOptimize(nd);
        if (++i == keys.size())
            i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HashTableFoldAndChainLookup)->Arg(100)->Arg(1000)->Arg(10000);

void BM_UnorderedMapLookup(benchmark::State& state)
{
    std::vector<std::string> keys = make_keys(static_cast<int>(state.range(0)));
    std::unordered_map<std::string, int64_t> map;
    for (size_t i = 0; i < keys.size(); ++i)
        map.emplace(keys[i], static_cast<int64_t>(i));
    size_t i = 0;
    for (auto _ : state) {
        auto it = map.find(keys[i]);
        BENCH_CHECK(it != map.end() && it->second == static_cast<int64_t>(i));
        benchmark::DoNotOptimize(it);
        if (++i == keys.size())
            i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UnorderedMapLookup)->Arg(100)->Arg(1000)->Arg(10000);

void BM_HashFold(benchmark::State& state)
{
    std::string key(static_cast<size_t>(state.range(0)), 'k');
    // Lower-case letters count as upper case: 'K' (75) per byte.
    const uint32_t want = static_cast<uint32_t>(75 * state.range(0));
    for (auto _ : state) {
        uint32_t fold = zv_hash_get_fold(key.c_str());
        BENCH_CHECK(fold == want);
        benchmark::DoNotOptimize(fold);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_HashFold)->Arg(16)->Arg(128);

void BM_HashFindPrime(benchmark::State& state)
{
    uint32_t n = 0;
    for (auto _ : state) {
        uint32_t prime = zv_hash_find_prime(n);
        BENCH_CHECK(prime > n + 100 && prime % 2 == 1);
        benchmark::DoNotOptimize(prime);
        // The mask keeps n below 2^20, for example 1048000 + 7919 becomes 7343. The step is odd,
        // so n takes every value in that range before it repeats.
        n = (n + 7919) & 0xFFFFF;
    }
}
BENCHMARK(BM_HashFindPrime);

}  // namespace
