/* The cluster-synchronisation monitor file: key handler, address splitter, check and
 * initialiser. */
#include "compconf/cssm_cfg.h"

#include "comm/ipaddr.h"
#include "compconf/dw2_cfg_util.h"
#include "errlog/elog.h"
#include "os/file_util.h"
#include "params/ini_other.h"
#include "util/aq_print.h"
#include "util/ascii.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

namespace {

using rvi::compconf::watch::read_num;
using rvi::compconf::watch::refuse;
using rvi::compconf::watch::set_path;

// Fills a caller-owned cssm_cfg record from the key and value pairs of its file, then checks it.
// cssm_cfg_sys_init clears the record, sets defaults and registers on_key with the generic reader;
// on_key passes each pair to cssm_cfg_sys_add_value, which looks the key up, checks the value and
// stores it. Address keys append to parallel host and port arrays through cssm_cfg_split_ip_port.
// Rules that span several keys, the number of addresses and repeats among them, wait for
// cssm_cfg_sys_validate after the read. The enumerators must match the indexes
// ini_get_other_ini_array_index returns.
enum Key { oguid = 224, css_ip, log_path, log_interval, log_file_size, log_space_limit, message_check };

int32_t add_address(cssm_cfg* rec, const char* value)
{
    // Tested before anything is stored, so a seventeenth address is refused instead of running
    // past the arrays.
    if (rec->css_count >= CSSM_CSS_MAX)
        return INI_OTHER_ERR_VALUE;
    // The split goes into locals first, so a refused address leaves the record and its count as
    // they were.
    char host[CSSM_HOST_MAX + 1];
    uint16_t port = 0;
    int32_t rc = cssm_cfg_split_ip_port(value, host, &port);
    if (rc < 0)
        return rc;
    memcpy(rec->css_hosts[rec->css_count], host, sizeof host);
    rec->css_ports[rec->css_count] = port;
    rec->css_count++;
    return 0;
}

// The record travels as the context's target; a refusal is noted on the error stack and handed
// back unchanged.
int32_t on_key(ini_other_ctx* ctx, const char* key, const char* value)
{
    int32_t rc = cssm_cfg_sys_add_value(static_cast<cssm_cfg*>(ctx->target), key, value);
    if (rc < 0)
        zverr_stk_push(ctx->env, rc, "cssm_cfg_sys_add_value");
    return rc;
}

} // namespace

extern "C" {

int32_t cssm_cfg_split_ip_port(const char* address, char* host, uint16_t* port)
{
    if (address == nullptr || host == nullptr || port == nullptr)
        return INI_OTHER_ERR_VALUE;
    const char* colon = strrchr(address, ':');
    if (colon == nullptr || colon == address)
        return INI_OTHER_ERR_VALUE;
    size_t host_len = static_cast<size_t>(colon - address);
    if (host_len > CSSM_HOST_MAX)
        return INI_OTHER_ERR_VALUE;
    if (address[0] == '[') {
        // [v6]:port: the bracket must close right before the port's colon.
        if (colon[-1] != ']' || host_len < 3)
            return INI_OTHER_ERR_VALUE;
        // For "[::1]:5236" host_len is 5, so the 3 characters after the bracket, "::1", are
        // checked. The length test above has already ruled out "[]".
        char inner[CSSM_HOST_MAX + 1];
        memcpy(inner, address + 1, host_len - 2);
        inner[host_len - 2] = '\0';
        if (!ipv6_validate(inner))
            return INI_OTHER_ERR_VALUE;
    }
    // The port is decimal digits only; 65535 and above never name a listener here.
    const char* p = colon + 1;
    if (*p == '\0' || strlen(p) > 5)
        return INI_OTHER_ERR_VALUE;
    uint64_t v = 0;
    if (ini_str_to_uint(p, INI_NUM_DEC, &v) != INI_NUM_OK || v >= 65535)
        return INI_OTHER_ERR_VALUE;
    // Both outputs are written only after every check has passed, so a refusal leaves the caller's
    // buffers untouched.
    memcpy(host, address, host_len);
    host[host_len] = '\0';
    *port = static_cast<uint16_t>(v);
    return 0;
}

int32_t cssm_cfg_sys_add_value(cssm_cfg* rec, const char* key, const char* value)
{
    if (rec == nullptr || key == nullptr || value == nullptr)
        return INI_OTHER_ERR_VALUE;
    // The length is tested before the key is looked up, so an overlong value of an unknown key
    // gives the value error, not the key error.
    if (strlen(value) > CSSM_VALUE_MAX)
        return INI_OTHER_ERR_VALUE;
    int32_t no = ini_get_other_ini_array_index(key);
    if (no < 0) {
        aq_fprintf_inner(stderr, "Invalid para_name:[%s] or the file contains unrecognized characters!\n",
                         key);
        return INI_OTHER_ERR_KEY;
    }
    uint64_t v = 0;
    switch (no) {
    case css_ip:
        return add_address(rec, value);
    case log_path:
        return set_path(rec->log_path, CSSM_PATH_MAX, value, "CSSM_LOG_PATH is invalid!\n");
    case oguid:
        if (!read_num(value, INI_NUM_DEC, &v) || v > INT64_MAX)
            return refuse("Invalid CSSM_OGUID value!\n");
        rec->oguid = static_cast<int64_t>(v);
        return 0;
    case log_interval:
        // The value is unsigned, so 0 and 1 pass without a lower bound and only 2, 3 and 4 fall
        // into the refused gap.
        if (!read_num(value, INI_NUM_DEC, &v) || (v > 1 && v < 5) || v > 3600)
            return refuse("CSSM_LOG_INTERVAL value is invalid(must be 0 or 1 or 5~3600)!\n");
        rec->log_interval = static_cast<uint32_t>(v);
        return 0;
    case log_file_size:
        if (!read_num(value, INI_NUM_DEC, &v) || v < 16 || v > 2048)
            return refuse("CSSM_LOG_FILE_SIZE value is invalid(must between 16~2048)!\n");
        rec->log_file_size = static_cast<uint32_t>(v);
        return 0;
    case log_space_limit:
        if (!read_num(value, INI_NUM_DEC, &v) || (v != 0 && (v < 256 || v > 4096)))
            return refuse("CSSM_LOG_SPACE_LIMIT value is invalid(must be 0 or 256~4096)!\n");
        rec->log_space_limit = static_cast<uint32_t>(v);
        return 0;
    case message_check:
        if (!read_num(value, INI_NUM_DEC, &v) || v > 1)
            return refuse("CSSM_MESSAGE_CHECK value is invalid(must be 0 or 1)!\n");
        rec->message_check = static_cast<uint32_t>(v);
        return 0;
    default:
        return INI_OTHER_ERR_KEY;
    }
}

int32_t cssm_cfg_sys_validate(cssm_cfg* rec)
{
    if (rec == nullptr)
        return INI_OTHER_ERR_VALUE;
    if (rec->css_count < 1 || rec->css_count > CSSM_CSS_MAX) {
        aq_printf_inner("the number of CSSM_IP must between 1 and 16 in zvcssm.ini!\n");
        return INI_OTHER_ERR_VALUE;
    }
    for (uint32_t i = 0; i < rec->css_count; i++) {
        // Starting at i + 1 compares each pair once. "HostA:5000" and "hosta:5000" clash, while
        // the same host on two ports is accepted.
        for (uint32_t j = i + 1; j < rec->css_count; j++) {
            if (rec->css_ports[i] == rec->css_ports[j] &&
                utl_ascii_casecmp(rec->css_hosts[i], rec->css_hosts[j]) == 0)
                return refuse("Has same CSSM_IP value zvcssm.ini!\n");
        }
    }
    return 0;
}

int32_t cssm_cfg_sys_init(exec_env* env, cssm_cfg* rec, const char* path)
{
    static const char fn[] = "cssm_cfg_sys_init";
    int32_t rc;
    if (rec == nullptr || path == nullptr || path[0] == '\0') {
        rc = -7039;
        zverr_stk_push(env, rc, fn);
        elog_try_report_zverr(rc, fn, __LINE__);
        return rc;
    }
    static const ini_other_ops ops{nullptr, on_key, nullptr, nullptr};
    rvi::params::set_other_ops(INI_OTHER_CSSM, ops, nullptr);
    // Clearing comes before the defaults and the read: keys absent from the file keep 0 or the
    // defaults below, and css_count starts at 0 for add_address.
    memset(rec, 0, sizeof *rec);
    rec->log_interval = 1;
    rec->log_file_size = 64;
    rc = ini_read_other_info_for_posix_low(env, path, INI_OTHER_CSSM, rec);
    if (rc >= 0) {
        rc = cssm_cfg_sys_validate(rec);
        if (rc < 0)
            zverr_stk_push(env, rc, "cssm_cfg_sys_validate");
    }
    if (rc < 0) {
        elog_try_report_zverr(rc, fn, __LINE__);
        return rc;
    }
    return 0;
}

} // extern "C"
