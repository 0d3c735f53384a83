/* The watcher file: group names reserved by the monitor's commands. */
#include "compconf/dw2_cfg.h"

#include <string.h>
#include <strings.h>

namespace {

const char* const kCommandWords[] = {
    "version",          "global info",  "database",     "i",   "interval", "open info", "arch send info",
    "apply stat",       "monitor",      "state",        "mpp", "all",      "force",     "auto restart on",
    "auto restart off", "recover time", "arch invalid",
};

} // namespace

extern "C" {

int32_t dw2_check_include_key_str(const char* name)
{
    if (name == nullptr)
        return 0;
    size_t n = strlen(name);
    while (n > 0 && (name[n - 1] == ' ' || name[n - 1] == '\t'))
        n--;
    for (const char* word : kCommandWords) {
        if (strlen(word) == n && strncasecmp(word, name, n) == 0)
            return 1;
    }
    return 0;
}

} // extern "C"
