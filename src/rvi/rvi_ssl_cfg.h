/* SSL_CONFIG of zv_svc.conf: per-user TLS settings, the certificate directory and the key
 * password that a login takes when the application set no directory of its own.
 *
 * The value is a sequence of groups, each USER=(name) SSL_PATH=(directory)
 * SSL_PWD=(password) in any order, written inside parentheses:
 *     SSL_CONFIG=((USER=(u1) SSL_PATH=(/c/u1) SSL_PWD=(p1)),(USER=(u2) ...))
 * Start-up parses it once into at most 64 complete entries; afterwards the entries are
 * only read.  A syntax fault ends the parse and keeps the entries completed before it.
 *
 * The passwords are secrets: every slot is wiped before the entries are parsed again and at
 * tear-down, and nothing here writes an entry anywhere. */
#ifndef RVI_RVI_RVI_SSL_CFG_H
#define RVI_RVI_RVI_SSL_CFG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RVI_SSL_MAX_ENTRIES 64
#define RVI_SSL_USER_MAX 128
#define RVI_SSL_PATH_MAX 256
#define RVI_SSL_PWD_MAX 128
#define RVI_SSL_KEY_MAX 128

typedef struct rvi_ssl_cfg {
    int32_t ssl_cnt; /* entries 0 .. ssl_cnt - 1 are complete */
    char ssl_users[RVI_SSL_MAX_ENTRIES][RVI_SSL_USER_MAX + 1];
    char ssl_paths[RVI_SSL_MAX_ENTRIES][RVI_SSL_PATH_MAX + 1];
    char ssl_pwds[RVI_SSL_MAX_ENTRIES][RVI_SSL_PWD_MAX + 1];
} rvi_ssl_cfg;

/* The module's entries. */
extern rvi_ssl_cfg global_rvi_ssl_cfg;

/* Parses an SSL_CONFIG value (the text between its outer parentheses) into cfg, replacing
 * what cfg held; answers the number of complete entries. */
int32_t rvi_ssl_cfg_parse(rvi_ssl_cfg* cfg, const char* text);
/* Wipes every slot of cfg and sets its count to 0. */
void rvi_ssl_cfg_wipe(rvi_ssl_cfg* cfg);

/* Replaces the module's entries with those of the text (null: none). */
void rvi_mdl_set_ssl(const char* text);
/* 1 with the password and directory of the first entry whose user equals name ignoring
 * case; else 0 and both null.  The texts stay valid until tear-down. */
int32_t rvi_mdl_get_ssl_user(const char* name, const char** pwd, const char** dir);
/* Tear-down: wipes the module's entries. */
void rvi_mdl_free_ssl(void);

#ifdef __cplusplus
}
#endif

#endif
