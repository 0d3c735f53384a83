// Tuple, key and value dumps (see tuple4_print.h).
#include "tuple/tuple4_print.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

#include "calc/date_text.h"
#include "calc/dec_conv.h"
#include "calc/dec_text.h"
#include "calc/interval_text.h"
#include "calc/rowid.h"
#include "types/ntype_name.h"
#include "util/aq_print.h"

namespace {

constexpr char kRuler[] = "=============================\n";
constexpr int32_t kRowidText = 18;
// Sizes the buffer that the compact form shares among decimal, date and ROWID texts; xdec_to_char
// is told this size.
constexpr uint32_t kDecText = 100;

bool is_datetime(uint16_t type)
{
    switch (type) {
    case NTYPE_DATE: case NTYPE_TIME: case NTYPE_TIMESTAMP: case NTYPE_TIME_TZ: case NTYPE_DATETIME_TZ:
    case NTYPE_TIMESTAMP2: case NTYPE_DATETIME2_TZ: return true;
    default: return false;
    }
}

// These types share the 32-bit i member of the cell, so one %d branch prints them all. BIGINT is
// kept out because its value is in the 64-bit l member.
bool is_int(uint16_t type)
{
    return type == NTYPE_BIT || type == NTYPE_TINYINT || type == NTYPE_SMALLINT || type == NTYPE_INT;
}

// A string value's stored bytes as printf's precision.  The text is never
// terminated in the cell: a 48-byte value fills the inline buffer and a
// longer one has a block of exactly its bytes, so a zero written after
// them would land on the cell's next field or past the block.
int str_len(const nstr* v)
{
    // printf takes the precision as an int. A length above INT_MAX would turn negative, which
    // printf treats as no precision at all, and it would then read on past the unterminated bytes.
    return static_cast<int>(std::min<uint32_t>(v->len, INT_MAX));
}

const char* str_bytes(const nstr* v)
{
    return rvi::types::nstr_bytes(v);
}

// One column line of the detailed listing.
void print_line(FILE* out, uint16_t i, const ntype* t, const dop_data* c)
{
    const uint16_t type = t->type;
    // This filter runs before the NULL test, so a NULL in a BLOB or TEXT column prints no line
    // either. It also keeps types without a branch below from falling into the final ROWID case.
    const bool printable = type <= NTYPE_ROWID && type != NTYPE_UNKNOWN && type != NTYPE_BLOB &&
                           type != NTYPE_BOOLEAN && type != NTYPE_TEXT;
    if (!printable)
        return;
    const char* name = ntype_to_name(t);
    const int idx = i;
    if (c->status == DOP_NULL) {
        aq_fprintf_inner(out, "-----tuple %d field type is %8s, value:  null-------\n", idx, name);
        return;
    }
    char text[128];
    if (rvi::tuple::str_not_lob(type)) {
        aq_fprintf_inner(out, "-----tuple %d field type is %8s, value:  %.*s-------\n", idx, name,
                         str_len(&c->str), str_bytes(&c->str));
    } else if (is_int(type)) {
        aq_fprintf_inner(out, "-----tuple %d field type is %8s, value:  %d-------\n", idx, name, c->i.v);
    } else if (type == NTYPE_BIGINT) {
        // In full: the 64-bit value, not its low word.
        aq_fprintf_inner(out, "-----tuple %d field type is %8s, value:  %lld-------\n", idx, name,
                         static_cast<long long>(c->l.v));
    } else if (type == NTYPE_REAL || type == NTYPE_DOUBLE || rvi::types::ntype_is_dec_id(type)) {
        // A decimal goes through double and %f here, so it shows six places and at most double
        // precision; dop_data_print_to prints the decimal's own text instead. The code set by the
        // conversion is not read.
        int32_t code = 0;
        const double v = type == NTYPE_REAL ? c->f.v : type == NTYPE_DOUBLE ? c->d.v
                                                                           : xdec_get_double(&c->dec.v, &code, 0);
        aq_fprintf_inner(out, "-----tuple %d field type is %8s, value:  %f-------\n", idx, name, v);
    } else {
        // Starting from an empty string means a conversion that writes nothing prints an empty
        // value rather than leftover stack bytes. The date and interval converters are given no
        // buffer size, so text has to be large enough for their longest output.
        text[0] = '\0';
        if (is_datetime(type)) {
            zvtime_to_char(c->dt.v, type, t->prec, text);
        } else if (type == NTYPE_IVYM) {
            zv_interval_ym_to_char(&c->ym.v, text, 0);
        } else if (type == NTYPE_IVDT) {
            zv_interval_dt_to_char(&c->ds.v, text, 0);
        } else { // ROWID
            const int32_t n = zvrd_base64_from_zvrd(&c->rowid.v, text, kRowidText);
            // The returned count places the terminator; zero or a negative count gives an empty
            // text.
            text[n > 0 ? n : 0] = '\0';
        }
        aq_fprintf_inner(out, "-----tuple %d field type is %8s, value:  %s-------\n", idx, name, text);
    }
}

// Opens the dump file: appending, else writing; owner-only and never
// through a link (the path is the host's, the contents its data).
FILE* open_dump(const char* path)
{
    if (path == nullptr)
        return nullptr;
    // O_APPEND keeps earlier dumps in the file. The second attempt with O_TRUNC drops them, and is
    // made only when appending was refused.
    int fd = rvi::util::open_private_file(path, O_APPEND);
    if (fd < 0)
        fd = rvi::util::open_private_file(path, O_TRUNC);
    if (fd < 0)
        return nullptr;
    FILE* f = fdopen(fd, "a");
    // Until fdopen succeeds the descriptor belongs to this function and must be closed here.
    // Afterwards the stream owns it, and the caller's fclose closes both.
    if (f == nullptr)
        close(fd);
    return f;
}

} // namespace

namespace rvi::tuple {

void tuple_print_to(FILE* out, const tuple4* tp, const tuple4_tab_desc* d)
{
    aq_fprintf_inner(out, "%s", kRuler);
    // This count is tp->n, while the loop below covers tuple_columns and passes over null cells
    // and unprintable types. Fewer lines than the count can therefore follow.
    aq_fprintf_inner(out, "----tuple has %d fields-----\n", tp->n);
    const uint16_t cols = rvi::tuple::tuple_columns(tp, d);
    for (uint16_t i = 0; i < cols; i++)
        if (tp->cells[i] != nullptr)
            print_line(out, i, &d->cols[i].type, tp->cells[i]);
    aq_fprintf_inner(out, "%s", kRuler);
}

void dop_data_print_to(FILE* out, const dop_data* c, uint16_t type)
{
    // The status is settled first because these four states print a fixed word; the value members
    // are read only for the other states.
    switch (c->status) {
    case DOP_NULL: aq_fprintf_inner(out, "NULL "); return;
    case DOP_LOWEST: aq_fprintf_inner(out, "NULL2 "); return;
    case DOP_MIN_BOUND: aq_fprintf_inner(out, "SQL_MIN "); return;
    case DOP_MAX_BOUND: aq_fprintf_inner(out, "SQL_MAX "); return;
    default: break;
    }
    char text[kDecText];
    if (rvi::tuple::str_not_lob(type)) {
        // An empty string prints a dash, so its place in a row of values stays visible.
        if (c->str.len == 0)
            aq_fprintf_inner(out, "- ");
        else
            aq_fprintf_inner(out, "%.*s  ", str_len(&c->str), str_bytes(&c->str));
    } else if (is_int(type)) {
        aq_fprintf_inner(out, "%d  ", c->i.v);
    } else if (type == NTYPE_BIGINT) {
        aq_fprintf_inner(out, "%lld  ", static_cast<long long>(c->l.v));
    } else if (rvi::types::ntype_is_dec_id(type)) {
        uint32_t len = 0;
        // The converter gets the buffer size and may fail; text is then emptied, because it was
        // never initialised and %s would print whatever it held.
        if (xdec_to_char(&c->dec.v, text, sizeof text, &len) != 0)
            text[0] = '\0';
        aq_fprintf_inner(out, "%s  ", text);
    } else if (type == NTYPE_REAL || type == NTYPE_DOUBLE) {
        aq_fprintf_inner(out, "%f  ", type == NTYPE_REAL ? double{c->f.v} : c->d.v);
    } else if (is_datetime(type)) {
        text[0] = '\0';
        // Only the type is known here, so -1 is passed where print_line passes the column's own
        // precision.
        zvtime_to_char(c->dt.v, type, -1, text);
        aq_fprintf_inner(out, "%s", text);
    } else if (type == NTYPE_ROWID) {
        const int32_t n = zvrd_base64_from_zvrd(&c->rowid.v, text, kRowidText);
        text[n > 0 ? n : 0] = '\0';
        aq_fprintf_inner(out, "%s  ", text);
    } else {
        // Types without a branch above, the two interval types among them, leave this mark instead
        // of a value.
        aq_fprintf_inner(out, "--  ");
    }
}

} // namespace rvi::tuple

extern "C" {

int32_t tuple4_print(const tuple4* tp, const tuple4_tab_desc* d, int32_t to_file, const char* path)
{
    // The console path ignores path and returns 1 even when the console switch suppresses the
    // output. Only a file that cannot be opened yields 0.
    if (to_file == 0) {
        rvi::tuple::tuple_print_to(stdout, tp, d);
        return 1;
    }
    FILE* f = open_dump(path);
    if (f == nullptr)
        return 0;
    rvi::tuple::tuple_print_to(f, tp, d);
    fclose(f);
    return 1;
}

void tuple4_dop_data_print(const dop_data* cell, uint16_t type)
{
    rvi::tuple::dop_data_print_to(stdout, cell, type);
}

// Null cells print nothing at all, not even a mark, so a value's position in the output need not
// match its column number.
void tuple4_print_simple(const tuple4* tp, const tuple4_tab_desc* d)
{
    const uint16_t cols = rvi::tuple::tuple_columns(tp, d);
    for (uint16_t i = 0; i < cols; i++)
        if (tp->cells[i] != nullptr)
            tuple4_dop_data_print(tp->cells[i], d->cols[i].type.type);
}

void tuple4_key_print_simple(const tuple4_key* key, const tuple4_idx_desc* d)
{
    // The descriptor and the key each carry their own count; the smaller one keeps the loop inside
    // both. A key with 2 values against a 3-column index prints at most 2.
    const uint16_t k = std::min(d->n_keys, key->n);
    for (uint16_t i = 0; i < k; i++) {
        const tuple4_col_desc* c = rvi::tuple::key_col(d, i);
        // A key position without a column description is passed over, since the type that selects
        // the cell member comes from it.
        if (c != nullptr && key->main[i].value != nullptr)
            tuple4_dop_data_print(key->main[i].value, c->type.type);
    }
}

} // extern "C"
