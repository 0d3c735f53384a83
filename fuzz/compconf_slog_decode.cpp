/* Merging arbitrary request texts ("[M];KEY = V;...") into the text form of a small
 * sqllog.ini: a refusal is one of the two request codes, and a merged form that the writer
 * accepts is written in a layout that reads back to the same text. */
#include "compconf/slog_cfg.h"
#include "compconf_slog_fuzz.h"
#include "params/ini_line.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

namespace {

const char kBase[] = "BUF_SIZE = 100\n"
                     "FILE_NUM = 3\n"
                     "USERS = p1\n"
                     "[M0]\n"
                     "ITEMS = 0\n"
                     "USERS = a\n"
                     "USERS =\n"
                     "[M1]\n"
                     "FILE_PATH = '/x#y'\n";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string request(reinterpret_cast<const char*>(data), size);
    request = request.c_str(); // a request is a C text
    slog_ini_text* form = slog_ini_text_new(nullptr);
    if (form == nullptr)
        abort();
    slog_decode_sqllog_ini_inner(nullptr, form, kBase, sizeof kBase - 1, 0);
    uint32_t before = form->n_mode;
    int32_t rc = slog_decode_sqllog_cfg(nullptr, form, request.c_str());
    if (rc != 0 && rc != SLOG_ERR_ITEM && rc != SLOG_ERR_NO_MEM)
        abort();
    if (form->n_mode < before || form->first == nullptr || strcmp(form->first->name, SLOG_DEFAULT_NAME) != 0)
        abort();
    uint32_t n = 0;
    for (const slog_ini_text_mode* m = form->first; m != nullptr; m = m->next, n++)
        if (m->next != nullptr && m->next->prev != m)
            abort();
    if (n != form->n_mode)
        abort();
    if (rc == 0)
        slogfuzz::check_written(form);
    slog_sqllog_ini_free(nullptr, form);
    return 0;
}
