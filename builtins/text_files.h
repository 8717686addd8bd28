// Text-file objects: the file-object class and its two default objects, the
// module state the line built-ins share (buffers, field separator, current
// handle), and the built-ins that open, close, position and copy file
// objects (353 to 358, 364, 2353, 2354).
#pragma once
#include "engine/files/files.h"
#include "engine/values/values.h"

// Size of the read and write buffers: a line, its end and its NUL.
inline constexpr u32 kTamponLigne = 2800;

// Cells of the module's atom table.
enum : u32 {
  kFichClasse = 0,        // the file-object class
  kFichEntreeDefaut = 1,  // the default input object
  kFichSortieDefaut = 2,  // the default output object
  kFichSlotMode = 3,      // the open-mode slot
  kFichSlotPoignee = 4,   // the handle slot
  kFichAtomes = 21,
};
// Predefined cells of the mode atoms.
enum : u32 { kPredefLecture = 193, kPredefEcriture = 194, kPredefAjout = 195 };

// Module start-up, run once per engine life by the initialisation chain:
// interns the module's atoms, defines the class, its two slots and the two
// default objects (closed), sets the separator to a space. 1 or the first
// failing code.
qel_res qel_init_fichiers();

// The atom of the module's table cell k (free before start-up).
const Value* qel_atome_fichiers(u32 k);

// The open file behind a file object: its handle and open-mode atom. 1;
// 0 when the object has no handle slot (closed); qel_res_mauvais_type (10) when the slot holds
// anything but a number this module opened for that object (forged, closed,
// or another object's); the slot lookup's code for a Value that is no atom.
// Makes the handle the current one.
qel_res qel_fichier_ouvert(const Value* object, msdos_handle* h, u32* mode);

// True for the write and append mode atoms (given by their data word).
bool qel_mode_ecriture(u32 mode);

// The field separator (a character code; 32 at start-up).
i32 qel_separateur_champs();
// The read buffer (kTamponLigne bytes; the last line read, NUL-terminated).
char* qel_tampon_lecture();

// Built-in 353 (object, file name, mode): makes the object a file object
// (an instance of the class) with that open mode and opens the file: read
// an existing file, write a new or emptied one, append at the end of one
// made when missing. 0 when the object is open already, the mode is none of
// the three or the file cannot be opened; qel_res_mauvais_type (10) for a name that is no string.
qel_res qel_fichier_ouvre(qel_mot_contexte, Value* object, Value* name, Value* mode);
// Built-in 354 (object): closes an open object; a closed one or another
// atom succeeds unchanged; 10 (nothing closed) for a handle slot this module
// did not fill.
qel_res qel_fichier_ferme(qel_mot_contexte, Value* object);
// Built-in 355 (object, position): moves the file position to that byte.
// 0 closed; qel_res_mauvais_type (10) for a position that is no number; qel_res_position (34) when
// the seek fails.
qel_res qel_fichier_deplace(qel_mot_contexte, Value* object, Value* position);
// Built-in 356 (object, position): unifies the position as a long integer.
qel_res qel_fichier_position(qel_mot_contexte, Value* object, Value* position);
// Built-ins 357 (file name, mode) and 358 (mode): open and close the
// default input (read) or the default output (write, append). 0 for a mode
// that is not one of the three atoms.
qel_res qel_fichier_ouvre_defaut(qel_mot_contexte, Value* name, Value* mode);
qel_res qel_fichier_ferme_defaut(qel_mot_contexte, Value* mode);
// Built-in 364 (separator): free, unified with the separator as a short
// integer; an integer sets it (qel_res_hors_limite (7) outside 16 bits); qel_res_mauvais_type (10)
// for another kind.
qel_res qel_fichier_separateur(qel_mot_contexte, Value* separator);
// Built-in 2353 (object, source): appends the whole source file (a string
// or an atom's name) at the position of an object open for write or
// append. 0 for another mode or a source that cannot be opened.
qel_res qel_fichier_copie_contenu(qel_mot_contexte, Value* object, Value* source);
// Built-in 2354 (object, length, destination): copies the next length
// bytes of an object open for read over the start of the destination
// (made when missing; a longer file keeps its tail); the position moves on
// by length. 0 at the end of the file, when the part runs past it, or for
// another mode; qel_res_mauvais_type (10) for a length that is no number or is negative.
qel_res qel_fichier_ajoute_fichier(qel_mot_contexte, Value* object, Value* length,
                                   Value* destination);
