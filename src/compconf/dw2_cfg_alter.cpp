/* The watcher file's run-time changes, its whole text, and the lines a watch monitor's file
 * needs to reach each group's watchers. */
#include "compconf/dw2_cfg.h"
#include "util/ascii.h"

#include "compconf/mpp_cfg.h"
#include "params/cfg_text_file.h"
#include "params/ini_aux.h"
#include "params/ini_line.h"
#include "params/ini_mail.h"
#include "params/ini_other.h"
#include "params/ini_table.h"
#include "params/ini_value.h"
#include "util/aq_print.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string_view>

namespace {

struct Alterable {
    const char* name;
    int32_t no;
};

const Alterable kAlterable[] = {
    {"INST_AUTO_RESTART", 114},     {"DW_ERROR_TIME", 115},     {"INST_ERROR_TIME", 118},
    {"INST_SERVICE_IP_CHECK", 120}, {"INST_RECOVER_TIME", 121}, {"RLOG_SEND_THRESHOLD", 122},
    {"RLOG_APPLY_THRESHOLD", 123},
};

/* The least value where it is stricter than the key table's. */
int64_t least_of(int32_t no, int64_t table_min)
{
    return no == 115 || no == 118 || no == 121 ? 3 : table_min;
}

/* The field of a key number, read or written as a 32-bit value. */
int32_t field_get(const dw2_group_cfg* g, int32_t no)
{
    switch (no) {
    case 114:
        return g->auto_restart;
    case 115:
        return g->dw_error_time;
    case 118:
        return g->inst_error_time;
    case 120:
        return g->service_ip_check;
    case 121:
        return g->recover_time;
    case 122:
        return g->rlog_send_threshold;
    default:
        return g->rlog_apply_threshold;
    }
}

void field_set(dw2_group_cfg* g, int32_t no, int32_t v)
{
    switch (no) {
    case 114:
        g->auto_restart = v;
        break;
    case 115:
        g->dw_error_time = static_cast<int16_t>(v);
        break;
    case 118:
        g->inst_error_time = static_cast<int16_t>(v);
        break;
    case 120:
        g->service_ip_check = v;
        break;
    case 121:
        g->recover_time = v;
        break;
    case 122:
        g->rlog_send_threshold = v;
        break;
    default:
        g->rlog_apply_threshold = v;
        break;
    }
}

void put_msg(char* msg, uint32_t size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void put_msg(char* msg, uint32_t size, const char* fmt, ...)
{
    if (msg == nullptr || size == 0)
        return;
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(msg, size, fmt, ap);
    va_end(ap);
}

/* Appends to buf at *len; false (nothing kept) when it does not fit. */
bool add(char* buf, uint32_t size, uint32_t* len, const char* fmt, ...) __attribute__((format(printf, 4, 5)));
bool add(char* buf, uint32_t size, uint32_t* len, const char* fmt, ...)
{
    if (*len >= size)
        return false;
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf + *len, size - *len, fmt, ap);
    va_end(ap);
    if (n < 0 || static_cast<uint32_t>(n) >= size - *len) {
        buf[*len] = '\0';
        return false;
    }
    *len += static_cast<uint32_t>(n);
    return true;
}

/* A key line with a text value in the form the reader gives back (quoted when it needs
 * it: a path or command read from a quoted value keeps its "#" and its blanks); false
 * (nothing kept) when it does not fit or holds a line end. */
bool add_text(char* buf, uint32_t size, uint32_t* len, const char* head, const char* value)
{
    const uint32_t start = *len;
    if (start >= size)
        return false;
    rvi::params::BoundedText out{buf, size, start};
    out += head;
    bool ok = rvi::params::append_line_value(out, value);
    out += '\n';
    if (!ok || !out.ok) {
        buf[start] = '\0';
        return false;
    }
    *len = static_cast<uint32_t>(out.len);
    return true;
}

/* The whole file text in a fresh area; null when memory is short or it does not fit. */
char* build_file(uint32_t* len)
{
    char* buf = static_cast<char*>(malloc(DW2_TEXT_MAX));
    if (buf == nullptr)
        return nullptr;
    *len = 0;
    bool ok = add(buf, DW2_TEXT_MAX, len, "#Zvwatcher Configuration file\n");
    for (const dw2_group_cfg* g = dw2_cfg_sys.first; ok && g != nullptr; g = g->next)
        ok = dw2_cfg_to_buf_cap(buf, DW2_TEXT_MAX, len, g) == 0;
    if (!ok) {
        free(buf);
        return nullptr;
    }
    return buf;
}

/* "host:port" of an instance's watcher, appended to line after sep. */
int32_t add_addr(std::string_view sep, dw2_group_cfg* g, const char* inst, char* line, uint32_t size,
                 uint32_t* len)
{
    char host[DW2_HOST_MAX + 1];
    uint16_t port = 0;
    int32_t rc = dw2_cfg_get_ip_port(g, inst, host, &port);
    if (rc < 0)
        return rc;
    if (!add(line, size, len, "%.*s%s:%d", static_cast<int>(sep.size()), sep.data(), host, port))
        return INI_OTHER_ERR_VALUE;
    return 0;
}

/* One MON_DW_IP line: the own address and up to 16 others of at most 64 + 6 characters. */
constexpr uint32_t kLineMax = (ARCH_INST_NAMES + 1) * (DW2_HOST_MAX + 8) + 1;

/* Steps 6 to 9 of a group's monitor lines, under the archive lock with the instance's
 * configuration loaded. */
int32_t mon_lines(dw2_group_cfg* g, arch_cfg_sys_t* arch)
{
    bool local = dw2_type_is_local(g->dw_type) != 0;
    // As when the group was completed: only this instance's own mail file counts.
    uint16_t n_site = ini_get_value(nullptr, INI_P_MAL_INI) != 0 ? mal_cfg_sys_get()->n_site : 0;
    if (!local) {
        if (int32_t rc = rvi::compconf::dw2_check_global(n_site); rc < 0)
            return rc;
    } else if (n_site == 0) {
        aq_fprintf_inner(stdout, "\n");
        return 0;
    }
    char line[kLineMax];
    uint32_t len = 0;
    line[0] = '\0';
    int32_t rc = add_addr("", g, g->inst_name, line, sizeof line, &len);
    for (const arch_cfg* a = arch->head; rc == 0 && a != nullptr; a = a->next) {
        if (a->type == ARCH_TYPE_REMOTE)
            rc = add_addr("/", g, a->timer_or_inst_name, line, sizeof line, &len);
    }
    if (rc < 0)
        return rc;
    aq_fprintf_inner(stdout, "MON_DW_IP               = %s\n", line);
    for (const arch_cfg* a = arch->head; a != nullptr; a = a->next) {
        // A destination without instance names (a consensus peer, a subscriber) has no
        // watcher to reach: an empty line would make the monitor's file unreadable.
        if (a->type == ARCH_TYPE_LOCAL || a->type == ARCH_TYPE_REMOTE || a->inst_count == 0)
            continue;
        len = 0;
        line[0] = '\0';
        uint8_t n = a->inst_count <= ARCH_INST_NAMES ? a->inst_count : ARCH_INST_NAMES;
        for (uint8_t i = 0; i < n; i++) {
            rc = add_addr(i == 0 ? "" : "/", g, a->inst_names[i], line, sizeof line, &len);
            if (rc < 0)
                return rc;
        }
        aq_fprintf_inner(stdout, "MON_DW_IP               = %s\n", line);
    }
    aq_fprintf_inner(stdout, "\n");
    return 0;
}

} // namespace

extern "C" {

int32_t dw2_cfg_check_alter_for_dwmon(const char* key, const char* value_text, int32_t int_value, int32_t* no,
                                      int32_t* value)
{
    if (no != nullptr)
        *no = -1;
    if (value != nullptr)
        *value = 0;
    if (key == nullptr || key[0] == '\0' || strlen(key) >= 128 ||
        (value_text != nullptr && value_text[0] == '\0'))
        return INI_OTHER_ERR_VALUE;
    int32_t found = -1;
    for (const Alterable& a : kAlterable) {
        if (utl_ascii_casecmp(a.name, key) == 0)
            found = a.no;
    }
    if (found < 0)
        return INI_OTHER_ERR_KEY;
    int64_t v = int_value;
    if (value_text != nullptr) {
        char text[DW2_VALUE_MAX + 1];
        size_t n = strlen(value_text);
        if (n > DW2_VALUE_MAX)
            return INI_OTHER_ERR_VALUE;
        memcpy(text, value_text, n + 1);
        uint64_t u = 0;
        if (ini_is_integer(text) == 0 || ini_str_to_uint(text, INI_NUM_AUTO, &u) != INI_NUM_OK ||
            u > INT32_MAX)
            return INI_OTHER_ERR_VALUE;
        v = static_cast<int64_t>(u);
    }
    const other_ini_item* item = ini_get_other_ini_info_by_index(found);
    if (item == nullptr || v < least_of(found, static_cast<int64_t>(item->min)) ||
        v > static_cast<int64_t>(item->max))
        return INI_OTHER_ERR_VALUE;
    if (no != nullptr)
        *no = found;
    if (value != nullptr)
        *value = static_cast<int32_t>(v);
    return 0;
}

int32_t dw2_cfg_alter_cap(const char* path, const char* grp_name, const char* key, int32_t value, char* msg,
                          uint32_t msg_size)
{
    int32_t no = -1;
    int32_t v = 0;
    int32_t rc = dw2_cfg_check_alter_for_dwmon(key, nullptr, value, &no, &v);
    if (rc < 0) {
        put_msg(msg, msg_size, "Invalid parameter name or parameter value, parameter name: %s value:%d.\n",
                key != nullptr ? key : "", value);
        return rc;
    }
    dw2_group_cfg* g = dw2_cfg_find_by_name(grp_name);
    if (g == nullptr) {
        put_msg(msg, msg_size, "Group(%s)'s configuration info not found!\n",
                grp_name != nullptr ? grp_name : "");
        return INI_OTHER_ERR_VALUE;
    }
    int32_t old = field_get(g, no);
    field_set(g, no, v);
    uint32_t len = 0;
    char* text = path != nullptr ? build_file(&len) : nullptr;
    // The text goes into the file whole or not at all: a crash or a failing write leaves
    // the old file, and the group its old value.
    if (text == nullptr || rvi::params::cfg_replace_text_file(path, text, len) < 0) {
        free(text);
        field_set(g, no, old);
        put_msg(msg, msg_size, "Open zvwatcher ini file failed, path: %s.\n", path != nullptr ? path : "");
        return INI_OTHER_ERR_FILE;
    }
    free(text);
    put_msg(msg, msg_size, "Set zvwatcher parameter(%s) from %d to %d success.\n", key, old, v);
    return 0;
}

int32_t dw2_cfg_to_buf_cap(char* buf, uint32_t size, uint32_t* len, const dw2_group_cfg* g)
{
    if (buf == nullptr || len == nullptr || g == nullptr)
        return INI_OTHER_ERR_MEMORY;
    const uint32_t start = *len;
    bool ok = add(buf, size, len, "\n[%s]\n", g->name) &&
              add(buf, size, len, "    DW_TYPE               = %s\n", dw2_cfg_get_type_name(g->dw_type)) &&
              add(buf, size, len, "    DW_MODE               = %s\n", dw2_cfg_get_mode_name(g->dw_mode)) &&
              add(buf, size, len, "    DW_ERROR_TIME         = %d\n", g->dw_error_time) &&
              add(buf, size, len, "    INST_ERROR_TIME       = %d\n", g->inst_error_time) &&
              add(buf, size, len, "    INST_RECOVER_TIME     = %d\n", g->recover_time) &&
              add_text(buf, size, len, "    INST_INI              = ", g->inst_ini) &&
              add_text(buf, size, len, "    VAV_INI               = ", g->vav_ini) &&
              add(buf, size, len, "    INST_OGUID            = %d\n", g->inst_oguid) &&
              add_text(buf, size, len, "    INST_STARTUP_CMD      = ", g->startup_cmd_cfg) &&
              add(buf, size, len, "    INST_AUTO_RESTART     = %d\n", g->auto_restart) &&
              add(buf, size, len, "    INST_SERVICE_IP_CHECK = %d\n", g->service_ip_check) &&
              add(buf, size, len, "    RLOG_SEND_THRESHOLD   = %d\n", g->rlog_send_threshold) &&
              add(buf, size, len, "    RLOG_APPLY_THRESHOLD  = %d\n\n", g->rlog_apply_threshold);
    if (ok)
        ok = g->dcs_port == 0 ? add(buf, size, len, "    DCS_PORT              = \n")
                              : add(buf, size, len, "    DCS_PORT              = %d\n", g->dcs_port);
    ok = ok && add_text(buf, size, len, "    DCS_INI               = ", g->dcs_ini) &&
         add_text(buf, size, len, "    DCS_STARTUP_CMD       = ", g->dcs_cmd_cfg) &&
         add(buf, size, len, "    DW_RECONNECT          = %d\n", g->reconnect) &&
         add(buf, size, len, "    DW_FAILOVER_FORCE     = %d\n", g->failover_force) &&
         add(buf, size, len, "    DW_SUSPEND_CHECK      = %d\n", g->suspend_check) &&
         add(buf, size, len, "    INST_RESTART_CNT      = %d\n", g->restart_cnt);
    if (!ok) {
        *len = start;
        if (start < size)
            buf[start] = '\0';
        return INI_OTHER_ERR_MEMORY;
    }
    return 0;
}

int32_t dw2_cfg_alter(const char* path, const char* grp_name, const char* key, int32_t value, char* msg)
{
    return dw2_cfg_alter_cap(path, grp_name, key, value, msg, DW2_MSG_MAX);
}

int32_t dw2_cfg_to_buf(char* text, const dw2_group_cfg* grp)
{
    if (text == nullptr)
        return INI_OTHER_ERR_MEMORY;
    // The text so far ends at its terminator inside the area; an area without one is full.
    const void* end = memchr(text, '\0', DW2_TEXT_MAX);
    if (end == nullptr)
        return INI_OTHER_ERR_MEMORY;
    uint32_t len = static_cast<uint32_t>(static_cast<const char*>(end) - text);
    return dw2_cfg_to_buf_cap(text, DW2_TEXT_MAX, &len, grp);
}

int32_t dw2_cfg_group_show_mon_conf(exec_env* env, dw2_group_cfg* g)
{
    if (g == nullptr)
        return INI_OTHER_ERR_VALUE;
    bool local = dw2_type_is_local(g->dw_type) != 0;
    if (local)
        aq_fprintf_inner(
            stdout, "Group(%s) zvwatcher type is local, zvmonitor's configuration info may be not full\n",
            g->name);
    aq_fprintf_inner(stdout, "[%s]\n", g->name);
    aq_fprintf_inner(stdout, "MON_INST_OGUID          = %d\n", g->inst_oguid);
    int32_t rc = rvi::compconf::dw2_load_instance(env, g->inst_ini, local);
    if (rc < 0)
        return rc;
    mpp_cfg_sys_mutex_free();
    arch_cfg_sys_t* arch = arch_cfg_sys_get();
    rc = mon_lines(g, arch);
    arch_cfg_sys_release();
    ini_destroy();
    return rc;
}

int32_t dw2_cfg_sys_show_mon_conf(exec_env* env)
{
    int32_t rc = 0;
    for (dw2_group_cfg* g = dw2_cfg_sys.first; g != nullptr; g = g->next)
        rc = dw2_cfg_group_show_mon_conf(env, g);
    return rc;
}

} // extern "C"
