/* The line loop of the two row-based component files, "zvllog.ini" and "zvrep.ini": their
 * sections hold rows of blank-separated fields rather than NAME = value lines, so they are
 * not read by the generic component-file reader.  The loop cuts the file into lines, keeps
 * the current [section], hands each row to the decoder of its section and stops at the
 * first refused row with the file's line message on the console.
 * Beside it sit what both records share: the load and write wrappers over CONFIG_PATH
 * (a write replaces the file whole, crash-safe) and the pair of host index tables.
 *
 * Results are 0 or a negative code of the common error table. */
#ifndef RVI_COMPCONF_LLOG_CFG_ROWS_H
#define RVI_COMPCONF_LLOG_CFG_ROWS_H

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "containers/hash.h"
#include "errlog/errstk.h"
#include "params/ini_other.h"

namespace rvi::compconf {

/* A section that the file knows and the decoder of its rows (row text, blanks kept). */
struct RowSection {
    const char* name; /* compared without regard to case */
    int32_t (*decode)(const char* row);
};

/* CONFIG_PATH, "/" and the file name, or the bare name when CONFIG_PATH is empty. */
std::string row_file_path(const char* file_name);

/* Reads the file at path row by row.  -140 when it cannot be opened; -803 for a header
 * with an empty or over-long name or a row of a section that is not in sections; a
 * decoder's negative result ends the read and is returned.  Rows before the first header
 * are ignored.  An empty file reads as nothing. */
int32_t read_row_file(const char* path, const char* file_name, const RowSection* sections, size_t n_sections);

/* Field buffers of one row, split as the row decoders split it. */
template <int N> struct RowFields {
    char buf[N][INI_OTHER_FIELD_BUF];
    char* f[N];
    RowFields()
    {
        for (int i = 0; i < N; i++)
            f[i] = buf[i];
    }
    int32_t split(const char* row, int n = N) { return ini_decode_line_to_str_array(nullptr, row, n, f); }
    /* Every one of the first n fields is there. */
    bool present(int n = N) const
    {
        for (int i = 0; i < n; i++) {
            if (buf[i][0] == '\0')
                return false;
        }
        return true;
    }
};

/* A decimal field as the row decoders convert it: an optional sign and the leading digits
 * (0 when there are none), held to the signed 32-bit range. */
int32_t row_field_to_i32(const char* field);

/* Reads the file of that name in CONFIG_PATH (read_row_file); -503 without memory. */
int32_t load_row_file(const char* file_name, const RowSection* sections, size_t n_sections);

/* Builds the file's text with build and replaces the file of that name in CONFIG_PATH
 * whole: 0, -140 when it cannot be written, -503 without memory. */
int32_t write_row_file(const char* file_name, void (*build)(std::string& text));

/* Creates the two index tables of a record through the host's hash-table hook (slot 0),
 * for n entries each: 0, or -503 (pushed on env's error stack under caller) when the hook
 * is missing or either table cannot be made. */
int32_t create_host_indexes(exec_env* env, const char* caller, uint32_t n, hash_table** a, hash_table** b);
/* Frees the tables that exist through the host's hash-table free hook (slot 1) and
 * clears both pointers. */
void free_host_indexes(exec_env* env, hash_table** a, hash_table** b);

} // namespace rvi::compconf

#endif
