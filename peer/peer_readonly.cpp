/* The access-mode call of a logged-in session. */
#include "peer/peer_readonly.h"

#include "peer/peer_answer.h"

#include <sqlite3.h>

#include <string>

namespace rvi::peer {

bool peer_readonly_call(const char* sql, size_t n, int64_t* mode)
{
    static const char word[] = "SP_SET_SESSION_READONLY(";
    // The size of the array counts its closing NUL, which the text does not have.
    const size_t wn = sizeof word - 1;
    if (n < wn || sqlite3_strnicmp(sql, word, (int)wn) != 0)
        return false;
    size_t i = wn;
    int64_t v = 0;
    size_t digits = 0;
    // At most nine digits are taken, so v stays below 1,000,000,000. A tenth digit then stands
    // where ')' is expected, and the text is not taken for this call.
    for (; i < n && sql[i] >= '0' && sql[i] <= '9' && digits < 9; ++i, ++digits)
        v = v * 10 + (sql[i] - '0');
    if (i >= n || sql[i] != ')')
        return false;
    for (size_t k = i + 1; k < n; ++k)
        if (sql[k] != ' ' && sql[k] != '\t' && sql[k] != '\n' && sql[k] != '\r' && sql[k] != ';')
            return false;
    *mode = digits == 0 ? -1 : v;
    return true;
}

peer_action peer_run_readonly(peer_session* s, int32_t stmt_id, int64_t mode, wire_buf* ans)
{
    // The -1 that peer_readonly_call gives for empty parentheses is refused here, along with
    // numbers such as 2.
    if (mode != 0 && mode != 1)
        return peer_session_error(s, ans, stmt_id, cmd_prepare, err_syntax, "The access mode is 0 or 1");
    std::string why;
    int32_t code = peer_db_exec(s->db, mode == 1 ? "PRAGMA query_only=1" : "PRAGMA query_only=0", &why);
    if (code != 0)
        return peer_session_error(s, ans, stmt_id, cmd_prepare, code, why);
    ++s->exec_id;
    peer_exec_ans a;
    a.cmd = cmd_prepare;
    a.stmt_code = sc_other;
    a.exec_id = s->exec_id;
    a.trx_state = peer_session_trx_state(s);
    a.level = s->opt->level;
    ans_exec_begin(*ans, stmt_id, peer_session_mode(s), a);
    ans_end(*ans);
    return act_send;
}

} // namespace rvi::peer
