/* The MP list "mp.ini" of a distributed processing cluster: per MP instance a section with
 * its host and port, and one reconnect timeout.  Read through the generic component-file
 * reader into a process-wide record, replaced as a whole at run time (optionally rewriting
 * the file) and carried between nodes in a length-prefixed little-endian byte form.
 *
 * Results are 0 or a negative code of the common error table. */
#ifndef RVI_COMPCONF_MP_CFG_H
#define RVI_COMPCONF_MP_CFG_H

#include "errlog/errstk.h"
#include "params/ini_other.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MP_INST_MAX 9
#define MP_NAME_MAX 128
#define MP_HOST_MAX 64
#define MP_VALUE_MAX 256
#define MP_RECONN_UNSET 0xFFFFFFFEu
#define MP_ERR_PORT (-2129)
#define MP_ERR_COUNT (-2206)
#define MP_ERR_CREATE (-9728)
/* Longest byte form: the fixed part and nine full entries. */
#define MP_ENCODE_MAX (6u + MP_INST_MAX * (2u + MP_NAME_MAX + 2u + MP_HOST_MAX + 2u))

typedef struct mp_cfg_inst {
    char name[MP_NAME_MAX + 1];
    char host[MP_HOST_MAX + 1];
    uint16_t port;
} mp_cfg_inst;

typedef struct mp_cfg_rec {
    uint32_t reconn_timeout;
    uint16_t count;
    mp_cfg_inst insts[MP_INST_MAX];
} mp_cfg_rec;

extern mp_cfg_rec mp_cfg_sys;

/* path: none for CONFIG_PATH + "/mp.ini"; a given one is cut to 256 characters. */
int32_t mp_cfg_sys_init(exec_env* env, const char* path);
int32_t mp_cfg_inst_create(const char* name, const char* path);
int32_t mp_cfg_add_value(const char* key, const char* value);
mp_cfg_inst* mp_cfg_get_curr_inst(void);
mp_cfg_inst* mp_cfg_get(uint32_t index);
mp_cfg_inst* mp_cfg_find_by_name_ex(mp_cfg_rec* rec, const char* name, int32_t flag);
mp_cfg_inst* mp_cfg_find_by_name(const char* name);
uint32_t mp_cfg_get_reconn_timeout(void);
mp_cfg_rec* mp_cfg_sys_get(void);
void mp_cfg_sys_get2(exec_env* env, mp_cfg_rec* target);
int32_t mp_cfg_sys_refresh(exec_env* env, const mp_cfg_rec* rec, int32_t write_flag);
/* 0, -2206 when the record already holds nine instances, -803 for a name or host that does
 * not fit its field. */
int32_t mp_cfg_inst_create2(mp_cfg_rec* rec, const char* name, const char* host, uint16_t port);
void mp_cfg_inst_init(mp_cfg_inst* inst);
/* Writes the byte form into buf (MP_ENCODE_MAX bytes suffice); returns its length. */
uint32_t mp_cfg_sys_encode(const mp_cfg_rec* rec, uint8_t* buf);
/* Reads len bytes of a byte form into rec: 0, or -803 (rec unchanged) for a count above
 * nine, a name or host longer than its field, or a form that does not fit len. */
int32_t mp_cfg_sys_decode_n(mp_cfg_rec* rec, const uint8_t* buf, uint32_t len);
/* The same on a whole byte form as mp_cfg_sys_encode writes it: what its count and lengths
 * describe, never more than MP_ENCODE_MAX bytes. */
int32_t mp_cfg_sys_decode(mp_cfg_rec* rec, const uint8_t* buf);
/* 1 when text of len bytes was a bracketed IPv6 address, copied without the brackets;
 * otherwise the text is copied as it is and 0 returned.  target holds capacity bytes. */
int32_t mp_cfg_ipv6_format(const char* text, uint32_t len, char* target, uint32_t capacity);

#ifdef __cplusplus
}
#endif

#endif
