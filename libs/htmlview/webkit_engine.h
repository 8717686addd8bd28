// The browser engine on WebKitGTK, rendering offscreen.
#pragma once
#include "libs/htmlview/engine.h"

// A new WebKitGTK engine; GTK starts when the first one is created.
std::unique_ptr<HtmlEngine> make_webkit_engine();
