// Starting programs on the host: splitting a command line into arguments by
// the rules of Windows programs, and spawning a program directly (never
// through a shell).
#pragma once
#include <string>
#include <vector>

#include "host/arena.h"

// Splits a command line into arguments:
// - arguments are separated by blanks and tabs outside double quotes;
// - a double quote opens or closes a quoted part (not kept); inside a quoted
//   part two double quotes give one literal double quote;
// - 2n backslashes before a double quote give n backslashes and the quote
//   acts as above; 2n+1 backslashes before it give n backslashes and a
//   literal double quote; backslashes elsewhere are kept as they are;
// - "" alone gives an empty argument.
// With program_first, the first argument is read as a program name: up to
// the next blank, or, when it starts with a double quote, up to the next
// double quote, backslashes kept as they are.
std::vector<std::string> host_split_command_line(const char* line, bool program_first);

// Starts program with the arguments argv (argv[0] included; an empty argv
// runs the program with argv[0] = program). With search_path and a program
// name without '/', the program is looked for along PATH. A non-empty
// directory becomes the child's working directory. The child inherits the
// environment and standard input, output and error, and no other
// descriptor. Gives 0 and the child's process id, or the system error number
// (the program missing, the directory missing, ...). Children that have
// ended are collected at each call.
int host_spawn(const char* program, const std::vector<std::string>& argv, const char* directory,
               bool search_path, u32* pid);

// Waits for a child started by host_spawn to end. 0 and its exit code (128
// plus the signal number when a signal ended it), or the system error number.
// Any id that is not a child started by host_spawn and not yet collected
// gives ECHILD without waiting for anything.
int host_wait(u32 pid, int* exit_code);

// Collects the children started by host_spawn that have ended, without
// waiting for the others.
void host_reap_children();
