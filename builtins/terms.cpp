// Term and type built-ins: atoms, codes, numbers as text, type atoms,
// compound terms, procedure arities and clauses, and the error switch.
#include "builtins/terms.h"

#include <cstring>
#include <iterator>
#include <string>

#include "base/vocab.h"
#include "builtins/value_format.h"
#include "engine/interp/descriptor.h"
#include "engine/interp/interp.h"
#include "engine/text/convert.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "engine/values/predefined.h"
#include "engine/values/unify.h"
#include "kbase/models.h"
#include "kbase/object_atoms.h"
#include "kbase/objects.h"

namespace {

// Predefined cells of the type atoms, by value tag (0 where a tag has none).
constexpr u32 kSansType = 0;
constexpr u32 kTypesParTag[] = {77, 79, 80,        84, 82, 78,        83,
                                87, 86, kSansType, 88, 89, kSansType, 91};
// Limits of the code lists of built-ins 152 and 153.
constexpr u32 kCodesAtomeMax = 1024;
constexpr u32 kCodesTexteMax = 1023;
constexpr i32 kCodeMin = 1;
constexpr i32 kCodeMax = 255;

bool est_atome(const Value& v, const Value* cellule) {
  return v.tag == qel_tag_atome && cellule->tag == qel_tag_atome && cellule->data == v.data;
}

bool est_nombre(const Value& v) {
  return v.tag == qel_tag_entier || v.tag == qel_tag_reel || v.tag == qel_tag_decimal ||
         v.tag == qel_tag_long;
}

// Moves a Value built in a temporary into the destination (unified when
// bound), then releases the temporary.
qel_res livre(qel_mot_contexte ctx, Value* tmp, Value* dst) {
  const qel_res r = qel_unifie_ref(ctx, tmp, dst);
  release_value(tmp);
  return r;
}

// The kind asked for by A2: free gives 0; a short integer must lie in
// 0..254 (11); anything else 10.
qel_res genre_demande(const Value* genre, i32* out) {
  if (est_libre(*genre)) {
    *out = 0;
    return qel_res_ok;
  }
  if (genre->tag != qel_tag_entier) return qel_res_mauvais_type;
  const i32 g = static_cast<i32>(genre->data);
  if (g < 0 || g > kGenreAtomeMax) return qel_res_mauvaise_sorte;
  *out = g;
  return qel_res_ok;
}

// The atom of kind `genre` and name text (n bytes) unified with A1, the kind
// with A2.
qel_res atome_de_genre(qel_mot_contexte ctx, i32 genre, const char* texte, u32 n, Value* atome,
                       Value* a2) {
  if (n > kNomAtomeMax) return qel_res_trop_long;
  char nom[kAtomNameBuffer];
  nom[0] = static_cast<char>(genre + 1);
  memcpy(nom + 1, texte, n);
  nom[n + 1] = '\0';
  Value tmp = kFreeValue;
  qel_res r = intern_atom(ctx, &tmp, nom);
  if (r != qel_res_ok) return r;
  r = qel_unifie_ref(ctx, &tmp, atome);
  if (r != qel_res_ok) return r;
  return qel_unifie_entier(ctx, a2, genre);
}

// Checks A2 against the atom's kind: free bound, a short integer compared
// (0 when different), another kind 10.
qel_res verifie_genre(qel_mot_contexte ctx, const Value* atome, Value* genre) {
  i32 g = 0;
  qel_espace_atome(atome, &g);
  if (est_libre(*genre)) return qel_unifie_entier(ctx, genre, g);
  if (genre->tag != qel_tag_entier) return qel_res_mauvais_type;
  return static_cast<i32>(genre->data) == g ? qel_res_ok : qel_res_echec;
}

// A new list of the codes of n bytes unified with dst.
qel_res liste_codes(qel_mot_contexte ctx, const char* texte, u32 n, Value* dst) {
  Value tmp = kFreeValue;
  qel_res r = make_list(ctx, &tmp, n);
  if (r != qel_res_ok) return r;
  for (u32 i = 0; i < n; ++i)
    *cell(list_block(tmp)->cells[i]) = val_entier(static_cast<unsigned char>(texte[i]));
  return livre(ctx, &tmp, dst);
}

// Each element of the list (references followed) unified with the code of
// its byte; 0 when the counts differ.
qel_res compare_codes(qel_mot_contexte ctx, const char* texte, const Value* liste) {
  const ListBlock* b = list_block(*liste);
  if (b->count != strlen(texte)) return qel_res_echec;
  for (u32 i = 0; i < b->count; ++i) {
    Value code = val_entier(static_cast<unsigned char>(texte[i]));
    const qel_res r = qel_unifie_ref(ctx, &code, cell(b->cells[i]));
    if (r != qel_res_ok) return r;
  }
  return qel_res_ok;
}

// The codes of a list as text: each element a short integer 1..255 as it
// stands (else 0). At most `max` - 1 elements.
qel_res codes_atome(const Value* liste, char* out, u32* n) {
  const ListBlock* b = list_block(*liste);
  if (b->count >= kCodesAtomeMax) return qel_res_echec;
  for (u32 i = 0; i < b->count; ++i) {
    const Value* e = cell(b->cells[i]);
    const i32 c = static_cast<i32>(e->data);
    if (e->tag != qel_tag_entier || c < kCodeMin || c > kCodeMax) return qel_res_echec;
    out[i] = static_cast<char>(c);
  }
  *n = b->count;
  return qel_res_ok;
}

// The codes of a list (references followed, any number kind read as a short
// integer) as text; 0 outside 1..255 or for a list of 1023 or more.
qel_res codes_texte(Value* liste, std::string* out) {
  const ListBlock* b = list_block(*liste);
  if (b->count >= kCodesTexteMax) return qel_res_echec;
  for (u32 i = 0; i < b->count; ++i) {
    Value* e = nullptr;
    qel_res r = deref_value(cell(b->cells[i]), &e);
    if (r != qel_res_ok) return r;
    i32 c = 0;
    r = qel_valeur_en_entier(e, &c, qel_arrondi_proche);
    if (r != qel_res_ok) return r;
    if (c < kCodeMin || c > kCodeMax) return qel_res_echec;
    out->push_back(static_cast<char>(c));
  }
  return qel_res_ok;
}

// A deref'd copy of a Value for building: references followed.
qel_res copie(const Value* src, Value* dst) {
  Value* v = nullptr;
  qel_res r = deref_value(const_cast<Value*>(src), &v);
  if (r != qel_res_ok) return r;
  return copy_into_free(v, dst);
}

// 143 with A1 not a compound term: the term of functor A2 whose arguments
// take the elements of the list A3 in order.
qel_res construit_terme(qel_mot_contexte ctx, Value* terme, const Value* foncteur,
                        const Value* arguments) {
  Value liste = kFreeValue;
  qel_res r = copie(arguments, &liste);
  if (r != qel_res_ok) {
    release_value(&liste);
    return r;
  }
  const ListBlock* b = list_block(liste);
  r = qel_unifie_terme(ctx, terme, foncteur, b->count);
  for (u32 i = 0; r == qel_res_ok && i < b->count; ++i)
    r = qel_unifie_ref(ctx, cell(b->cells[i]), cell(term_block(*terme)->args[i]));
  release_value(&liste);
  return r;
}

// 143 with A1 a compound term: its functor and a new list of its arguments.
qel_res decompose(qel_mot_contexte ctx, const Value* terme, Value* foncteur, Value* arguments) {
  const TermBlock* t = term_block(*terme);
  Value f = val_atome(t->functor);
  qel_res r = qel_unifie_ref(ctx, &f, foncteur);
  if (r != qel_res_ok) return r;
  Value tmp = kFreeValue;
  r = make_list(ctx, &tmp, t->arity);
  if (r != qel_res_ok) return r;
  for (u32 i = 0; r == qel_res_ok && i < t->arity; ++i)
    r = copie(cell(term_block(*terme)->args[i]), cell(list_block(tmp)->cells[i]));
  if (r != qel_res_ok) {
    release_value(&tmp);
    return r;
  }
  return livre(ctx, &tmp, arguments);
}

// A copy of a procedure's slot value (the inherited or default one when the
// slot is absent), its variables unbound. The stored clauses hold their
// variables in stored form, which no reference walk may follow: a present
// slot is copied as it stands.
qel_res lit_clauses(qel_mot_contexte ctx, const Value* procedure, u32 cellule, Value* out) {
  Value* stockee = nullptr;
  qel_res r = qel_cellule_slot_verifiee(ctx, procedure, predef(cellule), &stockee);
  r = r == qel_res_ok ? copy_into_free(stockee, out)
                      : qel_lit_slot(ctx, procedure, predef(cellule), out);
  if (r != qel_res_ok) {
    release_value(out);
    return r;
  }
  qel_delie_variables(out);
  return qel_res_ok;
}

}  // namespace

qel_res qel_atome_genre_nom(qel_mot_contexte ctx, Value* atome, Value* genre, Value* nom) {
  if (!est_libre(*atome)) {
    if (atome->tag != qel_tag_atome) return qel_res_mauvais_type;
    if (!est_libre(*nom) && nom->tag != qel_tag_chaine) return qel_res_mauvais_type;
    i32 g = 0;
    qel_espace_atome(atome, &g);
    const qel_res r = qel_unifie_entier(ctx, genre, g);
    if (r != qel_res_ok) return r;
    return qel_unifie_chaine(ctx, nom, atom_name(atome->data));
  }
  if (nom->tag != qel_tag_chaine) return qel_res_mauvais_type;
  i32 g = 0;
  const qel_res r = genre_demande(genre, &g);
  if (r != qel_res_ok) return r;
  const char* texte = string_text(*nom);
  return atome_de_genre(ctx, g, texte, static_cast<u32>(strlen(texte)), atome, genre);
}

qel_res qel_genre_atome(qel_mot_contexte ctx, Value* atome, Value* genre) {
  if (atome->tag == qel_tag_atome) return verifie_genre(ctx, atome, genre);
  if (atome->tag != qel_tag_liste) return qel_res_mauvais_type;
  Value banque = kFreeValue;
  u32 table = 0;
  if (qel_verifie_chemin_instance(ctx, atome, &banque, &table) != qel_res_ok || table != 0)
    return qel_res_mauvais_type;
  return qel_unifie_ref(ctx, cell(list_block(*atome)->cells[1]), genre);
}

qel_res qel_nombre_texte(qel_mot_contexte ctx, Value* nombre, Value* texte) {
  if (est_libre(*nombre)) {
    if (texte->tag != qel_tag_chaine) return qel_res_mauvais_type;
    const bool reel = strchr(string_text(*texte), qel_separateur_decimal()) != nullptr;
    return qel_lit_valeur_format(ctx, texte, predef(reel ? kFmtReel : kFmtEntier), nombre);
  }
  if (!est_nombre(*nombre)) return qel_res_mauvais_type;
  Value defaut = kFreeValue;
  return qel_ecrit_valeur_format(ctx, nombre, &defaut, texte);
}

qel_res qel_type_valeur(qel_mot_contexte ctx, Value* valeur, Value* type) {
  const u32 tag = valeur->tag;
  const bool sans_type = tag >= std::size(kTypesParTag) || kTypesParTag[tag] == kSansType;
  if (est_atome(*type, obj_atom(kObjTestNombre))) {
    if (tag == qel_tag_inutilise || tag >= qel_tag_grande_liste) return qel_res_mauvaise_sorte;
    return est_nombre(*valeur) ? qel_res_ok : qel_res_echec;
  }
  if (sans_type) return qel_res_mauvaise_sorte;
  return qel_unifie_ref(ctx, predef(kTypesParTag[tag]), type);
}

qel_res qel_valeur_texte(qel_mot_contexte ctx, Value* valeur, Value* converti) {
  if (!est_libre(*valeur)) return qel_format_value(ctx, valeur, predef(kFmtReel), converti);
  if (est_libre(*converti)) return qel_res_mauvais_type;
  return qel_format_value(ctx, converti, predef(kFmtEntier), valeur);
}

qel_res qel_decompose_terme(qel_mot_contexte ctx, Value* terme, Value* foncteur, Value* arguments) {
  if (terme->tag == qel_tag_terme) return decompose(ctx, terme, foncteur, arguments);
  if (foncteur->tag != qel_tag_atome || arguments->tag != qel_tag_liste)
    return qel_res_mauvais_type;
  return construit_terme(ctx, terme, foncteur, arguments);
}

qel_res qel_atome_codes(qel_mot_contexte ctx, Value* atome, Value* genre, Value* codes) {
  if (est_libre(*codes)) {
    if (atome->tag != qel_tag_atome) return qel_res_echec;
    const qel_res r = verifie_genre(ctx, atome, genre);
    if (r != qel_res_ok) return r;
    const char* nom = atom_name(atome->data);
    return liste_codes(ctx, nom, static_cast<u32>(strlen(nom)), codes);
  }
  if (codes->tag != qel_tag_liste) return qel_res_mauvais_type;
  if (atome->tag == qel_tag_atome) {
    const qel_res r = verifie_genre(ctx, atome, genre);
    if (r != qel_res_ok) return r;
    return compare_codes(ctx, atom_name(atome->data), codes);
  }
  if (!est_libre(*atome)) return qel_res_mauvais_type;
  i32 g = 0;
  qel_res r = genre_demande(genre, &g);
  if (r != qel_res_ok) return r;
  char texte[kCodesAtomeMax];
  u32 n = 0;
  r = codes_atome(codes, texte, &n);
  if (r != qel_res_ok) return r;
  return atome_de_genre(ctx, g, texte, n, atome, genre);
}

qel_res qel_texte_codes(qel_mot_contexte ctx, Value* texte, Value* codes) {
  if (est_libre(*codes)) {
    if (texte->tag != qel_tag_chaine) return qel_res_mauvais_type;
    const char* t = string_text(*texte);
    return liste_codes(ctx, t, static_cast<u32>(strlen(t)), codes);
  }
  if (codes->tag != qel_tag_liste) return qel_res_mauvais_type;
  if (texte->tag == qel_tag_chaine) return compare_codes(ctx, string_text(*texte), codes);
  if (!est_libre(*texte)) return qel_res_mauvais_type;
  std::string t;
  const qel_res r = codes_texte(codes, &t);
  if (r != qel_res_ok) return r;
  return qel_unifie_chaine(ctx, texte, t.c_str());
}

qel_res qel_trace(qel_mot_contexte, Value* atome) {
  if (atome->tag != qel_tag_atome) return qel_res_mauvais_type;
  if (est_atome(*atome, predef(kPredefActif))) qel_fixe_erreurs_en_echecs(true);
  if (est_atome(*atome, predef(kPredefInactif))) qel_fixe_erreurs_en_echecs(false);
  return qel_res_ok;
}

qel_res qel_arite(qel_mot_contexte ctx, Value* procedure, Value* nombre) {
  if (procedure->tag == qel_tag_terme)
    return qel_unifie_entier(ctx, nombre, static_cast<i32>(term_block(*procedure)->arity));
  if (procedure->tag != qel_tag_atome || !(atom_rec(procedure->data)->flags & kFlagDescripteur))
    return qel_res_mauvais_type;
  const BuiltinDescriptor* d = qel_descripteur(procedure->data);
  if (!d) return qel_res_mauvais_type;
  const bool deux =
      (atom_rec(procedure->data)->flags & kFlagNatif) && d->nb_arguments_2 != kNoSecondCount;
  if (!deux) return qel_unifie_entier(ctx, nombre, static_cast<i32>(d->nb_arguments));
  Value a = val_entier(static_cast<i32>(d->nb_arguments));
  Value b = val_entier(static_cast<i32>(d->nb_arguments_2));
  return qel_liste_2(ctx, nombre, &a, &b);
}

qel_res qel_clauses_procedure(qel_mot_contexte ctx, Value* procedure, Value* tetes, Value* corps) {
  if (procedure->tag != qel_tag_atome) return qel_res_mauvais_type;
  const u32 flags = atom_rec(procedure->data)->flags;
  if (!(flags & kFlagDescripteur) || (flags & kFlagNatif)) return qel_res_mauvais_type;
  Value h = kFreeValue, c = kFreeValue;
  qel_res r = lit_clauses(ctx, procedure, kPredefSlotTetes, &h);
  if (r == qel_res_ok) r = lit_clauses(ctx, procedure, kPredefSlotCorps, &c);
  if (r == qel_res_ok && h.tag == qel_tag_liste) {
    r = qel_unifie_ref(ctx, &h, tetes);
    if (r == qel_res_ok) r = qel_unifie_ref(ctx, &c, corps);
  } else if (r == qel_res_ok && (h.tag == qel_tag_atome || h.tag == qel_tag_terme)) {
    r = qel_liste_1(ctx, tetes, &h);
    if (r == qel_res_ok) r = qel_liste_1(ctx, corps, &c);
  }
  release_value(&h);
  release_value(&c);
  return r;
}
