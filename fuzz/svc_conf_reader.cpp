/* Service configuration text: the first two bytes pick the consumer mask,
 * the rest is read as the file's content.  The record is checked for its
 * list invariants and destroyed, so leaks and overreads surface. */
#include "svcconf/svc_reader.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace {

void check_list(const global_conf& g)
{
    uint32_t n = 0;
    const svc_node* prev = nullptr;
    for (const svc_node* p = g.svc_list.first; p != nullptr; p = p->next) {
        if (p->prev != prev || p->name == nullptr || p->addr == nullptr)
            abort();
        /* Names are unique, case-insensitively. */
        for (const svc_node* q = p->next; q != nullptr; q = q->next) {
            if (strcasecmp(p->name, q->name) == 0)
                abort();
        }
        prev = p;
        n++;
    }
    if (n != g.svc_list.count || prev != g.svc_list.last)
        abort();
    for (uint32_t i = 0; i < g.svc.n_reconnect_codes; i++) {
        if (g.svc.reconnect_codes[i] >= 0)
            abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    uint32_t mask = (static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8) & 0x1ff;
    /* An exact-size copy, so reading past the text is caught. */
    size_t len = size - 2;
    char* text = static_cast<char*>(malloc(len == 0 ? 1 : len));
    if (text == nullptr)
        return 0;
    if (len != 0)
        memcpy(text, data + 2, len);
    global_conf g;
    conf_init_global_conf(&g);
    conf_read_text(mask, text, len, &g);
    check_list(g);
    conf_destroy_global_conf(&g);
    free(text);
    return 0;
}
