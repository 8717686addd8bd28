// The built in library built-ins that the engine registrars register: one row
// per built-in, its handler checked against its argument count.
#include "builtins/library_builtins.h"

#include "builtins/calendar.h"
#include "builtins/channel_files.h"
#include "builtins/clock_counters.h"
#include "builtins/compare.h"
#include "builtins/csv_files.h"
#include "builtins/dbase_files.h"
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
#include "builtins/terms.h"
#include "builtins/text_files.h"
#include "builtins/text_split.h"
#include "builtins/value_format.h"

namespace {

// qel_ligne ties a handler and its argument count to the built-in number, and some rows add a
// second number. qel_ligne2 gives one number two handlers of different argument counts, such as
// 139 with qel_element_liste (3) and qel_elements_liste_filtre (4). qel_ligne_brute passes the
// count as a plain argument and routes its number to qel_non_disponible. Rows are not in numeric
// order, and a second number may repeat across rows, as 214 does on 317, 2201 and 2202.
constexpr BuiltinRow kLignes[] = {
    qel_ligne<qel_cree_instance, 2>(110, 3),
    qel_ligne<qel_detruit_instance, 1>(111, 96),
    qel_ligne_brute(126, 6, qel_non_disponible),
    qel_ligne_brute(127, 3, qel_non_disponible),
    qel_ligne<qel_ajoute_liste, 2>(128, 11),
    qel_ligne<qel_insere_element, 3>(129, 109),
    qel_ligne<qel_concatene_liste, 2>(132, 12),
    qel_ligne<qel_atome_genre_nom, 3>(133, 13),
    qel_ligne<qel_genre_atome, 2>(134, 14),
    qel_ligne<qel_nombre_texte, 2>(138, 18),
    qel_ligne2<qel_element_liste, 3, qel_elements_liste_filtre, 4>(139, 19),
    qel_ligne<qel_position_atome, 3>(140, 20),
    qel_ligne<qel_type_valeur, 2>(141, 21),
    qel_ligne<qel_valeur_texte, 2>(142, 22),
    qel_ligne<qel_decompose_terme, 3>(143),
    qel_ligne<qel_supprime_element, 2>(144, 23),
    qel_ligne<qel_longueur_liste, 2>(145, 24),
    qel_ligne<qel_arite, 2>(1983),
    qel_ligne<qel_clauses_procedure, 3>(1984),
    qel_ligne<qel_longueur_fixe, 2>(148, 25),
    qel_ligne<qel_remplace_element, 3>(149, 118),
    qel_ligne<qel_cree_liste, 2>(150, 26),
    qel_ligne<qel_cree_grande_liste, 2>(151),
    qel_ligne<qel_atome_codes, 3>(152, 27),
    qel_ligne<qel_texte_codes, 2>(153, 28),
    qel_ligne<qel_nom_unique, 3>(2564),
    qel_ligne<qel_trace, 1>(167, 36),
    qel_ligne_brute(194, 2, qel_non_disponible, 114),
    qel_ligne_brute(195, 1, qel_non_disponible, 133),
    qel_ligne_brute(196, 1, qel_non_disponible, 164),
    qel_ligne_brute(221, 5, qel_non_disponible),
    qel_ligne_brute(228, 0, qel_non_disponible, 69),
    qel_ligne_brute(232, 1, qel_non_disponible, 217),
    qel_ligne<qel_banque_libre, 1>(263),
    qel_ligne<qel_incremente, 1>(267, 94),
    qel_ligne<qel_decremente, 1>(268, 95),
    qel_ligne<qel_oublie_procedure, 1>(269, 93),
    qel_ligne<qel_decompose_date, 4>(270, 229),
    qel_ligne<qel_affecte_slots, 5>(271, 178),
    qel_ligne<qel_version_programme, 1>(2249),
    qel_ligne<qel_repertoire_courant, 1>(274, 213),
    qel_ligne<qel_trie_liste_criteres, 3>(279, 227),
    qel_ligne<qel_compare_types, 3>(280, 226),
    qel_ligne<qel_info_systeme, 2>(297, 222),
    qel_ligne<qel_lit_fichier_delimite, 3>(306, 169),
    qel_ligne<qel_decoupe_texte, 3>(1636),
    qel_ligne<qel_ecrit_valeur_format, 3>(313, 65),
    qel_ligne<qel_lit_valeur_format, 3>(314, 115),
    qel_ligne<qel_format_value, 3>(315, 123),
    qel_ligne<qel_masque_liste, 3>(2539),
    qel_ligne<qel_espace_disque, 2>(316),
    qel_ligne<qel_chemin_depart, 2>(317, 214),
    qel_ligne<qel_chemin_programme, 2>(2201, 214),
    qel_ligne<qel_bascule_chrono, 1>(2202, 214),
    qel_ligne<out_ouvre_fichier, 1>(318, 200),
    qel_ligne<qel_fichier_existe, 1>(320, 223),
    qel_ligne<qel_cree_repertoire, 1>(321, 130),
    qel_ligne<qel_supprime_fichier, 1>(322, 138),
    qel_ligne2<qel_copie_fichier, 2, qel_copie_fichier_mode, 5>(323, 124),
    qel_ligne<qel_concatene_fichiers, 3>(1823),
    qel_ligne<qel_deplace_fichier, 2>(324, 212),
    qel_ligne<qel_lzw_compress, 2>(325),
    qel_ligne<qel_lzw_expand, 2>(326),
    qel_ligne<qel_date_fichier, 3>(327, 132),
    qel_ligne<qel_taille_fichier, 2>(328),
    qel_ligne<qel_lit_profil, 4>(2095, 132),
    qel_ligne2<qel_date_heure_courante, 2, qel_date_heure_ms, 3>(336, 131),
    qel_ligne<qel_reglage_date_heure, 0>(337),
    qel_ligne<qel_ajoute_mois, 2>(338, 110),
    qel_ligne<qel_decoupe_chemin, 3>(340, 206),
    qel_ligne<qel_ecrit_fichier_pc_mac, 3>(341, 157),
    qel_ligne2<qel_lance_commande, 1, qel_lance_commande_fenetre, 2>(342, 156),
    qel_ligne2<qel_lance_processus, 3, qel_lance_processus_complet, 5>(2362, 156),
    qel_ligne<qel_liste_processus, 2>(2149),
    qel_ligne<qel_fichier_ouvre, 3>(353, 202),
    qel_ligne<qel_fichier_ferme, 1>(354),
    qel_ligne<qel_fichier_deplace, 2>(355),
    qel_ligne<qel_fichier_position, 2>(356),
    qel_ligne<qel_fichier_ouvre_defaut, 2>(357),
    qel_ligne<qel_fichier_ferme_defaut, 1>(358),
    qel_ligne<qel_lit_ligne_defaut, 4>(359, 184),
    qel_ligne<qel_lit_ligne_defaut_format, 5>(360),
    qel_ligne<qel_lit_ligne_objet, 5>(361),
    qel_ligne<qel_fichier_lit_ligne, 6>(362),
    qel_ligne<qel_decoupe_ligne, 3>(363, 183),
    qel_ligne<qel_fichier_separateur, 1>(364),
    qel_ligne<qel_ecrit_ligne_defaut, 3>(365, 146),
    qel_ligne<qel_fichier_copie_contenu, 2>(2353),
    qel_ligne<qel_fichier_ajoute_fichier, 3>(2354),
    qel_ligne<qel_fichier_ecrit_ligne, 4>(366),
    qel_ligne<qel_decoupe_chaine_separateur, 3>(367, 176),
    qel_ligne<qel_liste_repertoire, 4>(368),
    qel_ligne<qel_hasard, 2>(376),
    qel_ligne<qel_repertoire_temporaire, 1>(1702),
    qel_ligne<qel_nom_fichier_temporaire, 1>(1703),
    qel_ligne2<qel_dbf_selection_3, 3, qel_dbf_selection, 4>(2105, 34),
    qel_ligne<qel_dbf_lit, 6>(2106),
    qel_ligne<qel_joue_son, 2>(2333),
    qel_ligne<qel_lit_fichier_binaire, 2>(2528),
    qel_ligne<qel_taille_valeur, 2>(2560),
    qel_ligne<qel_mantisse_exposant, 3>(2328),
    qel_ligne<qel_puissance, 3>(390),
    qel_ligne<qel_minimum_liste, 2>(1770),
    qel_ligne<qel_maximum_liste, 2>(1771),
    qel_ligne<qel_teste_interruption_n, 1>(391),
    qel_ligne<qel_reel_etendu_ajoute, 3>(393),
    qel_ligne<qel_reel_etendu_soustrait, 3>(394),
    qel_ligne<qel_reel_etendu_multiplie, 3>(395),
    qel_ligne<qel_reel_etendu_divise, 3>(396),
    qel_ligne<qel_reel_etendu_modulo, 3>(2228),
    qel_ligne<qel_reel_etendu_sin, 2>(397),
    qel_ligne<qel_reel_etendu_cos, 2>(398),
    qel_ligne<qel_reel_etendu_racine, 2>(399),
    qel_ligne<qel_reel_etendu_abs, 2>(400),
    qel_ligne<qel_reel_etendu_acos, 2>(401),
    qel_ligne<qel_reel_etendu_asin, 2>(402),
    qel_ligne<qel_reel_etendu_atan, 2>(403),
    qel_ligne<qel_reel_etendu_exp, 2>(404),
    qel_ligne<qel_reel_etendu_log10, 2>(405),
    qel_ligne<qel_reel_etendu_ln, 2>(1684),
    qel_ligne<qel_reel_etendu_tan, 2>(406),
    qel_ligne<qel_reel_etendu_puissance, 3>(407),
    qel_ligne<qel_reel_etendu_compare, 3>(408),
    qel_ligne<qel_reel_etendu_pi, 1>(409),
    qel_ligne<qel_parite, 2>(410),
    qel_ligne<qel_predicat_vide, 0>(1941),
    qel_ligne<qel_boite_message, 1>(411),
    qel_ligne<qel_point_segment_distance, 3>(1816),
    qel_ligne<qel_point_rectangle_distance, 8>(2008),
    qel_ligne<qel_arguments_commande, 2>(1715),
    qel_ligne<qel_parametre_format, 1>(1719),
    qel_ligne<qel_construit_format, 4>(1724),
    qel_ligne<qel_matrice_cree, 3>(1731),
    qel_ligne<qel_matrice_detruit, 1>(1732),
    qel_ligne<qel_vecteur_cree, 2>(1733),
    qel_ligne<qel_vecteur_detruit, 1>(1734),
    qel_ligne<qel_matrice_remplit, 2>(1735),
    qel_ligne<qel_vecteur_remplit, 2>(1736),
    qel_ligne<qel_matrice_liste, 2>(1737),
    qel_ligne<qel_vecteur_liste, 2>(1738),
    qel_ligne<qel_matrice_produit_vecteur, 3>(1739),
    qel_ligne<qel_matrice_triangule, 2>(1740),
    qel_ligne<qel_matrice_resout, 3>(1741),
};

}  // namespace

// The span covers the whole array, so a row added to kLignes is returned with no other change
// here.
std::span<const BuiltinRow> qel_lignes_bibliotheque() { return kLignes; }
