/* Shared host of the logical-log and replication reader fuzz targets: a scratch
 * CONFIG_PATH in /dev/shm, hash-table hooks backed by the common hash table, two mail
 * sites (INST1, INST2), one timer (T1) and an initialised logical-log record. */
#ifndef RVI_FUZZ_COMPCONF_LLOG_FUZZ_H
#define RVI_FUZZ_COMPCONF_LLOG_FUZZ_H

#include "compconf/llog_cfg.h"
#include "compconf/timer_cfg.h"
#include "containers/hash.h"
#include "params/cfg_hook.h"
#include "params/cfg_seam.h"
#include "params/ini_mail.h"
#include "params/ini_read.h"
#include "params/ini_table.h"
#include "params/ini_value.h"
#include "fuzz_memfile.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace llogfuzz {

inline void* hash_create(void* env, uint32_t n, const char* file, int32_t line)
{
    return zv_hash_create(env, static_cast<int32_t>(n), file, static_cast<uint32_t>(line));
}

inline void hash_free(void* env, void* table)
{
    zv_hash_table_free(env, static_cast<hash_table*>(table));
}

inline void put(const std::string& path, const void* data, size_t size)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr)
        abort();
    fwrite(data, 1, size, f);
    fclose(f);
}

inline std::string get(const std::string& path)
{
    char* image = nullptr;
    uint32_t size = 0;
    if (rvi::params::read_file_image(path.c_str(), UINT32_MAX - 1, -1, &image, &size) != 0)
        abort();
    std::string out(image, size);
    free(image);
    return out;
}

/* Sets the host up once; returns the scratch directory. */
inline const std::string& setup(const char* tag)
{
    static std::string dir;
    if (!dir.empty())
        return dir;
    rvi::params::reset_for_test();
    dir = fuzzmem::scratch_dir(tag);
    ini_set_str_value(INI_P_CONFIG_PATH, dir.c_str());
    global_cfg_hook.hash_create = hash_create;
    global_cfg_hook.hash_free = hash_free;
    static const char kMal[] = "[S1]\nMAL_INST_NAME = INST1\nMAL_HOST = 10.0.0.1\nMAL_PORT = 7000\n"
                               "[S2]\nMAL_INST_NAME = INST2\nMAL_HOST = 10.0.0.2\nMAL_PORT = 7000\n";
    std::string mal = dir + "/zvmal.ini";
    put(mal, kMal, sizeof kMal - 1);
    exec_env env{};
    if (mal_cfg_sys_init(&env, mal.c_str(), 0) != 0)
        abort();
    memset(static_cast<void*>(&g_timer_cfg_sys), 0, sizeof g_timer_cfg_sys);
    os_mutex2_create(&g_timer_cfg_sys.mutex);
    if (ntimer_cfg_create("T1", nullptr) != 0 || llog_sys_cfg_init(&env) != 0)
        abort();
    return dir;
}

} // namespace llogfuzz

#endif
