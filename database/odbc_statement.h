// The ODBC layer's statement record, for the parts of the database layer
// that read result sets through the statement handle itself.
#pragma once
#include <string>

#include "host/arena.h"
#include "host/odbc_loader.h"

struct OdbcInstruction {
  SQLHSTMT h = nullptr;
  u32 lien = 0;         // the number of the connection record
  std::string prepare;  // the text prepared on the handle, run again without preparing
};
