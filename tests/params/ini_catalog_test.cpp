// The parameter catalogue against the rows, numbers and lists that the reference states:
// the rows given in full, the fixed numbers that other code uses, the membership of every
// file section, the text capacities, the description table, and whole lines printed with
// the defaults and worked out by hand.
#include "params/ini_table.h"
#include "params/ini_value.h"
#include "params_host.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <cctype>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace rvi_t_ini_catalog_test { // own names: the test programs are unity builds

namespace {

using paramstest::ParamsTest;

// A fresh value record with the defaults of a process outside any cluster (QPC mode 0, no
// RAFT destinations, system information not loaded).
struct DefaultRecord {
    // The readers below take their values from this record and not from global_ini_info, so a
    // value that another test stored there is not mistaken for a default.
    std::unique_ptr<ini_info> rec = std::make_unique<ini_info>();
    DefaultRecord()
    {
        // Zeroing has to come first: after the defaults it would erase them. A slot that the
        // setter leaves alone then reads as 0, as an empty text or as a null pointer, and not as
        // leftover bytes.
        memset(rec.get(), 0, sizeof(ini_info));
        ini_set_default_value_low(rec.get(), 0);
    }
    // value_offset is a byte offset into slots, and the same lookup serves integers, doubles and
    // texts; the caller picks the reader that fits the type of the row. The number is not checked
    // here, so it has to lie between 0 and INI_PARA_COUNT - 1.
    const unsigned char* slot(int32_t no) const { return rec->slots + zvini_alter_array_1[no].value_offset; }
    int32_t i32(int32_t no) const
    {
        // Copied with memcpy instead of read through a cast pointer: a slot is a place in an array
        // of bytes, which promises neither the alignment nor the type of an int32_t. The result is
        // signed, so a stored 4294967294 would read as -2; the integer defaults compared in this
        // program are far below that border.
        int32_t v;
        memcpy(&v, slot(no), sizeof v);
        return v;
    }
    double f64(int32_t no) const
    {
        // Takes eight bytes from the slot, so it fits double rows alone. For an integer row it
        // would take in bytes beyond the four that i32 reads and return a meaningless number
        // without any error.
        double v;
        memcpy(&v, slot(no), sizeof v);
        return v;
    }
    // A long or list text's slot points to its buffer.
    std::string text(int32_t no) const
    {
        // Five texts are kept this way: LOAD_TABLE, LOAD_HTABLE, DB_FILE_NAME_CONVERT,
        // RS_CACHE_TABLES and CLT_CACHE_TABLES. Their slot is just as wide as a pointer, so taking
        // its bytes for characters would return the bytes of an address. The pointer must not be
        // null, because a std::string is built from it; the constructor has to have set the
        // defaults before this is called.
        if (rvi::params::is_long_text(no)) {
            const char* buf;
            memcpy(&buf, slot(no), sizeof buf);
            return buf;
        }
        // strnlen stops at the end of the slot, so a text without a terminator does not run on
        // into the next slot. An HA address slot is 5 * 65 = 325 bytes wide, and for it the result
        // is the first address alone, since reading ends at the first terminator.
        const char* s = reinterpret_cast<const char*>(slot(no));
        return std::string(s, strnlen(s, rvi::params::slot_width(no)));
    }
};

// printf of a row's format with one value, into a string.
template <typename T> std::string print_line(const char* fmt, T value)
{
    // T has to be the type that the conversion in fmt takes: int32_t for d, uint32_t for u, double
    // for f and const char* for s. The format comes from the table at run time, so the compiler
    // cannot check the pair, and a wrong T is undefined behaviour rather than a failed comparison.
    char buf[1024];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    int n = snprintf(buf, sizeof buf, fmt, value);
#pragma GCC diagnostic pop
    // snprintf returns a negative count when it fails. The expectation marks the test as failed
    // but lets it go on, and the guard on the next line then yields an empty string instead of
    // turning the negative count into a huge size_t.
    EXPECT_GT(n, 0);
    return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

// ---- the rows given in full, as the reference states them -------------------------------

struct FullRow {
    // The position of the row in zvini_alter_array_1, which is also the number that the value
    // functions take. The rows below are in ascending order of it, with gaps.
    int32_t no;
    const char* name;
    // Compared with the kind of the descriptor as a bare number. The rows hold 0, 1, 2 or 4, and 4
    // has to equal INI_KIND_SESS: the double rows stated here with kind 4, such as 194 and 236,
    // are the ones that SessionLevelRowsHaveTheirStatedShape finds under that constant.
    int kind;
    // The section number, 0 to 30, by which k_categories groups the names. A row whose section
    // changes has to be corrected in both places.
    int cat;
    char type; // 'I' integer, 'D' double, 'T' text
    // Signed and 64 bits wide next to an unsigned 32-bit maximum, because the ranges need both
    // ends: TIME_ZONE starts at -780, while SCAN_CPU goes up to 4294967294. In text rows both
    // bounds are 0 as fillers.
    int64_t min;
    uint32_t max;
    // The default as text, turned into a number by strtol or strtod according to the type. It need
    // not lie inside the range: QSC_NODE has the range 2 to 16 and the default 1, DW_PORT has 1024
    // to 65534 and the default 0. A check that defaults respect their bounds would therefore fail
    // on stated rows.
    const char* def;
    // Compared with write_mode; the rows hold 0, 1 or 2. UTHR_FLAG shows that a row with 0 can
    // still have a write format, and that format is compared like the rest.
    int wm;
    const char* fmt; // nullptr: given in words (checked separately)
};

// The formats are compared byte for byte, so odd spellings such as "selete rate", "pesudo" and
// "sequenece", doubled spaces and the blanks before some line ends are part of what is expected.
// Tidying one of them here or in the table alone breaks the match. The usual layout is two tabs,
// the name padded to 32 characters, an equals sign with a blank, and the value: MEMORY_POOL takes
// 11 characters and 21 blanks.
const FullRow k_full_rows[] = {
    {0, "CTL_PATH", 0, 0, 'T', 0, 0u, "", 1,
     "#file location of zv.ctl\n\t\tCTL_PATH                        = %-32s     #ctl file path\n"},
    {1, "CTL_BAK_PATH", 0, 0, 'T', 0, 0u, "", 1,
     "\t\tCTL_BAK_PATH                    = %-32s    #zv.ctl backup path\n"},
    {2, "CTL_BAK_NUM", 2, 0, 'I', 1, 100u, "10", 1,
     "\t\tCTL_BAK_NUM                     = %-32d            #backup number of zv.ctl, allowed to keep one "
     "more backup file besides specified number.\n"},
    {3, "SYSTEM_PATH", 0, 0, 'T', 0, 0u, "", 1,
     "\t\tSYSTEM_PATH                     = %-32s            #system path\n"},
    {4, "CONFIG_PATH", 0, 0, 'T', 0, 0u, "", 1,
     "\t\tCONFIG_PATH                     = %-32s            #config path\n"},
    {5, "TEMP_PATH", 0, 0, 'T', 0, 0u, "", 1,
     "\t\tTEMP_PATH                       = %-32s            #temporary file path\n"},
    {6, "BAK_PATH", 0, 0, 'T', 0, 0u, "", 1,
     "\t\tBAK_PATH                        = %-32s        #backup file path\n"},
    {7, "AUD_PATH", 0, 0, 'T', 0, 0u, "", 2,
     "\t\tAUD_PATH                        = %-32s            #audit log path\n"},
    {8, "DFS_PATH", 0, 0, 'T', 0, 0u, "", 1,
     "\t\tDFS_PATH                        = %-32s            #path of db_file in dfs\n"},
    {9, "INSTANCE_NAME", 1, 1, 'T', 0, 0u, "", 1,
     "\n#instance name\n\t\tINSTANCE_NAME                   = %-32s            #Instance name\n"},
    {10, "INSTANCE_ADDR", 0, 1, 'T', 0, 0u, "", 2,
     "\n#instance address\n\t\tINSTANCE_ADDR                   = %-10s            #Instance address\n"},
    {11, "MAX_OS_MEMORY", 1, 2, 'I', 40, 100u, "100", 1,
     "\n#memory pool and buffer\n\t\tMAX_OS_MEMORY                   = %-10d            #Maximum Percent Of "
     "OS Memory\n"},
    {12, "MEMORY_POOL", 1, 2, 'I', 64, 67108864u, "500", 1,
     "\t\tMEMORY_POOL                     = %-10d            #Memory Pool Size In Megabyte\n"},
    {16, "MEMORY_LEAK_CHECK", 2, 2, 'I', 0, 1u, "0", 1,
     "\t\tMEMORY_LEAK_CHECK               = %-10d            #Memory Pool Leak Checking Flag\n"},
    {21, "HUGE_BUFFER", 1, 2, 'I', 8, 1048576u, "80", 1,
     "\t\tHUGE_BUFFER                     = %-10d            #Initial Huge Buffer Size In Megabytes\n"},
    {23, "BUFFER", 1, 2, 'I', 8, 1048576u, "1000", 1,
     "\t\tBUFFER                          = %-10d            #Initial System Buffer Size In Megabytes\n"},
    {28, "KEEP", 1, 2, 'I', 8, 1048576u, "8", 1,
     "\t\tKEEP                            = %-10d            #system KEEP buffer size in Megabytes\n"},
    {29, "RECYCLE", 1, 2, 'I', 8, 1048576u, "300", 1,
     "\t\tRECYCLE                         = %-10d            #system RECYCLE buffer size in Megabytes\n"},
    {31, "ROLLSEG", 1, 2, 'I', 1, 1048576u, "1", 1,
     "\t\tROLLSEG                         = %-10d            #system ROLLSEG buffer size in Megabytes\n"},
    {37, "MAX_BUFFER", 1, 2, 'I', 8, 1048576u, "1000", 0,
     "\t\tMAX_BUFFER                      = %-10d            #maximum system buffer size in Megabytes\n"},
    {38, "SORT_BUF_SIZE", 4, 2, 'I', 1, 2048u, "20", 1,
     "\t\tSORT_BUF_SIZE                   = %-10d            #maximum sort buffer size in Megabytes\n"},
    {39, "SORT_BLK_SIZE", 4, 2, 'I', 1, 50u, "1", 1,
     "\t\tSORT_BLK_SIZE                   = %-10d            #maximum sort blk size in Megabytes\n"},
    {40, "SORT_BUF_GLOBAL_SIZE", 2, 2, 'I', 10, 4294967294u, "1000", 1,
     "\t\tSORT_BUF_GLOBAL_SIZE            = %-10d            #maximum global sort buffer size in "
     "Megabytes\n"},
    {43, "MAIL_BUF_SIZE", 2, 2, 'I', 0, 500000u, "100", 0,
     "\t\tMAIL_BUF_SIZE                   = %-10d            #mail buf size\n"},
    {44, "MAIL_VPOOL_SIZE", 2, 2, 'I', 1, 500000u, "128", 0,
     "\t\tMAIL_VPOOL_SIZE                 = %-10d            #mail vpool size\n"},
    {45, "MAL_LEAK_CHECK", 2, 2, 'I', 0, 1u, "0", 2,
     "\t\tMAL_LEAK_CHECK                  = %-10d            #mal leak check flag\n"},
    {46, "HJ_BUF_GLOBAL_SIZE", 2, 2, 'I', 10, 500000u, "5000", 1,
     "\t\tHJ_BUF_GLOBAL_SIZE              = %-10d            #maximum hash buffer size for all hash join in "
     "Megabytes\n"},
    {47, "HJ_BUF_SIZE", 4, 2, 'I', 2, 100000u, "500", 1,
     "\t\tHJ_BUF_SIZE                     = %-10d            #maximum hash buffer size for single hash join "
     "in Megabytes\n"},
    {48, "HJ_BLK_SIZE", 4, 2, 'I', 1, 50u, "2", 1,
     "\t\tHJ_BLK_SIZE                     = %-10d            #hash buffer size allocated each time for hash "
     "join in Megabytes\n"},
    {49, "HAGR_BUF_GLOBAL_SIZE", 2, 2, 'I', 10, 1000000u, "5000", 1,
     "\t\tHAGR_BUF_GLOBAL_SIZE            = %-10d            #maximum buffer size for all hagr in "
     "Megabytes\n"},
    {50, "HAGR_BUF_SIZE", 4, 2, 'I', 2, 500000u, "500", 1,
     "\t\tHAGR_BUF_SIZE                   = %-10d            #maximum buffer size for single hagr in "
     "Megabytes\n"},
    {51, "HAGR_BLK_SIZE", 4, 2, 'I', 1, 50u, "2", 1,
     "\t\tHAGR_BLK_SIZE                   = %-10d            #buffer size allocated each time for hagr in "
     "Megabytes\n"},
    {59, "VM_STACK_SIZE", 1, 2, 'I', 64, 262144u, "256", 1,
     "\t\tVM_STACK_SIZE                   = %-10d            #VM stack size in Kilobytes\n"},
    {76, "WORKER_THREADS", 1, 3, 'I', 1, 64u, "16", 1,
     "\n#thread\n\t\tWORKER_THREADS                  = %-10d            #Number Of Worker Threads\n"},
    {77, "TASK_THREADS", 1, 3, 'I', 1, 1000u, "16", 1,
     "\t\tTASK_THREADS                    = %-10d            #Number Of Task Threads\n"},
    {78, "UTHR_FLAG", 0, 3, 'I', 0, 1u, "0", 0,
     "\t\tUTHR_FLAG                       = %-10d            #User Thread Flag\n"},
    {79, "MAL_UTHR_FLAG", 0, 3, 'I', 0, 1u, "1", 0,
     "\t\tMAL_UTHR_FLAG                   = %-10d            #Mal User Thread Flag\n"},
    {82, "WORK_THRD_STACK_SIZE", 1, 3, 'I', 1024, 32768u, "8192", 1,
     "\t\tWORK_THRD_STACK_SIZE            = %-10d            #Worker Thread Stack Size In Kilobytes\n"},
    {83, "WORK_THRD_RESERVE_SIZE", 1, 3, 'I', 200, 1024u, "256", 1,
     "\t\tWORK_THRD_RESERVE_SIZE          = %-10d            #Worker Thread Reserve Stack Size In "
     "Kilobytes\n"},
    {89, "RS_CAN_CACHE", 1, 4, 'I', 0, 2u, "0", 1,
     "\t\tRS_CAN_CACHE                    = %-10d            #Resultset cache mode. 0: Forbidden; 1: Allowed "
     "only if the USE_PLN_POOL is non-zero;\n"},
    {90, "RS_CACHE_TABLES", 0, 4, 'T', 0, 0u, "", 1,
     "\t\tRS_CACHE_TABLES                 = %-10s            #Tables allowed to enable result set cache\n"},
    {92, "RS_BDTA_FLAG", 1, 4, 'I', 0, 2u, "PARTIAL", 1,
     "\t\tRS_BDTA_FLAG                    = %-10d            #Resultset mode. 0: row; 2: bdta;\n"},
    {95, "RESULT_SET_LIMIT", 4, 4, 'I', 100, 65000u, "10000", 1,
     "\t\tRESULT_SET_LIMIT                = %-10d            #Maximum Number Of  cached Resultsets\n"},
    {97, "SESSION_RESULT_SET_LIMIT", 2, 4, 'I', 100, 65000u, "10000", 1,
     "\t\tSESSION_RESULT_SET_LIMIT        = %-10d            #Maximum number of cached result sets for each "
     "session, 0 means unlimited\n"},
    {128, "VIEW_PULLUP_FLAG", 4, 4, 'I', 0, 63u, "34", 1,
     "\t\tVIEW_PULLUP_FLAG                = %-10d            #the flag of pulling up view\n"},
    {144, "SLCT_ERR_PROCESS_FLAG", 4, 4, 'I', 0, 1u, "0", 1,
     "\t\tSLCT_ERR_PROCESS_FLAG           = %-10d            #How to handle error when processing single "
     "row\n"},
    {159, "SUBQ_CVT_SPL_FLAG", 4, 4, 'I', 0, 63u, "1", 1,
     "\t\tSUBQ_CVT_SPL_FLAG               = %-10d            #Flag of indicating how to convert correlated "
     "subquery\n"},
    {163, "ENABLE_RQ_TO_INV", 4, 4, 'I', 0, 2u, "0", 1,
     "\t\tENABLE_RQ_TO_INV                = %-10d            #Whether to convert correlated subquery to "
     "temporary function\n"},
    {194, "INDEX_SKIP_SCAN_RATE", 4, 4, 'D', 0, 1u, "0.0025", 1,
     "\t\tINDEX_SKIP_SCAN_RATE            = %-10.4f            #Rate in index skip scan\n"},
    {236, "SEL_RATE_EQU", 4, 5, 'D', 0, 1u, "0.0", 0,
     "\n#selete rate\n\t\tSEL_RATE_EQU                    = %-10.3f            #Equal rate in selection\n"},
    {237, "SEL_RATE_SINGLE", 4, 5, 'D', 0, 1u, "0.0", 0,
     "\t\tSEL_RATE_SINGLE                 = %-10.3f            #Single rate in selection\n"},
    {245, "LPQ_MOTION_FACTOR", 4, 6, 'D', 1, 1073741824u, "58.0", 2,
     "\t\tLPQ_MOTION_FACTOR               = %-10.3f            #lpq_motion_factor   \n"},
    {246, "MPP_MOTION_FACTOR", 4, 6, 'D', 1, 1073741824u, "100.0", 0,
     "\t\tMPP_MOTION_FACTOR               = %-10.3f            #mpp_motion_factor   \n"},
    {247, "COST_RANK_FACTOR", 4, 6, 'D', 1, 1073741824u, "1000.0", 0,
     "\t\tCOST_RANK_FACTOR                = %-10.3f            #cost_rank_factor   \n"},
    {257, "SCAN_CPU", 4, 6, 'I', 1, 4294967294u, "330", 0,
     "\t\tSCAN_CPU                        = %-10d            #The number of cpu clock cycle when scan "
     "dealing 1K data  \n"},
    {259, "LKUP_CPU", 4, 6, 'I', 1, 4294967294u, "50000", 0,
     "\t\tLKUP_CPU                        = %-10d            #The number of cpu clock cycle when lkup "
     "dealing 1K data  \n"},
    {277, "DIRECT_IO", 1, 8, 'I', 0, 1u, "0", 1,
     "\n#IO\n\t\tDIRECT_IO                       = %-10d            #Flag For Io Mode(Non-Windows Only), 0: "
     "Using File System Cache; 1: Without Using File System Cache\n"},
    {278, "IO_THR_GROUPS", 1, 8, 'I', 1, 512u, "8", 1,
     "\t\tIO_THR_GROUPS                   = %-10d            #The Number Of Io Thread Groups(Non-Windows "
     "Only)\n"},
    {281, "FAST_EXTEND_WITH_DS", 2, 8, 'I', 0, 1u, "1", 1,
     "\t\tFAST_EXTEND_WITH_DS             = %-10d            #How To Extend File's Size (Non-Windows Only), "
     "0: Extend File With Hole; 1: Extend File With Disk Space\n"},
    {294, "PORT_NUM", 1, 9, 'I', 1024, 65534u, "5236", 1,
     "\t\tPORT_NUM                        = %-10d            #Port number on which the database server will "
     "listen\n"},
    {295, "LISTEN_IP", 1, 9, 'T', 0, 0u, "", 1,
     "\t\tLISTEN_IP                       = %-10s            #IP address from which the database server can "
     "accept\n"},
    {297, "DDL_AUTO_COMMIT", 1, 9, 'I', 0, 1u, "1", 1,
     "\t\tDDL_AUTO_COMMIT                 = %-10d            #ddl auto commit mode, 0: not auto commit; 1: "
     "auto commit\n"},
    {305, "OLAP_FLAG", 4, 9, 'I', 0, 2u, "2", 1,
     "\t\tOLAP_FLAG                       = %-10d            #OLAP FLAG, 1 means enable olap\n"},
    {321, "PHC_MODE_ENFORCE", 4, 9, 'I', 0, 15u, "0", 1,
     "\t\tPHC_MODE_ENFORCE                = %-10d            #join mode\n"},
    {322, "ENABLE_HASH_JOIN", 4, 9, 'I', 0, 1u, "1", 1,
     "\t\tENABLE_HASH_JOIN                = %-10d            #enable hash join\n"},
    {323, "ENABLE_INDEX_JOIN", 4, 9, 'I', 0, 1u, "1", 1,
     "\t\tENABLE_INDEX_JOIN               = %-10d            #enable index join\n"},
    {324, "ENABLE_MERGE_JOIN", 4, 9, 'I', 0, 1u, "1", 1,
     "\t\tENABLE_MERGE_JOIN               = %-10d            #enable merge join\n"},
    {328, "PARALLEL_POLICY", 4, 9, 'I', 0, 6u, "0", 1,
     "\t\tPARALLEL_POLICY                 = %-10d            #Parallel policy\n"},
    {335, "ENHANCED_BEXP_TRANS_GEN", 4, 9, 'I', 0, 7u, "3", 1,
     "\t\tENHANCED_BEXP_TRANS_GEN         = %-10d            #Whether to enable enhanced transitive closure "
     "of boolean expressions\n"},
    {336, "ENABLE_DIST_VIEW_UPDATE", 2, 9, 'I', 0, 1u, "0", 1,
     "\t\tENABLE_DIST_VIEW_UPDATE         = %-10d            #whether view with distinct can be updated\n"},
    {342, "PESUDO_TRXID_NAME", 1, 9, 'T', 0, 0u, "TRXID", 2,
     "\t\tPESUDO_TRXID_NAME               = %-10s            #pesudo column name for TRXID\n"},
    {343, "PESUDO_PHYROWID_NAME", 1, 9, 'T', 0, 0u, "PHYROWID", 2,
     "\t\tPESUDO_PHYROWID_NAME            = %-10s            #pesudo column name for PHYROWID\n"},
    {349, "BDTA_PACKAGE_COMPRESS", 4, 9, 'I', 0, 2u, "0", 1,
     "\t\tBDTA_PACKAGE_COMPRESS           = %-10d            #Whether to compress BDTA packages\n"},
    {355, "NTYPE_MAX_OBJ_NUM", 2, 9, 'I', 2000, 100000000u, "1000000", 1,
     "\t\tNTYPE_MAX_OBJ_NUM               = %-10d            #Maximum number of objects and strings in "
     "composite data type\n"},
    {357, "HUGE_WITH_DELTA", 0, 9, 'I', 0, 1u, "1", 0,
     "\t\tHUGE_WITH_DELTA                 = %-10d            #Whether support with delta huge table only, 0: "
     "NO 1: YES\n"},
    {378, "TS_SAFE_FREE_EXTENTS", 1, 9, 'I', 128, 65534u, "512", 1,
     "\t\tTS_SAFE_FREE_EXTENTS            = %-10d            #Number of free extents which considered as "
     "safe value for each tablespace\n"},
    {379, "TS_MAX_ID", 1, 9, 'I', 512, 65517u, "8192", 1,
     "\t\tTS_MAX_ID                       = %-10d            #Maximum ID value for tablespaces in "
     "database\n"},
    {392, "DFS_HUGE_SUPPORT", 1, 9, 'I', 0, 1u, "1", 1,
     "\t\tDFS_HUGE_SUPPORT                = %-10d            #Whether support huge table operation in "
     "ZVDFS\n"},
    {396, "LOAD_TABLE", 1, 10, 'T', 0, 0u, "", 1,
     "\n#pre-load\n\t\tLOAD_TABLE                      = %-10s            #need to pre-load table\n"},
    {397, "LOAD_HTABLE", 0, 10, 'T', 0, 0u, "", 1,
     "\t\tLOAD_HTABLE                     = %-10s            #need to pre-load htable\n"},
    {398, "CLT_CACHE_TABLES", 0, 10, 'T', 0, 0u, "", 1,
     "\n#client cache\n\t\tCLT_CACHE_TABLES                = %-10s            #Tables that can be cached in "
     "client\n"},
    {402, "RLOG_GEN_FOR_HUGE", 0, 11, 'I', 0, 1u, "1", 0,
     "\t\tRLOG_GEN_FOR_HUGE               = %-10d            #Whether to generate rlog for huge table, 0: "
     "disable, 1: enable\n"},
    {404, "RLOG_APPEND_LOGIC", 2, 11, 'I', 0, 20u, "0", 1,
     "\t\tRLOG_APPEND_LOGIC               = %-10d            #Type of logic records in redo logs\n"},
    {411, "LOG_BUF_SIZE", 1, 11, 'I', 1, 32768u, "1024", 2,
     "\t\tLOG_BUF_SIZE                    = %-10d            #The Number Of Log Pages In One Log Buffer\n"},
    {421, "REDOS_BUF_SIZE", 1, 12, 'I', 0, 65536u, "1024", 1,
     "\t\tREDOS_BUF_SIZE                  = %-10d            #The max buffer size of rlog redo for standby "
     "In Megabyte\n"},
    {428, "ISOLATION_LEVEL", 1, 13, 'I', 1, 3u, "1", 1,
     "\n#transaction\n\t\tISOLATION_LEVEL                 = %-10d            #Default Transaction Isolation "
     "Level, 1: Read Commited; 3: Serializable\n"},
    {452, "HASH_ACTIVE_TRX_VIEW", 1, 13, 'I', 0, 1024u, "0", 2,
     "\t\tHASH_ACTIVE_TRX_VIEW            = %-10d            #When value > 10, hash table will be used for "
     "active trx view if there was more trxes than configured\n"},
    {463, "PWD_POLICY", 2, 14, 'I', 15, 31u, "15", 0,
     "\n#security\n\t\tPWD_POLICY                      = %-10d            #Flag of password policy\n"},
    {464, "PWD_MIN_LEN", 2, 14, 'I', 8, 48u, "8", 0,
     "\t\tPWD_MIN_LEN                     = %-10d            #Password min length in byte\n"},
    {465, "ENABLE_ENCRYPT", 1, 14, 'I', 0, 3u, "0", 1,
     "\t\tENABLE_ENCRYPT                  = %-10d            #Encrypt Mode For Communication, 0: Without "
     "Encryption; 1: SSL Encryption; 2: SSL Authentication; 3: GmSSL\n"},
    {473, "ENABLE_AUDIT", 0, 14, 'I', 0, 2u, "0", 0,
     "\t\tENABLE_AUDIT                    = %-10d            #audit flag 0: no audit 1: normal audit  "
     "2:normal audit and realtime audit\n"},
    {497, "SEC_PRIV_MODE", 1, 14, 'I', 0, 3u, "0", 0, nullptr},
    {505, "CLOB_LIKE_MAX_LEN", 1, 15, 'I', 8, 102400u, "10240", 1,
     "\t\tCLOB_LIKE_MAX_LEN               = %-10d            #Maximum length in kilobytes of CLOB data that "
     "can be filtered by like clause\n"},
    {506, "EXCLUDE_DB_NAME", 1, 15, 'T', 0, 0u, "", 1,
     "\t\tEXCLUDE_DB_NAME                 = %-10s            #THE db names which ZV7 server can exclude\n"},
    {507, "MS_PARSE_PERMIT", 1, 15, 'I', 0, 2u, "0", 1,
     "\t\tMS_PARSE_PERMIT                 = %-10d            #Whether to support SQLSERVER's parse style\n"},
    {508, "COMPATIBLE_MODE", 1, 15, 'I', 0, 7u, "0", 1,
     "\t\tCOMPATIBLE_MODE                 = %-10d            #Server compatible mode, 0:none, 1:SQL92, "
     "2:Oracle, 3:MS SQL Server, 4:MySQL, 5:ZV6, 6:Teradata, 7:PG\n"},
    {509, "ORA_DATE_FMT", 1, 15, 'I', 0, 1u, "0", 1,
     "\t\tORA_DATE_FMT                    = %-10d            #Whether support oracle date fmt: 0:No, 1:Yes "
     "\n"},
    {510, "JSON_MODE", 1, 15, 'I', 0, 2u, "0", 1,
     "\t\tJSON_MODE                       = %-10d            #Json compatible mode, 0:Oracle, 1:PG, "
     "2:MySQL\n"},
    {516, "COUNT_64BIT", 4, 15, 'I', 0, 1u, "1", 1,
     "\t\tCOUNT_64BIT                     = %-10d            #Whether to set data type for COUNT as "
     "BIGINT\n"},
    {520, "CMP_AS_DECIMAL", 1, 15, 'I', 0, 2u, "0", 1,
     "\t\tCMP_AS_DECIMAL                  = %-10d            #Whether integer compare as decimal, 0: no, "
     "1:part, 2:all\n"},
    {525, "BINARY_TO_LOB_FLAG", 1, 15, 'I', 0, 1u, "1", 0,
     "\t\tBINARY_TO_LOB_FLAG              = %-10d            #Whether the priority level of BINARY converted "
     "to BLOB is higher than CLOB, 0:No, 1:Yes.\n"},
    {530, "NLS_DATE_FORMAT", 1, 15, 'T', 0, 0u, "", 1,
     "\t\tNLS_DATE_FORMAT                 = %-10s            #Date format string\n"},
    {531, "NLS_TIME_FORMAT", 1, 15, 'T', 0, 0u, "", 1,
     "\t\tNLS_TIME_FORMAT                 = %-10s            #Time format string\n"},
    {532, "NLS_TIMESTAMP_FORMAT", 1, 15, 'T', 0, 0u, "", 1,
     "\t\tNLS_TIMESTAMP_FORMAT            = %-10s            #Timestamp format string\n"},
    {533, "NLS_TIME_TZ_FORMAT", 1, 15, 'T', 0, 0u, "", 1,
     "\t\tNLS_TIME_TZ_FORMAT              = %-10s            #Time_tz format string\n"},
    {534, "NLS_TIMESTAMP_TZ_FORMAT", 1, 15, 'T', 0, 0u, "", 1,
     "\t\tNLS_TIMESTAMP_TZ_FORMAT         = %-10s            #Timestamp_tz format string\n"},
    {540, "SPACE_COMPARE_MODE", 1, 15, 'I', 0, 1u, "0", 1,
     "\t\tSPACE_COMPARE_MODE              = %-10d            #Whether to compare suffix space of strings, 0: "
     "default, 1: yes\n"},
    {543, "MY_STRICT_TABLES", 1, 15, 'I', 0, 1u, "1", 1,
     "\t\tMY_STRICT_TABLES                = %-10d            #Whether to set STRICT_XXX_TABLES in MYSQL "
     "compatible mode. default: 1. 1:YES. 0:NO.\n"},
    {545, "DROP_CASCADE_VIEW", 4, 16, 'I', 0, 1u, "0", 1,
     "\t\tDROP_CASCADE_VIEW               = %-10d            #Whether to drop cascade view while dropping "
     "table or view\n"},
    {546, "NUMBER_MODE", 1, 16, 'I', 0, 1u, "0", 1,
     "\t\tNUMBER_MODE                     = %-10d            #NUMBER mode, 0:ZV; 1:ORACLE\n"},
    {550, "SVR_LOG_NAME", 2, 18, 'T', 0, 0u, "SLOG_ALL", 1,
     "\n#request trace\n\t\tSVR_LOG_NAME                    = %-10s            #Using which sql log sys in "
     "sqllog.ini\n"},
    {551, "SQL_TRACE_MASK", 2, 18, 'T', 0, 0u, "1", 0,
     "\t\tSQL_TRACE_MASK                  = %-10s            #A mask value that indicates what type of SQL "
     "requests need to be logged into SQLs record file\n"},
    {552, "SVR_LOG_FILE_NUM", 2, 18, 'I', 2, 1024u, "5", 0,
     "\t\tSVR_LOG_FILE_NUM                = %-10u            #number of files for logging sql requests\n"},
    {553, "SVR_LOG", 2, 18, 'I', 0, 3u, "0", 1,
     "\t\tSVR_LOG                         = %-10d            #Whether the Sql Log sys Is open or close. "
     "1:open, 0:close, 2:use switch and detail mode. 3:use not switch and simple mode. \n"},
    {557, "SVR_LOG_FILE_PATH", 2, 18, 'T', 0, 0u, "../log", 0,
     "\t\tSVR_LOG_FILE_PATH               = %-10s            #File Path for SQLs Log\n"},
    {559, "TRACE_PATH", 1, 19, 'T', 0, 0u, "", 1,
     "\t\tTRACE_PATH                      = %-10s            #System trace path name\n"},
    {574, "ENABLE_MONITOR", 2, 21, 'I', 0, 1u, "1", 1,
     "\n#monitor\n\t\tENABLE_MONITOR                  = %-10d            #Whether to enable monitor\n"},
    {575, "MONITOR_TIME", 2, 21, 'I', 0, 1u, "0", 0,
     "\t\tMONITOR_TIME                    = %-10d            #Whether to enable monitor timing\n"},
    {576, "MONITOR_SYNC_EVENT", 2, 21, 'I', 0, 1u, "0", 0,
     "\t\tMONITOR_SYNC_EVENT              = %-10d            #Whether to enable monitor sync event\n"},
    {585, "IO_TIMEOUT", 1, 21, 'I', 0, 3600u, "300", 1,
     "\t\tIO_TIMEOUT                      = %-10d            #Maximum time in seconds that read from disk or "
     "write to disk\n"},
    {586, "ENABLE_MONITOR_BP", 2, 21, 'I', 0, 1u, "1", 1,
     "\t\tENABLE_MONITOR_BP               = %-10d            #Whether to enable monitor bind param. 1: TRUE. "
     "0:FALSE. default:1\n"},
    {591, "DW_ERROR_TIME", 2, 22, 'I', 0, 1800u, "60", 2,
     "\t\tDW_ERROR_TIME                   = %-10d            #Time in seconds that used to determine whether "
     "ZVWATCHER exist\n"},
    {593, "DW_PORT", 1, 22, 'I', 1024, 65534u, "0", 1,
     "\t\tDW_PORT                         = %-10d            #Instance tcp port for watch2\n"},
    {607, "MAIL_INI", 1, 26, 'I', 0, 1u, "0", 0,
     "\n#configuration file\n\t\tMAIL_INI                        = %-10d            #zvmal.ini\n"},
    {608, "MAL_INI", 1, 26, 'I', 0, 1u, "0", 1,
     "\n#configuration file\n\t\tMAL_INI                         = %-10d            #zvmal.ini\n"},
    {609, "ARCH_INI", 2, 26, 'I', 0, 1u, "0", 1,
     "\t\tARCH_INI                        = %-10d            #zvarch.ini\n"},
    {610, "REP_INI", 1, 26, 'I', 0, 1u, "0", 1,
     "\t\tREP_INI                         = %-10d            #zvrep.ini\n"},
    {611, "LLOG_INI", 1, 26, 'I', 0, 1u, "0", 1,
     "\t\tLLOG_INI                        = %-10d            #zvllog.ini\n"},
    {612, "TIMER_INI", 1, 26, 'I', 0, 1u, "0", 1,
     "\t\tTIMER_INI                       = %-10d            #zvtimer.ini\n"},
    {613, "MPP_INI", 1, 26, 'I', 0, 1u, "0", 1,
     "\t\tMPP_INI                         = %-10d            #zvmpp.ini\n"},
    {614, "MPP_FILE_INI", 0, 26, 'I', 0, 1u, "0", 0,
     "\t\tMPP_FILE_INI                    = %-10d            #mpp_ini in ini file\n"},
    {615, "DFS_INI", 1, 26, 'I', 0, 1u, "0", 1,
     "\t\tDFS_INI                         = %-10d            #zvdfs.ini\n"},
    {621, "GLOBAL_STR_CASE_SENSITIVE", 0, 28, 'I', 0, 4294967294u, "1", 0,
     "\t\tglobal_str_case_sensitive       = %-10u\n"},
    {623, "GLOBAL_PAGE_SIZE", 0, 28, 'I', 0, 4294967294u, "8192", 0,
     "\t\tglobal_page_size                = %-10u\n"},
    {634, "BLANK_PAD_MODE", 0, 28, 'I', 0, 1u, "0", 0, "\t\tblank_pad_mode                  = %-10d\n"},
    {635, "GLOBAL_CHARSET", 0, 28, 'I', 0, 2u, "0", 0, "\t\tglobal_charset                  = %-10d\n"},
    {641, "CHAR_FIX_STORAGE", 0, 28, 'I', 0, 1u, "0", 0, "\t\tchar_fix_storage                = %-10d\n"},
    {642, "SQL_LOG_FORBID", 0, 28, 'I', 0, 1u, "0", 0, "\t\tsql_log_forbid                  = %-10d\n"},
    {650, "TIME_ZONE", 0, 28, 'I', -780, 780u, "0", 0, "\t\tTIME_ZONE                       = %-10d\n"},
    {651, "LENGTH_IN_CHAR", 0, 28, 'I', 0, 1u, "0", 0, "\t\tLENGTH_IN_CHAR                  = %-10d\n"},
    {657, "QSC_SEQNO", 0, 27, 'I', 0, 15u, "0", 0,
     "\n#QSC configuration\n\t\tQSC_SEQNO                       = %-10d            #sequenece number of "
     "zorvan share cluster\n"},
    {658, "QSC_NODE", 0, 27, 'I', 2, 16u, "1", 0, "\t\tQSC_NODE                        = %-10d\n"},
    {664, "QSC_N_OK_EP", 1, 27, 'I', 0, 16u, "1", 0,
     "\t\tQSC_N_OK_EP                     = %-10d            #Number Of ok EP\n"},
    {667, "VAV_PATH", 1, 27, 'T', 0, 0u, "", 0,
     "\t\tVAV_PATH                        = %-10s            #Path of vav disk\n"},
    {683, "HA_OTHER_INST_IP", 0, 28, 'T', 0, 0u, "", 0,
     "\t\tHA_OTHER_INST_IP                = %-10s            #HA instance check IP\n"},
    {685, "HA_INST_CHECK_IP", 1, 28, 'T', 0, 0u, "", 1,
     "\t\tHA_INST_CHECK_IP                = %-10s            #HA instance check IP\n"},
    {686, "HA_INST_CHECK_PORT", 1, 28, 'I', 1024, 65534u, "65534", 1,
     "\t\tHA_INST_CHECK_PORT              = %-10d            #HA instance check port\n"},
    {695, "ID_RECYCLE_FLAG", 1, 28, 'I', 0, 1u, "0", 1,
     "\t\tID_RECYCLE_FLAG                 = %-10d            #Enable ID recycle\n"},
    {712, "COMMIT_WRITE", 2, 13, 'T', 0, 0u, "IMMEDIATE,WAIT", 1,
     "\t\tCOMMIT_WRITE                    = %-15s       #wait means normal commit; nowait may speed up "
     "commit, but may not assure ACID,immediate,batch just support syntax parsing\n"},
    {720, "QPC_MODE", 0, 28, 'I', 0, 4u, "0", 0,
     "\t\tQPC_MODE                        = %-10d            #qpc mode, 0: None, 1: MP, 2: BP, 3: SP, 4: "
     "BS\n"},
    {744, "ELOG_ERR_ARR", 1, 19, 'T', 0, 0u, "", 1,
     "\t\tELOG_ERR_ARR                    = %-10s            #zverrs need to generate elog\n"},
    {804, "DB_FILE_NAME_CONVERT", 1, 9, 'T', 0, 0u, "", 1,
     "\t\tDB_FILE_NAME_CONVERT            = %-10s            #Patterns to map primary database files to "
     "standby database files\n"},
    {811, "TRC_LOG_MODULE", 2, 9, 'T', 0, 0u, "ALL", 1,
     "\t\tTRC_LOG_MODULE                  = %-10s            #Trace log module config\n"},
    {816, "STHD_FLAG", 1, 3, 'I', 0, 3u, "0", 1,
     "\t\tSTHD_FLAG                       = %-10d            #Whether to use SQL threads pool\n"},
    {837, "BP_ITEM_MAXSIZE", 2, 21, 'I', 1, 500u, "50", 1,
     "\t\tBP_ITEM_MAXSIZE                 = %-10d            #The maximum memory size of BINDDATA column on "
     "V$SQL_BINDDATA_HISTORY in Kbytes\n"},
    {839, "LOG_FILE_POSTFIX_NAME", 2, 11, 'T', 0, 0u, "log", 1,
     "\t\tLOG_FILE_POSTFIX_NAME           = %-10s            #The postfix name of archive log file\n"},
    {841, "SMALL_TABLE_THRESHOLD", 2, 19, 'I', 0, 4294967294u, "2560", 1,
     "\t\tSMALL_TABLE_THRESHOLD           = %-10u            #The boundary between short tables and large "
     "tables\n"},
    {853, "IPV6_ZID", 2, 14, 'T', 0, 0u, "", 1,
     "\t\tIPV6_ZID                        = %-10s            #The NIC Zone id to use in connection\n"},
    {866, "PTX_ROLLBACK", 1, 9, 'I', 0, 1u, "0", 1,
     "\t\tPTX_ROLLBACK                    = %-10d            #Whether to support ptx rollback, 0:no, "
     "1:yes\n"},
    {872, "FLOAT_MODE", 1, 15, 'I', 0, 1u, "0", 1,
     "\t\tFLOAT_MODE                      = %-10d            #FLOAT mode, 0:ZV; 1:ORACLE\n"},
    {877, "BCT_PATH", 0, 0, 'T', 0, 0u, "", 1,
     "\t\tBCT_PATH                        = %-32s            #BCT file path\n"},
    {922, "QSC_SLOT_WAIT_TIMEOUT", 2, 27, 'I', 0, 3600u, "600", 1,
     "\t\tQSC_SLOT_WAIT_TIMEOUT           = %-10d            #QSC request timeout in seconds\n"},
    {927, "SQLTUNE_CATEGORY", 4, 9, 'T', 0, 0u, "DEFAULT", 1,
     "\t\tSQLTUNE_CATEGORY               = %-10s            #The category of SQL profiles that take effect "
     "in the session\n"},
    {929, "ZVTHRD_INI", 2, 26, 'I', 0, 1u, "0", 1,
     "\t\tZVTHRD_INI                      = %-10d            #zvthrd.ini\n"},
};

// Two decisions change what the reference prints: a range past 2^31-1 is written with an
// unsigned conversion of the same width (else values above it come back negative), and the
// default "PARTIAL" of RS_BDTA_FLAG, which is no integer, is what the reader keeps of it: 0.
std::string expected_format(const FullRow& r)
{
    // The format must not be null here, since a std::string is built from it; the caller leaves
    // out the row that is given in words.
    std::string f = r.fmt;
    // Strictly greater, because 2147483647 itself still fits a signed int. SCAN_CPU, an integer
    // with the maximum 4294967294, gets the unsigned conversion. CTL_BAK_NUM, with its maximum of
    // 100 and its wider %-32d, comes back as it was stated.
    if (r.type == 'I' && r.max > 2147483647u) {
        // Rows such as SMALL_TABLE_THRESHOLD and GLOBAL_PAGE_SIZE are stated with %-10u already,
        // so the search finds nothing and the format stays. Where it does find the conversion,
        // five characters replace five and the field width is still 10, so the text after the
        // value keeps its column.
        size_t at = f.find("%-10d");
        if (at != std::string::npos)
            f.replace(at, 5, "%-10u");
    }
    return f;
}

// Ties each stated row to the table by name and number, then compares the descriptor, the answers
// of the type functions, the write format and the default. The default is read from a freshly
// filled record, so a failure in that last part can come from the setter as well as from the
// table.
TEST(IniCatalog, RowsGivenInFullAreCopiedExactly)
{
    // Guards the list above and not the table: a row dropped from it by accident would just
    // shorten the loop and go unnoticed. The number has to change together with the list.
    ASSERT_EQ(std::size(k_full_rows), 164u);
    // One record serves all the rows, as nothing in the loop writes to it.
    DefaultRecord defaults;
    for (const FullRow& r : k_full_rows) {
        // Adds the parameter name to a failure message; most of the checks below would otherwise
        // show bare numbers that fit many rows.
        SCOPED_TRACE(r.name);
        // An assertion rather than an expectation: once a name sits at another number, d below
        // would describe a different parameter and the remaining comparisons would be noise. It
        // ends the whole test and not just this row, so after a shift in the table the first name
        // reported is the lowest stated row that moved.
        ASSERT_EQ(ini_get_zvini_array_index(r.name), r.no);
        const ini_para_desc& d = zvini_alter_array_1[r.no];
        EXPECT_EQ(d.kind, r.kind);
        EXPECT_EQ(d.category, r.cat);
        EXPECT_EQ(d.write_mode, r.wm);
        // The three functions have to answer with exactly 1 or 0, not merely with something
        // nonzero, and for one row just one of them may answer 1. An integer row such as BUFFER
        // needs 1, 0, 0 in this order, a double row 0, 1, 0 and a text row 0, 0, 1.
        EXPECT_EQ(ini_para_is_integer(r.no), r.type == 'I' ? 1 : 0);
        EXPECT_EQ(ini_para_is_double(r.no), r.type == 'D' ? 1 : 0);
        EXPECT_EQ(ini_para_is_string(r.no), r.type == 'T' ? 1 : 0);
        if (r.type != 'T') {
            // Double rows are compared here too, and their bounds are whole numbers:
            // INDEX_SKIP_SCAN_RATE has 0 and 1. Text rows are left out, because their 0 and 0 in
            // k_full_rows are fillers and say nothing about the table.
            EXPECT_EQ(d.min, r.min);
            EXPECT_EQ(d.max, r.max);
        }
        // SEC_PRIV_MODE is the one row with a null format, and expected_format cannot take null.
        // Its line is checked by SecurityModeLineNamesItsFourModes instead.
        if (r.fmt != nullptr)
            EXPECT_STREQ(d.write_format, expected_format(r).c_str());
        if (r.type == 'T') {
            // A long text is expected to be empty whatever the row states as its default. A short
            // text has to match as a whole, for example "IMMEDIATE,WAIT" for COMMIT_WRITE or
            // "../log" for SVR_LOG_FILE_PATH.
            EXPECT_EQ(defaults.text(r.no),
                      rvi::params::is_long_text(r.no) ? std::string() : std::string(r.def));
        } else if (r.type == 'D') {
            // Compared without a tolerance: the stored default has to be the very double that
            // strtod gives for the stated text, for 0.0025 the nearest value that a double can
            // hold.
            EXPECT_EQ(defaults.f64(r.no), strtod(r.def, nullptr));
        } else if (strcmp(r.def, "PARTIAL") == 0) {
            // strtol would give 0 for this word as well, since it finds no digits in it. The
            // separate branch states the expected 0 outright and does not lean on that behaviour.
            EXPECT_EQ(defaults.i32(r.no), 0);
        } else {
            // strtol returns a long while the slot is read as int32_t. The largest integer default
            // stated above is 1000000, so no value is cut or changes its sign on the way.
            EXPECT_EQ(defaults.i32(r.no), strtol(r.def, nullptr, 10));
        }
    }
}

TEST(IniCatalog, SecurityModeLineNamesItsFourModes)
{
    // Number 497 is the row whose format is null in k_full_rows. RowsGivenInFullAreCopiedExactly
    // ties the number to the name, and the name at the start of head confirms it once more.
    const char* fmt = zvini_alter_array_1[497].write_format;
    const char* head = "\t\tSEC_PRIV_MODE                   = %-10d            "
                       "#Security privilege management mode, 0: TRADITION, ";
    // Just the length of head is compared, so the text after mode 0 is left open at this point.
    // The layout is the usual one: 13 characters of name and 19 blanks make the 32, and the value
    // is padded to 10.
    EXPECT_EQ(strncmp(fmt, head, strlen(head)), 0) << fmt;
    // Each mode is searched for by itself, so neither the order nor the words between them are
    // checked. For modes 1 and 3 the number with its colon is enough, while mode 2 must also be
    // called EVAL. The failure message prints the piece that was not found.
    for (const char* mode : {"1: ", "2: EVAL", "3: "})
        EXPECT_NE(strstr(fmt, mode), nullptr) << mode;
}

// ---- fixed numbers ------------------------------------------------------------------------

TEST(IniCatalog, HintNumbersNameTheirParameters)
{
    // Bare numbers stand here in place of the INI_P_ constants, as a constant that moved along
    // with the table would hide the very shift that this test looks for. A row inserted ahead of
    // number 38, say, would push SORT_BUF_SIZE to 39, and the first comparison would fail.
    const std::pair<int32_t, const char*> hints[] = {{38, "SORT_BUF_SIZE"},
                                                     {39, "SORT_BLK_SIZE"},
                                                     {41, "SORT_FLAG"},
                                                     {42, "HAGR_HASH_SIZE"},
                                                     {47, "HJ_BUF_SIZE"},
                                                     {50, "HAGR_BUF_SIZE"},
                                                     {52, "MTAB_MEM_SIZE"},
                                                     {53, "FTAB_MEM_SIZE"},
                                                     {55, "MMT_SIZE"},
                                                     {56, "MMT_FLAG"},
                                                     {68, "HAGR_DISTINCT_HASH_TABLE_SIZE"},
                                                     {69, "CNNTB_HASH_TABLE_SIZE"},
                                                     {102, "CTE_MAXRECURSION"},
                                                     {137, "HASH_PLL_OPT_FLAG"},
                                                     {144, "SLCT_ERR_PROCESS_FLAG"},
                                                     {158, "ORDER_BY_NULLS_FLAG"},
                                                     {171, "TOP_ORDER_OPT_FLAG"},
                                                     {206, "ENHANCE_BIND_PEEKING"},
                                                     {213, "INVOCATION_OPT_FLAG"},
                                                     {222, "HASH_JOIN_LOOP_TIMES"},
                                                     {223, "ENABLE_NEST_LOOP_JOIN_CACHE"},
                                                     {304, "BDTA_SIZE"},
                                                     {306, "JOIN_HASH_SIZE"},
                                                     {308, "ONE_GROUP_SIZE"},
                                                     {328, "PARALLEL_POLICY"},
                                                     {384, "SQL_SAFE_UPDATE_ROWS"},
                                                     {455, "ENABLE_TMP_TAB_ROLLBACK"},
                                                     {572, "AP_PARALLEL_DEGREE"},
                                                     {573, "ENABLE_ECS_MSG_CHECK"},
                                                     {574, "ENABLE_MONITOR"},
                                                     {583, "TIMEOUT"},
                                                     {682, "QSC_TABLESPACE_BALANCE"},
                                                     {699, "ENABLE_BLOB_CMP_FLAG"},
                                                     {711, "SORT_ADAPTIVE_FLAG"},
                                                     {783, "STAT_OPT_FLAG"},
                                                     {785, "PLAN_OP_FLAG"},
                                                     {838, "LIKE_PATTERN_NUM"},
                                                     {841, "SMALL_TABLE_THRESHOLD"},
                                                     {849, "HASH_OPT_FLAG"},
                                                     {866, "PTX_ROLLBACK"},
                                                     {907, "INDEX_FINS_FLAG"},
                                                     {949, "NO_USE_0"}};
    // Guards the typed list against a lost entry; it has to change together with the list.
    ASSERT_EQ(std::size(hints), 42u);
    for (const auto& [no, name] : hints) {
        // An expectation and not an assertion, so that one shift in the table reports all the
        // numbers of the list that it moved.
        EXPECT_STREQ(ini_get_para_name(no), name) << no;
        // All 42 have to be integer rows. The answer is compared with 1 exactly, so a function
        // that returned some other nonzero value would fail here.
        EXPECT_EQ(ini_para_is_integer(no), 1) << name;
    }
    // Numbers that the cluster-role code and the runtime foundation's host use.
    const std::pair<int32_t, const char*> others[] = {{720, "QPC_MODE"},
                                                      {721, "QPC_LOG_INTERVAL"},
                                                      {810, "SYS_DEBUG_FLAG"},
                                                      {834, "RAFT_SHADOW"},
                                                      {245, "LPQ_MOTION_FACTOR"},
                                                      {358, "HLDR_BUF_SIZE"},
                                                      {389, "DFS_PAGE_FLUSH_VALIDATE"},
                                                      {585, "IO_TIMEOUT"},
                                                      {679, "QSC_FILE_INIT_ASYNC"},
                                                      {863, "QSC_SLOW_DEVICE_CHECK"},
                                                      {865, "QSC_IOSPEED_RECENT_COUNT"}};
    // Checked by name alone, because the list is of mixed type: number 245, LPQ_MOTION_FACTOR, is
    // a double row and would fail the integer check of the list above.
    for (const auto& [no, name] : others)
        EXPECT_STREQ(ini_get_para_name(no), name) << no;
}

// The list is compared position by position, and its order is not that of the numbers: 0 is
// followed by 639, 623 and 621. Reordering it is therefore a change that this test reports, even
// when the same 27 parameters remain.
TEST(IniCatalog, OptionListNamesItsParameters)
{
    const struct {
        const char* name;
        // Held as uint32_t, while the name and type functions take int32_t; this is why list[i].no
        // is cast in the loop.
        uint32_t no;
        // 2 for a text and 0 for the rest. The four texts are CTL_PATH, INSTANCE_NAME,
        // EXTERNAL_CRYPTO_NAME and RLOG_ENC_KEY. A new text parameter entered with 0 would fail
        // the comparison with the type function at the end of the loop.
        uint32_t type;
    } want[] = {{"CTL_PATH", 0, 2},
                {"GLOBAL_EXTENT_SIZE", 639, 0},
                {"GLOBAL_PAGE_SIZE", 623, 0},
                {"GLOBAL_STR_CASE_SENSITIVE", 621, 0},
                {"GLOBAL_CHARSET", 635, 0},
                {"LENGTH_IN_CHAR", 651, 0},
                {"INSTANCE_NAME", 9, 2},
                {"PORT_NUM", 294, 0},
                {"TIME_ZONE", 650, 0},
                {"ENABLE_PAGE_CHECK", 346, 0},
                {"EXTERNAL_CIPHER_ID", 624, 0},
                {"EXTERNAL_HASH_ID", 625, 0},
                {"EXTERNAL_CRYPTO_NAME", 626, 2},
                {"USBKEY_FLAG", 631, 0},
                {"DB_BLOCK_ENC_ID", 633, 0},
                {"PAGE_ENC_SLICE_SIZE", 632, 0},
                {"RLOG_ENC_KEY", 630, 2},
                {"BLANK_PAD_MODE", 634, 0},
                {"MAL_INI", 608, 0},
                {"ARCH_INI", 609, 0},
                {"MPP_INI", 613, 0},
                {"USE_NEW_HASH", 652, 0},
                {"GLOBAL_PRIV_FLAG", 622, 0},
                {"CHAR_FIX_STORAGE", 641, 0},
                {"SQL_LOG_FORBID", 642, 0},
                {"PAGE_CHECK_ID", 644, 0},
                {"GLOBAL_ENV_LABEL", 826, 0}};
    // Has to stop the test when the count differs: the loop reads list[0] to list[26], and a
    // shorter list would be read past its end.
    ASSERT_EQ(ini_get_option_paras_count(), 27);
    const ini_option_para* list = ini_get_option_paras();
    for (int i = 0; i < 27; i++) {
        SCOPED_TRACE(want[i].name);
        EXPECT_EQ(list[i].no, want[i].no);
        EXPECT_EQ(list[i].type, want[i].type);
        // The name is looked up through the number in the list and not through the one in want.
        // Together with the comparison of the numbers this shows that the list, the parameter
        // table and the row typed above agree on one parameter.
        EXPECT_STREQ(ini_get_para_name(static_cast<int32_t>(list[i].no)), want[i].name);
        // The type word agrees with the parameter's type.
        EXPECT_EQ(ini_para_is_string(static_cast<int32_t>(list[i].no)), want[i].type == 2 ? 1 : 0);
    }
}

// The two lists of numbers divide the whole table: a row in neither of them is taken for an
// integer. A new text or double parameter has to be added to its list and to the count below, or
// its s or f conversion fails in the integer case.
TEST(IniCatalog, TextAndDoubleNumbersHoldTextAndDoubleRows)
{
    // Among these are the five key texts, 626 to 630, and the five texts that are kept through a
    // pointer: 90, 396, 397, 398 and 804. For the write format they are like the others, as printf
    // gets a const char* in each case.
    const int32_t texts[] = {0,   1,   3,   4,   5,   6,   7,   8,   9,   10,  90,  295, 342, 343,
                             396, 397, 398, 417, 485, 487, 502, 506, 515, 530, 531, 532, 533, 534,
                             550, 551, 557, 559, 566, 567, 568, 570, 626, 627, 628, 629, 630, 667,
                             683, 685, 689, 712, 743, 744, 769, 784, 804, 811, 839, 853, 877, 927};
    // Six of these, 194, 236, 237 and 245 to 247, are the session-level doubles that
    // SessionLevelRowsHaveTheirStatedShape lists by name. The other five have a different kind.
    const int32_t doubles[] = {194, 236, 237, 245, 246, 247, 273, 363, 445, 681, 691};
    // 56 texts and 11 doubles set 67 rows apart, so the remaining INI_PARA_COUNT - 67 rows must
    // print as integers.
    ASSERT_EQ(std::size(texts), 56u);
    ASSERT_EQ(std::size(doubles), 11u);
    // Integer is the starting value for each row, and the two loops overwrite the listed
    // positions. They index without a check, so a listed number has to be below INI_PARA_COUNT.
    std::vector<char> type(INI_PARA_COUNT, 'I');
    for (int32_t no : texts)
        type[no] = 'T';
    for (int32_t no : doubles)
        type[no] = 'D';
    // The type functions are not asked here. The format is held against the typed lists, which
    // makes this a second and independent statement of the types: a row whose type and format were
    // changed together would pass a check of one against the other, but not this one.
    for (int32_t no = 0; no < INI_PARA_COUNT; no++) {
        const char* fmt = zvini_alter_array_1[no].write_format;
        // Every format holds exactly one conversion, and it fits the type.
        std::vector<char> convs;
        // Walks from one percent sign to the next. The step of the loop searches again from p, so
        // the body has to leave p behind the sign it has just dealt with; otherwise the same sign
        // would be found without end.
        for (const char* p = strchr(fmt, '%'); p != nullptr; p = strchr(p, '%')) {
            // A doubled sign prints a literal percent and takes no value. Both characters are
            // skipped, because stepping over one alone would make the second look like the start
            // of a conversion. The continue still runs the loop's strchr, from the character after
            // the pair.
            if (p[1] == '%') {
                p += 2;
                continue;
            }
            // q passes the flags, width and precision and stops at the conversion letter: in
            // %-10.4f it goes over '-', '1', '0', '.' and '4' and stops at 'f', in %-32s it stops
            // at 's'. Length modifiers are not passed over, so for %ld the letter recorded would
            // be 'l', which none of the three cases below accepts.
            const char* q = p + 1;
            // The terminator is tested first because strchr also finds '\0', at the end of the
            // string it searches. Without that test, a format that ended inside a conversion would
            // send q past its end.
            while (*q != '\0' && (strchr("-+ #0.", *q) != nullptr || isdigit(static_cast<unsigned char>(*q))))
                q++;
            convs.push_back(*q);
            // Goes on from the conversion letter, which is not a percent sign, so the next search
            // finds a later conversion. If the format ended early, p now points at the terminator
            // and the search ends the loop.
            p = q;
        }
        SCOPED_TRACE(zvini_alter_array_1[no].name);
        // A line is printed with one value, as print_line does. A second conversion would read an
        // argument that was never passed, and a format with none would drop the value. The
        // assertion also keeps convs[0] below from reading an empty vector.
        ASSERT_EQ(convs.size(), 1u) << fmt;
        switch (type[no]) {
        case 'T':
            EXPECT_EQ(convs[0], 's');
            break;
        case 'D':
            EXPECT_EQ(convs[0], 'f');
            break;
        default:
            // d, u and X each take one argument of the size of an int. The signed form has to stay
            // allowed for the smaller ranges: TIME_ZONE, with a minimum of -780, is printed with
            // %-10d and would lose its sign as u.
            EXPECT_NE(strchr("duX", convs[0]), nullptr) << fmt;
            // A range past 2^31-1 is printed unsigned.
            if (zvini_alter_array_1[no].max > 2147483647u)
                EXPECT_NE(convs[0], 'd') << fmt;
        }
    }
}

TEST(IniCatalog, KeyTextsAreNeverWrittenNorSent)
{
    // The order is that of the table, since the loop takes 626 + i for the row named keys[i]. The
    // five rows have to stay together at 626 to 630; KeyTextsAreWipedWholeAndNothingElse is
    // written for the same range.
    const char* keys[] = {"EXTERNAL_CRYPTO_NAME", "GLOBAL_SVR_KEY", "GLOBAL_DB_KEY", "DB_BLOCK_ENC_KEY",
                          "RLOG_ENC_KEY"};
    for (int32_t i = 0; i < 5; i++) {
        const ini_para_desc& d = zvini_alter_array_1[626 + i];
        // The name comes first, so that the zeros found below are known to belong to a key and not
        // to a neighbour that has moved into its place.
        EXPECT_STREQ(d.name, keys[i]);
        // The two zeros are separate settings and neither follows from the other, so both are
        // checked on each of the five rows. Giving either of them another value for a key is a
        // change that this test is there to stop.
        EXPECT_EQ(d.sync_mask, 0) << keys[i];
        // A 0 here is not the mark of a key, as ordinary rows such as UTHR_FLAG and BLANK_PAD_MODE
        // have it too. Code that needs to know whether a row is a key has to ask is_key_text.
        EXPECT_EQ(d.write_mode, 0) << keys[i];
        EXPECT_EQ(ini_para_is_string(626 + i), 1) << keys[i];
    }
}

// Works on a record of its own that is filled by hand, so the test needs neither defaults nor a
// stored key and looks at bytes alone.
TEST(IniCatalog, KeyTextsAreWipedWholeAndNothingElse)
{
    auto rec = std::make_unique<ini_info>();
    // With 0x5a in each byte no slot holds a terminator. A wipe that cleared the first byte alone
    // would leave marks behind, and one that looked for the end of the text would run on into the
    // following slots; the loop below reports both. The pointer slots hold nonsense after this, so
    // the record must not be given to code that reads or frees a long text.
    memset(rec.get(), 0x5a, sizeof(ini_info));
    rvi::params::wipe_key_texts(rec.get());
    // Takes in the five keys and the rows on both sides of them, 620 to 625 and 631 to 639, so a
    // wipe that also cleared one of these neighbours is noticed.
    for (int32_t no = 620; no < 640; no++) {
        const unsigned char* slot = rec->slots + zvini_alter_array_1[no].value_offset;
        // The full width counts, with the byte for the terminator: 129 bytes for
        // EXTERNAL_CRYPTO_NAME, whose capacity is 128, and 128 bytes for each of the other four,
        // whose capacity is 127. Bytes behind a short text could still hold the rest of an
        // earlier, longer one, so clearing up to the end of the current text would not be enough.
        uint32_t width = rvi::params::slot_width(no);
        // The range is written out in numbers, so that is_key_text is checked against something
        // other than itself. A sixth key would need a change here, in the list of
        // KeyTextsAreNeverWrittenNorSent and in is_key_text.
        bool key = no >= 626 && no <= 630;
        EXPECT_EQ(rvi::params::is_key_text(no), key) << no;
        for (uint32_t i = 0; i < width; i++) {
            // Bytes of a key have to be 0 and the others still 0x5a. The break below limits a bad
            // slot to one message, which gives the position of its first wrong byte; the remaining
            // rows are still examined.
            if (slot[i] != (key ? 0 : 0x5a)) {
                ADD_FAILURE() << zvini_alter_array_1[no].name << " byte " << i;
                break;
            }
        }
    }
}

// Session-level parameters: 266 integers, one text and the six doubles with their bounds.
TEST(IniCatalog, SessionLevelRowsHaveTheirStatedShape)
{
    // The rows are picked by kind alone, and each falls into one of three groups: 266 integers, 1
    // text and 6 doubles make 273 session-level rows.
    int ints = 0;
    // The names are collected rather than counted. They come in ascending table order, so the
    // comparisons below fix that order too, and a failure prints the names that differ.
    std::vector<std::string> texts, doubles;
    for (int32_t no = 0; no < INI_PARA_COUNT; no++) {
        if (zvini_alter_array_1[no].kind != INI_KIND_SESS)
            continue;
        // Integer is whatever remains when a row is neither text nor double, so the integer
        // function itself is not tested here; RowsGivenInFullAreCopiedExactly does that for the
        // stated rows.
        if (ini_para_is_string(no))
            texts.push_back(zvini_alter_array_1[no].name);
        else if (ini_para_is_double(no))
            doubles.push_back(zvini_alter_array_1[no].name);
        else
            ints++;
    }
    // A number alone: it shows that an integer parameter has entered or left the session kind, but
    // not which one. If one enters while another leaves, the count stays the same.
    EXPECT_EQ(ints, 266);
    EXPECT_EQ(texts, std::vector<std::string>{"SQLTUNE_CATEGORY"});
    // The parentheses around the vector are needed, because the preprocessor does not treat braces
    // as a group and would take the commas between the names for separators of macro arguments.
    // The comparison above has a single name and does without them.
    EXPECT_EQ(doubles,
              (std::vector<std::string>{"INDEX_SKIP_SCAN_RATE", "SEL_RATE_EQU", "SEL_RATE_SINGLE",
                                        "LPQ_MOTION_FACTOR", "MPP_MOTION_FACTOR", "COST_RANK_FACTOR"}));
}

// ---- sections -------------------------------------------------------------------------------

struct CategoryList {
    // Compared with the category of the descriptor. A section is not one unbroken run of numbers:
    // section 0 starts with CTL_PATH, number 0, and ends with BCT_PATH, number 877.
    int cat;
    // In ascending order of the parameter numbers and not by alphabet. The test compares the order
    // as well, so a new parameter has to be entered at the place that its number gives it: in
    // section 26, ZVTHRD_INI (929) comes after DFS_INI (615).
    std::vector<const char*> names;
};

// clang-format off
const CategoryList k_categories[] = {
    {0, {
        "CTL_PATH", "CTL_BAK_PATH", "CTL_BAK_NUM", "SYSTEM_PATH", "CONFIG_PATH", "TEMP_PATH", "BAK_PATH",
        "AUD_PATH", "DFS_PATH", "XBOX_DUMP_PATH", "BCT_PATH"}},
    {1, {
        "INSTANCE_NAME", "INSTANCE_ADDR"}},
    {2, {
        "MAX_OS_MEMORY", "MEMORY_POOL", "MEMORY_N_POOLS", "MEMORY_TARGET", "MEMORY_EXTENT_SIZE",
        "MEMORY_LEAK_CHECK", "MEMORY_MAGIC_CHECK", "HUGEPAGE_THRESHOLD", "MEMORY_BAK_POOL",
        "HUGE_MEMORY_PERCENTAGE", "HUGE_BUFFER", "HUGE_BUFFER_POOLS", "BUFFER", "BUFFER_POOLS",
        "BUFFER_MODE", "FAST_POOL_PAGES", "FAST_ROLL_PAGES", "KEEP", "RECYCLE", "RECYCLE_POOLS", "ROLLSEG",
        "ROLLSEG_POOLS", "BUFFER_FAST_RELEASE", "MULTI_PAGE_GET_NUM", "PRELOAD_SCAN_NUM",
        "PRELOAD_EXTENT_NUM", "MAX_BUFFER", "SORT_BUF_SIZE", "SORT_BLK_SIZE", "SORT_BUF_GLOBAL_SIZE",
        "SORT_FLAG", "HAGR_HASH_SIZE", "MAIL_BUF_SIZE", "MAIL_VPOOL_SIZE", "MAL_LEAK_CHECK",
        "HJ_BUF_GLOBAL_SIZE", "HJ_BUF_SIZE", "HJ_BLK_SIZE", "HAGR_BUF_GLOBAL_SIZE", "HAGR_BUF_SIZE",
        "HAGR_BLK_SIZE", "MTAB_MEM_SIZE", "FTAB_MEM_SIZE", "MMT_GLOBAL_SIZE", "MMT_SIZE", "MMT_FLAG",
        "DICT_BUF_SIZE", "HFS_CACHE_SIZE", "VM_STACK_SIZE", "VM_POOL_SIZE", "VM_POOL_TARGET",
        "SESS_POOL_SIZE", "SESS_POOL_TARGET", "RT_HEAP_TARGET", "VM_MEM_HEAP", "RFIL_RECV_BUF_SIZE",
        "COLDATA_POOL_SIZE", "HAGR_DISTINCT_HASH_TABLE_SIZE", "CNNTB_HASH_TABLE_SIZE",
        "GLOBAL_RTREE_BUF_SIZE", "SINGLE_RTREE_BUF_SIZE", "SORT_OPT_SIZE", "TSORT_OPT", "DFS_BUF_FLUSH_OPT",
        "BIND_PLN_PERCENT", "FBACK_HASH_SIZE", "XBOX_MEMORY_TARGET", "LIKE_PATTERN_NUM",
        "MEM_POOL_EXTEND_MODE"}},
    {3, {
        "WORKER_THREADS", "TASK_THREADS", "UTHR_FLAG", "MAL_UTHR_FLAG", "FAST_RW_LOCK", "SPIN_TIME",
        "WORK_THRD_STACK_SIZE", "WORK_THRD_RESERVE_SIZE", "WORKER_CPU_PERCENT", "NESTED_C_STYLE_COMMENT",
        "STHD_FLAG", "STHD_GRP_NUM", "STHD_THREAD_NUM"}},
    {4, {
        "USE_PLN_POOL", "DYN_SQL_CAN_CACHE", "VPD_CAN_CACHE", "RS_CAN_CACHE", "RS_CACHE_TABLES",
        "RS_CACHE_MIN_TIME", "RS_BDTA_FLAG", "RS_BDTA_BUF_SIZE", "RS_TUPLE_NUM_LIMIT", "RESULT_SET_LIMIT",
        "RESULT_SET_FOR_QUERY", "SESSION_RESULT_SET_LIMIT", "BUILD_FORWARD_RS", "MAX_OPT_N_TABLES",
        "MAX_N_GRP_PUSH_DOWN", "CNNTB_MAX_LEVEL", "CTE_MAXRECURSION", "CTE_OPT_FLAG", "BATCH_PARAM_OPT",
        "CLT_CONST_TO_PARAM", "BUILD_HASH_BASE_COST", "CPU_COST_FACTOR", "LIKE_OPT_FLAG",
        "FILTER_PUSH_DOWN", "USE_MCLCT", "MPP_OP_JUMP", "PHF_NTTS_OPT", "MPP_MOTION_SYNC", "USE_FTTS",
        "INV_DETERMINISTIC_FLAG", "MULTI_HASH_DIS_OPT", "MPP_UPD_DEL_OPT", "UPD_DEL_OPT",
        "MPP_DML_FORCE_OPT", "ENABLE_INVISIBLE_COL", "ENABLE_INJECT_HINT", "FETCH_PACKAGE_SIZE",
        "UPD_QRY_LOCK_MODE", "ENABLE_DIST_IN_SUBQUERY_OPT", "MAX_OPT_N_OR_BEXPS", "USE_HAGR_FLAG",
        "DTABLE_PULLUP_FLAG", "VIEW_PULLUP_FLAG", "VIEW_PULLUP_MAX_TAB", "STR_NULL_OPS_COMPATIBLE",
        "GROUP_OPT_FLAG", "FROM_OPT_FLAG", "HAGR_PARALLEL_OPT_FLAG", "HAGR_DISTINCT_OPT_FLAG",
        "REFED_EXISTS_OPT_FLAG", "REFED_OPS_SUBQUERY_OPT_FLAG", "HASH_PLL_OPT_FLAG",
        "PARTIAL_JOIN_EVALUATION_FLAG", "MOTION_OPT_FLAG", "USE_FK_REMOVE_TABLES_FLAG",
        "USE_FJ_REMOVE_TABLE_FLAG", "OUTER_JOIN_INDEX_OPT_FLAG", "SLCT_OPT_FLAG", "SLCT_ERR_PROCESS_FLAG",
        "MPP_HASH_LR_RATE", "LPQ_HASH_LR_RATE", "USE_HTAB", "SEL_ITEM_HTAB_FLAG", "OR_CVT_HTAB_FLAG",
        "OP_SUBQ_CVT_IN_FLAG", "ENHANCED_SUBQ_MERGING", "CASE_WHEN_CVT_IFUN", "OR_NBEXP_CVT_CASE_WHEN_FLAG",
        "NONCONST_OR_CVT_IN_LST_FLAG", "OUTER_CVT_INNER_PULL_UP_COND_FLAG", "AUTOTRACE_LEVEL",
        "OPT_OR_FOR_HUGE_TABLE_FLAG", "ORDER_BY_NULLS_FLAG", "SUBQ_CVT_SPL_FLAG", "ENABLE_RQ_TO_SPL",
        "MULTI_IN_CVT_EXISTS", "PRJT_REPLACE_NPAR", "ENABLE_RQ_TO_INV", "SUBQ_EXP_CVT_FLAG",
        "USE_REFER_TAB_ONLY", "MAX_PHC_BE_NUM", "MAX_TABLES_IN_SELECT", "REFED_SUBQ_CROSS_FLAG",
        "IN_LIST_AS_JOIN_KEY", "OUTER_JOIN_FLATING_FLAG", "TOP_ORDER_OPT_FLAG", "TOP_ORDER_ESTIMATE_CARD",
        "PLACE_GROUP_BY_FLAG", "SINGLE_HTAB_REMOVE_FLAG", "TOP_DIS_HASH_FLAG", "ENABLE_RQ_TO_NONREF_SPL",
        "ENABLE_CHOOSE_BY_ESTIMATE_FLAG", "OPTIMIZER_MODE", "NEW_MOTION", "LDIS_NEW_FOLD_FUN",
        "DYNAMIC_CALC_NODES", "OPTIMIZER_MAX_PERM", "ENABLE_INDEX_FILTER", "OPTIMIZER_DYNAMIC_SAMPLING",
        "TABLE_STAT_FLAG", "AUTO_STAT_OBJ", "MONITOR_MODIFICATIONS", "MON_CHECK_INTERVAL",
        "NONREFED_SUBQUERY_AS_CONST", "HASH_CMP_OPT_FLAG", "OUTER_OPT_NLO_FLAG", "DISTINCT_USE_INDEX_SKIP",
        "USE_INDEX_SKIP_SCAN", "INDEX_SKIP_SCAN_RATE", "SPEED_SEMI_JOIN_PLAN", "COMPLEX_VIEW_MERGING",
        "HLSM_FLAG", "DEL_HP_OPT_FLAG", "OPTIMIZER_OR_NBEXP", "NPLN_OR_MAX_NODE", "OPTIMIZER_IN_NBEXP",
        "CNNTB_OPT_FLAG", "ADAPTIVE_NPLN_FLAG", "MULTI_UPD_OPT_FLAG", "MULTI_UPD_MAX_COL_NUM",
        "ENHANCE_BIND_PEEKING", "PHC_BE_ARR_NUM", "GSA_NUM", "NBEXP_OPT_FLAG", "HAGR_HASH_ALGORITHM_FLAG",
        "DIST_HASH_ALGORITHM_FLAG", "UNPIVOT_OPT_FLAG", "INVOCATION_OPT_FLAG", "VIEW_FILTER_MERGING",
        "ENABLE_PARTITION_WISE_OPT", "OPT_MEM_CHECK", "ENABLE_JOIN_FACTORIZATION", "QUERY_INFO_BITS",
        "EXPLAIN_SHOW_FACTOR", "ERROR_COMPATIBLE_FLAG", "HI_RIGHT_ORDER_FLAG", "HASH_JOIN_LOOP_TIMES",
        "ENABLE_NEST_LOOP_JOIN_CACHE", "ENABLE_TABLE_EXP_REF_FLAG", "OPT_CVT_VAR_COST_FACTOR",
        "OPT_MAX_ADAPTIVE_EXEC_TIMES", "OPERATION_NEW_MOTION", "SPL_SHARE_FLAG", "USE_MD_STAT",
        "BEXP_CALC_ST_FLAG", "AND_CVT_OR_BEXP_MAX_NUM", "BIND_PARAM_OPT_FLAG", "EXP_BALANCE_FLAG",
        "VIEW_OPT_FLAG", "DEPENDENCE_CHECK", "SORT_ADAPTIVE_FLAG", "QPC_OPT_FLAG", "QPC_SYNC_STEP",
        "QPC_SYNC_TOTAL", "XBOX_DUMP_THRESHOLD", "STMT_XBOX_REUSE", "XBOX_SHORT_MSG_SIZE", "MAX_HEAP_SIZE",
        "PLAN_OP_FLAG", "DUAL_ENABLE_SELECT", "LOAD_BINDED_PLN", "STAT_CACHE_CAPACITY", "FORALL_OPT",
        "HASH_OPT_FLAG", "SFUN_PUSH_DOWN_FLAG", "SKIP_CORRUPT_PAGE", "AUTO_GEN_PLAN"}},
    {5, {
        "SEL_RATE_EQU", "SEL_RATE_SINGLE", "HAVING_RATE_FACTOR", "INTER_RATE_FACTOR",
        "RET_NULL_RATE_FACTOR", "NLIJ_AMPLIFY_FACTOR"}},
    {6, {
        "CPU_SPEED", "N_RUNS", "MEM_BANDWIDTH", "LPQ_MOTION_FACTOR", "MPP_MOTION_FACTOR",
        "COST_RANK_FACTOR", "BASE_SCAN_CPU", "BASE_SEEK_CPU", "BASE_LKUP_CPU", "BASE_NLIJ_CPU",
        "BASE_HI_CPU", "BASE_MI_CPU", "BASE_NL_CPU", "BASE_FLT_CPU", "BASE_SORT_CPU", "SCAN_CPU",
        "SEEK_CPU", "LKUP_CPU", "NLIJ_CPU", "HI_CPU", "HI_SEARCH_CPU", "MI_CPU", "NL_CPU", "FLT_CPU",
        "LARGE_SORT_CPU", "SMALL_SORT_CPU", "MEM_INTENSE_DEGREE", "JOIN_ST_OPT_FLAG"}},
    {7, {
        "CKPT_RLOG_SIZE", "CKPT_DIRTY_PAGES", "CKPT_INTERVAL", "CKPT_FLUSH_RATE", "CKPT_FLUSH_PAGES",
        "CKPT_WAIT_PAGES", "FORCE_FLUSH_PAGES", "ENABLE_CKPT_EVENT_TRIG"}},
    {8, {
        "DIRECT_IO", "IO_THR_GROUPS", "HIO_THR_GROUPS", "FIL_CHECK_INTERVAL", "FAST_EXTEND_WITH_DS",
        "FIL_CHECK_MODE"}},
    {9, {
        "MAX_SESSIONS", "MAX_CONCURRENT_TRX", "CONCURRENT_TRX_MODE", "CONCURRENT_DELAY", "TRX_VIEW_SIZE",
        "TRX_VIEW_MODE", "TRX_CMTARR_SIZE", "MAX_SESSION_STATEMENT", "MAX_SESSION_MEMORY",
        "MAX_CONCURRENT_OLAP_QUERY", "BIG_TABLE_THRESHHOLD", "MAX_EP_SITES", "PORT_NUM", "LISTEN_IP",
        "FAST_LOGIN", "DDL_AUTO_COMMIT", "DDL_TV_TRIGGER", "COMPRESS_MODE", "PK_WITH_CLUSTER",
        "EXPR_N_LEVEL", "N_PARSE_LEVEL", "MAX_SQL_LEVEL", "BDTA_SIZE", "OLAP_FLAG", "JOIN_HASH_SIZE",
        "USE_DHASH_FLAG", "ONE_GROUP_SIZE", "HFILES_OPENED", "FAST_COMMIT", "ISO_IGNORE", "TEMP_SIZE",
        "TEMP_SPACE_LIMIT", "FILE_TRACE", "COMM_TRACE", "ERROR_TRACE", "CACHE_POOL_SIZE",
        "PLN_DICT_HASH_THRESHOLD", "STAT_COLLECT_SIZE", "STAT_ALL", "PHC_MODE_ENFORCE", "ENABLE_HASH_JOIN",
        "ENABLE_INDEX_JOIN", "ENABLE_MERGE_JOIN", "MPP_INDEX_JOIN_OPT_FLAG", "MPP_NLI_OPT_FLAG",
        "MAX_PARALLEL_DEGREE", "PARALLEL_POLICY", "PARALLEL_THRD_NUM", "PARALLEL_MODE_COMMON_DEGREE",
        "PUSH_SUBQ", "OPTIMIZER_AGGR_GROUPBY_ELIM", "UPD_TAB_INFO", "ENABLE_IN_VALUE_LIST_OPT",
        "ENHANCED_BEXP_TRANS_GEN", "ENABLE_DIST_VIEW_UPDATE", "STAR_TRANSFORMATION_ENABLED",
        "OPTIMIZER_VERSION", "MONITOR_INDEX_FLAG", "AUTO_COMPILE_FLAG", "RAISE_CASE_NOT_FOUND",
        "PESUDO_TRXID_NAME", "PESUDO_PHYROWID_NAME", "FIRST_ROWS", "LIST_TABLE", "ENABLE_PAGE_CHECK",
        "ENABLE_SPACELIMIT_CHECK", "BUILD_VERTICAL_PK_BTREE", "BDTA_PACKAGE_COMPRESS",
        "HFINS_PARALLEL_FLAG", "HFINS_MAX_THRD_NUM", "LINK_CONN_KEEP_TIME", "DETERMIN_CACHE_SIZE",
        "FAST_RELEASE_LOB_PAGE", "NTYPE_MAX_OBJ_NUM", "CTAB_SEL_WITH_CONS", "HUGE_WITH_DELTA",
        "HLDR_BUF_SIZE", "HLDR_BUF_TOTAL_SIZE", "HLDR_REPAIR_FLAG", "HLDR_FORCE_COLUMN_STORAGE",
        "HLDR_FORCE_COLUMN_STORAGE_PERCENT", "HLDR_HOLD_RATE", "HLDR_MAX_RATE", "HUGE_ACID",
        "HUGE_STAT_MODE", "HFS_CHECK_SUM", "HBUF_DATA_MODE", "HUGE_TABLE_SWITCH", "DBLINK_OPT_VIEW",
        "DBLINK_OPT_FLAG", "ELOG_REPORT_LINK_SQL", "DBLINK_COL_EXTEND", "DBLINK_LOB_LEN",
        "FILL_COL_DESC_FLAG", "BTR_SPLIT_MODE", "TS_RESERVED_EXTENTS", "TS_SAFE_FREE_EXTENTS", "TS_MAX_ID",
        "TS_FIL_MAX_ID", "DECIMAL_FIX_STORAGE", "FORCE_RECLAIM", "SAVEPOINT_LIMIT", "SQL_SAFE_UPDATE_ROWS",
        "ENABLE_HUGE_SECIND", "TRXID_UNCOVERED", "LOB_MAX_INROW_LEN", "RS_PRE_FETCH",
        "DFS_PAGE_FLUSH_VALIDATE", "GEN_SQL_MEM_RECLAIM", "TIMER_TRIG_CHECK_INTERVAL", "DFS_HUGE_SUPPORT",
        "INNER_INDEX_DDL_SHOW", "HP_STAT_SAMPLE_COUNT", "MAX_SEC_INDEX_SIZE", "ENHANCE_RECLAIM",
        "ENABLE_PMEM", "HP_TAB_COUNT_PER_BP", "SQC_GI_NUM_PER_TAB", "HP_DEF_LOCK_MODE",
        "CODE_CONVERSE_MODE", "DBLINK_USER_AS_SCHEMA", "CTAB_MUST_PART", "CTAB_WITH_LONG_ROW",
        "TMP_DEL_OPT", "LOGIN_FAIL_TRIGGER", "INDEX_PARALLEL_FILL", "CIND_CHECK_DUP", "TSMV_RAFIL_SIZE",
        "HUGE_ENABLE_DEL_UPD", "HUGE_DEFAULT_FILE_SIZE", "HUGE_DEFAULT_SECTION_SIZE", "ENABLE_CS_CVT",
        "HUGE_DEFAULT_FILE_INIT_SIZE", "TSMV_WAIT_TIMEOUT", "STAT_OPT_FLAG", "ALLOWED_CLIENT_VERSIONS",
        "CSEK2_CHECK_LOCK", "QPC_DCT_REFRESH_POLICY", "HANDLE_WARN_RATE", "CLOB_MAX_IFUN_LEN",
        "MAX_UNCOMPRESS_RATIO", "MAX_UNCOMPRESS_LENGTH", "ENET_SESS_CHECK_INTERVAL",
        "QPC_TABLESPACE_BALANCE", "CYT_CHECK_FLAG", "TS_FIL_USE_ABSOLUTE_PATH", "LIST_TABLE_BRANCH",
        "LIST_TABLE_NON_BRANCH", "DHASH3_MAX_CONFLICT", "DHASH3_SIZE_EXTEND_FACTOR", "DB_FILE_NAME_CONVERT",
        "HFI_HP_MODE", "SYS_DEBUG_FLAG", "TRC_LOG_MODULE", "QPC_GUP_SESS_TIMEOUT", "TS_AUTO_EXTEND_SIZE",
        "INI_SYNC", "TRUNC_CHECK_MODE", "PAGE_CHECK_POLICY", "STAT_CACHE_FLAG", "FAST_START_MTTR_TARGET",
        "TSMV_FILE_COPY_PLL", "TSMV_SEND_BUF_SIZE", "DEFAULT_FILLFACTOR", "SHADOW_CHECK_INTERVAL",
        "PL_SQL_STRIP", "WM_CONCAT_LOB", "CHECK_CONS_NAME", "ALTTAB_REPAIR_FLAG", "MAX_LINK_SESSIONS",
        "PKG_BUILD_WAIT_TIME", "PTX_ROLLBACK", "LOB_READ_LOCK", "HFS_UNDO_ERR_POLICY",
        "QSC_QUOTA_RELOAD_INTERVAL", "AUDIT_FLUSH_LEVEL", "SUBSCRIBE_BUF_SIZE", "SUBSCRIBE_LOG_THRESHOLD",
        "ENABLE_SQLVM_CACHE", "VM_PINST_COUNT", "INSTRUCT_COMBINE", "MAX_ESESSIONS", "PARALLEL_THRD_TARGET",
        "POOL_CLEAR_FLAG", "PL_SQL_STRIP_VERSION", "IPV6_LSNR", "DBLINK_HEALTH_CHECK", "BACKTRACE_REPORT",
        "PAGE_FLUSH_CHECK", "PTX_BI_PERCENTAGE", "GEO2_CONS_CHECK", "LOCK_DICT_HASH_SIZE",
        "DEFAULT_HASHPARTMAP", "ODCI_DEF_FETCH_NUM", "QPC_RW", "QPC_RWPERCENT", "QPC_RW_SWITCH",
        "USER_READ_ONLY_MODE", "SQLTUNE_CATEGORY", "CHECK_STARTUP_ERROR", "ENABLE_FAST_REFCURSOR",
        "ENET_MODE", "QPC_RW_ROUTE", "HUGE_UNIQUE_CHECK", "PLN_INDEPENDENT", "DEFERRED_SEGMENT_CREATION",
        "TMP_OPT_POLICY"}},
    {10, {
        "LOAD_TABLE", "LOAD_HTABLE", "CLT_CACHE_TABLES"}},
    {11, {
        "RLOG_BUF_SIZE", "RLOG_POOL_SIZE", "RLOG_PARALLEL_ENABLE", "RLOG_GEN_FOR_HUGE",
        "RLOG_IGNORE_TABLE_SET", "RLOG_APPEND_LOGIC", "RLOG_APPEND_SYSTAB_LOGIC", "RLOG_CHECK_SPACE",
        "RLOG_SAFE_SPACE", "RLOG_RESERVE_THRESHOLD", "RLOG_RESERVE_SIZE", "RLOG_SEND_APPLY_MON",
        "LOG_BUF_SIZE", "LOG_POOL_SIZE", "RLOG_COMPRESS_LEVEL", "RLOG_ENC_CMPR_THREAD",
        "RLOG_PKG_SEND_ECPR_ONLY", "DFS_RLOG_SEND_POLICY", "RLOG_HASH_NAME", "QPC_LOG_INTERVAL",
        "RLOG_PKG_SEND_NUM", "RLOG_RAFT_NEED_WAIT", "RLOG_RAFT_WAIT_TIME", "RLOG_SYNC_MODE",
        "LOG_FILE_POSTFIX_NAME", "RLOG_PKG_PAGE_CRC", "RLOG_PKG_SEND_TIME", "RLOG_LLOG_UPD_TO_DEL_INS",
        "RLOG_LLOG_COMPRESS", "LOGMNR_PARSE_LOB"}},
    {12, {
        "REDO_PWR_OPT", "REDO_IGNORE_DB_VERSION", "REDO_BUF_SIZE", "REDOS_BUF_SIZE", "REDOS_MAX_DELAY",
        "REDOS_BUF_NUM", "REDOS_PRE_LOAD", "REDOS_DELAY_RESPONSE", "REDOS_PARALLEL_NUM",
        "REDOS_ENABLE_SELECT", "REDOS_FILE_PATH_POLICY", "IGNORE_UREC_MISMATCH", "IGNORE_RREC_MISMATCH",
        "REDOS_PAGE_CRC_CHECK"}},
    {13, {
        "ISOLATION_LEVEL", "DDL_WAIT_TIME", "BLDR_WAIT_TIME", "MPP_WAIT_TIME", "FAST_RELEASE_SLOCK",
        "SESS_CHECK_INTERVAL", "LOCK_TID_MODE", "LOCK_TID_UPGRADE", "NOWAIT_WHEN_UNIQUE_CONFLICT",
        "UNDO_EXTENT_NUM", "MAX_DE_TIMEOUT", "TRX_MODE", "TRX_RLOG_WAIT_MODE", "TRANSACTIONS",
        "MVCC_RETRY_TIMES", "MVCC_PAGE_OPT", "ENABLE_FLASHBACK", "UNDO_RETENTION", "PARALLEL_PURGE_FLAG",
        "PSEG_MGR_FLAG", "PURGE_WAIT_TIME", "PURGE_DEL_OPT", "PSEG_PAGE_OPT", "FAST_RELEASE_LOB_SLOCK",
        "HASH_ACTIVE_TRX_VIEW", "PSEG_RECV", "ENABLE_IGNORE_PURGE_REC", "ENABLE_TMP_TAB_ROLLBACK",
        "ROLL_ON_ERR", "XA_TRX_IDLE_TIME", "XA_TRX_LIMIT", "LOB_MVCC", "LOCK_DICT_OPT", "TRX_DICT_LOCK_NUM",
        "DEADLOCK_CHECK_INTERVAL", "COMMIT_WRITE", "QPC_2PC", "SWITCH_CONN", "UNDO_BATCH_FAST",
        "FLDR_LOCK_RETRY_TIMES", "QPC_TRX_TIMEOUT", "SESSION_READONLY", "PSEG_PAGE_CACHE_ROWS",
        "SELECT_LOCK_MODE", "ENABLE_SEC_RPTR", "FINS_UNDO_OPT", "PLSQL_AUTO_COMMIT", "TRX_VIEW_POLICY",
        "HP_DDL_LOCK_MODE", "UNDO_SPACE", "RECYCLEBIN", "RECYCLEBIN_RETENTION", "DDL_PURGE_POLICY"}},
    {14, {
        "PWD_POLICY", "PWD_MIN_LEN", "ENABLE_ENCRYPT", "CLIENT_UKEY", "MIN_SSL_VERSION", "ENABLE_UDP",
        "UDP_TRACE_MODE", "UDP_MAX_IDLE", "UDP_BTU_COUNT", "ENABLE_IPC", "ENABLE_AUDIT",
        "AUDIT_FILE_FULL_MODE", "AUDIT_SPACE_LIMIT", "AUDIT_MAX_FILE_SIZE", "AUDIT_IP_STYLE",
        "ENABLE_OBJ_REUSE", "ENABLE_REMOTE_OSAUTH", "ENABLE_LOCAL_OSAUTH", "MSG_COMPRESS_TYPE",
        "ENABLE_STRICT_CHECK", "MAC_LABEL_OPTION", "RESTRICT_DBA", "LDAP_HOST", "AUTO_ENCRYPT",
        "COMM_ENCRYPT_NAME", "COMM_VALIDATE", "MESSAGE_CHECK", "STARTUP_TIMEOUT", "ENABLE_EXTERNAL_CALL",
        "EXTERNAL_JFUN_PORT", "EXTERNAL_AP_PORT", "ENABLE_PL_SYNONYM", "ENABLE_DDL_ANY_PRIV",
        "FORCE_CERTIFICATE_ENCRYPTION", "SEC_PRIV_MODE", "REGEXP_MATCH_PATTERN", "SHOW_LOGIN_FAIL_TIMES",
        "DATA_VALIDATE", "VM_STACK_VALIDATE", "UNIX_SOCKET_PATHNAME", "TCP_ACK_TIMEOUT", "ENABLE_SVI",
        "RESOURCE_FLAG", "AUTH_ENCRYPT_NAME", "IPV6_ZID_FLAG", "IPV6_ZID", "GRANT_SCHEMA", "EFC_USE_AP",
        "PASSWORD_VERIFICATION"}},
    {15, {
        "BACKSLASH_ESCAPE", "STR_LIKE_IGNORE_MATCH_END_SPACE", "CLOB_LIKE_MAX_LEN", "EXCLUDE_DB_NAME",
        "MS_PARSE_PERMIT", "COMPATIBLE_MODE", "ORA_DATE_FMT", "JSON_MODE", "DATETIME_FMT_MODE",
        "DOUBLE_MODE", "CASE_COMPATIBLE_MODE", "XA_COMPATIBLE_MODE", "EXCLUDE_RESERVED_WORDS",
        "COUNT_64BIT", "EXCLUDE_MS_DBO", "CALC_AS_DECIMAL", "DEC_CALC_MODE", "CMP_AS_DECIMAL",
        "CAST_VARCHAR_MODE", "PL_SQLCODE_COMPATIBLE", "EXCLUDE_PKG_NAME", "CHAR_TO_BLOB_DIRECT",
        "BINARY_TO_LOB_FLAG", "TIMESTAMP_WITH_PREC", "LEGACY_SEQUENCE", "ZV6_TODATE_FMT", "MILLISECOND_FMT",
        "NLS_DATE_FORMAT", "NLS_TIME_FORMAT", "NLS_TIMESTAMP_FORMAT", "NLS_TIME_TZ_FORMAT",
        "NLS_TIMESTAMP_TZ_FORMAT", "EMPTY_STR_TO_NULL_LOB", "PK_MAP_TO_DIS", "MERGE_SRC_MULTI_ROWS_IGNORE",
        "SYS_INDEX_MATCH_IGNORE", "PROXY_PROTOCOL_MODE", "SPACE_COMPARE_MODE", "DATETIME_FAST_RESTRICT",
        "BASE64_LINE_FLAG", "MY_STRICT_TABLES", "IN_CONTAINER", "ENABLE_RLS", "NVARCHAR_LENGTH_IN_CHAR",
        "LOCAL_CONN_RESTRICT", "PARAM_DOUBLE_TO_DEC", "INSERT_COLUMN_MATCH", "AUTO_INCREMENT_INCREMENT",
        "AUTO_INCREMENT_OFFSET", "NO_AUTO_VALUE_ON_ZERO", "IFUN_DATETIME_MODE", "CAST_DIGIT_MODE",
        "VIEW_ACCESS_MODE", "ENABLE_FULL_WIDTH", "IFUN_LEN_OPT", "IGNORE_ILLEGAL_DATETIME", "FLOAT_MODE",
        "DECIMAL_ENHANCED", "DOUBLE_TO_DEC_MASK", "ARG_VARCHAR_ADJUST", "CTI_SCORE_MODE",
        "CASE_CONVERSION_ENHANCED", "TIME_MODE", "CAST_CLOB_MODE", "MD5_TYPE", "VIEW_AUTHID_CHECK",
        "ARG_DECIMAL_ADJUST", "ENC_TYPE"}},
    {16, {
        "DROP_CASCADE_VIEW", "NUMBER_MODE", "NLS_SORT_TYPE"}},
    {17, {
        "FINS_LOCK_MODE", "DML_TTS_OPT", "BATCH_INSERT_ROWS", "INDEX_FINS_FLAG"}},
    {18, {
        "SVR_LOG_NAME", "SQL_TRACE_MASK", "SVR_LOG_FILE_NUM", "SVR_LOG", "SVR_LOG_SWITCH_COUNT",
        "SVR_LOG_ASYNC_FLUSH", "SVR_LOG_MIN_EXEC_TIME", "SVR_LOG_FILE_PATH"}},
    {19, {
        "GDB_THREAD_INFO", "TRACE_PATH", "SVR_OUTPUT", "SVR_ELOG_FREQ", "ENABLE_OSLOG", "LOG_IN_SHOW_DEBUG",
        "TRC_LOG", "ELOG_SWITCH_LIMIT", "ELOG_ERR_ARR", "DICT_COMPLETE_CHECK", "ELOG_FLAG",
        "SMALL_TABLE_THRESHOLD", "ELOG_LANGUAGE_FLAG", "CORE_DUMP_FLAG"}},
    {20, {
        "ENABLE_ECS", "ECS_HB_INTERVAL", "EP_GROUP_NAME", "AP_GROUP_NAME", "DCRS_IP", "DCRS_PORT_NUM",
        "AP_IP", "AP_PORT_NUM", "AP_PARALLEL_DEGREE", "ENABLE_ECS_MSG_CHECK"}},
    {21, {
        "ENABLE_MONITOR", "MONITOR_TIME", "MONITOR_SYNC_EVENT", "MONITOR_SQL_EXEC", "ENABLE_FREQROOTS",
        "MAX_FREQ_ROOTS", "MIN_FREQ_CNT", "LARGE_MEM_THRESHOLD", "ENABLE_MONITOR_ZVSQL", "TIMEOUT",
        "ENABLE_TIMER_TRIG_LOG", "IO_TIMEOUT", "ENABLE_MONITOR_BP", "LONG_EXEC_SQLS_CNT",
        "SYSTEM_LONG_EXEC_SQLS_CNT", "SQL_HISTORY_CNT", "BP_ITEM_MAXSIZE", "MONITOR_SQL_PARSE",
        "ENABLE_ASH", "ASH_FLUSH_FREQ", "ASH_DATA_RETENTION", "RT_ERR_HISTORY_CNT",
        "ENABLE_MONITOR_PLNHIST", "BINDDATA_COLTYPE"}},
    {22, {
        "DW_MAX_SVR_WAIT_TIME", "DW_ERROR_TIME", "DW_INACTIVE_INTERVAL", "DW_PORT", "ALTER_MODE_STATUS",
        "ENABLE_OFFLINE_TS", "SESS_FREE_IN_SUSPEND", "SUSPEND_WORKER_TIMEOUT", "SUSPENDING_FORBIDDEN",
        "DW_CONSISTENCY_CHECK", "DW_ARCH_SPACE_CHECK", "DW_SUSPEND_TIME", "DW_ARCH_HANG_CHECK"}},
    {23, {
        "TABLE_SWITCH", "ADVANCE_LOG_FLAG"}},
    {24, {
        "CTI_HASH_SIZE", "CTI_HASH_BUF_SIZE", "USE_FORALL_ATTR", "ALTER_TABLE_OPT"}},
    {25, {
        "USE_RDMA"}},
    {26, {
        "MAIL_INI", "MAL_INI", "ARCH_INI", "REP_INI", "LLOG_INI", "TIMER_INI", "MPP_INI", "MPP_FILE_INI",
        "DFS_INI", "ZVTHRD_INI"}},
    {27, {
        "QSC_SEQNO", "QSC_NODE", "QSC_MASTER_FLAG", "RAC_N_CTLS", "QSC_N_CTLS", "RAC_N_POOLS",
        "QSC_N_POOLS", "QSC_N_OK_EP", "RAC_USE_SBT", "QSC_USE_SBT", "VAV_PATH", "RAC_TRX_CMT_LSN_SYNC",
        "QSC_TRX_CMT_LSN_SYNC", "RAC_ENABLE_MONITOR", "QSC_ENABLE_MONITOR", "RAC_GBS_REVOKE_OPT",
        "QSC_GBS_REVOKE_OPT", "QSC_HALT_SYNC", "QSC_TRX_VIEW_SYNC", "QSC_TRX_VIEW_BRO_INTERVAL",
        "MASTER_STARTUP_STATUS", "QSC_REMOTE_READ_MODE", "QSC_FILE_INIT_ASYNC", "QSC_TRX_CMT_OPT",
        "QSC_RESERVE_PERCENT", "QSC_TABLESPACE_BALANCE", "QSC_FREQ_INTERVAL", "QSC_FREQ_CONFLICT",
        "QSC_FREQ_DELAY", "QSC_INSERT_LOCK_ROWS", "QSC_CRASH_RECV_POLICY", "QSC_LBS_REVOKE_DELAY",
        "QSC_NTP_MAX_DIFFTIME", "QSC_NTP_POLICY", "QSC_SLOW_DEVICE_CHECK", "QSC_IOSPEED_LIMIT_PERCENT",
        "QSC_IOSPEED_RECENT_COUNT", "QSC_REQUEST_TIMEOUT", "QSC_SLOT_WAIT_TIMEOUT", "QSC_IGNORE_INI_CHECK",
        "QSC_DV_PAGE_ACCESS_MODE"}},
    {28, {
        "GLOBAL_EXTENT_N", "GLOBAL_PAGE_N", "GLOBAL_INODE_N", "GLOBAL_PAGE_TAIL_POS",
        "GLOBAL_PAGE_SIZE_MASK", "GLOBAL_STR_CASE_SENSITIVE", "GLOBAL_PRIV_FLAG", "GLOBAL_PAGE_SIZE",
        "EXTERNAL_CIPHER_ID", "EXTERNAL_HASH_ID", "EXTERNAL_CRYPTO_NAME", "GLOBAL_SVR_KEY", "GLOBAL_DB_KEY",
        "DB_BLOCK_ENC_KEY", "RLOG_ENC_KEY", "USBKEY_FLAG", "PAGE_ENC_SLICE_SIZE", "DB_BLOCK_ENC_ID",
        "BLANK_PAD_MODE", "GLOBAL_CHARSET", "GLOBAL_BACKSLASH_ESCAPE", "GLOBAL_LOG_PAGE_SIZE",
        "GLOBAL_SVR_NO_CONSOLE", "GLOBAL_EXTENT_SIZE", "GLOBAL_CPU_N", "CHAR_FIX_STORAGE", "SQL_LOG_FORBID",
        "SECUR_FLAG", "PAGE_CHECK_ID", "DB_ENC_EXTEND_SIZE", "PAGE_CHECK_HASH_SIZE", "PAGE_TAIL_SIZE",
        "ENABLE_FAST_UPDATE", "FUPD_COL_LIMIT", "TIME_ZONE", "LENGTH_IN_CHAR", "USE_NEW_HASH",
        "IDLE_MEM_THRESHOLD", "IDLE_DISK_THRESHOLD", "IDLE_SESS_THRESHOLD", "ENABLE_PRISVC",
        "HA_OTHER_INST_IP", "HA_OTHER_INST_PORT", "HA_INST_CHECK_IP", "HA_INST_CHECK_PORT",
        "PWR_FLUSH_PAGES", "SYSDBA_PWD_LOCKED", "REDO_UNTIL_LSN", "IGNORE_FILE_SYS_CHECK",
        "FILE_SCAN_PERCENT", "STARTUP_CHECKPOINT", "ZVKEY_POLICY", "CHECK_SVR_VERSION", "ID_RECYCLE_FLAG",
        "ENABLE_VERTICAL_TABLE", "ENABLE_DBLINK_TO_INV", "ENABLE_BLOB_CMP_FLAG",
        "ENABLE_CREATE_BM_INDEX_FLAG", "CVIEW_STAR_WITH_PREFIX", "ENABLE_ADJUST_NLI_COST",
        "ENABLE_SEQ_REUSE", "ENABLE_STAT_IMP", "EXP_REUSE_FLAG", "RLS_CACHE_SIZE", "QPC_MODE",
        "GLOBAL_SVR_KEY_LEN", "GLOBAL_DB_KEY_LEN", "DB_BLOCK_ENC_KEY_LEN", "RLOG_ENC_KEY_LEN",
        "ENABLE_ADJUST_DIST_COST", "RLOG_ENC_ID", "GLOBAL_ENV_LABEL", "RAFT_SHADOW", "ID_RECYCLE_THRESHOLD"}},
    {29, {
        "BAK_USE_AP", "BAK_DIRECT_IO", "BAK_SAFE_CHECK", "BAK_TIMEOUT", "ENABLE_BCT", "BCT_POOL_SIZE"}},
    {30, {
        "ZVSTUB_KEY", "NO_USE_0", "NO_USE_1", "NO_USE_2"}},
};
// clang-format on

TEST(IniCatalog, EverySectionHoldsItsNamesInTableOrder)
{
    // One list for each section from 0 to 30; a new section needs its list and a change to both
    // counts in this test.
    ASSERT_EQ(std::size(k_categories), 31u);
    // The sections are rebuilt from the table. The loop goes through the numbers upwards, so each
    // vector ends up in table order and can be compared with the typed list as a whole.
    std::map<int, std::vector<std::string>> got;
    for (int32_t no = 0; no < INI_PARA_COUNT; no++)
        got[zvini_alter_array_1[no].category].push_back(zvini_alter_array_1[no].name);
    size_t total = 0;
    for (const CategoryList& c : k_categories) {
        SCOPED_TRACE(c.cat);
        // Turned into strings first, since comparing vectors of const char* would compare
        // addresses and not texts.
        std::vector<std::string> want(c.names.begin(), c.names.end());
        // operator[] adds an empty vector when the table has no row in the section. The comparison
        // then prints the whole list as missing, and the number of sections at the end still comes
        // to 31, so the failure shows up here and not there.
        EXPECT_EQ(got[c.cat], want);
        total += want.size();
    }
    // When all the lists match, the sum falls short if some row has a category that no list
    // covers, and it is too high if a section is listed twice. The difference says how many rows
    // are concerned.
    EXPECT_EQ(total, static_cast<size_t>(INI_PARA_COUNT));
    // The map has a key for each listed section by now, as the loop above has asked for them all.
    // A size above 31 therefore means a category number that is not in k_categories.
    EXPECT_EQ(got.size(), 31u) << "a row outside the sections 0 to 30";
}

// A section's comment rides on the write format of the parameter that opens it.
TEST(IniCatalog, SectionCommentsOpenTheirSections)
{
    // A heading is printed as part of its carrier's line and has no entry of its own. CTL_PATH
    // starts with the heading directly, while the others put an empty line before it. Sections 1,
    // 10, 23 and 26 have two carriers each. A carrier need not be the first name of its section:
    // IDLE_MEM_THRESHOLD stands well inside section 28.
    const std::pair<const char*, const char*> carriers[] = {{"CTL_PATH", "#file location of zv.ctl\n"},
                                                            {"INSTANCE_NAME", "\n#instance name\n"},
                                                            {"INSTANCE_ADDR", "\n#instance address\n"},
                                                            {"MAX_OS_MEMORY", "\n#memory pool and buffer\n"},
                                                            {"WORKER_THREADS", "\n#thread\n"},
                                                            {"USE_PLN_POOL", "\n#query\n"},
                                                            {"SEL_RATE_EQU", "\n#selete rate\n"},
                                                            {"CKPT_RLOG_SIZE", "\n#checkpoint\n"},
                                                            {"DIRECT_IO", "\n#IO\n"},
                                                            {"MAX_SESSIONS", "\n#database\n"},
                                                            {"LOAD_TABLE", "\n#pre-load\n"},
                                                            {"CLT_CACHE_TABLES", "\n#client cache\n"},
                                                            {"RLOG_BUF_SIZE", "\n#redo log\n"},
                                                            {"REDO_PWR_OPT", "\n#redo redos\n"},
                                                            {"ISOLATION_LEVEL", "\n#transaction\n"},
                                                            {"PWD_POLICY", "\n#security\n"},
                                                            {"BACKSLASH_ESCAPE", "\n#compatibility\n"},
                                                            {"SVR_LOG_NAME", "\n#request trace\n"},
                                                            {"GDB_THREAD_INFO", "\n#system trace\n"},
                                                            {"ENABLE_ECS", "\n#ecs\n"},
                                                            {"ENABLE_MONITOR", "\n#monitor\n"},
                                                            {"DW_MAX_SVR_WAIT_TIME", "\n#data watch\n"},
                                                            {"TABLE_SWITCH", "\n#for test only\n"},
                                                            {"ADVANCE_LOG_FLAG", "\n#for test only\n"},
                                                            {"CTI_HASH_SIZE", "\n#for context index\n"},
                                                            {"MAIL_INI", "\n#configuration file\n"},
                                                            {"MAL_INI", "\n#configuration file\n"},
                                                            {"QSC_SEQNO", "\n#QSC configuration\n"},
                                                            {"IDLE_MEM_THRESHOLD", "\n#other\n"}};
    // Filled by the first loop and read by the second, which is how the second knows the rows that
    // may start with a heading. The two loops cannot change places.
    std::set<int32_t> carrier_nos;
    for (const auto& [name, comment] : carriers) {
        int32_t no = ini_get_zvini_array_index(name);
        // A negative number stands for a name that was not found. It has to stop the test here, as
        // it would otherwise be used as an index into the table.
        ASSERT_GE(no, 0) << name;
        carrier_nos.insert(no);
        const char* fmt = zvini_alter_array_1[no].write_format;
        // Just the opening of the format is compared, because it goes on with the carrier's own
        // line. For the rows that k_full_rows states, the whole format is compared there; for
        // others, such as USE_PLN_POOL, this is the check of the heading.
        EXPECT_EQ(strncmp(fmt, comment, strlen(comment)), 0) << name << ": " << fmt;
    }
    // No other line starts a section of its own.
    for (int32_t no = 0; no < INI_PARA_COUNT; no++) {
        // A heading starts with '#' or with a newline, so two tabs at the very start rule one out.
        // Sections 6, 16, 17, 25, 29 and 30 have no carrier, and their rows are all held to this
        // rule. A new heading needs an entry in carriers, or it is reported here.
        if (carrier_nos.count(no) == 0)
            EXPECT_EQ(strncmp(zvini_alter_array_1[no].write_format, "\t\t", 2), 0)
                << zvini_alter_array_1[no].name;
    }
}

// Goes over the whole table, so the lookup by name is also shown to work for the rows that
// k_full_rows does not state.
TEST(IniCatalog, NoNameTwiceIgnoringCase)
{
    // Keyed by the name in upper case, with the parameter number kept as the value so that a clash
    // can name both rows.
    std::map<std::string, int32_t> seen;
    for (int32_t no = 0; no < INI_PARA_COUNT; no++) {
        std::string key = zvini_alter_array_1[no].name;
        // A row without a name stops the test at once, since folding and looking up an empty name
        // would say nothing about that row.
        ASSERT_FALSE(key.empty()) << no;
        // Each character passes through unsigned char because toupper is defined just for those
        // values and EOF; a plain char may be negative.
        for (char& ch : key)
            ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
        // emplace does not overwrite. For a repeated name fresh is false and it points at the
        // entry made earlier, so the message gives the number of the first row next to that of the
        // second.
        auto [it, fresh] = seen.emplace(key, no);
        EXPECT_TRUE(fresh) << key << " at " << no << " and " << it->second;
        // Looks the name up as the table spells it and not in its folded form, so the test makes
        // no statement about how the lookup treats other spellings. Two rows with the same name
        // could not both pass, because the lookup returns a single number for them.
        EXPECT_EQ(ini_get_zvini_array_index(zvini_alter_array_1[no].name), no);
    }
}

// ---- text capacities ---------------------------------------------------------------------

TEST_F(ParamsTest, TextSlotsHoldTheirCapacity)
{
    // ini_set_str_value takes no record, so the texts below go into shared state; the test runs
    // under the ParamsTest fixture for that reason and is not a plain TEST. The 51 names here and
    // the five pointer texts at the end make up the 56 text rows that
    // TextAndDoubleNumbersHoldTextAndDoubleRows counts. A new text parameter belongs in one of the
    // two lists.
    const std::pair<const char*, uint32_t> caps[] = {{"CTL_PATH", 256},
                                                     {"CTL_BAK_PATH", 256},
                                                     {"SYSTEM_PATH", 256},
                                                     {"CONFIG_PATH", 256},
                                                     {"TEMP_PATH", 256},
                                                     {"BAK_PATH", 256},
                                                     {"AUD_PATH", 256},
                                                     {"DFS_PATH", 256},
                                                     {"VAV_PATH", 256},
                                                     {"TRACE_PATH", 256},
                                                     {"XBOX_DUMP_PATH", 256},
                                                     {"BCT_PATH", 256},
                                                     {"SVR_LOG_NAME", 256},
                                                     {"SVR_LOG_FILE_PATH", 256},
                                                     {"INSTANCE_NAME", 128},
                                                     {"INSTANCE_ADDR", 128},
                                                     {"PESUDO_TRXID_NAME", 128},
                                                     {"PESUDO_PHYROWID_NAME", 128},
                                                     {"RLOG_HASH_NAME", 128},
                                                     {"LDAP_HOST", 128},
                                                     {"COMM_ENCRYPT_NAME", 128},
                                                     {"UNIX_SOCKET_PATHNAME", 128},
                                                     {"SQL_TRACE_MASK", 128},
                                                     {"EP_GROUP_NAME", 128},
                                                     {"AP_GROUP_NAME", 128},
                                                     {"EXTERNAL_CRYPTO_NAME", 128},
                                                     {"COMMIT_WRITE", 128},
                                                     {"AUTH_ENCRYPT_NAME", 128},
                                                     {"IPV6_ZID", 128},
                                                     {"SQLTUNE_CATEGORY", 128},
                                                     {"GLOBAL_SVR_KEY", 127},
                                                     {"GLOBAL_DB_KEY", 127},
                                                     {"DB_BLOCK_ENC_KEY", 127},
                                                     {"RLOG_ENC_KEY", 127},
                                                     {"TRC_LOG_MODULE", 127},
                                                     {"LISTEN_IP", 64},
                                                     {"DCRS_IP", 64},
                                                     {"AP_IP", 64},
                                                     {"HA_OTHER_INST_IP", 64},
                                                     {"HA_INST_CHECK_IP", 64},
                                                     {"NLS_DATE_FORMAT", 75},
                                                     {"NLS_TIME_FORMAT", 75},
                                                     {"NLS_TIMESTAMP_FORMAT", 75},
                                                     {"NLS_TIME_TZ_FORMAT", 75},
                                                     {"NLS_TIMESTAMP_TZ_FORMAT", 75},
                                                     {"ELOG_ERR_ARR", 75},
                                                     {"REDO_UNTIL_LSN", 31},
                                                     {"LOG_FILE_POSTFIX_NAME", 10},
                                                     {"ALLOWED_CLIENT_VERSIONS", 511},
                                                     {"EXCLUDE_DB_NAME", 32766},
                                                     {"EXCLUDE_RESERVED_WORDS", 32767}};
    for (const auto& [name, cap] : caps) {
        SCOPED_TRACE(name);
        int32_t no = ini_get_zvini_array_index(name);
        ASSERT_GE(no, 0);
        // Capacity and width are meant as text sizes below, so a name that turned out to be a
        // number has to stop the test before letters are stored in its slot.
        ASSERT_EQ(ini_para_is_string(no), 1);
        // The capacity counts characters without the terminator. Some figures differ by just one
        // and must not be evened out: GLOBAL_SVR_KEY has 127 and EXTERNAL_CRYPTO_NAME 128,
        // EXCLUDE_DB_NAME has 32766 and EXCLUDE_RESERVED_WORDS 32767.
        EXPECT_EQ(rvi::params::text_capacity(no), cap);
        // The HA check slot holds five addresses, each with its terminator.
        bool ha = no == INI_P_HA_OTHER_INST_IP || no == INI_P_HA_INST_CHECK_IP;
        // A path with the capacity 256 has a slot of 257 bytes. For the two HA address rows the
        // capacity, 64, is that of one address, and the slot takes 5 * 65 = 325 bytes. Code that
        // works out the space from text_capacity alone would come out too small for those two.
        EXPECT_EQ(rvi::params::slot_width(no), ha ? 5 * (cap + 1) : cap + 1);
        // A text of exactly the capacity is kept whole; one more character is not stored.
        std::string full(cap, 'a');
        // For LOG_FILE_POSTFIX_NAME, with the capacity 10, this stores ten letters in the 11 bytes
        // of the slot, and the terminator takes the last byte. A limit that was one too strict
        // would refuse the text, and the comparison below would show the earlier value.
        ini_set_str_value(no, full.c_str());
        EXPECT_EQ(std::string(ini_get_str_value(no)), full);
        // A different letter, so that a shortened copy of the long text cannot be taken for the
        // old value: with a capacity of 10, cutting the text off would leave ten b's where ten a's
        // are expected.
        std::string over(cap + 1, 'b');
        ini_set_str_value(no, over.c_str());
        // A text that is too long is refused as a whole, and the value stored before it stays. In
        // the two HA address rows the limit for this single text is 64 characters, although the
        // slot has 325 bytes.
        EXPECT_EQ(std::string(ini_get_str_value(no)), full);
    }
    // The long and list texts keep a pointer to their buffer instead.
    for (const char* name :
         {"LOAD_TABLE", "LOAD_HTABLE", "DB_FILE_NAME_CONVERT", "RS_CACHE_TABLES", "CLT_CACHE_TABLES"}) {
        int32_t no = ini_get_zvini_array_index(name);
        // These five are the other half of the division: they have no place in caps, because their
        // slot width says nothing about the length of the text.
        EXPECT_TRUE(rvi::params::is_long_text(no)) << name;
        // The width of a pointer, whatever the length of the text, so writing characters straight
        // into such a slot would destroy the pointer and reach into the next slot. The cfg_seam
        // test ResetFreesAndZeroes stores 2000 characters in LOAD_TABLE this way.
        EXPECT_EQ(rvi::params::slot_width(no), sizeof(void*)) << name;
    }
}

// ---- lines printed with the defaults, worked out by hand ----------------------------------

TEST(IniCatalog, DefaultLinesPrintByteExact)
{
    // The values come from a fresh record and the formats from the table, so the first two lines
    // below check both together against text that was worked out by hand.
    DefaultRecord defaults;
    const int32_t pool = INI_P_MEMORY_POOL;
    // The value 500 takes 3 of the 10 places. The 7 blanks of padding and the 12 that stand in the
    // format make the 19.
    EXPECT_EQ(print_line(zvini_alter_array_1[pool].write_format, defaults.i32(pool)),
              "\t\tMEMORY_POOL                     = 500" + std::string(19, ' ') +
                  "#Memory Pool Size In Megabyte\n");

    const int32_t rate = INI_P_INDEX_SKIP_SCAN_RATE;
    // With four decimals 0.0025 is 6 characters wide, so 4 blanks of padding and the 12 from the
    // format make 16. With three decimals, which is what %-10.3f gives SEL_RATE_EQU, the last
    // digit of this default would be lost in the file.
    EXPECT_EQ(print_line(zvini_alter_array_1[rate].write_format, defaults.f64(rate)),
              "\t\tINDEX_SKIP_SCAN_RATE            = 0.0025" + std::string(16, ' ') +
                  "#Rate in index skip scan\n");

    const std::string path = "/opt/db/data/zv.ctl"; // 19 characters, padded to 32
    // %-32s adds 32 - 19 = 13 blanks, and 5 more stand in the format; the two are kept as separate
    // terms so that each can be traced to its source. This line also carries the heading of its
    // section, without an empty line before it. The path is a sample and not the default, which is
    // empty.
    EXPECT_EQ(print_line(zvini_alter_array_1[INI_P_CTL_PATH].write_format, path.c_str()),
              "#file location of zv.ctl\n\t\tCTL_PATH                        = " + path +
                  std::string(13, ' ') + std::string(5, ' ') + "#ctl file path\n");

    // Above 2^31-1 the value prints as it is and reads back the same.
    const uint32_t big = 3000000000u;
    // Printed as a signed number this would come out as 3000000000 - 4294967296 = -1294967296. The
    // ten digits fill the field exactly, so there is no padding and just the 12 blanks from the
    // format follow.
    EXPECT_EQ(print_line(zvini_alter_array_1[INI_P_SORT_BUF_GLOBAL_SIZE].write_format, big),
              "\t\tSORT_BUF_GLOBAL_SIZE            = 3000000000" + std::string(12, ' ') +
                  "#maximum global sort buffer size in Megabytes\n");
    // The 46 characters are 2 tabs, 32 for the padded name, 2 for the equals sign and its blank,
    // and 10 digits; the rest of the line is left out. The value is the top of the stated range
    // for SCAN_CPU, and a signed conversion would print it as -2.
    EXPECT_EQ(print_line(zvini_alter_array_1[INI_P_SCAN_CPU].write_format, 4294967294u).substr(0, 46),
              "\t\tSCAN_CPU                        = 4294967294");
}

// ---- description table ------------------------------------------------------------------

TEST(IniCatalog, DescriptionTableNamesAndQuotedTexts)
{
    // clang-format off
    const char* names[] = {
        "USE_PLN_POOL", "DYN_SQL_CAN_CACHE", "RS_CAN_CACHE", "RS_CACHE_TABLES", "RS_CACHE_MIN_TIME",
        "RS_BDTA_FLAG", "RS_BDTA_BUF_SIZE", "RS_TUPLE_NUM_LIMIT", "RESULT_SET_LIMIT",
        "RESULT_SET_FOR_QUERY", "SESSION_RESULT_SET_LIMIT", "BUILD_FORWARD_RS", "MAX_OPT_N_TABLES",
        "MAX_N_GRP_PUSH_DOWN", "CNNTB_MAX_LEVEL", "CTE_MAXRECURSION", "CTE_OPT_FLAG", "BATCH_PARAM_OPT",
        "CLT_CONST_TO_PARAM", "LIKE_OPT_FLAG", "FILTER_PUSH_DOWN", "USE_MCLCT", "MPP_OP_JUMP",
        "PHF_NTTS_OPT", "MPP_MOTION_SYNC", "USE_FTTS", "UPD_DEL_OPT", "ENABLE_DIST_IN_SUBQUERY_OPT",
        "MAX_OPT_N_OR_BEXPS", "USE_HAGR_FLAG", "DTABLE_PULLUP_FLAG", "VIEW_PULLUP_FLAG",
        "VIEW_PULLUP_MAX_TAB", "STR_NULL_OPS_COMPATIBLE", "GROUP_OPT_FLAG", "FROM_OPT_FLAG",
        "HAGR_PARALLEL_OPT_FLAG", "HAGR_DISTINCT_OPT_FLAG", "REFED_EXISTS_OPT_FLAG",
        "REFED_OPS_SUBQUERY_OPT_FLAG", "MAX_PHC_BE_NUM", "PARTIAL_JOIN_EVALUATION_FLAG",
        "USE_FK_REMOVE_TABLES_FLAG", "USE_FJ_REMOVE_TABLE_FLAG", "SLCT_ERR_PROCESS_FLAG",
        "MPP_HASH_LR_RATE", "LPQ_HASH_LR_RATE", "USE_HTAB", "SEL_ITEM_HTAB_FLAG", "OR_CVT_HTAB_FLAG",
        "CASE_WHEN_CVT_IFUN", "OR_NBEXP_CVT_CASE_WHEN_FLAG", "NONCONST_OR_CVT_IN_LST_FLAG",
        "OUTER_CVT_INNER_PULL_UP_COND_FLAG", "OPT_OR_FOR_HUGE_TABLE_FLAG", "ORDER_BY_NULLS_FLAG",
        "SUBQ_CVT_SPL_FLAG", "ENABLE_RQ_TO_SPL", "MULTI_IN_CVT_EXISTS", "PRJT_REPLACE_NPAR",
        "ENABLE_RQ_TO_INV", "SUBQ_EXP_CVT_FLAG", "USE_REFER_TAB_ONLY", "REFED_SUBQ_CROSS_FLAG",
        "IN_LIST_AS_JOIN_KEY", "OUTER_JOIN_INDEX_OPT_FLAG", "OUTER_JOIN_FLATING_FLAG", "TOP_ORDER_OPT_FLAG",
        "TOP_ORDER_ESTIMATE_CARD", "TOP_DIS_HASH_FLAG", "ENABLE_RQ_TO_NONREF_SPL",
        "ENABLE_CHOOSE_BY_ESTIMATE_FLAG", "OPTIMIZER_MODE", "NEW_MOTION", "LDIS_NEW_FOLD_FUN",
        "DYNAMIC_CALC_NODES", "OPTIMIZER_MAX_PERM", "ENABLE_INDEX_FILTER", "OPTIMIZER_DYNAMIC_SAMPLING",
        "AUTO_STAT_OBJ", "MONITOR_MODIFICATIONS", "MON_CHECK_INTERVAL", "NONREFED_SUBQUERY_AS_CONST",
        "HASH_CMP_OPT_FLAG", "HASH_OPT_FLAG", "OUTER_OPT_NLO_FLAG", "DISTINCT_USE_INDEX_SKIP",
        "USE_INDEX_SKIP_SCAN", "INDEX_SKIP_SCAN_RATE", "SPEED_SEMI_JOIN_PLAN", "COMPLEX_VIEW_MERGING",
        "OP_SUBQ_CVT_IN_FLAG", "ENHANCED_SUBQ_MERGING", "HLSM_FLAG", "DEL_HP_OPT_FLAG",
        "OPTIMIZER_OR_NBEXP", "CNNTB_OPT_FLAG", "ADAPTIVE_NPLN_FLAG", "MULTI_UPD_OPT_FLAG",
        "MULTI_UPD_MAX_COL_NUM", "ENHANCE_BIND_PEEKING", "NBEXP_OPT_FLAG", "HAGR_HASH_ALGORITHM_FLAG",
        "DIST_HASH_ALGORITHM_FLAG", "UNPIVOT_ORDER_FLAG", "VIEW_FILTER_MERGING", "OPT_MEM_CHECK",
        "ENABLE_JOIN_FACTORIZATION", "ERROR_COMPATIBLE_FLAG", "ENABLE_PARTITION_WISE_OPT",
        "EXPLAIN_SHOW_FACTOR", "HASH_PLL_OPT_FLAG", "PLACE_GROUP_BY_FLAG", "ENABLE_NEST_LOOP_JOIN_CACHE",
        "ENABLE_TABLE_EXP_REF_FLAG", "VIEW_OPT_FLAG", "ENABLE_DBLINK_TO_INV", "ENABLE_BLOB_CMP_FLAG",
        "ENABLE_CREATE_BM_INDEX_FLAG", "CVIEW_STAR_WITH_PREFIX", "ENABLE_ADJUST_NLI_COST",
        "ENABLE_SEQ_REUSE", "QPC_SYNC_STEP", "SELECT_LOCK_MODE", "LIKE_PATTERN_NUM"};
    // clang-format on
    ASSERT_EQ(std::size(names), 125u);
    // Checked before the loop, which reads rows[0] to rows[124] and would run past a shorter
    // table. The assertion before it guards the typed list, this one the table itself.
    ASSERT_EQ(ini_get_desc_count(), 125);
    const ini_desc_info* rows = ini_get_desc_array_info();
    for (int i = 0; i < 125; i++) {
        SCOPED_TRACE(names[i]);
        // The position counts as well as the name. The order is close to that of the parameter
        // numbers but does not follow it: HASH_OPT_FLAG, number 849, stands between
        // HASH_CMP_OPT_FLAG and OUTER_OPT_NLO_FLAG.
        EXPECT_STREQ(rows[i].name, names[i]);
        // Each of the three texts has to be present and hold at least one character. A null
        // pointer is not reported as a failure, as strlen would crash on it, so a row without a
        // translation still needs some text.
        EXPECT_GT(strlen(rows[i].desc_zhs), 0u);
        EXPECT_GT(strlen(rows[i].desc_zht), 0u);
        EXPECT_GT(strlen(rows[i].desc_en), 0u);
    }
    // Compared byte for byte, with the uneven spacing after the colons. The wording is checked
    // just for the English texts of rows 0 and 1; the other texts can change freely as long as
    // they are not empty.
    EXPECT_STREQ(rows[0].desc_en, "Query plan reuse mode. 0: Forbidden; 1:Strictly reuse; 2:Parsing reuse; "
                                  "3:Mixed parsing reuse.");
    EXPECT_STREQ(rows[1].desc_en,
                 "Dynamic SQL cache mode. 0: Forbidden; 1: Allowed if the USE_PLN_POOL is non-zero.");
}

} // namespace

}  // namespace rvi_t_ini_catalog_test
