/* The logical-log file reader over arbitrary bytes of "zvllog.ini", with a hash host from
 * the common hash table, two mail sites and one timer.  A record that reads is written,
 * read again and written again: both texts must be the same bytes.  An input whose first
 * byte is '!' is read with LLOG_INI 2 (that line, before any header, is ignored). */
#include "compconf/llog_cfg.h"
#include "compconf/timer_cfg.h"
#include "containers/hash.h"
#include "params/cfg_hook.h"
#include "params/cfg_seam.h"
#include "params/ini_mail.h"
#include "params/ini_read.h"
#include "params/ini_table.h"
#include "params/ini_value.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

char g_dir[64];
char g_file[96];

void* hash_create(void* env, uint32_t n, const char* file, int32_t line)
{
    return zv_hash_create(env, static_cast<int32_t>(n), file, static_cast<uint32_t>(line));
}

void hash_free(void* env, void* table)
{
    zv_hash_table_free(env, static_cast<hash_table*>(table));
}

void put(const char* path, const void* data, size_t size)
{
    FILE* f = fopen(path, "wb");
    if (f == nullptr)
        abort();
    fwrite(data, 1, size, f);
    fclose(f);
}

std::string get(const char* path)
{
    char* image = nullptr;
    uint32_t size = 0;
    if (rvi::params::read_file_image(path, UINT32_MAX - 1, -1, &image, &size) != 0)
        abort();
    std::string out(image, size);
    free(image);
    return out;
}

void setup()
{
    rvi::params::reset_for_test();
    snprintf(g_dir, sizeof g_dir, "/dev/shm/rvi_fuzz_llog_%d", static_cast<int>(getpid()));
    snprintf(g_file, sizeof g_file, "%s/zvllog.ini", g_dir);
    if (mkdir(g_dir, 0700) != 0 && access(g_dir, W_OK) != 0)
        abort();
    ini_set_str_value(INI_P_CONFIG_PATH, g_dir);
    global_cfg_hook.hash_create = hash_create;
    global_cfg_hook.hash_free = hash_free;
    char mal[128];
    snprintf(mal, sizeof mal, "%s/zvmal.ini", g_dir);
    static const char kMal[] = "[S1]\nMAL_INST_NAME = INST1\nMAL_HOST = 10.0.0.1\nMAL_PORT = 7000\n"
                               "[S2]\nMAL_INST_NAME = INST2\nMAL_HOST = 10.0.0.2\nMAL_PORT = 7000\n";
    put(mal, kMal, sizeof kMal - 1);
    exec_env env{};
    if (mal_cfg_sys_init(&env, mal, 0) != 0)
        abort();
    memset(static_cast<void*>(&g_timer_cfg_sys), 0, sizeof g_timer_cfg_sys);
    os_mutex2_create(&g_timer_cfg_sys.mutex);
    if (ntimer_cfg_create("T1", nullptr) != 0 || llog_sys_cfg_init(&env) != 0)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (g_dir[0] == '\0')
        setup();
    ini_set_value(INI_P_LLOG_INI, size > 0 && data[0] == '!' ? 2 : 0);
    put(g_file, data, size);
    if (llog_sys_load_info() != 0) {
        llog_sys_unload_info();
        return 0;
    }
    int32_t n = global_llog_sys.n_llog;
    if (llog_sys_write_to_file() != 0)
        abort();
    std::string first = get(g_file);
    llog_sys_unload_info();
    if (llog_sys_find_tab_info_by_tabid(-1, -1) != nullptr)
        abort();
    if (llog_sys_load_info() != 0 || global_llog_sys.n_llog != n || llog_sys_write_to_file() != 0)
        abort();
    if (get(g_file) != first)
        abort();
    llog_sys_unload_info();
    return 0;
}
