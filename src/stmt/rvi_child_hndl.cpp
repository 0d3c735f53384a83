// Explicit descriptors, LOB locators and BFILEs of a connection: allocation, release and the
// release of what a connection leaves.

#include "stmt/rvi_child_hndl.h"

#include "rvi/rvi_handle.h"
#include "stmt/dae.h"
#include "stmt/desc.h"
#include "stmt/lob_lctr.h"
#include "stmt/stmt.h"

#include <stddef.h>

namespace {

// Appends rec to the list under the connection's list mutex.
void link(rvi_con* con, rvi_list* list, void* rec, size_t off)
{
    // off is the byte offset of the link member inside rec, which lets one function serve all
    // three record types; claim and rvi_free_con_child_handles must pass the same offset for the
    // same list.
    os_mutex2_enter(&con->list_mutex);
    rvi_lst_add_last(list, rec, off);
    os_mutex2_exit(&con->list_mutex);
}

// Unlinks and untags a handle of kind under the list mutex; false when another thread took it
// first (a second free, or a logout).
bool claim(rvi_con* con, rvi_list* list, void* rec, size_t off, int32_t kind)
{
    // The tag test, the unlink and the untagging share one critical section. Of two threads
    // freeing the same handle, the first finds the tag valid and takes the record; the second then
    // finds it cleared, gets false and must not touch the record again. The tag tests callers make
    // before this run without the lock and only turn away bad handles early.
    os_mutex2_enter(&con->list_mutex);
    const bool mine = hhead_tag_valid(rec, kind) != 0;
    if (mine) {
        rvi_lst_remove(list, rec, off);
        hhead_bzero(rec);
    }
    os_mutex2_exit(&con->list_mutex);
    return mine;
}

// A handle of a connection inherited through a fork (rvi_con_inherited), let go of: refused from
// now on, the record left as it is, no lock of its connection taken.
int32_t let_go(void* rec)
{
    // A mutex copied by a fork may be held by a thread that does not exist in this process, so
    // waiting for it might never end. Clearing the tag alone is enough to make later calls fail
    // their tag test.
    hhead_bzero(rec);
    return RVSQL_SUCCESS;
}

// Every statement using the descriptor gets its own implicit descriptor back.
void release_users(rvi_desc* desc)
{
    // Two passes, APD users first and then ARD users. A statement has a separate link for each
    // role, so it can be on both lists of one descriptor, and the offset has to match the list
    // being emptied.
    for (int as_ard = 0; as_ard < 2; ++as_ard) {
        rvi_list* list = as_ard != 0 ? &desc->ard_stmts : &desc->apd_stmts;
        const size_t off = as_ard != 0 ? offsetof(rvi_stmt, ard_lnk) : offsetof(rvi_stmt, apd_lnk);
        os_mutex2_enter(&desc->mutex);
        while (auto* s = static_cast<rvi_stmt*>(rvi_lst_take_first(list, off))) {
            // Only a statement still pointing at this descriptor is reset; one whose current
            // descriptor is another keeps it.
            if (as_ard != 0 && s->cur_ard == desc)
                s->cur_ard = &s->ard;
            if (as_ard == 0 && s->cur_apd == desc)
                s->cur_apd = &s->apd;
        }
        os_mutex2_exit(&desc->mutex);
    }
}

// Expects a descriptor already unlinked and untagged, as both callers leave it. Its users are
// detached first, so that no listed statement still points at the record when it is released.
void release_desc(rvi_desc* desc)
{
    release_users(desc);
    rvi_diag_clear_inl(&desc->diag);
    rvi_deinit_desc_u(desc);
    rvi_hndl_rec_release(RVSQL_HANDLE_DESC, desc, sizeof(rvi_desc));
}

int32_t alloc_lob_on(rvi_con* con, rhloblctr* out, rvi_diag* copy_to)
{
    rvi_diag_clear_inl(&con->diag);
    int32_t code = 0;
    rvi_lob_lctr* lob = nullptr;
    if (out == nullptr) {
        code = RVI_ERR_PARAMETER_VALUE;
    } else {
        *out = nullptr;
        lob = rvi_lob_rec_alloc();
        if (lob == nullptr)
            code = RVI_ERR_OUT_OF_MEMORY;
    }
    if (code != 0) {
        rvi_con_add_rec(con, code, nullptr);
        // The statement form reports on the statement handle, so the record just added to the
        // connection is copied there; the connection form passes null and leaves it on the
        // connection alone.
        if (copy_to != nullptr)
            rvi_copy_diag_info(&con->diag, copy_to);
        return RVSQL_ERROR;
    }
    // Initialised before it is linked: once on the list, the record can be taken by another thread
    // that empties the connection.
    rvi_init_lob(con, lob);
    link(con, &con->lob_lst, lob, offsetof(rvi_lob_lctr, lnk));
    *out = lob;
    return RVSQL_SUCCESS;
}

} // namespace

extern "C" {

void rvi_free_con_child_handles(rvi_con* con)
{
    // Descriptors are taken one at a time and released outside the list mutex, so release_desc
    // never takes a descriptor's mutex while this one is held. Untagging under the lock makes a
    // concurrent rvi_free_desc_inner fail in claim instead of releasing the record twice.
    for (;;) {
        os_mutex2_enter(&con->list_mutex);
        auto* d = static_cast<rvi_desc*>(rvi_lst_take_first(&con->desc_lst, offsetof(rvi_desc, lnk)));
        if (d != nullptr)
            hhead_bzero(d);
        os_mutex2_exit(&con->list_mutex);
        if (d == nullptr)
            break;
        release_desc(d);
    }
    // Locators and BFILEs are released with the list mutex held throughout, unlike in the
    // single-handle frees, which call the same low-level functions after claim has dropped it.
    // Those functions therefore can't count on either state.
    os_mutex2_enter(&con->list_mutex);
    while (auto* l =
               static_cast<rvi_lob_lctr*>(rvi_lst_take_first(&con->lob_lst, offsetof(rvi_lob_lctr, lnk))))
        rvi_free_lob_locator_low(l);
    while (auto* b = static_cast<rvi_bfile*>(rvi_lst_take_first(&con->bfile_lst, offsetof(rvi_bfile, lnk))))
        rvi_free_bfile_low(b);
    os_mutex2_exit(&con->list_mutex);
}

int32_t rvi_alloc_desc_inner(rhcon handle, rhdesc* out)
{
    rvi_con* con = rvi_con_of_handle(handle);
    if (con == nullptr)
        return RVSQL_INVALID_HANDLE;
    if (rvi_con_inherited(con))
        return rvi_con_refuse_inherited(con);
    rvi_diag_clear_inl(&con->diag);
    int32_t code = 0;
    rvi_desc* desc = nullptr;
    // A null out is reported ahead of a closed connection here; rvi_alloc_bfile_inner tests the
    // two in the opposite order.
    if (out == nullptr) {
        code = RVI_ERR_PARAMETER_VALUE;
    } else {
        *out = nullptr;
        if (con->logged_in == 0)
            code = RVI_ERR_CONNECTION_NOT_OPENED;
        else if ((desc = static_cast<rvi_desc*>(rvi_hndl_rec_alloc(RVSQL_HANDLE_DESC, sizeof(rvi_desc)))) ==
                 nullptr)
            code = RVI_ERR_OUT_OF_MEMORY;
    }
    if (code != 0) {
        rvi_con_add_rec(con, code, nullptr);
        return RVSQL_ERROR;
    }
    rvi_init_desc_u(desc, con);
    link(con, &con->desc_lst, desc, offsetof(rvi_desc, lnk));
    *out = desc;
    return RVSQL_SUCCESS;
}

int32_t rvi_free_desc_inner(rhdesc handle)
{
    if (!hhead_tag_valid(handle, RVSQL_HANDLE_DESC))
        return RVSQL_INVALID_HANDLE;
    auto* desc = static_cast<rvi_desc*>(handle);
    rvi_diag_clear_inl(&desc->diag);
    // The kind decides what owner points to: a connection for an explicit descriptor, a statement
    // otherwise. This test must therefore come before owner is cast to a connection below.
    if (desc->kind != RVI_DESC_EXPLICIT) {
        // An implicit descriptor belongs to its statement; the message follows its connection.
        const auto* stmt = static_cast<const rvi_stmt*>(desc->owner);
        const rvi_con* con = stmt != nullptr ? stmt->con : nullptr;
        rvi_diag_add_rec(&desc->diag, RVI_ERR_DESCRIPTOR_TYPE, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL, nullptr,
                         con != nullptr ? con->cnvt.lang : 0, con != nullptr ? con->cnvt.client_code : 0);
        return RVSQL_ERROR;
    }
    auto* con = static_cast<rvi_con*>(desc->owner);
    if (rvi_con_inherited(con)) // let go of, as its connection is (rvi_con_let_go)
        return let_go(desc);
    // Asked before claim, so a refused call leaves the descriptor linked, tagged and usable.
    if (const int32_t refused = rvi_desc_call_refused(desc, RVI_DAE_FREE_DESC))
        return refused;
    if (!claim(con, &con->desc_lst, desc, offsetof(rvi_desc, lnk), RVSQL_HANDLE_DESC))
        return RVSQL_INVALID_HANDLE;
    release_desc(desc);
    return RVSQL_SUCCESS;
}

int32_t rvi_alloc_lob_locator_inner(rhstmt handle, rhloblctr* out)
{
    if (!hhead_tag_valid(handle, RVSQL_HANDLE_STMT))
        return RVSQL_INVALID_HANDLE;
    auto* stmt = static_cast<rvi_stmt*>(handle);
    // The statement's tag alone is not enough: its connection is checked as a handle too, before
    // anything is written to the statement's diagnostics.
    rvi_con* con = rvi_con_of_handle(stmt->con);
    if (rvi_stmt_valid(stmt) == 0 || con == nullptr)
        return RVSQL_INVALID_HANDLE;
    rvi_diag_clear_inl(&stmt->diag);
    if (rvi_con_inherited(con))
        return rvi_stmt_fail(stmt, RVI_ERR_HANDLE_STATUS);
    return alloc_lob_on(con, out, &stmt->diag);
}

int32_t rvi_alloc_lob_locator2_inner(rhcon handle, rhloblctr* out)
{
    rvi_con* con = rvi_con_of_handle(handle);
    if (con == nullptr)
        return RVSQL_INVALID_HANDLE;
    if (rvi_con_inherited(con))
        return rvi_con_refuse_inherited(con);
    return alloc_lob_on(con, out, nullptr);
}

int32_t rvi_free_lob_locator_inner(rhloblctr handle)
{
    if (!hhead_tag_valid(handle, RVSQL_HANDLE_LOB_LOCATOR))
        return RVSQL_INVALID_HANDLE;
    auto* lob = static_cast<rvi_lob_lctr*>(handle);
    // Read before claim, which needs the connection for its mutex and list.
    rvi_con* con = lob->con;
    if (rvi_con_inherited(con))
        return let_go(lob);
    if (!claim(con, &con->lob_lst, lob, offsetof(rvi_lob_lctr, lnk), RVSQL_HANDLE_LOB_LOCATOR))
        return RVSQL_INVALID_HANDLE;
    rvi_free_lob_locator_low(lob);
    return RVSQL_SUCCESS;
}

int32_t rvi_alloc_bfile_inner(rhcon handle, rhbfile* out)
{
    rvi_con* con = rvi_con_of_handle(handle);
    if (con == nullptr)
        return RVSQL_INVALID_HANDLE;
    if (rvi_con_inherited(con))
        return rvi_con_refuse_inherited(con);
    rvi_diag_clear_inl(&con->diag);
    int32_t code = 0;
    rvi_bfile* bf = nullptr;
    if (con->logged_in == 0)
        code = RVI_ERR_CONNECTION_NOT_OPENED;
    else if (out == nullptr)
        code = RVI_ERR_PARAMETER_VALUE;
    else if ((bf = static_cast<rvi_bfile*>(rvi_hndl_rec_alloc(RVSQL_HANDLE_BFILE, sizeof(rvi_bfile)))) ==
             nullptr)
        code = RVI_ERR_OUT_OF_MEMORY;
    if (code != 0) {
        // Clears the caller's handle on failure, whichever test failed; on success it is set only
        // once the record is initialised and linked.
        if (out != nullptr)
            *out = nullptr;
        rvi_con_add_rec(con, code, nullptr);
        return RVSQL_ERROR;
    }
    rvi_init_bfile(con, bf);
    link(con, &con->bfile_lst, bf, offsetof(rvi_bfile, lnk));
    *out = bf;
    return RVSQL_SUCCESS;
}

int32_t rvi_free_bfile_inner(rhbfile handle)
{
    if (!hhead_tag_valid(handle, RVSQL_HANDLE_BFILE))
        return RVSQL_INVALID_HANDLE;
    auto* bf = static_cast<rvi_bfile*>(handle);
    rvi_con* con = bf->con;
    if (rvi_con_inherited(con))
        return let_go(bf);
    // Losing the race to another free or to the connection's cleanup gives the same result as a
    // bad handle, and the record is not touched again.
    if (!claim(con, &con->bfile_lst, bf, offsetof(rvi_bfile, lnk), RVSQL_HANDLE_BFILE))
        return RVSQL_INVALID_HANDLE;
    rvi_free_bfile_low(bf);
    return RVSQL_SUCCESS;
}

} // extern "C"
