// What the object-bank rule script expects, on SQLite and PostgreSQL alike:
// the parts table it starts from, the trace it prints and the rows it leaves.
#pragma once

// The table; the caller may put the SQL type of a database-made key.
inline constexpr const char* kTablePieces =
    "create table parts(id integer primary key, name text unique);"
    "insert into parts values(1, 'vis'), (2, 'ecrou');";
// The trace in two parts: the refused statement's diagnostic comes between.
inline constexpr const char* kTraceBanqueObjets =
    "ecrit: 1\n"
    "objets: [c3,\"vert\",1200,\"noir\"]\n"
    "restent: [\"vert\",\"noir\"]\n";
inline constexpr const char* kTraceBanqueObjetsRefus =
    "refus: 1\n"
    "apres refus: [\"vert\",\"noir\"]\n"
    "apres reprise: [\"jaune\"]\n"
    "annulee: 1\n"
    "apres annulation: [\"jaune\"]\n"
    "crochet maj: [[vue_c,0,0],[couleur],extra]\n"
    "crochet efface: [[vue_c,0,0],extra]\n"
    "garde: \"jaune\"\n";
inline constexpr const char* kPiecesFinales = "select id, name from parts order by id;";
inline constexpr const char* kPiecesFinalesAttendues = "1|vis courte\n2|ecrou\n";
