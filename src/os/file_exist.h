/* Existence test of a path, whatever its storage class. */
#ifndef RVI_OS_FILE_EXIST_H
#define RVI_OS_FILE_EXIST_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* True when the path exists (any type).  Disk-group ("+...") and
 * distributed ("$/...") paths answer 0 while no storage connection is
 * registered. */
int32_t os_file_is_exist(const char* path);

#ifdef __cplusplus
}
#endif

#endif
