/* Replacing a small configuration file whole through the file layer's crash-safe
 * replacement (os_file_replace_whole): a crash or a failure at any step leaves either the
 * old file or the new one, never an empty or torn file.  A symbolic link at the target path
 * is kept and its target replaced. */
#ifndef RVI_PARAMS_CFG_TEXT_FILE_H
#define RVI_PARAMS_CFG_TEXT_FILE_H

#include <stddef.h>
#include <stdint.h>

namespace rvi::params {

/* 0, or -140 when the file cannot be written (the target is then untouched). */
int32_t cfg_replace_text_file(const char* path, const char* text, size_t len);

/* Test seam: called once, with 0 and the length, before the replacement starts (null
 * removes it); a test stops the process there to show that the target survives.  Faults
 * inside the write are injected through the file layer's pwrite seam. */
using ReplaceWriteHook = void (*)(size_t written, size_t total);
void set_replace_write_hook_for_test(ReplaceWriteHook hook);

} // namespace rvi::params

#endif
