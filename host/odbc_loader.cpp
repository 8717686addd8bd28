// Opening the ODBC driver manager with the dynamic loader.
#include "host/odbc_loader.h"

#include <dlfcn.h>

#include <string>

namespace {

// The soname unixODBC installs, used until host_odbc_set_library names another.
constexpr const char* kLibrary = "libodbc.so.2";

std::string g_library = kLibrary;
HostOdbc g_table{};
// g_table is handed out only while this is true.
bool g_loaded = false;

// Resolves one entry into *slot; false when missing.
template <typename F>
bool entry(void* lib, const char* name, F* slot) {
  *slot = reinterpret_cast<F>(dlsym(lib, name));
  // The cast stores dlsym's address as the slot's function type.
  return *slot != nullptr;
}

// The && chain stops at the first missing entry, leaving t partly filled. The caller then discards
// it.
bool resolve(void* lib, HostOdbc* t) {
  return entry(lib, "SQLAllocHandle", &t->alloc_handle) &&
         entry(lib, "SQLFreeHandle", &t->free_handle) &&
         entry(lib, "SQLSetEnvAttr", &t->set_env_attr) &&
         entry(lib, "SQLSetConnectAttr", &t->set_connect_attr) &&
         entry(lib, "SQLConnect", &t->connect) &&
         entry(lib, "SQLDriverConnect", &t->driver_connect) &&
         entry(lib, "SQLExecDirect", &t->exec_direct) && entry(lib, "SQLPrepare", &t->prepare) &&
         entry(lib, "SQLBindParameter", &t->bind_parameter) &&
         entry(lib, "SQLExecute", &t->execute) && entry(lib, "SQLBindCol", &t->bind_col) &&
         entry(lib, "SQLFetch", &t->fetch) && entry(lib, "SQLGetData", &t->get_data) &&
         entry(lib, "SQLFreeStmt", &t->free_stmt) && entry(lib, "SQLEndTran", &t->end_tran) &&
         entry(lib, "SQLGetDiagRec", &t->get_diag_rec) && entry(lib, "SQLColumns", &t->columns) &&
         entry(lib, "SQLTables", &t->tables) && entry(lib, "SQLDisconnect", &t->disconnect) &&
         entry(lib, "SQLRowCount", &t->row_count) &&
         entry(lib, "SQLNumResultCols", &t->num_result_cols) &&
         entry(lib, "SQLDescribeCol", &t->describe_col) && entry(lib, "SQLGetInfo", &t->get_info) &&
         entry(lib, "SQLCloseCursor", &t->close_cursor) &&
         entry(lib, "SQLPrimaryKeys", &t->primary_keys);
}

}  // namespace

const HostOdbc* host_odbc() {
  if (g_loaded) return &g_table;
  // Each call while not loaded opens the library again, so a failure is retried next time.
  void* lib = dlopen(g_library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) return nullptr;
  // Resolving into a local keeps g_table from ever holding a partial table.
  HostOdbc t{};
  if (!resolve(lib, &t)) {
    // Drops the reference this failed attempt took.
    dlclose(lib);
    return nullptr;
  }
  g_table = t;
  g_loaded = true;
  return &g_table;
}

void host_odbc_set_library(const char* name) {
  g_library = name ? name : kLibrary;
  // The next host_odbc call opens the new name. Pointers returned earlier still see the old
  // entries until a load succeeds.
  g_loaded = false;
}
