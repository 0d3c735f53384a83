/* Writing the server parameter file: the generator that turns the file values into the
 * whole text of zv.ini (the reader's inverse: every line it writes reads back to the same
 * file value), the writer of a temporary parameter file, the re-read of zv.ini into the file
 * values, and the by-name readers that answer from memory or from the file.
 *
 * The generator takes no lock; its callers hold the parameter lock.  Texts that the reader
 * would cut or trim (a "#", ";" or quote inside, blanks at either end) are written in the
 * reader's quote form; all other values in the parameter's own line format. */
#ifndef RVI_PARAMS_INI_GEN_H
#define RVI_PARAMS_INI_GEN_H

#include "containers/zvstr.h"
#include "errlog/errstk.h"
#include "mem/memobj.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define INI_GEN_BANNER "#Zorvan Database Server Configuration file\n#this is comments\n\n"
#define INI_GEN_HEAP_LEN 65536
#define INI_ERR_WRONG_TYPE (-3503)

/* Appends the whole file text built from temp_ini_info; 0 or the append failure (pushed). */
int32_t ini_gen_ini_cache_in_mem(exec_env* env, rt_memobj* mo, zvstr* out);
/* Reads the parameter file of the start-up read again, in file mode, into temp_ini_info. */
int32_t ini_read_tmp_ini_info(exec_env* env);
/* Writes the file text, built from the parameter file's values, to a new file at path
 * (never over an existing file or through a link: -140). */
int32_t ini_gen_tmp_ini_file(const char* path);
/* buf holds at least 600 bytes. */
void ini_gen_tmp_ini_path(char* buf, const char* word);

int32_t ini_get_para_value(exec_env* env, int32_t source, const char* name, int32_t* out);
int32_t ini_get_para_double_value(exec_env* env, int32_t source, const char* name, double* out);
/* buf must hold the text; the copy is bounded by the parameter's slot capacity (the long
 * and list texts by their 32,766-character limit). */
int32_t ini_get_para_string_value(exec_env* env, int32_t source, const char* name, char* buf);

#ifdef __cplusplus
}

namespace rvi::params {
/* Builds the whole file text from temp_ini_info into text (on its own arena heap): 0,
 * -503 when no buffer can be had, or the generator's failure. */
int32_t gen_file_text(exec_env* env, char** text, uint32_t* len, void** heap);
void gen_file_text_free(exec_env* env, void* heap);
} // namespace rvi::params
#endif

#endif
