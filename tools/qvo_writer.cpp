// The start-image writer: header record, section table, message texts, the
// modules' clause sections, the message pre-section, the main section with
// the procedure dictionary, and the sorted atom section, in the raw encoding.
#include "tools/qvo_writer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/interp/descriptor.h"
#include "engine/interp/interp.h"
#include "engine/interp/locals.h"
#include "engine/values/atoms.h"
#include "engine/values/predefined.h"
#include "kbase/models.h"
#include "kbase/objects.h"

namespace {

constexpr u32 kFileTag = 0;
constexpr u32 kImageVersion = 3;
// Zero written where a position is not yet known; patch later overwrites it once the target
// position has been reached.
constexpr i32 kPlaceholder = 0;
constexpr u32 kMaxField = 32767;

// The writer's own context and cursor over the output stream.
struct Sortie {
  FileContext c;
  BlockCursor k;
};

// Each helper writes one item through the writer's context and cursor and returns the stream's
// result, so callers chain steps with r == qel_res_ok and stop at the first failure.
qel_res tag(Sortie* s, u32 t) { return qel_ecrit_tag(&s->c, &s->k, t, 1); }
qel_res court(Sortie* s, i32 n) { return qel_ecrit_court(&s->c, &s->k, n, 1); }
qel_res entier(Sortie* s, i32 n) { return qel_ecrit_entier(&s->c, &s->k, n, 1); }
// An atom goes out as its object code, written from a Value built around the atom number.
qel_res code(Sortie* s, u32 atom) {
  Value v = val_atome(atom);
  return qel_ecrit_code_objet(&s->c, &s->k, &v, 1);
}
qel_res position(Sortie* s, i32* pos) { return qel_kb_position(&s->c, pos); }

// Writes a 32-bit field at pos and comes back to the end.
qel_res patch(Sortie* s, i32 pos, i32 value) {
  i32 end = 0;
  // The current end is recorded first so the cursor can come back to it after overwriting the
  // field at pos.
  qel_res r = position(s, &end);
  if (r == qel_res_ok) r = qel_kb_va_a(&s->c, pos);
  if (r == qel_res_ok) r = entier(s, value);
  if (r == qel_res_ok) r = qel_kb_va_a(&s->c, end);
  return r;
}

// ---- Clause values in stored form ----

// Linked clause variables are turned into their numbers while a Value is
// written, then linked back.
struct Relink {
  // v is the Value that was changed and data is its original word; together they let a change be
  // undone.
  Value* v;
  u32 data;
};
// Recursively replaces each bound free-tagged variable's data with word1 of its local entry,
// descending through list cells and term arguments. Every change is pushed on undo so it can be
// reversed.
void delie(Value* v, std::vector<Relink>* undo) {
  switch (v->tag) {
    case qel_tag_libre:
      if (est_variable_liee(*v)) {
        undo->push_back({v, v->data});
        v->data = at<LocalEntry>(v->data)->word1;
      }
      break;
    case qel_tag_liste: {
      ListBlock* lb = list_block(*v);
      for (u32 i = 0; i < lb->count; ++i) delie(cell(lb->cells[i]), undo);
      break;
    }
    case qel_tag_terme: {
      TermBlock* tb = term_block(*v);
      for (u32 i = 0; i < tb->arity; ++i) delie(cell(tb->args[i]), undo);
      break;
    }
    default:
      break;
  }
}

qel_res terme_stocke(Sortie* s, const Value* v) {
  // Only the top Value is copied: list and term cells reached through it are the original's, so
  // delie changes them in place. The undo loop restores them whether or not the write succeeded.
  std::vector<Relink> undo;
  Value copy = *v;
  delie(&copy, &undo);
  qel_res r = qel_ecrit_terme(&s->c, &s->k, &copy, nullptr);
  for (const Relink& u : undo) u.v->data = u.data;
  return r;
}

// ---- Checks of the input ----

bool est_tete(const Value* v) { return v->tag == qel_tag_atome || v->tag == qel_tag_terme; }
bool liste_de(const Value& v, u32 n) { return v.tag == qel_tag_liste && list_block(v)->count == n; }

// The allowed slot shapes depend on nb_clauses. With 0 the slots are not checked. With 1, heads
// must be an atom or a term. With 3, heads, bodies and counts must each be a list of exactly 3
// elements.
qel_res verifie_procedure(const QvoProcedure& p) {
  if (p.atom.tag != qel_tag_atome) return qel_res_mauvais_type;
  if (p.nb_arguments > kMaxArguments || p.nb_clauses > kMaxField ||
      p.nb_variable_libre > kMaxField || p.nb_variables_tete > p.nb_variable_libre)
    return qel_res_mauvaise_sorte;
  if (p.nb_clauses == 0) return qel_res_ok;
  if (p.nb_clauses == 1) return est_tete(&p.heads) ? qel_res_ok : qel_res_mauvaise_sorte;
  if (!liste_de(p.heads, p.nb_clauses) || !liste_de(p.bodies, p.nb_clauses) ||
      !liste_de(p.counts, p.nb_clauses))
    return qel_res_mauvaise_sorte;
  return qel_res_ok;
}

// All input is checked before anything is written. Within a category, message numbers must not
// decrease, and each text must be strictly shorter than kMaxDeferredText. With category_count 0,
// categories is never read.
qel_res verifie_image(const QvoImage* im) {
  if (im->module_count > kMaxField || im->category_count > kMaxField) return qel_res_mauvaise_sorte;
  for (u32 i = 0; i < im->module_count; ++i) {
    const QvoModule& m = im->modules[i];
    if (m.atom.tag != qel_tag_atome) return qel_res_mauvais_type;
    if (m.count > kMaxField) return qel_res_mauvaise_sorte;
    for (u32 j = 0; j < m.count; ++j) {
      qel_res r = verifie_procedure(m.procedures[j]);
      if (r != qel_res_ok) return r;
    }
  }
  for (u32 i = 0; i < im->category_count; ++i) {
    const QvoCategorie& c = im->categories[i];
    if (!c.name || strlen(c.name) > kMaxAtomName) return qel_res_mauvaise_sorte;
    for (u32 j = 0; j < c.count; ++j) {
      if (!c.messages[j].text || strlen(c.messages[j].text) >= kMaxDeferredText)
        return qel_res_mauvaise_sorte;
      if (j > 0 && c.messages[j].number < c.messages[j - 1].number) return qel_res_mauvaise_sorte;
    }
  }
  return qel_res_ok;
}

// ---- Sections ----

qel_res slot(Sortie* s, u32 proc, u32 cell_index, const Value* v) {
  // Writes a slot tag, the procedure's atom, the predefined slot atom at cell_index, and then the
  // value in stored form.
  qel_res r = tag(s, kTagSlot);
  if (r == qel_res_ok) r = code(s, proc);
  if (r == qel_res_ok) r = code(s, predef(cell_index)->data);
  return r == qel_res_ok ? terme_stocke(s, v) : r;
}

qel_res extras(Sortie* s, const QvoProcedure& p) {
  // A free extra_slots means there are none. A malformed pair gives qel_res_mauvaise_sorte,
  // possibly after earlier pairs have already been written.
  if (est_libre(p.extra_slots)) return qel_res_ok;
  if (p.extra_slots.tag != qel_tag_liste) return qel_res_mauvaise_sorte;
  const ListBlock* lb = list_block(p.extra_slots);
  for (u32 i = 0; i < lb->count; ++i) {
    const Value* pair = cell(lb->cells[i]);
    if (!liste_de(*pair, 2)) return qel_res_mauvaise_sorte;
    const Value* key = cell(list_block(*pair)->cells[0]);
    if (key->tag != qel_tag_atome) return qel_res_mauvaise_sorte;
    qel_res r = tag(s, kTagSlot);
    if (r == qel_res_ok) r = code(s, p.atom.data);
    if (r == qel_res_ok) r = code(s, key->data);
    if (r == qel_res_ok) r = terme_stocke(s, cell(list_block(*pair)->cells[1]));
    if (r != qel_res_ok) return r;
  }
  return qel_res_ok;
}

// The clause slots are written before the procedure record. The counts slot is written only for
// more than one clause, and nb_variables_tete only for exactly one, matching the shapes
// verifie_procedure accepts.
qel_res procedure(Sortie* s, const QvoProcedure& p) {
  qel_res r = qel_res_ok;
  if (p.nb_clauses > 0) {
    r = slot(s, p.atom.data, kPredefSlotTetes, &p.heads);
    if (r == qel_res_ok) r = slot(s, p.atom.data, kPredefSlotCorps, &p.bodies);
    if (r == qel_res_ok && p.nb_clauses > 1)
      r = slot(s, p.atom.data, kPredefSlotNombres, &p.counts);
  }
  if (r == qel_res_ok) r = extras(s, p);
  if (r == qel_res_ok) r = tag(s, kTagProcedure);
  if (r == qel_res_ok) r = code(s, p.atom.data);
  if (r == qel_res_ok) r = court(s, static_cast<i32>(p.nb_arguments));
  if (r == qel_res_ok) r = court(s, static_cast<i32>(p.mot_lecteur));
  if (r == qel_res_ok) r = court(s, static_cast<i32>(p.nb_clauses));
  if (r == qel_res_ok) r = court(s, static_cast<i32>(p.nb_variable_libre));
  if (r == qel_res_ok && p.nb_clauses == 1) r = court(s, static_cast<i32>(p.nb_variables_tete));
  return r;
}

qel_res section_clauses(Sortie* s, const QvoModule& m, i32* pos) {
  // The start position goes to *pos for the dictionary. The end-of-sequence tag is written even
  // for a module with no procedures.
  qel_res r = position(s, pos);
  for (u32 j = 0; j < m.count && r == qel_res_ok; ++j) r = procedure(s, m.procedures[j]);
  return r == qel_res_ok ? tag(s, kTagFinSequence) : r;
}

// Message texts, raw, each at its recorded position.
qel_res textes(Sortie* s, const QvoImage* im, std::vector<i32>* pos) {
  qel_res r = qel_res_ok;
  // Positions are pushed in category-then-message order, which is the order presection walks them
  // with its running offset k.
  for (u32 i = 0; i < im->category_count && r == qel_res_ok; ++i)
    for (u32 j = 0; j < im->categories[i].count && r == qel_res_ok; ++j) {
      const char* t = im->categories[i].messages[j].text;
      i32 p = 0;
      r = position(s, &p);
      pos->push_back(p);
      if (r == qel_res_ok) r = qel_ecrit_octets(&s->c, &s->k, t, strlen(t), 1);
    }
  return r;
}

qel_res corps_categorie(Sortie* s, const QvoCategorie& c, const i32* pos) {
  // distinct counts runs of equal numbers and relies on the ascending order checked by
  // verifie_image. For example, the numbers 4, 4, 7 give a count of 3 and a distinct of 2.
  i32 distinct = 0;
  for (u32 j = 0; j < c.count; ++j)
    if (j == 0 || c.messages[j].number != c.messages[j - 1].number) ++distinct;
  qel_res r = entier(s, static_cast<i32>(c.count));
  if (r == qel_res_ok) r = court(s, distinct);
  for (u32 j = 0; j < c.count && r == qel_res_ok; ++j) {
    const QvoMessage& m = c.messages[j];
    r = entier(s, static_cast<i32>(m.number));
    if (r == qel_res_ok) r = entier(s, static_cast<i32>(m.language));
    if (r == qel_res_ok) r = court(s, static_cast<i32>(strlen(m.text)));
    if (r == qel_res_ok) r = entier(s, pos[j]);
  }
  return r;
}

// Tag 14, continue and list positions, then the list; the main section
// follows at the continue position.
qel_res presection(Sortie* s, const QvoImage* im, const std::vector<i32>& pos) {
  // debut is where the tag starts. The two patches at debut+1 and debut+5 assume a one-byte tag
  // followed by four-byte integers: the first placeholder receives suite and the second receives
  // liste.
  i32 debut = 0, liste = 0, suite = 0;
  qel_res r = position(s, &debut);
  if (r == qel_res_ok) r = tag(s, kTagPresection);
  if (r == qel_res_ok) r = entier(s, kPlaceholder);
  if (r == qel_res_ok) r = entier(s, kPlaceholder);
  if (r == qel_res_ok) r = position(s, &liste);
  if (r == qel_res_ok) r = court(s, static_cast<i32>(im->category_count));
  u32 k = 0;
  for (u32 i = 0; i < im->category_count && r == qel_res_ok; ++i) {
    r = qel_ecrit_chaine(&s->c, &s->k, im->categories[i].name, 1);
    if (r == qel_res_ok) r = corps_categorie(s, im->categories[i], pos.data() + k);
    // k advances by each category's message count, so pos.data()+k points at the next category's
    // first text position.
    k += im->categories[i].count;
  }
  if (r == qel_res_ok) r = position(s, &suite);
  if (r == qel_res_ok) r = patch(s, debut + 1, suite);
  if (r == qel_res_ok) r = patch(s, debut + 5, liste);
  return r;
}

qel_res dictionnaire(Sortie* s, const QvoImage* im, const std::vector<i32>& clauses) {
  // For each module, this writes its atom, its clause section position (clauses is indexed like
  // modules), its procedure count, and each procedure's atom.
  qel_res r = court(s, static_cast<i32>(im->module_count));
  for (u32 i = 0; i < im->module_count && r == qel_res_ok; ++i) {
    const QvoModule& m = im->modules[i];
    r = code(s, m.atom.data);
    if (r == qel_res_ok) r = entier(s, clauses[i]);
    if (r == qel_res_ok) r = court(s, static_cast<i32>(m.count));
    for (u32 j = 0; j < m.count && r == qel_res_ok; ++j) r = code(s, m.procedures[j].atom.data);
  }
  return r;
}

qel_res collecte_code(u32 atom, void* user) {
  // Keeps only atoms whose object_code is set.
  if (atom_rec(atom)->object_code != kNoObjectCode)
    static_cast<std::vector<u32>*>(user)->push_back(atom);
  return qel_res_ok;
}

// Tag 4, the sixteen bucket counts, each bucket's entries in descending
// order of stored names, tag 5.
qel_res section_atomes(Sortie* s) {
  // Runs last, so atoms coded by all the earlier sections are collected. An atom outside the
  // ordinary namespace aborts with qel_res_mauvais_type before anything is written here. Each
  // bucket is sorted in the first loop before its count is written, so all counts precede all
  // entries, and the entries go out in descending strcmp order of stored names, each as its object
  // code and display name.
  std::vector<u32> atoms;
  qel_parcourt_atomes(collecte_code, &atoms);
  std::vector<u32> seaux[kAtomBuckets];
  for (u32 a : atoms) {
    if (atom_stored_name(a)[0] != kNamespaceOrdinary) return qel_res_mauvais_type;
    seaux[qel_seau_nom(atom_stored_name(a))].push_back(a);
  }
  qel_res r = tag(s, kTagDebutCodes);
  for (u32 b = 0; b < kAtomBuckets && r == qel_res_ok; ++b) {
    std::sort(seaux[b].begin(), seaux[b].end(),
              [](u32 x, u32 y) { return strcmp(atom_stored_name(x), atom_stored_name(y)) > 0; });
    r = entier(s, static_cast<i32>(seaux[b].size()));
  }
  for (u32 b = 0; b < kAtomBuckets && r == qel_res_ok; ++b)
    for (u32 a : seaux[b]) {
      if (r == qel_res_ok) r = entier(s, static_cast<i32>(atom_rec(a)->object_code));
      if (r == qel_res_ok) r = qel_ecrit_chaine(&s->c, &s->k, atom_name(a), 1);
    }
  return r == qel_res_ok ? tag(s, kTagFinCodes) : r;
}

qel_res ecrit(Sortie* s, const QvoImage* im) {
  // The order is required: the texts come before the presection that points at them, and the
  // clause sections come before the dictionary that records their positions. champs[0] is filled
  // by qel_ecrit_table_sections and finally receives champ1. Without categories, champ1 equals
  // principale.
  i32 champs[4];
  qel_res r = qel_ecrit_entete(&s->c, kFileTag);
  if (r == qel_res_ok) r = qel_ecrit_table_sections(&s->c, &s->k, champs);
  std::vector<i32> pos_textes, pos_clauses(im->module_count, 0);
  if (r == qel_res_ok) r = textes(s, im, &pos_textes);
  for (u32 i = 0; i < im->module_count && r == qel_res_ok; ++i)
    r = section_clauses(s, im->modules[i], &pos_clauses[i]);
  i32 champ1 = 0, principale = 0, atomes = 0;
  if (r == qel_res_ok) r = position(s, &champ1);
  if (r == qel_res_ok && im->category_count > 0) r = presection(s, im, pos_textes);
  if (r == qel_res_ok) r = position(s, &principale);
  if (r == qel_res_ok) r = tag(s, kTagSectionPrincipale);
  if (r == qel_res_ok) r = entier(s, kPlaceholder);
  if (r == qel_res_ok) r = dictionnaire(s, im, pos_clauses);
  if (r == qel_res_ok) r = position(s, &atomes);
  if (r == qel_res_ok) r = section_atomes(s);
  // The main section's placeholder, one byte after its tag, receives the atom section's position.
  if (r == qel_res_ok) r = patch(s, principale + 1, atomes);
  if (r == qel_res_ok) r = patch(s, champs[0], champ1);
  return r;
}

// The procedures of a module: its bank-0 members that have a descriptor.
std::vector<u32> membres(u32 module) {
  std::vector<u32> out;
  for (u32 a : qel_atomes_membres(module))
    if (qel_descripteur(a)) out.push_back(a);
  return out;
}

// A failed slot read yields kFreeValue. Otherwise the slot's Value is returned by value, but lists
// and terms inside it still point at the procedure's data.
Value slot_ou_libre(u32 p, u32 cell_index) {
  Value obj = val_atome(p);
  Value* v = nullptr;
  return qel_get_slot(kCtxEngine, &obj, predef(cell_index), &v) == qel_res_ok ? *v : kFreeValue;
}

}  // namespace

qel_res qvo_ecrit_image(const QvoImage* image, const KbStream* out) {
  // Validation happens before the stream is attached, so invalid input touches neither the stream
  // nor any atom codes.
  qel_res r = verifie_image(image);
  if (r != qel_res_ok) return r;
  Sortie s;
  // The handle starts as kKbNoHandle and is filled in by qel_kb_attache_flux.
  s.c = FileContext{kImageVersion, kKindRaw, kLayoutSequential, kKbNoHandle, 0, 0};
  qel_kb_curseur_init(&s.k);
  r = qel_kb_attache_flux(out, &s.c.handle);
  if (r != qel_res_ok) return r;
  // Codes are reset before writing, so the atom section reflects only this write, and reset again
  // afterwards whatever the result.
  qel_remet_codes_a_zero();
  r = ecrit(&s, image);
  qel_remet_codes_a_zero();
  qel_kb_detache_flux(s.c.handle);
  return r;
}

qel_res qvo_collecte_module(const Value* module, QvoProcedure* procs, u32 room, u32* count) {
  *count = 0;
  if (module->tag != qel_tag_atome || !(atom_rec(module->data)->flags & kFlagModele))
    return qel_res_pas_banque;
  std::vector<u32> ps = membres(module->data);
  *count = static_cast<u32>(ps.size());
  if (ps.size() > room) return qel_res_memoire;
  for (size_t i = 0; i < ps.size(); ++i) {
    const BuiltinDescriptor* d = qel_descripteur(ps[i]);
    QvoProcedure& p = procs[i];
    p.atom = val_atome(ps[i]);
    p.nb_arguments = d->nb_arguments;
    p.mot_lecteur = d->mot_lecteur;
    p.nb_clauses = d->nb_clauses;
    p.nb_variable_libre = d->nb_variable_libre;
    // Head variables come from the descriptor's default only for a one-clause procedure; otherwise
    // they are 0, which passes verifie_procedure's check against nb_variable_libre.
    p.nb_variables_tete = d->nb_clauses == 1 ? d->nb_variables_tete_defaut : 0;
    p.heads = slot_ou_libre(ps[i], kPredefSlotTetes);
    p.bodies = slot_ou_libre(ps[i], kPredefSlotCorps);
    p.counts = slot_ou_libre(ps[i], kPredefSlotNombres);
    p.extra_slots = kFreeValue;
  }
  return qel_res_ok;
}
