// The ODBC layer's statement record, for the parts of the database layer
// that read result sets through the statement handle itself.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "host/arena.h"
#include "host/odbc_loader.h"

// A value bound to a marker of the prepared text, and how it is bound. The
// driver reads the buffers at each execution: a value bound as the one before
// it is written in place and not bound again.
struct OdbcLiaison {
  SQLSMALLINT type_c = 0, type_sql = 0, echelle = 0;
  SQLULEN taille = 0;
  SQLPOINTER donnee = nullptr;
  SQLLEN longueur = 0;
  bool operator==(const OdbcLiaison&) const = default;
};
struct OdbcParametre {
  std::string texte;
  int64_t entier = 0;
  double reel = 0;
  SQLLEN indicateur = 0;
  OdbcLiaison liaison;
  bool lie = false;  // the driver holds the binding above
};

struct OdbcInstruction {
  SQLHSTMT h = nullptr;
  u32 lien = 0;         // the number of the connection record
  std::string prepare;  // the text prepared on the handle, run again without preparing
  // The values bound to the markers of prepare, kept bound between its
  // executions; their buffers stay where the driver was given them (the
  // vector is resized only with no binding held).
  std::vector<OdbcParametre> parametres;
};
