// What the string and LOB hash fold tests share: a string column over
// caller-owned bytes, the fold memory counted and failed on demand, and a
// fake LOB host (hook slots 17 to 19) with open and read counters, a
// failing open and a failing n-th read.
#ifndef RVI_TESTS_TUPLE_STR_FOLD_FIXTURE_H
#define RVI_TESTS_TUPLE_STR_FOLD_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "batch/bdta3.h"
#include "os/os_mem.h"
#include "tuple/bfd_fold.h"
#include "tuple/hc_fold.h"
#include "types/dta_fixture.h"

namespace strfold {

constexpr uint32_t kUnwritten = 0x5A5A5A5Au;

// A string column: each row's bytes kept apart so that a fold that reads
// past a value's length runs into ASan's redzone.
struct StrCol {
    std::deque<std::vector<char>> bytes;
    std::vector<bdta3_colstr> cells;
    std::vector<uint8_t> status;
    std::vector<uint16_t> map;
    bdta3_coldata d{};
    bdta3_col c{};

    // A value of stored bytes s with a blank count; null_bytes: no pointer.
    StrCol& add(const std::string& s, uint32_t blanks = 0, uint8_t st = 1, bool null_bytes = false)
    {
        bytes.emplace_back(s.begin(), s.end());
        bdta3_colstr cell{};
        cell.len = static_cast<uint32_t>(s.size());
        cell.n_blanks = blanks;
        cell.data = null_bytes || s.empty() ? nullptr : bytes.back().data();
        cells.push_back(cell);
        status.push_back(st);
        return *this;
    }
    StrCol& null() { return add("", 0, 0); }

    const bdta3_col* get(bool all_not_null = false, bool with_map = false)
    {
        d.elem_size = sizeof(bdta3_colstr);
        d.capacity = static_cast<uint32_t>(cells.size());
        d.values = reinterpret_cast<uint8_t*>(cells.data());
        d.status = status.data();
        c.all_not_null = all_not_null ? 1 : 0;
        c.row_map = with_map ? map.data() : nullptr;
        c.data = &d;
        return &c;
    }

    // Folds every logical row; out has one guard word after the rows.
    std::vector<uint32_t> fold(bfd_fold_fn f, exec_env* env = nullptr, int32_t want_rc = 0, bool with_map = false,
                               bool all_not_null = false)
    {
        const auto n = static_cast<uint32_t>(with_map ? map.size() : cells.size());
        std::vector<uint32_t> out(n + 1, kUnwritten);
        EXPECT_EQ(f(env, get(all_not_null, with_map), n, out.data()), want_rc);
        EXPECT_EQ(out[n], kUnwritten) << "no word past rows written";
        out.resize(n);
        return out;
    }
};

// One value alone in a column.
inline uint32_t fold1(bfd_fold_fn f, const std::string& s, uint32_t blanks = 0)
{
    StrCol c;
    c.add(s, blanks);
    return c.fold(f)[0];
}

// The memory of the fold units, counted: scratch blocks (os_malloc) and
// reader heaps; a request fails when its number reaches fail_*_at (1 = the
// first) or, for scratch blocks, when it asks for fail_scratch_from bytes
// or more.  Installed for the life of the object.
struct FoldMem {
    static inline FoldMem* self = nullptr;
    uint32_t scratch_allocs = 0, scratch_frees = 0, heaps = 0, memobjs = 0;
    uint64_t last_scratch = 0;
    uint32_t fail_scratch_at = 0, fail_heap_at = 0, fail_memobj_at = 0;
    uint64_t fail_scratch_from = UINT64_MAX;
    rvi::tuple::fold_mem_ops ops{};

    FoldMem()
    {
        self = this;
        ops.scratch = [](uint64_t n) -> void* {
            self->last_scratch = n;
            if (++self->scratch_allocs == self->fail_scratch_at || n >= self->fail_scratch_from) return nullptr;
            return os_malloc(n);
        };
        ops.scratch_free = [](void* p) {
            if (p != nullptr) self->scratch_frees++;
            os_free(p);
        };
        ops.heap = [](exec_env* env, const char* file, int32_t line) -> mem_heap* {
            if (++self->heaps == self->fail_heap_at) return nullptr;
            return mem_heap_create_low(env, nullptr, nullptr, 0, nullptr, file, line, 1);
        };
        ops.memobj = [](exec_env* env, mem_heap* heap, const char* file, int32_t line) -> rt_memobj* {
            if (++self->memobjs == self->fail_memobj_at) return nullptr;
            return rt_memobj_create_ex(env, RT_MEMOBJ_HEAP, heap, file, line);
        };
        rvi::tuple::set_fold_mem_for_test(&ops);
    }
    ~FoldMem()
    {
        rvi::tuple::set_fold_mem_for_test(nullptr);
        self = nullptr;
    }
    FoldMem(const FoldMem&) = delete;
    FoldMem& operator=(const FoldMem&) = delete;
};

// A LOB host.  A LOB's locator is "L" and its number; its data the bytes
// kept under that number.  The reader remembers the memory object it was
// given and allocates from it, as a host reader would.
struct LobHost {
    static inline LobHost* self = nullptr;
    std::vector<std::string> lobs;
    uint32_t opens = 0, reads = 0, lens = 0;
    std::string opened_with;       // locator of the open call
    int32_t open_status = 0;       // left by open (negative: fails)
    uint32_t fail_read_at = 0;     // this read (1 = first) fails
    int32_t fail_code = -7777;
    int32_t read_status = 0;       // the status of a good read
    uint32_t over_report = 0;      // added to the count a read reports
    std::vector<uint32_t> caps;    // capacity of each read
    std::vector<std::string> read_locators;

    LobHost() { self = this; }
    ~LobHost() { self = nullptr; }
    LobHost(const LobHost&) = delete;
    LobHost& operator=(const LobHost&) = delete;

    // The locator bytes of a new LOB holding data.
    std::string add(std::string data)
    {
        lobs.push_back(std::move(data));
        return "L" + std::to_string(lobs.size() - 1);
    }
    const std::string& data_of(const char* loc, uint32_t len) const
    {
        static const std::string none;
        if (len < 2 || loc[0] != 'L') return none;
        const size_t i = std::stoul(std::string(loc + 1, len - 1));
        return i < lobs.size() ? lobs[i] : none;
    }

    static int64_t len_hook(const dop_data* cell)
    {
        self->lens++;
        return static_cast<int64_t>(self->data_of(rvi::types::nstr_bytes(&cell->str), cell->str.len).size());
    }
    static void* open_hook(exec_env*, rt_memobj* mo, const uint8_t* loc, void* work, int32_t* status)
    {
        self->opens++;
        EXPECT_NE(work, nullptr);
        std::memset(work, 0xA5, rvi::tuple::kLobWorkArea); // the whole work area is the host's
        self->opened_with.assign(reinterpret_cast<const char*>(loc), 2);
        *status = self->open_status;
        void* reader = mo->alloc(nullptr, mo->target, 64, __FILE__, __LINE__);
        EXPECT_NE(reader, nullptr);
        return reader;
    }
    static int32_t read_hook(exec_env*, int32_t handle, const nstr* v, uint8_t* buf, uint32_t cap, int64_t offset,
                             uint32_t want, uint32_t* count, void* reader)
    {
        EXPECT_EQ(handle, -1);
        EXPECT_EQ(offset, 0);
        EXPECT_EQ(want, cap);
        EXPECT_NE(reader, nullptr);
        self->caps.push_back(cap);
        if (++self->reads == self->fail_read_at) return self->fail_code;
        const char* loc = rvi::types::nstr_bytes(v);
        self->read_locators.emplace_back(loc, v->len);
        const std::string& d = self->data_of(loc, v->len);
        const uint32_t n = d.size() < want ? static_cast<uint32_t>(d.size()) : want;
        std::memcpy(buf, d.data(), n);
        *count = n + self->over_report;
        return self->read_status;
    }

    dtatest::DtaHost hooks() const
    {
        dtatest::DtaHost h;
        h.set(DTA_HOOK_LOB_LEN, len_hook).set(DTA_HOOK_LOB_READ, read_hook).set(DTA_HOOK_LOB_READER, open_hook);
        return h;
    }
};

} // namespace strfold

#endif
