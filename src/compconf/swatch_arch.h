/* Standby-watch blocks and messages for log archiving and redo application: per-destination
 * archive status and send statistics, redo-apply progress per node, the last recovery of each
 * node, and redo-apply timing statistics with the getters that pick them from a channel's
 * statistics record.
 *
 * Same rules as the other standby-watch messages: the bounded builders (_cap) take the buffer
 * capacity, the bounded readers (_n) the received length and the entries their outputs hold;
 * anything that does not fit, a text above its slot or a count above its limit is refused with
 * NMSG_E_BAD_MSG and outputs are left as they were.  The documented forms at the end take the
 * same arguments without those bounds.  Node references are
 * never sent: their places carry zero, so no address leaves the process. */
#ifndef RVI_COMPCONF_SWATCH_ARCH_H
#define RVI_COMPCONF_SWATCH_ARCH_H

#include "compconf/swatch_hdr.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define NMSG_ARCH_INST_MAX 16
#define NMSG_ARCH_SEND_TEXT_MAX 512
#define NMSG_ARCH_NAMES_MAX 8
#define NMSG_RLOG_NODES_MAX 255
#define NMSG_RECOV_TEXT_SLOT 513
#define NMSG_APPLY_POS_MAX 64

typedef struct nmsg_arch_stat {
    uint8_t n_inst;
    char inst_names[NMSG_ARCH_INST_MAX][17];
    uint8_t inst_flags[NMSG_ARCH_INST_MAX];
    char dest_name[17];
    uint64_t pos;
    uint8_t state1;
    uint8_t state2;
    int32_t last;
} nmsg_arch_stat;

typedef struct nmsg_arch_send_stat {
    uint8_t state;
    int32_t v1;
    char text[NMSG_ARCH_SEND_TEXT_MAX + 1];
    int32_t v2;
    uint64_t a[6];
    int32_t b[2];
    uint64_t c[4];
    int32_t d0;
    uint32_t d1;
    uint64_t e[5];
} nmsg_arch_send_stat;

int32_t nmsg_udp_arch_send_info_fill_cap(uint8_t* buf, uint32_t cap, const nmsg_arch_send_stat* s);
int32_t nmsg_udp_arch_send_info_get_n(const uint8_t* buf, uint32_t len, nmsg_arch_send_stat* s);

/* Short form: `types` and `recs` hold the entries sent (A, or B when A is 0 and mode is 1). */
int32_t nmsg_udp_arch_info_len_calc_ex(int32_t k);
int32_t nmsg_udp_fill_arch_info_ex_cap(uint8_t* buf, uint32_t cap, int16_t v, uint16_t a, uint16_t b,
                                       int32_t mode, const uint8_t* types, const nmsg_arch_stat* recs);
int32_t nmsg_udp_get_arch_info_ex_n(const uint8_t* buf, uint32_t len, int32_t mode, int16_t* v, uint16_t* a,
                                    uint16_t* b, uint8_t* types, nmsg_arch_stat* recs, uint16_t max);

/* Full form: A entries with type bytes, then B without. */
int32_t nmsg_udp_arch_info_len_calc(int32_t a, int32_t b, int32_t c, int32_t d);
int32_t nmsg_udp_fill_arch_info_cap(uint8_t* buf, uint32_t cap, int16_t v, uint16_t a, const uint8_t* types,
                                    const nmsg_arch_stat* recs_a, const nmsg_arch_send_stat* sends_a,
                                    uint16_t b, const nmsg_arch_stat* recs_b,
                                    const nmsg_arch_send_stat* sends_b);
int32_t nmsg_udp_get_arch_info_n(const uint8_t* buf, uint32_t len, int16_t* v, uint16_t* a, uint8_t* types,
                                 nmsg_arch_stat* recs_a, nmsg_arch_send_stat* sends_a, uint16_t max_a,
                                 uint16_t* b, nmsg_arch_stat* recs_b, nmsg_arch_send_stat* sends_b,
                                 uint16_t max_b);

int32_t nmsg_udp_fill_sync_arch_info_cap(uint8_t* buf, uint32_t cap, uint16_t n, const uint8_t* types,
                                         const nmsg_arch_stat* recs, const nmsg_arch_send_stat* sends);
int32_t nmsg_udp_get_sync_arch_info_n(const uint8_t* buf, uint32_t len, uint16_t* n, uint8_t* types,
                                      nmsg_arch_stat* recs, nmsg_arch_send_stat* sends, uint16_t max);

int32_t nmsg_udp_fill_subscb_arch_info_cap(uint8_t* buf, uint32_t cap, uint16_t n, const nmsg_arch_stat* recs,
                                           const nmsg_arch_send_stat* sends, int16_t v, uint16_t k,
                                           const uint64_t* arr1, const uint64_t* arr2);
/* The value, count and pairs of the last destination are returned (every destination carries
 * the same); at most `max_k` pairs. */
int32_t nmsg_udp_get_subscb_arch_info_n(const uint8_t* buf, uint32_t len, uint16_t* n, nmsg_arch_stat* recs,
                                        nmsg_arch_send_stat* sends, uint16_t max, int16_t* v, uint16_t* k,
                                        uint64_t* arr1, uint64_t* arr2, uint16_t max_k);

/* `names` 8 slots of 17; flags read per entry as the outputs given say.  0 or NMSG_E_BAD_MSG. */
int32_t nmsg_udp_get_arch_arr_info_n(const uint8_t* buf, uint32_t len, int16_t* cmd, uint8_t* count,
                                     char (*names)[17], uint8_t* flag1, uint8_t* flag2);

int32_t nmsg_udp_fill_arch_send_pll_msg_cap(uint8_t* buf, uint32_t cap, int16_t cmd, int32_t val,
                                            const char* name, int32_t v, const char* dest);
int32_t nmsg_udp_get_arch_send_pll_msg_n(const uint8_t* buf, uint32_t len, int32_t* v, char* dest);

/* ---- redo-apply progress ---- */
int32_t nmsg_rlog_apply_info_calc(int32_t n);
int32_t nmsg_rlog_apply_info_fill_cap(uint8_t* buf, uint32_t cap, uint32_t v0, int32_t v1, uint16_t n,
                                      int32_t v2, uint16_t v3, const uint64_t* arr1, const uint64_t* arr2);
int32_t nmsg_rlog_apply_info_parse_n(const uint8_t* buf, uint32_t len, uint32_t* v0, int32_t* v1, uint8_t* n,
                                     int32_t* v2, uint8_t* v3, uint64_t* arr1, uint64_t* arr2, uint16_t max);
int32_t nmsg_primary_rlog_apply_info_calc(int32_t n);
int32_t nmsg_primary_rlog_apply_info_fill_cap(uint8_t* buf, uint32_t cap, uint16_t n, int32_t v2, uint16_t v3,
                                              const uint64_t* arr1, const uint64_t* arr2);
int32_t nmsg_primary_rlog_apply_info_parse_n(const uint8_t* buf, uint32_t len, uint8_t* n, int32_t* v2,
                                             uint8_t* v3, uint64_t* arr1, uint64_t* arr2, uint16_t max);

typedef struct nmsg_recov_entry {
    uint64_t v;
    int32_t a, b, c;
    char text[NMSG_RECOV_TEXT_SLOT];
} nmsg_recov_entry;
/* Texts are at most 512 bytes; the reader terminates each one in its slot. */
int32_t nmsg_udp_fill_last_recov_info_cap(uint8_t* buf, uint32_t cap, uint16_t n, const nmsg_recov_entry* e);
int32_t nmsg_udp_get_last_recov_info_n(const uint8_t* buf, uint32_t len, uint16_t* n, nmsg_recov_entry* e,
                                       uint16_t max);

/* ---- redo-apply statistics ---- */
typedef struct rapply_stat {
    int32_t n_samples;
    char name[16];
    uint8_t state;
    uint64_t gen[4];
    int32_t gen_i32;
    uint64_t gen5;
    uint64_t res1, res2;
    uint64_t app1, app2;
    uint64_t res3;
    uint64_t app3;
    uint64_t wait1;
    uint64_t res4;
    uint64_t wait2;
    uint64_t app4;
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
    int32_t app_close_i32;
    int32_t pos_count;
    uint64_t pos[NMSG_APPLY_POS_MAX];
    uint64_t close[2];
    /* Entries in each sample array; a pick outside reads as 0. */
    int32_t samples_cap;
} rapply_stat;

void rapply_stat_wait_time_get(const rapply_stat* r, uint64_t* w1, uint64_t* w2, uint64_t* cur,
                               const void** next);
void rapply_stat_apply_time_get(const rapply_stat* r, uint64_t* a1, uint64_t* a2, uint64_t* a3, int32_t* ai32,
                                uint64_t* a4, int32_t* cur_i32, uint64_t* cur_u64, uint64_t* close,
                                const void** next, int32_t* close_i32);
void rapply_stat_res_time_get(const rapply_stat* r, uint64_t* r1, uint64_t* r2, uint64_t* r3, uint64_t* r4,
                              int32_t* cur_i32, uint64_t* cur_u64, uint64_t* close, const void** next);
/* `name` gets 17 bytes, `pos` K values (K at most 64, else NMSG_E_BAD_MSG).  The general i32
 * value between values four and five is not among the outputs: it is read from the record. */
int32_t rapply_stat_get(const rapply_stat* r, char* name, uint8_t* state, uint64_t* gen1, uint64_t* gen2,
                        uint64_t* gen3, uint64_t* gen4, uint64_t* gen5, int32_t* k, uint64_t* pos,
                        uint64_t* close1, uint64_t* close2);

/* The apply-statistics block, field for field in its order on the wire. */
typedef struct nmsg_apply_stat_blk {
    int32_t n_samples;
    uint64_t res1, res2, app1, app2, res3, wait1, app3, res4, wait2, app4;
    int32_t app_i32;
    int32_t cur_res_i32;
    uint64_t cur_res_u64, cur_wait, cur_app_u64;
    int32_t cur_app_i32;
    int32_t app_close_i32;
    uint64_t res_close;
    uint64_t next_res, next_wait, next_app;
    uint64_t app_close;
    char name[17];
    uint8_t state;
    uint64_t gen[4];
    int32_t gen_i32;
    uint64_t gen5;
    uint32_t pos_count;
    uint64_t pos[NMSG_APPLY_POS_MAX];
    uint64_t close[2];
} nmsg_apply_stat_blk;

int32_t nmsg_udp_apply_stat_calc(int32_t k);
int32_t nmsg_udp_apply_stat_fill_cap(uint8_t* buf, uint32_t cap, const nmsg_apply_stat_blk* b);
int32_t nmsg_udp_apply_stat_get_n(const uint8_t* buf, uint32_t len, nmsg_apply_stat_blk* b);
int32_t nmsg_apply_stat_fill_cap(uint8_t* buf, uint32_t cap, const rapply_stat* r);
/* u16 count and that many blocks into `out` (at most `max`); the total length. */
int32_t nmsg_rapply_stat_parse_n(const uint8_t* buf, uint32_t len, uint16_t* count, nmsg_apply_stat_blk* out,
                                 uint16_t max);

/* ---- the same under their documented arguments ----
 * A builder's buffer has room for the block or message its arguments describe (at most
 * NMSG_UDP_ROOM bytes, one datagram); a block holds the bytes its own fields describe, a
 * message the total length its header gives at offset 0, and the output arrays hold as many
 * entries as the block carries. */
int32_t nmsg_udp_arch_send_info_fill(uint8_t* buf, const nmsg_arch_send_stat* s);
int32_t nmsg_udp_arch_send_info_get(const uint8_t* buf, nmsg_arch_send_stat* s);
int32_t nmsg_udp_fill_arch_info_ex(uint8_t* buf, int16_t v, uint16_t a, uint16_t b, int32_t mode,
                                   const uint8_t* types, const nmsg_arch_stat* recs);
int32_t nmsg_udp_get_arch_info_ex(const uint8_t* buf, int32_t mode, int16_t* v, uint16_t* a, uint16_t* b,
                                  uint8_t* types, nmsg_arch_stat* recs);
int32_t nmsg_udp_fill_arch_info(uint8_t* buf, int16_t v, uint16_t a, const uint8_t* types,
                                const nmsg_arch_stat* recs_a, const nmsg_arch_send_stat* sends_a, uint16_t b,
                                const nmsg_arch_stat* recs_b, const nmsg_arch_send_stat* sends_b);
int32_t nmsg_udp_get_arch_info(const uint8_t* buf, int16_t* v, uint16_t* a, uint8_t* types,
                               nmsg_arch_stat* recs_a, nmsg_arch_send_stat* sends_a, uint16_t* b,
                               nmsg_arch_stat* recs_b, nmsg_arch_send_stat* sends_b);
int32_t nmsg_udp_fill_sync_arch_info(uint8_t* buf, uint16_t n, const uint8_t* types,
                                     const nmsg_arch_stat* recs, const nmsg_arch_send_stat* sends);
int32_t nmsg_udp_get_sync_arch_info(const uint8_t* buf, uint16_t* n, uint8_t* types, nmsg_arch_stat* recs,
                                    nmsg_arch_send_stat* sends);
int32_t nmsg_udp_fill_subscb_arch_info(uint8_t* buf, uint16_t n, const nmsg_arch_stat* recs,
                                       const nmsg_arch_send_stat* sends, int16_t v, uint16_t k,
                                       const uint64_t* arr1, const uint64_t* arr2);
int32_t nmsg_udp_get_subscb_arch_info(const uint8_t* buf, uint16_t* n, nmsg_arch_stat* recs,
                                      nmsg_arch_send_stat* sends, int16_t* v, uint16_t* k, uint64_t* arr1,
                                      uint64_t* arr2);
int32_t nmsg_udp_get_arch_arr_info(const uint8_t* buf, int16_t* cmd, uint8_t* count, char (*names)[17],
                                   uint8_t* flag1, uint8_t* flag2);
int32_t nmsg_udp_fill_arch_send_pll_msg(uint8_t* buf, int16_t cmd, int32_t val, const char* name, int32_t v,
                                        const char* dest);
int32_t nmsg_udp_get_arch_send_pll_msg(const uint8_t* buf, int32_t* v, char* dest);
int32_t nmsg_rlog_apply_info_fill(uint8_t* buf, uint32_t v0, int32_t v1, uint16_t n, int32_t v2, uint16_t v3,
                                  const uint64_t* arr1, const uint64_t* arr2);
int32_t nmsg_rlog_apply_info_parse(const uint8_t* buf, uint32_t* v0, int32_t* v1, uint8_t* n, int32_t* v2,
                                   uint8_t* v3, uint64_t* arr1, uint64_t* arr2);
int32_t nmsg_primary_rlog_apply_info_fill(uint8_t* buf, uint16_t n, int32_t v2, uint16_t v3,
                                          const uint64_t* arr1, const uint64_t* arr2);
int32_t nmsg_primary_rlog_apply_info_parse(const uint8_t* buf, uint8_t* n, int32_t* v2, uint8_t* v3,
                                           uint64_t* arr1, uint64_t* arr2);
int32_t nmsg_apply_stat_fill(uint8_t* buf, const rapply_stat* r);
int32_t nmsg_rapply_stat_parse(const uint8_t* buf, uint16_t* count, nmsg_apply_stat_blk* out);

/* The entries' fields in arrays of n: values, the three i32 values and 513-byte text slots
 * (none: empty texts; the reader skips outputs that are none). */
int32_t nmsg_udp_fill_last_recov_info(uint8_t* buf, uint16_t n, const uint64_t* v, const int32_t* a,
                                      const int32_t* b, const int32_t* c,
                                      const char (*texts)[NMSG_RECOV_TEXT_SLOT]);
int32_t nmsg_udp_get_last_recov_info(const uint8_t* buf, uint16_t* n, uint64_t* v, int32_t* a, int32_t* b,
                                     int32_t* c, char (*texts)[NMSG_RECOV_TEXT_SLOT]);
/* The block's fields in its order: the name cut to 16 bytes (the reader's of 17 with its
 * terminator), then the K position values as a count and an array. */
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

#ifdef __cplusplus
}
#endif

#endif
