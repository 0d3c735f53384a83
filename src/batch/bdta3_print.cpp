// Diagnostic texts of batches and value cells (see bdta3_print.h).
#include "batch/bdta3_print.h"

#include <algorithm>
#include <cstring>

#include "batch/bdta3_cell.h"
#include "batch/bdta3_internal.h"
#include "calc/date_text.h"
#include "calc/dec_text.h"
#include "calc/interval_text.h"
#include "calc/mbs_len.h"
#include "calc/rowid.h"
#include "types/dta_err.h"
#include "types/ntype.h"
#include "util/aq_print.h"
#include "util/c_num.h"

using rvi::batch::load;

namespace {

constexpr uint32_t kTextRoom = 512;    // the longest value text: a DOUBLE near 1e308 with 52 decimals
constexpr uint32_t kDecTextMax = 100;  // decimals print at most this many characters
constexpr int32_t kRowidRoom = 100;
constexpr uint32_t kShortStrMax = 48;  // longer strings of a row text are not shown

struct Text {
    const char* p;
    uint32_t n;
};

Text lit(const char* s)
{
    return {s, static_cast<uint32_t>(strlen(s))};
}

bool is_printed_str(uint16_t type)
{
    return type == NTYPE_CHAR || type == NTYPE_CHAR_NOPAD || type == NTYPE_VARCHAR || type == NTYPE_BINARY ||
           type == NTYPE_VARBINARY;
}

Text formatted(char* tmp, int n)
{
    return {tmp, n < 0 ? 0u : (static_cast<uint32_t>(n) < kTextRoom ? static_cast<uint32_t>(n) : kTextRoom - 1)};
}

// The text of a value that is not a string, read at v (a batch element or
// the value part of a cell); tmp holds kTextRoom bytes.
Text value_text(uint16_t type, const uint8_t* v, bool wide_double, char* tmp)
{
    switch (type) {
    case NTYPE_BIT: case NTYPE_TINYINT: case NTYPE_SMALLINT: case NTYPE_INT:
        return formatted(tmp, snprintf(tmp, kTextRoom, "%d", load<int32_t>(v)));
    case NTYPE_BIGINT:
        return formatted(tmp, snprintf(tmp, kTextRoom, "%lld", static_cast<long long>(load<int64_t>(v))));
    case NTYPE_DEC: case NTYPE_DEC4: case NTYPE_DEC8: {
        const auto x = load<xdec>(v);
        uint32_t n = 0;
        return xdec_to_char(&x, tmp, kDecTextMax + 1, &n) == 0 ? Text{tmp, n} : lit("-");
    }
    case NTYPE_REAL:
        return formatted(tmp, utl_c_snprintf(tmp, kTextRoom, "%f", static_cast<double>(load<float>(v))));
    case NTYPE_DOUBLE:
        return formatted(tmp, utl_c_snprintf(tmp, kTextRoom, wide_double ? "%63.52lf" : "%f", load<double>(v)));
    case NTYPE_DATE: case NTYPE_TIME: case NTYPE_TIMESTAMP: case NTYPE_TIME_TZ: case NTYPE_DATETIME_TZ:
    case NTYPE_TIMESTAMP2: case NTYPE_DATETIME2_TZ:
        tmp[0] = '\0';
        zvtime_to_char(load<zvtime>(v), type, -1, tmp);
        return lit(tmp);
    case NTYPE_IVYM: {
        const auto x = load<interval_ym>(v);
        tmp[0] = '\0';
        zv_interval_ym_to_char(&x, tmp, 0);
        return lit(tmp);
    }
    case NTYPE_IVDT: {
        const auto x = load<interval_dt>(v);
        tmp[0] = '\0';
        zv_interval_dt_to_char(&x, tmp, 0);
        return lit(tmp);
    }
    case NTYPE_ROWID: {
        const auto rd = load<zvrd>(v);
        return zvrd_base64_from_zvrd(&rd, tmp, kRowidRoom) == ZVRD_TEXT_LEN ? Text{tmp, ZVRD_TEXT_LEN}
                                                                           : lit("ROWID data error");
    }
    default:
        return lit("-");
    }
}

// A row text written into a bounded buffer; once a piece does not fit, the
// whole characters of it that do are kept and nothing more is written.
struct Out {
    char* buf;
    uint32_t room; // bytes for text (the size less the NUL)
    uint32_t used;
    bool cut;

    void put(Text t)
    {
        if (cut || t.n == 0)
            return;
        if (t.n <= room - used) {
            memcpy(buf + used, t.p, t.n);
            used += t.n;
            return;
        }
        uint32_t k = 0;
        while (k < t.n) {
            const auto len = static_cast<uint32_t>(rvi::calc::mb_len_at(t.p + k, t.n - k));
            if (len > room - used - k)
                break;
            k += len;
        }
        memcpy(buf + used, t.p, k);
        used += k;
        cut = true;
    }
};

// The text of one batch cell as a row text or a dump shows it.
Text batch_cell_text(const bdta3* b, uint32_t row, uint16_t i, bool dump, char* tmp)
{
    const uint16_t type = b->types[i];
    if (b->cols[i].data == nullptr || b->cols[i].data->ptr == nullptr)
        return lit("-"); // data of a type without values
    const auto* v = static_cast<const uint8_t*>(bdta3_get_fld_ptr(b, row, i));
    if (v == nullptr)
        return lit("NULL");
    if (is_printed_str(type)) {
        const auto* c = reinterpret_cast<const bdta3_colstr*>(v);
        if (!dump && c->len > kShortStrMax)
            return lit("too long to show");
        return {c->len > 0 ? c->data : "", c->len};
    }
    return value_text(type, v, dump, tmp);
}

// Where the value of a cell of the type starts.
const uint8_t* cell_value(uint16_t type, const dop_data* cell)
{
    const auto* base = reinterpret_cast<const uint8_t*>(cell);
    return type == NTYPE_BIGINT || type == NTYPE_DOUBLE || type == NTYPE_ROWID ? base + 8 : base + 4;
}

} // namespace

extern "C" {

int32_t bdta3_print_single_row_cap(char* buf, uint32_t size, const bdta3* batch, uint32_t row)
{
    if (size == 0)
        return DTA_EC_STR_TRUNC;
    Out out{buf, size - 1, 0, false};
    char tmp[kTextRoom];
    for (uint16_t i = 0; i < batch->n_cols; i++) {
        if (i > 0)
            out.put(lit("|"));
        out.put(batch_cell_text(batch, row, i, false, tmp));
    }
    out.put(lit("\n"));
    buf[out.used] = '\0';
    return out.cut ? DTA_EC_STR_TRUNC : static_cast<int32_t>(out.used - 1);
}

int32_t bdta3_print_single_row(char* buf, const bdta3* batch, uint32_t row)
{
    // The caller's buffer holds the row's whole text: no text of a row of
    // these types is longer than this.
    uint64_t most = 2; // the newline and the NUL
    for (uint16_t i = 0; i < batch->n_cols; i++)
        most += (i > 0 ? 1 : 0) + (is_printed_str(batch->types[i]) ? kShortStrMax : kTextRoom - 1);
    return bdta3_print_single_row_cap(buf, static_cast<uint32_t>(std::min<uint64_t>(most, UINT32_MAX)), batch, row);
}

void bdta3_print_ex(FILE* stream, const bdta3* batch, uint32_t first)
{
    aq_fprintf_inner(stream, "rows: %d, cols: %d\n", static_cast<int>(batch->n_rows), batch->n_cols);
    char tmp[kTextRoom];
    for (uint32_t r = 0; r < batch->n_rows; r++) {
        aq_fprintf_inner(stream, "%3d  ", static_cast<int>(first + r));
        for (uint16_t i = 0; i < batch->n_cols; i++) {
            const Text t = batch_cell_text(batch, r, i, true, tmp);
            aq_fprintf_inner(stream, "%.*s\t", static_cast<int>(t.n), t.p);
        }
        aq_fprintf_inner(stream, "\n");
    }
}

void bdta3_print(FILE* stream, const bdta3* batch)
{
    bdta3_print_ex(stream, batch, 0);
}

void dop_data_print(FILE* stream, uint16_t type, const dop_data* cell)
{
    char tmp[kTextRoom];
    Text t;
    if (is_printed_str(type))
        t = {rvi::types::nstr_bytes(&cell->str), cell->str.len};
    else
        t = value_text(type, cell_value(type, cell), true, tmp);
    aq_fprintf_inner(stream, "%.*s ", static_cast<int>(t.n), t.p);
}

} // extern "C"
