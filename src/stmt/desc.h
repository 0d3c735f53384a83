/* Descriptors: the tables of per-column and per-parameter records through which a statement
 * describes its result, knows its parameters and reaches the application's buffers.
 *
 *   kind 1 IRD   the server's description of each result column      (ird_rec)
 *   kind 2 IPD   the server's description of each parameter and the
 *                SQL type the application declared for it              (ipd_rec)
 *   kind 3 ARD, 4 APD   the application's column / parameter buffers   (ad_rec)
 *   kind 5 explicit     application buffers, owned by the connection;
 *                a statement may use it as its ARD or APD              (ad_rec)
 *
 * A statement embeds its four implicit descriptors and a second IPD and APD for its
 * field-encrypted parameters; explicit descriptors are allocated by the handle calls and
 * initialised with rvi_init_desc_u.  Every descriptor carries the descriptor handle tag
 * (kind 4), written last at initialisation and cleared at release.
 *
 * Records are numbered from 1 (0 is the bookmark record) and live in chunks: one ri_malloc
 * block each, a header followed by the records, zero-filled, appended as the count grows and
 * freed only all together (rvi_free_desc_recs_ary).  A record's address therefore stays valid
 * for the descriptor's life and other code keeps such addresses.  The store grows
 * geometrically (to at least twice what it holds, and three spare records beyond the count,
 * up to the limit), so a descriptor has at most 14 chunks and its last chunk holds the
 * largest share of its records: a record there is found at once from the chunk's first
 * number, any other after a few steps from the first chunk, and binding parameter after
 * parameter costs the same for the 32,767th as for the first.  Resetting a descriptor
 * re-initialises its records in place.  At most 32,767 records.
 *
 * Internal codes: RVI_WARN_SUCCESS (70000), RVI_ERR_TOO_MANY_PARAMETERS (-70095),
 * RVI_ERR_OUT_OF_MEMORY (-70017).
 *
 * Locking: a descriptor has no lock of its own; the statement and connection calls that use
 * it are not serialised here.  An explicit descriptor's mutex guards only its lists of the
 * statements that use it (rvi_desc_attach_stmt / rvi_desc_detach_stmt).
 *
 * A statement can use one explicit descriptor as its APD and another as its ARD at once, so
 * it is linked into those descriptors' lists through two separate links, one per role; each
 * explicit descriptor keeps one list per role. */
#ifndef RVI_STMT_DESC_H
#define RVI_STMT_DESC_H

#include "conv/rvi_types.h"
#include "os/mutex.h"
#include "rvi/rvi_diag.h"
#include "rvi/rvi_dtfmt.h"
#include "rvi/rvi_hhead.h"
#include "rvi/rvi_lst.h"
#include "rvi/rvi_module.h"
#include "stmt/lob_info.h"
#include "stmt/rvi_bind.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RVI_DESC_IRD 1
#define RVI_DESC_IPD 2
#define RVI_DESC_ARD 3
#define RVI_DESC_APD 4
#define RVI_DESC_EXPLICIT 5

#define RVI_DESC_MAX_RECS 32767
#define RVI_DESC_SPARE_RECS 3
#define RVI_DESC_NAME_LEN 128
#define RVI_DESC_DTFMT_LEN 75

/* Description state of a desc_id. */
#define RVI_DESC_ID_UNKNOWN 0
#define RVI_DESC_ID_KNOWN 1
#define RVI_DESC_ID_FLAGGED 2

/* Bind directions of an IPD record. */
#define RVI_PARAM_INPUT 1
#define RVI_PARAM_INPUT_OUTPUT 2
#define RVI_PARAM_OUTPUT 4

/* Type source of an IPD record (type_src): derived from the binding (0); the record's own
 * wire type whatever is bound (1); the record's own wire type when nothing is bound (2). */
#define RVI_IPD_TYPE_DERIVED 0
#define RVI_IPD_TYPE_OWN 1
#define RVI_IPD_TYPE_OWN_UNBOUND 2

/* Get-data position of a value delivered whole. */
#define RVI_GETDATA_DONE (-2)

struct rvi_con;
struct rvi_stmt;

/* One column or parameter as the server describes it. */
typedef struct desc_id {
    int16_t unnamed;   /* 0 named, 1 unnamed */
    int16_t direction; /* parameters: 0 in, 1 out, 2 in-out */
    int16_t nullable;
    dtype_info dtype;
    uint32_t char_len; /* character types only */
    uint8_t state;     /* RVI_DESC_ID_* */
    char name[RVI_DESC_NAME_LEN + 1];
    char base_col[RVI_DESC_NAME_LEN + 1];
    char type_name[RVI_DESC_NAME_LEN + 1];
    char table[RVI_DESC_NAME_LEN + 1];
    char schema[RVI_DESC_NAME_LEN + 1];
} desc_id;

typedef struct ird_rec {
    desc_id id;
    uint8_t is_lob;
    lob_info* lob;     /* LOB columns; ri_malloc */
    uint8_t encrypted; /* field-encrypted column */
    void* fe_ref;      /* its key reference: one ri_malloc block */
    uint8_t auto_unique;
    int16_t updatable;
    int64_t getdata_off; /* bytes of the current value delivered; RVI_GETDATA_DONE */
} ird_rec;

typedef struct ipd_rec {
    uint8_t described; /* first byte: the parameter counts count these records */
    uint8_t fe_param;  /* a record of the encrypted-parameter IPD */
    int16_t bind_dir;  /* RVI_PARAM_*, as the application declared */
    desc_id id;
    uint8_t is_lob;
    lob_info* lob;
    uint8_t encrypted;
    void* fe_ref;
    uint8_t svr_types; /* 1 while type follows the server; 0 once the application wrote it */
    uint8_t type_src;  /* RVI_IPD_TYPE_*: where an execute request takes the wire type from */
    desc_type_info type;
    int64_t out_getdata_off;
} ipd_rec;

typedef struct ad_rec {
    uint8_t bound;
    char dtfmt_text[RVI_DESC_DTFMT_LEN + 1];
    rvi_dtfmt dtfmt;
    void* data;
    int64_t* ind;
    int64_t* oct_len;
    int64_t* len2;       /* second length array of the two-length binding calls */
    int64_t buf_len;     /* element size of column-wise binding */
    int32_t code_page;   /* code page of bound character data (12: UTF-16) */
    desc_type_info type; /* TYPE and CONCISE TYPE hold the C type */
    uint8_t term;        /* 1: text delivered with a terminator; 0 for C type 1003 columns */
    void* obj_desc;      /* object descriptor handle the application set (field 10001) */
} ad_rec;

typedef struct desc_bookmark {
    uint8_t bound;
    void* data;
    int64_t buf_len;
    int64_t* ind;
    int64_t* oct_len;
    int64_t* len2;
    int64_t getdata_off;
} desc_bookmark;

typedef struct desc_rec_chunk {
    uint16_t n;
    uint16_t first; /* the number of the chunk's first record */
    void* recs; /* the chunk's records, right behind this header */
    struct desc_rec_chunk* next;
} desc_rec_chunk;

typedef struct rvi_desc {
    hhead hhead;
    uint32_t kind;
    void* owner; /* the statement (kinds 1..4) or the connection (5) */
    uint64_t array_size;
    uint16_t* array_status;
    int64_t* bind_offset;
    uint64_t bind_type;     /* 0 column-wise, else the byte size of one row */
    uint64_t ind_bind_type; /* 0: as bind_type */
    int16_t count;
    uint64_t gen; /* changed by every change of a record or the count (rvi_desc_touch) */
    /* IRD and IPD: the gen at which rvi_reset_desc_ids_for_fetch last left every record with
     * nothing to reset (no LOB record, every get-data position 0), until a get-data call moves
     * one (rvi_desc_ids_used); 0 while not known. */
    uint64_t ids_clean_gen;
    /* IPD: its described records (rvi_get_param_count) as counted at gen described_gen; 0:
     * not counted yet. */
    uint64_t described_gen;
    uint16_t described;
    uint64_t* rows_processed;
    uint64_t* param_rows; /* APD only: per-row counts (statement attribute 20006) */
    uintptr_t vendor_word; /* statement attribute 20003 (ARD) or 20004 (APD) */
    rvi_diag diag;
    uint16_t alloc_recs;
    desc_rec_chunk* chunks;
    desc_rec_chunk* last_chunk;
    desc_bookmark bookmark;
    /* explicit descriptors */
    uint8_t mutex_live;
    os_mutex2 mutex;
    rvi_list apd_stmts; /* statements using it as APD, linked through rvi_stmt.apd_lnk */
    rvi_list ard_stmts; /* statements using it as ARD, linked through rvi_stmt.ard_lnk */
    rvi_lnk lnk;        /* in the connection's desc_lst */
} rvi_desc;

/* Marks a change of the descriptor's records or count: gen takes a value no descriptor held
 * before, so a fetch plan built over one state of one descriptor (stmt/fill_ard.h), or the
 * parameter facts an execution keeps (stmt/rvi_req_stmt.h), never take another for it, even
 * at the same address.  Every writer of ARD, APD and IPD records calls it once its records are
 * written (an IPD's get-data positions and LOB states, which nothing kept reads, apart).  One
 * value comes back: an IRD whose records a new text's prepare put aside takes its earlier gen
 * again when an answer brings the descriptions they were made from (stmt/stmt.h rvi_ird_kept):
 * its records and count are then those it had at that gen. */
void rvi_desc_touch(rvi_desc* desc);
/* Header defaults, bookmark, diagnostic area (handle kind 4), no records; the tag last. */
void rvi_init_desc(rvi_desc* desc, void* owner, uint32_t kind);
/* Explicit descriptor of con: kind 5, empty statement lists and its mutex. */
void rvi_init_desc_u(rvi_desc* desc, struct rvi_con* con);
/* Frees the records and chunks, releases the diagnostic area and zeroes the tag; a second
 * call finds nothing to free. */
void rvi_deinit_desc(rvi_desc* desc);
/* rvi_deinit_desc, then frees the mutex of an explicit descriptor. */
void rvi_deinit_desc_u(rvi_desc* desc);

void rvi_free_desc_recs_ary(rvi_desc* desc);
/* Grows the store to n records with one new chunk; 70000 or -70017 (nothing changed).  The
 * growth policy (geometric) is rvi_set_desc_count's. */
int32_t rvi_realloc_desc_recs(rvi_desc* desc, uint16_t n);
/* Record n (1..allocated), or null. */
void* rvi_desc_find_rec(const rvi_desc* desc, int32_t n);
void rvi_init_desc_recs(rvi_desc* desc, void* first, uint16_t n);
void rvi_reset_desc_recs(rvi_desc* desc, void* first, uint16_t n);
void rvi_init_ad_rec(rvi_desc* desc, ad_rec* rec);
/* TYPE, CONCISE TYPE, interval code and precision, LENGTH, PRECISION and SCALE of an
 * application record for a C type. */
void rvi_set_ad_rec_type_info(ad_rec* rec, int32_t ctype);
/* The bound buffers of an application record as the row-address helpers of rvi_bind.h take
 * them: data, buffer length, indicator, octet-length and second-length cells and the C
 * type; the conversion context is zero. */
rvi_ad_rec rvi_ad_rec_view(const ad_rec* rec);
/* The same cells without the conversion context, for the per-row callers: client_code stands
 * where the view's zero context would be given one.  The element length is the record's C
 * type's (the default C type keeps the buffer length: a parameter's cells come from
 * rvi_param_cells, a column's stepping follows its column, stmt/fill_ard.h, and a bulk
 * operation sends a column bound by default in its column's C type, stmt/bulk_op.cpp). */
static inline rvi_ad_cells rvi_ad_rec_cells(const ad_rec* rec, int32_t client_code)
{
    rvi_ad_cells c;
    c.data = rec->data;
    c.buf_len = rec->buf_len;
    c.ind = rec->ind;
    c.oct_len = rec->oct_len;
    c.third = rec->len2;
    c.ctype = rec->type.concise;
    c.client_code = client_code;
    c.elem_len = rvi_ad_elem_len(c.ctype, c.buf_len);
    return c;
}
/* The bind offset o of the row addressing (stmt/rvi_bind.h): the value the descriptor's
 * offset pointer points to when it reads, 0 without one.  Every road that reads a bound row
 * takes it here. */
static inline int64_t rvi_desc_bind_off(const rvi_desc* desc)
{
    return desc->bind_offset != NULL ? *desc->bind_offset : 0;
}
void rvi_init_bookmark(desc_bookmark* bm);
/* Binds the bookmark record to data (buffer length, indicator, octet length and second length
 * cells); a null data clears it (rvi_init_bookmark). */
void rvi_bind_bookmark(desc_bookmark* bm, void* data, int64_t buf_len, int64_t* ind, int64_t* oct_len, int64_t* len2);
void rvi_reset_ipd_rec(ipd_rec* rec);
/* Count 0 and every record re-initialised in place; IPD records keep what the application
 * declared. */
void rvi_reset_desc(rvi_desc* desc);
/* Before a fetch fills a row set: every record's get-data position back to 0 and the LOB
 * state of LOB records reset (the bookmark's position too).  An IRD known to hold nothing to
 * reset since the last time (ids_clean_gen) is left alone. */
void rvi_reset_desc_ids_for_fetch(rvi_desc* desc);
void rvi_reset_ipd_for_unbind(rvi_desc* ipd, int32_t dec2doub);
uint16_t rvi_get_desc_count(const rvi_desc* desc);
/* 70000; -70095 for n above 32,767 (or below 0); -70017. */
int32_t rvi_set_desc_count(rvi_desc* desc, int32_t n);
/* An IPD's described records (0 for another kind): counted once for each state of the
 * records (gen), the kept count read inline, as every execution asks it several times. */
uint16_t rvi_count_params(const rvi_desc* desc);
static inline uint16_t rvi_get_param_count(const rvi_desc* desc)
{
    if (desc->described_gen == desc->gen && desc->gen != 0 && desc->kind == RVI_DESC_IPD)
        return desc->described;
    return rvi_count_params(desc);
}
static inline uint16_t rvi_get_fe_param_count(const rvi_desc* desc)
{
    return rvi_get_param_count(desc);
}

/* Under an explicit descriptor's mutex: lists stmt as a user of desc in the role of APD
 * (as_ard 0) or ARD (as_ard 1), or takes it off that list.  Detaching a statement that is
 * not listed changes nothing. */
void rvi_desc_attach_stmt(rvi_desc* desc, struct rvi_stmt* stmt, int32_t as_ard);
void rvi_desc_detach_stmt(rvi_desc* desc, struct rvi_stmt* stmt, int32_t as_ard);
/* Statements listed in both roles together. */
int32_t rvi_desc_stmt_count(rvi_desc* desc);

/* The byte size of the descriptor's records. */
static inline size_t rvi_desc_rec_size(const rvi_desc* desc)
{
    return desc->kind == RVI_DESC_IRD ? sizeof(ird_rec)
           : desc->kind == RVI_DESC_IPD ? sizeof(ipd_rec)
                                        : sizeof(ad_rec);
}

/* Records 1, 2, ... of a descriptor in order, a step each instead of a search from the first
 * chunk (rvi_desc_find_rec) per record: rvi_desc_walk_next gives the next record, or null past
 * the allocated ones. */
typedef struct rvi_desc_walk {
    const desc_rec_chunk* chunk;
    uint16_t left; /* records of chunk still to give */
    char* at;
    size_t size;
} rvi_desc_walk;

static inline void rvi_desc_walk_start(const rvi_desc* desc, rvi_desc_walk* w)
{
    w->chunk = desc->chunks;
    w->left = w->chunk != NULL ? w->chunk->n : 0;
    w->at = w->chunk != NULL ? (char*)w->chunk->recs : NULL;
    w->size = rvi_desc_rec_size(desc);
}

static inline void* rvi_desc_walk_next(rvi_desc_walk* w)
{
    while (w->left == 0) {
        if (w->chunk == NULL || w->chunk->next == NULL) {
            w->chunk = NULL;
            return NULL;
        }
        w->chunk = w->chunk->next;
        w->left = w->chunk->n;
        w->at = (char*)w->chunk->recs;
    }
    void* rec = w->at;
    w->at += w->size;
    --w->left;
    return rec;
}

/* Every writer of an IRD record's get-data position or LOB state, or of an IPD record's
 * output get-data position, outside a describe (which changes gen) calls this first, so that
 * the next fetch or execution resets the records again (a LOB record keeps its descriptor
 * unclean: its state is read and reset by every fill). */
static inline void rvi_desc_ids_used(rvi_desc* desc)
{
    desc->ids_clean_gen = 0;
}
/* True while rvi_reset_desc_ids_for_fetch has nothing to do on the descriptor: a caller that
 * fetches row after row asks this first and skips the call. */
static inline int rvi_desc_ids_clean(const rvi_desc* desc)
{
    return desc->ids_clean_gen == desc->gen && (desc->kind == RVI_DESC_IRD || desc->kind == RVI_DESC_IPD);
}

#ifdef __cplusplus
}
#endif

#endif
