// The table of services the reasoning modules call across their layer.
#include "reasoning/services.h"

namespace {

// Each placeholder ignores its arguments and answers qel_res_non_disponible, so a call made before
// the system fills the table fails with that code instead of calling through an empty pointer.
qel_res formate(qel_mot_contexte, Value*, Value*, Value*) { return qel_res_non_disponible; }
qel_res liste_texte(Value*, Value*, u32) { return qel_res_non_disponible; }
qel_res concatene(qel_mot_contexte, Value*, Value*) { return qel_res_non_disponible; }
qel_res parametre(qel_mot_contexte, Value*) { return qel_res_non_disponible; }
qel_res etape() { return qel_res_non_disponible; }
qel_res genre(qel_mot_contexte, Value*, Value*) { return qel_res_non_disponible; }

// formate fills both format entries and etape all three start-up steps, since their signatures
// match.
constexpr ReasoningServices kDefaut{formate, formate, liste_texte, concatene, parametre,
                                    etape,   etape,   etape,       genre};

// The live table starts as a copy of kDefaut; the system overwrites entries through the pointer
// returned below, while kDefaut keeps the placeholders.
ReasoningServices g_services = kDefaut;

}  // namespace

ReasoningServices* qel_services_raisonnement() { return &g_services; }
const ReasoningServices& qel_services_raisonnement_defaut() { return kDefaut; }
