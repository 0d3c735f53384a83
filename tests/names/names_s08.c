/* By-name rows of the columnar batch: each function declared here as an
 * application writes it from the documentation of batches, packed blocks
 * and their writers, and called once with a case whose result the
 * documentation states.  The batch, its column entries, column data and
 * string cells are laid out as documented; memory objects come from the
 * runtime's own creator. */
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "names/names_rows.h"

/* ---- the documented layouts ---- */
struct s08_coldata {
    /* The rows reach into this struct only for status and values. The other members still have to
       keep their order and width, because they fix the offsets at which those two are found. */
    void* get;
    void* set;
    void* cpy;
    void* ptr;
    int16_t elem_size;
    uint32_t capacity;
    uint32_t str_used;
    uint32_t str_end;
    uint32_t str_freed;
    uint32_t str_start;
    /* One byte per row. The rows store 1 for a row with a value and 0 for a NULL, and a NULL's
       cell in values is then left as it was. */
    uint8_t* status;
    void* block;
    /* Cells lie back to back by row, with a width set by the column's type: row 1 starts at byte 4
       for INTEGER and at byte 13 for type 16. Character columns hold struct s08_colstr cells here. */
    uint8_t* values;
    uint8_t recreated;
};

struct s08_col {
    /* Set to 1 by rows whose column has no NULL; some of them then leave the status bytes
       unwritten. Rows that need the status bytes looked at keep it 0. */
    int32_t all_not_null;
    uint32_t attached;
    uint16_t* row_map;
    struct s08_coldata* data;
};

struct s08_bdta3 {
    uint32_t row_counter;
    uint16_t n_cols;
    /* Rows held, which is not the capacity given at creation. Writing cells straight into column
       data does not move it, so a row that packs the whole batch sets it by hand. */
    uint32_t n_rows;
    uint16_t* types;
    struct s08_col* cols;
};

struct s08_colstr {
    /* Bytes at data without the trailing blanks, which are only counted in n_blanks. "ab" and
       three blanks is len 2 and n_blanks 3. */
    uint32_t len;
    uint32_t n_blanks;
    /* Carries no terminator to rely on, so the rows compare it with memcmp over len bytes. */
    char* data;
};

struct s08_rowid {
    /* Alignment usually leaves two bytes of padding after this member, making 16 bytes in memory.
       The packed form has no padding and is 12 bytes: 2 for the node, 4 for the partition, 6 for
       the row number. */
    int16_t node_no;
    int32_t part_no;
    int64_t row_no;
};

/* ---- the runtime's memory objects ---- */
void* rt_memobj_heap_create_fast_ex(void* env, void* acct, uint32_t len, void* buf, int32_t zero_fill,
                                    const char* file, int32_t line);
void rt_memobj_destroy(void* env, void* mo);

/* ---- the batch ---- */
struct s08_bdta3* bdta3_create_with_col_data(void* env, void* mo, uint16_t n_cols, const uint16_t* types,
                                             uint32_t capacity);
/* Returns 0 once the bytes are stored in the column's cell for the row. The memory object is
   passed along because the cell points at its bytes instead of holding them. */
int32_t bdta3_col_assign_str(void* env, void* mo, struct s08_col* col, uint32_t row, const char* bytes, uint32_t len,
                             uint32_t n_blanks);
void bdta3_trunc_value(struct s08_colstr* cell, uint16_t len);
/* Returns the text's length without the closing newline. No buffer size is passed, so the caller
   must bring enough room. */
int32_t bdta3_print_single_row(char* buf, const struct s08_bdta3* batch, uint32_t row);

/* ---- packed blocks ---- */
uint8_t* bdta3_package(void* env, void* mo, struct s08_bdta3* batch, uint32_t* len, uint32_t start_row, uint32_t n,
                       int32_t compress);
/* Makes a new batch from a block and reports through code, where 0 is success. A capacity above
   the block's row count leaves room for a later append. */
struct s08_bdta3* bdta3_unpack_low(void* env, void* mo, const uint8_t* block, uint32_t capacity, int32_t ext_form,
                                   int32_t* code);
/* Unpacks into a batch that already exists, from start_row on. Passing the batch's own n_rows as
   start_row appends the block's rows behind those present. */
int32_t bdta3_unpack_with_bdta_low(void* env, void* mo, struct s08_bdta3* batch, const uint8_t* block,
                                   uint32_t start_row, void* reserved, uint32_t capacity, int32_t ext_form);
uint32_t bdta3_unpack_len(const uint8_t* block);
uint32_t bdta3_unpack_org_len(const uint8_t* block);
/* pos goes in as the offset to write at and comes out just past the last byte written. The writers
   below and the unpack functions, which read, use it the same way. */
int32_t bdta3_pack_coldata(void* env, uint8_t* block, uint32_t* pos, struct s08_bdta3* batch, const uint32_t* list,
                           uint16_t col, uint32_t start_row, uint32_t n, int32_t ext_form);
/* Stores values only for rows marked as non-NULL, so the status bytes have to be in place before
   the call. */
int32_t bdta3_unpack_col_date(void* env, void* mo, struct s08_col* col, uint32_t start_row, uint32_t n,
                              const uint8_t* body, uint32_t* pos);

/* The shape shared by the writers that need no environment and return nothing, so one helper can
   run them. The ROWID writer takes env and ext_form and returns a code, hence its own row. */
typedef void (*s08_writer)(uint8_t* buf, uint32_t* pos, const struct s08_col* col, const uint32_t* list,
                           uint32_t start_row, uint32_t n);
void bdat3_pack_coldata_str(uint8_t* buf, uint32_t* pos, const struct s08_col* col, const uint32_t* list,
                            uint32_t start_row, uint32_t n);
void bdat3_pack_coldata_int(uint8_t* buf, uint32_t* pos, const struct s08_col* col, const uint32_t* list,
                            uint32_t start_row, uint32_t n);
void bdat3_pack_coldata_int64(uint8_t* buf, uint32_t* pos, const struct s08_col* col, const uint32_t* list,
                              uint32_t start_row, uint32_t n);
void bdat3_pack_coldata_float(uint8_t* buf, uint32_t* pos, const struct s08_col* col, const uint32_t* list,
                              uint32_t start_row, uint32_t n);
void bdat3_pack_coldata_double(uint8_t* buf, uint32_t* pos, const struct s08_col* col, const uint32_t* list,
                               uint32_t start_row, uint32_t n);
void bdat3_pack_coldata_xdec(uint8_t* buf, uint32_t* pos, const struct s08_col* col, const uint32_t* list,
                             uint32_t start_row, uint32_t n);
void bdat3_pack_coldata_xdec_ex(uint8_t* buf, uint32_t* pos, const struct s08_col* col, const uint32_t* list,
                                uint32_t start_row, uint32_t n);
void bdat3_pack_coldata_time(uint8_t* buf, uint32_t* pos, const struct s08_col* col, const uint32_t* list,
                             uint32_t start_row, uint32_t n);
void bdat3_pack_coldata_ivym(uint8_t* buf, uint32_t* pos, const struct s08_col* col, const uint32_t* list,
                             uint32_t start_row, uint32_t n);
void bdat3_pack_coldata_ivdt(uint8_t* buf, uint32_t* pos, const struct s08_col* col, const uint32_t* list,
                             uint32_t start_row, uint32_t n);
void bdat3_pack_coldata_ivdt_ex(uint8_t* buf, uint32_t* pos, const struct s08_col* col, const uint32_t* list,
                                uint32_t start_row, uint32_t n);
int32_t bdat3_pack_coldata_rowid(void* env, uint8_t* buf, uint32_t* pos, const struct s08_col* col,
                                 const uint32_t* list, uint32_t start_row, uint32_t n, int32_t ext_form);
int32_t bdta3_pack_coldata_rowid_single(void* env, uint8_t* buf, uint32_t* pos, const struct s08_rowid* rowid,
                                        int32_t old_form);
void bdat3_pack_coldata_ptr(uint8_t* buf, uint32_t* pos, const struct s08_col* col, const uint32_t* list,
                            uint32_t start_row, uint32_t n);
void bdat3_pack_coldata_mvcc(uint8_t* buf, uint32_t* pos, const struct s08_col* col, const uint32_t* list,
                             uint32_t start_row, uint32_t n);

/* ---- the auto form's encoded values ---- */
int32_t bdta3_pack_coldata_optimize(uint8_t* body, uint16_t type, uint32_t* pos, const struct s08_col* col,
                                    uint32_t start_row, uint32_t n, int64_t base, uint8_t flag);
/* flag picks the encoding. In the rows below 7 is one value for all rows, 11 a run given by its
   first value, and 15 a base followed by 16-bit deltas. */
void bdat3_pack_coldata_int_optimize(uint8_t* body, uint32_t* pos, const struct s08_col* col, uint32_t start_row,
                                     uint32_t n, int32_t base, uint8_t flag);
void bdat3_pack_coldata_int64_optimize(uint8_t* body, uint32_t* pos, const struct s08_col* col, uint32_t start_row,
                                       uint32_t n, int64_t base, uint8_t flag);
/* The matching reader: it takes encoded bytes from body at pos and fills n cells beginning at
   start_row, so earlier rows of the column keep their values. */
int32_t bdta3_unpack_col_int_optimize(void* env, void* mo, struct s08_col* col, uint32_t start_row, uint32_t n,
                                      const uint8_t* body, uint32_t* pos, uint8_t flag);
int32_t bdta3_unpack_col_int64_optimize(void* env, void* mo, struct s08_col* col, uint32_t start_row, uint32_t n,
                                        const uint8_t* body, uint32_t* pos, uint8_t flag);
int32_t bdta3_unpack_col_str_optimize(void* env, void* mo, struct s08_col* col, uint32_t start_row, uint32_t n,
                                      const uint8_t* body, uint32_t* pos, uint8_t flag);

/* An environment without an error stack: failures are returned, not
 * recorded. */
static uint64_t s08_env[8];

/* A memory object and a batch of the types in it, capacity rows; the
 * caller gives the memory object back with s08_done. */
struct s08_fix {
    /* Holds the batch as well: the rows never free b on its own, they destroy this object. */
    void* mo;
    struct s08_bdta3* b;
};

/* Returns nonzero only when both the memory object and the batch exist. On failure the memory
   object may already be there, which is why callers run s08_done on that path too. */
static int s08_make(struct s08_fix* f, const uint16_t* types, uint16_t n_cols, uint32_t capacity)
{
    f->mo = rt_memobj_heap_create_fast_ex(s08_env, NULL, 1u << 16, NULL, 1, __FILE__, __LINE__);
    /* Without a memory object the batch is not attempted and b becomes NULL, so the single test of
       b below covers both failures. */
    f->b = f->mo != NULL ? bdta3_create_with_col_data(s08_env, f->mo, n_cols, types, capacity) : NULL;
    return f->b != NULL;
}

static void s08_done(struct s08_fix* f)
{
    /* mo is NULL when s08_make could not create it, and s08_done is called in that case as well. */
    if (f->mo != NULL)
        rt_memobj_destroy(s08_env, f->mo);
}

/* Stores an INTEGER with its non-NULL mark. It leaves all_not_null and n_rows alone, so a caller
   that depends on those sets them itself. */
static void s08_put_i32(struct s08_col* c, uint32_t row, int32_t v)
{
    /* values is a byte pointer, so the cell's offset is worked out by hand: row 2 starts at byte
       8. memcpy needs no aligned int32_t there. */
    memcpy(c->data->values + 4u * row, &v, 4);
    c->data->status[row] = 1;
}

/* ---- rows ---- */

/* INTEGER 7, a NULL, a VARCHAR of 60 bytes: "7|NULL|too long to show",
 * its newline, and the length without it. */
static const char* row_print_single_row(void)
{
    /* The second and third columns share a type, so the NULL and the long string go through the
       same kind of column and differ only in status and content. */
    const uint16_t types[] = {7, 2, 2};
    struct s08_fix f;
    const char* why = NULL;
    char text[256];
    char sixty[60];
    if (!s08_make(&f, types, 3, 1)) {
        s08_done(&f);
        return "no batch";
    }
    /* The array is filled to its end with no terminator. The store call gets the length 60
       explicitly. */
    memset(sixty, 'v', sizeof sixty);
    s08_put_i32(&f.b->cols[0], 0, 7);
    f.b->cols[1].data->status[0] = 0;
    f.b->cols[2].data->status[0] = 1;
    /* The string must be stored before the print, and the first failure decides the reason. The
       expected 23 is 1 for "7", 1 for the bar, 4 for "NULL", 1 for the bar and 16 for "too long to
       show"; the newline is a 24th character. */
    if (bdta3_col_assign_str(s08_env, f.mo, &f.b->cols[2], 0, sixty, 60, 0) != 0)
        why = "string not stored";
    else if (bdta3_print_single_row(text, f.b, 0) != 23)
        why = "length other than 23";
    else if (strcmp(text, "7|NULL|too long to show\n") != 0)
        why = "text other than documented";
    s08_done(&f);
    return why;
}

/* A type-30 column (status bytes only) beside an INTEGER, packed by
 * bdta3_package and read back by bdta3_unpack_low. */
static const char* row_unpack_low(void)
{
    const uint16_t types[] = {30, 7};
    const uint8_t want[] = {2, 0, 0, 0, 2, 0, 37, 0, 0, 0, 37, 0, 0, 0, 0, 30, 0, 7, 0,
                            0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 42, 0, 0, 0, 43, 0, 0, 0};
    struct s08_fix f;
    const char* why = NULL;
    uint32_t len = 0;
    /* Starts at a value other than 0, so the later test passes only if bdta3_unpack_low really
       stores its result. */
    int32_t code = 1;
    uint8_t* blk;
    struct s08_bdta3* back;
    if (!s08_make(&f, types, 2, 2)) {
        s08_done(&f);
        return "no batch";
    }
    /* This column has one value and one NULL and no cell contents to set; its status bytes are all
       that the row writes and later reads back. */
    f.b->cols[0].data->status[0] = 1;
    f.b->cols[0].data->status[1] = 0;
    s08_put_i32(&f.b->cols[1], 0, 42);
    s08_put_i32(&f.b->cols[1], 1, 43);
    /* Both INTEGER rows have values, so this column is flagged. The type-30 column next to it has
       a NULL and must not be. */
    f.b->cols[1].all_not_null = 1;
    /* The cells were written directly, so the batch has to be told that it holds two rows before
       it is packed. */
    f.b->n_rows = 2;
    /* Packs rows 0 and 1 with compress 0, so the block can be compared byte for byte with the
       table above. */
    blk = bdta3_package(s08_env, f.mo, f.b, &len, 0, 2, 0);
    /* The length is tested before memcmp, which keeps the comparison inside the returned block. On
       a mismatch the row ends here and the reader never sees a block that is already known to
       differ. */
    if (blk == NULL || len != sizeof want || memcmp(blk, want, sizeof want) != 0) {
        s08_done(&f);
        return "block other than worked out";
    }
    /* Room for 4 rows although the block has 2. The last step appends the same block at row 2 and
       needs the other half, after which n_rows must be 4. */
    back = bdta3_unpack_low(s08_env, f.mo, blk, 4, 0, &code);
    if (back == NULL || code != 0)
        why = "the writer's block refused";
    else if (back->types[0] != 30 || back->cols[0].data->status[0] != 1 || back->cols[0].data->status[1] != 0)
        why = "type-30 column other than written";
    else if (bdta3_unpack_with_bdta_low(s08_env, f.mo, back, blk, back->n_rows, NULL, 4, 0) != 0 ||
             back->n_rows != 4)
        why = "append of the same block refused";
    /* The calls that made blk and back were given f.mo, and neither is freed separately. They must
       not be used after this. */
    s08_done(&f);
    return why;
}

/* A stored body: both lengths are the block's; org_len as it is. */
static const char* row_unpack_len(void)
{
    /* The two lengths differ, 25 and 24, so the result shows which one was read: 24 is expected
       with the last byte at 0. */
    const uint8_t hdr[15] = {1, 0, 0, 0, 1, 0, 25, 0, 0, 0, 24, 0, 0, 0, 0};
    NAMES_EXPECT(bdta3_unpack_len(hdr) == 24, "stored body: not org_len");
    return NULL;
}

static const char* row_unpack_org_len(void)
{
    /* With the last byte at 1 the answer is 66 + 15 = 81. Taking the other length, 92, would give
       a different number, so a mix-up shows. */
    const uint8_t hdr[15] = {1, 0, 0, 0, 1, 0, 92, 0, 0, 0, 66, 0, 0, 0, 1};
    NAMES_EXPECT(bdta3_unpack_org_len(hdr) == 81, "compressed: not org_len + 15");
    return NULL;
}

/* The values of rows 0 .. 2 of an INTEGER column (5, NULL, -1) at an
 * offset, in the room they take. */
static const char* row_pack_coldata(void)
{
    const uint16_t types[] = {7};
    /* Four bytes for 5 and four for -1, with a 0xEE guard at each end. The NULL between them takes
       no space. */
    const uint8_t want[] = {0xEE, 5, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xEE};
    struct s08_fix f;
    const char* why = NULL;
    uint8_t buf[10];
    /* Starts behind the first guard byte. The end position is then 1 + 2 x 4 = 9, which is the
       index of the second guard. */
    uint32_t pos = 1;
    if (!s08_make(&f, types, 1, 3)) {
        s08_done(&f);
        return "no batch";
    }
    s08_put_i32(&f.b->cols[0], 0, 5);
    /* Only the mark is written for row 1; its cell is never given a value, as nothing of it may
       appear in the output. */
    f.b->cols[0].data->status[1] = 0;
    s08_put_i32(&f.b->cols[0], 2, -1);
    /* Fills the whole buffer before packing, so a byte written before offset 1 or from offset 9 on
       differs from the expected array. */
    memset(buf, 0xEE, sizeof buf);
    if (bdta3_pack_coldata(s08_env, buf, &pos, f.b, NULL, 0, 0, 3, 1) != 0)
        why = "failed";
    else if (pos != 9 || memcmp(buf, want, sizeof want) != 0)
        why = "bytes other than worked out";
    s08_done(&f);
    return why;
}

/* 2024-02-29 13:14:15.123456 without a zone in its 12-byte form: the
 * 13-byte value with the fraction in nanoseconds (123456000 = 0x075BCA00). */
static const char* row_unpack_col_date(void)
{
    const uint16_t types[] = {16};
    /* The fraction here is three bytes in microseconds: 123456 is 0x01E240, low byte first. */
    const uint8_t form[12] = {0xE8, 0x07, 2, 29, 13, 14, 15, 0x40, 0xE2, 0x01, 0xE8, 0x03};
    /* 0x075BCA00 is split in two: its low three bytes 00 CA 5B sit where the short fraction was,
       and its high byte 07 comes last, behind the two bytes E8 03 that are carried over unchanged. */
    const uint8_t want[13] = {0xE8, 0x07, 2, 29, 13, 14, 15, 0x00, 0xCA, 0x5B, 0xE8, 0x03, 0x07};
    struct s08_fix f;
    const char* why = NULL;
    uint32_t pos = 0;
    if (!s08_make(&f, types, 1, 2)) {
        s08_done(&f);
        return "no batch";
    }
    /* Keeps the column marked as one that may have NULLs, so that the status bytes set next count. */
    f.b->cols[0].all_not_null = 0;
    f.b->cols[0].data->status[0] = 0;
    f.b->cols[0].data->status[1] = 1;
    /* Two rows are asked for but only row 1 has a value, so one 12-byte form is read and pos ends
       at 12. The value must land in row 1's cell, 13 bytes into values, not in the first cell. */
    if (bdta3_unpack_col_date(s08_env, f.mo, &f.b->cols[0], 0, 2, form, &pos) != 0)
        why = "failed";
    else if (pos != 12)
        why = "not one 12-byte value for one non-NULL row";
    else if (memcmp(f.b->cols[0].data->values + 13, want, 13) != 0)
        why = "value other than worked out";
    s08_done(&f);
    return why;
}

/* One writer by type on rows 0 .. 1 of a column of the type: its bytes
 * against the bytes worked out. */
static const char* s08_writer_row(uint16_t type, s08_writer w, const uint8_t* elem, uint32_t elem_len,
                                  const uint8_t* want, uint32_t want_len)
{
    struct s08_fix f;
    const char* why = NULL;
    uint8_t buf[96];
    /* Starts at 2, not 0, so a writer that ignores the incoming position puts its bytes in the
       wrong place and fails the comparison. */
    uint32_t pos = 2;
    if (!s08_make(&f, &type, 1, 2)) {
        s08_done(&f);
        return "no batch";
    }
    /* Row 0 has the value and row 1 is NULL. The call covers both rows, so the expected bytes are
       those of a single value and a writer that gives a NULL some space is caught by pos. */
    f.b->cols[0].data->status[0] = 1;
    f.b->cols[0].data->status[1] = 0;
    /* Puts the in-memory form into row 0's cell. elem_len must not exceed what the column's values
       can hold, as it is not checked here. */
    memcpy(f.b->cols[0].data->values, elem, elem_len);
    /* Gives the bytes behind the value a known content; the byte at the final pos is later tested
       for it. */
    memset(buf, 0xEE, sizeof buf);
    w(buf, &pos, &f.b->cols[0], NULL, 0, 2);
    /* pos is compared first, so the test of buf[pos] further down looks at the byte right behind a
       value of the expected length. */
    if (pos != 2 + want_len || memcmp(buf + 2, want, want_len) != 0)
        why = "bytes other than worked out";
    else if (buf[pos] != 0xEE)
        why = "written past the value";
    s08_done(&f);
    return why;
}

static const char* row_writer_int(void)
{
    const int32_t v = 300;
    /* 300 is 0x012C, written low byte first. */
    const uint8_t want[] = {0x2C, 0x01, 0, 0};
    return s08_writer_row(7, bdat3_pack_coldata_int, (const uint8_t*)&v, 4, want, sizeof want);
}

static const char* row_writer_int64(void)
{
    /* A negative value shows that all eight bytes are written: -2 is FE followed by seven FF. */
    const int64_t v = -2;
    const uint8_t want[] = {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    return s08_writer_row(8, bdat3_pack_coldata_int64, (const uint8_t*)&v, 8, want, sizeof want);
}

static const char* row_writer_float(void)
{
    /* 1.5 is exact in binary, so its bit pattern 0x3FC00000 involves no rounding and can be
       compared as bytes. */
    const float v = 1.5f;
    const uint8_t want[] = {0x00, 0x00, 0xC0, 0x3F};
    return s08_writer_row(10, bdat3_pack_coldata_float, (const uint8_t*)&v, 4, want, sizeof want);
}

static const char* row_writer_double(void)
{
    /* Also exact in binary: the pattern is 0xBFC0000000000000, where the top bit is the minus
       sign. */
    const double v = -0.125;
    const uint8_t want[] = {0, 0, 0, 0, 0, 0, 0xC0, 0xBF};
    return s08_writer_row(11, bdat3_pack_coldata_double, (const uint8_t*)&v, 8, want, sizeof want);
}

/* The decimal 12.5: sign 193, precision 3, scale 1, exponent 0, stored
 * length 3, stored form C1 0D 33 (the in-memory value of 30 bytes: sign,
 * precision, scale, pad, exponent, length, stored form, zero byte). */
static const uint8_t s08_dec125[30] = {193, 3, 1, 0, 0, 0, 3, 0xC1, 0x0D, 0x33};

static const char* row_writer_xdec(void)
{
    /* The full form is 28 bytes against 30 in memory. The pad byte goes, so the stored form C1 0D
       33 moves from offset 7 to offset 6, and the zero tail is one byte shorter as well. */
    const uint8_t want[28] = {193, 3, 1, 0, 0, 3, 0xC1, 0x0D, 0x33};
    return s08_writer_row(9, bdat3_pack_coldata_xdec, s08_dec125, 30, want, sizeof want);
}

static const char* row_writer_xdec_ex(void)
{
    /* The short form keeps only the stored length, widened to four bytes, and that many stored
       bytes: 4 + 3 = 7. Sign, precision, scale and exponent are not written separately. */
    const uint8_t want[] = {3, 0, 0, 0, 0xC1, 0x0D, 0x33};
    return s08_writer_row(9, bdat3_pack_coldata_xdec_ex, s08_dec125, 30, want, sizeof want);
}

static const char* row_writer_time(void)
{
    /* The fraction is 0x075BCD15, or 123456789 nanoseconds. The written form has 123456
       microseconds, so the last 789 are cut off; rounding would have given 123457. */
    const uint8_t v[13] = {0xE8, 0x07, 2, 29, 13, 14, 15, 0x15, 0xCD, 0x5B, 0xE8, 0x03, 0x07};
    const uint8_t want[12] = {0xE8, 0x07, 2, 29, 13, 14, 15, 0x40, 0xE2, 0x01, 0xE8, 0x03};
    return s08_writer_row(16, bdat3_pack_coldata_time, v, 13, want, sizeof want);
}

static const char* row_writer_ivym(void)
{
    /* The third word is 0x102 so that its two low bytes differ, 2 and 1, and a swapped byte order
       would show. */
    const int32_t v[3] = {3, 4, 0x102};
    const uint8_t want[] = {3, 0, 0, 0, 4, 0, 0, 0, 2, 1, 0, 0};
    return s08_writer_row(20, bdat3_pack_coldata_ivym, (const uint8_t*)v, 12, want, sizeof want);
}

/* 1 day 2 hours 3 minutes 4 seconds 5 microseconds, type word 0x626: the
 * in-memory record is days, hours, minutes, seconds, fraction, word. */
static const int32_t s08_ivdt[6] = {1, 2, 3, 4, 5, 0x626};

static const char* row_writer_ivdt(void)
{
    /* The members do not keep their in-memory order here: days, fraction, hours, minutes, type
       word, seconds. Each holds a different number, so any exchange of two is noticed. */
    const uint8_t want[] = {1, 0, 0, 0, 5, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0x26, 6, 0, 0, 4, 0, 0, 0};
    return s08_writer_row(21, bdat3_pack_coldata_ivdt, (const uint8_t*)s08_ivdt, 24, want, sizeof want);
}

static const char* row_writer_ivdt_ex(void)
{
    /* Same input as the row above, but this writer keeps the order of the in-memory record. */
    const uint8_t want[] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0, 0x26, 6, 0, 0};
    return s08_writer_row(21, bdat3_pack_coldata_ivdt_ex, (const uint8_t*)s08_ivdt, 24, want, sizeof want);
}

static const char* row_writer_ptr(void)
{
    /* One array serves as input and as expected output, since the six bytes are to pass unchanged.
       Writing a seventh would overwrite the 0xEE that the helper checks. */
    const uint8_t v[6] = {1, 2, 3, 4, 5, 6};
    return s08_writer_row(52, bdat3_pack_coldata_ptr, v, 6, v, 6);
}

/* The version cell: words 0 and 1, the low 16 bits of words 2 and 3, the
 * high 32 bits of word 2. */
static const char* row_writer_mvcc(void)
{
    const uint8_t v[32] = {8, 7, 6, 5, 4, 3, 2, 1, 0x18, 0x17, 0x16, 0x15, 0x14, 0x13, 0x12, 0x11,
                           0x22, 0x21, 0, 0, 0x44, 0x43, 0x42, 0x41, 0x32, 0x31, 0, 0, 0, 0, 0, 0};
    /* 8 + 8 + 2 + 2 + 4 = 24 bytes. The low part of word 3 stands between the two parts of word 2,
       so word 2 is not contiguous in the output. */
    const uint8_t want[24] = {8, 7, 6, 5, 4, 3, 2, 1, 0x18, 0x17, 0x16, 0x15, 0x14, 0x13, 0x12, 0x11,
                              0x22, 0x21, 0x32, 0x31, 0x44, 0x43, 0x42, 0x41};
    return s08_writer_row(53, bdat3_pack_coldata_mvcc, v, 32, want, sizeof want);
}

/* "ab" with 3 trailing blanks: blank count 3, length 2, the two bytes. */
static const char* row_writer_str(void)
{
    const uint16_t type = 2;
    const uint8_t want[] = {3, 0, 0, 0, 2, 0, 0, 0, 'a', 'b'};
    struct s08_fix f;
    const char* why = NULL;
    uint8_t buf[32];
    uint32_t pos = 0;
    if (!s08_make(&f, &type, 1, 1)) {
        s08_done(&f);
        return "no batch";
    }
    f.b->cols[0].data->status[0] = 1;
    /* The blanks are passed as ordinary bytes, with length 5 and a blank count of 0. The split
       into two bytes and three blanks is therefore the library's work, not the row's. */
    if (bdta3_col_assign_str(s08_env, f.mo, &f.b->cols[0], 0, "ab   ", 5, 0) != 0) {
        s08_done(&f);
        return "string not stored";
    }
    /* Returns nothing, so pos and the bytes are the only evidence: 4 + 4 + 2 = 10 bytes. */
    bdat3_pack_coldata_str(buf, &pos, &f.b->cols[0], NULL, 0, 1);
    if (pos != sizeof want || memcmp(buf, want, sizeof want) != 0)
        why = "bytes other than worked out";
    s08_done(&f);
    return why;
}

/* Node 1, partition 2, row 3: 00 01 | 00 00 00 02 | 00 00 00 00 00 03. */
static const char* row_writer_rowid(void)
{
    const uint16_t type = 28;
    const struct s08_rowid rd = {1, 2, 3};
    /* High byte first, unlike the number writers above, and the 64-bit row number is cut to six
       bytes. */
    const uint8_t want[12] = {0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 3};
    struct s08_fix f;
    const char* why = NULL;
    uint8_t buf[32];
    uint32_t pos = 0;
    if (!s08_make(&f, &type, 1, 1)) {
        s08_done(&f);
        return "no batch";
    }
    /* The only row has a value, and its status byte is not written here. */
    f.b->cols[0].all_not_null = 1;
    /* Copies the struct with its padding, since the cell in memory has the struct's layout and not
       the packed one. */
    memcpy(f.b->cols[0].data->values, &rd, sizeof rd);
    if (bdat3_pack_coldata_rowid(s08_env, buf, &pos, &f.b->cols[0], NULL, 0, 1, 1) != 0)
        why = "failed";
    else if (pos != 12 || memcmp(buf, want, 12) != 0)
        why = "bytes other than worked out";
    s08_done(&f);
    return why;
}

static const char* row_rowid_single(void)
{
    const struct s08_rowid rd = {1, 2, 3};
    const uint8_t want[12] = {0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 3};
    /* Exactly large enough: the value starts at offset 4 and takes 12 bytes. No batch is needed,
       because this function takes the ROWID directly. */
    uint8_t buf[16];
    uint32_t pos = 4;
    NAMES_EXPECT(bdta3_pack_coldata_rowid_single(s08_env, buf, &pos, &rd, 0) == 0, "failed");
    NAMES_EXPECT(pos == 16 && memcmp(buf + 4, want, 12) == 0, "bytes other than worked out");
    return NULL;
}

/* 300 INTEGER rows 1000 and 66000 in turn: base 1000 and 16-bit deltas. */
static const char* row_pack_coldata_optimize(void)
{
    const uint16_t types[] = {7};
    /* 1000 is 0x03E8, written as a four-byte base. The deltas are 0, 65000 and 0; 65000 is 0xFDE8,
       which fits 16 bits only as an unsigned number. In all 4 + 3 x 2 = 10 bytes. */
    const uint8_t want[] = {0xE8, 0x03, 0, 0, 0, 0, 0xE8, 0xFD, 0, 0};
    struct s08_fix f;
    const char* why = NULL;
    uint8_t buf[32];
    uint32_t pos = 0;
    uint32_t r;
    if (!s08_make(&f, types, 1, 4)) {
        s08_done(&f);
        return "no batch";
    }
    /* Even rows get 1000 and odd rows 66000. Four are stored and the first three are packed, so
       the fourth must leave no trace in the output. */
    for (r = 0; r < 4; r++)
        s08_put_i32(&f.b->cols[0], r, r % 2 == 0 ? 1000 : 66000);
    f.b->cols[0].all_not_null = 1;
    /* The base is handed in by the caller. The second call, made only after the bytes have been
       compared, asks for flag 7 with type 11 and must be turned down with -543. */
    if (bdta3_pack_coldata_optimize(buf, 7, &pos, &f.b->cols[0], 0, 3, 1000, 0x0F) != 0)
        why = "failed";
    else if (pos != sizeof want || memcmp(buf, want, sizeof want) != 0)
        why = "bytes other than worked out";
    else if (bdta3_pack_coldata_optimize(buf, 11, &pos, &f.b->cols[0], 0, 3, 0, 0x07) != -543)
        why = "an encoding on DOUBLE not -543";
    s08_done(&f);
    return why;
}

/* One value (flag 7): the first packed row's i32. */
static const char* row_int_optimize(void)
{
    const uint16_t types[] = {7};
    struct s08_fix f;
    const char* why = NULL;
    uint8_t buf[16];
    uint32_t pos = 0;
    if (!s08_make(&f, types, 1, 2)) {
        s08_done(&f);
        return "no batch";
    }
    /* Both rows hold the same number, the precondition for the one-value form. Four bytes then
       stand for two rows. */
    s08_put_i32(&f.b->cols[0], 0, 9);
    s08_put_i32(&f.b->cols[0], 1, 9);
    bdat3_pack_coldata_int_optimize(buf, &pos, &f.b->cols[0], 0, 2, 9, 0x07);
    if (pos != 4 || buf[0] != 9 || buf[1] != 0 || buf[2] != 0 || buf[3] != 0)
        why = "bytes other than worked out";
    s08_done(&f);
    return why;
}

/* A run (flag 11) of BIGINT from -5: the first value. */
static const char* row_int64_optimize(void)
{
    const uint16_t types[] = {8};
    /* Consecutive values, as a run requires. Only -5 is written; -4 follows from its place in the
       run. */
    const int64_t v[2] = {-5, -4};
    const uint8_t want[8] = {0xFB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    struct s08_fix f;
    const char* why = NULL;
    uint8_t buf[16];
    uint32_t pos = 0;
    if (!s08_make(&f, types, 1, 2)) {
        s08_done(&f);
        return "no batch";
    }
    memcpy(f.b->cols[0].data->values, v, sizeof v);
    /* No status byte is written in this row, so the column is marked as free of NULLs instead. */
    f.b->cols[0].all_not_null = 1;
    bdat3_pack_coldata_int64_optimize(buf, &pos, &f.b->cols[0], 0, 2, -5, 0x0B);
    if (pos != 8 || memcmp(buf, want, 8) != 0)
        why = "bytes other than worked out";
    s08_done(&f);
    return why;
}

/* Base 16 and deltas 1, 2 into rows 1 and 2 of an INTEGER column. */
static const char* row_unpack_int_optimize(void)
{
    const uint16_t types[] = {7};
    /* A four-byte base and two-byte deltas: 16 + 1 = 17 and 16 + 2 = 18, from 4 + 2 x 2 = 8 bytes. */
    const uint8_t body[] = {0x10, 0, 0, 0, 1, 0, 2, 0};
    struct s08_fix f;
    const char* why = NULL;
    uint32_t pos = 0;
    int32_t got[2];
    if (!s08_make(&f, types, 1, 3)) {
        s08_done(&f);
        return "no batch";
    }
    if (bdta3_unpack_col_int_optimize(s08_env, f.mo, &f.b->cols[0], 1, 2, body, &pos, 0x0F) != 0 || pos != 8) {
        why = "failed or not 8 bytes read";
    } else {
        /* Reads from byte 4, the cell of row 1, because unpacking started at row 1 and not at the
           column's first cell. */
        memcpy(got, f.b->cols[0].data->values + 4, 8);
        if (got[0] != 17 || got[1] != 18)
            why = "values other than 17, 18";
    }
    s08_done(&f);
    return why;
}

/* A run of BIGINT from -2 in three rows: -2, -1, 0. */
static const char* row_unpack_int64_optimize(void)
{
    const uint16_t types[] = {8};
    const uint8_t body[] = {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    struct s08_fix f;
    const char* why = NULL;
    uint32_t pos = 0;
    int64_t got[3];
    if (!s08_make(&f, types, 1, 3)) {
        s08_done(&f);
        return "no batch";
    }
    /* Three rows come from a single eight-byte number, so pos must stop at 8 whatever the row
       count. Each row is the first value plus its distance from the start. */
    if (bdta3_unpack_col_int64_optimize(s08_env, f.mo, &f.b->cols[0], 0, 3, body, &pos, 0x0B) != 0 || pos != 8) {
        why = "failed or not 8 bytes read";
    } else {
        memcpy(got, f.b->cols[0].data->values, sizeof got);
        if (got[0] != -2 || got[1] != -1 || got[2] != 0)
            why = "values other than -2, -1, 0";
    }
    s08_done(&f);
    return why;
}

/* One character value "xyz" with a blank into two rows, each its own copy. */
static const char* row_unpack_str_optimize(void)
{
    const uint16_t types[] = {2};
    /* Blank count, length, then the bytes, the same order the string writer produces: 4 + 4 + 3 =
       11. */
    const uint8_t body[] = {1, 0, 0, 0, 3, 0, 0, 0, 'x', 'y', 'z'};
    struct s08_fix f;
    const char* why = NULL;
    uint32_t pos = 0;
    const struct s08_colstr* c;
    if (!s08_make(&f, types, 1, 2)) {
        s08_done(&f);
        return "no batch";
    }
    /* Both rows are marked as having a value before unpacking, so both are to receive the string. */
    f.b->cols[0].data->status[0] = 1;
    f.b->cols[0].data->status[1] = 1;
    if (bdta3_unpack_col_str_optimize(s08_env, f.mo, &f.b->cols[0], 0, 2, body, &pos, 0x07) != 0 || pos != 11) {
        why = "failed or not 11 bytes read";
    } else {
        c = (const struct s08_colstr*)f.b->cols[0].data->values;
        /* The two cells must not share a data pointer, otherwise changing one row's bytes in place
           would change the other's too. */
        if (c[0].len != 3 || c[0].n_blanks != 1 || memcmp(c[0].data, "xyz", 3) != 0 || c[1].len != 3 ||
            c[1].data == c[0].data)
            why = "cells other than xyz and a blank, each its own copy";
    }
    s08_done(&f);
    return why;
}

/* The stored length becomes 3 and the blanks 0. */
static const char* row_trunc_value(void)
{
    /* A local array is enough, as truncation is given no memory object and so has nothing to
       allocate from. */
    char bytes[] = "abcdef";
    struct s08_colstr c = {6, 4, bytes};
    bdta3_trunc_value(&c, 3);
    /* data must still be the same pointer: the cell is shortened by its counters, not by a new
       copy. The four blanks stood behind byte 6, so none of them fall within the first 3 bytes. */
    NAMES_EXPECT(c.len == 3 && c.n_blanks == 0 && c.data == bytes, "cell other than 3 bytes, no blanks");
    return NULL;
}

/* Pairs the name of a library function with the row that calls it. A row returns NULL when the
   result is as expected and otherwise a short reason. A new row has to be entered here to be part
   of the table. */
static const struct names_row rows[] = {
    {"bdta3_print_single_row", row_print_single_row},
    {"bdta3_unpack_low", row_unpack_low},
    {"bdta3_unpack_len", row_unpack_len},
    {"bdta3_unpack_org_len", row_unpack_org_len},
    {"bdta3_pack_coldata", row_pack_coldata},
    {"bdta3_unpack_col_date", row_unpack_col_date},
    {"bdat3_pack_coldata_str", row_writer_str},
    {"bdat3_pack_coldata_int", row_writer_int},
    {"bdat3_pack_coldata_int64", row_writer_int64},
    {"bdat3_pack_coldata_float", row_writer_float},
    {"bdat3_pack_coldata_double", row_writer_double},
    {"bdat3_pack_coldata_xdec", row_writer_xdec},
    {"bdat3_pack_coldata_xdec_ex", row_writer_xdec_ex},
    {"bdat3_pack_coldata_time", row_writer_time},
    {"bdat3_pack_coldata_ivym", row_writer_ivym},
    {"bdat3_pack_coldata_ivdt", row_writer_ivdt},
    {"bdat3_pack_coldata_ivdt_ex", row_writer_ivdt_ex},
    {"bdat3_pack_coldata_rowid", row_writer_rowid},
    {"bdta3_pack_coldata_rowid_single", row_rowid_single},
    {"bdat3_pack_coldata_ptr", row_writer_ptr},
    {"bdat3_pack_coldata_mvcc", row_writer_mvcc},
    {"bdta3_pack_coldata_optimize", row_pack_coldata_optimize},
    {"bdat3_pack_coldata_int_optimize", row_int_optimize},
    {"bdat3_pack_coldata_int64_optimize", row_int64_optimize},
    {"bdta3_unpack_col_int_optimize", row_unpack_int_optimize},
    {"bdta3_unpack_col_int64_optimize", row_unpack_int64_optimize},
    {"bdta3_unpack_col_str_optimize", row_unpack_str_optimize},
    {"bdta3_trunc_value", row_trunc_value},
};

/* The table is static and has no other use in this file, so this line is what connects it to the
   outside. */
NAMES_TABLE(s08, rows)
