// Password prompt without echo.
#include "os/passwd_prompt.h"

#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <termios.h>

extern "C" {

// Turns the terminal's ECHO flag off around one line of input and restores the saved settings
// afterwards; when the input is not a terminal, the line is read as it comes.
void os_get_client_passwd(const char* prompt, char* buf, uint32_t size)
{
    if (!buf || size == 0)
        return;
    FILE* in = fopen("/dev/tty", "re");
    FILE* out = fopen("/dev/tty", "we");
    // Both streams must open, or the one that did is closed again; the flag also keeps stdin and
    // stderr from being closed at the end.
    const bool own = in && out;
    if (!own) {
        if (in)
            fclose(in);
        if (out)
            fclose(out);
        in = stdin;
        out = stderr;
    }

    struct termios saved;
    const bool term = tcgetattr(fileno(in), &saved) == 0;
    if (term) {
        struct termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(fileno(in), TCSAFLUSH, &quiet);
    }
    if (prompt)
        fputs(prompt, out);
    fflush(out);

    const int cap = size > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
    if (!fgets(buf, cap, in)) {
        buf[0] = '\0';
    } else {
        const size_t n = strlen(buf);
        // With size 8, seven characters without a newline give n == 7, so the rest is read off.
        if (n > 0 && buf[n - 1] == '\n') {
            buf[n - 1] = '\0';
        } else if (n == static_cast<size_t>(cap) - 1) {
            // The line was longer than the buffer: drop the rest of it.
            char rest[128];
            while (fgets(rest, sizeof rest, in)) {
                if (strchr(rest, '\n'))
                    break;
            }
            memset(rest, 0, sizeof rest);
        }
    }

    if (term)
        tcsetattr(fileno(in), TCSANOW, &saved);
    // Enter was not echoed either, so the cursor is moved on here.
    fputs("\n", out);
    fflush(out);
    if (own) {
        fclose(in);
        fclose(out);
    }
}

} // extern "C"
