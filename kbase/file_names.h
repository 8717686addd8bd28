// File names with a default extension: the script modules' atom names.
#pragma once
#include <string>

// The name with the extension: appended after "." unless the name already
// ends with "." and an extension of that length, which is then replaced by
// this one (a name at most one character longer than the extension always
// gets it appended).
std::string qel_nom_avec_extension(const std::string& nom, const std::string& extension);
// The same with the extension "cr" of script modules.
std::string qel_nom_fichier_cr(const std::string& nom);
