// Drives, disks and the engine current directory of the msdos_ layer: drive
// numbers, free space, volume label and serial number, and the current
// directory recorded at start-up.
#pragma once
#include "base/value.h"

// Drive numbers: 1 for A to 26 for Z; the root of drive n is the letter of
// code n + 64 followed by ":\" (its host directory set by
// host_set_drive_root). The working directory has no drive letter on this
// host: kDriveCourant stands for it.
inline constexpr u32 kDriveCourant = 0;
inline constexpr u32 kDriveMax = 26;

// The free bytes of the drive the Value names, as a real into *out: free is
// the working directory's file system; a short or long integer is the drive
// number (7 outside 16 bits); a string (or an atom) names it by its first
// character, A..Z or a..z. 1; 0 for a Value that names no drive (a number
// outside 1..26, another first character, another kind); qel_res_echec_systeme (35) when the system
// refuses.
qel_res msdos_DriveNumber(const Value* drive, double* out);
// The free bytes of drive number n (kDriveCourant: the working directory)
// as a real. 1; 0 for a number above 26; 35 when the system refuses.
qel_res msdos_DiskFreeSpace(u32 drive, double* out);
// The drive of the working directory: its letter's number when the
// directory begins with "X:", else kDriveCourant (always, on this host).
void msdos_CurrentDrive(u32* drive);

// The serial number (a long integer) and label (a string, "" when the system
// keeps none) of the file system holding root (a string or an atom naming a
// path or drive root; free: the working directory), unified with serial and
// label. 1; 0 when the system refuses; qel_res_mauvais_type (10) for a root of another kind.
qel_res msdos_GetVolumeInformation(const Value* root, Value* serial, Value* label);

// ---- The engine current directory ----

// The engine current directory: a string Value, free until read.
Value* qel_valeur_courante();
// Makes the engine current directory free, then stores the process's current
// directory in application form ('\' separators; at most 255 characters) in
// it. 1; 0 when it cannot be read.
qel_res msdos_CurrentDirectory();
// Forgets the engine current directory without releasing it (fresh process).
void qel_reset_valeur_courante();
