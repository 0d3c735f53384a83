// Random bytes as the first bytes of an accepted connection whose port
// expects a PROXY header, offered in two pieces cut at a point the first
// byte chooses (as two reads would deliver them).  Checks that "need more"
// never comes for bytes already decided, that an accepted header leaves
// exactly the bytes behind it, and that the source text fits its field.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "comm/comm_port.h"
#include "comm/comm_proxy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 70000)
        return 0;
    const size_t cut = data[0] % size;
    ++data;
    --size;
    static const bool trusted = comm_proxy_set_trusted("192.0.2.50") == 0;
    (void)trusted;
    comm_port port;
    comm_port_init(&port);
    memcpy(port.vio.peer_text, "192.0.2.50", 11); // the trusted balancer
    port.proxy_state = COMM_PROXY_EXPECTED;
    // Exactly sized copies: any read past the data is an overread.
    std::vector<uint8_t> first(data, data + (cut < size ? cut : size));
    uint32_t len = (uint32_t)first.size();
    int32_t r = comm_proxy_protocol(nullptr, nullptr, &port, first.data(), &len);
    if (r == 1) {
        std::vector<uint8_t> whole(data, data + size);
        len = (uint32_t)whole.size();
        r = comm_proxy_protocol(nullptr, nullptr, &port, whole.data(), &len);
        first.swap(whole);
    }
    const size_t offered = first.size();
    if (r == 0) {
        if (len > offered)
            abort();
        // what is left is the tail of what was offered
        if (memcmp(first.data(), data + (offered - len), len) != 0)
            abort();
        if (port.proxy_state != COMM_PROXY_DONE)
            abort();
        if (len != offered && (port.proxy_text == nullptr || strlen(port.proxy_text) >= COMM_PROXY_TEXT_LEN))
            abort();
    } else if (r != 1 && r != -1) {
        abort();
    } else if (len != offered) {
        abort(); // nothing consumed unless accepted
    }
    comm_port_deinit(nullptr, &port);
    return 0;
}
