// File layer of the msdos_ layer: opening by mode and share code, exact-count
// reads and writes, seek, tell and size, text lines, copy, move, append and
// concatenation, directories and deletion, file information and dates, the
// process-wide last file error with its report, and built-ins 264 and 1714.
#pragma once
#include <cstdio>

#include "base/value.h"
#include "engine/interp/canaux.h"
#include "host/files.h"

// A file handle as the rest of the system holds it: a checked host handle
// (slot and generation), never a raw descriptor. Whoever opens it closes it
// with msdos_CloseFile; the layer keeps no list of open files. A forged or
// stale number is refused with 10 by every operation below.
using msdos_handle = host_file;

// Longest path the layer takes (a longer one is refused as a name too long).
inline constexpr u32 kMsdosMaxPath = 255;
// Bytes of every copy step (one engine block, freed at the end of the copy).
inline constexpr u32 kCopyStep = 16384;

// ---- Last file error ----

// Codes of the last file error.
enum : u32 {
  kFileErrNone = 0,
  kFileErrShortWrite = 7,  // a write moved fewer bytes than asked
  kFileErrShortRead = 8,   // a read gave fewer bytes than asked (end of file)
  kFileErrSeek = 9,        // a seek or tell failed; a read failed inside a line read
  kFileErrCall = 10        // a read or write call failed outright
};
// The last file error: set only by failing reads, writes and seeks; a
// success leaves it unchanged.
u32 msdos_LastFileError();
// Last file error := 0.
void msdos_ClearFileError();
// Last file error := code (one of the codes above), for a failure that did
// not pass through a read, write or seek of this layer.
void msdos_SetFileError(u32 code);
// No last error, no object writer, no file-error kind atoms (fresh process).
void msdos_reset_fichiers();

// ---- Opening and exact transfers ----

enum : u32 { kOpenWrite = 0, kOpenReadWrite = 1, kOpenRead = 2 };
enum : u32 { kShareAll = 0, kShareNone = 1, kShareRead = 2 };

// Opens path with mode (0 write: created or truncated whatever the create
// flag; 1 read-write and 2 read: opened, or created when the flag is set)
// and share (0 others may read and write, 1 exclusive, 2 others may read).
// 1 and *out; qel_res_mauvais_type (10) for a mode or share outside 0..2; 0 when the system
// refuses, the system error number then stored into err and reported
// through qel_signale_erreur when err is given.
qel_res msdos_OpenFile(const char* path, msdos_handle* out, u32 create, u32 mode, u32 share,
                       QelErreur* err);
// 1 closed; 0 when refused (the last file error is not touched).
qel_res msdos_CloseFile(msdos_handle h);
// 1 when exactly n bytes came; else 0 with last file error 8 (fewer bytes)
// or 10 (the read failed; also for a handle that is not open, which gives qel_res_mauvais_type
// (qel_res_mauvais_type (10))).
qel_res msdos_ReadFile(void* buf, u32 n, msdos_handle h);
// 1 when exactly n bytes were written; else 0 with last file error 7 or 10
// (qel_res_mauvais_type (10) for a handle that is not open).
qel_res msdos_WriteFile(const void* buf, u32 n, msdos_handle h);
// Absolute seek from the start. 1; qel_res_position (34) with last file error 9.
qel_res msdos_SeekFile(msdos_handle h, u32 offset);
// Seek to the end. 1; qel_res_position (34) with last file error 9.
qel_res msdos_SeekEndFile(msdos_handle h);
// 1 and the current offset; qel_res_position (34) with last file error 9.
qel_res msdos_TellFile(msdos_handle h, u32* offset);
// 1 and the size; the position is the same afterwards; the code of the first
// failing seek otherwise.
qel_res msdos_FileSize(msdos_handle h, u32* size);

// ---- Text lines ----

// Line states of msdos_ReadLine.
enum : u32 { kLineOverlongEnd = 0, kLineWhole = 1, kLineOverlong = 2 };

// Writer of pieces of an overlong line into a text-file object (an atom):
// installed by the built-in library's file objects. It answers 1, 0 when the
// object is not open for writing or appending, or a write code. Until one is
// installed, an atom target gives 0.
using msdos_ecrivain_objet_fn = qel_res (*)(u32 atom, const void* bytes, u32 n);
void msdos_installe_ecrivain_objet_fichier(msdos_ecrivain_objet_fn fn);

// Reads the next text line of h into buf (size bytes, at most size - 2 of
// text, zero-terminated) and leaves h just after the line's end (CR, LF or
// CR LF). 1 with *state 1 and *consumed the bytes taken; 0 at end of file
// when nothing is left; 34 (last file error 9) when a read, seek or tell
// fails. A line longer than the room is passed piece by piece to overflow
// (free: dropped; string: a file appended to; atom: a text-file object),
// then CR LF, and gives *state 0 with buf holding CR LF; a failing piece
// ends the read with its code; overflow of another tag gives qel_res_mauvais_type (10). 10 for a
// size below 3.
qel_res msdos_ReadLine(char* buf, u32 size, msdos_handle h, const Value* overflow, u32* state,
                       u32* consumed);

// ---- Reports, existence, information, dates ----

// Builds message (6, 134..136) from the last file error and the two names
// (strings or atoms; the second is a copy's destination) into out. The
// result of the message lookup; qel_res_mauvais_type (10) when a name needed has another tag.
qel_res msdos_ReportFileError(const Value* first, const Value* second, Value* out);
// 1 when a file or directory of that name exists, else 0.
qel_res msdos_FileExists(const char* path);
// A string Value in out holding a new private temporary file's name, as
// msdos_TempFilePath makes it. 1; 0 when no name could be made.
qel_res msdos_TempFileName(Value* out);
// 1 with the modification time (seconds since 1970), a zero word and the
// size (both clamped to 32 bits); 0 for an empty or absent path. A trailing
// separator is cut except in a drive root such as "C:\".
qel_res msdos_FileInfo(const char* path, u32* mtime, u32* zero, u32* size);
// 1 with the local modification date as an engine day number (1 January
// 1900 = 1) and time as seconds of the day, both long integers unified into
// day and time; 0 when the file has no status.
qel_res msdos_GetFileDateTime(const char* path, Value* day, Value* time);
// Sets the access and modification times to the local time of the day
// number and seconds of the day (short or long integers, else qel_res_mauvais_type (10)). 1; 0
// when the time cannot be built or set.
qel_res msdos_SetFileDateTime(const char* path, const Value* day, const Value* time);

// ---- Directories, deletion, copies ----

// 1 when created or already there; 0 for an empty path or a refusal.
qel_res msdos_CreateDirectory(const char* path);
// 1 when deleted or nothing is there; 0 for an empty path or a refusal (for
// a file, reason 2 or 5 stored into err and reported when err is given).
qel_res msdos_DeleteFile(const char* path, QelErreur* err);

enum : u32 { kCopyWhole = 0, kCopyMove = 1, kCopyAppend = 2, kCopyPart = 3 };
// Copies (0), moves (1), appends (2) or copies length bytes from start (3)
// the source onto the destination (a directory receives the source's file
// name). 1 or the code of the failing step; 0 for empty names, a move onto
// an existing destination or of a path without a drive letter, and an
// append onto an absent destination. Handles are always closed.
qel_res msdos_CopyFile(const char* source, const char* destination, u32 mode, u32 start, u32 length,
                       QelErreur* err);
// Copies from the source's current position (mode 3: from start, length
// bytes, which must lie within the source, else 0) in steps of kCopyStep.
// 1 or the code of the failing step.
qel_res msdos_CopyHandle(msdos_handle source, msdos_handle destination, u32 mode, u32 start,
                         u32 length);
// Writes the sources (a list of strings or atoms) one after another into the
// destination and unifies out with the list of their sizes (long integers).
// On any failure the destination is deleted, nothing is left in out and the
// failing code is returned (qel_res_mauvais_type (10) for a name or list of another tag).
qel_res msdos_ConcatFiles(const Value* destination, const Value* sources, Value* out);

// ---- Built-ins ----

// 1714: expands a compressed source file into the destination (a plain file
// is copied unchanged). 1 when expanded; 0 otherwise; qel_res_mauvais_type (10) for names that are
// neither strings nor atoms.
qel_res qel_decompresse_fichier(qel_mot_contexte, Value* source, Value* destination);
// 264: unifies out with the atom of the last file error's kind (messages
// 1322 for none, 1325 for a short write, 1326 for a failed seek or call).
// 0 for a short read.
qel_res qel_erreur_fichier(qel_mot_contexte, Value* out);
// The five file-error kind atoms (messages 1322 to 1326, in order), interned
// on first use. 1 or interning's code.
qel_res msdos_init_atomes_erreur_fichier();
const Value* msdos_atome_erreur_fichier(u32 i);
