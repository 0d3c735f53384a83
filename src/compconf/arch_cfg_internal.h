/* What the archive configuration's units share among themselves and nothing else uses:
 * the destination-text match of the find operations, the whole-configuration check and
 * the directory probes made before the lock. */
#ifndef RVI_COMPCONF_ARCH_CFG_INTERNAL_H
#define RVI_COMPCONF_ARCH_CFG_INTERNAL_H

#include "compconf/arch_cfg.h"
#include "util/str.h"

#include <stddef.h>

namespace rvi::compconf {

/* Appends a destination at the tail of a record's list / unlinks one from the process
 * record's list (the counts follow). */
void arch_link_tail(arch_cfg_sys_t* sys, arch_cfg* a);
void arch_unlink(arch_cfg* a);
/* Unlinks a destination from the process record's list and frees it. */
void arch_remove(arch_cfg* a);
/* Bounded copies of the records' texts. */
using rvi::util::copy_bounded;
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

/* Directory probes made before the archive lock is taken.  A probe of an unwritable
 * directory takes 31 tries 100 ms apart, which nobody waiting for the lock should sit
 * through: a caller probes first, then takes the lock, and while its scope lives the
 * checks under the lock take the answer for a probed directory from here.  A directory
 * not probed beforehand (the list changed in between) is probed under the lock as
 * before.  Fixed room, no allocation. */
class ArchProbeScope {
  public:
    ArchProbeScope();
    ~ArchProbeScope();
    ArchProbeScope(const ArchProbeScope&) = delete;
    ArchProbeScope& operator=(const ArchProbeScope&) = delete;
    /* Probes dir now (the caller holds no archive lock). */
    void probe(const char* dir, int32_t asm_flag);
    /* Probes every LOCAL directory and REMOTE incoming path of the process record; the
     * texts are copied under the lock and probed after it is released. */
    void probe_configured(int32_t asm_flag);
    /* The answer for dir when it was probed in this scope. */
    bool answer(const char* dir, int32_t asm_flag, int32_t* ok) const;

  private:
    static constexpr uint32_t kRoom = 24;
    struct Probed {
        char dir[ARCH_DEST_MAX + 1];
        int32_t asm_flag;
        int32_t ok;
    };
    Probed items_[kRoom];
    uint32_t n_ = 0;
    ArchProbeScope* outer_;
};

} // namespace rvi::compconf

#endif
