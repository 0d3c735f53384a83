/* Builders and readers of the standby-watch datagrams that carry instance, watch-group and
 * shared-cluster node state, monitor commands and small control commands.
 *
 * Every bounded builder (_cap) writes into a caller's buffer of `cap` bytes and refuses with
 * NMSG_E_BAD_MSG (nothing meaningful written) when the message would not fit; every bounded
 * reader (_n) takes the received length `len` and refuses with NMSG_E_BAD_MSG, leaving its
 * outputs untouched, when a field lies past the end, a length is above its slot or a count
 * above its limit (or above the `max` entries its outputs hold).  The documented forms at the
 * end take the same arguments without those bounds.  Texts handed back are
 * always terminated.  Text slots whose size the peers do not fix hold NMSG_UDP_TEXT_MAX bytes and
 * a terminator; builders refuse longer texts so that what they send always reads back.  A null
 * text is sent as empty; a null output is skipped. */
#ifndef RVI_COMPCONF_SWATCH_MSG_H
#define RVI_COMPCONF_SWATCH_MSG_H

#include "compconf/swatch_hdr.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A text of the full 256 bytes is still handed back with a terminator, so its output buffer needs
   NMSG_UDP_TEXT_MAX + 1 = 257 bytes. Sender and receiver must agree on this limit: if it were
   raised on the sending side alone, readers built with the old value would refuse the longer
   texts. */
#define NMSG_UDP_TEXT_MAX 256
/* The statement text has its own, larger limit. Its output buffer needs 512 + 1 = 513 bytes, so
   one sized from NMSG_UDP_TEXT_MAX is too small for it. */
#define NMSG_UDP_SQL_MAX 512
/* Where an argument name ends in a number, that number is the field's offset in the message. The
   gap from text108 to i172 in the monitor message is therefore 172 - 108 = 64 bytes, the size
   given here. */
#define NMSG_UDP_TEXT64 64
/* The server information calls without a `len` or `cap` assume the whole fixed size, so a buffer
   must not be cut down to the highest offset seen in the argument names (f252). */
#define NMSG_UDP_SVR_INFO_LEN 512
/* The offsets in the argument names of nmsg_udp_get_svr_info_n lead to this size: i141 takes bytes
   141 to 144, and a 16-byte name2 from 145 ends just before 161. Adding a field to that form would
   change a length the peers rely on. */
#define NMSG_UDP_SVR_INFO_OLD_LEN 161
/* The last field named in the confirmation, v80, ends at byte 84, yet the message has this fixed
   length. A buffer for the form without `cap` needs all 128 bytes. */
#define NMSG_UDP_MON_CONFIRM_LEN 128

/* ---- server information ---- */
int32_t nmsg_udp_get_svr_info_n(const uint8_t* buf, uint32_t len, int16_t* cmd, int32_t* val, char* name,
                                uint64_t* v64, uint64_t* v72, uint64_t* v80, uint64_t* v88, uint64_t* v117,
                                uint64_t* v96, uint8_t* f104, uint8_t* f105, uint8_t* f106, int32_t* i107,
                                uint8_t* f111, int32_t* i112, uint8_t* f116, char* name1, int32_t* i141,
                                char* name2);
/* The numbered arguments are not all adjacent in the message: f167 ends at 168 while i184 starts
   16 bytes later. From i184's end at 188 to f252 there are 64 bytes, which bounds the room for
   `text`. */
int32_t nmsg_udp_fill_svr_info_new_cap(uint8_t* buf, uint32_t cap, int16_t cmd, int32_t val, const char* name,
                                       uint64_t v1, uint64_t v2, uint64_t v3, uint64_t v4, uint64_t v5,
                                       uint8_t f1, uint8_t f2, uint8_t f3, int32_t i161, uint8_t f165,
                                       uint8_t f166, uint8_t f167, int32_t i184, const char* text,
                                       uint8_t f252);
/* The outputs follow the builder's argument order from `cmd` to `f252`. Since v1 to v5 share one
   type, as do the f values, a changed order in one of the two prototypes would still compile and
   mix up the values, so edit both together. */
int32_t nmsg_udp_get_svr_info_new_n(const uint8_t* buf, uint32_t len, int16_t* cmd, int32_t* val, char* name,
                                    uint64_t* v1, uint64_t* v2, uint64_t* v3, uint64_t* v4, uint64_t* v5,
                                    uint8_t* f1, uint8_t* f2, uint8_t* f3, int32_t* i161, uint8_t* f165,
                                    uint8_t* f166, uint8_t* f167, int32_t* i184, char* text, uint8_t* f252);

/* ---- shared-cluster node blocks (texts of at most 255 bytes, u8 lengths) ---- */
/* The size senders reserve for one node block, 37 bytes: texts of 31 bytes together fit it,
 * longer ones need the room the _texts form gives (two 16-byte names take 38).  The value
 * stays, since the blocks of a message are laid out by it. */
#define NMSG_UDP_QSC_INFO_RESERVE 37
/* This takes no texts, so its result cannot depend on how long they are. When the two texts
   together exceed 31 bytes, size the block with nmsg_udp_qsc_info_len_calc_texts instead. */
int32_t nmsg_udp_qsc_info_len_calc(void);
/* Exact size of a node block carrying these texts; a buffer reserved smaller is refused. */
int32_t nmsg_udp_qsc_info_len_calc_texts(const char* t1, const char* t2);
/* Besides its texts a block costs six bytes: a, b, c, d and two one-byte text lengths. Texts of 31
   bytes in total give 6 + 31 = 37, two 16-byte names give 6 + 32 = 38, and two texts of 255 give
   516. `cap` is the room for this block, not for the whole message. */
int32_t nmsg_udp_fill_qsc_info_cap(uint8_t* buf, uint32_t cap, uint8_t a, uint8_t b, uint8_t c,
                                   const char* t1, const char* t2, uint8_t d);
/* `len` counts the bytes left from the start of this block. The one-byte lengths allow texts of
   255 bytes, so t1 and t2 each need 256 bytes to take any text the format can carry. */
int32_t nmsg_udp_get_qsc_info_n(const uint8_t* buf, uint32_t len, uint8_t* a, uint8_t* b, uint8_t* c,
                                char* t1, char* t2, uint8_t* d);
/* This variant has a single text and no `d`, so its size differs from that of the two-text block.
   The two kinds cannot be read with each other's reader. */
int32_t nmsg_udp_fill_primary_qsc_info_cap(uint8_t* buf, uint32_t cap, uint8_t a, uint8_t b, uint8_t c,
                                           const char* t1);
/* As with the two-text block, t1 needs 256 bytes: up to 255 of text and the terminator. */
int32_t nmsg_udp_get_primary_qsc_info_n(const uint8_t* buf, uint32_t len, uint8_t* a, uint8_t* b, uint8_t* c,
                                        char* t1);

/* ---- watch-group blocks ---- */
int32_t nmsg_udp_fill_watch_ep_msg_cap(uint8_t* buf, uint32_t cap, const char* inst, uint8_t f0, uint8_t f1,
                                       uint8_t f2, int32_t v, uint8_t f3, uint8_t f4, uint8_t f5, uint64_t u0,
                                       uint64_t u1, uint64_t u2, uint64_t u3, int32_t i0, int32_t i1,
                                       int32_t i2, const char* text2);
/* There is no command or name among the outputs because this reads one block, not a whole
   datagram. `buf` must point at the block's first byte and `len` must be reduced to what remains
   there, or the bounds check would allow reads past the message. */
int32_t nmsg_udp_get_watch_ep_msg_n(const uint8_t* buf, uint32_t len, char* inst, uint8_t* f0, uint8_t* f1,
                                    uint8_t* f2, int32_t* v, uint8_t* f3, uint8_t* f4, uint8_t* f5,
                                    uint64_t* u0, uint64_t* u1, uint64_t* u2, uint64_t* u3, int32_t* i0,
                                    int32_t* i1, int32_t* i2, char* text2);
/* The block carries no command, so nothing in its arguments tells a receiver which kind of block
   it is. The order of blocks within a message has to be agreed by sender and receiver. */
int32_t nmsg_udp_fill_primary_global_msg_cap(uint8_t* buf, uint32_t cap, int32_t v, const char* text,
                                             uint8_t f, int16_t s0, int16_t s1, int16_t s2);
/* The arguments mirror the builder's. s0, s1 and s2 have the same type, so a swap among them
   passes the compiler and shows up just as wrong values. */
int32_t nmsg_udp_get_primary_global_msg_n(const uint8_t* buf, uint32_t len, int32_t* v, char* text,
                                          uint8_t* f, int16_t* s0, int16_t* s1, int16_t* s2);
/* The text comes first here, whereas the primary global block starts its arguments with a number.
   As the text has a variable length, the position of the values around it has to be found by
   reading, not from a constant offset. */
int32_t nmsg_udp_fill_primary_ep_msg_cap(uint8_t* buf, uint32_t cap, const char* text, uint8_t f0, uint8_t f1,
                                         uint8_t f2, uint8_t f3, uint64_t u0, uint64_t u1, uint64_t u2,
                                         uint64_t u3);
/* On refusal the outputs keep their former contents, so a loop that reuses the same variables for
   several blocks must check the result before using them. */
int32_t nmsg_udp_get_primary_ep_msg_n(const uint8_t* buf, uint32_t len, char* text, uint8_t* f0, uint8_t* f1,
                                      uint8_t* f2, uint8_t* f3, uint64_t* u0, uint64_t* u1, uint64_t* u2,
                                      uint64_t* u3);

/* ---- monitor messages ---- */
/* For command 212 the process id replaces `pid82` and the library's version number goes to
 * header offset 33.  Returns the enveloped length. */
int32_t nmsg_udp_fill_monitor_msg_cap(uint8_t* buf, uint32_t cap, const char* tail1, const char* tail2,
                                      uint16_t tail1_len, uint16_t tail2_len, const uint8_t* key,
                                      uint64_t v64, int32_t i172, uint64_t v176, int32_t val, int32_t i72,
                                      int16_t cmd, const char* name, const char* name90, int32_t i76,
                                      uint16_t u80, uint64_t pid82, uint16_t u106, const char* text108,
                                      const char* text188, uint32_t data_len, const uint8_t* data,
                                      int32_t env_val);
/* Outputs: text188 of NMSG_UDP_TEXT_MAX + 1, tail texts of NMSG_UDP_TEXT_MAX + 1 (longer ones are
 * refused), key of 64 (zeroed when absent), data of `*data_len` bytes when given. */
int32_t nmsg_udp_get_monitor_msg_n(const uint8_t* buf, uint32_t len, int16_t* cmd, int32_t* val, char* name,
                                   int32_t* env_val, uint64_t* v64, int32_t* i72, int32_t* i76, uint16_t* u80,
                                   uint64_t* pid82, char* name90, uint16_t* u106, char* text108,
                                   int32_t* i172, uint64_t* v176, char* text188, uint32_t* data_len,
                                   uint32_t* data_off, uint8_t* data, uint32_t data_cap, uint8_t* key,
                                   char* tail1, uint16_t* tail1_len, char* tail2, uint16_t* tail2_len);
/* `val` comes before `cmd` here, while most builders take `cmd` first. Both are integers, so
   swapped arguments compile, and a `val` above 32767 would not fit the 16-bit `cmd`. */
int32_t nmsg_udp_fill_monitor_confirm_msg_cap(uint8_t* buf, uint32_t cap, int32_t val, int16_t cmd,
                                              const char* name, const char* name64, int32_t v80);
/* name64 covers offsets 64 to 79, since v80 follows at 80. That is 16 bytes, so an output buffer
   of 17 holds a full name and its terminator. */
int32_t nmsg_udp_get_monitor_confirm_msg_n(const uint8_t* buf, uint32_t len, int32_t ignored, int32_t* val,
                                           int16_t* cmd, char* name, int32_t* env_val, char* name64,
                                           int32_t* v80);

/* ---- small messages ---- */
int32_t nmsg_upd_fill_svr_bro_msg_cap(uint8_t* buf, uint32_t cap, int32_t val, int16_t cmd, const char* name,
                                      int32_t i64, uint16_t u68);
/* `key` comes without a length, so its size is set by the message format and not by the caller.
   The pointer must cover that full size, even if the key material in use is shorter. */
int32_t nmsg_udp_fill_pub_key_info_cap(uint8_t* buf, uint32_t cap, int16_t cmd, int32_t val, const char* name,
                                       const char* key_name, const uint8_t* key);
/* Neither the command nor the sender's name is returned. The caller must already have read the
   header and chosen this reader by the command; the same holds for the other small readers below
   that return just their own fields. */
int32_t nmsg_udp_get_pub_key_info_n(const uint8_t* buf, uint32_t len, char* key_name, uint8_t* key);
/* This message announces a length and carries no data itself. The contents travel with
   nmsg_udp_fill_mppctl_update_msg_cap, which takes the bytes as well as their length. */
int32_t nmsg_udp_fill_mpp_ctl_info_cap(uint8_t* buf, uint32_t cap, int16_t cmd, int32_t val, const char* name,
                                       int32_t data_len, uint16_t u68);
/* `data_len` is signed here but unsigned in the update message. Check it for a negative value
   before using it as a size, because conversion to uint32_t would turn -1 into 4294967295. */
int32_t nmsg_udp_get_mpp_ctl_info_len_n(const uint8_t* buf, uint32_t len, int32_t* data_len, uint16_t* u68);
/* `data` needs `data_len` readable bytes, and all of them must fit into `cap` along with the other
   fields. A larger body has to be split by the caller over several messages. */
int32_t nmsg_udp_fill_mppctl_update_msg_cap(uint8_t* buf, uint32_t cap, int16_t cmd, int32_t val,
                                            const char* name, int32_t v, uint32_t data_len,
                                            const uint8_t* data);
/* The body is not copied: the outputs describe where it lies in `buf` and how long it is. The
   receive buffer must therefore stay unchanged until the data has been used or copied away. */
int32_t nmsg_udp_get_mppctl_update_msg_n(const uint8_t* buf, uint32_t len, int32_t* v, uint32_t* data_len,
                                         uint32_t* data_off);
/* A statement longer than NMSG_UDP_SQL_MAX bytes is refused, not shortened, so the peer cannot run
   a truncated command. The caller has to check the result before sending. */
int32_t nmsg_udp_fill_sql_msg_cap(uint8_t* buf, uint32_t cap, int16_t cmd, int32_t val, const char* name,
                                  int32_t v, const char* sql);
/* `sql` gets NMSG_UDP_SQL_MAX + 1 bytes. */
int32_t nmsg_udp_get_dw_sql_msg_n(const uint8_t* buf, uint32_t len, int32_t* v, char* sql);
/* a, b and c are three values of one type with no tag among the arguments, so their order is the
   sole thing that tells them apart. Keep it equal to that of nmsg_udp_get_dw_stat_msg_n. */
int32_t nmsg_udp_fill_set_dw_stat_msg_cap(uint8_t* buf, uint32_t cap, int16_t cmd, int32_t val,
                                          const char* name, int32_t a, int32_t b, int32_t c);
int32_t nmsg_udp_get_dw_stat_msg_n(const uint8_t* buf, uint32_t len, int32_t* a, int32_t* b, int32_t* c);
/* `b` is 64 bits wide, unlike the second value of the clear message. A reader that took 32 bits
   for it would lose the upper half. */
int32_t nmsg_udp_fill_rarch_send_msg_cap(uint8_t* buf, uint32_t cap, int16_t cmd, int32_t val,
                                         const char* name, int32_t a, uint64_t b);
/* Its arguments have the same types as those of the shutdown and login-check builders, so calling
   the wrong one is not caught by the compiler. The receiver goes by `cmd`, which must match the
   builder used. */
int32_t nmsg_udp_fill_hfs_data_send_msg_cap(uint8_t* buf, uint32_t cap, int16_t cmd, int32_t val,
                                            const char* name, int32_t a);
int32_t nmsg_udp_fill_clear_msg_cap(uint8_t* buf, uint32_t cap, int16_t cmd, int32_t val, const char* name,
                                    int32_t a, int32_t b);
int32_t nmsg_udp_get_clear_msg_n(const uint8_t* buf, uint32_t len, int32_t* a, int32_t* b);
int32_t nmsg_udp_fill_inst_shutdown_msg_cap(uint8_t* buf, uint32_t cap, int16_t cmd, int32_t val,
                                            const char* name, int32_t a);
int32_t nmsg_udp_get_inst_shutdown_msg_n(const uint8_t* buf, uint32_t len, int32_t* a);
int32_t nmsg_udp_fill_chk_login_msg_cap(uint8_t* buf, uint32_t cap, int16_t cmd, int32_t val,
                                        const char* name, int32_t a);
int32_t nmsg_udp_get_chk_login_msg_n(const uint8_t* buf, uint32_t len, int32_t* a);
/* `text` is a terminated string with no length argument, so a zero byte inside it ends it. The
   reader gives the length back separately in `text_len`. */
int32_t nmsg_udp_fill_log_info_cap(uint8_t* buf, uint32_t cap, int16_t cmd, int32_t val, const char* name,
                                   const char* log_name, const char* text);
int32_t nmsg_udp_get_log_info_n(const uint8_t* buf, uint32_t len, char* log_name, char* text,
                                uint16_t* text_len);
/* `names` is an array of `count` 17-byte slots; the reader fills at most `max` slots. */
int32_t nmsg_udp_fill_chg_march_msg_cap(uint8_t* buf, uint32_t cap, int16_t cmd, int32_t val,
                                        const char* name, int32_t a, uint8_t b, int32_t c, uint16_t count,
                                        const char (*names)[17]);
/* `count` is output and `max` is input: set `max` to the number of 17-byte slots in `names`. A
   message with 5 names and a `max` of 4 is refused as a whole; it does not yield the first 4. */
int32_t nmsg_udp_get_chg_march_msg_n(const uint8_t* buf, uint32_t len, int32_t* a, uint8_t* b, int32_t* c,
                                     uint16_t* count, char (*names)[17], uint16_t max);
/* arr1 and arr2 are parallel: element i of both forms one pair, so each needs `count` elements. A
   pair holds 16 bytes of values, so a `count` of 65535 would take 1048560 bytes; the datagram runs
   out of room long before the 16-bit count does. */
int32_t nmsg_udp_fill_check_suspend_msg_cap(uint8_t* buf, uint32_t cap, int16_t cmd, int32_t val,
                                            const char* name, int32_t a, const char* sname, int32_t b,
                                            uint16_t count, const uint64_t* arr1, const uint64_t* arr2);
/* Fills at most `max` pairs; returns the offset after the pairs, or 70 with -6006 in `status`
 * for a name above 16 bytes; other faults return NMSG_E_BAD_MSG in both. */
int32_t nmsg_udp_parse_check_suspend_msg_n(const uint8_t* buf, uint32_t len, int32_t* status, int32_t* a,
                                           char* sname, int32_t* b, uint16_t* count, uint64_t* arr1,
                                           uint64_t* arr2, uint16_t max);

/* ---- watch-group global message and second-form broadcast ---- */
/* Returns the length up to the last value; the sender appends the EP blocks and sets the
 * header length itself. */
int32_t nmsg_udp_fill_watch_global_msg_cap(uint8_t* buf, uint32_t cap, int16_t cmd, int32_t val,
                                           const char* name, const char* group, const uint64_t id[3],
                                           uint8_t f0, uint8_t f1, uint64_t u, int32_t i0, int32_t i1,
                                           uint16_t s2, int16_t s3, int16_t s4, int32_t i5, int16_t s6,
                                           uint8_t f2, uint8_t f3, const char* t2, const char* t3,
                                           const char* t4, int32_t j0, int32_t j1, int32_t j2, const char* t5,
                                           const char* t6, int16_t last);
/* `id` gets 4 words, the last zero; texts NMSG_UDP_TEXT_MAX + 1.  Returns the offset after
 * the last value. */
int32_t nmsg_udp_get_watch_global_msg_n(const uint8_t* buf, uint32_t len, int16_t* cmd, int32_t* val,
                                        char* name, char* group, uint64_t id[4], uint8_t* f0, uint8_t* f1,
                                        uint64_t* u, int32_t* i0, int32_t* i1, uint16_t* s2, int16_t* s3,
                                        int16_t* s4, int32_t* i5, int16_t* s6, uint8_t* f2, uint8_t* f3,
                                        char* t2, char* t3, char* t4, int32_t* j0, int32_t* j1, int32_t* j2,
                                        char* t5, char* t6, int16_t* last);

/* This limit sizes the `text` member of nmsg_bro_entry. Changing it alters the structure's size,
   so all code that shares arrays of these entries must be rebuilt together. */
#define NMSG_UDP_BRO_TEXT_MAX 128
/* One entry of the second-form broadcast in memory. The compiler may pad it, for instance after v0
   to align v1, so its sizeof is not the entry's size in the message and the structure must not be
   copied to or from the wire in one piece. */
typedef struct nmsg_bro_entry {
    uint8_t v0;
    uint64_t v1;
    int32_t v2;
    uint64_t v3;
    /* id and key are raw bytes of fixed size. They can contain zeros and have no terminator, so
       copy and compare them by size and not with string functions. */
    uint8_t id[24];
    uint8_t key[64];
    /* Length of `text` without its terminator, at most NMSG_UDP_BRO_TEXT_MAX. */
    uint16_t text_len;
    /* Holds 128 bytes of text and one for the terminator. */
    char text[NMSG_UDP_BRO_TEXT_MAX + 1];
} nmsg_bro_entry;

/* Gathers the fixed fields at offsets 64 to 90 so that the bounded calls can pass them as one
   argument. The calls without bounds list the same fields singly, so a field added here has to be
   added there at the same place. */
typedef struct nmsg_bro2_fields {
    int32_t i64;
    uint16_t u68, u70;
    int32_t i72;
    uint16_t u76, u78, u80;
    /* The message is packed: u80 ends at 82 and this field starts right there. In memory a
       compiler commonly inserts two bytes before it to reach a multiple of four, so the members
       have to be moved one by one. */
    int32_t i82;
    uint16_t u86, u88, u90;
} nmsg_bro2_fields;

/* Returns the body length; the sender applies the envelope at that offset. */
int32_t nmsg_upd_fill_svr2_bro_msg_cap(uint8_t* buf, uint32_t cap, int32_t val, int16_t cmd, const char* name,
                                       const nmsg_bro2_fields* f, uint16_t arr_count, const int32_t* arr,
                                       uint16_t entry_count, const nmsg_bro_entry* entries);
/* Reads up to `arr_max` array values and `entry_max` entries; the body ends at the envelope
 * offset of the header. */
int32_t nmsg_upd_get_svr2_bro_msg_n(const uint8_t* buf, uint32_t len, nmsg_bro2_fields* f,
                                    uint16_t* arr_count, int32_t* arr, uint16_t arr_max,
                                    uint16_t* entry_count, nmsg_bro_entry* entries, uint16_t entry_max);

/* The values take 1 + 8 + 8 = 17 bytes, but alignment usually makes the structure 24 bytes long.
   Work out message sizes from the fields, not from sizeof. */
typedef struct nmsg_log_buf_entry {
    uint8_t v0;
    uint64_t v1;
    uint64_t v2;
} nmsg_log_buf_entry;
/* `entries` must hold `count` elements. As the entries follow a name of variable length, the room
   needed depends on both `lname` and `count`. */
int32_t nmsg_udp_mdw_fill_last_log_buf_msg_cap(uint8_t* buf, uint32_t cap, int16_t cmd, int32_t val,
                                               const char* name, int32_t a, int16_t b, const char* lname,
                                               uint16_t count, const nmsg_log_buf_entry* entries);
/* Set `max` to the capacity of `entries`. A larger count in the message causes a refusal, and the
   outputs, `count` included, then keep their old values. */
int32_t nmsg_udp_mdw_get_last_log_buf_msg_n(const uint8_t* buf, uint32_t len, int32_t* a, int16_t* b,
                                            char* lname, uint16_t* count, nmsg_log_buf_entry* entries,
                                            uint16_t max);

/* ---- the same under their documented arguments ----
 * A builder's buffer has room for the message or block its arguments describe (at most
 * NMSG_UDP_ROOM bytes, one datagram); a reader's message holds the total length its header
 * gives at offset 0 (the server information forms and the monitor confirmation have their
 * fixed lengths), a block the bytes its own fields describe, and the output arrays hold as
 * many entries as the message carries. */
int32_t nmsg_udp_get_svr_info(const uint8_t* buf, int16_t* cmd, int32_t* val, char* name, uint64_t* v64,
                              uint64_t* v72, uint64_t* v80, uint64_t* v88, uint64_t* v117, uint64_t* v96,
                              uint8_t* f104, uint8_t* f105, uint8_t* f106, int32_t* i107, uint8_t* f111,
                              int32_t* i112, uint8_t* f116, char* name1, int32_t* i141, char* name2);
/* The f arguments are all single bytes and the integers around them convert silently, so a call
   with two of them exchanged still compiles. Compare each call with the offsets in the names. */
int32_t nmsg_udp_fill_svr_info_new(uint8_t* buf, int16_t cmd, int32_t val, const char* name, uint64_t v1,
                                   uint64_t v2, uint64_t v3, uint64_t v4, uint64_t v5, uint8_t f1, uint8_t f2,
                                   uint8_t f3, int32_t i161, uint8_t f165, uint8_t f166, uint8_t f167,
                                   int32_t i184, const char* text, uint8_t f252);
int32_t nmsg_udp_get_svr_info_new(const uint8_t* buf, int16_t* cmd, int32_t* val, char* name, uint64_t* v1,
                                  uint64_t* v2, uint64_t* v3, uint64_t* v4, uint64_t* v5, uint8_t* f1,
                                  uint8_t* f2, uint8_t* f3, int32_t* i161, uint8_t* f165, uint8_t* f166,
                                  uint8_t* f167, int32_t* i184, char* text, uint8_t* f252);
/* With no `cap`, the caller must have reserved enough beforehand. NMSG_UDP_QSC_INFO_RESERVE covers
   texts of 31 bytes together; beyond that, use the size from nmsg_udp_qsc_info_len_calc_texts. */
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
/* `cmd` comes in the middle, after `val` and `i72`, and the tail texts with their lengths come
   first. This differs from the layout of the small-message builders, so a call cannot be adapted
   from one of those by position. */
int32_t nmsg_udp_fill_monitor_msg(uint8_t* buf, const char* tail1, const char* tail2, uint16_t tail1_len,
                                  uint16_t tail2_len, const uint8_t* key, uint64_t v64, int32_t i172,
                                  uint64_t v176, int32_t val, int32_t i72, int16_t cmd, const char* name,
                                  const char* name90, int32_t i76, uint16_t u80, uint64_t pid82,
                                  uint16_t u106, const char* text108, const char* text188, uint32_t data_len,
                                  const uint8_t* data, int32_t env_val);
/* Unlike the bounded form there is no `data_cap`: `data` must hold as many bytes as the message
   announces. Passing null skips the copy, and data_off with data_len then locates the bytes in
   `buf`. */
int32_t nmsg_udp_get_monitor_msg(const uint8_t* buf, int16_t* cmd, int32_t* val, char* name, int32_t* env_val,
                                 uint64_t* v64, int32_t* i72, int32_t* i76, uint16_t* u80, uint64_t* pid82,
                                 char* name90, uint16_t* u106, char* text108, int32_t* i172, uint64_t* v176,
                                 char* text188, uint32_t* data_len, uint32_t* data_off, uint8_t* data,
                                 uint8_t* key, char* tail1, uint16_t* tail1_len, char* tail2,
                                 uint16_t* tail2_len);
int32_t nmsg_udp_fill_monitor_confirm_msg(uint8_t* buf, int32_t val, int16_t cmd, const char* name,
                                          const char* name64, int32_t v80);
int32_t nmsg_udp_get_monitor_confirm_msg(const uint8_t* buf, int32_t ignored, int32_t* val, int16_t* cmd,
                                         char* name, int32_t* env_val, char* name64, int32_t* v80);
/* The broadcast functions begin with nmsg_upd_, so a search for nmsg_udp_ does not find them. Like
   the monitor confirmation, this one takes `val` before `cmd`. */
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
/* `sql` needs NMSG_UDP_SQL_MAX + 1 bytes in this form too, although no argument states its size. */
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
/* `names` points to whole slots of 17 bytes, 16 for the name and one for the terminator; an array
   of char pointers does not fit this type. In C, passing a non-const array may need a cast because
   of the added const. */
int32_t nmsg_udp_fill_chg_march_msg(uint8_t* buf, int16_t cmd, int32_t val, const char* name, int32_t a,
                                    uint8_t b, int32_t c, uint16_t count, const char (*names)[17]);
/* With no `max`, the number of slots written depends on the count in the message. Use the bounded
   form when the array has a size chosen in advance. */
int32_t nmsg_udp_get_chg_march_msg(const uint8_t* buf, int32_t* a, uint8_t* b, int32_t* c, uint16_t* count,
                                   char (*names)[17]);
int32_t nmsg_udp_fill_check_suspend_msg(uint8_t* buf, int16_t cmd, int32_t val, const char* name, int32_t a,
                                        const char* sname, int32_t b, uint16_t count, const uint64_t* arr1,
                                        const uint64_t* arr2);
/* Look at `status` before the return value: a name above 16 bytes gives the return value 70, which
   by itself looks like an ordinary offset. arr1 and arr2 must each hold as many values as the
   message has pairs. */
int32_t nmsg_udp_parse_check_suspend_msg(const uint8_t* buf, int32_t* status, int32_t* a, char* sname,
                                         int32_t* b, uint16_t* count, uint64_t* arr1, uint64_t* arr2);
/* The endpoint blocks go behind this part, so the buffer needs room for them as well. Each is
   written at the offset reached so far, and the header length can be set once the last one is in
   place. */
int32_t nmsg_udp_fill_watch_global_msg(uint8_t* buf, int16_t cmd, int32_t val, const char* name,
                                       const char* group, const uint64_t id[3], uint8_t f0, uint8_t f1,
                                       uint64_t u, int32_t i0, int32_t i1, uint16_t s2, int16_t s3,
                                       int16_t s4, int32_t i5, int16_t s6, uint8_t f2, uint8_t f3,
                                       const char* t2, const char* t3, const char* t4, int32_t j0, int32_t j1,
                                       int32_t j2, const char* t5, const char* t6, int16_t last);
/* `id` must have four words here although the builder takes three; an array of three would be
   overrun by the closing zero. C does not check the size written in the parameter, so the compiler
   may stay silent. */
int32_t nmsg_udp_get_watch_global_msg(const uint8_t* buf, int16_t* cmd, int32_t* val, char* name, char* group,
                                      uint64_t id[4], uint8_t* f0, uint8_t* f1, uint64_t* u, int32_t* i0,
                                      int32_t* i1, uint16_t* s2, int16_t* s3, int16_t* s4, int32_t* i5,
                                      int16_t* s6, uint8_t* f2, uint8_t* f3, char* t2, char* t3, char* t4,
                                      int32_t* j0, int32_t* j1, int32_t* j2, char* t5, char* t6,
                                      int16_t* last);
int32_t nmsg_udp_mdw_fill_last_log_buf_msg(uint8_t* buf, int16_t cmd, int32_t val, const char* name,
                                           int32_t a, int16_t b, const char* lname, uint16_t count,
                                           const nmsg_log_buf_entry* entries);
/* `entries` must have room for as many entries as the message carries, since this form has no
   `max` to stop at. */
int32_t nmsg_udp_mdw_get_last_log_buf_msg(const uint8_t* buf, int32_t* a, int16_t* b, char* lname,
                                          uint16_t* count, nmsg_log_buf_entry* entries);

/* The second-form broadcast's fields one by one, in their order (offsets 64 to 90). */
int32_t nmsg_upd_fill_svr2_bro_msg(uint8_t* buf, int32_t val, int16_t cmd, const char* name, int32_t i64,
                                   uint16_t u68, uint16_t u70, int32_t i72, uint16_t u76, uint16_t u78,
                                   uint16_t u80, int32_t i82, uint16_t u86, uint16_t u88, uint16_t u90,
                                   uint16_t arr_count, const int32_t* arr, uint16_t entry_count,
                                   const nmsg_bro_entry* entries);
/* The array values and the entries are two separate lists with their own counts, and both outputs
   must hold what the message carries. An nmsg_bro_entry is commonly 256 bytes with padding, so ten
   entries already need about 2560 bytes. */
int32_t nmsg_upd_get_svr2_bro_msg(const uint8_t* buf, int32_t* i64, uint16_t* u68, uint16_t* u70,
                                  int32_t* i72, uint16_t* u76, uint16_t* u78, uint16_t* u80, int32_t* i82,
                                  uint16_t* u86, uint16_t* u88, uint16_t* u90, uint16_t* arr_count,
                                  int32_t* arr, uint16_t* entry_count, nmsg_bro_entry* entries);

#ifdef __cplusplus
}
#endif

#endif
