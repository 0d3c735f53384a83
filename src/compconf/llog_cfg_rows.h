/* The line loop of the two row-based component files, "zvllog.ini" and "zvrep.ini": their
 * sections hold rows of blank-separated fields rather than NAME = value lines, so they are
 * not read by the generic component-file reader.  The loop cuts the file into lines, keeps
 * the current [section], hands each row to the decoder of its section and stops at the
 * first refused row with the file's line message on the console.
 *
 * Results are 0 or a negative code of the common error table. */
#ifndef RVI_COMPCONF_LLOG_CFG_ROWS_H
#define RVI_COMPCONF_LLOG_CFG_ROWS_H

#include <stddef.h>
#include <stdint.h>

#include <string>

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

/* A decimal field as the row decoders convert it: an optional sign and the leading digits
 * (0 when there are none), held to the signed 32-bit range. */
int32_t row_field_to_i32(const char* field);

/* Replaces the file whole with text: 0, or -140 when it cannot be written. */
int32_t write_row_file(const char* file_name, const std::string& text);

} // namespace rvi::compconf

#endif
