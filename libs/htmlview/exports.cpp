// The sixteen exports of libPagova.so, on the WebKitGTK engine.
#include "libs/htmlview/htmlview.h"
#include "libs/htmlview/view.h"
#include "libs/htmlview/webkit_engine.h"

// C linkage keeps each export's name unmangled, and default visibility keeps it in the dynamic
// symbol table even when the library is built with hidden visibility by default, so the host can
// look these functions up by name.
#define PAGOVA_EXPORT extern "C" __attribute__((visibility("default")))

// The factory is installed before view_create on every call, so the view being made gets the
// WebKitGTK engine; the int returned is view_create's answer as it stands.
PAGOVA_EXPORT int HTMLCreerCtrl(int x, int y, int cx, int cy, unsigned int parent) {
  view_set_engine_factory(make_webkit_engine);
  return view_create(x, y, cx, cy, parent);
}
PAGOVA_EXPORT void HTMLDetruireCtrl(void) { view_destroy(); }
PAGOVA_EXPORT void HTMLOuvrirFichier(const char* pathOrUrl) { view_open(pathOrUrl); }
PAGOVA_EXPORT void HTMLAfficherCtrl(void) { view_show(); }
PAGOVA_EXPORT void HTMLCacherCtrl(void) { view_hide(); }
PAGOVA_EXPORT void HTMLImprimerCtrl(int waitForSpooler, int printBackgrounds) {
  view_print(waitForSpooler, printBackgrounds);
}
PAGOVA_EXPORT void HTMLScrollVertical(int pixels) { view_scroll_vertical(pixels); }
PAGOVA_EXPORT void HTMLScrollHorizontal(int pixels) { view_scroll_horizontal(pixels); }
PAGOVA_EXPORT void HTMLInitBaseRegistrePDF(void) { view_init_pdf_presets(); }
// Neither text is checked here: code and language, null included, go to view_exec_script as given.
PAGOVA_EXPORT void HTMLExecScript(const char* code, const char* language) {
  view_exec_script(code, language);
}
PAGOVA_EXPORT void HTMLRefresh(void) { view_refresh(); }
PAGOVA_EXPORT void HTMLPagePrecedente(void) { view_back(); }
PAGOVA_EXPORT void HTMLPageSuivante(void) { view_forward(); }
PAGOVA_EXPORT int HTMLExistePageSuivante(void) { return view_can_forward(); }
PAGOVA_EXPORT int HTMLExistePagePrecedente(void) { return view_can_back(); }
PAGOVA_EXPORT void HTMLRestaurerFocus(int on) { view_restore_focus(on); }
