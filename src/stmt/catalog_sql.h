/* The SQL texts of the catalog calls (stmt/catalog.h): one text per result shape, over the
 * server's dictionary tables, with the places where names, conditions and numbers go.
 *
 * In a text "%s" takes a text, "%d" a number and "%%" stands for one percent sign; they are filled
 * only by catalog_fill (stmt/catalog.h), never by a printf-style call.  A name always arrives there
 * inside the text's own single quotes with its quotes doubled; the other "%s" places take the
 * pieces below (conditions, sub-queries, the escape clause), which the catalog code chooses.
 *
 * The comment above each text names what its places take, in order. */
#ifndef RVI_STMT_CATALOG_SQL_H
#define RVI_STMT_CATALOG_SQL_H

#ifdef __cplusplus
extern "C" {
#endif

/* " ESCAPE '\'": follows every LIKE pattern, so that a backslash escapes '%' and '_'. */
extern const char* const g_escape_clause;

/* Number passed to SF_GET_DATA_TYPE: the version of the type numbering. */
#define CATA_TYPE_NUMBERING 3
/* IDs given to the rows of auxiliary tables ("$AUX", "$DAUX", "$UAUX"). */
#define CATA_ID_AUX 96
#define CATA_ID_DAUX 97
#define CATA_ID_UAUX 98

/* ---- rvi_tables */
/* TB1: no slots */
extern const char* const cata_tb1;
/* TB2: no slots */
extern const char* const cata_tb2;
/* TB3: schema, type condition, table, dynamic part */
extern const char* const cata_tb3;
/* TB4: table */
extern const char* const cata_tb4;
/* TB5: schema subquery, type condition, table condition, dynamic part */
extern const char* const cata_tb5;
/* TB6: dynamic schema condition, table condition */
extern const char* const cata_tb6;
/* ---- rvi_columns */
/* CO1: number */
extern const char* const cata_co1;
/* CO2: column list, table, column */
extern const char* const cata_co2;
/* CO3: nineteen slots as listed above */
extern const char* const cata_co3;
/* CO4: nine slots as listed above */
extern const char* const cata_co4;
/* CO5: fifteen slots as listed above */
extern const char* const cata_co5;
/* CO6: three numbers */
extern const char* const cata_co6;
/* CO7: number */
extern const char* const cata_co7;
/* CO8: column list, schema condition, table condition, column condition */
extern const char* const cata_co8;
/* CO9: column list, schema subquery, table subquery, column condition, dynamic part */
extern const char* const cata_co9;
/* ---- rvi_statistics */
/* ST1: schema, table, table */
extern const char* const cata_st1;
/* ST2: schema, table, table, schema */
extern const char* const cata_st2;
/* ---- rvi_specialcolumns */
/* SC1: number, table, schema */
extern const char* const cata_sc1;
/* SC2: number, table, schema */
extern const char* const cata_sc2;
/* ---- rvi_primarykeys */
/* PK1: schema, table, table, schema */
extern const char* const cata_pk1;
/* ---- rvi_foreignkeys */
/* FK1: table, schema */
extern const char* const cata_fk1;
/* FK2: schema */
extern const char* const cata_fk2;
/* FK3: table */
extern const char* const cata_fk3;
/* FK4: no slots */
extern const char* const cata_fk4;
/* FK5: referencing table subquery */
extern const char* const cata_fk5;
/* FK6: table, schema */
extern const char* const cata_fk6;
/* FK7: schema */
extern const char* const cata_fk7;
/* FK8: table */
extern const char* const cata_fk8;
/* FK9: no slots */
extern const char* const cata_fk9;
/* FK10: referenced table subquery */
extern const char* const cata_fk10;
/* FK11: referencing part, referenced part */
extern const char* const cata_fk11;
/* ---- rvi_tableprivileges */
/* TP1: schema, table, schema */
extern const char* const cata_tp1;
/* TP2: table */
extern const char* const cata_tp2;
/* TP3: table, escape clause */
extern const char* const cata_tp3;
/* TP4: no slots */
extern const char* const cata_tp4;
/* TP5: schema subquery, table subquery */
extern const char* const cata_tp5;
/* ---- rvi_columnprivileges */
/* CP1: schema, table, column, table, schema */
extern const char* const cata_cp1;
/* CP2: column */
extern const char* const cata_cp2;
/* CP3: column, escape clause */
extern const char* const cata_cp3;
/* CP4: no slots */
extern const char* const cata_cp4;
/* CP5: schema, table, column subquery, table, schema */
extern const char* const cata_cp5;
/* ---- rvi_procedures */
/* PR1: schema, procedure, schema, procedure */
extern const char* const cata_pr1;
/* PR2: schema subquery, procedure condition */
extern const char* const cata_pr2;
/* ---- rvi_procedurecolumns */
/* PC1: number */
extern const char* const cata_pc1;
/* PC2: schema, procedure, column, column list, schema, procedure, column */
extern const char* const cata_pc2;
/* PC3: procedure */
extern const char* const cata_pc3;
/* PC4: procedure, escape clause */
extern const char* const cata_pc4;
/* PC5: no slots */
extern const char* const cata_pc5;
/* PC6: number */
extern const char* const cata_pc6;
/* PC7: column list, schema subquery, procedure subquery, parameter condition */
extern const char* const cata_pc7;

/* Pieces that take the places of the texts above. */
extern const char* const cata_tb_sch_eq; /* (SELECT ID FROM SYS.SYSOBJECTS WHERE TYPE$ = 'SCH' AND NAME = '%s') AS SCHEMAS */
extern const char* const cata_tb_sch_like; /* (SELECT ID FROM SYS.SYSOBJECTS WHERE TYPE$ = 'SCH' AND NAME LIKE '%s'%s) AS SCHEMAS */
extern const char* const cata_tb_sch_all; /* (SELECT ID FROM SYS.SYSOBJECTS WHERE TYPE$ = 'SCH') AS SCHEMAS */
extern const char* const cata_tb_dyn_eq; /* SYS.V$DYNAMIC_TABLES.SCHNAME = '%s' */
extern const char* const cata_tb_dyn_like; /* SYS.V$DYNAMIC_TABLES.SCHNAME LIKE '%s'%s */
extern const char* const cata_tb_dyn_all; /* TRUE */
extern const char* const cata_tb_tab_eq; /*  AND NAME = '%s' */
extern const char* const cata_tb_tab_like; /*  AND NAME LIKE '%s'%s */
extern const char* const cata_tb_type_stab; /* WHERE TYPE$ = 'SCHOBJ' AND (SUBTYPE$ = 'STAB' */
extern const char* const cata_tb_type_utab; /* WHERE TYPE$ = 'SCHOBJ' AND (SUBTYPE$ = 'UTAB' */
extern const char* const cata_tb_type_view; /* WHERE TYPE$ = 'SCHOBJ' AND (SUBTYPE$ = 'VIEW' */
extern const char* const cata_tb_type_or_utab; /*  OR SUBTYPE$ = 'UTAB' */
extern const char* const cata_tb_type_or_view; /*  OR SUBTYPE$ = 'VIEW' */
extern const char* const cata_tb_type_none; /* WHERE 1 = 0 */
extern const char* const cata_tb_types_default; /* SYSTEM TABLE,TABLE,VIEW */
extern const char* const cata_sch_eq; /* (SELECT ID, NAME FROM SYS.SYSOBJECTS WHERE TYPE$ = 'SCH' AND NAME = '%s') AS SCHEMAS */
extern const char* const cata_sch_like; /* (SELECT ID, NAME FROM SYS.SYSOBJECTS WHERE TYPE$ = 'SCH' AND NAME LIKE '%s'%s) AS SCHEMAS */
extern const char* const cata_sch_all; /* (SELECT ID, NAME FROM SYS.SYSOBJECTS WHERE TYPE$ = 'SCH') AS SCHEMAS */
extern const char* const cata_co_schcond_eq; /* AND SCHEMAS.NAME = '%s' */
extern const char* const cata_co_schcond_like; /* AND SCHEMAS.NAME LIKE '%s'%s */
extern const char* const cata_co_tabcond_eq; /* AND TBLS.NAME = '%s' */
extern const char* const cata_co_tabcond_like; /* AND TBLS.NAME LIKE '%s'%s */
extern const char* const cata_co_colcond_eq; /*  AND COLS.NAME = '%s' */
extern const char* const cata_co_colcond_like; /*  AND COLS.NAME LIKE '%s'%s */
extern const char* const cata_co_order; /*  ORDER BY TABLE_CAT, TABLE_SCHEM, TABLE_NAME, ORDINAL_POSITION  */
extern const char* const cata_st_union; /*  UNION  */
extern const char* const cata_st_unique; /*  AND INDS.ISUNIQUE = 'Y'  */
extern const char* const cata_sc1_notnull; /*  AND COLS.NULLABLE$ = 'N' */
extern const char* const cata_sc1_scope; /*  AND 1 > 2  */
extern const char* const cata_sc1_order; /*  ORDER BY COLS.COLID  */
extern const char* const cata_sc2_scope; /*  AND 1 > 2 */
extern const char* const cata_sc2_order; /*  ORDER BY COLS.COLID */
extern const char* const cata_pr_cond_eq; /*  AND PROCS.NAME = '%s' */
extern const char* const cata_pr_cond_like; /*  AND PROCS.NAME LIKE '%s'%s */
extern const char* const cata_pc_cond_eq; /*  AND ARG.NAME = '%s' */
extern const char* const cata_pc_cond_like; /*  AND ARG.NAME LIKE '%s'%s */
extern const char* const cata_pc_order; /*  ORDER BY PROCEDURE_CAT ASC, PROCEDURE_SCHEM ASC, PROCEDURE_NAME ASC, ORDINAL_POSITION ASC */

#ifdef __cplusplus
}
#endif

#endif
