// The start-up information table and its empty answers.
#include "engine/files/start_info.h"

namespace {

void aucun_texte(char* out) { out[0] = '\0'; }
u32 zero() { return 0; }
u32 un() { return 1; }

// Every text entry writes "" and every number answers 0, except menus_actifs, which answers 1 so
// that menus and bars stay on.
constexpr InfoDepart kVide = {aucun_texte, aucun_texte, aucun_texte, aucun_texte, zero,       zero,
                              un,          zero,        zero,        aucun_texte, aucun_texte};

InfoDepart g_info = kVide;

}  // namespace

InfoDepart* qel_info_depart() { return &g_info; }
// Copies the empty table back, dropping every entry the start-up installed.
void qel_reset_info_depart() { g_info = kVide; }
