/* What the parameter system asks of the component configuration files above it (compconf):
 * the control-file registry that CTL_PATH of zv.ini feeds and that the file writer lists, the
 * database version kept in the control file, and the tear-down of the component records that
 * the parameter switches (ARCH_INI, TIMER_INI) and the thread binding name.
 *
 * The component module fills the table when the library loads (compconf/comp_hooks.h); a
 * null table or member leaves its step out, as in a process without those components. */
#ifndef RVI_PARAMS_INI_COMP_H
#define RVI_PARAMS_INI_COMP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ini_comp_hooks {
    /* Registers a control file path (CTL_PATH of the global parameter file). */
    void (*ctl_add_path)(const char* path);
    /* Calls fn with each registered control file path in order (null for a path the registry
     * holds none for), under the registry's lock. */
    void (*ctl_each_path)(void (*fn)(const char* path, void* arg), void* arg);
    /* Writes the database version into the control file (read, change, flush; the process
     * stops when the file cannot be read or written). */
    void (*ctl_set_db_version)(uint32_t version);
    /* Releases the archive, timer and thread-binding records. */
    void (*arch_destroy)(void);
    void (*timer_destroy)(void);
    void (*thrd_destroy)(void);
} ini_comp_hooks;

/* Installs the table (null: no component). */
void ini_set_comp_hooks(const ini_comp_hooks* hooks);
/* The table in force, or null. */
const ini_comp_hooks* ini_get_comp_hooks(void);

#ifdef __cplusplus
}
#endif

#endif
