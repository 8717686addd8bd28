// What the sub-table and long-value rule script expects of its database, on
// SQLite and PostgreSQL alike: the tables it starts from, the trace it
// prints and the rows it leaves.
#pragma once
#include <string>

// The tables, with the SQL types of the key (made by the database) and of
// the bytes.
inline std::string tables_liens(const std::string& cle, const std::string& octets) {
  return "create table engins(id " + cle + " primary key, nom text unique, photo " + octets +
         ", notice text);"
         "create table options(engin_id integer, rang integer, code text, qte integer);"
         "create table pneus(engin_id integer, taille text);";
}
// The rows, with the database's literal of the bytes 00 ff 10 (inserted, not
// updated, so that the rows come back in key order).
inline std::string liens_depart(const std::string& photo) {
  return "insert into engins(id, nom, photo, notice) values(1, 'grue', " + photo +
         ", 'levage'), (2, 'pelle', null, null);"
         "insert into options values(1, 1, 'z', 3), (1, 0, 'x', 1), (2, 0, 'y', 5);"
         "insert into pneus values(1, 'r15'), (1, 'r16');";
}
// The bytes the script reads from photo.bin and writes as a long value.
inline constexpr char kPhoto[] = "\x00\x01\xff'\r\n";
inline constexpr const char* kTraceLiens =
    "options: [[\"x\",1],[\"z\",3]]\n"
    "pneus: [[\"r15\"],[\"r16\"]]\n"
    "ecrit: 1\n"
    "encore: 0\n"
    "nouvelle: [[\"c\",6]]\n"
    "videes: []\n"
    "notice: \"levage\"\n"
    "sans notice: 1\n"
    "photo: 1\n";
// After the refused write (and the database's diagnostic).
inline constexpr const char* kTraceRefus =
    "refus: 1\n"
    "en attente: [[\"q\",9]]\n"
    "apres purge: \"levage\"\n"
    "fin: 1\n";
inline constexpr const char* kSousLignesFinales =
    "select 'o', engin_id, rang, code, qte from options order by 2, 3;"
    "select 'p', engin_id, taille from pneus order by 2, 3;";
inline constexpr const char* kSousLignesAttendues =
    "o|1|0|a|4\n"
    "o|1|1|b|5\n"
    "o|3|0|c|6\n"
    "p|1|r15\n"
    "p|1|r16\n"
    "p|2|r17\n";
// The long values, the bytes in lower-case hexadecimal.
inline constexpr const char* kLonguesAttendues =
    "1|grue||levage\n"
    "2|pelle|0001ff270d0a|O'Brien'); DROP TABLE engins; --\n"
    "3|benne||\n";
