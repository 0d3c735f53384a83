// LOB handles, their stored forms and binary comparison (see nblob.h).
#include "types/nblob.h"

#include <algorithm>
#include <cstring>

#include "calc/rowid.h"
#include "types/dta_bytes.h"
#include "types/dta_cmp.h"
#include "types/dta_err.h"
#include "types/dta_ini.h"
#include "types/dta_var.h"

using rvi::types::nstr_bytes;

using rvi::types::dta_push;

namespace {

// Multi-byte fields of the handle and the stored form are in host order
// (little-endian on the supported platforms) at any alignment.
uint32_t ld32(const uint8_t* p)
{
    return rvi::types::ld<uint32_t>(p);
}

uint64_t ld64(const uint8_t* p)
{
    return rvi::types::ld<uint64_t>(p);
}

void st64(uint8_t* p, uint64_t v)
{
    rvi::types::st(p, v);
}

constexpr uint64_t kSeqMask = 0xFFFFull << 48;
// Also what a node number of -1 becomes when cut to 16 bits, so one comparison covers both sources
// of the sequence.
constexpr uint16_t kNoSeq = 0xFFFF;
// The id of a LOB that has none yet (-1).  It carries no node sequence:
// clearing the top bits would make an id of it that names no LOB, and a
// handle written and read back would no longer say that it has none.
constexpr uint64_t kNoId = UINT64_MAX;

// A kind-1 handle of the bytes followed by n blanks.  As the string
// assignments do, the new handle stands before the old block is freed (the
// bytes may come from it), and the data goes in before the head (a byte of
// a one-byte handle may come from the value's own inline buffer).
int32_t build_inrow(exec_env* env, rt_memobj* mo, nstr* v, const char* bytes, uint32_t len, uint32_t n,
                    const char* name)
{
    // Only a non-NULL value longer than NSTR_INLINE has a separate block to free; otherwise old
    // stays null.
    char* old = v->status != DOP_NULL && v->len > NSTR_INLINE ? v->data : nullptr;
    // Summed in 64 bits, because len + n can pass the 32-bit range and a wrapped sum would reserve
    // too little room.
    const uint64_t data = uint64_t{len} + n;
    const uint64_t total = NBLOB_HEAD + data;
    auto* h = reinterpret_cast<uint8_t*>(data > UINT32_MAX ? nullptr : rvi::types::nstr_room(env, mo, v, total));
    if (h == nullptr) {
        // On failure the previous value is given up too: v is left cleared, not unchanged.
        nstr_clear(env, mo, v);
        return dta_push(env, DTA_EC_OUT_OF_MEMORY, name);
    }
    // memmove, because bytes may overlap the inline buffer that is being filled. With len 0 bytes
    // is not touched, so it may be null.
    if (len > 0)
        memmove(h + NBLOB_HEAD, bytes, len);
    // For "ab" with n = 3 the data is 5 bytes and the handle 52: the text stands at 47 and 48, the
    // blanks at 49 to 51.
    memset(h + NBLOB_HEAD + len, ' ', n);
    h[0] = NBLOB_KIND_INROW;
    st64(h + NBLOB_OFF_ID, UINT64_MAX); // -1: no id assigned yet
    // The blanks count as data here, so the stored form and the length checks include them.
    const uint32_t len_field = static_cast<uint32_t>(data);
    memcpy(h + NBLOB_OFF_LEN, &len_field, sizeof len_field);
    memset(h + NBLOB_OFF_REF, 0, NBLOB_OFF_EXT_WORD - NBLOB_OFF_REF);
    nstr_lob_fill_extend_data_invalid(h);
    v->status = DOP_VALUE;
    v->len = static_cast<uint32_t>(total);
    v->n_blanks = 0;
    v->data = reinterpret_cast<char*>(h);
    v->owner = nullptr;
    nstr_data_free(env, mo, old);
    return 0;
}

// An in-memory handle whose length covers what its kind reads.
bool handle_ok(const uint8_t* h, uint32_t len)
{
    // The head test comes first because the next line reads the length field inside the head.
    if (len < NBLOB_HEAD)
        return false;
    // Added in 64 bits so that a huge length field cannot wrap and pass. A kind-1 handle naming 10
    // data bytes needs len of at least 57; other kinds need only the 47-byte head.
    return h[0] != NBLOB_KIND_INROW || uint64_t{NBLOB_HEAD} + ld32(h + NBLOB_OFF_LEN) <= len;
}

} // namespace

extern "C" {

int32_t nblob_assign_const(exec_env* env, rt_memobj* mo, nstr* v, const char* bytes, uint32_t len)
{
    return build_inrow(env, mo, v, bytes, len, 0, "nblob_assign_const");
}

int32_t nblob_assign_const_with_blank(exec_env* env, rt_memobj* mo, nstr* v, const char* bytes, uint32_t len,
                                      uint32_t n)
{
    return build_inrow(env, mo, v, bytes, len, n, "nblob_assign_const_with_blank");
}

// The kind byte must already be in place, since it decides whether the 64-bit length is cleared.
void nstr_lob_fill_extend_data_invalid(uint8_t* handle)
{
    memset(handle + NBLOB_OFF_EXT_WORD, 0xFF, 4 + 2); // i32 -1, then i16 -1
    const zvrd undef = zvrd_undef_create();
    zvrd_to_bin(&undef, handle + NBLOB_OFF_ROWID);
    // In a kind-4 handle these 8 bytes hold the real length, so they are left alone and filling
    // them is up to the caller.
    if (handle[0] != NBLOB_KIND_REF_LEN)
        st64(handle + NBLOB_OFF_LEN64, 0);
}

uint32_t dop_lob_size_calc_to_rec(const uint8_t* handle)
{
    switch (handle[0]) {
    case NBLOB_KIND_INROW:
        // For a handle that passed handle_ok this 32-bit sum cannot wrap, as even length + 47 fits
        // in its 32-bit size.
        return ld32(handle + NBLOB_OFF_LEN) + NBLOB_REC_HEAD;
    case NBLOB_KIND_REF:
        return NBLOB_REC_REF;
    case NBLOB_KIND_REF_LEN:
        return NBLOB_REC_REF_LEN;
    default:
        return 0;
    }
}

uint32_t nstr_lob_calc_rec_len(const uint8_t* handle)
{
    return dop_lob_size_calc_to_rec(handle);
}

uint32_t dop_lob_size_calc_from_rec(const uint8_t* field, uint32_t field_len)
{
    // The in-memory head is 34 bytes longer than the stored one: a stored field of 18 bytes (13 +
    // 5 data) becomes a handle of 52. The kind byte is read without a length test, so field must
    // not be empty.
    return field[0] == NBLOB_KIND_INROW ? field_len + (NBLOB_HEAD - NBLOB_REC_HEAD) : NBLOB_HEAD;
}

uint32_t dop_lob_data_to_rec(uint8_t* out, const uint8_t* handle, int32_t head_only)
{
    switch (handle[0]) {
    case NBLOB_KIND_INROW: {
        // Kind, id and length have the same offsets in both forms, so the stored head is a plain
        // copy of the first 13 bytes.
        memcpy(out, handle, NBLOB_REC_HEAD);
        if (head_only)
            return NBLOB_REC_HEAD;
        const uint32_t len = ld32(handle + NBLOB_OFF_LEN);
        memcpy(out + NBLOB_REC_HEAD, handle + NBLOB_HEAD, len);
        return NBLOB_REC_HEAD + len;
    }
    case NBLOB_KIND_REF:
        memcpy(out, handle, NBLOB_REC_REF);
        return NBLOB_REC_REF;
    case NBLOB_KIND_REF_LEN:
        memcpy(out, handle, NBLOB_REC_REF);
        // The 64-bit length moves from offset 39 to 21, directly behind the reference; the
        // extension and the ROWID between them are not stored.
        memcpy(out + NBLOB_REC_REF, handle + NBLOB_OFF_LEN64, 8);
        return NBLOB_REC_REF_LEN;
    default:
        return 0;
    }
}

// The handle needs room for dop_lob_size_calc_from_rec bytes, and the field must have passed
// nblob_field_check.
uint32_t dop_lob_data_from_rec(uint8_t* handle, const uint8_t* field, uint32_t field_len)
{
    switch (field[0]) {
    case NBLOB_KIND_INROW:
        if (field_len < NBLOB_REC_HEAD)
            break;
        // The copy sets the kind byte that nstr_lob_fill_extend_data_invalid reads, so it has to
        // come before that call.
        memcpy(handle, field, NBLOB_REC_HEAD);
        memset(handle + NBLOB_OFF_REF, 0, NBLOB_OFF_EXT_WORD - NBLOB_OFF_REF);
        nstr_lob_fill_extend_data_invalid(handle);
        memcpy(handle + NBLOB_HEAD, field + NBLOB_REC_HEAD, field_len - NBLOB_REC_HEAD);
        return field_len + (NBLOB_HEAD - NBLOB_REC_HEAD);
    case NBLOB_KIND_REF:
    case NBLOB_KIND_REF_LEN:
        if (field_len < (field[0] == NBLOB_KIND_REF ? NBLOB_REC_REF : NBLOB_REC_REF_LEN))
            break;
        memcpy(handle, field, NBLOB_REC_REF);
        // For kind 4 this leaves bytes 39 to 46 unwritten, and the copy below supplies them from
        // the field.
        nstr_lob_fill_extend_data_invalid(handle);
        if (field[0] == NBLOB_KIND_REF_LEN)
            memcpy(handle + NBLOB_OFF_LEN64, field + NBLOB_REC_REF, 8);
        return NBLOB_HEAD;
    default:
        break;
    }
    // Also reached when a field is too short for its kind; nothing was copied then, and the result
    // equals that of a valid reference, so it cannot serve as an error sign.
    return NBLOB_HEAD;
}

int32_t nstr_lob_assign_const_ex(exec_env* env, rt_memobj* mo, nstr* v, uint32_t field_len, const uint8_t* field)
{
    static const char kName[] = "nstr_lob_assign_const_ex";
    // Cleared before the field is read, so field must not lie in v's own bytes; any failure below
    // leaves v without a value.
    nstr_clear(env, mo, v);
    using rvi::types::dta_lob_check_fn;
    if (auto check = rvi::types::dta_hook_get<dta_lob_check_fn>(DTA_HOOK_LOB_CHECK)) {
        const int32_t rc = check(env, field, field_len, 1);
        if (rc < 0)
            return dta_push(env, rc, kName);
    }
    // Runs even after the host's check passed, because the size calculation and the copy below
    // rely on the kind and lengths agreeing.
    if (const int32_t rc = rvi::types::nblob_field_check(field, field_len); rc < 0)
        return dta_push(env, rc, kName);
    const uint32_t len = dop_lob_size_calc_from_rec(field, field_len);
    auto* h = reinterpret_cast<uint8_t*>(rvi::types::nstr_room(env, mo, v, len));
    if (h == nullptr)
        return dta_push(env, DTA_EC_OUT_OF_MEMORY, kName);
    dop_lob_data_from_rec(h, field, field_len);
    v->status = DOP_VALUE;
    v->len = len;
    v->n_blanks = 0;
    v->data = reinterpret_cast<char*>(h);
    v->owner = nullptr;
    // Done last, on the finished handle, as the id just copied from the field carries no node
    // sequence.
    nblob_blobid_append_ep_seq(h);
    return 0;
}

uint16_t nstr_lob_to_rec_fld(exec_env* env, const uint8_t* handle, uint32_t handle_len, uint8_t* out,
                             int32_t* code)
{
    static const char kName[] = "nstr_lob_to_rec_fld";
    *code = 0;
    using rvi::types::dta_lob_check_fn;
    if (auto check = rvi::types::dta_hook_get<dta_lob_check_fn>(DTA_HOOK_LOB_CHECK)) {
        const int32_t rc = check(env, handle, handle_len, 0);
        if (rc < 0) {
            *code = dta_push(env, rc, kName);
            return NBLOB_FLD_FAILED;
        }
    }
    // dop_lob_data_to_rec copies as many bytes as the length field names, so that length must lie
    // within handle_len first.
    if (!handle_ok(handle, handle_len)) {
        *code = dta_push(env, NBLOB_EC_FORMAT, kName);
        return NBLOB_FLD_FAILED;
    }
    // Measured before anything is written: a form too long for a field
    // must not run past the caller's field buffer.
    if (uint64_t{dop_lob_size_calc_to_rec(handle)} > NBLOB_FLD_NULL) {
        *code = dta_push(env, DTA_EC_TOO_LONG, kName);
        // A kind-1 handle with 65521 data bytes is also 65534 (0xFFFE) long and succeeds, so a
        // caller tells the two apart by *code, not by the length.
        return NBLOB_FLD_NULL;
    }
    const uint32_t len = dop_lob_data_to_rec(out, handle, 0);
    // An unknown kind writes nothing, so out then holds no id to strip.
    if (len > 0)
        nblob_blobid_remove_ep_seq(out);
    return static_cast<uint16_t>(len);
}

uint32_t nstr_lob_hdr_to_rec_fld(const uint8_t* handle, uint8_t* out)
{
    // For kind 1 the head still names the full data length although no data follows it.
    const uint32_t len = dop_lob_data_to_rec(out, handle, 1);
    if (len > 0)
        nblob_blobid_remove_ep_seq(out);
    return len;
}

void nblob_blobid_append_ep_seq(uint8_t* handle)
{
    if (ld64(handle + NBLOB_OFF_ID) == kNoId)
        return;
    auto seq = static_cast<uint16_t>(rvi::types::ini_self_seqno());
    // The host is asked only when the MPP configuration gives no number, the instance runs in
    // cluster mode and the slot is filled.
    if (seq == kNoSeq && rvi::types::ini_is_qpc()) {
        if (auto host_seq = rvi::types::dta_hook_get<rvi::types::dta_lob_seq_fn>(DTA_HOOK_LOB_SEQ))
            seq = host_seq();
    }
    if (seq == kNoSeq)
        return;
    // The OR expects the top 16 bits to be clear: id 0x12 with sequence 3 becomes
    // 0x0003000000000012, whereas a sequence already there would blend with the new one.
    st64(handle + NBLOB_OFF_ID, ld64(handle + NBLOB_OFF_ID) | uint64_t{seq} << 48);
}

void nblob_blobid_remove_ep_seq(uint8_t* handle)
{
    if (ld64(handle + NBLOB_OFF_ID) == kNoId)
        return;
    st64(handle + NBLOB_OFF_ID, ld64(handle + NBLOB_OFF_ID) & ~kSeqMask);
}

int32_t nbin_cmp(exec_env* ctx, const nstr* a, const nstr* b)
{
    // The 2 lies outside the ordering results, so a caller must test for it before using the sign.
    if (a->status == DOP_NULL || b->status == DOP_NULL)
        return 2;
    return rvi::types::dta_bin_cmp(reinterpret_cast<const uint8_t*>(nstr_bytes(a)), a->len,
                                   reinterpret_cast<const uint8_t*>(nstr_bytes(b)), b->len, true);
}

} // extern "C"

namespace rvi::types {

int32_t nblob_field_check(const uint8_t* field, uint32_t field_len)
{
    if (field_len == 0)
        return NBLOB_EC_FORMAT;
    switch (field[0]) {
    case NBLOB_KIND_INROW:
        // The size test goes first: it keeps the length field inside the buffer and the
        // subtraction from wrapping. A field of 18 bytes passes only when its head names 5.
        return field_len >= NBLOB_REC_HEAD && ld32(field + NBLOB_OFF_LEN) == field_len - NBLOB_REC_HEAD
                   ? 0
                   : NBLOB_EC_FORMAT;
    case NBLOB_KIND_REF:
        // Reference forms have a fixed size, so a longer field is refused as well as a shorter
        // one.
        return field_len == NBLOB_REC_REF ? 0 : NBLOB_EC_FORMAT;
    case NBLOB_KIND_REF_LEN:
        return field_len == NBLOB_REC_REF_LEN ? 0 : NBLOB_EC_FORMAT;
    default:
        return NBLOB_EC_FORMAT;
    }
}

int32_t nblob_handle_check(const uint8_t* handle, uint32_t len)
{
    return handle_ok(handle, len) ? 0 : NBLOB_EC_FORMAT;
}

} // namespace rvi::types
