// File and directory built-ins: the engine current directory, paths joined
// to the start and program directories, splitting and joining, existence,
// deletion, directories, copies, moves, concatenation, dates and sizes, ini
// keys, temporary names, whole-file reads, directory listing and the clock
// settings. Paths are strings or atoms (their names), at most 255
// characters, kept with their case: names are the system's bytes.
#pragma once
#include "engine/interp/canaux.h"
#include "engine/values/values.h"

// The text of a path argument (references followed): 1; qel_res_mauvais_type (10) for another kind.
qel_res qel_texte_argument(const Value* v, const char** text);
// The Value a reference argument stands for (itself when it is none).
Value* qel_argument(Value* v);

// 274: A1 free is unified with the engine current directory; a string
// becomes it, one trailing separator removed unless it is a root ("\",
// "C:\"); other kinds 10. The process's working directory is not touched.
qel_res qel_repertoire_courant(qel_mot_contexte, Value* a1);
// 317 / 2201: A2 := the path joined to the start (program) directory, or the
// path alone when that is empty; the case is kept. 0 past 255 characters.
qel_res qel_chemin_depart(qel_mot_contexte, Value* path, Value* out);
qel_res qel_chemin_programme(qel_mot_contexte, Value* path, Value* out);
// 340: A1 a text is split at its last separator into A2 and A3; A1 free:
// A1 := the join of the strings A2 and A3 (0 past 255 characters).
qel_res qel_decoupe_chemin(qel_mot_contexte, Value* path, Value* dir, Value* name);
// 320: succeeds when a file or directory exists there (a trailing separator
// is ignored except in a root).
qel_res qel_fichier_existe(qel_mot_contexte, Value* path);
// 322: deletes the file or empty directory; nothing there succeeds; 0 when
// the deletion fails.
qel_res qel_supprime_fichier(qel_mot_contexte, Value* path);
// As 322, the reason of a failed file deletion (2 gone, 5 still there) put
// into err and reported.
qel_res qel_supprime_fichier_raison(qel_mot_contexte, Value* path, QelErreur* err);
// 321: creates the directory unless it exists.
qel_res qel_cree_repertoire(qel_mot_contexte, Value* path);
// 2095: A4 := [A2] A3 of the ini file A1 (room for 255 characters).
qel_res qel_lit_profil(qel_mot_contexte, Value* file, Value* section, Value* key, Value* value);
// 327: A2 and A3 free: the file's modification day number and seconds;
// otherwise they set it (numbers, or what the format dispatcher's date and
// time conversions make of them).
qel_res qel_date_fichier(qel_mot_contexte, Value* path, Value* date, Value* time);
// 328: A2 := the size, a short integer below 32767, a long integer up to
// 2^31 - 1; qel_res_hors_limite (7) for a larger file; 0 when the file is missing.
qel_res qel_taille_fichier(qel_mot_contexte, Value* path, Value* size);
// 324: moves the file.
qel_res qel_deplace_fichier(qel_mot_contexte, Value* source, Value* destination);
// 1823: writes the sources one after another into the destination and
// unifies A3 with their sizes; 0 before anything is opened when the
// destination is one of the sources; qel_res_hors_limite (7) for a source of 2^31 bytes or more.
qel_res qel_concatene_fichiers(qel_mot_contexte, Value* destination, Value* sources, Value* sizes);
// 323 with two arguments: copies the file.
qel_res qel_copie_fichier(qel_mot_contexte, Value* source, Value* destination);
// The same with the caller's error record passed to the copy.
qel_res qel_copie_fichier_valeurs(qel_mot_contexte, Value* source, Value* destination,
                                  QelErreur* err);
// 323 with five arguments: by the mode atom (copy, move, append, byte range
// A4, A5); another mode 10, left as it was.
qel_res qel_copie_fichier_mode(qel_mot_contexte, Value* source, Value* destination, Value* mode,
                               Value* start, Value* length);
// 1702: the temporary directory, ending in a separator.
qel_res qel_repertoire_temporaire(qel_mot_contexte, Value* out);
// 1703: a new private temporary file name.
qel_res qel_nom_fichier_temporaire(qel_mot_contexte, Value* out);
// 2528: the whole file into a byte buffer (A2 free, or a buffer it is
// unified with); 9 from 32757 bytes on; other kinds of A2 succeed.
qel_res qel_lit_fichier_binaire(qel_mot_contexte, Value* file, Value* buffer);
// 368: A3, A4 := the file and directory names of directory A1 (free: the
// engine current directory, which A1 is bound to) matching pattern A2 (free:
// "*.*"). 1 (no match: two empty lists); 0 for a missing directory, a
// directory or pattern of another kind, or a search path past 255
// characters; qel_res_echec_systeme (35) for another system failure.
qel_res qel_liste_repertoire(qel_mot_contexte, Value* dir, Value* pattern, Value* files,
                             Value* dirs);
// 337: asks for the date and time settings (recorded; nothing is started).
// Always 1.
qel_res qel_reglage_date_heure(qel_mot_contexte);
