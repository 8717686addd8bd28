// Attaching the sentence library to a process and detaching it: every
// global object made, and unmade in reverse.
#pragma once
#include <string>

// Sets the library up as loaded from modulePath (the application form of
// its file name): LANGUE.INI, the trace, the library directory, the
// dictionary registry, then the language, font, line-breaking objects,
// direction globals and the language's external application.
void sm_library_attach(const std::string& modulePath);
// Deletes the registry (freeing the outside libraries), then stops the
// external application and deletes the language objects; every global back
// to its state before attachment.
void sm_library_detach();
