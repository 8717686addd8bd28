// The engine's three built-in registrars, table-driven: one row per
// registration, in registration order.
#include "system/builtin_table.h"

#include <iterator>

#include "base/channels.h"
#include "builtins/channel_files.h"
#include "builtins/compare.h"
#include "builtins/list_builtins.h"
#include "builtins/object_builtins.h"
#include "engine/files/files.h"
#include "engine/interp/construct_bodies.h"
#include "engine/interp/interrupt.h"
#include "engine/interp/registration.h"
#include "engine/scripts/scripts.h"
#include "engine/text/convert.h"
#include "engine/text/messages.h"
#include "engine/text/print.h"
#include "engine/text/text_compare.h"
#include "engine/values/lists.h"
#include "engine/values/values.h"
#include "kbase/methods.h"
#include "kbase/models.h"
#include "kbase/objects.h"
#include "kbase/slotrefs.h"
#include "system/app_start.h"
#include "system/main_window.h"
#include "system/modules.h"

namespace {

// A handler that also receives the caller's result Value (flag 0).
constexpr bool kResultat = true;

// The uniform handler of F, checked against the row's argument count: F takes
// exactly that many Values, one more when it receives the result Value.
template <auto F, u32 N, bool Resultat = false>
consteval BuiltinHandler adapte() {
  static_assert(qel_detail::Sig<decltype(F)>::values == N + (Resultat ? 1 : 0),
                "handler parameters do not match the row's argument count");
  return &qel_handler<F>;
}
template <auto F, u32 N, bool Resultat = false>
constexpr BuiltinHandler H = adapte<F, N, Resultat>();

constexpr BuiltinRow un(u32 numero, u32 c, i32 extra, u32 flag, BuiltinHandler h) {
  return BuiltinRow{numero, c, kNoSecondCount, extra, flag, h, nullptr};
}
constexpr BuiltinRow deux(u32 numero, u32 c1, u32 c2, i32 extra, u32 flag, BuiltinHandler h1,
                          BuiltinHandler h2) {
  return BuiltinRow{numero, c1, c2, extra, flag, h1, h2};
}

constexpr BuiltinRow kPredicats1[] = {
    un(106, 3, 1, 1, H<qel_definit_modele, 3>),
    un(107, 2, 0, 1, H<qel_fixe_numero, 2>),
    un(108, 3, 0, 1, H<qel_definit_modele_herite, 3>),
    un(109, 4, 2, 1, H<qel_attache_methode, 4>),
    un(110, 2, 3, 1, H<qel_cree_instance, 2>),
    un(111, 1, 96, 1, kHandlerDuModule),
    deux(112, 1, 2, 34, 1, H<qel_est_instance, 1>, H<qel_instance_de, 2>),
    un(2222, 1, 0, 1, H<qel_est_modele, 1>),
    deux(113, 3, 4, 5, 1, kHandlerDuModule, kHandlerDuModule),
    un(114, 3, 6, 1, kHandlerDuModule),
    un(1657, 3, 0, 1, H<qel_nb_instances_banque, 3>),
    un(115, 3, 0, 1, kHandlerDuModule),
    un(116, 4, 7, 0, H<send_message, 4, kResultat>),
    un(1804, 4, 0, 1, H<qel_marque_instances_longues, 4>),
    un(1783, 3, 0, 1, kHandlerDuModule),
    un(1784, 6, 0, 1, kHandlerDuModule),
    un(117, 3, 0, 1, kHandlerDuModule),
    un(118, 2, 0, 1, kHandlerDuModule),
    un(119, 4, 0, 1, kHandlerDuModule),
    un(120, 2, 0, 1, kHandlerDuModule),
    un(1635, 4, 0, 1, kHandlerDuModule),
    un(121, 2, 0, 1, kHandlerDuModule),
    un(124, 2, 8, 1, H<qel_affiche_texte_valeur, 2>),
    un(1813, 1, 0, 1, H<qel_copie_presse_papiers, 1>),
    un(1814, 1, 0, 1, H<qel_colle_presse_papiers, 1>),
    un(126, 6, 0, 1, kHandlerDuModule),
    un(127, 3, 0, 1, kHandlerDuModule),
    un(128, 2, 11, 1, H<qel_ajoute_liste, 2>),
    un(129, 3, 109, 1, H<qel_insere_element, 3>),
    un(132, 2, 12, 1, H<qel_concatene_liste, 2>),
    un(133, 3, 13, 1, kHandlerDuModule),
    un(134, 2, 14, 1, kHandlerDuModule),
    un(135, 1, 15, 1, kHandlerDuModule),
    un(136, 3, 16, 1, kHandlerDuModule),
    un(137, 3, 17, 1, kHandlerDuModule),
    un(138, 2, 18, 1, kHandlerDuModule),
    deux(139, 3, 4, 19, 1, H<qel_element_liste, 3>, H<qel_elements_liste_filtre, 4>),
    un(140, 3, 20, 1, H<qel_position_atome, 3>),
    un(141, 2, 21, 1, kHandlerDuModule),
    un(142, 2, 22, 1, kHandlerDuModule),
    un(143, 3, 0, 1, kHandlerDuModule),
    un(144, 2, 23, 1, H<qel_supprime_element, 2>),
    un(145, 2, 24, 1, H<qel_longueur_liste, 2>),
    un(146, 2, 0, 1, H<qel_longueur_chaine, 2>),
    un(1983, 2, 0, 1, kHandlerDuModule),
    un(1984, 3, 0, 1, kHandlerDuModule),
    un(1835, 3, 0, 1, H<qel_compte_occurrences, 3>),
    un(147, 4, 0, 1, H<qel_compare_textes, 4>),
    un(1985, 3, 0, 1, H<qel_distance_textes, 3>),
    un(148, 2, 25, 1, H<qel_longueur_fixe, 2>),
    un(149, 3, 118, 1, H<qel_remplace_element, 3>),
    un(150, 2, 26, 1, H<qel_cree_liste, 2>),
    un(151, 2, 0, 1, H<qel_cree_grande_liste, 2>),
    un(152, 3, 27, 1, kHandlerDuModule),
    un(153, 2, 28, 1, kHandlerDuModule),
    un(2564, 3, 0, 1, kHandlerDuModule),
    un(2114, 3, 0, 1, H<qel_copie_clauses_procedure, 3>),
    un(2256, 3, 0, 1, H<qel_taille_objet, 3>),
    un(162, 0, 32, 1, H<qel_quit, 0>),
    un(2395, 3, 0, 1, kHandlerDuModule),
    un(2396, 5, 0, 1, kHandlerDuModule),
    un(2397, 3, 0, 1, kHandlerDuModule),
    un(2398, 4, 0, 1, kHandlerDuModule),
    un(2399, 1, 0, 1, kHandlerDuModule),
    un(2400, 2, 0, 1, kHandlerDuModule),
    un(2401, 3, 0, 1, kHandlerDuModule),
    un(2402, 2, 0, 1, kHandlerDuModule),
    un(2403, 5, 0, 1, kHandlerDuModule),
    un(2404, 4, 0, 1, kHandlerDuModule),
    un(2405, 2, 0, 1, kHandlerDuModule),
    un(2406, 3, 0, 1, kHandlerDuModule),
    un(2407, 5, 0, 1, kHandlerDuModule),
    un(2426, 4, 0, 1, kHandlerDuModule),
    un(2478, 4, 0, 1, kHandlerDuModule),
    un(2497, 2, 0, 1, kHandlerDuModule),
    un(2571, 4, 0, 1, kHandlerDuModule),
    un(2574, 0, 0, 1, kHandlerDuModule),
    un(2575, 0, 0, 1, kHandlerDuModule),
    deux(164, 3, 4, 34, 1, kHandlerDuModule, kHandlerDuModule),
    un(165, 6, 0, 1, kHandlerDuModule),
    un(166, 2, 35, 1, H<qel_modele, 2>),
    deux(2003, 6, 9, 0, 1, kHandlerDuModule, kHandlerDuModule),
    un(167, 1, 36, 1, kHandlerDuModule),
    un(168, 5, 37, 1, kHandlerDuModule),
    un(1767, 9, 0, 1, kHandlerDuModule),
    un(2143, 3, 0, 1, H<qel_lit_slot_charge, 3>),
    un(2144, 1, 0, 1, H<qel_decharge_instance_longue, 1>),
    un(2145, 2, 0, 1, H<qel_decharge_instances_longues, 2>),
    un(2146, 3, 0, 1, H<qel_lit_slot_modele, 3>),
    un(169, 2, 0, 1, H<qel_fixe_demon, 2>),
    un(194, 2, 114, 1, kHandlerDuModule),
    un(195, 1, 133, 1, kHandlerDuModule),
    un(196, 1, 164, 1, kHandlerDuModule),
    un(212, 1, 56, 1, kHandlerDuModule),
    un(213, 3, 57, 1, kHandlerDuModule),
    un(214, 3, 58, 1, kHandlerDuModule),
    un(215, 2, 151, 1, kHandlerDuModule),
    un(221, 5, 0, 1, kHandlerDuModule),
    un(228, 0, 69, 1, kHandlerDuModule),
    un(232, 1, 217, 1, kHandlerDuModule),
};
static_assert(std::size(kPredicats1) == 100);

constexpr BuiltinRow kPredicats2[] = {
    un(256, 0, 82, 1, H<qel_charge_banques_depart, 0>),
    un(257, 1, 83, 1, H<qel_charge_fichier_script, 1>),
    un(258, 1, 175, 1, H<qel_bi_charge_messages, 1>),
    deux(259, 3, 5, 84, 1, kHandlerDuModule, kHandlerDuModule),
    un(2042, 7, 0, 1, kHandlerDuModule),
    un(260, 5, 0, 1, kHandlerDuModule),
    un(261, 7, 155, 1, kHandlerDuModule),
    un(262, 9, 0, 1, kHandlerDuModule),
    un(1938, 2, 0, 1, kHandlerDuModule),
    un(263, 1, 0, 1, kHandlerDuModule),
    un(264, 1, 0, 1, H<qel_erreur_fichier, 1>),
    un(265, 2, 91, 1, kHandlerDuModule),
    un(266, 3, 0, 1, kHandlerDuModule),
    un(267, 1, 94, 1, kHandlerDuModule),
    un(268, 1, 95, 1, kHandlerDuModule),
    un(269, 1, 93, 1, kHandlerDuModule),
    un(270, 4, 229, 1, kHandlerDuModule),
    un(271, 5, 178, 1, kHandlerDuModule),
    un(2249, 1, 0, 1, kHandlerDuModule),
    un(274, 1, 213, 1, kHandlerDuModule),
    un(279, 3, 227, 1, H<qel_trie_liste_criteres, 3>),
    un(280, 3, 226, 1, H<qel_compare_types, 3>),
    un(1759, 5, 0, 1, kHandlerDuModule),
    un(1760, 2, 0, 1, kHandlerDuModule),
    un(295, 4, 179, 1, H<qel_bi_texte_message, 4>),
    un(297, 2, 222, 1, kHandlerDuModule),
    un(306, 3, 169, 1, kHandlerDuModule),
    un(1636, 3, 0, 1, kHandlerDuModule),
    un(308, 3, 0, 1, kHandlerDuModule),
    un(309, 1, 221, 1, kHandlerDuModule),
    un(313, 3, 65, 1, kHandlerDuModule),
    un(314, 3, 115, 1, kHandlerDuModule),
    un(315, 3, 123, 1, kHandlerDuModule),
    un(2539, 3, 0, 1, kHandlerDuModule),
    un(316, 2, 0, 1, kHandlerDuModule),
    un(317, 2, 214, 1, kHandlerDuModule),
    un(2201, 2, 214, 1, kHandlerDuModule),
    un(2202, 1, 214, 1, kHandlerDuModule),
    un(318, 1, 200, 1, H<out_ouvre_fichier, 1>),
    un(319, 0, 158, 1, H<out_ferme_fichier, 0>),
    un(320, 1, 223, 1, kHandlerDuModule),
    un(321, 1, 130, 1, kHandlerDuModule),
    un(322, 1, 138, 1, kHandlerDuModule),
    deux(323, 2, 5, 124, 1, kHandlerDuModule, kHandlerDuModule),
    un(1823, 3, 0, 1, kHandlerDuModule),
    un(324, 2, 212, 1, kHandlerDuModule),
    un(325, 2, 0, 1, kHandlerDuModule),
    un(326, 2, 0, 1, kHandlerDuModule),
    un(327, 3, 132, 1, kHandlerDuModule),
    un(328, 2, 0, 1, kHandlerDuModule),
    un(2095, 4, 132, 1, kHandlerDuModule),
    deux(336, 2, 3, 131, 1, kHandlerDuModule, kHandlerDuModule),
    un(337, 0, 0, 1, kHandlerDuModule),
    un(338, 2, 110, 1, kHandlerDuModule),
    un(340, 3, 206, 1, kHandlerDuModule),
    un(341, 3, 157, 1, kHandlerDuModule),
    deux(342, 1, 2, 156, 1, kHandlerDuModule, kHandlerDuModule),
    deux(2362, 3, 5, 156, 1, kHandlerDuModule, kHandlerDuModule),
    un(343, 2, 0, 1, H<qel_appelle_fonction_objet, 2>),
    un(344, 2, 0, 1, H<qel_appelle_fonction_objet_si_defini, 2>),
    un(345, 4, 113, 1, H<qel_operation_ensembles, 4>),
    un(2149, 2, 0, 1, kHandlerDuModule),
};
static_assert(std::size(kPredicats2) == 62);

constexpr BuiltinRow kPredicats3[] = {
    un(349, 3, 0, 1, H<qel_ecrit_slot_brut, 3>),
    un(350, 3, 0, 1, H<qel_lit_slot_brut, 3>),
    un(351, 2, 230, 1, kHandlerDuModule),
    un(1815, 2, 0, 1, kHandlerDuModule),
    un(352, 2, 0, 1, kHandlerDuModule),
    un(353, 3, 202, 1, kHandlerDuModule),
    un(354, 1, 0, 1, kHandlerDuModule),
    un(355, 2, 0, 1, kHandlerDuModule),
    un(356, 2, 0, 1, kHandlerDuModule),
    un(357, 2, 0, 1, kHandlerDuModule),
    un(358, 1, 0, 1, kHandlerDuModule),
    un(359, 4, 184, 1, kHandlerDuModule),
    un(360, 5, 0, 1, kHandlerDuModule),
    un(361, 5, 0, 1, kHandlerDuModule),
    un(362, 6, 0, 1, kHandlerDuModule),
    un(363, 3, 183, 1, kHandlerDuModule),
    un(364, 1, 0, 1, kHandlerDuModule),
    un(365, 3, 146, 1, kHandlerDuModule),
    un(2353, 2, 0, 1, kHandlerDuModule),
    un(2354, 3, 0, 1, kHandlerDuModule),
    un(366, 4, 0, 1, kHandlerDuModule),
    un(367, 3, 176, 1, kHandlerDuModule),
    un(368, 4, 0, 1, kHandlerDuModule),
    un(369, 4, 205, 1, kHandlerDuModule),
    un(370, 1, 162, 1, kHandlerDuModule),
    un(371, 2, 121, 1, kHandlerDuModule),
    un(372, 1, 0, 1, kHandlerDuModule),
    un(376, 2, 0, 1, kHandlerDuModule),
    un(1702, 1, 0, 1, kHandlerDuModule),
    un(1703, 1, 0, 1, kHandlerDuModule),
    deux(2105, 3, 4, 34, 1, kHandlerDuModule, kHandlerDuModule),
    un(2106, 6, 0, 1, kHandlerDuModule),
    un(382, 5, 0, 1, kHandlerDuModule),
    un(383, 3, 0, 1, kHandlerDuModule),
    un(384, 6, 0, 1, kHandlerDuModule),
    un(385, 5, 0, 1, kHandlerDuModule),
    un(386, 5, 0, 1, kHandlerDuModule),
    un(387, 2, 0, 1, kHandlerDuModule),
    un(388, 3, 0, 1, kHandlerDuModule),
    un(389, 3, 0, 1, H<qel_precharge_objets, 3>),
    un(2333, 2, 0, 1, kHandlerDuModule),
    un(2528, 2, 0, 1, kHandlerDuModule),
    un(2560, 2, 0, 1, H<qel_taille_valeur, 2>),
    un(2328, 3, 0, 1, kHandlerDuModule),
    un(390, 3, 0, 1, kHandlerDuModule),
    un(1770, 2, 0, 1, kHandlerDuModule),
    un(1771, 2, 0, 1, kHandlerDuModule),
    un(391, 1, 0, 1, kHandlerDuModule),
    un(392, 0, 0, 1, H<qel_declenche_interruption, 0>),
    un(1756, 4, 0, 1, kHandlerDuModule),
    un(1757, 1, 0, 1, kHandlerDuModule),
    un(1758, 6, 0, 1, kHandlerDuModule),
    un(393, 3, 0, 1, kHandlerDuModule),
    un(394, 3, 0, 1, kHandlerDuModule),
    un(395, 3, 0, 1, kHandlerDuModule),
    un(396, 3, 0, 1, kHandlerDuModule),
    un(2228, 3, 0, 1, kHandlerDuModule),
    un(397, 2, 0, 1, kHandlerDuModule),
    un(398, 2, 0, 1, kHandlerDuModule),
    un(399, 2, 0, 1, kHandlerDuModule),
    un(400, 2, 0, 1, kHandlerDuModule),
    un(401, 2, 0, 1, kHandlerDuModule),
    un(402, 2, 0, 1, kHandlerDuModule),
    un(403, 2, 0, 1, kHandlerDuModule),
    un(404, 2, 0, 1, kHandlerDuModule),
    un(405, 2, 0, 1, kHandlerDuModule),
    un(1684, 2, 0, 1, kHandlerDuModule),
    un(406, 2, 0, 1, kHandlerDuModule),
    un(407, 3, 0, 1, kHandlerDuModule),
    un(408, 3, 0, 1, kHandlerDuModule),
    un(409, 1, 0, 1, kHandlerDuModule),
    un(410, 2, 0, 1, kHandlerDuModule),
    un(1941, 0, 0, 1, kHandlerDuModule),
    un(411, 1, 0, 1, kHandlerDuModule),
    un(1816, 3, 0, 1, kHandlerDuModule),
    un(2008, 8, 0, 1, kHandlerDuModule),
    un(1685, 3, 0, 1, H<qel_dernier_indice_banque, 3>),
    un(1714, 2, 0, 1, H<qel_decompresse_fichier, 2>),
    un(1715, 2, 0, 1, kHandlerDuModule),
    un(1719, 1, 0, 1, kHandlerDuModule),
    un(1724, 4, 0, 1, kHandlerDuModule),
    un(1731, 3, 0, 1, kHandlerDuModule),
    un(1732, 1, 0, 1, kHandlerDuModule),
    un(1733, 2, 0, 1, kHandlerDuModule),
    un(1734, 1, 0, 1, kHandlerDuModule),
    un(1735, 2, 0, 1, kHandlerDuModule),
    un(1736, 2, 0, 1, kHandlerDuModule),
    un(1737, 2, 0, 1, kHandlerDuModule),
    un(1738, 2, 0, 1, kHandlerDuModule),
    un(1739, 3, 0, 1, kHandlerDuModule),
    un(1740, 2, 0, 1, kHandlerDuModule),
    un(1741, 3, 0, 1, kHandlerDuModule),
    un(1944, 1, 0, 1, H<qel_bi_ouvre_messages_fixes, 1>),
    un(380, 0, 0, 1, H<qel_point_decimal, 0>),
    un(381, 0, 0, 1, H<qel_restaure_point_decimal, 0>),
};
static_assert(std::size(kPredicats3) == 95);

// The row's own handler, or the one its module gives.
BuiltinHandler handler_ligne(BuiltinHandler h, u32 numero, u32 arite) {
  return h != kHandlerDuModule ? h : qel_handler_module(numero, arite);
}

// A row left to a module that the registry does not list fails the
// registration.
qel_res enregistre_ligne(const BuiltinRow& l) {
  BuiltinHandler h1 = handler_ligne(l.h1, l.numero, l.c1);
  if (!h1) return qel_res_echec;
  if (l.c2 == kNoSecondCount) return register_builtin(l.numero, h1, l.c1, l.extra, l.flag);
  BuiltinHandler h2 = handler_ligne(l.h2, l.numero, l.c2);
  if (!h2) return qel_res_echec;
  return register_builtin_two_arities(l.numero, h1, h2, l.c1, l.c2, l.extra, l.flag);
}

qel_res enregistre_table(u32 k) {
  u32 n = 0;
  const BuiltinRow* lignes = qel_table_predicats(k, &n);
  qel_res r = qel_res_ok;
  for (u32 i = 0; i < n && r == qel_res_ok; ++i) r = enregistre_ligne(lignes[i]);
  return r;
}

}  // namespace

const BuiltinRow* qel_table_predicats(u32 k, u32* n) {
  switch (k) {
    case 1:
      *n = std::size(kPredicats1);
      return kPredicats1;
    case 2:
      *n = std::size(kPredicats2);
      return kPredicats2;
    case 3:
      *n = std::size(kPredicats3);
      return kPredicats3;
    default:
      *n = 0;
      return nullptr;
  }
}

qel_res qel_enregistre_predicats_1() { return enregistre_table(1); }
qel_res qel_enregistre_predicats_2() { return enregistre_table(2); }
qel_res qel_enregistre_predicats_3() { return enregistre_table(3); }

qel_res qel_enregistre_predicats() {
  qel_res r = qel_enregistre_predicats_1();
  if (r == qel_res_ok) r = qel_enregistre_predicats_2();
  if (r == qel_res_ok) r = qel_enregistre_predicats_3();
  return r;
}
