// SSL_CONFIG entries: the parser, the look-up by user and the wipe.

#include "rvi/rvi_ssl_cfg.h"

#include "rvi/rvi_module.h"
#include "svcconf/svc_keys.h"
#include "util/ascii.h"
#include "svcconf/svc_reader.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>

extern "C" {
rvi_ssl_cfg global_rvi_ssl_cfg;
}

namespace {

constexpr uint32_t kSeenUser = 1, kSeenPath = 2, kSeenPwd = 4, kSeenAll = 7;

// Copies a value of 1..max bytes that is not blank throughout, trimmed; false otherwise.
bool take_trimmed(const char* b, const char* e, size_t max, char* dst)
{
    size_t n = static_cast<size_t>(e - b);
    if (n == 0 || n > max)
        return false;
    trim_str(b, e, dst);
    return dst[0] != '\0';
}

// One item "KEY=(value)" from *pos; false ends the parse.
bool parse_item(rvi_ssl_cfg* cfg, const char*& pos, uint32_t& seen)
{
    const char* eq = strchr(pos, '=');
    if (eq == nullptr || eq == pos)
        return false;
    // A '(' before the '=' opens a group: the key starts after it.
    const char* key_b = pos;
    const char* open_grp = static_cast<const char*>(memchr(pos, '(', static_cast<size_t>(eq - pos)));
    if (open_grp != nullptr)
        key_b = open_grp + 1;
    if (static_cast<size_t>(eq - key_b) > RVI_SSL_KEY_MAX)
        return false;
    char key[RVI_SSL_KEY_MAX + 1];
    trim_str(key_b, eq, key);
    if (key[0] == '\0')
        return false;
    const char* vb = strchr(eq + 1, '(');
    if (vb == nullptr)
        return false;
    vb++;
    const char* ve = strchr(vb, ')');
    if (ve == nullptr)
        return false;

    int32_t i = cfg->ssl_cnt;
    if (utl_ascii_casecmp(key, "USER") == 0) {
        if (!take_trimmed(vb, ve, RVI_SSL_USER_MAX, cfg->ssl_users[i]))
            return false;
        seen |= kSeenUser;
    } else if (utl_ascii_casecmp(key, "SSL_PATH") == 0) {
        if (!take_trimmed(vb, ve, RVI_SSL_PATH_MAX, cfg->ssl_paths[i]))
            return false;
        seen |= kSeenPath;
    } else if (utl_ascii_casecmp(key, "SSL_PWD") == 0) {
        size_t n = static_cast<size_t>(ve - vb);
        if (n > RVI_SSL_PWD_MAX)
            return false;
        // The slot may hold the password of an earlier item: clear it whole.
        explicit_bzero(cfg->ssl_pwds[i], sizeof cfg->ssl_pwds[i]);
        memcpy(cfg->ssl_pwds[i], vb, n);
        seen |= kSeenPwd;
    } else {
        return false;
    }
    if (seen == kSeenAll) {
        cfg->ssl_cnt++;
        seen = 0;
        if (cfg->ssl_cnt == RVI_SSL_MAX_ENTRIES)
            return false;
    }
    pos = ve + 1;
    return *pos != '\0';
}

} // namespace

extern "C" {

void rvi_ssl_cfg_wipe(rvi_ssl_cfg* cfg)
{
    if (cfg != nullptr)
        explicit_bzero(cfg, sizeof *cfg);
}

int32_t rvi_ssl_cfg_parse(rvi_ssl_cfg* cfg, const char* text)
{
    if (cfg == nullptr)
        return 0;
    rvi_ssl_cfg_wipe(cfg);
    if (text == nullptr || text[0] == '\0')
        return 0;
    uint32_t seen = 0;
    const char* pos = text;
    while (parse_item(cfg, pos, seen)) {
    }
    // An incomplete last group leaves its items in the slot past the count: wipe them, so
    // no password outlives the parse in a slot that is never read.
    if (cfg->ssl_cnt < RVI_SSL_MAX_ENTRIES) {
        int32_t i = cfg->ssl_cnt;
        explicit_bzero(cfg->ssl_users[i], sizeof cfg->ssl_users[i]);
        explicit_bzero(cfg->ssl_paths[i], sizeof cfg->ssl_paths[i]);
        explicit_bzero(cfg->ssl_pwds[i], sizeof cfg->ssl_pwds[i]);
    }
    return cfg->ssl_cnt;
}

void rvi_mdl_set_ssl(const char* text)
{
    rvi_ssl_cfg& c = global_rvi_ssl_cfg;
    rvi_ssl_cfg_parse(&c, text);
    // Users and directories are all a login looks up here; a password would otherwise live in
    // the process from start-up to tear-down, whether or not any login of its user ever runs.
    explicit_bzero(c.ssl_pwds, sizeof c.ssl_pwds);
}

int32_t rvi_mdl_read_ssl_pwd(const char* name, const char* dir, char* pwd, size_t cap)
{
    if (pwd == nullptr || cap == 0)
        return 0;
    explicit_bzero(pwd, cap);
    const char* path = rvi_mdl_get_zvsvc_infos(nullptr);
    if (name == nullptr || dir == nullptr || path == nullptr || path[0] == '\0')
        return 0;
    // The reader wipes the file's text, its line buffers and the value it hands over when the
    // record is destroyed; the parse goes to a heap block (33 KB) wiped before it is freed.
    global_conf conf;
    conf_get_global_conf_value_with_path(CONF_MASK_RVI, path, &conf);
    int32_t found = 0;
    if (conf.ssl_config != nullptr) {
        auto* cfg = static_cast<rvi_ssl_cfg*>(malloc(sizeof(rvi_ssl_cfg)));
        if (cfg != nullptr) {
            rvi_ssl_cfg_parse(cfg, conf.ssl_config);
            for (int32_t i = 0; i < cfg->ssl_cnt && found == 0; i++) {
                if (utl_ascii_casecmp(cfg->ssl_users[i], name) != 0)
                    continue;
                // The entry start-up chose for the user (its first): the same directory, or
                // the file changed and the directory the login took has no password here.
                if (strcmp(cfg->ssl_paths[i], dir) == 0 && strlen(cfg->ssl_pwds[i]) < cap) {
                    memcpy(pwd, cfg->ssl_pwds[i], strlen(cfg->ssl_pwds[i]));
                    found = 1;
                }
                break;
            }
            rvi_ssl_cfg_wipe(cfg);
            free(cfg);
        }
    }
    conf_destroy_global_conf(&conf);
    return found;
}

int32_t rvi_mdl_get_ssl_user(const char* name, const char** pwd, const char** dir)
{
    if (pwd != nullptr)
        *pwd = nullptr;
    if (dir != nullptr)
        *dir = nullptr;
    if (name == nullptr)
        return 0;
    rvi_ssl_cfg& c = global_rvi_ssl_cfg;
    for (int32_t i = 0; i < c.ssl_cnt; i++) {
        if (utl_ascii_casecmp(c.ssl_users[i], name) == 0) {
            if (pwd != nullptr)
                *pwd = c.ssl_pwds[i];
            if (dir != nullptr)
                *dir = c.ssl_paths[i];
            return 1;
        }
    }
    return 0;
}

void rvi_mdl_free_ssl(void)
{
    rvi_ssl_cfg_wipe(&global_rvi_ssl_cfg);
}

} // extern "C"
