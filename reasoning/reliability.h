// The reliability built-ins of the numeric module: preparation of a
// polynomial, component parameters and models, availability, reduction to
// disjoint products, failure frequency, mean times, importance measures and
// the Markov model of the terms.
#pragma once
#include "base/value.h"

// 438: prepares the polynomial (sign atom, polynomial, variable list[, alias
// lists L4, L5]): variable list, per-component lists, main term list.
qel_res numerique_prepare(Value* signe, Value* poly, Value* variables);
qel_res numerique_prepare_alias(Value* signe, Value* poly, Value* variables, Value* l4, Value* l5);
// 439: kind and parameters of component k (4 arguments: kind -1).
qel_res numerique_composant(Value* k, Value* p1, Value* p2, Value* p3);
qel_res numerique_composant_sorte(Value* k, Value* sorte, Value* p1, Value* p2, Value* p3);
// 1700: a fixed probability q of component k being down.
qel_res numerique_taux(Value* k, Value* q);
// 1605: the probability p of component k used by the simple sums (1606).
qel_res numerique_probabilite(Value* k, Value* p);
// 2343: (kind, time, P1, P2, P3, A, Q) of one component model.
qel_res numerique_sensibilite(Value* sorte, Value* temps, Value* p1, Value* p2, Value* p3, Value* a,
                              Value* q);
// 442: the steady availability of the main list (1712) or remainder (1713).
qel_res numerique_evalue(Value* liste, Value* dispo);
// 1606: the sum of the simple probabilities of 1605 over a list.
qel_res numerique_evalue_reste(Value* liste, Value* somme);
// 1683: the failure-rate-weighted mean repair time (main list), 0.0 for the
// remainder.
qel_res numerique_evalue_temps(Value* liste, Value* ratio);
// 440: reduces the main list to disjoint products (argument, report list,
// report kind).
qel_res numerique_reduit(Value* ignore, Value* rapport, Value* sorte);
// 443: the failure (s = +1) or repair (s = -1) frequency of a list.
qel_res numerique_frequence(Value* liste, Value* frequence);
// 445 and 444: the mean up-time and down-time integrals over a list.
qel_res numerique_temps_marche(Value* liste, Value* valeur);
qel_res numerique_temps_arret(Value* liste, Value* valeur);
// 449: the importance measures, steady and optionally at a time.
qel_res numerique_importance(Value* temps);
// 448: five measures of one component.
qel_res numerique_importance_temps(Value* temps, Value* composant, Value* ib, Value* critique,
                                   Value* diagnostic, Value* part, Value* reduction);
// 2165: improvement factor of one component.
qel_res numerique_amelioration(Value* mesure, Value* temps, Value* objet, Value* exclus,
                               Value* resultat);
// 441: probability at a time of the list under a simple model, or Markov
// survival.
qel_res numerique_evolution(Value* mesure, Value* sorte, Value* temps, Value* resultat,
                            Value* liste, Value* exclus);
// 1742: the sum of the mean sojourn times of the Markov model of a list.
qel_res numerique_survie(Value* liste, Value* somme);
