// Per-type sizes of the type descriptor (see ntype.h): one row per type id
// with a size, expanded at compile time into the dense tables the lookups
// index.  The procedural size table (pop size) differs from the cell slot
// table only for 29 and 54.
#include "types/ntype.h"

#include <array>

#include "types/dta_var.h"

namespace {

// Markers of the sizes that depend on the descriptor.
constexpr uint16_t kLen = 0xFFFF;    // the declared `len`
constexpr uint16_t kDecText = 0xFFFE; // decimal text: len + 2, 130 for len 0, FLOAT(n) n + 1
constexpr uint16_t kBinText = 0xFFFD; // hex text: 2 * len + 2, capped at word 4

// One row drives every table, so a size is changed here and nowhere else. The row holds sizes, or
// one of the markers above, which stay unresolved until a function with the descriptor at hand
// replaces them.
struct SizeRow {
    uint16_t id;
    uint16_t cell;   // value cell bytes
    uint16_t slots;  // value cell 8-byte slots
    uint16_t pop;    // slots in the procedural size table
    uint16_t bdta;   // batch element bytes
    uint16_t mem;    // in-memory batch element bytes
    uint16_t stored; // stored field width
    uint16_t text;   // characters of the longest text form
};

// Ids without a row, such as 30 to 39, read 0 in each table built from here. A new id must be
// below NTYPE_ID_COUNT, and also within the last id of each table that should report it, or up_to
// answers 0 in spite of the row.
constexpr SizeRow kRows[] = {
    // id  cell slots pop bdta mem  stored  text
    {0, 80, 10, 10, 48, 0, kLen, kLen},
    {1, 80, 10, 10, 48, 0, kLen, kLen},
    {2, 80, 10, 10, 48, 0, kLen, kLen},
    {3, 8, 1, 1, 1, 4, 1, 1},
    {4, 0, 0, 0, 0, 0, 0, 32767},
    {5, 8, 1, 1, 1, 4, 1, 4},
    {6, 8, 1, 1, 2, 4, 2, 6},
    {7, 8, 1, 1, 4, 4, 4, 11},
    {8, 16, 2, 2, 8, 8, 8, 20},
    {9, 36, 5, 5, 30, 30, 21, kDecText},
    {10, 8, 1, 1, 4, 4, 4, 30},
    {11, 16, 2, 2, 8, 8, 8, 50},
    {12, 80, 10, 10, 48, 0, 32635, 0},
    {13, 8, 1, 1, 4, 4, 4, 1},
    {14, 20, 3, 3, 13, 13, 3, 10},
    {15, 20, 3, 3, 13, 13, 5, 15},
    {16, 20, 3, 3, 13, 13, 8, 26},
    {17, 80, 10, 10, 48, 0, kLen, kBinText},
    {18, 80, 10, 10, 48, 0, kLen, kBinText},
    {19, 80, 10, 10, 48, 0, 32635, 32630},
    {20, 16, 2, 2, 12, 12, 12, 46},
    {21, 28, 4, 4, 24, 24, 24, 67},
    {22, 20, 3, 3, 13, 13, 7, 22},
    {23, 20, 3, 3, 13, 13, 10, 33},
    {24, 36, 5, 5, 30, 30, 4, kDecText},
    {25, 36, 5, 5, 30, 30, 8, kDecText},
    {26, 20, 3, 3, 13, 13, 9, 29},
    {27, 20, 3, 3, 13, 13, 11, 36},
    {28, 24, 3, 3, 12, 16, 12, 18},
    {29, 8, 1, 0, 4, 4, 4, 0},
    {40, 0, 0, 0, 4, 0, 0, 0},
    {41, 0, 0, 0, 4, 0, 0, 0},
    {42, 0, 0, 0, 4, 0, 0, 0},
    {52, 6, 0, 0, 6, 6, 6, 0},
    {53, 32, 0, 0, 0, 32, 0, 0},
    {54, 0, 1, 0, 4, 0, 0, 32767},
    {101, 8, 1, 1, 0, 0, 0, 0},
    {117, 8, 1, 1, 0, 0, 0, 0},
    {119, 8, 1, 1, 0, 0, 32635, 32767},
    {120, 104, 13, 13, 0, 0, 0, 0},
};

// Highest id each table covers; ids above read 0.
constexpr uint16_t kCellLast = 120;
constexpr uint16_t kBdtaLast = 54;
constexpr uint16_t kMemFirst = 3, kMemLast = 53;

// Turns one field of the rows into an array indexed by type id. The value-initialised array gives
// the gaps their 0. If two rows had the same id, the later one would win without a message, while
// an id past the array stops the constant evaluation and so the build.
template <typename Get> constexpr std::array<uint16_t, NTYPE_ID_COUNT> column(Get get)
{
    std::array<uint16_t, NTYPE_ID_COUNT> a{};
    for (const SizeRow& r : kRows)
        a[r.id] = get(r);
    return a;
}

constexpr auto kCell = column([](const SizeRow& r) { return r.cell; });
constexpr auto kSlots = column([](const SizeRow& r) { return r.slots; });
constexpr auto kPop = column([](const SizeRow& r) { return r.pop; });
constexpr auto kBdta = column([](const SizeRow& r) { return r.bdta; });
constexpr auto kMem = column([](const SizeRow& r) { return r.mem; });
constexpr auto kStored = column([](const SizeRow& r) { return r.stored; });
constexpr auto kText = column([](const SizeRow& r) { return r.text; });

// Reads a column with a limit of its own. The caller passes a last below NTYPE_ID_COUNT, since
// that comparison is the only bounds check before the index.
uint16_t up_to(const std::array<uint16_t, NTYPE_ID_COUNT>& col, uint16_t type, uint16_t last)
{
    return type <= last ? col[type] : 0;
}

} // namespace

extern "C" {

int32_t ntype_non_varchar2_len = NTYPE_NON_VARCHAR2_LEN;

// clang-format off
const int32_t ntype_represent_fixed_flag_arr[NTYPE_ID_COUNT] = {
    /*   0 */ 1, 0, 0, 1, 0, 1, 1, 1, 1, 0,
    /*  10 */ 1, 1, 0, 1, 1, 1, 1, 1, 0, 0,
    /*  20 */ 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    /*  30 */ 0, 1, 1, 1, 0, 0, 0, 0, 0, 0,
    /*  40 */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    /*  50 */ 0, 0, 1, 1, 1, 0, 0, 0, 0, 0,
    /*  60 */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    /*  70 */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    /*  80 */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    /*  90 */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    /* 100 */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    /* 110 */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    /* 120 */ 0, 0, 0,
};

// The set ids are 0, 1, 2, 12, 17, 18 and 19, the same ids that have an 80-byte cell in kRows. The
// two lists are kept by hand, so a new type of that kind needs both.
const int32_t ntype_represent_nstr_flag_arr[NTYPE_ID_COUNT] = {
    /*   0 */ 1, 1, 1, 0, 0, 0, 0, 0, 0, 0,
    /*  10 */ 0, 0, 1, 0, 0, 0, 0, 1, 1, 1,
    /*  20 */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    /*  30 */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    /*  40 */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    /*  50 */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    /*  60 */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    /*  70 */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    /*  80 */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    /*  90 */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    /* 100 */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    /* 110 */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    /* 120 */ 0, 0, 0,
};

// Covers ids 0 to 28 only, unlike the flag arrays above, so a reader must check the id against 29
// and not against NTYPE_ID_COUNT.
const uint16_t ntype_default_len_arr[29] = {
    /*  0 */ 32767, 32767, 32767, 32767, 32767, 1, 2, 4, 8, 0,
    /* 10 */ 4, 8, 32767, 1, 3, 5, 8, 32767, 32767, 32767,
    /* 20 */ 12, 24, 7, 8, 0, 0, 12, 0, 0,
};
// clang-format on

uint32_t ntype_get_char_len(const ntype* t)
{
    if (t->type >= NTYPE_ID_COUNT)
        return 0;
    // The markers start at 0xFFFD, above 32767, the largest plain text size in the rows, so a real
    // size cannot be mistaken for one.
    switch (const uint16_t v = kText[t->type]) {
    case kLen:
        return t->len;
    case kDecText:
        // The FLOAT test comes before the test for length 0, so a FLOAT of length 0 gives 1 and
        // not 130. For other decimals a length of 22 gives 24.
        if (t->prec == NTYPE_PREC_FLOAT)
            return t->len + 1u;
        return t->len == 0 ? 130u : t->len + 2u;
    case kBinText: {
        // With len 10 this is 22; a cap of 20 cuts it to 20, and a cap of 0 gives 0. A negative
        // cap switches the limit off.
        const uint32_t n = 2u * t->len + 2u;
        const int32_t cap = global_dta_var.derived_str_len;
        return cap >= 0 && n > static_cast<uint32_t>(cap) ? static_cast<uint32_t>(cap) : n;
    }
    default:
        return v;
    }
}

uint32_t ntype_get_max_len(const ntype* t)
{
    if (t->type >= NTYPE_ID_COUNT)
        return 0;
    // kLen is the only marker in the stored column, so one comparison resolves it. Rows with a
    // fixed 32635, such as id 12, ignore the declared length.
    const uint16_t v = kStored[t->type];
    return v == kLen ? t->len : v;
}

uint16_t ntype_get_dop_length_by_plsql_type(uint16_t type)
{
    return up_to(kCell, type, kCellLast);
}

uint16_t ntype_get_length_low(uint16_t type)
{
    return up_to(kSlots, type, kCellLast);
}

// Looks at the type id alone: id 9 takes 5 slots whatever its length or precision. Use
// ntype_get_length2 where a record or array must be counted with its contents.
uint16_t ntype_get_length(const ntype* t)
{
    return ntype_get_length_low(t->type);
}

uint16_t ntype_get_pop_size_by_plsql_type(uint16_t type)
{
    return up_to(kPop, type, kCellLast);
}

// Counts slots through nested types by calling itself for each field or element. A record with one
// field of id 7 (1 slot) and one of id 9 (5 slots) gives 6, and an array of 10 such records gives
// 60. The nesting must end in plain types, as no depth is checked.
uint32_t ntype_get_length2(const ntype* t)
{
    // For other types ext is not dereferenced, so it needs to point to an ntype_comp only for
    // records and arrays.
    const auto* comp = static_cast<const ntype_comp*>(t->ext);
    if (t->type == NTYPE_RECORD) {
        if (comp == nullptr || comp->fields == nullptr)
            return 0;
        uint32_t n = 0;
        for (uint32_t i = 0; i < comp->count; i++)
            n += ntype_get_length2(&comp->fields[i].type);
        return n;
    }
    // Here count is the number of elements, where for a record it is the number of fields. A
    // missing description gives 0, as it does for a record.
    if (t->type == NTYPE_SARR)
        return comp == nullptr || comp->elem == nullptr ? 0 : comp->count * ntype_get_length2(comp->elem);
    return ntype_get_length(t);
}

uint16_t ntype_get_bdta_len_low(uint16_t type)
{
    return up_to(kBdta, type, kBdtaLast);
}

uint16_t ntype_get_bdta_len(const ntype* t)
{
    return ntype_get_bdta_len_low(t->type);
}

// Differs from the batch element size for small types: ids 3 and 5 take 1 byte there and 4 here,
// and id 28 takes 12 there and 16 here. Ids 0 to 2 have no in-memory size and read 0.
uint16_t ntype_get_mem_len_low(uint16_t type)
{
    return type >= kMemFirst ? up_to(kMem, type, kMemLast) : 0;
}

} // extern "C"
