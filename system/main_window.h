// The main window of the program: its class "QelMain" and menu resource
// "VarMenu", its creation with the application start, the message loop's
// step and the loop itself, the window procedure MainWndProc (close request,
// destruction and shutdown, inactivity tick), the quit request and built-in
// 162, the timer procedure of script timer objects, the inactivity and
// script-timer arming, and the clipboard text transfer of built-ins 1813 and
// 1814.
#pragma once
#include <cstdint>

#include "base/value.h"
#include "host/window.h"

inline constexpr char kClassePrincipale[] = "QelMain";
inline constexpr char kMenuVar[] = "VarMenu";
inline constexpr u32 kItemMenuVar = 100;           // the one item of "VarMenu"
inline constexpr u32 kTimerInactivite = 2;         // window timer of the inactivity tick
inline constexpr u32 kPeriodeInactiviteMs = 1000;  // its period
inline constexpr u32 kMsParMinute = 60000;
inline constexpr u32 kPeriodeMinuterieMs = 1000;  // system timer of script timer objects

// ---- State ----

// The main window (0 before creation and after destruction), the screen's
// drawing context and the menu bar made at creation.
u32 qel_fenetre_principale();
u32 qel_contexte_dessin();
u32 qel_barre_menus();
// Inactivity period (ms) and the tick count of the last inactivity event.
u32 qel_periode_inactivite();
u32 qel_dernier_tic_inactivite();
// The message-hook procedure atom called for every message (an atom Value;
// any other Value means none). Set by the start-up with the operating-system
// context.
void qel_fixe_crochet_message(Value atome);
// Forgets the window, drawing context, menu bar, inactivity settings, message
// hook and installed services (tests; the host layer is reset apart).
void qel_reinitialise_fenetre_principale();

// ---- Services this module calls that live elsewhere ----

// Entries installed by the modules that own them; a null entry is skipped.
struct QelServicesFenetre {
  // Script timer objects' tick: (timer id, calendar time in seconds).
  qel_res (*tic_minuterie)(u32 timer_id, int64_t seconds);
  // Closes every file of the loaded-file registry.
  void (*ferme_fichiers)();
  // Disconnects one database connection object (its result is ignored).
  qel_res (*odbc_deconnecte)(const Value* connexion);
  // The database layer's exit step.
  void (*odbc_exit)();
};
QelServicesFenetre* qel_services_fenetre();

// ---- Class, window and loop ----

// Defines the menu resource "VarMenu" (one pop-up captioned " " holding item
// 100 with an empty caption) and registers the class "QelMain" (style 0,
// MainWndProc, no extra bytes, the instance, no icon, cursor or brush, menu
// "VarMenu"). 1; qel_res_echec_systeme (35) when refused.
qel_res qel_enregistre_classe_principale(u32 instance);
// Creates the hidden main window and starts the application (batch mode: only
// the application start). 1 or the first failing step's code (35 refused,
// 10 unknown geometry mode).
qel_res qel_create_main_window(u32 instance, u32 show);
// One message of the loop: the message hook (outcome ignored), the ODBC
// per-message step, translate and dispatch.
void qel_dispatch_message(const HostMsg* msg);
// Gets and dispatches messages until the quit request: 1 and *code its exit
// code; 0 when the queue ran dry with nothing that could arrive (a test's
// virtual clock has to be advanced), *code untouched.
qel_res qel_boucle_messages(i32* code);
// The window procedure of the main window.
i32 MainWndProc(u32 window, u32 message, u32 wparam, u32 lparam);

// ---- Quit and shutdown ----

// The quit request (close and built-in 162): the system hook is asked with the
// quit event; an answer of 1 with its second Value bound to the "false" atom
// refuses; otherwise the main window is destroyed (1, or qel_res_echec_systeme (35) when refused;
// an error code of the hook stays the result).
qel_res qel_demande_fin();
// Built-in 162: as qel_demande_fin.
qel_res qel_quit(qel_mot_contexte);
// Shutdown on destruction: registered files closed, database connections
// disconnected, the database layer's exit, exit clean-up, channels closed.
void qel_fin_application();
// The inactivity time-out: the system hook with the inactivity event and two
// free Values; its answer 0 counts as success.
qel_res qel_appelle_crochet_fin();

// ---- Timers ----

// Timer procedure of script timer objects: the timer id and the calendar time
// in seconds go to the installed tick.
void qel_timer_callback(u32 window, u32 message, u32 id, u32 ticks);
// Starts the 1000 ms windowless timer of script timer objects: its id and the
// calendar time in seconds. 1; qel_res_echec_systeme (35) when refused.
qel_res qel_demarre_minuterie(u32* timer_id, int64_t* now);
// Stops that timer; 1.
qel_res qel_arrete_minuterie(u32 timer_id);
// Inactivity period := minutes x 60000 ms, window timer 2 every 1000 ms on the
// main window, last tick := now. 1; qel_res_echec_systeme (35) when the timer cannot be started.
qel_res qel_arme_delai_inactivite(u32 minutes);

// ---- Clipboard ----

// Puts a string, or the joined strings of a list, on the clipboard as text
// with CR line ends turned to CR LF. 1; qel_res_mauvais_type (10) for another kind; the
// conversion's code for a list element that is not a string; 0, qel_res_trop_long (9) or
// qel_res_echec_systeme (qel_res_echec_systeme (35)) when the system refuses a step.
qel_res qel_presse_papier_copie(const Value* value);
// Takes the clipboard's text, CR LF turned to CR, into out. 1; 0 when the
// clipboard holds no text; qel_res_echec_systeme (35) when it cannot be opened or read.
qel_res qel_presse_papier_colle(Value* out);
// Built-ins 1813 (value) and 1814 (out value). 1813 puts integers as their
// decimal text, reals and decimals as the format dispatcher writes them with
// the default format, atoms by name, strings and lists of strings as above.
qel_res qel_copie_presse_papiers(qel_mot_contexte, Value* value);
qel_res qel_colle_presse_papiers(qel_mot_contexte, Value* out);
