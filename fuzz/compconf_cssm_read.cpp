/* The cluster-synchronisation monitor file's reader over arbitrary file contents: every
 * result must be a known code, and a record that was read must hold 1..16 distinct
 * addresses with terminated hosts and ports below 65535. */
#include "compconf/cssm_cfg.h"

#include "fuzz_memfile.h"

#include <stdint.h>
#include <string.h>
#include <strings.h>

using fuzzmem::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzmem::put(data, size);
    const char* path = fuzzmem::path();
    cssm_cfg rec;
    int32_t rc = cssm_cfg_sys_init(nullptr, &rec, path);
    check(rc == 0 || rc == -802 || rc == -803 || rc == -104);
    check(rec.css_count <= CSSM_CSS_MAX);
    check(memchr(rec.log_path, '\0', sizeof rec.log_path) != nullptr);
    for (uint32_t i = 0; i < CSSM_CSS_MAX; i++)
        check(memchr(rec.css_hosts[i], '\0', sizeof rec.css_hosts[i]) != nullptr);
    if (rc == 0) {
        check(rec.css_count >= 1);
        check(rec.oguid >= 0);
        check(rec.log_interval <= 1 || (rec.log_interval >= 5 && rec.log_interval <= 3600));
        check(rec.log_file_size >= 16 && rec.log_file_size <= 2048);
        for (uint32_t i = 0; i < rec.css_count; i++) {
            check(rec.css_ports[i] < 65535);
            for (uint32_t j = i + 1; j < rec.css_count; j++)
                check(rec.css_ports[i] != rec.css_ports[j] ||
                      strcasecmp(rec.css_hosts[i], rec.css_hosts[j]) != 0);
        }
    }
    return 0;
}
