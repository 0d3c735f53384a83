/* The statement record as far as the connection, message and response layers use it: its
 * tag, its connection, its server statement ids (one per server session), the description
 * format the server gave at allocation and its links on the connection's lists.  The
 * statement layer extends the record with its cursor, descriptors and run-time state. */
#ifndef RVI_RVI_RVI_STMT_H
#define RVI_RVI_RVI_STMT_H

#include "rvi/rvi_hhead.h"
#include "rvi/rvi_lst.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RVI_STMT_ID_NONE (-1)

struct rvi_con;

typedef struct rvi_stmt {
    hhead hhead;
    struct rvi_con* con;
    uint8_t valid;     /* 1 while it holds a server statement id */
    int32_t svr_id[2]; /* on the primary (0) and the standby (1) session; -1 none */
    uint8_t desc_fmt;  /* non-zero: column descriptions carry the base column name */
    rvi_lnk lnk;       /* in the connection's stmt_lst */
    rvi_lnk pool_lnk;  /* in the connection's stmt_pool */
} rvi_stmt;

/* The statement's id on server 0 (primary) or 1 (standby); -1 for any other server. */
int32_t rvi_stmt_get_stmtid(const rvi_stmt* stmt, int32_t server);
/* Clears the tag and gives the record back. */
void rvi_free_stmt_low(rvi_stmt* stmt);

#ifdef __cplusplus
}
#endif

#endif
