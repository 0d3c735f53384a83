// The data layer's one reader of the parameter system and the component
// configuration (see dta_ini.h).
#include "types/dta_ini.h"

#include "params/ini_page.h"

namespace rvi::types {

bool ini_mysql_illegal_cast_digit()
{
    return ini_is_mysql_illegal_varchar_cast_digit() != 0;
}

} // namespace rvi::types
