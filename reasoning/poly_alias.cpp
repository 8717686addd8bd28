// Alias tables: the built-ins, the occurrence count, the substitution of
// references, the insertion of an alias's terms and the copy of polynomials.
#include "reasoning/poly_alias.h"

#include <algorithm>
#include <utility>

#include "base/channels.h"
#include "base/trace.h"
#include "engine/memory/handles.h"
#include "engine/text/print.h"
#include "engine/values/unify.h"
#include "engine/values/values.h"
#include "host/qel_assert.h"
#include "reasoning/poly_expand.h"
#include "reasoning/poly_module.h"
#include "reasoning/poly_print.h"

namespace {

constexpr qel_mot_contexte kCtx = kCtxInterp;

struct RegistreTables {
  // Slot s holds the table whose handle target is s + 1, so a target of 0 never names a table. A
  // destroyed table's slot holds nullptr, and its index is pushed on libres for reuse.
  std::vector<AliasTable*> tables;
  std::vector<u32> libres;
  // Number of live tables, reported by alias_nombre_vivants.
  u32 vivantes = 0;
  // Tables still held by rules at exit are freed with the registry. The
  // polynomials their aliases name belong to the polynomial registry, which
  // frees them itself; only the kept originals are this table's own.
  ~RegistreTables() {
    for (AliasTable* t : tables) {
      if (!t) continue;
      for (AliasEntry& e : t->entries)
        if (e.original) polynome_supprime(e.original);
      delete t;
    }
  }
};
RegistreTables& registre() {
  // One registry for the process, destroyed at exit, when its destructor frees the tables still
  // held.
  static RegistreTables r;
  return r;
}

void libere_table(AliasTable* t) {
  for (AliasEntry& e : t->entries) {
    // Unlike the destructor, this erases each alias's polynomial through its handle. A consumed
    // alias has handle 0 and is skipped.
    if (e.handle) {
      const Value h = val_long(static_cast<i32>(e.handle));
      polynome_efface(&h);
    }
    if (e.original) polynome_supprime(e.original);
  }
  delete t;
}

// Whether the running expansion's limit and excluded atoms are those the
// alias was expanded under.
bool meme_developpement(const AliasEntry& e) {
  const PolynomialState& etat = polynome_etat();
  // Both sides are sorted, so the excluded atoms match whatever their order. For example, excluded
  // {5, 3} equals the {3, 5} recorded at expansion.
  std::vector<u32> exclus = etat.exclus;
  std::sort(exclus.begin(), exclus.end());
  return e.limite_developpee == etat.limite && e.exclus_developpes == exclus;
}

void note_developpement(AliasEntry& e) {
  const PolynomialState& etat = polynome_etat();
  e.limite_developpee = etat.limite;
  e.exclus_developpes = etat.exclus;
  std::sort(e.exclus_developpes.begin(), e.exclus_developpes.end());
}

// A copy of every term, whatever its kind (brackets copied recursively).
qel_res copie_complete(PolynomialRecord* p, PolynomialRecord** out) {
  PolynomialRecord* c = nullptr;
  qel_res r = polynome_alloue(&c, p->count);
  if (r != qel_res_ok) return r;
  // Retired terms are not copied, and their slots are left as allocated. Each bracket copy is
  // linked to its new parent. The loop stops at the first failure, and the partial copy is
  // deleted.
  for (i32 i = 0; i < p->count && r == qel_res_ok; ++i) {
    const PolynomialTerm& t = p->term(i);
    if (t.kind == kTermeCrochet) {
      PolynomialRecord* sub = nullptr;
      r = copie_complete(t.sub, &sub);
      if (r == qel_res_ok) {
        sub->link = c;
        c->term(i) = PolynomialTerm{kTermeCrochet, 0, false, sub};
      }
    } else if (t.kind != kTermeRetire) {
      c->term(i) = t;
    }
  }
  if (r != qel_res_ok) {
    polynome_supprime(c);
    return r;
  }
  *out = c;
  return qel_res_ok;
}

// Puts the content of a copy of the kept original back into the alias.
qel_res restaure(AliasEntry& e, PolynomialRecord* a) {
  PolynomialRecord* c = nullptr;
  // The kept original is copied rather than used, so it can restore the alias again later.
  const qel_res r = copie_complete(e.original, &c);
  if (r != qel_res_ok) return r;
  // The alias's own terms are freed, the copy's content is swapped into it, and the emptied copy
  // record is deleted. The alias keeps its record and its handle.
  polynome_libere(a);
  polynome_echange(a, c);
  polynome_supprime(c);
  // Clearing the flag makes the next reference expand the alias again.
  e.etat &= ~kAliasDeveloppe;
  return qel_res_ok;
}

// Marks an alias as under substitution for the guard's life.
class EnCours {
 public:
  // Sets the flag for entry k, and the destructor clears it on every return path, failures
  // included. substitue_reference reads the flag to detect a cycle.
  explicit EnCours(AliasTable* t, size_t k) : t_(t), k_(k) { t_->entries[k_].en_cours = true; }
  ~EnCours() { t_->entries[k_].en_cours = false; }
  EnCours(const EnCours&) = delete;
  EnCours& operator=(const EnCours&) = delete;

 private:
  AliasTable* t_;
  size_t k_;
};

// Substitutes the alias's own top level and expands its sums in place, once
// per limit and excluded set; an interrupted expansion puts the alias back
// as it was.
qel_res developpe_alias(AliasTable* table, size_t k, PolynomialRecord* a) {
  EnCours garde(table, k);
  // References to other aliases at this alias's top level are substituted first, recursing through
  // substitue_reference.
  qel_res r = polynome_substitue_alias(a, table);
  if (r != qel_res_ok) return r;
  AliasEntry& e = table->entries[k];
  // The original is taken once, after that substitution and before any sum is expanded, so
  // restaure returns the alias to this point.
  if (!e.original) {
    r = copie_complete(a, &e.original);
    if (r != qel_res_ok) return r;
  }
  const Contexte vide;
  // Each bracket's sum is expanded with an empty context and this table, stopping at the first
  // failure.
  for (i32 i = 0; i < a->count && r == qel_res_ok; ++i)
    if (a->term(i).kind == kTermeCrochet) r = polynome_developpe_somme(vide, a->term(i).sub, table);
  if (r != qel_res_ok) {
    // The expansion's failure code is returned, not restaure's.
    restaure(table->entries[k], a);
    return r;
  }
  // The entry is marked expanded and tagged with the current limit and sorted excluded atoms,
  // which meme_developpement later compares.
  table->entries[k].etat |= kAliasDeveloppe;
  note_developpement(table->entries[k]);
  return qel_res_ok;
}

// A copied term of an alias: an atom, or a bracket copied (11 otherwise).
qel_res copie_terme(const PolynomialTerm& t, PolynomialTerm* out) {
  if (t.kind == kTermeAtome) {
    *out = t;
    return qel_res_ok;
  }
  // The bracket copy's link is not set here; insere_alias and polynome_copie point it at the new
  // parent.
  if (t.kind != kTermeCrochet) return qel_res_mauvaise_sorte;
  PolynomialRecord* sub = nullptr;
  const qel_res r = polynome_copie(t.sub, &sub);
  if (r == qel_res_ok) *out = PolynomialTerm{kTermeCrochet, 0, false, sub};
  return r;
}

// Puts the alias's terms (moved, or copied) in place of the reference at *i
// of the target; *i is left one before the first inserted term.
qel_res insere_alias(PolynomialRecord* cible, PolynomialRecord* a, i32* i, bool deplace,
                     bool* retire) {
  // All terms are gathered before the target is touched, so a copy failure leaves the target
  // unchanged. The bracket copies already made are then deleted.
  std::vector<PolynomialTerm> termes(static_cast<size_t>(a->count));
  for (i32 j = 0; j < a->count; ++j) {
    PolynomialTerm& t = a->term(j);
    if (deplace) {
      termes[static_cast<size_t>(j)] = t;
      continue;
    }
    const qel_res r = copie_terme(t, &termes[static_cast<size_t>(j)]);
    if (r != qel_res_ok) {
      for (i32 m = 0; m < j; ++m)
        if (termes[static_cast<size_t>(m)].sub)
          polynome_supprime(termes[static_cast<size_t>(m)].sub);
      return r;
    }
  }
  const i32 n = a->count;
  // An empty alias turns the reference into an empty slot and sets *retire.
  // polynome_substitue_alias compacts the product once at the end.
  if (n == 0) {
    cible->term(*i).kind = kTermeVide;
    *retire = true;
    return qel_res_ok;
  }
  const i32 avant = cible->count;
  // The reference's own slot takes the first term, so the target grows by n - 1. For example, [x,
  // R, y] with i = 1 and alias [a, b] grows to count 4. y moves to slot 3, shifting from the end
  // so nothing is overwritten, then a and b fill slots 1 and 2: [x, a, b, y].
  qel_res r = polynome_agrandit(cible, avant + n - 1);
  if (r != qel_res_ok) return r;
  for (i32 j = avant - 1; j > *i; --j) cible->term(j + n - 1) = cible->term(j);
  for (i32 j = 0; j < n; ++j) {
    PolynomialTerm& t = termes[static_cast<size_t>(j)];
    // Bracket terms now belong to the target, so their link points at it.
    if (t.kind == kTermeCrochet) t.sub->link = cible;
    cible->term(*i + j) = t;
  }
  // Moved terms are cleared from the alias, so the two records do not hold the same brackets.
  if (deplace)
    for (i32 j = 0; j < n; ++j) a->term(j) = PolynomialTerm{};
  // The caller's ++i then lands on the first inserted term, so alias references inside the
  // inserted terms are substituted as well.
  --*i;
  return qel_res_ok;
}

// The last reference takes the alias's terms themselves; the alias is then
// consumed.
qel_res consomme_alias(AliasEntry& e, PolynomialRecord* cible, PolynomialRecord* a, i32* i,
                       bool* retire) {
  const qel_res r = insere_alias(cible, a, i, true, retire);
  if (r != qel_res_ok) return r;
  // Erases the alias's polynomial. Handle 0 makes any later alias_polynome on this entry fail with
  // qel_res_mauvaise_sorte.
  const Value h = val_long(static_cast<i32>(e.handle));
  polynome_efface(&h);
  e.handle = 0;
  if (e.original) polynome_supprime(e.original);
  e.original = nullptr;
  return qel_res_ok;
}

qel_res substitue_reference(PolynomialRecord* produit, AliasTable* table, i32* i, bool* retire) {
  // The data of an alias term is its entry index in the table.
  const u32 k = produit->term(*i).data;
  if (k >= table->entries.size()) return qel_res_hors_index;
  AliasEntry& e = table->entries[k];
  PolynomialRecord* a = nullptr;
  // An alias met again while its own references are substituted is a cycle.
  if (e.en_cours || alias_polynome(e, &a) != qel_res_ok) return qel_res_mauvaise_sorte;
  qel_res r = qel_res_ok;
  // Expanded under another limit or excluded set: expand again from the
  // alias as it was, rather than reuse products that limit dropped.
  if ((e.etat & kAliasDeveloppe) && e.original && !meme_developpement(e)) r = restaure(e, a);
  if (r != qel_res_ok) return r;
  // Occurrences come from polynome_compte_occurrences. With three references, the first two get
  // copies (count 3 to 2 to 1) and the third takes the terms themselves. A count of 0 also
  // consumes.
  if (e.occurrences <= 1) return consomme_alias(e, produit, a, i, retire);
  --e.occurrences;
  // Expansion happens once, on the first copied reference; later copies reuse the expanded alias.
  if (!(e.etat & kAliasDeveloppe)) r = developpe_alias(table, k, a);
  if (r != qel_res_ok) return r;
  return insere_alias(produit, a, i, false, retire);
}

qel_res compte(PolynomialRecord* p, AliasTable* table) {
  for (i32 i = 0; i < p->count; ++i) {
    const PolynomialTerm& t = p->term(i);
    // Alias references are counted at any depth by recursing into brackets. An index outside the
    // table stops the count with qel_res_hors_index.
    if (t.kind == kTermeAlias) {
      if (t.data >= table->entries.size()) return qel_res_hors_index;
      ++table->entries[t.data].occurrences;
    } else if (t.kind == kTermeCrochet) {
      const qel_res r = compte(t.sub, table);
      if (r != qel_res_ok) return r;
    }
  }
  return qel_res_ok;
}

}  // namespace

qel_res alias_de_handle(const Value* handle, AliasTable** out) {
  // Anything but a long, or a number that is not a live alias-table handle, gives
  // qel_res_mauvais_type.
  if (handle->tag != qel_tag_long) return qel_res_mauvais_type;
  u32 cible = 0;
  if (qel_handle_cible(handle->data, kHandleTableAlias, &cible) != qel_res_ok)
    return qel_res_mauvais_type;
  RegistreTables& r = registre();
  // The handle target is the slot plus one, and that slot must hold a live table.
  QEL_ASSERT(cible > 0 && cible <= r.tables.size() && r.tables[cible - 1]);
  *out = r.tables[cible - 1];
  return qel_res_ok;
}

qel_res alias_polynome(const AliasEntry& e, PolynomialRecord** out) {
  // Handle 0 marks a consumed alias, and any lookup failure is reported as qel_res_mauvaise_sorte.
  if (!e.handle) return qel_res_mauvaise_sorte;
  const Value h = val_long(static_cast<i32>(e.handle));
  return polynome_de_handle(&h, out) == qel_res_ok ? qel_res_ok : qel_res_mauvaise_sorte;
}

u32 alias_nombre_vivants() { return registre().vivantes; }

void alias_reset_registre() {
  RegistreTables& r = registre();
  // Frees every live table, with its alias polynomials, then empties the free list and the count,
  // leaving the registry as new.
  for (AliasTable* t : r.tables)
    if (t) libere_table(t);
  r.tables.clear();
  r.libres.clear();
  r.vivantes = 0;
}

qel_res polynome_cree_table_alias(Value* handle) {
  RegistreTables& reg = registre();
  u32 slot = static_cast<u32>(reg.tables.size());
  // The most recently freed slot is reused first. For example, with three slots and libres [1],
  // slot 1 is taken and its handle targets 2.
  if (!reg.libres.empty()) slot = reg.libres.back();
  u32 numero = 0;
  qel_res r = qel_handle_cree(kHandleTableAlias, slot + 1, &numero);
  if (r != qel_res_ok) return r;
  r = qel_unifie_long(kCtx, handle, static_cast<i32>(numero));
  // If the answer does not unify, the handle is released and no slot is taken.
  if (r != qel_res_ok) {
    qel_handle_libere(numero, kHandleTableAlias);
    return r;
  }
  // The slot is claimed only after the handle and the unification succeeded.
  if (slot == reg.tables.size())
    reg.tables.push_back(nullptr);
  else
    reg.libres.pop_back();
  reg.tables[slot] = new AliasTable;
  ++reg.vivantes;
  return qel_res_ok;
}

qel_res polynome_detruit_table_alias(Value* handle) {
  AliasTable* t = nullptr;
  // A value that names no live table is ignored and the call still succeeds. Destroying the same
  // table twice therefore does nothing the second time.
  if (alias_de_handle(handle, &t) != qel_res_ok) return qel_res_ok;
  u32 cible = 0;
  qel_handle_cible(handle->data, kHandleTableAlias, &cible);
  // The handle is released before the table is freed, and the slot becomes reusable.
  qel_handle_libere(handle->data, kHandleTableAlias);
  RegistreTables& reg = registre();
  reg.tables[cible - 1] = nullptr;
  reg.libres.push_back(cible - 1);
  --reg.vivantes;
  libere_table(t);
  return qel_res_ok;
}

qel_res polynome_alias(Value* builder, Value* table, Value* alias, Value* answer) {
  PolynomialRecord* p = nullptr;
  AliasTable* t = nullptr;
  qel_res r = polynome_de_handle(builder, &p);
  if (r == qel_res_ok) r = alias_de_handle(table, &t);
  if (r != qel_res_ok) return r;
  if (alias->tag != qel_tag_atome) return qel_res_mauvais_type;
  // An atom already in the table answers with the kPolyAliasExistant atom. It counts one more
  // occurrence and appends another reference to the same entry.
  for (size_t k = 0; k < t->entries.size(); ++k) {
    if (t->entries[k].atome != alias->data) continue;
    r = unify(kCtx, &polynome_atome(kPolyAliasExistant), answer);
    if (r != qel_res_ok) return r;
    ++t->entries[k].occurrences;
    const Value index = val_entier(static_cast<i32>(k));
    return polynome_ajoute_terme(kTermeAlias, builder, &index);
  }
  PolynomialRecord* a = nullptr;
  u32 numero = 0;
  // A new alias gets its own polynomial and handle, and the answer is unified with that handle. If
  // the unification fails, the polynomial is erased and no entry is added.
  r = polynome_nouveau(&a, &numero);
  if (r != qel_res_ok) return r;
  const Value h = val_long(static_cast<i32>(numero));
  r = qel_unifie_long(kCtx, answer, static_cast<i32>(numero));
  if (r != qel_res_ok) {
    polynome_efface(&h);
    return r;
  }
  AliasEntry e;
  e.atome = alias->data;
  e.handle = numero;
  t->entries.push_back(std::move(e));
  // The reference term carries the new entry's index, which is its position in the table.
  const Value index = val_entier(static_cast<i32>(t->entries.size() - 1));
  return polynome_ajoute_terme(kTermeAlias, builder, &index);
}

qel_res polynome_debug_alias(Value* table) {
  AliasTable* t = nullptr;
  const qel_res r = alias_de_handle(table, &t);
  if (r != qel_res_ok) return r;
  for (const AliasEntry& e : t->entries) {
    const Value atome = val_atome(e.atome);
    qel_decrit_valeur("Alias", &atome);
    PolynomialRecord* p = nullptr;
    // An alias whose polynomial is gone is reported as destroyed instead of printed.
    if (alias_polynome(e, &p) == qel_res_ok) {
      out_text("  Polynome");
      out_text(": [");
      polynome_imprime(ModeImpression::Atomes, p);
      out_text("]");
      out_newline();
    } else {
      qel_trace_texte("  Polynome", "Polynome detruit");
    }
    const Value etat = val_entier(e.etat);
    const Value nombre = val_entier(e.occurrences);
    qel_decrit_valeur("  Etat", &etat);
    qel_decrit_valeur("  Nb occurence", &nombre);
  }
  return qel_res_ok;
}

qel_res polynome_compte_occurrences(PolynomialRecord* main, AliasTable* table) {
  // Counts are rebuilt from zero, whatever polynome_alias counted. They come from the main
  // polynomial and then from every live alias polynomial, so references nested in other aliases
  // count too. After a failure the remaining aliases are skipped and its code is returned.
  for (AliasEntry& e : table->entries) e.occurrences = 0;
  qel_res r = compte(main, table);
  for (AliasEntry& e : table->entries) {
    PolynomialRecord* p = nullptr;
    if (r == qel_res_ok && alias_polynome(e, &p) == qel_res_ok) r = compte(p, table);
  }
  return r;
}

qel_res polynome_substitue_alias(PolynomialRecord* product, AliasTable* table) {
  // With no table there is nothing to substitute.
  if (!table) return qel_res_ok;
  bool retire = false;
  // count is read on each pass because insertions grow the product.
  for (i32 i = 0; i < product->count; ++i) {
    if (product->term(i).kind != kTermeAlias) continue;
    const qel_res r = substitue_reference(product, table, &i, &retire);
    if (r != qel_res_ok) return r;
  }
  return retire ? polynome_compacte(product) : qel_res_ok;
}

// Unlike copie_complete, only atoms and brackets are copied. Any other term, such as an alias
// reference, fails with qel_res_mauvaise_sorte, and the partial copy is deleted.
qel_res polynome_copie(PolynomialRecord* p, PolynomialRecord** out) {
  PolynomialRecord* c = nullptr;
  qel_res r = polynome_alloue(&c, p->count);
  if (r != qel_res_ok) return r;
  for (i32 i = 0; i < p->count && r == qel_res_ok; ++i) {
    r = copie_terme(p->term(i), &c->term(i));
    // Each bracket copy is linked to the new record.
    if (r == qel_res_ok && c->term(i).sub) c->term(i).sub->link = c;
  }
  if (r != qel_res_ok) {
    polynome_supprime(c);
    return r;
  }
  *out = c;
  return qel_res_ok;
}
