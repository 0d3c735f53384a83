// Bulk and positioned row operations: one generated statement per row on a work statement.

#include "stmt/bulk_op.h"

#include "conv/dtype2ctype.h"
#include "rvi.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_diag.h"
#include "stmt/cursor.h"
#include "stmt/cursor_name.h"
#include "stmt/dae.h"
#include "stmt/desc.h"
#include "stmt/desc_copy.h"
#include "stmt/exec.h"
#include "stmt/fetch_cursor.h"
#include "stmt/rvi_bind.h"
#include "stmt/rvi_stmt_hndl.h"
#include "stmt/stmt_lock.h"

#include <stdio.h>
#include <string.h>

#include <new>
#include <string>
#include <vector>

namespace {

constexpr int16_t kInsert = 1;
constexpr int16_t kUpdate = 2;
constexpr int16_t kDelete = 3;

constexpr uint16_t kIgnored = 1; // row operation entry
constexpr int64_t kColumnIgnore = -6; // an octet length that leaves the column out of the row
constexpr int16_t kWireRowid = 28;
constexpr uint16_t kLevelBinRowid = 9;

// Statement types of the diagnostic header after the operation.
int16_t func_code_of(int16_t op, int16_t kind)
{
    if (op == kInsert)
        return 2;
    if (op == kUpdate)
        return kind == RVI_BULK_BY_BOOKMARK ? 4 : 44;
    return kind == RVI_BULK_BY_BOOKMARK ? 3 : 43;
}

// A quoted identifier: the name in double quotes, each double quote in it doubled.
void quoted(std::string& out, const char* name)
{
    out += '"';
    for (const char* p = name; *p != '\0'; ++p) {
        if (*p == '"')
            out += '"';
        out += *p;
    }
    out += '"';
}

void table_name(std::string& out, const char* schema, const char* table)
{
    if (schema != nullptr && schema[0] != '\0') {
        quoted(out, schema);
        out += '.';
    }
    quoted(out, table);
}

// The octet-length cell of row `row` of an application record; null when it has none.
int64_t* oct_len_cell(const rvi_desc* ard, const ad_rec* ad, int64_t row)
{
    if (ad->oct_len == nullptr)
        return nullptr;
    const uint64_t stride = ard->ind_bind_type != 0 ? ard->ind_bind_type
                                                    : (ard->bind_type != 0 ? ard->bind_type : sizeof(int64_t));
    const int64_t off = ard->bind_offset != nullptr ? *ard->bind_offset : 0;
    return reinterpret_cast<int64_t*>(reinterpret_cast<char*>(ad->oct_len) + off +
                                      static_cast<int64_t>(stride) * row);
}

// The columns a row lists: bound in the ARD, not auto-incrementing, not ignored for the row.
// The names go into the text by the caller.
void listed_columns(const rvi_stmt* stmt, int64_t row, std::vector<uint16_t>& cols)
{
    cols.clear();
    const rvi_desc* ard = stmt->cur_ard;
    const int32_t n = stmt->ird.count < ard->count ? stmt->ird.count : ard->count;
    for (int32_t c = 1; c <= n; ++c) {
        const auto* ad = static_cast<const ad_rec*>(rvi_desc_find_rec(ard, c));
        const auto* ir = static_cast<const ird_rec*>(rvi_desc_find_rec(&stmt->ird, c));
        if (ad == nullptr || ir == nullptr || ad->bound == 0 || ir->auto_unique != 0)
            continue;
        const int64_t* ol = oct_len_cell(ard, ad, row);
        if (ol != nullptr && *ol == kColumnIgnore)
            continue;
        cols.push_back(static_cast<uint16_t>(c));
    }
}

const char* col_name(const rvi_stmt* stmt, uint16_t c)
{
    const auto* ir = static_cast<const ird_rec*>(rvi_desc_find_rec(&stmt->ird, c));
    return ir->id.base_col[0] != '\0' ? ir->id.base_col : ir->id.name;
}

// The statement text of one row.  Up to 2,048 columns of 128-byte names: built in a string
// that grows as needed.
void row_text(const rvi_stmt* stmt, int16_t op, int16_t kind, const char* schema, const char* table,
              const std::vector<uint16_t>& cols, std::string& sql)
{
    sql.clear();
    if (op == kInsert) {
        sql += "INSERT INTO ";
        table_name(sql, schema, table);
        sql += " (";
        for (size_t i = 0; i < cols.size(); ++i) {
            if (i != 0)
                sql += ',';
            quoted(sql, col_name(stmt, cols[i]));
        }
        sql += ") VALUES (";
        for (size_t i = 0; i < cols.size(); ++i)
            sql += i == 0 ? "?" : ",?";
        sql += ')';
        return;
    }
    if (op == kUpdate) {
        sql += "UPDATE ";
        table_name(sql, schema, table);
        sql += " SET ";
        for (size_t i = 0; i < cols.size(); ++i) {
            if (i != 0)
                sql += ',';
            quoted(sql, col_name(stmt, cols[i]));
            sql += "=?";
        }
    } else {
        sql += "DELETE FROM ";
        table_name(sql, schema, table);
    }
    if (kind == RVI_BULK_BY_BOOKMARK) {
        sql += " WHERE ROWID=?";
    } else {
        sql += " WHERE CURRENT OF ";
        sql += rvi_get_cur_name_ptr(stmt);
    }
}

void set_status(rvi_stmt* stmt, int64_t row, uint16_t st)
{
    if (stmt->ird.array_status != nullptr)
        stmt->ird.array_status[row] = st;
}

bool ignored(const rvi_stmt* stmt, int64_t row)
{
    const uint16_t* ops = stmt->cur_ard->array_status;
    return ops != nullptr && ops[row] == kIgnored;
}

// A column bound with the default C type goes back in the C type the fetch delivered it in
// (rvi_d2c_default_ctype of the column, the fetch's own rule): a number, date or timestamp as
// its fixed-width value, whose array steps by that width, a DEC as the text it was read as,
// whatever type the server describes the marker in.  A column without such a type keeps the
// default: the fetch refused it, and so does the execution.
void as_fetched(const rvi_stmt* stmt, rvi_desc* apd, const std::vector<uint16_t>& cols)
{
    bool changed = false;
    for (size_t j = 0; j < cols.size(); ++j) {
        auto* ad = static_cast<ad_rec*>(rvi_desc_find_rec(apd, static_cast<int32_t>(j + 1)));
        const auto* ir = static_cast<const ird_rec*>(rvi_desc_find_rec(&stmt->ird, cols[j]));
        if (ad == nullptr || ir == nullptr || ad->type.concise != RVI_CTYPE_DEFAULT)
            continue;
        const int16_t ctype = rvi_d2c_default_ctype(&ir->id.dtype);
        if (ctype == RVI_CTYPE_DEFAULT)
            continue;
        rvi_set_ad_rec_type_info(ad, ctype);
        changed = true;
    }
    if (changed)
        rvi_desc_touch(apd);
}

// The work statement's parameters as one row: every record points at row `row` of the bound
// arrays (under the copied bind type, bind offset and indicator stride), the APD then holds a
// single row of column-wise binding, so the work statement's one-row execution, its answer and
// a value it wants at execution all stand at its row 0.
void aim_at_row(rvi_desc* apd, int64_t row)
{
    const int64_t off = apd->bind_offset != nullptr ? *apd->bind_offset : 0;
    for (int32_t j = 1; j <= apd->count; ++j) {
        auto* ad = static_cast<ad_rec*>(rvi_desc_find_rec(apd, j));
        if (ad == nullptr)
            continue;
        const rvi_ad_cells v = rvi_ad_rec_cells(ad, 0);
        void* data = nullptr;
        int64_t buf_len = 0;
        rvi_ad_cells_nth_row_ptr(&v, static_cast<int64_t>(apd->bind_type), static_cast<int64_t>(apd->ind_bind_type), row,
                                 off, &data, &buf_len, &ad->ind, &ad->oct_len, &ad->len2);
        ad->data = data;
    }
    apd->array_size = 1;
    apd->bind_type = 0;
    apd->ind_bind_type = 0;
    apd->bind_offset = nullptr;
    rvi_desc_touch(apd);
}

// One run of the per-row loop; kept in the statement while a row waits for data.
struct run {
    rvi_stmt* stmt;
    rvi_stmt* work;
    int16_t kind;
    int16_t op;
    const char* schema;
    const char* table;
    int64_t row;       // array index of the next row
    int64_t left;      // rows left, this one included
    int64_t counter;   // rows expected to change, less every ignored or failed one
    int64_t done;      // rows sent that succeeded
    uint8_t error;     // a row failed
    int64_t saved_off; // row-set offset to restore (update and delete), -1
};

// Prepares and executes one row on the work statement: its result.
int32_t one_row(run& r, std::vector<uint16_t>& cols, std::string& sql)
{
    rvi_stmt* stmt = r.stmt;
    if (r.op == kDelete)
        cols.clear(); // a delete sends no column values
    else
        listed_columns(stmt, r.row, cols);
    row_text(stmt, r.op, r.kind, r.schema, r.table, cols, sql);
    rvi_stmt* w = r.work;
    if (rvi_copy_desc_for_bulk_op(stmt->cur_ard, r.kind, r.op, stmt->con, w->cur_apd, cols.data(),
                                  static_cast<uint16_t>(cols.size())) != RVI_WARN_SUCCESS)
        return rvi_stmt_fail(stmt, RVI_ERR_OUT_OF_MEMORY);
    as_fetched(stmt, w->cur_apd, cols);
    const int32_t prc = r.op == kUpdate ? rvi_prepare_inner(w, sql.c_str()) : rvi_prepare(w, sql.c_str());
    if (prc != RVSQL_SUCCESS && prc != RVSQL_SUCCESS_WITH_INFO)
        return prc;
    aim_at_row(w->cur_apd, r.row);
    if (r.op != kInsert && stmt->cursor != nullptr)
        rvi_set_cursor_rowset_off(stmt->cursor, static_cast<uint64_t>(r.row));
    if (r.kind == RVI_BULK_BY_BOOKMARK && r.op != kInsert && stmt->con->proto_level < kLevelBinRowid &&
        w->ipd.count > 0) {
        // Older servers describe the row condition's marker by their own ROWID form: it takes
        // the bookmark's 12 bytes as a ROWID.  An insert has no row condition: its last marker
        // is a column's value and keeps the column's description.
        auto* ip = static_cast<ipd_rec*>(rvi_desc_find_rec(&w->ipd, w->ipd.count));
        if (ip != nullptr) {
            ip->id.dtype.type = kWireRowid;
            ip->id.dtype.len = 12;
            ip->id.dtype.scale = 0;
            rvi_dtype_2_desc_type(&ip->id.dtype, &ip->type, 0);
        }
    }
    return rvi_exec_low(w, 0);
}

// The outcome of the current row: its status, and the counts of the run.  A row's statement
// that the server ran without changing a row (the row was deleted or changed by another
// statement since it was fetched) failed, and a record names the row.
void row_done(run& r, int32_t rc)
{
    bool ok = rc == RVSQL_SUCCESS || rc == RVSQL_SUCCESS_WITH_INFO;
    if (ok && r.work != nullptr && r.work->diag.row_count == 0) {
        rvi_stmt_add_rec(r.stmt, RVI_ERR_ROW, -1, r.row + 1);
        ok = false;
    }
    if (!ok) {
        set_status(r.stmt, r.row, RVSQL_ROW_ERROR);
        r.error = 1;
        --r.counter;
        return;
    }
    set_status(r.stmt, r.row, r.op == kInsert ? RVSQL_ROW_ADDED : (r.op == kUpdate ? RVSQL_ROW_UPDATED : RVSQL_ROW_DELETED));
    ++r.done;
}

int32_t finish(run& r, int32_t last)
{
    rvi_stmt* stmt = r.stmt;
    if (stmt->ird.rows_processed != nullptr)
        *stmt->ird.rows_processed = static_cast<uint64_t>(r.done);
    int32_t rc = last;
    if (r.error != 0) {
        rvi_stmt_add_rec(stmt, RVI_ERR_ROW, -1, -1);
        rc = r.counter > 0 ? RVSQL_SUCCESS_WITH_INFO : RVSQL_ERROR;
    }
    rvi_diag_set_row_count(&stmt->diag, r.counter);
    rvi_diag_set_func_code(&stmt->diag, func_code_of(r.op, r.kind));
    if (r.op != kInsert && r.saved_off >= 0 && stmt->cursor != nullptr)
        rvi_set_cursor_rowset_off(stmt->cursor, static_cast<uint64_t>(r.saved_off));
    if (r.work != nullptr)
        rvi_free_stmt_inner(r.work, 0);
    return rc;
}

void keep_pending(run& r)
{
    bulk_op_info& b = r.stmt->bulk;
    b.active = 1;
    b.kind = r.kind;
    b.op = r.op;
    b.aux = r.work;
    snprintf(b.schema, sizeof b.schema, "%s", r.schema);
    snprintf(b.table, sizeof b.table, "%s", r.table);
    b.rows_left = r.left;
    b.cur_row = r.row;
    b.saved_off = r.saved_off;
    b.rows_done = r.done;
    b.rows_ok = r.counter;
    b.error = r.error;
}

// True once the session the statement's result came from is gone: a redirect met by one of the
// operation's requests (or by an earlier call's, for a row resumed after values at execution)
// left the statement for the rebuild of its next call, and the work statement invalid; a lost
// session left both invalid.  The rows left are named by that session's bookmarks or cursor.
bool session_gone(const run& r)
{
    return rvi_stmt_valid(r.stmt) == 0 || rvi_stmt_rebuild_pending(r.stmt) != 0 ||
           (r.work != nullptr && rvi_stmt_valid(r.work) == 0);
}

// The operation stops at a change of session: the rows from `from` on are not sent (an ignored
// one keeps its own status), so that the statuses tell which rows the old server took, and a
// record names the switch.  Every request that met the change was refused before it was sent.
void cut_at_switch(run& r, int64_t from)
{
    for (int64_t row = from; row < r.row + r.left; ++row) {
        if (ignored(r.stmt, row)) {
            set_status(r.stmt, row, RVSQL_ROW_DELETED);
        } else {
            set_status(r.stmt, row, RVSQL_ROW_ERROR);
        }
        --r.counter;
    }
    r.error = 1;
    rvi_stmt_add_rec(r.stmt, RVI_ERR_SWITCHED, RVI_DIAG_NO_COL, RVI_DIAG_NO_ROW);
    r.row += r.left;
    r.left = 0;
}

int32_t loop(run& r)
{
    int32_t last = RVSQL_SUCCESS;
    try {
        std::vector<uint16_t> cols;
        std::string sql;
        for (; r.left > 0; ++r.row, --r.left) {
            if (ignored(r.stmt, r.row)) {
                set_status(r.stmt, r.row, RVSQL_ROW_DELETED);
                --r.counter;
                continue;
            }
            if (session_gone(r)) {
                cut_at_switch(r, r.row);
                break;
            }
            const int32_t rc = one_row(r, cols, sql);
            if (rc == RVSQL_NEED_DATA && r.op != kDelete) {
                keep_pending(r);
                return RVSQL_NEED_DATA;
            }
            last = rc;
            row_done(r, rc);
            if (session_gone(r)) {
                // A row the old server answered stands; a row whose request met the change
                // was refused unsent, and so are the rows after it.
                cut_at_switch(r, r.row + 1);
                break;
            }
        }
    } catch (const std::bad_alloc&) {
        r.error = 1;
        last = rvi_stmt_fail(r.stmt, RVI_ERR_OUT_OF_MEMORY);
    }
    return finish(r, last);
}

// A work statement on the statement's connection; null with the connection's records copied.
rvi_stmt* work_stmt(rvi_stmt* stmt)
{
    rhstmt h = nullptr;
    const int32_t rc = rvi_alloc_stmt_inner(stmt->con, &h);
    if (rc != RVSQL_SUCCESS && rc != RVSQL_SUCCESS_WITH_INFO) {
        rvi_copy_diag_info(&stmt->con->diag, &stmt->diag);
        return nullptr;
    }
    auto* work = static_cast<rvi_stmt*>(h);
    work->bulk_work = 1;
    return work;
}

int32_t start(rvi_stmt* stmt, rvi_stmt* work, int16_t op, int16_t kind, const char* schema, const char* table,
              int64_t first, int64_t rows, int64_t counter, int64_t done, uint8_t error)
{
    run r{stmt, work, kind, op, schema, table, first, rows, counter, done, error, -1};
    if (op != kInsert && stmt->cursor != nullptr)
        r.saved_off = static_cast<int64_t>(rvi_get_cursor_rowset_off(stmt->cursor));
    return loop(r);
}

int32_t alloc_and_start(rvi_stmt* stmt, int16_t op, int16_t kind, const char* schema, const char* table,
                        int64_t first, int64_t rows, int64_t counter)
{
    rvi_stmt* work = work_stmt(stmt);
    if (work == nullptr)
        return RVSQL_ERROR;
    return start(stmt, work, op, kind, schema, table, first, rows, counter, 0, 0);
}

// The bookmark of array index i: data + bind offset + i x (bind type, else the buffer length).
const uint8_t* bookmark_of(const rvi_desc* ard, int64_t i)
{
    const desc_bookmark& bm = ard->bookmark;
    const int64_t off = ard->bind_offset != nullptr ? *ard->bind_offset : 0;
    const int64_t step = ard->bind_type != 0 ? static_cast<int64_t>(ard->bind_type) : bm.buf_len;
    return static_cast<const uint8_t*>(bm.data) + off + i * step;
}

int32_t fetch_by_bookmark(rvi_stmt* stmt, int64_t n)
{
    int32_t last = RVSQL_SUCCESS;
    int64_t ok = 0;
    bool failed = false;
    for (int64_t i = 0; i < n; ++i) {
        if (ignored(stmt, i)) {
            set_status(stmt, i, RVSQL_ROW_DELETED);
            continue;
        }
        if (stmt->cur_ard->bookmark.data == nullptr) {
            last = rvi_stmt_fail(stmt, RVI_ERR_BOOKMARK);
        } else {
            last = rvi_fetch_bookmark(stmt, bookmark_of(stmt->cur_ard, i), static_cast<uint64_t>(i), 1);
        }
        if (last == RVSQL_SUCCESS || last == RVSQL_SUCCESS_WITH_INFO) {
            set_status(stmt, i, RVSQL_ROW_DELETED);
            ++ok;
        } else {
            set_status(stmt, i, RVSQL_ROW_ERROR);
            failed = true;
        }
        // A redirect met by a fetch left the result to the old session: the rows after are not
        // asked for (their bookmarks name that session's rows), and a record names the switch.
        if (rvi_stmt_valid(stmt) == 0 || rvi_stmt_rebuild_pending(stmt) != 0) {
            for (int64_t j = i + 1; j < n; ++j)
                set_status(stmt, j, ignored(stmt, j) ? RVSQL_ROW_DELETED : RVSQL_ROW_ERROR);
            failed = true;
            rvi_stmt_add_rec(stmt, RVI_ERR_SWITCHED, RVI_DIAG_NO_COL, RVI_DIAG_NO_ROW);
            break;
        }
    }
    if (stmt->ird.rows_processed != nullptr)
        *stmt->ird.rows_processed = static_cast<uint64_t>(ok);
    if (failed)
        return ok > 0 ? RVSQL_SUCCESS_WITH_INFO : RVSQL_ERROR;
    return last;
}

} // namespace

extern "C" {

const char* rvi_bulk_op_name(uint16_t op)
{
    switch (op) {
    case RVSQL_ADD:
        return "RVSQL_ADD";
    case RVSQL_UPDATE_BY_BOOKMARK:
        return "RVSQL_UPDATE_BY_BOOKMARK";
    case RVSQL_DELETE_BY_BOOKMARK:
        return "RVSQL_DELETE_BY_BOOKMARK";
    case RVSQL_FETCH_BY_BOOKMARK:
        return "RVSQL_FETCH_BY_BOOKMARK";
    default:
        return "UKNOWN";
    }
}

int32_t rvi_copy_desc_for_bulk_op(const rvi_desc* ard, int16_t kind, int16_t op, struct rvi_con* con,
                                  rvi_desc* apd, const uint16_t* cols, uint16_t ncols)
{
    const bool bookmark = kind == RVI_BULK_BY_BOOKMARK && op != kInsert;
    rvi_reset_desc(apd);
    if (rvi_set_desc_count(apd, ncols + (bookmark ? 1 : 0)) != RVI_WARN_SUCCESS)
        return RVI_ERR_OUT_OF_MEMORY;
    apd->array_size = ard->array_size;
    apd->bind_type = ard->bind_type;
    apd->ind_bind_type = ard->ind_bind_type;
    apd->bind_offset = ard->bind_offset;
    // The rows-processed cell stays the operation's own (the IRD's): the work statement's
    // executions do not write there.
    apd->rows_processed = nullptr;
    for (uint16_t j = 0; j < ncols; ++j) {
        const auto* src = static_cast<const ad_rec*>(rvi_desc_find_rec(ard, cols[j]));
        auto* dst = static_cast<ad_rec*>(rvi_desc_find_rec(apd, j + 1));
        if (src == nullptr || dst == nullptr)
            return RVI_ERR_OUT_OF_MEMORY;
        rvi_copy_ad_rec(src, dst);
    }
    if (bookmark) {
        auto* dst = static_cast<ad_rec*>(rvi_desc_find_rec(apd, ncols + 1));
        if (dst == nullptr)
            return RVI_ERR_OUT_OF_MEMORY;
        const desc_bookmark& bm = ard->bookmark;
        dst->bound = 1;
        rvi_set_ad_rec_type_info(dst, RVSQL_C_BINARY);
        dst->buf_len = bm.buf_len;
        dst->data = bm.data;
        dst->ind = bm.ind;
        dst->oct_len = bm.oct_len;
        dst->len2 = bm.len2;
        dst->code_page = con->cnvt.client_code;
    }
    rvi_desc_touch(apd);
    return RVI_WARN_SUCCESS;
}

int32_t rvi_bulk_insert_low(rvi_stmt* stmt, rvi_stmt* work, int16_t kind, const char* schema, const char* table,
                            int64_t first, int64_t rows, int64_t counter, int64_t done, uint8_t error)
{
    return start(stmt, work, kInsert, kind, schema, table, first, rows, counter, done, error);
}

int32_t rvi_bulk_update_low(rvi_stmt* stmt, rvi_stmt* work, int16_t kind, const char* schema, const char* table,
                            int64_t first, int64_t rows, int64_t counter, int64_t done, uint8_t error)
{
    return start(stmt, work, kUpdate, kind, schema, table, first, rows, counter, done, error);
}

int32_t rvi_bulk_insert(rvi_stmt* stmt, int16_t kind, const char* schema, const char* table, int64_t first,
                        int64_t rows, int64_t counter)
{
    return alloc_and_start(stmt, kInsert, kind, schema, table, first, rows, counter);
}

int32_t rvi_bulk_update(rvi_stmt* stmt, int16_t kind, const char* schema, const char* table, int64_t first,
                        int64_t rows, int64_t counter)
{
    return alloc_and_start(stmt, kUpdate, kind, schema, table, first, rows, counter);
}

int32_t rvi_bulk_delete(rvi_stmt* stmt, int16_t kind, const char* schema, const char* table, int64_t first,
                        int64_t rows, int64_t counter)
{
    return alloc_and_start(stmt, kDelete, kind, schema, table, first, rows, counter);
}

int32_t rvi_resume_exec_bulk_op(rvi_stmt* stmt, int16_t rc)
{
    bulk_op_info& b = stmt->bulk;
    // The names are copied out: the state is cleared before the loop goes on.
    char schema[RVI_BULK_NAME_LEN + 1];
    char table[RVI_BULK_NAME_LEN + 1];
    memcpy(schema, b.schema, sizeof schema);
    memcpy(table, b.table, sizeof table);
    run r{stmt, b.aux, b.kind, b.op, schema, table, b.cur_row, b.rows_left, b.rows_ok, b.rows_done, b.error,
          b.saved_off};
    row_done(r, rc);
    stmt_init_bulk_op_info(&b); // the work statement now belongs to the loop
    ++r.row;
    --r.left;
    return loop(r);
}

int32_t rvi_bulk_param_data(rvi_stmt* stmt, void** out)
{
    // A row whose data is in resumes the operation; when a later row stops for data in turn,
    // this same call hands out that row's first parameter, so that each value is asked for
    // once and the application's next put goes to it.
    for (;;) {
        rvi_stmt* w = stmt->bulk.aux;
        const int32_t rc = rvi_param_data_inner(w, out);
        if (rc == RVSQL_NEED_DATA)
            return rc;
        if (rc < 0)
            rvi_copy_diag_info(&w->diag, &stmt->diag);
        const int32_t next = rvi_resume_exec_bulk_op(stmt, static_cast<int16_t>(rc));
        if (next != RVSQL_NEED_DATA || stmt->bulk.active == 0)
            return next;
    }
}

int32_t rvi_bulk_put_data(rvi_stmt* stmt, void* data, int64_t len)
{
    rvi_stmt* w = stmt->bulk.aux;
    const int32_t rc = rvi_put_data_inner(w, data, len);
    if (rc < 0)
        rvi_copy_diag_info(&w->diag, &stmt->diag);
    return rc;
}

int32_t rvi_bulk_operation_inner(void* handle, uint16_t op)
{
    rvi_stmt* stmt = rvi_stmt_live(handle);
    if (stmt == nullptr)
        return RVSQL_INVALID_HANDLE;
    rvi_diag_clear_inl(&stmt->diag);
    if (const int32_t refused = rvi_stmt_call_refused(stmt, RVI_DAE_BULK_OPERATION, 0))
        return refused;
    if (op < RVSQL_ADD || op > RVSQL_FETCH_BY_BOOKMARK)
        return rvi_stmt_fail(stmt, RVI_ERR_OPERATION);
    if (stmt->cursor_open == 0)
        return rvi_stmt_fail_no_result(stmt, RVI_ERR_CURSOR_STATUS);
    if (stmt->updatable == 0 && op != RVSQL_FETCH_BY_BOOKMARK)
        return rvi_stmt_fail(stmt, RVI_ERR_RESULTSET_READONLY);
    char schema[RVI_DESC_NAME_LEN + 1] = "";
    char table[RVI_DESC_NAME_LEN + 1] = "";
    (void)rvi_get_table_info(stmt, schema, table);
    const uint64_t size = stmt->cur_ard->array_size;
    const int64_t n = size > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(size);
    switch (op) {
    case RVSQL_ADD:
        return rvi_bulk_insert(stmt, RVI_BULK_BY_BOOKMARK, schema, table, 0, n, n);
    case RVSQL_UPDATE_BY_BOOKMARK:
        return rvi_bulk_update(stmt, RVI_BULK_BY_BOOKMARK, schema, table, 0, n, n);
    case RVSQL_DELETE_BY_BOOKMARK:
        return rvi_bulk_delete(stmt, RVI_BULK_BY_BOOKMARK, schema, table, 0, n, n);
    default:
        return fetch_by_bookmark(stmt, n);
    }
}

} // extern "C"
