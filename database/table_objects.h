// Writes of object banks: a row of a one-key class mirrors the object its
// key holds, a row of a two-key class the pair [k0, k1]; the record that puts
// the objects a failing bank write changed back as they were.
#pragma once
#include <vector>

#include "database/table_records.h"

// What one bank write did to knowledge-base objects: each object's slots as
// they were before its first change, and the objects to destroy once every
// row is written. While a record is current the object writes below note
// into it.
class ObjetsEcrits {
 public:
  ObjetsEcrits();
  ~ObjetsEcrits();
  ObjetsEcrits(const ObjetsEcrits&) = delete;
  ObjetsEcrits& operator=(const ObjetsEcrits&) = delete;
  // Notes the slots of the object (an atom) unless noted already.
  qel_res note(const Value* objet);
  // Queues an object to destroy when the write is kept.
  qel_res detruit_plus_tard(const Value* objet);
  // The write is kept: the queued objects are destroyed. 1, or 0 for an
  // object the knowledge base could not destroy (those before it are gone).
  qel_res valide();
  // The write is undone: every noted object gets its slots back.
  void annule();

 private:
  struct Etat;
  std::vector<Etat*> etats_;
  std::vector<Value> a_detruire_;
  ObjetsEcrits* avant_;
};

// Writes the listed columns of the row (current values) to its mirrored
// object or pair: a bound value with the write selector, a free one with the
// clear selector; on a row whose key changed, every column, the pair moved
// from its old keys to its new ones. 1; 11 for a free key; qel_res_mauvais_type (10) for a class
// with neither one nor two keys or an object slot that is neither an atom
// nor a list of atoms; the messages' codes.
qel_res qel_table_objet_ecrit(qel_mot_contexte, const RowLocator* loc,
                              const std::vector<i32>& cols);
// Makes the pair of a new row of a two-key class exist (k1 connected to k0's
// slot of the first key column) and writes its bound columns. 1; qel_res_mauvaise_sorte (11) for a
// free key; qel_res_mauvais_type (10) for a class without two keys; the messages' codes.
qel_res qel_table_objet_insere(qel_mot_contexte, const RowLocator* loc);
// Deletes the mirrored object (one key, destroyed as built-in 111 does) or
// pair (two keys: k1 disconnected from k0, the pair's slots cleared), named
// by the row's keys as last written. An object or link already gone is done.
// 1; 0 for an object the knowledge base kept; qel_res_mauvais_type (10) for another key count.
qel_res qel_table_objet_detruit(qel_mot_contexte, const RowLocator* loc);
