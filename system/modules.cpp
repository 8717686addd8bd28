// The module registry: the entries of the modules not built yet, their rows,
// their hooks and their step of the initialisation chain.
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
#include "builtins/geometry.h"
#include "builtins/labels.h"
#include "builtins/list_builtins.h"
#include "builtins/lzw.h"
#include "builtins/matrices.h"
#include "builtins/not_available.h"
#include "builtins/object_builtins.h"
#include "builtins/parity_masks.h"
#include "builtins/process_list.h"
#include "builtins/system_info.h"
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
#include "engine/interp/registration.h"
#include "kbase/bank_file_tools.h"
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
#include "kbase/member_search.h"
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

constexpr BuiltinHandler kNd = qel_predicat_indisponible;
constexpr u32 kSansResultat = 1;

// A row of a built module: F takes the row's argument count of Values.
template <auto F, u32 N>
constexpr LigneModule batie(u32 numero) {
  static_assert(qel_detail::Sig<decltype(F)>::values == N,
                "handler parameters do not match the row's argument count");
  return LigneModule{numero, N, &qel_handler<F>};
}
// An own row of an absent module, answering 46.
constexpr BuiltinRow propre(u32 numero, u32 c, i32 extra = 0) {
  return BuiltinRow{numero, c, kNoSecondCount, extra, kSansResultat, kNd, nullptr};
}

// ---- Rows in the engine registrars' tables ----

constexpr LigneModule kSuiviChangements[] = {
    {117, 3, qel_handler<qel_definit_suivi>},      {118, 2, qel_handler<qel_banque_changee>},
    {119, 4, qel_handler<qel_changements_modele>}, {120, 2, qel_handler<qel_slots_changes_objet>},
    {1635, 4, qel_handler<qel_creations_modele>},  {121, 2, qel_handler<qel_efface_suivi>}};
constexpr LigneModule kIndexBanques[] = {
    batie<qel_lit_enregistrement_ordre, 4>(164), batie<qel_cherche_index, 9>(1767),
    batie<qel_index_banque, 5>(1759), batie<qel_construit_index, 2>(1760)};
constexpr LigneModule kEnregistrementsBanque[] = {batie<qel_enregistrement_par_cle, 4>(113),
                                                  batie<qel_enregistrement_par_nom, 3>(115),
                                                  batie<qel_lit_enregistrement_banque, 3>(164),
                                                  batie<qel_banque_cree, 1>(212),
                                                  batie<qel_banque_lit, 3>(213),
                                                  batie<qel_banque_ecrit, 3>(214),
                                                  batie<qel_banque_efface, 2>(215)};
// 309 arms the main window's inactivity time-out.
qel_res arme_delai(qel_mot_contexte, Value* minutes0) {
  const Value* minutes = qel_arg(minutes0);
  if (minutes->tag != qel_tag_entier || static_cast<i32>(minutes->data) < 0)
    return qel_res_mauvais_type;
  return qel_arme_delai_inactivite(minutes->data);
}

constexpr LigneModule kBanquesFichiers[] = {batie<qel_liste_banques, 1>(135),
                                            batie<qel_lit_info_banque, 3>(136),
                                            batie<qel_ecrit_info_banque, 3>(137),
                                            batie<qel_vide_banque_simple, 2>(265),
                                            batie<qel_vide_banque, 3>(266),
                                            batie<qel_banque_modifiee, 3>(308),
                                            batie<arme_delai, 1>(309),
                                            batie<qel_liste_objets_banque, 2>(352)};
constexpr LigneModule kOutilsFichierCompile[] = {batie<qel_analyse_blocs, 7>(2042),
                                                 batie<qel_copie_fichier_compile, 2>(1938)};
constexpr LigneModule kChargementBanques[] = {
    batie<qel_charge_banque_defaut, 3>(259), batie<qel_charge_banque, 5>(259),
    batie<qel_charge_banque, 5>(260), batie<qel_charge_objets_banque, 2>(351),
    batie<qel_recharge_banque, 2>(1815)};
constexpr LigneModule kCacheEnregistrements[] = {
    batie<qel_cree_table_nslot, 3>(1783), batie<qel_statistiques_instances_longues, 6>(1784)};
constexpr LigneModule kRequetesMembres[] = {
    batie<qel_fixe_table_banque, 3>(114), batie<qel_instances_modele, 6>(165),
    batie<qel_decrit_modele_court, 6>(2003), batie<qel_decrit_modele, 9>(2003),
    batie<qel_cherche_instance_par_slot, 5>(168)};
constexpr LigneModule kSauvegarde[] = {batie<qel_sauvegarde_courte, 7>(261),
                                       batie<qel_sauvegarde, 9>(262)};
constexpr LigneModule kTimers[] = {{369, 4, qel_handler<qel_timer_cree>},
                                   {370, 1, qel_handler<qel_timer_detruit>},
                                   {371, 2, qel_handler<qel_timer_periode>},
                                   {372, 1, qel_handler<qel_timer_relance>}};
constexpr LigneModule nd(u32 numero, u32 arite) {
  return LigneModule{numero, arite, qel_non_disponible};
}
constexpr LigneModule kRepertoires[] = {
    batie<qel_reglage_date_heure, 0>(337), batie<qel_liste_repertoire, 4>(368),
    batie<qel_repertoire_courant, 1>(274), batie<qel_chemin_depart, 2>(317),
    batie<qel_chemin_programme, 2>(2201), batie<qel_decoupe_chemin, 3>(340),
    batie<qel_fichier_existe, 1>(320), batie<qel_cree_repertoire, 1>(321),
    batie<qel_supprime_fichier, 1>(322), batie<qel_copie_fichier, 2>(323),
    batie<qel_copie_fichier_mode, 5>(323), batie<qel_deplace_fichier, 2>(324),
    batie<qel_date_fichier, 3>(327), batie<qel_taille_fichier, 2>(328),
    batie<qel_repertoire_temporaire, 1>(1702), batie<qel_nom_fichier_temporaire, 1>(1703),
    batie<qel_concatene_fichiers, 3>(1823), batie<qel_lit_profil, 4>(2095),
    batie<qel_lit_fichier_binaire, 2>(2528), batie<qel_lance_commande, 1>(342),
    batie<qel_lance_commande_fenetre, 2>(342), batie<qel_lance_processus, 3>(2362),
    batie<qel_lance_processus_complet, 5>(2362), batie<qel_espace_disque, 2>(316),
    batie<qel_hasard, 2>(376), batie<qel_puissance, 3>(390), batie<qel_mantisse_exposant, 3>(2328),
    batie<qel_joue_son, 2>(2333), batie<qel_info_systeme, 2>(297), batie<qel_boite_message, 1>(411),
    batie<qel_arguments_commande, 2>(1715), batie<qel_version_programme, 1>(2249),
    batie<qel_predicat_vide, 0>(1941),
    // Never offered on this system: answer 46 for good.
    nd(126, 6), nd(127, 3), nd(194, 2), nd(195, 1), nd(196, 1), nd(221, 5), nd(228, 0), nd(232, 1)};
constexpr LigneModule kListeProcessus[] = {batie<qel_liste_processus, 2>(2149)};
constexpr LigneModule kFichiersTexte[] = {batie<qel_fichier_ouvre, 3>(353),
                                          batie<qel_fichier_ferme, 1>(354),
                                          batie<qel_fichier_deplace, 2>(355),
                                          batie<qel_fichier_position, 2>(356),
                                          batie<qel_fichier_ouvre_defaut, 2>(357),
                                          batie<qel_fichier_ferme_defaut, 1>(358),
                                          batie<qel_lit_ligne_defaut, 4>(359),
                                          batie<qel_lit_ligne_defaut_format, 5>(360),
                                          batie<qel_lit_ligne_objet, 5>(361),
                                          batie<qel_fichier_lit_ligne, 6>(362),
                                          batie<qel_decoupe_ligne, 3>(363),
                                          batie<qel_fichier_separateur, 1>(364),
                                          batie<qel_ecrit_ligne_defaut, 3>(365),
                                          batie<qel_fichier_copie_contenu, 2>(2353),
                                          batie<qel_fichier_ajoute_fichier, 3>(2354),
                                          batie<qel_fichier_ecrit_ligne, 4>(366),
                                          batie<qel_decoupe_chaine_separateur, 3>(367)};
constexpr LigneModule kLzw[] = {batie<qel_lzw_compress, 2>(325), batie<qel_lzw_expand, 2>(326)};
constexpr LigneModule kReelsEtendus[] = {
    batie<qel_reel_etendu_ajoute, 3>(393),    batie<qel_reel_etendu_soustrait, 3>(394),
    batie<qel_reel_etendu_multiplie, 3>(395), batie<qel_reel_etendu_divise, 3>(396),
    batie<qel_reel_etendu_modulo, 3>(2228),   batie<qel_reel_etendu_sin, 2>(397),
    batie<qel_reel_etendu_cos, 2>(398),       batie<qel_reel_etendu_racine, 2>(399),
    batie<qel_reel_etendu_abs, 2>(400),       batie<qel_reel_etendu_acos, 2>(401),
    batie<qel_reel_etendu_asin, 2>(402),      batie<qel_reel_etendu_atan, 2>(403),
    batie<qel_reel_etendu_exp, 2>(404),       batie<qel_reel_etendu_log10, 2>(405),
    batie<qel_reel_etendu_ln, 2>(1684),       batie<qel_reel_etendu_tan, 2>(406),
    batie<qel_reel_etendu_puissance, 3>(407), batie<qel_reel_etendu_compare, 3>(408),
    batie<qel_reel_etendu_pi, 1>(409)};
constexpr LigneModule kMatrices[] = {batie<qel_matrice_cree, 3>(1731),
                                     batie<qel_matrice_detruit, 1>(1732),
                                     batie<qel_vecteur_cree, 2>(1733),
                                     batie<qel_vecteur_detruit, 1>(1734),
                                     batie<qel_matrice_remplit, 2>(1735),
                                     batie<qel_vecteur_remplit, 2>(1736),
                                     batie<qel_matrice_liste, 2>(1737),
                                     batie<qel_vecteur_liste, 2>(1738),
                                     batie<qel_matrice_produit_vecteur, 3>(1739),
                                     batie<qel_matrice_triangule, 2>(1740),
                                     batie<qel_matrice_resout, 3>(1741)};
constexpr LigneModule kBibliotheque[] = {batie<qel_detruit_instance, 1>(111),
                                         batie<qel_atome_genre_nom, 3>(133),
                                         batie<qel_genre_atome, 2>(134),
                                         batie<qel_nombre_texte, 2>(138),
                                         batie<qel_type_valeur, 2>(141),
                                         batie<qel_valeur_texte, 2>(142),
                                         batie<qel_decompose_terme, 3>(143),
                                         batie<qel_arite, 2>(1983),
                                         batie<qel_clauses_procedure, 3>(1984),
                                         batie<qel_atome_codes, 3>(152),
                                         batie<qel_texte_codes, 2>(153),
                                         batie<qel_nom_unique, 3>(2564),
                                         batie<qel_trace, 1>(167),
                                         batie<qel_banque_libre, 1>(263),
                                         batie<qel_incremente, 1>(267),
                                         batie<qel_decremente, 1>(268),
                                         batie<qel_oublie_procedure, 1>(269),
                                         batie<qel_decompose_date, 4>(270),
                                         batie<qel_affecte_slots, 5>(271),
                                         batie<qel_lit_fichier_delimite, 3>(306),
                                         batie<qel_decoupe_texte, 3>(1636),
                                         batie<qel_ecrit_valeur_format, 3>(313),
                                         batie<qel_lit_valeur_format, 3>(314),
                                         batie<qel_format_value, 3>(315),
                                         batie<qel_masque_liste, 3>(2539),
                                         batie<qel_bascule_chrono, 1>(2202),
                                         batie<qel_date_heure_courante, 2>(336),
                                         batie<qel_date_heure_ms, 3>(336),
                                         batie<qel_ajoute_mois, 2>(338),
                                         batie<qel_ecrit_fichier_pc_mac, 3>(341),
                                         batie<qel_dbf_selection_3, 3>(2105),
                                         batie<qel_dbf_selection, 4>(2105),
                                         batie<qel_dbf_lit, 6>(2106),
                                         batie<qel_minimum_liste, 2>(1770),
                                         batie<qel_maximum_liste, 2>(1771),
                                         batie<qel_teste_interruption_n, 1>(391),
                                         batie<qel_parite, 2>(410),
                                         batie<qel_point_segment_distance, 3>(1816),
                                         batie<qel_point_rectangle_distance, 8>(2008),
                                         batie<qel_parametre_format, 1>(1719),
                                         batie<qel_construit_format, 4>(1724)};
// Built-in 384 beside the knowledge base's call of the same name.
constexpr auto kSelectionOdbc =
    static_cast<qel_res (*)(qel_mot_contexte, Value*, Value*, Value*, Value*, Value*, Value*)>(
        qel_odbc_select_instances);
constexpr LigneModule kConnexionsOdbc[] = {batie<qel_odbc_connexion, 5>(382),
                                           batie<qel_odbc_commande, 3>(383),
                                           batie<kSelectionOdbc, 6>(384),
                                           batie<qel_odbc_lie, 5>(385),
                                           batie<qel_odbc_mappe_classe, 5>(386),
                                           batie<qel_odbc_decrit_tables, 2>(387),
                                           batie<qel_odbc_charge_instances, 3>(388),
                                           batie<qel_odbc_list_tables, 4>(1756),
                                           batie<qel_odbc_deconnexion, 1>(1757),
                                           batie<qel_sql_requete_exemple, 6>(1758)};
constexpr LigneModule kClassesTables[] = {batie<qel_table_nom_libre, 3>(113),
                                          batie<qel_table_ouvre_banque, 3>(2395),
                                          batie<qel_table_declare_classe, 5>(2396),
                                          batie<qel_table_interroge, 3>(2397),
                                          batie<qel_table_synchronise_banque, 4>(2398),
                                          batie<qel_table_supprime_ligne, 1>(2399),
                                          batie<qel_table_libere_banque, 2>(2400),
                                          batie<qel_table_compte_lignes, 3>(2401),
                                          batie<qel_table_instance_par_cle, 2>(2402),
                                          batie<qel_table_etat_instance, 5>(2403),
                                          batie<qel_sql_cree_ligne, 4>(2404),
                                          batie<qel_table_selection_instance, 2>(2405),
                                          batie<qel_table_selection_banque, 3>(2406),
                                          batie<qel_sql_clauses, 5>(2407),
                                          batie<qel_table_rien, 4>(2426),
                                          batie<qel_table_type_colonne, 4>(2478),
                                          batie<qel_table_cellule_ligne, 2>(2497),
                                          batie<qel_table_drapeaux_banque, 4>(2571),
                                          batie<qel_table_synchronise_tout, 0>(2574),
                                          batie<qel_table_purge_tout, 0>(2575)};

// ---- Rows the modules' own registrars register, in their order ----

constexpr BuiltinRow kPropresGabarits[] = {propre(2159, 4), propre(2160, 3)};
constexpr BuiltinRow kPropresFichiersDonnees[] = {propre(2205, 1), propre(2209, 3)};
// ---- Hooks ----

// The object is about to be destroyed: its journal keeps its slots, its
// bank's tracking notes the destruction.
void avant_destruction(const Value* object) {
  qel_journal_avant_destruction(object);
  qel_note_destruction_suivie(object);
}

void crochets_suivi() {
  qel_crochets_kbase()->note_destruction = avant_destruction;
  qel_seams_references()->note_changement = qel_note_changement;
}
// Also the walk of construct 1658 in an index's order.
void crochets_index() {
  KbaseHooks* k = qel_crochets_kbase();
  k->index_ajoute = qel_index_ajoute_instance;
  k->index_retire = qel_index_retire_instance;
  qel_installe_parcours_banque(qel_index_parcours);
}
void crochets_chargement() {
  qel_seams_references()->lit_instance = qel_lit_instance;
  qel_seams_references()->reconstruit_objet = qel_reconstruit_objet;
  qel_crochets_kbase()->libere_enregistrement_fichier = qel_oublie_position_fichier;
  qel_crochets_kbase()->libere_chaine_longue = qel_note_chaine_detruite;
  qel_installe_lecture_enregistrement(qel_lit_instance_longue);
}
void ferme_fichiers() { qel_ferme_fichiers_enregistres(); }
void crochets_banques() { qel_services_fenetre()->ferme_fichiers = ferme_fichiers; }
void crochets_cache() {
  KbaseHooks* k = qel_crochets_kbase();
  k->compte_nouvel_enregistrement = qel_cache_compte_marque;
  k->charge_enregistrement_cache = qel_cache_charge;
  k->libere_cellule_cache = qel_cache_libere_cellule;
  k->decharge_longue = qel_cache_decharge_longue;
  k->decharge_banque_longue = qel_cache_decharge_banque;
  qel_seams_methodes()->init_instances_longues = nullptr;
}
qel_res compteur_occupe(const Value* object, i32 delta) {
  return qel_compteur_occupation(object, delta < 0 ? 1 : 0);
}
qel_res arrete_minuterie(u32 id) { return qel_arrete_minuterie(id); }
void crochets_timers() {
  qel_installe_compteur_occupe(compteur_occupe);
  qel_seams_methodes()->appelle_gestionnaire = qel_appelle_methode;
  *qel_services_minuteurs() = ServicesMinuteurs{qel_demarre_minuterie, arrete_minuterie};
  qel_services_fenetre()->tic_minuterie = qel_timer_tick;
}
void crochets_valeurs_liens() {
  KbaseHooks* k = qel_crochets_kbase();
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
  qel_installe_compare_criteres(qel_compare_criteres);
  qel_crochets_kbase()->filtre_conditions = qel_filtre_liste;
}
void crochets_journaux() { qel_crochets_kbase()->journal_note = qel_journal_crochet; }
// The DDE module registers its built-ins from the channel initialiser, which
// gives it the instance handle.
void crochets_dde() { qel_installe_dde(qel_dde_register, qel_dde_close); }
qel_res demarre_dde() { return qel_dde_register(0); }
// The default file objects of construct 1026 and the overlong-line writer
// are installed by the module's start-up; until it runs they answer 46 and 0.
void crochets_fichiers_texte() {
  qel_installe_fichiers_defaut(nullptr, nullptr);
  msdos_installe_ecrivain_objet_fichier(nullptr);
}
qel_res deconnecte(const Value* connexion) {
  qel_odbc_disconnect(connexion);
  return qel_res_ok;
}
// The statements of mapped classes: selection, insertion, deletion,
// loading, links, and the rows that follow slot and link changes.
void crochets_odbc() {
  KbaseHooks* k = qel_crochets_kbase();
  k->odbc_connecte = qel_odbc_couche_prete;
  k->odbc_atome_connexion = qel_odbc_classe_connexion;
  qel_services_fenetre()->odbc_deconnecte = deconnecte;
  qel_services_fenetre()->odbc_exit = qel_odbc_exit;
  k->odbc_select_instances = qel_odbc_select_instances_modele;
  k->odbc_insert_instance = qel_odbc_insert_instance;
  k->odbc_delete_instance = qel_odbc_delete_instance;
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
  for (size_t i = 0; i < std::size(m->declare_table); ++i)
    m->declare_table[i] = kTableDeclarations[i];
}
// The cache generation lives with the start values of the object-atom
// record; the backend's atoms are interned.
qel_res demarre_tables() {
  qel_table_installe_generation(&qel_queue_dico()->mot_1);
  return qel_sql_init_atomes();
}

// Default data-file names are made in the program's start directory.
const char* repertoire_depart() {
  const StartContext* c = qel_contexte_depart();
  return c ? c->repertoire_depart : "";
}
void crochets_fichiers_donnees() { qel_datafile_installe_repertoire(repertoire_depart); }
// What the start-up knows, for the file and system built-ins.
void valeur_c(char* out) {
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
  char titre[kNomApplicationTaille];
  u32 longueur = 0, visible = 0;
  nom_application(out, titre, &longueur, &visible);
}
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
  OsDateHeure t{};
  const qel_res r = os_date_heure(jour, secondes, &t);
  *millis = t.milliseconde;
  return r;
}
void crochets_bibliotheque() { qel_installe_horloge_moteur(horloge_moteur); }
// The ODBC layer starts unloaded; fetched values reach wanted formats
// through the value formatter.
qel_res demarre_odbc() {
  qel_odbc_installe_format(qel_format_value);
  return qel_odbc_init();
}

qel_res rien_a_demarrer();

// The numeric module's matrices are the built-in library's, of reals.
qel_res matrice_reels(u32* matrice, u32 rows, u32 cols) {
  return qel_matrix_create(matrice, rows, cols, kTailleReel);
}
qel_res vecteur_reels(u32* vecteur, u32 count) {
  return qel_vecteur_alloue(vecteur, count, kTailleReel);
}

// The reasoning modules reach the built-in library through their services
// and the numeric module's matrix hooks.
void crochets_raisonnement() {
  ReasoningServices* s = qel_services_raisonnement();
  s->format_value = qel_format_value;
  s->lit_valeur_format = qel_lit_valeur_format;
  s->liste_vers_texte = qel_liste_vers_texte;
  s->concatene_liste = qel_concatene_liste;
  s->parametre_format = qel_parametre_format;
  s->init_atomes_application = init_atomes_application;
  s->init_mots_cles_application = init_mots_cles_application;
  s->init_base_rapide = init_base_rapide;
  s->genre_atome = qel_genre_atome;
  *rel_matrices() = MatricesNumeriques{
      matrice_reels,       qel_matrice_libere,          qel_matrice_element,
      vecteur_reels,       qel_vecteur_libere,          qel_vecteur_element,
      qel_matrice_produit, qel_matrice_triangule_pivot, qel_matrice_resout_triangle};
}

// The initialiser of a built module whose rows are all in the engine
// registrars' tables and that has nothing else to start.
qel_res rien_a_demarrer() { return qel_res_ok; }

const Module kTable[kModules] = {
    {"suivi des changements", rien_a_demarrer, kSuiviChangements, {}, crochets_suivi},
    {"index des banques", rien_a_demarrer, kIndexBanques, {}, crochets_index},
    {"enregistrements des banques", rien_a_demarrer, kEnregistrementsBanque, {}, nullptr},
    {"banques et fichiers charges", rien_a_demarrer, kBanquesFichiers, {}, crochets_banques},
    {"outils du fichier compile", rien_a_demarrer, kOutilsFichierCompile, {}, nullptr},
    {"chargement des banques", rien_a_demarrer, kChargementBanques, {}, crochets_chargement},
    {"cache des enregistrements", rien_a_demarrer, kCacheEnregistrements, {}, crochets_cache},
    {"requetes sur les membres", rien_a_demarrer, kRequetesMembres, {}, crochets_requetes},
    {"sauvegarde", rien_a_demarrer, kSauvegarde, {}, nullptr},
    {"objets minuteurs", rien_a_demarrer, kTimers, {}, crochets_timers},
    {"repertoires", rien_a_demarrer, kRepertoires, {}, crochets_repertoires},
    {"valeurs et liens", nullptr, {}, {}, crochets_valeurs_liens},
    {"journaux", qel_enregistre_journaux, {}, {}, crochets_journaux},
    {"dde", demarre_dde, {}, {}, crochets_dde},
    {"gabarits", qel_template_register, {}, kPropresGabarits, nullptr},
    {"fichiers de donnees",
     qel_datafile_register,
     {},
     kPropresFichiersDonnees,
     crochets_fichiers_donnees},
    {"fichiers texte", qel_init_fichiers, kFichiersTexte, {}, crochets_fichiers_texte},
    {"lzw", qel_lzw_init, kLzw, {}, nullptr},
    {"reels etendus", nullptr, kReelsEtendus, {}, nullptr},
    {"matrices", rien_a_demarrer, kMatrices, {}, nullptr},
    {"bibliotheque", nullptr, kBibliotheque, {}, crochets_bibliotheque},
    {"connexions odbc", demarre_odbc, kConnexionsOdbc, {}, crochets_odbc},
    {"classes odbc", qel_init_classes_odbc, {}, {}, nullptr},
    {"classes tables", demarre_tables, kClassesTables, {}, crochets_tables},
    {"numerique", init_module_numerique, {}, {}, crochets_raisonnement},
    {"liste des processus", msdos_LoadProcessApi, kListeProcessus, {}, nullptr},
};

qel_res enregistre_propres(const Module& m) {
  qel_res r = qel_res_ok;
  for (const BuiltinRow& l : m.propres) {
    if (r != qel_res_ok) break;
    r = l.c2 == kNoSecondCount
            ? register_builtin(l.numero, l.h1, l.c1, l.extra, l.flag)
            : register_builtin_two_arities(l.numero, l.h1, l.h2, l.c1, l.c2, l.extra, l.flag);
  }
  return r;
}

}  // namespace

qel_res qel_predicat_indisponible(Value* const*, u32, Value*) { return qel_res_non_disponible; }

const Module* qel_modules() { return kTable; }
const Module& qel_module(ModuleId id) { return kTable[static_cast<u32>(id)]; }

BuiltinHandler qel_handler_module(u32 numero, u32 arite) {
  for (const Module& m : kTable)
    for (const LigneModule& l : m.lignes)
      if (l.numero == numero && l.arite == arite) return l.handler;
  return nullptr;
}

void qel_installe_crochets_modules() {
  for (const Module& m : kTable)
    if (m.crochets) m.crochets();
}

qel_res qel_demarre_module(ModuleId id) {
  const Module& m = qel_module(id);
  return m.init ? m.init() : enregistre_propres(m);
}
