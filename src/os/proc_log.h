/* Event-log lines of the process functions (internal). */
#ifndef RVI_OS_PROC_LOG_H
#define RVI_OS_PROC_LOG_H

#include <stdint.h>

#ifdef __cplusplus
// The event log is a separate unit; until it is part of the library the
// lines are dropped, as the log drops them without a host anyway.
extern "C" void elog_report_ex(int32_t level, const char* fmt, ...)
    __attribute__((weak, format(printf, 2, 3)));

#define PROC_LOG_WARNING 3
#define PROC_LOG_ERROR 4
#define proc_log_warning(...) \
    do { \
        if (elog_report_ex) elog_report_ex(PROC_LOG_WARNING, __VA_ARGS__); \
    } while (0)
#define proc_log_error(...) \
    do { \
        if (elog_report_ex) elog_report_ex(PROC_LOG_ERROR, __VA_ARGS__); \
    } while (0)
#endif

#endif
