// Start-up of the program: the global defaults, the trace file and its
// banner, the start record, the language and decimal settings, the command
// line, the paths of the application's files, the initialisation chain, the
// start directory, the message loop and the exit clean-up.
#pragma once
#include <cstddef>

#include "base/value.h"

// ---- The start record ----

inline constexpr u32 kCheminMax = 256;  // every path field: 255 characters and a NUL
inline constexpr u32 kStartReserve = 116;

// One block of 2688 bytes in a locked moveable handle, alive until the
// process ends. Every text is zero-terminated.
struct StartContext {
  u32 handle;                          // the memory handle of this block
  u32 batch;                           // 1 with -b
  u32 copies_temporaires;              // 1 with -r
  char configuration[kCheminMax];      // program directory + "quentrax.con"
  char repertoire_res[kCheminMax];     // program directory + "RES"
  char repertoire_depart[kCheminMax];  // override, else program directory
  char repertoire_programme[kCheminMax];
  char depart_force[kCheminMax];       // working directory at launch, or -t
  char fichier_string[kCheminMax];     // string-file directory + base name + ".qts"
  char argument_batch[kCheminMax];     // the -b value
  char valeur_c[kCheminMax];           // the -c value
  char valeur_i[kCheminMax];           // the -i value
  char repertoire_string[kCheminMax];  // directory of the .qts and .qvo files
  u8 reserve[kStartReserve];
};
static_assert(sizeof(StartContext) == 2688);
static_assert(offsetof(StartContext, configuration) == 12);
static_assert(offsetof(StartContext, repertoire_string) == 12 + 9 * kCheminMax);

// The start record, nullptr before it is made (and after a failed start).
StartContext* qel_contexte_depart();

// ---- The operating-system context ----

inline constexpr u32 kMsdosAtomes = 9;
inline constexpr u32 kMsdosEntreesProcessus = 17;
inline constexpr u32 kMsdosReserve = 24;

// The operating-system layer's 248-byte context, from the engine allocator,
// alive until the process ends. The process-interface words start at 0 and
// belong to the process-listing loader; the reserved words to the file and
// directory layers.
struct MsdosContext {
  Value atomes[kMsdosAtomes];  // messages 1318..1326; 1322..1326 the file-error kinds
  Value crochet_message;       // the message-hook procedure atom
  u32 sorte_processus;         // process-interface kind
  u32 entrees_processus[kMsdosEntreesProcessus];
  u32 reserve[kMsdosReserve];
};
static_assert(sizeof(MsdosContext) == 248);
// Engine address of the context, 0 before the initialisation chain made it.
extern u32 g_msdos_context;
MsdosContext* qel_contexte_msdos();
// Makes the context and its atoms (the files slot of the dictionary model
// among them), as step 5 of the initialisation chain does. The rule compiler
// makes them too, so that it refuses a script named like one of them.
qel_res qel_cree_contexte_msdos();

// Binds the process-listing interface: the kind word of the context becomes
// 1 (snapshots read from /proc) when /proc can be listed, else stays 0; a
// missing interface does not stop start-up. Run once the context is made.
// Always 1.
qel_res msdos_LoadProcessApi();

// ---- Settings made at start-up and read elsewhere ----

enum : u32 { qel_geometrie_defaut = 0, qel_geometrie_explicite = 1, qel_geometrie_gd = 2 };
// Window geometry: the mode and, in mode 1, the -g rectangle.
struct QelGeometrie {
  u32 mode;
  i32 x;
  i32 y;
  i32 largeur;
  i32 hauteur;
};
const QelGeometrie& qel_geometrie_fenetre();
// 1 unless -co switched the menus off.
u32 qel_menus_actifs();
// 1 in batch mode (the record's batch flag; 0 without a record).
u32 qel_mode_batch();
// Platform code: 6 "95", 7 "NT 4.0", 8 "98", 9 "2000", 10 "XP", 11 later,
// 0 neither family.
u32 qel_code_plateforme();
// The system decimal separator (one character code), from [intl] sDecimal.
u32 qel_separateur_systeme();
// The texts "32767" and "32768" of the number conversions.
const char* qel_texte_32767();
const char* qel_texte_32768();

// Copies the engine version text "2.2.0g" into buf (at least 8 bytes).
void qel_version(char* buf);

// Copy the program, start and string-file directories into a buffer of at
// least kCheminMax bytes ("" before the record exists).
void msdos_ProgramDirectory(char* buf);
void msdos_StartDirectory(char* buf);
void msdos_StringFileDirectory(char* buf);
// Copies the string-file path (the compiled message file) into buf.
void qel_chemin_fichier_string(char* buf);

// ---- The steps of qel_main, in order ----

// Resets every global setting this start-up owns and the engine settings it
// starts from: no record, geometry 0, menus on, clock offsets 0, channel 0,
// message file none, the start tick, pi and the trigonometric limit.
void qel_reglages_defaut();
// Closes the trace file this start-up opened and forgets the record, the
// start tick, the texts and the context block, as in a fresh process (no
// other module is touched).
void qel_reset_demarrage();
// Opens the trace file (temporary directory + application base name + ".txt")
// for writing, emptied, without following a symbolic link planted under that
// name, and makes it the file of channel 0. 1; when it cannot be made,
// channel 0 goes to the standard error stream and the result is 0 (start-up
// goes on).
qel_res qel_ouvre_trace();
// True while qel_main's trace file is open.
bool qel_trace_ouverte();
// Writes the banner line and the version label lines; sets the platform code
// and seeds the random generator. Always 1.
qel_res qel_version_banner();
// Allocates and clears the start record, keeps it as the current one and puts
// the working directory into the start-directory override. 1, or the memory
// layer's code.
qel_res qel_cree_contexte_depart();
// Language from [intl] sLanguage (empty or missing 1; first two letters "FR"
// 1, "IT" 3, "ES" 4, any other 2), the system and current decimal separators
// from [intl] sDecimal (missing or empty ','). Always 1.
qel_res qel_read_intl_settings();
// Program directory from the program file's path: cut at the last separator
// ('\' or '/') found from the end down to the second character.
void qel_repertoire_programme(const char* chemin_programme, char* out);
// Scans a command line into the record ctx and the global settings. 1, or 0
// when a -g number was not a short integer (the scan still runs to the end).
qel_res qel_analyse_ligne_commande(const char* ligne, StartContext* ctx);
// Scans the program's arguments one by one (argv[0] the program): a switch
// that takes a value (-d -b -i -c -z -y -t) takes the next argument whole,
// blanks included, or the rest of its own argument after the character that
// follows the letter; the other switches and the plain arguments after them
// go through qel_analyse_ligne_commande. 1, or 0 as that scan gives it.
qel_res qel_analyse_arguments(int argc, const char* const* argv, StartContext* ctx);
// The plain argument reader: the characters from *pos up to the next blank or
// the end, into out (cut to size - 1); *pos is left on that blank or the end.
void qel_lit_argument(const char* ligne, size_t* pos, char* out, size_t size);
// The quoted argument reader of -t: blanks are passed over; a value opened by
// ', " or ` runs to the same character (or the end), which is not part of it;
// otherwise it runs to the next blank. *pos is left on the closing quote or
// the blank.
void qel_lit_argument_cite(const char* ligne, size_t* pos, char* out, size_t size);
// Builds the configuration path, the string-file directory (with -r the
// application base name with ".qts" and ".qvo" is first copied from the
// program directory into the temporary directory: 1 or the copy's failure),
// the RES directory and the string-file path.
qel_res qel_build_module_paths(StartContext* ctx);
// Loads the compiled message file named by the record: traces what it does,
// and the alert line when the file is missing or cannot be loaded. Always 1.
qel_res os_interprete_fichier_string();
// The initialisation chain: database layer, dictionary and modules, channels,
// the operating-system context (its message hook handed to the main window),
// the main window class (not in batch mode), the reasoning modules. 1 or the
// first other code.
qel_res qel_register_main_window(u32 instance);
// Start directory := override when not empty, else the program directory;
// traced. 1.
qel_res msdos_initialisation_repertoire_depart();
// Exit clean-up: with temporary copies, message lookup back to the table,
// the copies closed and deleted; the trace file closed.
void qel_nettoie_sortie();

// ---- Whole start-up ----

// The start-up body: given the program file's path, the command-line text
// (the arguments after the program name) and the show mode, brings the
// system up, runs the application and the message loop. The quit code of the
// loop; 1 when a batch run ended on an error (a rule failure is no error) or
// when any run met refused memory (os_memoire_refusee); 0 on every other path.
int qel_main_ligne(const char* chemin_programme, const char* ligne, u32 show);
// The program entry: the arguments are scanned one by one
// (qel_analyse_arguments); the command-line text traced is argv[1..] joined
// by single blanks (an argument holding a blank between double quotes); the
// program path is the running executable's.
int qel_main(int argc, char** argv);
