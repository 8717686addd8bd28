// What the engine's start-up and built-in table take from modules not yet in
// the tree: the handlers of those built-ins (each answers 46, "built-in not
// available") and the initialisers of later modules (each answers 1). When a
// module lands, its entries here are removed and its own functions take their
// place in the built-in table and the initialisation chain.
#pragma once
#include "engine/descriptor.h"

// The handler of a built-in whose module is not in the tree: always 46.
qel_res qel_predicat_indisponible(Value* const* args, u32 count, Value* result);

// Handlers of the engine registrars' rows whose module is not in the tree yet,
// named as the module will name them; the comment gives the built-in numbers.
namespace a_venir {
using H = BuiltinHandler;
inline constexpr H kNd = qel_predicat_indisponible;

// Knowledge base: bank change tracking.
inline constexpr H qel_definit_nslot = kNd;  // 117
inline constexpr H qel_nslot_defini = kNd;   // 118
inline constexpr H qel_cherche_nslot = kNd;  // 119
inline constexpr H qel_nslot_objet = kNd;    // 120
inline constexpr H qel_nslot_valeurs = kNd;  // 1635
inline constexpr H qel_libere_nslot = kNd;   // 121

// Knowledge base: bank indexes.
inline constexpr H qel_lit_enregistrement_ordre = kNd;  // 164
inline constexpr H qel_cherche_index = kNd;             // 1767
inline constexpr H qel_index_banque = kNd;              // 1759
inline constexpr H qel_construit_index = kNd;           // 1760

// Knowledge base: bank records.
inline constexpr H qel_enregistrement_par_cle = kNd;     // 113
inline constexpr H qel_enregistrement_par_nom = kNd;     // 115
inline constexpr H qel_lit_enregistrement_banque = kNd;  // 164
inline constexpr H qel_banque_cree = kNd;                // 212
inline constexpr H qel_banque_lit = kNd;                 // 213
inline constexpr H qel_banque_ecrit = kNd;               // 214
inline constexpr H qel_banque_efface = kNd;              // 215

// Knowledge base: banks and loaded files.
inline constexpr H qel_liste_banques = kNd;        // 135
inline constexpr H qel_lit_info_banque = kNd;      // 136
inline constexpr H qel_ecrit_info_banque = kNd;    // 137
inline constexpr H qel_vide_banque_simple = kNd;   // 265
inline constexpr H qel_vide_banque = kNd;          // 266
inline constexpr H qel_banque_modifiee = kNd;      // 308
inline constexpr H qel_arme_delai = kNd;           // 309
inline constexpr H qel_liste_objets_banque = kNd;  // 352

// Knowledge base: compiled-file tools.
inline constexpr H qel_analyse_blocs = kNd;          // 2042
inline constexpr H qel_copie_fichier_compile = kNd;  // 1938

// Knowledge base: loading bank files.
inline constexpr H qel_charge_banque_defaut = kNd;  // 259
inline constexpr H qel_charge_banque = kNd;         // 259, 260
inline constexpr H qel_charge_objets_banque = kNd;  // 351
inline constexpr H qel_recharge_banque = kNd;       // 1815

// Knowledge base: long-instance record cache.
inline constexpr H qel_cree_table_nslot = kNd;                // 1783
inline constexpr H qel_statistiques_instances_longues = kNd;  // 1784

// Knowledge base: member queries.
inline constexpr H qel_fixe_table_banque = kNd;          // 114
inline constexpr H qel_instances_modele = kNd;           // 165
inline constexpr H qel_decrit_modele_court = kNd;        // 2003
inline constexpr H qel_decrit_modele = kNd;              // 2003
inline constexpr H qel_cherche_instance_par_slot = kNd;  // 168

// Knowledge base: saving.
inline constexpr H qel_sauvegarde_courte = kNd;  // 261
inline constexpr H qel_sauvegarde = kNd;         // 262

// Knowledge base: timer objects.
inline constexpr H qel_timer_cree = kNd;     // 369
inline constexpr H qel_timer_detruit = kNd;  // 370
inline constexpr H qel_timer_periode = kNd;  // 371
inline constexpr H qel_timer_relance = kNd;  // 372

// Platform: directories.
inline constexpr H qel_reglage_date_heure = kNd;  // 337
inline constexpr H qel_liste_repertoire = kNd;    // 368

// Built-in library.
inline constexpr H qel_detruit_instance = kNd;           // 111
inline constexpr H qel_non_disponible_6 = kNd;           // 126
inline constexpr H qel_non_disponible_3 = kNd;           // 127
inline constexpr H qel_atome_genre_nom = kNd;            // 133
inline constexpr H qel_genre_atome = kNd;                // 134
inline constexpr H qel_nombre_texte = kNd;               // 138
inline constexpr H qel_type_valeur = kNd;                // 141
inline constexpr H qel_valeur_texte = kNd;               // 142
inline constexpr H qel_decompose_terme = kNd;            // 143
inline constexpr H qel_arite = kNd;                      // 1983
inline constexpr H qel_clauses_procedure = kNd;          // 1984
inline constexpr H qel_atome_codes = kNd;                // 152
inline constexpr H qel_texte_codes = kNd;                // 153
inline constexpr H qel_nom_unique = kNd;                 // 2564
inline constexpr H qel_trace = kNd;                      // 167
inline constexpr H qel_non_disponible_2 = kNd;           // 194
inline constexpr H qel_non_disponible_1 = kNd;           // 195, 196, 232
inline constexpr H qel_non_disponible_5 = kNd;           // 221
inline constexpr H qel_non_disponible = kNd;             // 228
inline constexpr H qel_banque_libre = kNd;               // 263
inline constexpr H qel_incremente = kNd;                 // 267
inline constexpr H qel_decremente = kNd;                 // 268
inline constexpr H qel_oublie_procedure = kNd;           // 269
inline constexpr H qel_decompose_date = kNd;             // 270
inline constexpr H qel_affecte_slots = kNd;              // 271
inline constexpr H qel_version_programme = kNd;          // 2249
inline constexpr H qel_repertoire_courant = kNd;         // 274
inline constexpr H qel_info_systeme = kNd;               // 297
inline constexpr H qel_lit_fichier_delimite = kNd;       // 306
inline constexpr H qel_decoupe_texte = kNd;              // 1636
inline constexpr H qel_ecrit_valeur_format = kNd;        // 313
inline constexpr H qel_lit_valeur_format = kNd;          // 314
inline constexpr H qel_format_value = kNd;               // 315
inline constexpr H qel_masque_liste = kNd;               // 2539
inline constexpr H qel_espace_disque = kNd;              // 316
inline constexpr H qel_chemin_depart = kNd;              // 317
inline constexpr H qel_chemin_programme = kNd;           // 2201
inline constexpr H qel_bascule_chrono = kNd;             // 2202
inline constexpr H qel_fichier_existe = kNd;             // 320
inline constexpr H qel_cree_repertoire = kNd;            // 321
inline constexpr H qel_supprime_fichier = kNd;           // 322
inline constexpr H qel_copie_fichier = kNd;              // 323
inline constexpr H qel_copie_fichier_mode = kNd;         // 323
inline constexpr H qel_concatene_fichiers = kNd;         // 1823
inline constexpr H qel_deplace_fichier = kNd;            // 324
inline constexpr H qel_lzw_compress = kNd;               // 325
inline constexpr H qel_lzw_expand = kNd;                 // 326
inline constexpr H qel_date_fichier = kNd;               // 327
inline constexpr H qel_taille_fichier = kNd;             // 328
inline constexpr H qel_lit_profil = kNd;                 // 2095
inline constexpr H qel_date_heure_courante = kNd;        // 336
inline constexpr H qel_date_heure_ms = kNd;              // 336
inline constexpr H qel_ajoute_mois = kNd;                // 338
inline constexpr H qel_decoupe_chemin = kNd;             // 340
inline constexpr H qel_ecrit_fichier_pc_mac = kNd;       // 341
inline constexpr H qel_lance_commande = kNd;             // 342
inline constexpr H qel_lance_commande_fenetre = kNd;     // 342
inline constexpr H qel_lance_processus = kNd;            // 2362
inline constexpr H qel_lance_processus_complet = kNd;    // 2362
inline constexpr H qel_liste_processus = kNd;            // 2149
inline constexpr H qel_fichier_ouvre = kNd;              // 353
inline constexpr H qel_fichier_ferme = kNd;              // 354
inline constexpr H qel_fichier_deplace = kNd;            // 355
inline constexpr H qel_fichier_position = kNd;           // 356
inline constexpr H qel_fichier_ouvre_defaut = kNd;       // 357
inline constexpr H qel_fichier_ferme_defaut = kNd;       // 358
inline constexpr H qel_lit_ligne_defaut = kNd;           // 359
inline constexpr H qel_lit_ligne_defaut_format = kNd;    // 360
inline constexpr H qel_lit_ligne_objet = kNd;            // 361
inline constexpr H qel_fichier_lit_ligne = kNd;          // 362
inline constexpr H qel_decoupe_ligne = kNd;              // 363
inline constexpr H qel_separateur_champs = kNd;          // 364
inline constexpr H qel_ecrit_ligne_defaut = kNd;         // 365
inline constexpr H qel_fichier_copie_contenu = kNd;      // 2353
inline constexpr H qel_fichier_ajoute_fichier = kNd;     // 2354
inline constexpr H qel_fichier_ecrit_ligne = kNd;        // 366
inline constexpr H qel_decoupe_chaine_separateur = kNd;  // 367
inline constexpr H qel_hasard = kNd;                     // 376
inline constexpr H qel_repertoire_temporaire = kNd;      // 1702
inline constexpr H qel_nom_fichier_temporaire = kNd;     // 1703
inline constexpr H qel_dbf_selection = kNd;              // 2105
inline constexpr H qel_dbf_selection_champs = kNd;       // 2105
inline constexpr H qel_dbf_lit = kNd;                    // 2106
inline constexpr H qel_joue_son = kNd;                   // 2333
inline constexpr H qel_lit_fichier_binaire = kNd;        // 2528
inline constexpr H qel_mantisse_exposant = kNd;          // 2328
inline constexpr H qel_puissance = kNd;                  // 390
inline constexpr H qel_minimum_liste = kNd;              // 1770
inline constexpr H qel_maximum_liste = kNd;              // 1771
inline constexpr H qel_teste_interruption_n = kNd;       // 391
inline constexpr H qel_reel_etendu_ajoute = kNd;         // 393
inline constexpr H qel_reel_etendu_soustrait = kNd;      // 394
inline constexpr H qel_reel_etendu_multiplie = kNd;      // 395
inline constexpr H qel_reel_etendu_divise = kNd;         // 396
inline constexpr H qel_reel_etendu_modulo = kNd;         // 2228
inline constexpr H qel_reel_etendu_sin = kNd;            // 397
inline constexpr H qel_reel_etendu_cos = kNd;            // 398
inline constexpr H qel_reel_etendu_racine = kNd;         // 399
inline constexpr H qel_reel_etendu_abs = kNd;            // 400
inline constexpr H qel_reel_etendu_acos = kNd;           // 401
inline constexpr H qel_reel_etendu_asin = kNd;           // 402
inline constexpr H qel_reel_etendu_atan = kNd;           // 403
inline constexpr H qel_reel_etendu_exp = kNd;            // 404
inline constexpr H qel_reel_etendu_log10 = kNd;          // 405
inline constexpr H qel_reel_etendu_ln = kNd;             // 1684
inline constexpr H qel_reel_etendu_tan = kNd;            // 406
inline constexpr H qel_reel_etendu_puissance = kNd;      // 407
inline constexpr H qel_reel_etendu_compare = kNd;        // 408
inline constexpr H qel_reel_etendu_pi = kNd;             // 409
inline constexpr H qel_parite = kNd;                     // 410
inline constexpr H qel_predicat_vide = kNd;              // 1941
inline constexpr H qel_boite_message = kNd;              // 411
inline constexpr H qel_point_segment_distance = kNd;     // 1816
inline constexpr H qel_point_rectangle_distance = kNd;   // 2008
inline constexpr H qel_arguments_commande = kNd;         // 1715
inline constexpr H qel_parametre_format = kNd;           // 1719
inline constexpr H qel_construit_format = kNd;           // 1724
inline constexpr H qel_matrice_cree = kNd;               // 1731
inline constexpr H qel_matrice_detruit = kNd;            // 1732
inline constexpr H qel_vecteur_cree = kNd;               // 1733
inline constexpr H qel_vecteur_detruit = kNd;            // 1734
inline constexpr H qel_matrice_remplit = kNd;            // 1735
inline constexpr H qel_vecteur_remplit = kNd;            // 1736
inline constexpr H qel_matrice_liste = kNd;              // 1737
inline constexpr H qel_vecteur_liste = kNd;              // 1738
inline constexpr H qel_matrice_produit_vecteur = kNd;    // 1739
inline constexpr H qel_matrice_triangule = kNd;          // 1740
inline constexpr H qel_matrice_resout = kNd;             // 1741

// Database access.
inline constexpr H qel_nom_objet_libre = kNd;           // 113
inline constexpr H qel_table_ouvre_banque = kNd;        // 2395
inline constexpr H qel_table_declare_classe = kNd;      // 2396
inline constexpr H qel_table_query = kNd;               // 2397
inline constexpr H qel_table_synchronise_banque = kNd;  // 2398
inline constexpr H qel_table_ecrit_colonnes = kNd;      // 2399
inline constexpr H qel_table_libere_banque = kNd;       // 2400
inline constexpr H qel_table_compte_lignes = kNd;       // 2401
inline constexpr H qel_table_instance_par_cle = kNd;    // 2402
inline constexpr H qel_table_etat_instance = kNd;       // 2403
inline constexpr H qel_sql_cree_ligne = kNd;            // 2404
inline constexpr H qel_table_selection_instance = kNd;  // 2405
inline constexpr H qel_table_selection_banque = kNd;    // 2406
inline constexpr H qel_sql_clauses = kNd;               // 2407
inline constexpr H qel_table_rien = kNd;                // 2426
inline constexpr H qel_table_type_colonne = kNd;        // 2478
inline constexpr H qel_table_cellule_ligne = kNd;       // 2497
inline constexpr H qel_table_drapeaux_banque = kNd;     // 2571
inline constexpr H qel_table_synchronise_tout = kNd;    // 2574
inline constexpr H qel_table_purge_tout = kNd;          // 2575
inline constexpr H qel_odbc_connexion = kNd;            // 382
inline constexpr H qel_odbc_commande = kNd;             // 383
inline constexpr H qel_odbc_select_instances = kNd;     // 384
inline constexpr H qel_odbc_lie = kNd;                  // 385
inline constexpr H qel_odbc_mappe_classe = kNd;         // 386
inline constexpr H qel_odbc_decrit_tables = kNd;        // 387
inline constexpr H qel_odbc_charge_instances = kNd;     // 388
inline constexpr H qel_odbc_list_tables = kNd;          // 1756
inline constexpr H qel_odbc_deconnexion = kNd;          // 1757
inline constexpr H qel_sql_requete_exemple = kNd;       // 1758
}  // namespace a_venir

// ---- Initialisers of later modules (each answers 1 until its module lands) ----

// Numbered data files: the atom record, built-ins 2205 and 2209, the slot table.
qel_res qel_datafile_register();
// Stores the process's current directory into the engine current directory
// (qel_valeur_courante); 1, or 0 when it cannot be read.
qel_res msdos_CurrentDirectory();
// Text-file objects: the file model, default input and output, line buffers.
qel_res qel_init_fichiers();
// LZW compression: the node pools.
qel_res qel_lzw_init();
// ODBC-mapped classes: the ODBC atoms, the connection class, the SQL buffer.
qel_res qel_init_classes_odbc();
// Table-backed classes: the statement backend's atoms.
qel_res qel_sql_init_atomes();
// Change journals: their atoms and built-ins.
qel_res qel_enregistre_journaux();
// Templates: their atoms and built-ins 2159 and 2160.
qel_res qel_template_register();

// ---- Database layer start and message step ----

// Puts the ODBC layer in its initial state. 1.
qel_res qel_odbc_init();
// The message loop's per-message step of the ODBC layer: nothing while no
// connection exists. 1.
qel_res qel_odbc_end_all();

// ---- Application start ----

// Room the two name buffers of nom_application must have.
inline constexpr u32 kNomApplicationTaille = 8;
// Copies the application base name "pelvorn" with its zero into both buffers
// (each at least kNomApplicationTaille bytes), sets *length to 8 and
// *visible to 0 (the main window starts hidden). Always 1.
qel_res nom_application(char* name, char* title, u32* length, u32* visible);
// The application's start chain: its module registrar (enregistre_application)
// and the steps of the reasoning modules; stops at the first result other
// than 1 and gives it.
qel_res init_application();
// The registrar of the application's built-ins: runs the engine core's
// registrar qel_enregistre_predicats_noyau; 1 or its first other result.
qel_res enregistre_application();
