// The data layer's one reader of the parameter system and the component
// configuration (see dta_ini.h).
#include "types/dta_ini.h"

#include "compconf/mpp_cfg.h"
#include "params/ini_aux.h"
#include "params/ini_page.h"
#include "params/ini_qpc.h"
#include "params/ini_table.h"
#include "params/ini_value.h"

namespace rvi::types {

namespace {

// The order must follow the Para enumerators one for one, because ini_value uses the enumerator's
// value as the index. Para::BP_ITEM_MAXSIZE is 6, for example, and so reads entry 6,
// INI_P_BP_ITEM_MAXSIZE.
constexpr int32_t kParaNo[] = {
    INI_P_COMPATIBLE_MODE,   INI_P_NUMBER_MODE,        INI_P_LENGTH_IN_CHAR,
    INI_P_GLOBAL_CHARSET,    INI_P_CHAR_FIX_STORAGE,   INI_P_GLOBAL_STR_CASE_SENSITIVE,
    INI_P_BP_ITEM_MAXSIZE,   INI_P_FLOAT_MODE,         INI_P_VM_STACK_SIZE,
    INI_P_NTYPE_MAX_OBJ_NUM, INI_P_CMP_AS_DECIMAL,     INI_P_BINARY_TO_LOB_FLAG,
    INI_P_BLANK_PAD_MODE,    INI_P_SPACE_COMPARE_MODE, INI_P_JSON_MODE,
    INI_P_CLOB_LIKE_MAX_LEN,
};
// Catches an entry added or dropped on one side only; two swapped entries still compile and make
// ini_value read the wrong parameter.
static_assert(sizeof kParaNo / sizeof kParaNo[0] == static_cast<size_t>(Para::COUNT_), "one number per Para");

} // namespace

// p must be a real parameter: COUNT_ would index one past the end of the table.
int32_t ini_value(Para p)
{
    return ini_get_value(nullptr, kParaNo[static_cast<size_t>(p)]);
}

uint32_t ini_page_size()
{
    return ini_get_global_page_size();
}

bool ini_is_qpc()
{
    return is_qpc_sys() != 0;
}

int32_t ini_self_seqno()
{
    return mpp_cfg_get_self_seqno();
}

bool ini_oracle_date_fmt()
{
    return ini_enable_oracle_date_fmt() != 0;
}

bool ini_mysql_illegal_cast_digit()
{
    return ini_is_mysql_illegal_varchar_cast_digit() != 0;
}

} // namespace rvi::types
