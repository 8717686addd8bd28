// The process-listing interface of the msdos_ layer, shaped as the snapshot
// functions the built-ins walk: a snapshot of processes or of one process's
// modules, walked with First and Next, and the opening of a process. On this
// host every snapshot is read from /proc when it is taken.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "base/value.h"

// Snapshot kinds.
enum : u32 { kSnapProcessus = 2, kSnapModules = 8 };

struct MsdosProcessEntry {
  u32 pid;
  u32 ppid;
  u32 threads;
  std::string name;  // the command name ("" when its files were refused)
  bool refuse;       // its /proc files were refused
};
struct MsdosModuleEntry {
  std::string name;
  std::string path;
  uint64_t size;
};
// A snapshot, owned by its caller; the walk position is kept in it.
struct MsdosSnapshot {
  u32 kind = 0;
  std::vector<MsdosProcessEntry> processes;
  std::vector<MsdosModuleEntry> modules;
  size_t next = 0;
};

// Takes a snapshot of the processes (kSnapProcessus: every process; one
// that vanishes while it is taken is left out, one whose files are refused
// is kept with refuse set) or of the modules of process pid (kSnapModules:
// none when the process vanished or its files are refused). 1; qel_res_mauvais_type (10) for
// another kind; qel_res_echec_systeme (35) when /proc cannot be read.
qel_res msdos_ProcessCreateToolhelp32Snapshot(u32 kind, u32 pid, MsdosSnapshot* out);
// The first / next process entry into *entry, or *fin 1 at the end. 1.
qel_res msdos_ProcessProcess32First(MsdosSnapshot* s, MsdosProcessEntry* entry, u32* fin);
qel_res msdos_ProcessProcess32Next(MsdosSnapshot* s, MsdosProcessEntry* entry, u32* fin);
// The same for module entries.
qel_res msdos_ProcessModule32First(MsdosSnapshot* s, MsdosModuleEntry* entry, u32* fin);
qel_res msdos_ProcessModule32Next(MsdosSnapshot* s, MsdosModuleEntry* entry, u32* fin);
// The owner of the first thread of the caller's own process: Pelvorn's pid.
qel_res msdos_ProcessThread32First(u32* owner, u32* fin);
// The data and stack bytes of process pid into *bytes. 1; 0 when the
// process vanished or its files are refused; qel_res_echec_systeme (35) for another failure.
qel_res msdos_ProcessMemory(u32 pid, uint64_t* bytes);
