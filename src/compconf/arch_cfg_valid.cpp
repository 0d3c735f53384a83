/* Validation of the archive configuration: the subscriber connection text and its service,
 * and the whole-configuration check of destination counts and type combinations. */
#include "compconf/arch_cfg.h"

#include "comm/localaddr.h"
#include "compconf/arch_cfg_internal.h"
#include "errlog/elog.h"
#include "os/atomic.h"
#include "params/ini_page.h"
#include "svcconf/svc_reader.h"
#include "util/aq_print.h"
#include "util/login_str.h"
#include "util/str.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

namespace {

constexpr uint32_t kMaxPort = 65535;
constexpr uint32_t kDefaultPort = 5236;

/* A port text: at least min_len characters, all decimal digits, at most 65,535. */
bool port_ok(const char* text, size_t min_len, uint32_t* port)
{
    size_t n = strlen(text);
    if (n < min_len || n == 0 || n > 5)
        return false;
    uint32_t v = 0;
    for (size_t i = 0; i < n; i++) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        v = v * 10 + static_cast<uint32_t>(text[i] - '0');
    }
    if (v > kMaxPort)
        return false;
    *port = v;
    return true;
}

/* -952 when host and port name this very server. */
int32_t check_not_self(const char* host, uint32_t port)
{
    if (static_cast<int32_t>(port) == ini_get_instance_port() && comm_is_local_ip(host) != 0)
        return ARCH_ERR_SELF;
    return 0;
}

int32_t count_of(uint16_t type)
{
    return arch_cfg_get_cnt_by_type(type);
}

void report(const char* text)
{
    aq_fprintf_inner(stderr, "%s", text);
    elog_report_ex(ELOG_ERROR, "%s", text);
}

/* Steps of the whole-configuration check that look at counts and combinations only. */
int32_t check_counts(arch_cfg_sys_t* sys)
{
    const int32_t local = count_of(ARCH_TYPE_LOCAL);
    const int32_t realtime = count_of(ARCH_TYPE_REALTIME);
    const int32_t sync = count_of(ARCH_TYPE_SYNC);
    const int32_t async = count_of(ARCH_TYPE_ASYNC);
    const int32_t timely = count_of(ARCH_TYPE_TIMELY);
    const int32_t remote = count_of(ARCH_TYPE_REMOTE);
    const int32_t raft = count_of(ARCH_TYPE_RAFT);
    const int32_t learner = count_of(ARCH_TYPE_LEARNER);
    const int32_t subscribe = count_of(ARCH_TYPE_SUBSCRIBE);
    constexpr int32_t kNeedLocal = -811;
    if (sync > 8)
        return -977;
    if (sync > 0 && (raft > 0 || remote > 0)) {
        report("SYNC archive cannot coexist with RAFT or QSC\n");
        return -855;
    }
    if (local > 8)
        return -812;
    if ((async > 0 || sync > 0) && local == 0)
        return kNeedLocal;
    if (async > 8)
        return -813;
    if (realtime > 0) {
        if (realtime > 8)
            return -814;
        if (local == 0)
            return kNeedLocal;
        if (sys->wait_apply == ARCH_UNSET_255)
            sys->wait_apply = 0;
        if (raft > 0) {
            report("Can not configure realtime and raft arch at the same time\n");
            return ARCH_ERR_VALUE;
        }
        if (timely > 0)
            return -846;
    } else if (timely > 0) {
        if (timely > 8)
            return -845;
        if (local == 0)
            return kNeedLocal;
        if (sys->wait_apply == ARCH_UNSET_255)
            sys->wait_apply = 1;
        if (raft > 0) {
            report("Can not configure timely and raft arch at the same time\n");
            return ARCH_ERR_VALUE;
        }
    }
    if (remote > 0) {
        if (remote > 8)
            return -812;
        if (local == 0)
            return kNeedLocal;
        if (raft > 0) {
            report("Can not configure remote and raft arch at the same time\n");
            return ARCH_ERR_VALUE;
        }
    }
    if (raft > 0 && local == 0)
        return kNeedLocal;
    if (learner > 9) {
        aq_fprintf_inner(stderr, "The number of LEARNER archive configurations cannot be more than 9.\n");
        elog_report_ex(ELOG_ERROR, "The number of LEARNER archive configurations cannot be more than 9\n");
        return -853;
    }
    if (learner > 0 && local == 0)
        return kNeedLocal;
    if (subscribe > 0) {
        if (realtime + sync + async + timely + remote + raft + learner > 0)
            return -856;
        if (local == 0)
            return kNeedLocal;
        if (subscribe > 1)
            return -858;
    }
    return 0;
}

} // namespace

extern "C" {

int32_t arch_cfg_check_subscb_dest(exec_env* env, const char* text)
{
    if (text == nullptr || text[0] == '\0')
        return ARCH_ERR_DEST;
    char user[129];
    char pwd[129];
    char server[129];
    uint8_t last = 0;
    int rc = utl_resolve_userid_low(text, user, pwd, server, nullptr, &last);
    // The password is of no further use here: it leaves no copy on the stack.
    explicit_bzero(pwd, sizeof pwd);
    if (rc != 0)
        return ARCH_ERR_VALUE;
    char* colon = strrchr(server, ':');
    if (colon == nullptr) {
        if (strcasecmp(server, "localhost") == 0)
            return 0;
        return arch_cfg_check_subscb_svc(env, server);
    }
    *colon = '\0';
    uint32_t port = 0;
    if (!port_ok(colon + 1, 2, &port))
        return ARCH_ERR_PORT;
    return check_not_self(server, port);
}

int32_t arch_cfg_check_subscb_svc(exec_env*, const char* name)
{
    if (name == nullptr || name[0] == '\0')
        return ARCH_ERR_DEST;
    global_conf conf;
    conf_get_global_conf_value(CONF_MASK_SVC_LIST, &conf);
    int32_t rc = ARCH_ERR_DEST;
    for (svc_node* node = conf.svc_list.first; node != nullptr && rc != ARCH_ERR_PORT && rc != ARCH_ERR_SELF;
         node = node->next) {
        if (node->name == nullptr || strcasecmp(node->name, name) != 0 || node->addr == nullptr)
            continue;
        rc = 0;
        char* list = strdup(node->addr);
        if (list == nullptr) {
            rc = ARCH_ERR_MEMORY;
            break;
        }
        char* save = nullptr;
        for (char* entry = strtok_r(list, ",", &save); entry != nullptr;
             entry = strtok_r(nullptr, ",", &save)) {
            char* colon = strrchr(entry, ':');
            uint32_t port = kDefaultPort;
            if (colon != nullptr) {
                *colon = '\0';
                char* ptext = colon + 1;
                utl_trim_lr_space(&ptext);
                if (!port_ok(ptext, 1, &port)) {
                    rc = ARCH_ERR_PORT;
                    break;
                }
            }
            utl_trim_lr_space(&entry);
            rc = check_not_self(entry, port);
            if (rc < 0)
                break;
        }
        free(list);
    }
    conf_destroy_global_conf(&conf);
    return rc;
}

int32_t arch_cfg_sys_validate(int32_t, int32_t)
{
    arch_cfg_sys_enter();
    int32_t rc = check_counts(&arch_cfg_sys);
    arch_cfg_sys_exit();
    if (rc < 0)
        return rc;
    if (arch_cfg_sys.wait_apply == ARCH_UNSET_255)
        arch_cfg_sys.wait_apply = 0;
    return 0;
}

} // extern "C"
