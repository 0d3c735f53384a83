/* The mail configuration "zvmal.ini": the sites of the instances that link to each other
 * and the global settings of those links.  One process-wide record holds what the file
 * says; the generic component-file reader (type code 1) fills it through the section and
 * key handlers here, validation normalises and checks it once at start-up, the writers
 * produce the file again from it, and a host adds or removes sites at run time inside a
 * change bracket, each change rewriting the whole file under the directory lock from what
 * the file holds at that moment, so that processes sharing the file keep each other's
 * sites.  Lookups serve the archive, MPP, replication and watcher configurations. */
#ifndef RVI_PARAMS_INI_MAIL_H
#define RVI_PARAMS_INI_MAIL_H

#include <stddef.h>
#include <stdint.h>

#include "errlog/errstk.h"
#include "os/mutex.h"

#ifdef __cplusplus
extern "C" {
#endif

#define MAL_MAX_SITES 2048
#define MAL_NAME_MAX 128
#define MAL_HOST_MAX 64
#define MAL_PATH_MAX 256

#define MAL_ERR_TOO_SMALL (-523)
#define MAL_ERR_TOO_MANY (-860)
#define MAL_ERR_IN_CONFIG (-861)
#define MAL_ERR_NOT_IN_CONFIG (-862)
#define MAL_ERR_SAME_NAME (-863)
#define MAL_ERR_SAME_INST (-864)
#define MAL_ERR_SAME_HOST_PORT (-865)
#define MAL_ERR_BAD_NAME (-867)
#define MAL_ERR_BAD_INST (-868)
#define MAL_ERR_SAME_INST_HOST_PORT (-870)
#define MAL_ERR_NOT_CONFIGURED (-9501)

typedef struct mal_cfg {
    char name[MAL_NAME_MAX + 1];
    char mal_host[MAL_HOST_MAX + 1];
    uint16_t mal_port;
    char inst_name[MAL_NAME_MAX + 1];
    char inst_host[MAL_HOST_MAX + 1];
    uint16_t inst_port;
    uint16_t inst_dw_port;
    uint16_t dw_port;
    uint16_t link_magic;
    uint16_t seqno;
} mal_cfg;

typedef struct mal_cfg_sys {
    os_mutex2 mutex;
    int32_t in_config;
    mal_cfg* self;
    uint16_t n_site;
    mal_cfg sites[MAL_MAX_SITES];
    int32_t check_interval;
    int32_t conn_fail_interval;
    int32_t login_timeout;
    int32_t uthr_flag;
    int32_t combin_buf_size;
    int32_t send_threshold;
    int32_t check_timeout;
    char check_ip[MAL_HOST_MAX + 1];
    int32_t sys_buf_size;
    int32_t buf_size;
    int32_t vpool_size;
    uint8_t compress_level;
    char temp_path[MAL_PATH_MAX + 1];
    int32_t leak_check;
    uint8_t message_check;
    int32_t use_rdma;
    int32_t rdma_n_tsk;
    int32_t print_flag;
    int32_t magic_differs;
} mal_cfg_sys;

/* Record and lock. */
void mal_cfg_sys_enter(void);
void mal_cfg_sys_exit(void);
mal_cfg_sys* mal_cfg_sys_get(void);
int32_t mal_cfg_sys_init(exec_env* env, const char* path, int32_t self_check);
int32_t mal_cfg_sys_init_ex(void);
void mal_cfg_sys_set_def_ini(void);
void mal_cfg_sys_destroy(void);
void mal_cfg_init(mal_cfg* site, const char* name);
int32_t mal_cfg_create(const char* name, mal_cfg** current, mal_cfg_sys* target, const char* path);
int32_t mal_cfg_add_value(mal_cfg_sys* target, mal_cfg* current, const char* key, const char* value,
                          const char* path);

/* Lookups. */
mal_cfg* mal_cfg_sys_find_mal(mal_cfg_sys* sys, const char* name);
mal_cfg* mal_cfg_sys_find_inst(mal_cfg_sys* sys, const char* inst_name);
mal_cfg* mal_cfg_sys_find_host_port(const char* host, uint16_t port);
mal_cfg* mal_cfg_sys_find_inst_host_port(const char* inst_host, uint16_t port);
mal_cfg* mal_cfg_get_by_seqno(uint16_t seqno);
void mal_cfg_get_info_by_seqno(uint16_t seqno, uint16_t* port, char* host, char* inst_host, uint16_t* magic);
mal_cfg* mal_cfg_get_by_inst_name(const char* inst_name);
int32_t mal_cfg_get_seqno_by_inst_name(const char* inst_name);
mal_cfg* mal_cfg_get_by_host_name(const char* host, uint16_t port);
int32_t mal_cfg_get_seqno_by_mal_info(const char* host, uint16_t port);
uint16_t mal_cfg_get_seqno_by_inst_info(const char* inst_host, uint16_t port);
const char* mal_cfg_get_inst_name_by_site(uint16_t seqno);
int32_t mal_cfg_is_self(const mal_cfg* site);
mal_cfg* mal_cfg_get_self(void);
int32_t mal_cfg_get_self_seqno(void);
const char* mal_cfg_get_self_inst_name(void);
uint16_t mal_cfg_get_n_site(void);
int32_t mal_cfg_get_site_arr(int32_t mode, int32_t include_self, uint16_t capacity, uint16_t* count,
                             uint16_t* arr);
int32_t mal_cfg_on_one_site(uint16_t a, uint16_t b);
int32_t mal_cfg_cmp(const mal_cfg* a, const mal_cfg* b);
uint16_t mal_cfg_find_pos_by_site(uint16_t n, const uint16_t* arr, uint16_t value);

/* Global values. */
int32_t mal_cfg_get_check_interval(void);
int32_t mal_cfg_get_conn_fail_interval(void);
int32_t mal_cfg_get_login_timeout(void);
int32_t mal_cfg_get_uthr_flag(void);
int32_t mal_cfg_get_combin_buf_size(void);
int32_t mal_cfg_get_send_threshold(void);
int32_t mal_cfg_get_check_timeout(void);
/* buf holds MAL_HOST_MAX + 1 bytes. */
void mal_cfg_get_check_ip(char* buf);
int32_t mal_cfg_get_sys_buf_size(void);
int32_t mal_cfg_get_buf_size(void);
int32_t mal_cfg_get_vpool_size(void);
uint8_t mal_cfg_get_compress_level(void);
const char* mal_cfg_get_tmp_path(void);
int32_t mal_cfg_get_leak_check(void);
void mal_cfg_set_leak_check(int32_t value);
uint8_t mal_cfg_get_message_check(void);
int32_t mal_cfg_use_rdma(void);
void mal_cfg_set_rdma_flag(int32_t value);
int32_t mal_cfg_rdma_n_tsk(void);
void mal_cfg_set_rdma_n_tsk(int32_t value);
int32_t mal_cfg_get_print_flag(void);
void mal_cfg_set_print_flag(int32_t value);
int32_t mal_cfg_sys_get_magic_flag(void);
/* temp_path holds MAL_PATH_MAX + 1 bytes. */
void mal_cfg_sys_info_get(int32_t* check_interval, int32_t* conn_fail_interval, int32_t* compress_level,
                          int32_t* sys_buf_size, int32_t* buf_size, int32_t* vpool_size,
                          int32_t* combin_buf_size, int32_t* send_threshold, char* temp_path);

/* Validation, writers and run-time changes. */
int32_t mal_cfg_sys_validate(int32_t self_check, const char* path);
int32_t mal_cfg_check_has_same_port(const mal_cfg* site, const char* path);
int32_t mal_cfg_write_to_file(const char* dir);
int32_t mal_cfg_write_to_file_with_name(const char* path);
/* Appends the site's section to text, a std::string in C++ callers. */
void mal_cfg_to_buf(void* text, const mal_cfg* site);
int32_t mal_cfg_try_config(void);
int32_t mal_cfg_reset_config(void);
int32_t mal_cfg_in_config(void);
int32_t mal_cfg_in_config_low(void);
int32_t mal_cfg_sys_add(const char* name, const char* inst_name, const char* host, uint16_t port,
                        const char* inst_host, uint16_t inst_port, const char* dir, uint16_t dw_port,
                        uint16_t link_magic, uint16_t inst_dw_port);
int32_t mal_cfg_sys_add_ex(const char* name, const char* inst_name, const char* host, uint16_t port);
int32_t mal_cfg_sys_del(const char* name, const char* inst_name, const char* dir);

#ifdef __cplusplus
}

namespace rvi::params {
/* Installs the section and key handlers of the mail file in the generic reader. */
void mal_install_reader_ops();
/* Copies at most cap characters of src into dst (cap + 1 bytes), terminated and
 * upper-cased (the plain copy is rvi::util::copy_bounded). */
void mal_upper_copy(char* dst, const char* src, size_t cap);
/* The global values a record has before its file is read. */
void mal_set_defaults(mal_cfg_sys* sys);
/* The first site of sys with that MAL_HOST (or MAL_INST_HOST) and port, or none. */
mal_cfg* mal_find_host_port_in(mal_cfg_sys* sys, const char* host, uint16_t port);
mal_cfg* mal_find_inst_host_port_in(mal_cfg_sys* sys, const char* inst_host, uint16_t port);
} // namespace rvi::params
#endif

#endif
