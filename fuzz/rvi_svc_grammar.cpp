// Random texts through the address grammar of server texts and service values, and through
// the SSL_CONFIG parser.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <memory>
#include <string>

#include "rvi/rvi_resolve.h"
#include "rvi/rvi_ssl_cfg.h"

namespace {

// Takes text by explicit length, so it needs no terminator. The only results let through are
// success with a host and port in range, or RVI_ERR_CONFIG_VALUE; any other code traps.
void check_piece(const char* text, size_t len)
{
    char host[RVI_SVR_HOST_MAX + 1];
    int32_t port = 0;
    int32_t r = rvi_resolve_host_port(text, static_cast<uint32_t>(len), host, &port);
    if (r == RVI_WARN_SUCCESS) {
        // The bounded scan turns a missing terminator into n == RVI_SVR_HOST_MAX + 1, which the
        // next test rejects without reading past host.
        size_t n = strnlen(host, sizeof host);
        if (n == 0 || n > RVI_SVR_HOST_MAX || port < RVI_SVR_NO_PORT || port > RVI_SVR_PORT_MAX)
            __builtin_trap();
    } else if (r != RVI_ERR_CONFIG_VALUE) {
        __builtin_trap();
    }
}

// A service value: its pieces go into one server list, growing it as a login's would.
void check_list(const std::string& value)
{
    rvi_svr_lst lst;
    rvi_svr_lst_init(&lst);
    size_t start = 0;
    for (;;) {
        size_t comma = value.find(',', start);
        // Empty pieces are kept: "a,,b" gives lengths 1, 0 and 1, and "a," ends with a piece of
        // length 0.
        size_t len = (comma == std::string::npos ? value.size() : comma) - start;
        char host[RVI_SVR_HOST_MAX + 1];
        int32_t port = 0;
        check_piece(value.data() + start, len);
        // A piece the grammar refuses is skipped, but one it accepts must also be storable in the
        // list.
        if (rvi_resolve_host_port(value.data() + start, static_cast<uint32_t>(len), host, &port) ==
                RVI_WARN_SUCCESS &&
            rvi_set_ip_info(&lst, host, port, 5236) != RVI_WARN_SUCCESS)
            __builtin_trap();
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    if (lst.count > lst.capacity)
        __builtin_trap();
    for (uint32_t i = 0; i < lst.count; i++)
        if (lst.marks[i] != 0 || strnlen(lst.ents[i].host, RVI_SVR_HOST_BUF) > RVI_SVR_HOST_MAX)
            __builtin_trap();
    rvi_reset_con_svc(&lst);
}

void check_ssl(const std::string& text)
{
    auto cfg = std::make_unique<rvi_ssl_cfg>();
    int32_t n = rvi_ssl_cfg_parse(cfg.get(), text.c_str());
    // The count is checked before it bounds the loop below, which indexes the entry arrays with
    // it.
    if (n < 0 || n > RVI_SSL_MAX_ENTRIES || n != cfg->ssl_cnt)
        __builtin_trap();
    for (int32_t i = 0; i < n; i++) {
        // An entry needs a user and a path; an empty password is allowed.
        if (cfg->ssl_users[i][0] == '\0' || cfg->ssl_paths[i][0] == '\0')
            __builtin_trap();
        if (strnlen(cfg->ssl_users[i], RVI_SSL_USER_MAX + 1) > RVI_SSL_USER_MAX ||
            strnlen(cfg->ssl_paths[i], RVI_SSL_PATH_MAX + 1) > RVI_SSL_PATH_MAX ||
            strnlen(cfg->ssl_pwds[i], RVI_SSL_PWD_MAX + 1) > RVI_SSL_PWD_MAX)
            __builtin_trap();
    }
    rvi_ssl_cfg_wipe(cfg.get());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Without this, data[0] would be out of bounds and size - 1 would wrap.
    if (size == 0)
        return 0;
    // The first byte picks the road; the rest is the text (NUL bytes kept for the grammar,
    // which takes a length).
    const char* text = reinterpret_cast<const char*>(data + 1);
    size_t len = size - 1;
    switch (data[0] % 3) {
    case 0:
        check_piece(text, len);
        break;
    case 1:
        // The input has no terminator of its own, so the copy stops at the first NUL or at len.
        check_list(std::string(text, strnlen(text, len)));
        break;
    default:
        check_ssl(std::string(text, strnlen(text, len)));
        break;
    }
    return 0;
}
