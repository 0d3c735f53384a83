/* By-name rows of the component configuration files and the standby-watch messages: the
 * server's error and description bodies, the standby-watch header, messages and blocks, and
 * the configuration decoders and lookups whose arguments the documentation gives, each
 * declared as an application writes it from there.  Records are laid out in the documented
 * field order; where the documentation leaves a record's form to the implementer (the plan
 * column, the statistics record) it is laid out as the library defines it. */
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "names/names_rows.h"

/* ---- records ---- */
typedef struct msg_type_desc {
    /* For a character type the descriptor record packs two of these fields into one 32-bit word:
       char_len in the upper half and scale in the lower. With scale 8 and char_len 10 that gives
       10 * 65536 + 8 = 655368, the value r_set_desinfo expects. */
    uint16_t dtype, len, scale, char_len;
    const void* cls;
} msg_type_desc;
/* The library reads this record through a pointer, so field order and widths are the contract:
   inserting or widening a field here shifts every later one for the library as well. A pointer
   left NULL, such as label, table or schema, stands for a text that is not there. */
typedef struct msg_pln_col {
    msg_type_desc type;
    const char *type_name, *name, *label, *table, *schema;
    uint16_t attr, props;
    int32_t tab_id;
    uint16_t col_id;
    const void* cls;
} msg_pln_col;
/* Unlike msg_pln_col this has no label, table, schema or column ids, and the mode byte sits
   between the two names and attr. The two records are therefore not interchangeable beyond type,
   type_name and name. */
typedef struct msg_stmt_para {
    msg_type_desc type;
    const char *type_name, *name;
    uint8_t mode;
    uint16_t attr, props;
    const void* cls;
} msg_stmt_para;
/* Each destination holds up to 16 instances, their names in 17-byte slots for 16 characters and a
   terminator. The message entries carry only as many instances as n_inst says, so entry length
   depends on the count and not on the size of this record. */
typedef struct arch_stat {
    uint8_t n_inst;
    char inst_names[16][17];
    uint8_t inst_flags[16];
    char dest_name[17];
    uint64_t pos;
    uint8_t state1, state2;
    int32_t last;
} arch_stat;
/* The packed form follows this field order, with a u16 length put before text and only the used
   bytes of it sent. The fixed part adds up to 1 + 4 + 2 + 4 + 48 + 8 + 32 + 4 + 4 + 40 = 147
   bytes, to which the text length L is added. */
typedef struct arch_send_stat {
    uint8_t state;
    int32_t v1;
    char text[513];
    int32_t v2;
    uint64_t a[6];
    int32_t b[2];
    uint64_t c[4];
    int32_t d0;
    uint32_t d1;
    uint64_t e[5];
} arch_send_stat;
/* One entry of the second broadcast form. Here text_len travels beside the text buffer, which has
   129 bytes and so room for 128 characters and a terminator. */
typedef struct bro_entry {
    uint8_t v0;
    uint64_t v1;
    int32_t v2;
    uint64_t v3;
    uint8_t id[24];
    uint8_t key[64];
    uint16_t text_len;
    char text[129];
} bro_entry;
/* Packed, an entry is 1 + 8 + 8 = 17 bytes, which is why the last-log message grows by 17K. In
   memory the compiler usually pads it after v0, so an array of these cannot be copied into a
   message as one block. */
typedef struct log_buf_entry {
    uint8_t v0;
    uint64_t v1, v2;
} log_buf_entry;
/* The live statistics record that nmsg_apply_stat_fill, rapply_stat_get and
   rapply_stat_wait_time_get read. The sample arrays are reached by pointer, and cur_idx is one
   past the sample that counts as current. pos_count says how many of the 64 position values are in
   use; name has 16 bytes, so a full name carries no terminator. */
typedef struct rapply_stat {
    int32_t n_samples;
    char name[16];
    uint8_t state;
    uint64_t gen[4];
    int32_t gen_i32;
    uint64_t gen5, res1, res2, app1, app2, res3, app3, wait1, res4, wait2, app4;
    int32_t app_i32;
    const int32_t* res_i32s;
    const uint64_t* res_u64s;
    uint64_t res_close;
    const void* res_next;
    const uint64_t* wait_u64s;
    const void* wait_next;
    int32_t cur_idx;
    const int32_t* app_i32s;
    const uint64_t* app_u64s;
    uint64_t app_close;
    const void* app_next;
    int32_t app_close_i32, pos_count;
    uint64_t pos[64], close[2];
    int32_t samples_cap;
} rapply_stat;
/* The decoded form of one apply-statistics block, fields in message order. Here name has 17 bytes,
   one more than in rapply_stat, so that a 16-character name can be terminated. Only the first
   pos_count values of pos come from the message. */
typedef struct apply_stat_blk {
    int32_t n_samples;
    uint64_t res1, res2, app1, app2, res3, wait1, app3, res4, wait2, app4;
    int32_t app_i32, cur_res_i32;
    uint64_t cur_res_u64, cur_wait, cur_app_u64;
    int32_t cur_app_i32, app_close_i32;
    uint64_t res_close, next_res, next_wait, next_app, app_close;
    char name[17];
    uint8_t state;
    uint64_t gen[4];
    int32_t gen_i32;
    uint64_t gen5;
    uint32_t pos_count;
    uint64_t pos[64], close[2];
} apply_stat_blk;
/* The packed form differs from this record in two ways: the RS count comes before the read-copy
   number, and that number takes two bytes there against four here. The host and port arrays have
   three slots, which matches the refusal of a fourth RS. */
typedef struct dfs_rec {
    uint16_t copy_num;
    int32_t trace, hb_interval, switch_times, switch_interval, read_copy_num;
    uint16_t rs_count;
    char hosts[3][65];
    uint16_t ports[3];
} dfs_rec;
typedef struct mp_inst {
    char name[129];
    char host[65];
    uint16_t port;
} mp_inst;
/* Nine instance slots are available. The packed form gives a u32 timeout and a u16 count first,
   then for each instance a length-prefixed name, a length-prefixed host and a u16 port. */
typedef struct mp_rec {
    uint32_t reconn_timeout;
    uint16_t count;
    mp_inst insts[9];
} mp_rec;

/* ---- server error and description bodies ---- */
int32_t msg_set_errmsg(uint8_t* msg, int32_t ignored, const char* t1, const char* t2, const char* t3,
                       const char* text);
/* Takes the whole response with its 64-byte header and returns dst itself. The caller needs 2,049
   bytes there: 2,048 of text at most and the terminator. */
char* nmsg_resp_get_err_msg(const uint8_t* msg, char* dst);
int32_t msg_set_desinfo(uint8_t* dst, const msg_type_desc* type, const char* type_name, int32_t item1,
                        uint16_t flags, const char* name, const char* label, const char* table,
                        const char* schema, int32_t item2, uint16_t item3, uint16_t* out_len,
                        int32_t class_id, const char* class_name);
/* Unlike msg_set_desinfo, which answers 0 and gives the length only through out_len, this one
   gives the length both ways. */
int32_t msg_set_db_tab_col_id(uint8_t* dst, int32_t tab_id, uint16_t col_id, uint16_t* out_len);
/* The offset is read and moved on through off, while the result is the length of the one record
   written. With off 4 and a 39-byte record the result is 39 and off becomes 43. */
int32_t msg_fill_col_desc_by_pln(uint8_t* msg, uint32_t* off, const msg_pln_col* col, int32_t label_flag,
                                 int32_t num_mode, int32_t keep_date, int32_t rowid_bigint,
                                 int32_t class_flag);
/* Here the offset goes in by value and the result is the offset after the record, not its length.
   A caller chaining parameters has to store the result, whereas for columns the function moves the
   offset itself. */
int32_t msg_fill_para_desc(uint8_t* msg, uint32_t off, const msg_stmt_para* para, int32_t num_mode,
                           int32_t keep_date, int32_t rowid_bigint, int32_t class_flag);
int32_t msg_cmd_from_stmt_type(uint16_t stmt_type);

/* ---- standby-watch header, messages and blocks ---- */
int32_t nmsg_udp_fill_msg_header(uint8_t* buf, int16_t cmd, int32_t val, const char* name);
int32_t nmsg_udp_qsc_info_len_calc(void);
uint32_t nmsg_udp_get_len(const uint8_t* buf);
void nmsg_udp_set_len(uint8_t* buf, uint32_t len);
/* Returns 0 when the checksum matches. The buffer is not const, so the call may work on the
   message in place; the rows call it before they read fields of an enveloped message. */
int32_t nmsg_udp_unenvelope(uint8_t* buf, uint32_t len);
void rapply_stat_wait_time_get(const rapply_stat* r, uint64_t* w1, uint64_t* w2, uint64_t* cur,
                               const void** next);
int32_t rapply_stat_get(const rapply_stat* r, char* name, uint8_t* state, uint64_t* gen1, uint64_t* gen2,
                        uint64_t* gen3, uint64_t* gen4, uint64_t* gen5, int32_t* k, uint64_t* pos,
                        uint64_t* close1, uint64_t* close2);
/* Each value goes to its own output pointer. The name buffer needs 17 bytes, since the 16-byte
   field in the header may be full and the terminator is added on reading. */
int32_t nmsg_udp_get_msg_header(const uint8_t* buf, int16_t* cmd, int32_t* val, char* name, int32_t* env_val,
                                uint16_t* env_off);
/* off is both the length of the message so far and the place where the trailing fields start. The
   result is the new total, and the buffer has to have room for what is added: at least three u16
   fields, 6 bytes. */
int32_t nmsg_udp_envelope(uint8_t* buf, uint32_t off, int32_t env_val, const char* txt1, const char* txt2,
                          uint16_t len1, uint16_t len2, const uint8_t* key);
/* The output pointers do not follow the offsets in their names strictly: v117 stands before v96.
   Both are uint64_t pointers, so swapping them compiles without a warning and yields the wrong
   values. */
int32_t nmsg_udp_get_svr_info(const uint8_t* buf, int16_t* cmd, int32_t* val, char* name, uint64_t* v64,
                              uint64_t* v72, uint64_t* v80, uint64_t* v88, uint64_t* v117, uint64_t* v96,
                              uint8_t* f104, uint8_t* f105, uint8_t* f106, int32_t* i107, uint8_t* f111,
                              int32_t* i112, uint8_t* f116, char* name1, int32_t* i141, char* name2);
int32_t nmsg_udp_fill_svr_info_new(uint8_t* buf, int16_t cmd, int32_t val, const char* name, uint64_t v1,
                                   uint64_t v2, uint64_t v3, uint64_t v4, uint64_t v5, uint8_t f1, uint8_t f2,
                                   uint8_t f3, int32_t i161, uint8_t f165, uint8_t f166, uint8_t f167,
                                   int32_t i184, const char* text, uint8_t f252);
int32_t nmsg_udp_get_svr_info_new(const uint8_t* buf, int16_t* cmd, int32_t* val, char* name, uint64_t* v1,
                                  uint64_t* v2, uint64_t* v3, uint64_t* v4, uint64_t* v5, uint8_t* f1,
                                  uint8_t* f2, uint8_t* f3, int32_t* i161, uint8_t* f165, uint8_t* f166,
                                  uint8_t* f167, int32_t* i184, char* text, uint8_t* f252);
int32_t nmsg_udp_fill_qsc_info(uint8_t* buf, uint8_t a, uint8_t b, uint8_t c, const char* t1, const char* t2,
                               uint8_t d);
int32_t nmsg_udp_get_qsc_info(const uint8_t* buf, uint8_t* a, uint8_t* b, uint8_t* c, char* t1, char* t2,
                              uint8_t* d);
int32_t nmsg_udp_fill_primary_qsc_info(uint8_t* buf, uint8_t a, uint8_t b, uint8_t c, const char* t1);
int32_t nmsg_udp_get_primary_qsc_info(const uint8_t* buf, uint8_t* a, uint8_t* b, uint8_t* c, char* t1);
int32_t nmsg_udp_fill_watch_ep_msg(uint8_t* buf, const char* inst, uint8_t f0, uint8_t f1, uint8_t f2,
                                   int32_t v, uint8_t f3, uint8_t f4, uint8_t f5, uint64_t u0, uint64_t u1,
                                   uint64_t u2, uint64_t u3, int32_t i0, int32_t i1, int32_t i2,
                                   const char* text2);
int32_t nmsg_udp_get_watch_ep_msg(const uint8_t* buf, char* inst, uint8_t* f0, uint8_t* f1, uint8_t* f2,
                                  int32_t* v, uint8_t* f3, uint8_t* f4, uint8_t* f5, uint64_t* u0,
                                  uint64_t* u1, uint64_t* u2, uint64_t* u3, int32_t* i0, int32_t* i1,
                                  int32_t* i2, char* text2);
int32_t nmsg_udp_fill_primary_global_msg(uint8_t* buf, int32_t v, const char* text, uint8_t f, int16_t s0,
                                         int16_t s1, int16_t s2);
int32_t nmsg_udp_get_primary_global_msg(const uint8_t* buf, int32_t* v, char* text, uint8_t* f, int16_t* s0,
                                        int16_t* s1, int16_t* s2);
int32_t nmsg_udp_fill_primary_ep_msg(uint8_t* buf, const char* text, uint8_t f0, uint8_t f1, uint8_t f2,
                                     uint8_t f3, uint64_t u0, uint64_t u1, uint64_t u2, uint64_t u3);
int32_t nmsg_udp_get_primary_ep_msg(const uint8_t* buf, char* text, uint8_t* f0, uint8_t* f1, uint8_t* f2,
                                    uint8_t* f3, uint64_t* u0, uint64_t* u1, uint64_t* u2, uint64_t* u3);
int32_t nmsg_udp_fill_monitor_msg(uint8_t* buf, const char* tail1, const char* tail2, uint16_t tail1_len,
                                  uint16_t tail2_len, const uint8_t* key, uint64_t v64, int32_t i172,
                                  uint64_t v176, int32_t val, int32_t i72, int16_t cmd, const char* name,
                                  const char* name90, int32_t i76, uint16_t u80, uint64_t pid82,
                                  uint16_t u106, const char* text108, const char* text188, uint32_t data_len,
                                  const uint8_t* data, int32_t env_val);
int32_t nmsg_udp_get_monitor_msg(const uint8_t* buf, int16_t* cmd, int32_t* val, char* name, int32_t* env_val,
                                 uint64_t* v64, int32_t* i72, int32_t* i76, uint16_t* u80, uint64_t* pid82,
                                 char* name90, uint16_t* u106, char* text108, int32_t* i172, uint64_t* v176,
                                 char* text188, uint32_t* data_len, uint32_t* data_off, uint8_t* data,
                                 uint8_t* key, char* tail1, uint16_t* tail1_len, char* tail2,
                                 uint16_t* tail2_len);
/* The sender value comes before the command code here, the reverse of most fillers above and
   below. Both are integers and convert silently, so a call copied from another message compiles
   with the two exchanged. */
int32_t nmsg_udp_fill_monitor_confirm_msg(uint8_t* buf, int32_t val, int16_t cmd, const char* name,
                                          const char* name64, int32_t v80);
int32_t nmsg_udp_get_monitor_confirm_msg(const uint8_t* buf, int32_t ignored, int32_t* val, int16_t* cmd,
                                         char* name, int32_t* env_val, char* name64, int32_t* v80);
/* As with the monitor confirmation, the sender value is passed before the command code, although
   the header is laid out in the usual way with the command first. */
int32_t nmsg_upd_fill_svr_bro_msg(uint8_t* buf, int32_t val, int16_t cmd, const char* name, int32_t i64,
                                  uint16_t u68);
int32_t nmsg_udp_fill_pub_key_info(uint8_t* buf, int16_t cmd, int32_t val, const char* name,
                                   const char* key_name, const uint8_t* key);
int32_t nmsg_udp_get_pub_key_info(const uint8_t* buf, char* key_name, uint8_t* key);
int32_t nmsg_udp_fill_mpp_ctl_info(uint8_t* buf, int16_t cmd, int32_t val, const char* name, int32_t data_len,
                                   uint16_t u68);
int32_t nmsg_udp_get_mpp_ctl_info_len(const uint8_t* buf, int32_t* data_len, uint16_t* u68);
int32_t nmsg_udp_fill_mppctl_update_msg(uint8_t* buf, int16_t cmd, int32_t val, const char* name, int32_t v,
                                        uint32_t data_len, const uint8_t* data);
int32_t nmsg_udp_get_mppctl_update_msg(const uint8_t* buf, int32_t* v, uint32_t* data_len,
                                       uint32_t* data_off);
int32_t nmsg_udp_fill_sql_msg(uint8_t* buf, int16_t cmd, int32_t val, const char* name, int32_t v,
                              const char* sql);
int32_t nmsg_udp_get_dw_sql_msg(const uint8_t* buf, int32_t* v, char* sql);
int32_t nmsg_udp_fill_set_dw_stat_msg(uint8_t* buf, int16_t cmd, int32_t val, const char* name, int32_t a,
                                      int32_t b, int32_t c);
int32_t nmsg_udp_get_dw_stat_msg(const uint8_t* buf, int32_t* a, int32_t* b, int32_t* c);
int32_t nmsg_udp_fill_rarch_send_msg(uint8_t* buf, int16_t cmd, int32_t val, const char* name, int32_t a,
                                     uint64_t b);
int32_t nmsg_udp_fill_hfs_data_send_msg(uint8_t* buf, int16_t cmd, int32_t val, const char* name, int32_t a);
int32_t nmsg_udp_fill_clear_msg(uint8_t* buf, int16_t cmd, int32_t val, const char* name, int32_t a,
                                int32_t b);
int32_t nmsg_udp_get_clear_msg(const uint8_t* buf, int32_t* a, int32_t* b);
int32_t nmsg_udp_fill_inst_shutdown_msg(uint8_t* buf, int16_t cmd, int32_t val, const char* name, int32_t a);
int32_t nmsg_udp_get_inst_shutdown_msg(const uint8_t* buf, int32_t* a);
int32_t nmsg_udp_fill_chk_login_msg(uint8_t* buf, int16_t cmd, int32_t val, const char* name, int32_t a);
int32_t nmsg_udp_get_chk_login_msg(const uint8_t* buf, int32_t* a);
int32_t nmsg_udp_fill_log_info(uint8_t* buf, int16_t cmd, int32_t val, const char* name, const char* log_name,
                               const char* text);
int32_t nmsg_udp_get_log_info(const uint8_t* buf, char* log_name, char* text, uint16_t* text_len);
int32_t nmsg_udp_fill_chg_march_msg(uint8_t* buf, int16_t cmd, int32_t val, const char* name, int32_t a,
                                    uint8_t b, int32_t c, uint16_t count, const char (*names)[17]);
int32_t nmsg_udp_get_chg_march_msg(const uint8_t* buf, int32_t* a, uint8_t* b, int32_t* c, uint16_t* count,
                                   char (*names)[17]);
/* The two arrays run in parallel and share one count. The name is passed as a terminated string
   but sent with a u16 length, and the fields after it move with that length. */
int32_t nmsg_udp_fill_check_suspend_msg(uint8_t* buf, int16_t cmd, int32_t val, const char* name, int32_t a,
                                        const char* sname, int32_t b, uint16_t count, const uint64_t* arr1,
                                        const uint64_t* arr2);
/* Errors are reported through status and not through the result, which is an offset into the
   message in either case. A caller testing only the result would miss a refused name. */
int32_t nmsg_udp_parse_check_suspend_msg(const uint8_t* buf, int32_t* status, int32_t* a, char* sname,
                                         int32_t* b, uint16_t* count, uint64_t* arr1, uint64_t* arr2);
/* The writer takes three id values, the reader below hands back four. Callers of the reader must
   give it an array of four even though only three travel in the message. */
int32_t nmsg_udp_fill_watch_global_msg(uint8_t* buf, int16_t cmd, int32_t val, const char* name,
                                       const char* group, const uint64_t id[3], uint8_t f0, uint8_t f1,
                                       uint64_t u, int32_t i0, int32_t i1, uint16_t s2, int16_t s3,
                                       int16_t s4, int32_t i5, int16_t s6, uint8_t f2, uint8_t f3,
                                       const char* t2, const char* t3, const char* t4, int32_t j0, int32_t j1,
                                       int32_t j2, const char* t5, const char* t6, int16_t last);
int32_t nmsg_udp_get_watch_global_msg(const uint8_t* buf, int16_t* cmd, int32_t* val, char* name, char* group,
                                      uint64_t id[4], uint8_t* f0, uint8_t* f1, uint64_t* u, int32_t* i0,
                                      int32_t* i1, uint16_t* s2, int16_t* s3, int16_t* s4, int32_t* i5,
                                      int16_t* s6, uint8_t* f2, uint8_t* f3, char* t2, char* t3, char* t4,
                                      int32_t* j0, int32_t* j1, int32_t* j2, char* t5, char* t6,
                                      int16_t* last);
int32_t nmsg_udp_mdw_fill_last_log_buf_msg(uint8_t* buf, int16_t cmd, int32_t val, const char* name,
                                           int32_t a, int16_t b, const char* lname, uint16_t count,
                                           const log_buf_entry* entries);
int32_t nmsg_udp_mdw_get_last_log_buf_msg(const uint8_t* buf, int32_t* a, int16_t* b, char* lname,
                                          uint16_t* count, log_buf_entry* entries);
int32_t nmsg_upd_fill_svr2_bro_msg(uint8_t* buf, int32_t val, int16_t cmd, const char* name, int32_t i64,
                                   uint16_t u68, uint16_t u70, int32_t i72, uint16_t u76, uint16_t u78,
                                   uint16_t u80, int32_t i82, uint16_t u86, uint16_t u88, uint16_t u90,
                                   uint16_t arr_count, const int32_t* arr, uint16_t entry_count,
                                   const bro_entry* entries);
int32_t nmsg_upd_get_svr2_bro_msg(const uint8_t* buf, int32_t* i64, uint16_t* u68, uint16_t* u70,
                                  int32_t* i72, uint16_t* u76, uint16_t* u78, uint16_t* u80, int32_t* i82,
                                  uint16_t* u86, uint16_t* u88, uint16_t* u90, uint16_t* arr_count,
                                  int32_t* arr, uint16_t* entry_count, bro_entry* entries);
int32_t nmsg_udp_arch_send_info_fill(uint8_t* buf, const arch_send_stat* s);
int32_t nmsg_udp_arch_send_info_get(const uint8_t* buf, arch_send_stat* s);
/* With mode 0 the entries of both lists are left out and only the value and the two counts are
   written. The reader must be given the same mode, as it takes it from its caller as an argument. */
int32_t nmsg_udp_fill_arch_info_ex(uint8_t* buf, int16_t v, uint16_t a, uint16_t b, int32_t mode,
                                   const uint8_t* types, const arch_stat* recs);
int32_t nmsg_udp_get_arch_info_ex(const uint8_t* buf, int32_t mode, int16_t* v, uint16_t* a, uint16_t* b,
                                  uint8_t* types, arch_stat* recs);
/* Only the first list has type bytes, so types belongs to recs_a. Its counterpart for the second
   list does not exist in either the arguments or the block. */
int32_t nmsg_udp_fill_arch_info(uint8_t* buf, int16_t v, uint16_t a, const uint8_t* types,
                                const arch_stat* recs_a, const arch_send_stat* sends_a, uint16_t b,
                                const arch_stat* recs_b, const arch_send_stat* sends_b);
int32_t nmsg_udp_get_arch_info(const uint8_t* buf, int16_t* v, uint16_t* a, uint8_t* types, arch_stat* recs_a,
                               arch_send_stat* sends_a, uint16_t* b, arch_stat* recs_b,
                               arch_send_stat* sends_b);
int32_t nmsg_udp_fill_sync_arch_info(uint8_t* buf, uint16_t n, const uint8_t* types, const arch_stat* recs,
                                     const arch_send_stat* sends);
int32_t nmsg_udp_get_sync_arch_info(const uint8_t* buf, uint16_t* n, uint8_t* types, arch_stat* recs,
                                    arch_send_stat* sends);
int32_t nmsg_udp_fill_subscb_arch_info(uint8_t* buf, uint16_t n, const arch_stat* recs,
                                       const arch_send_stat* sends, int16_t v, uint16_t k,
                                       const uint64_t* arr1, const uint64_t* arr2);
int32_t nmsg_udp_get_subscb_arch_info(const uint8_t* buf, uint16_t* n, arch_stat* recs, arch_send_stat* sends,
                                      int16_t* v, uint16_t* k, uint64_t* arr1, uint64_t* arr2);
int32_t nmsg_udp_get_arch_arr_info(const uint8_t* buf, int16_t* cmd, uint8_t* count, char (*names)[17],
                                   uint8_t* flag1, uint8_t* flag2);
int32_t nmsg_udp_fill_arch_send_pll_msg(uint8_t* buf, int16_t cmd, int32_t val, const char* name, int32_t v,
                                        const char* dest);
int32_t nmsg_udp_get_arch_send_pll_msg(const uint8_t* buf, int32_t* v, char* dest);
int32_t nmsg_rlog_apply_info_fill(uint8_t* buf, uint32_t v0, int32_t v1, uint16_t n, int32_t v2, uint16_t v3,
                                  const uint64_t* arr1, const uint64_t* arr2);
/* The writer takes the node count and v3 as 16-bit values, while this reader delivers both into
   single bytes. The variables passed have to be uint8_t; the arrays need one element for each node
   announced. */
int32_t nmsg_rlog_apply_info_parse(const uint8_t* buf, uint32_t* v0, int32_t* v1, uint8_t* n, int32_t* v2,
                                   uint8_t* v3, uint64_t* arr1, uint64_t* arr2);
int32_t nmsg_primary_rlog_apply_info_fill(uint8_t* buf, uint16_t n, int32_t v2, uint16_t v3,
                                          const uint64_t* arr1, const uint64_t* arr2);
int32_t nmsg_primary_rlog_apply_info_parse(const uint8_t* buf, uint8_t* n, int32_t* v2, uint8_t* v3,
                                           uint64_t* arr1, uint64_t* arr2);
int32_t nmsg_apply_stat_fill(uint8_t* buf, const rapply_stat* r);
int32_t nmsg_rapply_stat_parse(const uint8_t* buf, uint16_t* count, apply_stat_blk* out);
int32_t nmsg_udp_fill_last_recov_info(uint8_t* buf, uint16_t n, const uint64_t* v, const int32_t* a,
                                      const int32_t* b, const int32_t* c, const char (*texts)[513]);
int32_t nmsg_udp_get_last_recov_info(const uint8_t* buf, uint16_t* n, uint64_t* v, int32_t* a, int32_t* b,
                                     int32_t* c, char (*texts)[513]);
int32_t nmsg_udp_apply_stat_fill(uint8_t* buf, int32_t n_samples, uint64_t res1, uint64_t res2, uint64_t app1,
                                 uint64_t app2, uint64_t res3, uint64_t wait1, uint64_t app3, uint64_t res4,
                                 uint64_t wait2, uint64_t app4, int32_t app_i32, int32_t cur_res_i32,
                                 uint64_t cur_res_u64, uint64_t cur_wait, uint64_t cur_app_u64,
                                 int32_t cur_app_i32, int32_t app_close_i32, uint64_t res_close,
                                 uint64_t next_res, uint64_t next_wait, uint64_t next_app, uint64_t app_close,
                                 const char* name, uint8_t state, uint64_t gen1, uint64_t gen2, uint64_t gen3,
                                 uint64_t gen4, int32_t gen_i32, uint64_t gen5, uint32_t pos_count,
                                 const uint64_t* pos, uint64_t close1, uint64_t close2);
int32_t nmsg_udp_apply_stat_get(const uint8_t* buf, int32_t* n_samples, uint64_t* res1, uint64_t* res2,
                                uint64_t* app1, uint64_t* app2, uint64_t* res3, uint64_t* wait1,
                                uint64_t* app3, uint64_t* res4, uint64_t* wait2, uint64_t* app4,
                                int32_t* app_i32, int32_t* cur_res_i32, uint64_t* cur_res_u64,
                                uint64_t* cur_wait, uint64_t* cur_app_u64, int32_t* cur_app_i32,
                                int32_t* app_close_i32, uint64_t* res_close, uint64_t* next_res,
                                uint64_t* next_wait, uint64_t* next_app, uint64_t* app_close, char* name,
                                uint8_t* state, uint64_t* gen1, uint64_t* gen2, uint64_t* gen3,
                                uint64_t* gen4, int32_t* gen_i32, uint64_t* gen5, uint32_t* pos_count,
                                uint64_t* pos, uint64_t* close1, uint64_t* close2);

/* ---- the other configuration operations ---- */
typedef struct exec_env exec_env;
/* Unpacks into a record owned by the library for the whole process. dfs_cfg_sys_get gives access
   to it and dfs_cfg_sys_deinit clears it, so a result that is needed later must be copied before
   the clearing call. */
int32_t dfs_cfg_sys_unpack(const uint8_t* buf);
dfs_rec* dfs_cfg_sys_get(void);
void dfs_cfg_sys_deinit(void);
int32_t dfs_node_create(dfs_rec* rec, const char* name);
int32_t dfs_cfg_add_value(dfs_rec* rec, const char* key, const char* value);
int32_t mp_cfg_sys_decode(mp_rec* rec, const uint8_t* buf);
int32_t mpp_cfg_ep_info_decode(const uint8_t* buf);
/* Decodes into a record the caller supplies, in contrast to mpp_cfg_ep_info_decode, which uses the
   process record. The record is opaque here, so the caller has to provide a zeroed block large
   enough for the library's layout. */
int32_t mpp_cfg_ep_info_decode_ex(const uint8_t* buf, void* rec, int32_t with_mail);
int32_t mpp_cfg_sys_decode_simple(const uint8_t* buf, void* unused, void* rec);
/* The monitor groups live in a record the caller passes, while the dw2 functions below take no
   record and work on configuration held by the library. That is why the dwmon destroy call needs
   an argument and the dw2 one does not. */
int32_t dwmon_cfg_grp_create(void* rec, const char* name, void** out, const char* path);
void dwmon_cfg_sys_destroy(void* rec);
void* dwmon_cfg_find_by_name(void* rec, const char* name);
int32_t dw2_group_cfg_create(const char* name, void** out, const char* path);
void dw2_cfg_sys_destroy(void);
int32_t dw2_cfg_alter(const char* path, const char* grp_name, const char* key, int32_t value, char* msg);
int32_t dw2_cfg_to_buf(char* text, const void* grp);
int32_t arch_cfg_get_arch_arr_by_type(uint16_t type, uint32_t* count, char* arr);

/* ---- little-endian helpers ---- */
static uint16_t ld16(const uint8_t* p)
{
    /* Both bytes are promoted to int before the shift, so the largest result, 0xFF | 0xFF00 =
       65535, fits and the cast loses nothing. Reading byte by byte also works at odd offsets and
       on a host of either byte order. */
    return (uint16_t)(p[0] | (p[1] << 8));
}
static uint32_t ld32(const uint8_t* p)
{
    /* The casts come before the shifts on purpose: a byte of 0x80 or more shifted left by 24 as a
       plain int would overflow the sign bit. Negative fields are therefore compared with a cast,
       as in (uint32_t)-5. */
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
static uint64_t ld64(const uint8_t* p)
{
    /* The low word is stored first. The upper half is widened before the shift, since shifting a
       32-bit value by 32 is undefined. */
    return (uint64_t)ld32(p) | ((uint64_t)ld32(p + 4) << 32);
}
static void st16(uint8_t* p, uint16_t v)
{
    /* Low byte first, the counterpart of ld16: 513 is 0x0201 and is stored as 01 02. */
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
static void st32(uint8_t* p, uint32_t v)
{
    /* Built from two 16-bit stores, low half first. For example 583 is 0x247 and becomes 47 02 00
       00. */
    st16(p, (uint16_t)v);
    st16(p + 2, (uint16_t)(v >> 16));
}

/* ===== server error and description bodies ===== */

/* Four empty texts: a 16-byte body, 80 returned. */
static const char* r_set_errmsg(void)
{
    /* The result counts from the start of the message, so it includes the 64-byte header. Each
       text follows its own u32 length: for "a", "bc", "" and "oops" the lengths stand at 64, 69,
       75 and 79, and the last text starts at 83 and ends at 87. The 0xEE fill lets the check at
       byte 80 show that nothing was written past four empty texts. */
    uint8_t msg[96];
    memset(msg, 0xEE, sizeof msg);
    NAMES_EXPECT(msg_set_errmsg(msg, 0, "", "", "", "") == 80, "not 80");
    NAMES_EXPECT(ld32(msg + 64) == 0 && ld32(msg + 76) == 0 && msg[80] == 0xEE, "body not four zero lengths");
    NAMES_EXPECT(msg_set_errmsg(msg, 7, "a", "bc", "", "oops") == 64 + 16 + 1 + 2 + 4, "not 64 + 16 + L");
    NAMES_EXPECT(ld32(msg + 79) == 4 && memcmp(msg + 83, "oops", 4) == 0, "message text misplaced");
    return NULL;
}

/* A message text of 3,000 bytes yields its first 2,048. */
static const char* r_get_err_msg(void)
{
    /* The message is built by hand. Zeros at 64, 68 and 72 are the lengths of three empty texts,
       which puts the fourth length at 76 and its text at 80. The body length at offset 6 covers
       the four length words as well, 16 + 3000 = 3016. dst has exactly 2,048 bytes and one for the
       terminator. */
    static uint8_t msg[80 + 3000];
    static char dst[2049];
    memset(msg, 0, 80);
    st32(msg + 6, 16 + 3000); /* body length of the header */
    st32(msg + 76, 3000);
    memset(msg + 80, 'm', 3000);
    NAMES_EXPECT(nmsg_resp_get_err_msg(msg, dst) == dst, "not the destination");
    NAMES_EXPECT(strlen(dst) == 2048 && dst[2047] == 'm', "not cut to 2,048 bytes");
    return NULL;
}

/* A VARCHAR of 10 characters whose scale word is 8 carries 655368 at offset 8. */
static const char* r_set_desinfo(void)
{
    /* The fixed part is 32 bytes, followed by the column name "C" and then the type name
       "VARCHAR": 32 + 1 + 7 = 40. NULL for label, table and schema adds no bytes; the u16 words at
       28 and 30 are the table and schema lengths, and a missing text must leave 0 there and not
       whatever was in the buffer. */
    msg_type_desc t = {2, 40, 8, 10, NULL};
    uint8_t rec[64];
    uint16_t len = 0;
    NAMES_EXPECT(msg_set_desinfo(rec, &t, "VARCHAR", 5, 0, "C", NULL, NULL, NULL, 0, 1, &len, 0, NULL) == 0,
                 "not 0");
    NAMES_EXPECT(len == 32 + 1 + 7, "record length not 40");
    NAMES_EXPECT(ld32(rec + 8) == 655368, "scale word not 655368");
    NAMES_EXPECT(ld16(rec + 28) == 0 && ld16(rec + 30) == 0, "missing table or schema not empty");
    return NULL;
}

/* The 6-byte trailer; 6 both as result and out value. */
static const char* r_set_db_tab_col_id(void)
{
    /* The buffer has exactly the six bytes of the trailer: a u32 table id and a u16 column id.
       out_len starts at 0 so that a call which sets only the result would be noticed. */
    uint8_t dst[6];
    uint16_t len = 0;
    NAMES_EXPECT(msg_set_db_tab_col_id(dst, 5, 7, &len) == 6, "result not 6");
    NAMES_EXPECT(len == 6, "out length not 6");
    NAMES_EXPECT(ld32(dst) == 5 && ld16(dst + 4) == 7, "table and column id misplaced");
    return NULL;
}

/* A ROWID column with the switch set is described as BIGINT, length 8. */
static const char* r_fill_col_desc(void)
{
    /* Clearing the record leaves label, table and schema as NULL and every flag at 0. The type is
       then replaced as a whole: code 28 becomes 8, length 12 becomes 8 and "ROWID" becomes
       "BIGINT", so the record has 32 + 1 + 6 bytes. Starting at offset 4 shows that the record is
       placed relative to off. */
    msg_pln_col c;
    memset(&c, 0, sizeof c);
    c.type.dtype = 28;
    c.type.len = 12;
    c.type_name = "ROWID";
    c.name = "R";
    uint8_t msg[128];
    uint32_t off = 4;
    int32_t rec = msg_fill_col_desc_by_pln(msg, &off, &c, 0, 1, 0, 1, 0);
    NAMES_EXPECT(rec == 32 + 1 + 6, "record length not 39");
    NAMES_EXPECT(off == 4 + 39, "offset not moved past the record");
    NAMES_EXPECT(ld32(msg + 4) == 8 && ld32(msg + 8) == 8, "not BIGINT of length 8");
    NAMES_EXPECT(memcmp(msg + 4 + 33, "BIGINT", 6) == 0, "type name not BIGINT");
    return NULL;
}

/* A float-form DEC parameter described with mode 0: length 0, scale 0, "NUMBER". */
static const char* r_fill_para_desc(void)
{
    /* The parameter has no name, so the type name follows the 32 fixed bytes directly. The record
       starts at 2, which puts its length word at 6 and its scale word at 10. Scale 129 marks the
       float form in this row, and both words come out as 0; the text changes from "DEC" to
       "NUMBER", giving 2 + 32 + 6 = 40. */
    msg_stmt_para p;
    memset(&p, 0, sizeof p);
    p.type.dtype = 9;
    p.type.len = 10;
    p.type.scale = 129;
    p.type_name = "DEC";
    p.mode = 1;
    uint8_t msg[128];
    NAMES_EXPECT(msg_fill_para_desc(msg, 2, &p, 0, 0, 0, 0) == 2 + 32 + 6, "offset after not 40");
    NAMES_EXPECT(ld32(msg + 6) == 0 && ld32(msg + 10) == 0, "length or scale not 0");
    NAMES_EXPECT(memcmp(msg + 2 + 32, "NUMBER", 6) == 0, "type name not NUMBER");
    return NULL;
}

/* Checks two statement types. Their codes differ by 113 and 150 from the types, so no fixed offset
   could produce both and the mapping has to be looked up for each type. */
static const char* r_cmd_from_stmt_type(void)
{
    NAMES_EXPECT(msg_cmd_from_stmt_type(74) == 187 && msg_cmd_from_stmt_type(118) == 268, "codes wrong");
    return NULL;
}

/* ===== standby-watch header and envelope ===== */

/* A full name field reads as a 16-character name with its terminator. */
static const char* r_get_msg_header(void)
{
    /* The 20-character name is cut to the 16 bytes of its field, which lie before the envelope
       value at 27. The envelope variables start at 9, so reading 0 proves that the call wrote them
       and that a freshly filled header carries no envelope. */
    uint8_t buf[64];
    char name[17];
    int16_t cmd = 0;
    int32_t val = 0, env_val = 9;
    uint16_t env_off = 9;
    nmsg_udp_fill_msg_header(buf, 212, -5, "ABCDEFGHIJKLMNOPQRST");
    NAMES_EXPECT(nmsg_udp_get_msg_header(buf, &cmd, &val, name, &env_val, &env_off) == 0, "not 0");
    NAMES_EXPECT(cmd == 212 && val == -5, "command or sender value wrong");
    NAMES_EXPECT(strcmp(name, "ABCDEFGHIJKLMNOP") == 0, "name not its 16 bytes");
    NAMES_EXPECT(env_val == 0 && env_off == 0, "no envelope yet");
    return NULL;
}

/* A message of 100 bytes without key and texts: 106, three u16 zeros at 100. */
static const char* r_envelope(void)
{
    /* The buffer is exactly 100 + 6 bytes. The byte at 70 is a marker in the body: it is compared
       only after nmsg_udp_unenvelope, so the body has to come through both calls unchanged. The
       envelope value and offset go into the header at 27 and 31, where a reader finds the end of
       the body. */
    uint8_t buf[106];
    memset(buf, 0, sizeof buf);
    nmsg_udp_fill_msg_header(buf, 1, 2, "i");
    buf[70] = 0x5A;
    NAMES_EXPECT(nmsg_udp_envelope(buf, 100, 33, NULL, NULL, 0, 0, NULL) == 106, "not 106");
    NAMES_EXPECT(nmsg_udp_get_len(buf) == 106, "length not set");
    NAMES_EXPECT(nmsg_udp_unenvelope(buf, 106) == 0, "checksum does not match");
    NAMES_EXPECT(ld32(buf + 27) == 33 && ld16(buf + 31) == 100, "envelope value or offset wrong");
    NAMES_EXPECT(buf[70] == 0x5A && ld16(buf + 100) == 0 && ld16(buf + 102) == 0 && ld16(buf + 104) == 0,
                 "trailing fields not zero");
    return NULL;
}

/* ===== standby-watch messages (header at 0, body at 64) ===== */

/* Older server information: 161 bytes; the u64 at 117 comes before the one at 96. */
static const char* r_get_svr_info(void)
{
    /* The message is built by hand with a different byte at each u64 offset, so 117 and 96 cannot
       be exchanged unnoticed. The tail is a 16-byte name at 125, an int32 at 141 and a second
       16-byte name at 145, which ends at 161. The NULL arguments show that a caller may skip the
       values it does not want. */
    uint8_t b[161];
    memset(b, 0, sizeof b);
    nmsg_udp_fill_msg_header(b, 48, 3, "s");
    b[64] = 0x11;
    b[117] = 0x75;
    b[96] = 0x60;
    memcpy(b + 125, "n1", 2);
    st32(b + 141, (uint32_t)-2);
    int16_t cmd = 0;
    uint64_t v64 = 0, v117 = 0, v96 = 0;
    int32_t i141 = 0;
    char name1[17], name2[17];
    int32_t rc = nmsg_udp_get_svr_info(b, &cmd, NULL, NULL, &v64, NULL, NULL, NULL, &v117, &v96, NULL, NULL,
                                       NULL, NULL, NULL, NULL, NULL, name1, &i141, name2);
    NAMES_EXPECT(rc == 161, "not 161");
    NAMES_EXPECT(cmd == 48 && v64 == 0x11 && v117 == 0x75 && v96 == 0x60, "values misread");
    NAMES_EXPECT(strcmp(name1, "n1") == 0 && i141 == -2 && name2[0] == 0, "tail misread");
    return NULL;
}

/* Shared by the writer and the reader row so that both use the same values. The five u64 arguments
   are not sent in one run: v2 goes to offset 168 while v3 goes to 72, and the distinct numbers 1
   to 5 make such placements visible. */
static int32_t fill_svr_new(uint8_t* b)
{
    return nmsg_udp_fill_svr_info_new(b, 48, 3, "s", 1, 2, 3, 4, 5, 0x61, 0x62, 0x63, -9, 0x71, 0x72, 0x73,
                                      184, "", 0x99);
}

/* Always 512; an empty 64-byte text is 64 zero bytes at 188. */
static const char* r_fill_svr_info_new(void)
{
    /* The 0xCC fill matters for the last check: the 64 bytes from 188 to 251 can only read as 0 if
       the writer cleared them. The byte at 252 directly after must still hold its own value, so
       the padding has to stop in time. */
    uint8_t b[512];
    memset(b, 0xCC, sizeof b);
    NAMES_EXPECT(fill_svr_new(b) == 512, "not 512");
    NAMES_EXPECT(ld64(b + 168) == 2 && ld64(b + 72) == 3 && b[111] == 0x63 && b[252] == 0x99,
                 "fields misplaced");
    for (int i = 188; i < 252; i++)
        NAMES_EXPECT(b[i] == 0, "the empty text is not zeros");
    return NULL;
}

/* Reads back what fill_svr_new wrote, picking fields from the middle, the text and the last byte.
   The negative i161 shows that the sign is kept, and text has 65 bytes for the 64-byte field and a
   terminator. */
static const char* r_get_svr_info_new(void)
{
    uint8_t b[512];
    fill_svr_new(b);
    uint64_t v2 = 0;
    int32_t i161 = 0;
    uint8_t f252 = 0;
    char text[65];
    NAMES_EXPECT(nmsg_udp_get_svr_info_new(b, NULL, NULL, NULL, NULL, &v2, NULL, NULL, NULL, NULL, NULL, NULL,
                                           &i161, NULL, NULL, NULL, NULL, text, &f252) == 512,
                 "not 512");
    NAMES_EXPECT(v2 == 2 && i161 == -9 && f252 == 0x99 && text[0] == 0, "values misread");
    return NULL;
}

/* Shared-cluster node block: 6 + N1 + N2 bytes. */
static const char* r_fill_qsc_info(void)
{
    /* The two texts have one-byte lengths. Three values at 0 to 2, length 2 at 3, "ab" at 4,
       length 3 at 6, "cde" at 7 and the last value at 10 make 11 bytes. */
    uint8_t b[16];
    NAMES_EXPECT(nmsg_udp_fill_qsc_info(b, 1, 2, 3, "ab", "cde", 9) == 11, "not 11");
    NAMES_EXPECT(b[3] == 2 && memcmp(b + 4, "ab", 2) == 0 && b[6] == 3 && b[10] == 9, "block misplaced");
    return NULL;
}

/* The block is written out as bytes and not produced by the writer, so a shared mistake in writer
   and reader could not cancel out. The text buffers have 256 bytes because a one-byte length can
   announce up to 255 characters. */
static const char* r_get_qsc_info(void)
{
    uint8_t b[11] = {1, 2, 3, 2, 'a', 'b', 3, 'c', 'd', 'e', 9};
    uint8_t c = 0, d = 0;
    char t1[256], t2[256];
    NAMES_EXPECT(nmsg_udp_get_qsc_info(b, NULL, NULL, &c, t1, t2, &d) == 11, "not 11");
    NAMES_EXPECT(c == 3 && d == 9 && strcmp(t1, "ab") == 0 && strcmp(t2, "cde") == 0, "values misread");
    return NULL;
}

/* The size callers reserve for one node block. */
static const char* r_qsc_info_len_calc(void)
{
    /* The block has six bytes besides its texts, so 37 leaves 31 for both texts together. The
       figure is a constant taken without arguments, not the length of a particular block. */
    NAMES_EXPECT(nmsg_udp_qsc_info_len_calc() == 37, "not 37");
    return NULL;
}

/* The primary's block: the first four bytes and the first text, 4 + N1. */
static const char* r_fill_primary_qsc_info(void)
{
    /* Compared with the full node block, the second text, its length byte and the closing value
       are missing. For "ab" that is 4 + 2 = 6 bytes, with the last letter at offset 5. */
    uint8_t b[8];
    NAMES_EXPECT(nmsg_udp_fill_primary_qsc_info(b, 1, 2, 3, "ab") == 6, "not 6");
    NAMES_EXPECT(b[3] == 2 && b[5] == 'b', "block misplaced");
    return NULL;
}

/* Decodes a hand-written block and skips two of the three leading values. The result is the number
   of bytes consumed, so a caller can go on to a following block from there. */
static const char* r_get_primary_qsc_info(void)
{
    uint8_t b[6] = {1, 2, 3, 2, 'x', 'y'};
    uint8_t a = 0;
    char t1[256];
    NAMES_EXPECT(nmsg_udp_get_primary_qsc_info(b, &a, NULL, NULL, t1) == 6, "not 6");
    NAMES_EXPECT(a == 1 && strcmp(t1, "xy") == 0, "values misread");
    return NULL;
}

/* Passes a different number for each field, so an expected value names its source: 11 is u3, 14 is
   i2 and -4 is v. The two texts are left to the caller because they determine the length. */
static int32_t fill_watch_ep(uint8_t* b, const char* inst, const char* text2)
{
    return nmsg_udp_fill_watch_ep_msg(b, inst, 1, 2, 3, -4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, text2);
}

/* With empty texts the block is 58 bytes. */
static const char* r_fill_watch_ep_msg(void)
{
    /* With empty texts the first u16 length is at 0, three bytes at 2, v at 5, three bytes at 9,
       four u64 values from 12 to 43, three int32 values from 44 to 55 and the second length at 56.
       That is where the offsets 5, 36 and 52 and the total of 58 come from. */
    uint8_t b[64];
    NAMES_EXPECT(fill_watch_ep(b, "", "") == 58, "not 58");
    NAMES_EXPECT(ld32(b + 5) == (uint32_t)-4 && ld64(b + 36) == 11 && ld32(b + 52) == 14, "fields misplaced");
    return NULL;
}

/* The texts "i1" and "t" add three bytes to the 58 fixed ones. The first text moves every field
   after it by two, so v and i2 are read correctly only if its length is taken into account. */
static const char* r_get_watch_ep_msg(void)
{
    uint8_t b[64];
    fill_watch_ep(b, "i1", "t");
    char inst[257], text2[257];
    int32_t v = 0, i2 = 0;
    NAMES_EXPECT(nmsg_udp_get_watch_ep_msg(b, inst, NULL, NULL, NULL, &v, NULL, NULL, NULL, NULL, NULL, NULL,
                                           NULL, NULL, NULL, &i2, text2) == 61,
                 "not 58 + L + T");
    NAMES_EXPECT(strcmp(inst, "i1") == 0 && v == -4 && i2 == 14 && strcmp(text2, "t") == 0, "values misread");
    return NULL;
}

/* Primary global block: 13 + L bytes. */
static const char* r_fill_primary_global_msg(void)
{
    /* v takes 0 to 3, the text length 4 and 5, "tx" 6 and 7, the flag 8, and the three 16-bit
       values start at 9, 11 and 13: 15 bytes in all. The value -1 appears as 0xFFFF because ld16
       is unsigned. */
    uint8_t b[16];
    NAMES_EXPECT(nmsg_udp_fill_primary_global_msg(b, 7, "tx", 1, -1, 2, 3) == 15, "not 15");
    NAMES_EXPECT(ld32(b) == 7 && ld16(b + 4) == 2 && b[8] == 1 && ld16(b + 9) == 0xFFFF, "fields misplaced");
    return NULL;
}

/* The same layout as bytes. The pair 0xFF 0xFF has to come back as -1, which checks that the
   reader treats the value as signed. */
static const char* r_get_primary_global_msg(void)
{
    uint8_t b[15] = {7, 0, 0, 0, 2, 0, 't', 'x', 1, 0xFF, 0xFF, 2, 0, 3, 0};
    int16_t s0 = 0, s2 = 0;
    char text[257];
    NAMES_EXPECT(nmsg_udp_get_primary_global_msg(b, NULL, text, NULL, &s0, NULL, &s2) == 15, "not 15");
    NAMES_EXPECT(s0 == -1 && s2 == 3 && strcmp(text, "tx") == 0, "values misread");
    return NULL;
}

/* Primary EP block with an empty text: 38 bytes. */
static const char* r_fill_primary_ep_msg(void)
{
    /* Two bytes of text length, four flags at 2 to 5 and four u64 values at 6, 14, 22 and 30 give
       38 bytes. The numbers 1 to 8 run in argument order, so the first and last of each group show
       whether the order was kept. */
    uint8_t b[40];
    NAMES_EXPECT(nmsg_udp_fill_primary_ep_msg(b, "", 1, 2, 3, 4, 5, 6, 7, 8) == 38, "not 38");
    NAMES_EXPECT(b[2] == 1 && b[5] == 4 && ld64(b + 6) == 5 && ld64(b + 30) == 8, "fields misplaced");
    return NULL;
}

/* A one-letter text moves all later fields by one byte and the total to 39. Only the text and the
   very last value are asked for, which is enough to see that the reader stepped over everything
   between them. */
static const char* r_get_primary_ep_msg(void)
{
    uint8_t b[40];
    nmsg_udp_fill_primary_ep_msg(b, "p", 1, 2, 3, 4, 5, 6, 7, 8);
    uint64_t u3 = 0;
    char text[257];
    NAMES_EXPECT(nmsg_udp_get_primary_ep_msg(b, text, NULL, NULL, NULL, NULL, NULL, NULL, NULL, &u3) == 39,
                 "not 38 + L");
    NAMES_EXPECT(u3 == 8 && strcmp(text, "p") == 0, "values misread");
    return NULL;
}

/* Most arguments carry the number of the offset they are stored at, so a misplaced field shows
   where it came from; v64 and v176 use those digits in hexadecimal. The command is 204 and not
   212, which the version-word check relies on. There is no key, no data and no tail text, so the
   message has its smallest size. */
static int32_t fill_monitor(uint8_t* b)
{
    return nmsg_udp_fill_monitor_msg(b, NULL, NULL, 0, 0, NULL, 0x64, 172, 0x176, 11, 72, 204, "mon", "n90",
                                     76, 80, 82, 106, "t108", "", 0, NULL, -8);
}

/* No text at 188 and no data: the body ends at 192; the envelope adds six bytes. */
static const char* r_fill_monitor_msg(void)
{
    /* The writer adds the envelope itself, unlike the plain messages below, so 192 bytes of body
       become 198. The fields are compared after nmsg_udp_unenvelope, which must first accept the
       checksum. */
    uint8_t b[198];
    NAMES_EXPECT(fill_monitor(b) == 198, "not 198");
    NAMES_EXPECT(nmsg_udp_unenvelope(b, 198) == 0, "checksum does not match");
    NAMES_EXPECT(ld64(b + 64) == 0x64 && ld64(b + 82) == 82 && ld32(b + 172) == 172, "fields misplaced");
    NAMES_EXPECT(ld32(b + 33) == 0, "version word outside command 212");
    return NULL;
}

/* The order is fill, unenvelope, read. The reader returns the end of the envelope, 198, and not
   the end of the body, 192. doff is set to the place where data would start even though dlen is 0,
   so a caller must look at the length before using the offset. */
static const char* r_get_monitor_msg(void)
{
    uint8_t b[198];
    fill_monitor(b);
    nmsg_udp_unenvelope(b, 198);
    int32_t env_val = 0, i76 = 0;
    uint64_t v176 = 0;
    uint32_t dlen = 9, doff = 0;
    char n90[17];
    NAMES_EXPECT(nmsg_udp_get_monitor_msg(b, NULL, NULL, NULL, &env_val, NULL, NULL, &i76, NULL, NULL, n90,
                                          NULL, NULL, NULL, &v176, NULL, &dlen, &doff, NULL, NULL, NULL, NULL,
                                          NULL, NULL) == 198,
                 "not the end of the envelope");
    NAMES_EXPECT(env_val == -8 && i76 == 76 && v176 == 0x176 && strcmp(n90, "n90") == 0, "values misread");
    NAMES_EXPECT(dlen == 0 && doff == 192, "data block misread");
    return NULL;
}

/* 128 bytes; the header's length word stays 0. */
static const char* r_fill_monitor_confirm_msg(void)
{
    /* The buffer is not cleared beforehand, so a length word of 0 means the writer put it there.
       The 16-byte name at 64 ends where the value at 80 begins, and comparing four bytes of "n64"
       includes the terminator. */
    uint8_t b[128];
    NAMES_EXPECT(nmsg_udp_fill_monitor_confirm_msg(b, 6, 46, "m", "n64", 80) == 128, "not 128");
    NAMES_EXPECT(ld32(b) == 0 && memcmp(b + 64, "n64", 4) == 0 && ld32(b + 80) == 80, "fields misplaced");
    return NULL;
}

/* This reader answers 0 for success and not a length, although the message has a fixed size. Its
   second argument is ignored, and the sender value is delivered before the command, as in the
   matching writer. */
static const char* r_get_monitor_confirm_msg(void)
{
    uint8_t b[128];
    nmsg_udp_fill_monitor_confirm_msg(b, 6, 46, "m", "n64", 80);
    int32_t val = 0, v80 = 0;
    int16_t cmd = 0;
    char name[17], n64[17];
    NAMES_EXPECT(nmsg_udp_get_monitor_confirm_msg(b, 0, &val, &cmd, name, NULL, n64, &v80) == 0, "not 0");
    NAMES_EXPECT(val == 6 && cmd == 46 && v80 == 80 && strcmp(n64, "n64") == 0, "values misread");
    return NULL;
}

/* Server broadcast: 70 bytes, the sender value before the command code. */
static const char* r_fill_svr_bro_msg(void)
{
    /* Although val is passed before cmd, the header keeps its usual places: the command at 5 and
       the sender value at 7. The body is only an int32 at 64 and a u16 at 68, so the message ends
       at 70. */
    uint8_t b[70];
    NAMES_EXPECT(nmsg_upd_fill_svr_bro_msg(b, 5, 47, "s", -64, 68) == 70, "not 70");
    NAMES_EXPECT(ld32(b) == 70 && ld16(b + 5) == 47 && ld32(b + 7) == 5, "header wrong");
    NAMES_EXPECT(ld32(b + 64) == (uint32_t)-64 && ld16(b + 68) == 68, "body wrong");
    return NULL;
}

/* Public-key information: 130 + N bytes; the reader returns 66 + N. */
static const char* r_fill_pub_key_info(void)
{
    /* The name's u16 length is at 64, the name at 66 and the 64-byte key directly after it, here
       from 68 to 131. Checking the first and last key byte shows that the whole key fits into the
       132-byte buffer. */
    uint8_t key[64], b[132];
    memset(key, 0x4B, sizeof key);
    NAMES_EXPECT(nmsg_udp_fill_pub_key_info(b, 9, 1, "s", "kn", key) == 132, "not 132");
    NAMES_EXPECT(ld16(b + 64) == 2 && memcmp(b + 66, "kn", 2) == 0 && b[68] == 0x4B && b[131] == 0x4B,
                 "fields misplaced");
    return NULL;
}

/* The result, 68, is the offset at which the key begins and not the end of the message, which is
   132. The key is nevertheless copied out in full, as the comparison of all 64 bytes shows. */
static const char* r_get_pub_key_info(void)
{
    uint8_t key[64], b[132], got[64];
    memset(key, 0x4B, sizeof key);
    nmsg_udp_fill_pub_key_info(b, 9, 1, "s", "kn", key);
    char kn[17];
    NAMES_EXPECT(nmsg_udp_get_pub_key_info(b, kn, got) == 68, "not 66 + N");
    NAMES_EXPECT(strcmp(kn, "kn") == 0 && memcmp(got, key, 64) == 0, "values misread");
    return NULL;
}

/* MPP control information: the length written is 70 + D. */
static const char* r_fill_mpp_ctl_info(void)
{
    /* The writer has no argument for the data: it writes the header, the data length and the u16
       at 68, and counts the data in the result and in the length word. The remaining D bytes from
       70 on are for the caller to fill. */
    uint8_t b[75];
    NAMES_EXPECT(nmsg_udp_fill_mpp_ctl_info(b, 73, 1, "s", 5, 9) == 75, "not 70 + D");
    NAMES_EXPECT(ld32(b) == 75 && ld32(b + 64) == 5 && ld16(b + 68) == 9, "fields misplaced");
    return NULL;
}

static const char* r_get_mpp_ctl_info_len(void)
{
    uint8_t b[75];
    nmsg_udp_fill_mpp_ctl_info(b, 73, 1, "s", 5, 9);
    /* Supplies the five data bytes the writer leaves open, so that the message is complete over
       its announced length before it is read. */
    memset(b + 70, 'd', 5);
    int32_t d = 0;
    uint16_t u68 = 0;
    NAMES_EXPECT(nmsg_udp_get_mpp_ctl_info_len(b, &d, &u68) == 0, "not 0");
    NAMES_EXPECT(d == 5 && u68 == 9, "values misread");
    return NULL;
}

/* In contrast to the control information above, the data is passed in and copied by the writer. A
   value at 64 and a u32 length at 68 put it at 72, so two bytes of data make 74. */
static const char* r_fill_mppctl_update_msg(void)
{
    uint8_t b[74];
    const uint8_t data[2] = {0xD1, 0xD2};
    NAMES_EXPECT(nmsg_udp_fill_mppctl_update_msg(b, 102, 1, "s", 3, 2, data) == 74, "not 72 + D");
    NAMES_EXPECT(ld32(b + 64) == 3 && ld32(b + 68) == 2 && b[72] == 0xD1, "fields misplaced");
    return NULL;
}

/* The data is not copied out: the reader gives its length and its offset in the message. The
   caller reads it from the message buffer, which therefore has to stay alive that long. */
static const char* r_get_mppctl_update_msg(void)
{
    uint8_t b[74];
    const uint8_t data[2] = {0xD1, 0xD2};
    nmsg_udp_fill_mppctl_update_msg(b, 102, 1, "s", 3, 2, data);
    int32_t v = 0;
    uint32_t d = 0, off = 0;
    NAMES_EXPECT(nmsg_udp_get_mppctl_update_msg(b, &v, &d, &off) == 0, "not 0");
    NAMES_EXPECT(v == 3 && d == 2 && off == 72, "value, length or data offset wrong");
    return NULL;
}

/* The SQL text is sent without its terminator. The u16 at 68 gives its length, 5, and the text
   occupies 70 to 74, the last bytes of the message. */
static const char* r_fill_sql_msg(void)
{
    uint8_t b[75];
    NAMES_EXPECT(nmsg_udp_fill_sql_msg(b, 1, 2, "s", -3, "sel 1") == 75, "not 70 + N");
    NAMES_EXPECT(ld32(b) == 75 && ld16(b + 68) == 5 && memcmp(b + 70, "sel 1", 5) == 0, "fields misplaced");
    return NULL;
}

/* A SQL text above 512 bytes is refused. */
static const char* r_get_dw_sql_msg(void)
{
    /* One buffer serves both cases. The short text is read first to show that the message is
       otherwise accepted; afterwards only the length fields are changed. It has room for 70 + 513
       bytes, so the larger text really lies inside it. */
    static uint8_t b[70 + 513];
    static char sql[1024];
    int32_t v = 0;
    nmsg_udp_fill_sql_msg(b, 1, 2, "s", -3, "sel 1");
    NAMES_EXPECT(nmsg_udp_get_dw_sql_msg(b, &v, sql) == 0 && v == -3 && strcmp(sql, "sel 1") == 0, "misread");
    st16(b + 68, 513);
    /* The message length is raised together with the text length. Otherwise the text would run
       past the announced end, and a refusal would not show that the limit of 512 was the reason. */
    st32(b, 70 + 513);
    NAMES_EXPECT(nmsg_udp_get_dw_sql_msg(b, &v, sql) == -6006, "513 bytes not refused");
    return NULL;
}

/* Three int32 values follow the header at 64, 68 and 72. The negative one in the middle must fill
   exactly its four bytes, or the 6 after it would be disturbed. */
static const char* r_fill_set_dw_stat_msg(void)
{
    uint8_t b[76];
    NAMES_EXPECT(nmsg_udp_fill_set_dw_stat_msg(b, 217, 1, "s", 4, -5, 6) == 76, "not 76");
    NAMES_EXPECT(ld32(b + 68) == (uint32_t)-5 && ld32(b + 72) == 6, "fields misplaced");
    return NULL;
}

static const char* r_get_dw_stat_msg(void)
{
    uint8_t b[76];
    nmsg_udp_fill_set_dw_stat_msg(b, 217, 1, "s", 4, -5, 6);
    int32_t a = 0, bb = 0, c = 0;
    NAMES_EXPECT(nmsg_udp_get_dw_stat_msg(b, &a, &bb, &c) == 0 && a == 4 && bb == -5 && c == 6, "misread");
    return NULL;
}

/* The u64 starts at 68, which is not a multiple of 8, so it has to be read byte by byte as ld64
   does. The value has eight different bytes, so any change in their order would be seen. */
static const char* r_fill_rarch_send_msg(void)
{
    uint8_t b[76];
    NAMES_EXPECT(nmsg_udp_fill_rarch_send_msg(b, 210, 1, "s", 7, 0x0102030405060708ull) == 76, "not 76");
    NAMES_EXPECT(ld32(b + 64) == 7 && ld64(b + 68) == 0x0102030405060708ull, "fields misplaced");
    return NULL;
}

/* A single int32 after the header. Here the length word is set by the writer, so the message could
   be sent without a further call to nmsg_udp_set_len. */
static const char* r_fill_hfs_data_send_msg(void)
{
    uint8_t b[68];
    NAMES_EXPECT(nmsg_udp_fill_hfs_data_send_msg(b, 1, 1, "s", 9) == 68, "not 68");
    NAMES_EXPECT(ld32(b) == 68 && ld32(b + 64) == 9, "fields misplaced");
    return NULL;
}

static const char* r_fill_clear_msg(void)
{
    uint8_t b[72];
    NAMES_EXPECT(nmsg_udp_fill_clear_msg(b, 14, 1, "s", 1, 2) == 72, "not 72");
    NAMES_EXPECT(ld32(b + 68) == 2, "fields misplaced");
    return NULL;
}

/* Reads both values back and expects 0 as the result. They differ, so an exchange of the two would
   be noticed. */
static const char* r_get_clear_msg(void)
{
    uint8_t b[72];
    nmsg_udp_fill_clear_msg(b, 14, 1, "s", 1, 2);
    int32_t a = 0, c = 0;
    NAMES_EXPECT(nmsg_udp_get_clear_msg(b, &a, &c) == 0 && a == 1 && c == 2, "misread");
    return NULL;
}

static const char* r_fill_inst_shutdown_msg(void)
{
    uint8_t b[68];
    NAMES_EXPECT(nmsg_udp_fill_inst_shutdown_msg(b, 10, 1, "s", 3) == 68, "not 68");
    return NULL;
}

/* The value starts at 0 and has to become 3, so a reader that returned success without storing
   anything would not pass. */
static const char* r_get_inst_shutdown_msg(void)
{
    uint8_t b[68];
    nmsg_udp_fill_inst_shutdown_msg(b, 10, 1, "s", 3);
    int32_t a = 0;
    NAMES_EXPECT(nmsg_udp_get_inst_shutdown_msg(b, &a) == 0 && a == 3, "misread");
    return NULL;
}

static const char* r_fill_chk_login_msg(void)
{
    uint8_t b[68];
    NAMES_EXPECT(nmsg_udp_fill_chk_login_msg(b, 13, 1, "s", 4) == 68 && ld32(b + 64) == 4,
                 "not 68 with the value");
    return NULL;
}

static const char* r_get_chk_login_msg(void)
{
    uint8_t b[68];
    nmsg_udp_fill_chk_login_msg(b, 13, 1, "s", 4);
    int32_t a = 0;
    NAMES_EXPECT(nmsg_udp_get_chk_login_msg(b, &a) == 0 && a == 4, "misread");
    return NULL;
}

/* Log information: 68 + N + T bytes. */
static const char* r_fill_log_info(void)
{
    /* Name length at 64, "ln" at 66, text length at 68 and "text" at 70. The second length has no
       fixed place: with a name of N bytes it stands at 66 + N. */
    uint8_t b[74];
    NAMES_EXPECT(nmsg_udp_fill_log_info(b, 1, 1, "s", "ln", "text") == 74, "not 68 + N + T");
    NAMES_EXPECT(ld16(b + 64) == 2 && ld16(b + 68) == 4 && memcmp(b + 70, "text", 4) == 0,
                 "fields misplaced");
    return NULL;
}

/* The text length is delivered as well as the terminated text. Buffers of 17 and 257 bytes leave
   room for the terminator the reader adds. */
static const char* r_get_log_info(void)
{
    uint8_t b[74];
    nmsg_udp_fill_log_info(b, 1, 1, "s", "ln", "text");
    char ln[17], text[257];
    uint16_t t = 0;
    NAMES_EXPECT(nmsg_udp_get_log_info(b, ln, text, &t) == 0, "not 0");
    NAMES_EXPECT(strcmp(ln, "ln") == 0 && strcmp(text, "text") == 0 && t == 4, "misread");
    return NULL;
}

/* Names from 17-byte slots, each sent with its u16 length: 75 + sum of (2 + length). */
static const char* r_fill_chg_march_msg(void)
{
    /* The slots are 17 bytes wide, but only the used part is sent. Names begin at 75: length 1 and
       "A" take three bytes, length 2 and "BC" take four, so the message ends at 75 + 3 + 4 = 82. */
    const char names[2][17] = {"A", "BC"};
    uint8_t b[82];
    NAMES_EXPECT(nmsg_udp_fill_chg_march_msg(b, 100, 1, "s", 7, 8, 9, 2, names) == 82, "not 82");
    NAMES_EXPECT(b[68] == 8 && ld32(b + 69) == 9 && ld16(b + 73) == 2 && ld16(b + 75) == 1 && b[77] == 'A',
                 "fields misplaced");
    return NULL;
}

/* Checks the second name, because it can only be found by stepping over the first with its length.
   The reader turns the packed names back into terminated strings in 17-byte slots. */
static const char* r_get_chg_march_msg(void)
{
    const char names[2][17] = {"A", "BC"};
    uint8_t b[82];
    nmsg_udp_fill_chg_march_msg(b, 100, 1, "s", 7, 8, 9, 2, names);
    char got[2][17];
    uint16_t k = 0;
    int32_t a = 0;
    NAMES_EXPECT(nmsg_udp_get_chg_march_msg(b, &a, NULL, NULL, &k, got) == 0, "not 0");
    NAMES_EXPECT(a == 7 && k == 2 && strcmp(got[1], "BC") == 0, "misread");
    return NULL;
}

/* Check-suspend: 76 + N + 16K bytes. */
static const char* r_fill_check_suspend_msg(void)
{
    /* With a two-letter name, b follows at 72, the count at 76, and the two u64 values at 78 and
       86. The total is 76 + 2 + 16 = 94 for one pair. */
    const uint64_t a1[1] = {0x11}, a2[1] = {0x22};
    uint8_t b[94];
    NAMES_EXPECT(nmsg_udp_fill_check_suspend_msg(b, 225, 1, "s", 5, "sn", 6, 1, a1, a2) == 94, "not 94");
    NAMES_EXPECT(ld32(b + 72) == 6 && ld16(b + 76) == 1 && ld64(b + 78) == 0x11 && ld64(b + 86) == 0x22,
                 "fields misplaced");
    return NULL;
}

/* A 17-character name: status -6006 and 70. */
static const char* r_parse_check_suspend_msg(void)
{
    /* The name is one character over the 16 that are accepted, and the message is long enough to
       hold it, so only the limit can be the reason for the refusal. The result 70 is the offset
       where the name's characters start, which means parsing stopped before them. sname has room
       to spare and is not examined. */
    uint8_t b[112];
    memset(b, 0, sizeof b);
    nmsg_udp_fill_msg_header(b, 225, 1, "s");
    st16(b + 68, 17);
    memset(b + 70, 'n', 17);
    st32(b, sizeof b);
    int32_t status = 0;
    char sname[64];
    NAMES_EXPECT(nmsg_udp_parse_check_suspend_msg(b, &status, NULL, sname, NULL, NULL, NULL, NULL) == 70,
                 "not 70");
    NAMES_EXPECT(status == -6006, "status not -6006");
    return NULL;
}

/* Used by both rows below with a one-letter group and the other five texts empty, the smallest
   message that still has a group. The numbers run upwards from 4 in argument order and some are
   negative, so that the signed fields are covered as well. */
static int32_t fill_watch_global(uint8_t* b)
{
    const uint64_t id[3] = {1, 2, 3};
    return nmsg_udp_fill_watch_global_msg(b, 47, 1, "s", "g", id, 4, 5, 6, 7, 8, 9, -10, -11, 12, -13, 14, 15,
                                          "", "", "", 16, 17, 18, "", "", -19);
}

/* The length up to the last value, the header's length word left to the sender. */
static const char* r_fill_watch_global_msg(void)
{
    /* The group occupies 66, which puts the three id values at 67, the first flag at 91 and u at
       93. The three empty texts after f3 take only their u16 lengths, 123 to 128, and the last two
       take 141 to 144, so the closing value is at 145 and the end at 147. */
    uint8_t b[147];
    NAMES_EXPECT(fill_watch_global(b) == 147, "not 147 with a one-byte group");
    NAMES_EXPECT(ld64(b + 67) == 1 && b[91] == 4 && ld64(b + 93) == 6 && b[122] == 15, "fields misplaced");
    NAMES_EXPECT(ld16(b + 145) == (uint16_t)-19, "last value misplaced");
    return NULL;
}

static const char* r_get_watch_global_msg(void)
{
    uint8_t b[147];
    /* The writer returns the length without storing it, so it is stored here before reading. In
       normal use the sender does this step. */
    nmsg_udp_set_len(b, (uint32_t)fill_watch_global(b));
    /* Filled with 9 to show that the reader sets the fourth element to 0 itself. Only three values
       are in the message, so id[3] could not come from there. */
    uint64_t id[4] = {9, 9, 9, 9};
    char group[257];
    int16_t last = 0;
    int32_t j2 = 0;
    NAMES_EXPECT(nmsg_udp_get_watch_global_msg(b, NULL, NULL, NULL, group, id, NULL, NULL, NULL, NULL, NULL,
                                               NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
                                               NULL, NULL, &j2, NULL, NULL, &last) == 147,
                 "not the offset after the last value");
    NAMES_EXPECT(strcmp(group, "g") == 0 && id[2] == 3 && id[3] == 0 && j2 == 18 && last == -19, "misread");
    return NULL;
}

/* Second form: K and E of 0 end the body at 96. */
static const char* r_fill_svr2_bro_msg(void)
{
    /* The numbers passed are the offsets of the fields. The fixed part ends at 92; K and E are two
       u16 counts at 92 and 94 when no array values stand between them. Both arrays may be NULL
       because their counts are 0. */
    uint8_t b[96];
    NAMES_EXPECT(nmsg_upd_fill_svr2_bro_msg(b, 5, 47, "s", 64, 68, 70, 72, 76, 78, 80, 82, 86, 88, 90, 0,
                                            NULL, 0, NULL) == 96,
                 "not 96");
    NAMES_EXPECT(ld32(b + 64) == 64 && ld16(b + 70) == 70 && ld32(b + 82) == 82 && ld16(b + 90) == 90,
                 "fields misplaced");
    return NULL;
}

/* The reader takes the end of the body from the envelope offset. */
static const char* r_get_svr2_bro_msg(void)
{
    /* One array value moves E from 94 to 98 and the end of the body to 100. The envelope must be
       added before reading, since this records 100 in the header. E is preset to 9, so reading 0
       shows that the count was found after the array. */
    uint8_t b[106];
    const int32_t arr[1] = {-7};
    NAMES_EXPECT(nmsg_upd_fill_svr2_bro_msg(b, 5, 47, "s", 64, 68, 70, 72, 76, 78, 80, 82, 86, 88, 90, 1, arr,
                                            0, NULL) == 100,
                 "not 100 with one array value");
    NAMES_EXPECT(nmsg_udp_envelope(b, 100, 0, NULL, NULL, 0, 0, NULL) == 106, "envelope not 106");
    NAMES_EXPECT(nmsg_udp_unenvelope(b, 106) == 0, "checksum does not match");
    int32_t i82 = 0, got[1] = {0};
    uint16_t u90 = 0, k = 0, e = 9;
    NAMES_EXPECT(nmsg_upd_get_svr2_bro_msg(b, NULL, NULL, NULL, NULL, NULL, NULL, NULL, &i82, NULL, NULL,
                                           &u90, &k, got, &e, NULL) == 0,
                 "not 0");
    NAMES_EXPECT(i82 == 82 && u90 == 90 && k == 1 && got[0] == -7 && e == 0, "misread");
    return NULL;
}

/* Last-log buffers: 74 + N + 17K bytes. */
static const char* r_fill_last_log_buf_msg(void)
{
    /* a is at 64, b at 68, the name length at 70, "ln" at 72 and the count at 74. The entry then
       takes 76 for v0, 77 for v1 and 85 for v2, without padding, and ends at 93. */
    log_buf_entry e[1] = {{3, 0x0101, 0x0202}};
    uint8_t b[93];
    NAMES_EXPECT(nmsg_udp_mdw_fill_last_log_buf_msg(b, 103, 1, "s", 5, -6, "ln", 1, e) == 93, "not 93");
    NAMES_EXPECT(ld16(b + 68) == (uint16_t)-6 && ld16(b + 70) == 2 && ld16(b + 74) == 1 && b[76] == 3 &&
                     ld64(b + 77) == 0x0101 && ld64(b + 85) == 0x0202,
                 "fields misplaced");
    return NULL;
}

/* v2 is the last field of the entry, so reading it correctly requires the right name length and
   the packed spacing of v0 and v1. The address, number and name outputs are independent, and two
   of them are skipped here. */
static const char* r_get_last_log_buf_msg(void)
{
    log_buf_entry e[1] = {{3, 0x0101, 0x0202}}, got[1];
    uint8_t b[93];
    nmsg_udp_mdw_fill_last_log_buf_msg(b, 103, 1, "s", 5, -6, "ln", 1, e);
    char ln[17];
    uint16_t k = 0;
    NAMES_EXPECT(nmsg_udp_mdw_get_last_log_buf_msg(b, NULL, NULL, ln, &k, got) == 0, "not 0");
    NAMES_EXPECT(k == 1 && got[0].v2 == 0x0202 && strcmp(ln, "ln") == 0, "misread");
    return NULL;
}

/* ===== archive and redo-apply blocks ===== */

static void fill_send(arch_send_stat* s)
{
    /* Only a few fields are set, among them the last elements of a and e, which move if any
       earlier field has the wrong width. d1 has its top bit set to show that it is carried as an
       unsigned value. Everything else is 0 from the memset. */
    memset(s, 0, sizeof *s);
    s->state = 1;
    s->v1 = -2;
    strcpy(s->text, "dst");
    s->v2 = 3;
    s->a[5] = 0xA5;
    s->d1 = 0xFFFFFFF0u;
    s->e[4] = 0xE4;
}

/* Send-info block: 147 + L bytes. */
static const char* r_arch_send_info_fill(void)
{
    /* With L = 3 the text length is at 5, the text at 7 and v2 at 10. Every later offset is
       written as its position with an empty text plus 3: a[5] at 51 + 3, d1 at 103 + 3 and e[4] at
       139 + 3, which ends at 150. */
    arch_send_stat s;
    uint8_t b[150];
    fill_send(&s);
    NAMES_EXPECT(nmsg_udp_arch_send_info_fill(b, &s) == 150, "not 147 + L");
    NAMES_EXPECT(b[0] == 1 && ld16(b + 5) == 3 && ld32(b + 10) == 3 && ld64(b + 51 + 3) == 0xA5,
                 "fields misplaced");
    NAMES_EXPECT(ld32(b + 103 + 3) == 0xFFFFFFF0u && ld64(b + 139 + 3) == 0xE4, "tail misplaced");
    return NULL;
}

static const char* r_arch_send_info_get(void)
{
    arch_send_stat s, got;
    uint8_t b[150];
    fill_send(&s);
    nmsg_udp_arch_send_info_fill(b, &s);
    NAMES_EXPECT(nmsg_udp_arch_send_info_get(b, &got) == 150, "not 150");
    NAMES_EXPECT(strcmp(got.text, "dst") == 0 && got.v1 == -2 && got.e[4] == 0xE4, "misread");
    return NULL;
}

/* Prepares two destinations that differ only in pos, 0x50 and 0x51, and in type, 2 and 3. Both
   arguments must have room for two elements. The different pos values let a row tell which of the
   two it has read. */
static void two_dests(arch_stat* r, uint8_t* types)
{
    memset(r, 0, 2 * sizeof *r);
    for (int i = 0; i < 2; i++) {
        r[i].n_inst = 1;
        strcpy(r[i].inst_names[0], "I1");
        strcpy(r[i].dest_name, "D");
        r[i].pos = 0x50 + (uint64_t)i;
        r[i].last = -3;
        types[i] = (uint8_t)(2 + i);
    }
}

/* Short form: A = 0 and B = 2 carries two entries with mode 1, none and 6 bytes with 0. */
static const char* r_fill_arch_info_ex(void)
{
    /* The first six bytes are the value and the two counts. An entry has 46 bytes: 35 before pos,
       8 of pos and 3 after it, so two entries end at 98. The count B stays in the block in mode 0,
       although no entry follows. */
    arch_stat r[2];
    uint8_t types[2], b[98];
    two_dests(r, types);
    NAMES_EXPECT(nmsg_udp_fill_arch_info_ex(b, -1, 0, 2, 0, types, r) == 6, "mode 0 not 6 bytes");
    NAMES_EXPECT(nmsg_udp_fill_arch_info_ex(b, -1, 0, 2, 1, types, r) == 6 + 2 * 46,
                 "mode 1 not two entries");
    NAMES_EXPECT(b[6] == 2 && b[7] == 1 && b[8] == 'D' && ld64(b + 6 + 35) == 0x50, "first entry misplaced");
    return NULL;
}

/* Looks at the second entry, which is found only if the first was given its exact 46 bytes. The
   value and the first count are skipped with NULL. */
static const char* r_get_arch_info_ex(void)
{
    arch_stat r[2], got[2];
    uint8_t types[2], gt[2], b[98];
    two_dests(r, types);
    nmsg_udp_fill_arch_info_ex(b, -1, 0, 2, 1, types, r);
    uint16_t bb = 0;
    NAMES_EXPECT(nmsg_udp_get_arch_info_ex(b, 1, NULL, NULL, &bb, gt, got) == 98, "not 98");
    NAMES_EXPECT(bb == 2 && gt[1] == 3 && got[1].pos == 0x51 && got[1].last == -3, "misread");
    NAMES_EXPECT(strcmp(got[0].inst_names[0], "I1") == 0, "instance name misread");
    return NULL;
}

/* Full form with no destinations: value, count A, count B. */
static const char* r_fill_arch_info(void)
{
    /* In this form each count stands directly before its own entries, not both together at the
       front. With both counts 0 no array is needed and the two layouts look alike. */
    uint8_t b[6];
    NAMES_EXPECT(nmsg_udp_fill_arch_info(b, 7, 0, NULL, NULL, NULL, 0, NULL, NULL) == 6, "not 6");
    NAMES_EXPECT(ld16(b) == 7 && ld16(b + 2) == 0 && ld16(b + 4) == 0, "fields misplaced");
    return NULL;
}

static const char* r_get_arch_info(void)
{
    arch_stat r[2];
    arch_send_stat s[2];
    uint8_t types[2];
    static uint8_t b[2048];
    two_dests(r, types);
    fill_send(&s[0]);
    fill_send(&s[1]);
    int32_t l = nmsg_udp_fill_arch_info(b, 7, 1, types, r, s, 1, r + 1, s + 1);
    /* An entry of the first list takes 1 + 1 + 16 + 17 + 8 + 1 = 44 bytes and a 150-byte send-info
       block, 194 together. The second list has no type byte, so its entry is 193. With the value
       and two counts the whole block is 2 + 2 + 194 + 2 + 193 = 393. */
    NAMES_EXPECT(l == 2 + 2 + (1 + 1 + 16 + 17 + 8 + 1 + 150) + 2 + (1 + 16 + 17 + 8 + 1 + 150),
                 "length wrong");
    arch_stat ga[1], gb[1];
    arch_send_stat sa[1], sb[1];
    uint16_t a = 0, bb = 0;
    NAMES_EXPECT(nmsg_udp_get_arch_info(b, NULL, &a, NULL, ga, sa, &bb, gb, sb) == l,
                 "not the block's length");
    NAMES_EXPECT(a == 1 && bb == 1 && gb[0].pos == 0x51 && strcmp(sb[0].text, "dst") == 0, "misread");
    return NULL;
}

/* An empty list consists of its u16 count alone, and the three array arguments may then be NULL. */
static const char* r_fill_sync_arch_info(void)
{
    uint8_t b[2];
    NAMES_EXPECT(nmsg_udp_fill_sync_arch_info(b, 0, NULL, NULL, NULL) == 2 && ld16(b) == 0, "not 2");
    return NULL;
}

/* The expected length is taken from the writer, so the row checks that the reader consumes exactly
   what was written. e[4] is the last field of the send-info block and confirms that the nested
   block was read to its end. */
static const char* r_get_sync_arch_info(void)
{
    arch_stat r[2], got[1];
    arch_send_stat s, gs[1];
    uint8_t types[2], gt[1];
    static uint8_t b[512];
    two_dests(r, types);
    fill_send(&s);
    int32_t l = nmsg_udp_fill_sync_arch_info(b, 1, types, r, &s);
    uint16_t n = 0;
    NAMES_EXPECT(l > 2 && nmsg_udp_get_sync_arch_info(b, &n, gt, got, gs) == l, "not the block's length");
    NAMES_EXPECT(n == 1 && gt[0] == 2 && got[0].pos == 0x50 && gs[0].e[4] == 0xE4, "misread");
    return NULL;
}

/* When there are no destinations, the value and the second count are not written either, although
   they are passed: the block is two bytes long. A reader must not expect them after a count of 0. */
static const char* r_fill_subscb_arch_info(void)
{
    uint8_t b[2];
    NAMES_EXPECT(nmsg_udp_fill_subscb_arch_info(b, 0, NULL, NULL, 1, 0, NULL, NULL) == 2, "not 2");
    return NULL;
}

/* With one destination the value, the second count and the two arrays follow the entry. This form
   has no type argument; types is filled only because two_dests requires it. */
static const char* r_get_subscb_arch_info(void)
{
    arch_stat r[2], got[1];
    arch_send_stat s, gs[1];
    uint8_t types[2];
    static uint8_t b[512];
    const uint64_t a1[1] = {0x61}, a2[1] = {0x62};
    two_dests(r, types);
    fill_send(&s);
    int32_t l = nmsg_udp_fill_subscb_arch_info(b, 1, r, &s, -4, 1, a1, a2);
    uint16_t n = 0, k = 0;
    int16_t v = 0;
    uint64_t g1[1] = {0}, g2[1] = {0};
    NAMES_EXPECT(l > 2 && nmsg_udp_get_subscb_arch_info(b, &n, got, gs, &v, &k, g1, g2) == l,
                 "not the length");
    NAMES_EXPECT(n == 1 && v == -4 && k == 1 && g1[0] == 0x61 && g2[0] == 0x62, "misread");
    return NULL;
}

/* Announcing 9 archive names is refused with -6006. */
static const char* r_get_arch_arr_info(void)
{
    /* names has eight slots, so a count of 9 would write past the caller's array if it were
       accepted. The count is the byte at 64. The same message with 0 there is accepted, which
       shows that the refusal came from the count and not from the header. */
    uint8_t b[66];
    char names[8][17];
    uint8_t count = 0;
    memset(b, 0, sizeof b);
    nmsg_udp_fill_msg_header(b, 9, 1, "s");
    b[64] = 9;
    st32(b, sizeof b);
    NAMES_EXPECT(nmsg_udp_get_arch_arr_info(b, NULL, &count, names, NULL, NULL) == -6006,
                 "9 entries not -6006");
    b[64] = 0;
    NAMES_EXPECT(nmsg_udp_get_arch_arr_info(b, NULL, &count, names, NULL, NULL) == 0 && count == 0,
                 "0 not 0");
    return NULL;
}

/* A value at 64, the length of the destination name at 68 and the name at 70, without a
   terminator. The length word in the header is set to the same 72 that is returned. */
static const char* r_fill_arch_send_pll_msg(void)
{
    uint8_t b[72];
    NAMES_EXPECT(nmsg_udp_fill_arch_send_pll_msg(b, 210, 1, "s", 5, "d1") == 72, "not 70 + N");
    NAMES_EXPECT(ld32(b) == 72 && ld32(b + 64) == 5 && ld16(b + 68) == 2, "fields misplaced");
    return NULL;
}

/* This reader returns the end of the message, 72, where many of the other single-message readers
   return 0. A test for a nonzero result as an error would be wrong here. */
static const char* r_get_arch_send_pll_msg(void)
{
    uint8_t b[72];
    nmsg_udp_fill_arch_send_pll_msg(b, 210, 1, "s", 5, "d1");
    int32_t v = 0;
    char dest[17];
    NAMES_EXPECT(nmsg_udp_get_arch_send_pll_msg(b, &v, dest) == 72, "not 72");
    NAMES_EXPECT(v == 5 && strcmp(dest, "d1") == 0, "misread");
    return NULL;
}

/* A progress block of 3 nodes is 64 bytes. */
static const char* r_rlog_apply_info_fill(void)
{
    /* The fixed part is 16 bytes and each node adds a pair, one value from each array: 16 + 3 * 16
       = 64. The pairs are interleaved, so the third node has 3 at 48 and 6 at 56, and neither
       array can be copied as a whole. */
    const uint64_t a1[3] = {1, 2, 3}, a2[3] = {4, 5, 6};
    uint8_t b[64];
    NAMES_EXPECT(nmsg_rlog_apply_info_fill(b, 9, -1, 3, 7, 8, a1, a2) == 64, "not 64");
    NAMES_EXPECT(ld16(b + 8) == 3 && ld32(b + 10) == 7 && ld64(b + 16 + 32) == 3 && ld64(b + 56) == 6,
                 "fields misplaced");
    return NULL;
}

/* No nodes: 10 bytes, arrays untouched. */
static const char* r_rlog_apply_info_parse(void)
{
    /* The block stops directly after the node count; v2 and v3, which would come next, are absent.
       The reader therefore has to test the count before reading on, as ten bytes are all there is.
       The 77 shows that the array was not cleared. */
    uint8_t b[10] = {9, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0};
    uint64_t a1[1] = {77};
    uint8_t n = 5;
    int32_t v1 = 0;
    NAMES_EXPECT(nmsg_rlog_apply_info_parse(b, NULL, &v1, &n, NULL, NULL, a1, NULL) == 10, "not 10");
    NAMES_EXPECT(n == 0 && v1 == -1 && a1[0] == 77, "misread or arrays touched");
    return NULL;
}

/* The primary's block of 3 nodes is 56 bytes. */
static const char* r_primary_rlog_apply_info_fill(void)
{
    /* Without v0 and v1 the fixed part is only 8 bytes: the count at 0, v2 at 2 and v3 at 6. Three
       nodes add 48 bytes, which gives 56 and places the last value at 48. */
    const uint64_t a1[3] = {1, 2, 3}, a2[3] = {4, 5, 6};
    uint8_t b[56];
    NAMES_EXPECT(nmsg_primary_rlog_apply_info_fill(b, 3, 7, 8, a1, a2) == 56, "not 56");
    NAMES_EXPECT(ld32(b + 2) == 7 && ld16(b + 6) == 8 && ld64(b + 8) == 1 && ld64(b + 48) == 6,
                 "fields misplaced");
    return NULL;
}

/* The writer is given 16-bit values and the reader returns bytes, so n and v3 are declared uint8_t
   here. The last value of the first array and the first of the second are compared, which catches
   a mix-up between them. */
static const char* r_primary_rlog_apply_info_parse(void)
{
    const uint64_t a1[3] = {1, 2, 3}, a2[3] = {4, 5, 6};
    uint8_t b[56], n = 0, v3 = 0;
    uint64_t g1[3], g2[3];
    nmsg_primary_rlog_apply_info_fill(b, 3, 7, 8, a1, a2);
    NAMES_EXPECT(nmsg_primary_rlog_apply_info_parse(b, &n, NULL, &v3, g1, g2) == 56, "not 56");
    NAMES_EXPECT(n == 3 && v3 == 8 && g1[2] == 3 && g2[0] == 4, "misread");
    return NULL;
}

/* Last recovery: each entry 24 + T bytes, its fields from the arrays. */
static const char* r_fill_last_recov_info(void)
{
    /* The block starts with a u16 count. In the entry a u16, here 0, stands at 2, v at 4, the
       three int32 values at 12, 16 and 20, and the text length at 24. The text at 26 makes 2 + 24
       + 3 = 29 bytes. */
    const uint64_t v[1] = {0x0102};
    const int32_t a[1] = {1}, bb[1] = {-2}, c[1] = {3};
    const char texts[1][513] = {"rcv"};
    uint8_t b[29];
    NAMES_EXPECT(nmsg_udp_fill_last_recov_info(b, 1, v, a, bb, c, texts) == 29, "not 2 + 24 + T");
    NAMES_EXPECT(ld16(b) == 1 && ld16(b + 2) == 0 && ld64(b + 4) == 0x0102 && ld32(b + 16) == (uint32_t)-2,
                 "fields misplaced");
    NAMES_EXPECT(ld16(b + 24) == 3 && memcmp(b + 26, "rcv", 3) == 0, "text misplaced");
    return NULL;
}

/* Three outputs are skipped with NULL and the last int32 and the text are still found, so skipped
   fields are stepped over correctly. The text slots have 513 bytes, as in the writer's argument. */
static const char* r_get_last_recov_info(void)
{
    const uint64_t v[1] = {0x0102};
    const int32_t a[1] = {1}, bb[1] = {-2}, c[1] = {3};
    const char texts[1][513] = {"rcv"};
    uint8_t b[29];
    nmsg_udp_fill_last_recov_info(b, 1, v, a, bb, c, texts);
    uint16_t n = 0;
    int32_t gc[1] = {0};
    static char gt[1][513];
    NAMES_EXPECT(nmsg_udp_get_last_recov_info(b, &n, NULL, NULL, NULL, gc, gt) == 29,
                 "not the block's length");
    NAMES_EXPECT(n == 1 && gc[0] == 3 && memcmp(gt[0], "rcv", 3) == 0, "misread");
    return NULL;
}

/* An apply-statistics block with no position values: 245 bytes, closings at 229 and 237. */
static const char* r_udp_apply_stat_fill(void)
{
    /* The arguments are the offsets at which they should appear, which lets a wrong field be
       identified by its value. The name field takes 16 bytes from 164, so the state is at 180. The
       position count at 225 is 0; the closing values follow at once and no position array is
       needed. */
    uint8_t b[245];
    NAMES_EXPECT(nmsg_udp_apply_stat_fill(b, 3, 4, 12, 20, 28, 36, 44, 52, 60, 68, 76, -84, 88, 92, 100, 108,
                                          116, 120, 124, 0, 0, 0, 156, "chan", 5, 181, 189, 197, 205, -213,
                                          217, 0, NULL, 229, 237) == 245,
                 "not 245");
    NAMES_EXPECT(ld32(b) == 3 && ld64(b + 52) == 52 && ld32(b + 84) == (uint32_t)-84 && ld64(b + 156) == 156,
                 "fields misplaced");
    NAMES_EXPECT(memcmp(b + 164, "chan", 4) == 0 && b[180] == 5 && ld64(b + 205) == 205 && ld32(b + 225) == 0,
                 "fields misplaced");
    NAMES_EXPECT(ld64(b + 229) == 229 && ld64(b + 237) == 237, "closing values not at 229 and 237");
    return NULL;
}

static const char* r_udp_apply_stat_get(void)
{
    /* One position value takes 229 to 236 and pushes both closing values back by 8, to 237 and
       245. The end is 245 + 8 = 253. The reader must therefore use the count to find the closing
       values and cannot use fixed offsets. */
    const uint64_t pos[1] = {0x70};
    uint8_t b[253];
    nmsg_udp_apply_stat_fill(b, 3, 4, 12, 20, 28, 36, 44, 52, 60, 68, 76, -84, 88, 92, 100, 108, 116, 120,
                             124, 0, 0, 0, 156, "chan", 5, 181, 189, 197, 205, -213, 217, 1, pos, 237, 245);
    uint64_t res3 = 0, gen5 = 0, got_pos[1] = {0}, close1 = 0;
    int32_t cur_app_i32 = 0;
    uint32_t k = 0;
    char name[17];
    NAMES_EXPECT(nmsg_udp_apply_stat_get(b, NULL, NULL, NULL, NULL, NULL, &res3, NULL, NULL, NULL, NULL, NULL,
                                         NULL, NULL, NULL, NULL, NULL, &cur_app_i32, NULL, NULL, NULL, NULL,
                                         NULL, NULL, name, NULL, NULL, NULL, NULL, NULL, NULL, &gen5, &k,
                                         got_pos, &close1, NULL) == 253,
                 "not 245 + 8K");
    NAMES_EXPECT(res3 == 36 && cur_app_i32 == 116 && gen5 == 217 && k == 1 && got_pos[0] == 0x70 &&
                     close1 == 237,
                 "misread");
    NAMES_EXPECT(strcmp(name, "chan") == 0, "name misread");
    return NULL;
}

/* Gives a record without samples: n_samples is 0 and every sample pointer is NULL after the
   memset. The name is copied without its terminator, as the field does not need one; the zeros
   around it end it here. Rows that need samples add them afterwards. */
static void stat_record(rapply_stat* r)
{
    memset(r, 0, sizeof *r);
    memcpy(r->name, "chan", 4);
    r->state = 2;
    r->gen[0] = 0x900;
    r->gen[3] = 0x903;
    r->gen_i32 = -9;
    r->gen5 = 0x905;
    r->pos_count = 1;
    r->pos[0] = 0xA0;
    r->close[0] = 0xC0;
    r->close[1] = 0xC1;
}

/* A record with sample count 0 gives zero timing values. */
static const char* r_apply_stat_fill(void)
{
    rapply_stat r;
    uint8_t b[253];
    stat_record(&r);
    /* A nonzero wait value is set on purpose. The writer must send 0 for it at offset 44 because
       the record has no samples, so the stored value must not simply be copied. The general values
       and positions do not depend on the sample count and are still sent. */
    r.wait1 = 0x301;
    NAMES_EXPECT(nmsg_apply_stat_fill(b, &r) == 253, "not 245 + 8K");
    NAMES_EXPECT(ld64(b + 44) == 0, "timing value not zero with no samples");
    NAMES_EXPECT(ld64(b + 181) == 0x900 && ld32(b + 213) == (uint32_t)-9 && ld64(b + 229) == 0xA0,
                 "fields misplaced");
    return NULL;
}

/* A count and that many blocks; the total length. */
static const char* r_rapply_stat_parse(void)
{
    rapply_stat r;
    uint8_t b[2 + 253];
    stat_record(&r);
    /* nmsg_apply_stat_fill writes one block and no count, so the caller stores the count and
       places the block after it. The total is 2 + 253 = 255. */
    st16(b, 1);
    nmsg_apply_stat_fill(b + 2, &r);
    apply_stat_blk out[1];
    uint16_t count = 0;
    NAMES_EXPECT(nmsg_rapply_stat_parse(b, &count, out) == 255, "not the total length");
    NAMES_EXPECT(count == 1 && out[0].pos[0] == 0xA0 && out[0].close[1] == 0xC1, "misread");
    return NULL;
}

/* Name, state, general values one to five, K and the positions, the two closing values. */
static const char* r_rapply_stat_get(void)
{
    /* Two of the general values are skipped with NULL. k is the position count and says how many
       values were stored in pos, so that array must be large enough for the record; one element is
       enough here. */
    rapply_stat r;
    stat_record(&r);
    char name[17];
    uint8_t state = 0;
    uint64_t g1 = 0, g4 = 0, g5 = 0, pos[1] = {0}, c1 = 0, c2 = 0;
    int32_t k = 0;
    NAMES_EXPECT(rapply_stat_get(&r, name, &state, &g1, NULL, NULL, &g4, &g5, &k, pos, &c1, &c2) == 0,
                 "not 0");
    NAMES_EXPECT(strcmp(name, "chan") == 0 && state == 2 && g1 == 0x900 && g4 == 0x903 && g5 == 0x905,
                 "misread");
    NAMES_EXPECT(k == 1 && pos[0] == 0xA0 && c1 == 0xC0 && c2 == 0xC1, "positions or closings misread");
    return NULL;
}

/* Wait values of a record with samples: the sample at the current index minus one. */
static const char* r_wait_time_get(void)
{
    rapply_stat r;
    const uint64_t waits[3] = {0x10, 0x20, 0x30};
    stat_record(&r);
    r.n_samples = 3;
    /* The index names the next sample, so the current one is at 2 - 1 = 1, which is 0x20. The
       neighbouring samples 0x10 and 0x30 are different, so being off by one in either direction
       would be seen. */
    r.cur_idx = 2;
    r.wait1 = 0x301;
    r.wait_u64s = waits;
    r.samples_cap = 3;
    uint64_t w1 = 0, cur = 0;
    rapply_stat_wait_time_get(&r, &w1, NULL, &cur, NULL);
    NAMES_EXPECT(w1 == 0x301 && cur == 0x20, "not the value and the sample at index 1");
    return NULL;
}

/* ===== configuration decoders and lookups ===== */

/* Two RS with hosts of 2 and 5 bytes: 35 packed bytes, read back into the process record
 * (zero-filled again afterwards). */
static const char* r_dfs_unpack(void)
{
    /* The 22 fixed bytes are copy number 3, trace 1, interval 60, switch times 5, switch interval
       0x07D0 = 2000, RS count 2 and read-copy number 4. Each RS is a host ended by a zero byte and
       a u16 port: "h1" with 0x2710 = 10000 takes 5 bytes, "host2" with 0x2711 = 10001 takes 8, and
       22 + 5 + 8 = 35. */
    const uint8_t form[35] = {3, 0,    1,    0,   0,   0,   60,  0,   0, 0,    5,   0,
                              0, 0,    0xD0, 7,   0,   0,   2,   0,   4, 0,    'h', '1',
                              0, 0x10, 0x27, 'h', 'o', 's', 't', '2', 0, 0x11, 0x27};
    int32_t rc = dfs_cfg_sys_unpack(form);
    /* Copied by value, because the next call clears the process record. Doing both before the
       checks leaves the record empty for later rows, whatever the checks find. */
    dfs_rec got = *dfs_cfg_sys_get();
    dfs_cfg_sys_deinit();
    NAMES_EXPECT(rc == 0, "not 0");
    NAMES_EXPECT(got.copy_num == 3 && got.switch_interval == 2000 && got.read_copy_num == 4,
                 "fixed part misread");
    NAMES_EXPECT(got.rs_count == 2 && strcmp(got.hosts[1], "host2") == 0 && got.ports[1] == 10001,
                 "RS misread");
    return NULL;
}

/* A section adds an RS; a fourth is refused with -803. */
static const char* r_dfs_node_create(void)
{
    /* The record has three RS slots, so the fourth section must be refused before anything is
       stored for it. The count is kept in the record itself, which therefore has to start out
       cleared. */
    dfs_rec r;
    memset(&r, 0, sizeof r);
    NAMES_EXPECT(dfs_node_create(&r, "rs1") == 0 && r.rs_count == 1, "section not counted");
    dfs_node_create(&r, "rs2");
    dfs_node_create(&r, "rs3");
    NAMES_EXPECT(dfs_node_create(&r, "rs4") == -803, "a fourth RS not -803");
    return NULL;
}

/* DFS_PORT 80 is refused; DFS_READ_COPY_NUM 0 stores 10. */
static const char* r_dfs_add_value(void)
{
    /* The three calls share one record. An out-of-range port gives an error, while a read-copy
       number of 0 is accepted and replaced by 10, so a successful call does not mean the value was
       stored as given. The host finds no section yet, and the call makes the first one itself. */
    dfs_rec r;
    memset(&r, 0, sizeof r);
    NAMES_EXPECT(dfs_cfg_add_value(&r, "DFS_PORT", "80") == -803, "port 80 not -803");
    NAMES_EXPECT(dfs_cfg_add_value(&r, "DFS_READ_COPY_NUM", "0") == 0 && r.read_copy_num == 10,
                 "0 not stored as 10");
    NAMES_EXPECT(dfs_cfg_add_value(&r, "DFS_HOST", "h") == 0 && r.rs_count == 1 &&
                     strcmp(r.hosts[0], "h") == 0,
                 "a host before any section not RS 0");
    return NULL;
}

/* Two instances A and B, hosts h1 and h2: a 24-byte form. */
static const char* r_mp_decode(void)
{
    /* After the u32 timeout 30 and the u16 count 2 each instance takes 2 + 1 + 2 + 2 + 2 = 9
       bytes, so the form has 6 + 18 = 24. The second port, 0xD1 0x07, is 2001. The strings carry
       lengths and no terminators, which the decoder has to add. */
    const uint8_t form[24] = {30,  0,    0, 0, 2, 0,   1, 0, 'A', 2,   0,    'h',
                              '1', 0xD0, 7, 1, 0, 'B', 2, 0, 'h', '2', 0xD1, 7};
    mp_rec r;
    memset(&r, 0, sizeof r);
    NAMES_EXPECT(mp_cfg_sys_decode(&r, form) == 0, "not 0");
    NAMES_EXPECT(r.reconn_timeout == 30 && r.count == 2, "fixed part misread");
    NAMES_EXPECT(strcmp(r.insts[1].name, "B") == 0 && strcmp(r.insts[1].host, "h2") == 0 &&
                     r.insts[1].port == 2001,
                 "instance misread");
    return NULL;
}

/* Header of an MPP encoding (state, node count, 2PC flag, no error sites, failover) and one
 * node 3 named S3 / EP3. */
static size_t mpp_front(uint8_t* b, uint16_t nodes)
{
    /* Writes the part that the three MPP rows have in common and returns its length, so each row
       can append what its decoder expects next. b needs 8 bytes for no node and 23 for one. Any
       nonzero count gives a single node entry, so callers pass 0 or 1. */
    memset(b, 0, 8);
    st16(b + 2, nodes);
    if (nodes == 0)
        return 8;
    /* Fifteen bytes: the node number 3, length 2 with "S3", length 3 with "EP3", and four zero
       bytes. Together with the header that is 8 + 15 = 23, the size the callers allow for in their
       buffers. */
    const uint8_t node[] = {3, 0, 2, 0, 'S', '3', 3, 0, 'E', 'P', '3', 0, 0, 0, 0};
    memcpy(b + 8, node, sizeof node);
    return 8 + sizeof node;
}

/* A full encoding of no node into the process record: only the header and the two maps,
 * which stay as they were in a process that holds no MPP configuration. */
static const char* r_mpp_decode(void)
{
    /* The long run of zeros after the header stands for the maps, so the decoder finds readable
       bytes for as far as it goes in them. The buffer is static because of its size. */
    static uint8_t b[8 + 40000];
    size_t n = mpp_front(b, 0);
    memset(b + n, 0, 40000);
    NAMES_EXPECT(mpp_cfg_ep_info_decode(b) == 0, "not 0");
    return NULL;
}

/* A full encoding of one node into a caller's record (without mail sites). */
static const char* r_mpp_decode_ex(void)
{
    static uint8_t b[23 + 40000];
    size_t n = mpp_front(b, 1);
    memset(b + n, 0, 40000);
    /* The record's type is not declared here, so a zeroed block of 4 MiB is supplied. It is
       released before the result is examined, so the memory is returned whichever way the check
       goes. */
    void* rec = calloc(1, (size_t)4 << 20);
    NAMES_EXPECT(rec != NULL, "no memory");
    int32_t rc = mpp_cfg_ep_info_decode_ex(b, rec, 0);
    free(rec);
    NAMES_EXPECT(rc == 0, "not 0");
    return NULL;
}

/* One node: header, the node entry and one map entry. */
static const char* r_mpp_decode_simple(void)
{
    uint8_t b[32];
    size_t n = mpp_front(b, 1);
    /* The map entry is the number of the node just written, 3, so it refers to a node that exists.
       It takes the two bytes at 23 and 24; the simple form needs no long run of map bytes after
       it. */
    st16(b + n, 3);
    void* rec = calloc(1, (size_t)4 << 20);
    NAMES_EXPECT(rec != NULL, "no memory");
    int32_t rc = mpp_cfg_sys_decode_simple(b, NULL, rec);
    free(rec);
    NAMES_EXPECT(rc == 0, "not 0");
    return NULL;
}

/* The group of that name, letter case ignored. */
static const char* r_dwmon_find_by_name(void)
{
    /* Both lookups are made before the record is torn down, since the group belongs to it.
       dwmon_cfg_sys_destroy releases what the record holds, and the block itself remains the
       caller's to free. The second lookup shows that an unknown name gives NULL. */
    void* rec = calloc(1, (size_t)1 << 20);
    void* grp = NULL;
    NAMES_EXPECT(rec != NULL, "no memory");
    int32_t rc = dwmon_cfg_grp_create(rec, "GRP1", &grp, "zvmonitor.ini");
    void* found = dwmon_cfg_find_by_name(rec, "grp1");
    void* none = dwmon_cfg_find_by_name(rec, "other");
    dwmon_cfg_sys_destroy(rec);
    free(rec);
    NAMES_EXPECT(rc == 0 && grp != NULL, "group not created");
    NAMES_EXPECT(found == grp && none == NULL, "not the group of that name");
    return NULL;
}

/* An unknown group: -803 and its message line. */
static const char* r_dw2_alter(void)
{
    /* The message ends with a line feed and includes the group name as it was passed. The path
       names no existing file, so the row does not depend on a configuration on the machine it runs
       on. */
    char msg[512];
    NAMES_EXPECT(dw2_cfg_alter("/nonexistent/zvwatcher.ini", "NOPE", "INST_RECOVER_TIME", 77, msg) == -803,
                 "not -803");
    NAMES_EXPECT(strcmp(msg, "Group(NOPE)'s configuration info not found!\n") == 0, "message line wrong");
    return NULL;
}

/* One group's text appended to the file text. */
static const char* r_dw2_to_buf(void)
{
    /* The text is appended, so the buffer must already hold a terminated string, and "#head" shows
       that it is kept. The comparison covers 40 bytes, 7 up to the blank line, 5 for the section
       line and 28 up to the equals sign and space, and stops before the value. */
    static char text[160000];
    void* grp = NULL;
    strcpy(text, "#head\n");
    int32_t made = dw2_group_cfg_create("G1", &grp, "zvwatcher.ini");
    /* If no group was made, the text call is skipped and -1 makes the later check fail, so a NULL
       group never reaches it. The configuration is then released in either case, before any check. */
    int32_t rc = grp != NULL ? dw2_cfg_to_buf(text, grp) : -1;
    dw2_cfg_sys_destroy();
    NAMES_EXPECT(made == 0 && rc == 0, "not 0");
    NAMES_EXPECT(strncmp(text, "#head\n\n[G1]\n    DW_TYPE               = ", 40) == 0,
                 "group text not appended");
    return NULL;
}

/* With no archive destination of the type: 0 and a count of 0. */
static const char* r_arch_arr_by_type(void)
{
    /* count starts at 9, so a result of 0 without a stored count would be noticed. No destination
       has been configured in this row, and finding none is a success and not an error. */
    char arr[129];
    uint32_t count = 9;
    NAMES_EXPECT(arch_cfg_get_arch_arr_by_type(5, &count, arr) == 0 && count == 0, "not 0 entries");
    return NULL;
}

/* Pairs each library function's name with the row that exercises it. A new row has to be entered
   here as well, because the functions are static and this table is the only place that refers to
   them. The name is a plain string, so the compiler does not notice one that does not match its
   row. */
static const struct names_row rows[] = {
    {"msg_set_errmsg", r_set_errmsg},
    {"nmsg_resp_get_err_msg", r_get_err_msg},
    {"msg_set_desinfo", r_set_desinfo},
    {"msg_set_db_tab_col_id", r_set_db_tab_col_id},
    {"msg_fill_col_desc_by_pln", r_fill_col_desc},
    {"msg_fill_para_desc", r_fill_para_desc},
    {"msg_cmd_from_stmt_type", r_cmd_from_stmt_type},
    {"nmsg_udp_get_msg_header", r_get_msg_header},
    {"nmsg_udp_envelope", r_envelope},
    {"nmsg_udp_get_svr_info", r_get_svr_info},
    {"nmsg_udp_fill_svr_info_new", r_fill_svr_info_new},
    {"nmsg_udp_get_svr_info_new", r_get_svr_info_new},
    {"nmsg_udp_qsc_info_len_calc", r_qsc_info_len_calc},
    {"nmsg_udp_fill_qsc_info", r_fill_qsc_info},
    {"nmsg_udp_get_qsc_info", r_get_qsc_info},
    {"nmsg_udp_fill_primary_qsc_info", r_fill_primary_qsc_info},
    {"nmsg_udp_get_primary_qsc_info", r_get_primary_qsc_info},
    {"nmsg_udp_fill_watch_ep_msg", r_fill_watch_ep_msg},
    {"nmsg_udp_get_watch_ep_msg", r_get_watch_ep_msg},
    {"nmsg_udp_fill_primary_global_msg", r_fill_primary_global_msg},
    {"nmsg_udp_get_primary_global_msg", r_get_primary_global_msg},
    {"nmsg_udp_fill_primary_ep_msg", r_fill_primary_ep_msg},
    {"nmsg_udp_get_primary_ep_msg", r_get_primary_ep_msg},
    {"nmsg_udp_fill_monitor_msg", r_fill_monitor_msg},
    {"nmsg_udp_get_monitor_msg", r_get_monitor_msg},
    {"nmsg_udp_fill_monitor_confirm_msg", r_fill_monitor_confirm_msg},
    {"nmsg_udp_get_monitor_confirm_msg", r_get_monitor_confirm_msg},
    {"nmsg_upd_fill_svr_bro_msg", r_fill_svr_bro_msg},
    {"nmsg_udp_fill_pub_key_info", r_fill_pub_key_info},
    {"nmsg_udp_get_pub_key_info", r_get_pub_key_info},
    {"nmsg_udp_fill_mpp_ctl_info", r_fill_mpp_ctl_info},
    {"nmsg_udp_get_mpp_ctl_info_len", r_get_mpp_ctl_info_len},
    {"nmsg_udp_fill_mppctl_update_msg", r_fill_mppctl_update_msg},
    {"nmsg_udp_get_mppctl_update_msg", r_get_mppctl_update_msg},
    {"nmsg_udp_fill_sql_msg", r_fill_sql_msg},
    {"nmsg_udp_get_dw_sql_msg", r_get_dw_sql_msg},
    {"nmsg_udp_fill_set_dw_stat_msg", r_fill_set_dw_stat_msg},
    {"nmsg_udp_get_dw_stat_msg", r_get_dw_stat_msg},
    {"nmsg_udp_fill_rarch_send_msg", r_fill_rarch_send_msg},
    {"nmsg_udp_fill_hfs_data_send_msg", r_fill_hfs_data_send_msg},
    {"nmsg_udp_fill_clear_msg", r_fill_clear_msg},
    {"nmsg_udp_get_clear_msg", r_get_clear_msg},
    {"nmsg_udp_fill_inst_shutdown_msg", r_fill_inst_shutdown_msg},
    {"nmsg_udp_get_inst_shutdown_msg", r_get_inst_shutdown_msg},
    {"nmsg_udp_fill_chk_login_msg", r_fill_chk_login_msg},
    {"nmsg_udp_get_chk_login_msg", r_get_chk_login_msg},
    {"nmsg_udp_fill_log_info", r_fill_log_info},
    {"nmsg_udp_get_log_info", r_get_log_info},
    {"nmsg_udp_fill_chg_march_msg", r_fill_chg_march_msg},
    {"nmsg_udp_get_chg_march_msg", r_get_chg_march_msg},
    {"nmsg_udp_fill_check_suspend_msg", r_fill_check_suspend_msg},
    {"nmsg_udp_parse_check_suspend_msg", r_parse_check_suspend_msg},
    {"nmsg_udp_fill_watch_global_msg", r_fill_watch_global_msg},
    {"nmsg_udp_get_watch_global_msg", r_get_watch_global_msg},
    {"nmsg_upd_fill_svr2_bro_msg", r_fill_svr2_bro_msg},
    {"nmsg_upd_get_svr2_bro_msg", r_get_svr2_bro_msg},
    {"nmsg_udp_mdw_fill_last_log_buf_msg", r_fill_last_log_buf_msg},
    {"nmsg_udp_mdw_get_last_log_buf_msg", r_get_last_log_buf_msg},
    {"nmsg_udp_arch_send_info_fill", r_arch_send_info_fill},
    {"nmsg_udp_arch_send_info_get", r_arch_send_info_get},
    {"nmsg_udp_fill_arch_info_ex", r_fill_arch_info_ex},
    {"nmsg_udp_get_arch_info_ex", r_get_arch_info_ex},
    {"nmsg_udp_fill_arch_info", r_fill_arch_info},
    {"nmsg_udp_get_arch_info", r_get_arch_info},
    {"nmsg_udp_fill_sync_arch_info", r_fill_sync_arch_info},
    {"nmsg_udp_get_sync_arch_info", r_get_sync_arch_info},
    {"nmsg_udp_fill_subscb_arch_info", r_fill_subscb_arch_info},
    {"nmsg_udp_get_subscb_arch_info", r_get_subscb_arch_info},
    {"nmsg_udp_get_arch_arr_info", r_get_arch_arr_info},
    {"nmsg_udp_fill_arch_send_pll_msg", r_fill_arch_send_pll_msg},
    {"nmsg_udp_get_arch_send_pll_msg", r_get_arch_send_pll_msg},
    {"nmsg_rlog_apply_info_fill", r_rlog_apply_info_fill},
    {"nmsg_rlog_apply_info_parse", r_rlog_apply_info_parse},
    {"nmsg_primary_rlog_apply_info_fill", r_primary_rlog_apply_info_fill},
    {"nmsg_primary_rlog_apply_info_parse", r_primary_rlog_apply_info_parse},
    {"nmsg_udp_fill_last_recov_info", r_fill_last_recov_info},
    {"nmsg_udp_get_last_recov_info", r_get_last_recov_info},
    {"nmsg_udp_apply_stat_fill", r_udp_apply_stat_fill},
    {"nmsg_udp_apply_stat_get", r_udp_apply_stat_get},
    {"nmsg_apply_stat_fill", r_apply_stat_fill},
    {"nmsg_rapply_stat_parse", r_rapply_stat_parse},
    {"rapply_stat_get", r_rapply_stat_get},
    {"rapply_stat_wait_time_get", r_wait_time_get},
    {"dfs_cfg_sys_unpack", r_dfs_unpack},
    {"dfs_node_create", r_dfs_node_create},
    {"dfs_cfg_add_value", r_dfs_add_value},
    {"mp_cfg_sys_decode", r_mp_decode},
    {"mpp_cfg_ep_info_decode", r_mpp_decode},
    {"mpp_cfg_ep_info_decode_ex", r_mpp_decode_ex},
    {"mpp_cfg_sys_decode_simple", r_mpp_decode_simple},
    {"dwmon_cfg_find_by_name", r_dwmon_find_by_name},
    {"dw2_cfg_alter", r_dw2_alter},
    {"dw2_cfg_to_buf", r_dw2_to_buf},
    {"arch_cfg_get_arch_arr_by_type", r_arch_arr_by_type},
};
NAMES_TABLE(s11, rows)
