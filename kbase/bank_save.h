// Saving a bank into a bank file (built-ins 261 and 262): the whole file is
// written into a new temporary working file, which then replaces the named
// file in one atomic step and stays registered for the bank's lazy reads.
#pragma once
#include "kbase/bank_registry.h"

// What a save writes: the models, and per model optionally the instances
// (a free element: all of the bank) and the slots (a free element: all).
// Absent lists are free Values.
struct SelectionSauvegarde {
  const Value* models;
  const Value* instances;
  const Value* slots;
};

// The version a format atom asks for (format atoms 2 to 5 give versions 3 to
// 6): 1 and *version, 10 for any other Value.
qel_res qel_version_format(const Value* format, u32* version);

// Writes the complete file of the selection of bank into the open working
// entry (its context takes the version; kind 1, layout 2): header records,
// section table, a comment record in version 3 (empty when comment is not a
// string), the object chains, the model section, the atom-code section and
// the section fields. Every object of the bank must have been read. 1, 10
// for a bad selection or a value that cannot be written, 11 for a
// long-instance model below version 5, 46 for a long-instance model (not
// written by this system yet), or the file layer's code.
qel_res qel_sauve_fichier(LoadedFileEntry* work, i32 bank, u32 version, u32 file_tag,
                          const Value* comment, const SelectionSauvegarde& sel);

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
// integer, or a bad bank, sub-number or selection; the save's code when it
// fails (the named file and the registered file are then as they were).
qel_res qel_sauvegarde(qel_mot_contexte, Value* name, Value* format, Value* bank, Value* sub,
                       Value* tag, Value* comment, Value* lists, Value* option, Value* result);
// 261: (file name, format, bank, file tag, comment, selection, option): 262
// with sub-number 0, the result dropped.
qel_res qel_sauvegarde_courte(qel_mot_contexte, Value* name, Value* format, Value* bank, Value* tag,
                              Value* comment, Value* lists, Value* option);
