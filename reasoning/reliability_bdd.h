// Exact measures of the union of a term list's states without its disjoint
// products: a reduced ordered decision diagram of the union, built from the
// terms themselves. Its size follows the structure of the system (terms
// that share no component stay side by side), where the number of disjoint
// products multiplies across independent parts.
#pragma once
#include <vector>

#include "reasoning/reliability_core.h"

// The probability that some term holds, each component up with l.haut[k]
// and down with l.bas[k]. 1; qel_res_interruption (8) on ESC;
// qel_res_hors_limite when another route is needed: a component the terms
// fix has literal probabilities that are no numbers or do not add up to 1,
// or the diagram would grow past its bound, or the components of one
// independent part (terms linked by shared components) are too many for it.
qel_res rel_bdd_probabilite(const TermesCreux& t, const Literaux& l, double* p);

// Per component k, the probability of the states of the union with k at s
// whose change at k leaves the union, in *critique (n entries; 0 for a
// component no term fixes). The larger of a component's two literal
// probabilities is taken as 1 minus the smaller. Codes as above.
qel_res rel_bdd_critiques(const TermesCreux& t, const Literaux& l, i8 s,
                          std::vector<long double>* critique);
