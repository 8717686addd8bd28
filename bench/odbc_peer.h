// A connection of a benchmark's own through the driver manager, for the
// plain ODBC loops the database layer is compared with.
#pragma once
#include <string>

#include "host/odbc_loader.h"

struct OdbcPeer {
  const HostOdbc* api = host_odbc();
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  SQLHSTMT h = nullptr;

  // Connects by the connection string; autocommit off when asked.
  explicit OdbcPeer(std::string source, bool autocommit = true) {
    api->alloc_handle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    api->set_env_attr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    api->alloc_handle(SQL_HANDLE_DBC, env, &dbc);
    SQLSMALLINT n = 0;
    api->driver_connect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(source.data()), SQL_NTS, nullptr,
                        0, &n, SQL_DRIVER_NOPROMPT);
    if (!autocommit)
      api->set_connect_attr(dbc, SQL_ATTR_AUTOCOMMIT,
                            reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
    api->alloc_handle(SQL_HANDLE_STMT, dbc, &h);
  }
  ~OdbcPeer() {
    api->free_handle(SQL_HANDLE_STMT, h);
    api->disconnect(dbc);
    api->free_handle(SQL_HANDLE_DBC, dbc);
    api->free_handle(SQL_HANDLE_ENV, env);
  }
  OdbcPeer(const OdbcPeer&) = delete;
  OdbcPeer& operator=(const OdbcPeer&) = delete;

  SQLRETURN direct(std::string sql) {
    return api->exec_direct(h, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS);
  }
  SQLRETURN prepare(std::string sql) {
    return api->prepare(h, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS);
  }
};
