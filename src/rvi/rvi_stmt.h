/* The statement record as far as the connection, message and response layers use it: its
 * tag, its connection, its server statement ids (one per server session), the description
 * format the server gave at allocation, the flag that keeps it on the primary, its cursor
 * name, its SQL text, the batch row list of its execute requests and its links on the
 * connection's lists.  The statement layer extends the record with its cursor, descriptors
 * and run-time state. */
#ifndef RVI_RVI_RVI_STMT_H
#define RVI_RVI_RVI_STMT_H

#include "rvi/rvi_hhead.h"
#include "rvi/rvi_lst.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RVI_STMT_ID_NONE (-1)
#define RVI_STMT_CURNAME_LEN 128

struct rvi_con;

/* The parameter rows an execute request put into its current message: count entries of an
 * array of total slots (one per row of the batch, allocated by the execute builder). */
typedef struct rvi_batch_info {
    int64_t count;
    int64_t total;
    uint64_t* rows; /* interface allocator; null until the builder allocates it */
} rvi_batch_info;

typedef struct rvi_stmt {
    hhead hhead;
    struct rvi_con* con;
    uint8_t valid;                           /* 1 while it holds a server statement id */
    int32_t svr_id[2];                       /* on the primary (0) and the standby (1) session; -1 none */
    uint8_t desc_fmt;                        /* non-zero: column descriptions carry the base column name */
    uint8_t must_primary;                    /* 1: every request goes to the primary session */
    char cur_name[RVI_STMT_CURNAME_LEN + 1]; /* cursor name, terminated */
    char* sql;                               /* the SQL text last prepared, terminated; null none */
    rvi_batch_info batch;
    rvi_lnk lnk;      /* in the connection's stmt_lst */
    rvi_lnk pool_lnk; /* in the connection's stmt_pool */
} rvi_stmt;

/* The statement's id on server 0 (primary) or 1 (standby); -1 for any other server. */
int32_t rvi_stmt_get_stmtid(const rvi_stmt* stmt, int32_t server);
/* Clears the tag and gives the record back. */
void rvi_free_stmt_low(rvi_stmt* stmt);

#ifdef __cplusplus
}
#endif

#endif
