// The ODBC atoms, the connection class and its objects (built-ins 382 and
// 1757), and the table mappings of ODBC-mapped classes (built-ins 385, 386,
// 387 and the lookups of a slot's mapping entry).
#pragma once
#include "engine/values/values.h"

// Cells of the ODBC atom table (messages 827-856 of category 7).
inline constexpr u32 kOdbcAtomes = 30;
inline constexpr u32 kOdbcClasse = 0;           // connection class; mapping key
inline constexpr u32 kOdbcSource = 1;           // data source
inline constexpr u32 kOdbcUtilisateur = 2;      // user
inline constexpr u32 kOdbcMotDePasse = 3;       // password (never written: kept aside)
inline constexpr u32 kOdbcEnv = 4;              // environment handle
inline constexpr u32 kOdbcConnexion = 5;        // connection handle
inline constexpr u32 kOdbcInstruction = 6;      // statement handle
inline constexpr u32 kOdbcFormeA = 12;          // connect form
inline constexpr u32 kOdbcFormeB = 13;          // connect form
inline constexpr u32 kOdbcForme = 14;           // slot: connect form
inline constexpr u32 kOdbcClassesMappees = 15;  // slot: [class, slot atoms] pairs
inline constexpr u32 kOdbcTable = 16;           // class slot: table name
inline constexpr u32 kOdbcDescription = 17;     // class slot: class description
inline constexpr u32 kOdbcSansColonne = 19;     // mapping kind: no column
inline constexpr u32 kOdbcColonne = 21;         // mapping kind of built-in 385
inline constexpr u32 kOdbcLienCle = 25;         // link kind: holds the foreign key
inline constexpr u32 kOdbcLienReference = 26;   // link kind: referenced side
inline constexpr u32 kOdbcDeuxCles = 27;        // link form: a key on each side
inline constexpr u32 kOdbcUneCle = 28;          // link form: one foreign key
inline constexpr u32 kOdbcAssociation = 29;     // link form and kind: association table
// Commands of built-in 383: run nothing, insert, update, delete the instance.
inline constexpr u32 kOdbcAucuneCommande = 7;
inline constexpr u32 kOdbcCommandeInsere = 8;
inline constexpr u32 kOdbcCommandeModifie = 9;
inline constexpr u32 kOdbcCommandeSupprime = 10;

// The atom of a cell; the free Value before the initialiser ran.
const Value* qel_odbc_atome(u32 k);
// The connection-class atom, 0 before the initialiser ran.
u32 qel_odbc_classe_connexion();
// True when the Value is an atom that is an instance of the connection class.
bool qel_odbc_est_connexion(const Value* object);

// Module initialiser: interns the 30 atoms, defines the connection class
// with its 11 slots. 1 or the first failing code.
qel_res qel_init_classes_odbc();

// 382: (object, data source, user, password, connect form).
qel_res qel_odbc_connexion(qel_mot_contexte, Value* object, Value* source, Value* user,
                           Value* password, Value* form);
// 1757: (connection object). Always 1.
qel_res qel_odbc_deconnexion(qel_mot_contexte, Value* object);
// 385: (connection, class, table, key description, slot descriptions).
qel_res qel_odbc_lie(qel_mot_contexte, Value* connection, Value* model, Value* table, Value* key,
                     Value* slots);
// 386: (connection, form, side A, link columns, side B).
qel_res qel_odbc_mappe_classe(qel_mot_contexte, Value* connection, Value* form, Value* side_a,
                              Value* columns, Value* side_b);
// 387: (connection, ignored).
qel_res qel_odbc_decrit_tables(qel_mot_contexte, Value* connection, Value* ignored);

// The first mapping entry of the slot atom whose second element is the
// class: 1 and *out the entry itself; 0 when none (or no entry list); qel_res_mauvaise_sorte (11)
// when the slot's entry list or an entry is not a list.
qel_res qel_odbc_cherche_mapping(qel_mot_contexte, const Value* model, const Value* slot,
                                 Value** out);
// The same lookup, for the link paths.
qel_res qel_odbc_cherche_mapping_bis(qel_mot_contexte, const Value* model, const Value* slot,
                                     Value** out);
// Walks a free Value, a slot atom or nested lists of them, clearing *flag at
// the first slot without a column mapping in the class (or mapped with the
// no-column kind). 1; qel_res_mauvais_type (10) for another Value.
qel_res qel_odbc_slots_mappes(const Value* model, const Value* slots, u32* flag);

// Forgets the atom table (a fresh process; tests).
void qel_odbc_reset_classes();
