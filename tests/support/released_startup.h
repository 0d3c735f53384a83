// For test programs that check process-wide state of the transport or compression from its
// pristine start: loading librvi.so has already started both (the interface's load-time
// start-up), so this object tears that start-up down again when the test program starts,
// before any test runs.  Tear-down is idempotent: several files may include this header.
#ifndef RVI_TESTS_SUPPORT_RELEASED_STARTUP_H
#define RVI_TESTS_SUPPORT_RELEASED_STARTUP_H

#include "rvi/rvi_init.h"

namespace rvitest {
struct ReleasedStartup {
    ReleasedStartup() { rvi_module_deinit(); }
};
inline ReleasedStartup released_startup;
} // namespace rvitest

#endif
