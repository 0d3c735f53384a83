/* Word and text access to parameter slots.
 *
 * Values are read without the parameter lock while other threads may write them, so every
 * access to a slot is atomic (relaxed): an integer or a double is read or written whole,
 * and a text is copied byte by byte.  A text copy never passes its slot: the last byte of
 * a slot is its terminator, written once when the record is laid out and never again, so a
 * reader meeting a concurrent rewrite may see a mix of two texts but always a terminated
 * one.  Internal to the parameter modules. */
#ifndef RVI_PARAMS_INI_SLOT_H
#define RVI_PARAMS_INI_SLOT_H

#include <stddef.h>
#include <stdint.h>

namespace rvi::params {

int32_t slot_load_i32(const void* slot);
void slot_store_i32(void* slot, int32_t v);
double slot_load_f64(const void* slot);
void slot_store_f64(void* slot, double v);
void* slot_load_ptr(const void* slot);
void slot_store_ptr(void* slot, void* p);

/* Stores len bytes of src and a terminator in a text slot of cap characters (cap + 1
 * bytes); false, and the slot unchanged, when len exceeds cap. */
bool text_store(void* slot, uint32_t cap, const char* src, size_t len);
/* Copies the text of a slot of cap characters into out (size bytes, at least 1), stopping
 * at its terminator, at cap or at size - 1; returns the length copied. */
size_t text_load(const void* slot, uint32_t cap, char* out, size_t size);
/* Zeroes a whole slot of cap characters. */
void text_clear(void* slot, uint32_t cap);

} // namespace rvi::params

#endif
