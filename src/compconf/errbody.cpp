/* Server error bodies, description records and statement command codes. */
#include "compconf/errbody.h"

#include "compconf/swatch_bytes.h"

#include <string.h>

using namespace swb;

namespace {

// Writes and reads error bodies, writes description records for columns and parameters, and maps
// statement types to command codes. The _cap functions do the work through a cursor bounded by the
// caller's capacity; the plain forms work out a capacity and call them. A column or parameter
// first has its type copied and adjusted by msg_chg_ntype_if_necessary, and msg_set_desinfo_cap
// then lays out the record.
constexpr uint16_t k_dec = 9, k_dec4 = 24, k_dec8 = 25, k_blob = 12, k_text = 19, k_ts = 16, k_ts26 = 26,
                   k_rowid = 28, k_bigint = 8, k_obj = 119, k_obj2 = 120;
// k_dec_float is a value of the scale field, not a type code, and k_ts_flag is a bit inside the
// scale of the two k_ts types.
constexpr uint16_t k_dec_float = 129, k_ts_flag = 0x2000;

/* Command codes of statement types 0..118; 187 where none is named. */
struct range_map {
    // Both ends are included. code belongs to from, and each later type in the range gets the next
    // higher number, so {2, 3, 157} gives 157 and 158.
    uint16_t from, to;
    int16_t code;
};
// The ranges do not overlap, so the first match is the only one. Types that fall in a gap, such as
// 15, 27 or 39, get the fallback code.
const range_map k_cmds[] = {
    {0, 0, 129},     {1, 1, 133},     {2, 3, 157},     {4, 5, 147},     {6, 6, 135},     {7, 7, 160},
    {8, 8, 159},     {9, 9, 128},     {10, 10, 149},   {11, 11, 143},   {12, 12, 137},   {13, 13, 136},
    {14, 14, 138},   {16, 17, 150},   {18, 20, 139},   {21, 21, 143},   {22, 22, 131},   {23, 23, 152},
    {24, 25, 144},   {26, 26, 162},   {28, 28, 142},   {29, 29, 146},   {30, 30, 188},   {31, 33, 197},
    {34, 34, 201},   {35, 35, 200},   {36, 37, 154},   {38, 38, 190},   {40, 40, 139},   {41, 41, 192},
    {43, 45, 194},   {47, 51, 204},   {52, 52, 129},   {53, 53, 133},   {54, 54, 139},   {55, 55, 146},
    {56, 72, 209},   {73, 73, 163},   {75, 76, 226},   {77, 83, 233},   {84, 84, 153},   {85, 86, 164},
    {87, 89, 240},   {90, 90, 162},   {91, 97, 244},   {98, 98, 166},   {99, 99, 143},   {100, 100, 233},
    {101, 101, 131}, {102, 102, 260}, {103, 104, 253}, {105, 105, 252}, {106, 106, 251}, {107, 111, 255},
    {112, 118, 262},
};

/* Body length field of the message header, the largest description record (its length is
 * 16 bits) and the id trailer. */
constexpr uint32_t k_body_len_off = 6;
constexpr uint32_t k_rec_max = 0xFFFF;
// Four bytes of table id and two of column id.
constexpr uint32_t k_tab_col_len = 6;

/* A room worked out in 64 bits, held to what a 32-bit capacity can say. */
uint32_t room(uint64_t n)
{
    // Without the limit a sum such as 64 + 0xFFFFFFFF would wrap to 63 and turn a huge length into
    // a tiny one.
    return n > UINT32_MAX ? UINT32_MAX : (uint32_t)n;
}

void put_u32_text(wcur& w, const char* s)
{
    uint32_t n = slen(s);
    w.u32(n);
    w.raw(s, n);
}

} // namespace

extern "C" {

// Writes four texts after the header, each as a 32-bit length followed by its bytes without a
// terminator. The header itself is not filled in here.
int32_t msg_set_errmsg_cap(uint8_t* msg, uint32_t cap, int32_t ignored, const char* t1, const char* t2,
                           const char* t3, const char* text)
{
    (void)ignored;
    // The cursor starts out failed when msg is null or too short for the header, as the body
    // begins right behind it.
    wcur w{msg, cap, NMSG_UDP_HDR_LEN, msg != nullptr && cap >= NMSG_UDP_HDR_LEN};
    put_u32_text(w, t1);
    put_u32_text(w, t2);
    put_u32_text(w, t3);
    put_u32_text(w, text);
    return done(w);
}

// Counterpart of msg_set_errmsg_cap: it passes over the first three texts and copies the fourth. A
// null result for a body cut short still leaves dst as an empty string, which
// nmsg_resp_get_err_msg relies on.
char* nmsg_resp_get_err_msg_n(const uint8_t* msg, uint32_t len, char* dst)
{
    if (dst == nullptr)
        return nullptr;
    dst[0] = '\0'; /* what a body cut short leaves */
    rcur r = body(msg, len);
    // The inner call reads a length and the outer one steps over that many bytes.
    for (int i = 0; i < 3 && r.ok; i++)
        r.raw(r.u32());
    uint32_t n = r.u32();
    const uint8_t* p = r.raw(n);
    if (!r.ok)
        return nullptr;
    // Reached only after r.ok has confirmed that p covers n bytes. A text longer than
    // MSG_ERR_TEXT_MAX is cut to it, so dst has to be sized for that limit.
    put_text(dst, p, n > MSG_ERR_TEXT_MAX ? MSG_ERR_TEXT_MAX : n);
    return dst;
}

// Changes *t in place to suit the session options and returns a new type name, or null when the
// caller's own name still holds. The callers pass a copy, which keeps the plan's type intact.
const char* msg_chg_ntype_if_necessary(msg_type_desc* t, int32_t num_mode, int32_t keep_date,
                                       int32_t rowid_bigint)
{
    if (t == nullptr)
        return nullptr;
    switch (t->dtype) {
    case k_dec:
        // Mode 1 marks a decimal without length and scale by scale 129; mode 0 turns that mark
        // back into 0 and 0 and renames the type. Other modes and other decimals stay as they are.
        if (num_mode == 1 && t->len == 0 && t->scale == 0) {
            t->scale = k_dec_float;
        } else if (num_mode == 0 && t->scale == k_dec_float) {
            t->len = 0;
            t->scale = 0;
            return "NUMBER";
        }
        return nullptr;
    case k_ts:
    // Clears just the flag bit, so a scale of 0x2006 becomes 0x0006.
    case k_ts26:
        if ((t->scale & k_ts_flag) != 0 && keep_date == 0)
            t->scale &= (uint16_t)~k_ts_flag;
        return nullptr;
    case k_rowid:
        if (rowid_bigint == 1) {
            t->dtype = k_bigint;
            t->len = 8;
            t->scale = 0;
            return "BIGINT";
        }
        return nullptr;
    default:
        return nullptr;
    }
}

// Writes 24 bytes of fixed fields, four 16-bit text lengths, the four texts, and then the optional
// label and class parts. Names of 2, 3, 1 and 4 characters without options give 24 + 8 + 10 = 42
// bytes. The size goes to *out_len and the result is 0 or an error.
int32_t msg_set_desinfo_cap(uint8_t* dst, uint32_t cap, const msg_type_desc* type, const char* type_name,
                            int32_t item1, uint16_t flags, const char* name, const char* label,
                            const char* table, const char* schema, int32_t item2, uint16_t item3,
                            uint16_t* out_len, int32_t class_id, const char* class_name)
{
    if (type == nullptr)
        return NMSG_E_BAD_MSG;
    // This order serves both the lengths and the bytes, so a reader can match them; changing it
    // changes the record format.
    const char* texts[4] = {name, type_name, table, schema};
    for (const char* s : texts)
        if (slen(s) > MSG_DESC_TEXT_MAX)
            return NMSG_E_BAD_MSG;
    // These lengths are written in 16 bits, so a longer text would be stored with a wrong length.
    if (slen(label) > 0xFFFF || slen(class_name) > 0xFFFF)
        return NMSG_E_BAD_MSG;
    int32_t code = type->dtype;
    if (code == k_dec4 || code == k_dec8)
        code = k_dec;
    else if (code == k_obj)
        code = type->cls != nullptr && type->cls->kind == 2 ? k_obj2 : k_obj;
    int32_t len = type->dtype == k_blob || type->dtype == k_text ? 2147483647 : type->len;
    uint32_t scale = type->scale;
    // Packs char_len into the upper half: char_len 10 with scale 8 is sent as 0x000A0008.
    if (type->dtype <= 2 && (type->scale == 7 || type->scale == 8))
        scale = ((uint32_t)type->char_len << 16) | type->scale;

    wcur w{dst, cap, 0, dst != nullptr};
    w.u32((uint32_t)code);
    w.u32((uint32_t)len);
    w.u32(scale);
    w.u32((uint32_t)item1);
    w.u16(flags);
    w.u32((uint32_t)item2);
    w.u16(item3);
    for (const char* s : texts)
        w.u16((uint16_t)slen(s));
    for (const char* s : texts)
        w.raw(s, slen(s));
    // A null label writes nothing at all, while an empty one still writes a length of 0. The two
    // give records of different size.
    if (label != nullptr) {
        w.u16((uint16_t)slen(label));
        w.raw(label, slen(label));
    }
    if (flags & MSG_DESC_FLAG_CLASS) {
        w.u32((uint32_t)class_id);
        w.u16((uint16_t)slen(class_name));
        w.raw(class_name, slen(class_name));
    }
    // The size must fit the 16-bit *out_len even when cap would allow more.
    if (!w.ok || w.pos > 0xFFFF)
        return NMSG_E_BAD_MSG;
    set(out_len, (uint16_t)w.pos);
    return 0;
}

int32_t msg_set_db_tab_col_id_cap(uint8_t* dst, uint32_t cap, int32_t tab_id, uint16_t col_id,
                                  uint16_t* out_len)
{
    wcur w{dst, cap, 0, dst != nullptr};
    w.u32((uint32_t)tab_id);
    w.u16(col_id);
    if (!w.ok)
        return NMSG_E_BAD_MSG;
    set(out_len, (uint16_t)6);
    return 6;
}

// Appends a column's record at *off and moves *off past it. On failure *off keeps its old value,
// though bytes behind it may have been written.
int32_t msg_fill_col_desc_by_pln_cap(uint8_t* msg, uint32_t cap, uint32_t* off, const msg_pln_col* col,
                                     int32_t label_flag, int32_t num_mode, int32_t keep_date,
                                     int32_t rowid_bigint, int32_t class_flag)
{
    // With *off at most cap, the subtraction cap - *off below cannot wrap.
    if (msg == nullptr || off == nullptr || col == nullptr || *off > cap)
        return NMSG_E_BAD_MSG;
    bool cls = class_flag != 0 && col->cls != nullptr;
    msg_type_desc t = cls ? col->cls->type : col->type;
    const char* repl = msg_chg_ntype_if_necessary(&t, num_mode, keep_date, rowid_bigint);
    uint16_t flags = (uint16_t)((col->props & 0x0007) | (cls ? MSG_DESC_FLAG_CLASS : 0));
    uint16_t rec = 0;
    // With label_flag set a missing label is passed as an empty text, so its length field is still
    // written; without the flag null leaves the field out.
    int32_t rc = msg_set_desinfo_cap(
        msg + *off, cap - *off, &t, repl != nullptr ? repl : col->type_name, col->attr, flags, col->name,
        label_flag ? (col->label != nullptr ? col->label : "") : nullptr, col->table, col->schema, 0, 1, &rec,
        cls ? col->cls->id : 0, cls ? col->cls->name : nullptr);
    if (rc != 0)
        return rc;
    uint32_t total = rec;
    // The ids follow the record and count towards *off but not towards the result: a record of 42
    // bytes moves *off by 48 and returns 42.
    if (flags & MSG_DESC_FLAG_TAB_COL) {
        uint16_t n = 0;
        if (msg_set_db_tab_col_id_cap(msg + *off + rec, cap - *off - rec, col->tab_id, col->col_id, &n) < 0)
            return NMSG_E_BAD_MSG;
        total += n;
    }
    *off += total;
    return rec;
}

// Unlike the column form, this takes the offset by value and returns the offset behind the new
// record. It passes no label, table or schema.
int32_t msg_fill_para_desc_cap(uint8_t* msg, uint32_t cap, uint32_t off, const msg_stmt_para* para,
                               int32_t num_mode, int32_t keep_date, int32_t rowid_bigint, int32_t class_flag)
{
    if (msg == nullptr || para == nullptr || off > cap)
        return NMSG_E_BAD_MSG;
    bool cls = class_flag != 0 && para->cls != nullptr;
    msg_type_desc t = cls ? para->cls->type : para->type;
    const char* repl = msg_chg_ntype_if_necessary(&t, num_mode, keep_date, rowid_bigint);
    // Lets only bits 3, 4 and 8 of props through to the record.
    uint16_t flags = (uint16_t)((para->props & 0x0118) | (cls ? MSG_DESC_FLAG_CLASS : 0));
    uint16_t rec = 0;
    int32_t rc =
        msg_set_desinfo_cap(msg + off, cap - off, &t, repl != nullptr ? repl : para->type_name, para->mode,
                            flags, para->name != nullptr ? para->name : "", nullptr, nullptr, nullptr, 0,
                            para->attr, &rec, cls ? para->cls->id : 0, cls ? para->cls->name : nullptr);
    return rc != 0 ? rc : (int32_t)(off + rec);
}

int32_t msg_set_errmsg(uint8_t* msg, int32_t ignored, const char* t1, const char* t2, const char* t3,
                       const char* text)
{
    // 80 is the four 4-byte lengths plus 64 bytes ahead of the body, the figure
    // nmsg_resp_get_err_msg also uses. The capacity follows from the texts, so the caller's buffer
    // must really be that large.
    uint64_t need = 80u + (uint64_t)slen(t1) + slen(t2) + slen(t3) + slen(text);
    return msg_set_errmsg_cap(msg, room(need), ignored, t1, t2, t3, text);
}

char* nmsg_resp_get_err_msg(const uint8_t* msg, char* dst)
{
    /* Read within the body the header announces; a body that holds no whole text (one of length
     * 0, as msg_set_errmsg leaves the header) gives the empty text. */
    const uint32_t len = msg == nullptr ? 0 : room(64u + (uint64_t)ld32(msg + k_body_len_off));
    (void)nmsg_resp_get_err_msg_n(msg, len, dst);
    return dst;
}

// Assumes the largest record as capacity; dst must have room for the record these arguments
// produce.
int32_t msg_set_desinfo(uint8_t* dst, const msg_type_desc* type, const char* type_name, int32_t item1,
                        uint16_t flags, const char* name, const char* label, const char* table,
                        const char* schema, int32_t item2, uint16_t item3, uint16_t* out_len,
                        int32_t class_id, const char* class_name)
{
    return msg_set_desinfo_cap(dst, k_rec_max, type, type_name, item1, flags, name, label, table, schema,
                               item2, item3, out_len, class_id, class_name);
}

int32_t msg_set_db_tab_col_id(uint8_t* dst, int32_t tab_id, uint16_t col_id, uint16_t* out_len)
{
    return msg_set_db_tab_col_id_cap(dst, k_tab_col_len, tab_id, col_id, out_len);
}

int32_t msg_fill_col_desc_by_pln(uint8_t* msg, uint32_t* off, const msg_pln_col* col, int32_t label_flag,
                                 int32_t num_mode, int32_t keep_date, int32_t rowid_bigint,
                                 int32_t class_flag)
{
    // Tested here as well because *off is read to work out the capacity before the _cap form can
    // check it.
    if (off == nullptr)
        return NMSG_E_BAD_MSG;
    return msg_fill_col_desc_by_pln_cap(msg, room((uint64_t)*off + k_rec_max + k_tab_col_len), off, col,
                                        label_flag, num_mode, keep_date, rowid_bigint, class_flag);
}

int32_t msg_fill_para_desc(uint8_t* msg, uint32_t off, const msg_stmt_para* para, int32_t num_mode,
                           int32_t keep_date, int32_t rowid_bigint, int32_t class_flag)
{
    return msg_fill_para_desc_cap(msg, room((uint64_t)off + k_rec_max), off, para, num_mode, keep_date,
                                  rowid_bigint, class_flag);
}

// Type 0xFFFF has its own code and is settled before the table. Type 49 lies in {47, 51, 204} and
// gives 204 + 2 = 206.
int32_t msg_cmd_from_stmt_type(uint16_t stmt_type)
{
    if (stmt_type == 0xFFFF)
        return 127;
    for (const range_map& m : k_cmds)
        if (stmt_type >= m.from && stmt_type <= m.to)
            return m.code + (stmt_type - m.from);
    return 187;
}

} // extern "C"
