#include "os/file_util_deps.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rvi::os_util {

namespace {
bool local(const char* path) { return path != nullptr && path[0] != '\0' && path[0] != '$' && path[0] != '+'; }
bool local(os_file_handle h) { return h >= 0 && (h & OS_FILE_DFS_HANDLE_BIT) == 0; }
} // namespace

int32_t file_is_exist(const char* path)
{
    if (::os_file_is_exist != nullptr)
        return ::os_file_is_exist(path);
    struct stat st;
    return local(path) && stat(path, &st) == 0 ? 1 : 0;
}

int32_t dir_is_exist(const char* path)
{
    if (::os_dir_is_exist != nullptr)
        return ::os_dir_is_exist(path);
    struct stat st;
    return local(path) && stat(path, &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

int32_t file_extend_fast(os_file_handle h, uint64_t offset, uint64_t length)
{
    if (::os_file_extend_fast != nullptr)
        return ::os_file_extend_fast(h, offset, length);
    struct stat st;
    if (!local(h) || fstat(h, &st) != 0)
        return 0;
    if ((uint64_t)st.st_size >= offset + length)
        return 1;
    return ftruncate(h, (off_t)(offset + length)) == 0 ? 1 : 0;
}

os_file_handle file_create_normal(const char* path)
{
    if (::os_file_create_normal != nullptr)
        return ::os_file_create_normal(path);
    if (!local(path))
        return OS_FILE_INVALID_HANDLE;
    int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0664);
    return fd < 0 ? OS_FILE_INVALID_HANDLE : fd;
}

os_file_handle file_create_normal_with_copy(const char* path, uint16_t dfs_opt, uint8_t asm_a, uint16_t asm_b)
{
    if (::os_file_create_normal_with_copy != nullptr)
        return ::os_file_create_normal_with_copy(path, dfs_opt, asm_a, asm_b);
    return OS_FILE_INVALID_HANDLE;
}

int32_t file_trunc_normal(os_file_handle h, uint64_t length)
{
    if (::os_file_trunc_normal != nullptr)
        return ::os_file_trunc_normal(h, length);
    return local(h) && ftruncate(h, (off_t)length) == 0 ? 1 : 0;
}

int32_t file_delete(const char* path)
{
    if (::os_file_delete != nullptr)
        return ::os_file_delete(path);
    return local(path) && unlink(path) == 0 ? 1 : 0;
}

void* mem_alloc(uint64_t n) { return ::os_malloc != nullptr ? ::os_malloc(n) : malloc(n); }

void mem_free(void* p)
{
    if (::os_free != nullptr)
        ::os_free(p);
    else
        free(p);
}

} // namespace rvi::os_util
