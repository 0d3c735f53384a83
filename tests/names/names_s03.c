/* The call-interface core by name: each row calls one function as an application declares it
 * from its documentation and looks for the result the documentation states.  Handles come
 * from the public calls; records the documentation lays out field by field are laid out so
 * here, with room after them where the library keeps fields of its own. */
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "names/names_rows.h"

/* ---- the public calls and the helpers the rows stand on ---- */
int16_t rvi_alloc_env(void** env);
int16_t rvi_free_env(void* env);
int16_t rvi_alloc_con(void* env, void** con);
int16_t rvi_free_con(void* con);
int16_t rvi_set_con_attr(void* con, int32_t attr, void* value, int32_t len);
int16_t rvi_get_diag_rec(int16_t type, void* handle, int16_t rec, int32_t* native, uint8_t* buf, int16_t buf_len,
                         int16_t* text_len);
void* rvi_alloc_stmt_low(void* con);
void rvi_clear_stmt_rt_info(void* stmt);
void rvi_free_stmt_low(void* stmt);
void rvi_create_default_cursorname(void* stmt);
int32_t rvi_stmt_cache_sql(void* stmt, const char* sql);
void* rvi_alloc_con_msgbuf(void* con);
void rvi_release_con_msgbuf(void* con, void* buf);
/* Some of these functions answer 70000, not 0, when they succeed or have nothing to do, so a row
   must compare with the exact value of its own function. Testing for zero would turn such a
   success into a failure. */
int32_t rvi_redirect_con_if_necessary(void* con);
void mkstore_ctl_info_init(void* ctl);
void mkstore_ctl_info_destroy(void* ctl);
int32_t rvi_init_rs_cache_info(void* cache, int32_t size, int32_t refresh_freq);
void rvi_mdl_set_enable_rs_cache(const char* name, int32_t enable, int32_t size, int32_t refresh_freq,
                                 uint8_t replace);
void* rvi_exec_direct_opt_create(int32_t code_page, int32_t svr_code_page, uint8_t fe_mode);
int32_t rvi_get_exec_opt(void* opt, const char* sql);
void rvi_destroy_exec_direct_opt(void* opt);

/* ---- the functions of the rows ---- */
/* Diagnostics */
struct s03_diag_rec {
    /* An emptied record holds 70000 here, not 0; both the init row and the deinit row look for
       that value. */
    int32_t code;
    /* 256 bytes of text and the terminator. The 300-byte text of s03_deinit_diag_rec does not fit,
       which forces the record onto a heap text. */
    char text_buf[257];
    /* Points at text_buf of the same record or at a heap block. A record copied by plain
       assignment would therefore still point into the original. */
    char* text;
    int32_t row;
    int64_t col;
};
/* The rows read and write these members directly in memory the library fills, so order, widths and
   padding have to agree with the library's layout. A changed member shifts those after it without
   any compile error. */
struct s03_diag {
    void* owner;
    int16_t hndl_type;
    /* Counts rec1 as well: 1 in a new area, and 1 + 3 = 4 after one call of rvi_inc_diag_arr. */
    int32_t capacity;
    int32_t count;
    int64_t row_count;
    uint16_t func_code;
    int16_t second;
    char* msg_text;
    char* explain_text;
    /* Two words make 16 bytes, so resp_word begins 4 bytes after the end of the 12-byte ROWID. */
    uint64_t rowid_words[2]; /* the 12 bytes of the last ROWID, in order */
    /* rvi_diag_clear puts this back to -1, not to 0. */
    int32_t resp_word;
    uint32_t answer_seq;
    struct s03_diag_rec rec1;
    void* more;
};
/* Rows declare this type, not the bare s03_diag, because the library writes past the documented
   fields. As d is the first member, the address of the area is also the address of the
   diagnostics. */
struct s03_area { /* the area with room for the library's own fields after it */
    struct s03_diag d;
    uint64_t room[16];
};
void rvi_init_diag(void* area, int16_t kind, void* owner);
void rvi_deinit_diag(void* area);
void rvi_diag_add_rec(void* area, int32_t code, int32_t row, int64_t col, const char* text, int32_t lang,
                      int32_t code_page);
void* rvi_get_diag_nth_rec(void* area, int32_t n);
void rvi_init_diag_rec(void* rec);
void rvi_deinit_diag_rec(void* rec);
void rvi_diag_clear(void* area);
int32_t rvi_inc_diag_arr(void* area);
/* Module lists */
int32_t rvi_free_cached_rs(const char* name, uint8_t replace);
void rvi_free_cached_rs_all(void);
void rvi_free_cached_rs_low(void* cache);
/* Message exchange: the rebuild's steps and the SWITCH notice */
int32_t rvi_rebuild_stmt_low(void* con, void* stmt);
int32_t rvi_realloc_stmt(void* con, void* stmt);
int32_t rvi_rebuild_curname(void* con, void* stmt);
int32_t rvi_prepare_for_rebuild_stmt(void* con, void* stmt);
int32_t rvi_notify_free_stmt(void* con, void* stmt);
int32_t rvi_stmt_cur_is_def(void* con, void* stmt);
int32_t rvi_stat_need_swich(void* con, uint8_t standby, const uint8_t* header);
/* Service names and per-service settings */
int32_t rvi_resolve_ip_port(const char* text, uint32_t len, char* host, int16_t* port);
struct s03_svc_node {
    char* name;
    char* addr;
    void* conf;
    void* next;
    void* prev;
};
int32_t rvi_init_svc_conf(void* con);
int32_t rvi_set_svc_conf(const struct s03_svc_node* node, void* con);
void rvi_adjust_svc_conf_if_necessary(void* con);
/* Wallet and Kerberos */
int32_t mkstore_print(void* ctl, int32_t code, const char* arg);
/* The rows zero the whole record before setting len and bytes, so both held flags start at 0 and
   the ctx and cred pointers at null. The bytes are arrays on the row's stack. */
struct s03_token {
    uint32_t len;
    uint8_t* bytes;
    void* ctx;
    void* cred;
    uint8_t cred_held;
    uint8_t ctx_held;
};
void* auth_gen_server_auth_info(int32_t mode, const struct s03_token* token);
/* Requests */
int32_t rvi_req_login(void* con, void* buf, const struct s03_token* token, uint8_t standby);
int32_t rvi_enc_with_login_cert(void* con, const char* text, uint8_t* out, uint32_t* out_len);
int32_t rvi_fill_1row_param_low(void* stmt, void* buf, void* apd, void* ad, void* ipd, void* ip, uint16_t param_no,
                                int64_t row, int64_t bind_off, int32_t* status);
int32_t rvi_req_exec_opt(void* stmt, void* buf, const void* opt);
int32_t rvi_req_fldr_set2(void* con, void* buf, const char* schema, const char* table, int32_t a1, int32_t a2,
                          int32_t a3, int32_t a4, int32_t b1, int32_t b2, int32_t b3, int32_t b4, int32_t b5,
                          int32_t b6, const char* name3, int16_t s1, int16_t s2, uint8_t o1, uint8_t o2, uint8_t o3,
                          const uint8_t* cols, const uint8_t* vals, const uint8_t* extra);
int32_t rvi_req_fldr_set_huge_sub(void* con, void* buf, const char* schema, const char* table, int32_t a1,
                                  int32_t a2, int32_t a3, int32_t a4, int32_t b1, int32_t b2, int32_t b3, int32_t b4,
                                  int32_t b5, int32_t b6, int64_t value, int16_t s1, int16_t s2, uint8_t opt);
int32_t rvi_req_set_subscribe_log(void* stmt, void* buf, int32_t a, uint16_t b, int64_t c1, int64_t c2, int64_t c3,
                                  int64_t c4, int32_t d, int32_t e);
/* Responses */
struct s03_cnvt { /* the code-page record: client, server, language, date language, modes */
    int32_t client_code;
    int32_t svr_code;
    int32_t lang;
    int32_t date_lang;
    int32_t to_svr;
    int32_t from_svr;
};
struct s03_dtype {
    int32_t type;
    int32_t len;
    int32_t scale;
    void* tree;
};
struct s03_desc_id {
    int16_t unnamed;
    int16_t direction;
    int16_t nullable;
    struct s03_dtype dtype;
    uint32_t char_len;
    uint8_t state;
    /* The five name buffers take 128 bytes and a terminator. That is why a length byte of 129 is
       the smallest value the descriptor rows expect to be refused. */
    char name[129];
    char base_col[129];
    char type_name[129];
    char table[129];
    char schema[129];
};
int32_t rvi_fill_desc_id_common(const uint8_t* desc, struct s03_desc_id* rec, const struct s03_cnvt* cp,
                                int32_t with_base);
int32_t rvi_fill_ird_info(void* stmt, const uint8_t* descs, uint16_t count, uint32_t* used);
int32_t rvi_fill_out_param(void* stmt, const uint8_t* values, uint32_t* used);
int32_t rvi_resp_get_data_arr(void* buf, void* stmt, const void* cols);

/* ---- fixtures ---- */
/* An environment and a connection (no session), with a statement record and a message buffer
 * of the connection when asked. */
struct s03_fx {
    void* env;
    void* con;
    void* stmt;
    void* buf;
};

/* Releases in the reverse order of s03_open: buffer and statement belong to the connection, and
   the connection to the environment. The null tests let it finish a half-built fixture. The
   pointers are not reset, so a fixture must be closed once and not touched afterwards. */
static void s03_close(struct s03_fx* f)
{
    if (f->buf != NULL)
        rvi_release_con_msgbuf(f->con, f->buf);
    if (f->stmt != NULL) {
        /* The run-time state is cleared while the statement record still exists; the next call
           gives the record itself up. */
        rvi_clear_stmt_rt_info(f->stmt);
        rvi_free_stmt_low(f->stmt);
    }
    if (f->con != NULL)
        rvi_free_con(f->con);
    if (f->env != NULL)
        rvi_free_env(f->env);
}

/* gb18030: the client code page GB18030 (10), so that with no server code page known before a
 * login SQL text goes unconverted.  0 when something could not be had (nothing left open). */
static int s03_open(struct s03_fx* f, int with_stmt, int with_buf, int gb18030)
{
    /* Nulls the four handles first, so that s03_close can tell what was obtained if a later step
       fails. */
    memset(f, 0, sizeof *f);
    /* The && matters: without an environment no connection is asked for, and ok stays 0 for the
       steps below. */
    int ok = rvi_alloc_env(&f->env) == 0 && rvi_alloc_con(f->env, &f->con) == 0;
    /* The attribute's number travels inside the pointer argument, widened through intptr_t, with
       length 0. It is a value and not an address. */
    if (ok && gb18030)
        ok = rvi_set_con_attr(f->con, 12345, (void*)(intptr_t)10, 0) == 0;
    /* The assignment inside the test stores the result in the fixture either way, so a failed
       allocation leaves the null that s03_close skips. */
    if (ok && with_stmt)
        ok = (f->stmt = rvi_alloc_stmt_low(f->con)) != NULL;
    if (ok && with_buf)
        ok = (f->buf = rvi_alloc_con_msgbuf(f->con)) != NULL;
    /* A failed open has already cleaned up after itself. Callers therefore return at once through
       NAMES_EXPECT, and closing again would release the same handles twice. */
    if (!ok)
        s03_close(f);
    return ok;
}

/* The code of record n of a handle (0 when there is none). */
static int32_t s03_code(int16_t type, void* handle, int16_t n)
{
    /* The rows pass type 2 for a connection and 3 for a statement, and count records from 1. No
       text buffer is given because the native code is enough here. */
    int32_t native = 0;
    return rvi_get_diag_rec(type, handle, n, &native, NULL, 0, NULL) == 0 ? native : 0;
}

/* The INTEGER column "ID" of table "T", schema "S": 43 bytes. */
static const uint8_t s03_id_desc[43] = {7, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 1,   0,   0,   0,   0,   0,   0,   0,  0, 0,
                                        0, 0, 2, 0, 7, 0, 1, 0, 1, 0, 'I', 'D', 'I', 'N', 'T', 'E', 'G', 'E', 'R', 'T', 'S'};

/* Client and server code are equal and the descriptor's names are plain ASCII, so the names the
   rows expect are simply the descriptor's own bytes. */
static const struct s03_cnvt s03_utf8 = {1, 1, 1, 0, 0, 0};

/* ---- rows: diagnostics ---- */

static const char* s03_init_diag_rec(void)
{
    struct s03_diag_rec r;
    /* Fills the record with a pattern that matches none of the expected values, so a member that
       init forgets to set shows up as a difference. */
    memset(&r, 0x5A, sizeof r);
    rvi_init_diag_rec(&r);
    NAMES_EXPECT(r.code == 70000, "code not 70000");
    /* Compares addresses as well as content: the text pointer must lead into this very record. */
    NAMES_EXPECT(r.text == r.text_buf && r.text_buf[0] == '\0', "text not the empty inline buffer");
    NAMES_EXPECT(r.row == -1 && r.col == -1, "row and column not -1");
    return NULL;
}

static const char* s03_deinit_diag_rec(void)
{
    struct s03_area a;
    char long_text[301];
    memset(long_text, 'x', 300);
    long_text[300] = '\0';
    rvi_init_diag(&a, 3, NULL);
    rvi_diag_add_rec(&a, -70001, 2, 3, long_text, 1, 1);
    /* From here on a failure is noted in why instead of returned, because NAMES_EXPECT would leave
       before rvi_deinit_diag and lose the heap text. Later checks run when why is still null, so
       the first failure is the one reported. */
    const char* why = NULL;
    if (a.d.count != 1 || a.d.rec1.text == a.d.rec1.text_buf)
        why = NAMES_FAIL("a 300-byte text not on the heap");
    /* Empties one record while its area lives on. The area is torn down below, so by then the
       record must no longer point at the released heap text. */
    rvi_deinit_diag_rec(&a.d.rec1);
    if (why == NULL && (a.d.rec1.text != a.d.rec1.text_buf || a.d.rec1.code != 70000 || a.d.rec1.row != -1))
        why = NAMES_FAIL("the record not emptied");
    rvi_deinit_diag(&a);
    return why;
}

/* Drops the records and the response word; the row count and function code stay. */
static const char* s03_diag_clear(void)
{
    struct s03_area a;
    rvi_init_diag(&a, 3, NULL);
    rvi_diag_add_rec(&a, -70001, 2, 3, "first", 1, 1);
    /* A new area has room for one record, so this second one makes it grow, and the clear below
       has to deal with more than rec1. */
    rvi_diag_add_rec(&a, -70002, 4, 5, "second", 1, 1);
    /* Both values differ from what a cleared area would hold, so the checks can tell a reset from
       a kept value: 9 must become -1, while 12 must stay 12. */
    a.d.resp_word = 9;
    a.d.row_count = 12;
    const char* why = NULL;
    if (a.d.count != 2)
        why = NAMES_FAIL("two records not added");
    rvi_diag_clear(&a);
    if (why == NULL && (a.d.count != 0 || a.d.resp_word != -1))
        why = NAMES_FAIL("records or the response word left");
    if (why == NULL && a.d.row_count != 12)
        why = NAMES_FAIL("the row count not kept");
    rvi_deinit_diag(&a);
    return why;
}

static const char* s03_inc_diag_arr(void)
{
    struct s03_area a;
    rvi_init_diag(&a, 3, NULL);
    const char* why = NULL;
    /* The growth call sits in the else branch, so it runs on an area known to start at capacity 1.
       It must raise the capacity to 4 and leave count at 0, since it makes room and adds no
       record. */
    if (a.d.capacity != 1)
        why = NAMES_FAIL("a new area holds not one record");
    else if (rvi_inc_diag_arr(&a) != 70000 || a.d.capacity != 4 || a.d.more == NULL || a.d.count != 0)
        why = NAMES_FAIL("no node of three records");
    rvi_deinit_diag(&a);
    return why;
}

static const char* s03_diag_add_rec(void)
{
    struct s03_area a;
    rvi_init_diag(&a, 3, NULL);
    /* With a null text the library has to supply its own wording for 70004. Row 3 and column 2
       differ on purpose of the check: swapped arguments would be seen. */
    rvi_diag_add_rec(&a, 70004, 3, 2, NULL, 1, 1);
    /* The result points at a record of the area, so it is read before rvi_deinit_diag below. */
    const struct s03_diag_rec* r = (const struct s03_diag_rec*)rvi_get_diag_nth_rec(&a, 1);
    const char* why = NULL;
    if (r == NULL || a.d.count != 1)
        why = NAMES_FAIL("no record");
    else if (r->row != 3 || r->col != 2)
        why = NAMES_FAIL("row and column not where given (row 3, column 2)");
    else if (strcmp(r->text, "String truncate") != 0)
        why = NAMES_FAIL("not the built-in English text");
    rvi_deinit_diag(&a);
    return why;
}

/* ---- rows: module lists ---- */

static const char* s03_free_cached_rs(void)
{
    /* The answer 1 has two meanings: there was no such cache, or there was one and it has been
       freed. That is why the row ends with one more call, which tells a real removal from a name
       that was never found. */
    NAMES_EXPECT(rvi_free_cached_rs("S03_NO_SUCH_SERVICE", 0) == 1, "a name without a cache not 1");
    rvi_mdl_set_enable_rs_cache("S03_SVC", 1, -1, -1, 1);
    /* The cache was made as S03_SVC and is looked up as s03_svc, so letter case must not matter.
       With replace 0 the call leaves the cache in place, which makes it usable as a probe; it has
       to come before the call that frees. */
    NAMES_EXPECT(rvi_free_cached_rs("s03_svc", 0) == 0, "an existing cache with replace 0 not 0");
    NAMES_EXPECT(rvi_free_cached_rs("s03_svc", 1) == 1, "an existing cache with replace 1 not 1");
    NAMES_EXPECT(rvi_free_cached_rs("S03_SVC", 0) == 1, "the cache still there after it was freed");
    return NULL;
}

static const char* s03_free_cached_rs_all(void)
{
    rvi_mdl_set_enable_rs_cache("S03_ALL_A", 1, -1, -1, 1);
    /* Two caches are made so that a version freeing just one would be caught. The probes below use
       replace 0 and so remove nothing themselves. */
    rvi_mdl_set_enable_rs_cache("S03_ALL_B", 1, -1, -1, 1);
    rvi_free_cached_rs_all();
    NAMES_EXPECT(rvi_free_cached_rs("S03_ALL_A", 0) == 1 && rvi_free_cached_rs("S03_ALL_B", 0) == 1,
                 "a cache left");
    return NULL;
}

static const char* s03_free_cached_rs_low(void)
{
    /* size, refresh frequency, key hash, result hash, then fields of the library's own */
    struct {
        uint32_t size;
        int32_t refresh;
        void* key_hash;
        void* cr_hash;
        uint64_t room[32];
    } c;
    /* The record is the caller's memory, zeroed first so that the table pointers found after the
       init call are known to come from it. */
    memset(&c, 0, sizeof c);
    /* Passing -1 for size and frequency asks for the defaults; the size then reads back as 20. */
    NAMES_EXPECT(rvi_init_rs_cache_info(&c, -1, -1) == 70000, "no cache record");
    NAMES_EXPECT(c.size == 20 && c.key_hash != NULL && c.cr_hash != NULL, "not a cache of 20 MiB with two tables");
    rvi_free_cached_rs_low(&c);
    /* Freeing must also null both pointers. The record itself lies on this stack and stays
       readable after the call. */
    NAMES_EXPECT(c.key_hash == NULL && c.cr_hash == NULL, "the tables not released");
    return NULL;
}

/* ---- rows: the rebuild's steps and the SWITCH notice ---- */

/* Runs one step of the rebuild on a statement of a connection that has no session: the step
 * reaches the exchange, which answers -70025 ("Connection not opened"). */
static const char* s03_step(int32_t (*step)(void*, void*), int with_sql)
{
    /* The steps share one signature, so this runner can build the fixture, make the one call and
       close again for each of them. Code page GB18030 is requested so that the cached SQL text
       needs no conversion. */
    struct s03_fx f;
    NAMES_EXPECT(s03_open(&f, 1, 0, 1), "no connection or statement");
    const char* why = NULL;
    /* A negative result alone counts as failure here, as the function may answer with other values
       when it succeeds. */
    if (with_sql && rvi_stmt_cache_sql(f.stmt, "SELECT 1") < 0)
        why = NAMES_FAIL("no SQL text");
    else if (step(f.con, f.stmt) != -70025)
        why = NAMES_FAIL("not -70025 without a session");
    s03_close(&f);
    return why;
}

static const char* s03_rebuild_stmt_low(void)
{
    return s03_step(rvi_rebuild_stmt_low, 0);
}

static const char* s03_realloc_stmt(void)
{
    return s03_step(rvi_realloc_stmt, 0);
}

static const char* s03_rebuild_curname(void)
{
    return s03_step(rvi_rebuild_curname, 0);
}

static const char* s03_prepare_for_rebuild_stmt(void)
{
    /* This is the one step run with a cached SQL text, because it prepares the statement again and
       needs the text for that. */
    return s03_step(rvi_prepare_for_rebuild_stmt, 1);
}

static const char* s03_notify_free_stmt(void)
{
    return s03_step(rvi_notify_free_stmt, 0);
}

static const char* s03_stmt_cur_is_def(void)
{
    struct s03_fx f;
    NAMES_EXPECT(s03_open(&f, 1, 0, 0), "no connection or statement");
    /* The name has to be created first, as the question below is whether the statement's cursor
       name is the generated one. */
    rvi_create_default_cursorname(f.stmt);
    /* The answer is kept in a local so that the fixture is closed before NAMES_EXPECT can return. */
    const int32_t is_def = rvi_stmt_cur_is_def(f.con, f.stmt);
    s03_close(&f);
    NAMES_EXPECT(is_def == 1, "the default name not recognised");
    return NULL;
}

/* An answer of 100 bytes with a SWITCH notice at 72 naming no target, its body length at 6. */
static void s03_switch_answer(uint8_t* a, uint32_t body_len)
{
    memset(a, 0, 100);
    /* Lays the answer out byte by byte, low byte first: byte 16 holds the notice's offset 72, byte
       72 the length 6, and the six letters of the word follow at 76 to 81. The zeros behind them
       stand for the missing target. One byte holds body_len, so it must stay below 256. */
    a[0] = a[1] = a[2] = a[3] = 0xFF;
    a[4] = 5;
    a[6] = (uint8_t)body_len;
    a[16] = 72;
    a[72] = 6;
    memcpy(a + 76, "switch", 6);
}

static const char* s03_stat_need_swich(void)
{
    /* The notice is kept for the next exchange: a redirect with no target on a connection of
     * fewer than two servers disconnects it (-70019); without a notice there is nothing to do
     * (70000).  A body length that ends before the notice hides it. */
    uint8_t a[100];
    struct s03_fx f;
    NAMES_EXPECT(s03_open(&f, 0, 0, 0), "no connection");
    const char* why = NULL;
    /* The hidden notice is tried first because a recorded notice stays with the connection. In the
       other order the first notice could still be pending and spoil the 70000 expected here. */
    s03_switch_answer(a, 20);
    /* The first call answers 0 with or without a notice, so its result says nothing about
       recording. The redirect call is what tells the two cases apart: 70000 when nothing is
       pending, -70019 when a notice was kept. */
    if (rvi_stat_need_swich(f.con, 0, a) != 0 || rvi_redirect_con_if_necessary(f.con) != 70000)
        why = NAMES_FAIL("a notice past the stated body taken");
    s03_switch_answer(a, 36);
    if (why == NULL && rvi_stat_need_swich(f.con, 0, a) != 0)
        why = NAMES_FAIL("true without read/write separation");
    if (why == NULL && rvi_redirect_con_if_necessary(f.con) != -70019)
        why = NAMES_FAIL("the notice not recorded");
    s03_close(&f);
    return why;
}

/* ---- rows: service names and per-service settings ---- */

static const char* s03_resolve_ip_port(void)
{
    char host[129];
    /* The port goes into the middle cell, with a marker on both sides. A 32-bit store of 5236 on a
       little-endian machine would put 0 into cells[2] and be noticed. */
    int16_t cells[3] = {0x5A5A, 0, 0x5A5A};
    NAMES_EXPECT(rvi_resolve_ip_port("db1:5236", 8, host, &cells[1]) == 70000, "db1:5236 refused");
    NAMES_EXPECT(strcmp(host, "db1") == 0 && cells[1] == 5236, "not db1 and 5236");
    NAMES_EXPECT(cells[0] == 0x5A5A && cells[2] == 0x5A5A, "written beside the 16-bit cell");
    /* cells[1] still holds 5236 from the call before, so -1 proves that this call wrote it. */
    NAMES_EXPECT(rvi_resolve_ip_port("db1", 3, host, &cells[1]) == 70000 && cells[1] == -1, "no port not -1");
    /* The port text starts with valid digits, so reading up to the first bad character is not
       enough: the whole of 12a has to be refused. */
    NAMES_EXPECT(rvi_resolve_ip_port("db1:12a", 7, host, &cells[1]) == -70064, "a bad port accepted");
    return NULL;
}

/* The read percentage (12409) is stored only while read/write separation (12408) is set: set
 * to 50 it answers 0 then, and 1 with nothing stored when separation is off. */
static int16_t s03_set_percent(void* con)
{
    /* Serves as a probe for the separation setting, which the rows cannot read directly. It is
       also a write: when separation is on, 50 is stored on the connection. */
    return rvi_set_con_attr(con, 12409, (void*)(intptr_t)50, 0);
}

/* A connection with read/write separation set (12408 = 1). */
static int s03_open_rw(struct s03_fx* f)
{
    /* Follows the same rule as s03_open: on 0 nothing is left open, whichever of the two steps
       failed, and the caller must not close. */
    if (!s03_open(f, 0, 0, 0))
        return 0;
    if (rvi_set_con_attr(f->con, 12408, (void*)(intptr_t)1, 0) != 0) {
        s03_close(f);
        return 0;
    }
    return 1;
}

static const char* s03_init_svc_conf(void)
{
    struct s03_fx f;
    NAMES_EXPECT(s03_open_rw(&f), "no connection with separation");
    const char* why = NULL;
    if (rvi_init_svc_conf(f.con) != 70000)
        why = NAMES_FAIL("not 70000");
    else if (s03_set_percent(f.con) != 1)
        why = NAMES_FAIL("the module's setting (no separation) not copied back");
    s03_close(&f);
    return why;
}

static const char* s03_set_svc_conf(void)
{
    /* The casts drop const because the record's members are plain char pointers. A null conf is
       what makes this a node without settings. */
    struct s03_svc_node node = {(char*)"S03", (char*)"localhost", NULL, NULL, NULL};
    struct s03_fx f;
    NAMES_EXPECT(s03_open_rw(&f), "no connection with separation");
    const char* why = NULL;
    if (rvi_set_svc_conf(&node, f.con) != 70000)
        why = NAMES_FAIL("a node without settings not 70000");
    else if (s03_set_percent(f.con) != 0)
        why = NAMES_FAIL("a node without settings changed the connection");
    s03_close(&f);
    return why;
}

static const char* s03_adjust_svc_conf_if_necessary(void)
{
    struct s03_fx f;
    NAMES_EXPECT(s03_open_rw(&f), "no connection with separation");
    /* The function returns nothing, so its effect can be seen solely through the probe that
       follows. */
    rvi_adjust_svc_conf_if_necessary(f.con);
    const int16_t rc = s03_set_percent(f.con);
    s03_close(&f);
    NAMES_EXPECT(rc == 0, "separation lost");
    return NULL;
}

/* ---- rows: wallet and Kerberos ---- */

static const char* s03_mkstore_print(void)
{
    /* 8,192 bytes; uint64_t elements give the buffer the alignment that 8-byte members need. */
    uint64_t ctl[1024]; /* the reader context, larger than the library's */
    mkstore_ctl_info_init(ctl);
    /* The call hands back the code it was given, so the row compares with that same number. */
    const int32_t rc = mkstore_print(ctl, -86506, "/no/zvwallet.prikey");
    mkstore_ctl_info_destroy(ctl);
    NAMES_EXPECT(rc == -86506, "the code not returned");
    return NULL;
}

static const char* s03_auth_gen_server_auth_info(void)
{
    uint8_t bytes[4] = {0x60, 0x01, 0x02, 0x03};
    struct s03_token t;
    memset(&t, 0, sizeof t);
    t.len = sizeof bytes;
    t.bytes = bytes;
    /* The token is valid at this point, so the mode alone can cause the null result. The next
       check reverses this: the right mode with a length of 0. */
    NAMES_EXPECT(auth_gen_server_auth_info(1, &t) == NULL, "a mode other than 2 accepted");
    t.len = 0;
    NAMES_EXPECT(auth_gen_server_auth_info(2, &t) == NULL, "an empty token accepted");
    return NULL;
}

/* ---- rows: requests ---- */

static const char* s03_req_login(void)
{
    uint8_t bytes[2] = {0xAA, 0xBB};
    struct s03_token t;
    memset(&t, 0, sizeof t);
    t.len = sizeof bytes;
    t.bytes = bytes;
    struct s03_fx f;
    NAMES_EXPECT(s03_open(&f, 0, 1, 0), "no connection or buffer");
    const int32_t rc = rvi_req_login(f.con, f.buf, &t, 0);
    /* The diagnostic record belongs to the connection and has to be fetched before s03_close frees
       it. */
    const int32_t code = s03_code(2, f.con, 1);
    s03_close(&f);
    NAMES_EXPECT(rc == -1 && code != 0, "not -1 with a record without a session");
    return NULL;
}

static const char* s03_enc_with_login_cert(void)
{
    uint8_t out[256];
    uint32_t len = 7;
    struct s03_fx f;
    NAMES_EXPECT(s03_open(&f, 0, 0, 0), "no connection");
    /* The connection has never logged in and so holds no certificate, which must give both the
       return value -1 and the record read on the next line. */
    const int32_t rc = rvi_enc_with_login_cert(f.con, "SYSDBA", out, &len);
    const int32_t code = s03_code(2, f.con, 1);
    s03_close(&f);
    NAMES_EXPECT(rc == -1, "no certificate, not -1");
    NAMES_EXPECT(code == -70082, "no -70082 on the connection");
    return NULL;
}

static const char* s03_fill_1row_param_low(void)
{
    /* An implementation record of an output parameter (direction 1 as the server described it)
     * gets no cell: result 0, status 0. */
    uint64_t ip[128];
    memset(ip, 0, sizeof ip);
    /* Lays the documented fields over the start of the zeroed 1,024-byte block. The block is
       larger than this struct, so fields the library keeps after them read as zero. */
    struct {
        uint8_t described;
        uint8_t fe_param;
        int16_t bind_dir;
        struct s03_desc_id id;
    }* rec = (void*)ip;
    rec->described = 1;
    /* The two directions are given different numbers. With described set, it is the server's
       direction below that makes this an output parameter. */
    rec->bind_dir = 4;
    rec->id.direction = 1;
    uint64_t ad[128];
    memset(ad, 0, sizeof ad);
    struct s03_fx f;
    NAMES_EXPECT(s03_open(&f, 1, 1, 0), "no statement or buffer");
    /* Starts at 9 so that the expected 0 must have been written by the call. */
    int32_t status = 9;
    /* The apd and ipd arguments are null, so this row covers a path that gets its decision from
       the implementation record without needing them. */
    const int32_t rc = rvi_fill_1row_param_low(f.stmt, f.buf, NULL, ad, NULL, ip, 1, 0, 0, &status);
    s03_close(&f);
    NAMES_EXPECT(rc == 0 && status == 0, "an output parameter not 0 with status 0");
    return NULL;
}

static const char* s03_req_exec_opt(void)
{
    struct s03_fx f;
    NAMES_EXPECT(s03_open(&f, 1, 1, 1), "no statement or buffer");
    /* The client code page 10 matches the one s03_open sets on the connection when its last
       argument is 1. */
    void* opt = rvi_exec_direct_opt_create(10, 0, 0);
    const char* why = NULL;
    /* The result of the analysis is kept inside opt, and the request builder reads it from there,
       so this call must succeed before the next branch runs. */
    if (opt == NULL || rvi_get_exec_opt(opt, "INSERT INTO T VALUES (1, 'a')") != 0)
        why = NAMES_FAIL("no optimiser result");
    else if (rvi_req_exec_opt(f.stmt, f.buf, opt) != 0 || s03_code(3, f.stmt, 1) != 0)
        why = NAMES_FAIL("the request not built");
    /* opt is separate from the fixture and s03_close does not know it, so it is released here on
       success and failure alike. */
    if (opt != NULL)
        rvi_destroy_exec_direct_opt(opt);
    s03_close(&f);
    return why;
}

/* ---- rows: responses ---- */

static const char* s03_fill_desc_id_common(void)
{
    struct s03_desc_id id;
    memset(&id, 0, sizeof id);
    /* The length adds up from the descriptor: 32 fixed bytes, then the names ID (2), INTEGER (7),
       T (1) and S (1), which is 43. Their lengths stand at bytes 24, 26, 28 and 30; type, length
       and nullability start at bytes 0, 4 and 12. */
    NAMES_EXPECT(rvi_fill_desc_id_common(s03_id_desc, &id, &s03_utf8, 0) == 43, "not the length 43");
    NAMES_EXPECT(id.dtype.type == 7 && id.dtype.len == 4 && id.nullable == 1, "type, length or nullability");
    /* The descriptor carries one column name and with_base is 0, yet base_col is expected to hold
       ID as well: it is filled from the column name. */
    NAMES_EXPECT(strcmp(id.name, "ID") == 0 && strcmp(id.type_name, "INTEGER") == 0 && strcmp(id.table, "T") == 0 &&
                     strcmp(id.schema, "S") == 0 && strcmp(id.base_col, "ID") == 0,
                 "names");
    uint8_t bad[43];
    memcpy(bad, s03_id_desc, sizeof bad);
    bad[28] = 129; /* table-name length 129 */
    /* The array ends after 43 bytes, so the length must be refused before any name of 129 bytes is
       copied from it. */
    NAMES_EXPECT(rvi_fill_desc_id_common(bad, &id, &s03_utf8, 0) == -1, "a length above 128 accepted");
    return NULL;
}

static const char* s03_fill_ird_info(void)
{
    uint8_t bad[43];
    memcpy(bad, s03_id_desc, sizeof bad);
    bad[28] = 129;
    struct s03_fx f;
    NAMES_EXPECT(s03_open(&f, 1, 0, 0), "no statement");
    const char* why = NULL;
    uint32_t used = 0;
    /* The used count equals one descriptor's length, which is how a caller finds the bytes that
       follow. The malformed descriptor then goes to the same statement, and its error must appear
       there as record 1. */
    if (rvi_fill_ird_info(f.stmt, s03_id_desc, 1, &used) != 0 || used != 43)
        why = NAMES_FAIL("one column not 0 with 43 bytes used");
    else if (rvi_fill_ird_info(f.stmt, bad, 1, &used) != -1 || s03_code(3, f.stmt, 1) != -70101)
        why = NAMES_FAIL("a length above 128 not -1 with -70101");
    s03_close(&f);
    return why;
}

static const char* s03_fill_out_param(void)
{
    const uint8_t values[2] = {0xFE, 0xFF};
    /* Starts at 77 so that an untouched count is not mistaken for the expected 0. Input bytes are
       supplied, but without parameter rows none may be counted as used. */
    uint32_t used = 77;
    struct s03_fx f;
    NAMES_EXPECT(s03_open(&f, 1, 0, 0), "no statement");
    const int32_t rc = rvi_fill_out_param(f.stmt, values, &used);
    s03_close(&f);
    NAMES_EXPECT(rc == 0 && used == 0, "no parameter rows: not 0 with 0 bytes used");
    return NULL;
}

static const char* s03_resp_get_data_arr(void)
{
    /* A buffer that holds no answer: the answer is malformed, -1 with -70101.  The column
     * list is not read then. */
    uint64_t cols[16];
    memset(cols, 0, sizeof cols);
    struct s03_fx f;
    NAMES_EXPECT(s03_open(&f, 1, 1, 0), "no statement or buffer");
    const int32_t rc = rvi_resp_get_data_arr(f.buf, f.stmt, cols);
    /* The error is looked for on the statement, not on the connection that owns the buffer. */
    const int32_t code = s03_code(3, f.stmt, 1);
    s03_close(&f);
    NAMES_EXPECT(rc == -1 && code == -70101, "an empty answer not -1 with -70101");
    return NULL;
}

/* The load set-up and the subscription builders take the call's values one by one: 0, and a
 * table name past 2,048 bytes gives -1 with -70063 on the connection. */
static const char* s03_req_fldr_set2(void)
{
    struct s03_fx f;
    NAMES_EXPECT(s03_open(&f, 1, 1, 1), "no statement or buffer");
    static char long_name[2100];
    /* Writes 2,099 letters and leaves the last byte alone. The array is static and so starts
       zeroed, which makes that byte the terminator; 2,099 is past the limit of 2,048. */
    memset(long_name, 'T', sizeof long_name - 1);
    const char* why = NULL;
    /* Neighbouring numbers differ so that the calls resemble real ones with separate values. The
       chain stops at the first builder that fails, and the over-long name comes last because it
       leaves an error record on the connection. */
    if (rvi_req_fldr_set2(f.con, f.buf, "S", "T", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, "N", 1, 2, 1, 0, 0, NULL, NULL,
                          NULL) != 0)
        why = NAMES_FAIL("CMD_FLDR_SET2 not built");
    else if (rvi_req_fldr_set_huge_sub(f.con, f.buf, "S", "T", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 1, 2, 0) != 0)
        why = NAMES_FAIL("CMD_FLDR_SET_HUGE_SUB not built");
    else if (rvi_req_set_subscribe_log(f.stmt, f.buf, 1, 2, 3, 4, 5, 6, 7, 8) != 0)
        why = NAMES_FAIL("CMD_SET_SUBSCRIBE_LOG not built");
    else if (rvi_req_fldr_set2(f.con, f.buf, "S", long_name, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, "N", 1, 2, 1, 0, 0,
                               NULL, NULL, NULL) != -1 ||
             s03_code(2, f.con, 1) != -70063)
        why = NAMES_FAIL("a table name past the limit not -1 with -70063");
    s03_close(&f);
    return why;
}

/* The name is plain text the compiler cannot compare with the check beside it, so keep the two in
   step by hand. The first row also covers rvi_req_fldr_set_huge_sub and rvi_req_set_subscribe_log,
   which have no row of their own. */
static const struct names_row rows[] = {
    {"rvi_req_fldr_set2", s03_req_fldr_set2},
    {"rvi_init_diag_rec", s03_init_diag_rec},
    {"rvi_deinit_diag_rec", s03_deinit_diag_rec},
    {"rvi_diag_clear", s03_diag_clear},
    {"rvi_inc_diag_arr", s03_inc_diag_arr},
    {"rvi_diag_add_rec", s03_diag_add_rec},
    {"rvi_free_cached_rs", s03_free_cached_rs},
    {"rvi_free_cached_rs_all", s03_free_cached_rs_all},
    {"rvi_free_cached_rs_low", s03_free_cached_rs_low},
    {"rvi_rebuild_stmt_low", s03_rebuild_stmt_low},
    {"rvi_realloc_stmt", s03_realloc_stmt},
    {"rvi_rebuild_curname", s03_rebuild_curname},
    {"rvi_prepare_for_rebuild_stmt", s03_prepare_for_rebuild_stmt},
    {"rvi_notify_free_stmt", s03_notify_free_stmt},
    {"rvi_stmt_cur_is_def", s03_stmt_cur_is_def},
    {"rvi_stat_need_swich", s03_stat_need_swich},
    {"rvi_resolve_ip_port", s03_resolve_ip_port},
    {"rvi_init_svc_conf", s03_init_svc_conf},
    {"rvi_set_svc_conf", s03_set_svc_conf},
    {"rvi_adjust_svc_conf_if_necessary", s03_adjust_svc_conf_if_necessary},
    {"mkstore_print", s03_mkstore_print},
    {"auth_gen_server_auth_info", s03_auth_gen_server_auth_info},
    {"rvi_req_login", s03_req_login},
    {"rvi_enc_with_login_cert", s03_enc_with_login_cert},
    {"rvi_fill_1row_param_low", s03_fill_1row_param_low},
    {"rvi_req_exec_opt", s03_req_exec_opt},
    {"rvi_fill_desc_id_common", s03_fill_desc_id_common},
    {"rvi_fill_ird_info", s03_fill_ird_info},
    {"rvi_fill_out_param", s03_fill_out_param},
    {"rvi_resp_get_data_arr", s03_resp_get_data_arr},
};

/* Must follow the table and be given the array itself, as the macro takes the row count from
   sizeof. The tag s03 becomes part of a function name and the label of the table, and the static
   array stays valid for the driver after registration. */
NAMES_TABLE(s03, rows)
