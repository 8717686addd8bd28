// The one view a process keeps, behind the library's exports: made, used and
// destroyed through these calls. A call made while another runs (a host
// procedure reached from a wait) never frees the view that call uses: the
// view is destroyed when the outermost call returns.
#pragma once
#include "host/arena.h"
#include "libs/htmlview/engine.h"

struct CHTMLBase;

// The engine the next views run on.
void view_set_engine_factory(EngineFactory factory);

// The view (nullptr when there is none or it is being destroyed).
CHTMLBase* view_current();

// The operations behind the exports, in their order.
int view_create(int x, int y, int cx, int cy, u32 parent);
void view_destroy();
void view_open(const char* path_or_url);
void view_show();
void view_hide();
void view_print(int wait_for_spooler, int print_backgrounds);
void view_scroll_vertical(int pixels);
void view_scroll_horizontal(int pixels);
void view_init_pdf_presets();
void view_exec_script(const char* code, const char* language);
void view_refresh();
void view_back();
void view_forward();
int view_can_forward();
int view_can_back();
void view_restore_focus(int on);
