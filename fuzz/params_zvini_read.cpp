/* The parameter file reader in file mode over arbitrary bytes, then the tear-down of the
 * record it filled: every result is one of the reader's codes, the lists stay within their
 * bounds, and nothing leaks from one input to the next. */
#include "params/ini_aux.h"
#include "params/ini_read.h"
#include "params/ini_slot.h"

#include "fuzz_memfile.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

bool known_code(int32_t rc)
{
    switch (rc) {
    case 0:
    case -104:
    case -802:
    case -915:
    case -3503:
    case -9401:
    case -9424:
        return true;
    default:
        return false;
    }
}

void check_list(ini_info* rec, int32_t no, const ini_str_list& l)
{
    if (l.count > INI_LIST_MAX_ELEMS)
        abort();
    const char* s = static_cast<const char*>(
        rvi::params::slot_load_ptr(rec->slots + zvini_alter_array_1[no].value_offset));
    if (s == nullptr || strnlen(s, INI_LIST_HEAP_BUF) >= INI_LIST_HEAP_BUF)
        abort();
    size_t total = 0;
    for (uint32_t i = 0; i < l.count; i++)
        total += l.lens[i] + (i == 0 ? 0 : 1);
    if (total != strlen(s))
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0; // long files only repeat what short ones reach
    static bool defaults_set = false;
    if (!defaults_set) {
        ini_set_default_value(&default_ini_info);
        defaults_set = true;
    }
    fuzzmem::put(data, size);
    int32_t rc = ini_read_info_for_posix(nullptr, fuzzmem::path(), &temp_ini_info, 1, 0);
    if (!known_code(rc))
        abort();
    check_list(&temp_ini_info, INI_P_RS_CACHE_TABLES, temp_ini_info.rs_cache_tables_list);
    check_list(&temp_ini_info, INI_P_CLT_CACHE_TABLES, temp_ini_info.clt_cache_tables_list);
    if (strnlen(temp_ini_info.load_htable_joined, INI_LONG_BUF) >= INI_LONG_BUF)
        abort();
    if (infile_num > INI_INFILE_MAX || ini_get_exclude_db_name()->count != 0)
        abort();
    ini_clear_trash(&temp_ini_info);
    ini_set_infile_value();
    return 0;
}
