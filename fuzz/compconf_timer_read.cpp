/* The timer configuration reader and its schedule checks over arbitrary bytes of
 * "zvtimer.ini", with a small date host; a list that reads is written and read again and
 * must keep its timers. */
#include "compconf/timer_cfg.h"
#include "params/cfg_hook.h"
#include "params/cfg_seam.h"
#include "params/ini_table.h"
#include "params/ini_value.h"
#include "fuzz_memfile.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Writes the input to a scratch file, loads it through the timer module, saves the list and loads
// it again, comparing the timer counts. The date functions below are installed once, on the first
// input, and serve later ones too; a filled g_dir marks that as done. Each load that succeeds is
// paired with a destroy.
char g_dir[64];
char g_file[96];

/* Value: [0] hour, [1] minute, [2] 1 when accepted; a date part is ignored. */
int32_t parse(const char* text, uint32_t len, void* out)
{
    unsigned char* v = static_cast<unsigned char*>(out);
    memset(v, 0, 13);
    if (len > 128)
        abort();
    int h = 0, m = 0, s = 0;
    const char* colon = strchr(text, ':');
    // Reading starts two characters before the first colon: "2024-01-01 09:30:15" gives 9, 30 and
    // an unused 15.
    if (colon == nullptr || colon - text < 2 || sscanf(colon - 2, "%d:%d:%d", &h, &m, &s) != 3)
        return 0;
    v[0] = static_cast<unsigned char>(h);
    v[1] = static_cast<unsigned char>(m);
    // The range test uses the full integers: hour 265 is stored as 9 but stays unaccepted, and
    // check then refuses it.
    v[2] = h >= 0 && h < 24 && m >= 0 && m < 60 ? 1 : 0;
    return 1;
}
int32_t check(const void* v)
{
    return static_cast<const unsigned char*>(v)[2] == 1 ? 0 : -1;
}
int32_t cmp(const void* a, const void* b)
{
    return memcmp(a, b, 2);
}
int32_t decode(const void* stored, void* work)
{
    // The work area holds only the pointer, which format takes back out, so the stored value must
    // outlive it.
    memcpy(work, &stored, sizeof stored);
    return 0;
}
int32_t format(const void* work, char* buf, int32_t)
{
    const unsigned char* v;
    memcpy(&v, work, sizeof v);
    return snprintf(buf, 512, "2024-01-01 %02d:%02d:00", v[0], v[1]);
}

int32_t count()
{
    return ntimer_cfg_sys_get()->count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (g_dir[0] == '\0') {
        rvi::params::reset_for_test();
        snprintf(g_dir, sizeof g_dir, "%s", fuzzmem::scratch_dir("timer"));
        snprintf(g_file, sizeof g_file, "%s/zvtimer.ini", g_dir);
        ini_set_str_value(INI_P_CONFIG_PATH, g_dir);
        global_cfg_hook.dt_parse = parse;
        global_cfg_hook.dt_check = check;
        global_cfg_hook.dt_cmp = cmp;
        global_cfg_hook.dt_decode = decode;
        global_cfg_hook.dt_format = format;
    }
    FILE* f = fopen(g_file, "wb");
    if (f == nullptr)
        abort();
    fwrite(data, 1, size, f);
    fclose(f);
    exec_env env{};
    // A refused file is a normal end; from here on, a failure to save or reload aborts.
    if (ntimer_cfg_sys_init(&env, 1) != 0)
        return 0;
    int32_t n = count();
    ntimer_cfg_sys_enter();
    if (ntimer_cfg_sys_write_to_file() != 0)
        abort();
    ntimer_cfg_sys_exit();
    ntimer_cfg_sys_destroy();
    // The count is read only if the reload succeeded.
    if (ntimer_cfg_sys_init(&env, 0) != 0 || count() != n)
        abort();
    ntimer_cfg_sys_destroy();
    return 0;
}
