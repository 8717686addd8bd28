// Line-end conversion between the CR, LF and CR LF conventions of texts.
#include "builtins/line_ends.h"

#include <cstring>
#include <string>

#include "kbase/objects.h"

namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';

bool mode_valide(i32 mode) { return mode == kFinsCr || mode == kFinsLf || mode == kFinsCrLf; }
char octet_de(i32 mode) { return mode == kFinsCr ? kCr : kLf; }

// The text converted by the pair (from, to) of valid, different modes.
void convertit(const char* text, u32 n, i32 from, i32 to, std::string* out) {
  out->clear();
  if (from == kFinsCrLf) {
    // Only an LF that follows a CR is dropped: a lone CR keeps the byte
    // after it, and a final CR never takes the terminating NUL.
    const char fin = octet_de(to);
    for (u32 i = 0; i < n; ++i) {
      const bool paire = text[i] == kCr && i + 1 < n && text[i + 1] == kLf;
      out->push_back(paire ? fin : text[i]);
      if (paire) ++i;
    }
    return;
  }
  if (to == kFinsCrLf) {
    const char fin = octet_de(from);
    for (u32 i = 0; i < n; ++i) {
      if (text[i] == fin) {
        out->push_back(kCr);
        out->push_back(kLf);
      } else {
        out->push_back(text[i]);
      }
    }
    return;
  }
  const char de = octet_de(from);
  const char vers = octet_de(to);
  out->assign(text, n);
  for (char& c : *out)
    if (c == de) c = vers;
}

}  // namespace

qel_res qel_count_line_ends(i32 mode, const char* text, u32 length, u32* count) {
  if (!mode_valide(mode)) return qel_res_echec;
  u32 n = 0;
  for (u32 i = 0; i < length; ++i) {
    if (mode == kFinsCrLf) {
      if (text[i] == kCr && i + 1 < length && text[i + 1] == kLf) {
        ++n;
        ++i;
      }
    } else if (text[i] == octet_de(mode)) {
      ++n;
    }
  }
  *count = n;
  return qel_res_ok;
}

qel_res qel_convert_line_ends(Value* source, Value* destination, i32 from, i32 to) {
  if (from == to || from == kFinsAucune) return qel_res_ok;
  if (!mode_valide(from) || !mode_valide(to)) return qel_res_echec;
  const Value* s = qel_arg(source);
  const char* text = nullptr;
  qel_res r = qel_texte_de_valeur(s, &text);
  if (r != qel_res_ok) return r;
  const u32 n = static_cast<u32>(strlen(text));
  std::string out;
  convertit(text, n, from, to, &out);
  if (out.size() > kMaxString) return qel_res_trop_long;
  if (s->tag == qel_tag_chaine && out.size() == n) {
    memcpy(const_cast<char*>(text), out.data(), n);
    return qel_res_ok;
  }
  Value* d = qel_arg(destination);
  if (!est_libre(*d)) return qel_res_mauvais_type;
  return qel_chaine_depuis_octets(kCtxEngine, d, static_cast<u32>(out.size()), out.data());
}
