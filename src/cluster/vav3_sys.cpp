/* The cluster registry over one version-1 disk or a DCRV copy set: life
 * cycle, reading and writing the copies, and the copy table. */
#include "cluster/vav3_sys.h"

vav3_sys global_vav3_sys;
