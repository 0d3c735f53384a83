// Login strings with every flag combination, the clause cutter, the brace
// options and the extra-option list: no fixed field may be overrun, and
// every stored text must be terminated within its field.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "util/login_str.h"

namespace {

void check_terminated(const char* field, size_t size)
{
    if (memchr(field, '\0', size) == nullptr)
        abort();
}

void check_ext(const utl_uid_ext& e)
{
    check_terminated(e.ssl_path, sizeof e.ssl_path);
    check_terminated(e.ssl_pwd, sizeof e.ssl_pwd);
    check_terminated(e.ukey_name, sizeof e.ukey_name);
    check_terminated(e.ukey_pin, sizeof e.ukey_pin);
    check_terminated(e.shake_crypto, sizeof e.shake_crypto);
    check_terminated(e.user_new_pwd, sizeof e.user_new_pwd);
    // Items are copied by length: the text may hold NULs of its own.
    if (e.other_items_len >= sizeof e.other_items || e.other_items[e.other_items_len] != '\0')
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text = std::string(reinterpret_cast<const char*>(data), size).c_str();
    static utl_uid_ext ext;
    char user[129], pwd[129], server[129];

    for (int flags = 0; flags < 4; ++flags) {
        utl_init_uid_ext(&ext);
        int32_t pwd_flag = 0;
        int rc = utl_resolve_userid(text.c_str(), flags & 1, flags & 2, user, pwd, server, &ext, &pwd_flag);
        if (rc < 0 || rc > 3)
            abort();
        check_terminated(user, sizeof user);
        check_terminated(pwd, sizeof pwd);
        check_terminated(server, sizeof server);
        check_ext(ext);
    }
    utl_init_uid_ext(&ext);
    uint8_t last = 0;
    utl_resolve_userid_low(text.c_str(), user, pwd, server, nullptr, &last);
    utl_resolve_userid_low(text.c_str(), user, pwd, server, &ext, &last);
    check_ext(ext);

    // Exact-length views: the option parsers must not read past len.
    char* exact = static_cast<char*>(malloc(size ? size : 1));
    memcpy(exact, data, size);
    utl_init_uid_ext(&ext);
    utl_resolve_uid_ext(exact, static_cast<uint32_t>(size), &ext);
    check_ext(ext);
    utl_esvr_info e;
    utl_resolve_esvr_option(exact, static_cast<uint32_t>(size), &e);
    check_terminated(e.proxy_client, sizeof e.proxy_client);
    check_terminated(e.u, sizeof e.u);
    check_terminated(e.parse_type, sizeof e.parse_type);
    free(exact);

    std::string cut_text = text;
    char* cut = nullptr;
    int16_t type = -1;
    if (utl_resolve_userid_osauth_type(cut_text.data(), &cut, &type) == 0 && cut != nullptr) {
        *cut = ' ';
        if (cut_text != text)
            abort();
    }
    return 0;
}
