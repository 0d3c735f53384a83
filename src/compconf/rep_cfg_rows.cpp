/* The rows of "zvrep.ini": the decoders of its five sections, reading and writing. */
#include "compconf/rep_cfg.h"
#include "util/ascii.h"

#include "compconf/llog_cfg_rows.h"
#include "params/ini_other.h"
#include "util/numtext.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <string>

namespace {

constexpr int32_t kErrMemory = INI_OTHER_ERR_MEMORY;
constexpr int32_t kErrValue = INI_OTHER_ERR_VALUE;
constexpr const char* kFileName = "zvrep.ini";

using rvi::compconf::row_field_to_i32;
using rvi::compconf::RowFields;

// Formats one row into a 1024-byte buffer and adds it to text. vsnprintf cuts a longer row at 1023
// characters, newline included, so callers must pass short rows.
void append(std::string& text, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void append(std::string& text, const char* fmt, ...)
{
    char row[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(row, sizeof row, fmt, ap);
    va_end(ap);
    text += row;
}

// Writes the whole record as text, section by section, for write_row_file. Slaves come before
// their maps and maps before their columns, because reading a column row back looks up a map that
// must already exist.
void build_text(std::string& text)
{
    text += "#Zorvan Database REP Configuration file\n#this is comments\n\n";
    append(text, "[%s]\n", "REP_RPS_INST_NAME");
    append(text, "\t%s\n", rep2_sys.rps_inst_name);
    append(text, "\n[%s]\n", "REP_MASTER_INFO");
    text += "\t#REP_ID\n";
    for (const rep_master* m = rep2_sys.master_first; m != nullptr; m = m->next)
        append(text, "\t%d\n", m->llog_id);
    append(text, "\n[%s]\n", "REP_SLAVE_INFO");
    text += "\t#REP_ID\tMASTER_INSTNAME\tADD_TICK\n";
    // The tick is written signed and cast back to unsigned by rep_slave_info_decode_line, so
    // 4294967295 stands in the file as -1.
    for (const rep_slave* s = rep2_sys.slave_first; s != nullptr; s = s->next)
        append(text, "\t%d\t%s\t%d\n", s->id, s->master_inst_name, static_cast<int32_t>(s->add_tick));
    append(text, "\n[%s]\n", "REP_SLAVE_TAB_MAP");
    text += "\t#REP_ID\tSRC_SCH_ID\tSRC_SCH_NAME\tSRC_TAB_ID\tDST_SRC_ID\tDST_TAB_ID\tREADONLY_MODE\n";
    for (const rep_slave* s = rep2_sys.slave_first; s != nullptr; s = s->next) {
        for (const rep_s_tab_map* m = s->map_first; m != nullptr; m = m->next)
            append(text, "\t%d\t%d\t%s\t%d\t%d\t%d\t%d\n", s->id, m->src_sch_id, m->src_sch_name,
                   m->src_tab_id, m->dst_sch_id, m->dst_tab_id, m->readonly_mode);
    }
    append(text, "\n[%s]\n", "REP_SLAVE_SRC_COL_INFO");
    text += "\t#REP_ID\tSRC_TAB_ID\tCOL_ID\tSQL_PL_TYPE\tLEN\tPREC\n";
    for (const rep_slave* s = rep2_sys.slave_first; s != nullptr; s = s->next) {
        for (const rep_s_tab_map* m = s->map_first; m != nullptr; m = m->next) {
            if (rep_s_tab_col_info_appare_before(m) != 0)
                continue;
            // The first five values are the key by which rep_src_col_info_decode_line finds the
            // map again; the last four describe the column. Their order must stay equal to the
            // decoder's v[0] to v[8].
            for (const rep_col_info* c = m->col_first; c != nullptr; c = c->next)
                append(text, "\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\n", s->id, m->src_sch_id, m->src_tab_id,
                       m->dst_sch_id, m->dst_tab_id, c->col_id, static_cast<int>(c->type),
                       static_cast<int>(c->len), static_cast<int>(c->prec));
        }
    }
}

} // namespace

extern "C" {

// Takes the row's single field as the instance name. It goes through a local buffer because
// rep_sys_set_rps_inst_name changes its argument in place; an empty name is refused.
int32_t rep_rps_inst_name_decode_line(const char* row)
{
    char name[INI_OTHER_FIELD_BUF];
    int32_t rc = ini_decode_line_to_str(nullptr, row, name);
    if (rc != 0)
        return rc;
    if (name[0] == '\0')
        return kErrValue;
    rep_sys_set_rps_inst_name(name);
    return 0;
}

int32_t rep_master_info_decode_line(const char* row)
{
    char id[INI_OTHER_FIELD_BUF];
    int32_t rc = ini_decode_line_to_str(nullptr, row, id);
    if (rc != 0)
        return rc;
    if (ini_is_integer(id) == 0)
        return kErrValue;
    return rep_sys_add_master_low(row_field_to_i32(id));
}

// Needs all three fields and an integer id. The master name is handed over in the row's own
// buffer, which rep_sys_add_slave_low may change because it upper-cases the name in place.
int32_t rep_slave_info_decode_line(const char* row)
{
    RowFields<3> r;
    int32_t rc = r.split(row);
    if (rc != 0)
        return rc;
    if (!r.present() || ini_is_integer(r.f[0]) == 0)
        return kErrValue;
    return rep_sys_add_slave_low(row_field_to_i32(r.f[0]), r.f[1],
                                 static_cast<uint32_t>(row_field_to_i32(r.f[2])));
}

int32_t rep_tab_map_decode_line(const char* row)
{
    RowFields<7> r;
    // The seven-field form carries the source schema name in its third field; a row
    // without it is the six-field form.
    bool named = r.split(row) == 0 && r.present(7);
    if (!named) {
        int32_t rc = r.split(row, 6);
        if (rc != 0)
            return rc;
        if (!r.present(6))
            return kErrValue;
    }
    // num collects the six numbers in one order for both forms, leaving out the name. The row 1,
    // 5, SALES, 10, 7, 20, 0 gives 1, 5, 10, 7, 20, 0, as does the same row without SALES.
    const char* num[6];
    int n = 0;
    for (int i = 0; i < (named ? 7 : 6); i++) {
        if (named && i == 2)
            continue;
        if (utl_str_is_digit_include_and_sign(r.f[i]) == 0)
            return kErrValue;
        num[n++] = r.f[i];
    }
    // A name of -1 and a missing name both become the empty string.
    const char* name = named && utl_ascii_casecmp(r.f[2], "-1") != 0 ? r.f[2] : "";
    rep_s_tab_map* m = rep_s_tab_map_create(row_field_to_i32(num[0]), row_field_to_i32(num[1]), name,
                                            row_field_to_i32(num[2]), row_field_to_i32(num[3]),
                                            row_field_to_i32(num[4]), row_field_to_i32(num[5]));
    if (m == nullptr)
        return kErrMemory;
    // The record owns the map only once this returns 0; a refused map, such as a duplicate, still
    // belongs to this function and has to be freed.
    int32_t rc = rep_sys_add_tab_map_low(m);
    if (rc != 0)
        rep_s_tab_map_destroy(m);
    return rc;
}

int32_t rep_src_col_info_decode_line(const char* row)
{
    RowFields<9> r;
    int32_t rc = r.split(row);
    if (rc != 0)
        return rc;
    if (!r.present())
        return kErrValue;
    for (int i = 0; i < 9; i++) {
        // The writer puts the map's ids here, and -1 is a valid schema or table id of a
        // map: refusing it would make a written file unreadable.
        bool id_field = i >= 1 && i <= 4;
        if (ini_is_integer(r.f[i]) == 0 && !(id_field && strcmp(r.f[i], "-1") == 0))
            return kErrValue;
    }
    int32_t v[9];
    for (int i = 0; i < 9; i++)
        v[i] = row_field_to_i32(r.f[i]);
    // The column is added to the map found by these five ids, so its map row must have been read
    // earlier; without such a map the row is refused.
    rep_s_tab_map* m = rep_sys_get_s_tab_map_by_id(v[0], v[1], v[2], v[3], v[4]);
    if (m == nullptr)
        return kErrValue;
    return rep_sys_add_col_info_low(m, v[5], static_cast<uint16_t>(v[6]), static_cast<uint16_t>(v[7]),
                                    static_cast<uint16_t>(v[8]));
}

int32_t rep_sys_load_info(void)
{
    // Each section name must match the one build_text writes, or a written file would not be read
    // back. The count 5 passed below has to follow the number of entries.
    static const rvi::compconf::RowSection kSections[] = {
        {"REP_RPS_INST_NAME", rep_rps_inst_name_decode_line},
        {"REP_MASTER_INFO", rep_master_info_decode_line},
        {"REP_SLAVE_INFO", rep_slave_info_decode_line},
        {"REP_SLAVE_TAB_MAP", rep_tab_map_decode_line},
        {"REP_SLAVE_SRC_COL_INFO", rep_src_col_info_decode_line},
    };
    return rvi::compconf::load_row_file(kFileName, kSections, 5);
}

int32_t rep_sys_write_to_file(void)
{
    return rvi::compconf::write_row_file(kFileName, build_text);
}

} // extern "C"
