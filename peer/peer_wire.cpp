/* Little-endian reads that never pass the end of what arrived, the answer writer, and the texts of
 * the peer's error codes. */
#include "peer/peer_wire.h"

#include <string.h>

namespace rvi::peer {

namespace {

// Turns received bytes into host integers and byte references, host values into answer bytes, and
// error codes into texts. Each rd_ call gets its bytes through take, which checks the bounds,
// moves the cursor and latches `bad`; get_ calls then assemble integers lowest byte first. After
// one failed read the later ones yield zeros, so a parser can run to its end and test `bad` once.
// On the writing side put_ calls append, and set_ calls overwrite bytes appended earlier, such as
// a length known only afterwards.
struct code_text {
    int32_t code;
    const char* text;
};

const code_text k_texts[] = {
    {err_login, "Invalid user name or password"},
    {err_auth_kind, "Authentication by the client's own assertion is refused on this transport"},
    {err_plain_login, "Login without key exchange would send the password in the clear"},
    {err_unsupported, "Login form not supported by this server"},
    {err_sequence, "Command not allowed in this state of the session"},
    {err_syntax, "Syntax error"},
    {err_sql, "Statement failed"},
    {err_constraint, "Constraint violated"},
    {err_busy, "Lock wait timed out"},
    {err_interrupted, "Statement time limit reached"},
    {err_result_size, "Result set too large"},
    {err_bad_msg, "Invalid message"},
    {err_unknown_cmd, "Unsupported command"},
    {err_bad_stmt, "Invalid statement handle"},
    {err_no_cursor, "Cursor not open"},
    {err_too_long, "Message too long"},
    {err_check, "Message check failed"},
    {err_params, "Statement has parameters; send them with an execute request"},
    {err_refused, "Refused"},
    {err_param_type, "Parameter type not supported"},
    {err_param_out, "Output parameters not supported"},
    {err_value, "Value does not read as its column's type"},
    {err_not_prepared, "Statement not prepared"},
    {err_param_count, "Count of parameters incorrect"},
    {err_batch_query, "A query takes one parameter row"},
    {err_cancelled, "Operation cancelled"},
    {err_no_session, "No such session"},
    {err_no_lob, "Invalid LOB locator"},
    {err_lob_range, "LOB offset or length out of range"},
    {err_bfile, "BFILE not found"},
    {err_lob_size, "LOB value too large"},
    {err_opt_refused, "Optimised execution refused"},
    {err_not_updatable, "Cursor is not updatable"},
    {err_no_table, "No such table"},
    {err_xa_local, "Local commit or rollback inside a global transaction branch"},
    {err_no_load, "No fast load set up on this session"},
    {err_no_fe_key, "Column encryption key not found"},
    {err_overflow, "Data overflow"},
    {err_out_of_memory, "Server is out of memory"},
    {err_no_more_rows, "No more rows"},
};

} // namespace

const char* peer_err_text(int32_t code)
{
    // The table is scanned from the top and the first match wins; a code without an entry, 0
    // included, falls to the text below.
    for (const code_text& t : k_texts)
        if (t.code == code)
            return t.text;
    return "Peer error";
}

wire_reader rd_open(const uint8_t* p, uint32_t len, uint32_t off)
{
    wire_reader r;
    r.p = p;
    r.len = len;
    r.off = off;
    // An offset equal to len is a valid reader with nothing left; offset 65 in 64 bytes is bad
    // from the start.
    r.bad = off > len;
    return r;
}

uint32_t rd_left(const wire_reader& r)
{
    // Without the test for off > len the unsigned subtraction would wrap to a huge count.
    return r.bad || r.off > r.len ? 0 : r.len - r.off;
}

namespace {

/* Reserves n bytes at the cursor; null (and `bad`) when they are not all there. */
const uint8_t* take(wire_reader& r, uint32_t n)
{
    // n is compared with what is left, since off + n could wrap: 8 + 0xFFFFFFFC is 4 in 32 bits
    // and would pass a test against len.
    if (r.bad || n > rd_left(r)) {
        r.bad = true;
        return nullptr;
    }
    const uint8_t* q = r.p + r.off;
    r.off += n;
    return q;
}

} // namespace

uint16_t get_u16(const uint8_t* p)
{
    return (uint16_t)(p[0] | p[1] << 8);
}

uint32_t get_u32(const uint8_t* p)
{
    // Each byte is widened to unsigned before its shift; as an int, a top byte of 0x80 or more
    // would reach the sign bit.
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

int64_t get_i64(const uint8_t* p)
{
    // The low half goes in unsigned, so its top bit is not spread over the high half.
    return (int64_t)((uint64_t)get_u32(p) | (uint64_t)get_u32(p + 4) << 32);
}

uint8_t rd_u8(wire_reader& r)
{
    const uint8_t* q = take(r, 1);
    // A stored 0 and a failed read look alike here; only `bad` tells them apart.
    return q != nullptr ? q[0] : 0;
}

uint16_t rd_u16(wire_reader& r)
{
    const uint8_t* q = take(r, 2);
    return q != nullptr ? get_u16(q) : 0;
}

int16_t rd_i16(wire_reader& r)
{
    return (int16_t)rd_u16(r);
}

uint32_t rd_u32(wire_reader& r)
{
    const uint8_t* q = take(r, 4);
    return q != nullptr ? get_u32(q) : 0;
}

int32_t rd_i32(wire_reader& r)
{
    return (int32_t)rd_u32(r);
}

int64_t rd_i64(wire_reader& r)
{
    const uint8_t* q = take(r, 8);
    return q != nullptr ? get_i64(q) : 0;
}

bytes_ref rd_bytes(wire_reader& r, uint32_t n)
{
    bytes_ref b;
    const uint8_t* q = take(r, n);
    if (q != nullptr) {
        // The reference points into the received buffer, so it is good only as long as that buffer
        // lives unchanged.
        b.p = q;
        b.n = n;
    }
    return b;
}

bytes_ref rd_text_i32(wire_reader& r, uint32_t limit)
{
    uint32_t n = rd_u32(r);
    // Read unsigned, a length of -1 becomes 4294967295 and exceeds any smaller limit. If the
    // length itself could not be read, n is 0 and the latched `bad` makes rd_bytes fail too.
    if (n > limit) {
        r.bad = true;
        return bytes_ref{};
    }
    return rd_bytes(r, n);
}

void put_u8(wire_buf& b, uint8_t v)
{
    b.push_back(v);
}

void put_u16(wire_buf& b, uint16_t v)
{
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
}

void put_i32(wire_buf& b, int32_t v)
{
    uint32_t u = (uint32_t)v;
    for (int i = 0; i < 4; ++i)
        b.push_back((uint8_t)(u >> (8 * i)));
}

void put_i64(wire_buf& b, int64_t v)
{
    uint64_t u = (uint64_t)v;
    for (int i = 0; i < 8; ++i)
        b.push_back((uint8_t)(u >> (8 * i)));
}

void put_bytes(wire_buf& b, const void* p, size_t n)
{
    if (n == 0)
        return;
    const uint8_t* q = static_cast<const uint8_t*>(p);
    b.insert(b.end(), q, q + n);
}

void put_zeros(wire_buf& b, size_t n)
{
    b.insert(b.end(), n, 0);
}

void set_u8(wire_buf& b, size_t off, uint8_t v)
{
    // The index is not checked: set_ calls need bytes that are already in the buffer.
    b[off] = v;
}

void set_u16(wire_buf& b, size_t off, uint16_t v)
{
    b[off] = (uint8_t)v;
    b[off + 1] = (uint8_t)(v >> 8);
}

void set_i32(wire_buf& b, size_t off, int32_t v)
{
    // Shifting the unsigned copy gives two's complement bytes: -2 is written as FE FF FF FF.
    uint32_t u = (uint32_t)v;
    for (int i = 0; i < 4; ++i)
        b[off + i] = (uint8_t)(u >> (8 * i));
}

void set_i64(wire_buf& b, size_t off, int64_t v)
{
    uint64_t u = (uint64_t)v;
    for (int i = 0; i < 8; ++i)
        b[off + i] = (uint8_t)(u >> (8 * i));
}

} // namespace rvi::peer
