/* The library across a fork: the table of its process-wide locks that every fork takes before it
 * happens and gives back after it, in the parent and in the child (os/fork.h), installed by the
 * load-time object (api/load.h) before start-up.
 *
 * A child may then exit (its copy of the library tears nothing down, rvi/rvi_init.h), log in
 * afresh on handles it makes itself, and let go of what it inherited: a connection it inherited
 * is refused every call that would reach its server, and its release closes the connection's
 * descriptors without ending the parent's session (rvi/rvi_con.h, rvi_con_inherited). */
#ifndef RVI_API_FORK_H
#define RVI_API_FORK_H

#ifdef __cplusplus
extern "C" {
#endif

/* Installs the table; a library without it (the handlers could not be registered) runs on. */
void rvi_fork_install(void);

#ifdef __cplusplus
}
#endif

#endif
