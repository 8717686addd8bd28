// The list module: its state (ListModuleState), shared by the object
// development, the list store, the text term reader and the formula contexts,
// and its registrar init_module_listes.
#pragma once
#include "base/value.h"

// The atoms of the state, by cell, each the atom of a message.
enum ListAtom : u32 {
  kLaSorteValeur,           // 531: value-kind slot
  kLaParMessage,            // 532: the mark asking for an answer by message
  kLaMessageContexte,       // 534: answer by message with the context; its status
  kLaMessageSansContexte,   // 533: answer by message without the context; its status
  kLaSelecteur,             // 535: selector of the answers by message
  kLaSelecteurAlternatif,   // 1668: selector when the only value is developable
  kLaDefinition,            // 536: definition slot
  kLaForcage,               // 2253: forcing slot
  kLaDefinitionCalcul537,   // 537: definition kind answered by the calculation
  kLaDefinitionCalcul538,   // 538: definition kind answered by the calculation
  kLaDefinitionCalcul424,   // 424: definition kind answered by the calculation
  kLaExpression,            // 539: definition kind: expression
  kLaParametres,            // 540: parameter slot
  kLaConstante,             // 541: constant kind; status of an object's own value
  kLaSlotExpression,        // 542: expression slot
  kLaListeNombres,          // 543: value kind: list of numbers
  kLaListeTextes,           // 544: value kind: list of texts
  kLaSortesArguments,       // 545: argument-kinds slot of a function
  kLaImplementation,        // 546: implementation slot of a function
  kLaCalcul,                // 549: calculation slot
  kLaCalculDefaut,          // 550: calculation kind: the value kind's default
  kLaFormatNombre,          // 551: number-format slot
  kLaInterne2268,           // 2268: interned only
  kLaSelecteurForcage,      // 2254: selector deciding the forcing
  kLaModeleFonction527,     // 527: function-object model
  kLaModeleDeveloppable,    // 528: developable-object model
  kLaSelecteurNom,          // 529: name selector
  kLaSelecteurNomFonction,  // 530: function-name selector
  kLaModeleFonction526,     // 526: function-object model
  kLaMarqueMagasin,         // 2251: value-store mark
  kLaRemplissage,           // 2252: value-store filler
  kListAtoms
};

inline constexpr u32 kColonnes = 6;

// One block of engine memory made at start-up and kept to the end.
struct ListModuleState {
  Value atomes[kListAtoms];
  Value magasin;              // the value store (built-in 2250)
  Value travail;              // the term reader's error list
  Value colonnes[kColonnes];  // the column lists (built-in 474)
  Value cycles;               // the cycle list (built-ins 476, 1623)
  Value mots_cles;            // the keyword callbacks of the term reader
  u32 taille_entete;          // header size of the formula-context table
  u32 contextes;              // the formula-context table (engine address)
};

// Message number of each atom cell, in ListAtom order.
i32 liste_message_atome(ListAtom a);

// The state; valid once init_module_listes has run (nullptr before).
ListModuleState* liste_etat();
// The atom Value of a cell.
inline const Value& liste_atome(ListAtom a) { return liste_etat()->atomes[a]; }
// True when v is the atom of the cell.
bool liste_est_atome(const Value& v, ListAtom a);

// Makes the state (atoms, empty lists, the empty context table) and registers
// built-ins 468, 474, 476, 1623, 2250, 2523, 2570, 2656 and 2661 in this
// order. 1 or the first failing code (the allocator's, or qel_res_trop_long (9) when the context
// table cannot be had).
qel_res init_module_listes();
// The state without the registrations (tests and the registrar).
qel_res liste_init_etat();

// Keyword callbacks of the term reader: (name without its namespace byte,
// the value to resolve): 0 unknown, 1 resolved (the value holds the atom),
// else a failure code.
using liste_mot_cle_fn = qel_res (*)(qel_mot_contexte, const char* name, Value* value);
// Appends a callback to the state's list as a native-entry value. 1 or the
// list's code.
qel_res liste_ajoute_mot_cle(liste_mot_cle_fn fn, const char* name);
// The callback a native-entry value names, nullptr for any other value.
liste_mot_cle_fn liste_mot_cle(const Value& v);

// Forgets the state (the engine is being discarded).
void liste_reset_module();
