#include "os/file_exist.h"

#include <sys/stat.h>

extern "C" int32_t os_file_is_exist(const char* path)
{
    if (path == nullptr || path[0] == '\0')
        return 0;
    /* Disk-group and distributed storage are reached only through the
     * back ends a host registers; none is registered in this library, so
     * nothing exists there. */
    if (path[0] == '+')
        return 0;
    if (path[0] == '$' && path[1] == '/')
        return 0;
    struct stat st;
    return stat(path, &st) == 0 ? 1 : 0;
}
