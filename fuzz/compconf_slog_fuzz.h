/* What the two SQL-log configuration fuzz targets share: the text form's layout must read
 * back to the same text. */
#ifndef RVI_FUZZ_COMPCONF_SLOG_FUZZ_H
#define RVI_FUZZ_COMPCONF_SLOG_FUZZ_H

#include "compconf/slog_cfg.h"
#include "params/ini_line.h"

#include <stdlib.h>

#include <string>

namespace slogfuzz {

/* The text form of a file image as the writer lays it out. */
inline std::string render_text(const std::string& text)
{
    slog_ini_text* form = slog_ini_text_new(nullptr);
    if (form == nullptr)
        abort();
    slog_decode_sqllog_ini_inner(nullptr, form, text.data(), static_cast<uint32_t>(text.size()), 0);
    std::string out = rvi::compconf::slog_ini_text_render(form);
    slog_sqllog_ini_free(nullptr, form);
    return out;
}

/* Aborts when a written text does not read back to itself.  Lines near the line
 * reader's limit are cut when read, so a text holding one is not compared. */
inline void check_stable(const std::string& written)
{
    size_t start = 0;
    while (start < written.size()) {
        size_t end = written.find('\n', start);
        if (end == std::string::npos)
            end = written.size();
        if (end - start > INI_LINE_MAX - 8)
            return;
        start = end + 1;
    }
    if (render_text(written) != written)
        abort();
}

} // namespace slogfuzz

#endif
