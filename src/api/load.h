/* The library's load-time object.
 *
 * Loading librvi.so constructs zvinit (class RVIInit, one byte, no state); unloading destroys
 * it.  Its constructor first installs the hook tables that the component files fill for the
 * parameter system (compconf/comp_hooks.h) and that the statement layer fills for the session
 * and the conversions below it (stmt/stmt_hooks.h), then runs the start-up
 * (rvi/rvi_init.h); its destructor runs the tear-down.  It is the only static object whose
 * construction does work across units: start-up applies the result-set cache settings of
 * zv_svc.conf and starts column encryption through those tables, so they must be in place
 * first, and the order in which the loader constructs objects of different files is not
 * defined. */
#ifndef RVI_API_LOAD_H
#define RVI_API_LOAD_H

#ifdef __cplusplus
class RVIInit {
  public:
    RVIInit();
    ~RVIInit();
};

extern "C" RVIInit zvinit;
#endif

#endif
