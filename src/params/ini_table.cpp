/* The server parameter table, its value records, the name lookup, the type tests and the
 * defaults.
 *
 * The table is built at compile time from the rows of ini_rows.inc, which is generated from
 * the reviewed catalogue (tools/gen_ini_catalog): every position has its row, the value type
 * of a row agrees with the type fixed by its number, the slot offsets are laid out in number
 * order with the second name of each shared pair placed on its partner's slot, and the
 * descriptors point into the three records.  Nothing runs at load time, so the table is
 * usable before any initialiser. */
#include "params/ini_table.h"

#include "params/ini_slot.h"
#include "util/ascii.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <array>

extern "C" {
// Turns the catalogue rows into lookup tables and writes default values into a record. While
// compiling, the rows are put in number order, names that share storage are joined, each parameter
// gets a byte offset, and make_desc combines the results into the descriptor array; static
// assertions stop the build when these disagree. At run time the accessors read those tables, and
// the defaults pass walks the numbers upwards, storing each value at its offset. That pass also
// depends on global_sysinfo_load and, through ini_set_default_value, on the mode held in the
// global record. Accessors that take a number mostly index directly, so callers must pass a valid
// one.
ini_info global_ini_info;
ini_info temp_ini_info;
ini_info default_ini_info;
int32_t global_sysinfo_load = 0;
}

namespace {

enum : uint8_t { T_INT, T_DBL, T_TXT };

// One catalogue row in a form shared by all three value types. The type field says which of the
// three defaults counts; the other two are filled with zero or an empty text.
struct row_spec {
    int32_t no;
    const char* name;
    uint8_t kind;
    uint8_t cat;
    uint8_t type;
    // Characters a text may hold, without the terminator. In a text row 0 marks a long text kept
    // behind a pointer; number rows carry 0 as well, so test the type first.
    uint32_t cap;
    int32_t min;
    uint32_t max;
    int32_t def_i;
    double def_d;
    const char* def_s;
    int32_t wmode;
    uint8_t sync;
    const char* fmt;
    const char* desc;
};

// The three macros bring the different row shapes into one struct layout. The included file
// supplies the entries, so their order there becomes the order of this array.
constexpr row_spec k_given[] = {
#define INI_INT(no, name, kind, cat, mn, mx, def, wm, sync, fmt, desc)                                       \
    {no, #name, kind, cat, T_INT, 0, mn, mx, def, 0.0, "", wm, sync, fmt, desc},
#define INI_DBL(no, name, kind, cat, mn, mx, def, wm, sync, fmt, desc)                                       \
    {no, #name, kind, cat, T_DBL, 0, mn, mx, 0, def, "", wm, sync, fmt, desc},
#define INI_TXT(no, name, kind, cat, cap, def, wm, sync, fmt, desc)                                          \
    {no, #name, kind, cat, T_TXT, cap, 0, 0, 0, 0.0, def, wm, sync, fmt, desc},
#include "params/ini_rows.inc"
#undef INI_INT
#undef INI_DBL
#undef INI_TXT
};

// The value type of every position, fixed by its number.
constexpr int32_t k_text_nos[] = {0,   1,   3,   4,   5,   6,   7,   8,   9,   10,  90,  295, 342, 343,
                                  396, 397, 398, 417, 485, 487, 502, 506, 515, 530, 531, 532, 533, 534,
                                  550, 551, 557, 559, 566, 567, 568, 570, 626, 627, 628, 629, 630, 667,
                                  683, 685, 689, 712, 743, 744, 769, 784, 804, 811, 839, 853, 877, 927};
// A number in neither this list nor the one above is an integer. A new text or double parameter
// has to be entered here as well as in its row.
constexpr int32_t k_double_nos[] = {194, 236, 237, 245, 246, 247, 273, 363, 445, 681, 691};
// Catches an entry lost or added by accident; a deliberate change to a list means changing its
// count here.
static_assert(std::size(k_text_nos) == 56 && std::size(k_double_nos) == 11);

// Long and list texts: the slot holds a pointer to the current buffer.
constexpr int32_t k_long_nos[] = {90, 396, 397, 398, 804};

// A plain linear search, usable both while compiling and at run time through type_of and
// is_long_no.
constexpr bool in_list(const int32_t* list, size_t n, int32_t no)
{
    for (size_t i = 0; i < n; i++)
        if (list[i] == no)
            return true;
    return false;
}

// Does not check the range: a number outside the table is simply reported as an integer.
constexpr uint8_t type_of(int32_t no)
{
    if (in_list(k_text_nos, std::size(k_text_nos), no))
        return T_TXT;
    if (in_list(k_double_nos, std::size(k_double_nos), no))
        return T_DBL;
    return T_INT;
}

constexpr bool is_long_no(int32_t no)
{
    return in_list(k_long_nos, std::size(k_long_nos), no);
}

// Written out so that it can run while compiling. It stops at the first difference or at the end
// of a, and the names match only if both end there: "AB" against "ABC" compares the terminator
// with C and fails. Case matters.
constexpr bool same_name(const char* a, const char* b)
{
    while (*a != '\0' && *a == *b) {
        a++;
        b++;
    }
    return *a == *b;
}

static_assert(std::size(k_given) == INI_PARA_COUNT, "the catalogue must hold every parameter");

// Places each row at the position its number gives. A number outside the array would fail the
// compile-time evaluation; a repeated number is caught by rows_agree_with_types.
constexpr std::array<row_spec, INI_PARA_COUNT> build_rows()
{
    std::array<row_spec, INI_PARA_COUNT> rows{};
    for (const row_spec& r : k_given)
        rows[r.no] = r;
    return rows;
}

constexpr auto k_rows = build_rows();

// Names are checked for duplicates by the generator; here the rows must sit in number order
// and agree with the type lists.
// The key texts sit side by side; is_key_text and wipe_key_texts rely on it.
static_assert(INI_P_GLOBAL_SVR_KEY == INI_P_EXTERNAL_CRYPTO_NAME + 1 &&
              INI_P_GLOBAL_DB_KEY == INI_P_EXTERNAL_CRYPTO_NAME + 2 &&
              INI_P_DB_BLOCK_ENC_KEY == INI_P_EXTERNAL_CRYPTO_NAME + 3 &&
              INI_P_RLOG_ENC_KEY == INI_P_EXTERNAL_CRYPTO_NAME + 4);

// Checks the raw rows, not the sorted copy, so a row out of order, a gap or a repeated number
// shows up as a mismatch between index and number.
constexpr bool rows_agree_with_types()
{
    for (size_t i = 0; i < std::size(k_given); i++) {
        const row_spec& r = k_given[i];
        if (r.no != static_cast<int32_t>(i) || r.type != type_of(r.no) || r.name[0] == '\0')
            return false;
        // Works in both directions: a long text must have capacity 0, and any other text must have
        // a capacity above 0.
        if (r.type == T_TXT && (r.cap == 0) != is_long_no(r.no))
            return false;
    }
    return true;
}
static_assert(rows_agree_with_types(), "a row's type, capacity or number clashes");

// Exact, case-sensitive lookup used to resolve the alias pairs while compiling; -1 means no row
// has that name.
constexpr int32_t no_of(const char* name)
{
    for (int32_t i = 0; i < INI_PARA_COUNT; i++)
        if (k_rows[i].name[0] != '\0' && same_name(k_rows[i].name, name))
            return i;
    return -1;
}

// Pairs of names on one slot; the second takes the first's slot.
constexpr const char* k_alias_pairs[][2] = {
    {"RLOG_BUF_SIZE", "LOG_BUF_SIZE"},
    {"RLOG_POOL_SIZE", "LOG_POOL_SIZE"},
    {"DW_ERROR_TIME", "DW_INACTIVE_INTERVAL"},
    {"MAIL_INI", "MAL_INI"},
    {"RAC_N_CTLS", "QSC_N_CTLS"},
    {"RAC_N_POOLS", "QSC_N_POOLS"},
    {"RAC_USE_SBT", "QSC_USE_SBT"},
    {"RAC_TRX_CMT_LSN_SYNC", "QSC_TRX_CMT_LSN_SYNC"},
    {"RAC_ENABLE_MONITOR", "QSC_ENABLE_MONITOR"},
    {"RAC_GBS_REVOKE_OPT", "QSC_GBS_REVOKE_OPT"},
    {"HA_OTHER_INST_IP", "HA_INST_CHECK_IP"},
    {"HA_OTHER_INST_PORT", "HA_INST_CHECK_PORT"},
    {"MPP_UPD_DEL_OPT", "UPD_DEL_OPT"},
    {"MONITOR_TIME", "MONITOR_SYNC_EVENT"},
};

// Marks these names as unchangeable in their descriptors, whatever their kind says. Entries are
// matched by exact spelling, and one that matches no row has no effect.
constexpr const char* k_no_modify[] = {"UTHR_FLAG",
                                       "REDOS_PRE_LOAD",
                                       "TRX_MODE",
                                       "PURGE_WAIT_TIME",
                                       "MONITOR_TIME",
                                       "MONITOR_SYNC_EVENT",
                                       "SUSPENDING_FORBIDDEN",
                                       "RAC_GBS_REVOKE_OPT",
                                       "QSC_GBS_REVOKE_OPT",
                                       "QSC_FILE_INIT_ASYNC",
                                       "QSC_FREQ_INTERVAL",
                                       "QSC_FREQ_CONFLICT",
                                       "QSC_FREQ_DELAY"};

// An empty name matches nothing, so an unnamed row cannot be picked up by a list.
constexpr bool name_in(const char* const* list, size_t n, const char* name)
{
    if (name[0] == '\0')
        return false;
    for (size_t i = 0; i < n; i++)
        if (same_name(list[i], name))
            return true;
    return false;
}

// The slot partner of a position (its own number when it has none).
constexpr std::array<int32_t, INI_PARA_COUNT> build_partners()
{
    std::array<int32_t, INI_PARA_COUNT> p{};
    for (int32_t i = 0; i < INI_PARA_COUNT; i++)
        p[i] = i;
    // The second name of a pair points at the first, so the first one owns the storage and its row
    // supplies the default.
    for (const auto& pair : k_alias_pairs) {
        int32_t a = no_of(pair[0]);
        int32_t b = no_of(pair[1]);
        // A pair is skipped when either name is missing from the rows; the remaining name then
        // keeps a slot of its own.
        if (a >= 0 && b >= 0)
            p[b] = a;
    }
    return p;
}

constexpr auto k_partner = build_partners();

// Checks two things the layout needs. A partner must have a lower number, because build_layout
// copies an offset that has to be set already. Both rows must also agree in type and capacity,
// since they read the same bytes.
constexpr bool partners_sound()
{
    for (int32_t i = 0; i < INI_PARA_COUNT; i++) {
        int32_t a = k_partner[i];
        if (a > i || (a != i && (k_rows[a].type != k_rows[i].type || k_rows[a].cap != k_rows[i].cap)))
            return false;
    }
    return true;
}
static_assert(partners_sound(), "a shared slot joins parameters of different shape");

// Bytes a parameter takes in the slot area. A text of capacity 50 takes 51 with its terminator, a
// long text takes one pointer, and the shared address slot takes 5 * 65 = 325.
constexpr uint32_t width_of(const row_spec& r)
{
    switch (r.type) {
    case T_INT:
        return 4;
    case T_DBL:
        return 8;
    default:
        // The HA check slot holds five addresses of 64 characters and a terminator each.
        if (same_name(r.name, "HA_OTHER_INST_IP") || same_name(r.name, "HA_INST_CHECK_IP"))
            return 5 * (r.cap + 1);
        return r.cap == 0 ? static_cast<uint32_t>(sizeof(void*)) : r.cap + 1;
    }
}

constexpr uint32_t align_of(const row_spec& r)
{
    // Integers are tested first because their capacity is 0 too and would otherwise fall into the
    // pointer case below.
    if (r.type == T_INT)
        return 4;
    if (r.type == T_DBL || r.cap == 0)
        return 8;
    // Inline texts are plain bytes and may start anywhere.
    return 1;
}

// Holds each parameter's offset within the slot area, and in end the first byte after the last
// slot.
struct layout {
    std::array<uint32_t, INI_PARA_COUNT> off;
    uint32_t end;
};

// Hands out offsets in number order, so changing a row's type or capacity can move the slots of
// higher numbers. Code must take offsets from the tables and not keep fixed ones.
constexpr layout build_layout()
{
    layout l{};
    uint32_t pos = 0;
    for (int32_t i = 0; i < INI_PARA_COUNT; i++) {
        if (k_partner[i] != i) {
            // Shares the owner's offset and uses no space; the owner was placed earlier because
            // its number is lower.
            l.off[i] = l.off[k_partner[i]];
            continue;
        }
        uint32_t a = align_of(k_rows[i]);
        // Rounds up to the next multiple of the alignment: position 13 with alignment 8 gives 20 /
        // 8 * 8 = 16.
        pos = (pos + a - 1) / a * a;
        l.off[i] = pos;
        pos += width_of(k_rows[i]);
    }
    l.end = pos;
    return l;
}

constexpr layout k_layout = build_layout();
static_assert(k_layout.end <= INI_SLOT_AREA, "the parameter slots outgrow the record's slot area");

// Uses one offset for the pointers into all three records and also stores the offset itself, which
// lets other code find the same parameter in a record that is not one of the three.
constexpr ini_para_desc make_desc(int32_t i)
{
    const row_spec& r = k_rows[i];
    uint32_t off = k_layout.off[i];
    uint8_t no_modify = name_in(k_no_modify, std::size(k_no_modify), r.name) ? 1 : 0;
    return ini_para_desc{r.kind,
                         r.cat,
                         no_modify,
                         r.sync,
                         r.name,
                         r.wmode,
                         global_ini_info.slots + off,
                         temp_ini_info.slots + off,
                         default_ini_info.slots + off,
                         r.max,
                         r.min,
                         off,
                         r.desc,
                         r.fmt};
}

} // namespace

// Helpers that write out the descriptor initialisers, as an array initialiser cannot loop.
// D100(200) expands to make_desc for 200 through 299.
#define D1(i) make_desc(i)
#define D10(b)                                                                                               \
    D1(b + 0), D1(b + 1), D1(b + 2), D1(b + 3), D1(b + 4), D1(b + 5), D1(b + 6), D1(b + 7), D1(b + 8),       \
        D1(b + 9)
#define D100(b)                                                                                              \
    D10(b + 0), D10(b + 10), D10(b + 20), D10(b + 30), D10(b + 40), D10(b + 50), D10(b + 60), D10(b + 70),   \
        D10(b + 80), D10(b + 90)

extern "C" {

// The expansions cover 0 to 951: nine hundreds, five tens and two single entries. A change in the
// number of parameters must be made here too. With constinit the build fails if an entry would
// need code at start-up, while the array itself stays writable.
constinit ini_para_desc zvini_alter_array_1[INI_PARA_COUNT] = {
    D100(0),   D100(100), D100(200), D100(300), D100(400), D100(500), D100(600), D100(700),
    D100(800), D10(900),  D10(910),  D10(920),  D10(930),  D10(940),  D1(950),   D1(951)};

const ini_option_para zvini_option_paras[27] = {
    {0, 2},   {639, 0}, {623, 0}, {621, 0}, {635, 0}, {651, 0}, {9, 2},   {294, 0}, {650, 0},
    {346, 0}, {624, 0}, {625, 0}, {626, 2}, {631, 0}, {633, 0}, {632, 0}, {630, 2}, {634, 0},
    {608, 0}, {609, 0}, {613, 0}, {652, 0}, {622, 0}, {641, 0}, {642, 0}, {644, 0}, {826, 0}};

const ini_desc_info zvini_desc_array[INI_DESC_COUNT] = {
#define INI_DESC(name, zhs, zht, en) {name, zhs, zht, en},
#include "params/ini_desc_rows.inc"
#undef INI_DESC
};

} // extern "C"

#undef D1
#undef D10
#undef D100

namespace {

// Null until a source is set; store_default then uses the same REDOS_BUF_SIZE as for a count of 0.
rvi::params::RaftCountFn g_raft_count = nullptr;

// Names for which ini_is_visible answers 0, the key texts among them. Being listed here does not
// stop a parameter from being read or set.
constexpr const char* k_invisible[] = {"REDOS_DELAY_RESPONSE", "SQL_TRACE_MASK",
                                       "SVR_LOG_FILE_NUM",     "SVR_LOG_SWITCH_COUNT",
                                       "SVR_LOG_ASYNC_FLUSH",  "SVR_LOG_MIN_EXEC_TIME",
                                       "SVR_LOG_FILE_PATH",    "TIMEOUT",
                                       "GLOBAL_SVR_KEY",       "GLOBAL_DB_KEY",
                                       "DB_BLOCK_ENC_KEY",     "RLOG_ENC_KEY",
                                       "ENABLE_STAT_IMP",      "ZVSTUB_KEY"};

// The security parameters with their defaults; the defaults keep them once the system
// information was loaded.
struct sec_default {
    const char* name;
    int32_t value;
};
// The default plan refers to these entries by position. It is computed from this same array, so
// entries may be reordered freely.
constexpr sec_default k_security[] = {
    {"PWD_POLICY", 15},          {"PWD_MIN_LEN", 8},         {"ENABLE_OBJ_REUSE", 0},
    {"ENABLE_REMOTE_OSAUTH", 0}, {"ENABLE_LOCAL_OSAUTH", 0}, {"ENABLE_STRICT_CHECK", 0},
    {"MAC_LABEL_OPTION", 1},     {"AUTO_ENCRYPT", 0},        {"ENABLE_EXTERNAL_CALL", 0},
    {"ENABLE_DDL_ANY_PRIV", 0},  {"SEC_PRIV_MODE", 0},       {"ENABLE_SVI", 0}};

// Kept out of the array above: ini_is_secini reports it as a security parameter, but the defaults
// pass treats it as an ordinary one.
constexpr const char* k_secini_extra = "PASSWORD_VERIFICATION";

// Left as the record holds them by the defaults pass (0 in a fresh record).
constexpr const char* k_keep_on_default[] = {"SYSTEM_PATH",
                                             "DFS_PATH",
                                             "CLT_CONST_TO_PARAM",
                                             "QUERY_INFO_BITS",
                                             "PHC_MODE_ENFORCE",
                                             "UPD_TAB_INFO",
                                             "HBUF_DATA_MODE",
                                             "PURGE_WAIT_TIME",
                                             "MONITOR_TIME",
                                             "MONITOR_SYNC_EVENT",
                                             "DW_PORT",
                                             "GLOBAL_PRIV_FLAG",
                                             "RLOG_ENC_KEY",
                                             "USBKEY_FLAG",
                                             "PAGE_ENC_SLICE_SIZE",
                                             "BLANK_PAD_MODE",
                                             "GLOBAL_CHARSET",
                                             "GLOBAL_BACKSLASH_ESCAPE",
                                             "GLOBAL_SVR_NO_CONSOLE",
                                             "CHAR_FIX_STORAGE",
                                             "SQL_LOG_FORBID",
                                             "SECUR_FLAG",
                                             "ENABLE_FAST_UPDATE",
                                             "TIME_ZONE",
                                             "QSC_MASTER_FLAG",
                                             "ZVSTUB_KEY",
                                             "RLOG_ENC_KEY_LEN",
                                             "RLOG_ENC_ID",
                                             "DDL_PURGE_POLICY",
                                             "NO_USE_0",
                                             "NO_USE_1",
                                             "NO_USE_2"};

// Returns a pointer into k_security itself, not a copy, because build_default_plan turns it into
// an index by subtraction.
constexpr const sec_default* security_of(const char* name)
{
    if (name[0] == '\0')
        return nullptr;
    for (const sec_default& s : k_security)
        if (same_name(s.name, name))
            return &s;
    return nullptr;
}

// What the defaults pass does with each number, worked out once when compiled: the pass
// runs at every read of the parameter file.
struct default_plan {
    std::array<bool, INI_PARA_COUNT> keep;
    std::array<int16_t, INI_PARA_COUNT> sec; // index into k_security, -1 for none
};

// Resolves the name lists once, so the pass itself does no string comparison.
constexpr default_plan build_default_plan()
{
    default_plan p{};
    for (int32_t i = 0; i < INI_PARA_COUNT; i++) {
        p.keep[i] = name_in(k_keep_on_default, std::size(k_keep_on_default), k_rows[i].name);
        p.sec[i] = -1;
        const sec_default* sec = security_of(k_rows[i].name);
        // The distance from the array start is the index: ENABLE_OBJ_REUSE, the third entry, gets
        // 2.
        if (sec != nullptr)
            p.sec[i] = static_cast<int16_t>(sec - k_security);
    }
    return p;
}

constexpr default_plan k_default_plan = build_default_plan();

// Same offsets as in the descriptors, taken straight from the layout and applied to any record.
unsigned char* slot_in(ini_info* rec, int32_t no)
{
    return rec->slots + k_layout.off[no];
}

// Writes one parameter's default by value type. A few numbers depart from their row, depending on
// the mode, the raft count or values already in the record.
void store_default(ini_info* rec, int32_t no, int32_t qpc_mode)
{
    const row_spec& r = k_rows[no];
    unsigned char* slot = slot_in(rec, no);
    if (r.type == T_TXT) {
        if (r.cap == 0) {
            // A long text starts empty, whatever default its row gives, and the slot points at the
            // buffer inside this same record. A plain byte copy of a record would therefore leave
            // the copy pointing into the original.
            char* own = rvi::params::long_text_own_buf(rec, no);
            own[0] = '\0';
            rvi::params::slot_store_ptr(slot, own);
        } else {
            rvi::params::text_clear(slot, r.cap);
            rvi::params::text_store(slot, r.cap, r.def_s, strlen(r.def_s));
        }
        return;
    }
    if (r.type == T_DBL) {
        double v = r.def_d;
        // Replaces the row's default whenever the mode is not 0.
        if (no == INI_P_LPQ_MOTION_FACTOR && qpc_mode != 0)
            v = 2.0;
        rvi::params::slot_store_f64(slot, v);
        return;
    }
    int32_t v = r.def_i;
    switch (no) {
    case INI_P_REDOS_BUF_SIZE:
        // A non-zero count from the source gives 128; no source or a count of 0 gives 1024.
        v = g_raft_count != nullptr && g_raft_count() != 0 ? 128 : 1024;
        break;
    case INI_P_PARALLEL_POLICY:
        if (qpc_mode != 0)
            v = 1;
        break;
    case INI_P_ENHANCED_BEXP_TRANS_GEN:
        // Adds bit 4 and keeps the other bits of the row's default.
        if (qpc_mode != 0)
            v |= 4;
        break;
    case INI_P_SMALL_TABLE_THRESHOLD:
        // From the two defaults already stored in this pass.
        v = static_cast<int32_t>(rvi::params::derived_small_table_threshold(rec));
        break;
    default:
        break;
    }
    rvi::params::slot_store_i32(slot, v);
}

} // namespace

namespace rvi::params {

// Affects defaults passes that run afterwards; values already stored are not recomputed. Null
// removes the source.
void set_raft_count_source(RaftCountFn fn)
{
    g_raft_count = fn;
}

uint32_t slot_width(int32_t no)
{
    return width_of(k_rows[no]);
}

// Returns 0 for numbers and for long texts alike, so a caller that must tell them apart also needs
// is_long_text.
uint32_t text_capacity(int32_t no)
{
    return k_rows[no].type == T_TXT ? k_rows[no].cap : 0;
}

bool is_long_text(int32_t no)
{
    return is_long_no(no);
}

int32_t table_write_mode(int32_t no)
{
    return k_rows[no].wmode;
}

// Reads the compiled row, not the descriptor array, so a maximum changed in a descriptor does not
// show here.
uint32_t table_max(int32_t no)
{
    return k_rows[no].max;
}

// Two percent of the number of pages that the buffer setting comes to. ini_snapshot.cpp uses it as
// well when the stored threshold is 0.
uint32_t derived_small_table_threshold(const ini_info* rec)
{
    uint32_t buffer = static_cast<uint32_t>(slot_load_i32(rec->slots + k_layout.off[INI_P_BUFFER]));
    uint32_t page_k =
        static_cast<uint32_t>(slot_load_i32(rec->slots + k_layout.off[INI_P_GLOBAL_PAGE_SIZE])) / 1024;
    // BUFFER 1000 with a page size of 8192 gives 1000 * 1024 / 8 = 128000 and a result of 2560. A
    // page size below 1024 makes page_k 0, and returning 0 then avoids a division by zero.
    return page_k == 0 ? 0 : static_cast<uint32_t>((buffer * 1024u / page_k) * 0.02);
}

// Meant for the five long texts. The default branch serves the last of them, so any other number
// would also get clt_cache_tables_buf; check with is_long_text first.
char* long_text_own_buf(ini_info* rec, int32_t no)
{
    switch (no) {
    case INI_P_LOAD_TABLE:
        return rec->load_table_buf;
    case INI_P_LOAD_HTABLE:
        return rec->load_htable_buf;
    case INI_P_DB_FILE_NAME_CONVERT:
        return rec->db_file_name_convert_buf;
    case INI_P_RS_CACHE_TABLES:
        return rec->rs_cache_tables_buf;
    default:
        return rec->clt_cache_tables_buf;
    }
}

// A simple range test, valid because the five numbers are consecutive. The external crypto name is
// included with the four keys.
bool is_key_text(int32_t no)
{
    return no >= INI_P_EXTERNAL_CRYPTO_NAME && no <= INI_P_RLOG_ENC_KEY;
}

void wipe_key_texts(ini_info* rec)
{
    // explicit_bzero is used because a plain memset may be optimised away when the memory is not
    // read again. The full slot width is cleared, so no tail of a longer key remains.
    for (int32_t no = INI_P_EXTERNAL_CRYPTO_NAME; no <= INI_P_RLOG_ENC_KEY; no++)
        explicit_bzero(slot_in(rec, no), width_of(k_rows[no]));
}

} // namespace rvi::params

extern "C" {

int32_t ini_get_para_num(void)
{
    return INI_PARA_COUNT;
}
int32_t ini_get_zvini_count(void)
{
    return INI_PARA_COUNT;
}

// Gives out the live, writable descriptor and does not check the number.
ini_para_desc* ini_get_zvini_alterable_by_index(int32_t no)
{
    return &zvini_alter_array_1[no];
}
ini_para_desc* ini_get_ini_info_by_index(int32_t no)
{
    return &zvini_alter_array_1[no];
}

// Ignores case, unlike the compile-time lookups. Null, empty and unknown names give -1, which must
// be tested before the result is used as an index. Both names of a shared pair are found, each
// under its own number.
int32_t ini_get_zvini_array_index(const char* name)
{
    if (name == nullptr || name[0] == '\0')
        return -1;
    for (int32_t i = 0; i < INI_PARA_COUNT; i++) {
        const char* n = zvini_alter_array_1[i].name;
        if (n[0] != '\0' && utl_ascii_casecmp(n, name) == 0)
            return i;
    }
    return -1;
}

const char* ini_get_para_name(int32_t no)
{
    return zvini_alter_array_1[no].name;
}

// Decides by the number lists, which rows_agree_with_types has checked against the rows, so the
// row need not be read.
int32_t ini_para_is_string(int32_t no)
{
    return type_of(no) == T_TXT ? 1 : 0;
}
int32_t ini_para_is_double(int32_t no)
{
    return type_of(no) == T_DBL ? 1 : 0;
}
int32_t ini_para_is_integer(int32_t no)
{
    return type_of(no) == T_INT ? 1 : 0;
}

void ini_get_integer_min_max_value(int32_t no, int32_t* min, uint32_t* max)
{
    *min = zvini_alter_array_1[no].min;
    *max = zvini_alter_array_1[no].max;
}

// Two independent reasons lead to 1: the read-only kind, or a name in k_no_modify.
int32_t ini_can_not_modify(int32_t no)
{
    const ini_para_desc& d = zvini_alter_array_1[no];
    return d.kind == INI_KIND_READ_ONLY || d.no_modify == 1 ? 1 : 0;
}

int32_t ini_is_sys_para(int32_t no)
{
    return zvini_alter_array_1[no].kind == INI_KIND_SYS ? 1 : 0;
}

int32_t ini_is_visible(int32_t no)
{
    return name_in(k_invisible, std::size(k_invisible), zvini_alter_array_1[no].name) ? 0 : 1;
}

// Looks the name up in k_security and then tests the one extra name kept outside it.
int32_t ini_is_secini(int32_t no)
{
    const char* name = zvini_alter_array_1[no].name;
    return security_of(name) != nullptr || (name[0] != '\0' && same_name(name, k_secini_extra)) ? 1 : 0;
}

const ini_option_para* ini_get_option_paras(void)
{
    return zvini_option_paras;
}
int32_t ini_get_option_paras_count(void)
{
    return static_cast<int32_t>(std::size(zvini_option_paras));
}

const ini_desc_info* ini_get_desc_array_info(void)
{
    return zvini_desc_array;
}
int32_t ini_get_desc_count(void)
{
    return INI_DESC_COUNT;
}

// Fills a whole record in ascending number order and then sets the fields outside the slot area.
// The parameters named in k_keep_on_default are left untouched, so a record that was used before
// keeps its values there.
void ini_set_default_value_low(ini_info* rec, int32_t qpc_mode)
{
    for (int32_t i = 0; i < INI_PARA_COUNT; i++) {
        if (k_partner[i] != i)
            continue; // the partner's default fills the shared slot
        if (k_default_plan.keep[i])
            continue;
        if (k_default_plan.sec[i] >= 0) {
            const sec_default* sec = &k_security[k_default_plan.sec[i]];
            // Security defaults are written just while no system information is loaded; afterwards
            // the enforced values stay in place.
            if (global_sysinfo_load == 0)
                rvi::params::slot_store_i32(slot_in(rec, i), sec->value);
            continue;
        }
        store_default(rec, i, qpc_mode);
    }
    // The two lists are emptied together with the texts, whose buffers the loop has just cleared.
    rec->rs_cache_tables_list.count = 0;
    rec->clt_cache_tables_list.count = 0;
    rec->commit_write_wait = -1;
    rec->sql_trace_mask = 1;
    // Read back after the loop, so these are the defaults now in the record. A stack of 1024 and a
    // reserve of 128 would give 896 * 1024 = 917504.
    uint32_t stack =
        static_cast<uint32_t>(rvi::params::slot_load_i32(slot_in(rec, INI_P_WORK_THRD_STACK_SIZE)));
    uint32_t reserve =
        static_cast<uint32_t>(rvi::params::slot_load_i32(slot_in(rec, INI_P_WORK_THRD_RESERVE_SIZE)));
    rec->stack_check_size = (stack - reserve) * 1024u;
    rec->temp_dbs = 1;
}

// The mode comes from the global record even when another record is being filled. It is read
// before the pass starts, so filling the global record itself still uses the old mode.
void ini_set_default_value(ini_info* rec)
{
    ini_set_default_value_low(rec, rvi::params::slot_load_i32(slot_in(&global_ini_info, INI_P_QPC_MODE)));
}

// Prepares the default and temporary records; the global one is left alone.
void ini_set_default_value_for_init(void)
{
    ini_set_default_value(&default_ini_info);
    ini_set_default_value(&temp_ini_info);
}

// Each generated getter reads the global record at the time of the call, so the result follows
// later changes. The stored bits are returned unsigned.
#define INI_U32_GETTER(fn, no)                                                                               \
    uint32_t fn(void)                                                                                        \
    {                                                                                                        \
        return static_cast<uint32_t>(rvi::params::slot_load_i32(slot_in(&global_ini_info, no)));             \
    }

INI_U32_GETTER(ini_mem_pool_size, INI_P_MEMORY_POOL)
INI_U32_GETTER(ini_huge_buffer_size, INI_P_HUGE_BUFFER)
INI_U32_GETTER(ini_sys_buffer_size, INI_P_BUFFER)
INI_U32_GETTER(ini_sys_buffer_size_upper, INI_P_MAX_BUFFER)
INI_U32_GETTER(ini_sys_buffer_keep_size, INI_P_KEEP)
INI_U32_GETTER(ini_sys_buffer_recycle_size, INI_P_RECYCLE)
INI_U32_GETTER(ini_sys_buffer_rollseg_size, INI_P_ROLLSEG)
#undef INI_U32_GETTER

uint32_t ini_temp_dbs(void)
{
    return global_ini_info.temp_dbs;
}

// Returns the address of the slot itself, not a copy. The text can change under the caller when
// the parameter is set again, so copy it if it has to last.
const char* ini_temp_path(void)
{
    return reinterpret_cast<const char*>(slot_in(&global_ini_info, INI_P_TEMP_PATH));
}

} // extern "C"
