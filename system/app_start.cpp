// The application start and built-ins 256, 343 and 344.
#include "system/app_start.h"

#include <cstring>
#include <string>

#include "base/channels.h"
#include "engine/files/app_globals.h"
#include "engine/files/files.h"
#include "engine/interp/call_object.h"
#include "engine/interp/descriptor.h"
#include "engine/interp/interp.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "engine/values/predefined.h"
#include "engine/values/unify.h"
#include "engine/values/values.h"
#include "kbase/models.h"
#include "kbase/start_image.h"
#include "platform/paths.h"
#include "system/application.h"
#include "system/startup.h"

namespace {

// The only search directory prepare_globales puts in the list, so the search list becomes ["."].
constexpr char kRepertoireCourant[] = ".";
// The answer of qel_coupe_fin_ligne when trimming leaves nothing; the header gives it as 2.
constexpr qel_res kLigneVide = 2;  // qel_coupe_fin_ligne: nothing left

// Reset at each start and overwritten only after a "batch" run, so a non-batch start, or one that
// stops early, reports qel_res_ok through qel_code_fin_batch.
i32 g_code_fin_batch = qel_res_ok;

// Runs the procedure atom with the arguments and a temporary result; a
// failure (0) counts as success.
qel_res lance(const Value* procedure, u32 count, Value* const* args) {
  qel_res r = qel_call_object_function(kCtxEngine, procedure, count, args, nullptr);
  // Only a failure is mapped; any other code, such as an error that ended the run, passes through
  // to the caller and stops the start.
  return r == qel_res_echec ? qel_res_ok : r;
}

// The start procedures: "initialise_led" when defined and
// "initialise_application"; in batch mode "batch" with the batch argument.
qel_res lance_procedures_depart(u32 batch, const char* argument_batch) {
  if (!batch) {
    qel_res r = qel_lance_si_definie(kProcInitialiseLed);
    if (r != qel_res_ok) return r;
    Value procedure = kFreeValue;
    // Unlike initialise_led, initialise_application is called without first checking that it is
    // defined.
    r = qel_atome_depuis_texte(&procedure, kProcInitialiseApplication);
    return r == qel_res_ok ? lance(&procedure, 0, nullptr) : r;
  }
  Value procedure = kFreeValue;
  qel_res r = qel_atome_depuis_texte(&procedure, kProcBatch);
  if (r != qel_res_ok) return r;
  Value argument = kFreeValue;
  // A null argument_batch becomes the empty string, so "batch" always gets exactly one string
  // argument.
  r = qel_unifie_chaine(kCtxEngine, &argument, argument_batch ? argument_batch : "");
  if (r != qel_res_ok) return r;
  Value* args[] = {&argument};
  r = lance(&procedure, 1, args);
  // Read right after the run because lance has already turned a failure into qel_res_ok; the
  // run-end record keeps the code that actually ended the run.
  g_code_fin_batch = qel_fin_dernier_run().code;
  release_value(&argument);
  return r;
}

// The globals made afresh: name from nom_application, search directories
// ["."], no start bank.
qel_res prepare_globales() {
  qel_reinitialise_application();
  Value* repertoires = qel_repertoires_recherche();
  qel_res r = qel_liste_vide(kCtxEngine, repertoires);
  // Both lists are emptied before anything is put in them: the search directories become ["."]
  // below, while the start-bank list stays empty.
  if (r == qel_res_ok) r = qel_liste_vide(kCtxEngine, qel_banques_depart());
  if (r != qel_res_ok) return r;
  // Zero-filled and one byte longer than the name, since nom_application copies
  // kNomApplicationTaille bytes including the name's own terminator.
  char nom[kNomApplicationTaille + 1] = {};
  char titre[kNomApplicationTaille + 1] = {};
  u32 longueur = 0, visible = 0;
  r = nom_application(nom, titre, &longueur, &visible);
  if (r == qel_res_ok) r = qel_unifie_chaine(kCtxEngine, qel_valeur_nom_application(), nom);
  if (r != qel_res_ok) return r;
  // The empty list made above is released and its cell marked free before qel_liste_1 builds ["."]
  // into the same Value.
  release_value(repertoires);
  *repertoires = kFreeValue;
  Value courant = kFreeValue;
  r = qel_unifie_chaine(kCtxEngine, &courant, kRepertoireCourant);
  if (r == qel_res_ok) r = qel_liste_1(kCtxEngine, repertoires, &courant);
  release_value(&courant);
  return r;
}

// Built-ins 343 (si_defini false) and 344 (true).
qel_res appelle_avec_liste(qel_mot_contexte ctx, Value* fonction0, Value* arguments0,
                           bool si_defini) {
  Value* fonction = nullptr;
  Value* arguments = nullptr;
  qel_res r = deref_value(fonction0, &fonction);
  if (r == qel_res_ok) r = deref_value(arguments0, &arguments);
  if (r != qel_res_ok) return r;
  // Both arguments are dereferenced first, so a bound variable holding an atom or a list is
  // accepted; any other type fails with qel_res_echec.
  if (fonction->tag != qel_tag_atome || arguments->tag != qel_tag_liste) return qel_res_echec;
  const ListBlock* liste = list_block(*arguments);
  const u32 n = liste->count;
  // args has room for kMaxArguments entries only, so a longer list fails before anything is
  // written into it.
  if (n > kMaxArguments) return qel_res_echec;
  Value* args[kMaxArguments] = {};
  for (u32 i = 0; i < n; ++i) {
    r = deref_value(cell(liste->cells[i]), &args[i]);
    if (r != qel_res_ok) return r;
  }
  if (si_defini) {
    // For 344, a procedure that is not defined makes qel_existe_objet answer something other than
    // qel_res_ok, and that answer is returned without making the call.
    r = qel_existe_objet(kCtxEngine, fonction);
    if (r != qel_res_ok) return r;
  }
  // The caller's context is passed on, unlike lance, which always uses kCtxEngine.
  return qel_call_object_function(ctx, fonction, n, args, nullptr);
}

}  // namespace

// ---- Services ----

qel_res qel_coupe_fin_ligne(char* text) {
  // Only trailing CR and LF are removed: "ab\r\n" becomes "ab" and answers qel_res_ok, while
  // "\r\n" becomes "" and answers kLigneVide; line breaks inside the text stay.
  size_t n = strlen(text);
  while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n')) text[--n] = '\0';
  return n > 0 ? qel_res_ok : kLigneVide;
}

qel_res qel_cree_instance_modele3(const Value* object) {
  return qel_instancie_modele(kCtxEngine, object, predef(kPredefModeleConstruction), 0);
}

qel_res qel_cree_instance_modele64(const Value* object) {
  return qel_instancie_modele(kCtxEngine, object, predef(kPredefModeleFonction), 0);
}

// ---- Start ----

void qel_trace_fin_demarrage(const char* what, qel_res code) {
  const std::string ligne =
      std::string("start-up ended: ") + what + " (code " + std::to_string(code) + ")";
  // On the trace whatever channel is current: never in a file a rule writes.
  const u32 canal = out_canal_courant();
  out_canal(qel_canal_trace);
  out_text(ligne.c_str());
  out_newline();
  // Restores the saved channel so later output goes where the caller had it.
  out_canal(canal);
}

qel_res qel_start_application(const char*, u32 batch, const char* argument_batch) {
  // Reset before anything can fail, so a start that stops early reports qel_res_ok rather than an
  // earlier run's code.
  g_code_fin_batch = qel_res_ok;
  qel_res r = prepare_globales();
  if (r != qel_res_ok) {
    qel_trace_fin_demarrage("the application's name and search directories could not be set", r);
    return r;
  }
  r = qel_ouvre_application();
  if (r != qel_res_ok) {
    char chemin[kPathBuffer];
    // When even the path cannot be built, the message names an empty path.
    if (qel_chemin_image_depart(chemin) != qel_res_ok) chemin[0] = '\0';
    const std::string quoi = std::string("the start image ") + chemin + " could not be read";
    qel_trace_fin_demarrage(quoi.c_str(), r);
    return r;
  }
  // A start procedure's run that ends on an error says so itself (the
  // engine's run-end or memory line).
  return lance_procedures_depart(batch, argument_batch);
}

i32 qel_code_fin_batch() { return g_code_fin_batch; }

bool qel_procedure_definie(const Value* atome) {
  return atome->tag == qel_tag_atome && qel_existe_objet(kCtxEngine, atome) == qel_res_ok;
}

qel_res qel_lance_si_definie(const char* nom) {
  Value procedure = kFreeValue;
  qel_res r = qel_atome_depuis_texte(&procedure, nom);
  if (r != qel_res_ok) return r;
  return qel_procedure_definie(&procedure) ? lance(&procedure, 0, nullptr) : qel_res_ok;
}

qel_res qel_lance_barre_outil() { return qel_lance_si_definie(kProcBarreOutil); }

// ---- Files ----

qel_res qel_chemin_image_depart(char* out) {
  // Emptied first, so a caller sees "" when the application name is not a string.
  out[0] = '\0';
  const Value* application = qel_valeur_nom_application();
  if (application->tag != qel_tag_chaine) return qel_res_mauvais_type;
  char repertoire[kPathBuffer];
  msdos_StringFileDirectory(repertoire);
  // With the name "pelvorn" this gives "pelvorn.qvo", which msdos_JoinPath joins to the
  // string-file directory.
  std::string nom = std::string(string_text(*application)) + kExtensionImageDepart;
  return msdos_JoinPath(repertoire, nom.c_str(), out);
}

qel_res qel_ouvre_application() {
  char chemin[kPathBuffer];
  chemin[0] = '\0';
  if (qel_chemin_image_depart(chemin) != qel_res_ok) chemin[0] = '\0';
  return qel_ouvre_application_chemin(chemin);
}

// ---- Built-ins ----

qel_res qel_charge_banques_depart(qel_mot_contexte) {
  // Nothing adds to the start-bank list: there is never a bank to load.
  return qel_res_echec;
}

qel_res qel_appelle_fonction_objet(qel_mot_contexte ctx, Value* fonction, Value* arguments) {
  return appelle_avec_liste(ctx, fonction, arguments, false);
}

qel_res qel_appelle_fonction_objet_si_defini(qel_mot_contexte ctx, Value* fonction,
                                             Value* arguments) {
  return appelle_avec_liste(ctx, fonction, arguments, true);
}
