/* The mail configuration reader and its validation over arbitrary file bytes: the first
 * byte chooses the self check, the rest is "zvmal.ini".  A record that reads checks its
 * invariants and is written again, and the written file must read back to as many sites. */
#include "params/cfg_seam.h"
#include "params/ini_mail.h"
#include "params/ini_table.h"
#include "params/ini_value.h"
#include "fuzz_memfile.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

char g_dir[64];
char g_in[96];
char g_out[96];

void check_record()
{
    const mal_cfg_sys* sys = mal_cfg_sys_get();
    if (sys->n_site > MAL_MAX_SITES)
        abort();
    for (uint16_t i = 0; i < sys->n_site; i++) {
        const mal_cfg& s = sys->sites[i];
        if (s.seqno != i || strlen(s.name) > MAL_NAME_MAX || strlen(s.mal_host) > MAL_HOST_MAX ||
            strlen(s.inst_host) > MAL_HOST_MAX || strlen(s.inst_name) > MAL_NAME_MAX)
            abort();
        for (uint16_t j = 0; j < i; j++) {
            if (strcasecmp(s.name, sys->sites[j].name) == 0)
                abort();
        }
    }
    if (sys->self != nullptr && (sys->self < sys->sites || sys->self >= sys->sites + sys->n_site))
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    if (g_dir[0] == '\0') {
        rvi::params::reset_for_test();
        ini_set_value(INI_P_PORT_NUM, 5236);
        ini_set_value(INI_P_MAIL_VPOOL_SIZE, 128);
        ini_set_str_value(INI_P_INSTANCE_NAME, "I1");
        snprintf(g_dir, sizeof g_dir, "%s", fuzzmem::scratch_dir("mal"));
        snprintf(g_in, sizeof g_in, "%s/in.ini", g_dir);
        snprintf(g_out, sizeof g_out, "%s/zvmal.ini", g_dir);
    }
    // Validation creates the MAL_TEMP_PATH directory: no input may make the fuzzer create
    // directories where it likes.  The whole input is searched: the reader goes on past a
    // zero byte, so a search that stopped there would let such a line through.
    static const char kKey[] = "TEMP_PATH";
    const size_t key_len = sizeof kKey - 1;
    for (size_t i = 1; i + key_len <= size; i++) {
        if (strncasecmp(reinterpret_cast<const char*>(data + i), kKey, key_len) == 0)
            return 0;
    }
    FILE* f = fopen(g_in, "wb");
    if (f == nullptr)
        abort();
    fwrite(data + 1, 1, size - 1, f);
    fclose(f);
    exec_env env{};
    int32_t rc = mal_cfg_sys_init(&env, g_in, data[0] & 1);
    if (rc != 0)
        return 0;
    check_record();
    uint16_t n = mal_cfg_get_n_site();
    if (mal_cfg_write_to_file(g_dir) != 0)
        abort();
    mal_cfg_sys_destroy();
    if (mal_cfg_sys_init(&env, g_out, 0) == 0) {
        check_record();
        if (mal_cfg_get_n_site() != n)
            abort();
        mal_cfg_sys_destroy();
    }
    return 0;
}
