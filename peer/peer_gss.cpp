// The peer's Kerberos acceptor (see peer_gss.h).

#include "peer/peer_gss.h"

#if defined(RVI_PEER_GSS)
#include <gssapi/gssapi.h>
#include <gssapi/gssapi_krb5.h>
#endif

namespace rvi::peer {

#if defined(RVI_PEER_GSS)

// Accepts a client's Kerberos token with a single GSS-API call and hands back the client's name;
// no context outlives the call. Without RVI_PEER_GSS the second pair of functions is built
// instead, which refuses every token.
bool peer_gss_available()
{
    return true;
}

bool peer_gss_accept(const uint8_t* token, size_t len, std::string* principal)
{
    if (token == nullptr || len == 0)
        return false;
    OM_uint32 minor = 0;
    gss_ctx_id_t ctx = GSS_C_NO_CONTEXT;
    gss_buffer_desc in = {len, const_cast<uint8_t*>(token)};
    gss_buffer_desc out = GSS_C_EMPTY_BUFFER;
    gss_name_t src = GSS_C_NO_NAME;
    OM_uint32 major = gss_accept_sec_context(&minor, &ctx, GSS_C_NO_CREDENTIAL, &in, GSS_C_NO_CHANNEL_BINDINGS, &src,
                                             nullptr, &out, nullptr, nullptr, nullptr);
    // The reply token is released unsent: only the client's identity is wanted.
    gss_release_buffer(&minor, &out);
    // GSS_S_CONTINUE_NEEDED also counts as a refusal, since the exchange has no second round.
    bool ok = major == GSS_S_COMPLETE && src != GSS_C_NO_NAME;
    if (ok) {
        gss_buffer_desc text = GSS_C_EMPTY_BUFFER;
        ok = gss_display_name(&minor, src, &text, nullptr) == GSS_S_COMPLETE;
        // On failure *principal keeps what it held before.
        if (ok)
            principal->assign(static_cast<const char*>(text.value), text.length);
        gss_release_buffer(&minor, &text);
    }
    if (src != GSS_C_NO_NAME)
        gss_release_name(&minor, &src);
    if (ctx != GSS_C_NO_CONTEXT)
        gss_delete_sec_context(&minor, &ctx, GSS_C_NO_BUFFER);
    return ok;
}

#else

bool peer_gss_available()
{
    return false;
}

bool peer_gss_accept(const uint8_t*, size_t, std::string*)
{
    return false;
}

#endif

} // namespace rvi::peer
