/* By-name rows of the SQL type system: type descriptors and rules, value
 * cells, their pack forms, text-to-integer parsing and value compression,
 * each called as an application declares it from the documentation. */
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "names/names_rows.h"

/* The type descriptor: type, length, precision word, character length, the
 * composite or class pointer, the cursor fields, the class id. */
typedef struct ntype_t {
    /* The type ids used below are 0 CHAR, 2 VARCHAR, 7 INTEGER, 8 BIGINT, 9 DEC, 12 BLOB, 13
       BOOLEAN, 14 DATE, 17 BINARY, 18 VARBINARY, 19 TEXT, 29 the NULL type and 117 ARR. The same
       ids index the size array and both sides of the conversion table. */
    uint16_t type;
    uint16_t len;
    uint16_t prec;
    uint16_t clen;
    /* Not always an address: for an ARR it carries the element's length and precision packed into
       one number, so it must not be followed without looking at the type. */
    void* ext;
    const void* csr;
    uint32_t cls_id;
} ntype_t;

/* A value cell of the 32-bit kinds: the status word, then the value. */
typedef struct int_cell {
    /* Cells that hold a value have status 1 in these rows; 5 stands for a bound marker, whose
       value is not packed. */
    int32_t status;
    int32_t v;
} int_cell;

/* The string value a string or LOB cell is: status, length, blank count,
 * the inline bytes, where the bytes are, the owning memory object. */
typedef struct nstr_cell {
    int32_t status;
    uint32_t len;
    uint32_t n_blanks;
    char buf[48];
    /* Readers go through this pointer and not through buf, as a value longer than 48 bytes cannot
       lie inline. */
    char* data;
    void* owner;
} nstr_cell;

void* rt_memobj_heap_create_fast_ex(void* env, void* acct, uint32_t len, void* buf, int32_t zero_fill,
                                    const char* file, int32_t line);
void rt_memobj_destroy(void* env, void* obj);

/* The first operand is both input and result, so a caller that still needs the original descriptor
   must keep a copy. */
int32_t ntype_get_calc_result_for_int_chr(ntype_t* num, const ntype_t* chr);
int32_t ntype_match_strcon_for_char(const ntype_t* c, const ntype_t* other, ntype_t* out);
int32_t ntype_match_strcon_for_text(const ntype_t* t, const ntype_t* other, ntype_t* out);
void ntype_set_array_ntype(ntype_t* out, const ntype_t* element, uint16_t length);
void ntype_priority_binary_to_lob(void);
/* Indexed by source type, then target type; the smaller number is the cheaper conversion. */
extern int32_t ntype_cpt_map[30][30];
int32_t str2int64(const char* text, uint32_t len, int64_t* out);

extern const uint16_t dop_node_size_array[30];
uint16_t dop_calc_node_size(const ntype_t* t);
int32_t dop_to_rec_fld(void* env, uint8_t* dst, const void* cell, const ntype_t* t, uint16_t* out_len);
uint32_t dop_data_pack(uint8_t* dst, const void* cell, uint16_t type);
uint32_t dop_data_pack_for_rlog2(uint8_t* dst, const void* cell, uint16_t type);
/* Returns the number of bytes consumed, which is how far the caller moves on to the next value;
   the error code comes back separately through the last argument. */
uint32_t dop_data_unpack(void* env, void* mo, const uint8_t* src, void** cell, int32_t* code);
uint32_t dop_data_unpack_with_lob_phy_rec(void* env, void* mo, const uint8_t* src, void** cell, int32_t* code);
uint32_t dop_data_unpack_simple(void* env, void* mo, const uint8_t* src, uint16_t type, void* cell,
                                int32_t* code);
int32_t dop_data_unpack_for_bp(void* env, const uint8_t* src, uint16_t type, uint16_t src_len, char* text,
                               uint32_t* text_len, uint16_t* n_blanks);

extern const char bit_tbl[64];
extern const char* const dta_cpr_tpch_strs[597];
int32_t dta_decompress(const uint8_t* src, uint16_t count, uint8_t* dst, uint16_t* out_len, int32_t mode);
const uint8_t* dta_decompress_join_bitmap(const uint8_t* form, uint32_t len, uint8_t* dst, uint32_t* out_len);

static ntype_t nt(uint16_t type, uint16_t len, uint16_t prec)
{
    ntype_t t;
    /* Clears the pointers and the class id too, so the library never sees stray values in the
       fields the rows do not set. */
    memset(&t, 0, sizeof t);
    t.type = type;
    t.len = len;
    t.prec = prec;
    return t;
}

/* ---- type rules ---- */

static const char* calc_result_for_int_chr(void)
{
    /* INTEGER with a 20-character string: DEC (0, 0), written into the
     * number operand. */
    ntype_t num = nt(7, 4, 0);
    const ntype_t chr = nt(2, 20, 0);
    NAMES_EXPECT(ntype_get_calc_result_for_int_chr(&num, &chr) == 0, "code");
    NAMES_EXPECT(num.type == 9 && num.len == 0 && num.prec == 0, "INTEGER with 20 characters is not DEC (0, 0)");
    /* The first call turned this operand into a DEC, so it has to be built again before the second
       case. */
    num = nt(7, 4, 0);
    const ntype_t chr4 = nt(2, 4, 0);
    ntype_get_calc_result_for_int_chr(&num, &chr4);
    NAMES_EXPECT(num.type == 7 && num.len == 4, "INTEGER with 4 characters is not INTEGER");
    return NULL;
}

static const char* strcon_for_char(void)
{
    const ntype_t c = nt(0, 10, 0), v = nt(2, 20, 0);
    /* The 99s cannot be mistaken for a result: a field the call leaves alone fails the check
       below. */
    ntype_t out = nt(99, 99, 99);
    NAMES_EXPECT(ntype_match_strcon_for_char(&c, &v, &out) == 0, "code");
    /* The lengths add up, 10 + 20 = 30, and one varying operand is enough to make the result
       VARCHAR. */
    NAMES_EXPECT(out.type == 2 && out.len == 30, "CHAR(10) || VARCHAR(20) is not VARCHAR(30)");
    return NULL;
}

static const char* strcon_for_text(void)
{
    /* TEXT (text length 32630) with an INTEGER (11): VARCHAR of both. */
    const ntype_t t = nt(19, 0, 0), i = nt(7, 4, 0);
    ntype_t out;
    NAMES_EXPECT(ntype_match_strcon_for_text(&t, &i, &out) == 0, "code");
    /* 32630 for the TEXT plus 11 for the INTEGER gives 32641; neither number comes from the len
       fields passed in, which are 0 and 4. */
    NAMES_EXPECT(out.type == 2 && out.len == 32641, "TEXT || INTEGER is not VARCHAR(32641)");
    return NULL;
}

static const char* set_array_ntype(void)
{
    const ntype_t dec = nt(9, 12, 3);
    ntype_t arr;
    ntype_set_array_ntype(&arr, &dec, 4);
    /* The descriptor's own type becomes 117, so the element's type id, 9 for DEC, moves to the
       precision word. */
    NAMES_EXPECT(arr.type == 117 && arr.len == 4 && arr.prec == 9, "ARR, length, element id");
    /* For DEC (12, 3) this is 786432 + 3 = 786435, compared as an integer because it is no
       address. */
    NAMES_EXPECT((uintptr_t)arr.ext == 12u * 65536u + 3u, "ext is not the element's len * 65536 + prec");
    return NULL;
}

static const char* cpt_map(void)
{
    /* With BINARY_TO_LOB_FLAG 0 (no parameter file) TEXT becomes the cheaper
     * source of BINARY and VARBINARY, in the table itself. */
    ntype_priority_binary_to_lob();
    /* The call rewrites a table shared by the whole process and nothing here puts it back, so code
       that runs later sees the lowered TEXT costs. */
    NAMES_EXPECT(ntype_cpt_map[19][17] == 10000 && ntype_cpt_map[19][18] == 10000, "TEXT row not 10,000");
    NAMES_EXPECT(ntype_cpt_map[12][17] == 100000 && ntype_cpt_map[12][18] == 100000, "BLOB row not 100,000");
    return NULL;
}

static const char* str2int64_20_digits(void)
{
    /* The exponent would bring the value back into the 64-bit range, so the error comes from the
       count of integer digits and not from the final size. */
    const char* text = "100000000000000000000e-2";
    /* Starts at 77 so that the 0 checked below proves the result is written on failure as well. */
    int64_t v = 77;
    NAMES_EXPECT(str2int64(text, (uint32_t)strlen(text), &v) == -6102, "the 20th integer digit is not -6102");
    NAMES_EXPECT(v == 0, "result not 0");
    return NULL;
}

/* ---- value cells and their forms ---- */

static const char* node_size_array(void)
{
    NAMES_EXPECT(dop_node_size_array[13] == 0 && dop_node_size_array[29] == 0, "BOOLEAN, NULL type not 0");
    /* On a 64-bit platform these match the cell layouts: nstr_cell has 60 bytes before its
       pointers, padded to 64, and 80 with them; a BIGINT needs 4 for the status, 4 of padding and
       8 for the value. */
    NAMES_EXPECT(dop_node_size_array[8] == 16 && dop_node_size_array[0] == 80, "BIGINT 16, CHAR 80");
    return NULL;
}

static const char* calc_node_size(void)
{
    const ntype_t b = nt(13, 0, 0), i = nt(7, 0, 0);
    NAMES_EXPECT(dop_calc_node_size(&b) == 0, "BOOLEAN not 0");
    NAMES_EXPECT(dop_calc_node_size(&i) == 8, "INTEGER not 8");
    return NULL;
}

static const char* to_rec_fld(void)
{
    const int_cell t = {1, 1};
    const ntype_t b = nt(13, 0, 0);
    uint8_t out[8];
    uint16_t n = 0;
    /* The filler shows whether the call writes past the single byte it reports. */
    memset(out, 0xEE, sizeof out);
    NAMES_EXPECT(dop_to_rec_fld(NULL, out, &t, &b, &n) == 0, "code");
    NAMES_EXPECT(n == 1 && out[0] == 1 && out[1] == 0xEE, "BOOLEAN true is not the one byte 1");
    return NULL;
}

static const char* pack_general(void)
{
    /* BOOLEAN has no value in the general form: the 6-byte head. */
    const int_cell t = {1, 1};
    /* The type id in two bytes, then the status in four, both low byte first. */
    static const uint8_t want[6] = {0x0D, 0x00, 0x01, 0x00, 0x00, 0x00};
    uint8_t out[16];
    NAMES_EXPECT(dop_data_pack(out, &t, 13) == 6, "not 6 bytes");
    NAMES_EXPECT(memcmp(out, want, 6) == 0, "not 0D 00 01 00 00 00");
    return NULL;
}

static const char* pack_rlog2(void)
{
    /* Status 5 (a bound marker): its bit 0 in bit 7, no value. */
    const int_cell m = {5, 9};
    uint8_t out[8];
    NAMES_EXPECT(dop_data_pack_for_rlog2(out, &m, 7) == 1, "not 1 byte");
    /* Status 5 is binary 101, so bit 0 gives 0x80, and with type 7 in the low bits the byte is
       0x87; the 9 in the cell does not appear. */
    NAMES_EXPECT(out[0] == 0x87, "not 0x87");
    return NULL;
}

static void* memobj(void)
{
    return rt_memobj_heap_create_fast_ex(NULL, NULL, 4096, NULL, 0, __FILE__, __LINE__);
}

static const char* unpack_general(void)
{
    /* A BOOLEAN head (no cell, 6 consumed), then INTEGER 5 (10 bytes). */
    static const uint8_t src[16] = {0x0D, 0, 1, 0, 0, 0, 7, 0, 1, 0, 0, 0, 5, 0, 0, 0};
    void* mo = memobj();
    /* A non-null start value, like the 1 in code, makes the checks prove that the call stores NULL
       and 0 itself. */
    void* cell = (void*)1;
    int32_t code = 1;
    const char* why = NULL;
    if (mo == NULL)
        return NAMES_FAIL("no memory object");
    if (dop_data_unpack(NULL, mo, src, &cell, &code) != 6 || cell != NULL || code != 0)
        why = NAMES_FAIL("the BOOLEAN head is not 6 bytes without a cell");
    else if (dop_data_unpack(NULL, mo, src + 6, &cell, &code) != 10 || code != 0 || cell == NULL)
        why = NAMES_FAIL("INTEGER not read");
    else if (((const int_cell*)cell)->status != 1 || ((const int_cell*)cell)->v != 5)
        why = NAMES_FAIL("INTEGER 5 not read");
    /* Failures are gathered in why instead of returning at once, so the memory object is destroyed
       on each path, and only after the cell has been read. */
    rt_memobj_destroy(NULL, mo);
    return why;
}

static const char* unpack_lob_phy_rec(void)
{
    /* A BLOB carried as its 21-byte stored form (kind 2): a 47-byte handle. */
    uint8_t src[35];
    void* mo = memobj();
    void* cell = NULL;
    int32_t code = 1;
    const char* why = NULL;
    memset(src, 0, sizeof src);
    src[0] = 12;             /* type */
    src[2] = 1;              /* status 1 */
    /* The form starts at byte 14, so 14 + 21 = 35 bytes are consumed in all. */
    src[6] = 21;             /* form length */
    src[14] = 2;             /* kind: reference */
    src[15] = 5;             /* LOB id 5 */
    if (mo == NULL)
        return NAMES_FAIL("no memory object");
    if (dop_data_unpack_with_lob_phy_rec(NULL, mo, src, &cell, &code) != 35 || code != 0 || cell == NULL)
        why = NAMES_FAIL("not 35 bytes read");
    else if (((const nstr_cell*)cell)->len != 47 || ((const nstr_cell*)cell)->data[0] != 2)
        why = NAMES_FAIL("not a 47-byte handle of kind 2");
    rt_memobj_destroy(NULL, mo);
    return why;
}

static const char* unpack_simple(void)
{
    /* This form has no type and no status: two bytes of length, then the value. The type comes in
       as an argument and the call sets the status to 1. */
    static const uint8_t src[6] = {4, 0, 5, 0, 0, 0};
    int_cell c = {0, 0};
    int32_t code = 1;
    NAMES_EXPECT(dop_data_unpack_simple(NULL, NULL, src, 7, &c, &code) == 6, "not 6 bytes");
    NAMES_EXPECT(code == 0 && c.status == 1 && c.v == 5, "INTEGER 5 not read");
    return NULL;
}

static const char* unpack_for_bp(void)
{
    /* The first two bytes are the blank count, 3, and the source length of 4 includes them, which
       leaves 2 bytes of text. The blanks are reported, not written out. */
    static const uint8_t src[4] = {3, 0, 'a', 'b'};
    char text[130];
    uint32_t n = 0;
    uint16_t blanks = 0;
    NAMES_EXPECT(dop_data_unpack_for_bp(NULL, src, 2, 4, text, &n, &blanks) == 0, "code");
    NAMES_EXPECT(n == 2 && memcmp(text, "ab", 2) == 0 && blanks == 3, "not ab with 3 blanks");
    /* Read low byte first this is 0xE907E8: 2024 in the low 15 bits, 2 in the next 4 and 29 in the
       top 5. */
    static const uint8_t date[3] = {0xE8, 0x07, 0xE9};
    NAMES_EXPECT(dop_data_unpack_for_bp(NULL, date, 14, 3, text, &n, &blanks) == 0, "DATE code");
    NAMES_EXPECT(n == 10 && memcmp(text, "2024-02-29", 10) == 0, "not 2024-02-29");
    return NULL;
}

/* ---- value compression ---- */

static const char* decompress(void)
{
    /* Codes 12, 39, 1, 3 in 3 bytes: "Ab 1", into the 4 bytes they need. */
    static const uint8_t src[3] = {0xCC, 0x19, 0x0C};
    /* Exactly the size of the result, with no room for a terminator, hence the comparison by
       length. */
    uint8_t out[4];
    uint16_t n = 0;
    NAMES_EXPECT(dta_decompress(src, 3, out, &n, 1) == 0, "code");
    NAMES_EXPECT(n == 4 && memcmp(out, "Ab 1", 4) == 0, "not Ab 1");
    return NULL;
}

static const char* decompress_join_bitmap(void)
{
    /* A list form with the bit number 9: bit 9 is bit 6 of byte 1. */
    static const uint8_t form[3] = {2, 9, 0};
    static uint8_t map[2048];
    uint32_t n = 0;
    NAMES_EXPECT(dta_decompress_join_bitmap(form, 3, map, &n) == map, "not the destination");
    /* Bits count from the top of each byte: 9 is byte 1, position 1, so 0x80 >> 1 = 0x40. The
       length reported is that of the whole map, 2048 bytes or 16384 bits, however short the form. */
    NAMES_EXPECT(n == 2048 && map[0] == 0 && map[1] == 0x40 && map[2] == 0, "bit 9 not set alone");
    return NULL;
}

static const char* bit_table(void)
{
    NAMES_EXPECT(bit_tbl[0] == 0 && bit_tbl[1] == ' ' && bit_tbl[2] == '0', "codes 0 to 2");
    /* These pin the borders of the ranges: ten digits from 2, 26 capitals from 12 and 26 small
       letters from 38 to 63, which uses up all the 6-bit codes. */
    NAMES_EXPECT(bit_tbl[12] == 'A' && bit_tbl[38] == 'a' && bit_tbl[63] == 'z', "codes 12, 38, 63");
    return NULL;
}

static const char* tpch_strs(void)
{
    /* The messages count positions from 1, the array from 0, so position 597 is index 596, the
       last one. */
    NAMES_EXPECT(strcmp(dta_cpr_tpch_strs[0], "Supplier#00000000") == 0, "position 1");
    NAMES_EXPECT(strcmp(dta_cpr_tpch_strs[75], "SM CASE") == 0, "position 76");
    NAMES_EXPECT(strcmp(dta_cpr_tpch_strs[596], "special") == 0, "position 597");
    return NULL;
}

/* The functions above are static and reached only through this table, so a new one needs its entry
   here to run. Each returns NULL when its checks hold. */
static const struct names_row rows[] = {
    {"ntype_get_calc_result_for_int_chr", calc_result_for_int_chr},
    {"ntype_match_strcon_for_char", strcon_for_char},
    {"ntype_match_strcon_for_text", strcon_for_text},
    {"ntype_set_array_ntype", set_array_ntype},
    {"ntype_cpt_map", cpt_map},
    {"str2int64", str2int64_20_digits},
    {"dop_node_size_array", node_size_array},
    {"dop_calc_node_size", calc_node_size},
    {"dop_to_rec_fld", to_rec_fld},
    {"dop_data_pack", pack_general},
    {"dop_data_pack_for_rlog2", pack_rlog2},
    {"dop_data_unpack", unpack_general},
    {"dop_data_unpack_with_lob_phy_rec", unpack_lob_phy_rec},
    {"dop_data_unpack_simple", unpack_simple},
    {"dop_data_unpack_for_bp", unpack_for_bp},
    {"dta_decompress", decompress},
    {"dta_decompress_join_bitmap", decompress_join_bitmap},
    {"bit_tbl", bit_table},
    {"dta_cpr_tpch_strs", tpch_strs},
};

NAMES_TABLE(s07, rows)
