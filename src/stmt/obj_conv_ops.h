/* The object handle side of the object conversions (conv/obj_conv.h): the checks of a handle
 * met in the application's buffer, its byte form written and read, the header of class values
 * kept as BLOBs.  The conversions reach them through the table this unit installs. */
#ifndef RVI_STMT_OBJ_CONV_OPS_H
#define RVI_STMT_OBJ_CONV_OPS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Hands the conversions the table (rvi_conv_set_obj_ops); run by the statement layer's
 * installer (stmt/stmt_hooks.h). */
void rvi_obj_conv_install_ops(void);

#ifdef __cplusplus
}
#endif

#endif
