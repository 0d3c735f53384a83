/* The timer configuration "zvtimer.ini": named schedules that other components refer to
 * and a host scheduler runs.  A process-wide list holds the timers in file order; the
 * generic component-file reader (type code 6) fills it at start-up, each timer's schedule
 * is checked through the date call-backs of the host hook table (the timer code stores
 * the 13-byte date-time values and never interprets them), and run-time additions, drops,
 * opens and closes rewrite the whole file under the directory lock from what the file holds
 * at that moment, so that processes sharing the file keep each other's timers. */
#ifndef RVI_COMPCONF_TIMER_CFG_H
#define RVI_COMPCONF_TIMER_CFG_H

#include <stdint.h>

#include "errlog/errstk.h"
#include "os/mutex.h"

#ifdef __cplusplus
extern "C" {
#endif

#define NTIMER_NAME_MAX 128
#define NTIMER_VALUE_MAX 128
#define NTIMER_REPEAT_AREA 4002
#define NTIMER_REPEAT_WORK 1864
#define NTIMER_DT_LEN 13

#define NTIMER_ERR_PARAMS (-820)
#define NTIMER_ERR_START_TIME (-821)
#define NTIMER_ERR_START_DATE (-822)
#define NTIMER_ERR_NOT_EXIST (-823)
#define NTIMER_ERR_TYPE (-824)
#define NTIMER_ERR_OPENED (-826)
#define NTIMER_ERR_CLOSED (-827)
#define NTIMER_ERR_EXIST (-828)
#define NTIMER_ERR_END_DATE (-830)
#define NTIMER_ERR_END_TIME (-831)
#define NTIMER_ERR_MONTH_WEEK (-832)
#define NTIMER_ERR_DAY (-833)
#define NTIMER_ERR_REPEAT (-849)

typedef struct ntimer_cfg {
    char name[NTIMER_NAME_MAX + 1];
    uint16_t type;
    int16_t freq_month_week_interval;
    int16_t freq_sub_interval;
    int16_t freq_minute_interval;
    char repeat_interval[NTIMER_REPEAT_AREA];
    unsigned char repeat_work[NTIMER_REPEAT_WORK];
    unsigned char start_time[NTIMER_DT_LEN];
    unsigned char end_time[NTIMER_DT_LEN];
    unsigned char during_start_date[NTIMER_DT_LEN];
    unsigned char during_end_date[NTIMER_DT_LEN];
    uint32_t no_end_date_flag;
    char describe[NTIMER_VALUE_MAX + 1];
    uint32_t is_valid;
    struct ntimer_cfg* prev;
    struct ntimer_cfg* next;
} ntimer_cfg;

typedef struct ntimer_cfg_sys {
    os_mutex2 mutex;
    int32_t count;
    ntimer_cfg* head;
    ntimer_cfg* tail;
} ntimer_cfg_sys;

extern ntimer_cfg_sys g_timer_cfg_sys;

int32_t ntimer_cfg_sys_init(exec_env* env, int32_t check);
int32_t ntimer_cfg_sys_check(exec_env* env);
void ntimer_cfg_sys_destroy(void);
int32_t ntimer_cfg_create(const char* name, ntimer_cfg** out);
int32_t ntimer_cfg_add_value(ntimer_cfg* timer, const char* key, const char* value);
int32_t ntimer_cfg_validate(exec_env* env, ntimer_cfg* timer);
ntimer_cfg* ntimer_cfg_find_by_name(const char* name);
int32_t ntimer_cfg_add_timer(exec_env* env, ntimer_cfg** out, const char* name, uint16_t type,
                             int16_t month_week_interval, int16_t sub_interval, int16_t minute_interval,
                             const char* repeat_interval, const unsigned char* start_time,
                             const unsigned char* end_time, const unsigned char* during_start_date,
                             const unsigned char* during_end_date, uint32_t no_end_date_flag,
                             const char* describe, uint32_t is_valid);
int32_t ntimer_cfg_drop(const char* name);
int32_t ntimer_cfg_open_timer_cfg(const char* name);
int32_t ntimer_cfg_close_timer_cfg(const char* name);
int32_t ntimer_cfg_sys_write_to_file(void);
void ntimer_cfg_sys_enter(void);
void ntimer_cfg_sys_exit(void);
ntimer_cfg_sys* ntimer_cfg_sys_open(void);
void timer_cfg_sys_close(void);
ntimer_cfg_sys* ntimer_cfg_sys_get(void);
void ntimer_cfg_init(ntimer_cfg* timer, const char* name);
void ntimer_cfg_destroy(ntimer_cfg* timer);
int32_t ntimer_cfg_check_exec_once(ntimer_cfg* timer);
int32_t ntimer_cfg_check_exec_once_one_day(ntimer_cfg* timer);
int32_t ntimer_cfg_check_exec_daily(ntimer_cfg* timer);
int32_t ntimer_cfg_check_exec_week(ntimer_cfg* timer);
int32_t ntimer_cfg_check_exec_month_nthday(ntimer_cfg* timer);
int32_t ntimer_cfg_check_exec_month_week(ntimer_cfg* timer);

#ifdef __cplusplus
}
#endif

#endif
