/* Statement commands over SQLite, and the replay query. */
#include "peer/peer_statement.h"

#include "peer/peer_batch.h"
#include "peer/peer_proc.h"
#include "peer/peer_request.h"

#include <string.h>

#include <algorithm>

#include <map>

namespace rvi::peer {

namespace {

constexpr const char* batch_savepoint = "rvi_peer_batch";

peer_action error(peer_session* s, wire_buf* ans, int32_t stmt_id, uint16_t cmd, int32_t code,
                  const std::string& text)
{
    return peer_session_error(s, ans, stmt_id, cmd, code, text);
}

peer_stmt* find_stmt(peer_session* s, int32_t id)
{
    auto it = s->stmts.find(id);
    if (it == s->stmts.end())
        return nullptr;
    it->second.id = id;
    return &it->second;
}

bool only_blanks(const char* p, const char* end)
{
    for (; p < end; ++p)
        if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r' && *p != '\f' && *p != ';')
            return false;
    return true;
}

/* Prepares the next statement of the text at *tail, past empty statements and comments, and moves
 * *tail past it.  The SQLite code; *out is null when no statement is left. */
int prepare_next(sqlite3* db, const char** tail, const char* end, sqlite3_stmt** out)
{
    *out = nullptr;
    while (*tail < end && !only_blanks(*tail, end)) {
        const char* rest = nullptr;
        int rc = sqlite3_prepare_v2(db, *tail, (int)(end - *tail), out, &rest);
        if (rc != SQLITE_OK || *out != nullptr || rest == nullptr || rest <= *tail) {
            *tail = rest != nullptr && rest > *tail ? rest : end;
            return rc;
        }
        *tail = rest;
    }
    *tail = end;
    return SQLITE_OK;
}

/* True when the text after a statement holds no further statement: only blanks, semicolons and
 * comments. */
bool nothing_follows(sqlite3* db, const char* tail, const char* end)
{
    sqlite3_stmt* next = nullptr;
    int rc = prepare_next(db, &tail, end, &next);
    sqlite3_finalize(next);
    return rc == SQLITE_OK && next == nullptr;
}

/* An answer's size in bytes: the client's wish when it is one, else the peer's default. */
uint64_t budget_bytes(int32_t kib, int32_t dflt)
{
    if (dflt < 1) /* a session told 0 (no LOB prefetch) still gets answers of the usual size */
        dflt = 64;
    return (uint64_t)(kib >= 1 && kib <= 65536 ? kib : dflt) * 1024u;
}

/* While it lives, the guard notes the tables the statements prepared (and run) read and write into
 * the statement's sets: the result-set cache section names what a query read, and what a statement
 * wrote gets a new change stamp. */
struct collect_tables {
    peer_session* s;
    collect_tables(peer_session* ss, peer_stmt* st) : s(ss)
    {
        s->watch.reads = &st->reads;
        s->watch.writes = &st->writes;
    }
    ~collect_tables()
    {
        s->watch.reads = nullptr;
        s->watch.writes = nullptr;
    }
    collect_tables(const collect_tables&) = delete;
    collect_tables& operator=(const collect_tables&) = delete;
};

/* Drops a statement's result and the LOB values it held. */
void drop_result(peer_session* s, peer_stmt* st)
{
    st->open = false;
    st->result.reset();
    st->more.clear();
    peer_lob_drop(&s->lobs, st->id, false);
}

/* What one execution is asked to do, from PREPARE with its execute flag or from EXECUTE. */
struct exec_call {
    uint16_t cmd = cmd_prepare;
    uint8_t autocommit = 0;
    int64_t max_rows = 0;
    int32_t query_timeout = 0;
    const peer_execute_req* params = nullptr; /* EXECUTE: the descriptions and rows */
    peer_lob_enc enc;                         /* where the result's LOB values go */
    peer_col_opts cols;
    peer_bind_src src; /* where LOB cells' values come from */
    uint16_t stmt_code = 0;     /* the answer's statement code; 0: what the statement is */
    int current_index = 0;      /* a positioned statement: the parameter of the row's rowid */
    int64_t current_rowid = 0;
};

/* The parts of a call that come from the session and the statement. */
exec_call call_of(peer_session* s, peer_stmt* st)
{
    exec_call c;
    c.enc = peer_session_lob_enc(s, st->id);
    c.cols = peer_session_col_opts(s, st->hidden_rowid);
    c.src.db = s->db;
    c.src.lobs = &s->lobs;
    c.src.pieces = &st->pieces;
    return c;
}

peer_run_limits limits_of(const peer_session* s, const exec_call& c)
{
    peer_run_limits lim;
    uint64_t ms = s->opt->stmt_timeout_ms;
    if (c.query_timeout > 0 && (uint64_t)c.query_timeout * 1000u < ms)
        ms = (uint64_t)c.query_timeout * 1000u;
    lim.deadline_ms = peer_now_ms() + ms;
    lim.max_bytes = s->opt->max_result_bytes;
    lim.max_rows = c.max_rows > 0 ? c.max_rows : 0;
    lim.long_values = s->opt->long_values;
    lim.cancel = &s->cancelled;
    lim.cols = c.cols;
    lim.lobs = &c.enc;
    return lim;
}

/* Bit c for each LOB column c below 64: where the lob-len fault looks. */
uint64_t lob_mask(const std::vector<peer_desc>& cols)
{
    uint64_t m = 0;
    for (size_t c = 0; c < cols.size() && c < 64; ++c)
        if (cols[c].type == dt_blob || cols[c].type == dt_text)
            m |= (uint64_t)1 << c;
    return m;
}

/* Whether batch-form blocks carry the rows' ROWIDs: asked for, and a level whose records hold the
 * binary form. */
bool batch_rowid(const peer_session* s)
{
    return s->opt->batch_rowid && s->opt->level >= 9;
}

/* Rows [first, first + n) of a result in the statement's form: row records, or packed blocks.  0 or
 * the block writer's code. */
int32_t put_rows(peer_session* s, const peer_stmt* st, const peer_result& res, uint64_t first, uint64_t n,
                 uint32_t rows_field, wire_buf* ans)
{
    if (st->form != 0) {
        if (n > 0)
            s->map.blocks_at = ans->size();
        return peer_result_blocks(res, first, n, s->opt->level, s->opt->batch_zlib, batch_rowid(s), ans);
    }
    if (n > 0) {
        s->map.rows_at = ans->size();
        s->map.rows_field = rows_field;
        s->map.ncols = (uint16_t)res.cols.size();
        s->map.level = s->opt->level;
        s->map.lob_cols = lob_mask(res.cols);
    }
    peer_result_append(res, first, n, *ans);
    return 0;
}

/* The header fields of an answer that opens a result: its columns, its total, the rows of this answer
 * (*n: the first that fit the session's size), its form and whether its rows name table rows. */
peer_exec_ans result_head(peer_session* s, const peer_stmt* st, const peer_result& res, uint16_t cmd, uint64_t* n)
{
    uint64_t total = peer_result_rows(res);
    *n = peer_result_fit(res, 0, total, budget_bytes(s->opt->msg_kib, s->opt->msg_kib));
    peer_exec_ans a;
    a.cmd = cmd;
    a.stmt_code = sc_query;
    a.ncols = (uint16_t)res.cols.size();
    a.row_count = (int64_t)total;
    a.rows_in_msg = (int32_t)*n;
    a.exec_id = s->exec_id;
    a.trx_state = peer_session_trx_state(s);
    a.level = s->opt->level;
    a.form = st->form;
    if (st->form != 0 && batch_rowid(s))
        a.batch_col = (uint16_t)res.cols.size();
    a.updatable = s->opt->updatable && res.named ? 1 : 0;
    return a;
}

/* The header fields of an execute answer of a new execution: the command echoed, the statement code,
 * the execution's number, the transaction state and the protocol level. */
peer_exec_ans exec_head(peer_session* s, uint16_t cmd, uint16_t stmt_code)
{
    ++s->exec_id;
    peer_exec_ans a;
    a.cmd = cmd;
    a.stmt_code = stmt_code;
    a.exec_id = s->exec_id;
    a.trx_state = peer_session_trx_state(s);
    a.level = s->opt->level;
    return a;
}

/* A result's descriptions and its first n rows. */
int32_t put_result(peer_session* s, const peer_stmt* st, const peer_result& res, uint64_t n, wire_buf* ans)
{
    s->map.descs_at = ans->size();
    for (const peer_desc& d : res.cols)
        ans_desc(*ans, d);
    ans_obj_trees(*ans, res.cols);
    return put_rows(s, st, res, 0, n, 35, ans);
}

/* The answer to a query: header, descriptions, the first rows that fit. */
peer_action answer_query(peer_session* s, peer_stmt* st, int32_t stmt_id, uint16_t cmd, wire_buf* ans)
{
    const peer_result& res = *st->result;
    st->open = true;
    ++s->exec_id;
    uint64_t n = 0;
    peer_exec_ans a = result_head(s, st, res, cmd, &n);
    ans_exec_begin(*ans, stmt_id, peer_session_mode(s), a);
    int32_t code = put_result(s, st, res, n, ans);
    if (code != 0)
        return error(s, ans, stmt_id, cmd, code, "");
    if (st->replay)
        s->replay_rows += n;
    if (s->opt->cache_section) {
        std::vector<uint32_t> ids;
        for (const std::string& key : st->reads) {
            size_t dot = key.find('.');
            const std::string schema = key.substr(0, dot), table = key.substr(dot + 1);
            if (schema != peer_any_schema) {
                ids.push_back(peer_catalog_table_id(s->cat.get(), schema, table));
                continue;
            }
            for (const std::string& holder : peer_db_schemas_of(s->db, table))
                ids.push_back(peer_catalog_table_id(s->cat.get(), holder, table));
        }
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        ans_cache_section(*ans, ids, peer_catalog_stamps(s->cat.get(), ids));
    }
    ans_end(*ans);
    return act_send;
}

/* Runs every parameter row of the call (one run when there are none).  Fills the affected rows, the
 * last rowid written and the rows that failed under continue-after-error.  0, or the code of the
 * first failing row with its text. */
int32_t run_rows(peer_session* s, sqlite3_stmt* prepared, const exec_call& c, const peer_run_limits& lim,
                 peer_result* res, int64_t* changes, int64_t* last_rowid, std::vector<peer_row_error>* errors,
                 std::string* why)
{
    const peer_execute_req* q = c.params;
    int64_t rows = q != nullptr && q->ncells > 0 ? q->rows : 1;
    bool keep_going = q != nullptr && q->continue_on_error != 0;
    std::vector<peer_cell> cells;
    wire_reader rd;
    if (q != nullptr)
        rd = rd_open(q->row_data.p, q->row_data.n);
    int32_t code = 0;
    for (int64_t i = 0; i < rows && code == 0; ++i) {
        int32_t row_code = 0;
        std::string row_why;
        if (q != nullptr && q->ncells > 0) {
            if (!peer_exec_next_row(rd, *q, cells)) {
                row_code = err_bad_msg;
                row_why = "row " + std::to_string(i + 1) + " is not all there";
            } else {
                row_code = peer_db_bind(prepared, q->params, cells, &row_why, &c.src);
            }
        }
        if (row_code == 0 && c.current_index > 0 &&
            sqlite3_bind_int64(prepared, c.current_index, c.current_rowid) != SQLITE_OK) {
            row_code = err_sql;
            row_why = sqlite3_errmsg(s->db);
        }
        int64_t n = 0;
        if (row_code == 0)
            row_code = peer_db_run(s->db, prepared, s->opt->level, lim, res, &n, last_rowid, &row_why);
        if (row_code == 0) {
            *changes += n;
        } else if (keep_going) {
            errors->push_back(peer_row_error{(uint32_t)i, row_code, row_why});
        } else {
            code = row_code;
            *why = row_why;
        }
    }
    /* The bound text pointed into the request, which goes once the answer is written. */
    sqlite3_clear_bindings(prepared);
    return code;
}

/* What one run of a statement gave. */
struct exec_outcome {
    uint16_t code = sc_other; /* the statement code of the answer */
    std::shared_ptr<peer_result> result;
    int64_t changes = 0;
    int64_t last_rowid = 0;
    std::vector<peer_row_error> errors;
};

/* Runs a prepared statement as the call asks, inside the session's transaction rules: every parameter
 * row, a savepoint around a batch, the commit of autocommit.  0, or the code with its text. */
int32_t run_exec(peer_session* s, sqlite3_stmt* prepared, const exec_call& c, const peer_run_limits& lim,
                 exec_outcome* out, std::string* why)
{
    const peer_execute_req* q = c.params;
    out->code = c.stmt_code != 0 ? c.stmt_code : peer_stmt_code(prepared);
    bool txn_control = peer_stmt_is_txn_control(prepared);
    if (txn_control && !s->xa_key.empty() && peer_stmt_ends_txn(prepared)) {
        *why = "";
        return err_xa_local;
    }
    /* A server that opens its transactions itself ends one that is not open without complaint
     * (SQLite refuses COMMIT and ROLLBACK outside a transaction): the end of nothing succeeds. */
    const uint16_t kind = peer_stmt_code(prepared);
    if ((kind == sc_commit || kind == sc_rollback) && sqlite3_get_autocommit(s->db) != 0) {
        out->result = std::make_shared<peer_result>();
        return 0;
    }
    int64_t rows = q != nullptr && q->ncells > 0 ? q->rows : 1;
    if (out->code == sc_query && rows > 1) {
        *why = "";
        return err_batch_query;
    }
    if (c.autocommit == 0 && !txn_control && sqlite3_get_autocommit(s->db) != 0) {
        int32_t e = peer_db_exec(s->db, "BEGIN", why);
        if (e != 0)
            return e;
    }
    /* A batch is one statement: a failing row undoes the rows before it. */
    bool batch = rows > 1 && !txn_control;
    if (batch) {
        int32_t e = peer_db_exec(s->db, (std::string("SAVEPOINT ") + batch_savepoint).c_str(), why);
        if (e != 0)
            return e;
    }
    out->result = std::make_shared<peer_result>();
    int32_t e = run_rows(s, prepared, c, lim, out->result.get(), &out->changes, &out->last_rowid, &out->errors,
                         why);
    if (e == err_interrupted && s->cancelled.load()) {
        e = err_cancelled;
        *why = peer_err_text(err_cancelled);
    }
    if (batch) {
        std::string ignored;
        if (e != 0)
            peer_db_exec(s->db, (std::string("ROLLBACK TO ") + batch_savepoint).c_str(), &ignored);
        peer_db_exec(s->db, (std::string("RELEASE ") + batch_savepoint).c_str(), &ignored);
    }
    if (e != 0)
        return e;
    /* A global branch's work waits for the branch's own end. */
    if (c.autocommit != 0 && !txn_control && s->xa_key.empty() && sqlite3_get_autocommit(s->db) == 0)
        return peer_db_exec(s->db, "COMMIT", why);
    return 0;
}

/* The answer to a run: the query's result, or the affected rows (and failed rows of a batch). */
peer_action answer_exec(peer_session* s, peer_stmt* st, int32_t stmt_id, const exec_call& c, exec_outcome& o,
                        wire_buf* ans)
{
    if (o.code == sc_query) {
        st->result = std::move(o.result);
        return answer_query(s, st, stmt_id, c.cmd, ans);
    }
    peer_exec_ans a = exec_head(s, c.cmd, o.code);
    a.row_count = o.changes;
    a.has_rowid = o.code == sc_insert || o.code == sc_update || o.code == sc_pos_update;
    a.rowid_row = o.changes > 0 ? (uint64_t)o.last_rowid : 0;
    ans_exec_begin(*ans, stmt_id, peer_session_mode(s), a);
    if (!o.errors.empty()) {
        set_i32(*ans, off_rc, rc_row_errors);
        ans_row_errors(*ans, o.errors);
    }
    ans_end(*ans);
    return act_send;
}

peer_action execute(peer_session* s, peer_stmt* st, int32_t stmt_id, const exec_call& c, wire_buf* ans)
{
    drop_result(s, st);
    if (st->replay) {
        st->result = s->replay->result;
        return answer_query(s, st, stmt_id, c.cmd, ans);
    }
    exec_outcome o;
    std::string why;
    int32_t e = run_exec(s, st->prepared, c, limits_of(s, c), &o, &why);
    /* A failed run may have written some rows: a stamp too many only costs a cache a new query. */
    peer_catalog_touch(s->cat.get(), st->writes);
    if (e != 0)
        return error(s, ans, stmt_id, c.cmd, e, why);
    return answer_exec(s, st, stmt_id, c, o, ans);
}

/* A direct execution of several statements: run in order, as SQLite's own shell runs a script, each
 * under the call's transaction rules (with autocommit each one commits before the next starts), all
 * within one time limit.  The answer is the last statement's; the first that fails ends the script and
 * its error names it by its place ("statement 2 of the script"), the statements before it keeping
 * their effect.  The statement keeps the last statement prepared.  `first` is the text's first
 * statement, prepared, with `tail` where the rest starts. */
peer_action run_script(peer_session* s, peer_stmt* st, int32_t stmt_id, const exec_call& c, sqlite3_stmt* first,
                       const char* tail, const char* end, wire_buf* ans)
{
    peer_run_limits lim = limits_of(s, c);
    sqlite3_stmt* cur = first;
    exec_outcome o;
    int32_t e = 0;
    std::string why;
    int no = 1;
    for (;; ++no) {
        if (sqlite3_bind_parameter_count(cur) > 0) {
            e = err_params;
            why = peer_err_text(err_params);
            break;
        }
        o = exec_outcome();
        e = run_exec(s, cur, c, lim, &o, &why);
        if (e != 0)
            break;
        sqlite3_stmt* next = nullptr;
        int rc = prepare_next(s->db, &tail, end, &next);
        if (rc != SQLITE_OK) {
            e = (rc & 0xFF) == SQLITE_ERROR ? err_syntax : peer_db_code(rc);
            why = sqlite3_errmsg(s->db);
            ++no;
            break;
        }
        if (next == nullptr) /* only blanks and comments were left */
            break;
        sqlite3_finalize(cur);
        cur = next;
    }
    peer_catalog_touch(s->cat.get(), st->writes);
    if (e != 0) {
        sqlite3_finalize(cur);
        return error(s, ans, stmt_id, c.cmd, e,
                     "statement " + std::to_string(no) + " of the script: " +
                         (why.empty() ? std::string(peer_err_text(e)) : why));
    }
    st->prepared = cur;
    return answer_exec(s, st, stmt_id, c, o, ans);
}

/* Runs one query of the canned procedure's text: no parameters, a result.  0, or a code with its
 * text. */
int32_t run_query_text(peer_session* s, const exec_call& c, const std::string& text,
                       std::shared_ptr<const peer_result>* out, std::string* why)
{
    sqlite3_stmt* q = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(s->db, text.c_str(), (int)text.size(), &q, &tail) != SQLITE_OK || q == nullptr) {
        *why = "RVI_PROC query: " +
               std::string(q == nullptr && tail != nullptr ? "no statement" : sqlite3_errmsg(s->db));
        sqlite3_finalize(q);
        return err_syntax;
    }
    if (sqlite3_column_count(q) == 0 || sqlite3_bind_parameter_count(q) != 0 ||
        !nothing_follows(s->db, tail, text.c_str() + text.size())) {
        sqlite3_finalize(q);
        *why = "RVI_PROC query: one query without parameters";
        return err_syntax;
    }
    exec_call qc = c;
    qc.cols.hidden_rowid = false;
    auto res = std::make_shared<peer_result>();
    int64_t changes = 0;
    int32_t code = peer_db_run(s->db, q, s->opt->level, limits_of(s, qc), res.get(), &changes, nullptr, why);
    sqlite3_finalize(q);
    if (code == 0)
        *out = std::move(res);
    return code;
}

/* The output values of one call of the canned procedure for one parameter row: every parameter with
 * a direction other than input, in order.  0, or a code with its text. */
int32_t proc_outputs(peer_session* s, peer_stmt* st, const exec_call& c, const std::vector<peer_cell>& cells,
                     wire_buf* outs, std::string* why)
{
    const peer_execute_req& q = *c.params;
    size_t cell = 0;
    for (size_t k = 0; k < q.params.size(); ++k) {
        const peer_param_desc& d = q.params[k];
        int no = (int)k + 1;
        bool in_null = true;
        bytes_ref in;
        std::string held;
        if (d.direction != 1) {
            const peer_cell& pc = cells[cell++];
            int32_t code = peer_cell_bytes(pc, d.type, no, &c.src, &in_null, &in, &held, why);
            if (code != 0)
                return code;
        }
        if (d.direction == 0)
            continue;
        std::string v;
        bool null = false;
        const peer_proc::typed* typed =
            k < st->proc->types.size() && !st->proc->types[k].table.empty() ? &st->proc->types[k] : nullptr;
        if (typed != nullptr) {
            /* A parameter of a column's type: its input as it came, or the column's first value. */
            if (d.direction == 2) {
                null = in_null;
                if (!in_null)
                    v.assign(reinterpret_cast<const char*>(in.p), in.n);
            } else {
                int32_t code = peer_db_first_value(s->db, typed->table, typed->column, &c.cols, &v, &null, why);
                if (code != 0)
                    return code;
            }
            ans_out_value(*outs, null, reinterpret_cast<const uint8_t*>(v.data()), (uint32_t)v.size());
            continue;
        }
        int32_t code = peer_proc_out(no, d, in_null, in, &v, &null);
        if (code != 0) {
            *why = "RVI_PROC parameter " + std::to_string(no) + ": " + peer_err_text(code);
            return code;
        }
        if (!null && (d.type == dt_blob || d.type == dt_text)) {
            wire_buf desc;
            code = peer_lob_value_desc(c.enc, d.type == dt_text, reinterpret_cast<const uint8_t*>(v.data()),
                                       v.size(), peer_lob_origin(), &desc);
            if (code != 0)
                return code;
            ans_out_value(*outs, false, desc.data(), (uint32_t)desc.size());
        } else {
            ans_out_value(*outs, null, reinterpret_cast<const uint8_t*>(v.data()), (uint32_t)v.size());
        }
    }
    return 0;
}

/* A call of the canned procedure: the output values of every parameter row. */
peer_action run_proc(peer_session* s, peer_stmt* st, int32_t stmt_id, const exec_call& c, wire_buf* ans)
{
    drop_result(s, st);
    const peer_proc& p = *st->proc;
    wire_buf outs;
    bool any_out = false;
    if (c.params != nullptr) {
        const peer_execute_req& q = *c.params;
        if (q.nparams != p.nparams)
            return error(s, ans, stmt_id, c.cmd, err_param_count,
                         "The call has " + std::to_string(p.nparams) + " parameters, the request " +
                             std::to_string(q.nparams));
        for (const peer_param_desc& d : q.params)
            any_out = any_out || d.direction != 0;
        int64_t rows = q.ncells > 0 ? q.rows : 1;
        wire_reader rd = rd_open(q.row_data.p, q.row_data.n);
        std::vector<peer_cell> cells;
        for (int64_t i = 0; i < rows; ++i) {
            std::string why;
            if (q.ncells > 0 && !peer_exec_next_row(rd, q, cells))
                return error(s, ans, stmt_id, c.cmd, err_bad_msg,
                             "row " + std::to_string(i + 1) + " is not all there");
            int32_t code = proc_outputs(s, st, c, cells, &outs, &why);
            if (code != 0)
                return error(s, ans, stmt_id, c.cmd, code, why);
        }
    }
    /* The results of the call's queries: the first in this answer, the others for MORE_RESULT. */
    std::vector<std::shared_ptr<const peer_result>> results;
    for (const std::string& text : p.queries) {
        std::shared_ptr<const peer_result> res;
        std::string why;
        int32_t code = run_query_text(s, c, text, &res, &why);
        if (code != 0)
            return error(s, ans, stmt_id, c.cmd, code, why);
        results.push_back(std::move(res));
    }
    peer_exec_ans a = exec_head(s, c.cmd, sc_call);
    uint64_t n = 0;
    if (!results.empty()) {
        a = result_head(s, st, *results[0], c.cmd, &n);
        a.stmt_code = sc_call;
    }
    a.out_params = any_out;
    ans_exec_begin(*ans, stmt_id, peer_session_mode(s), a);
    put_bytes(*ans, outs.data(), outs.size());
    if (!results.empty()) {
        st->result = results[0];
        st->open = true;
        st->more.assign(results.begin() + 1, results.end());
        int32_t code = put_result(s, st, *st->result, n, ans);
        if (code != 0)
            return error(s, ans, stmt_id, c.cmd, code, "");
    }
    ans_end(*ans);
    return act_send;
}

/* MORE_RESULT: the next result of the statement (the canned procedure's queries), its descriptions
 * and first rows from offset 64; 111 when none is left. */
peer_action more_result(peer_session* s, peer_stmt* st, int32_t stmt_id, wire_buf* ans)
{
    st->open = false;
    st->result.reset();
    if (st->more.empty()) {
        ans_no_more_result(*ans, stmt_id, peer_session_mode(s));
        return act_send;
    }
    st->result = st->more.front();
    st->more.pop_front();
    st->open = true;
    const peer_result& res = *st->result;
    uint64_t n = 0;
    peer_exec_ans a = result_head(s, st, res, cmd_more_result, &n);
    ans_exec_begin(*ans, stmt_id, peer_session_mode(s), a);
    int32_t code = put_result(s, st, res, n, ans);
    if (code != 0)
        return error(s, ans, stmt_id, cmd_more_result, code, "");
    ans_end(*ans);
    return act_send;
}

/* "SET SCHEMA name" (any letter case, the name bare or in double quotes, blanks and ';' after it):
 * true with the name. */
bool set_schema_text(const char* sql, size_t n, std::string* name)
{
    std::string t(sql, n);
    std::vector<std::pair<std::string, size_t>> w;
    size_t i = 0;
    auto blank = [&](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
    for (const char* word : {"SET", "SCHEMA"}) {
        while (i < t.size() && blank(t[i]))
            ++i;
        size_t k = strlen(word);
        if (i + k >= t.size() || sqlite3_strnicmp(t.c_str() + i, word, (int)k) != 0 || !blank(t[i + k]))
            return false;
        i += k;
    }
    while (i < t.size() && blank(t[i]))
        ++i;
    size_t end = t.size();
    while (end > i && (blank(t[end - 1]) || t[end - 1] == ';'))
        --end;
    std::string v = t.substr(i, end - i);
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
        v = v.substr(1, v.size() - 2);
    if (v.empty() || v.size() > 128)
        return false;
    for (char c : v)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    *name = v;
    return true;
}

/* Makes a schema the session's current one: unqualified names of its tables then resolve to them
 * through temporary views of the session (SQLite searches the temp schema first), which the next
 * SET SCHEMA drops.  Writes to another schema's tables name the schema.  The answer is the set-schema
 * answer (153) carrying the schema's name. */
peer_action run_set_schema(peer_session* s, int32_t stmt_id, uint16_t cmd, const std::string& name, wire_buf* ans)
{
    std::string canonical;
    if (sqlite3_stricmp(name.c_str(), "main") == 0)
        canonical = "main";
    for (const auto& at : s->opt->attach)
        if (sqlite3_stricmp(name.c_str(), at.first.c_str()) == 0)
            canonical = at.first;
    if (canonical.empty())
        return error(s, ans, stmt_id, cmd, err_sql, "No schema " + name);
    std::string why;
    for (const std::string& v : s->schema_views)
        peer_db_exec(s->db, ("DROP VIEW IF EXISTS temp." + peer_quote_id(v)).c_str(), &why);
    s->schema_views.clear();
    if (canonical != "main") {
        std::vector<std::string> tables;
        sqlite3_stmt* q = nullptr;
        std::string list = "select name from " + peer_quote_id(canonical) +
                           ".sqlite_schema where type = 'table' and name not like 'sqlite\\_%' escape '\\'";
        if (sqlite3_prepare_v2(s->db, list.c_str(), -1, &q, nullptr) == SQLITE_OK)
            while (sqlite3_step(q) == SQLITE_ROW)
                tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)));
        sqlite3_finalize(q);
        for (const std::string& t : tables) {
            std::string sql = "CREATE TEMP VIEW " + peer_quote_id(t) + " AS SELECT * FROM " +
                              peer_quote_id(canonical) + "." + peer_quote_id(t);
            if (peer_db_exec(s->db, sql.c_str(), &why) == 0) /* a temporary object of that name stays */
                s->schema_views.push_back(t);
        }
    }
    s->schema = canonical;
    peer_exec_ans a = exec_head(s, cmd, sc_set_schema);
    ans_exec_begin(*ans, stmt_id, peer_session_mode(s), a);
    put_i32(*ans, (int32_t)canonical.size());
    put_bytes(*ans, canonical.data(), canonical.size());
    ans_end(*ans);
    return act_send;
}

/* Takes an ALTER SESSION SET: the setting becomes the session's, answered with its value. */
peer_action run_alter(peer_session* s, int32_t stmt_id, uint16_t cmd, const peer_alter& alter, wire_buf* ans)
{
    peer_alter_apply(&s->settings, alter);
    peer_exec_ans a = exec_head(s, cmd, peer_alter_code(alter));
    ans_exec_begin(*ans, stmt_id, peer_session_mode(s), a);
    peer_alter_body(alter, ans);
    ans_end(*ans);
    return act_send;
}

/* A setting statement's text (SET SCHEMA or ALTER SESSION SET): 1 when it is one (its setting in
 * *schema or *alter, the other left empty), 0 when it is none, -1 when it is one the peer refuses,
 * the reason in *why. */
int setting_text(const char* sql, size_t n, std::string* schema, peer_alter* alter, std::string* why)
{
    if (set_schema_text(sql, n, schema))
        return 1;
    return peer_alter_parse(sql, n, alter, why);
}

/* Runs a setting statement noted in the session's history. */
peer_action run_setting(peer_session* s, int32_t stmt_id, uint16_t cmd, const std::string& schema,
                        const peer_alter& alter, const char* sql, size_t n, wire_buf* ans)
{
    peer_setting_note(&s->settings, sql, n);
    return schema.empty() ? run_alter(s, stmt_id, cmd, alter, ans) : run_set_schema(s, stmt_id, cmd, schema, ans);
}

/* The argument of a call "<word><n>)" (word ending in '(', any case; n an optional '-' and up to
 * 18 digits; blanks and a ';' after it), or false.  *has_digits tells whether n had any. */
bool int_call(const char* sql, size_t n, const char* word, int64_t* v, bool* has_digits)
{
    const size_t wn = strlen(word);
    if (n < wn || sqlite3_strnicmp(sql, word, (int)wn) != 0)
        return false;
    size_t i = wn;
    bool neg = i < n && sql[i] == '-';
    if (neg)
        ++i;
    uint64_t u = 0;
    size_t digits = 0;
    for (; i < n && sql[i] >= '0' && sql[i] <= '9' && digits < 18; ++i, ++digits)
        u = u * 10 + (uint64_t)(sql[i] - '0');
    if (i >= n || sql[i] != ')' || !only_blanks(sql + i + 1, sql + n))
        return false;
    *v = neg ? -(int64_t)u : (int64_t)u;
    *has_digits = digits != 0;
    return true;
}

/* The answer of a call executed at once: like a call's, no rows. */
peer_action call_done(peer_session* s, int32_t stmt_id, wire_buf* ans)
{
    peer_exec_ans a = exec_head(s, cmd_prepare, sc_other);
    ans_exec_begin(*ans, stmt_id, peer_session_mode(s), a);
    ans_end(*ans);
    return act_send;
}

/* The id of "SP_CANCEL_SESSION_OPERATION(<id>)", or false. */
bool cancel_call(const char* sql, size_t n, int64_t* id)
{
    bool has_digits = false;
    return int_call(sql, n, "SP_CANCEL_SESSION_OPERATION(", id, &has_digits) && has_digits;
}

/* The cancel of another session's running operation. */
peer_action run_cancel(peer_session* s, int32_t stmt_id, int64_t id, wire_buf* ans)
{
    int32_t code = s->board != nullptr ? peer_board_cancel(s->board, id) : err_no_session;
    if (code != 0)
        return error(s, ans, stmt_id, cmd_prepare, code, "");
    return call_done(s, stmt_id, ans);
}

/* The access mode of "SP_SET_SESSION_READONLY(<n>)" (-1 when n is empty), or false. */
bool readonly_call(const char* sql, size_t n, int64_t* mode)
{
    bool has_digits = false;
    if (!int_call(sql, n, "SP_SET_SESSION_READONLY(", mode, &has_digits))
        return false;
    if (!has_digits)
        *mode = -1;
    return true;
}

/* The session's access mode as the client changes it on a logged-in session: 1 makes the database
 * read-only (SQLite's query_only, as a read-only login does), 0 writable again; any other value is
 * refused. */
peer_action run_readonly(peer_session* s, int32_t stmt_id, int64_t mode, wire_buf* ans)
{
    if (mode != 0 && mode != 1)
        return error(s, ans, stmt_id, cmd_prepare, err_syntax, "The access mode is 0 or 1");
    std::string why;
    int32_t code = peer_db_exec(s->db, mode == 1 ? "PRAGMA query_only=1" : "PRAGMA query_only=0", &why);
    if (code != 0)
        return error(s, ans, stmt_id, cmd_prepare, code, why);
    return call_done(s, stmt_id, ans);
}

/* The statement whose cursor has the name: the name CURSOR_SET_NAME gave it, else its default name
 * "ZV7CUR" and its id.  Names compare without letter case. */
int32_t find_cursor(peer_session* s, const std::string& name)
{
    for (const auto& kv : s->stmts) {
        std::string own = kv.second.cursor_name.empty() ? "ZV7CUR" + std::to_string(kv.first) : kv.second.cursor_name;
        if (own.size() == name.size() && sqlite3_strnicmp(own.c_str(), name.c_str(), (int)name.size()) == 0)
            return kv.first;
    }
    return 0;
}

/* A statement that ends in WHERE CURRENT OF a cursor: prepared with the row's rowid as a last
 * parameter of the peer's own, answered as a positioned update (200) or delete (201) whose header
 * names the cursor's statement.  Its execution takes the row at the position the request gives. */
peer_action prepare_positioned(peer_session* s, peer_stmt* st, const peer_request& r, const std::string& cursor,
                               const std::string& text, wire_buf* ans)
{
    if (r.prepare.exec != 0)
        return error(s, ans, r.stmt_id, cmd_prepare, err_params, "A positioned statement needs an execute request");
    int32_t cur = find_cursor(s, cursor);
    if (cur == 0 || cur == r.stmt_id)
        return error(s, ans, r.stmt_id, cmd_prepare, err_bad_stmt, "No cursor named " + cursor);
    sqlite3_stmt* prepared = nullptr;
    if (sqlite3_prepare_v2(s->db, text.c_str(), (int)text.size(), &prepared, nullptr) != SQLITE_OK ||
        prepared == nullptr) {
        std::string why = sqlite3_errmsg(s->db);
        sqlite3_finalize(prepared);
        return error(s, ans, r.stmt_id, cmd_prepare, err_syntax, why);
    }
    uint16_t code = peer_stmt_code(prepared);
    int n = sqlite3_bind_parameter_count(prepared);
    if ((code != sc_update && code != sc_delete) || sqlite3_bind_parameter_index(prepared, current_param) != n) {
        sqlite3_finalize(prepared);
        return error(s, ans, r.stmt_id, cmd_prepare, err_syntax, "CURRENT OF ends an UPDATE or a DELETE");
    }
    st->prepared = prepared;
    st->cur_of = cur;
    /* Described as any statement's: a marker filling an encrypted or a LOB column as that column. */
    std::vector<peer_desc> params;
    const peer_col_opts cols = peer_session_col_opts(s, false);
    peer_db_describe_params(prepared, &params, &cols);
    params.pop_back(); /* the row's rowid is the peer's */
    ans_prepare_begin(*ans, cur, peer_session_mode(s), code == sc_update ? sc_pos_update : sc_pos_delete,
                      (uint16_t)params.size(), 0, peer_session_trx_state(s));
    for (const peer_desc& d : params)
        ans_desc(*ans, d);
    ans_end(*ans);
    return act_send;
}

/* The rowid of row `pos` (from 0) of a positioned statement's cursor.  0, or a code with its text. */
int32_t current_rowid(peer_session* s, const peer_stmt* st, int64_t pos, int64_t* rowid, std::string* why)
{
    peer_stmt* cur = find_stmt(s, st->cur_of);
    if (cur == nullptr || !cur->open || cur->result == nullptr) {
        *why = "The cursor's statement has no open result";
        return err_no_cursor;
    }
    const peer_result& res = *cur->result;
    if (!res.named) {
        *why = "";
        return err_not_updatable;
    }
    if (pos < 0 || (uint64_t)pos >= peer_result_rows(res)) {
        *why = "No row " + std::to_string(pos) + " in the cursor's result";
        return err_no_cursor;
    }
    uint64_t begin = pos == 0 ? 0 : res.row_end[(size_t)pos - 1];
    const uint8_t* rec = res.rows.data() + begin + 2;
    uint64_t row = 0;
    if (s->opt->level >= 9) {
        for (int k = 6; k < 12; ++k)
            row = row << 8 | rec[k];
    } else {
        row = (uint64_t)get_i64(rec) & 0xFFFFFFFFFFFFull;
    }
    *rowid = (int64_t)row;
    return 0;
}

peer_action on_prepare(peer_session* s, const peer_request& r, wire_buf* ans)
{
    const peer_prepare_req& q = r.prepare;
    peer_stmt* st = find_stmt(s, r.stmt_id);
    if (st == nullptr)
        return error(s, ans, r.stmt_id, cmd_prepare, err_bad_stmt, "");
    peer_stmt_clear(st);
    peer_stmt_forget(s, st);
    st->form = q.result_form;
    collect_tables noted(s, st);
    const char* sql = reinterpret_cast<const char*>(q.sql.p);
    exec_call c = call_of(s, st);
    c.cmd = cmd_prepare;
    c.autocommit = q.autocommit;
    c.max_rows = q.max_rows;
    c.query_timeout = q.query_timeout;
    if (s->replay != nullptr && s->replay->sql.size() == q.sql.n &&
        memcmp(s->replay->sql.data(), sql, q.sql.n) == 0) {
        st->replay = true;
        if (q.exec != 0)
            return execute(s, st, r.stmt_id, c, ans);
        const peer_result& res = *s->replay->result;
        ans_prepare_begin(*ans, r.stmt_id, peer_session_mode(s), sc_query, 0, (uint16_t)res.cols.size(),
                          peer_session_trx_state(s));
        s->map.descs_at = ans->size();
        for (const peer_desc& d : res.cols)
            ans_desc(*ans, d);
        ans_obj_trees(*ans, res.cols);
        ans_end(*ans);
        return act_send;
    }
    int64_t readonly = 0;
    if (q.exec != 0 && readonly_call(sql, q.sql.n, &readonly))
        return run_readonly(s, r.stmt_id, readonly, ans);
    int64_t cancel_id = 0;
    if (q.exec != 0 && cancel_call(sql, q.sql.n, &cancel_id))
        return run_cancel(s, r.stmt_id, cancel_id, ans);
    peer_proc call;
    std::string why;
    int is_call = peer_proc_parse(sql, q.sql.n, &call, &why);
    if (is_call < 0)
        return error(s, ans, r.stmt_id, cmd_prepare, err_syntax, why);
    std::string schema;
    peer_alter alter;
    const int setting = setting_text(sql, q.sql.n, &schema, &alter, &why);
    if (setting < 0)
        return error(s, ans, r.stmt_id, cmd_prepare, err_sql, why);
    if (setting > 0) {
        if (q.exec != 0)
            return run_setting(s, r.stmt_id, cmd_prepare, schema, alter, sql, q.sql.n, ans);
        st->set_schema = schema;
        st->alter = alter;
        st->setting_text.assign(sql, q.sql.n);
        ans_prepare_begin(*ans, r.stmt_id, peer_session_mode(s), schema.empty() ? peer_alter_code(alter) : sc_set_schema,
                          0, 0, peer_session_trx_state(s));
        ans_end(*ans);
        return act_send;
    }
    // A script whose last statement is a setting: the others run first, and the setting answers.
    if (const size_t at = q.exec != 0 ? peer_trailing_setting(sql, q.sql.n) : 0; at != 0) {
        const int tail = setting_text(sql + at, q.sql.n - at, &schema, &alter, &why);
        if (tail < 0)
            return error(s, ans, r.stmt_id, cmd_prepare, err_sql, why);
        if (tail > 0) {
            const std::string head(sql, at);
            if (peer_db_exec(s->db, head.c_str(), &why) != 0)
                return error(s, ans, r.stmt_id, cmd_prepare, err_sql, "the script before the setting: " + why);
            return run_setting(s, r.stmt_id, cmd_prepare, schema, alter, sql + at, q.sql.n - at, ans);
        }
    }
    if (is_call > 0) {
        st->proc = std::make_shared<const peer_proc>(call);
        if (q.exec != 0) {
            if (call.nparams > 0)
                return error(s, ans, r.stmt_id, cmd_prepare, err_params, "");
            return run_proc(s, st, r.stmt_id, c, ans);
        }
        /* SQLite knows no parameter types: every marker is described as VARCHAR, input and output
         * (output only when marked OUT), unless it is typed by a column. */
        ans_prepare_begin(*ans, r.stmt_id, peer_session_mode(s), sc_call, (uint16_t)call.nparams, 0,
                          peer_session_trx_state(s));
        s->map.descs_at = ans->size();
        const peer_col_opts cols = peer_session_col_opts(s, false);
        for (int k = 0; k < call.nparams; ++k) {
            peer_desc d;
            d.direction = call.out_only[(size_t)k] ? 1 : 2;
            const peer_proc::typed& typed = call.types[(size_t)k];
            if (!typed.table.empty() && !peer_db_describe_as_column(s->db, typed.table, typed.column, &cols, &d))
                return error(s, ans, r.stmt_id, cmd_prepare, err_syntax,
                             "RVI_PROC: no column " + typed.table + "." + typed.column);
            ans_desc(*ans, d);
        }
        ans_end(*ans);
        return act_send;
    }
    std::string cursor, positioned;
    if (peer_current_of(std::string(sql, q.sql.n), &cursor, &positioned))
        return prepare_positioned(s, st, r, cursor, positioned, ans);
    /* The client's catalog calls: their dictionary texts become queries of SQLite's schema. */
    std::string dict;
    size_t sql_n = q.sql.n;
    if (peer_catalog_query(sql, sql_n, s->schema, s->user, &dict)) {
        sql = dict.c_str();
        sql_n = dict.size();
    }
    /* Literals the client took out under field encryption: plain markers for SQLite, described
     * as parameters of the encrypted-parameter pair. */
    std::string plain_marks;
    std::vector<bool> fe_marks;
    if (peer_fe_marks(sql, sql_n, &plain_marks, &fe_marks)) {
        sql = plain_marks.c_str();
        sql_n = plain_marks.size();
    } else {
        fe_marks.clear();
    }
    const char* tail = sql;
    const char* end = sql + sql_n;
    sqlite3_stmt* first = nullptr;
    int rc = prepare_next(s->db, &tail, end, &first);
    if (rc != SQLITE_OK) {
        int32_t code = (rc & 0xFF) == SQLITE_ERROR ? err_syntax : peer_db_code(rc);
        return error(s, ans, r.stmt_id, cmd_prepare, code, sqlite3_errmsg(s->db));
    }
    if (first == nullptr)
        return error(s, ans, r.stmt_id, cmd_prepare, err_syntax, "No statement in the text");
    if (!nothing_follows(s->db, tail, end)) {
        if (q.exec != 0)
            return run_script(s, st, r.stmt_id, c, first, tail, end, ans);
        sqlite3_finalize(first);
        return error(s, ans, r.stmt_id, cmd_prepare, err_syntax, "One statement per prepared statement");
    }
    st->prepared = first;
    /* Rows of LOB columns and of updatable results must name their row, so that a write through a
     * locator or a generated statement reaches it. */
    if (s->opt->lob_columns || s->opt->updatable) {
        sqlite3_stmt* with = peer_db_with_rowid(s->db, first);
        if (with != nullptr) {
            sqlite3_finalize(first);
            st->prepared = with;
            st->hidden_rowid = true;
        }
    }
    c.cols = peer_session_col_opts(s, st->hidden_rowid);
    if (q.exec == 0) {
        std::vector<peer_desc> params, cols;
        peer_db_describe_params(st->prepared, &params, &c.cols);
        for (size_t k = 0; k < params.size() && k < fe_marks.size(); ++k)
            if (fe_marks[k])
                params[k].flags = (uint16_t)(params[k].flags | desc_flag_fe_param);
        peer_db_describe_cols(st->prepared, &cols, nullptr, &c.cols);
        ans_prepare_begin(*ans, r.stmt_id, peer_session_mode(s), peer_stmt_code(st->prepared),
                          (uint16_t)params.size(), (uint16_t)cols.size(), peer_session_trx_state(s));
        s->map.descs_at = ans->size();
        for (const peer_desc& d : params)
            ans_desc(*ans, d);
        for (const peer_desc& d : cols)
            ans_desc(*ans, d);
        ans_obj_trees(*ans, cols);
        ans_end(*ans);
        return act_send;
    }
    if (sqlite3_bind_parameter_count(st->prepared) > 0)
        return error(s, ans, r.stmt_id, cmd_prepare, err_params, "");
    return execute(s, st, r.stmt_id, c, ans);
}

peer_action on_execute(peer_session* s, const peer_request& r, wire_buf* ans)
{
    const peer_execute_req& q = r.execute;
    peer_stmt* st = find_stmt(s, r.stmt_id);
    if (st == nullptr)
        return error(s, ans, r.stmt_id, r.cmd, err_bad_stmt, "");
    if (!st->set_schema.empty() || st->alter.kind >= 0)
        return run_setting(s, r.stmt_id, r.cmd, st->set_schema, st->alter, st->setting_text.data(),
                           st->setting_text.size(), ans);
    if (st->prepared == nullptr && !st->replay && st->proc == nullptr)
        return error(s, ans, r.stmt_id, r.cmd, err_not_prepared, "");
    if (q.ncells > 0 && q.rows == 0)
        return error(s, ans, r.stmt_id, r.cmd, err_bad_msg, "Parameters without a row");
    if (st->proc != nullptr) {
        exec_call c = call_of(s, st);
        c.cmd = r.cmd;
        c.params = &q;
        peer_action act = run_proc(s, st, r.stmt_id, c, ans);
        peer_stmt_drop_dae(s, st); /* they were this execution's */
        return act;
    }
    int want = st->replay ? 0 : peer_stmt_param_count(st);
    if (q.nparams != want)
        return error(s, ans, r.stmt_id, r.cmd, err_param_count,
                     "The statement has " + std::to_string(want) + " parameters, the request " +
                         std::to_string(q.nparams));
    for (size_t k = 0; k < q.params.size(); ++k) {
        const peer_param_desc& d = q.params[k];
        if (d.direction != 0)
            return error(s, ans, r.stmt_id, r.cmd, err_param_out,
                         "Parameter " + std::to_string(k + 1) + " is not input only");
        if (!peer_param_type_decoded(d.type))
            return error(s, ans, r.stmt_id, r.cmd, err_param_type,
                         "Parameter " + std::to_string(k + 1) + " has type " + std::to_string(d.type) +
                             " the peer does not decode");
    }
    exec_call c = call_of(s, st);
    c.cmd = r.cmd;
    c.autocommit = q.autocommit;
    c.max_rows = q.max_rows;
    c.query_timeout = q.query_timeout;
    c.params = &q;
    if (st->cur_of != 0) {
        std::string why;
        int32_t code = current_rowid(s, st, q.cursor_pos, &c.current_rowid, &why);
        if (code != 0)
            return error(s, ans, r.stmt_id, r.cmd, code, why);
        c.current_index = sqlite3_bind_parameter_count(st->prepared);
        c.stmt_code = peer_stmt_code(st->prepared) == sc_update ? sc_pos_update : sc_pos_delete;
    }
    peer_action act = execute(s, st, r.stmt_id, c, ans);
    peer_stmt_drop_dae(s, st); /* they were this execution's */
    return act;
}

/* EXEC_OPT: the rewritten text prepared on the statement as a direct execution would, its literals
 * bound from the descriptions and the one row of values that follow it. */
peer_action on_exec_opt(peer_session* s, const peer_request& r, wire_buf* ans)
{
    const peer_exec_opt_req& q = r.opt;
    peer_stmt* st = find_stmt(s, r.stmt_id);
    if (st == nullptr)
        return error(s, ans, r.stmt_id, r.cmd, err_bad_stmt, "");
    peer_stmt_clear(st);
    peer_stmt_forget(s, st);
    st->form = s->opt->result_form;
    collect_tables noted(s, st);
    const char* sql = reinterpret_cast<const char*>(q.sql.p);
    const char* tail = sql;
    const char* end = sql + q.sql.n;
    sqlite3_stmt* prepared = nullptr;
    int rc = prepare_next(s->db, &tail, end, &prepared);
    if (rc != SQLITE_OK || prepared == nullptr) {
        std::string why =
            prepared == nullptr && rc == SQLITE_OK ? "No statement in the text" : sqlite3_errmsg(s->db);
        sqlite3_finalize(prepared);
        return error(s, ans, r.stmt_id, r.cmd,
                     rc == SQLITE_OK || (rc & 0xFF) == SQLITE_ERROR ? err_syntax : peer_db_code(rc), why);
    }
    if (!nothing_follows(s->db, tail, end)) {
        sqlite3_finalize(prepared);
        return error(s, ans, r.stmt_id, r.cmd, err_syntax, "One statement per optimised execution");
    }
    st->prepared = prepared;
    if (s->opt->lob_columns || s->opt->updatable) {
        sqlite3_stmt* with = peer_db_with_rowid(s->db, prepared);
        if (with != nullptr) {
            sqlite3_finalize(prepared);
            st->prepared = with;
            st->hidden_rowid = true;
        }
    }
    int want = sqlite3_bind_parameter_count(st->prepared);
    if (q.exec.nparams != want)
        return error(s, ans, r.stmt_id, r.cmd, err_param_count,
                     "The text has " + std::to_string(want) + " parameters, the request " +
                         std::to_string(q.exec.nparams));
    for (size_t k = 0; k < q.exec.params.size(); ++k) {
        int32_t t = q.exec.params[k].type;
        if (!peer_param_type_decoded(t))
            return error(s, ans, r.stmt_id, r.cmd, err_param_type,
                         "Literal " + std::to_string(k + 1) + " has type " + std::to_string(t));
    }
    exec_call c = call_of(s, st);
    c.cmd = r.cmd;
    c.autocommit = q.exec.autocommit;
    c.max_rows = q.exec.max_rows;
    c.query_timeout = q.exec.query_timeout;
    c.params = &q.exec;
    return execute(s, st, r.stmt_id, c, ans);
}

peer_action on_fetch(peer_session* s, const peer_request& r, wire_buf* ans)
{
    const peer_fetch_req& q = r.fetch;
    peer_stmt* st = find_stmt(s, r.stmt_id);
    if (st == nullptr)
        return error(s, ans, r.stmt_id, cmd_fetch, err_bad_stmt, "");
    if (!st->open)
        return error(s, ans, r.stmt_id, cmd_fetch, err_no_cursor, "");
    if (q.first < 0 || q.count <= 0)
        return error(s, ans, r.stmt_id, cmd_fetch, err_bad_msg, "Fetch position or count out of range");
    const peer_result& res = *st->result;
    uint64_t total = peer_result_rows(res);
    /* INT64_MAX asks for the total alone. */
    if ((uint64_t)q.first >= total) {
        ans_fetch_end(*ans, r.stmt_id, peer_session_mode(s), (int64_t)total);
        return act_send;
    }
    uint64_t n =
        peer_result_fit(res, (uint64_t)q.first, (uint64_t)q.count, budget_bytes(q.msg_kib, s->opt->msg_kib));
    ans_fetch_begin(*ans, r.stmt_id, peer_session_mode(s), (int64_t)total, (int32_t)n);
    int32_t code = put_rows(s, st, res, (uint64_t)q.first, n, 28, ans);
    if (code != 0)
        return error(s, ans, r.stmt_id, cmd_fetch, code, "");
    if (st->replay)
        s->replay_rows += n;
    ans_end(*ans);
    return act_send;
}

/* The plan of the statement's text as SQLite gives it: one line per step, indented by depth. */
int32_t plan_text(sqlite3* db, const char* sql, std::string* text, std::string* why)
{
    std::string q = std::string("EXPLAIN QUERY PLAN ") + sql;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, q.c_str(), (int)q.size(), &st, nullptr) != SQLITE_OK) {
        *why = sqlite3_errmsg(db);
        return err_syntax;
    }
    std::map<int, int> depth;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        int id = sqlite3_column_int(st, 0);
        int parent = sqlite3_column_int(st, 1);
        auto p = depth.find(parent);
        int d = p == depth.end() ? 0 : p->second + 1;
        depth[id] = d;
        const char* detail = reinterpret_cast<const char*>(sqlite3_column_text(st, 3));
        text->append((size_t)d * 2, ' ');
        text->append(detail != nullptr ? detail : "");
        text->push_back('\n');
    }
    int32_t code = 0;
    if (rc != SQLITE_DONE) {
        code = peer_db_code(rc);
        *why = sqlite3_errmsg(db);
    }
    sqlite3_finalize(st);
    return code;
}

peer_action on_explain(peer_session* s, const peer_request& r, wire_buf* ans)
{
    peer_stmt* st = find_stmt(s, r.stmt_id);
    if (st == nullptr)
        return error(s, ans, r.stmt_id, r.cmd, err_bad_stmt, "");
    if (st->prepared == nullptr && !st->replay)
        return error(s, ans, r.stmt_id, r.cmd, err_not_prepared, "");
    const char* sql = st->replay ? s->replay->sql.c_str() : sqlite3_sql(st->prepared);
    std::string text, why;
    int32_t code = plan_text(s->db, sql != nullptr ? sql : "", &text, &why);
    if (code != 0)
        return error(s, ans, r.stmt_id, r.cmd, code, why);
    /* The statement's own code, so that asking for the plan does not change what the client takes
     * the statement for. */
    uint16_t sc = st->replay ? sc_query : peer_stmt_code(st->prepared);
    ans_explain(*ans, r.stmt_id, peer_session_mode(s), sc, text);
    return act_send;
}

peer_action on_other(peer_session* s, const peer_request& r, wire_buf* ans)
{
    if (r.cmd == cmd_stmt_allocate) {
        int32_t id = s->next_stmt;
        if (id == INT32_MAX)
            return error(s, ans, r.stmt_id, r.cmd, err_out_of_memory, "No statement ids left");
        ++s->next_stmt;
        s->stmts[id].id = id;
        ans_stmt_allocated(*ans, id, peer_session_mode(s));
        return act_send;
    }
    peer_stmt* st = find_stmt(s, r.stmt_id);
    if (st == nullptr)
        return error(s, ans, r.stmt_id, r.cmd, err_bad_stmt, "");
    int32_t rc = 0;
    switch (r.cmd) {
    case cmd_close_stmt:
        drop_result(s, st);
        break;
    case cmd_stmt_free:
        peer_stmt_clear(st);
        peer_stmt_forget(s, st);
        s->stmts.erase(r.stmt_id);
        break;
    case cmd_more_result:
        /* An SQLite statement has one result; a call of the canned procedure may have more. */
        return more_result(s, st, r.stmt_id, ans);
    case cmd_cursor_set_name:
        st->cursor_name.assign(reinterpret_cast<const char*>(r.cursor_name.name.p), r.cursor_name.name.n);
        rc = rc_cursor_named;
        break;
    default:
        return error(s, ans, r.stmt_id, r.cmd, err_unknown_cmd, "");
    }
    ans_simple(*ans, r.stmt_id, r.cmd, peer_session_mode(s));
    set_i32(*ans, off_rc, rc);
    return act_send;
}

} // namespace

bool peer_statement_command(uint16_t cmd)
{
    switch (cmd) {
    case cmd_stmt_allocate:
    case cmd_stmt_free:
    case cmd_prepare:
    case cmd_execute:
    case cmd_execute2:
    case cmd_fetch:
    case cmd_close_stmt:
    case cmd_explain:
    case cmd_cursor_set_name:
    case cmd_more_result:
    case cmd_exec_opt:
        return true;
    default:
        return false;
    }
}

peer_action peer_statement_handle(peer_session* s, const peer_request& r, wire_buf* ans)
{
    switch (r.cmd) {
    case cmd_prepare:
        return on_prepare(s, r, ans);
    case cmd_execute:
    case cmd_execute2:
        return on_execute(s, r, ans);
    case cmd_exec_opt:
        return on_exec_opt(s, r, ans);
    case cmd_fetch:
        return on_fetch(s, r, ans);
    case cmd_explain:
        return on_explain(s, r, ans);
    default:
        return on_other(s, r, ans);
    }
}

} // namespace rvi::peer
