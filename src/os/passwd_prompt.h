/* Reading a password from the terminal without echo. */
#ifndef RVI_OS_PASSWD_PROMPT_H
#define RVI_OS_PASSWD_PROMPT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the prompt (when not null) and reads one line of at most size - 1
 * characters into buf, without echo, from the controlling terminal, or from
 * standard input (prompting on standard error) when the process has none.
 * The newline is removed; the rest of a longer line is read and dropped.
 * Never fails: without input the buffer holds an empty text. */
void os_get_client_passwd(const char* prompt, char* buf, uint32_t size);

#ifdef __cplusplus
}
#endif

#endif
