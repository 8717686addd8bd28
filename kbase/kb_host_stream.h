// A compiled-file byte stream over a checked host file handle.
#pragma once
#include "host/files.h"
#include "kbase/kbfile.h"

// The stream over an open host file (its number is stored in the stream, so
// the owner keeps the handle open while the stream is attached and closes it
// afterwards). A handle that is no longer open makes every operation fail
// with the stream's own codes; nothing else is ever reached through it.
KbStream qel_kb_flux_fichier(host_file h);
