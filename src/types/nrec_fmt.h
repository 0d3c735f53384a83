/* The byte format of a stored record `nrec`, as far as every writer and
 * reader of records shares it (the tuple writer of tuple/tuple4_nrec.h, the
 * batch row writer, the record readers):
 *
 *   length word  2 bytes, the record's length in 15 bits, big-endian (the
 *                top bit of byte 0 is 0: a record is at most 32,767 bytes)
 *   marks        ceil(F / 4) bytes, 2 bits per record field, field 0 in the
 *                lowest bits: 0 a value, 1 the value in its application-view
 *                form, 3 NULL (2 is never written)
 *   fields       fixed-width kinds at full width (also when NULL), variable
 *                kinds behind a head: 0x80 | L up to 127, else L >> 8 and
 *                L & 0xFF (top bit clear)
 *   appended     fields of columns added after the layout was fixed, each
 *                with its own head: 0xE0 NULL; 0x80 | o << 5 | L up to 31;
 *                else o << 5 | L >> 8 and L & 0xFF (L below 8,192); o the
 *                application-view bit
 *   trailer      6-byte words (the low 48 bits, a little-endian 32-bit word
 *                then a 16-bit one) and the 7-byte roll-back pointer, in
 *                the order the writer's layout chooses; the last 6 bytes
 *                are always the row's transaction word
 *
 * These helpers write what they are given at the place given; the callers
 * check lengths against their limits first. */
#ifndef RVI_TYPES_NREC_FMT_H
#define RVI_TYPES_NREC_FMT_H

#include <stdint.h>

#ifdef __cplusplus
namespace rvi::types {

constexpr uint32_t NREC_LEN_MAX = 0x7FFF;     /* longest record, and longest headed field */
constexpr uint32_t NREC_VAR_SHORT_MAX = 127;  /* longest field with a one-byte head */
constexpr uint32_t NREC_APP_SHORT_MAX = 31;   /* longest appended field with a one-byte head */
constexpr uint32_t NREC_APP_LEN_MAX = 0x1FFF; /* longest appended field (13 bits) */
constexpr uint8_t NREC_MARK_VALUE = 0;
constexpr uint8_t NREC_MARK_OUT_TEXT = 1;
constexpr uint8_t NREC_MARK_NULL = 3;
constexpr uint8_t NREC_APP_NULL = 0xE0;
constexpr uint32_t NREC_WORD_LEN = 6;
constexpr uint32_t NREC_RBP_LEN = 7;

/* Length word and marks. */
inline uint32_t nrec_header_size(uint32_t n_flds)
{
    return 2 + (n_flds + 3) / 4;
}

inline void nrec_len_write(uint8_t* rec, uint32_t len)
{
    rec[0] = static_cast<uint8_t>((len >> 8) & 0x7F);
    rec[1] = static_cast<uint8_t>(len & 0xFF);
}

inline void nrec_mark_set(uint8_t* rec, uint32_t fld, uint8_t mark)
{
    uint8_t* b = rec + 2 + fld / 4;
    const uint32_t shift = 2 * (fld % 4);
    *b = static_cast<uint8_t>((*b & ~(3u << shift)) | (uint32_t{mark} << shift));
}

/* Heads: their size for L bytes, and the head written (its size). */
inline uint32_t nrec_head_size(uint32_t len)
{
    return len <= NREC_VAR_SHORT_MAX ? 1 : 2;
}

inline uint32_t nrec_head_write(uint8_t* p, uint32_t len)
{
    if (len <= NREC_VAR_SHORT_MAX) {
        p[0] = static_cast<uint8_t>(0x80 | len);
        return 1;
    }
    p[0] = static_cast<uint8_t>(len >> 8);
    p[1] = static_cast<uint8_t>(len & 0xFF);
    return 2;
}

inline uint32_t nrec_app_head_size(uint32_t len)
{
    return len <= NREC_APP_SHORT_MAX ? 1 : 2;
}

inline uint32_t nrec_app_head_write(uint8_t* p, uint32_t len, uint32_t out_text)
{
    const uint32_t o = (out_text & 1) << 5;
    if (len <= NREC_APP_SHORT_MAX) {
        p[0] = static_cast<uint8_t>(0x80 | o | len);
        return 1;
    }
    p[0] = static_cast<uint8_t>(o | (len >> 8));
    p[1] = static_cast<uint8_t>(len & 0xFF);
    return 2;
}

/* The low 48 bits of v: a little-endian 32-bit word, then a 16-bit one. */
void nrec_word_write(uint8_t* p, uint64_t v);

/* The roll-back pointer: the first part's low byte, the second part with
 * bit 31 cleared, the third part. */
typedef struct nrec_rbp {
    uint16_t part1;
    uint32_t part2;
    uint16_t part3;
} nrec_rbp;

/* The 7 bytes FF FF FF FF 7F FF FF that stand in for a roll-back pointer. */
constexpr nrec_rbp NREC_RBP_PLACEHOLDER{0xFF, 0x7FFFFFFF, 0xFFFF};

/* A trailer: the items that are given, in this order. */
typedef struct nrec_trailer {
    const uint64_t* extra;      /* 6 bytes */
    const nrec_rbp* rbp_before; /* 7 bytes before the row number */
    const uint64_t* row;        /* 6 bytes */
    const nrec_rbp* rbp_after;  /* 7 bytes after the row number */
    uint64_t trx;               /* always: the last 6 bytes */
} nrec_trailer;

uint32_t nrec_trailer_size(const nrec_trailer& t);

/* Readers: the length word, a 6-byte word, a roll-back pointer. */
inline uint32_t nrec_len_read(const uint8_t* rec)
{
    return (uint32_t{rec[0] & 0x7Fu} << 8) | rec[1];
}
uint64_t nrec_word_read(const uint8_t* p);
nrec_rbp nrec_rbp_read(const uint8_t* p);
/* Writes the trailer at p; its size. */
uint32_t nrec_trailer_write(uint8_t* p, const nrec_trailer& t);

} // namespace rvi::types
#endif

#endif
