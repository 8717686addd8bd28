// Process snapshots over the host's /proc readers.
#include "engine/files/process_api.h"

#include "host/files.h"
#include "host/proc.h"

namespace {

// Shared by the process and module walks: *fin becomes 1 once the position has reached the end of
// the list, otherwise the entry at the position is copied out and the position moves on, so each
// call after the last entry keeps answering the end.
template <class T>
qel_res suivant(const std::vector<T>& v, size_t* next, T* entry, u32* fin) {
  *fin = *next >= v.size() ? 1 : 0;
  if (!*fin) *entry = v[(*next)++];
  return qel_res_ok;
}

qel_res prend_processus(MsdosSnapshot* out) {
  std::vector<u32> pids;
  // Failing to list the pids fails the whole snapshot before any entry is added.
  if (host_proc_pids(&pids) != 0) return qel_res_echec_systeme;
  for (u32 pid : pids) {
    HostProcStat st{};
    const int e = host_proc_stat(pid, &st);
    if (e == kHostErrFileNotFound) continue;  // ended meanwhile
    // Any other failure ends the snapshot with 35; the entries already pushed stay in out.
    if (e != 0 && e != kHostErrAccessDenied) return qel_res_echec_systeme;
    // A refused process keeps its pid, with ppid and threads 0 and an empty name.
    const bool refuse = e == kHostErrAccessDenied;
    out->processes.push_back(MsdosProcessEntry{pid, refuse ? 0 : st.ppid, refuse ? 0 : st.threads,
                                               refuse ? std::string() : st.name, refuse});
  }
  return qel_res_ok;
}

qel_res prend_modules(u32 pid, MsdosSnapshot* out) {
  std::vector<HostProcModule> mods;
  const int e = host_proc_modules(pid, &mods);
  // A vanished or refused process gives success with an empty module list.
  if (e == kHostErrFileNotFound || e == kHostErrAccessDenied) return qel_res_ok;
  if (e != 0) return qel_res_echec_systeme;
  for (const HostProcModule& m : mods)
    out->modules.push_back(MsdosModuleEntry{m.name, m.path, m.size});
  return qel_res_ok;
}

}  // namespace

qel_res msdos_ProcessCreateToolhelp32Snapshot(u32 kind, u32 pid, MsdosSnapshot* out) {
  *out = MsdosSnapshot{};
  out->kind = kind;
  if (kind == kSnapProcessus) return prend_processus(out);
  if (kind == kSnapModules) return prend_modules(pid, out);
  return qel_res_mauvais_type;
}

qel_res msdos_ProcessProcess32First(MsdosSnapshot* s, MsdosProcessEntry* entry, u32* fin) {
  // First rewinds the one position the snapshot keeps; Next carries on from wherever the last
  // First or Next left it.
  s->next = 0;
  return suivant(s->processes, &s->next, entry, fin);
}
qel_res msdos_ProcessProcess32Next(MsdosSnapshot* s, MsdosProcessEntry* entry, u32* fin) {
  return suivant(s->processes, &s->next, entry, fin);
}
qel_res msdos_ProcessModule32First(MsdosSnapshot* s, MsdosModuleEntry* entry, u32* fin) {
  s->next = 0;
  return suivant(s->modules, &s->next, entry, fin);
}
qel_res msdos_ProcessModule32Next(MsdosSnapshot* s, MsdosModuleEntry* entry, u32* fin) {
  return suivant(s->modules, &s->next, entry, fin);
}

// Always reports the caller's own pid and never the end of the walk.
qel_res msdos_ProcessThread32First(u32* owner, u32* fin) {
  *owner = host_proc_self();
  *fin = 0;
  return qel_res_ok;
}

qel_res msdos_ProcessMemory(u32 pid, uint64_t* bytes) {
  const int e = host_proc_data_bytes(pid, bytes);
  // A vanished or refused process answers 0, unlike the snapshot, which keeps such processes.
  if (e == kHostErrFileNotFound || e == kHostErrAccessDenied) return qel_res_echec;
  return e == 0 ? qel_res_ok : qel_res_echec_systeme;
}
