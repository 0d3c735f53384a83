/*
 * Loads the service configuration text into memory, cuts it into lines and turns KEY=(value)
 * entries and bracketed sections into fields of the caller's record. The path is looked up first,
 * the whole file is read into one buffer, and one position then moves through it: the global loop
 * runs until the first section header, after which the section loop carries on from the same
 * position. Settings of a section collect in a separate record that is attached to its service
 * when the section closes. Each loop has its own heap scratch block for line, key and value, wiped
 * before it is freed.
 */
#include "svcconf/svc_reader.h"

#include "os/file.h"
#include "os/file_exist.h"
#include "util/ascii.h"
#include "util/env.h"
#include "util/str.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

namespace {

/* Work buffers of one read: each holds one line.  They see secrets and are
 * wiped when the read ends. */
struct Scratch {
    char line[CONF_LINE_BUF];
    char key[CONF_LINE_BUF];
    char value[CONF_LINE_BUF];
    char name[CONF_LINE_BUF];
    // Kept apart from name because finish() still looks up the old section's service after the
    // next header has been parsed.
    char next_name[CONF_LINE_BUF];
};

bool is_blank(char c)
{
    return utl_is_space(c) != 0;
}

bool is_comment(const char* line)
{
    const char* p = line;
    while (is_blank(*p))
        p++;
    return *p == '#' || *p == ';';
}

/* Reads the whole file into one heap buffer (terminated; the terminator is
 * not counted).  false when the file cannot be opened (a missing or
 * non-regular file), is empty or the buffer cannot be allocated. */
bool load_file(const char* path, char** out, size_t* out_len)
{
    os_file_handle h = os_file_open_normal_ex(path);
    if (h == -1)
        return false;
    uint64_t size = os_file_size_in_bytes(h);
    char* buf = nullptr;
    // The upper bound keeps size + 1 from wrapping to 0; an empty file leaves buf null and takes
    // the same exit as a failed allocation.
    if (size != 0 && size < SIZE_MAX)
        buf = static_cast<char*>(malloc(static_cast<size_t>(size) + 1));
    if (buf == nullptr) {
        os_file_close_normal_ex(h);
        return false;
    }
    /* One read may return less than asked: read until the size taken above
     * is in or the file ends (it may have shrunk meanwhile). */
    size_t got = 0;
    while (got < size) {
        uint64_t rest = size - got;
        // The read call counts in 32 bits, so a larger remainder is asked for in pieces of at most
        // 1 GiB.
        uint32_t want = rest > (1u << 30) ? (1u << 30) : static_cast<uint32_t>(rest);
        uint32_t n = 0;
        if (os_file_read_normal(h, buf + got, want, &n) == 0 || n == 0)
            break;
        got += n;
    }
    os_file_close_normal_ex(h);
    // A read error after some bytes is not a failure: the part already read is kept and parsed.
    if (got == 0) {
        free(buf);
        return false;
    }
    buf[got] = '\0';
    *out = buf;
    *out_len = got;
    return true;
}

void free_file(char* buf, size_t len)
{
    // A plain memset just before free may be optimised away; explicit_bzero is not.
    explicit_bzero(buf, len);
    free(buf);
}

/* The settings of one service section, prepared in a record of their own
 * and attached to the service at the section's end. */
class SectionReader {
  public:
    SectionReader(uint32_t mask, global_conf* conf, Scratch* s) : mask_(mask), conf_(conf), s_(s) {}
    ~SectionReader()
    {
        // Still set when the last section changed nothing or named an unknown service; finish()
        // clears it once a node owns the record.
        if (work_ != nullptr)
            conf_destory_svc_conf(work_, 1);
    }
    SectionReader(const SectionReader&) = delete;
    SectionReader& operator=(const SectionReader&) = delete;

    /* s_->name holds the section's service name. */
    void start()
    {
        svc_node* node = conf_get_svc_node(&conf_->svc_list, s_->name);
        existed_ = node != nullptr;
        if (node != nullptr) {
            // A repeated section replaces the earlier one instead of merging with it: the old
            // settings go here, even if the new section turns out to be empty.
            conf_destory_svc_conf(node->conf, 1);
            node->conf = nullptr;
        }
        if (work_ == nullptr) {
            work_ = static_cast<svc_conf*>(malloc(sizeof(svc_conf)));
            conf_init_svc_conf(work_);
        } else {
            // The previous section did not hand its record over, so it is reset to its markers and
            // reused.
            conf_destory_svc_conf(work_, 0);
        }
        touched_ = false;
    }

    /* A service defined again inside its own section has replaced the node
     * the section began with; the settings go to the new node, which is
     * looked up afresh, so no freed node is touched. */
    void finish()
    {
        // existed_ was fixed when the section began, so a service first defined inside its own
        // section does not receive these settings.
        if (!touched_ || !existed_ || work_ == nullptr)
            return;
        svc_node* node = conf_get_svc_node(&conf_->svc_list, s_->name);
        if (node == nullptr)
            return;
        conf_destory_svc_conf(node->conf, 1);
        node->conf = work_;
        // The node owns the record now; without this the destructor or the next start() would free
        // or reset it as well.
        work_ = nullptr;
    }

    void setting(const char* key, const char* value)
    {
        // A refused value also counts as touched, so a service can end up with a record whose
        // fields are all at their markers.
        if (work_ != nullptr && conf_set_svc_value(mask_, work_, key, value) != 0)
            touched_ = true;
    }

  private:
    uint32_t mask_;
    global_conf* conf_;
    Scratch* s_;
    svc_conf* work_ = nullptr;
    bool existed_ = false;
    bool touched_ = false;
};

} // namespace

extern "C" {

int32_t conf_is_newline(char c)
{
    return c == '\n' || c == '\r' ? 1 : 0;
}

int32_t conf_read_line(const char* buf, size_t len, size_t* pos, char* line, uint32_t* line_len)
{
    // The outputs are reset before the argument check, so a failed call does not leave an old line
    // behind.
    if (line != nullptr)
        line[0] = '\0';
    if (line_len != nullptr)
        *line_len = 0;
    if (buf == nullptr || pos == nullptr || line == nullptr)
        return 0;
    size_t p = *pos;
    // Skipping line ends together with blanks means blank lines are swallowed here and indentation
    // never reaches the caller.
    while (p < len && (conf_is_newline(buf[p]) != 0 || is_blank(buf[p])))
        p++;
    if (p >= len) {
        *pos = len;
        return 0;
    }
    uint32_t n = 0;
    while (p < len && conf_is_newline(buf[p]) == 0) {
        // Past the limit only the storing stops; p keeps moving, so the tail of a long line is not
        // mistaken for a new one.
        if (n < CONF_LINE_MAX)
            line[n++] = buf[p];
        p++;
    }
    /* CR LF is one line end; a CR or an LF alone ends the line by itself. */
    if (p < len) {
        if (buf[p] == '\r' && p + 1 < len && buf[p + 1] == '\n')
            p += 2;
        else
            p += 1;
    }
    line[n] = '\0';
    *pos = p;
    if (line_len != nullptr)
        *line_len = n;
    return 1;
}

int32_t conf_is_empty_line(const char* line)
{
    if (line == nullptr)
        return 1;
    for (const char* p = line; *p != '\0'; p++) {
        if (!is_blank(*p))
            return 0;
    }
    return 1;
}

int32_t conf_is_svc_name(const char* line, char* name)
{
    if (line == nullptr)
        return 0;
    const char* p = line;
    while (is_blank(*p))
        p++;
    if (*p != '[')
        return 0;
    const char* close = strchr(p + 1, ']');
    if (close == nullptr)
        return 0;
    const char* after = close + 1;
    while (is_blank(*after))
        after++;
    // Only '#' after the bracket gives 2, and name stays unwritten; other trailing text is
    // ignored, so "[A] x" still opens section A.
    if (*after == '#')
        return 2;
    if (name != nullptr) {
        // The name is what stands before the first ']', blanks inside the brackets included.
        size_t n = static_cast<size_t>(close - (p + 1));
        if (n > CONF_LINE_MAX)
            n = CONF_LINE_MAX;
        memcpy(name, p + 1, n);
        name[n] = '\0';
    }
    return 1;
}

int32_t conf_decode_line(const char* line, char* key, char* value)
{
    if (line == nullptr || key == nullptr || value == nullptr)
        return 0;
    key[0] = '\0';
    value[0] = '\0';
    if (line[0] == '\0' || line[0] == '=')
        return 0;
    /* Key and value buffers hold one line of the reader. */
    if (strnlen(line, CONF_LINE_MAX + 1) > CONF_LINE_MAX)
        return 0;
    const char* eq = strchr(line, '=');
    if (eq == nullptr)
        return 0;
    /* A blank anywhere in the key is dropped: "A B" is the key AB. */
    size_t k = 0;
    // The first '=' splits the line, so later ones belong to the value.
    for (const char* p = line; p < eq; p++) {
        if (!is_blank(*p))
            key[k++] = *p;
    }
    key[k] = '\0';
    if (k == 0)
        return 0;
    const char* p = eq + 1;
    while (is_blank(*p))
        p++;
    if (*p != '(' || p[1] == '\0')
        return 0;
    const char* open = p;
    // Counting parentheses finds the matching close: SSL_CONFIG=(a(b)c) goes through depths 1, 2,
    // 1, 0 and gives "a(b)c", while another key would stop at the first ')' and give "a(b". A
    // value that never returns to depth 0 is refused.
    if (utl_ascii_casecmp(key, "SSL_CONFIG") == 0) {
        int depth = 1;
        const char* q = open + 1;
        for (; *q != '\0'; q++) {
            if (*q == '(') {
                depth++;
            } else if (*q == ')') {
                if (--depth == 0)
                    break;
            }
        }
        if (*q == '\0')
            return 0;
        trim_str(open + 1, q, value);
    } else {
        const char* q = open + 1;
        while (is_blank(*q))
            q++;
        const char* close = strchr(q, ')');
        if (close == nullptr)
            return 0;
        trim_str(q, close, value);
    }
    // KEY=() therefore does not decode and leaves its field at the marker.
    return value[0] != '\0' ? 1 : 0;
}

int32_t conf_read_contains_svc_node(uint32_t mask)
{
    return (mask & CONF_MASK_SVC_LIST) != 0 ? 1 : 0;
}

void conf_get_svc_conf_value(uint32_t mask, global_conf* conf, const char* text, size_t len, size_t* pos,
                             const char* name)
{
    if (conf == nullptr || text == nullptr || pos == nullptr || name == nullptr)
        return;
    // Five line buffers make about 20 KB, taken from the heap instead of the caller's stack.
    auto* s = static_cast<Scratch*>(malloc(sizeof(Scratch)));
    if (s == nullptr)
        return;
    size_t nl = strnlen(name, CONF_LINE_MAX);
    memcpy(s->name, name, nl);
    s->name[nl] = '\0';
    {
        // The inner scope ends the section reader, which points into the scratch block, before
        // that block is freed.
        SectionReader sec(mask, conf, s);
        sec.start();
        uint32_t n = 0;
        while (conf_read_line(text, len, pos, s->line, &n) != 0) {
            if (conf_is_empty_line(s->line) != 0 || is_comment(s->line))
                continue;
            int32_t sv = conf_is_svc_name(s->line, s->next_name);
            if (sv == 1) {
                // The order matters: finish() needs the old name, start() the new one.
                sec.finish();
                memcpy(s->name, s->next_name, strlen(s->next_name) + 1);
                sec.start();
                continue;
            }
            if (sv == 2 || conf_decode_line(s->line, s->key, s->value) == 0)
                continue;
            switch (conf_is_preset_item_name(s->key)) {
            case 1:
                sec.setting(s->key, s->value);
                break;
            case 2:
                // A service may also be defined between sections' settings; it joins the list at
                // once, so a later section can name it.
                conf_set_global_value(2, mask, conf, s->key, s->value);
                break;
            default:
                break;
            }
        }
        // The last section has no following header to close it.
        sec.finish();
    }
    explicit_bzero(s, sizeof *s);
    free(s);
}

void conf_init_global_conf(global_conf* conf)
{
    if (conf == nullptr)
        return;
    // Zero already means null texts, empty lists and empty inline strings; the fields set below
    // are those where 0 is a valid setting and needs a different marker. Nothing is freed, so a
    // record in use must go through conf_destroy_global_conf first.
    memset(conf, 0, sizeof *conf);
    conf_init_svc_conf(&conf->svc);
    conf->use_con_pool = CONF_NOT_SET_BOOL;
    conf->con_cache_size = CONF_NOT_SET_INT;
    conf->udp_max_idle = CONF_NOT_SET_INT;
    conf->udp_btu_count = CONF_NOT_SET_INT;
    conf->tcp_detect = CONF_NOT_SET_BOOL;
    conf->fnum2char_mode = CONF_NOT_SET_INT;
    conf->detect_timeout = CONF_NOT_SET_INT;
    conf->drv_errcode_mode = CONF_NOT_SET_INT;
    conf->drv_errmsg_mode = CONF_NOT_SET_U16;
    conf->drv_version = CONF_NOT_SET_INT;
    conf->dummy = CONF_NOT_SET_BOOL;
    conf->direct = CONF_NOT_SET_BOOL;
    conf->xa_trace = CONF_NOT_SET_BOOL;
}

void conf_destroy_global_conf(global_conf* conf)
{
    if (conf == nullptr)
        return;
    // The settings are embedded in the record, hence 0: their contents are freed but not the
    // struct itself.
    conf_destory_svc_conf(&conf->svc, 0);
    // A new heap text in global_conf has to be added to this list, or it leaks and is not wiped.
    char* texts[] = {conf->rvi_trace, conf->ssl_config,    conf->drv_trace,   conf->drv_err_map,
                     conf->dump_conn_str, conf->dump_password, conf->qpc_trace, conf->cipher_path,
                     conf->auto_login, conf->logmnr_trace};
    for (char* t : texts)
        conf_text_free(t);
    conf_remap_list_free(&conf->addr_remap);
    conf_remap_list_free(&conf->user_remap);
    conf_svc_list_free(&conf->svc_list);
    explicit_bzero(conf, sizeof *conf);
    conf_init_global_conf(conf);
}

void conf_read_text(uint32_t mask, const char* text, size_t len, global_conf* conf)
{
    if (text == nullptr || conf == nullptr)
        return;
    auto* s = static_cast<Scratch*>(malloc(sizeof(Scratch)));
    if (s == nullptr)
        return;
    size_t pos = 0;
    uint32_t n = 0;
    while (conf_read_line(text, len, &pos, s->line, &n) != 0) {
        if (conf_is_empty_line(s->line) != 0 || is_comment(s->line))
            continue;
        int32_t sv = conf_is_svc_name(s->line, s->name);
        if (sv == 1) {
            /* Only the callers that take the service list read on. */
            if (conf_read_contains_svc_node(mask) != 0)
                conf_get_svc_conf_value(mask, conf, text, len, &pos, s->name);
            // Sections run to the end of the text, so global entries count only before the first
            // header.
            break;
        }
        if (sv == 2 || conf_decode_line(s->line, s->key, s->value) == 0)
            continue;
        int32_t cls = conf_is_preset_item_name(s->key);
        if (cls != 0)
            conf_set_global_value(cls, mask, conf, s->key, s->value);
    }
    explicit_bzero(s, sizeof *s);
    free(s);
}

void conf_get_global_conf_value_with_path(uint32_t mask, const char* path, global_conf* conf)
{
    if (conf == nullptr)
        return;
    // Initialising before the checks leaves a usable record when the path is empty or the file
    // cannot be loaded.
    conf_init_global_conf(conf);
    if (path == nullptr || path[0] == '\0')
        return;
    char* text = nullptr;
    size_t len = 0;
    if (!load_file(path, &text, &len))
        return;
    conf_read_text(mask, text, len, conf);
    free_file(text, len);
}

char* conf_get_zvsvc_path(char* path)
{
    if (path == nullptr)
        return nullptr;
    char dir[257];
    // The environment's directory wins only if the file exists there; otherwise the search falls
    // back to /etc.
    if (get_env_zvsvc_path(dir) != 0) {
        size_t n = strlen(dir);
        const char* sep = n > 0 && dir[n - 1] == '/' ? "" : "/";
        snprintf(path, CONF_PATH_BUF, "%s%s%s", dir, sep, CONF_FILE_NAME);
        if (os_file_is_exist(path) != 0)
            return path;
    }
    snprintf(path, CONF_PATH_BUF, "/etc/%s", CONF_FILE_NAME);
    return os_file_is_exist(path) != 0 ? path : nullptr;
}

uint64_t conf_get_zvsvc_mtime(const char* path)
{
    struct stat st;
    if (path == nullptr || path[0] == '\0' || stat(path, &st) != 0)
        return 0;
    return static_cast<uint64_t>(st.st_mtime);
}

int32_t conf_svc_node_need_refresh(const char* path, uint64_t* mtime)
{
    if (mtime == nullptr)
        return 0;
    uint64_t t = conf_get_zvsvc_mtime(path);
    // Testing for a difference, not for a later time, also catches an older file put in place and
    // a file that has vanished (time 0).
    if (t == *mtime)
        return 0;
    *mtime = t;
    return 1;
}

void conf_get_global_conf_value2(uint32_t mask, global_conf* conf, char* path, uint64_t* mtime)
{
    char found[CONF_PATH_BUF];
    if (conf_get_zvsvc_path(found) == nullptr) {
        conf_init_global_conf(conf);
        if (path != nullptr)
            path[0] = '\0';
        if (mtime != nullptr)
            *mtime = 0;
        return;
    }
    /* The time is taken before the text: a change made while reading is
     * seen by the next refresh test. */
    if (mtime != nullptr)
        *mtime = conf_get_zvsvc_mtime(found);
    if (path != nullptr)
        memcpy(path, found, strlen(found) + 1);
    conf_get_global_conf_value_with_path(mask, found, conf);
}

void conf_get_global_conf_value(uint32_t mask, global_conf* conf)
{
    conf_get_global_conf_value2(mask, conf, nullptr, nullptr);
}

} // extern "C"
