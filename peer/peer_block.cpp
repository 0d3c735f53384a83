/* Writing packed batch blocks. */
#include "peer/peer_block.h"

#include "cpr/cpr.h"

#include <string.h>

namespace rvi::peer {

namespace {

// The cast keeps the bit pattern, so a value above INT32_MAX goes out as the same four bytes
// through the signed writer.
void put_u32(wire_buf& b, uint32_t v)
{
    put_i32(b, (int32_t)v);
}

// Overwrites four bytes already in the buffer. off counts from the buffer's start, not the
// block's, so callers add the block's start themselves.
void set_u32(wire_buf& b, size_t off, uint32_t v)
{
    set_i32(b, off, (int32_t)v);
}

/* The 28-byte decimal image of the plain form, from the stored form: sign, digits, scale, exponent,
 * length, then the stored bytes zero-filled to 22. */
void put_dec_image(wire_buf& b, const std::string& rec)
{
    // Zero-filled first, so the bytes behind a short stored form need no further step. With n
    // capped at 21, the copy to offset 6 ends inside the 28 bytes.
    uint8_t img[28] = {};
    size_t n = rec.size() < 21 ? rec.size() : 21;
    const uint8_t* r = reinterpret_cast<const uint8_t*>(rec.data());
    uint8_t e = n > 0 ? r[0] : 128;
    bool neg = e < 128;
    // The first byte holds sign and base-100 exponent: 193 is exponent 0 for a positive number, 62
    // for a negative one, where it counts downward. 128, also assumed for an empty form, is zero.
    int32_t weight = e == 128 ? 0 : neg ? 62 - e : e - 193;
    /* The digit pairs: d + 1 when positive, 101 - d when negative; a negative form may end in 102. */
    size_t pairs = n > 0 ? n - 1 : 0;
    // The closing 102 of a negative form is no digit pair. Counting it would shift last_exp and
    // spoil scale and digits.
    if (neg && pairs > 0 && r[n - 1] == 102)
        --pairs;
    int32_t digits = 0, scale = 0;
    if (e != 128 && pairs > 0) {
        int d1 = neg ? 101 - r[1] : r[1] - 1;
        int dn = neg ? 101 - r[pairs] : r[pairs] - 1;
        // Exponent of the last pair. For 123.45, stored as 194, 2, 24, 46, weight is 1 and pairs
        // 3, so last_exp is -1, scale 2, int_digits 3 (the leading pair 1 has one digit) and
        // digits 5.
        int32_t last_exp = weight - (int32_t)pairs + 1;
        // Each pair behind the point gives two decimals, less one when the last pair ends in 0:
        // 0.5 is stored as the pair 50 and gets scale 1.
        scale = last_exp >= 0 ? 0 : -2 * last_exp - (dn % 10 == 0 ? 1 : 0);
        int32_t int_digits = weight >= 0 ? 2 * (weight + 1) - (d1 < 10 ? 1 : 0) : 0;
        digits = int_digits + scale;
    }
    // Only the sign class goes here, as the first byte of zero, -1 or 1; the exponent itself
    // follows in bytes 3 and 4, low byte first.
    img[0] = e == 128 ? 128 : neg ? 62 : 193;
    img[1] = (uint8_t)digits;
    img[2] = (uint8_t)scale;
    img[3] = (uint8_t)(uint16_t)weight;
    img[4] = (uint8_t)((uint16_t)weight >> 8);
    img[5] = (uint8_t)n;
    memcpy(img + 6, r, n);
    put_bytes(b, img, sizeof img);
}

void put_date12(wire_buf& b, const peer_bdate& t)
{
    put_u16(b, (uint16_t)t.year);
    put_u8(b, t.month);
    put_u8(b, t.day);
    put_u8(b, t.hour);
    put_u8(b, t.minute);
    put_u8(b, t.second);
    // A fraction below one second gives at most 999,999, which fits the three bytes written;
    // 123,456,789 ns becomes 123,456.
    uint32_t us = t.nanos / 1000; /* the 12-byte form keeps microseconds */
    put_u8(b, (uint8_t)us);
    put_u8(b, (uint8_t)(us >> 8));
    put_u8(b, (uint8_t)(us >> 16));
    put_u16(b, (uint16_t)t.zone);
}

// Nanoseconds up to 999,999,999 need four bytes. The top one goes behind the zone, so the zone
// stays at the same offset as in the 12-byte form.
void put_date13(wire_buf& b, const peer_bdate& t)
{
    put_u16(b, (uint16_t)t.year);
    put_u8(b, t.month);
    put_u8(b, t.day);
    put_u8(b, t.hour);
    put_u8(b, t.minute);
    put_u8(b, t.second);
    put_u8(b, (uint8_t)t.nanos);
    put_u8(b, (uint8_t)(t.nanos >> 8));
    put_u8(b, (uint8_t)(t.nanos >> 16));
    put_u16(b, (uint16_t)t.zone);
    put_u8(b, (uint8_t)(t.nanos >> 24));
}

// Writes one value without any NULL mark; put_body has already written the status and skips cells
// with status 0.
void put_value(wire_buf& b, uint16_t type, const peer_bcell& c, bool extended)
{
    switch (type) {
    case 0:
    case 1:
    case 2: {
        // Trailing blanks are sent as a count only: "ab" with two blanks gives 2, 2, "ab". A value
        // of blanks alone gives its full length, then 0 and no bytes.
        size_t n = c.bytes.size();
        while (n > 0 && c.bytes[n - 1] == ' ')
            --n;
        put_i32(b, (int32_t)(c.bytes.size() - n));
        put_i32(b, (int32_t)n);
        put_bytes(b, c.bytes.data(), n);
        break;
    }
    case 12:
    case 17:
    case 18:
    case 19:
        // These kinds share the character layout, but trailing blanks are data here, so the count
        // stays 0 and the bytes go out whole.
        put_i32(b, 0);
        put_i32(b, (int32_t)c.bytes.size());
        put_bytes(b, c.bytes.data(), c.bytes.size());
        break;
    case 3:
    case 5:
    case 6:
    case 7:
    case 13:
    case 29:
        put_i32(b, (int32_t)c.i);
        break;
    case 8:
        put_i64(b, c.i);
        break;
    case 10: {
        // Narrowed to float before the bits are copied; the first four bytes of the double would
        // be a different number.
        float f = (float)c.d;
        uint32_t u = 0;
        memcpy(&u, &f, 4);
        put_u32(b, u);
        break;
    }
    case 11: {
        uint64_t u = 0;
        memcpy(&u, &c.d, 8);
        put_i64(b, (int64_t)u);
        break;
    }
    case 9:
    case 24:
    case 25:
        if (extended) {
            put_i32(b, (int32_t)c.bytes.size());
            put_bytes(b, c.bytes.data(), c.bytes.size());
        } else {
            put_dec_image(b, c.bytes);
        }
        break;
    case 14:
    case 15:
    case 16:
    case 22:
    case 23:
        put_date12(b, c.dt);
        break;
    case 26:
    case 27:
        put_date13(b, c.dt);
        break;
    case 20:
        for (int k = 0; k < 3; ++k)
            put_i32(b, c.iv[k]);
        break;
    case 21: {
        /* days, hours, minutes, seconds, microseconds, type word; the plain form reorders them */
        static const int ext_order[] = {0, 1, 2, 3, 4, 5};
        static const int plain_order[] = {0, 4, 1, 2, 5, 3};
        const int* order = extended ? ext_order : plain_order;
        for (int k = 0; k < 6; ++k)
            put_i32(b, c.iv[order[k]]);
        break;
    }
    case 28:
        // Shifted out byte by byte, high byte first, because the ROWID is big-endian unlike the
        // other numbers of a block.
        put_u8(b, (uint8_t)(c.node >> 8));
        put_u8(b, (uint8_t)c.node);
        for (int s = 24; s >= 0; s -= 8)
            put_u8(b, (uint8_t)(c.partition >> s));
        // Starting at bit 40 sends six bytes; the top 16 bits of row are dropped.
        for (int s = 40; s >= 0; s -= 8)
            put_u8(b, (uint8_t)(c.row >> s));
        break;
    case 52:
        put_i32(b, (int32_t)c.words[0]);
        put_u16(b, (uint16_t)c.words[1]);
        break;
    case 53:
        put_i64(b, (int64_t)c.words[0]);
        put_i64(b, (int64_t)c.words[1]);
        put_u16(b, (uint16_t)c.words[2]);
        put_u16(b, (uint16_t)c.words[3]);
        put_u32(b, (uint32_t)(c.words[2] >> 32));
        break;
    default:
        break; /* no layout: the column carries status bytes only */
    }
}

/* The body into b from its start `base` (positions of the extended table count from base). */
void put_body(wire_buf& b, size_t base, const std::vector<peer_bcolumn>& cols, uint32_t rows, bool extended)
{
    for (const peer_bcolumn& c : cols)
        put_u16(b, c.type);
    size_t table = b.size();
    // Reserves the position table; each slot is filled once the sections before it are written and
    // the position is known.
    if (extended)
        put_zeros(b, 4u * cols.size());
    for (size_t k = 0; k < cols.size(); ++k) {
        const peer_bcolumn& c = cols[k];
        // The slot's place is absolute, the stored position relative to base. With two columns the
        // first section lies at 27 in a plain block (15 header, 4 types, 8 table) and at 12 in a
        // body assembled for compression.
        if (extended)
            set_u32(b, table + 4 * k, (uint32_t)(b.size() - base));
        bool not_null = true;
        // Any status other than 1 forces the status list, even one that carries a value, since the
        // word 1 leaves no room to tell it.
        for (const peer_bcell& cell : c.cells)
            not_null = not_null && cell.status == 1;
        put_i32(b, not_null ? 1 : 0);
        if (!not_null)
            for (const peer_bcell& cell : c.cells)
                put_u8(b, cell.status);
        for (uint32_t r = 0; r < rows; ++r)
            if (c.cells[r].status != 0)
                put_value(b, c.type, c.cells[r], extended);
    }
}

} // namespace

int32_t peer_block_write(const std::vector<peer_bcolumn>& cols, bool extended, bool compress, wire_buf* out)
{
    // The first column sets the row count and the rest must match it, as put_body indexes every
    // column's cells by row. No columns means no rows.
    uint32_t rows = cols.empty() ? 0 : (uint32_t)cols[0].cells.size();
    for (const peer_bcolumn& c : cols)
        if (c.cells.size() != rows)
            return err_bad_msg;
    // Checked before the first append, so a refused call leaves out unchanged. The column count
    // must fit its u16.
    if (rows > block_rows_max || cols.size() > 0xFFFF)
        return err_bad_msg;
    // out may already hold earlier bytes; every header offset below counts from here.
    size_t start = out->size();
    put_u32(*out, rows);
    put_u16(*out, (uint16_t)cols.size());
    put_zeros(*out, 9); /* block length, original length, flags: set below */
    if (compress) {
        wire_buf body;
        put_body(body, 0, cols, rows, extended);
        /* zlib's bound for a buffer this size; what does not shrink is kept plain */
        uint32_t room = (uint32_t)(body.size() + body.size() / 1000 + 64);
        wire_buf z(room);
        uint32_t zlen = room;
        // Compression is used only if zlib is loaded, the call succeeds and the result is smaller;
        // otherwise the plain copy below is taken.
        if (cpr_zlib_loaded() != 0 &&
            cpr_compress(z.data(), &zlen, body.data(), (uint32_t)body.size()) == 0 && zlen < body.size()) {
            put_bytes(*out, z.data(), zlen);
            // The two lengths count differently: a body of 1,000 bytes packed into 300 gives block
            // length 315 and original length 1,000.
            set_u32(*out, start + 6, zlen + block_head_len);
            set_u32(*out, start + 10, (uint32_t)body.size());
            set_u8(*out, start + 14, 1);
            return 0;
        }
        /* Kept plain with the positions it was assembled with: readers skip the table. */
        put_bytes(*out, body.data(), body.size());
    } else {
        put_body(*out, start, cols, rows, extended);
    }
    // For a plain body both lengths are equal and include the header; the flags byte keeps the
    // zero from put_zeros.
    uint32_t len = (uint32_t)(out->size() - start);
    set_u32(*out, start + 6, len);
    set_u32(*out, start + 10, len);
    return 0;
}

} // namespace rvi::peer
