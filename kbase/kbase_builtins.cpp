// The knowledge base built-ins that the engine registrars register: one row
// per built-in, its handler checked against its argument count.
#include "kbase/kbase_builtins.h"

#include "kbase/bank_file_tools.h"
#include "kbase/bank_indexes.h"
#include "kbase/bank_load.h"
#include "kbase/bank_longs.h"
#include "kbase/bank_records.h"
#include "kbase/bank_registry.h"
#include "kbase/bank_save.h"
#include "kbase/bank_tools.h"
#include "kbase/member_queries.h"
#include "kbase/member_search.h"
#include "kbase/methods.h"
#include "kbase/models.h"
#include "kbase/objects.h"
#include "kbase/record_cache.h"
#include "kbase/slotrefs.h"
#include "kbase/timers.h"
#include "kbase/tracking.h"

namespace {

// One row per built-in number. qel_ligne takes the handler and its argument count as template
// arguments; qel_ligne2 pairs two handlers with their own counts under one number (for example 259
// takes 3 or 5 arguments); qel_ligne_resultat is used for send_message. A handler may appear in
// more than one row: qel_charge_banque is both the 5-argument form of 259 and the whole of 260.
// The array is constexpr, so the rows are fixed before the registrars read them.
constexpr BuiltinRow kLignes[] = {
    qel_ligne<qel_definit_modele, 3>(106, 1),
    qel_ligne<qel_fixe_numero, 2>(107),
    qel_ligne<qel_definit_modele_herite, 3>(108),
    qel_ligne<qel_attache_methode, 4>(109, 2),
    qel_ligne2<qel_est_instance, 1, qel_instance_de, 2>(112, 34),
    qel_ligne<qel_est_modele, 1>(2222),
    qel_ligne<qel_fixe_table_banque, 3>(114, 6),
    qel_ligne<qel_nb_instances_banque, 3>(1657),
    qel_ligne<qel_enregistrement_par_nom, 3>(115),
    qel_ligne_resultat<send_message, 4>(116, 7),
    qel_ligne<qel_marque_instances_longues, 4>(1804),
    qel_ligne<qel_cree_table_nslot, 3>(1783),
    qel_ligne<qel_statistiques_instances_longues, 6>(1784),
    qel_ligne<qel_definit_suivi, 3>(117),
    qel_ligne<qel_banque_changee, 2>(118),
    qel_ligne<qel_changements_modele, 4>(119),
    qel_ligne<qel_slots_changes_objet, 2>(120),
    qel_ligne<qel_creations_modele, 4>(1635),
    qel_ligne<qel_efface_suivi, 2>(121),
    qel_ligne<qel_liste_banques, 1>(135, 15),
    qel_ligne<qel_lit_info_banque, 3>(136, 16),
    qel_ligne<qel_ecrit_info_banque, 3>(137, 17),
    qel_ligne<qel_taille_objet, 3>(2256),
    qel_ligne2<qel_lit_enregistrement_banque, 3, qel_lit_enregistrement_ordre, 4>(164, 34),
    qel_ligne<qel_instances_modele, 6>(165),
    qel_ligne<qel_modele, 2>(166, 35),
    qel_ligne2<qel_decrit_modele_court, 6, qel_decrit_modele, 9>(2003),
    qel_ligne<qel_cherche_instance_par_slot, 5>(168, 37),
    qel_ligne<qel_cherche_index, 9>(1767),
    qel_ligne<qel_lit_slot_charge, 3>(2143),
    qel_ligne<qel_decharge_instance_longue, 1>(2144),
    qel_ligne<qel_decharge_instances_longues, 2>(2145),
    qel_ligne<qel_lit_slot_modele, 3>(2146),
    qel_ligne<qel_fixe_demon, 2>(169),
    qel_ligne<qel_banque_cree, 1>(212, 56),
    qel_ligne<qel_banque_lit, 3>(213, 57),
    qel_ligne<qel_banque_ecrit, 3>(214, 58),
    qel_ligne<qel_banque_efface, 2>(215, 151),
    qel_ligne2<qel_charge_banque_defaut, 3, qel_charge_banque, 5>(259, 84),
    qel_ligne<qel_analyse_blocs, 7>(2042),
    qel_ligne<qel_charge_banque, 5>(260),
    qel_ligne<qel_sauvegarde_courte, 7>(261, 155),
    qel_ligne<qel_sauvegarde, 9>(262),
    qel_ligne<qel_copie_fichier_compile, 2>(1938),
    qel_ligne<qel_vide_banque_simple, 2>(265, 91),
    qel_ligne<qel_vide_banque, 3>(266),
    qel_ligne<qel_index_banque, 5>(1759),
    qel_ligne<qel_construit_index, 2>(1760),
    qel_ligne<qel_banque_modifiee, 3>(308),
    qel_ligne<qel_ecrit_slot_brut, 3>(349),
    qel_ligne<qel_lit_slot_brut, 3>(350),
    qel_ligne<qel_charge_objets_banque, 2>(351, 230),
    qel_ligne<qel_recharge_banque, 2>(1815),
    qel_ligne<qel_liste_objets_banque, 2>(352),
    qel_ligne<qel_timer_cree, 4>(369, 205),
    qel_ligne<qel_timer_detruit, 1>(370, 162),
    qel_ligne<qel_timer_periode, 2>(371, 121),
    qel_ligne<qel_timer_relance, 1>(372),
    qel_ligne<qel_precharge_objets, 3>(389),
    qel_ligne<qel_dernier_indice_banque, 3>(1685),
};

}  // namespace

// The span views the static array, so it stays valid for the whole run and keeps the rows in
// declaration order.
std::span<const BuiltinRow> qel_lignes_kbase() { return kLignes; }
