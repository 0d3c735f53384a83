/* Existence test of a path, whatever its storage class. */
#ifndef RVI_OS_FILE_EXIST_H
#define RVI_OS_FILE_EXIST_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* True when the path exists (any type).  Disk-group ("+...") and
 * distributed ("$/...") paths are asked of their registered back end and
 * answer 0 without its connection. */
int32_t os_file_is_exist(const char* path);

#ifdef __cplusplus
}
#endif

#endif
