/* The canned procedure of the protocol peer, which SQLite lacks: a call that answers output parameters
 * and result sets, so that a client's output-parameter and multiple-result roads can be tested.
 *
 *   CALL RVI_PROC(arg, ...)     (any letter case, blanks anywhere between the words, an optional ';')
 *
 * Each argument is a parameter marker '?', a marker 'OUT ?', or a string literal ('...' with '' for a
 * quote).  The markers are the call's parameters, numbered from 1, described to the client as input
 * and output, or as output only when marked OUT; each literal is a query whose result the call
 * answers, in order (the first in the execute answer, the next ones through MORE_RESULT).  A marker
 * may be typed by a table column, "? t.c%TYPE" (or "OUT ? t.c%TYPE"), as a procedure parameter
 * declared with a column's type: it is described as that column (an encrypted column's parameter
 * with the column's key), and answers by the rules of typed parameters below.
 *
 * Every parameter the client sends as output (direction 1) or input and output (2) is answered with a
 * value by its wire type; k is the parameter's number and p its declared precision (at most 1 MiB;
 * 16 when it gives none):
 *   INTEGER, BIGINT          in and out: the input plus 1;      out: k
 *   DOUBLE                   in and out: the input times 2;     out: k + 0.5
 *   CHAR, VARCHAR, TEXT      in and out: the input with a-z upper-cased;  out: p characters
 *                            "ABC...XYZABC..."
 *   BINARY, VARBINARY, BLOB  in and out: the input's bytes reversed;  out: p bytes 0, 1, 2, ... 255, 0 ...
 * A NULL input gives a NULL output; other types are refused (err_param_type).  BLOB and TEXT outputs
 * travel as LOB descriptors, out of row above the session's in-row size.
 *
 * A typed parameter (t.c%TYPE) is answered as a procedure that reads the column would answer:
 *   in and out: the input as it came (for an encrypted column the client's cipher text);
 *   out: the column's value in the table's first row by rowid (NULL for an empty table), an encrypted
 *        column's as its stored cipher text. */
#ifndef RVI_PEER_PEER_PROC_H
#define RVI_PEER_PEER_PROC_H

#include "peer/peer_request.h"

#include <string>
#include <vector>

namespace rvi::peer {

struct peer_proc {
    int nparams = 0;
    std::vector<bool> out_only; /* by marker: described as output only (OUT ?) */
    std::vector<std::string> queries;
    /* Per parameter: the table and column of a typed marker, both empty for an untyped one. */
    struct typed {
        std::string table;
        std::string column;
    };
    std::vector<typed> types;
};

/* 1 and *out for a call of the canned procedure; 0 for any other text; -1 with the reason in *why for
 * a call of it that is malformed. */
int peer_proc_parse(const char* sql, size_t n, peer_proc* out, std::string* why);

constexpr uint32_t proc_out_max = 1u << 20; /* the longest output value made for an output-only parameter */

/* The output value of parameter k (from 1) described by d, from its input (in_null / in, for
 * direction 2).  0 with *out or *null, or err_param_type (a type the procedure does not answer) or
 * err_overflow (an integer input at the top of its range). */
int32_t peer_proc_out(int k, const peer_param_desc& d, bool in_null, bytes_ref in, std::string* out,
                      bool* null);

} // namespace rvi::peer

#endif
