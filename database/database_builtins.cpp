// The database access built-ins that the engine registrars register: one row
// per built-in, its handler checked against its argument count.
#include "database/database_builtins.h"

#include "database/odbc.h"
#include "database/odbc_classes.h"
#include "database/odbc_instances.h"
#include "database/table_banks.h"
#include "database/table_records.h"
#include "database/table_rowops.h"
#include "database/table_rows.h"
#include "database/table_sql.h"
#include "database/table_sync.h"
#include "kbase/bank_records.h"

namespace {

// Built-in 384 beside the knowledge base's call of the same name.
constexpr auto kSelectionOdbc =
    static_cast<qel_res (*)(qel_mot_contexte, Value*, Value*, Value*, Value*, Value*, Value*)>(
        qel_odbc_select_instances);

// Each row gives a handler and its argument count as template arguments and the built-in's number
// as the call argument; qel_ligne2 puts two handlers, with counts 3 and 4, in the row for 113. The
// rows are not in number order, and the header promises registration order, so their order here is
// that order. Built-in 384 goes through kSelectionOdbc, the cast that picks the six-argument
// overload of qel_odbc_select_instances.
constexpr BuiltinRow kLignes[] = {
    qel_ligne2<qel_table_nom_libre, 3, qel_enregistrement_par_cle, 4>(113, 5),
    qel_ligne<qel_table_ouvre_banque, 3>(2395),
    qel_ligne<qel_table_declare_classe, 5>(2396),
    qel_ligne<qel_table_interroge, 3>(2397),
    qel_ligne<qel_table_synchronise_banque, 4>(2398),
    qel_ligne<qel_table_supprime_ligne, 1>(2399),
    qel_ligne<qel_table_libere_banque, 2>(2400),
    qel_ligne<qel_table_compte_lignes, 3>(2401),
    qel_ligne<qel_table_instance_par_cle, 2>(2402),
    qel_ligne<qel_table_etat_instance, 5>(2403),
    qel_ligne<qel_sql_cree_ligne, 4>(2404),
    qel_ligne<qel_table_selection_instance, 2>(2405),
    qel_ligne<qel_table_selection_banque, 3>(2406),
    qel_ligne<qel_sql_clauses, 5>(2407),
    qel_ligne<qel_table_rien, 4>(2426),
    qel_ligne<qel_table_type_colonne, 4>(2478),
    qel_ligne<qel_table_cellule_ligne, 2>(2497),
    qel_ligne<qel_table_drapeaux_banque, 4>(2571),
    qel_ligne<qel_table_synchronise_tout, 0>(2574),
    qel_ligne<qel_table_purge_tout, 0>(2575),
    qel_ligne<qel_odbc_connexion, 5>(382),
    qel_ligne<qel_odbc_commande, 3>(383),
    qel_ligne<kSelectionOdbc, 6>(384),
    qel_ligne<qel_odbc_lie, 5>(385),
    qel_ligne<qel_odbc_mappe_classe, 5>(386),
    qel_ligne<qel_odbc_decrit_tables, 2>(387),
    qel_ligne<qel_odbc_charge_instances, 3>(388),
    qel_ligne<qel_odbc_list_tables, 4>(1756),
    qel_ligne<qel_odbc_deconnexion, 1>(1757),
    qel_ligne<qel_sql_requete_exemple, 6>(1758),
};

}  // namespace

// The span covers the static array kLignes, so it stays valid for the whole run.
std::span<const BuiltinRow> qel_lignes_base_donnees() { return kLignes; }
