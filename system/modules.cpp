// The module registry: the entries of the modules not built yet, their rows,
// their hooks and their step of the initialisation chain.
#include "system/modules.h"

#include <iterator>

#include "builtins/calendar.h"
#include "builtins/dde.h"
#include "builtins/ext_reals.h"
#include "builtins/labels.h"
#include "builtins/value_format.h"
#include "database/odbc.h"
#include "database/odbc_classes.h"
#include "engine/canaux.h"
#include "engine/construct_bodies.h"
#include "engine/registration.h"
#include "kbase/journals.h"
#include "kbase/member_search.h"
#include "kbase/methods.h"
#include "kbase/object_atoms.h"
#include "kbase/seams.h"
#include "kbase/slotrefs.h"
#include "kbase/stored_values.h"
#include "kbase/timers.h"
#include "kbase/tracking.h"
#include "system/main_window.h"

namespace {

constexpr BuiltinHandler kNd = qel_predicat_indisponible;
constexpr u32 kSansResultat = 1;

constexpr LigneModule absente(u32 numero, u32 arite) { return LigneModule{numero, arite, kNd}; }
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
constexpr BuiltinRow propre2(u32 numero, u32 c1, u32 c2) {
  return BuiltinRow{numero, c1, c2, 0, kSansResultat, kNd, kNd};
}

// ---- Rows in the engine registrars' tables ----

constexpr LigneModule kSuiviChangements[] = {
    {117, 3, qel_handler<qel_definit_suivi>},      {118, 2, qel_handler<qel_banque_changee>},
    {119, 4, qel_handler<qel_changements_modele>}, {120, 2, qel_handler<qel_slots_changes_objet>},
    {1635, 4, qel_handler<qel_creations_modele>},  {121, 2, qel_handler<qel_efface_suivi>}};
constexpr LigneModule kIndexBanques[] = {absente(164, 4), absente(1767, 9), absente(1759, 5),
                                         absente(1760, 2)};
constexpr LigneModule kEnregistrementsBanque[] = {absente(113, 4), absente(115, 3), absente(164, 3),
                                                  absente(212, 1), absente(213, 3), absente(214, 3),
                                                  absente(215, 2)};
constexpr LigneModule kBanquesFichiers[] = {absente(135, 1), absente(136, 3), absente(137, 3),
                                            absente(265, 2), absente(266, 3), absente(308, 3),
                                            absente(309, 1), absente(352, 2)};
constexpr LigneModule kOutilsFichierCompile[] = {absente(2042, 7), absente(1938, 2)};
constexpr LigneModule kChargementBanques[] = {absente(259, 3), absente(259, 5), absente(260, 5),
                                              absente(351, 2), absente(1815, 2)};
constexpr LigneModule kCacheEnregistrements[] = {absente(1783, 3), absente(1784, 6)};
constexpr LigneModule kRequetesMembres[] = {absente(114, 3), absente(165, 6), absente(2003, 6),
                                            absente(2003, 9),
                                            batie<qel_cherche_instance_par_slot, 5>(168)};
constexpr LigneModule kSauvegarde[] = {absente(261, 7), absente(262, 9)};
constexpr LigneModule kTimers[] = {{369, 4, qel_handler<qel_timer_cree>},
                                   {370, 1, qel_handler<qel_timer_detruit>},
                                   {371, 2, qel_handler<qel_timer_periode>},
                                   {372, 1, qel_handler<qel_timer_relance>}};
constexpr LigneModule kRepertoires[] = {absente(337, 0), absente(368, 4)};
constexpr LigneModule kFichiersTexte[] = {
    absente(353, 3), absente(354, 1), absente(355, 2), absente(356, 2),  absente(357, 2),
    absente(358, 1), absente(359, 4), absente(360, 5), absente(361, 5),  absente(362, 6),
    absente(363, 3), absente(364, 1), absente(365, 3), absente(2353, 2), absente(2354, 3),
    absente(366, 4), absente(367, 3)};
constexpr LigneModule kLzw[] = {absente(325, 2), absente(326, 2)};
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
constexpr LigneModule kMatrices[] = {absente(1731, 3), absente(1732, 1), absente(1733, 2),
                                     absente(1734, 1), absente(1735, 2), absente(1736, 2),
                                     absente(1737, 2), absente(1738, 2), absente(1739, 3),
                                     absente(1740, 2), absente(1741, 3)};
constexpr LigneModule kBibliotheque[] = {absente(111, 1),
                                         absente(126, 6),
                                         absente(127, 3),
                                         absente(133, 3),
                                         absente(134, 2),
                                         absente(138, 2),
                                         absente(141, 2),
                                         absente(142, 2),
                                         absente(143, 3),
                                         absente(1983, 2),
                                         absente(1984, 3),
                                         absente(152, 3),
                                         absente(153, 2),
                                         absente(2564, 3),
                                         absente(167, 1),
                                         absente(194, 2),
                                         absente(195, 1),
                                         absente(196, 1),
                                         absente(232, 1),
                                         absente(221, 5),
                                         absente(228, 0),
                                         absente(263, 1),
                                         absente(267, 1),
                                         absente(268, 1),
                                         absente(269, 1),
                                         batie<qel_decompose_date, 4>(270),
                                         absente(271, 5),
                                         absente(2249, 1),
                                         absente(274, 1),
                                         absente(297, 2),
                                         absente(306, 3),
                                         absente(1636, 3),
                                         batie<qel_ecrit_valeur_format, 3>(313),
                                         batie<qel_lit_valeur_format, 3>(314),
                                         batie<qel_format_value, 3>(315),
                                         absente(2539, 3),
                                         absente(316, 2),
                                         absente(317, 2),
                                         absente(2201, 2),
                                         absente(2202, 1),
                                         absente(320, 1),
                                         absente(321, 1),
                                         absente(322, 1),
                                         absente(323, 2),
                                         absente(323, 5),
                                         absente(1823, 3),
                                         absente(324, 2),
                                         absente(327, 3),
                                         absente(328, 2),
                                         absente(2095, 4),
                                         absente(336, 2),
                                         absente(336, 3),
                                         batie<qel_ajoute_mois, 2>(338),
                                         absente(340, 3),
                                         absente(341, 3),
                                         absente(342, 1),
                                         absente(342, 2),
                                         absente(2362, 3),
                                         absente(2362, 5),
                                         absente(2149, 2),
                                         absente(376, 2),
                                         absente(1702, 1),
                                         absente(1703, 1),
                                         absente(2105, 3),
                                         absente(2105, 4),
                                         absente(2106, 6),
                                         absente(2333, 2),
                                         absente(2528, 2),
                                         absente(2328, 3),
                                         absente(390, 3),
                                         absente(1770, 2),
                                         absente(1771, 2),
                                         absente(391, 1),
                                         absente(410, 2),
                                         absente(1941, 0),
                                         absente(411, 1),
                                         absente(1816, 3),
                                         absente(2008, 8),
                                         absente(1715, 2),
                                         batie<qel_parametre_format, 1>(1719),
                                         batie<qel_construit_format, 4>(1724)};
constexpr LigneModule kConnexionsOdbc[] = {batie<qel_odbc_connexion, 5>(382),
                                           absente(383, 3),
                                           absente(384, 6),
                                           batie<qel_odbc_lie, 5>(385),
                                           batie<qel_odbc_mappe_classe, 5>(386),
                                           batie<qel_odbc_decrit_tables, 2>(387),
                                           absente(388, 3),
                                           batie<qel_odbc_list_tables, 4>(1756),
                                           batie<qel_odbc_deconnexion, 1>(1757),
                                           absente(1758, 6)};
constexpr LigneModule kClassesTables[] = {
    absente(113, 3),  absente(2395, 3), absente(2396, 5), absente(2397, 3), absente(2398, 4),
    absente(2399, 1), absente(2400, 2), absente(2401, 3), absente(2402, 2), absente(2403, 5),
    absente(2404, 4), absente(2405, 2), absente(2406, 3), absente(2407, 5), absente(2426, 4),
    absente(2478, 4), absente(2497, 2), absente(2571, 4), absente(2574, 0), absente(2575, 0)};

// ---- Rows the modules' own registrars register, in their order ----

constexpr BuiltinRow kPropresGabarits[] = {propre(2159, 4), propre(2160, 3)};
constexpr BuiltinRow kPropresFichiersDonnees[] = {propre(2205, 1), propre(2209, 3)};
constexpr BuiltinRow kPropresNumerique[] = {
    propre2(438, 3, 5), propre(2340, 1), propre2(439, 4, 5), propre(1700, 2), propre(1605, 2),
    propre(440, 3),     propre(441, 6),  propre(2099, 6),    propre(2110, 4), propre(2111, 3),
    propre(442, 2),     propre(443, 2),  propre(444, 2),     propre(445, 2),  propre(1606, 2),
    propre(1683, 2),    propre(1742, 2), propre(446, 1),     propre(447, 2),  propre(448, 7),
    propre(449, 1),     propre(2165, 5), propre(450, 1),     propre(2343, 7)};

// ---- Absent defaults of the hooks ----

const KbaseHooks& defaut() { return qel_crochets_kbase_defaut(); }

const MethodSeams& methodes() { return qel_seams_methodes_defaut(); }
const SlotRefSeams& references() { return qel_seams_references_defaut(); }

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
// Also the walk of construct 1658 with an index key or a private copy,
// which answers 46 until the bank indexes are built.
void crochets_index() {
  KbaseHooks* k = qel_crochets_kbase();
  k->index_ajoute = defaut().index_ajoute;
  k->index_retire = defaut().index_retire;
  qel_installe_parcours_banque(nullptr);
}
void crochets_chargement() {
  qel_seams_references()->lit_instance = references().lit_instance;
  qel_seams_references()->reconstruit_objet = references().reconstruit_objet;
  qel_crochets_kbase()->libere_enregistrement_fichier = defaut().libere_enregistrement_fichier;
}
void crochets_cache() {
  KbaseHooks* k = qel_crochets_kbase();
  k->compte_nouvel_enregistrement = defaut().compte_nouvel_enregistrement;
  k->charge_enregistrement_cache = defaut().charge_enregistrement_cache;
  k->libere_cellule_cache = defaut().libere_cellule_cache;
  k->decharge_longue = defaut().decharge_longue;
  k->decharge_banque_longue = defaut().decharge_banque_longue;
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
  k->delie_objet = qel_valeurs_oublie_objet;
  k->delie_slots = defaut().delie_slots;
  k->lien_retire = defaut().lien_retire;
  k->repare_instance = defaut().repare_instance;
  k->repare_instance_longue = defaut().repare_instance_longue;
  qel_seams_methodes()->valeurs = qel_valeurs_dispatcher;
  qel_seams_methodes()->liens = methodes().liens;
}
void crochets_journaux() { qel_crochets_kbase()->journal_note = qel_journal_crochet; }
// The DDE module registers its built-ins from the channel initialiser, which
// gives it the instance handle.
void crochets_dde() { qel_installe_dde(qel_dde_register, qel_dde_close); }
qel_res demarre_dde() { return qel_dde_register(0); }
// The default file objects of construct 1026 answer 46 meanwhile.
void crochets_fichiers_texte() { qel_installe_fichiers_defaut(nullptr, nullptr); }
qel_res deconnecte(const Value* connexion) {
  qel_odbc_disconnect(connexion);
  return qel_res_ok;
}
// The statements of mapped classes (selection, insertion, deletion, loading,
// links) are not built yet: their hooks keep the not-connected defaults.
void crochets_odbc() {
  KbaseHooks* k = qel_crochets_kbase();
  k->odbc_connecte = qel_odbc_couche_prete;
  k->odbc_atome_connexion = qel_odbc_classe_connexion;
  qel_services_fenetre()->odbc_deconnecte = deconnecte;
  qel_services_fenetre()->odbc_exit = qel_odbc_exit;
  k->odbc_select_instances = defaut().odbc_select_instances;
  k->odbc_insert_instance = defaut().odbc_insert_instance;
  k->odbc_delete_instance = defaut().odbc_delete_instance;
  SlotRefSeams* r = qel_seams_references();
  r->odbc_charge_instance = references().odbc_charge_instance;
  r->odbc_lit_lien = references().odbc_lit_lien;
  r->odbc_select_instance = references().odbc_select_instance;
}
void crochets_tables() {
  KbaseHooks* k = qel_crochets_kbase();
  k->table_etat_ligne = defaut().table_etat_ligne;
  k->table_liste_instances = defaut().table_liste_instances;
  MethodSeams* m = qel_seams_methodes();
  m->est_instance_table = methodes().est_instance_table;
  m->sql_lit_slot = methodes().sql_lit_slot;
  for (size_t i = 0; i < std::size(m->declare_table); ++i)
    m->declare_table[i] = methodes().declare_table[i];
}

// The ODBC layer starts unloaded; fetched values reach wanted formats
// through the value formatter.
qel_res demarre_odbc() {
  qel_odbc_installe_format(qel_format_value);
  return qel_odbc_init();
}

// The initialiser of a built module whose rows are all in the engine
// registrars' tables and that has nothing else to start.
qel_res rien_a_demarrer() { return qel_res_ok; }

const Module kTable[kModules] = {
    {"suivi des changements", rien_a_demarrer, kSuiviChangements, {}, crochets_suivi},
    {"index des banques", nullptr, kIndexBanques, {}, crochets_index},
    {"enregistrements des banques", nullptr, kEnregistrementsBanque, {}, nullptr},
    {"banques et fichiers charges", nullptr, kBanquesFichiers, {}, nullptr},
    {"outils du fichier compile", nullptr, kOutilsFichierCompile, {}, nullptr},
    {"chargement des banques", nullptr, kChargementBanques, {}, crochets_chargement},
    {"cache des enregistrements", nullptr, kCacheEnregistrements, {}, crochets_cache},
    {"requetes sur les membres", nullptr, kRequetesMembres, {}, nullptr},
    {"sauvegarde", nullptr, kSauvegarde, {}, nullptr},
    {"objets minuteurs", rien_a_demarrer, kTimers, {}, crochets_timers},
    {"repertoires", nullptr, kRepertoires, {}, nullptr},
    {"valeurs et liens", nullptr, {}, {}, crochets_valeurs_liens},
    {"journaux", qel_enregistre_journaux, {}, {}, crochets_journaux},
    {"dde", demarre_dde, {}, {}, crochets_dde},
    {"gabarits", nullptr, {}, kPropresGabarits, nullptr},
    {"fichiers de donnees", nullptr, {}, kPropresFichiersDonnees, nullptr},
    {"fichiers texte", nullptr, kFichiersTexte, {}, crochets_fichiers_texte},
    {"lzw", nullptr, kLzw, {}, nullptr},
    {"reels etendus", nullptr, kReelsEtendus, {}, nullptr},
    {"matrices", nullptr, kMatrices, {}, nullptr},
    {"bibliotheque", nullptr, kBibliotheque, {}, nullptr},
    {"connexions odbc", demarre_odbc, kConnexionsOdbc, {}, crochets_odbc},
    {"classes odbc", qel_init_classes_odbc, {}, {}, nullptr},
    {"classes tables", nullptr, kClassesTables, {}, crochets_tables},
    {"numerique", nullptr, {}, kPropresNumerique, nullptr},
    // Absent: no process-listing family is bound, so the interface kind of
    // the operating-system context stays 0 and no wrapper is offered.
    {"liste des processus", nullptr, {}, {}, nullptr},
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
