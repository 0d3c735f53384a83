/* The mail configuration after reading: validation and normalisation, the writers of the
 * file, and the run-time additions and deletion of sites. */
#include "errlog/elog.h"
#include "os/dir.h"
#include "os/file_exist.h"
#include "os/file_util.h"
#include "params/cfg_text_file.h"
#include "params/ini_mail.h"
#include "params/ini_other.h"
#include "params/ini_table.h"
#include "params/ini_value.h"
#include "util/aq_print.h"
#include "util/ascii.h"
#include "util/str.h"

#include <ctype.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <new>
#include <string>

namespace {

constexpr int32_t kErrOpen = -140;
constexpr int32_t kErrMemory = -503;
constexpr int32_t kErrValue = -803;

/* Prints on the console and writes the same text to the event log. */
__attribute__((format(printf, 1, 2))) void say(const char* fmt, ...)
{
    // Text past 1023 bytes is cut here, which is acceptable for a message. The finished line is
    // then handed on through "%s", so a percent sign inside a site name or path is not read as a
    // conversion a second time.
    char line[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    aq_fprintf_inner(stderr, "%s", line);
    elog_report_ex(ELOG_ERROR, "%s", line);
}

__attribute__((format(printf, 2, 3))) void append(std::string& text, const char* fmt, ...)
{
    char line[1024];
    va_list ap;
    va_start(ap, fmt);
    // vsnprintf returns the length the whole text needs, even when it had to cut it, and that
    // length decides which way the text is added. 1023 characters still fit beside the terminator;
    // 1024 take the second path. A negative result means a formatting error, and nothing is added.
    int n = vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    if (n < 0)
        return;
    if (static_cast<size_t>(n) < sizeof line) {
        text.append(line, static_cast<size_t>(n));
        return;
    }
    // A line longer than the line buffer (a long path) is written whole, never cut.
    std::string big(static_cast<size_t>(n) + 1, '\0');
    // The first vsnprintf used up the argument list, so it has to be started again before the
    // second pass.
    va_start(ap, fmt);
    vsnprintf(big.data(), big.size(), fmt, ap);
    va_end(ap);
    // Only n characters are taken, which leaves out the terminator that big had room for.
    text.append(big.data(), static_cast<size_t>(n));
}

const char kBanner[] = "#Zorvan Database Mail Configuration file\n#this is comments\n";

/* The file's text of a record. */
void build_text(std::string& text, const mal_cfg_sys* sys, bool globals)
{
    text.append(kBanner);
    // Without globals the text is the banner and the site sections alone.
    if (globals) {
        append(text, "MAL_CHECK_INTERVAL     = %d\n", sys->check_interval);
        append(text, "MAL_COMBIN_BUF_SIZE    = %d\n", sys->combin_buf_size);
        append(text, "MAL_SEND_THRESHOLD = %d\n", sys->send_threshold);
        append(text, "MAL_CONN_FAIL_INTERVAL = %d\n", sys->conn_fail_interval);
        append(text, "MAL_LOGIN_TIMEOUT      = %d\n", sys->login_timeout);
        append(text, "MAL_BUF_SIZE           = %d\n", sys->buf_size);
        append(text, "MAL_SYS_BUF_SIZE       = %d\n", sys->sys_buf_size);
        append(text, "MAL_VPOOL_SIZE         = %d\n", sys->vpool_size);
        append(text, "MAL_COMPRESS_LEVEL     = %d\n", sys->compress_level);
        append(text, "MAL_TEMP_PATH          = %s\n", sys->temp_path);
        // The other global keys are written when they differ from their defaults, so that
        // a run-time change does not silently drop them from the file.
        if (sys->uthr_flag != ini_get_value(nullptr, INI_P_MAL_UTHR_FLAG))
            append(text, "MAL_UTHR_FLAG          = %d\n", sys->uthr_flag);
        if (sys->leak_check != ini_get_value(nullptr, INI_P_MAL_LEAK_CHECK))
            append(text, "MAL_LEAK_CHECK         = %d\n", sys->leak_check);
        // The keys from here on are compared with fixed defaults, while the two above are compared
        // with what the instance's ini gives. A key left out is one whose value equals that
        // default.
        if (sys->use_rdma != 0)
            append(text, "MAL_USE_RDMA           = %d\n", sys->use_rdma);
        if (sys->rdma_n_tsk != 10)
            append(text, "MAL_RDMA_N_TSK         = %d\n", sys->rdma_n_tsk);
        if (sys->message_check != 0)
            append(text, "MAL_MESSAGE_CHECK      = %d\n", sys->message_check);
        if (sys->check_timeout != 0)
            append(text, "MAL_CHECK_TIMEOUT      = %d\n", sys->check_timeout);
        if (sys->check_ip[0] != '\0')
            append(text, "MAL_CHECK_IP           = %s\n", sys->check_ip);
    }
    // The order of the sections matters: a site's seqno is its position in the table, so writing
    // in table order keeps the numbers the same when the file is read back.
    for (uint16_t i = 0; i < sys->n_site; i++)
        mal_cfg_to_buf(&text, &sys->sites[i]);
}

std::string file_in(const char* dir)
{
    // A null dir selects the configured directory. With dir "/data" the result is
    // "/data/zvmal.ini".
    const char* d = dir;
    if (d == nullptr) {
        d = ini_get_str_value(INI_P_CONFIG_PATH);
        if (d == nullptr)
            d = "";
    }
    std::string path(d);
    path += "/";
    path += "zvmal.ini";
    return path;
}

int32_t write_file(const std::string& path, const mal_cfg_sys* sys, bool globals)
{
    // The text is built in a std::string that may throw, and the public callers are C functions,
    // so running out of memory becomes -503 here.
    try {
        std::string text;
        // This is only a starting size that spares the first reallocations; the string grows
        // beyond it when there are many sites.
        text.reserve(16384);
        build_text(text, sys, globals);
        return rvi::params::cfg_replace_text_file(path.c_str(), text.data(), text.size());
    } catch (const std::bad_alloc&) {
        return kErrMemory;
    }
}

/* A run-time change of the file, made with the record's mutex held.  Another process may
 * have changed the file since this one read it, so under the directory lock the change is
 * applied to what the file holds now, the file is replaced, and only then does the table
 * take the sites written: neither another process's sites nor a change whose file could
 * not be replaced are lost or half applied.  The global values of the table stay those of
 * this process; the file keeps the ones it has. */
class FileChange {
  public:
    explicit FileChange(const char* dir) : path_(file_in(dir)), lock_(os_dir_lock_of(path_.c_str())) {}
    ~FileChange()
    {
        // next_ is still null when load was never called or could not allocate, and free accepts
        // that.
        free(next_);
        os_dir_unlock_of(lock_);
    }
    FileChange(const FileChange&) = delete;
    FileChange& operator=(const FileChange&) = delete;

    /* The record as the file holds it now (the table's copy when there is no file yet);
     * 0, -503 or the reader's code. */
    int32_t load()
    {
        // The record is about 800 KB, 2048 sites of 400 bytes, so it goes on the heap and not the
        // stack. Zeroing leaves it with no sites and no self. Its mutex is never initialised here,
        // so it must not be entered; the mutex of the process-wide record is the one that counts.
        // Call load once per object, since it overwrites next_.
        next_ = static_cast<mal_cfg_sys*>(calloc(1, sizeof(mal_cfg_sys)));
        if (next_ == nullptr)
            return kErrMemory;
        if (os_file_is_exist(path_.c_str()) == 0) {
            // Everything but the mutex, which other threads may be waiting on.
            const size_t from = offsetof(mal_cfg_sys, in_config);
            // The mutex is the first member, so the bytes from in_config to the end are the whole
            // rest of the record. A member placed before in_config would be left out. The copied
            // self still points into the process-wide table, not into next_, so it must not be
            // used as a site of next_.
            memcpy(reinterpret_cast<char*>(next_) + from,
                   reinterpret_cast<const char*>(mal_cfg_sys_get()) + from, sizeof(mal_cfg_sys) - from);
            return 0;
        }
        // The defaults go in before the read, so a global key that the file does not mention ends
        // up with its default and not with zero.
        rvi::params::mal_set_defaults(next_);
        rvi::params::mal_install_reader_ops();
        exec_env env{};
        int32_t rc = ini_read_other_info_for_posix_low(&env, path_.c_str(), INI_OTHER_MAL, next_);
        // A positive result of the reader counts as success and is folded to 0, because the
        // callers go on only when the code is exactly 0.
        return rc < 0 ? rc : 0;
    }

    mal_cfg_sys* next() { return next_; }

    /* Writes the changed record and, once the file says so, gives its sites to the table. */
    int32_t commit()
    {
        // The globals written are those of next_, which came from the file, so values this process
        // changed only in memory do not reach it this way.
        int32_t rc = write_file(path_, next_, true);
        if (rc == 0)
            adopt_sites();
        return rc;
    }

  private:
    void adopt_sites()
    {
        mal_cfg_sys* sys = mal_cfg_sys_get();
        // self points into the array that is about to be overwritten, so its name is copied out
        // first and the site is found again by that name. If the sites are A, B, C with self at C
        // and B is deleted, C moves from position 2 to 1 and the old pointer would be wrong.
        char self_name[MAL_NAME_MAX + 1] = "";
        const bool had_self = sys->self != nullptr;
        if (had_self)
            memcpy(self_name, sys->self->name, sizeof self_name);
        const uint16_t old_n = sys->n_site;
        const uint16_t n = next_->n_site;
        memcpy(sys->sites, next_->sites, sizeof(mal_cfg) * n);
        // A shorter list would leave old sites behind the new count. Going from 5 sites to 4
        // clears entry 4.
        if (old_n > n)
            memset(&sys->sites[n], 0, sizeof(mal_cfg) * static_cast<size_t>(old_n - n));
        sys->n_site = n;
        // If the own site is no longer in the list, self stays null. A table that had no self
        // before does not gain one here.
        sys->self = nullptr;
        for (uint16_t i = 0; i < n; i++) {
            // Deleting a site renumbers those after it, so a seqno or site pointer obtained before
            // a commit may mean a different site afterwards.
            sys->sites[i].seqno = i;
            if (had_self && utl_ascii_casecmp(sys->sites[i].name, self_name) == 0)
                sys->self = &sys->sites[i];
        }
    }

    // Must stay declared before lock_: members are initialised in declaration order, and the lock
    // is taken from this path.
    std::string path_;
    int32_t lock_;
    mal_cfg_sys* next_ = nullptr;
};

bool text_ok(const char* s, size_t max)
{
    // strnlen looks at no more than max + 1 characters, so an unterminated or very long argument
    // is not read further. With max 128, a length of 128 passes and 129 is refused; null and empty
    // text are refused too.
    return s != nullptr && s[0] != '\0' && strnlen(s, max + 1) <= max;
}

/* The duplicate tests of the run-time additions against sys, under the lock. */
int32_t check_unique(mal_cfg_sys* sys, const char* name, const char* inst_name, const char* host,
                     uint16_t port)
{
    // The count is tested first because the callers write to sites[n_site] next: 2047 sites leave
    // one free slot, 2048 none. After that the first clash found decides the code, in the order
    // name, instance, host and port.
    if (sys->n_site >= MAL_MAX_SITES)
        return MAL_ERR_TOO_MANY;
    if (mal_cfg_sys_find_mal(sys, name) != nullptr)
        return MAL_ERR_SAME_NAME;
    if (mal_cfg_sys_find_inst(sys, inst_name) != nullptr)
        return MAL_ERR_SAME_INST;
    if (rvi::params::mal_find_host_port_in(sys, host, port) != nullptr)
        return MAL_ERR_SAME_HOST_PORT;
    return 0;
}

} // namespace

extern "C" {

// Compares the four ports of one site pair by pair, and for the own site also with DW_PORT of the
// instance. Port 0 means not set and never clashes. The first clash is printed and gives -803; a
// null site or no clash gives 0.
int32_t mal_cfg_check_has_same_port(const mal_cfg* site, const char* path)
{
    if (site == nullptr)
        return 0;
    const char* p = path != nullptr ? path : "";
    const char* n = site->name;
    // The own site is recognised by its address in the table, so a copy of it is checked like a
    // foreign site.
    const bool self = site == mal_cfg_sys_get()->self;
    const int32_t dw = ini_get_value(nullptr, INI_P_DW_PORT);
    const int mp = site->mal_port, ip = site->inst_port, idw = site->inst_dw_port, sdw = site->dw_port;
    // The two helpers pass their arguments in different orders: name, port, port, path here, and
    // name, port, path, dw_port below. A format has to match its helper. The port is passed twice
    // because both sides of the clash are equal.
    auto hit = [&](const char* fmt, int port) {
        aq_fprintf_inner(stderr, fmt, n, port, port, p);
        return kErrValue;
    };
    auto hit_dw = [&](const char* fmt, int port) {
        aq_fprintf_inner(stderr, fmt, n, port, p, dw);
        return kErrValue;
    };
    if (mp != 0) {
        if (mp == ip)
            return hit("%s mal_port[%d] cannot be equal with mal_inst_port[%d] in %s!\n", mp);
        if (mp == idw)
            return hit("%s mal_port[%d] cannot be equal with mal_inst_dw_port[%d] in %s!\n", mp);
        if (self && mp == dw)
            return hit_dw("%s mal_port[%d] in %s cannot be equal with dw_port[%d] in zv.ini!\n", mp);
        if (mp == sdw)
            return hit("%s mal_port[%d] cannot be equal with mal_dw_port[%d] in %s!\n", mp);
    }
    // mal_port has already been compared with every other port above, so only the remaining pairs
    // follow.
    if (ip != 0) {
        if (ip == idw)
            return hit("%s mal_inst_port[%d] cannot be equal with mal_inst_dw_port[%d] in %s!\n", ip);
        if (self && ip == dw)
            return hit_dw("%s mal_inst_port[%d] in %s cannot be equal with dw_port[%d] in zv.ini!\n", ip);
        if (ip == sdw)
            return hit("%s mal_inst_port[%d] cannot be equal with mal_dw_port[%d] in %s!\n", ip);
    }
    // inst_dw_port is not compared with DW_PORT here, because for the own site validation demands
    // that the two agree when both are set.
    if (idw != 0 && idw == sdw)
        return hit("%s mal_inst_dw_port[%d] cannot be equal with mal_dw_port[%d] in %s!\n", idw);
    if (self && sdw != 0 && sdw == dw)
        return hit_dw("%s mal_dw_port[%d] in %s cannot be equal with dw_port[%d] in zv.ini!\n", sdw);
    return 0;
}

// Checks the process-wide record and normalises it on the way, stopping at the first problem with
// -9501 or -803. Changes made before that point stay in the record. It does not enter the mutex
// itself.
int32_t mal_cfg_sys_validate(int32_t self_check, const char* path)
{
    mal_cfg_sys* sys = mal_cfg_sys_get();
    const char* p = path != nullptr ? path : "";
    const int32_t port_num = ini_get_value(nullptr, INI_P_PORT_NUM);
    const int32_t dw_port = ini_get_value(nullptr, INI_P_DW_PORT);
    const char* listen_ip = ini_get_str_value(INI_P_LISTEN_IP);
    const char* inst_name = ini_get_str_value(INI_P_INSTANCE_NAME);
    if (listen_ip == nullptr)
        listen_ip = "";
    if (inst_name == nullptr)
        inst_name = "";
    if (sys->n_site == 0) {
        say("no mal configured in %s\n", p);
        return MAL_ERR_NOT_CONFIGURED;
    }
    if (self_check == 1) {
        mal_cfg* self = sys->self;
        if (self == nullptr) {
            say("self instance(%s) not found in %s\n", inst_name, p);
            return MAL_ERR_NOT_CONFIGURED;
        }
        if (self->mal_port == 0 || self->mal_host[0] == '\0') {
            say("self instance(%s) not configured MAL_HOST or MAL_PORT in %s\n", inst_name, p);
            return MAL_ERR_NOT_CONFIGURED;
        }
        // The instance address is compared only when the file gives MAL_INST_HOST explicitly. The
        // loop that fills in a missing one runs later, so moving it ahead of this block would make
        // these tests apply to sites that left the host out.
        if (self->inst_host[0] != '\0') {
            if (self->inst_port != port_num) {
                say("%s mal_inst_port[%d] in %s not equal with port_num[%d] in zv.ini or VAV_EP_PORT in "
                    "zvdcr_cfg.ini\n",
                    self->name, self->inst_port, p, port_num);
                return kErrValue;
            }
            // An empty listen_ip places no restriction on the host.
            if (listen_ip[0] != '\0' && utl_ascii_casecmp(listen_ip, self->inst_host) != 0) {
                say("%s mal_inst_host[%s] in %s not equal with listen_ip[%s] in zv.ini\n", self->name,
                    self->inst_host, p, listen_ip);
                return kErrValue;
            }
        }
        if (self->inst_dw_port != 0 && dw_port != 0 && self->inst_dw_port != dw_port) {
            say("%s mal_inst_dw_port[%d] in %s not equal with dw_port[%d] in zv.ini\n", self->name,
                self->inst_dw_port, p, dw_port);
            return kErrValue;
        }
        int32_t rc = mal_cfg_check_has_same_port(self, p);
        if (rc < 0) {
            elog_try_report_zverr(rc, "cfg_dll/mal_cfg", 290);
            return rc;
        }
        // The port is taken over from whichever side has it: with DW_PORT 6000 and no
        // MAL_INST_DW_PORT the site gets 6000, and the other way round the ini value is set. The
        // same-port check above has already compared either value with the site's other ports.
        if (self->inst_dw_port == 0 && dw_port != 0)
            self->inst_dw_port = static_cast<uint16_t>(dw_port);
        else if (self->inst_dw_port != 0 && dw_port == 0)
            ini_set_value(INI_P_DW_PORT, self->inst_dw_port);
    }
    // An instance that gives a port but no host of its own is taken to be on MAL_HOST. This has to
    // be finished for all sites before the next loop, which compares the instance hosts of a site
    // with those of later ones.
    for (uint16_t i = 0; i < sys->n_site; i++) {
        mal_cfg& s = sys->sites[i];
        if (s.mal_port != 0 && s.mal_host[0] != '\0' && s.inst_port != 0 && s.inst_host[0] == '\0')
            memcpy(s.inst_host, s.mal_host, sizeof s.inst_host);
    }
    for (uint16_t i = 0; i < sys->n_site; i++) {
        mal_cfg& a = sys->sites[i];
        a.seqno = i;
        // Differing link magics are not an error, only recorded in the flag.
        if (i > 0 && a.link_magic != sys->sites[0].link_magic)
            sys->magic_differs = 1;
        if (a.inst_name[0] == '\0') {
            say("MAL_INST_NAME not configured in %s\n", a.name);
            return kErrValue;
        }
        // This applies to each site, not only the own one, and whatever its host is.
        if (a.mal_port != 0 && a.mal_port == port_num) {
            say("%s mal_port[%d] in %s cannot be same with instance port_num[%d] in zv.ini\n", a.name,
                a.mal_port, p, port_num);
            return kErrValue;
        }
        // Starting at i + 1 compares each pair once: three sites give (0,1), (0,2) and (1,2).
        for (uint16_t j = static_cast<uint16_t>(i + 1); j < sys->n_site; j++) {
            const mal_cfg& b = sys->sites[j];
            if (utl_ascii_casecmp(a.name, b.name) == 0) {
                say("has same mal name %s in %s\n", a.name, p);
                return kErrValue;
            }
            if (utl_ascii_casecmp(a.inst_name, b.inst_name) == 0) {
                say("has same mal_inst_name %s in %s\n", a.inst_name, p);
                return kErrValue;
            }
            // Sites sharing a MAL_HOST must not share a port of the same kind. Since a's host is
            // not empty here, a site b without a host cannot match.
            if (a.mal_port != 0 && a.mal_host[0] != '\0' && utl_ascii_casecmp(a.mal_host, b.mal_host) == 0) {
                if (a.mal_port == b.mal_port) {
                    say("has same mal_host & mal_port(%s, %d) between %s and %s in %s!\n", a.mal_host,
                        a.mal_port, a.name, b.name, p);
                    return kErrValue;
                }
                if (a.inst_dw_port != 0 && a.inst_dw_port == b.inst_dw_port) {
                    say("has same mal_host & mal_inst_dw_port(%s, %d) between %s and %s in %s!\n", a.mal_host,
                        a.inst_dw_port, a.name, b.name, p);
                    return kErrValue;
                }
                if (a.dw_port != 0 && a.dw_port == b.dw_port) {
                    say("has same mal_host & mal_dw_port(%s, %d) between %s and %s in %s!\n", a.mal_host,
                        a.dw_port, a.name, b.name, p);
                    return kErrValue;
                }
            }
            // Hosts filled in from MAL_HOST above count here as well, so two sites on one machine
            // clash on MAL_INST_PORT even when neither gave MAL_INST_HOST.
            if (a.mal_port != 0 && a.mal_host[0] != '\0' && a.inst_port != 0 &&
                utl_ascii_casecmp(a.inst_host, b.inst_host) == 0 && a.inst_port == b.inst_port) {
                say("has same mal_inst_host & mal_inst_port(%s, %d) between %s and %s in %s!\n", a.inst_host,
                    a.inst_port, a.name, b.name, p);
                return kErrValue;
            }
        }
    }
    bool any_magic = false;
    for (uint16_t i = 0; i < sys->n_site; i++)
        any_magic = any_magic || sys->sites[i].link_magic != 0;
    // One site with a link magic is enough to require an instance host of all sites. A host filled
    // in from MAL_HOST satisfies this.
    if (any_magic) {
        for (uint16_t i = 0; i < sys->n_site; i++) {
            if (sys->sites[i].inst_host[0] == '\0') {
                say("%s mal_inst_host not configured when mal_link_magic set in %s\n", sys->sites[i].name, p);
                return kErrValue;
            }
        }
    }
    // A value of 0 is left alone; any other is raised to at least buf_size, so 50 with a buf_size
    // of 100 becomes 100.
    if (sys->sys_buf_size != 0 && sys->sys_buf_size < sys->buf_size)
        sys->sys_buf_size = sys->buf_size;
    // A directory that is missing is created. If that fails (result 0), the path is emptied and
    // validation still succeeds.
    if (sys->temp_path[0] != '\0' && os_dir_is_exist(sys->temp_path) == 0) {
        if (os_dir_create(sys->temp_path) == 0)
            sys->temp_path[0] = '\0';
    }
    return 0;
}

void mal_cfg_to_buf(void* out, const mal_cfg* site)
{
    if (out == nullptr || site == nullptr)
        return;
    // The parameter is void* only because the header is also read by C; anything but a std::string
    // here is undefined behaviour. Appending may throw, which write_file catches for the file
    // writers.
    std::string& text = *static_cast<std::string*>(out);
    append(text, "\n[%s]\n", site->name);
    append(text, "    MAL_INST_NAME    = %s\n", site->inst_name);
    append(text, "    MAL_HOST         = %s\n", site->mal_host);
    append(text, "    MAL_PORT         = %d\n", site->mal_port);
    // The instance host and port are written together or not at all, while the ports below are
    // written even when 0.
    if (site->inst_host[0] != '\0') {
        append(text, "    MAL_INST_HOST    = %s\n", site->inst_host);
        append(text, "    MAL_INST_PORT    = %d\n", site->inst_port);
    }
    append(text, "    MAL_DW_PORT      = %d\n", site->dw_port);
    append(text, "    MAL_LINK_MAGIC   = %d\n", site->link_magic);
    append(text, "    MAL_INST_DW_PORT = %d\n", site->inst_dw_port);
}

int32_t mal_cfg_write_to_file(const char* dir)
{
    // file_in allocates before write_file is entered, so its failure needs a handler of its own.
    try {
        return write_file(file_in(dir), mal_cfg_sys_get(), true);
    } catch (const std::bad_alloc&) {
        return kErrMemory;
    }
}

int32_t mal_cfg_write_to_file_with_name(const char* path)
{
    // Unlike the function above, path is the complete file name and not a directory, there is no
    // default for null, and the global keys are left out.
    if (path == nullptr)
        return kErrOpen;
    try {
        return write_file(std::string(path), mal_cfg_sys_get(), false);
    } catch (const std::bad_alloc&) {
        return kErrMemory;
    }
}

int32_t mal_cfg_try_config(void)
{
    mal_cfg_sys* sys = mal_cfg_sys_get();
    // The test and the setting of the flag happen under one hold of the mutex, so of two callers
    // only one opens the bracket. The other gets -861 at once and does not wait.
    mal_cfg_sys_enter();
    int32_t rc = 0;
    if (sys->in_config != 0)
        rc = MAL_ERR_IN_CONFIG;
    else
        sys->in_config = 1;
    mal_cfg_sys_exit();
    return rc;
}

int32_t mal_cfg_reset_config(void)
{
    mal_cfg_sys_enter();
    // The flag is cleared whether or not a bracket was open, and nothing checks who opened it, so
    // only the caller whose mal_cfg_try_config returned 0 should call this.
    mal_cfg_sys_get()->in_config = 0;
    mal_cfg_sys_exit();
    return 0;
}

int32_t mal_cfg_in_config(void)
{
    mal_cfg_sys_enter();
    int32_t v = mal_cfg_sys_get()->in_config != 0 ? 1 : 0;
    mal_cfg_sys_exit();
    return v;
}

int32_t mal_cfg_in_config_low(void)
{
    // The mutex is not entered, so this can be called where it is already held.
    return mal_cfg_sys_get()->in_config != 0 ? 1 : 0;
}

int32_t mal_cfg_sys_add(const char* name, const char* inst_name, const char* host, uint16_t port,
                        const char* inst_host, uint16_t inst_port, const char* dir, uint16_t dw_port,
                        uint16_t link_magic, uint16_t inst_dw_port)
{
    mal_cfg_sys* sys = mal_cfg_sys_get();
    mal_cfg_sys_enter();
    int32_t rc = 0;
    // Without an instance host, inst_port must be 0 and port must be given. With one, inst_port
    // must lie between 1 and 65533 and differ from port, which may then be 0.
    const bool has_inst_host = inst_host != nullptr && inst_host[0] != '\0';
    // The flag is read directly because the mutex is already held here.
    if (sys->in_config == 0)
        rc = MAL_ERR_NOT_IN_CONFIG;
    else if (!text_ok(name, MAL_NAME_MAX) || !text_ok(inst_name, MAL_NAME_MAX) ||
             !text_ok(host, MAL_HOST_MAX) || port > 65533 || dw_port > 65533 || inst_dw_port > 65533 ||
             link_magic > 2048)
        rc = kErrValue;
    else if (!has_inst_host && (inst_port != 0 || port == 0))
        rc = kErrValue;
    else if (has_inst_host &&
             (inst_port == 0 || !text_ok(inst_host, MAL_HOST_MAX) || inst_port > 65533 || inst_port == port))
        rc = kErrValue;
    if (rc == 0) {
        try {
            // The directory lock is taken inside the mutex, and the end of this scope releases it
            // before the mutex is left, also when an exception passes. Keep that order in any new
            // code that takes both.
            FileChange change(dir);
            rc = change.load();
            mal_cfg_sys* next = change.next();
            // The duplicates are looked for in what the file holds now, not in the table, because
            // another process may have added the same site since this one read the file.
            if (rc == 0)
                rc = check_unique(next, name, inst_name, host, port);
            if (rc == 0 && has_inst_host &&
                rvi::params::mal_find_inst_host_port_in(next, inst_host, inst_port) != nullptr)
                rc = MAL_ERR_SAME_INST_HOST_PORT;
            if (rc == 0) {
                // This slot exists because check_unique refused a full record. seqno is not set
                // here, since the commit numbers all sites by position.
                mal_cfg* s = &next->sites[next->n_site];
                memset(s, 0, sizeof *s);
                rvi::util::copy_bounded(s->name, name, MAL_NAME_MAX);
                // The instance name is stored in upper case; the site name and hosts keep the case
                // given.
                rvi::params::mal_upper_copy(s->inst_name, inst_name, MAL_NAME_MAX);
                rvi::util::copy_bounded(s->mal_host, host, MAL_HOST_MAX);
                s->mal_port = port;
                s->dw_port = dw_port;
                s->link_magic = link_magic;
                s->inst_dw_port = inst_dw_port;
                if (has_inst_host) {
                    rvi::util::copy_bounded(s->inst_host, inst_host, MAL_HOST_MAX);
                    s->inst_port = inst_port;
                }
                // The count grows only in the working copy, so a failed commit leaves the table as
                // it was.
                next->n_site++;
                // The file must say what the table says: the table changes only with it.
                rc = change.commit();
            }
        } catch (const std::bad_alloc&) {
            rc = kErrMemory;
        }
    }
    mal_cfg_sys_exit();
    return rc;
}

// Adds a site to the table in memory only: no file is written and no change bracket is asked for.
// When the file exists, a later commit replaces the table's sites with those of the file, so a
// site added here survives it only if the file has it too.
int32_t mal_cfg_sys_add_ex(const char* name, const char* inst_name, const char* host, uint16_t port)
{
    if (!text_ok(name, MAL_NAME_MAX) || !text_ok(inst_name, MAL_NAME_MAX) || !text_ok(host, MAL_HOST_MAX))
        return kErrValue;
    mal_cfg_sys* sys = mal_cfg_sys_get();
    mal_cfg_sys_enter();
    int32_t rc = check_unique(sys, name, inst_name, host, port);
    if (rc == 0) {
        mal_cfg* s = &sys->sites[sys->n_site];
        mal_cfg_init(s, name);
        rvi::util::copy_bounded(s->inst_name, inst_name, MAL_NAME_MAX);
        rvi::util::copy_bounded(s->mal_host, host, MAL_HOST_MAX);
        s->mal_port = port;
        // The number is taken before the count grows: with three sites present the new one gets 3
        // and the count becomes 4.
        s->seqno = sys->n_site;
        sys->n_site++;
        // Asked only after the names, host and port are filled in, so the test sees the complete
        // site.
        if (mal_cfg_is_self(s))
            sys->self = s;
    }
    mal_cfg_sys_exit();
    return rc;
}

int32_t mal_cfg_sys_del(const char* name, const char* inst_name, const char* dir)
{
    if (!text_ok(name, MAL_NAME_MAX) || !text_ok(inst_name, MAL_NAME_MAX))
        return kErrValue;
    mal_cfg_sys_enter();
    int32_t rc = 0;
    try {
        FileChange change(dir);
        rc = change.load();
        mal_cfg_sys* next = change.next();
        // When load failed, next may be null or half filled, so each lookup depends on rc being 0.
        mal_cfg* by_name = rc == 0 ? mal_cfg_sys_find_mal(next, name) : nullptr;
        if (rc == 0 && by_name == nullptr)
            rc = MAL_ERR_BAD_NAME;
        else if (rc == 0 && mal_cfg_sys_find_inst(next, inst_name) == nullptr)
            rc = MAL_ERR_BAD_INST;
        else if (rc == 0 && by_name != mal_cfg_sys_find_inst(next, inst_name))
            rc = kErrValue; // the name and the instance must be those of one site
        if (rc == 0) {
            // by_name points into next->sites, so the difference of the pointers is its index.
            const size_t at = static_cast<size_t>(by_name - next->sites);
            // With five sites and index 1, 5 - 1 - 1 = 3 entries move down from 2..4 to 1..3; for
            // the last site nothing moves. The ranges overlap, hence memmove. The stale last entry
            // lies beyond the new count, and the commit neither writes nor copies it.
            memmove(&next->sites[at], &next->sites[at + 1], sizeof(mal_cfg) * (next->n_site - at - 1));
            next->n_site--;
            rc = change.commit();
        }
    } catch (const std::bad_alloc&) {
        rc = kErrMemory;
    }
    mal_cfg_sys_exit();
    return rc;
}

} // extern "C"
