// Test helper for the text reader and the script loader: an engine whose
// constructs, operators and numeric functions carry readable names (given
// through the message table before the interpreter starts), reader error
// messages whose text is "[line:eN]", and small helpers to read texts, write
// script files and capture what the loader reports.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "engine/scripts/scripts.h"
#include "engine/tests/interp_fixture.h"
#include "engine/tests/message_fixture.h"
#include "engine/text/convert.h"
#include "host/files.h"

namespace script_test {

// Names given to predefined atoms through their message numbers.
struct Name {
  u32 message;
  const char* text;
};
// Category 7 (numbers below 1500).
inline constexpr Name kVocabulary[] = {
    {1007, "var_nommee"},
    {1008, "var_anonyme"},
    {1009, "lie"},
    {1010, "unifie"},
    {1011, "vrai"},
    {1012, "echec"},
    {1014, "si"},
    {1015, "sauf"},
    {1016, "compte"},
    {1017, "pour_tous"},
    {1018, "pour_chaque"},
    {1019, "filtre"},
    {1020, "tant_que"},
    {1021, "delie"},
    {1022, "ou"},
    {1023, "et"},
    {1033, "affecte"},
    {1034, "egal"},
    {1035, "different"},
    {1036, "superieur"},
    {1037, "inferieur"},
    {1038, "superieur_egal"},
    {1039, "inferieur_egal"},
    {1040, "sortie"},
    {1041, "cas"},
    {1042, "+"},
    {1043, "*"},
    {1044, "/"},
    {1045, "-"},
    {1046, "active"},
    {1049, "fonctions"},
    {1050, "log10"},
    {1051, "ln"},
    {1052, "abs"},
    {1053, "sqrt"},
    {1054, "exp"},
    {1063, "entier"},
    {1064, "reel"},
};
// Category 0 (numbers from 1500 on).
inline constexpr Name kTexts[] = {{1658, "pour_banque"}, {2077, "sur_erreur"}, {2279, "protege"}};

inline std::string message_lines(const Name* names, size_t n) {
  std::string t;
  for (size_t i = 0; i < n; ++i)
    t += "[@" + std::to_string(names[i].message) + "]" + names[i].text + "\n";
  return t;
}

// Reader errors print as "[line:eN]"; the loader's other messages as short
// tags.
inline std::string loader_messages() {
  std::map<int, std::string> m = {
      {1, "<echec #1>"},  {2, "<absent #1>"},  {3, "<pas script #1>"}, {6, "[#1:#2]"},
      {7, "[#1:#2]"},     {84, "<tete #1>"},   {85, "<autre #1>"},     {86, "<repris #1>"},
      {87, "<arite #1>"}, {88, "<unique #1>"}, {100, "<en cours #1>"}};
  for (int n :
       {8,  9,  10, 11, 12, 13, 14, 15, 17, 18, 19, 20, 21,  22,  23,  24,  25,  26,  27, 28,
        29, 30, 31, 32, 33, 92, 93, 94, 95, 96, 97, 98, 101, 102, 103, 104, 105, 108, 109})
    m[n] = "e" + std::to_string(n);
  std::string t;  // the table is read in ascending order of number
  for (const auto& [n, text] : m) t += "[@" + std::to_string(n) + "]" + text + "\n";
  return t;
}

inline qel_res bring_up() {
  ensure_engine();
  installe_messages(qel_cat_vocabulaire,
                    message_lines(kVocabulary, std::size(kVocabulary)).c_str());
  installe_messages(qel_cat_textes, message_lines(kTexts, std::size(kTexts)).c_str());
  installe_messages(qel_cat_chargeur, loader_messages().c_str());
  installe_messages(qel_cat_information, "[@262]<charge #1>\n");
  qel_res r = qel_init_base();
  if (r == qel_res_ok) r = qel_init_modeles_objets();
  if (r == qel_res_ok) r = qel_init_interpreteur();
  if (r == qel_res_ok) r = qel_init_canaux(0);
  return r;
}

// Brings the engine up once per engine life.
inline void ensure_named_interpreter() {
  static u32 vue = 0;
  static qel_res r = qel_res_echec;
  if (premiere_fois(&vue)) r = bring_up();
  ASSERT_EQ(r, qel_res_ok);
}

// Captures what is written to the current channel while it lives.
class Capture {
 public:
  Capture() {
    out_canal_fenetre(&saved_);
    out_capture_tampon().clear();
  }
  ~Capture() { out_canal(saved_); }
  std::string text() const { return out_capture_tampon(); }

 private:
  u32 saved_ = 0;
};

// The "[line:eN]" reports found in a text, in order.
inline std::vector<std::string> reports(const std::string& text) {
  std::vector<std::string> out;
  for (size_t p = text.find("[", 0); p != std::string::npos; p = text.find("[", p + 1)) {
    size_t q = text.find("]", p);
    if (q == std::string::npos) break;
    std::string r = text.substr(p + 1, q - p - 1);
    if (r.find(":e") != std::string::npos) out.push_back(r);
  }
  return out;
}

// Writes text into a new file of the private temporary directory; its path.
inline std::string write_file(const std::string& text) {
  char name[512];
  host_file f = 0;
  if (host_temp_file(name, sizeof name, &f) != 0) return "";
  u32 put = 0;
  const bool ok = host_file_write(f, text.data(), static_cast<u32>(text.size()), &put) == 0 &&
                  put == text.size();
  host_file_close(f);
  return ok ? name : "";
}

// Rewrites an existing file.
inline bool rewrite_file(const std::string& path, const std::string& text) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
  return fclose(f) == 0 && ok;
}

// A number Value as a double (short, long, real); NaN otherwise.
inline double number(const Value* v) {
  Value* d = nullptr;
  if (deref_value(const_cast<Value*>(v), &d) != qel_res_ok) return 0.0 / 0.0;
  double x = 0;
  if (d->tag != qel_tag_entier && d->tag != qel_tag_long && d->tag != qel_tag_reel)
    return 0.0 / 0.0;
  qel_valeur_en_reel(d, &x);
  return x;
}

}  // namespace script_test
