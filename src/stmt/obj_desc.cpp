// Object descriptors (stmt/obj_desc_ops.h): describe by name, attributes, children, free.

#include "stmt/obj_desc_ops.h"

#include "conv/rvi_types.h"
#include "mem/ri_alloc.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_diag.h"
#include "rvi/rvi_handle.h"
#include "rvi/rvi_hhead.h"
#include "rvi/rvi_module.h"
#include "stmt/child_call.h"
#include "stmt/obj_hndl.h"
#include "stmt/obj_type.h"
#include "stmt/stmt.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

namespace {

// Both rvi_get_data calls in run_describe ask for this C type, so the type answer arrives as the
// bytes that rvi_type_unpack_n reads.
constexpr int16_t kCtypeBinary = 12;
// Size of run_describe's stack buffer: an answer of 512 bytes still fits in it, one of 513 is read
// into a malloc'ed buffer.
constexpr slength kLocalAnswer = 512;

// Releases a descriptor whose tag is already cleared; children never own tree parts.
void release_desc(obj_desc* d)
{
    // Children go before the tree below, because their type pointers lead into it.
    for (;;) {
        auto* c = static_cast<obj_desc*>(rvi_lst_take_first(&d->children, offsetof(obj_desc, lnk)));
        if (c == nullptr)
            break;
        // Untagged before its diagnostics and mutex go, so a tag check on the child's handle fails
        // from here on.
        hhead_bzero(c);
        rvi_deinit_diag(&c->diag);
        ri_free_mutex(&rvi_mem_mgmt, &c->mutex);
        rvi_hndl_rec_release(RVSQL_HANDLE_OBJDESC, c, sizeof *c);
    }
    // A top-level descriptor frees a tree of its own, but only gives back one that desc_from_dtype
    // took with rvi_lend_dtype_tree. A child does neither, since its node lies in the top-level
    // descriptor's tree.
    if (d->child == 0 && d->borrowed == 0)
        rvi_free_type_desc(&d->inline_type);
    else if (d->child == 0)
        rvi_give_back_dtype_tree(&d->inline_type.dt);
    rvi_deinit_diag(&d->diag);
    ri_free_mutex(&rvi_mem_mgmt, &d->mutex);
    rvi_hndl_rec_release(RVSQL_HANDLE_OBJDESC, d, sizeof *d);
}

} // namespace

extern "C" {

void rvi_init_obj_desc(obj_desc* d, void* owner, uint8_t child)
{
    hhead_set_magic(d, RVSQL_HANDLE_OBJDESC);
    rvi_init_diag(&d->diag, RVSQL_HANDLE_OBJDESC, d);
    ri_create_mutex(&rvi_mem_mgmt, &d->mutex, __FILE__, __LINE__);
    d->child = child;
    d->owner = owner;
    d->borrowed = 0;
    rvi_lst_init(&d->children);
    rvi_lst_init(&d->objs);
    // A child's type pointer stays unset here; child_of fills it in right after this call and
    // before linking the child.
    if (child == 0) {
        // Zeroed because rvi_desc_obj_inner also releases a descriptor whose describe failed
        // before any answer was read; rvi_free_type_desc then meets a node with no tree behind it.
        memset(&d->inline_type, 0, sizeof d->inline_type);
        d->inline_type.dt.type = 54; // no type read yet
        d->type = &d->inline_type;
    }
}

// Callers that have already cleared the tag (both free paths and the failed makers) skip the list
// work and go straight to release_desc. Only a descriptor that is still tagged needs the
// connection's list mutex.
void rvi_deinit_obj_desc(obj_desc* d)
{
    if (d == nullptr || d->child != 0)
        return; // a child goes with its top-level descriptor
    if (hhead_magic_valid(d, RVSQL_HANDLE_OBJDESC) != 0) {
        // Still tagged: off its connection's list first when it is on it (a descriptor just
        // made may not be linked yet), as a free does.
        auto* con = static_cast<rvi_con*>(d->owner);
        os_mutex2_enter(&con->list_mutex);
        // Checked again because the test above ran without the mutex: a free or a logout may have
        // untagged the descriptor in between, and it would then be released twice.
        const bool mine = hhead_magic_valid(d, RVSQL_HANDLE_OBJDESC) != 0;
        if (mine) {
            for (void* e = con->objdesc_lst.head; e != nullptr; e = rvi_lst_next(e, offsetof(obj_desc, lnk)))
                if (e == d) {
                    rvi_lst_remove(&con->objdesc_lst, d, offsetof(obj_desc, lnk));
                    break;
                }
            hhead_bzero(d);
        }
        os_mutex2_exit(&con->list_mutex);
        if (!mine)
            return; // another thread released it meanwhile
    }
    release_desc(d);
}

} // extern "C"

namespace {

// One step is enough: child_of makes every child with the top-level descriptor as owner, even when
// it was asked through another child.
obj_desc* top_of(obj_desc* d)
{
    return d->child != 0 ? static_cast<obj_desc*>(d->owner) : d;
}

// Goes through top_of because the owner of a child is a descriptor; casting it to a connection
// directly would read the wrong record.
rvi_con* con_of(obj_desc* d)
{
    return static_cast<rvi_con*>(top_of(d)->owner);
}

// Records the code on the descriptor the application called with, in the connection's language and
// client code, and returns RVSQL_ERROR so that a caller can fail in one statement.
int32_t fail(obj_desc* d, int32_t code)
{
    const rvi_cnvt_info& cp = con_of(d)->cnvt;
    rvi_diag_add_rec(&d->diag, code, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL, nullptr, cp.lang, cp.client_code);
    return RVSQL_ERROR;
}

// Counterpart of fail for the describe call, where the application holds no descriptor yet and can
// read diagnostics only from the connection.
int32_t con_fail(rvi_con* con, int32_t code)
{
    rvi_con_add_rec(con, code, nullptr);
    return RVSQL_ERROR;
}

// Every double quote doubled, then every single quote: the name goes inside a quoted
// identifier that sits inside a string literal.
std::string quote_name(const char* name)
{
    // For example, a"b'c becomes a""b'c in the first pass and a""b''c in the second. The enclosing
    // quotes are added by rvi_desc_obj_inner.
    std::string a;
    for (const char* p = name; *p != '\0'; ++p) {
        a += *p;
        if (*p == '"')
            a += '"';
    }
    std::string b;
    for (char ch : a) {
        b += ch;
        if (ch == '\'')
            b += '\'';
    }
    return b;
}

// A null name passes only where it is optional, and is then left out of the query. The length is
// counted in bytes, before quote_name doubles any quotes.
bool name_ok(const char* name, bool required)
{
    if (name == nullptr)
        return !required;
    const size_t n = strlen(name);
    return n <= RVI_OBJ_NAME_MAX && (n > 0 || !required);
}

// The first diagnostic record of the work statement goes to the connection.
void pass_first_rec(rhstmt st, rvi_con* con)
{
    auto* s = static_cast<rvi_stmt*>(st);
    // Record numbers start at 1. The record belongs to the statement, so this must run before
    // rvi_free_stmt; a statement without records adds nothing to the connection.
    rvi_diag_rec* r = s->diag.count > 0 ? rvi_get_diag_nth_rec(&s->diag, 1) : nullptr;
    if (r != nullptr)
        rvi_con_add_rec(con, r->code, r->text);
}

// Runs the describe query on a work statement and reads the answer into d's inline node.
// RVSQL_SUCCESS or RVSQL_SUCCESS_WITH_INFO (the last get-data's), or RVSQL_ERROR with the
// connection's diagnostics set.
int32_t run_describe(rvi_con* con, const std::string& sql, obj_desc* d)
{
    // The work statement belongs to this function: every return after a successful allocation has
    // to free it.
    rhstmt st = nullptr;
    if (rvi_alloc_stmt(con, &st) != RVSQL_SUCCESS)
        return RVSQL_ERROR; // the connection keeps the allocation's diagnostics
    uint8_t local[kLocalAnswer];
    uint8_t* buf = local;
    // From here rc carries the state: each step runs only if the one before it succeeded, and the
    // first failure falls through to the shared clean-up at the end.
    int32_t rc = rvi_exec_direct(st, sql.c_str());
    if (rc == RVSQL_SUCCESS || rc == RVSQL_SUCCESS_WITH_INFO)
        rc = rvi_fetch(st, nullptr);
    // Handled apart because the statement need not hold a record in this case, so the connection
    // gets a code of its own.
    if (rc == RVSQL_NO_DATA) {
        rvi_free_stmt(st);
        return con_fail(con, RVI_ERR_COMM_MESSAGE); // no row: no type answer
    }
    slength need = 0;
    // With no buffer and length 0 this call only learns the length of the answer, which decides
    // where the second call puts it.
    if (rc == RVSQL_SUCCESS || rc == RVSQL_SUCCESS_WITH_INFO)
        rc = rvi_get_data(st, 1, kCtypeBinary, nullptr, 0, &need);
    // A negative length has to stop here: converted to size_t for malloc it would become a huge
    // request.
    if ((rc == RVSQL_SUCCESS || rc == RVSQL_SUCCESS_WITH_INFO) && need < 0) {
        rvi_free_stmt(st);
        return con_fail(con, RVI_ERR_COMM_MESSAGE); // no type answer (null)
    }
    if (rc == RVSQL_SUCCESS || rc == RVSQL_SUCCESS_WITH_INFO) {
        if (need > kLocalAnswer) {
            buf = static_cast<uint8_t*>(malloc(static_cast<size_t>(need)));
            if (buf == nullptr) {
                rvi_free_stmt(st);
                return con_fail(con, RVI_ERR_OUT_OF_MEMORY);
            }
        }
        slength got = 0;
        rc = rvi_get_data(st, 1, kCtypeBinary, buf, need > kLocalAnswer ? need : kLocalAnswer, &got);
        if (rc == RVSQL_SUCCESS || rc == RVSQL_SUCCESS_WITH_INFO) {
            // Clamped to 0..need, so the unpacker never reads past the buffer: with need 300, a
            // got of 310 gives 300 and a got of -1 gives 0.
            const uint32_t n = static_cast<uint32_t>(got < 0 ? 0 : (got > need ? need : got));
            uint32_t pos = 0;
            // The unpacker's own code goes to the connection, since the statement succeeded and
            // has no record of this failure.
            const int32_t urc = rvi_type_unpack_n(buf, n, &pos, &d->inline_type);
            if (urc != RVI_WARN_SUCCESS) {
                if (buf != local)
                    free(buf);
                rvi_free_stmt(st);
                return con_fail(con, urc);
            }
        }
    }
    // Only failures of the statement calls arrive here; the cases recorded through con_fail have
    // already returned, so nothing is recorded twice.
    if (rc != RVSQL_SUCCESS && rc != RVSQL_SUCCESS_WITH_INFO)
        pass_first_rec(st, con);
    if (buf != local)
        free(buf);
    rvi_free_stmt(st);
    return rc == RVSQL_SUCCESS || rc == RVSQL_SUCCESS_WITH_INFO ? rc : RVSQL_ERROR;
}

// Text attributes: with a terminator when it fits, else cut with 70004.
int32_t put_text(obj_desc* d, const char* text, rpointer buf, urint4 buf_len, slength* len)
{
    // The length reported is the full one without terminator, even when the text is cut, so the
    // caller can size a second call. "EMPLOYEE" with buf_len 5 gives "EMPL", a length of 8 and
    // RVSQL_SUCCESS_WITH_INFO; buf_len 8 still cuts, as the terminator needs a ninth byte.
    const size_t n = strlen(text);
    if (len != nullptr)
        *len = static_cast<slength>(n);
    auto* out = static_cast<char*>(buf);
    if (n + 1 <= buf_len) {
        memcpy(out, text, n + 1);
        return RVSQL_SUCCESS;
    }
    // With buf_len 0 nothing is written, but the truncation is still reported. The test also keeps
    // the unsigned buf_len - 1 from wrapping around.
    if (buf_len > 0) {
        memcpy(out, text, buf_len - 1);
        out[buf_len - 1] = '\0';
    }
    const rvi_cnvt_info& cp = con_of(d)->cnvt;
    rvi_diag_add_rec(&d->diag, RVI_WARN_STRING_TRUNCATE, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL, nullptr, cp.lang,
                     cp.client_code);
    return RVSQL_SUCCESS_WITH_INFO;
}

// The kind record of an object node (its type says which record it is).
const void* info_of(const type_desc* node)
{
    return node->dt.cls;
}

// The kind decides which record the untyped pointer is cast to, so a new kind needs its own case.
// Null means the node is no object type, which attribute 6 reports as RVI_ERR_ATTRIBUTE.
const char* obj_name(const type_desc* node)
{
    switch (rvi_type_obj_kind(node)) {
    case 117:
    case 122:
        return static_cast<const arr_info*>(info_of(node))->name;
    case 119:
        return static_cast<const cls_info*>(info_of(node))->name;
    case 121:
        return static_cast<const rec_info*>(info_of(node))->name;
    default:
        return nullptr;
    }
}

// The schema name of a class, asked of the server once and kept in the class record.
int32_t class_schema(obj_desc* d, cls_info* c)
{
    // An empty name means not known yet. The caller holds the top-level mutex, which guards both
    // this test and the fill below.
    if (c->schema[0] != '\0')
        return RVSQL_SUCCESS;
    rvi_con* con = con_of(d);
    rhstmt st = nullptr;
    if (rvi_alloc_stmt(con, &st) != RVSQL_SUCCESS) {
        // The allocation leaves its diagnostics on the connection, but the application called with
        // the descriptor and looks there.
        rvi_copy_diag_info(&con->diag, &d->diag);
        return RVSQL_ERROR;
    }
    // The fixed text takes 44 characters and a 32-bit id at most 11 with its sign, so 56 bytes
    // with the terminator fit.
    char sql[64];
    snprintf(sql, sizeof sql, "SELECT NAME INTO ? FROM SYSOBJECTS WHERE ID=%d", c->schema_id);
    // One byte longer than the longest name and zeroed, so the text ends within the buffer
    // whatever the server fills in.
    char cache[RVI_OBJ_NAME_MAX + 1] = {};
    slength ind = 0;
    int32_t rc = rvi_prepare(st, sql);
    // The name comes back through an output parameter, so executing the statement is enough and no
    // fetch follows.
    if (rc == RVSQL_SUCCESS || rc == RVSQL_SUCCESS_WITH_INFO)
        rc = rvi_bind_param(st, 1, RVSQL_PARAM_OUTPUT, RVSQL_C_CHAR, RVSQL_VARCHAR, RVI_OBJ_NAME_MAX, 0, cache,
                            sizeof cache, &ind);
    if (rc == RVSQL_SUCCESS || rc == RVSQL_SUCCESS_WITH_INFO)
        rc = rvi_exec(st);
    if (rc == RVSQL_SUCCESS || rc == RVSQL_SUCCESS_WITH_INFO) {
        cache[RVI_OBJ_NAME_MAX] = '\0';
        memcpy(c->schema, cache, sizeof c->schema);
        // Success with info is turned into plain success, because attribute 7 returns early on any
        // other code and would not hand out the name.
        rc = RVSQL_SUCCESS;
    } else {
        // Copied before rvi_free_stmt below, which ends the statement that holds these records.
        rvi_copy_diag_info(&static_cast<rvi_stmt*>(st)->diag, &d->diag);
    }
    rvi_free_stmt(st);
    return rc;
}

// Attribute 4: the child descriptor over node, found or made under the top-level mutex.
int32_t child_of(obj_desc* d, const type_desc* node, rpointer buf, slength* len)
{
    obj_desc* top = top_of(d);
    // Held over both the search and the insertion, so two threads asking for the same member get
    // one child, not two.
    os_mutex2_enter(&top->mutex);
    obj_desc* c = static_cast<obj_desc*>(top->children.head);
    for (; c != nullptr; c = static_cast<obj_desc*>(rvi_lst_next(c, offsetof(obj_desc, lnk))))
        if (c->type == node)
            break;
    if (c == nullptr) {
        c = static_cast<obj_desc*>(rvi_hndl_rec_alloc(RVSQL_HANDLE_OBJDESC, sizeof(obj_desc)));
        if (c == nullptr) {
            os_mutex2_exit(&top->mutex);
            return fail(d, RVI_ERR_OUT_OF_MEMORY);
        }
        rvi_init_obj_desc(c, top, 1);
        c->type = const_cast<type_desc*>(node);
        rvi_lst_add_last(&top->children, c, offsetof(obj_desc, lnk));
    }
    os_mutex2_exit(&top->mutex);
    void* h = c;
    memcpy(buf, &h, sizeof h);
    if (len != nullptr)
        *len = sizeof h;
    return RVSQL_SUCCESS;
}

// A top-level descriptor over a column's or parameter's type: lending it the record's tree,
// or with a deep copy of its own.
int32_t desc_from_dtype(rvi_diag* diag, rvi_con* con, const dtype_info* dt, bool copy, rhobjdesc* out)
{
    // Works without a diagnostics area, and also without a connection, in which case language and
    // client code are 0.
    auto note = [&](int32_t code) {
        if (diag != nullptr)
            rvi_diag_add_rec(diag, code, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL, nullptr,
                             con != nullptr ? con->cnvt.lang : 0, con != nullptr ? con->cnvt.client_code : 0);
        return RVSQL_ERROR;
    };
    if (con == nullptr || dt == nullptr || out == nullptr)
        return note(RVI_ERR_NULL_POINTER);
    *out = nullptr;
    if (rvi_dtype_obj_kind(dt) == 0)
        return note(RVI_ERR_DATA_TYPE);
    auto* d = static_cast<obj_desc*>(rvi_hndl_rec_alloc(RVSQL_HANDLE_OBJDESC, sizeof(obj_desc)));
    if (d == nullptr)
        return note(RVI_ERR_OUT_OF_MEMORY);
    rvi_init_obj_desc(d, con, 0);
    // An object type carries no character length: the node keeps 0.
    if (copy) {
        if (rvi_copy_dtype_tree(&d->inline_type.dt, dt) != RVI_WARN_SUCCESS) {
            // Untagged first, so rvi_deinit_obj_desc does not search the connection's list, where
            // this descriptor was never linked.
            hhead_bzero(d);
            rvi_deinit_obj_desc(d); // the copy left nothing behind
            return note(RVI_ERR_OUT_OF_MEMORY);
        }
    } else {
        // Copies the node only: its pointers still lead into the record's tree. The borrowed flag
        // and the lend call belong together, as release_desc gives the tree back instead of
        // freeing it.
        d->inline_type.dt = *dt;
        d->borrowed = 1;
        rvi_lend_dtype_tree(dt);
    }
    // Changes the descriptor's own node; the column or parameter record keeps DT_BLOB.
    if (dt->type == DT_BLOB) { // kept in a BLOB: seen as the class it holds
        d->inline_type.dt.type = DT_CLASS;
        d->inline_type.dt.len = 0;
        d->inline_type.dt.scale = 0;
    }
    // Linked last, once the node is complete, so whoever walks the connection's list finds no
    // half-made descriptor.
    os_mutex2_enter(&con->list_mutex);
    rvi_lst_add_last(&con->objdesc_lst, d, offsetof(obj_desc, lnk));
    os_mutex2_exit(&con->list_mutex);
    *out = d;
    return RVSQL_SUCCESS;
}

} // namespace

extern "C" {

int32_t rvi_desc_obj_inner(rhcon handle, const char* schema, const char* package, const char* name,
                           rhobjdesc* out)
{
    rvi_con* con = rvi_con_of_handle(handle);
    if (con == nullptr)
        return RVSQL_INVALID_HANDLE;
    rvi_diag_clear_inl(&con->diag);
    if (!name_ok(name, true) || !name_ok(schema, false) || !name_ok(package, false))
        return con_fail(con, RVI_ERR_PARAMETER_VALUE);
    if (out == nullptr)
        return con_fail(con, RVI_ERR_NULL_POINTER);
    *out = nullptr;
    if (con->logged_in == 0)
        return con_fail(con, RVI_ERR_CONNECTION_NOT_OPENED);
    auto* d = static_cast<obj_desc*>(rvi_hndl_rec_alloc(RVSQL_HANDLE_OBJDESC, sizeof(obj_desc)));
    if (d == nullptr)
        return con_fail(con, RVI_ERR_OUT_OF_MEMORY);
    rvi_init_obj_desc(d, con, 0);

    std::string sql = "SELECT SF_DESCRIBE_TYPE('";
    const char* parts[] = {schema, package, name};
    // With no schema, package PKG and name T the query reads SELECT SF_DESCRIBE_TYPE('"PKG"."T"').
    // Only the last part goes without a dot after it.
    for (int i = 0; i < 3; ++i) {
        if (parts[i] == nullptr)
            continue;
        sql.append("\"");
        sql.append(quote_name(parts[i]));
        sql.append(i == 2 ? "\"" : "\".");
    }
    sql.append("')");

    const int32_t rc = run_describe(con, sql, d);
    if (rc != RVSQL_SUCCESS && rc != RVSQL_SUCCESS_WITH_INFO) {
        // Not linked yet, so the tag is cleared here and the release needs no list search.
        hhead_bzero(d);
        rvi_deinit_obj_desc(d);
        return RVSQL_ERROR;
    }
    os_mutex2_enter(&con->list_mutex);
    rvi_lst_add_last(&con->objdesc_lst, d, offsetof(obj_desc, lnk));
    os_mutex2_exit(&con->list_mutex);
    *out = d;
    // May be RVSQL_SUCCESS_WITH_INFO; the descriptor is made and linked in that case too.
    return rc;
}

int32_t rvi_free_obj_desc_inner(rhobjdesc handle)
{
    if (hhead_magic_valid(handle, RVSQL_HANDLE_OBJDESC) == 0)
        return RVSQL_INVALID_HANDLE;
    auto* d = static_cast<obj_desc*>(handle);
    // Only the tag is cleared. The list, tree and mutexes stay untouched, since a mutex copied by
    // a fork may be held by a thread that does not exist in this process.
    if (d->child == 0 && rvi_con_inherited(static_cast<rvi_con*>(d->owner))) {
        // Of a connection inherited through a fork: let go of, as the connection is.
        hhead_bzero(d);
        return RVSQL_SUCCESS;
    }
    rvi_diag_clear_inl(&d->diag);
    if (d->child != 0)
        return fail(d, RVI_ERR_OBJECT_DESCRIPTOR);
    os_mutex2_enter(&d->mutex);
    // A handle bound to a child counts as well, because the child's type lies in the tree that
    // this free would release. Mutexes are taken top-level first, then child.
    bool used = d->objs.count > 0;
    for (auto* c = static_cast<obj_desc*>(d->children.head); c != nullptr && !used;
         c = static_cast<obj_desc*>(rvi_lst_next(c, offsetof(obj_desc, lnk)))) {
        os_mutex2_enter(&c->mutex);
        used = c->objs.count > 0;
        os_mutex2_exit(&c->mutex);
    }
    os_mutex2_exit(&d->mutex);
    if (used)
        return fail(d, RVI_ERR_DESCRIPTOR_IN_USE);
    // Unlinked and untagged under the list mutex: a second free, or a logout that took the
    // descriptor first, finds it gone.
    auto* con = static_cast<rvi_con*>(d->owner);
    os_mutex2_enter(&con->list_mutex);
    const bool mine = hhead_magic_valid(d, RVSQL_HANDLE_OBJDESC) != 0;
    if (mine) {
        rvi_lst_remove(&con->objdesc_lst, d, offsetof(obj_desc, lnk));
        hhead_bzero(d);
    }
    os_mutex2_exit(&con->list_mutex);
    if (!mine)
        return RVSQL_INVALID_HANDLE;
    // Runs after the list mutex is let go; with the tag already cleared it goes straight to the
    // release.
    rvi_deinit_obj_desc(d);
    return RVSQL_SUCCESS;
}

int32_t rvi_get_obj_desc_attr_inner(rhobjdesc handle, urint4 index, urint2 attr, rpointer buf, urint4 buf_len,
                                    slength* len)
{
    rvi::stmt::ChildCall call(handle, RVSQL_HANDLE_OBJDESC);
    if (hhead_magic_valid(handle, RVSQL_HANDLE_OBJDESC) == 0)
        return RVSQL_INVALID_HANDLE;
    auto* d = static_cast<obj_desc*>(handle);
    rvi_diag_clear_inl(&d->diag);
    // Comes before any look at the type: a borrowed tree that its record has dropped must no
    // longer be read.
    if (rvi_obj_desc_gone(d) != 0)
        return fail(d, RVI_ERR_OBJECT_DESCRIPTOR);
    if (buf == nullptr)
        return fail(d, RVI_ERR_DATA_BUFFER);
    if (attr < 1 || attr > 7)
        return fail(d, RVI_ERR_ATTRIBUTE);
    // Index 0 is the type itself and members count from 1, while the lookup counts from 0: index 1
    // asks for member 0.
    const type_desc* node = index == 0 ? d->type : rvi_get_obj_nth_fld_type(d->type, index - 1, nullptr);
    if (node == nullptr)
        return fail(d, RVI_ERR_DESCRIBE_INDEX);
    const int32_t kind = rvi_type_obj_kind(node);
    switch (attr) {
    case 1:
    case 2:
    case 3: {
        desc_type_info v{};
        rvi_dtype_2_desc_type(&node->dt, &v, rvi_mdl_get_dec2doub());
        const int16_t word = attr == 1 ? v.concise : attr == 2 ? static_cast<int16_t>(v.octet_length) : v.scale;
        memcpy(buf, &word, sizeof word);
        if (len != nullptr)
            *len = sizeof word;
        return RVSQL_SUCCESS;
    }
    case 4:
        if (rvi_type_obj_kind(d->type) == 0)
            return fail(d, RVI_ERR_ATTRIBUTE);
        // A child needs an object-typed member; index 0 is refused because it would name the
        // descriptor's own type.
        if (index == 0 || kind == 0)
            return fail(d, RVI_ERR_DESCRIBE_INDEX);
        return child_of(d, node, buf, len);
    case 5: {
        // Arrays, collection classes and plain types keep the 1; only other classes and records
        // report their number of declared members.
        int32_t n = 1;
        if (kind == 119) {
            const auto* c = static_cast<const cls_info*>(info_of(node));
            if (c->hdr.kind != RVI_CLASS_KIND_COLLECTION)
                n = c->decl_count;
        } else if (kind == 121) {
            n = static_cast<const rec_info*>(info_of(node))->decl_count;
        }
        memcpy(buf, &n, sizeof n);
        if (len != nullptr)
            *len = sizeof n;
        return RVSQL_SUCCESS;
    }
    case 6: {
        const char* name = obj_name(node);
        if (name == nullptr)
            return fail(d, RVI_ERR_ATTRIBUTE);
        return put_text(d, name, buf, buf_len, len);
    }
    default: { // 7
        if (kind == 0)
            return fail(d, RVI_ERR_ATTRIBUTE);
        // Array and record kinds answer with an empty text and length 0 instead of an error.
        if (kind != 119)
            return put_text(d, "", buf, buf_len, len);
        // The cache is filled under the top-level mutex: two threads asking at once send one query.
        obj_desc* top = top_of(d);
        auto* c = static_cast<cls_info*>(const_cast<void*>(info_of(node)));
        os_mutex2_enter(&top->mutex);
        int32_t rc = class_schema(d, c);
        char name[RVI_OBJ_NAME_MAX + 1];
        // Copied while the mutex is held, so put_text can work on a private copy after it is
        // released.
        memcpy(name, c->schema, sizeof name);
        os_mutex2_exit(&top->mutex);
        // class_schema has already put its diagnostics on d, so the code is passed on as it is.
        if (rc != RVSQL_SUCCESS)
            return rc;
        return put_text(d, name, buf, buf_len, len);
    }
    }
}

int32_t rvi_obj_desc_gone(const obj_desc* d)
{
    // Only the top-level descriptor knows whether the tree is borrowed. A descriptor with a tree
    // of its own is never gone.
    const obj_desc* top = d->child != 0 ? static_cast<const obj_desc*>(d->owner) : d;
    return top->borrowed != 0 && rvi_dtype_tree_dropped(&top->inline_type.dt) != 0 ? 1 : 0;
}

int32_t rvi_get_obj_desc(rvi_diag* diag, rvi_con* con, const dtype_info* dt, rhobjdesc* out)
{
    return desc_from_dtype(diag, con, dt, false, out);
}

int32_t rvi_get_obj_desc_with_new_desc(rvi_diag* diag, rvi_con* con, const dtype_info* dt, rhobjdesc* out)
{
    return desc_from_dtype(diag, con, dt, true, out);
}

void rvi_free_con_obj_descs(rvi_con* con)
{
    // Takes one descriptor per hold of the list mutex and releases it outside. Clearing the tag
    // under the mutex makes a concurrent rvi_free_obj_desc_inner find it gone and return
    // RVSQL_INVALID_HANDLE.
    for (;;) {
        os_mutex2_enter(&con->list_mutex);
        auto* d = static_cast<obj_desc*>(rvi_lst_take_first(&con->objdesc_lst, offsetof(obj_desc, lnk)));
        if (d != nullptr)
            hhead_bzero(d);
        os_mutex2_exit(&con->list_mutex);
        if (d == nullptr)
            break;
        rvi_deinit_obj_desc(d);
    }
}

} // extern "C"
