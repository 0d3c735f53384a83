/* The replication file reader over arbitrary bytes of "zvrep.ini", with a hash host from
 * the common hash table, two mail sites and logical-log entries 1 and 2 for the masters.
 * A record that reads is written and read again: the second text must be the bytes of the
 * first (the first write may drop the columns of a repeated source table, so the input
 * itself is not the reference).  An input whose first byte is '!' is read with LLOG_INI 2,
 * under which the row splitter takes short rows. */
#include "compconf/rep_cfg.h"
#include "compconf_llog_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = false;
    const std::string file = llogfuzz::setup("rep") + "/zvrep.ini";
    if (!ready) {
        exec_env env{};
        if (rep_sys_cfg_init(&env) != 0 || llog_sys_add_llog_low(1, "/l/1", 1, 0, 0, 0, 0, 0) != 0 ||
            llog_sys_add_llog_low(2, "/l/2", 1, 0, 0, 0, 0, 0) != 0)
            abort();
        ready = true;
    }
    ini_set_value(INI_P_LLOG_INI, size > 0 && data[0] == '!' ? 2 : 0);
    llogfuzz::put(file, data, size);
    rep2_sys.rps_inst_name[0] = '\0';
    int32_t rc = rep_sys_load_info();
    if (rc == 0) {
        rep2_sys.enabled = 1;
        for (const rep_slave* s = rep2_sys.slave_first; s != nullptr; s = s->next) {
            for (const rep_s_tab_map* m = s->map_first; m != nullptr; m = m->next) {
                if (rep_sys_get_s_tab_map_by_id(m->rep_id, m->src_sch_id, m->src_tab_id, m->dst_sch_id,
                                                m->dst_tab_id) != m ||
                    rep_sys_is_rep_dst_tab(m->dst_tab_id) != 1 ||
                    (m->readonly_mode == 1 && m->dst_tab_id > 998 &&
                     rep_sys_tab_is_readonly(m->dst_tab_id, m->dst_sch_id) != 1))
                    abort();
            }
        }
        if (rep_sys_write_to_file() != 0)
            abort();
        std::string first = llogfuzz::get(file);
        rep_sys_unload_info();
        rep2_sys.rps_inst_name[0] = '\0';
        if (rep_sys_load_info() != 0 || rep_sys_write_to_file() != 0 || llogfuzz::get(file) != first)
            abort();
    }
    rep_sys_unload_info();
    return 0;
}
