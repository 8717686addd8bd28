// Saving a bank into a bank file (built-ins 261 and 262). A bank whose file
// was loaded (and not saved whole since) in the same version is updated in
// place: only its changed objects are rewritten, into freed blocks first.
// Any other save writes the whole file into a new temporary working file.
// Either way the named file is replaced in one atomic step (rename), so that
// after any failure or crash it holds the old content or the new one, and
// the working file stays registered for the bank's lazy reads.
#pragma once
#include <vector>

#include "kbase/bank_registry.h"

// What a save wrote for one model: its instances (ordinary models) and the
// chain position of each instance, or of each record of a long-instance
// model (0 for a record not in use).
struct ModeleEcrit {
  u32 model;
  bool longue;
  std::vector<u32> instances;
  std::vector<i32> positions;
};

// What a save writes: the models, and per model optionally the instances
// (a free element: all of the bank) and the slots (a free element: all).
// Absent lists are free Values. A version-3 file also gets the bank's record
// of each container of valeurs (nullptr or free: none).
struct SelectionSauvegarde {
  const Value* models;
  const Value* instances;
  const Value* slots;
  const Value* valeurs = nullptr;
};

// The version a format atom asks for (format atoms 2 to 5 give versions 3 to
// 6): 1 and *version, 10 for any other Value.
qel_res qel_version_format(const Value* format, u32* version);

// Writes the complete file of the selection of bank into the open working
// entry (its context takes the version; kind 1, layout 2): header records,
// section table, a comment record in version 3 (empty when comment is not a
// string), the object chains, the model section, the atom-code section and
// the section fields. Every ordinary object of the bank must have been read
// (long-instance records are read on the way). *ws gets what was written.
// 1, qel_res_mauvais_type (10) for a bad selection or a value that cannot be written,
// qel_res_mauvaise_sorte (11) for a long-instance model below version 5, or the file layer's code.
qel_res qel_sauve_fichier(LoadedFileEntry* work, i32 bank, u32 version, u32 file_tag,
                          const Value* comment, const SelectionSauvegarde& sel,
                          std::vector<ModeleEcrit>* ws);

// Updates the registered file e of the bank in place, on a copy: the copy
// (a new temporary file, or "<registered>.~qel" for a file of the user's)
// gets e's bytes and code table; its header takes the file tag; the chains
// of destroyed objects of the selected models, and the old model and
// atom-code sections, are freed; the instances and records changed since
// the file was read or saved are rewritten (into freed blocks first); the
// sections and fields are written anew. The copy is flushed, then becomes
// the named file (published by rename) and the registered file (a file of
// the user's is replaced by rename). Until that switch, e, its file and the
// named file are untouched, so a failure or a crash costs nothing. 1 and the
// new entry in *work, or the failing code (the copy removed).
qel_res qel_sauve_sur_place(LoadedFileEntry* e, const char* named, i32 bank, u32 file_tag,
                            const SelectionSauvegarde& sel, LoadedFileEntry* work,
                            std::vector<ModeleEcrit>* ws);

// Makes the named file hold the working file's bytes: they are copied into
// "<named>.~qel" (created exclusively), flushed to the disk, and that file
// replaces the named one by rename. After any failure or crash the named
// file is the old one or the new one, whole. 1 or the failing code (the
// sibling is removed then).
qel_res qel_publie_fichier(LoadedFileEntry* work, const char* named);

// Reads every object of the bank not yet read from its registered file
// (rebuilding those that cannot be read), so that the file may go. 1 or the
// first failing code.
qel_res qel_charge_non_lus(i32 bank);

// 262: (file name string, format atom, bank, sub-number, file tag short
// integer, comment, selection, option, out result). The selection is a list
// of models, or [models, instance lists, slot lists]. The result is bound to
// object-atom cell 258 when saved. 10 for a name that is not a string, a
// format that is not one of the four, a file tag that is not a short
// integer, or a bad bank, sub-number or selection, or in version 3 an option
// that is neither free, a list of containers (whose records of the bank
// are saved) nor the atom that forbids the update in place; the save's code
// when a complete save fails (the named file and the registered file are
// then as they were). A failed update in place binds the result to the
// false atom and sets the last file error instead (1).
qel_res qel_sauvegarde(qel_mot_contexte, Value* name, Value* format, Value* bank, Value* sub,
                       Value* tag, Value* comment, Value* lists, Value* option, Value* result);
// 261: (file name, format, bank, file tag, comment, selection, option): 262
// with sub-number 0, the result dropped.
qel_res qel_sauvegarde_courte(qel_mot_contexte, Value* name, Value* format, Value* bank, Value* tag,
                              Value* comment, Value* lists, Value* option);
