/* The conversion context: what a conversion between an application type and a server type
 * needs of the connection, copied into one plain record that the conversion reads; the
 * converters never see the connection itself.  The session fills it (rvi/rvi_zone.h): the
 * five session date/time format models, the code-page record, session and database time
 * zones, the conversion switches, the protocol level and the ROWID layout.  A caller stores
 * the delivering server in cur_svr and the session's generation in cur_gen, and may adjust the
 * client code page and the terminator flag of its own context before converting.  The
 * code-page record is the connection's own, which also tells a handle of another connection
 * (conv/bfile_conv.h).
 *
 * Format copies.  Each present format is a copy of the model record, whose element list
 * stays in an installed holder of the connection (rvi/rvi_dtfmt.h); the context holds a
 * reference to each holder it copied, so a format installed meanwhile by another thread
 * never frees what the context reads.  Converters set the language, code page and fraction
 * digits of the copy (rvi_set_dfm_info), never of the holder, so a context belongs to one
 * thread at a time.
 *
 * Life cycle (rvi/rvi_zone.h).  rvi_init_zone_info fills a context that holds nothing (new,
 * or after rvi_deinit_zone_info); rvi_deinit_zone_info drops its references.  Copying all
 * five models is the costly part of a fill, so a statement fills its context once and calls
 * rvi_refresh_zone_info for each row: it compares the connection's format generation with
 * the one the copies came from and re-takes the formats only when it moved.  A context
 * copied by assignment borrows the original's references and is valid while the original
 * holds them. */
#ifndef RVI_CONV_RVI_ZONE_H
#define RVI_CONV_RVI_ZONE_H

#include "calc/datefmt_model.h"
#include "calc/datefmt_to_char.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct rvi_cnvt_info;
struct rvi_dtfmt_ref;

/* The five session date/time format kinds, which index the formats everywhere. */
#define RVI_DTFMT_KINDS 5
#define RVI_DTFMT_DATE 0
#define RVI_DTFMT_TIME 1
#define RVI_DTFMT_TIMESTAMP 2
#define RVI_DTFMT_TIMESTAMP_TZ 3
#define RVI_DTFMT_TIME_TZ 4

#define RVI_ZONE_NO_SVR (-1)

/* One session format: present 1 with a copy of the model record, else 0; direct: the model
 * compiled for the direct writer at its first use (compiled 1 from then on; known 0 when the
 * writer does not know the model, which is then interpreted). */
typedef struct rvi_zone_fmt {
    uint8_t present;
    uint8_t compiled;
    dfm model;
    dfm_direct direct;
} rvi_zone_fmt;

typedef struct rvi_zone_info {
    rvi_zone_fmt fmt[RVI_DTFMT_KINDS]; /* by kind: RVI_DTFMT_DATE .. RVI_DTFMT_TIME_TZ */
    struct rvi_cnvt_info* cnvt;        /* the connection's code-page record */
    int16_t sess_tz;                   /* session time zone, minutes */
    int16_t db_tz;                     /* database time zone, minutes */
    int32_t client_code;               /* code page of the application's text */
    void* obj_desc;                    /* object descriptor of an object-typed record; none */
    int32_t cur_svr;                   /* delivering server: -1 none, 0 primary, 1 standby */
    /* The session generation of the values: the one that delivered them (a fill), or the one
     * the statement's request names (a parameter); 0 none.  A BFILE handle is filled with it,
     * and one holding a stored value of another session is refused (conv/bfile_conv.h). */
    int64_t cur_gen;
    /* Set by a conversion whose value named a stored object of session cur_gen (a BFILE's id):
     * the request that carries it must go to that session alone.  The builder clears it. */
    uint8_t named_gen;
    /* The server of a read/write pair a request built with the context runs on (0 primary, 1
     * standby; RVI_ZONE_NO_SVR when the builder does not say): a value naming a stored object of
     * the other server (a BFILE's id) is refused, RVI_ERR_HANDLE_STATUS.  named_svr gets the
     * server of the object a value named (with named_gen, or with that refusal). */
    int8_t run_svr;
    int8_t named_svr;
    uint8_t chr_trunc;                 /* character truncation rule */
    uint8_t chr_chk;                   /* CHAR_CHK */
    uint8_t term;                      /* 1: text delivered with a terminator */
    uint8_t blank_cut;                 /* connection attribute 12422 */
    uint8_t bin_hex;                   /* connection attribute 12424 */
    uint8_t fnum2char_mode;            /* float-to-text mode */
    uint16_t proto_level;
    int32_t max_epno; /* ROWID layout: largest partition number */
    int16_t max_node; /* largest node number */
    int16_t node_bits;
    int16_t row_bits;
    /* What keeps the format copies valid. */
    int64_t fmt_gen;
    struct rvi_dtfmt_ref* fmt_ref[RVI_DTFMT_KINDS];
} rvi_zone_info;

/* Character set of the language names of format models for a code page: 1 (UTF-8) 1,
 * 3 (BIG5) 1000, 6 (EUC-KR) 2, any other 0. */
int32_t rvi_cnvt_charset_to_dbcharset(int32_t code_page);
/* Language and name character set of a model copy, and its fraction digits unless -1. */
void rvi_set_dfm_info(dfm* model, int32_t lang, int32_t code_page, int16_t frac_digits);

#ifdef __cplusplus
}
#endif

#endif
