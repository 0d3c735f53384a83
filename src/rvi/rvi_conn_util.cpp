// Connection helpers: statement pool tests, statement invalidation, batch row lists, message
// buffer release, application and host names.

#include "rvi/rvi_conn_util.h"

#include "mem/ri_alloc.h"
#include "os/mutex.h"
#include "os/process.h"
#include "rvi/rvi_module.h"

#include <errno.h>
#include <fcntl.h>
#include <stddef.h>
#include <string.h>
#include <unistd.h>

namespace {

const char* g_comm_path = nullptr;

const char* comm_path()
{
    return g_comm_path != nullptr ? g_comm_path : "/proc/self/comm";
}

} // namespace

namespace rvi::conn {
void set_comm_path_for_test(const char* path)
{
    g_comm_path = path;
}
} // namespace rvi::conn

extern "C" {

int32_t rvi_stmt_pool_is_empty(const rvi_con* con)
{
    return con->stmt_pool.count == 0 ? 1 : 0;
}

int32_t rvi_stmt_pool_is_full(const rvi_con* con)
{
    return con->stmt_pool_on == 0 || con->stmt_pool.count >= RVI_STMT_POOL_MAX ? 1 : 0;
}

void rvi_deinit_msgbuf(msgbuf* buf)
{
    msgbuf_free_tail(buf);
}

void rvi_free_msgbuf_all(msgbuf* buf)
{
    msgbuf_free_tail(buf);
    if (buf->kind == MSGBUF_KIND_HEAP)
        ri_free(&rvi_mem_mgmt, buf);
}

int32_t rvi_get_app_name(char* area, uint32_t len)
{
    if (os_prcs_get_name_n(os_prcs_get_cur_id(), area, len + 1, 0) != 0)
        rvi_get_app_name_org(area, len);
    return 1;
}

// The kernel keeps the command name of every process; reading it needs no shell, and it is
// this process's own name, where a search of the process table by number would also match
// other processes whose lines hold the same digits.
int32_t rvi_get_app_name_org(char* area, uint32_t len)
{
    area[0] = '\0';
    char text[RVI_APP_NAME_READ_MAX + 1];
    int fd = open(comm_path(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 1;
    ssize_t n = read(fd, text, RVI_APP_NAME_READ_MAX);
    close(fd);
    if (n <= 0)
        return 1;
    size_t used = static_cast<size_t>(n);
    while (used > 0 && (text[used - 1] == '\n' || text[used - 1] == '\r'))
        --used;
    // A name never holds a zero byte: anything after one is not part of it.
    used = strnlen(text, used);
    if (used > len)
        used = len;
    memcpy(area, text, used);
    area[used] = '\0';
    return 1;
}

int32_t rvi_get_host_name(char* area, uint32_t len)
{
    if (len == 0)
        return 1;
    memset(area, 0, len);
    // A name longer than the area comes cut (and reported as too long): the cut name is kept.
    if (len > 1 && gethostname(area, len - 1) != 0 && errno != ENAMETOOLONG)
        memset(area, 0, len);
    area[len - 1] = '\0';
    return 1;
}

} // extern "C"
