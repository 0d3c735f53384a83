/* ROWIDs: the name of one row by node, partition and row number, in its
 * four forms and the conversions between them.
 *
 *   zvrd          in memory: 16-bit node, 32-bit partition, 64-bit row
 *                 number of which 48 bits are used (16 bytes);
 *   zvrd_bin      12 bytes big-endian: node (2), partition (4), the low 48
 *                 bits of the row number (6); carried by messages, rows,
 *                 LOB descriptors and bookmarks from protocol level 9 on;
 *   zvrd_base64   18 characters of the base64 alphabet, 6 bits each, most
 *                 significant first; characters 0, 1 and 4 carry fixed
 *                 zero bits (character 0 is always 'A');
 *   old rowid     one unsigned 64-bit number packed by a ROWID layout
 *                 (node bits n, row width R, largest partition and node
 *                 numbers): node in the top n bits, row in the low R bits,
 *                 the partition between; used below protocol level 9.
 *
 * All fields compare as unsigned numbers.  The undefined ROWID (every bit
 * set) marks the absence of a row; its binary form is twelve 0xFF bytes and
 * reads back as undefined, although the binary form keeps only 48 row bits.
 *
 * Text readers and writers answer -1 for bad text, a text length other
 * than 18, too little room or a missing pointer; old-form packing answers
 * ZVRD_EC_OUT_OF_RANGE for a field beyond the layout (and the old-form
 * calls for a missing pointer); unpacking never fails on a value (a field
 * beyond the layout gives the zero ROWID).  No state, no locks, no
 * allocation. */
#ifndef RVI_CALC_ROWID_H
#define RVI_CALC_ROWID_H

#include <stdint.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZVRD_EC_OUT_OF_RANGE (-2301) /* ROWID is out of range */

#define ZVRD_BIN_LEN 12
#define ZVRD_TEXT_LEN 18
/* zvrd_base64_is_valid's answer for a text it accepts. */
#define ZVRD_TEXT_VALID 2

typedef struct zvrd {
    uint16_t node_no; /* node of the cluster; 0 outside clusters */
    uint32_t part_no; /* partition within the node */
    int64_t row_no;   /* row within the partition; 48 bits used */
} zvrd;

/* The binary form as a value, for records that hold one. */
typedef struct zvrd_bin {
    uint8_t bytes[ZVRD_BIN_LEN];
} zvrd_bin;

/* Text to binary: 12, or -1 (bad character, fixed-zero bit set, len other
 * than 18, room below 12).  A refused text leaves bin untouched. */
int32_t zvrd_base64_to_zvrd_bin(const char* text, int32_t len, uint8_t* bin, int32_t room);

/* Binary to text: 18 characters, no terminator; -1 when len is below 12 or
 * room below 18. */
int32_t zvrd_base64_from_zvrd_bin(const uint8_t* bin, int32_t len, char* text, int32_t room);

/* Text to value: 12 or -1 as zvrd_base64_to_zvrd_bin; the text of the
 * undefined ROWID reads as the undefined ROWID. */
int32_t zvrd_base64_to_zvrd(const char* text, int32_t len, zvrd* out);

/* Value to text (the low 48 row bits): 18, or -1 when room is below 18. */
int32_t zvrd_base64_from_zvrd(const zvrd* rd, char* text, int32_t room);

/* The text of (node, partition, row) and a zero byte: 0, or -1 when room
 * is below 19. */
int32_t zvrd_base64_encode(char* text, int32_t room, uint16_t node_no, uint32_t part_no, int64_t row_no);

/* ZVRD_TEXT_VALID when len is 18, count is 0 and every character is in the
 * alphabet; else 0.  The fixed-zero bits are not checked. */
int32_t zvrd_base64_is_valid(const char* text, int32_t len, int32_t count);

/* -1, 0 or 1 by node, then partition, then row number, each unsigned. */
int32_t zvrd_cmp(const zvrd* a, const zvrd* b);
int32_t zvrd_is_equal(zvrd a, zvrd b);

zvrd zvrd_undef_create(void);
zvrd zvrd_zero_create(void);
int32_t zvrd_dop_check_valid(void);

/* The 12-byte form of a value, and a value from its 12 bytes (twelve 0xFF
 * bytes give the undefined ROWID). */
void zvrd_to_bin(const zvrd* rd, uint8_t* bin);
void zvrd_from_bin(const uint8_t* bin, zvrd* out);
/* The 12 bytes of the undefined ROWID (zvrd_to_bin of zvrd_undef_create), written without the
 * conversion: every record that starts without a row writes them. */
static inline void zvrd_undef_to_bin(uint8_t* bin)
{
    memset(bin, 0xFF, ZVRD_BIN_LEN);
}

/* Old form by layout (n node bits, row width R: 48, anything else 44).
 * Packing: 0, or ZVRD_EC_OUT_OF_RANGE with *out unwritten when a field
 * exceeds the layout's largest value or its bits.  Unpacking: 0; the zero
 * ROWID when a field exceeds the layout. */
int32_t zvrd_to_old_rowid(uint16_t n_bits, uint16_t row_bits, uint32_t max_part_no, uint16_t max_node_no,
                          const zvrd* rd, uint64_t* out);
int32_t zvrd_bin_to_old_rowid(uint16_t n_bits, uint16_t row_bits, uint32_t max_part_no, uint16_t max_node_no,
                              const uint8_t* bin, uint64_t* out);
int32_t zvrd_from_old_rowid(uint16_t n_bits, uint16_t row_bits, uint32_t max_part_no, uint16_t max_node_no,
                            uint64_t old, zvrd* out);
int32_t zvrd_bin_from_old_rowid(uint16_t n_bits, uint16_t row_bits, uint32_t max_part_no,
                                uint16_t max_node_no, uint64_t old, uint8_t* bin);

#ifdef __cplusplus
}
#endif

#endif
