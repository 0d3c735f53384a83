/*
 * Opens libpmem at run time, keeps its entry points in the shared table g_pmem_lib, and builds
 * mapping, unmapping and copying on them. The table starts out all null, so os_pmem_load_lib has
 * to fill it before os_pmem_map_file can return an address. Writes go through
 * os_pmem_write_by_offset and need a following os_pmem_flush to be durable; reads are plain copies
 * that do not use the library.
 */
#include "os/pmem.h"

#include "errlog/elog.h"
#include "errlog/halt.h"
#include "util/env.h"

#include <errno.h>
#include <string.h>

namespace {

template <typename Fn> void lookup(void* lib, Fn& slot, const char* name)
{
    slot = reinterpret_cast<Fn>(zv_dlsym(lib, name));
}

} // namespace

extern "C" {

os_pmem_lib g_pmem_lib = {};

int32_t os_pmem_load_lib(void)
{
    if (g_pmem_lib.handle != nullptr)
        return 1;
    /* The run-time package installs only the versioned name. */
    void* h = zv_dlopen_versioned("libpmem.so", "libpmem.so.1");
    if (h == nullptr) {
        elog_report_dlerror("libpmem.so");
        return 0;
    }
    g_pmem_lib.handle = h;
    lookup(h, g_pmem_lib.pmem_check_version, "pmem_check_version");
    if (g_pmem_lib.pmem_check_version != nullptr) {
        const char* err = g_pmem_lib.pmem_check_version(OS_PMEM_MAJOR_REQUIRED, OS_PMEM_MINOR_REQUIRED);
        if (err != nullptr) {
            elog_report_ex(ELOG_WARNING, "pmem_check_version is failed, error is %s ", err);
            zv_dlclose(h);
            // Closing the library leaves the stored pointers dangling, so the table is emptied:
            // os_pmem_map_file then returns null, and the null handle lets a later call try the
            // load again.
            g_pmem_lib = os_pmem_lib{};
            return 1;
        }
    }
    lookup(h, g_pmem_lib.pmem_is_pmem, "pmem_is_pmem");
    lookup(h, g_pmem_lib.pmem_map_file, "pmem_map_file");
    lookup(h, g_pmem_lib.pmem_unmap, "pmem_unmap");
    lookup(h, g_pmem_lib.pmem_memcpy_persist, "pmem_memcpy_persist");
    lookup(h, g_pmem_lib.pmem_memcpy_nodrain, "pmem_memcpy_nodrain");
    lookup(h, g_pmem_lib.pmem_drain, "pmem_drain");
    return 1;
}

void* os_pmem_map_file(const char* path, uint64_t* out_len)
{
    if (out_len != nullptr)
        *out_len = 0;
    if (path == nullptr || g_pmem_lib.pmem_map_file == nullptr || g_pmem_lib.pmem_unmap == nullptr)
        return nullptr;
    size_t mapped = 0;
    int is_pmem = 0;
    // Length 0 without flags maps the whole of an existing file, and the library reports its size
    // in mapped.
    void* addr = g_pmem_lib.pmem_map_file(path, 0, 0, 0, &mapped, &is_pmem);
    if (addr == nullptr)
        return nullptr;
    // A mapping of ordinary storage is given back, because copying and draining make data durable
    // only on real persistent memory.
    if (!is_pmem) {
        g_pmem_lib.pmem_unmap(addr, mapped);
        return nullptr;
    }
    if (out_len != nullptr)
        *out_len = mapped;
    return addr;
}

void os_pmem_unmap(void* addr, uint64_t len)
{
    if (addr == nullptr || g_pmem_lib.pmem_unmap == nullptr)
        return;
    if (g_pmem_lib.pmem_unmap(addr, (size_t)len) != 0) {
        elog_report_ex(ELOG_ERROR, "pmem_unmap is failed %d", errno);
        zv_sys_halt("pmem_unmap", -1);
    }
}

int32_t os_pmem_read_by_offset(const void* base, uint64_t offset, void* dst, uint64_t len)
{
    if (len == 0)
        return 1;
    if (base == nullptr || dst == nullptr)
        return 0;
    // The range is not checked here: offset + len must stay within the length that
    // os_pmem_map_file reported.
    memcpy(dst, static_cast<const char*>(base) + offset, (size_t)len);
    return 1;
}

int32_t os_pmem_write_by_offset(void* base, uint64_t offset, const void* src, uint64_t len)
{
    if (len == 0)
        return 1;
    if (base == nullptr || src == nullptr || g_pmem_lib.pmem_memcpy_nodrain == nullptr)
        return 0;
    g_pmem_lib.pmem_memcpy_nodrain(static_cast<char*>(base) + offset, src, (size_t)len);
    return 1;
}

void os_pmem_flush(void)
{
    if (g_pmem_lib.pmem_drain != nullptr)
        g_pmem_lib.pmem_drain();
}

} // extern "C"
