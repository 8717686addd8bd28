// The module registry: each module's start-up, its hooks and its step of
// the initialisation chain.
#include "system/modules.h"

#include <cstring>
#include <iterator>

#include "builtins/calendar.h"
#include "builtins/clock_counters.h"
#include "builtins/compare.h"
#include "builtins/csv_files.h"
#include "builtins/data_files.h"
#include "builtins/dbase_files.h"
#include "builtins/dde.h"
#include "builtins/ext_reals.h"
#include "builtins/field_layouts.h"
#include "builtins/file_ops.h"
#include "builtins/labels.h"
#include "builtins/list_builtins.h"
#include "builtins/lzw.h"
#include "builtins/matrices.h"
#include "builtins/object_builtins.h"
#include "builtins/parity_masks.h"
#include "builtins/templates.h"
#include "builtins/terms.h"
#include "builtins/text_files.h"
#include "builtins/text_split.h"
#include "builtins/value_format.h"
#include "database/odbc.h"
#include "database/odbc_classes.h"
#include "database/odbc_instances.h"
#include "database/table_backend.h"
#include "database/table_banks.h"
#include "database/table_cache.h"
#include "database/table_declare.h"
#include "database/table_describe.h"
#include "database/table_records.h"
#include "database/table_rowops.h"
#include "database/table_rows.h"
#include "database/table_slots.h"
#include "database/table_sql.h"
#include "database/table_sync.h"
#include "engine/files/start_info.h"
#include "engine/interp/canaux.h"
#include "engine/interp/construct_bodies.h"
#include "kbase/bank_indexes.h"
#include "kbase/bank_load.h"
#include "kbase/bank_longs.h"
#include "kbase/bank_records.h"
#include "kbase/bank_registry.h"
#include "kbase/bank_save.h"
#include "kbase/bank_tools.h"
#include "kbase/journals.h"
#include "kbase/links.h"
#include "kbase/member_queries.h"
#include "kbase/methods.h"
#include "kbase/object_atoms.h"
#include "kbase/objects.h"
#include "kbase/record_cache.h"
#include "kbase/repair.h"
#include "kbase/seams.h"
#include "kbase/slotrefs.h"
#include "kbase/stored_values.h"
#include "kbase/timers.h"
#include "kbase/tracking.h"
#include "reasoning/fast_base.h"
#include "reasoning/fast_tables.h"
#include "reasoning/numeric_state.h"
#include "reasoning/reliability_matrices.h"
#include "reasoning/services.h"
#include "system/application.h"
#include "system/engine_init.h"
#include "system/main_window.h"
#include "system/processes.h"
#include "system/startup.h"

namespace {

// ---- Hooks ----

// The object is about to be destroyed: its journal keeps its slots, its
// bank's tracking notes the destruction.
void avant_destruction(const Value* object) {
  // The journal is written first, while the object still has its slots, then its bank's tracking
  // notes the destruction.
  qel_journal_avant_destruction(object);
  qel_note_destruction_suivie(object);
}

// Destructions go through avant_destruction, and reference changes go to the tracking module.
void crochets_suivi() {
  qel_crochets_kbase()->note_destruction = avant_destruction;
  qel_seams_references()->note_changement = qel_note_changement;
}
// Also the walk of construct 1658 in an index's order.
void crochets_index() {
  // Instances added to or removed from a bank update its indexes through these two hooks.
  KbaseHooks* k = qel_crochets_kbase();
  k->index_ajoute = qel_index_ajoute_instance;
  k->index_retire = qel_index_retire_instance;
  qel_installe_parcours_banque(qel_index_parcours);
}
void crochets_chargement() {
  // Instances and objects are read and rebuilt from bank files through the load module, and
  // freeing a file record or a long string tells that module to forget it.
  qel_seams_references()->lit_instance = qel_lit_instance;
  qel_seams_references()->reconstruit_objet = qel_reconstruit_objet;
  qel_crochets_kbase()->libere_enregistrement_fichier = qel_oublie_position_fichier;
  qel_crochets_kbase()->libere_chaine_longue = qel_note_chaine_detruite;
  qel_installe_lecture_enregistrement(qel_lit_instance_longue);
}
// The window module's shutdown closes the files of the loaded-file registry through this wrapper.
void ferme_fichiers() { qel_ferme_fichiers_enregistres(); }
void crochets_banques() { qel_services_fenetre()->ferme_fichiers = ferme_fichiers; }
void crochets_cache() {
  KbaseHooks* k = qel_crochets_kbase();
  // Record counting, loading, cell freeing and long-record unloading go through the record cache;
  // the long-instance initialiser is set to null here.
  k->compte_nouvel_enregistrement = qel_cache_compte_marque;
  k->charge_enregistrement_cache = qel_cache_charge;
  k->libere_cellule_cache = qel_cache_libere_cellule;
  k->decharge_longue = qel_cache_decharge_longue;
  k->decharge_banque_longue = qel_cache_decharge_banque;
  qel_seams_methodes()->init_instances_longues = nullptr;
}
// Only a negative delta passes 1: delta -1 gives 1, while 0 and +1 both give 0.
qel_res compteur_occupe(const Value* object, i32 delta) {
  return qel_compteur_occupation(object, delta < 0 ? 1 : 0);
}
// Adapts the window module's timer stop to the timer service's entry.
qel_res arrete_minuterie(u32 id) { return qel_arrete_minuterie(id); }
void crochets_timers() {
  // Script timer objects start and stop the window module's windowless timer, and its timer
  // procedure forwards each tick to qel_timer_tick.
  qel_installe_compteur_occupe(compteur_occupe);
  qel_seams_methodes()->appelle_gestionnaire = qel_appelle_methode;
  *qel_services_minuteurs() = ServicesMinuteurs{qel_demarre_minuterie, arrete_minuterie};
  qel_services_fenetre()->tic_minuterie = qel_timer_tick;
}
void crochets_valeurs_liens() {
  KbaseHooks* k = qel_crochets_kbase();
  // Unlinking, link removal and repair of instances and long instances go to the links and repair
  // modules; the methods' values and links go to their dispatchers.
  k->delie_objet = qel_liens_delie_objet;
  k->delie_slots = qel_liens_delie_slots;
  k->lien_retire = qel_liens_retire;
  k->repare_instance = qel_reparation_instance;
  k->repare_instance_longue = qel_reparation_instance_longue;
  qel_seams_methodes()->valeurs = qel_valeurs_dispatcher;
  qel_seams_methodes()->liens = qel_liens_dispatcher;
}
// The member queries and the bank indexes sort by the built-in library's
// comparison by criteria.
void crochets_requetes() {
  // Member filters by condition use the built-in library's list filter.
  qel_installe_compare_criteres(qel_compare_criteres);
  qel_crochets_kbase()->filtre_conditions = qel_filtre_liste;
}
// Journal notes from the knowledge base go to the journal hook.
void crochets_journaux() { qel_crochets_kbase()->journal_note = qel_journal_crochet; }
// The DDE module registers its built-ins from the channel initialiser, which
// gives it the instance handle.
void crochets_dde() { qel_installe_dde(qel_dde_register, qel_dde_close); }
// Registers the DDE built-ins with instance 0 at the module's start-up.
qel_res demarre_dde() { return qel_dde_register(0); }
// The default file objects of construct 1026 and the overlong-line writer
// are installed by the module's start-up; until it runs they answer 46 and 0.
void crochets_fichiers_texte() {
  qel_installe_fichiers_defaut(nullptr, nullptr);
  msdos_installe_ecrivain_objet_fichier(nullptr);
}
// The disconnect's own result is not passed on; the answer is always qel_res_ok, so
// qel_fin_application goes on with the next connection.
qel_res deconnecte(const Value* connexion) {
  qel_odbc_disconnect(connexion);
  return qel_res_ok;
}
// The statements of mapped classes: selection, insertion, deletion,
// loading, links, and the rows that follow slot and link changes.
void crochets_odbc() {
  // Connection readiness and the connection class come from the ODBC layer; the window module's
  // shutdown gets the disconnect and exit steps.
  KbaseHooks* k = qel_crochets_kbase();
  k->odbc_connecte = qel_odbc_couche_prete;
  k->odbc_atome_connexion = qel_odbc_classe_connexion;
  qel_services_fenetre()->odbc_deconnecte = deconnecte;
  qel_services_fenetre()->odbc_exit = qel_odbc_exit;
  k->odbc_select_instances = qel_odbc_select_instances_modele;
  k->odbc_insert_instance = qel_odbc_insert_instance;
  k->odbc_delete_instance = qel_odbc_delete_instance;
  // Loading an instance, reading a link and selecting one instance through a reference go to the
  // ODBC layer, as do the database link and value readers.
  SlotRefSeams* r = qel_seams_references();
  r->odbc_charge_instance = qel_odbc_charge_instance;
  r->odbc_lit_lien = qel_odbc_lit_lien;
  r->odbc_select_instance = qel_odbc_select_instance;
  qel_installe_lien_base(qel_odbc_lien_base);
  qel_installe_valeur_base(qel_odbc_valeur_base);
}
// Slot messages on table rows reach the library's bit masks and value
// formatter through the tables' services.
void crochets_tables() {
  // Row state, instance lists and slot lists of table-backed banks come from the table modules.
  KbaseHooks* k = qel_crochets_kbase();
  k->table_etat_ligne = qel_table_etat_ligne_instance;
  k->table_liste_instances = qel_table_liste_instances_banque;
  k->table_liste_slots = qel_table_liste_slots;
  MethodSeams* m = qel_seams_methodes();
  m->est_instance_table = qel_table_est_instance;
  qel_sql_installe_nom_sgbd(qel_odbc_nom_sgbd);
  m->sql_lit_slot = qel_sql_lit_slot_seam;
  qel_table_installe_services(TableServices{qel_masque_liste, qel_format_value});
  qel_objets_installe_destruction_table(qel_table_detruit_instance);
  // Copies as many declarations as the seam's declare_table holds, so kTableDeclarations must have
  // at least that many entries.
  for (size_t i = 0; i < std::size(m->declare_table); ++i)
    m->declare_table[i] = kTableDeclarations[i];
}
// The cache generation lives with the start values of the object-atom
// record; the backend's atoms are interned.
qel_res demarre_tables() {
  // The table cache's generation counter is the dictionary queue's mot_1 word itself, not a copy
  // of it.
  qel_table_installe_generation(&qel_queue_dico()->mot_1);
  return qel_sql_init_atomes();
}

// Default data-file names are made in the program's start directory.
const char* repertoire_depart() {
  // An empty string when no start context exists.
  const StartContext* c = qel_contexte_depart();
  return c ? c->repertoire_depart : "";
}
void crochets_fichiers_donnees() { qel_datafile_installe_repertoire(repertoire_depart); }
// What the start-up knows, for the file and system built-ins.
void valeur_c(char* out) {
  // Each accessor answers an empty string or 0 when the start context, or for sorte_processus the
  // system context, does not exist.
  const StartContext* c = qel_contexte_depart();
  strcpy(out, c ? c->valeur_c : "");
}
void valeur_i(char* out) {
  const StartContext* c = qel_contexte_depart();
  strcpy(out, c ? c->valeur_i : "");
}
u32 copies_temporaires() {
  const StartContext* c = qel_contexte_depart();
  return c ? c->copies_temporaires : 0;
}
u32 sorte_processus() {
  const MsdosContext* m = qel_contexte_msdos();
  return m ? m->sorte_processus : 0;
}
void nom(char* out) {
  // Only the application name goes out; the title, its length and visibility are filled into
  // locals and dropped.
  char titre[kNomApplicationTaille];
  u32 longueur = 0, visible = 0;
  nom_application(out, titre, &longueur, &visible);
}
// The functions are listed in InfoDepart's field order: start and program directories, the two
// start values, batch mode, temporary copies, menus, process kind, platform code, name and
// version.
void crochets_repertoires() {
  *qel_info_depart() = InfoDepart{msdos_StartDirectory,
                                  msdos_ProgramDirectory,
                                  valeur_c,
                                  valeur_i,
                                  qel_mode_batch,
                                  copies_temporaires,
                                  qel_menus_actifs,
                                  sorte_processus,
                                  qel_code_plateforme,
                                  nom,
                                  qel_version};
}
// The engine clock of built-in 336: os_date_heure and its milliseconds.
qel_res horloge_moteur(Value* jour, Value* secondes, i32* millis) {
  // t starts zeroed, so *millis is 0 when os_date_heure leaves it untouched; the milliseconds are
  // written whatever r is.
  OsDateHeure t{};
  const qel_res r = os_date_heure(jour, secondes, &t);
  *millis = t.milliseconde;
  return r;
}
void crochets_bibliotheque() { qel_installe_horloge_moteur(horloge_moteur); }
// The ODBC layer starts unloaded; fetched values reach wanted formats
// through the value formatter.
qel_res demarre_odbc() {
  // The formatter is installed before qel_odbc_init runs.
  qel_odbc_installe_format(qel_format_value);
  return qel_odbc_init();
}

// The numeric module's matrices are the built-in library's, of reals.
qel_res matrice_reels(u32* matrice, u32 rows, u32 cols) {
  // Every matrix and vector the numeric module asks for has elements of kTailleReel bytes.
  return qel_matrix_create(matrice, rows, cols, kTailleReel);
}
qel_res vecteur_reels(u32* vecteur, u32 count) {
  return qel_vecteur_alloue(vecteur, count, kTailleReel);
}

// The reasoning modules reach the built-in library through their services
// and the numeric module's matrix hooks.
void crochets_raisonnement() {
  // The reasoning modules get the formatter, list helpers and the application atom and keyword
  // initialisers through their services.
  ReasoningServices* s = qel_services_raisonnement();
  s->format_value = qel_format_value;
  s->lit_valeur_format = qel_lit_valeur_format;
  s->liste_vers_texte = qel_liste_vers_texte;
  s->concatene_liste = qel_concatene_liste;
  s->parametre_format = qel_parametre_format;
  s->init_atomes_application = init_atomes_application;
  s->init_mots_cles_application = init_mots_cles_application;
  s->init_base_rapide = init_base_rapide;
  // The numeric matrix hooks are listed in MatricesNumeriques' field order: matrix create, free
  // and element, vector create, free and element, product, triangulation with pivot and triangular
  // solve.
  s->genre_atome = qel_genre_atome;
  *rel_matrices() = MatricesNumeriques{
      matrice_reels,       qel_matrice_libere,          qel_matrice_element,
      vecteur_reels,       qel_vecteur_libere,          qel_vecteur_element,
      qel_matrice_produit, qel_matrice_triangule_pivot, qel_matrice_resout_triangle};
}

// Each entry is a name, a start-up function and a hook installer, either possibly null.
// qel_installe_crochets_modules runs the installers in this table's order, and qel_demarre_module
// picks an entry by ModuleId, so the entry order must follow ModuleId's values.
const Module kTable[kModules] = {
    {"suivi des changements", nullptr, crochets_suivi},
    {"index des banques", nullptr, crochets_index},
    {"banques et fichiers charges", nullptr, crochets_banques},
    {"chargement des banques", nullptr, crochets_chargement},
    {"cache des enregistrements", nullptr, crochets_cache},
    {"requetes sur les membres", nullptr, crochets_requetes},
    {"objets minuteurs", nullptr, crochets_timers},
    {"repertoires", nullptr, crochets_repertoires},
    {"valeurs et liens", nullptr, crochets_valeurs_liens},
    {"journaux", qel_enregistre_journaux, crochets_journaux},
    {"dde", demarre_dde, crochets_dde},
    {"gabarits", qel_template_register, nullptr},
    {"fichiers de donnees", qel_datafile_register, crochets_fichiers_donnees},
    {"fichiers texte", qel_init_fichiers, crochets_fichiers_texte},
    {"lzw", qel_lzw_init, nullptr},
    {"bibliotheque", nullptr, crochets_bibliotheque},
    {"connexions odbc", demarre_odbc, crochets_odbc},
    {"classes odbc", qel_init_classes_odbc, nullptr},
    {"classes tables", demarre_tables, crochets_tables},
    {"numerique", init_module_numerique, crochets_raisonnement},
    {"liste des processus", msdos_LoadProcessApi, nullptr},
};

}  // namespace

const Module* qel_modules() { return kTable; }
// id must be below kModules; it indexes the table directly.
const Module& qel_module(ModuleId id) { return kTable[static_cast<u32>(id)]; }

void qel_installe_crochets_modules() {
  // Null installers are skipped.
  for (const Module& m : kTable)
    if (m.crochets) m.crochets();
}

qel_res qel_demarre_module(ModuleId id) {
  const Module& m = qel_module(id);
  // A module without a start-up function counts as started: qel_res_ok.
  return m.init ? m.init() : qel_res_ok;
}
