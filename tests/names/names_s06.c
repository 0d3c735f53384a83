/* The by-name rows of the statements and results (subsystem 6): each documented call declared
 * here as an application writes it from its documentation, called once with a case whose
 * result the documentation states.  Records the documentation lays out (the LOB information
 * record, the prefetch request element, the LOB result set, the batch column, the row-range
 * destination) are declared with its fields in its order.  Rows that need a session log in to
 * the protocol peer that names_s06_peer.cpp starts. */
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "names/names_rows.h"

/* ---- the public calls the rows use to reach a session ---- */
int16_t rvi_alloc_handle(int16_t type, void* input, void** out);
int16_t rvi_free_handle(int16_t type, void* handle);
int16_t rvi_login(void* con, const char* server, const char* user, const char* password);
int16_t rvi_logout(void* con);
int16_t rvi_exec_direct(void* stmt, const char* sql);
int16_t rvi_prepare(void* stmt, const char* sql);
int16_t rvi_close_cursor(void* stmt);
int16_t rvi_set_stmt_attr(void* stmt, int32_t attr, void* value, int32_t len);
int16_t rvi_get_stmt_attr(void* stmt, int32_t attr, void* value, int32_t buf_len, int32_t* len);
int16_t rvi_bind_col(void* stmt, uint16_t col, int16_t ctype, void* buf, int64_t buf_len, int64_t* ind);
int16_t rvi_bind_param(void* stmt, uint16_t param_no, int16_t kind, int16_t c_type, int16_t sql_type,
                       uint64_t column_size, int16_t dec_digits, void* data, int64_t buffer_len,
                       int64_t* len_ind);
int16_t rvi_get_diag_rec(int16_t type, void* handle, int16_t rec, int32_t* native, uint8_t* buf,
                         int16_t buf_len, int16_t* text_len);
int16_t rvi_alloc_lob_locator(void* stmt, void** out);
int16_t rvi_free_lob_locator(void* lob);
int16_t rvi_desc_obj(void* con, const char* schema, const char* type_name, void** out);
int16_t rvi_free_obj_desc(void* desc);
int16_t rvi_get_obj_desc_attr(void* desc, uint32_t index, uint16_t attr, void* buf, uint32_t buf_len,
                              int64_t* len);
int16_t rvi_fldr_clear(void* con, int32_t value, int32_t* out, uint8_t* buf, uint32_t buf_len,
                       uint32_t* out_len);
/* What the rows set up their arguments with: sessions, results, fetch and LOB data. */
void rvi_init_diag(void* diag, int16_t hndl_type, void* owner);
void rvi_deinit_diag(void* diag);
void rvi_init_lob_info(void* li);
void rvi_init_err_info_simple(void* block, void* diag, uint8_t* flags, uint64_t cap, int32_t lang,
                              int32_t code_page);
int32_t rvi_init_rs_cache_info(void* cache, int32_t size, int32_t refresh);
void rvi_free_cached_rs_low(void* cache);
int32_t rvi_mdl_set_key_words(const char* name, const char* text, uint8_t replace);
int32_t rvi_mdl_get_enable_keyword_replace(const char* name, void** table);
void* rvi_exec_direct_opt_create(int32_t code_page, int32_t svr_code_page, uint8_t fe_mode);
void rvi_destroy_exec_direct_opt(void* opt);
/* names_s06_peer.cpp */
const char* names_s06_server(int kind);
void* names_s06_objdesc_record(void);

/* ---- the rows' own calls ---- */
/* Row buffer and descriptor copy and fields */
int32_t rvi_get_fld_offsetarr(uint16_t level, uint8_t* const* recs, int64_t rows, int32_t cols,
                              int32_t* const* offs, int32_t* const* lens);
int64_t rvi_get_nth_rec_len(void* con, const uint8_t* rec, int32_t cols);
/* Bound columns and fetch and scroll */
void rvi_fill_bookmark_by_col(void* stmt, const void* rowid_col, uint32_t first, uint32_t rows,
                              uint64_t array_base, int64_t bind_offset, int64_t row_base, void* block);
void rvi_set_fill_info(void* info, void* buf, int64_t elem_len, int64_t* ind, int64_t* len, int64_t* stored);
void rvi_fill_outlen_from_dlob(const void* col, uint32_t first, uint32_t rows, const void* info, void* block);
void rvi_fill_ard_for_dlob(void* stmt, const void* ird_rec, const void* ad_rec, uint8_t flag, const void* col,
                           uint32_t first, uint32_t rows, int16_t ctype, const void* info, void* block);
void rvi_dtype2cyte_clob_from_dlob(int32_t svr, const void* ird_rec, uint8_t flag, const void* col,
                                   uint32_t first, uint32_t rows, int16_t ctype, const void* info,
                                   void* block);
/* LOB data of a result */
int32_t rvi_fill_lob_data(void* stmt, uint8_t flag, void* li, int64_t row, int32_t col, int16_t ctype,
                          const void* dtype, void* ctx, const uint8_t* desc, void* dst, int64_t cap,
                          int64_t* ind, int64_t* oct, int64_t* consumed, int64_t* len2);
int32_t rvi_fill_lob_data_with_local_rs(const void* elmt, void* stmt, uint8_t flag, void* li, int64_t row,
                                        int32_t col, int16_t ctype, const void* dtype, void* ctx,
                                        const uint8_t* desc, void* dst, int64_t cap, int64_t* ind,
                                        int64_t* oct, int64_t* consumed, int64_t* len2);
int32_t rvi_fill_loblctr_info(void* lctr, int64_t len, const void* ird_rec, const uint8_t* desc, uint8_t flag,
                              int32_t svr);
int32_t rvi_get_simple_outrow_lob_info(void* con, const uint8_t* desc, void* elmt);
int32_t rvi_fetch_lob_data(void* stmt, int64_t first, const void* const* irds, int16_t n_ird,
                           uint8_t* const* recs, int64_t held, int32_t* const* offs, int32_t* const* lens,
                           int64_t row, uint16_t col);
int32_t rvi_get_lob_rs_elmt(void* stmt, int64_t row, uint16_t col, int64_t first, const void* const* irds,
                            int16_t n_ird, uint8_t* const* recs, int64_t held, int32_t* const* offs,
                            int32_t* const* lens, const void** elmt);
int32_t rvi_lob_in_cache(const void* lob_rs, int64_t row, uint16_t col);
/* Result-set cache */
void* rvi_chk_sql_exists(void* cache, const char* server, const char* user, const char* sql);
/* LOB locators and LOB descriptor */
int32_t lob_get_data(void* li, void* stmt, void* con, void* diag, int64_t row, int32_t col, uint8_t is_text,
                     int32_t piece_len, uint8_t* dst, uint32_t cap, int32_t* got);
int32_t rvi_read_inrow_lob_info(void* con, void* li, const uint8_t* desc, uint8_t row_info);
int32_t rvi_read_outrow_lob_info(void* con, void* li, const uint8_t* desc, uint8_t row_info);
/* Extended calls */
int16_t rvi_fldr_set(void* con, const char* schema, const char* table, int32_t a1, int32_t a2, int32_t a3,
                     int32_t a4, int32_t b1, int32_t b2, int32_t b3, int32_t b4, int32_t b5, int32_t b6,
                     const char* text, int16_t s1, int16_t s2, uint8_t o1, uint8_t o2, uint8_t o3,
                     const uint8_t* cols, const uint8_t* vals, const uint8_t* block);
int16_t rvi_fldr_set_huge_sub(void* con, const char* schema, const char* table, int32_t a1, int32_t a2,
                              int32_t a3, int32_t a4, int32_t b1, int32_t b2, int32_t b3, int32_t b4,
                              int32_t b5, int32_t b6, int64_t value, int16_t s1, int16_t s2, uint8_t opt);
/* Parameter binding, data at execution and literal-parameterising optimiser */
int32_t rvi_check_bind_params_inner(void* ipd, void* apd, uint16_t count);
int32_t rvi_put_lob_data(int32_t* svr, int64_t* port, void* stmt, const uint8_t* data, int64_t len,
                         uint16_t param_index, int32_t wire_type, uint16_t param_no, int64_t row);
int32_t rvi_put_lob_data2(int32_t* svr, int64_t* port, void* stmt, const uint8_t* data, int64_t len,
                          uint16_t param_index, int32_t wire_type, uint16_t param_no, int64_t row,
                          uint8_t* desc);
int32_t rvi_exec_direct_opt(void* stmt, const char* sql);
int32_t rvi_exec_direct_opt_add_val(void* opt, uint32_t word_type, const char* text);
int32_t rvi_key_word_get(void* keywords, const char* word);
/* Catalog calls */
int32_t zcata_is_func_pv(char* name);
/* Object type trees and object descriptors */
const void* rvi_get_obj_nth_fld_type(const void* node, uint32_t index, const void** out);
int32_t rvi_type_unpack(const uint8_t* buf, uint32_t* pos, void* node);
void rvi_init_obj_desc(void* desc, void* owner, uint8_t child);
void rvi_deinit_obj_desc(void* desc);
/* Column encryption */
int32_t rvi_decrypt_feck(const char* name, const uint8_t* wrapped, uint32_t len, uint8_t* key);

/* The parameter conversion row buffer and the executed-row counter */
struct s06_rowbuf {
    uint8_t* data;
    uint32_t cap;
    uint32_t used;
    uint32_t row_start;
};
struct s06_batch {
    int64_t count;
    int64_t total;
    uint64_t* rows;
    uint64_t one_row;
    uint8_t batch_rows;
};
int32_t rvi_cnvt_rowbuf_nearly_full(const struct s06_rowbuf* buf);
uint8_t* rvi_get_cnvt_rowbuf(struct s06_rowbuf* buf, uint32_t* room);
void rvi_add_cnvt_rowbuf(struct s06_rowbuf* buf, uint32_t n);
void rvi_set_cnvt_rowbuf_row_off(struct s06_rowbuf* buf);
void rvi_reset_cnvt_buf_used_bytes(struct s06_rowbuf* buf);
void rvi_init_batch_info(struct s06_batch* info);
void rvi_reset_batch_info(struct s06_batch* info);

/* ---- records laid out as documented ---- */
struct lob_info { /* LOB descriptor */
    uint8_t null_flag;
    uint8_t kind;
    uint8_t data[32770];
    uint32_t data_len;
    uint32_t tab_id;
    uint16_t col_id;
    int64_t lob_id;
    uint8_t rowid[12];
    int64_t total_len;
    uint16_t group_id;
    uint16_t file_id;
    uint32_t page_no;
    uint16_t next_file;
    uint32_t next_page;
    uint32_t next_off;
    uint8_t desc_read;
    uint8_t end;
    uint8_t room[64]; /* what the record holds beyond the documented fields */
};

struct lob_col { /* LOB data of a result: the prefetch request element */
    int64_t row;
    uint16_t col;
    uint8_t is_text;
    int32_t tab_id;
    int16_t col_id;
    int64_t lob_id;
    int64_t len;
    int16_t group_id;
    int16_t file_id;
    int32_t page_no;
};

struct lob_rs_elmt { /* Cursor and result-set state */
    int64_t row;
    int16_t col;
    int32_t len;
    uint8_t* data;
};

struct lob_rs { /* Cursor and result-set state */
    uint16_t* cols;
    uint16_t n_cols;
    int64_t start_row;
    uint16_t start_col;
    int64_t end_row;
    uint16_t end_col;
    struct lob_rs_elmt* elmts;
    uint32_t n_elmts;
};

struct dtype_info { /* the shared type block: type, length, scale, type tree */
    int32_t type;
    int32_t len;
    int32_t scale;
    void* tree;
};

struct fill_info { /* Server-to-application dispatch: the row-range destination */
    void* buf;
    int64_t elem_len;
    int64_t* ind;
    int64_t* len;
    int64_t* stored;
};

struct colstr { /* Batch columns */
    uint32_t len;
    uint32_t n_blanks;
    const uint8_t* data;
};

struct coldata { /* Batch columns */
    void* get;
    void* set;
    void* cpy;
    void* ptr;
    int16_t elem_size;
    uint32_t capacity;
    uint32_t str_used;
    uint32_t str_end;
    uint32_t str_freed;
    uint32_t str_start;
    uint8_t* status;
    void* block;
    void* values;
    uint8_t recreated;
};

struct col { /* Batch columns */
    int32_t all_not_null;
    uint32_t attached;
    uint16_t* row_map;
    struct coldata* data;
};

/* A string column of three cells made by hand (NULL where the cell's bytes are null). */
struct lob_column {
    struct colstr cells[3];
    uint8_t status[3];
    struct coldata data;
    struct col col;
};

static void make_column(struct lob_column* c, const uint8_t* const cells[3], const uint32_t lens[3])
{
    memset(c, 0, sizeof *c);
    for (int i = 0; i < 3; ++i) {
        c->cells[i].len = lens[i];
        c->cells[i].data = cells[i];
        c->status[i] = cells[i] != NULL ? 1 : 0;
    }
    c->data.elem_size = 16;
    c->data.capacity = 3;
    c->data.status = c->status;
    c->data.block = c->cells;
    c->data.values = c->cells;
    c->col.data = &c->data;
}

/* ---- sessions ---- */
struct session {
    void* env;
    void* con;
    void* stmt;
};

/* A logged-in statement on the peer of the kind (names_s06_peer.cpp); 0, or -1 with nothing
 * left open. */
static int open_session(int kind, struct session* s)
{
    memset(s, 0, sizeof *s);
    if (rvi_alloc_handle(1, NULL, &s->env) != 0)
        return -1;
    const char* server = names_s06_server(kind);
    if (server == NULL || rvi_alloc_handle(2, s->env, &s->con) != 0) {
        rvi_free_handle(1, s->env);
        return -1;
    }
    if (rvi_login(s->con, server, "SYSDBA", "pass word 9") != 0) {
        rvi_free_handle(2, s->con);
        rvi_free_handle(1, s->env);
        return -1;
    }
    if (rvi_alloc_handle(3, s->con, &s->stmt) != 0) {
        rvi_logout(s->con);
        rvi_free_handle(2, s->con);
        rvi_free_handle(1, s->env);
        return -1;
    }
    return 0;
}

static void close_session(struct session* s)
{
    rvi_free_handle(3, s->stmt);
    rvi_logout(s->con);
    rvi_free_handle(2, s->con);
    rvi_free_handle(1, s->env);
}

/* The code of the first diagnostic record of a statement, 0 for none. */
static int32_t stmt_code(void* stmt)
{
    int32_t native = 0;
    uint8_t text[256];
    int16_t len = 0;
    return rvi_get_diag_rec(3, stmt, 1, &native, text, sizeof text, &len) == 0 ? native : 0;
}

static void put16(uint8_t* p, uint16_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

static void put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = (uint8_t)(v >> (8 * i));
}

static void put64(uint8_t* p, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = (uint8_t)(v >> (8 * i));
}

/* An out-of-row descriptor of kind 2 without row information (21 bytes): LOB id, length, group,
 * file and page all ones. */
static void kind2_desc(uint8_t d[21], int64_t lob_id, uint32_t len)
{
    d[0] = 2;
    put64(d + 1, (uint64_t)lob_id);
    put32(d + 9, len);
    memset(d + 13, 0xFF, 8);
}

/* ---- rows ---- */

/* Row buffer: each record by its own header: one by its offset table (NULL, then "ab"), one
 * long record walked (a 32-bit length of 3, then an empty value), at level 9 (header 18 bytes). */
static const char* fld_offsetarr(void)
{
    uint8_t a[24] = {24, 0};
    put16(a + 14, 18);
    put16(a + 16, 20);
    put16(a + 18, 0xFFFE);
    put16(a + 20, 2);
    a[22] = 'a';
    a[23] = 'b';
    uint8_t b[29] = {0, 0};
    put16(b + 18, 0xFFFF);
    put32(b + 20, 3);
    memcpy(b + 24, "xyz", 3);
    uint8_t* recs[2] = {a, b};
    int32_t off[2][2] = {{0}}, len[2][2] = {{0}};
    int32_t* offs[2] = {off[0], off[1]};
    int32_t* lens[2] = {len[0], len[1]};
    NAMES_EXPECT(rvi_get_fld_offsetarr(9, recs, 2, 2, offs, lens) >= 0, "refused");
    NAMES_EXPECT(off[0][0] == 20 && len[0][0] == -2, "a NULL is its header + 2 and length -2");
    NAMES_EXPECT(off[0][1] == 22 && len[0][1] == 2, "short value");
    NAMES_EXPECT(off[1][0] == 24 && len[1][0] == 3, "32-bit length: header + 6");
    NAMES_EXPECT(off[1][1] == 29 && len[1][1] == 0, "the walk goes on past the long value");
    return NULL;
}

/* Row buffer: (columns + 7) x 2 from level 9, then 2 for a NULL and 2 + L for a short value; a
 * length field that is not 0 is the length. */
static const char* nth_rec_len(void)
{
    struct session s;
    if (open_session(0, &s) != 0)
        return NAMES_FAIL("no session");
    uint8_t a[24] = {0, 0};
    put16(a + 18, 0xFFFE);
    put16(a + 20, 2);
    const int64_t walked = rvi_get_nth_rec_len(s.con, a, 2);
    put16(a, 24);
    const int64_t given = rvi_get_nth_rec_len(s.con, a, 2);
    close_session(&s);
    NAMES_EXPECT(walked == 24, "18 + 2 + 4");
    NAMES_EXPECT(given == 24, "the length field");
    return NULL;
}

/* Fetch and scroll: without a ROWID column no row has a bookmark: each row fails with -70059
 * (column 0) and its cells are left alone, rather than taking the zero ROWID. */
static const char* bookmark_by_col(void)
{
    struct session s;
    if (open_session(0, &s) != 0)
        return NAMES_FAIL("no session");
    uint8_t bm[2][12];
    int64_t bm_len[2] = {-9, -9};
    memset(bm, 0xAA, sizeof bm);
    const char* why = NULL;
    if (rvi_set_stmt_attr(s.stmt, 12, (void*)(intptr_t)1, 0) != 0 ||
        rvi_bind_col(s.stmt, 0, 12, bm, 12, bm_len) != 0)
        why = NAMES_FAIL("bookmark not bound");
    uint8_t block[256] = {0};
    uint8_t flags[2] = {0, 0};
    if (why == NULL) {
        rvi_init_err_info_simple(block, NULL, flags, 2, 0, 1);
        rvi_fill_bookmark_by_col(s.stmt, NULL, 0, 2, 0, 0, 0, block);
        uint8_t untouched[12];
        memset(untouched, 0xAA, sizeof untouched);
        if (memcmp(bm[0], untouched, 12) != 0 || memcmp(bm[1], untouched, 12) != 0)
            why = NAMES_FAIL("a bookmark was written");
        else if (bm_len[0] != -9 || bm_len[1] != -9)
            why = NAMES_FAIL("lengths written");
        else if (flags[0] == 0 || flags[1] == 0)
            why = NAMES_FAIL("rows not failed");
        else if (stmt_code(s.stmt) != -70059)
            why = NAMES_FAIL("no -70059 record");
    }
    close_session(&s);
    return why;
}

/* Bound columns: the destination keeps the element length only with a buffer. */
static const char* set_fill_info(void)
{
    struct fill_info fi;
    int64_t ind[1], len[1], stored[1];
    char buf[8];
    rvi_set_fill_info(&fi, NULL, 8, ind, len, stored);
    NAMES_EXPECT(fi.buf == NULL && fi.elem_len == 0, "length kept without a buffer");
    NAMES_EXPECT(fi.ind == ind && fi.len == len && fi.stored == stored, "cells");
    rvi_set_fill_info(&fi, buf, 8, ind, len, stored);
    NAMES_EXPECT(fi.buf == buf && fi.elem_len == 8, "length lost with a buffer");
    return NULL;
}

/* Bound columns: lengths from the descriptors (kind 2 at byte 9, kind 4 at byte 39), -1 for NULL;
 * a kind-2 length of 0xFFFFFFFF is no length (-70060, the row failed). */
static const char* outlen_from_dlob(void)
{
    void* env = NULL; /* the library started: its records go through its allocator */
    if (rvi_alloc_handle(1, NULL, &env) != 0)
        return NAMES_FAIL("no environment");
    uint8_t k2[21], k4[47], unknown[21];
    kind2_desc(k2, 7, 100);
    memset(k4, 0, sizeof k4);
    k4[0] = 4;
    put64(k4 + 39, 5000000000ull);
    kind2_desc(unknown, 8, 0xFFFFFFFFu);
    const uint8_t* cells[3] = {k2, NULL, k4};
    const uint32_t lens[3] = {21, 0, 47};
    struct lob_column c;
    make_column(&c, cells, lens);
    int64_t len[3] = {-9, -9, -9};
    struct fill_info fi;
    rvi_set_fill_info(&fi, NULL, 0, len, len, NULL);
    uint8_t block[256] = {0};
    uint8_t flags[3] = {0, 0, 0};
    rvi_init_err_info_simple(block, NULL, flags, 3, 0, 1);
    rvi_fill_outlen_from_dlob(&c.col, 0, 3, &fi, block);
    if (len[0] != 100 || len[1] != -1 || len[2] != 5000000000ll || flags[0] != 0 || flags[1] != 0 ||
        flags[2] != 0) {
        rvi_free_handle(1, env);
        return NAMES_FAIL("lengths, or a row failed");
    }
    /* The unknown length: a record in the block's diagnostics and the row flagged. */
    uint8_t diag[4096] = {0};
    rvi_init_diag(diag, 3, NULL);
    const uint8_t* cells2[3] = {unknown, k2, k2};
    const uint32_t lens2[3] = {21, 21, 21};
    make_column(&c, cells2, lens2);
    len[0] = -9;
    rvi_init_err_info_simple(block, diag, flags, 3, 0, 1);
    rvi_fill_outlen_from_dlob(&c.col, 0, 1, &fi, block);
    rvi_deinit_diag(diag);
    rvi_free_handle(1, env);
    NAMES_EXPECT(flags[0] == 1 && len[0] == -9, "an unknown length taken");
    return NULL;
}

/* Bound columns: a NULL value gets indicator -1 and stored 0. */
static const char* ard_for_dlob(void)
{
    struct session s;
    if (open_session(0, &s) != 0)
        return NAMES_FAIL("no session");
    const uint8_t* cells[3] = {NULL, NULL, NULL};
    const uint32_t lens[3] = {0, 0, 0};
    struct lob_column c;
    make_column(&c, cells, lens);
    uint8_t ird[4096] = {0}, ard[4096] = {0}; /* records of a column described as nothing */
    int64_t ind[3] = {-9, -9, -9}, stored[3] = {-9, -9, -9};
    uint8_t buf[3][16];
    struct fill_info fi;
    rvi_set_fill_info(&fi, buf, 16, ind, ind, stored);
    uint8_t block[256] = {0};
    uint8_t flags[3] = {0, 0, 0};
    rvi_init_err_info_simple(block, NULL, flags, 3, 0, 1);
    rvi_fill_ard_for_dlob(s.stmt, ird, ard, 0, &c.col, 0, 3, 12, &fi, block);
    close_session(&s);
    NAMES_EXPECT(ind[0] == -1 && ind[1] == -1 && ind[2] == -1, "indicators");
    NAMES_EXPECT(stored[0] == 0 && stored[2] == 0, "stored lengths");
    NAMES_EXPECT(flags[0] == 0 && flags[2] == 0, "a row failed");
    return NULL;
}

/* Bound columns: a locator element filled from an out-of-row value reports (8, 8), one marked NULL
 * (-1, 0). */
static const char* clob_from_dlob(void)
{
    struct session s;
    if (open_session(0, &s) != 0)
        return NAMES_FAIL("no session");
    void* lob[2] = {NULL, NULL};
    const char* why = NULL;
    if (rvi_alloc_lob_locator(s.stmt, &lob[0]) != 0 || rvi_alloc_lob_locator(s.stmt, &lob[1]) != 0)
        why = NAMES_FAIL("no locators");
    uint8_t d[21];
    kind2_desc(d, 7, 100);
    const uint8_t* cells[3] = {d, NULL, NULL};
    const uint32_t lens[3] = {21, 0, 0};
    struct lob_column c;
    make_column(&c, cells, lens);
    uint8_t ird[4096] = {0};
    int64_t ind[2] = {-9, -9}, stored[2] = {-9, -9};
    struct fill_info fi;
    rvi_set_fill_info(&fi, lob, sizeof lob[0], ind, ind, stored);
    uint8_t block[256] = {0};
    uint8_t flags[2] = {0, 0};
    if (why == NULL) {
        rvi_init_err_info_simple(block, NULL, flags, 2, 0, 1);
        rvi_dtype2cyte_clob_from_dlob(0, ird, 0, &c.col, 0, 2, 999, &fi, block);
        if (ind[0] != 8 || stored[0] != 8)
            why = NAMES_FAIL("a filled locator's lengths");
        else if (ind[1] != -1 || stored[1] != 0)
            why = NAMES_FAIL("a NULL locator's lengths");
        else if (flags[0] != 0 || flags[1] != 0)
            why = NAMES_FAIL("a row failed");
    }
    for (int i = 0; i < 2; ++i)
        if (lob[i] != NULL)
            rvi_free_lob_locator(lob[i]);
    close_session(&s);
    return why;
}

/* LOB data of a result: without a destination, the lengths (total LOB length, 0) and 70004, result 1. */
static const char* fill_lob_data(void)
{
    struct session s;
    if (open_session(0, &s) != 0)
        return NAMES_FAIL("no session");
    struct lob_info* li = calloc(1, sizeof *li);
    rvi_init_lob_info(li);
    uint8_t d[21];
    kind2_desc(d, 7, 100);
    const struct dtype_info blob = {12, 2147483647, 0, NULL};
    int64_t ind = -9, oct = -9, consumed = -9, len2 = -9;
    const int32_t rc =
        rvi_fill_lob_data(s.stmt, 0, li, 0, 1, 12, &blob, NULL, d, NULL, 0, &ind, &oct, &consumed, &len2);
    const int32_t code = stmt_code(s.stmt);
    free(li);
    close_session(&s);
    NAMES_EXPECT(rc == 1 && code == 70004, "not 1 with 70004");
    NAMES_EXPECT(ind == 0 && oct == 100 && len2 == 0, "lengths");
    NAMES_EXPECT(consumed == 0, "consumed");
    return NULL;
}

/* LOB data of a result: from a prefetched element, without a destination and for a C type other than 0
 * and 30: the element's length, 0 stored, 70004 and 1. */
static const char* fill_lob_data_local(void)
{
    struct session s;
    if (open_session(0, &s) != 0)
        return NAMES_FAIL("no session");
    struct lob_info* li = calloc(1, sizeof *li);
    rvi_init_lob_info(li);
    uint8_t d[21], value[50];
    kind2_desc(d, 7, 50);
    memset(value, 'v', sizeof value);
    const struct lob_rs_elmt el = {0, 1, 50, value};
    const struct dtype_info blob = {12, 2147483647, 0, NULL};
    int64_t ind = -9, oct = -9, consumed = -9, len2 = -9;
    const int32_t rc = rvi_fill_lob_data_with_local_rs(&el, s.stmt, 0, li, 0, 1, 12, &blob, NULL, d, NULL, 0,
                                                       &ind, &oct, &consumed, &len2);
    free(li);
    close_session(&s);
    NAMES_EXPECT(rc == 1, "not 1");
    NAMES_EXPECT(ind == 0 && oct == 50 && len2 == 0, "lengths");
    return NULL;
}

/* LOB data of a result: -2 for a handle that is no LOB locator. */
static const char* fill_loblctr_info(void)
{
    uint8_t not_a_locator[256] = {0}, ird[4096] = {0}, d[21];
    kind2_desc(d, 7, 100);
    NAMES_EXPECT(rvi_fill_loblctr_info(not_a_locator, 21, ird, d, 0, 0) == -2, "not -2");
    return NULL;
}

/* LOB data of a result: the ids from the descriptor (with row information at the connection's layout),
 * the 32-bit length 0xFFFFFFFF as -1. */
static const char* simple_outrow_lob_info(void)
{
    struct session s;
    if (open_session(0, &s) != 0)
        return NAMES_FAIL("no session");
    uint8_t d[39];
    kind2_desc(d, 0x0102030405060708ll, 0xFFFFFFFFu);
    put16(d + 13, 0x1111);
    put16(d + 15, 0x2222);
    put32(d + 17, 0x33333333u);
    put32(d + 21, 0x456);
    put16(d + 25, 7);
    memset(d + 27, 0, 12);
    struct lob_col el;
    memset(&el, 0, sizeof el);
    const int32_t rc = rvi_get_simple_outrow_lob_info(s.con, d, &el);
    close_session(&s);
    NAMES_EXPECT(rc == 0, "refused");
    NAMES_EXPECT(el.lob_id == 0x0102030405060708ll && el.len == -1, "LOB id or length");
    NAMES_EXPECT(el.group_id == 0x1111 && el.file_id == 0x2222 && el.page_no == 0x33333333,
                 "group, file, page");
    NAMES_EXPECT(el.tab_id == 0x456 && el.col_id == 7, "table or column id");
    return NULL;
}

/* LOB data of a result: a row beyond the held rows sets an empty window and sends nothing: 0. */
static const char* fetch_lob_data(void)
{
    struct session s;
    if (open_session(0, &s) != 0)
        return NAMES_FAIL("no session");
    const char* why = NULL;
    if (rvi_exec_direct(s.stmt, "CREATE TABLE s06_fetch_lob(b BLOB)") != 0 ||
        rvi_exec_direct(s.stmt, "INSERT INTO s06_fetch_lob VALUES (zeroblob(500))") != 0 ||
        rvi_exec_direct(s.stmt, "SELECT b FROM s06_fetch_lob") != 0)
        why = NAMES_FAIL("no LOB result");
    else if (rvi_fetch_lob_data(s.stmt, 0, NULL, 0, NULL, 0, NULL, NULL, 5, 1) != 0)
        why = NAMES_FAIL("not 0");
    close_session(&s);
    return why;
}

/* LOB data of a result: prefetching off (the login gave 0): no element, 0. */
static const char* lob_rs_elmt(void)
{
    struct session s;
    if (open_session(2, &s) != 0)
        return NAMES_FAIL("no session");
    const char* why = NULL;
    const void* el = &why;
    if (rvi_exec_direct(s.stmt, "CREATE TABLE s06_elmt(b BLOB)") != 0 ||
        rvi_exec_direct(s.stmt, "INSERT INTO s06_elmt VALUES (zeroblob(500))") != 0 ||
        rvi_exec_direct(s.stmt, "SELECT b FROM s06_elmt") != 0)
        why = NAMES_FAIL("no LOB result");
    else if (rvi_get_lob_rs_elmt(s.stmt, 0, 1, 0, NULL, 0, NULL, 0, NULL, NULL, &el) != 0 || el != NULL)
        why = NAMES_FAIL("an element, or not 0");
    close_session(&s);
    return why;
}

/* Cursor and result-set state and LOB data of a result: the window covers (start row, LOB column at the start index) up to, not
 * including, (end row, LOB column at the end index). */
static const char* lob_in_cache(void)
{
    uint16_t cols[2] = {2, 5};
    struct lob_rs lrs;
    memset(&lrs, 0, sizeof lrs);
    lrs.cols = cols;
    lrs.n_cols = 2;
    lrs.start_row = 10;
    lrs.start_col = 1;
    lrs.end_row = 12;
    lrs.end_col = 1;
    NAMES_EXPECT(rvi_lob_in_cache(&lrs, 10, 2) == 0, "before the start column");
    NAMES_EXPECT(rvi_lob_in_cache(&lrs, 10, 5) == 1, "the start");
    NAMES_EXPECT(rvi_lob_in_cache(&lrs, 11, 2) == 1, "between");
    NAMES_EXPECT(rvi_lob_in_cache(&lrs, 12, 2) == 1, "the end row below the end column");
    NAMES_EXPECT(rvi_lob_in_cache(&lrs, 12, 5) == 0, "the end is excluded");
    lrs.start_row = -1;
    NAMES_EXPECT(rvi_lob_in_cache(&lrs, 11, 2) == 0, "an empty window");
    return NULL;
}

/* Result-set cache: an empty cache holds no key. */
static const char* chk_sql_exists(void)
{
    void* env = NULL;
    if (rvi_alloc_handle(1, NULL, &env) != 0)
        return NAMES_FAIL("no environment");
    void* cache = calloc(1, 4096);
    const char* why = NULL;
    if (rvi_init_rs_cache_info(cache, 1, 0) != 70000) {
        why = NAMES_FAIL("no cache");
    } else {
        if (rvi_chk_sql_exists(cache, "SVR", "U1", "select 1") != NULL)
            why = NAMES_FAIL("a key in an empty cache");
        rvi_free_cached_rs_low(cache);
    }
    free(cache);
    rvi_free_handle(1, env);
    return why;
}

/* LOB locators: the server refuses a LOB it does not hold: -1 with its record. */
static const char* get_data(void)
{
    struct session s;
    if (open_session(0, &s) != 0)
        return NAMES_FAIL("no session");
    struct lob_info* li = calloc(1, sizeof *li);
    rvi_init_lob_info(li);
    li->lob_id = 987654321;
    li->null_flag = 0;
    li->kind = 2;
    uint8_t* diag = calloc(1, 4096);
    rvi_init_diag(diag, 3, s.stmt);
    uint8_t dst[64];
    int32_t got = -9;
    const int32_t rc = lob_get_data(li, s.stmt, s.con, diag, 0, 1, 0, 64, dst, sizeof dst, &got);
    rvi_deinit_diag(diag);
    free(diag);
    free(li);
    close_session(&s);
    NAMES_EXPECT(rc == -1, "not -1");
    NAMES_EXPECT(got == 0, "bytes received");
    return NULL;
}

/* LOB descriptor: an in-row descriptor without row information is 13 bytes; its length is the
 * value's. */
static const char* read_inrow(void)
{
    struct session s;
    if (open_session(0, &s) != 0)
        return NAMES_FAIL("no session");
    uint8_t d[16] = {1};
    put64(d + 1, 5);
    put32(d + 9, 3);
    memcpy(d + 13, "abc", 3);
    struct lob_info* li = calloc(1, sizeof *li);
    rvi_init_lob_info(li);
    const int32_t n = rvi_read_inrow_lob_info(s.con, li, d, 0);
    const int64_t total = li->total_len;
    const int64_t id = li->lob_id;
    free(li);
    close_session(&s);
    NAMES_EXPECT(n == 13, "not 13 bytes");
    NAMES_EXPECT(total == 3 && id == 5, "length or LOB id");
    return NULL;
}

/* LOB descriptor: a kind-2 length of 0xFFFFFFFF stays 4,294,967,295. */
static const char* read_outrow(void)
{
    struct session s;
    if (open_session(0, &s) != 0)
        return NAMES_FAIL("no session");
    uint8_t d[21];
    kind2_desc(d, 9, 0xFFFFFFFFu);
    struct lob_info* li = calloc(1, sizeof *li);
    rvi_init_lob_info(li);
    const int32_t n = rvi_read_outrow_lob_info(s.con, li, d, 0);
    const int64_t total = li->total_len;
    const uint8_t kind = li->kind, read = li->desc_read;
    free(li);
    close_session(&s);
    NAMES_EXPECT(n >= 0, "refused");
    NAMES_EXPECT(total == 4294967295ll, "not 4,294,967,295");
    NAMES_EXPECT(kind == 2 && read == 1, "kind or read flag");
    return NULL;
}

/* Extended calls: a null handle is -2; a load is set up on a table. */
static const char* fldr_set(void)
{
    NAMES_EXPECT(
        rvi_fldr_set(NULL, "S", "T", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "", 0, 0, 0, 0, 0, NULL, NULL, NULL) == -2,
        "null handle");
    struct session s;
    if (open_session(0, &s) != 0)
        return NAMES_FAIL("no session");
    const char* why = NULL;
    if (rvi_exec_direct(s.stmt, "CREATE TABLE s06_load(a INTEGER)") != 0)
        why = NAMES_FAIL("no table");
    else if (rvi_fldr_set(s.con, "SYSDBA", "s06_load", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "", 0, 0, 0, 0, 0, NULL,
                          NULL, NULL) != 0)
        why = NAMES_FAIL("load not set up");
    int32_t done = 0;
    uint8_t buf[64];
    uint32_t len = 0;
    if (why == NULL && rvi_fldr_clear(s.con, 0, &done, buf, sizeof buf, &len) != 0)
        why = NAMES_FAIL("load not cleared");
    close_session(&s);
    return why;
}

static const char* fldr_set_huge_sub(void)
{
    NAMES_EXPECT(rvi_fldr_set_huge_sub(NULL, "S", "T", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0) == -2,
                 "null handle");
    return NULL;
}

/* Parameter binding: a described input parameter without a bound record is -70039; bound, 0. */
static const char* check_bind_params_inner(void)
{
    struct session s;
    if (open_session(0, &s) != 0)
        return NAMES_FAIL("no session");
    void* ipd = NULL;
    void* apd = NULL;
    int32_t v = 5;
    int64_t ind = 4;
    const char* why = NULL;
    if (rvi_exec_direct(s.stmt, "CREATE TABLE s06_bind(a INTEGER)") != 0 ||
        rvi_prepare(s.stmt, "INSERT INTO s06_bind VALUES (?)") != 0 ||
        rvi_get_stmt_attr(s.stmt, 10013, &ipd, 0, NULL) != 0 ||
        rvi_get_stmt_attr(s.stmt, 10011, &apd, 0, NULL) != 0)
        why = NAMES_FAIL("no prepared statement");
    else if (rvi_check_bind_params_inner(ipd, apd, 1) != -70039)
        why = NAMES_FAIL("unbound: not -70039");
    else if (rvi_bind_param(s.stmt, 1, 1, 4, 7, 0, 0, &v, 4, &ind) != 0 ||
             rvi_check_bind_params_inner(ipd, apd, 1) != 0)
        why = NAMES_FAIL("bound: not 0");
    close_session(&s);
    return why;
}

/* Data at execution: a length above 2,147,483,647 is -70002. */
static const char* put_lob_data(void)
{
    struct session s;
    if (open_session(0, &s) != 0)
        return NAMES_FAIL("no session");
    int32_t svr = -1;
    int64_t port = 0;
    const uint8_t data[1] = {0};
    const int32_t rc = rvi_put_lob_data(&svr, &port, s.stmt, data, 2147483648ll, 1, 12, 1, 0);
    const int32_t code = stmt_code(s.stmt);
    close_session(&s);
    NAMES_EXPECT(rc == -1 && code == -70002, "not -70002");
    return NULL;
}

static const char* put_lob_data2(void)
{
    struct session s;
    if (open_session(0, &s) != 0)
        return NAMES_FAIL("no session");
    int32_t svr = -1;
    int64_t port = 0;
    const uint8_t data[1] = {0};
    uint8_t desc[29] = {2};
    const int32_t rc = rvi_put_lob_data2(&svr, &port, s.stmt, data, 2147483648ll, 1, 12, 1, 0, desc);
    const int32_t code = stmt_code(s.stmt);
    close_session(&s);
    NAMES_EXPECT(rc == -1 && code == -70002, "not -70002");
    return NULL;
}

/* Literal-parameterising optimiser: a statement the optimiser does not handle is -2. */
static const char* exec_direct_opt(void)
{
    struct session s;
    if (open_session(0, &s) != 0)
        return NAMES_FAIL("no session");
    const int32_t rc = rvi_exec_direct_opt(s.stmt, "CREATE TABLE s06_opt(a INTEGER)");
    close_session(&s);
    NAMES_EXPECT(rc == -2, "not -2");
    return NULL;
}

/* Literal-parameterising optimiser: an integer literal becomes a parameter; a string of 8,189 bytes is -70005. */
static const char* add_val(void)
{
    void* env = NULL;
    if (rvi_alloc_handle(1, NULL, &env) != 0)
        return NAMES_FAIL("no environment");
    void* opt = rvi_exec_direct_opt_create(1, 1, 0);
    if (opt == NULL) {
        rvi_free_handle(1, env);
        return NAMES_FAIL("no record");
    }
    char* longs = malloc(8190);
    memset(longs, 's', 8189);
    longs[8189] = 0;
    const int32_t ok = rvi_exec_direct_opt_add_val(opt, 1, "5");
    const int32_t too_long = rvi_exec_direct_opt_add_val(opt, 5, longs);
    free(longs);
    rvi_destroy_exec_direct_opt(opt);
    rvi_free_handle(1, env);
    NAMES_EXPECT(ok == 0, "integer refused");
    NAMES_EXPECT(too_long == -70005, "long string not -70005");
    return NULL;
}

/* Literal-parameterising optimiser: words are looked up in upper case. */
static const char* key_word_get(void)
{
    void* env = NULL;
    if (rvi_alloc_handle(1, NULL, &env) != 0)
        return NAMES_FAIL("no environment");
    void* table = NULL;
    const char* why = NULL;
    if (rvi_mdl_set_key_words("S06_NAMES", "user,level", 1) != 1 ||
        rvi_mdl_get_enable_keyword_replace("S06_NAMES", &table) != 1)
        why = NAMES_FAIL("no keyword list");
    else if (rvi_key_word_get(table, "uSeR") != 1)
        why = NAMES_FAIL("keyword not found");
    else if (rvi_key_word_get(table, "use") != 0)
        why = NAMES_FAIL("a word not in the list found");
    rvi_free_handle(1, env);
    return why;
}

/* Catalog calls: a name is a pattern by its '%' and '_'; an escaped one is taken literally. */
static const char* is_func_pv(void)
{
    char exact[] = "a\\_b";
    char pattern[] = "ab%";
    NAMES_EXPECT(zcata_is_func_pv(exact) == 0, "escaped underscore made a pattern");
    NAMES_EXPECT(strcmp(exact, "a_b") == 0, "escape not removed");
    NAMES_EXPECT(zcata_is_func_pv(pattern) == 1, "percent not a pattern");
    return NULL;
}

/* Object type trees: a scalar node is its own type at index 0 and has none at 1. */
static const char* nth_fld_type(void)
{
    uint8_t node[64] = {0};
    const int32_t integer = 7;
    memcpy(node, &integer, 4);
    const void* out = node + 1;
    NAMES_EXPECT(rvi_get_obj_nth_fld_type(node, 0, &out) == node && out == node, "index 0");
    NAMES_EXPECT(rvi_get_obj_nth_fld_type(node, 1, &out) == NULL && out == NULL, "index 1");
    return NULL;
}

/* Object type trees: a scalar is 12 bytes; BOOLEAN is -70087. */
static const char* type_unpack(void)
{
    uint8_t b[12] = {0};
    put32(b, 7);
    put32(b + 4, 4);
    uint8_t node[64] = {0};
    uint32_t pos = 0;
    NAMES_EXPECT(rvi_type_unpack(b, &pos, node) == 70000 && pos == 12, "INTEGER");
    put32(b, 13);
    pos = 0;
    NAMES_EXPECT(rvi_type_unpack(b, &pos, node) == -70087, "BOOLEAN");
    return NULL;
}

/* Object descriptors: a released descriptor is gone from its connection (its handle refused). */
static const char* deinit_obj_desc(void)
{
    struct session s;
    if (open_session(0, &s) != 0)
        return NAMES_FAIL("no session");
    void* d = NULL;
    const char* why = NULL;
    if (rvi_desc_obj(s.con, NULL, "POINT_3D", &d) != 0) {
        why = NAMES_FAIL("no descriptor");
    } else {
        rvi_deinit_obj_desc(d);
        if (rvi_free_obj_desc(d) != -2)
            why = NAMES_FAIL("still a descriptor");
    }
    close_session(&s);
    return why;
}

/* Object descriptors: a top-level descriptor made in place has no type yet: one value. */
static const char* init_obj_desc(void)
{
    struct session s;
    if (open_session(0, &s) != 0)
        return NAMES_FAIL("no session");
    void* d = names_s06_objdesc_record();
    const char* why = NULL;
    if (d == NULL) {
        why = NAMES_FAIL("no record");
    } else {
        rvi_init_obj_desc(d, s.con, 0);
        int32_t n = 0;
        int64_t len = 0;
        if (rvi_get_obj_desc_attr(d, 0, 5, &n, sizeof n, &len) != 0 || n != 1 || len != 4)
            why = NAMES_FAIL("attribute 5 not 1");
        rvi_deinit_obj_desc(d);
    }
    close_session(&s);
    return why;
}

/* Column encryption: a master key without a key file is -70108. */
static const char* decrypt_feck(void)
{
    void* env = NULL;
    if (rvi_alloc_handle(1, NULL, &env) != 0)
        return NAMES_FAIL("no environment");
    const uint8_t wrapped[16] = {1, 2, 3};
    uint8_t key[128];
    const int32_t rc = rvi_decrypt_feck("s06_no_such_master_key", wrapped, sizeof wrapped, key);
    rvi_free_handle(1, env);
    NAMES_EXPECT(rc == -70108, "not -70108");
    return NULL;
}

/* The free tail and its room, used += n (cut to the room), the row mark and the drop of the row
 * being converted; nearly full once fewer than 32,770 bytes are free. */
static const char* rowbuf_accessors(void)
{
    static uint8_t area[49152];
    struct s06_rowbuf b = {area, sizeof area, 0, 0};
    uint32_t room = 0;
    NAMES_EXPECT(rvi_get_cnvt_rowbuf(&b, &room) == area && room == 49152, "the tail of an empty buffer");
    rvi_add_cnvt_rowbuf(&b, 100);
    rvi_set_cnvt_rowbuf_row_off(&b);
    rvi_add_cnvt_rowbuf(&b, 20);
    NAMES_EXPECT(b.used == 120 && b.row_start == 100, "used 120 with the row mark at 100");
    NAMES_EXPECT(rvi_get_cnvt_rowbuf(&b, &room) == area + 120 && room == 49032, "the tail after 120 bytes");
    rvi_reset_cnvt_buf_used_bytes(&b);
    NAMES_EXPECT(b.used == 100, "the row being converted not dropped");
    NAMES_EXPECT(rvi_cnvt_rowbuf_nearly_full(&b) == 0, "nearly full with 49,052 bytes free");
    rvi_add_cnvt_rowbuf(&b, 16283);
    NAMES_EXPECT(rvi_cnvt_rowbuf_nearly_full(&b) == 1, "not nearly full with 32,769 bytes free");
    rvi_add_cnvt_rowbuf(&b, 100000);
    NAMES_EXPECT(b.used == 49152, "an add past the room not cut to it");
    return NULL;
}

/* init: all zero; reset: the same, the array of a set of one left alone. */
static const char* batch_info(void)
{
    struct s06_batch bi;
    memset(&bi, 0x5A, sizeof bi);
    rvi_init_batch_info(&bi);
    NAMES_EXPECT(bi.count == 0 && bi.total == 0 && bi.rows == NULL && bi.batch_rows == 0, "init not all zero");
    bi.count = 3;
    bi.total = 7;
    bi.rows = &bi.one_row;
    bi.batch_rows = 1;
    rvi_reset_batch_info(&bi);
    NAMES_EXPECT(bi.count == 0 && bi.total == 0 && bi.rows == NULL && bi.batch_rows == 0, "reset not all zero");
    return NULL;
}

static const struct names_row rows[] = {
    {"rvi_get_fld_offsetarr", fld_offsetarr},
    {"rvi_get_nth_rec_len", nth_rec_len},
    {"rvi_fill_bookmark_by_col", bookmark_by_col},
    {"rvi_set_fill_info", set_fill_info},
    {"rvi_fill_outlen_from_dlob", outlen_from_dlob},
    {"rvi_fill_ard_for_dlob", ard_for_dlob},
    {"rvi_dtype2cyte_clob_from_dlob", clob_from_dlob},
    {"rvi_fill_lob_data", fill_lob_data},
    {"rvi_fill_lob_data_with_local_rs", fill_lob_data_local},
    {"rvi_fill_loblctr_info", fill_loblctr_info},
    {"rvi_get_simple_outrow_lob_info", simple_outrow_lob_info},
    {"rvi_fetch_lob_data", fetch_lob_data},
    {"rvi_get_lob_rs_elmt", lob_rs_elmt},
    {"rvi_lob_in_cache", lob_in_cache},
    {"rvi_chk_sql_exists", chk_sql_exists},
    {"lob_get_data", get_data},
    {"rvi_read_inrow_lob_info", read_inrow},
    {"rvi_read_outrow_lob_info", read_outrow},
    {"rvi_fldr_set", fldr_set},
    {"rvi_fldr_set_huge_sub", fldr_set_huge_sub},
    {"rvi_check_bind_params_inner", check_bind_params_inner},
    {"rvi_put_lob_data", put_lob_data},
    {"rvi_put_lob_data2", put_lob_data2},
    {"rvi_exec_direct_opt", exec_direct_opt},
    {"rvi_exec_direct_opt_add_val", add_val},
    {"rvi_key_word_get", key_word_get},
    {"zcata_is_func_pv", is_func_pv},
    {"rvi_get_obj_nth_fld_type", nth_fld_type},
    {"rvi_type_unpack", type_unpack},
    {"rvi_deinit_obj_desc", deinit_obj_desc},
    {"rvi_init_obj_desc", init_obj_desc},
    {"rvi_decrypt_feck", decrypt_feck},
    {"rvi_get_cnvt_rowbuf", rowbuf_accessors},
    {"rvi_init_batch_info", batch_info},
};

NAMES_TABLE(s06, rows)
