// The engine's own table of built-in rows.
#include "engine/scripts/engine_builtins.h"

#include "base/channels.h"
#include "engine/files/files.h"
#include "engine/interp/construct_bodies.h"
#include "engine/interp/interrupt.h"
#include "engine/scripts/scripts.h"
#include "engine/text/convert.h"
#include "engine/text/messages.h"
#include "engine/text/print.h"
#include "engine/text/text_compare.h"
#include "engine/values/lists.h"
#include "engine/values/values.h"

namespace {

// In the engine registrars' order.
constexpr BuiltinRow kLignes[] = {
    qel_ligne<qel_affiche_texte_valeur, 2>(124, 8),
    qel_ligne<qel_longueur_chaine, 2>(146),
    qel_ligne<qel_compte_occurrences, 3>(1835),
    qel_ligne<qel_compare_textes, 4>(147),
    qel_ligne<qel_distance_textes, 3>(1985),
    qel_ligne<qel_copie_clauses_procedure, 3>(2114),
    qel_ligne<qel_charge_fichier_script, 1>(257, 83),
    qel_ligne<qel_bi_charge_messages, 1>(258, 175),
    qel_ligne<qel_erreur_fichier, 1>(264),
    qel_ligne<qel_bi_texte_message, 4>(295, 179),
    qel_ligne<out_ferme_fichier, 0>(319, 158),
    qel_ligne<qel_operation_ensembles, 4>(345, 113),
    qel_ligne<qel_declenche_interruption, 0>(392),
    qel_ligne<qel_decompresse_fichier, 2>(1714),
    qel_ligne<qel_bi_ouvre_messages_fixes, 1>(1944),
    qel_ligne<qel_point_decimal, 0>(380),
    qel_ligne<qel_restaure_point_decimal, 0>(381),
};

}  // namespace

// Gives a view over the whole constant table kLignes in its declared order. Each row is built by
// qel_ligne from a function and an integer template argument, with one or two numbers as call
// arguments. The table is static, so the span stays valid for the whole process and refers to rows
// that never change.
std::span<const BuiltinRow> qel_lignes_moteur() { return kLignes; }
