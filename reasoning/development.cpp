// Object development (built-in 476), its routines, and the list module's
// value store, column lists and cycle list.
#include "reasoning/development.h"

#include <algorithm>
#include <vector>

#include "engine/interp/call_object.h"
#include "engine/interp/descriptor.h"
#include "engine/interp/interp.h"
#include "engine/text/convert.h"
#include "engine/text/messages.h"
#include "engine/text/print.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "engine/values/native.h"
#include "engine/values/unify.h"
#include "kbase/methods.h"
#include "kbase/models.h"
#include "kbase/objects.h"
#include "reasoning/dev_support.h"
#include "reasoning/list_module.h"
#include "reasoning/services.h"

namespace {

constexpr qel_mot_contexte kCtx = kCtxInterp;
constexpr i32 kMsgClasseReponse = 1328;     // class searched by selectors 535 and 1668
constexpr i32 kMsgClasseForcage = 1331;     // class searched by selector 2254
constexpr i32 kMsgArgumentListe = 1449;     // value kind of a function taking a list
constexpr i32 kMsgPlaceholder = 525;        // stands for models 557 or 556
constexpr i32 kMsgPlaceholderLarge = 2245;  // stands for models 557, 556 or 1909
constexpr i32 kMsgModele557 = 557;
constexpr i32 kMsgModele556 = 556;
constexpr i32 kMsgModele1909 = 1909;
constexpr i32 kTexteIndefini = 1153;  // category 10: the text of undefined
constexpr i32 kTexteInfini = 1154;    // category 10: the text of either infinity
constexpr char kRetourLigne[] = "\r";
constexpr i32 kArgsCalcul = 6;        // a calculation procedure without status
constexpr i32 kArgsCalculStatut = 7;  // ... and with its status
constexpr u32 kArgsImplementation = 3;

// Registries of the native routines added by developpe_enregistre_calcul and
// developpe_enregistre_fonction. A pointer Value is called natively only when its data word is in
// the matching list. developpe_reset empties both.
std::vector<u32>& calculs_connus() {
  static std::vector<u32> v;
  return v;
}
std::vector<u32>& fonctions_connues() {
  static std::vector<u32> v;
  return v;
}
// Only pointer-tagged Values can match. An atom whose data word is equal to a registered index is
// never taken as native.
bool connu(const std::vector<u32>& v, const Value& x) {
  return x.tag == qel_tag_pointeur && std::find(v.begin(), v.end(), x.data) != v.end();
}

ListModuleState& etat() { return *liste_etat(); }
const Value& atome(ListAtom a) { return liste_atome(a); }

// One development under way: what every routine passes down.
struct Dev {
  Value* e;      // extra argument, passed through
  Value* p;      // the caller's path list
  i32 banque;    // bank number of the development
  Value* objet;  // the object developed
};

// Declared ahead because developpe_combinaisons, evalue_indexe and evalue_brut call back into it,
// and this makes development recursive.
qel_res developpe_valeur(Value* t, Value* o, Value* c, Value* a, Value* e, Value* p, Value* r,
                         Value* s);

// ---- Conversion to the object's value kind ----

bool est_nombre(const Value& v) {
  // Covers the four numeric tags only. Undefined and the two infinities are message atoms, so
  // est_reel_etendu handles them.
  return v.tag == qel_tag_entier || v.tag == qel_tag_reel || v.tag == qel_tag_decimal ||
         v.tag == qel_tag_long;
}
bool est_reel_etendu(const Value& v) {
  return est_atome_message(v, kMsgIndefini) || est_atome_message(v, kMsgPlusInfini) ||
         est_atome_message(v, kMsgMoinsInfini);
}
bool est_texte(const Value* t) { return t && est_atome_message(*t, kMsgTexte); }

// A number without a picture: the engine's own image of it.
qel_res texte_simple(const Value& v, Value* out) {
  // One buffer serves both decimal text and real images, so it must be at least as large as the
  // larger of the two.
  static_assert(kTexteDecimalMax >= kReelImageMax);
  char buf[kTexteDecimalMax];
  // Short integers are read as signed 16-bit, longs as 32-bit, and reals from the block at v.data.
  // Any other tag must yield decimal text, else the result is qel_res_mauvais_type.
  if (v.tag == qel_tag_entier)
    qel_entier_en_texte(static_cast<int16_t>(v.data), buf);
  else if (v.tag == qel_tag_long)
    qel_entier_en_texte(static_cast<i32>(v.data), buf);
  else if (v.tag == qel_tag_reel)
    qel_formate_reel_image(*at<double>(v.data), buf, 0);
  else if (qel_texte_decimal(&v, buf) != qel_res_ok)
    return qel_res_mauvais_type;
  return qel_unifie_chaine(kCtx, out, buf);
}

// A number or an atom replaced by its text (valeur_en_texte): with the
// object's picture when it has one.
qel_res valeur_en_texte(Value* o, Value* v) {
  // The text is built in a separate owned Value, so on any failure *v keeps its old value.
  Tenu texte;
  qel_res r = qel_res_ok;
  if (est_nombre(*v)) {
    Tenu image;
    // When the object has a number-format slot, the format service renders v with that picture;
    // without one, texte_simple gives the engine's own image.
    if (lit_slot_copie(o, atome(kLaFormatNombre), &image.v) == qel_res_ok)
      r = qel_services_raisonnement()->format_value(kCtx, v, &image.v, &texte.v);
    else
      r = texte_simple(*v, &texte.v);
  } else {
    char buf[kMessageBuffer];
    // buf is filled only for undefined or an infinity; both infinities share one text. An ordinary
    // atom uses its name instead.
    if (est_atome_message(*v, kMsgIndefini))
      qel_message_text(qel_cat_information, kTexteIndefini, buf);
    else if (est_reel_etendu(*v))
      qel_message_text(qel_cat_information, kTexteInfini, buf);
    r = qel_unifie_chaine(
        kCtx, &texte.v, v->tag == qel_tag_atome && !est_reel_etendu(*v) ? atom_name(v->data) : buf);
  }
  if (r != qel_res_ok) return r;
  // The old value is released, then the new text is moved in. texte.v is reset to free so the Tenu
  // destructor does not release what *v now owns.
  release_value(v);
  *v = texte.v;
  texte.v = kFreeValue;
  return qel_res_ok;
}

qel_res convertit(Value* o, i32 kind, Value* t, Value* v, bool* atome_vu);

qel_res convertit_elements(Value* o, i32 kind, Value* t, Value* v, bool* atome_vu) {
  qel_res r = qel_res_ok;
  // For a non-list, nombre_elements gives -1 and the loop does not run. Otherwise each element is
  // converted in place, stopping at the first code other than 1.
  for (i32 i = 0, n = nombre_elements(*v); i < n && r == qel_res_ok; ++i)
    r = convertit(o, kind, t, element(*v, static_cast<u32>(i)), atome_vu);
  return r;
}

// kind: the message of a numeric or text kind.
qel_res convertit(Value* o, i32 kind, Value* t, Value* v, bool* atome_vu) {
  // Lists are walked element by element through convertit_elements, so nested lists are converted
  // at every depth.
  if (v->tag == qel_tag_liste) return convertit_elements(o, kind, t, v, atome_vu);
  // Text kind: strings stay as they are, numbers and atoms become text, and anything else fails
  // with qel_res_echec.
  if (kind == kMsgTexte) {
    if (v->tag == qel_tag_chaine) return qel_res_ok;
    if (est_nombre(*v) || v->tag == qel_tag_atome) return valeur_en_texte(o, v);
    return qel_res_echec;
  }
  // Numeric kind: numbers stay unless the representation t is text. Atoms set *atome_vu. With a
  // text t they become text; otherwise only undefined and the infinities pass, and other atoms
  // give mauvaise_sorte. For example, the plus-infinity atom with a non-text t gives 1 with
  // *atome_vu true.
  if (est_nombre(*v)) return est_texte(t) ? valeur_en_texte(o, v) : qel_res_ok;
  if (v->tag != qel_tag_atome) return qel_res_echec;
  *atome_vu = true;
  if (est_texte(t)) return valeur_en_texte(o, v);
  return est_reel_etendu(*v) ? qel_res_ok : qel_res_mauvaise_sorte;
}

// convertit_valeur_type: checks and converts v (owned) to the value kind k
// for the representation t, with the label-table bank set to the object's.
qel_res convertit_valeur_type(Value* o, const Value& k, Value* t, Value* v, i32 banque,
                              bool* atome_vu) {
  *atome_vu = false;
  if (k.tag != qel_tag_atome) return qel_res_mauvais_type;
  ReasoningServices* s = qel_services_raisonnement();
  Tenu avant;
  // The setting seen before is kept in avant, then the bank number is set for the conversion. At
  // the end avant is put back only when it is an integer, whatever the conversion's outcome.
  s->parametre_format(kCtx, &avant.v);
  Value b = val_entier(banque);
  s->parametre_format(kCtx, &b);
  qel_res r = qel_res_mauvais_type;
  // Two messages count as numeric. The two list kinds need a list and convert each element to
  // numbers or texts. Any other kind leaves qel_res_mauvais_type.
  if (est_atome_message(k, kMsgNumerique) || est_atome_message(k, kMsgNumerique2)) {
    r = convertit(o, kMsgNumerique, t, v, atome_vu);
  } else if (est_atome_message(k, kMsgTexte)) {
    r = convertit(o, kMsgTexte, t, v, atome_vu);
  } else if (liste_est_atome(k, kLaListeNombres) || liste_est_atome(k, kLaListeTextes)) {
    r = v->tag != qel_tag_liste
            ? qel_res_echec
            : convertit_elements(o, liste_est_atome(k, kLaListeNombres) ? kMsgNumerique : kMsgTexte,
                                 t, v, atome_vu);
  }
  if (avant.v.tag == qel_tag_entier) s->parametre_format(kCtx, &avant.v);
  return r;
}

// Checks the value and unifies it into out.
qel_res rend(Value* o, const Value& k, Value* t, Value* v, i32 banque, Value* out) {
  bool atome_vu = false;
  const qel_res r = convertit_valeur_type(o, k, t, v, banque, &atome_vu);
  // v is converted in place and only then unified with out, so out is not touched when the
  // conversion fails.
  return r == qel_res_ok ? unify(kCtx, v, out) : r;
}

// ---- Calculation slot ----

u32 arite_procedure(const Value& proc) {
  // Only atoms flagged with a descriptor have a known arity. Others give 0, which
  // calcule_procedure refuses.
  if (!(atom_rec(proc.data)->flags & kFlagDescripteur)) return 0;
  return qel_descripteur(proc.data)->nb_arguments;
}

qel_res calcule_procedure(Value* proc, Value* o, Value* c, Value* v, const Dev& d, Value* out,
                          Value* statut) {
  // The status comes last, so a 6-argument procedure gets the same first six arguments and only
  // lacks statut.
  Value* args[] = {o, c, v, d.e, d.p, out, statut};
  const u32 n = arite_procedure(*proc);
  // The parameter count is the procedure's own arity: its clause heads name
  // it only while it has a single clause.
  if (n != kArgsCalcul && n != kArgsCalculStatut) return qel_res_mauvais_type;
  return qel_call_object_function(kCtx, proc, n, args, nullptr);
}

qel_res calcule_definition(Value* x, Value* o, Value* c, Value* v, const Dev& d, Value* out,
                           Value* statut) {
  // Numbers and strings are the value itself. A list gives its first element, and an empty list
  // fails. An atom is called as a procedure. A registered native pointer is called with o, c, v,
  // the extra argument, the path and out, but without the status. Anything else fails.
  if (est_nombre(*x) || x->tag == qel_tag_chaine) return copy_into_free(x, out);
  if (x->tag == qel_tag_liste)
    return nombre_elements(*x) > 0 ? copy_into_free(element(*x, 0), out) : qel_res_echec;
  if (x->tag == qel_tag_atome) return calcule_procedure(x, o, c, v, d, out, statut);
  if (connu(calculs_connus(), *x))
    return qel_native_fn<qel_res(qel_mot_contexte, Value*, Value*, Value*, Value*, Value*, Value*)>(
        x->data, kNativeOther)(kCtx, o, c, v, d.e, d.p, out);
  return qel_res_echec;
}

qel_res calcule_par_definition(Value* o, Value* c, Value* v, const Dev& d, Value* out,
                               Value* statut) {
  Tenu calcul, sorte;
  // The calculation slot must be a list led by an atom. The default kind gives 0 or "" according
  // to the object's value kind; kind 537 takes its definition from the second element.
  qel_res r = lit_slot_copie(o, atome(kLaCalcul), &calcul.v);
  if (r != qel_res_ok) return r;
  if (nombre_elements(calcul.v) < 1 || element(calcul.v, 0)->tag != qel_tag_atome)
    return qel_res_mauvais_type;
  const Value& genre = *element(calcul.v, 0);
  if (liste_est_atome(genre, kLaCalculDefaut)) {
    if (lit_slot_copie(o, atome(kLaSorteValeur), &sorte.v) != qel_res_ok)
      return qel_res_mauvais_type;
    const Value zero = val_entier(0);
    if (est_atome_message(sorte.v, kMsgNumerique))
      r = unify(kCtx, &zero, out);
    else if (est_atome_message(sorte.v, kMsgTexte))
      r = qel_unifie_chaine(kCtx, out, "");
    else
      return qel_res_mauvais_type;
  } else if (liste_est_atome(genre, kLaDefinitionCalcul537)) {
    if (nombre_elements(calcul.v) < 2) return qel_res_echec;
    r = calcule_definition(element(calcul.v, 1), o, c, v, d, out, statut);
  } else {
    return qel_res_mauvais_type;
  }
  // When the routine left the status free, it is marked constant.
  if (r == qel_res_ok && est_libre(*statut)) r = unify(kCtx, &atome(kLaConstante), statut);
  return r;
}

// ---- Expressions ----

// The parameter models with the placeholders resolved by the values' models.
qel_res precise_modeles_parametres(const Value& params, const Value& a, Value* m) {
  // The result starts as a copy of the parameter list; a non-list is returned as it is.
  qel_res r = copy_into_free(&params, m);
  if (r != qel_res_ok || m->tag != qel_tag_liste) return r;
  // Only positions present in both lists are visited; a non-list a counts as 0. Placeholder 525
  // resolves only for models 557 and 556, and 2245 also for 1909. For example, 525 facing a value
  // of model 556 becomes that model's atom; facing model 1909 it stays 525.
  const i32 n = std::min(nombre_elements(*m), std::max(nombre_elements(a), 0));
  for (i32 i = 0; i < n; ++i) {
    Value* x = element(*m, static_cast<u32>(i));
    const u32 mod = modele_de(*element(a, static_cast<u32>(i)));
    const bool etroit = mod == atome_message(kMsgModele557) || mod == atome_message(kMsgModele556);
    const bool large = etroit || mod == atome_message(kMsgModele1909);
    if ((est_atome_message(*x, kMsgPlaceholder) && etroit) ||
        (est_atome_message(*x, kMsgPlaceholderLarge) && large))
      *x = val_atome(mod);
  }
  return qel_res_ok;
}

qel_res appelle_implementation(Value* g, Value* args, Value* p, Value* out) {
  Tenu impl;
  // An atom implementation is called as an object function with args, path and out. A registered
  // native pointer is called natively. Any other content gives mauvaise_sorte.
  qel_res r = lit_slot_copie(g, atome(kLaImplementation), &impl.v);
  if (r != qel_res_ok) return r;
  if (impl.v.tag == qel_tag_atome) {
    Value* a[] = {args, p, out};
    return qel_call_object_function(kCtx, &impl.v, kArgsImplementation, a, nullptr);
  }
  if (connu(fonctions_connues(), impl.v))
    return qel_native_fn<qel_res(qel_mot_contexte, Value*, Value*, Value*)>(
        impl.v.data, kNativeOther)(kCtx, args, p, out);
  return qel_res_mauvaise_sorte;
}

// evalue_argument_indexe: one argument of an indexed object.
qel_res evalue_argument_indexe(const Value& m, Value* a, Value* v, Value* p, Value* out,
                               bool* liste);

qel_res argument_atome(const Value& m, const Value& a, Value* v, Value* out) {
  // Placeholders widen to their sets of model atoms, and any other atom stands for itself. The
  // first parameter position whose model is a candidate supplies its value as a copy. With no
  // match the result is 1 and out stays free.
  std::vector<u32> candidats;
  if (est_atome_message(a, kMsgPlaceholder))
    candidats = {atome_message(kMsgModele557), atome_message(kMsgModele556)};
  else if (est_atome_message(a, kMsgPlaceholderLarge))
    candidats = {atome_message(kMsgModele557), atome_message(kMsgModele556),
                 atome_message(kMsgModele1909)};
  else
    candidats = {a.data};
  const i32 n = std::min(nombre_elements(m), std::max(nombre_elements(*v), 0));
  for (i32 i = 0; i < n; ++i) {
    const Value& x = *element(m, static_cast<u32>(i));
    if (x.tag == qel_tag_atome &&
        std::find(candidats.begin(), candidats.end(), x.data) != candidats.end())
      return copy_into_free(element(*v, static_cast<u32>(i)), out);
  }
  return qel_res_ok;
}

qel_res argument_terme(const Value& m, Value* a, Value* v, Value* p, Value* out, bool* liste) {
  const TermBlock* tb = term_block(*a);
  Tenu args;
  // The term's arguments are evaluated recursively into a fresh list. sous_liste records whether
  // any of them produced list-kind values.
  qel_res r = make_list(kCtx, &args.v, tb->arity);
  bool sous_liste = false;
  for (u32 i = 0; i < tb->arity && r == qel_res_ok; ++i) {
    bool l = false;
    Value b = *cell(tb->args[i]);
    r = evalue_argument_indexe(m, &b, v, p, element(args.v, i), &l);
    sous_liste = sous_liste || l;
  }
  Value g = val_atome(tb->functor);
  // With list results, the term must have exactly one argument. The implementation is then applied
  // to each element on its own, each call with its own copy of the path, and the answers are
  // collected in order. For example, f(x) with x giving [1,2] yields [f(1), f(2)].
  if (r == qel_res_ok && sous_liste) {
    if (nombre_elements(args.v) != 1) return qel_res_indisponible_13;
    Value* l = element(args.v, 0);
    r = qel_liste_vide(kCtx, out);
    for (i32 i = 0, n = nombre_elements(*l); i < n && r == qel_res_ok; ++i) {
      Tenu un, chemin, res;
      r = qel_liste_1(kCtx, &un.v, element(*l, static_cast<u32>(i)));
      if (r == qel_res_ok) r = copy_into_free(p, &chemin.v);
      if (r == qel_res_ok) r = appelle_implementation(&g, &un.v, &chemin.v, &res.v);
      if (r == qel_res_ok) r = qel_ajoute_en_fin(out, &res.v);
    }
  } else if (r == qel_res_ok) {
    r = appelle_implementation(&g, &args.v, p, out);
  }
  // After success, *liste says whether the functor's value kind is the list-argument message.
  // Without that slot it stays false.
  Tenu sorte;
  if (r == qel_res_ok && lit_slot_copie(&g, atome(kLaSorteValeur), &sorte.v) == qel_res_ok)
    *liste = est_atome_message(sorte.v, kMsgArgumentListe);
  return r;
}

qel_res evalue_argument_indexe(const Value& m, Value* a, Value* v, Value* p, Value* out,
                               bool* liste) {
  *liste = false;
  // Atoms are looked up among the values, and terms are evaluated as sub-expressions. Any other
  // tag gives mauvais_type.
  if (a->tag == qel_tag_atome) return argument_atome(m, *a, v, out);
  if (a->tag == qel_tag_terme) return argument_terme(m, a, v, p, out, liste);
  return qel_res_mauvais_type;
}

// The next combination of the list arguments (an odometer, the first counter
// fastest): false once every combination was given.
bool combinaison_suivante(std::vector<i32>& c, const std::vector<i32>& n, const Value& r,
                          Value* out) {
  // An empty list argument has no element to give: there is no combination
  // at all (the counters would never wrap).
  if (c.empty() || c[0] >= n[0] || std::find(n.begin(), n.end(), 0) != n.end()) return false;
  // Writes the current combination. A list argument gives its element at the counter; any other
  // argument gives itself.
  for (size_t i = 0; i < c.size(); ++i) {
    const Value& ri = *element(r, static_cast<u32>(i));
    const Value* x = ri.tag == qel_tag_liste ? element(ri, static_cast<u32>(c[i])) : &ri;
    if (copy_into_free(x, element(*out, static_cast<u32>(i))) != qel_res_ok) return false;
  }
  // Counter 0 moves fastest. Once every counter has wrapped, c[0] is set to n[0] so the next call
  // ends. With n = {2,1}: the first call gives (0,0), the second gives (1,0) and then wraps both
  // counters to set c[0]=2, and the third returns false.
  size_t i = 0;
  for (; i < c.size(); ++i) {
    if (++c[i] < n[i]) break;
    c[i] = 0;
  }
  if (i == c.size()) c[0] = n[0];
  return true;
}

qel_res developpe_combinaisons(Value* k, Value* g, Value* c, const Value& l, const Dev& d,
                               Value* out) {
  const u32 n = static_cast<u32>(nombre_elements(l));
  // A non-list argument has limit 1, so its counter always stays at 0.
  std::vector<i32> compteurs(n, 0), limites(n, 1);
  for (u32 i = 0; i < n; ++i)
    if (element(l, i)->tag == qel_tag_liste) limites[i] = nombre_elements(*element(l, i));
  qel_res r = qel_liste_vide(kCtx, out);
  // Each combination is developed with developpe_valeur and its value appended; its status is
  // dropped. The loop ends with r still 1 when the combinations run out, or on the first failure.
  while (r == qel_res_ok) {
    Tenu comb, valeur, statut;
    r = make_list(kCtx, &comb.v, n);
    if (r != qel_res_ok || !combinaison_suivante(compteurs, limites, l, &comb.v)) break;
    r = developpe_valeur(k, g, c, &comb.v, d.e, d.p, &valeur.v, &statut.v);
    if (r == qel_res_ok) r = qel_ajoute_en_fin(out, &valeur.v);
  }
  return r;
}

qel_res evalue_expression(Value* o, const Value& m, Value* k, Value* t, Value* x, Value* c,
                          Value* v, const Dev& d, Value* out);

// An indexed object g applied to the arguments of x.
qel_res evalue_indexe(Value* g, const Value& m, Value* k, Value* x, Value* c, Value* v,
                      const Dev& d, Value* out) {
  Tenu params, l;
  // The parameters slot, not the term's arity, sets the argument count. A position without a term
  // argument, or whose argument found no value, stays free and makes the whole result undefined.
  qel_res r = lit_slot_copie(g, atome(kLaParametres), &params.v);
  if (r != qel_res_ok) return r;
  const TermBlock* tb = term_block(*x);
  const u32 n = static_cast<u32>(std::max(nombre_elements(params.v), 0));
  if ((r = make_list(kCtx, &l.v, n)) != qel_res_ok) return r;
  bool liste = false;
  for (u32 i = 0; i < n; ++i) {
    if (i < tb->arity) {
      Value a = *cell(tb->args[i]);
      r = evalue_argument_indexe(m, &a, v, d.p, element(l.v, i), &liste);
      if (r != qel_res_ok) return r;
    }
    if (est_libre(*element(l.v, i))) {
      const Value indefini = val_atome(atome_message(kMsgIndefini));
      return unify(kCtx, &indefini, out);
    }
  }
  if (k->tag != qel_tag_atome) return qel_res_mauvais_type;
  // When argument evaluation reported list kind, every combination is developed. Otherwise g is
  // developed once, with numeric kind, on the argument list.
  if (liste) return developpe_combinaisons(k, g, c, l.v, d, out);
  Value numerique = val_atome(atome_message(kMsgNumerique));
  Tenu statut;
  return developpe_valeur(&numerique, g, c, &l.v, d.e, d.p, out, &statut.v);
}

// A function object g applied to the arguments of x.
qel_res evalue_fonction(Value* g, const Value& m, Value* x, Value* c, Value* v, const Dev& d,
                        Value* out) {
  Tenu sortes, args;
  // The argument-kinds slot gives both the count and each argument's kind. Each term argument is
  // evaluated as an expression with a numeric representation; positions beyond the term's arity
  // stay free.
  qel_res r = lit_slot_copie(g, atome(kLaSortesArguments), &sortes.v);
  if (r != qel_res_ok) return r;
  const TermBlock* tb = term_block(*x);
  const u32 n = static_cast<u32>(std::max(nombre_elements(sortes.v), 0));
  if ((r = make_list(kCtx, &args.v, n)) != qel_res_ok) return r;
  Value numerique = val_atome(atome_message(kMsgNumerique));
  for (u32 i = 0; i < n && i < tb->arity && r == qel_res_ok; ++i) {
    Value a = *cell(tb->args[i]);
    r = evalue_expression(g, m, element(sortes.v, i), &numerique, &a, c, v, d, element(args.v, i));
  }
  return r == qel_res_ok ? appelle_implementation(g, &args.v, d.p, out) : r;
}

// evalue_expression_objet without the final check.
qel_res evalue_brut(const Value& m, Value* k, Value* t, Value* x, Value* c, Value* v, const Dev& d,
                    Value* out) {
  const u32 developpable = atome(kLaModeleDeveloppable).data;
  // A developable object atom is developed with an empty value list. A non-term is copied as it
  // is. A term is dispatched by the model of its functor: developable goes to the indexed path,
  // either function model to the function path, and any other model gives mauvaise_sorte.
  if (x->tag == qel_tag_atome && qel_existe_objet(kCtx, x) == qel_res_ok &&
      modele_de(*x) == developpable) {
    Tenu vide, statut;
    qel_liste_vide(kCtx, &vide.v);
    return developpe_valeur(t, x, c, &vide.v, d.e, d.p, out, &statut.v);
  }
  if (x->tag != qel_tag_terme) return copy_into_free(x, out);
  Value g = val_atome(term_block(*x)->functor);
  const u32 mod = modele_de(g);
  if (mod == developpable) return evalue_indexe(&g, m, k, x, c, v, d, out);
  if (mod == atome(kLaModeleFonction527).data || mod == atome(kLaModeleFonction526).data)
    return evalue_fonction(&g, m, x, c, v, d, out);
  return qel_res_mauvaise_sorte;
}

qel_res evalue_expression(Value* o, const Value& m, Value* k, Value* t, Value* x, Value* c,
                          Value* v, const Dev& d, Value* out) {
  Tenu brut;
  qel_res r = evalue_brut(m, k, t, x, c, v, d, &brut.v);
  bool atome_vu = false;
  // The raw result is converted to the kind k in the object's bank before it reaches out.
  if (r == qel_res_ok) r = convertit_valeur_type(o, *k, t, &brut.v, d.banque, &atome_vu);
  return r == qel_res_ok ? unify(kCtx, &brut.v, out) : r;
}

// ---- The development proper ----

// The answer of a selector sent to a receiver: 1 with the answer, 0 for no
// answer; every failure is 10.
qel_res demande(Value* receveur, const Value& selecteur, i32 classe, Value* reponse) {
  Value sel = selecteur;
  Value cl = val_atome(atome_message(classe));
  Tenu resultat;
  // The answer code is remapped: 1 stays 1, 0 means no answer, and every other code becomes
  // mauvais_type.
  const qel_res r = send_message(kCtx, receveur, &sel, &cl, reponse, &resultat.v);
  if (r == qel_res_echec) return qel_res_echec;
  return r == qel_res_ok ? qel_res_ok : qel_res_mauvais_type;
}

// Reads a mark slot: it must exist and hold an atom.
qel_res slot_marque(Value* o, ListAtom slot, bool* marque) {
  Tenu v;
  // A missing slot or a non-atom slot gives mauvais_type. The mark is set only when the slot holds
  // the by-message atom.
  if (lit_slot_copie(o, atome(slot), &v.v) != qel_res_ok || v.v.tag != qel_tag_atome)
    return qel_res_mauvais_type;
  *marque = liste_est_atome(v.v, kLaParMessage);
  return qel_res_ok;
}

// Receiver of the answers by message: the values followed by the extras.
qel_res receveur(const Value& v, std::initializer_list<Value*> suite, Value* out) {
  // The receiver is a copy of the values list with the extras appended in order.
  qel_res r = copy_into_free(&v, out);
  for (Value* x : suite)
    if (r == qel_res_ok) r = qel_ajoute_en_fin(out, x);
  return r;
}

struct Etape {
  Value* t;
  Value* o;
  Value* c;
  Value* v;  // the copy of the values
  Value* a;  // the values as given
  Value* r;
  Value* s;
  const Value* k;  // the value kind
  Dev d;
};

// An answer by message taken as the value: its first element when a list.
qel_res prend_reponse(Etape& x, Value* reponse, ListAtom statut) {
  Tenu valeur;
  // A non-empty list answer gives its first element; any other answer is taken whole. Every
  // failure, 0 included, is reported as mauvais_type.
  const Value* src = reponse->tag == qel_tag_liste && nombre_elements(*reponse) > 0
                         ? element(*reponse, 0)
                         : reponse;
  qel_res r = copy_into_free(src, &valeur.v);
  if (r == qel_res_ok) r = rend(x.o, *x.k, x.t, &valeur.v, x.d.banque, x.r);
  if (r == qel_res_ok) r = unify(kCtx, &atome(statut), x.s);
  return r == qel_res_ok ? r : qel_res_mauvais_type;
}

// Steps 4.1 and 4.2: 1 with an answer, 0 without, else the code.
qel_res par_message(Etape& x) {
  bool marque = false;
  qel_res r;
  // The context step runs only when both the kind and the context are atoms. An answer of 0 falls
  // through to the step without context; any other code ends here.
  if (x.k->tag == qel_tag_atome && x.c->tag == qel_tag_atome) {
    if ((r = slot_marque(x.o, kLaMessageContexte, &marque)) != qel_res_ok) return r;
    if (marque) {
      Tenu rec, rep;
      if (receveur(*x.v, {x.c, x.o}, &rec.v) != qel_res_ok) return qel_res_mauvais_type;
      r = demande(&rec.v, atome(kLaSelecteur), kMsgClasseReponse, &rep.v);
      if (r != qel_res_echec)
        return r == qel_res_ok ? prend_reponse(x, &rep.v, kLaMessageContexte) : r;
    }
  }
  // Without the no-context mark the result is 0, so developpe_propre goes on to the definition.
  if ((r = slot_marque(x.o, kLaMessageSansContexte, &marque)) != qel_res_ok || !marque)
    return r == qel_res_ok ? qel_res_echec : r;
  // A single developable value switches the question to the alternative selector.
  const bool seul_developpable = nombre_elements(*x.v) == 1 &&
                                 modele_de(*element(*x.v, 0)) == atome(kLaModeleDeveloppable).data;
  Tenu rec, rep;
  if (receveur(*x.v, {x.o}, &rec.v) != qel_res_ok) return qel_res_mauvais_type;
  r = demande(&rec.v, atome(seul_developpable ? kLaSelecteurAlternatif : kLaSelecteur),
              kMsgClasseReponse, &rep.v);
  return r == qel_res_ok ? prend_reponse(x, &rep.v, kLaMessageSansContexte) : r;
}

// Step 4.3: whether the calculation is forced.
qel_res forcage(Etape& x, bool* force) {
  *force = false;
  Tenu present;
  // Without a value there is no one to ask: no forcing.
  if (lit_slot_copie(x.o, atome(kLaForcage), &present.v) != qel_res_ok || nombre_elements(*x.v) < 1)
    return qel_res_ok;
  Tenu rep;
  if (demande(element(*x.v, 0), atome(kLaSelecteurForcage), kMsgClasseForcage, &rep.v) !=
          qel_res_ok ||
      rep.v.tag != qel_tag_liste)
    return qel_res_mauvais_type;
  *force = nombre_elements(rep.v) > 0;
  return qel_res_ok;
}

qel_res par_calcul(Etape& x) {
  Tenu valeur, statut;
  // The computed value is converted and unified with the caller's result, then its status with the
  // caller's status.
  qel_res r = calcule_par_definition(x.o, x.c, x.v, x.d, &valeur.v, &statut.v);
  if (r == qel_res_ok) r = rend(x.o, *x.k, x.t, &valeur.v, x.d.banque, x.r);
  if (r == qel_res_ok) r = unify(kCtx, &statut.v, x.s);
  return r;
}

qel_res par_expression(Etape& x) {
  Tenu expr, params, modeles, valeur;
  qel_res r = qel_res_echec;
  bool atome_vu = false;
  if (lit_slot_copie(x.o, atome(kLaSlotExpression), &expr.v) == qel_res_ok &&
      nombre_elements(expr.v) > 0) {
    // The parameters slot may be absent. Its result is ignored, and params then stays free, so
    // precise_modeles_parametres returns a free copy.
    lit_slot_copie(x.o, atome(kLaParametres), &params.v);
    if ((r = precise_modeles_parametres(params.v, *x.a, &modeles.v)) != qel_res_ok) return r;
    Tenu brut;
    Value k = *x.k;
    r = evalue_brut(modeles.v, &k, x.t, element(expr.v, 0), x.c, x.v, x.d, &brut.v);
    if (r == qel_res_ok) r = convertit_valeur_type(x.o, k, x.t, &brut.v, x.d.banque, &atome_vu);
    // swap moves the converted value into valeur without a copy; brut is left free for its
    // destructor.
    if (r == qel_res_ok) std::swap(valeur.v, brut.v);
    // Codes other than 1 and 0 end here. 0 falls through to the fallbacks below.
    if (r != qel_res_ok && r != qel_res_echec) return r;
  }
  // A converted value that met no atom is the answer. Otherwise, when the bank's cell of the store
  // holds the store mark, the calculation definition is used instead.
  if (r == qel_res_ok && !atome_vu) return unify(kCtx, &valeur.v, x.r);
  const Value* magasin = &etat().magasin;
  if (x.d.banque >= 0 && x.d.banque < nombre_elements(*magasin) &&
      liste_est_atome(*element(*magasin, static_cast<u32>(x.d.banque)), kLaMarqueMagasin))
    return par_calcul(x);
  // When the expression failed the answer is undefined. When it succeeded but met an atom, the
  // converted value is still given.
  if (r != qel_res_ok) valeur.v = val_atome(atome_message(kMsgIndefini));
  return unify(kCtx, &valeur.v, x.r);
}

qel_res par_constante(Etape& x, const Value& spec) {
  // Constants are allowed only for numeric or text kind. The definition's value is copied, then
  // converted.
  if (!est_atome_message(*x.k, kMsgNumerique) && !est_atome_message(*x.k, kMsgTexte))
    return qel_res_mauvais_type;
  Tenu valeur;
  const qel_res r = copy_into_free(&spec, &valeur.v);
  return r == qel_res_ok ? rend(x.o, *x.k, x.t, &valeur.v, x.d.banque, x.r) : r;
}

qel_res par_definition(Etape& x, bool force) {
  Tenu def;
  qel_res r = lit_slot_copie(x.o, atome(kLaDefinition), &def.v);
  if (r != qel_res_ok) return r;
  // The definition slot must be a two-element list led by an atom.
  if (nombre_elements(def.v) != 2 || element(def.v, 0)->tag != qel_tag_atome)
    return qel_res_mauvaise_sorte;
  const Value& genre = *element(def.v, 0);
  // Forcing, or any of the three calculation kinds, goes to par_calcul, and the second element is
  // not used.
  if (force || liste_est_atome(genre, kLaDefinitionCalcul537) ||
      liste_est_atome(genre, kLaDefinitionCalcul538) ||
      liste_est_atome(genre, kLaDefinitionCalcul424))
    return par_calcul(x);
  if (liste_est_atome(genre, kLaExpression))
    r = par_expression(x);
  else if (liste_est_atome(genre, kLaConstante))
    r = par_constante(x, *element(def.v, 1));
  else
    return qel_res_mauvaise_sorte;
  // A status left free is marked constant.
  if (r == qel_res_ok && est_libre(*x.s)) r = unify(kCtx, &atome(kLaConstante), x.s);
  return r;
}

qel_res developpe_propre(Etape& x) {
  Tenu k;
  // The value kind is read once, and x.k points at it for every later step. k outlives those steps
  // because all of them run inside this call.
  qel_res r = lit_slot_copie(x.o, atome(kLaSorteValeur), &k.v);
  if (r != qel_res_ok) return r;
  x.k = &k.v;
  // The order is message, then forcing, then definition. Forcing is consulted even after a message
  // answer, and its error is returned instead of that answer.
  const qel_res reponse = par_message(x);
  if (reponse != qel_res_ok && reponse != qel_res_echec) return reponse;
  bool force = false;
  if ((r = forcage(x, &force)) != qel_res_ok) return r;
  return reponse == qel_res_ok ? qel_res_ok : par_definition(x, force);
}

i32 banque_de(const Value& c, const Value& v) {
  // The bank is the context's when the context is an atom. Otherwise it is the first value's, or 0
  // when that lookup fails or there are no values.
  i32 b = 0;
  if (c.tag == qel_tag_atome) {
    qel_banque_objet(&c, &b);
  } else if (nombre_elements(v) > 0) {
    if (qel_banque_objet(element(v, 0), &b) != qel_res_ok) b = 0;
  }
  return b;
}

// A cycle: the triple noted once, the value undefined.
qel_res cycle(Value* triple, Value* o, Value* t, i32 banque, Value* r, Value* s) {
  // The cycles list keeps each triple once: a triple already there is not appended again. The
  // result is undefined, converted with numeric kind, and the status is constant.
  i32 index = 0;
  Value* cycles = &etat().cycles;
  if (qel_cherche_element_liste(kCtx, cycles, &index, triple) != qel_res_ok) {
    const qel_res a = qel_ajoute_en_fin(cycles, triple);
    if (a != qel_res_ok) return a;
  }
  Value indefini = val_atome(atome_message(kMsgIndefini));
  Value numerique = val_atome(atome_message(kMsgNumerique));
  qel_res res = rend(o, numerique, t, &indefini, banque, r);
  if (res == qel_res_ok) res = unify(kCtx, &atome(kLaConstante), s);
  return res;
}

qel_res developpe_valeur(Value* t, Value* o, Value* c, Value* a, Value* e, Value* p, Value* r,
                         Value* s) {
  Tenu v, triple;
  // The values are copied so conversions never change the caller's a.
  qel_res res = copy_into_free(a, &v.v);
  if (res != qel_res_ok) return res;
  const i32 banque = banque_de(*c, v.v);
  if (p->tag != qel_tag_liste) return qel_res_mauvais_type;
  // The triple (object, context, values) names a development under way. Finding it on the path
  // means the development would recurse into itself.
  if ((res = qel_liste_3(kCtx, &triple.v, o, c, &v.v)) != qel_res_ok) return res;
  i32 index = 0;
  res = qel_cherche_element_liste(kCtx, p, &index, &triple.v);
  if (res == qel_res_ok) return cycle(&triple.v, o, t, banque, r, s);
  if (res != qel_res_echec) return res;
  // The triple's position is recorded so the same cell can be removed after the development.
  const i32 place = nombre_elements(*p);
  if ((res = qel_ajoute_en_fin(p, &triple.v)) != qel_res_ok) return res;
  // x.k stays null until developpe_propre reads the value kind.
  Etape x{t, o, c, &v.v, a, r, s, nullptr, Dev{e, p, banque, o}};
  res = developpe_propre(x);
  // The triple leaves the path whatever the outcome: a failed development
  // left on it would make a later one on the same triple a false cycle.
  qel_efface_element_liste(p, place, 0);
  return res;
}

// Joins a list's elements with carriage returns into one text.
qel_res joint_lignes(const Value& w, Value* out) {
  Tenu parts, sep;
  // Example: ["a","b"] becomes the parts ["a","\r","b"], concatenated into "a\rb". One element
  // gives its own text with no separator.
  qel_res r = qel_liste_vide(kCtx, &parts.v);
  if (r == qel_res_ok) r = qel_unifie_chaine(kCtx, &sep.v, kRetourLigne);
  for (i32 i = 0, n = nombre_elements(w); i < n && r == qel_res_ok; ++i) {
    if (i > 0) r = qel_ajoute_en_fin(&parts.v, &sep.v);
    if (r == qel_res_ok) r = qel_ajoute_en_fin(&parts.v, element(w, static_cast<u32>(i)));
  }
  Tenu texte;
  if (r == qel_res_ok) r = qel_services_raisonnement()->concatene_liste(kCtx, &parts.v, &texte.v);
  return r == qel_res_ok ? unify(kCtx, &texte.v, out) : r;
}

// ---- Stores ----

qel_res index_court(Value* index, i32* n) {
  *n = 0;
  // A free index is bound to 0 and used as 0. An integer index is read as signed 16-bit, and a
  // negative one gives hors_index.
  if (est_libre(*index)) return qel_unifie_entier(kCtx, index, 0);
  if (index->tag != qel_tag_entier) return qel_res_mauvais_type;
  *n = static_cast<i32>(static_cast<int16_t>(index->data));
  return *n < 0 ? qel_res_hors_index : qel_res_ok;
}

// Grows a list to n cells, the new ones holding copies of filler (free
// cells when filler is free).
qel_res agrandit(Value* list, i32 n, const Value& filler) {
  const i32 avant = nombre_elements(*list);
  // A list already holding n cells or more is left as it is. For example, 2 cells and n=5 add
  // three cells, positions 2 to 4.
  if (n <= avant) return qel_res_ok;
  qel_res r = qel_redimensionne_liste(list, n - avant, 0);
  for (i32 i = avant; i < n && r == qel_res_ok; ++i)
    r = copy_into_free(&filler, element(*list, static_cast<u32>(i)));
  return r;
}

qel_res remplace(Value* list, i32 i, const Value& v) {
  Value* c = element(*list, static_cast<u32>(i));
  Tenu copie;
  // The copy is made before the old cell is released, so a failed copy leaves the cell as it was.
  const qel_res r = copy_into_free(&v, &copie.v);
  if (r != qel_res_ok) return r;
  release_value(c);
  *c = copie.v;
  copie.v = kFreeValue;
  return qel_res_ok;
}

}  // namespace

qel_res developpe_objet(qel_mot_contexte, Value* t, Value* o, Value* c, Value* a, Value* e,
                        Value* p, Value* r, Value* s) {
  // Each argument is dereferenced once here, so the helpers below work on the bound Values.
  t = qel_arg(t);
  o = qel_arg(o);
  c = qel_arg(c);
  a = qel_arg(a);
  e = qel_arg(e);
  p = qel_arg(p);
  r = qel_arg(r);
  s = qel_arg(s);
  Tenu w;
  // The development fills w. A non-list value is the answer as it is. A list value is joined into
  // lines for the text kind and is undefined for any other atom kind; a non-atom kind gives
  // mauvais_type.
  qel_res res = developpe_valeur(t, o, c, a, e, p, &w.v, s);
  if (res != qel_res_ok) return res;
  if (w.v.tag != qel_tag_liste) return unify(kCtx, &w.v, r);
  if (t->tag != qel_tag_atome) return qel_res_mauvais_type;
  if (est_texte(t)) return joint_lignes(w.v, r);
  const Value indefini = val_atome(atome_message(kMsgIndefini));
  return unify(kCtx, &indefini, r);
}

qel_res developpe_objet_builtin(qel_mot_contexte ctx, Value* t, Value* o, Value* c, Value* a,
                                Value* e, Value* p, Value* r, Value* s) {
  return developpe_objet(ctx, t, o, c, a, e, p, r, s);
}

// With a free value this reads cell n, or the filler when n is past the end. With a bound value it
// grows the store to n+1 cells with filler copies and replaces cell n. Example: index 3 in a
// 1-cell store fills cells 1 and 2 and writes cell 3.
qel_res magasin_valeur(qel_mot_contexte, Value* index, Value* value) {
  index = qel_arg(index);
  value = qel_arg(value);
  i32 n = 0;
  qel_res r = index_court(index, &n);
  if (r != qel_res_ok) return r;
  Value* magasin = &etat().magasin;
  const Value& filler = atome(kLaRemplissage);
  if (est_libre(*value))
    return unify(kCtx,
                 n < nombre_elements(*magasin) ? element(*magasin, static_cast<u32>(n)) : &filler,
                 value);
  if ((r = agrandit(magasin, n + 1, filler)) != qel_res_ok) return r;
  return remplace(magasin, n, *value);
}

qel_res ecrit_ligne_colonnes(qel_mot_contexte, Value* row, Value* values) {
  row = qel_arg(row);
  values = qel_arg(values);
  i32 n = 0;
  qel_res r = index_court(row, &n);
  if (r != qel_res_ok) return r;
  // values must be a list. Element j goes into column list j at row n, and column lists grow with
  // free cells.
  const i32 count = nombre_elements(*values);
  if (count < 0) return qel_res_mauvais_type;
  // Only six column lists exist: a longer row is refused whole.
  if (count > static_cast<i32>(kColonnes)) return qel_res_hors_index;
  for (i32 j = 0; j < count && r == qel_res_ok; ++j) {
    Value* colonne = &etat().colonnes[j];
    Value* v = nullptr;
    r = deref_value(element(*values, static_cast<u32>(j)), &v);
    if (r == qel_res_ok) r = agrandit(colonne, n + 1, kFreeValue);
    if (r == qel_res_ok) r = remplace(colonne, n, *v);
  }
  return r;
}

qel_res prend_liste_cycles(qel_mot_contexte, Value* out) {
  out = qel_arg(out);
  Value* cycles = &etat().cycles;
  // The collected list is handed out and then emptied, so each cycle is reported by one read only.
  // When the unification fails, the list is kept.
  const qel_res r = unify(kCtx, cycles, out);
  if (r != qel_res_ok) return r;
  release_value(cycles);
  return qel_liste_vide(kCtx, cycles);
}

u32 developpe_enregistre_calcul(developpe_calcul_fn fn, const char* name) {
  // The routine's native index is recorded so that calcule_definition will call pointer Values
  // carrying that index.
  const u32 i = qel_native_of(kNativeOther, fn, name);
  calculs_connus().push_back(i);
  return i;
}

u32 developpe_enregistre_fonction(developpe_fonction_fn fn, const char* name) {
  const u32 i = qel_native_of(kNativeOther, fn, name);
  fonctions_connues().push_back(i);
  return i;
}

// Afterwards, pointer Values registered before are no longer called as calculations or functions.
void developpe_reset() {
  calculs_connus().clear();
  fonctions_connues().clear();
}
