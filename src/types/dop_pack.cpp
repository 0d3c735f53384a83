// Single-value pack forms (see dop_pack.h).
//
// Each packer is written once against a Sink that either writes or only
// counts, so a size function can never disagree with its packer.  Each
// reader takes its input through a Src that refuses any read past the end.
#include "types/dop_pack.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "calc/date_rec.h"
#include "calc/dec_round.h"
#include "types/dop_rec.h"
#include "types/dta_bytes.h"
#include "types/dta_err.h"
#include "types/dta_var.h"
#include "types/nblob.h"

using rvi::types::nstr_bytes;

using rvi::types::dta_push;
using rvi::types::ntype_is_str;

namespace {

// Keeps the count n_ moving in both modes, which is what makes the counted and the written length
// equal. It knows no end of the buffer, so the destination must have the room that a counting run
// with the same cell and type reports.
class Sink {
  public:
    explicit Sink(uint8_t* p) : p_(p) {}
    void bytes(const void* src, uint32_t len)
    {
        // The length test keeps memcpy from being called for an empty value, whose source pointer
        // then does not matter. The count moves outside the test, because a counting run has to
        // pass the same way.
        if (p_ != nullptr && len > 0)
            memcpy(p_ + n_, src, len);
        n_ += len;
    }
    void fill(uint8_t c, uint32_t len)
    {
        if (p_ != nullptr)
            memset(p_ + n_, c, len);
        n_ += len;
    }
    // Writes sizeof(T) bytes in the machine's byte order, so the argument's type fixes the width
    // in the stream. The casts at the callers matter: a length passed as uint32_t instead of
    // uint16_t would shift whatever follows by two bytes.
    template <typename T> void put(T v) { bytes(&v, sizeof v); }
    // Room for len bytes written by a callee; null when only counting.
    uint8_t* room() { return p_ == nullptr ? nullptr : p_ + n_; }
    // Goes with room(): the callee writes at the current position, then the count moves by the
    // length it was promised.
    void skip(uint32_t len) { n_ += len; }
    uint32_t size() const { return n_; }

  private:
    uint8_t* p_;
    uint32_t n_ = 0;
};

// A cursor over the input with pos_ never beyond len_, so left() cannot wrap. A refused read
// leaves the position where it was.
class Src {
  public:
    Src(const uint8_t* p, uint32_t len) : p_(p), len_(len) {}
    const uint8_t* take(uint32_t n)
    {
        // Compares by subtraction because pos_ + n could wrap. With len_ 10, pos_ 6 and n
        // 0xFFFFFFFF, the sum would be 5 and pass, while 10 - 6 = 4 is less than n and is refused.
        if (p_ == nullptr || len_ - pos_ < n)
            return nullptr;
        const uint8_t* r = p_ + pos_;
        pos_ += n;
        return r;
    }
    // On a short input *v keeps its old value. The readers of a head count on this and preset
    // values that are refused later.
    template <typename T> bool get(T* v)
    {
        const uint8_t* r = take(sizeof(T));
        if (r == nullptr)
            return false;
        memcpy(v, r, sizeof(T));
        return true;
    }
    uint32_t pos() const { return pos_; }
    // Looks at the bytes ahead without consuming them, for a form whose length must first be
    // worked out from its own head.
    const uint8_t* rest() const { return p_ == nullptr ? nullptr : p_ + pos_; }
    uint32_t left() const { return len_ - pos_; }

  private:
    const uint8_t* p_;
    uint32_t len_;
    uint32_t pos_ = 0;
};

bool is_lob(uint16_t type)
{
    return type == NTYPE_BLOB || type == NTYPE_TEXT;
}

// Types without a value in the general and redo-log forms: type 4,
// BOOLEAN and the ids above 28.  Their forms are the head alone.
bool no_form(uint16_t type)
{
    return type == NTYPE_UNKNOWN || type == NTYPE_BOOLEAN || type > NTYPE_ROWID;
}

// DOP_LOWEST carries value bytes just as DOP_VALUE does. Packers and readers both ask this one
// test, so they agree on whether a value follows the head.
bool has_value(int32_t status)
{
    return status == DOP_VALUE || status == DOP_LOWEST;
}

// The two bounds are valid statuses but have no value bytes; in the general form they end after
// the head.
bool status_known(int32_t status)
{
    return status == DOP_NULL || has_value(status) || status == DOP_MIN_BOUND || status == DOP_MAX_BOUND;
}

// The decimal types share the cell member dec, so they travel under one id. A reader therefore
// makes a cell of NTYPE_DEC for a value packed as NTYPE_DEC4 or NTYPE_DEC8.
uint16_t wire_type(uint16_t type)
{
    return type == NTYPE_DEC4 || type == NTYPE_DEC8 ? NTYPE_DEC : type;
}

bool is_dt_org(uint16_t type) // dates carried in the 12-byte form
{
    return type == NTYPE_DATE || type == NTYPE_TIME || type == NTYPE_TIMESTAMP || type == NTYPE_TIME_TZ ||
           type == NTYPE_DATETIME_TZ;
}

bool is_dt(uint16_t type)
{
    return is_dt_org(type) || type == NTYPE_TIMESTAMP2 || type == NTYPE_DATETIME2_TZ;
}

// A BOOLEAN's word where a form takes the value from the status word (the
// bind-parameter form): 0 false, 1 true, 2 NULL.  The cell keeps the value
// in the word after its status, NULL as status 0.
int32_t bool_status_word(const dop_data* c)
{
    if (c->status == DOP_NULL)
        return 2;
    return c->i.v != 0 ? 1 : 0;
}

// The remaining fields are zero, so this serves calls that need just the type id and no declared
// length or precision.
ntype bare(uint16_t type)
{
    ntype t{};
    t.type = type;
    return t;
}

// A LOB cell keeps its handle as the bytes of its string member; the first byte is the handle's
// kind.
const uint8_t* handle_of(const dop_data* c)
{
    return reinterpret_cast<const uint8_t*>(nstr_bytes(&c->str));
}

// A handle that its stored field form can be made of, and read back from:
// whole, of a kind that has a form.
bool lob_ok(const dop_data* c)
{
    // The check comes first in the && chain, so the kind byte is read only from a handle that
    // passed it.
    const uint8_t* h = handle_of(c);
    return rvi::types::nblob_handle_check(h, c->str.len) == 0 &&
           (h[0] == NBLOB_KIND_INROW || h[0] == NBLOB_KIND_REF || h[0] == NBLOB_KIND_REF_LEN);
}

// The caller must have tested the handle with lob_ok, as pack_general and pack_rlog do before they
// get here.
void put_lob_form(Sink& s, const dop_data* c)
{
    const uint8_t* h = handle_of(c);
    // Computed in both modes, since a counting run has no bytes written from which a length could
    // be learnt.
    const uint32_t n = dop_lob_size_calc_to_rec(h);
    if (uint8_t* p = s.room())
        dop_lob_data_to_rec(p, h, 0);
    s.skip(n);
}

// The length of the LOB field form at the start of the remaining input.
bool lob_form_len(const uint8_t* p, uint32_t avail, uint32_t* n)
{
    if (avail == 0)
        return false;
    switch (p[0]) {
    case NBLOB_KIND_INROW: {
        if (avail < NBLOB_REC_HEAD)
            return false;
        // The data length stands inside the head, hence the test for a whole head before it is
        // read.
        const auto d = rvi::types::ld<uint32_t>(p + NBLOB_OFF_LEN);
        *n = NBLOB_REC_HEAD + d;
        // A length near the top of the range makes the sum above wrap to a small number, which the
        // caller's bounds check would accept. False tells the caller not to use *n.
        return d <= UINT32_MAX - NBLOB_REC_HEAD;
    }
    // The reference kinds have a fixed length, which is not compared with avail here; the caller's
    // take does that.
    case NBLOB_KIND_REF:
        *n = NBLOB_REC_REF;
        return true;
    case NBLOB_KIND_REF_LEN:
        *n = NBLOB_REC_REF_LEN;
        return true;
    default:
        return false;
    }
}

// The stored decimal varies in length and does not tell it to these readers. The redo-log form
// puts the length byte in front, while the bind-parameter form leaves it to the total size
// returned.
void put_dec_stored(Sink& s, const xdec* v, bool with_len_byte)
{
    uint8_t rec[XDEC_REC_MAX];
    uint16_t n = 0;
    xdec_write_to_rec(v, rec, &n); // a record of bad length is written as zero
    if (with_len_byte)
        s.put(static_cast<uint8_t>(n));
    s.bytes(rec, n);
}

void put_org(Sink& s, const zvtime& v)
{
    uint8_t org[ZVTIME_ORG_LEN];
    zvtime_to_org_fmt(v, org);
    s.bytes(org, sizeof org);
}

// Written member by member, so no struct padding can enter the stream. get_ym reads the same
// order, and the two must change together.
void put_ym(Sink& s, const interval_ym& v)
{
    s.put(v.years);
    s.put(v.months);
    s.put(v.type);
}

// The order and widths here are also what get_dt reads. A changed member would shift the later
// ones and alter the length that the simple form announces as INTERVAL_DT_REC_LEN.
void put_dt(Sink& s, const interval_dt& v)
{
    s.put(v.days);
    s.put(v.hours);
    s.put(v.minutes);
    s.put(v.seconds);
    s.put(v.microseconds);
    s.put(v.type);
}

void put_rowid(Sink& s, const zvrd& rd)
{
    uint8_t b[ZVRD_BIN_LEN];
    zvrd_to_bin(&rd, b);
    s.bytes(b, sizeof b);
}

void put_stored_dt(Sink& s, const zvtime& v, uint16_t type)
{
    zvtime_rec r;
    // The writer's return value is the length, so the number of bytes follows the type and is not
    // assumed here.
    s.bytes(r.bytes, static_cast<uint32_t>(zvtime_write_to_rec4(v, type, r.bytes, 0, 0)));
}

// Stops at the first member that does not fit. Earlier members may already be set then, which does
// no harm because unpack_new frees the cell on failure.
bool get_ym(Src& in, interval_ym* v)
{
    return in.get(&v->years) && in.get(&v->months) && in.get(&v->type);
}

bool get_dt(Src& in, interval_dt* v)
{
    return in.get(&v->days) && in.get(&v->hours) && in.get(&v->minutes) && in.get(&v->seconds) &&
           in.get(&v->microseconds) && in.get(&v->type);
}

// ---------------------------------------------------------------- general form

void pack_general_value(Sink& s, const dop_data* c, uint16_t type, bool lob_phy)
{
    switch (type) {
    case NTYPE_CHAR: case NTYPE_CHAR_NOPAD: case NTYPE_VARCHAR: case NTYPE_BLOB: case NTYPE_BINARY:
    case NTYPE_VARBINARY: case NTYPE_TEXT:
        // This variant keeps the layout of the plain one: length, a word, bytes. The word is 0 in
        // place of a blank count, and the reader refuses anything else there.
        if (lob_phy && is_lob(type)) {
            const uint32_t n = dop_lob_size_calc_to_rec(handle_of(c));
            s.put(n);
            s.put(uint32_t{0});
            put_lob_form(s, c);
            return;
        }
        // Trailing blanks travel as a count and not as bytes. Text of 3 bytes with 2 blanks takes
        // 4 + 4 + 3 = 11 bytes after the head.
        s.put(c->str.len);
        s.put(c->str.n_blanks);
        s.bytes(nstr_bytes(&c->str), c->str.len);
        return;
    case NTYPE_BIT: case NTYPE_TINYINT: case NTYPE_SMALLINT: case NTYPE_INT:
        s.put(c->i.v);
        return;
    case NTYPE_REAL:
        s.put(c->f.v);
        return;
    case NTYPE_BIGINT:
        s.put(c->l.v);
        return;
    case NTYPE_DOUBLE:
        s.put(c->d.v);
        return;
    case NTYPE_DEC: case NTYPE_DEC4: case NTYPE_DEC8: {
        const xdec& v = c->dec.v;
        // The fields up to the length make six bytes. The reader takes them as one block and uses
        // the last, v.len, so the length has to stay at the end of the block.
        s.put(v.sign);
        s.put(v.ndigits);
        s.put(v.rscale);
        s.put(v.weight);
        s.put(v.len);
        s.bytes(v.value, XDEC_VALUE_SIZE - 1); // the stored form, its terminator, the rest
        return;
    }
    case NTYPE_IVYM:
        put_ym(s, c->ym.v);
        return;
    case NTYPE_IVDT:
        put_dt(s, c->ds.v);
        return;
    case NTYPE_ROWID:
        put_rowid(s, c->rowid.v);
        return;
    case NTYPE_TIMESTAMP2: case NTYPE_DATETIME2_TZ:
        // These two types go as the whole zvtime, not in the 12-byte form of the other dates; the
        // reader fetches them with the same width.
        s.bytes(&c->dt.v, sizeof(zvtime));
        return;
    // Relies on the callers having turned away the types without a value, which would otherwise be
    // written as dates.
    default:
        put_org(s, c->dt.v); // 14, 15, 16, 22, 23
        return;
    }
}

// The head is a 2-byte type and a 4-byte status, followed by the value if there is one. An INT of
// 7 takes 2 + 4 + 4 = 10 bytes, a NULL of the same type 6.
uint32_t pack_general(uint8_t* dst, const dop_data* c, uint16_t type, bool lob_phy)
{
    Sink s(dst);
    s.put(wire_type(type));
    if (no_form(type)) { // the head alone, the status as the cell holds it
        s.put(c->status);
        return s.size();
    }
    // Worked on as a copy: turning a value into NULL for the stream leaves the caller's cell
    // unchanged.
    int32_t status = c->status;
    bool value = has_value(status);
    // A LOB handle without a stored form cannot travel in the LOB variant,
    // and a status no reader takes would stop the stream: both go as NULL.
    if ((value && lob_phy && is_lob(type) && !lob_ok(c)) || !status_known(status)) {
        value = false;
        status = DOP_NULL;
    }
    s.put(status);
    if (value)
        pack_general_value(s, c, type, lob_phy);
    return s.size();
}

// Reads a general-form value of type into c; 0 or a code.
int32_t unpack_general_value(exec_env* env, rt_memobj* mo, Src& in, dop_data* c, uint16_t type, bool lob_phy)
{
    switch (type) {
    case NTYPE_CHAR: case NTYPE_CHAR_NOPAD: case NTYPE_VARCHAR: case NTYPE_BLOB: case NTYPE_BINARY:
    case NTYPE_VARBINARY: case NTYPE_TEXT: {
        uint32_t n, blanks;
        if (!in.get(&n) || !in.get(&blanks))
            return DTA_EC_INVALID_TYPE;
        // The announced length is held against the input before anything is copied, so an absurd
        // length ends here and never reaches the assign.
        const uint8_t* b = in.take(n);
        if (b == nullptr)
            return DTA_EC_INVALID_TYPE;
        // unpack_new has put the head's status into the cell, and it is read back here through the
        // string member. The assigns below may set a status of their own, so it is restored after
        // them; otherwise DOP_LOWEST could be lost.
        const int32_t status = c->str.status;
        if (lob_phy && is_lob(type)) {
            if (blanks != 0)
                return DTA_EC_INVALID_TYPE;
            // Turns the stored field form back into a handle, the reverse of put_lob_form. Any
            // result other than 0 leaves the cell NULL, and a negative one makes unpack_new free
            // it.
            const int32_t rc = nstr_lob_assign_const_ex(env, mo, &c->str, n, b);
            c->str.status = rc == 0 ? status : DOP_NULL;
            return rc;
        }
        // A blank count beyond any declared length is not a value a packer
        // wrote; it would make every later text of the value that long.
        if (blanks > 0xFFFF)
            return DTA_EC_INVALID_TYPE;
        // Used for text as well: the bytes were packed as they lay, and the blanks come
        // separately.
        const int32_t rc = binary_assign_const_ex(env, mo, &c->str, n, reinterpret_cast<const char*>(b));
        if (rc < 0)
            return rc;
        // Set after the assign, so that the count from the stream is what the cell ends up with.
        c->str.n_blanks = blanks;
        c->str.status = status;
        return 0;
    }
    case NTYPE_BIT: case NTYPE_TINYINT: case NTYPE_SMALLINT: case NTYPE_INT:
        return in.get(&c->i.v) ? 0 : DTA_EC_INVALID_TYPE;
    case NTYPE_REAL:
        return in.get(&c->f.v) ? 0 : DTA_EC_INVALID_TYPE;
    case NTYPE_BIGINT:
        return in.get(&c->l.v) ? 0 : DTA_EC_INVALID_TYPE;
    case NTYPE_DOUBLE:
        return in.get(&c->d.v) ? 0 : DTA_EC_INVALID_TYPE;
    case NTYPE_DEC: {
        // Only the stored form is taken: sign, precision, scale and exponent
        // follow from it, so fields that disagree with it cannot come in.
        const uint8_t* head = in.take(6);
        const uint8_t* form = in.take(XDEC_VALUE_SIZE - 1);
        if (head == nullptr || form == nullptr)
            return DTA_EC_INVALID_TYPE;
        // head[5] is the length byte that pack_general_value wrote last before the form; the other
        // five bytes are consumed but not used.
        return rvi::types::dop_dec_load(&c->dec.v, form, head[5]);
    }
    case NTYPE_IVYM:
        return get_ym(in, &c->ym.v) ? 0 : DTA_EC_INVALID_TYPE;
    case NTYPE_IVDT:
        return get_dt(in, &c->ds.v) ? 0 : DTA_EC_INVALID_TYPE;
    case NTYPE_ROWID: {
        const uint8_t* b = in.take(ZVRD_BIN_LEN);
        if (b == nullptr)
            return DTA_EC_INVALID_TYPE;
        zvrd_from_bin(b, &c->rowid.v);
        return 0;
    }
    case NTYPE_TIMESTAMP2: case NTYPE_DATETIME2_TZ:
        return in.get(&c->dt.v) ? 0 : DTA_EC_INVALID_TYPE;
    default: {
        const uint8_t* b = in.take(ZVTIME_ORG_LEN);
        if (b == nullptr)
            return DTA_EC_INVALID_TYPE;
        zvtime_from_org_fmt(b, &c->dt.v);
        return 0;
    }
    }
}

// A new cell of the type that a reader fills; the reader's result.
struct Unpacked {
    dop_data* cell = nullptr;
    int32_t code = 0;
    uint32_t used = 0;
};

// Common frame of the readers that make their cell: the head's type and
// status, a cell from mo, the value by fill, and on failure the cell back
// to mo and nothing consumed.
template <typename Fill>
uint32_t unpack_new(exec_env* env, rt_memobj* mo, uint16_t type, int32_t status, Src& in, dop_data** out,
                    int32_t* code, const char* name, Fill fill)
{
    *out = nullptr;
    *code = 0;
    // A head cut short names no type or status a packer wrote.
    if (no_form(type) || !status_known(status)) {
        *code = dta_push(env, DTA_EC_INVALID_TYPE, name);
        // Zero consumed bytes marks the failure together with the code, so a caller walking a
        // stream must look at the code before it moves on.
        return 0;
    }
    dop_data* c = dop_null_data_create(env, mo, type);
    if (c == nullptr) {
        *code = DTA_EC_OUT_OF_MEMORY;
        return 0;
    }
    // Has to come before fill, because the string branch of unpack_general_value reads the status
    // back from the cell.
    c->status = status;
    if (has_value(status)) {
        // Called just for a status with value bytes. For NULL and the bounds the input ends after
        // the head, and the next value begins there.
        const int32_t rc = fill(c);
        if (rc < 0) {
            // Freed before the push, so on failure the caller gets no cell and has nothing to
            // release.
            dop_data_free(env, mo, c, type);
            *code = dta_push(env, rc, name);
            return 0;
        }
    }
    *out = c;
    // The head was read from this same Src and fill reads on from it, so the position covers head
    // and value together.
    return in.pos();
}

uint32_t unpack_general(exec_env* env, rt_memobj* mo, const uint8_t* src, uint32_t src_len, dop_data** out,
                        int32_t* code, bool lob_phy, const char* name)
{
    Src in(src, src_len);
    uint16_t type = NTYPE_UNKNOWN;
    int32_t status = -1;
    const bool head = in.get(&type) && in.get(&status); // a short head leaves status -1: refused
    if (head && no_form(type)) {
        // No cell for a type without a value; its whole head is consumed, so
        // the value after it is read from its own first byte.
        *out = nullptr;
        *code = 0;
        return in.pos();
    }
    // The lambda holds the input by reference. A copy would leave in.pos() at the end of the head
    // and report too few bytes consumed.
    return unpack_new(env, mo, type, status, in, out, code, name,
                      [&](dop_data* c) { return unpack_general_value(env, mo, in, c, type, lob_phy); });
}

// ---------------------------------------------------------------- redo-log form

uint8_t rlog_head(uint16_t type, int32_t status)
{
    // Type and status share one byte: the lowest status bit becomes bit 7. Id 9 with status 1
    // gives 0x09 | 0x80 = 0x89. The rest of the status is dropped, so the reader can tell just
    // value from NULL.
    return static_cast<uint8_t>((type & DOP_RLOG_TYPE_MASK) | (status & 1) << 7);
}

uint32_t pack_rlog(uint8_t* dst, const dop_data* c, uint16_t type)
{
    Sink s(dst);
    if (no_form(type)) {
        s.put(rlog_head(type, c->status));
        return s.size();
    }
    // A status no reader takes, and a LOB handle without a stored form, go
    // as NULL, as in the general form.
    int32_t status = status_known(c->status) ? c->status : DOP_NULL;
    if (has_value(status) && is_lob(type) && !lob_ok(c))
        status = DOP_NULL;
    s.put(rlog_head(wire_type(type), status));
    if (!has_value(status))
        return s.size();
    switch (type) {
    case NTYPE_CHAR: case NTYPE_CHAR_NOPAD: case NTYPE_BINARY: case NTYPE_VARBINARY: {
        // The length is a 16-bit word, so longer data is cut: 70000 bytes go as the first 65535.
        // The blank count does not travel for these types.
        const uint16_t n = static_cast<uint16_t>(std::min<uint32_t>(c->str.len, 0xFFFF));
        s.put(n);
        s.bytes(nstr_bytes(&c->str), n);
        break;
    }
    case NTYPE_VARCHAR: {
        // Blanks are written out for this type, so the length covers text and blanks. The sum is
        // made in 64 bits because two 32-bit counts could wrap. Text of 3 bytes with 2 blanks
        // gives n = 5, b = 3 and two spaces of fill.
        const auto n = static_cast<uint16_t>(std::min<uint64_t>(uint64_t{c->str.len} + c->str.n_blanks, 0xFFFF));
        // If the text alone exceeds the limit, b equals n and the fill is empty, so n - b cannot
        // go below zero.
        const uint32_t b = std::min<uint32_t>(c->str.len, n);
        s.put(n);
        s.bytes(nstr_bytes(&c->str), b);
        s.fill(' ', n - b);
        break;
    }
    case NTYPE_BIT: case NTYPE_TINYINT:
        // Only the low byte of the 4-byte cell value goes out; the reader widens it again through
        // the record field.
        s.put(static_cast<uint8_t>(c->i.v));
        break;
    case NTYPE_SMALLINT:
        s.put(static_cast<int16_t>(c->i.v));
        break;
    case NTYPE_DEC: case NTYPE_DEC4: case NTYPE_DEC8:
        put_dec_stored(s, &c->dec.v, true);
        break;
    case NTYPE_BLOB: case NTYPE_TEXT:
        put_lob_form(s, c);
        break;
    default: // the same bytes as the general form
        // LOBs were dealt with above, so the LOB flag has no effect here.
        pack_general_value(s, c, type, false);
        break;
    }
    return s.size();
}

int32_t unpack_rlog_value(exec_env* env, rt_memobj* mo, Src& in, dop_data* c, uint16_t type)
{
    // Set by the branches that break out to the common record read at the end; the others return
    // by themselves.
    uint32_t n = 0;
    switch (type) {
    case NTYPE_CHAR: case NTYPE_CHAR_NOPAD: case NTYPE_VARCHAR: case NTYPE_BINARY: case NTYPE_VARBINARY: {
        uint16_t len;
        // If the length word is missing, take is not called and len, still unset, is not used.
        const uint8_t* b = in.get(&len) ? in.take(len) : nullptr;
        if (b == nullptr)
            return DTA_EC_INVALID_TYPE;
        const char* t = reinterpret_cast<const char*>(b);
        return ntype_is_binary(type) ? binary_assign_const_ex(env, mo, &c->str, len, t)
                                     : nstr_assign_const_ex(env, mo, &c->str, len, t);
    }
    case NTYPE_BLOB: case NTYPE_TEXT: {
        // The form's own head tells its length.
        const uint8_t* f = in.rest();
        // The order counts: f is fetched first, the length is worked out from the bytes ahead, and
        // take then proves that the whole form is there and moves past it. After the take, rest()
        // would point behind the form.
        if (f == nullptr || !lob_form_len(f, in.left(), &n) || in.take(n) == nullptr)
            return DTA_EC_INVALID_TYPE;
        return nstr_lob_assign_const_ex(env, mo, &c->str, n, f);
    }
    case NTYPE_DEC: {
        uint8_t len;
        if (!in.get(&len))
            return DTA_EC_INVALID_TYPE;
        n = len;
        break;
    }
    case NTYPE_BIT: case NTYPE_TINYINT:
        n = 1;
        break;
    case NTYPE_SMALLINT:
        n = 2;
        break;
    default: // the same bytes as the general form
        return unpack_general_value(env, mo, in, c, type, false);
    }
    // Decimals and the narrow integers are their record fields.
    const uint8_t* b = in.take(n);
    if (b == nullptr)
        return DTA_EC_INVALID_TYPE;
    const ntype t = bare(type);
    // What arrives here is a decimal or a narrow integer, and n is its exact record length: the
    // length byte for a decimal, otherwise 1 or 2.
    return dop_from_rec_fld(env, mo, b, static_cast<uint16_t>(n), c, &t);
}

// ---------------------------------------------------------------- simple form

bool no_simple_form(uint16_t type)
{
    return no_form(type) || is_lob(type);
}

// A 16-bit length word and the value, with no type in the stream: the reader must be given the
// same type. Text types differ in how they carry blanks.
uint32_t pack_simple(uint8_t* dst, const dop_data* c, uint16_t type)
{
    Sink s(dst);
    // Any status but DOP_VALUE becomes the NULL word, DOP_LOWEST and the bounds included. As this
    // comes before the type test, a NULL LOB still writes its word.
    if (c->status != DOP_VALUE) {
        s.put(static_cast<uint16_t>(DOP_SIMPLE_NULL));
        return s.size();
    }
    if (no_simple_form(type))
        return 0; // a value of a type without a row: nothing
    // Lengths stay below the NULL word, so no value reads back as NULL.
    constexpr uint32_t kMax = DOP_SIMPLE_NULL - 1;
    switch (type) {
    case NTYPE_CHAR: case NTYPE_CHAR_NOPAD: {
        const uint16_t n = static_cast<uint16_t>(std::min(c->str.len, kMax));
        s.put(n);
        // The length word before this counts the text alone and the blanks have a word of their
        // own. Text of 3 bytes with 2 blanks gives the words 3 and 2 and then 3 bytes, 7 in all.
        s.put(static_cast<uint16_t>(std::min<uint32_t>(c->str.n_blanks, 0xFFFF)));
        s.bytes(nstr_bytes(&c->str), n);
        break;
    }
    case NTYPE_VARCHAR: {
        // No blank word here: blanks are written as spaces and counted in the length. The sum is
        // widened to 64 bits before it is limited, or it could wrap to a short length.
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{c->str.len} + c->str.n_blanks, kMax));
        const uint32_t b = std::min(c->str.len, n);
        s.put(static_cast<uint16_t>(n));
        s.bytes(nstr_bytes(&c->str), b);
        s.fill(' ', n - b);
        break;
    }
    case NTYPE_BINARY: case NTYPE_VARBINARY: {
        const uint16_t n = static_cast<uint16_t>(std::min(c->str.len, kMax));
        s.put(n);
        s.bytes(nstr_bytes(&c->str), n);
        break;
    }
    case NTYPE_BIT: case NTYPE_TINYINT:
        // The length is written even though the type implies it, so the reader can fetch any value
        // with one take of that many bytes.
        s.put(uint16_t{1});
        s.put(static_cast<uint8_t>(c->i.v));
        break;
    case NTYPE_SMALLINT:
        s.put(uint16_t{2});
        s.put(static_cast<int16_t>(c->i.v));
        break;
    case NTYPE_INT:
        s.put(uint16_t{4});
        s.put(c->i.v);
        break;
    case NTYPE_REAL:
        s.put(uint16_t{4});
        s.put(c->f.v);
        break;
    case NTYPE_BIGINT:
        s.put(uint16_t{8});
        s.put(c->l.v);
        break;
    case NTYPE_DOUBLE:
        s.put(uint16_t{8});
        s.put(c->d.v);
        break;
    case NTYPE_DEC: case NTYPE_DEC4: case NTYPE_DEC8: {
        uint8_t rec[XDEC_REC_MAX];
        uint16_t n = 0;
        // Converted into a local buffer first, because the length goes in front and is known only
        // after the conversion.
        xdec_write_to_rec(&c->dec.v, rec, &n);
        s.put(n);
        s.bytes(rec, n);
        break;
    }
    case NTYPE_IVYM:
        // The constant has to equal the bytes put_ym writes, as the reader trusts this word for
        // the extent of the value.
        s.put(uint16_t{INTERVAL_YM_REC_LEN});
        put_ym(s, c->ym.v);
        break;
    case NTYPE_IVDT:
        s.put(uint16_t{INTERVAL_DT_REC_LEN});
        put_dt(s, c->ds.v);
        break;
    case NTYPE_ROWID:
        s.put(uint16_t{ZVRD_BIN_LEN});
        put_rowid(s, c->rowid.v);
        break;
    default: { // date/time types: their stored words
        zvtime_rec r;
        const auto n = static_cast<uint16_t>(zvtime_write_to_rec4(c->dt.v, type, r.bytes, 0, 0));
        s.put(n);
        s.bytes(r.bytes, n);
        break;
    }
    }
    return s.size();
}

// ---------------------------------------------------------------- bind-parameter form

bool bp_text(uint16_t type)
{
    // The first part relies on the text types having the lowest ids, up to NTYPE_VARCHAR.
    return type <= NTYPE_VARCHAR || type == DOP_BP_TEXT;
}

// Writes neither type nor length, and the cell's status is read just for BOOLEAN. Whoever uses the
// form has to carry NULL, type and size beside it.
uint32_t pack_bp(uint8_t* dst, const dop_data* c, uint16_t type)
{
    Sink s(dst);
    if (bp_text(type)) {
        // Two bytes are kept back for the blank count: 2 + 65533 = 65535, the largest size the
        // 16-bit result of the calling functions can give.
        const uint32_t n = std::min<uint32_t>(c->str.len, 0xFFFF - 2);
        s.put(static_cast<uint16_t>(c->str.n_blanks));
        s.bytes(nstr_bytes(&c->str), n);
        return s.size();
    }
    if (type >= DOP_BP_IVDT_FIRST && type <= DOP_BP_IVDT_LAST) {
        put_dt(s, c->ds.v);
        return s.size();
    }
    // The upper interval range starts right behind the one tested above; the order of the two
    // bounds decides which interval layout an id gets.
    if (type > DOP_BP_IVDT_LAST && type <= DOP_BP_IVYM_LAST) {
        put_ym(s, c->ym.v);
        return s.size();
    }
    switch (type) {
    case NTYPE_BIT: case NTYPE_TINYINT: case NTYPE_SMALLINT: case NTYPE_INT:
        s.put(c->i.v);
        break;
    case NTYPE_BOOLEAN:
        s.put(bool_status_word(c));
        break;
    case NTYPE_REAL:
        s.put(c->f.v);
        break;
    case NTYPE_BIGINT:
        s.put(c->l.v);
        break;
    case NTYPE_DOUBLE:
        s.put(c->d.v);
        break;
    case NTYPE_DEC: case NTYPE_DEC4: case NTYPE_DEC8:
        put_dec_stored(s, &c->dec.v, false);
        break;
    case NTYPE_BINARY: case NTYPE_VARBINARY:
        // No length goes in front, so the limit here serves the 16-bit size returned, which is the
        // only record of how long the data is.
        s.bytes(nstr_bytes(&c->str), std::min<uint32_t>(c->str.len, 0xFFFF));
        break;
    case NTYPE_ROWID:
        put_rowid(s, c->rowid.v);
        break;
    default:
        // A type that matches nothing writes nothing, and its size is 0.
        if (is_dt(type))
            put_stored_dt(s, c->dt.v, type);
        break;
    }
    return s.size();
}

// ---------------------------------------------------------------- message form

int32_t from_msg(exec_env* env, rt_memobj* mo, const uint8_t* b, uint16_t len, dop_data* c, const ntype* t)
{
    const char* text = reinterpret_cast<const char*>(b);
    switch (t->type) {
    case NTYPE_CHAR: case NTYPE_VARCHAR: case NTYPE_CHAR_NOPAD:
        // Text beyond the declared length is refused and not cut. A value of NTYPE_REF enters
        // below this test and has no such limit.
        if (len > t->len)
            return DTA_EC_STR_TRUNC;
        [[fallthrough]];
    case NTYPE_REF: {
        const int32_t rc = nstr_assign_const_ex(env, mo, &c->str, len, text);
        // The missing part of the declared length is kept as a count, not stored as bytes: 4 bytes
        // for a declared length of 10 leave n_blanks at 6.
        if (rc == 0 && t->type == NTYPE_CHAR_NOPAD && c->str.len < t->len)
            c->str.n_blanks = t->len - c->str.len;
        return rc;
    }
    case NTYPE_BINARY: case NTYPE_VARBINARY:
        if (len > t->len)
            return DTA_EC_STR_TRUNC;
        return binary_assign_const_ex(env, mo, &c->str, len, text);
    case NTYPE_BLOB: case NTYPE_TEXT:
        // A message carries the handle itself, not the stored field form, so it is checked and
        // then copied as plain bytes.
        if (rvi::types::nblob_handle_check(b, len) < 0)
            return NBLOB_EC_FORMAT;
        return binary_assign_const_ex(env, mo, &c->str, len, text);
    case NTYPE_BOOLEAN:
        // The byte a peer sends as the status word: 0 false, 1 true, 2 NULL.
        if (len != 1 || b[0] > 2)
            return DTA_EC_INVALID_TYPE;
        c->status = b[0] == 2 ? DOP_NULL : DOP_VALUE;
        // A NULL also gets a defined 0 in the value word, so no earlier value stays behind it.
        c->i.v = b[0] == 2 ? 0 : b[0];
        return 0;
    case NTYPE_DEC: case NTYPE_DEC4: case NTYPE_DEC8: {
        const ntype d = bare(NTYPE_DEC);
        // Read first as a plain decimal whatever the declared type, then fitted to the declared
        // len and prec by xdec_format, which needs the value in the cell.
        int32_t rc = dop_from_rec_fld(env, mo, b, len, c, &d);
        if (rc == 0)
            rc = xdec_format(&c->dec.v, t->len, t->prec);
        return rc;
    }
    case NTYPE_REAL: case NTYPE_DOUBLE: {
        const ntype d = bare(t->type);
        int32_t rc = dop_from_rec_fld(env, mo, b, len, c, &d);
        if (rc < 0)
            return rc;
        // Widened so that one test serves both types; a float converts to double without loss.
        const double x = t->type == NTYPE_REAL ? double{c->f.v} : c->d.v;
        // With accept_nan equal to 1 both tests are skipped, the one for overflow as well as the
        // one for NaN.
        if (global_dta_var.accept_nan != 1 && (std::isnan(x) || ntype_is_double_overflow(x) < 0))
            return DTA_EC_OVERFLOW;
        return 0;
    }
    default:
        break;
    }
    if (t->type == NTYPE_UNKNOWN || (t->type > NTYPE_ROWID && t->type != NTYPE_REF))
        return DTA_EC_INVALID_TYPE;
    // The rest is the record field of the type, read at its exact width;
    // no local-time-zone move applies to a message value.
    const ntype d = bare(t->type);
    return dop_from_rec_fld(env, mo, b, len, c, &d);
}

} // namespace

extern "C" {

// The destination must hold at least what dop_data_pack_get_len gives for the same cell and type.
uint32_t dop_data_pack(uint8_t* dst, const dop_data* cell, uint16_t type)
{
    return pack_general(dst, cell, type, false);
}

uint32_t dop_data_pack_get_len(const dop_data* cell, uint16_t type)
{
    // A null destination makes the Sink count without writing, so this runs the packer itself.
    return pack_general(nullptr, cell, type, false);
}

uint32_t dop_data_size_calc(const dop_data* cell, uint16_t type)
{
    return pack_general(nullptr, cell, type, false);
}

// Returns the bytes consumed. A cell handed out was made from mo and belongs to the caller; a type
// without a value gives no cell, yet code 0 and a consumed head.
uint32_t dop_data_unpack_n(exec_env* env, rt_memobj* mo, const uint8_t* src, uint32_t src_len, dop_data** cell,
                           int32_t* code)
{
    return unpack_general(env, mo, src, src_len, cell, code, false, "dop_data_unpack");
}

uint32_t dop_data_unpack(exec_env* env, rt_memobj* mo, const uint8_t* src, dop_data** cell, int32_t* code)
{
    // There is no length to hold the reads against, so src must contain one whole packed value.
    return dop_data_unpack_n(env, mo, src, DOP_UNPACK_UNBOUNDED, cell, code);
}

uint32_t dop_data_pack_with_lob_phy_rec(uint8_t* dst, const dop_data* cell, uint16_t type)
{
    return pack_general(dst, cell, type, true);
}

uint32_t dop_data_size_calc_with_lob_phy_rec(const dop_data* cell, uint16_t type)
{
    return pack_general(nullptr, cell, type, true);
}

uint32_t dop_data_unpack_with_lob_phy_rec_n(exec_env* env, rt_memobj* mo, const uint8_t* src, uint32_t src_len,
                                            dop_data** cell, int32_t* code)
{
    // The stream does not say which variant wrote it. Read by the plain function, a LOB's field
    // form would be stored as if it were the handle, so writer and reader must be paired by the
    // caller.
    return unpack_general(env, mo, src, src_len, cell, code, true, "dop_data_unpack_with_lob_phy_rec");
}

uint32_t dop_data_unpack_with_lob_phy_rec(exec_env* env, rt_memobj* mo, const uint8_t* src, dop_data** cell,
                                          int32_t* code)
{
    return dop_data_unpack_with_lob_phy_rec_n(env, mo, src, DOP_UNPACK_UNBOUNDED, cell, code);
}

uint32_t dop_data_pack_for_rlog2(uint8_t* dst, const dop_data* cell, uint16_t type)
{
    return pack_rlog(dst, cell, type);
}

uint32_t dop_data_size_calc_for_rlog2(const dop_data* cell, uint16_t type)
{
    return pack_rlog(nullptr, cell, type);
}

uint32_t dop_data_unpack_for_rlog2(exec_env* env, rt_memobj* mo, const uint8_t* src, uint32_t src_len,
                                   dop_data** cell, int32_t* code)
{
    Src in(src, src_len);
    // Preset to a type without a value, so an empty input is refused by unpack_new as an invalid
    // type.
    uint8_t head = NTYPE_UNKNOWN;
    const bool got = in.get(&head);
    const uint16_t type = head & DOP_RLOG_TYPE_MASK;
    // got tells a real head of such a type, which is consumed, from an empty input that merely
    // kept the preset.
    if (got && no_form(type)) { // the head byte alone, no cell
        *cell = nullptr;
        *code = 0;
        return in.pos();
    }
    const int32_t status = (head & DOP_RLOG_STATUS_BIT) != 0 ? DOP_VALUE : DOP_NULL;
    return unpack_new(env, mo, type, status, in, cell, code, "dop_data_unpack_for_rlog2",
                      [&](dop_data* c) { return unpack_rlog_value(env, mo, in, c, type); });
}

// One byte holds the type in the low bits, the two low bits of k from bit 6 up, and the flag in
// bit 7. Type 2 with k = 1 and the flag set gives 0x02 | 0x40 | 0x80 = 0xC2. The result is the
// number of bytes written, 1 or 3.
uint32_t dop_ntype_pack_for_rlog2(uint8_t* dst, const uint32_t* flag, const ntype* t, uint32_t k)
{
    uint32_t b = t->type | (k & 3) << 6;
    if (flag != nullptr)
        b |= (*flag & 1) << 7;
    dst[0] = static_cast<uint8_t>(b);
    if (t->type != NTYPE_CHAR && t->type != NTYPE_BINARY)
        return 1;
    // Copied bytewise because dst + 1 need not be aligned for the length field.
    memcpy(dst + 1, &t->len, sizeof t->len);
    return 3;
}

// A result of 0 means that the id alone fixes no length, and the caller has to take it from the
// value or its declaration.
uint32_t dop_data_calc_fix_len(uint16_t type)
{
    switch (type) {
    case NTYPE_DEC: case NTYPE_DEC4: case NTYPE_DEC8:
        return XDEC_VALUE_SIZE - 1;
    case NTYPE_BOOLEAN:
        return 0;
    default:
        // The range tests stand before the table access in the || chain, so an id beyond the table
        // is never used as an index.
        if (type == NTYPE_UNKNOWN || type > NTYPE_ROWID || ntype_represent_fixed_flag_arr[type] == 0)
            return 0;
        // Their length comes from the declaration, which a bare id does not carry.
        if (type == NTYPE_CHAR || type == NTYPE_BINARY)
            return 0;
        const ntype t = bare(type);
        return ntype_get_max_len(&t);
    }
}

uint32_t dop_data_pack_simple(uint8_t* dst, const dop_data* cell, uint16_t type)
{
    return pack_simple(dst, cell, type);
}

uint32_t dop_data_size_calc_simple(const dop_data* cell, uint16_t type)
{
    return pack_simple(nullptr, cell, type);
}

// Fills a cell the caller already has, unlike the readers that make one. The type must be the one
// the value was packed with.
uint32_t dop_data_unpack_simple_n(exec_env* env, rt_memobj* mo, const uint8_t* src, uint32_t src_len,
                                  uint16_t type, dop_data* cell, int32_t* code)
{
    static const char kName[] = "dop_data_unpack_simple";
    *code = 0;
    Src in(src, src_len);
    uint16_t w = 0;
    const bool got = in.get(&w);
    // Tested before the type, in the same order as in pack_simple, since a NULL of a type without
    // this form does have a word to consume.
    if (got && w == DOP_SIMPLE_NULL) {
        if (ntype_is_str(type))
            nstr_clear(env, mo, &cell->str);
        else
            cell->status = DOP_NULL;
        return in.pos();
    }
    if (no_simple_form(type)) {
        // The packer wrote nothing for a value of this type: the bytes here
        // (if any) are the next value's, and nothing is consumed.
        cell->status = DOP_VALUE;
        return 0;
    }
    // Text lengths are kept below DOP_SIMPLE_NULL by the packer, so 0xFFFF cannot be a length it
    // wrote.
    if (!got || w == 0xFFFF) {
        *code = dta_push(env, DTA_EC_INVALID_TYPE, kName);
        return 0;
    }
    // Preset to the failure, so a read that comes up short in either branch below needs no
    // handling of its own and ends in the common error exit.
    int32_t rc = DTA_EC_INVALID_TYPE;
    if (type == NTYPE_CHAR || type == NTYPE_CHAR_NOPAD) {
        uint16_t blanks;
        const uint8_t* b = in.get(&blanks) ? in.take(w) : nullptr;
        if (b != nullptr) {
            rc = binary_assign_const_ex(env, mo, &cell->str, w, reinterpret_cast<const char*>(b));
            // These types have the blank word, so the count is restored here; the assign before it
            // knows nothing of blanks.
            if (rc == 0)
                cell->str.n_blanks = blanks;
        }
    } else if (const uint8_t* b = in.take(w); b != nullptr) {
        if (ntype_is_str(type)) {
            // Blanks of a VARCHAR were written as spaces, so they come back as part of the text
            // and not as a count.
            rc = binary_assign_const_ex(env, mo, &cell->str, w, reinterpret_cast<const char*>(b));
        } else {
            // The decimal types are read as the one id NTYPE_DEC, because the packer wrote the
            // same record form for them; w is the exact length of that record.
            const ntype t = bare(wire_type(type));
            rc = dop_from_rec_fld(env, mo, b, w, cell, &t);
        }
    }
    if (rc < 0) {
        *code = dta_push(env, rc, kName);
        return 0;
    }
    return in.pos();
}

uint32_t dop_data_unpack_simple(exec_env* env, rt_memobj* mo, const uint8_t* src, uint16_t type, dop_data* cell,
                                int32_t* code)
{
    return dop_data_unpack_simple_n(env, mo, src, DOP_UNPACK_UNBOUNDED, type, cell, code);
}

uint16_t dop_data_pack_for_bp(uint8_t* dst, const dop_data* cell, uint16_t type)
{
    // The cast loses nothing for text and binary data, which pack_bp limits to 65535 bytes in
    // total.
    return static_cast<uint16_t>(pack_bp(dst, cell, type));
}

uint16_t dop_data_pack_calc_size_for_bp(const dop_data* cell, uint16_t type)
{
    return static_cast<uint16_t>(pack_bp(nullptr, cell, type));
}

// Shortens a value to at most k bytes by keeping its beginning and end with "..." between them.
// Returns 0 for other types or when k has no room for the fixed part.
uint32_t dop_data_pack_tail_for_bp(uint8_t* dst, const dop_data* cell, uint16_t type, uint32_t k)
{
    const bool text = type <= NTYPE_VARCHAR;
    if (!text && !ntype_is_binary(type))
        return 0;
    const uint32_t fixed = text ? 5 : 3; // the blank count and "...", or "..."
    if (k < fixed)
        return 0;
    // The end gets the odd byte. For text and k = 20: h = (20 - 5) / 2 = 7 and tail = 20 - 7 - 5 =
    // 8, so 2 + 7 + 3 + 8 = 20 bytes.
    const uint32_t h = (k - fixed) / 2;
    const uint32_t tail = k - h - fixed;
    const uint32_t n = cell->str.len;
    const char* b = nstr_bytes(&cell->str);
    Sink s(dst);
    if (text)
        s.put(static_cast<uint16_t>(cell->str.n_blanks));
    // A value that is not longer than what the form keeps of it is written
    // whole (within k) instead of being read outside its bytes.
    if (n <= h + tail) {
        s.bytes(b, n);
        return s.size();
    }
    s.bytes(b, h);
    s.bytes("...", 3);
    // n exceeds h + tail here, so the start lies inside the value and behind the first part. With
    // n = 100, h = 7 and tail = 8, bytes 0 to 6 and 92 to 99 are kept.
    s.bytes(b + n - tail, tail);
    return s.size();
}

int32_t dop_from_msg(exec_env* env, rt_memobj* mo, const uint8_t* bytes, int16_t len, dop_data* cell,
                     const ntype* t, int32_t empty_is_null)
{
    // The signed length is taken as its 16-bit pattern, so -2 means 65534. This lets lengths above
    // 32767 through and makes the comparison with the NULL word work.
    const auto n = static_cast<uint16_t>(len);
    // An empty value turns into NULL just for the types ntype_is_charactor accepts, and just on
    // request; an empty value of another type goes on to from_msg.
    if (n == DOP_SIMPLE_NULL || (n == 0 && empty_is_null != 0 && ntype_is_charactor(t->type))) {
        if (ntype_is_str(t->type))
            nstr_clear(env, mo, &cell->str);
        else
            cell->status = DOP_NULL;
        return 0;
    }
    const int32_t rc = from_msg(env, mo, bytes, n, cell, t);
    return rc < 0 ? dta_push(env, rc, "dop_from_msg") : 0;
}

} // extern "C"
