/* Helpers shared by the service configuration tests. */
#ifndef RVI_TESTS_SVCCONF_CONF_FIXTURE_H
#define RVI_TESTS_SVCCONF_CONF_FIXTURE_H

#include "svcconf/svc_reader.h"

#include <string>
#include <vector>

namespace conftest {

/* A global_conf filled from a text and destroyed at scope end. */
struct Conf {
    global_conf g;
    Conf() { conf_init_global_conf(&g); }
    Conf(const std::string& text, uint32_t mask)
    {
        conf_init_global_conf(&g);
        conf_read_text(mask, text.data(), text.size(), &g);
    }
    ~Conf() { conf_destroy_global_conf(&g); }
    Conf(const Conf&) = delete;
    Conf& operator=(const Conf&) = delete;

    const svc_node* node(const char* name) { return conf_get_svc_node(&g.svc_list, name); }

    /* Service names from the oldest to the newest. */
    std::vector<std::string> names() const
    {
        std::vector<std::string> v;
        for (const svc_node* n = g.svc_list.last; n != nullptr; n = n->prev)
            v.push_back(n->name);
        return v;
    }

    std::vector<int32_t> codes() const
    {
        return std::vector<int32_t>(g.svc.reconnect_codes, g.svc.reconnect_codes + g.svc.n_reconnect_codes);
    }
};

} // namespace conftest

#endif
