// The process listing over the msdos_ process snapshots.
#include "builtins/process_list.h"

#include "base/vocab.h"
#include "builtins/file_ops.h"
#include "engine/files/process_api.h"
#include "engine/files/start_info.h"
#include "engine/values/lists.h"
#include "engine/values/unify.h"
#include "kbase/object_atoms.h"

namespace {

// Filled from A1: tous keeps every process, pid with pid_donne keeps one, and memoire, threads and
// modules fill the fourth, fifth and sixth fields of each record; all start false.
struct Options {
  bool tous = false;
  bool memoire = false;
  bool threads = false;
  bool modules = false;
  bool pid_donne = false;
  u32 pid = 0;
};

bool est(const Value* v, u32 cellule) {
  return v->tag == qel_tag_atome && obj_atom(cellule)->tag == qel_tag_atome &&
         obj_atom(cellule)->data == v->data;
}

qel_res option(const Value* v, Options* o) {
  // A long integer is a process id; a later one in the list replaces an earlier one.
  if (v->tag == qel_tag_long) {
    o->pid_donne = true;
    o->pid = v->data;
  } else if (est(v, kObjTousProcessus)) {
    o->tous = true;
  } else if (est(v, kObjMemoire)) {
    o->memoire = true;
  } else if (est(v, kObjThreads)) {
    o->threads = true;
  } else if (est(v, kObjModules)) {
    o->modules = true;
  } else {
    return qel_res_mauvais_type;
  }
  return qel_res_ok;
}

// A free A1 keeps the defaults; a non-list is read as one option; in a list the first bad element
// stops the loop and its code is returned.
qel_res lit_options(Value* a1, Options* o) {
  const Value* v = qel_argument(a1);
  if (est_libre(*v)) return qel_res_ok;
  if (v->tag != qel_tag_liste) return option(v, o);
  const ListBlock* b = list_block(*v);
  qel_res r = qel_res_ok;
  for (u32 i = 0; i < b->count && r == qel_res_ok; ++i)
    r = option(qel_argument(cell(b->cells[i])), o);
  return r;
}

qel_res nombre(uint64_t n, Value* slot) {
  *slot = kFreeValue;
  // Counts up to INT32_MAX become long integers and larger ones reals: 3000000000 bytes gives the
  // real 3e9.
  if (n <= static_cast<uint64_t>(INT32_MAX))
    return qel_unifie_long(kCtxEngine, slot, static_cast<i32>(n));
  return qel_unifie_reel(kCtxEngine, slot, static_cast<double>(n));
}

qel_res memoire(u32 pid, Value* slot) {
  uint64_t octets = 0;
  qel_res r = msdos_ProcessMemory(pid, &octets);
  // Gone, or refused: the memory stays free.
  if (r == qel_res_echec) return qel_res_ok;
  if (r != qel_res_ok) return r;
  Value n = kFreeValue;
  const Value libre = kFreeValue;
  r = nombre(octets, &n);
  // The memory field is a three-element list [bytes, free, free].
  if (r == qel_res_ok) r = qel_liste_3(kCtxEngine, slot, &n, &libre, &libre);
  release_value(&n);
  return r;
}

// Appends [name, path, size] to the end of list; the temporaries are released whatever the result.
qel_res module(const MsdosModuleEntry& m, Value* list) {
  Value nom = kFreeValue, chemin = kFreeValue, taille = kFreeValue, l = kFreeValue;
  qel_res r = qel_unifie_chaine(kCtxEngine, &nom, m.name.c_str());
  if (r == qel_res_ok) r = qel_unifie_chaine(kCtxEngine, &chemin, m.path.c_str());
  if (r == qel_res_ok) r = nombre(m.size, &taille);
  if (r == qel_res_ok) r = qel_liste_3(kCtxEngine, &l, &nom, &chemin, &taille);
  if (r == qel_res_ok) r = qel_ajoute_en_fin(list, &l);
  for (Value* v : {&nom, &chemin, &taille, &l}) release_value(v);
  return r;
}

qel_res modules(u32 pid, Value* slot) {
  MsdosSnapshot s;
  qel_res r = msdos_ProcessCreateToolhelp32Snapshot(kSnapModules, pid, &s);
  // The slot becomes an empty list before the first module is read, so a process with no modules
  // gets [] rather than a free field.
  if (r == qel_res_ok) r = qel_liste_vide(kCtxEngine, slot);
  MsdosModuleEntry m;
  u32 fin = 0;
  if (r == qel_res_ok) r = msdos_ProcessModule32First(&s, &m, &fin);
  while (r == qel_res_ok && !fin) {
    r = module(m, slot);
    if (r == qel_res_ok) r = msdos_ProcessModule32Next(&s, &m, &fin);
  }
  return r;
}

qel_res enregistrement(const MsdosProcessEntry& e, const Options& o, Value* list) {
  // The record is [pid, parent pid, name, memory, threads, modules]; fields that were not asked
  // for stay free.
  Value champs[6];
  for (Value& c : champs) c = kFreeValue;
  qel_res r = qel_unifie_long(kCtxEngine, &champs[0], static_cast<i32>(e.pid));
  if (r == qel_res_ok) r = qel_unifie_long(kCtxEngine, &champs[1], static_cast<i32>(e.ppid));
  if (r == qel_res_ok) r = qel_unifie_chaine(kCtxEngine, &champs[2], e.name.c_str());
  if (r == qel_res_ok && o.memoire) r = memoire(e.pid, &champs[3]);
  if (r == qel_res_ok && o.threads)
    r = qel_unifie_entier(kCtxEngine, &champs[4], static_cast<i32>(e.threads));
  if (r == qel_res_ok && o.modules) r = modules(e.pid, &champs[5]);
  Value l = kFreeValue;
  if (r == qel_res_ok)
    r = qel_liste_6(kCtxEngine, &l, &champs[0], &champs[1], &champs[2], &champs[3], &champs[4],
                    &champs[5]);
  if (r == qel_res_ok) r = qel_ajoute_en_fin(list, &l);
  release_value(&l);
  // The fields are released after the record is built from them, on every path.
  for (Value& c : champs) release_value(&c);
  return r;
}

qel_res parcours(const Options& o, Value* list) {
  MsdosSnapshot s;
  qel_res r = msdos_ProcessCreateToolhelp32Snapshot(kSnapProcessus, 0, &s);
  MsdosProcessEntry e;
  u32 fin = 0;
  if (r == qel_res_ok) r = msdos_ProcessProcess32First(&s, &e, &fin);
  while (r == qel_res_ok && !fin) {
    // Without tous, only the process whose id equals o.pid is recorded, yet every entry of the
    // snapshot is still visited.
    if (o.tous || e.pid == o.pid) r = enregistrement(e, o, list);
    if (r == qel_res_ok) r = msdos_ProcessProcess32Next(&s, &e, &fin);
  }
  return r;
}

}  // namespace

qel_res qel_liste_processus(qel_mot_contexte ctx, Value* options, Value* out) {
  Options o;
  qel_res r = lit_options(options, &o);
  if (r != qel_res_ok) return r;
  // When qel_info_depart()->sorte_processus() is zero, the built-in fails before any snapshot is
  // taken.
  if (qel_info_depart()->sorte_processus() == 0) return qel_res_echec;
  if (!o.tous && !o.pid_donne) {
    u32 fin = 0;
    // With neither all nor an id given, the id comes from msdos_ProcessThread32First, and a set
    // end flag there is answered with qel_res_mauvaise_sorte.
    r = msdos_ProcessThread32First(&o.pid, &fin);
    if (r == qel_res_ok && fin) r = qel_res_mauvaise_sorte;
    if (r != qel_res_ok) return r;
  }
  Value list = kFreeValue;
  r = qel_liste_vide(kCtxEngine, &list);
  if (r == qel_res_ok) r = parcours(o, &list);
  // The list is built in full before unification, so out is left untouched when a snapshot or a
  // record fails.
  if (r == qel_res_ok) r = unify(ctx, &list, qel_argument(out));
  release_value(&list);
  return r;
}
