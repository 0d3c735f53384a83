/* Replacing a small configuration file whole: the text goes to an owner-only temporary
 * file created exclusively beside the target, is flushed, and is renamed over the target,
 * then the directory is flushed.  A crash or a failure at any step leaves either the old
 * file or the new one, never an empty or torn file; on failure the temporary file goes.
 * A symbolic link at the target path is replaced by the file itself. */
#ifndef RVI_PARAMS_CFG_TEXT_FILE_H
#define RVI_PARAMS_CFG_TEXT_FILE_H

#include <stddef.h>
#include <stdint.h>

namespace rvi::params {

/* 0, or -140 when the file cannot be written (the target is then untouched). */
int32_t cfg_replace_text_file(const char* path, const char* text, size_t len);

/* Test seam: called with the number of bytes written so far before each write of the
 * temporary file (null removes it); a test stops the process there to show that the
 * target survives. */
using ReplaceWriteHook = void (*)(size_t written, size_t total);
void set_replace_write_hook_for_test(ReplaceWriteHook hook);

} // namespace rvi::params

#endif
