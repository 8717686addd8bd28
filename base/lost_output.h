// Lost output: a file the run meant to keep that could not be created,
// written or closed whole (a full disk, a read-only folder). Each loss is
// said on the trace and on standard error, and the run remembers it for its
// exit status.
#pragma once

// The line "label: name (reason)" goes to the trace whatever the current
// channel (once a trace is open) and to standard error (unless the trace is
// standard error already), and the loss is remembered. host_err is a host
// error number (host/files.h).
void out_signale_perte(const char* label, const char* name, int host_err);
// The same with the line's text given whole: "label: texte".
void out_signale_perte_texte(const char* label, const char* texte);
// True once output was lost (the second file, a file write or close, the
// trace itself) since the last out_oublie_perte.
bool out_sortie_perdue();
void out_oublie_perte();

// At the end of a run: closes a second file the rules left open, as
// out_ferme_fichier does (a file whose text could not all be written is
// removed when it is a regular file, and the loss said).
void out_ferme_sorties();
