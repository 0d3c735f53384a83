/* The component module's answers to the parameter system (params/ini_comp.h): the control-file
 * registry, the database version in the control file and the tear-down of the archive, timer
 * and thread-binding records. */
#ifndef RVI_COMPCONF_COMP_HOOKS_H
#define RVI_COMPCONF_COMP_HOOKS_H

#ifdef __cplusplus
namespace rvi::compconf {

/* Hands the table to the parameter system and the handlers of "zvarch.ini" and "zvmpp.ini"
 * to its generic reader.  Run by the library's load-time object
 * (api/load.h) before start-up, not by a static object of this unit: the order in which the
 * loader constructs objects of different files is not defined. */
void install_comp_hooks();

} // namespace rvi::compconf
#endif

#endif
