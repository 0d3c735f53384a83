/* The logical-log file reader over arbitrary bytes of "zvllog.ini", with a hash host from
 * the common hash table, two mail sites and one timer.  A record that reads is written,
 * read again and written again: both texts must be the same bytes.  An input whose first
 * byte is '!' is read with LLOG_INI 2 (that line, before any header, is ignored). */
#include "compconf_llog_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string file = llogfuzz::setup("llog") + "/zvllog.ini";
    ini_set_value(INI_P_LLOG_INI, size > 0 && data[0] == '!' ? 2 : 0);
    llogfuzz::put(file, data, size);
    if (llog_sys_load_info() != 0) {
        llog_sys_unload_info();
        return 0;
    }
    int32_t n = global_llog_sys.n_llog;
    if (llog_sys_write_to_file() != 0)
        abort();
    std::string first = llogfuzz::get(file);
    llog_sys_unload_info();
    if (llog_sys_find_tab_info_by_tabid(-1, -1) != nullptr)
        abort();
    if (llog_sys_load_info() != 0 || global_llog_sys.n_llog != n || llog_sys_write_to_file() != 0)
        abort();
    if (llogfuzz::get(file) != first)
        abort();
    llog_sys_unload_info();
    return 0;
}
