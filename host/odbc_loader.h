// The ODBC driver manager (unixODBC's libodbc.so.2), opened with the dynamic
// loader on first need so that the program starts without it.
#pragma once
#include <sql.h>
#include <sqlext.h>

// The entry points the database layer calls; all non-null once loaded.
struct HostOdbc {
  SQLRETURN (*alloc_handle)(SQLSMALLINT, SQLHANDLE, SQLHANDLE*);
  SQLRETURN (*free_handle)(SQLSMALLINT, SQLHANDLE);
  SQLRETURN (*set_env_attr)(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER);
  SQLRETURN (*set_connect_attr)(SQLHDBC, SQLINTEGER, SQLPOINTER, SQLINTEGER);
  SQLRETURN(*connect)
  (SQLHDBC, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT);
  SQLRETURN(*driver_connect)
  (SQLHDBC, SQLHWND, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*, SQLUSMALLINT);
  SQLRETURN (*exec_direct)(SQLHSTMT, SQLCHAR*, SQLINTEGER);
  SQLRETURN (*prepare)(SQLHSTMT, SQLCHAR*, SQLINTEGER);
  SQLRETURN(*bind_parameter)
  (SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLULEN, SQLSMALLINT, SQLPOINTER,
   SQLLEN, SQLLEN*);
  SQLRETURN (*execute)(SQLHSTMT);
  SQLRETURN (*bind_col)(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*);
  SQLRETURN (*fetch)(SQLHSTMT);
  SQLRETURN (*get_data)(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*);
  SQLRETURN (*free_stmt)(SQLHSTMT, SQLUSMALLINT);
  SQLRETURN (*end_tran)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT);
  SQLRETURN(*get_diag_rec)
  (SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLCHAR*, SQLINTEGER*, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*);
  SQLRETURN(*columns)
  (SQLHSTMT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
   SQLSMALLINT);
  SQLRETURN(*tables)
  (SQLHSTMT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
   SQLSMALLINT);
  SQLRETURN (*disconnect)(SQLHDBC);
  SQLRETURN (*row_count)(SQLHSTMT, SQLLEN*);
  SQLRETURN (*num_result_cols)(SQLHSTMT, SQLSMALLINT*);
  SQLRETURN(*describe_col)
  (SQLHSTMT, SQLUSMALLINT, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*, SQLSMALLINT*, SQLULEN*,
   SQLSMALLINT*, SQLSMALLINT*);
  SQLRETURN (*get_info)(SQLHDBC, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT*);
  SQLRETURN (*close_cursor)(SQLHSTMT);
  SQLRETURN(*primary_keys)
  (SQLHSTMT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT);
};

// The driver manager's entry points, loading the library on the first call;
// nullptr when it cannot be opened or lacks an entry (asked again next time).
const HostOdbc* host_odbc();

// The library file to open from now on (tests name a missing one); nullptr
// restores libodbc.so.2. Forgets a loaded table (the library stays mapped).
void host_odbc_set_library(const char* name);
