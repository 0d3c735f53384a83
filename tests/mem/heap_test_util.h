// Helpers shared by the heap, memory-object and share-pool tests.
#ifndef RVI_TESTS_MEM_HEAP_TEST_UTIL_H
#define RVI_TESTS_MEM_HEAP_TEST_UTIL_H

#include "mem/heap.h"
#include "mem/memobj.h"
#include "mem/share_pool.h"
#include "mem_test_util.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <map>
#include <vector>

namespace heaptest {

// What the host hooks saw: accounting per handle, buffer pages handed out.
struct HostLog {
    std::map<void*, int64_t> acct;
    std::vector<void*> pages;
    int page_frees = 0;
};
inline HostLog* g_log = nullptr;

inline void acct_hook(void* handle, int64_t delta) { g_log->acct[handle] += delta; }

inline void* page_get(void*, uint32_t*, uint32_t size, uint32_t)
{
    void* p = aligned_alloc(8, size);
    g_log->pages.push_back(p);
    return p;
}

inline void page_free(void*, void* page, int64_t)
{
    g_log->page_frees++;
    free(page);
}

// Saves and restores the process-wide state of the memory layer that the
// tests change, and gives them a host log.
class MemState : public ::testing::Test {
protected:
    void SetUp() override
    {
        hook_ = g_mem2_hook;
        check_ = g_mem2_magic_check;
        page_ = g_mem2_page_size;
        buf_page_ = g_buf_page_size;
        g_log = &log_;
    }
    void TearDown() override
    {
        g_mem2_hook = hook_;
        g_mem2_magic_check = check_;
        g_mem2_page_size = page_;
        g_buf_page_size = buf_page_;
        g_log = nullptr;
    }
    void install_host(uint32_t page_size)
    {
        g_mem2_hook.accounting = acct_hook;
        g_mem2_hook.buf_page_get = page_get;
        g_mem2_hook.buf_page_free = page_free;
        g_buf_page_size = page_size;
    }
    HostLog log_;

private:
    mem2_hook hook_;
    int32_t check_;
    int32_t page_;
    uint32_t buf_page_;
};

} // namespace heaptest

#endif
