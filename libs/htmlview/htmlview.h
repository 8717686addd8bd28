// Pagova, the HTML view, as a host program loads it (libPagova.so): one view
// of HTML and PDF documents under a window of the host, told to the host by
// messages sent to that window. See docs/htmlview.md.
//
// Every call is made on the host's GUI thread. While a call waits it runs the
// host's messages, so the host's window procedures run inside it.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Sent to the host's window before every navigation of the view (pages,
// links, script, history, redirects, frames): wparam 0, lparam the address
// of a PagovaCopyData whose dwData is 1, cbData the length of the URL text
// (at most 254 bytes) and lpData that text, zero-terminated.
#define PAGOVA_WM_COPYDATA 0x004A
// Sent on a change of the history commands when HTMLRestaurerFocus(1) was
// called: wparam the view's window.
#define PAGOVA_WM_SETFOCUS 0x0007

struct PagovaCopyData {
  uintptr_t dwData;
  unsigned int cbData;
  const void* lpData;
};

// Makes the view at x, y, cx by cy pixels in the parent window (hidden until
// shown); a view made before is destroyed first. Nonzero when made; 0 for an
// unknown parent or when the browser engine cannot start (no display).
int HTMLCreerCtrl(int x, int y, int cx, int cy, unsigned int parent);
// Destroys the view (at the end of the outermost call when called from a
// procedure the view's own call runs).
void HTMLDetruireCtrl(void);
// Opens a path ('\' or '/', drive prefix, relative) or an http, https or
// file URL, or "about:blank"; returns once the host was told, then waits for
// the load (not for a ".pdf" path).
void HTMLOuvrirFichier(const char* pathOrUrl);
void HTMLAfficherCtrl(void);
void HTMLCacherCtrl(void);
// Prints the page (a PDF document: its own pages) as a job on the default
// printer; waitForSpooler nonzero waits (at most 20 s) until the queue shows
// the job; printBackgrounds nonzero prints backgrounds.
void HTMLImprimerCtrl(int waitForSpooler, int printBackgrounds);
void HTMLScrollVertical(int pixels);
void HTMLScrollHorizontal(int pixels);
// Presets the PDF viewer's two settings in the store.
void HTMLInitBaseRegistrePDF(void);
// Runs JavaScript ("JavaScript", "JScript" or "") in an HTML page.
void HTMLExecScript(const char* code, const char* language);
void HTMLRefresh(void);
void HTMLPagePrecedente(void);
void HTMLPageSuivante(void);
int HTMLExistePageSuivante(void);
int HTMLExistePagePrecedente(void);
// 1: send PAGOVA_WM_SETFOCUS on history command changes; other values: not.
void HTMLRestaurerFocus(int on);

#ifdef __cplusplus
}
#endif
