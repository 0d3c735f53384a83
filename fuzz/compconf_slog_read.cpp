/* The SQL-log configuration in force read from arbitrary bytes of "sqllog.ini": whatever
 * the file, every mode holds values inside their ranges, the user table answers, and the text
 * form of the same bytes is written in a layout that reads back to the same text.
 *
 * Slashes in the input become underscores and the reader runs in a scratch directory, so
 * that FILE_PATH values (whose directories the reader creates) stay inside it. */
#include "compconf/slog_cfg.h"
#include "compconf_slog_fuzz.h"
#include "mem/mem2_pool.h"
#include "params/cfg_seam.h"
#include "params/ini_line.h"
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

namespace {

char g_dir[64];
char g_file[96];

void check_mode(const slog_mode* m)
{
    bool ok = m->switch_mode >= 0 && m->switch_mode <= 3 && m->file_num >= 2 && m->file_num <= 1024 &&
              m->async_flush >= 0 && m->async_flush <= 1 && m->part_stor >= 0 && m->part_stor <= 1 &&
              m->user_mode >= 0 && m->user_mode <= 2 && m->min_exec_time >= 0 && m->exectime_prec_flag >= 0 &&
              m->exectime_prec_flag <= 1 && m->users != nullptr && m->name[0] != '\0' &&
              strlen(m->users) < SLOG_USERS_BLOCK && strlen(m->items_str) <= SLOG_MASK_MAX &&
              strlen(m->trace_mask_str) <= SLOG_MASK_MAX;
    if (!ok)
        abort();
    if (m->users == m->users_inline && strlen(m->users) >= SLOG_USERS_INLINE)
        abort();
    if (m->switch_mode == 3 && (m->switch_limit < 1 || m->switch_limit > 30000))
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (g_dir[0] == '\0') {
        rvi::params::reset_for_test();
        ini_set_default_value(&global_ini_info);
        snprintf(g_dir, sizeof g_dir, "%s", fuzzmem::scratch_dir("slog"));
        snprintf(g_file, sizeof g_file, "%s/sqllog.ini", g_dir);
        ini_set_str_value(INI_P_CONFIG_PATH, g_dir);
        sqllog_ini_mutex_create();
    }
    if (size == 0)
        return 0;
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    for (char& c : text)
        if (c == '/')
            c = '_';
    FILE* f = fopen(g_file, "wb");
    if (f == nullptr)
        abort();
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);

    int32_t flag = data[0] & 1;
    ini_set_str_value(INI_P_SVR_LOG_NAME, (data[0] & 2) != 0 ? "" : "M1, m2 ,<DEFAULT>,A");
    if (slog_cfg_init(nullptr) != 0)
        abort();
    slog_cfg& cfg = *slog_get_cfg();
    slog_mode out{};
    // Relative FILE_PATH directories are made in the scratch directory.
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr || chdir(g_dir) != 0)
        abort();
    int32_t rc = slog_cfg_load_info(nullptr, &cfg, flag, &out);
    if (chdir(cwd) != 0 || rc != 1)
        abort();
    uint32_t n = 0;
    for (const slog_mode* m = cfg.first; m != nullptr; m = m->next, n++)
        check_mode(m);
    if (n != cfg.n_mode || (flag != 0 && n == 0))
        abort();
    if (cfg.buf_size < 50 || cfg.buf_size > 102400 || cfg.buf_keep_cnt < 1 || cfg.buf_keep_cnt > 100)
        abort();
    if (strlen(cfg.nsess_prefix) > SLOG_PREFIX_MAX)
        abort();
    slog_cfg_add_user(nullptr, &cfg);
    for (const slog_mode* m = cfg.first; m != nullptr; m = m->next) {
        slog_cfg_user_need_record(&cfg, m, "u");
        slog_cfg_user_need_record(&cfg, m, m->users);
    }
    if (flag != 0 &&
        (slog_need_write_item(SLOG_ITEM_EP) != 0) != (cfg.items_mask == 0 || (cfg.items_mask & 2) != 0))
        abort();
    slog_cfg_deinit(nullptr);
    if (flag == 0 && out.users != out.users_inline)
        mem_free(nullptr, out.users);

    slogfuzz::check_text(text);
    return 0;
}
