#include "comm/vio_ldap.h"

#include <string.h>

#include "errlog/elog.h"
#include "os/os_mem.h"
#include "util/aq_print.h"
#include "util/env.h"

extern "C" {
ldap_lib_tab* g_ldap_lib = nullptr;
}

namespace {

void* g_ld = nullptr; /* the one connection */

bool resolve_all(ldap_lib_tab* t)
{
    struct entry {
        const char* name;
        void** slot;
    } const entries[] = {
        {"ldap_init", reinterpret_cast<void**>(&t->ldap_init)},
        {"ldap_open", reinterpret_cast<void**>(&t->ldap_open)},
        {"ldap_bind_s", reinterpret_cast<void**>(&t->ldap_bind_s)},
        {"ldap_simple_bind_s", reinterpret_cast<void**>(&t->ldap_simple_bind_s)},
        {"ldap_sasl_bind_s", reinterpret_cast<void**>(&t->ldap_sasl_bind_s)},
        {"ldap_unbind", reinterpret_cast<void**>(&t->ldap_unbind)},
        {"ldap_set_option", reinterpret_cast<void**>(&t->ldap_set_option)},
        {"ldap_start_tls_s", reinterpret_cast<void**>(&t->ldap_start_tls_s)},
    };
    for (const entry& e : entries) {
        *e.slot = zv_dlsym(t->handle, e.name);
        if (*e.slot == nullptr)
            return false;
    }
    return true;
}

void drop_connection()
{
    if (g_ld != nullptr && g_ldap_lib != nullptr)
        g_ldap_lib->ldap_unbind(g_ld);
    g_ld = nullptr;
}

} // namespace

namespace rvi::comm {

void ldap_use_table(const ldap_lib_tab* tab)
{
    vio_ldap_destroy();
    if (tab == nullptr)
        return;
    g_ldap_lib = static_cast<ldap_lib_tab*>(os_malloc(sizeof(ldap_lib_tab)));
    if (g_ldap_lib != nullptr)
        *g_ldap_lib = *tab;
}

} // namespace rvi::comm

extern "C" {

int32_t vio_load_ldap_lib(void)
{
    if (g_ldap_lib != nullptr)
        return 1;
    ldap_lib_tab* t = static_cast<ldap_lib_tab*>(os_malloc(sizeof(ldap_lib_tab)));
    if (t == nullptr)
        return 0;
    memset(t, 0, sizeof *t);
    /* run-time packages install only the versioned name */
    t->handle = zv_dlopen_versioned("libldap.so", "libldap-2.5.so.0");
    if (t->handle == nullptr) {
        elog_report_dlerror("libldap.so");
        os_free(t);
        return 0;
    }
    if (!resolve_all(t)) {
        zv_dlclose(t->handle);
        os_free(t);
        return 0;
    }
    g_ldap_lib = t;
    return 1;
}

int32_t vio_ldap_init(const char* server)
{
    if (server == nullptr || server[0] == '\0')
        return 0;
    if (!vio_load_ldap_lib()) {
        aq_printf_inner("zv ldap load library failed.\n");
        return VIO_LDAP_ERR;
    }
    drop_connection();
    void* ld = g_ldap_lib->ldap_init(server, VIO_LDAP_PORT);
    if (ld == nullptr) {
        aq_printf_inner("zv ldap open failed.\n");
        return VIO_LDAP_ERR;
    }
    const int version = VIO_LDAP_VERSION3;
    int rc = g_ldap_lib->ldap_set_option(ld, VIO_LDAP_OPT_PROTOCOL_VERSION, &version);
    if (rc != 0) {
        aq_printf_inner("ldap set option of protocol version3 failed with 0x%x./n", (unsigned)rc);
        g_ldap_lib->ldap_unbind(ld);
        return VIO_LDAP_ERR;
    }
    aq_printf_inner("Please input the password of LDAP key file.\n");
    rc = g_ldap_lib->ldap_start_tls_s(ld, nullptr, nullptr);
    if (rc != 0) {
        aq_printf_inner("ldap start tls failed with 0x%x.\n", (unsigned)rc);
        g_ldap_lib->ldap_unbind(ld);
        return VIO_LDAP_ERR;
    }
    g_ld = ld;
    return 0;
}

int32_t zv_ldap_auth_ssl(const char* dn, const char* password)
{
    if (g_ld == nullptr || g_ldap_lib == nullptr)
        return VIO_LDAP_ERR;
    /* A simple bind without a password is an unauthenticated bind, which
     * directories answer with success: it proves nothing. */
    if (dn == nullptr || password == nullptr || password[0] == '\0')
        return VIO_LDAP_ERR;
    vio_ldap_berval cred;
    cred.bv_len = strlen(password);
    cred.bv_val = const_cast<char*>(password);
    int rc = g_ldap_lib->ldap_sasl_bind_s(g_ld, dn, nullptr, &cred, nullptr, nullptr, nullptr);
    if (rc != 0) {
        aq_printf_inner("ldap bind failed with 0x%x.\n", (unsigned)rc);
        return VIO_LDAP_ERR;
    }
    return 0;
}

void vio_ldap_destroy(void)
{
    drop_connection();
    if (g_ldap_lib != nullptr) {
        if (g_ldap_lib->handle != nullptr)
            zv_dlclose(g_ldap_lib->handle);
        os_free(g_ldap_lib);
        g_ldap_lib = nullptr;
    }
}

} // extern "C"
