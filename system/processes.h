// Clock and process services of the os_ layer: the tick count, the engine
// clock with its settable day and second offsets, starting other programs,
// and the empty platform hook.
#pragma once
#include "base/value.h"

// Clock offsets := 0 (start-up).
void os_init_horloge();

// The host's millisecond tick count into *out, also returned.
u32 os_GetTickCount(u32* out);

// The local date and time read by os_date_heure.
struct OsDateHeure {
  i32 annee;
  i32 mois;
  i32 jour;
  i32 heure;
  i32 minute;
  i32 seconde;
  i32 milliseconde;
};

// Reads the local clock into *out, then:
// - both Values free: they are unified with the day number (1 January 1900
//   = 1) plus the day offset and the seconds of the day plus the seconds
//   offset, as long integers, the seconds carried into the days so that
//   they lie in 0..86399; 7 when the day number leaves 32 bits;
// - otherwise each Value sets its offset so that the clock reads that value
//   from now on: a free Value resets it to 0, a number (short or long
//   integer, double, decimal) sets it to the number minus the current day
//   number, respectively seconds of the day; any other kind fails (0) and
//   then neither offset changes; qel_res_hors_limite (7) for a number beyond 32 bits.
qel_res os_date_heure(Value* jour, Value* secondes, OsDateHeure* out);

// The engine clock of the knowledge base's stamps: os_date_heure's day
// number and seconds of the day (offsets included); 1 or its code.
qel_res os_horloge_jour_secondes(i32* day, i32* seconds);

// Runs the command line without waiting. The first word names the program
// (looked for along PATH when it has no '/'), the rest are its arguments,
// split as Windows programs split them; no shell is involved. The visible
// flag (1 shown, else hidden) has no effect on this host. 1 when the program
// started, else 0.
qel_res os_WinExec(const char* commande, u32 visible);

// Starts a program. With an application (a path; a relative one is taken
// from the current directory), the command line gives the arguments with
// argv[0] first (an empty command line gives the application alone);
// without one, the command line's first word is the program, looked for
// along PATH. A non-empty directory is the child's working directory. When
// that fails, starts once more the program directory/application (the
// application alone when the directory is empty) with the arguments of the
// command line after it, in the current directory, tracing the label line
// "os_CreateProcess command_complete" with the line it stands for. When that
// fails too, traces "os_CreateProcess" with the system error and gives 0.
// 1 and *processus := the child's process id on success.
qel_res os_CreateProcess(const char* application, const char* commande, const char* repertoire,
                         u32 visible, u32* processus);

// Does nothing: the platform's empty hook.
void qel_rien();
