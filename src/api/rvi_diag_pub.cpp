// The public diagnostic calls: handle check, then the readers of the handle's area.

#include "api/rvi_diag_pub.h"

#include "api/handle.h"
#include "rvi.h"
#include "rvi/rvi_diag.h"
#include "rvi/rvi_trace.h"
#include "stmt/child_call.h"
#include "stmt/fetch_cursor.h"

#include <string.h>

extern "C" {

int32_t rvi_get_diag_rec_inner(int16_t type, void* handle, int16_t rec_no, int32_t* native, uint8_t* buf,
                               int16_t buf_len, int16_t* text_len)
{
    rvi::stmt::ChildCall call(handle, type); // a locator's, a BFILE's ... area: its release waits
    rvi_diag* area = rvi_hndl_get_diag(type, handle);
    // Without an area there is nowhere to record an error, so the result code is all the caller
    // gets.
    if (area == nullptr)
        return RVSQL_INVALID_HANDLE;
    return rvi_diag_get_rec(area, rec_no, native, buf, buf_len, text_len);
}

int32_t rvi_get_diag_field_inner(int16_t type, void* handle, int16_t rec_no, int16_t field, void* value,
                                 int64_t buf_len, int64_t* out_len)
{
    // Must come before the area is looked up and last until the return, because the area belongs
    // to the handle and would go away with it.
    rvi::stmt::ChildCall call(handle, type);
    rvi_diag* area = rvi_hndl_get_diag(type, handle);
    if (area == nullptr)
        return RVSQL_INVALID_HANDLE;
    // The row count is worked out on request instead of being read from the area. This branch
    // ignores rec_no and buf_len and leaves out_len untouched; value, if given, must have room for
    // 8 bytes. The same field on another handle type goes to the general reader below.
    if (type == RVSQL_HANDLE_STMT && field == RVSQL_DIAG_ROW_COUNT) {
        // By the statement's function code, reading on or asking the server for the total of
        // a result when needed and no call runs on the statement; a failure to learn it is
        // the call's failure.
        int64_t rows = -1;
        // The cast relies on the type test above. On failure value is left unwritten.
        if (rvi_get_rows_affect_diag(static_cast<rvi_stmt*>(handle), &rows) != 0)
            return RVSQL_ERROR;
        // A null value still succeeds, after the count has been determined. memcpy is used because
        // value is untyped and need not be aligned for an int64_t.
        if (value != nullptr)
            memcpy(value, &rows, sizeof rows);
        return RVSQL_SUCCESS;
    }
    return rvi_diag_get_field(area, rec_no, field, value, buf_len, out_len);
}

srint2 rvi_get_diag_rec(srint2 type, rhandle handle, srint2 rec, srint4* native, urbyte* buf, srint2 buf_len,
                        srint2* text_len)
{
    // The worker's ChildCall has ended by the time the exit record is written, so the lambda
    // prints the handle's address and reads nothing through it; the cells it does read belong to
    // the caller.
    return rvi::trace::traced(
        "rvi_get_diag_rec",
        [&] { return rvi_get_diag_rec_inner(type, handle, rec, native, buf, buf_len, text_len); },
        [&](rvi::trace::Body& b, bool exit) {
            b.arg("srint2", "%d(%s)", type, rvi_trc_get_hndl_type(type));
            b.arg("rhandle", "%p", handle);
            b.arg("srint2", "%d", rec);
            if (exit && native != nullptr)
                b.arg("srint4*", "%p(%d)", static_cast<void*>(native), *native);
            else
                b.arg("srint4*", "%p", static_cast<void*>(native));
            // The message is logged by address, so its text does not appear in the trace.
            b.arg("urbyte*", "%p", static_cast<void*>(buf));
            b.arg("srint2", "%d", buf_len);
            if (exit && text_len != nullptr)
                b.arg("srint2*", "%p(%d)", static_cast<void*>(text_len), *text_len);
            else
                b.arg("srint2*", "%p", static_cast<void*>(text_len));
        });
}

srint2 rvi_get_diag_field(srint2 type, rhandle handle, srint2 rec, srint2 field, rpointer value,
                          slength buf_len, slength* out_len)
{
    return rvi::trace::traced(
        "rvi_get_diag_field",
        [&] { return rvi_get_diag_field_inner(type, handle, rec, field, value, buf_len, out_len); },
        [&](rvi::trace::Body& b, bool exit) {
            b.arg("srint2", "%d(%s)", type, rvi_trc_get_hndl_type(type));
            b.arg("rhandle", "%p", handle);
            b.arg("srint2", "%d", rec);
            // The field is shown as number and name, looked up from the caller's raw value before
            // the worker has judged it.
            b.arg("srint2", "%d(%s)", field, rvi_trc_get_diag_id(field));
            // What value points to depends on the field, a number for one and text for another, so
            // the trace keeps to the address.
            b.arg("rpointer", "%p", value);
            b.arg("slength", "%lld", static_cast<long long>(buf_len));
            // For a statement's row count the worker never sets this cell, so the number shown on
            // exit is the one the caller had there.
            if (exit && out_len != nullptr)
                b.arg("slength*", "%p(%lld)", static_cast<void*>(out_len), static_cast<long long>(*out_len));
            else
                b.arg("slength*", "%p", static_cast<void*>(out_len));
        });
}

} // extern "C"
