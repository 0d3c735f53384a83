// String values (see nstr.h).
//
// Every assignment that replaces a value builds the new content first and
// frees what the value held afterwards: the source bytes may lie in the
// value's own block (a value assigned a piece of itself, a concatenation
// into one of its operands), and freeing first would read freed memory.
#include "types/nstr.h"

#include <algorithm>
#include <cstring>

#include "calc/mbs_len.h"
#include "containers/mo_block.h"
#include "types/dop_text.h"
#include "types/dta_cmp.h"
#include "types/dta_err.h"
#include "types/dta_var.h"

using rvi::types::nstr_bytes;
using rvi::types::trailing_blanks;

namespace {

// These states are copied by assignment as a status alone, without bytes.
bool status_only(int32_t status)
{
    return status == DOP_NULL || status == DOP_LOWEST || status == DOP_MIN_BOUND || status == DOP_MAX_BOUND;
}

// The block a value holds beyond the inline buffer, if any.  Any non-NULL
// status counts: a status-3 value copied with its bytes holds one too, and
// would leak if only status 1 were looked at.
char* held_block(const nstr* v)
{
    // Whether a block is held is told by len alone, so code that shortens a long value to inline
    // size must also move its bytes and free the block.
    return v->status != DOP_NULL && v->len > NSTR_INLINE ? v->data : nullptr;
}

// Frees nothing: callers fetch the held block first, because the length that reveals it is reset
// here. The blank count and owner are left as they are.
void set_null(nstr* v)
{
    v->status = DOP_NULL;
    v->len = 0;
    v->data = v->buf;
}

int32_t out_of_memory(exec_env* env, const char* name)
{
    zverr_stk_push(env, DTA_EC_OUT_OF_MEMORY, name);
    return DTA_EC_OUT_OF_MEMORY;
}

// v's content becomes the bytes followed by out_blanks blanks written out;
// status 1, blank count, owner null.  The old block goes back to free_mo
// (when clearing) after the new content stands; on failure the value is
// left NULL.
int32_t put(exec_env* env, rt_memobj* mo, rt_memobj* free_mo, bool clear, nstr* v, const char* bytes,
            uint32_t len, uint32_t out_blanks, uint32_t n_blanks, const char* name)
{
    // Taken before any field changes, since held_block reads the status, length and pointer that
    // are overwritten below.
    char* old = clear ? held_block(v) : nullptr;
    // Added in 64 bits, so a length near the 32-bit limit plus blanks cannot wrap to a small size;
    // nstr_room refuses what is too long.
    const uint64_t total = static_cast<uint64_t>(len) + out_blanks;
    // The common short value stays off the allocator's road altogether.
    char* dst = total <= NSTR_INLINE ? v->buf : rvi::types::nstr_room(env, mo, v, total);
    if (dst == nullptr) {
        set_null(v);
        nstr_data_free(env, free_mo, old);
        return out_of_memory(env, name);
    }
    // memmove, because a short value may be assigned a piece of its own inline buffer, and source
    // and target then overlap.
    if (len > 0)
        memmove(dst, bytes, len);
    if (out_blanks > 0)
        memset(dst + len, ' ', out_blanks);
    v->status = DOP_VALUE;
    v->len = static_cast<uint32_t>(total);
    v->n_blanks = n_blanks;
    v->data = dst;
    // assign_value puts the owner back afterwards for values that allocate for themselves.
    v->owner = nullptr;
    if (old != nullptr)
        nstr_data_free(env, free_mo, old);
    return 0;
}

// Stored without trailing blanks, which join the count.
int32_t put_trimmed(exec_env* env, rt_memobj* mo, bool clear, nstr* v, const char* bytes, uint32_t len,
                    uint32_t count, const char* name)
{
    // "ab" with two blanks behind it and a count of 3 is stored as the two bytes "ab" with
    // n_blanks 5.
    const uint32_t tb = trailing_blanks(bytes, len);
    return put(env, mo, mo, clear, v, bytes, len - tb, 0, count + tb, name);
}

// Uninitialised room of len bytes for the caller to fill.
int32_t make_room(exec_env* env, rt_memobj* mo, nstr* v, uint32_t len, bool clear, const char* name)
{
    // Without clear, a block the value still holds is neither freed nor remembered, so the caller
    // must have dealt with it before.
    char* old = clear ? held_block(v) : nullptr;
    char* dst = rvi::types::nstr_room(env, mo, v, len);
    if (dst == nullptr) {
        set_null(v);
        nstr_data_free(env, mo, old);
        return out_of_memory(env, name);
    }
    // The old content is not carried over. The value has its new length at once, but its bytes are
    // undefined until the caller fills them.
    nstr_data_free(env, mo, old);
    v->status = DOP_VALUE;
    v->len = len;
    v->n_blanks = 0;
    v->data = dst;
    v->owner = nullptr;
    return 0;
}

// Count keeps the source's trailing blanks as a number; WriteOut turns them into real bytes and
// leaves the number 0.
enum class Blanks { Count, WriteOut };

struct AssignRule {
    bool clear;       // free what dst held
    bool always_copy; // copy even when dst already points at src's bytes
    bool by_self;     // dst's own object allocates and frees, and dst keeps it
    Blanks blanks;
    bool lowest_is_status_only; // status 3 copied alone
    const char* name;
};

// Shared body of the assignments from another value; the rule tells who allocates, what is freed
// and how blanks are kept. A status without bytes is copied alone, and everything else goes
// through put.
int32_t assign_value(exec_env* env, rt_memobj* mo, nstr* dst, const nstr* src, const AssignRule& r)
{
    // Clearing the target first would destroy the source when both are the same value.
    if (dst == src)
        return 0;
    rt_memobj* const obj = r.by_self ? dst->owner : mo;
    if (status_only(src->status) && (src->status != DOP_LOWEST || r.lowest_is_status_only)) {
        // obj was fixed above, and clearing must come before the status changes, since a NULL
        // status would hide the block from held_block.
        if (r.clear)
            nstr_clear(env, obj, dst);
        dst->status = src->status;
        dst->len = 0;
        dst->data = nullptr;
        return 0;
    }
    // The two values share their bytes. Going on with clear set would free a long block that src
    // still points at, so dst is left just as it is.
    if (!r.always_copy && dst->data == src->data && dst->status != DOP_NULL)
        return 0;
    // Saved because put resets the owner to null; it is restored below whether or not put
    // succeeded.
    rt_memobj* const owner = r.by_self ? dst->owner : nullptr;
    const bool out = r.blanks == Blanks::WriteOut;
    // For "ab" with 3 counted blanks, Count gives length 2 and n_blanks 3, while WriteOut gives
    // length 5 and n_blanks 0.
    const int32_t rc = put(env, obj, obj, r.clear, dst, nstr_bytes(src), src->len, out ? src->n_blanks : 0,
                           out ? 0 : src->n_blanks, r.name);
    dst->owner = owner;
    // put has set a plain value status; the source's own status, such as DOP_LOWEST with bytes, is
    // carried over here. After a failure dst stays NULL.
    if (rc == 0)
        dst->status = src->status;
    return rc;
}

// Writes full_len(v) bytes and no terminator; the caller provides the room.
void write_full(const nstr* v, char* out)
{
    if (v->len > 0)
        memcpy(out, nstr_bytes(v), v->len);
    if (v->n_blanks > 0)
        memset(out + v->len, ' ', v->n_blanks);
}

uint32_t full_len(const nstr* v)
{
    return v->len + v->n_blanks;
}

int32_t cmp_values(exec_env* ctx, const nstr* a, const nstr* b, uint32_t flags, bool with_blank)
{
    return rvi::types::dta_text_cmp(ctx, nstr_bytes(a), a->len, a->n_blanks, nstr_bytes(b), b->len, b->n_blanks,
                                    flags, with_blank);
}

// ---------------------------------------------------------------- concatenation

// An operand's full text as its bytes and a number of blanks after them.
struct Text {
    // Borrowed from the operand, so a Text is usable only until that operand is cleared.
    const char* bytes;
    uint32_t len;
    uint32_t blanks;
};

Text text_of(const nstr* v)
{
    // A NULL operand becomes an empty text and so adds nothing to the join.
    if (v->status == DOP_NULL)
        return {nullptr, 0, 0};
    return {nstr_bytes(v), v->len, v->n_blanks};
}

// Drops the bytes of an incomplete last character from the end of the full
// text.  When the bytes end inside a character, that character reads on
// into the blanks: it is measured again over a copy of its bytes and up to
// eight blanks (a character is at most six bytes long, so beyond that the
// text ends with a whole blank).
void cut_incomplete(Text& t)
{
    if (t.len == 0)
        return;
    int32_t cut = 0;
    zv_mbstrlen_end(t.bytes, t.len, &cut);
    if (cut <= 0)
        return;
    if (t.blanks == 0) {
        // With no blanks behind the bytes, nothing can complete the character and its bytes are
        // simply dropped.
        t.len -= static_cast<uint32_t>(cut);
        return;
    }
    char w[16];
    // At most 7 bytes and 8 blanks are copied, which fits the 16 bytes of w.
    const uint32_t c = static_cast<uint32_t>(std::min(cut, 7));
    const uint32_t nb = std::min(t.blanks, 8u);
    memcpy(w, t.bytes + t.len - c, c);
    memset(w + c, ' ', nb);
    int32_t cut2 = 0;
    zv_mbstrlen_end(w, c + nb, &cut2);
    // Either the blanks completed the character, or there are more blanks than were measured and
    // the text ends in a whole one.
    if (cut2 <= 0 || t.blanks > nb)
        return;
    const uint32_t drop = static_cast<uint32_t>(cut2);
    if (drop <= t.blanks) {
        t.blanks -= drop;
    } else {
        // The cut takes the blanks first and the rest from the bytes. With 5 bytes, 1 blank and 2
        // bytes to drop, the blank goes and 4 bytes remain.
        t.len -= drop - t.blanks;
        t.blanks = 0;
    }
}

// Copies the part of the join that lies below `stored` into dst.
void write_join(char* dst, const Text& a, const Text& b, uint32_t stored)
{
    // Blanks between the operands have to become real bytes: "ab" with 2 blanks joined to "cd"
    // with 1 is written as "ab  cd", 6 bytes, and the last blank is only counted. Since n is
    // capped by what is left, stored - at cannot go below 0.
    const Text parts[2] = {a, b};
    uint32_t at = 0;
    for (const Text& p : parts) {
        uint32_t n = std::min(p.len, stored - at);
        if (n > 0)
            memcpy(dst + at, p.bytes, n);
        at += n;
        n = std::min(p.blanks, stored - at);
        memset(dst + at, ' ', n);
        at += n;
    }
}

// Both operands are measured first, the new content is built in a separate value, and only then is
// result cleared and filled.
int32_t join(exec_env* env, rt_memobj* mo, nstr* result, const nstr* a, const nstr* b, bool oracle,
             const char* name)
{
    Text ta = text_of(a), tb = text_of(b);
    // Emptiness is judged before incomplete characters are cut, so operands that shrink to nothing
    // by the cut still give an empty value and not NULL.
    const bool a_empty = ta.len == 0 && ta.blanks == 0;
    const bool b_empty = tb.len == 0 && tb.blanks == 0;
    // The modes differ when a NULL meets an empty string: the Oracle rule yields NULL, the other
    // an empty value.
    if (oracle ? (a_empty && b_empty) : (a->status == DOP_NULL && b->status == DOP_NULL)) {
        nstr_clear(env, mo, result);
        return 0;
    }
    // Cutting each operand separately keeps a broken character at the end of the first from
    // merging with the first bytes of the second.
    cut_incomplete(ta);
    cut_incomplete(tb);
    const uint64_t total = uint64_t{ta.len} + ta.blanks + tb.len + tb.blanks;
    // Tested before allocating. The result is cleared on this path as well, so an operand that
    // doubles as the result loses its value.
    if (total > NSTR_ADD_MAX) {
        nstr_clear(env, mo, result);
        zverr_stk_push(env, DTA_EC_STR_TRUNC, name);
        return DTA_EC_STR_TRUNC;
    }
    // Trailing blanks of the join become its blank count.
    uint32_t blanks = tb.blanks + trailing_blanks(tb.bytes, tb.len);
    // When the second operand is nothing but blanks, the blanks ending the first are trailing too.
    // "ab" with 1 blank joined to 2 blanks gives n_blanks 3 and 2 stored bytes.
    if (blanks == tb.len + tb.blanks)
        blanks += ta.blanks + trailing_blanks(ta.bytes, ta.len);
    const uint32_t stored = static_cast<uint32_t>(total) - blanks;

    // A separate value supplies the room, because the inline buffer of result may hold the bytes
    // of an operand that is still to be read.
    nstr out;
    rvi::types::nstr_init(&out);
    char* dst = rvi::types::nstr_room(env, mo, &out, stored);
    if (dst == nullptr) {
        nstr_clear(env, mo, result);
        zverr_stk_push(env, DTA_EC_OUT_OF_MEMORY, "nstr_assign_const_ex");
        return out_of_memory(env, name);
    }
    write_join(dst, ta, tb, stored);
    nstr_clear(env, mo, result); // after the operands were read: result may be one of them
    result->status = DOP_VALUE;
    result->len = stored;
    result->n_blanks = blanks;
    result->owner = nullptr;
    if (stored <= NSTR_INLINE) {
        // A short join lies in the local buffer, which ends with this function, so it is copied
        // into result's own.
        memcpy(result->buf, out.buf, stored);
        result->data = result->buf;
    } else {
        // The block is handed over without a copy, and result is now the one to free it.
        result->data = dst;
    }
    return 0;
}

} // namespace

extern "C" {

void* nstr_data_alloc(exec_env* env, rt_memobj* mo, uint32_t len, const char* file, int32_t line)
{
    return rvi::containers::mo_block_alloc(env, mo, len, file, line);
}

void nstr_data_free(exec_env* env, rt_memobj* mo, void* p)
{
    rvi::containers::mo_block_free(env, mo, p);
}

// ---------------------------------------------------------------- from bytes

int32_t nstr_assign_const(exec_env* env, rt_memobj* mo, nstr* v, const char* text)
{
    // A null pointer gives an empty string with a value status, not a NULL value.
    const uint32_t len = text != nullptr ? static_cast<uint32_t>(strlen(text)) : 0;
    return put_trimmed(env, mo, true, v, text, len, 0, "nstr_assign_const");
}

int32_t nstr_assign_const_ex(exec_env* env, rt_memobj* mo, nstr* v, uint32_t len, const char* bytes)
{
    return put_trimmed(env, mo, true, v, bytes, len, 0, "nstr_assign_const_ex");
}

int32_t nstr_assign_const_ex_no_clear(exec_env* env, rt_memobj* mo, nstr* v, uint32_t len, const char* bytes)
{
    // The old content of v is not read, so v may be uninitialised; a block it still held would be
    // lost.
    return put_trimmed(env, mo, false, v, bytes, len, 0, "nstr_assign_const_ex_no_clear");
}

int32_t nstr_assign_const_ex2_no_clear(exec_env* env, rt_memobj* mo, nstr* v, uint32_t len, uint32_t count,
                                       const char* bytes)
{
    // The count given by the caller is added to the blanks found at the end of the bytes.
    return put_trimmed(env, mo, false, v, bytes, len, count, "nstr_assign_const_ex2_no_clear");
}

int32_t nstr_assign_const_ex_no_blank(exec_env* env, rt_memobj* mo, nstr* v, uint32_t len, const char* bytes,
                                      uint32_t count)
{
    const uint32_t tb = trailing_blanks(bytes, len);
    return put(env, mo, mo, true, v, bytes, len - tb, 0, static_cast<uint16_t>(count + tb),
               "nstr_assign_const_ex_no_blank");
}

int32_t binary_assign_const_ex(exec_env* env, rt_memobj* mo, nstr* v, uint32_t len, const char* bytes)
{
    // In binary data a trailing blank is content, so nothing is trimmed and the blank count is 0.
    return put(env, mo, mo, true, v, bytes, len, 0, 0, "binary_assign_const_ex");
}

int32_t binary_assign_const_ex_no_clear(exec_env* env, rt_memobj* mo, nstr* v, uint32_t len, const char* bytes)
{
    return put(env, mo, mo, false, v, bytes, len, 0, 0, "binary_assign_const_ex_no_clear");
}

int32_t nstr_assign_const_with_blank_no_clear(exec_env* env, rt_memobj* mo, nstr* v, const char* bytes,
                                              uint32_t len, uint32_t n)
{
    // The n blanks are stored as real bytes after the text and included in the length.
    return put(env, mo, mo, false, v, bytes, len, n, 0, "nstr_assign_const_with_blank_no_clear");
}

int32_t nstr_assign_with_blank_no_clear_ex(exec_env* env, rt_memobj* mo, nstr* v, const char* bytes,
                                           uint32_t len, uint32_t n)
{
    return put(env, mo, mo, false, v, bytes, len, n, 0, "nstr_assign_with_blank_no_clear_ex");
}

// ---------------------------------------------------------------- borrowing

void nstr_assign_fast_with_blank(nstr* v, uint32_t len, uint32_t count, const char* bytes)
{
    v->status = DOP_VALUE;
    v->len = len;
    v->n_blanks = count;
    v->owner = nullptr;
    if (len <= NSTR_INLINE) {
        // Short bytes are copied, so the source's lifetime matters only for longer ones. They may
        // come from v's own buffer, hence memmove.
        if (len > 0)
            memmove(v->buf, bytes, len);
        v->data = v->buf;
    } else {
        // The value only points at the caller's bytes, which must outlive it. It looks just like a
        // value holding a block, so it must not reach nstr_clear or a clearing assignment, which
        // would free those bytes.
        v->data = const_cast<char*>(bytes);
    }
}

void nstr_assign_fast(nstr* v, uint32_t len, const char* bytes)
{
    nstr_assign_fast_with_blank(v, len, 0, bytes);
}

void nstr_assign_fast_fill_blank(nstr* v, uint32_t len, const char* bytes)
{
    // Trimming comes first, so a long run that is mostly blanks can still end up in the inline
    // buffer.
    const uint32_t tb = trailing_blanks(bytes, len);
    nstr_assign_fast_with_blank(v, len - tb, tb, bytes);
}

// ---------------------------------------------------------------- from another value

int32_t nstr_assign(exec_env* env, rt_memobj* mo, nstr* dst, const nstr* src)
{
    return assign_value(env, mo, dst, src, {true, false, false, Blanks::Count, true, "nstr_assign"});
}

int32_t nstr_assign_no_clear(exec_env* env, rt_memobj* mo, nstr* dst, const nstr* src)
{
    // With these rules dst is written without being read, so it need not be initialised.
    return assign_value(env, mo, dst, src, {false, true, false, Blanks::Count, true, "nstr_assign_no_clear"});
}

int32_t nstr_assign_by_self(exec_env* env, nstr* dst, const nstr* src)
{
    // The null memory object is not used: the rule makes dst's own owner allocate and free.
    return assign_value(env, nullptr, dst, src, {true, false, true, Blanks::Count, true, "nstr_assign_by_self"});
}

int32_t nstr_assign_with_blank(exec_env* env, rt_memobj* mo, nstr* dst, const nstr* src)
{
    // Here a DOP_LOWEST source is copied with its bytes and blanks, whereas nstr_assign copies its
    // status alone.
    return assign_value(env, mo, dst, src, {true, false, false, Blanks::WriteOut, false, "nstr_assign_with_blank"});
}

int32_t nstr_assign_with_blank_no_clear(exec_env* env, rt_memobj* mo, nstr* dst, const nstr* src)
{
    return assign_value(env, mo, dst, src,
                        {false, true, false, Blanks::WriteOut, false, "nstr_assign_with_blank_no_clear"});
}

int32_t nstr_assign_with_blank_by_self(exec_env* env, nstr* dst, const nstr* src)
{
    return assign_value(env, nullptr, dst, src,
                        {true, false, true, Blanks::WriteOut, true, "nstr_assign_with_blank_by_self"});
}

// ---------------------------------------------------------------- clearing and room

void nstr_clear(exec_env* env, rt_memobj* mo, nstr* v)
{
    // The block is freed before set_null resets the length by which it is recognised.
    nstr_data_free(env, mo, held_block(v));
    set_null(v);
}

void nstr_non_reserved_clear(exec_env* env, rt_memobj* mo, nstr* v)
{
    // The length is left standing here, unlike in nstr_clear; the NULL status is what keeps the
    // block from being freed twice.
    if (v->status != DOP_NULL && v->len > NSTR_INLINE)
        nstr_data_free(env, mo, v->data);
    v->status = DOP_NULL;
    v->data = v->buf;
}

int32_t nstr_skeleton_create(exec_env* env, rt_memobj* mo, nstr* v, uint32_t len)
{
    return make_room(env, mo, v, len, true, "nstr_skeleton_create");
}

int32_t nstr_pre_assign_space(exec_env* env, rt_memobj* mo, nstr* v, uint32_t len)
{
    // Frees nothing, so it suits a value that holds no block; nstr_skeleton_create is the form
    // that replaces one.
    return make_room(env, mo, v, len, false, "nstr_pre_assign_space");
}

// ---------------------------------------------------------------- text output

void nstr_set_str_value(char* out, const nstr* v)
{
    // The output needs full_len(v) + 1 bytes, and a NULL value comes out as an empty string.
    if (v->status == DOP_NULL) {
        out[0] = '\0';
        return;
    }
    write_full(v, out);
    out[full_len(v)] = '\0';
}

char* nstr_set_str_value_ex(exec_env* env, rt_memobj* mo, char* buf, uint32_t size, const nstr* v)
{
    // Computed in 64 bits with the terminator included: 10 bytes and 5 blanks need 16 and still
    // fit a 16-byte buffer.
    const uint64_t need = v->status == DOP_NULL ? 1 : uint64_t{v->len} + v->n_blanks + 1;
    if (need > size) {
        // The caller's buffer is too small, so a block from mo is returned instead. The caller has
        // to compare the result with its own buffer to know whether there is something to free.
        buf = need > UINT32_MAX ? nullptr
                                : static_cast<char*>(
                                      nstr_data_alloc(env, mo, static_cast<uint32_t>(need), __FILE__, __LINE__));
        if (buf == nullptr)
            return nullptr;
    }
    nstr_set_str_value(buf, v);
    return buf;
}

uint32_t nstr_get_const_value(const nstr* v, char* out)
{
    // For NULL nothing is written, not even a terminator, so the caller must look at the returned
    // 0 before using out.
    if (v->status == DOP_NULL)
        return 0;
    nstr_set_str_value(out, v);
    return full_len(v);
}

uint32_t nstr_get_nstr_value_without_zero(const nstr* v, char* out)
{
    if (v->status == DOP_NULL)
        return 0;
    // No terminator is added, so exactly full_len(v) bytes of room are enough.
    write_full(v, out);
    return full_len(v);
}

void nstr_append_to_str(char* text, const nstr* v)
{
    // text must already be terminated and have room for the full value and a new terminator.
    nstr_set_str_value(text + strlen(text), v);
}

// ---------------------------------------------------------------- comparison

int32_t nstr_cmp(exec_env* ctx, const nstr* a, const nstr* b, uint32_t flags)
{
    // A NULL on either side gives 2 before any bytes are looked at.
    if (a->status == DOP_NULL || b->status == DOP_NULL)
        return 2;
    return cmp_values(ctx, a, b, flags, false);
}

int32_t nstr_cmp_with_blank(exec_env* ctx, const nstr* a, const nstr* b, uint32_t flags)
{
    if (a->status == DOP_NULL || b->status == DOP_NULL)
        return 2;
    return cmp_values(nullptr, a, b, flags, true);
}

int32_t nstr_cmp_no_nullflag(const nstr* a, const nstr* b, uint32_t flags)
{
    // The status is not looked at, so callers have to rule out NULL values themselves.
    return cmp_values(nullptr, a, b, flags, false);
}

int32_t nstr_cmp_with_blank_no_nullflag(const nstr* a, const nstr* b, uint32_t flags)
{
    return cmp_values(nullptr, a, b, flags, true);
}

// ---------------------------------------------------------------- concatenation

int32_t nstr_add(exec_env* env, rt_memobj* mo, nstr* result, const nstr* a, const nstr* b, int32_t null_flag)
{
    // With null_flag set, one NULL operand makes the result NULL. Without it, NULL joined to "ab"
    // gives "ab" in either mode.
    if (null_flag && (a->status == DOP_NULL || b->status == DOP_NULL)) {
        nstr_clear(env, mo, result);
        return 0;
    }
    if (global_dta_var.compat_mode == DTA_COMPAT_ORACLE)
        return nstr_add_oracle(env, mo, result, a, b);
    return nstr_add_zv(env, mo, result, a, b);
}

int32_t nstr_add_zv(exec_env* env, rt_memobj* mo, nstr* result, const nstr* a, const nstr* b)
{
    return join(env, mo, result, a, b, false, "nstr_add_zv");
}

int32_t nstr_add_oracle(exec_env* env, rt_memobj* mo, nstr* result, const nstr* a, const nstr* b)
{
    return join(env, mo, result, a, b, true, "nstr_add_oracle");
}

// ---------------------------------------------------------------- fitting

void nstr_trunc_value(exec_env* env, rt_memobj* mo, nstr* v, uint32_t len)
{
    if (v->status == DOP_NULL)
        return;
    const char* p = nstr_bytes(v);
    // len is a number of bytes. The old blank count is replaced by the blanks that end the kept
    // part: "ab  cd" cut to 4 becomes "ab" with n_blanks 2.
    const uint32_t keep = std::min(len, v->len);
    const uint32_t tb = trailing_blanks(p, keep);
    const uint32_t stored = keep - tb;
    if (v->len > NSTR_INLINE && stored <= NSTR_INLINE) {
        // The value drops to inline size, so its bytes must move into the buffer and the block
        // must go now; with the shorter length held_block would no longer find it.
        char* block = v->data;
        memcpy(v->buf, block, stored);
        v->data = v->buf;
        v->len = stored;
        nstr_data_free(env, mo, block);
    } else {
        v->len = stored;
    }
    v->n_blanks = tb;
}

// Fits a value to its column type. Types counted in characters go to nstr_adjust_char_clen,
// VARCHAR is left alone, and the others are padded or cut to t->len bytes.
int32_t nstr_adjust_n_blanks(exec_env* env, rt_memobj* mo, nstr* v, const ntype* t)
{
    if (ntype_is_fix_clen(t))
        return nstr_adjust_char_clen(env, mo, v, t);
    if (t->type == NTYPE_VARCHAR || v->status == DOP_NULL)
        return 0;
    if (v->len <= t->len) {
        // A 3-byte value for a length of 10 gets n_blanks 7. If it came with 9 blanks, Oracle mode
        // reports truncation while the other modes quietly set 7.
        const uint32_t pad = t->len - v->len;
        if (global_dta_var.compat_mode == DTA_COMPAT_ORACLE && v->n_blanks > pad) {
            zverr_stk_push(env, DTA_EC_STR_TRUNC, "nstr_adjust_n_blanks");
            return DTA_EC_STR_TRUNC;
        }
        v->n_blanks = pad;
        return 0;
    }
    if (global_dta_var.trunc_str == 1) {
        // The kept bytes and the blanks counted from them add up to t->len, so no padding is
        // needed afterwards.
        nstr_trunc_value(env, mo, v, t->len);
        return 0;
    }
    zverr_stk_push(env, DTA_EC_STR_TRUNC, "nstr_adjust_n_blanks");
    return DTA_EC_STR_TRUNC;
}

int32_t nstr_adjust_char_clen(exec_env* env, rt_memobj* mo, nstr* v, const ntype* t)
{
    if (v->status == DOP_NULL)
        return 0;
    const char* p = nstr_bytes(v);
    // Counted in 32 bits: a count taken modulo 65,536 lets a value of 65,540
    // characters pass a limit of 10 and be padded.  A cut-short last
    // character counts, and is cut, byte by byte.
    uint32_t incomplete = 0;
    const uint32_t chars = dop_data_get_clen(p, v->len, &incomplete);
    if (chars > t->clen) {
        // Only the code is returned here; nothing is pushed on the error stack, unlike in
        // nstr_adjust_n_blanks.
        if (global_dta_var.trunc_str != 1)
            return DTA_EC_STR_TRUNC;
        // The limit is in characters but nstr_trunc_value cuts by bytes, so the limit is converted
        // first.
        nstr_trunc_value(env, mo, v, rvi::types::dop_clen_prefix(p, v->len, chars - incomplete, incomplete, t->clen));
        return 0;
    }
    // Padding is counted in characters: 3 characters held in 9 bytes get 7 blanks for a limit of
    // 10.
    const uint32_t pad = t->clen - chars;
    if (global_dta_var.compat_mode == DTA_COMPAT_ORACLE && v->n_blanks > pad)
        return DTA_EC_STR_TRUNC;
    v->n_blanks = pad;
    return 0;
}

} // extern "C"

namespace rvi::types {

// Does not change v, so callers can still read its old content afterwards. A null result means the
// length exceeds 32 bits or the allocation failed, and callers report both as out of memory.
char* nstr_room(exec_env* env, rt_memobj* mo, nstr* v, uint64_t len)
{
    if (len <= NSTR_INLINE)
        return v->buf;
    if (len > UINT32_MAX)
        return nullptr;
    return static_cast<char*>(nstr_data_alloc(env, mo, static_cast<uint32_t>(len), __FILE__, __LINE__));
}

} // namespace rvi::types
