/*
 * Answers whether a path exists by asking the storage that owns it: the registered ASM or DFS
 * entry, or stat for other paths. A back-end entry is cast to the signature declared here before
 * the call, and only a result above zero becomes 1.
 */
#include "os/file_exist.h"

#include "os/os_var.h"
#include "os/storage.h"

#include <sys/stat.h>

namespace {

/* Existence entries of the registered back ends: ASM (connection, path,
 * error text, out code), DFS (connection, path without its "$"). */
using asm_is_exist_fn = int32_t (*)(void* conn, const char* path, char* text, int32_t* code);
using dfs_is_exist_fn = int32_t (*)(void* conn, const char* path);

} // namespace

extern "C" int32_t os_file_is_exist(const char* path)
{
    if (path == nullptr || path[0] == '\0')
        return 0;
    if (os_file_path_is_asm(path)) {
        if (global_os_var.asm_conn == nullptr || os_asm_file_is_exist == nullptr)
            return 0;
        char text[OS_ASM_ERR_TEXT_LEN] = {0};
        int32_t code = 0;
        auto fn = reinterpret_cast<asm_is_exist_fn>(os_asm_file_is_exist);
        return fn(global_os_var.asm_conn, path, text, &code) > 0 ? 1 : 0;
    }
    if (os_file_path_is_dfs(path)) {
        if (global_os_var.dfs_conn == nullptr || os_dfs_file_is_exist == nullptr)
            return 0;
        auto fn = reinterpret_cast<dfs_is_exist_fn>(os_dfs_file_is_exist);
        return fn(global_os_var.dfs_conn, path + 1) > 0 ? 1 : 0;
    }
    struct stat st;
    // stat follows symbolic links, so a dangling link counts as absent.
    return stat(path, &st) == 0 ? 1 : 0;
}
