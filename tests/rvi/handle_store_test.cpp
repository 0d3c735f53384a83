// The store of handle records, at its own calls: released records are kept for reuse up to the
// store's bound (4 MiB a kind) and the pages of the rest go back to the system, their addresses
// still readable as zeros (a cleared tag) and taken again by later records of the kind; a
// record of another size than the kind's comes from the heap and goes back to it.

#include "rvi/rvi_con.h"
#include "rvi/rvi_handle.h"
#include "rvi/rvi_hhead.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <vector>

namespace rvi_t_handle_store_test { // own names: the test programs are unity builds

namespace {

constexpr size_t kBound = 4u << 20;

// Resident pages of [p, p + len), by the system's account.
size_t resident_bytes(const void* p, size_t len)
{
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t from = reinterpret_cast<uintptr_t>(p) & ~(page - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(p) + len + page - 1) & ~(page - 1);
    std::vector<unsigned char> vec((to - from) / page);
    if (mincore(reinterpret_cast<void*>(from), to - from, vec.data()) != 0)
        return SIZE_MAX;
    size_t n = 0;
    for (unsigned char v : vec)
        n += (v & 1) != 0 ? page : 0;
    return n;
}

TEST(HandleStore, ReleasedRecordsKeptWithinTheBoundTheRestGivenBack)
{
    const size_t size = sizeof(rvi_con);
    const size_t n = 3 * kBound / size; // three times what the store keeps
    std::vector<uint8_t*> recs;
    for (size_t i = 0; i < n; ++i) {
        auto* r = static_cast<uint8_t*>(rvi_hndl_rec_alloc(RVSQL_HANDLE_DBC, size));
        ASSERT_NE(r, nullptr);
        memset(r, 0xAB, size); // every page in use
        hhead_set_magic(r, RVSQL_HANDLE_DBC);
        recs.push_back(r);
    }
    for (uint8_t* r : recs) {
        hhead_bzero(r);
        rvi_hndl_rec_release(RVSQL_HANDLE_DBC, r, size);
    }
    size_t resident = 0, tagged = 0;
    for (uint8_t* r : recs) {
        resident += resident_bytes(r, size);
        tagged += hhead_magic_valid(r, RVSQL_HANDLE_DBC) != 0 || *reinterpret_cast<uint64_t*>(r) != 0;
    }
    EXPECT_EQ(tagged, 0u) << "a stale handle reads a cleared tag, kept or given back";
    EXPECT_LT(resident, kBound + 2 * size + 64 * 1024) << "released records still in memory";
    EXPECT_GT(resident, 0u) << "some are kept for reuse";

    // The next records of the kind take the same addresses, cleared.
    const std::set<uint8_t*> before(recs.begin(), recs.end());
    size_t reused = 0, dirty = 0;
    std::vector<uint8_t*> again;
    for (size_t i = 0; i < n; ++i) {
        auto* r = static_cast<uint8_t*>(rvi_hndl_rec_alloc(RVSQL_HANDLE_DBC, size));
        ASSERT_NE(r, nullptr);
        reused += before.count(r);
        for (size_t b = 0; b < size; ++b)
            dirty += r[b] != 0;
        again.push_back(r);
    }
    EXPECT_EQ(reused, n) << "the address range is taken again, not grown";
    EXPECT_EQ(dirty, 0u);
    for (uint8_t* r : again)
        rvi_hndl_rec_release(RVSQL_HANDLE_DBC, r, size);
}

// A clear writes zeros over exactly its bytes, for every length and start (the long clears go
// in 64- and 16-byte steps, the last bytes by one store ending at the end).
TEST(HandleStore, AClearWritesZerosOverItsBytesAlone)
{
    std::vector<unsigned char> buf(320);
    for (size_t off = 0; off < 16; ++off)
        for (size_t n = 0; n <= 260; ++n) {
            memset(buf.data(), 0xAA, buf.size());
            rvi_hndl_clear(buf.data() + 16 + off, n);
            for (size_t i = 0; i < buf.size(); ++i) {
                const bool inside = i >= 16 + off && i < 16 + off + n;
                if (buf[i] != (inside ? 0 : 0xAA)) {
                    ADD_FAILURE() << "start " << off << ", " << n << " bytes: byte " << i << " is " << int{buf[i]};
                    return;
                }
            }
        }
}

TEST(HandleStore, ARecordOfAnotherSizeComesFromTheHeap)
{
    // A kind's records are of the size of its first one: a connection's, as every connection
    // record of the process.
    void* con = rvi_hndl_rec_alloc(RVSQL_HANDLE_DBC, sizeof(rvi_con));
    ASSERT_NE(con, nullptr);
    rvi_hndl_rec_release(RVSQL_HANDLE_DBC, con, sizeof(rvi_con));
    auto* r = static_cast<uint8_t*>(rvi_hndl_rec_alloc(RVSQL_HANDLE_DBC, 4096));
    ASSERT_NE(r, nullptr);
    EXPECT_GE(malloc_usable_size(r), 4096u) << "a heap block (a sanitizer build refuses any other)";
    EXPECT_EQ(std::count(r, r + 4096, 0), 4096);
    memset(r, 0x5A, 4096);
    rvi_hndl_rec_release(RVSQL_HANDLE_DBC, r, 4096); // back to the heap: freed, not kept
}

} // namespace

} // namespace rvi_t_handle_store_test
