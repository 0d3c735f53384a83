/* The archive information body check and the archive clause parser over arbitrary bytes.
 * The first byte picks the input: 0 a body without names, 1 a body with names (both
 * against a node with two LOCAL and one REMOTE destination), anything else a clause. */
#include "compconf/arch_cfg.h"
#include "params/cfg_seam.h"
#include "params/ini_table.h"
#include "params/ini_value.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

namespace {

bool g_ready = false;

void add(const char* name, const char* type, const char* key, const char* value, const char* key2,
         const char* value2)
{
    exec_env env{};
    arch_cfg* a = nullptr;
    if (arch_cfg_create(nullptr, name, &a) != 0 ||
        arch_cfg_add_value(&env, nullptr, a, "ARCH_TYPE", type) != 0 ||
        arch_cfg_add_value(&env, nullptr, a, key, value) != 0 ||
        (key2 != nullptr && arch_cfg_add_value(&env, nullptr, a, key2, value2) != 0))
        abort();
}

void setup()
{
    rvi::params::reset_for_test();
    ini_set_value(INI_P_ARCH_INI, 1);
    ini_set_str_value(INI_P_INSTANCE_NAME, "SELF1");
    arch_cfg_sys_init_env();
    arch_cfg_sys.raft_hb_interval = 10;
    add("L1", "LOCAL", "ARCH_DEST", "/a1", nullptr, nullptr);
    add("L2", "LOCAL", "ARCH_DEST", "/b22", nullptr, nullptr);
    add("M", "REMOTE", "ARCH_INCOMING_PATH", "/r", "ARCH_DEST", "ins2");
    g_ready = true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!g_ready)
        setup();
    if (size == 0)
        return 0;
    const uint8_t mode = data[0];
    // An exact-size copy, so that a read past the end is caught.
    std::vector<unsigned char> rest(data + 1, data + size);
    if (mode <= 1) {
        int32_t rc =
            arch_cfg_info_decode_and_check(nullptr, rest.data(), static_cast<uint32_t>(rest.size()), mode);
        if (rc != 0 && rc != ARCH_ERR_REMOTE_MISMATCH && rc != ARCH_ERR_SAME_DIR && rc != ARCH_ERR_MEMORY)
            abort();
        return 0;
    }
    std::vector<char> text(rest.begin(), rest.end());
    text.push_back('\0');
    arch_cfg arch;
    char dest[ARCH_CLAUSE_DEST_MAX + 1] = "";
    uint16_t flags = 0;
    uint32_t vote = 0;
    int32_t rc = arch_cfg_parse_sql(text.data(), &arch, dest, &flags, &vote);
    if (strnlen(dest, sizeof dest) > ARCH_CLAUSE_DEST_MAX ||
        strnlen(arch.timer_or_inst_name, ARCH_DEST_MAX + 1) > ARCH_DEST_MAX || arch.type > ARCH_TYPE_MAX ||
        (rc == 0 && (flags & ~0x01FFu) != 0))
        abort();
    return 0;
}
