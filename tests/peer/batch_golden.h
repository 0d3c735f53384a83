// Packed batch blocks worked out by hand from the block format (header, type list, the extended
// form's column positions, per column the all-not-null word, status bytes and values), byte by
// byte.  The protocol peer's block writer must reproduce them exactly (tests/peer/block_test.cpp);
// the client's unpacker tests may include this header and read the same bytes.  Each block names the
// values it holds; none depends on anything but the format.
#ifndef RVI_TESTS_PEER_BATCH_GOLDEN_H
#define RVI_TESTS_PEER_BATCH_GOLDEN_H

#include <stddef.h>
#include <stdint.h>

namespace batch_golden {

// Plain form, 1 row, 1 INTEGER column holding 42, no NULL (all-not-null 1): 25 bytes.
inline const uint8_t plain_int42[] = {
    0x01, 0x00, 0x00, 0x00,       // rows 1
    0x01, 0x00,                   // columns 1
    0x19, 0x00, 0x00, 0x00,       // block length 25
    0x19, 0x00, 0x00, 0x00,       // original length 25 (not compressed)
    0x00,                         // flags
    0x07, 0x00,                   // type INTEGER
    0x01, 0x00, 0x00, 0x00,       // all-not-null 1
    0x2A, 0x00, 0x00, 0x00,       // 42
};

// Extended form, 2 rows x (INTEGER, VARCHAR, DEC):
//   row 1: 1, "ab" followed by 3 blanks, 12.5
//   row 2: NULL, "xyz", NULL
// 81 bytes; the column sections start at 0x21, 0x2B and 0x44 of the block.
inline const uint8_t ext_81[] = {
    0x02, 0x00, 0x00, 0x00, 0x03, 0x00, 0x51, 0x00, 0x00, 0x00, 0x51, 0x00, 0x00, 0x00, 0x00, // header
    0x07, 0x00, 0x02, 0x00, 0x09, 0x00,                   // INTEGER, VARCHAR, DEC
    0x21, 0x00, 0x00, 0x00, 0x2B, 0x00, 0x00, 0x00, 0x44, 0x00, 0x00, 0x00, // column positions
    0x00, 0x00, 0x00, 0x00, 0x01, 0x00,                   // INTEGER: a NULL, statuses 1 0
    0x01, 0x00, 0x00, 0x00,                               //   1
    0x01, 0x00, 0x00, 0x00,                               // VARCHAR: all-not-null
    0x03, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 'a', 'b', //   3 blanks, "ab"
    0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 'x', 'y', 'z', // 0 blanks, "xyz"
    0x00, 0x00, 0x00, 0x00, 0x01, 0x00,                   // DEC: a NULL, statuses 1 0
    0x03, 0x00, 0x00, 0x00, 0xC1, 0x0D, 0x33,             //   3 bytes: 12.5
};

// The same rows with a zlib body: flags 1, original length = the body's length, 66; the block length
// is 15 + whatever zlib makes of it.  This is the body before compression: the column positions count
// from the body's first byte (0x12, 0x1C, 0x35), since it was assembled apart.
inline const uint8_t ext_81_zbody[] = {
    0x07, 0x00, 0x02, 0x00, 0x09, 0x00,                                     //
    0x12, 0x00, 0x00, 0x00, 0x1C, 0x00, 0x00, 0x00, 0x35, 0x00, 0x00, 0x00, //
    0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00,             //
    0x01, 0x00, 0x00, 0x00,                                                 //
    0x03, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 'a', 'b',               //
    0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 'x', 'y', 'z',          //
    0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x03, 0x00, 0x00, 0x00, 0xC1, 0x0D, 0x33,
};
inline const uint8_t ext_81_zhead_fixed[] = {0x02, 0x00, 0x00, 0x00, 0x03, 0x00}; // rows, columns
constexpr uint32_t ext_81_zorg_len = 66;

// Extended form, 1 row, 1 MVCC column (type 53) of the words 0x0102030405060708, 0x1112131415161718,
// 0x2122232425262728 and 0x3132333435363738: word 0, word 1, the low 16 bits of words 2 and 3, the
// high 32 bits of word 2.  49 bytes.
inline const uint8_t ext_mvcc[] = {
    0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x31, 0x00, 0x00, 0x00, 0x31, 0x00, 0x00, 0x00, 0x00, //
    0x35, 0x00, 0x15, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,                               //
    0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, // word 0
    0x18, 0x17, 0x16, 0x15, 0x14, 0x13, 0x12, 0x11, // word 1
    0x28, 0x27,                                     // low 16 of word 2
    0x38, 0x37,                                     // low 16 of word 3
    0x24, 0x23, 0x22, 0x21,                         // high 32 of word 2
};

// Extended form, 1 row, 1 ROWID column whose twelve bytes are all 0xFF (the undefined ROWID, read
// as row -1): 37 bytes.
inline const uint8_t ext_rowid_ff[] = {
    0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x25, 0x00, 0x00, 0x00, 0x25, 0x00, 0x00, 0x00, 0x00, //
    0x1C, 0x00, 0x15, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,                               //
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
};

// The value of an INTERVAL DAY(2) TO SECOND(6) column (type 21, type word 0x626) of 1 day 2 hours
// 3 minutes 4 seconds 5 microseconds, as the plain form (1, 5, 2, 3, w, 4) and the extended form
// (1, 2, 3, 4, 5, w) write it; in a block of 1 row, all-not-null, these 24 bytes end it.
inline const uint8_t ivdt_plain_value[] = {1, 0, 0, 0, 5, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0x26, 0x06, 0, 0, 4, 0, 0, 0};
inline const uint8_t ivdt_ext_value[] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0, 0x26, 0x06, 0, 0};

// The value of 2024-05-06 07:08:09.123456789 without a zone: in a TIMESTAMP (16) column the 12-byte
// form with microseconds (123456), in a type-26 column the 13-byte value with every nanosecond.
inline const uint8_t ts16_value[] = {0xE8, 0x07, 5, 6, 7, 8, 9, 0x40, 0xE2, 0x01, 0xE8, 0x03};
inline const uint8_t ts26_value[] = {0xE8, 0x07, 5, 6, 7, 8, 9, 0x15, 0xCD, 0x5B, 0xE8, 0x03, 0x07};

// The 28-byte plain-form image of the DEC values 12.5 and -123.45: sign, digits, scale, i16 base-100
// exponent, stored length, the stored form zero-filled to 22 bytes.
inline const uint8_t dec_plain_12_5[] = {0xC1, 3, 1, 0, 0, 3, 0xC1, 0x0D, 0x33, 0, 0, 0, 0, 0,
                                         0,    0, 0, 0, 0, 0, 0,    0,    0,    0, 0, 0, 0, 0};
inline const uint8_t dec_plain_m123_45[] = {0x3E, 5, 2, 1, 0, 5, 0x3D, 0x64, 0x4E, 0x38, 0x66, 0, 0, 0,
                                            0,    0, 0, 0, 0, 0, 0,    0,    0,    0,    0,    0, 0, 0};

} // namespace batch_golden

#endif
