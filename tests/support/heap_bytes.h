// What the process's allocator holds, for the tests that look for growth (a leak per cycle): the
// bytes it has handed out and not taken back (the sanitizers' own count under their
// allocators, else glibc's).
#ifndef RVI_TESTS_SUPPORT_HEAP_BYTES_H
#define RVI_TESTS_SUPPORT_HEAP_BYTES_H

#include <malloc.h>

#include <stddef.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define RVI_TEST_SANITIZER_HEAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define RVI_TEST_SANITIZER_HEAP 1
#endif
#ifdef RVI_TEST_SANITIZER_HEAP
#include <sanitizer/allocator_interface.h>
#endif

namespace rvi_test {

inline size_t heap_in_use()
{
#ifdef RVI_TEST_SANITIZER_HEAP
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
#endif
}

} // namespace rvi_test

#endif
