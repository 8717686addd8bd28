// The report the example diagnostic application writes in a normal batch
// run, as the whole-program tests of the example expect it.
#pragma once

inline constexpr const char* kRapportNormal =
    "rapport de diagnostic: [temperature,pression,tension,regime]\n"
    "temperature: [defaut,7]\n"
    "pression: [normal,-7]\n"
    "tension: [normal,-6]\n"
    "regime: [defaut,200]\n"
    "verdict: \"plusieurs defauts a reparer\"\n";
