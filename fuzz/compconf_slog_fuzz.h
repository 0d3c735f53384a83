/* What the two SQL-log configuration fuzz targets share: a text form that the writer
 * accepts is laid out so that it reads back to the same text. */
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
    if (slog_decode_sqllog_ini_inner(nullptr, form, text.data(), static_cast<uint32_t>(text.size()), 0) != 0)
        abort(); // a file's bad text is passed by, never refused
    std::string out = rvi::compconf::slog_ini_text_render(form);
    slog_sqllog_ini_free(nullptr, form);
    return out;
}

/* Aborts when a form that the writer accepts (every value fits its line) is not written
 * in a layout that reads back to the same text.  A form it refuses is never written. */
inline void check_written(const slog_ini_text* form)
{
    if (!rvi::compconf::slog_ini_text_fits(form))
        return;
    std::string written = rvi::compconf::slog_ini_text_render(form);
    if (render_text(written) != written)
        abort();
}

/* check_written for the text form of a file image. */
inline void check_text(const std::string& text)
{
    slog_ini_text* form = slog_ini_text_new(nullptr);
    if (form == nullptr)
        abort();
    if (slog_decode_sqllog_ini_inner(nullptr, form, text.data(), static_cast<uint32_t>(text.size()), 0) != 0)
        abort();
    check_written(form);
    slog_sqllog_ini_free(nullptr, form);
}

} // namespace slogfuzz

#endif
