/* Pieces shared by the control-file units: the body parser and builder, record allocation
 * and the clock of the records.  Internal to src/compconf. */
#ifndef RVI_COMPCONF_CTL_INTERNAL_H
#define RVI_COMPCONF_CTL_INTERNAL_H

#include "compconf/ctl_file.h"

#include <stdint.h>

namespace rvi::compconf {

/* Builds the image into an image of the file: header and body of n bytes (a multiple of
 * 512) in buf of cap bytes, which must hold ctl_info_len_calc's result.  Sets the image's
 * time-info and path-list versions.  Returns n, or 0 when cap is too small. */
uint32_t ctl_build_file(ctl_info* info, uint8_t* buf, uint32_t cap);

/* Parses a header and a checked body of len bytes into a new image; records without a time
 * section get now.  0, -105 (logged with the path) or -503. */
int32_t ctl_parse_file(const char* path, const uint8_t* header, const uint8_t* body, uint32_t len, zvtime now,
                       uint8_t n_copy, ctl_info** out);

/* A huge table space's path block with room for room paths (zeroed); null when memory runs
 * out. */
char** ctl_hts_paths_alloc(uint16_t room);

/* Appends a huge path to a table space's list. */
void ctl_link_huge(ctl_ts* ts, ctl_huge_path* h);

/* The local time now in whole seconds. */
zvtime ctl_time_now();

} // namespace rvi::compconf

#endif
