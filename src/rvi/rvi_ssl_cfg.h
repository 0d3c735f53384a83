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
 * tear-down, and nothing here writes an entry anywhere.  The module's entries keep no password
 * at all: start-up wipes them once parsed, and a login that takes an entry reads its password
 * again from the service file start-up read (rvi_mdl_read_ssl_pwd), into the session's key
 * information, which holds it for the moves, standby and cancels of that session and is wiped
 * at its logout.  A process holds an SSL_CONFIG password only while a session of its user
 * lives. */
#ifndef RVI_RVI_RVI_SSL_CFG_H
#define RVI_RVI_RVI_SSL_CFG_H

#include <stddef.h>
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

/* Replaces the module's entries with those of the text (null: none), their passwords wiped. */
void rvi_mdl_set_ssl(const char* text);
/* 1 with the password and directory of the first entry whose user equals name ignoring
 * case; else 0 and both null.  The texts stay valid until tear-down; the module's password is
 * always empty (see rvi_mdl_read_ssl_pwd). */
int32_t rvi_mdl_get_ssl_user(const char* name, const char** pwd, const char** dir);
/* The key password of the entry rvi_mdl_get_ssl_user found for name with the directory dir,
 * read again from the service file the module was started from: 1 with it in pwd (cap bytes,
 * the rest of pwd cleared); 0 with pwd empty when the file no longer has an entry of that user
 * with that directory, or cannot be read.  Every copy made on the way is wiped. */
int32_t rvi_mdl_read_ssl_pwd(const char* name, const char* dir, char* pwd, size_t cap);
/* Tear-down: wipes the module's entries. */
void rvi_mdl_free_ssl(void);

#ifdef __cplusplus
}
#endif

#endif
