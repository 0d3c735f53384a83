// The catalog calls rvi_tables ... rvi_procedurecolumns: the trace records around their workers
// (stmt/catalog.h).  A text argument is traced with its bytes, or "NULL" when absent.

#include "rvi.h"
#include "rvi/rvi_trace.h"
#include "stmt/catalog.h"
#include "stmt/stmt_lock.h"

#include <string.h>

namespace {

// One text argument and its length: the text as given (NTS up to its NUL, else its length
// bytes), only the pointer for a length the worker refuses.
void text_arg(rvi::trace::Body& b, const urbyte* p, srint2 len)
{
    // The null test comes first, so an absent text is never read, whatever length came with it, -3
    // (NTS) included. For a length of 0 or more, strnlen looks at no more than len bytes, so a
    // text without a NUL is not read past its end. "ABCDEF" with length 3 is written as ABC, "T1"
    // and its NUL with length 10 as T1, and length 0 as empty parentheses. A negative length other
    // than -3 gives no usable bound, so only the address is written.
    if (p == nullptr)
        b.arg("urbyte*", "%p(NULL)", static_cast<const void*>(p));
    else if (len == -3)
        b.text("urbyte*", p);
    else if (len >= 0)
        b.arg("urbyte*", "%p(%.*s)", static_cast<const void*>(p), static_cast<int>(strnlen(reinterpret_cast<const char*>(p), static_cast<size_t>(len))), reinterpret_cast<const char*>(p));
    else
        b.arg("urbyte*", "%p", static_cast<const void*>(p));
    // Written after every branch and exactly as passed, so a record also shows the length of a
    // text whose bytes were left out, such as -5.
    b.arg("srint2", "%d", len);
}

} // namespace

extern "C" {

// The pattern of the calls below: take the statement's lock, then hand traced two lambdas, one
// that runs the worker and gives the result, one that writes the arguments into a record body.
// Both capture by reference and so are valid only until this function returns. The body lambda
// ignores its flag because there are no output arguments whose value would differ after the worker
// ran.
srint2 rvi_tables(rhstmt stmt, urbyte* cat, srint2 cat_len, urbyte* sch, srint2 sch_len, urbyte* tab,
                  srint2 tab_len, urbyte* types, srint2 types_len)
{
    // Declared before the return statement, so it is destroyed only after traced has come back:
    // the worker and the writing of the arguments both happen under it. Moving it into the worker
    // lambda would leave the trace outside the lock. A cancel from another thread does not go
    // through this lock object, which is how it can reach a statement that is busy here.
    rvi::stmt::CallLock serial(stmt);
    return rvi::trace::traced(
        "rvi_tables",
        [&] { return rvi_tables_inner(stmt, cat, cat_len, sch, sch_len, tab, tab_len, types, types_len); },
        [&](rvi::trace::Body& b, bool) {
            // The handle is printed as an address and not looked into, so a bad handle can still
            // be traced. The entries keep the order of the parameters; each text_arg adds two, the
            // text and its length, which makes nine here for nine parameters.
            b.arg("rhstmt", "%p", stmt);
            text_arg(b, cat, cat_len);
            text_arg(b, sch, sch_len);
            text_arg(b, tab, tab_len);
            text_arg(b, types, types_len);
        });
}

// Same shape as rvi_tables, with a column text in fourth place. The text parameters all have the
// same type, so the compiler does not notice two of them swapped, either in the worker call or in
// the record.
srint2 rvi_columns(rhstmt stmt, urbyte* cat, srint2 cat_len, urbyte* sch, srint2 sch_len, urbyte* tab,
                   srint2 tab_len, urbyte* col, srint2 col_len)
{
    rvi::stmt::CallLock serial(stmt);
    return rvi::trace::traced(
        "rvi_columns", [&] { return rvi_columns_inner(stmt, cat, cat_len, sch, sch_len, tab, tab_len, col, col_len); },
        [&](rvi::trace::Body& b, bool) {
            b.arg("rhstmt", "%p", stmt);
            text_arg(b, cat, cat_len);
            text_arg(b, sch, sch_len);
            text_arg(b, tab, tab_len);
            text_arg(b, col, col_len);
        });
}

// Only three texts here; the last two parameters are numbers.
srint2 rvi_statistics(rhstmt stmt, urbyte* cat, srint2 cat_len, urbyte* sch, srint2 sch_len, urbyte* tab,
                      srint2 tab_len, urint2 unique, urint2 reserved)
{
    rvi::stmt::CallLock serial(stmt);
    return rvi::trace::traced(
        "rvi_statistics",
        [&] { return rvi_statistics_inner(stmt, cat, cat_len, sch, sch_len, tab, tab_len, unique, reserved); },
        [&](rvi::trace::Body& b, bool) {
            b.arg("rhstmt", "%p", stmt);
            text_arg(b, cat, cat_len);
            text_arg(b, sch, sch_len);
            text_arg(b, tab, tab_len);
            // Both are written as bare numbers without a name beside them, so a reader of the
            // trace has to know the values.
            b.arg("urint2", "%u", unique);
            b.arg("urint2", "%u", reserved);
        });
}

// The number id_type stands before the texts and two more numbers follow them. The worker takes
// the arguments in this same order, and the record repeats it.
srint2 rvi_specialcolumns(rhstmt stmt, urint2 id_type, urbyte* cat, srint2 cat_len, urbyte* sch, srint2 sch_len,
                          urbyte* tab, srint2 tab_len, urint2 scope, urint2 nullable)
{
    rvi::stmt::CallLock serial(stmt);
    return rvi::trace::traced(
        "rvi_specialcolumns",
        [&] {
            return rvi_specialcolumns_inner(stmt, id_type, cat, cat_len, sch, sch_len, tab, tab_len, scope, nullable);
        },
        [&](rvi::trace::Body& b, bool) {
            b.arg("rhstmt", "%p", stmt);
            // Kept ahead of the texts to match the signature; a record is read by position, since
            // its entries carry a type word and no parameter name.
            b.arg("urint2", "%u", id_type);
            text_arg(b, cat, cat_len);
            text_arg(b, sch, sch_len);
            text_arg(b, tab, tab_len);
            b.arg("urint2", "%u", scope);
            b.arg("urint2", "%u", nullable);
        });
}

// Three texts and no further option: seven parameters, seven entries in the record.
srint2 rvi_primarykeys(rhstmt stmt, urbyte* cat, srint2 cat_len, urbyte* sch, srint2 sch_len, urbyte* tab,
                       srint2 tab_len)
{
    rvi::stmt::CallLock serial(stmt);
    return rvi::trace::traced(
        "rvi_primarykeys", [&] { return rvi_primarykeys_inner(stmt, cat, cat_len, sch, sch_len, tab, tab_len); },
        [&](rvi::trace::Body& b, bool) {
            b.arg("rhstmt", "%p", stmt);
            text_arg(b, cat, cat_len);
            text_arg(b, sch, sch_len);
            text_arg(b, tab, tab_len);
        });
}

// Two groups of three texts, the pk_ ones first and the fk_ ones after. Either group may have
// absent texts, and each is traced as "NULL" on its own.
srint2 rvi_foreignkeys(rhstmt stmt, urbyte* pk_cat, srint2 pk_cat_len, urbyte* pk_sch, srint2 pk_sch_len,
                       urbyte* pk_tab, srint2 pk_tab_len, urbyte* fk_cat, srint2 fk_cat_len, urbyte* fk_sch,
                       srint2 fk_sch_len, urbyte* fk_tab, srint2 fk_tab_len)
{
    rvi::stmt::CallLock serial(stmt);
    return rvi::trace::traced(
        "rvi_foreignkeys",
        [&] {
            return rvi_foreignkeys_inner(stmt, pk_cat, pk_cat_len, pk_sch, pk_sch_len, pk_tab, pk_tab_len, fk_cat,
                                         fk_cat_len, fk_sch, fk_sch_len, fk_tab, fk_tab_len);
        },
        [&](rvi::trace::Body& b, bool) {
            // One handle and six texts with their lengths give thirteen entries. With nothing but
            // the position to tell the groups apart, entries 2 to 7 are the pk_ group and 8 to 13
            // the fk_ group.
            b.arg("rhstmt", "%p", stmt);
            text_arg(b, pk_cat, pk_cat_len);
            text_arg(b, pk_sch, pk_sch_len);
            text_arg(b, pk_tab, pk_tab_len);
            text_arg(b, fk_cat, fk_cat_len);
            text_arg(b, fk_sch, fk_sch_len);
            text_arg(b, fk_tab, fk_tab_len);
        });
}

// Takes the same parameter list as rvi_primarykeys; the name given to traced is what tells their
// records apart, so it must be changed along with the function when one is copied.
srint2 rvi_tableprivileges(rhstmt stmt, urbyte* cat, srint2 cat_len, urbyte* sch, srint2 sch_len, urbyte* tab,
                           srint2 tab_len)
{
    rvi::stmt::CallLock serial(stmt);
    return rvi::trace::traced(
        "rvi_tableprivileges",
        [&] { return rvi_tableprivileges_inner(stmt, cat, cat_len, sch, sch_len, tab, tab_len); },
        [&](rvi::trace::Body& b, bool) {
            b.arg("rhstmt", "%p", stmt);
            text_arg(b, cat, cat_len);
            text_arg(b, sch, sch_len);
            text_arg(b, tab, tab_len);
        });
}

// Parameter list of rvi_columns, column text last, passed on to a worker of its own.
srint2 rvi_columnprivileges(rhstmt stmt, urbyte* cat, srint2 cat_len, urbyte* sch, srint2 sch_len, urbyte* tab,
                            srint2 tab_len, urbyte* col, srint2 col_len)
{
    rvi::stmt::CallLock serial(stmt);
    return rvi::trace::traced(
        "rvi_columnprivileges",
        [&] { return rvi_columnprivileges_inner(stmt, cat, cat_len, sch, sch_len, tab, tab_len, col, col_len); },
        [&](rvi::trace::Body& b, bool) {
            b.arg("rhstmt", "%p", stmt);
            text_arg(b, cat, cat_len);
            text_arg(b, sch, sch_len);
            text_arg(b, tab, tab_len);
            text_arg(b, col, col_len);
        });
}

// The third text is a procedure here, where the table calls have a table; it is traced the same
// way.
srint2 rvi_procedures(rhstmt stmt, urbyte* cat, srint2 cat_len, urbyte* sch, srint2 sch_len, urbyte* proc,
                      srint2 proc_len)
{
    rvi::stmt::CallLock serial(stmt);
    return rvi::trace::traced(
        "rvi_procedures", [&] { return rvi_procedures_inner(stmt, cat, cat_len, sch, sch_len, proc, proc_len); },
        [&](rvi::trace::Body& b, bool) {
            b.arg("rhstmt", "%p", stmt);
            text_arg(b, cat, cat_len);
            text_arg(b, sch, sch_len);
            text_arg(b, proc, proc_len);
        });
}

// Adds a column text to the parameters of rvi_procedures.
srint2 rvi_procedurecolumns(rhstmt stmt, urbyte* cat, srint2 cat_len, urbyte* sch, srint2 sch_len, urbyte* proc,
                            srint2 proc_len, urbyte* col, srint2 col_len)
{
    rvi::stmt::CallLock serial(stmt);
    return rvi::trace::traced(
        "rvi_procedurecolumns",
        [&] { return rvi_procedurecolumns_inner(stmt, cat, cat_len, sch, sch_len, proc, proc_len, col, col_len); },
        [&](rvi::trace::Body& b, bool) {
            b.arg("rhstmt", "%p", stmt);
            text_arg(b, cat, cat_len);
            text_arg(b, sch, sch_len);
            text_arg(b, proc, proc_len);
            text_arg(b, col, col_len);
        });
}

} // extern "C"
