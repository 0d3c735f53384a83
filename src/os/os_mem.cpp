/*
 * Gives out and takes back memory in three block kinds, told apart by a tag byte 8 bytes before
 * the caller's pointer: plain, checked with guards, and huge-page mappings. os_malloc_ex picks the
 * kind from the settings of the moment, while os_free and os_realloc_ex follow the tag, so kinds
 * can coexist. While a limit is set, checked blocks are entered in a shared atomic sum; exceeding
 * the limit is only reported, and the ex2 calls turn that report into null. Separate calls handle
 * whole pages outside this scheme.
 */
#include "os/os_mem.h"

#include "errlog/halt.h"
#include "os/os_var.h"

#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OS_MEM_LSAN_ROOTS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define OS_MEM_LSAN_ROOTS 1
#endif
#ifdef OS_MEM_LSAN_ROOTS
#include <sanitizer/lsan_interface.h>
#endif

/* Checked block ('E') of requested size n, as taken from the system heap:
 *   0        self pointer (address of the system block)
 *   8        L = n + 8
 *   16       os_malloc_hdr, tag 'E'
 *   24       caller's data (n bytes)
 *   24 + n   self pointer again (trailer)
 * Plain blocks are n + 8 bytes, huge-page blocks mappings of n + 8 bytes. */

namespace {

constexpr uint64_t kHugeUnit = 2ULL << 20;
/* Largest request whose block size (n + 32 at most) cannot wrap. */
constexpr uint64_t kMaxRequest = UINT64_MAX - 64;

const char kCheckFailed[] = "mem2 magic check failed in os_free_with_check, system halt!";

inline os_malloc_hdr* hdr_of(void* p) { return reinterpret_cast<os_malloc_hdr*>(static_cast<uint8_t*>(p) - 8); }

inline uint64_t load_len56(const os_malloc_hdr* h)
{
    uint64_t v = 0;
    for (int i = 6; i >= 0; --i)
        v = (v << 8) | h->len[i];
    return v;
}

inline void store_len56(os_malloc_hdr* h, uint64_t v)
{
    for (int i = 0; i < 7; ++i, v >>= 8)
        h->len[i] = static_cast<uint8_t>(v);
}

// Bits needed to write v; zero is split off because __builtin_clzll(0) is undefined. A 100-byte
// request has class 1 + bits(107 >> 1) = 1 + bits(53) = 7, and its L of 108 leads back to the same
// 107.
inline int bits(uint64_t v) { return v == 0 ? 0 : 64 - __builtin_clzll(v); }

/* 1 + floor(log2(n + 7)) for an allocation of n bytes. */
inline int alloc_class(uint64_t n) { return 1 + bits((n + 7) >> 1); }
/* The same class, computed back from a checked block's L = n + 8. */
inline int free_class(uint64_t L) { return 1 + bits((L - 1) >> 1); }

inline void count(uint64_t* counters, int cls)
{
    if (cls >= 0 && cls < OS_MEM_N_CLASSES)
        __atomic_fetch_add(&counters[cls], 1, __ATOMIC_RELAXED);
}

void* huge_alloc(uint64_t n)
{
    uint32_t* setting = global_os_mem_info.huge_page_setting;
    if (setting == nullptr)
        return nullptr;
    uint32_t word = *setting;
    // The low 11 bits are the threshold in 2 MiB units: 4 sends requests from 8388608 bytes up to
    // huge pages. The feature is off when all bits but the top one are zero.
    if ((word & 0x7FFFFFFFu) == 0 || n < static_cast<uint64_t>(word & 0x7FF) * kHugeUnit)
        return nullptr;
    uint64_t len = n + 8;
    void* m = mmap(nullptr, len, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE | MAP_HUGETLB, -1, 0);
    if (m == MAP_FAILED)
        return nullptr;
    auto* h = static_cast<os_malloc_hdr*>(m);
    h->tag = OS_MEM_TAG_HUGE;
    store_len56(h, len);
    return static_cast<uint8_t*>(m) + 8;
}

/* A checked block of length L; returns the address of its header. */
uint8_t* checked_block(uint64_t L, int32_t* over_limit)
{
    *over_limit = os_mem_reserve(L) ? 0 : 1;
    // For n = 100, L is 108 and 132 bytes are taken: the header at 16, the data at 24, the trailer
    // at 124.
    auto* s = static_cast<uint8_t*>(malloc(L + 24));
    if (s == nullptr) {
        os_mem_release(L);
        *over_limit = 0;
        return nullptr;
    }
    uint8_t* h = s + 16;
    memcpy(s, &s, 8);
    memcpy(s + 8, &L, 8);
    memcpy(h + L, &s, 8);
    // Clears the header along with the data, so the tag can be written only after this function
    // returns.
    if (global_os_var.zero_fill)
        memset(h, 0, L);
    return h;
}

/* Verifies a checked block's guards; halts when they are damaged. */
void check_guards(uint8_t* h, uint64_t* L_out)
{
    uint8_t* s;
    uint8_t* trailer;
    uint64_t L;
    memcpy(&L, h - 8, 8);
    memcpy(&s, h - 16, 8);
    // The front pointer is compared first: L lies beside it and is used to find the trailer only
    // once this guard has held.
    if (s != h - 16)
        zv_sys_halt(kCheckFailed, -1);
    memcpy(&trailer, h + L, 8);
    if (trailer != s)
        zv_sys_halt(kCheckFailed, -1);
    *L_out = L;
}

} // namespace

extern "C" {

os_mem_info global_os_mem_info = {};

// Over the limit the block is still handed out and only *over_limit becomes 1. Huge-page and plain
// blocks leave the sum alone and report 0.
void* os_malloc_ex(uint64_t n, int32_t* over_limit)
{
    int32_t dummy;
    if (over_limit == nullptr)
        over_limit = &dummy;
    *over_limit = 0;
    if (n > kMaxRequest)
        return nullptr;

    if (void* p = huge_alloc(n))
        return p;

    bool stat = global_os_var.mem_stat_on != 0;
    if (global_os_var.mem_reserve_on || global_os_var.zero_fill) {
        if (stat)
            count(global_os_mem_info.alloc_cnt, alloc_class(n));
        uint8_t* h = checked_block(n + 8, over_limit);
        if (h == nullptr)
            return nullptr;
        reinterpret_cast<os_malloc_hdr*>(h)->tag = OS_MEM_TAG_CHECKED;
        return h + 8;
    }

    if (stat)
        count(global_os_mem_info.alloc_cnt, alloc_class(n));
    auto* b = static_cast<uint8_t*>(malloc(n + 8));
    if (b == nullptr)
        return nullptr;
    b[0] = OS_MEM_TAG_PLAIN;
    return b + 8;
}

void* os_malloc(uint64_t n) { return os_malloc_ex(n, nullptr); }

void* os_malloc_ex2(uint64_t n)
{
    int32_t over = 0;
    void* p = os_malloc_ex(n, &over);
    if (p != nullptr && over) {
        os_free(p);
        return nullptr;
    }
    return p;
}

void os_free(void* p)
{
    if (p == nullptr)
        return;
    os_malloc_hdr* hd = hdr_of(p);
    uint8_t* h = reinterpret_cast<uint8_t*>(hd);
    switch (hd->tag) {
    case OS_MEM_TAG_HUGE: {
        uint64_t len = load_len56(hd);
        if (global_os_var.zero_fill)
            memset(h, 0, len);
        munmap(h, len);
        return;
    }
    case OS_MEM_TAG_CHECKED: {
        uint64_t L;
        check_guards(h, &L);
        if (global_os_var.zero_fill)
            memset(h, 0, L);
        if (global_os_var.mem_stat_on)
            count(global_os_mem_info.free_cnt, free_class(L));
        free(h - 16);
        os_mem_release(L);
        return;
    }
    // Plain blocks keep no length, so they are neither wiped nor counted when freed.
    default:
        free(h);
        return;
    }
}

int32_t os_chk_without_free(void* p)
{
    if (p != nullptr && hdr_of(p)->tag == OS_MEM_TAG_CHECKED) {
        uint64_t L;
        check_guards(reinterpret_cast<uint8_t*>(hdr_of(p)), &L);
    }
    return 1;
}

// Checked and huge-page blocks are moved: allocate, copy the smaller length, free. If the
// allocation fails the old block stays valid. Until the free, old and new checked blocks both
// count against the limit.
void* os_realloc_ex(void* p, uint64_t size, int32_t* over_limit)
{
    int32_t dummy;
    if (over_limit == nullptr)
        over_limit = &dummy;
    if (p == nullptr)
        return os_malloc_ex(size, over_limit);
    os_malloc_hdr* hd = hdr_of(p);
    /* Huge-page blocks are moved like checked blocks: nothing resizes a
     * mapping in place. */
    if (hd->tag == OS_MEM_TAG_CHECKED || hd->tag == OS_MEM_TAG_HUGE) {
        uint64_t old_len;
        if (hd->tag == OS_MEM_TAG_CHECKED) {
            uint64_t L;
            check_guards(reinterpret_cast<uint8_t*>(hd), &L);
            old_len = L - 8;
        } else {
            old_len = load_len56(hd) - 8;
        }
        void* np = os_malloc_ex(size, over_limit);
        if (np == nullptr)
            return nullptr;
        memcpy(np, p, size < old_len ? size : old_len);
        os_free(p);
        return np;
    }
    *over_limit = 0;
    if (size > kMaxRequest)
        return nullptr;
    uint8_t tag = hd->tag;
    // A plain block stays plain, even if checked blocks have been switched on since.
    auto* b = static_cast<uint8_t*>(realloc(hd, size + 8));
    if (b == nullptr)
        return nullptr;
    b[0] = tag;
    return b + 8;
}

void* os_realloc(void* p, uint64_t size) { return os_realloc_ex(p, size, nullptr); }

void* os_realloc_ex2(void* p, uint64_t size)
{
    int32_t over = 0;
    void* np = os_realloc_ex(p, size, &over);
    if (np != nullptr && over) {
        os_free(np);
        return nullptr;
    }
    return np;
}

// Adds first and judges the resulting sum. With limit 1000 and 900 reserved, asking for 200
// answers 0 and leaves 1100, so the caller must release even a refused length.
int32_t os_mem_reserve(uint64_t len)
{
    uint64_t limit = global_os_mem_info.limit;
    if (limit == 0)
        return 1;
    uint64_t total = __atomic_add_fetch(&global_os_mem_info.reserved, len, __ATOMIC_SEQ_CST);
    return total <= limit ? 1 : 0;
}

void os_mem_release(uint64_t len)
{
    // Skipped without a limit, like the adding in os_mem_reserve; the two balance only if the
    // limit is not switched on or off in between.
    if (global_os_mem_info.limit != 0)
        __atomic_sub_fetch(&global_os_mem_info.reserved, len, __ATOMIC_SEQ_CST);
}

// Only a forecast: nothing is added, and another thread may reserve before the caller acts on it.
int32_t os_mem_reserve_check(uint64_t len)
{
    uint64_t limit = global_os_mem_info.limit;
    if (limit == 0)
        return 1;
    return __atomic_load_n(&global_os_mem_info.reserved, __ATOMIC_SEQ_CST) + len <= limit ? 1 : 0;
}

int32_t os_mem_is_overflow(void)
{
    uint64_t limit = global_os_mem_info.limit;
    return limit != 0 && __atomic_load_n(&global_os_mem_info.reserved, __ATOMIC_SEQ_CST) > limit ? 1 : 0;
}

uint64_t os_mem_reserved_size(void) { return __atomic_load_n(&global_os_mem_info.reserved, __ATOMIC_SEQ_CST); }

uint64_t os_mem_alloced(void) { return os_mem_reserved_size(); }

// Keeps the pointer, not the value: the word is read at each allocation and must stay in place.
// Null turns huge pages off.
void os_mem_set_hugeage_threshold(uint32_t* setting) { global_os_mem_info.huge_page_setting = setting; }

void os_mem_info_ini(void)
{
    for (int i = 0; i < OS_MEM_N_CLASSES; ++i) {
        __atomic_exchange_n(&global_os_mem_info.alloc_cnt[i], 0, __ATOMIC_SEQ_CST);
        __atomic_exchange_n(&global_os_mem_info.free_cnt[i], 0, __ATOMIC_SEQ_CST);
    }
}

// Clears the limit, the sum, the counters and the huge-page setting without atomics, so no other
// thread may be allocating meanwhile.
void os_mem_deinit(void)
{
    memset(&global_os_mem_info, 0, sizeof global_os_mem_info);
    global_os_var.mem_reserve_on = 0;
    global_os_var.zero_fill = 0;
}

os_mem_info* global_os_mem_info_get(void) { return &global_os_mem_info; }

void* os_mem_map_pages(uint64_t len, size_t* mapped)
{
    const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    if (len == 0 || len > UINT64_MAX - page)
        return nullptr;
    // Rounds up to whole pages: with 4096-byte pages, 5000 becomes 8192, which is the length to
    // unmap later.
    const uint64_t bytes = (len + page - 1) / page * page;
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    *mapped = bytes;
    return p;
}

// LeakSanitizer does not search raw mappings for pointers, so heap blocks reachable only from such
// pages would be reported as leaks unless the range is registered. Removal needs the same address
// and length as the registration.
void os_mem_scan_pages(void* p, size_t len, int32_t on)
{
#ifdef OS_MEM_LSAN_ROOTS
    if (on != 0)
        __lsan_register_root_region(p, len);
    else
        __lsan_unregister_root_region(p, len);
#else
    (void)p;
    (void)len;
    (void)on;
#endif
}

void os_mem_drop_pages(void* p, size_t len)
{
    // On Linux the range stays mapped, and private anonymous pages read as zero when next touched.
    madvise(p, len, MADV_DONTNEED);
}

void os_mem_unmap_pages(void* p, size_t len)
{
    munmap(p, len);
}

} // extern "C"
