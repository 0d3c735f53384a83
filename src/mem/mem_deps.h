/* What the memory units need from the rest of the OS layer: the fatal
 * halt, the OS-layer settings and the process-private and mapped mutexes. */
#ifndef RVI_MEM_MEM_DEPS_H
#define RVI_MEM_MEM_DEPS_H

#include "errlog/halt.h"
#include "os/mutex.h"
#include "os/os_var.h"

#endif
