// The engine's three built-in registrars: each module declares its built-ins
// in its own table; this file only fixes the order they are registered in.
#include "system/builtin_table.h"

#include <iterator>
#include <map>
#include <vector>

#include "builtins/library_builtins.h"
#include "database/database_builtins.h"
#include "engine/scripts/engine_builtins.h"
#include "host/qel_assert.h"
#include "kbase/kbase_builtins.h"
#include "kbase/objects.h"
#include "system/app_start.h"
#include "system/main_window.h"

namespace {

// 309 arms the main window's inactivity time-out.
qel_res arme_delai(qel_mot_contexte, Value* minutes0) {
  const Value* minutes = qel_arg(minutes0);
  // The cast makes a value with its top bit set count as negative, so such a value is rejected
  // with qel_res_mauvais_type.
  if (minutes->tag != qel_tag_entier || static_cast<i32>(minutes->data) < 0)
    return qel_res_mauvais_type;
  return qel_arme_delai_inactivite(minutes->data);
}

// The system's own built-ins.
constexpr BuiltinRow kLignesSysteme[] = {
    qel_ligne<qel_copie_presse_papiers, 1>(1813),
    qel_ligne<qel_colle_presse_papiers, 1>(1814),
    qel_ligne<qel_quit, 0>(162, 32),
    qel_ligne<qel_charge_banques_depart, 0>(256, 82),
    qel_ligne<arme_delai, 1>(309, 221),
    qel_ligne<qel_appelle_fonction_objet, 2>(343),
    qel_ligne<qel_appelle_fonction_objet_si_defini, 2>(344),
};

// The built-in numbers of each registrar, in registration order. The order
// is fixed: it decides the order the names' atoms are made in.
constexpr u32 kOrdre1[] = {
    106,  107,  108,  109,  110,  111,  112,  2222, 113,  114,  1657, 115,  116,  1804, 1783,
    1784, 117,  118,  119,  120,  1635, 121,  124,  1813, 1814, 126,  127,  128,  129,  132,
    133,  134,  135,  136,  137,  138,  139,  140,  141,  142,  143,  144,  145,  146,  1983,
    1984, 1835, 147,  1985, 148,  149,  150,  151,  152,  153,  2564, 2114, 2256, 162,  2395,
    2396, 2397, 2398, 2399, 2400, 2401, 2402, 2403, 2404, 2405, 2406, 2407, 2426, 2478, 2497,
    2571, 2574, 2575, 164,  165,  166,  2003, 167,  168,  1767, 2143, 2144, 2145, 2146, 169,
    194,  195,  196,  212,  213,  214,  215,  221,  228,  232};
// 256, 309, 343 and 344 from kLignesSysteme are listed here, so they belong to registrar 2.
constexpr u32 kOrdre2[] = {256, 257,  258, 259, 2042, 260,  261, 262,  1938, 263,  264,  265,  266,
                           267, 268,  269, 270, 271,  2249, 274, 279,  280,  1759, 1760, 295,  297,
                           306, 1636, 308, 309, 313,  314,  315, 2539, 316,  317,  2201, 2202, 318,
                           319, 320,  321, 322, 323,  1823, 324, 325,  326,  327,  328,  2095, 336,
                           337, 338,  340, 341, 342,  2362, 343, 344,  345,  2149};
constexpr u32 kOrdre3[] = {
    349,  350,  351,  1815, 352,  353,  354,  355,  356,  357,  358,  359,  360,  361,  362,  363,
    364,  365,  2353, 2354, 366,  367,  368,  369,  370,  371,  372,  376,  1702, 1703, 2105, 2106,
    382,  383,  384,  385,  386,  387,  388,  389,  2333, 2528, 2560, 2328, 390,  1770, 1771, 391,
    392,  1756, 1757, 1758, 393,  394,  395,  396,  2228, 397,  398,  399,  400,  401,  402,  403,
    404,  405,  1684, 406,  407,  408,  409,  410,  1941, 411,  1816, 2008, 1685, 1714, 1715, 1719,
    1724, 1731, 1732, 1733, 1734, 1735, 1736, 1737, 1738, 1739, 1740, 1741, 1944, 380,  381};
// Pins each list's length, so an edit that adds or drops a number by accident fails to compile.
static_assert(std::size(kOrdre1) == 100 && std::size(kOrdre2) == 62 && std::size(kOrdre3) == 95);

struct Registrars {
  // Indexed by registrar number minus one.
  std::vector<BuiltinRow> lignes[3];
};

// Each number of the order has exactly one row among the tables; the rows
// the order does not list follow in table order.
Registrars rassemble() {
  // The table order matters only for rows that no order lists: they are appended to registrar 3 in
  // this order.
  const std::span<const BuiltinRow> tables[] = {qel_lignes_moteur(), qel_lignes_kbase(),
                                                qel_lignes_bibliotheque(),
                                                qel_lignes_base_donnees(), kLignesSysteme};
  std::map<u32, const BuiltinRow*> par_numero;
  std::vector<const BuiltinRow*> toutes;
  for (std::span<const BuiltinRow> t : tables)
    for (const BuiltinRow& l : t) {
      // Each number must appear in one table only; par_numero keeps the first row for a number,
      // while toutes keeps every row in table order.
      const bool nouveau = par_numero.emplace(l.numero, &l).second;
      QEL_ASSERT(nouveau);
      toutes.push_back(&l);
    }
  Registrars r;
  const std::span<const u32> ordres[] = {kOrdre1, kOrdre2, kOrdre3};
  // k runs from 0 to 2 over the three orders, filling lignes[k].
  for (u32 k = 0; k < 3; ++k)
    for (u32 numero : ordres[k]) {
      const auto trouve = par_numero.find(numero);
      // A listed number with no row trips the assert; the continue skips it should the assert
      // return.
      QEL_ASSERT(trouve != par_numero.end());
      if (trouve == par_numero.end()) continue;
      r.lignes[k].push_back(*trouve->second);
      // Erasing marks the row as placed, so the leftover pass skips it, and a number listed twice
      // in the orders trips the assert the second time.
      par_numero.erase(trouve);
    }
  for (const BuiltinRow* l : toutes)
    if (par_numero.count(l->numero)) r.lignes[2].push_back(*l);
  return r;
}

const Registrars& registrars() {
  // Gathered once, on first use; the vectors live until exit, so the pointers that
  // qel_table_predicats hands out stay valid.
  static const Registrars r = rassemble();
  return r;
}

qel_res enregistre_registrar(u32 k) {
  u32 n = 0;
  // k is always 1 to 3 here, so lignes is never nullptr.
  const BuiltinRow* lignes = qel_table_predicats(k, &n);
  return qel_enregistre_lignes({lignes, n});
}

}  // namespace

const BuiltinRow* qel_table_predicats(u32 k, u32* n) {
  // Registrars are numbered from 1.
  if (k < 1 || k > 3) {
    *n = 0;
    return nullptr;
  }
  // For k = 2 this is lignes[1], whose first row is 256.
  const std::vector<BuiltinRow>& v = registrars().lignes[k - 1];
  *n = static_cast<u32>(v.size());
  return v.data();
}

qel_res qel_enregistre_predicats_1() { return enregistre_registrar(1); }
qel_res qel_enregistre_predicats_2() { return enregistre_registrar(2); }
qel_res qel_enregistre_predicats_3() { return enregistre_registrar(3); }

qel_res qel_enregistre_predicats() {
  qel_res r = qel_enregistre_predicats_1();
  if (r == qel_res_ok) r = qel_enregistre_predicats_2();
  // Registrar 3 runs last, so the unlisted rows are registered after every listed one.
  if (r == qel_res_ok) r = qel_enregistre_predicats_3();
  return r;
}
