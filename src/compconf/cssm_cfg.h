/* The cluster-synchronisation monitor file "zvcssm.ini": the cluster's OGUID, the addresses
 * of up to 16 synchronisation services, log settings and the message check, read through
 * the generic component-file reader into a record that the caller owns, then checked.
 *
 * The host:port splitter here is also the one of the watch-monitor's watcher lines.
 * Results are 0 or a negative code of the common error table. */
#ifndef RVI_COMPCONF_CSSM_CFG_H
#define RVI_COMPCONF_CSSM_CFG_H

#include "errlog/errstk.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CSSM_CSS_MAX 16
#define CSSM_HOST_MAX 64
#define CSSM_PATH_MAX 256
/* Longest value of a key. */
#define CSSM_VALUE_MAX 128

typedef struct cssm_cfg {
    int64_t oguid;
    char log_path[CSSM_PATH_MAX + 1];
    uint32_t log_interval;
    uint32_t log_file_size;
    uint32_t log_space_limit;
    uint32_t css_count;
    char css_hosts[CSSM_CSS_MAX][CSSM_HOST_MAX + 1];
    uint32_t css_ports[CSSM_CSS_MAX];
    uint32_t message_check;
} cssm_cfg;

/* Zeroes rec, sets its defaults, reads path and validates; -7039 for no or an empty path. */
int32_t cssm_cfg_sys_init(exec_env* env, cssm_cfg* rec, const char* path);
/* One key of the file: 0, -802 (unknown or another component's key) or -803. */
int32_t cssm_cfg_sys_add_value(cssm_cfg* rec, const char* key, const char* value);
/* Splits host:port at the last ':' (an IPv6 host stands in brackets, which are kept);
 * host takes CSSM_HOST_MAX + 1 bytes.  0, or -803 for a missing or leading ':', a bad
 * bracketed address, a host over 64 characters or a port that is no decimal number
 * below 65535. */
int32_t cssm_cfg_split_ip_port(const char* address, char* host, uint16_t* port);
/* 1..16 addresses, none repeated (host ignoring letter case): 0 or -803. */
int32_t cssm_cfg_sys_validate(cssm_cfg* rec);

#ifdef __cplusplus
}
#endif

#endif
