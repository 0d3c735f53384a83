/* Atomic access to parameter slots; see ini_slot.h for why every access is atomic. */
#include "params/ini_slot.h"

#include <atomic>
#include <string.h>

namespace rvi::params {

namespace {

template <typename T> T load_relaxed(const void* p)
{
    return std::atomic_ref<T>(*static_cast<T*>(const_cast<void*>(p))).load(std::memory_order_relaxed);
}

template <typename T> void store_relaxed(void* p, T v)
{
    std::atomic_ref<T>(*static_cast<T*>(p)).store(v, std::memory_order_relaxed);
}

} // namespace

int32_t slot_load_i32(const void* slot)
{
    return load_relaxed<int32_t>(slot);
}
void slot_store_i32(void* slot, int32_t v)
{
    store_relaxed<int32_t>(slot, v);
}
double slot_load_f64(const void* slot)
{
    return load_relaxed<double>(slot);
}
void slot_store_f64(void* slot, double v)
{
    store_relaxed<double>(slot, v);
}
// A pointer is published after the block it points to is filled: a reader that loads it
// sees the whole block.
void* slot_load_ptr(const void* slot)
{
    return std::atomic_ref<void*>(*static_cast<void**>(const_cast<void*>(slot))).load(std::memory_order_acquire);
}
void slot_store_ptr(void* slot, void* p)
{
    std::atomic_ref<void*>(*static_cast<void**>(slot)).store(p, std::memory_order_release);
}

bool text_store(void* slot, uint32_t cap, const char* src, size_t len)
{
    if (len > cap)
        return false;
    char* d = static_cast<char*>(slot);
    for (size_t i = 0; i < len; i++)
        store_relaxed<char>(d + i, src[i]);
    if (len < cap)
        store_relaxed<char>(d + len, '\0');
    return true;
}

size_t text_load(const void* slot, uint32_t cap, char* out, size_t size)
{
    const char* s = static_cast<const char*>(slot);
    size_t n = 0;
    while (n < cap && n + 1 < size) {
        char c = load_relaxed<char>(s + n);
        if (c == '\0')
            break;
        out[n++] = c;
    }
    out[n] = '\0';
    return n;
}

void text_clear(void* slot, uint32_t cap)
{
    // Whole aligned words where the slot allows them: every read of the parameter file
    // clears the long texts (tens of kilobytes) through this.
    char* d = static_cast<char*>(slot);
    size_t n = static_cast<size_t>(cap) + 1;
    size_t i = 0;
    while (i < n && (reinterpret_cast<uintptr_t>(d + i) & 7u) != 0)
        store_relaxed<char>(d + i++, '\0');
    for (; i + 8 <= n; i += 8)
        store_relaxed<uint64_t>(d + i, 0);
    for (; i < n; i++)
        store_relaxed<char>(d + i, '\0');
}

} // namespace rvi::params
