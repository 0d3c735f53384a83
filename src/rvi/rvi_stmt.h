/* The statement record for the connection, message and response layers: the record and its
 * life cycle are the statement module's (stmt/stmt.h). */
#ifndef RVI_RVI_RVI_STMT_H
#define RVI_RVI_RVI_STMT_H

#include "stmt/stmt.h"

#endif
