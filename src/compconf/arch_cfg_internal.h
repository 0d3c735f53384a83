/* What the archive configuration's units share among themselves and nothing else uses:
 * bounded copies and the destination-text match of the find operations. */
#ifndef RVI_COMPCONF_ARCH_CFG_INTERNAL_H
#define RVI_COMPCONF_ARCH_CFG_INTERNAL_H

#include "compconf/arch_cfg.h"

#include <stddef.h>

namespace rvi::compconf {

/* Appends a destination at the tail of a record's list / unlinks one from the process
 * record's list (the counts follow). */
void arch_link_tail(arch_cfg_sys_t* sys, arch_cfg* a);
void arch_unlink(arch_cfg* a);
/* Unlinks a destination from the process record's list and frees it. */
void arch_remove(arch_cfg* a);
/* Copies at most cap characters of src (null: none) into dst (cap + 1 bytes), terminated. */
void arch_copy(char* dst, const char* src, size_t cap);
/* Whether a destination uses text (ASCII case ignored): LOCAL, RAFT and LEARNER by their
 * destination text, REMOTE by its instance name, the instance-sending types by any listed
 * instance; SUBSCRIBE never. */
bool arch_uses_text(const arch_cfg* a, const char* text);
/* Whether text is this instance's name (ASCII case ignored). */
bool arch_is_self(const char* text);
/* Whether an integer server parameter is not 0. */
bool arch_param_on(int32_t no);
/* Whether a space limit is 0 or within 1,024..2,147,483,647. */
bool arch_space_limit_ok(uint32_t v);

/* The archive file's path, the same for reading and writing: CONFIG_PATH/zvarch.ini, or
 * zvarch.ini here without one. */
void arch_file_path(char* out, size_t size);

/* The whole-configuration check for a caller that holds the archive lock. */
int32_t arch_validate_locked(int32_t timer_check, int32_t asm_flag);

} // namespace rvi::compconf

#endif
