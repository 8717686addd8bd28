// Banks: the table of bank numbers in use (BankTable), the registry of the
// bank files kept open for lazy reads (LoadedFileEntry per bank and
// sub-number), and built-ins 135, 136 and 137.
#pragma once
#include <utility>
#include <vector>

#include "engine/files/files.h"
#include "kbase/kbfile.h"

// Longest working-file name kept in an entry, NUL excluded.
inline constexpr u32 kNomFichierMax = 1023;

// One open bank file: its working name, its checked handle, its compiled-file
// context (stream handle, version, the ObjectCodeTable mapping its codes
// back to atoms) and whether it is a temporary working copy (deleted when
// the entry is closed).
struct LoadedFileEntry {
  char name[kNomFichierMax + 1];
  msdos_handle file;
  FileContext context;
  i32 block_base;  // position of block 0 (the end of the section table)
  u32 temporary;
  // 1 when the file was loaded or updated in place since its last complete
  // save: a save in its version may update it in place.
  u32 sur_place;
  std::vector<u32> models;  // the models whose instances the file holds
  // Chains of destroyed objects still in the file: (model, first block),
  // freed by the next in-place update that writes the model.
  std::vector<std::pair<u32, i32>> destroyed;
};

// ---- Bank numbers ----

// The number of a bank argument: a short or long integer from 0 to 254
// (the namespaces a bank's instances live in). false otherwise.
bool qel_numero_banque(const Value* v, i32* bank);
// With a number: grows the table to hold it; a used entry other than bank
// 0 gives 0. Free: binds it to the first free number from 1. Then marks the
// entry used with two empty strings. 1, 0, qel_res_mauvais_type (10) for another Value, 7 beyond
// the last bank number.
qel_res qel_cherche_banque_libre(Value* bank);
// Releases the entry of the bank (free again). 1; 0 beyond the table.
qel_res qel_libere_info_banque(i32 bank);
// True when the bank's entry is used.
bool qel_banque_utilisee(i32 bank);
// Elements of the table (bank 0 included).
u32 qel_taille_table_banques();

// ---- Loaded-file registry ----

// The entry of (bank, sub), nullptr when none.
LoadedFileEntry* qel_fichier_enregistre(i32 bank, i32 sub);
// The file the lazy reader reads the bank's instances from: the entry of
// sub-number 0, else the bank's only entry (a bank loaded under a
// sub-number alone must still be readable); nullptr otherwise.
LoadedFileEntry* qel_fichier_du_lecteur(i32 bank);
// Every registered entry of the bank, whatever its sub-number.
std::vector<const LoadedFileEntry*> qel_entrees_banque(i32 bank);
// Opens the working file (read-write when write is true, else read) as the
// entry's file and stream; the context is cleared (no code table). 1, or
// the file layer's code (nothing left open then).
qel_res qel_ouvre_entree(const char* name, bool write, u32 temporary, LoadedFileEntry* e);
// Closes the entry's stream and file and frees its code table; a temporary
// working copy is deleted.
void qel_ferme_entree(LoadedFileEntry* e);
// Stores the entry for (bank, sub), closing an entry it replaces. 1; qel_res_hors_limite (7) for
// a bank or sub-number out of range.
qel_res qel_enregistre_fichier(i32 bank, i32 sub, const LoadedFileEntry& e);
// Closes and forgets the entry of (bank, sub) when there is one. 1.
qel_res qel_oublie_fichier(i32 bank, i32 sub);
// At exit: closes every registered file, deleting the temporary ones. 1.
qel_res qel_ferme_fichiers_enregistres();
// A fresh process: the files are closed and the temporary copies deleted,
// without touching engine memory (which the reset discards).
void qel_reset_banques();

// ---- Built-ins ----

// 135: (out) the used bank numbers, as short integers in increasing order.
qel_res qel_liste_banques(qel_mot_contexte, Value* out);
// 136: (out name, out information, bank) unifies the two parts of a used
// entry; 0 for a bank beyond the table or a free entry.
qel_res qel_lit_info_banque(qel_mot_contexte, Value* name, Value* info, Value* bank);
// 137: (name string, information, bank short integer) stores [name,
// information] as the bank's entry, growing the table; 0 when the name is
// not a string or the bank not a bank number.
qel_res qel_ecrit_info_banque(qel_mot_contexte, Value* name, Value* info, Value* bank);
