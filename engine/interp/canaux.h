// Communication channels: the eight channel names, the shared last-error
// record, the mapping of system and DDE error numbers to messages, and the
// channel, error and serial-port built-ins.
#pragma once
#include "base/value.h"

// Last-error record: a code (0 none) and a text Value (free when none).
struct QelErreur {
  u32 code;
  Value texte;
};

inline constexpr u32 kCanaux = 8;
inline constexpr u32 kCanalDde = 2;

// The shared record (inside the channel table once it is made; a standby
// record before).
QelErreur* qel_erreur_partagee();
void qel_init_erreur(QelErreur* e);
// Releases the text and sets the code to 0.
void qel_efface_erreur(QelErreur* e);
// Notes a built-in's result in the shared record; called for every built-in
// call, after its handler. An error code (qel_code_erreur) is kept, with a
// free text, only when the record holds no error: what the handler stored
// itself (a system or DDE error) and the first error since the record was
// cleared win, as with built-in 2281.
void qel_note_erreur_builtin(qel_res r);
inline void qel_note_resultat_builtin(qel_res r) {
  // Most calls answer no error: they leave the record alone.
  if (qel_code_erreur(r)) qel_note_erreur_builtin(r);
}
// Turns the recorded code into a message text (kept in the record) and prints
// the error (message 6/218 with the code and the text).
void qel_signale_erreur(QelErreur* e);
// Category-6 message number of a system error 1..100 (261 for the others).
i32 qel_message_erreur_systeme(u32 code);

// DDE module hooks: initialiser (with the instance handle) and close. Until
// the DDE module is installed the channel initialises to 1 and closes to
// nothing.
using qel_dde_init_fn = qel_res (*)(u32 instance);
using qel_dde_fin_fn = void (*)();
void qel_installe_dde(qel_dde_init_fn init, qel_dde_fin_fn fin);

// Makes the table, interns the eight names, runs the module initialisers and
// registers built-ins 2082, 2083, 2076, 2280 and 2281. 1 or the first code.
qel_res qel_init_canaux(u32 instance);
// Forgets the table, the stand-by error and the DDE module (fresh process).
void qel_reset_canaux();
void qel_fin_canaux();
// Channel-name atom of index i (0..7), as a Value.
const Value* qel_nom_canal(u32 i);

// Registers the serial-port built-ins 1748-1753 (successful stubs).
qel_res qel_register_serial_builtins();

// Empty module initialisers of the module chain.
qel_res qel_init_module_vide_1();
qel_res qel_init_module_vide_2();
qel_res qel_init_module_vide_3();
qel_res qel_init_module_vide_4();
qel_res qel_init_module_vide_5();
qel_res qel_init_module_vide_6();
qel_res qel_init_module_vide_7();
qel_res qel_init_module_quitter();

// Built-in handlers.
qel_res qel_derniere_erreur(qel_mot_contexte, Value* code, Value* texte);      // 2076
qel_res qel_efface_derniere_erreur(qel_mot_contexte);                          // 2280
qel_res qel_pose_erreur(qel_mot_contexte, Value* code, Value* texte);          // 2281
qel_res qel_canal_disponible(qel_mot_contexte, Value* canal, Value* reponse);  // 2082
qel_res qel_canaux_disponibles(qel_mot_contexte, Value* liste);                // 2083
qel_res qel_canal_reponse_2071(qel_mot_contexte, Value* reponse);              // 2071
// Hook called by built-in 2280 with the shared record before it is cleared.
void qel_efface_erreur_hook(QelErreur* e);
