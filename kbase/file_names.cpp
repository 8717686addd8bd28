// File names with a default extension.
#include "kbase/file_names.h"

std::string qel_nom_avec_extension(const std::string& nom, const std::string& extension) {
  const size_t n = extension.size();
  // With "cr": "a" and ".cr" (size 3, not above 3) get ".cr" appended; "a.tx" becomes "a.cr".
  if (nom.size() <= n + 1 || nom[nom.size() - n - 1] != '.') return nom + "." + extension;
  return nom.substr(0, nom.size() - n) + extension;
}

std::string qel_nom_fichier_cr(const std::string& nom) { return qel_nom_avec_extension(nom, "cr"); }
