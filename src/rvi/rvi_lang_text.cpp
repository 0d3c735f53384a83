// The three-language texts of the login, by the connection's language and code page.

#include "rvi/rvi_lang_text.h"

#include "rvi/rvi_con.h"
#include "rvi/rvi_diag.h"
#include "rvi/rvi_diag_text.h"

extern "C" {

uint32_t rvi_error_msg_build(const rvi_con* con, const char* cn, const char* cnt, const char* en, char* dst,
                             uint32_t cap)
{
    const rvi_msg_text row = {cn != nullptr ? cn : "", cnt != nullptr ? cnt : "", en != nullptr ? en : ""};
    return rvi_msg_text_for(&row, con->cnvt.lang, con->cnvt.client_code, dst, cap);
}

} // extern "C"
