// Loading bank files (built-ins 259 and 260): the atom codes and the model
// section are read, every instance is attached to its model in the bank and
// marked not yet read, and the file stays open, registered for the bank; an
// instance's slots are read from its own chain on first use
// (qel_lit_instance), or all at once by built-in 351.
#pragma once
#include "kbase/bank_registry.h"

// Reads the bank file `working` into the bank: atom codes, model section
// (version 3 and later), the version-3 comment record into *comment (a free
// Value when there is none) and the header's file tag into *file_tag.
// Layout 2 registers the file for (bank, sub) (temporary: deleted when the
// entry is closed); nothing is registered otherwise. 1; the file layer's
// code when it cannot be opened; qel_res_format (33) for a damaged header, section table or
// model section, a layout-1 file or a version below 3; 11 for an atom code
// given twice; 16 when an instance of the file is already an object.
qel_res qel_charge_fichier_banque(const char* working, u32 temporary, i32 bank, i32 sub,
                                  Value* comment, u32* file_tag);

// A chain position of the file: a block from version 4 (base is block 0's
// position), a position inside the file below.
bool qel_position_chaine_valide(const FileContext* c, i32 base, i32 pos);
// Goes to pos and, from version 4, starts reading the chain there.
qel_res qel_va_lire_chaine(FileContext* c, BlockCursor* k, i32 pos);

// Reads the slots of an instance not yet read from its bank's registered
// file and clears its flag 0x100. 1; 0 when the bank has no registered file;
// qel_res_format (33) for an unexpected record (nothing rebuilt then); qel_res_position (34) for a
// chain position that is not a block of the file, a chain that loops, leaves the file or ends
// early, or data that does not parse (the object is rebuilt then); the file layer's code. Unknown
// atom codes do not fail: "qel_bug" takes their place and the damaged object is reported.
qel_res qel_lit_instance(Value* object);
// An instance that cannot be read: reported, its flag 0x100 cleared, its
// slots dropped, its links repaired by the link layer, its change noted and
// the system hook called with the rebuild operation. 1, or the hook's
// answer when it is neither 0 nor 1.
qel_res qel_reconstruit_objet(Value* object);
// The destroyed object no longer has a chain to read; the chain is noted
// for the bank's registered file.
void qel_oublie_position_fichier(const Value* object);
// The chain at pos of a destroyed object of model in bank is noted for the
// bank's registered file: the next update in place that writes the model
// frees its blocks.
void qel_note_chaine_detruite(const Value* model, i32 bank, u32 pos);
// A leftover "<name>.~qel" of a save that was interrupted before its switch
// is removed (the named file is whole: the old content).
void qel_annule_sauvegarde_interrompue(const char* name);

// 260: (file name, bank or free, option, out name, out file tag). The option
// is format atom 10 (work on a temporary copy), another atom (work on the
// file itself) or a sub-number (a temporary copy registered under it). A
// name that is not a string loads nothing: 1. 10 for a bad bank or option.
qel_res qel_charge_banque(qel_mot_contexte, Value* name, Value* bank, Value* option,
                          Value* out_name, Value* out_tag);
// 259: (file name, bank, out name): 260 with format atom 10, the tag dropped.
qel_res qel_charge_banque_defaut(qel_mot_contexte, Value* name, Value* bank, Value* out_name);
// 351: (models, bank or free for 0) reads every instance of the models in
// the bank; an instance that cannot be read is taken out of its model's
// members; then every instance is handed to the link layer's repair.
qel_res qel_charge_objets_banque(qel_mot_contexte, Value* models, Value* bank);
