/* The timer list: start-up reading through the generic reader, schedule checks through
 * the host's date call-backs, the writer and the run-time changes. */
#include "compconf/timer_cfg.h"

#include "os/file_exist.h"
#include "os/file_util.h"
#include "params/ini_line.h"
#include "params/cfg_hook.h"
#include "params/cfg_text_file.h"
#include "params/ini_other.h"
#include "params/ini_table.h"
#include "params/ini_value.h"
#include "util/aq_print.h"
#include "util/ascii.h"
#include "util/dlink.h"
#include "util/str.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <new>
#include <string>

extern "C" {
ntimer_cfg_sys g_timer_cfg_sys;
}

using rvi::util::copy_bounded;

namespace {

constexpr int32_t kErrFile = -104;
constexpr int32_t kErrOpen = -140;
constexpr int32_t kErrMemory = -503;
constexpr int32_t kErrKey = -802;
constexpr int32_t kErrValue = -803;
/* Longest REPEAT_INTERVAL the reader takes back: a longer one set at run time would make
 * the next start refuse the whole file. */
constexpr size_t kRepeatMax = NTIMER_VALUE_MAX;

const char kDefaultDate[] = "2000-1-1 00:00:00";

bool dt_parse(const char* text, unsigned char* value)
{
    cfg_dt_parse_fn fn = global_cfg_hook.dt_parse;
    return fn != nullptr && fn(text, static_cast<uint32_t>(strlen(text)), value) != 0;
}

bool dt_valid(const unsigned char* value)
{
    cfg_dt_check_fn fn = global_cfg_hook.dt_check;
    return fn != nullptr && fn(value) == 0;
}

bool dt_later(const unsigned char* a, const unsigned char* b)
{
    cfg_dt_cmp_fn fn = global_cfg_hook.dt_cmp;
    return fn != nullptr && fn(a, b) > 0;
}

/* The text of a value (slots 3 and 2), empty when the host cannot format it. */
void dt_text(const unsigned char* value, char* buf)
{
    buf[0] = '\0';
    cfg_dt_decode_fn decode = global_cfg_hook.dt_decode;
    cfg_dt_format_fn format = global_cfg_hook.dt_format;
    if (decode == nullptr || format == nullptr)
        return;
    uint64_t work = 0;
    decode(value, &work);
    format(&work, buf, 0);
    buf[511] = '\0';
}

std::string file_path()
{
    const char* dir = ini_get_str_value(INI_P_CONFIG_PATH);
    if (dir == nullptr || dir[0] == '\0')
        return "zvtimer.ini";
    return std::string(dir) + "/" + "zvtimer.ini";
}

/* A list of timers: the process-wide one, or one being built for a change of the file
 * (only its count, head and tail are used). */
void link_tail(ntimer_cfg_sys& list, ntimer_cfg* t)
{
    t->prev = list.tail;
    t->next = nullptr;
    if (list.tail != nullptr)
        list.tail->next = t;
    else
        list.head = t;
    list.tail = t;
    list.count++;
}

void unlink_timer(ntimer_cfg_sys& list, ntimer_cfg* t)
{
    rvi::util::dlink_unlink(list.head, list.tail, t);
    list.count--;
}

void free_all(ntimer_cfg_sys& list)
{
    ntimer_cfg* t = list.head;
    while (t != nullptr) {
        ntimer_cfg* next = t->next;
        ntimer_cfg_destroy(t);
        t = next;
    }
    list.head = nullptr;
    list.tail = nullptr;
    list.count = 0;
}

struct Line {
    const char* key;
    int16_t no; // key number in the component-key table
};

/* Timer keys by their number in the component-key table. */
const Line kKeys[] = {{"TYPE", 59},
                      {"FREQ_MONTH_WEEK_INTERVAL", 60},
                      {"FREQ_SUB_INTERVAL", 61},
                      {"FREQ_MINUTE_INTERVAL", 62},
                      {"REPEAT_INTERVAL", 63},
                      {"START_TIME", 64},
                      {"END_TIME", 65},
                      {"DURING_START_DATE", 66},
                      {"DURING_END_DATE", 67},
                      {"NO_END_DATE_FLAG", 68},
                      {"DESCRIBE", 69},
                      {"IS_VALID", 70}};

/* One key line in the key's write format: spec ("%s" or "%d") stands for the value. */
void put(std::string& text, const char* fmt, const char* spec, const std::string& value)
{
    std::string line(fmt);
    size_t at = line.find(spec);
    if (at != std::string::npos)
        line.replace(at, 2, value);
    text += line;
}

void append_line(std::string& text, const char* fmt, const char* s)
{
    put(text, fmt, "%s", s);
}

void append_line(std::string& text, const char* fmt, long v)
{
    put(text, fmt, "%d", std::to_string(v));
}

const char* fmt_of(int16_t no)
{
    return other_ini_alter_array[no].write_format;
}

/* The time of a formatted value: the part from the blank on for a date with a time; a
 * time read back alone (it has no blank) is written as it is, so that a start or end
 * time survives a second rewrite; anything else takes the fallback. */
const char* time_part(const char* text, const char* fallback)
{
    const char* blank = strchr(text, ' ');
    if (blank != nullptr)
        return blank;
    return strchr(text, ':') != nullptr ? text : fallback;
}

/* One timer's section. */
void timer_text(std::string& text, const ntimer_cfg* t)
{
    char buf[512];
    text += "[";
    text += t->name;
    text += "]\n";
    append_line(text, fmt_of(59), static_cast<long>(t->type));
    // An unset interval (-1) is left out: the reader refuses a negative number, so
    // writing it would make the next start refuse the whole file; read back without
    // the line, the field takes -1 again.
    if (t->freq_month_week_interval >= 0)
        append_line(text, fmt_of(60), static_cast<long>(t->freq_month_week_interval));
    if (t->freq_sub_interval >= 0)
        append_line(text, fmt_of(61), static_cast<long>(t->freq_sub_interval));
    if (t->freq_minute_interval >= 0)
        append_line(text, fmt_of(62), static_cast<long>(t->freq_minute_interval));
    append_line(text, fmt_of(63), t->repeat_interval);
    dt_text(t->start_time, buf);
    append_line(text, fmt_of(64), time_part(buf, "00:00:00"));
    dt_text(t->end_time, buf);
    append_line(text, fmt_of(65), time_part(buf, "23:59:59"));
    dt_text(t->during_start_date, buf);
    append_line(text, fmt_of(66), strchr(buf, ' ') != nullptr ? buf : "2000-01-01 00:00:00");
    dt_text(t->during_end_date, buf);
    append_line(text, fmt_of(67),
                t->no_end_date_flag == 0 && strchr(buf, ' ') != nullptr ? buf : "9999-12-31 23:59:59");
    append_line(text, fmt_of(68), static_cast<long>(t->no_end_date_flag));
    append_line(text, fmt_of(69), t->describe);
    append_line(text, fmt_of(70), static_cast<long>(t->is_valid));
    text += "\n";
}

void build_text(std::string& text, const ntimer_cfg_sys& list)
{
    text += "#Zorvan Database Timer Configuration file\n#this is comments\n\n";
    for (const ntimer_cfg* t = list.head; t != nullptr; t = t->next)
        timer_text(text, t);
}

/* Replaces the file at path by the timers of list; 0, -503 or the writer's code. */
int32_t write_list(const char* path, const ntimer_cfg_sys& list)
{
    try {
        std::string text;
        build_text(text, list);
        return rvi::params::cfg_replace_text_file(path, text.data(), text.size());
    } catch (const std::bad_alloc&) {
        return kErrMemory;
    }
}

ntimer_cfg* find_in(const ntimer_cfg_sys& list, const char* name)
{
    if (name == nullptr)
        return nullptr;
    for (ntimer_cfg* t = list.head; t != nullptr; t = t->next) {
        if (utl_ascii_casecmp(t->name, name) == 0)
            return t;
    }
    return nullptr;
}

ntimer_cfg* find(const char* name)
{
    return find_in(g_timer_cfg_sys, name);
}

/* A section of a file read into list; the caller holds the timer mutex or list is its own. */
int32_t create_in(ntimer_cfg_sys& list, const char* name, ntimer_cfg** out)
{
    if (name == nullptr || name[0] == '\0' || strnlen(name, NTIMER_NAME_MAX + 1) > NTIMER_NAME_MAX)
        return kErrValue;
    if (find_in(list, name) != nullptr)
        return NTIMER_ERR_EXIST;
    ntimer_cfg* t = static_cast<ntimer_cfg*>(malloc(sizeof(ntimer_cfg)));
    if (t == nullptr)
        return kErrMemory;
    ntimer_cfg_init(t, name);
    link_tail(list, t);
    *out = t;
    return 0;
}

int32_t reader_section(ini_other_ctx* ctx, const char* name)
{
    ntimer_cfg* t = nullptr;
    // A file read for a change goes to the change's own list, which no other thread sees.
    int32_t rc = ctx->target != nullptr ? create_in(*static_cast<ntimer_cfg_sys*>(ctx->target), name, &t)
                                        : ntimer_cfg_create(name, &t);
    ctx->current = t;
    if (rc < 0)
        zverr_stk_push(ctx->env, rc, "ntimer_cfg_create");
    return rc;
}

int32_t add_value_low(ntimer_cfg* timer, const char* key, const char* value);

int32_t reader_key(ini_other_ctx* ctx, const char* key, const char* value)
{
    ntimer_cfg* t = static_cast<ntimer_cfg*>(ctx->current);
    int32_t rc = ctx->target != nullptr && t != nullptr ? add_value_low(t, key, value)
                                                        : ntimer_cfg_add_value(t, key, value);
    if (rc < 0)
        zverr_stk_push(ctx->env, rc, "ntimer_cfg_add_value");
    return rc;
}

void install_reader_ops()
{
    ini_other_ops ops{};
    ops.section = reader_section;
    ops.key = reader_key;
    rvi::params::set_other_ops(INI_OTHER_TIMER, ops, nullptr);
}

bool same_text(const ntimer_cfg* a, const ntimer_cfg* b)
{
    try {
        std::string ta;
        std::string tb;
        timer_text(ta, a);
        timer_text(tb, b);
        return ta == tb;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

/* A run-time change of the file, made with the timer mutex held.  Another process may have
 * changed the file since this one read it, so under the directory lock the change is
 * applied to the timers the file holds now and the file is replaced; only then does the
 * list follow the file: a timer whose section reads the same keeps its record (and the
 * exact date values it was given), one changed elsewhere takes the file's values, one
 * added elsewhere joins and one dropped elsewhere goes.  A change whose file could not be
 * replaced leaves list and file as they were. */
class TimerChange {
  public:
    TimerChange() : path_(file_path()), lock_(os_dir_lock_of(path_.c_str())) {}
    ~TimerChange()
    {
        free_all(next_);
        os_dir_unlock_of(lock_);
    }
    TimerChange(const TimerChange&) = delete;
    TimerChange& operator=(const TimerChange&) = delete;

    /* The timers the file holds now (copies of the list's when there is no file yet); 0,
     * -503 or the reader's code. */
    int32_t load()
    {
        if (os_file_is_exist(path_.c_str()) == 0) {
            for (const ntimer_cfg* t = g_timer_cfg_sys.head; t != nullptr; t = t->next) {
                ntimer_cfg* copy = copy_of(t);
                if (copy == nullptr)
                    return kErrMemory;
                link_tail(next_, copy);
            }
            return 0;
        }
        install_reader_ops();
        exec_env env{};
        int32_t rc = ini_read_other_info_for_posix_low(&env, path_.c_str(), INI_OTHER_TIMER, &next_);
        return rc < 0 ? rc : 0;
    }

    ntimer_cfg_sys& next() { return next_; }

    /* Replaces the file by the changed timers; 0 or the writer's code. */
    int32_t write() { return write_list(path_.c_str(), next_); }

    /* After a successful write, with the change already made to the list: the list takes
     * the order and content of the file. */
    void follow_file()
    {
        ntimer_cfg_sys result{};
        while (next_.head != nullptr) {
            ntimer_cfg* n = next_.head;
            unlink_timer(next_, n);
            ntimer_cfg* m = find(n->name);
            if (m == nullptr) {
                link_tail(result, n);
                continue;
            }
            unlink_timer(g_timer_cfg_sys, m);
            if (!same_text(m, n))
                memcpy(static_cast<void*>(m), n, sizeof *m);
            ntimer_cfg_destroy(n);
            link_tail(result, m);
        }
        free_all(g_timer_cfg_sys); // what the file no longer holds
        g_timer_cfg_sys.head = result.head;
        g_timer_cfg_sys.tail = result.tail;
        g_timer_cfg_sys.count = result.count;
    }

    static ntimer_cfg* copy_of(const ntimer_cfg* t)
    {
        ntimer_cfg* copy = static_cast<ntimer_cfg*>(malloc(sizeof(ntimer_cfg)));
        if (copy != nullptr)
            memcpy(static_cast<void*>(copy), t, sizeof *copy);
        return copy;
    }

  private:
    std::string path_;
    int32_t lock_;
    ntimer_cfg_sys next_{};
};

/* Removes the list's timer of that name, if any. */
void drop_mine(const char* name)
{
    ntimer_cfg* mine = find(name);
    if (mine != nullptr) {
        unlink_timer(g_timer_cfg_sys, mine);
        ntimer_cfg_destroy(mine);
    }
}

/* Under the timer mutex: changes one timer's open state and rewrites the file. */
int32_t set_valid(const char* name, uint32_t want, int32_t already)
{
    ntimer_cfg_sys_enter();
    int32_t rc = 0;
    try {
        TimerChange change;
        rc = change.load();
        ntimer_cfg* t = rc == 0 ? find_in(change.next(), name) : nullptr;
        if (rc == 0 && t == nullptr)
            rc = NTIMER_ERR_NOT_EXIST;
        else if (rc == 0 && t->is_valid == want)
            rc = already;
        if (rc == 0) {
            t->is_valid = want;
            rc = change.write();
        }
        if (rc == 0) {
            ntimer_cfg* mine = find(name);
            if (mine != nullptr)
                mine->is_valid = want;
            change.follow_file();
        }
    } catch (const std::bad_alloc&) {
        rc = kErrMemory;
    }
    ntimer_cfg_sys_exit();
    return rc;
}

} // namespace

extern "C" {

void ntimer_cfg_sys_enter(void)
{
    os_mutex2_enter(&g_timer_cfg_sys.mutex);
}

void ntimer_cfg_sys_exit(void)
{
    os_mutex2_exit(&g_timer_cfg_sys.mutex);
}

ntimer_cfg_sys* ntimer_cfg_sys_open(void)
{
    ntimer_cfg_sys_enter();
    return &g_timer_cfg_sys;
}

void timer_cfg_sys_close(void)
{
    ntimer_cfg_sys_exit();
}

ntimer_cfg_sys* ntimer_cfg_sys_get(void)
{
    return &g_timer_cfg_sys;
}

void ntimer_cfg_init(ntimer_cfg* timer, const char* name)
{
    memset(timer, 0, sizeof *timer);
    copy_bounded(timer->name, name, NTIMER_NAME_MAX);
    timer->type = 1;
    timer->freq_month_week_interval = -1;
    timer->freq_sub_interval = -1;
    timer->freq_minute_interval = -1;
    dt_parse(kDefaultDate, timer->start_time);
    dt_parse(kDefaultDate, timer->end_time);
    dt_parse(kDefaultDate, timer->during_start_date);
    dt_parse(kDefaultDate, timer->during_end_date);
}

void ntimer_cfg_destroy(ntimer_cfg* timer)
{
    free(timer);
}

void ntimer_cfg_sys_destroy(void)
{
    free_all(g_timer_cfg_sys);
    os_mutex2_free(&g_timer_cfg_sys.mutex);
}

int32_t ntimer_cfg_sys_init(exec_env* env, int32_t check)
{
    // A second start-up read without a destroy in between replaces the list it read before.
    free_all(g_timer_cfg_sys);
    memset(static_cast<void*>(&g_timer_cfg_sys), 0, sizeof g_timer_cfg_sys);
    os_mutex2_create(&g_timer_cfg_sys.mutex);
    os_mutex2_set_level(&g_timer_cfg_sys.mutex, -51);
    std::string path;
    try {
        path = file_path();
    } catch (const std::bad_alloc&) {
        os_mutex2_free(&g_timer_cfg_sys.mutex);
        return kErrMemory;
    }
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        zverr_stk_push(env, kErrOpen, "ntimer_cfg_sys_init");
        os_mutex2_free(&g_timer_cfg_sys.mutex);
        return kErrOpen;
    }
    close(fd);
    install_reader_ops();
    int32_t rc = ini_read_other_info_for_posix(env, path.c_str(), INI_OTHER_TIMER);
    if (rc < 0) {
        ntimer_cfg_sys_destroy();
        return rc;
    }
    return check == 1 ? ntimer_cfg_sys_check(env) : 0;
}

int32_t ntimer_cfg_sys_check(exec_env* env)
{
    for (ntimer_cfg* t = g_timer_cfg_sys.head; t != nullptr; t = t->next) {
        int32_t rc = ntimer_cfg_validate(env, t);
        if (rc < 0) {
            zverr_stk_push(env, rc, "ntimer_cfg_sys_check");
            ntimer_cfg_sys_destroy();
            return rc;
        }
    }
    return 0;
}

int32_t ntimer_cfg_create(const char* name, ntimer_cfg** out)
{
    ntimer_cfg* t = nullptr;
    if (out != nullptr)
        *out = nullptr;
    ntimer_cfg_sys_enter();
    int32_t rc = create_in(g_timer_cfg_sys, name, &t);
    ntimer_cfg_sys_exit();
    if (rc == 0 && out != nullptr)
        *out = t;
    return rc;
}

int32_t ntimer_cfg_add_value(ntimer_cfg* timer, const char* key, const char* value)
{
    if (timer == nullptr) {
        aq_fprintf_inner(stderr, "Invalid [timer_name] or the file contains unrecognized characters!\n");
        return kErrFile;
    }
    ntimer_cfg_sys_enter();
    int32_t rc = add_value_low(timer, key, value);
    ntimer_cfg_sys_exit();
    return rc;
}

} // extern "C"

namespace {

/* A key of a timer's section, the caller holding the timer mutex or owning the timer. */
int32_t add_value_low(ntimer_cfg* timer, const char* key, const char* value)
{
    if (key == nullptr || value == nullptr)
        return kErrKey;
    if (strnlen(value, NTIMER_VALUE_MAX + 1) > NTIMER_VALUE_MAX)
        return kErrValue;
    int32_t rc = 0;
    int32_t no = ini_get_other_ini_array_index(key);
    if (no < kKeys[0].no || no > kKeys[11].no) {
        rc = kErrKey;
    } else {
        const other_ini_item* item = ini_get_other_ini_info_by_index(no);
        if (item->is_str == 0) {
            char text[NTIMER_VALUE_MAX + 1];
            copy_bounded(text, value, NTIMER_VALUE_MAX);
            uint64_t num = 0;
            if (ini_is_integer(text) == 0 || ini_str_to_uint(text, INI_NUM_AUTO, &num) != INI_NUM_OK ||
                num < item->min || num > item->max) {
                rc = kErrValue;
            } else {
                switch (no) {
                case 59:
                    timer->type = static_cast<uint16_t>(num);
                    break;
                case 60:
                    timer->freq_month_week_interval = static_cast<int16_t>(num);
                    break;
                case 61:
                    timer->freq_sub_interval = static_cast<int16_t>(num);
                    break;
                case 62:
                    timer->freq_minute_interval = static_cast<int16_t>(num);
                    break;
                case 68:
                    timer->no_end_date_flag = static_cast<uint32_t>(num);
                    break;
                case 70:
                    timer->is_valid = static_cast<uint32_t>(num);
                    break;
                default:
                    rc = kErrKey;
                    break;
                }
            }
        } else {
            unsigned char* date = nullptr;
            switch (no) {
            case 63:
                copy_bounded(timer->repeat_interval, value, NTIMER_VALUE_MAX);
                break;
            case 69:
                copy_bounded(timer->describe, value, NTIMER_VALUE_MAX);
                break;
            case 64:
                date = timer->start_time;
                break;
            case 65:
                date = timer->end_time;
                break;
            case 66:
                date = timer->during_start_date;
                break;
            case 67:
                date = timer->during_end_date;
                break;
            default:
                rc = kErrKey;
                break;
            }
            if (date != nullptr) {
                unsigned char parsed[NTIMER_DT_LEN] = {};
                if (dt_parse(value, parsed))
                    memcpy(date, parsed, NTIMER_DT_LEN);
                else
                    rc = kErrValue;
            }
        }
    }
    return rc;
}

} // namespace

extern "C" {

int32_t ntimer_cfg_check_exec_once_one_day(ntimer_cfg* t)
{
    if (t->freq_minute_interval == 0)
        return 0;
    if (!dt_valid(t->end_time))
        return NTIMER_ERR_END_TIME;
    if (dt_later(t->start_time, t->end_time))
        return NTIMER_ERR_START_TIME;
    if (t->no_end_date_flag != 0)
        return 0;
    if (!dt_valid(t->during_end_date))
        return NTIMER_ERR_END_DATE;
    if (dt_later(t->during_start_date, t->during_end_date))
        return NTIMER_ERR_START_DATE;
    return 0;
}

int32_t ntimer_cfg_check_exec_once(ntimer_cfg* t)
{
    if (t->no_end_date_flag == 0) {
        if (!dt_valid(t->during_end_date))
            return NTIMER_ERR_END_DATE;
        if (dt_later(t->during_start_date, t->during_end_date))
            return NTIMER_ERR_START_DATE;
    }
    t->no_end_date_flag = 0;
    char buf[512];
    dt_text(t->end_time, buf);
    if (strchr(buf, ' ') == nullptr) {
        unsigned char parsed[NTIMER_DT_LEN] = {};
        if (!dt_parse("23:59:59", parsed))
            return NTIMER_ERR_END_DATE;
        memcpy(t->end_time, parsed, NTIMER_DT_LEN);
    }
    cfg_timer_start_fn fn = global_cfg_hook.timer_start_check;
    return fn != nullptr ? fn(t->during_start_date, t->during_end_date, 1.0 / 1440.0) : 0;
}

int32_t ntimer_cfg_check_exec_daily(ntimer_cfg* t)
{
    if (t->freq_month_week_interval <= 0)
        return NTIMER_ERR_PARAMS;
    return ntimer_cfg_check_exec_once_one_day(t);
}

int32_t ntimer_cfg_check_exec_week(ntimer_cfg* t)
{
    if (t->freq_month_week_interval < 1 || t->freq_month_week_interval > 100 || t->freq_sub_interval <= 0)
        return NTIMER_ERR_PARAMS;
    return ntimer_cfg_check_exec_once_one_day(t);
}

int32_t ntimer_cfg_check_exec_month_nthday(ntimer_cfg* t)
{
    if (t->freq_month_week_interval < 1 || t->freq_month_week_interval > 100 || t->freq_sub_interval < 1 ||
        t->freq_sub_interval > 31)
        return NTIMER_ERR_PARAMS;
    return ntimer_cfg_check_exec_once_one_day(t);
}

int32_t ntimer_cfg_check_exec_month_week(ntimer_cfg* t)
{
    if (t->freq_month_week_interval > 100 || t->freq_sub_interval < 1 || t->freq_sub_interval > 7)
        return NTIMER_ERR_PARAMS;
    return ntimer_cfg_check_exec_once_one_day(t);
}

int32_t ntimer_cfg_validate(exec_env* env, ntimer_cfg* t)
{
    if (t == nullptr)
        return NTIMER_ERR_PARAMS;
    if (!dt_valid(t->start_time))
        return NTIMER_ERR_START_TIME;
    if (!dt_valid(t->during_start_date))
        return NTIMER_ERR_START_DATE;
    if (t->type == 10) {
        cfg_timer_validate_fn fn = global_cfg_hook.timer_validate;
        if (fn == nullptr)
            return 0;
        if (t->repeat_interval[0] == '\0' || fn(env, t) < 0)
            return NTIMER_ERR_REPEAT;
        return 0;
    }
    if (t->type == 0 || t->type > 10)
        return NTIMER_ERR_TYPE;
    if (t->type >= 2 && (t->freq_month_week_interval < 1 || t->freq_month_week_interval > 100))
        return NTIMER_ERR_MONTH_WEEK;
    if (static_cast<uint16_t>(t->freq_sub_interval) > 127)
        return NTIMER_ERR_DAY;
    if (static_cast<uint16_t>(t->freq_minute_interval) > 1440)
        return NTIMER_ERR_PARAMS;
    if ((t->type == 3 || t->type >= 5) && (t->freq_sub_interval < 1 || t->freq_sub_interval > 127))
        return NTIMER_ERR_PARAMS;
    if (t->no_end_date_flag > 1)
        return NTIMER_ERR_PARAMS;
    switch (t->type) {
    case 1:
        return ntimer_cfg_check_exec_once(t);
    case 2:
        return ntimer_cfg_check_exec_daily(t);
    case 3:
        return ntimer_cfg_check_exec_week(t);
    case 4:
        return ntimer_cfg_check_exec_month_nthday(t);
    default:
        return ntimer_cfg_check_exec_month_week(t);
    }
}

ntimer_cfg* ntimer_cfg_find_by_name(const char* name)
{
    return find(name);
}

int32_t ntimer_cfg_sys_write_to_file(void)
{
    try {
        return write_list(file_path().c_str(), g_timer_cfg_sys);
    } catch (const std::bad_alloc&) {
        return kErrMemory;
    }
}

int32_t ntimer_cfg_add_timer(exec_env* env, ntimer_cfg** out, const char* name, uint16_t type,
                             int16_t month_week_interval, int16_t sub_interval, int16_t minute_interval,
                             const char* repeat_interval, const unsigned char* start_time,
                             const unsigned char* end_time, const unsigned char* during_start_date,
                             const unsigned char* during_end_date, uint32_t no_end_date_flag,
                             const char* describe, uint32_t is_valid)
{
    if (out != nullptr)
        *out = nullptr;
    if (name == nullptr || name[0] == '\0' || strnlen(name, NTIMER_NAME_MAX + 1) > NTIMER_NAME_MAX ||
        (describe != nullptr && strnlen(describe, NTIMER_VALUE_MAX + 1) > NTIMER_VALUE_MAX) ||
        (repeat_interval != nullptr && strnlen(repeat_interval, kRepeatMax + 1) > kRepeatMax))
        return kErrValue;
    // The file is read without quoting ("#" ends a value, blanks at an end go): a text
    // that would not come back as it is, or a name no section header holds, is refused
    // before anything is written.
    if (!rvi::params::section_name_reads_back(name, NTIMER_NAME_MAX) ||
        (describe != nullptr && !rvi::params::value_reads_back_bare(describe, false)) ||
        (repeat_interval != nullptr && !rvi::params::value_reads_back_bare(repeat_interval, false)))
        return kErrValue;
    ntimer_cfg* t = static_cast<ntimer_cfg*>(calloc(1, sizeof(ntimer_cfg)));
    if (t == nullptr)
        return kErrMemory;
    copy_bounded(t->name, name, NTIMER_NAME_MAX);
    t->type = type;
    t->freq_month_week_interval = month_week_interval;
    t->freq_sub_interval = sub_interval;
    t->freq_minute_interval = minute_interval;
    copy_bounded(t->repeat_interval, repeat_interval, kRepeatMax);
    if (start_time != nullptr)
        memcpy(t->start_time, start_time, NTIMER_DT_LEN);
    if (end_time != nullptr)
        memcpy(t->end_time, end_time, NTIMER_DT_LEN);
    if (during_start_date != nullptr)
        memcpy(t->during_start_date, during_start_date, NTIMER_DT_LEN);
    if (during_end_date != nullptr)
        memcpy(t->during_end_date, during_end_date, NTIMER_DT_LEN);
    t->no_end_date_flag = no_end_date_flag;
    copy_bounded(t->describe, describe, NTIMER_VALUE_MAX);
    t->is_valid = is_valid;
    int32_t rc = ntimer_cfg_validate(env, t);
    if (rc < 0) {
        free(t);
        return rc;
    }
    ntimer_cfg_sys_enter();
    try {
        TimerChange change;
        rc = change.load();
        if (rc == 0 && find_in(change.next(), name) != nullptr)
            rc = NTIMER_ERR_EXIST;
        ntimer_cfg* copy = nullptr;
        if (rc == 0) {
            copy = TimerChange::copy_of(t);
            if (copy == nullptr)
                rc = kErrMemory;
        }
        if (rc == 0) {
            link_tail(change.next(), copy);
            rc = change.write();
        }
        if (rc == 0) {
            // A timer of that name that the file no longer holds gives way to this one.
            drop_mine(name);
            link_tail(g_timer_cfg_sys, t);
            change.follow_file();
            if (out != nullptr)
                *out = t;
            t = nullptr;
        }
    } catch (const std::bad_alloc&) {
        rc = kErrMemory;
    }
    ntimer_cfg_sys_exit();
    free(t); // not added
    return rc;
}

int32_t ntimer_cfg_drop(const char* name)
{
    ntimer_cfg_sys_enter();
    int32_t rc = 0;
    try {
        TimerChange change;
        rc = change.load();
        ntimer_cfg* t = rc == 0 ? find_in(change.next(), name) : nullptr;
        if (rc == 0 && t == nullptr)
            rc = NTIMER_ERR_NOT_EXIST;
        if (rc == 0) {
            unlink_timer(change.next(), t);
            ntimer_cfg_destroy(t);
            rc = change.write();
        }
        if (rc == 0) {
            drop_mine(name);
            change.follow_file();
        }
    } catch (const std::bad_alloc&) {
        rc = kErrMemory;
    }
    ntimer_cfg_sys_exit();
    return rc;
}

int32_t ntimer_cfg_open_timer_cfg(const char* name)
{
    return set_valid(name, 1, NTIMER_ERR_OPENED);
}

int32_t ntimer_cfg_close_timer_cfg(const char* name)
{
    return set_valid(name, 0, NTIMER_ERR_CLOSED);
}

} // extern "C"
