// The conversion context's own helpers: the language settings of a format model copy.

#include "conv/rvi_zone.h"

#include "text/charset.h"

extern "C" {

int32_t rvi_cnvt_charset_to_dbcharset(int32_t code_page)
{
    switch (code_page) {
    case PG_UTF8:
        return 1;
    case PG_BIG5:
        return 1000;
    case PG_EUC_KR:
        return 2;
    default:
        return 0;
    }
}

void rvi_set_dfm_info(dfm* model, int32_t lang, int32_t code_page, int16_t frac_digits)
{
    dfm_set_lang(model, static_cast<uint32_t>(lang),
                 static_cast<uint32_t>(rvi_cnvt_charset_to_dbcharset(code_page)));
    dfm_set_msec(model, frac_digits);
}

} // extern "C"
