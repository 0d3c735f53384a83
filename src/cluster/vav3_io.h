/* What the lookups of the registry over copies share with its life-cycle
 * unit: which registry is loaded, and the read of one range from every copy. */
#ifndef RVI_CLUSTER_VAV3_IO_H
#define RVI_CLUSTER_VAV3_IO_H

#include <stdint.h>

/* Disk versions up to this one are version-1 registry disks. */
#define VAV3_V1_MAX_VERSION 12288u

namespace rvi::cluster {

/* True while a copy set (disk version 12289) is loaded. */
bool vav3_loaded_v3();

/* Reads len bytes at area_off from every copy (through the voting disk's
 * engine while it is open) into bufs5, ok5[k] telling which buffers hold
 * data; returns the number read.  Stops the process when no more than half
 * the copy count was read, unless command mode is on and one copy was. */
uint32_t vav3_read_copies(uint32_t area_off, uint32_t len, uint8_t** bufs5, bool* ok5);

} // namespace rvi::cluster

#endif
