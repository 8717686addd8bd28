// Clock and process services of the os_ layer. The engine clock is the host
// clock shifted by two offsets (days and seconds) that the application sets
// through os_date_heure; programs are started directly, never through a
// shell.
#include "system/processes.h"

#include <cerrno>
#include <string>
#include <vector>

#include "base/trace.h"
#include "engine/text/convert.h"
#include "engine/values/unify.h"
#include "engine/values/values.h"
#include "host/clock.h"
#include "host/files.h"
#include "host/process.h"
#include "platform/calendar.h"

namespace {

constexpr int64_t kSecondesParJour = kSecondesJour;
constexpr char kSeparateurChemin = '/';
constexpr const char* kTraceCommande = "os_CreateProcess command_complete";
constexpr const char* kTraceEchec = "os_CreateProcess";

i32 g_decalage_jours = 0;
i32 g_decalage_secondes = 0;

int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

bool est_nombre(const Value& v) {
  return v.tag == qel_tag_entier || v.tag == qel_tag_reel || v.tag == qel_tag_decimal ||
         v.tag == qel_tag_long;
}

// The offset that makes the clock read the Value from now on: 0 for a free
// Value, number - maintenant for a number; 0 (failure) for another kind, 7
// beyond 32 bits.
qel_res decalage_pour(const Value* v, int64_t maintenant, i32* out) {
  if (est_libre(*v)) {
    *out = 0;
    return qel_res_ok;
  }
  if (!est_nombre(*v)) return qel_res_echec;
  i32 n = 0;
  qel_res r = qel_valeur_en_long(v, &n, qel_arrondi_zero);
  if (r != qel_res_ok) return r;
  const int64_t d = n - maintenant;
  if (d < INT32_MIN || d > INT32_MAX) return qel_res_hors_limite;
  *out = static_cast<i32>(d);
  return qel_res_ok;
}

bool vide(const char* s) { return !s || !*s; }

// A relative path taken from the current directory.
std::string chemin_absolu(const char* chemin) {
  if (chemin[0] == kSeparateurChemin) return chemin;
  char cwd[4096];
  if (!host_current_directory(cwd, sizeof cwd)) return chemin;
  std::string r(cwd);
  if (r.empty() || r.back() != kSeparateurChemin) r += kSeparateurChemin;
  return r + chemin;
}

}  // namespace

void os_init_horloge() {
  g_decalage_jours = 0;
  g_decalage_secondes = 0;
}

u32 os_GetTickCount(u32* out) {
  *out = host_clock().ticks();
  return *out;
}

qel_res os_date_heure(Value* jour, Value* secondes, OsDateHeure* out) {
  HostLocalTime t{};
  if (!host_local_time(host_clock().now(), &t)) return qel_res_echec_systeme;
  *out = OsDateHeure{t.year, t.month, t.day, t.hour, t.minute, t.second, t.millis};
  int64_t jour_courant = 0;
  qel_res jr = qel_numero_jour(t.year, t.month, t.day, &jour_courant);
  if (jr != qel_res_ok) return jr;
  const int64_t seconde_courante = int64_t{t.hour} * 3600 + t.minute * 60 + t.second;

  Value* j = nullptr;
  Value* s = nullptr;
  qel_res r = deref_value(jour, &j);
  if (r != qel_res_ok) return r;
  r = deref_value(secondes, &s);
  if (r != qel_res_ok) return r;

  if (est_libre(*j) && est_libre(*s)) {
    int64_t sec = seconde_courante + g_decalage_secondes;
    const int64_t report = floor_div(sec, kSecondesParJour);
    sec -= report * kSecondesParJour;
    const int64_t jours = jour_courant + g_decalage_jours + report;
    if (jours < INT32_MIN || jours > INT32_MAX) return qel_res_hors_limite;
    r = qel_unifie_long(kCtxEngine, j, static_cast<i32>(jours));
    if (r != qel_res_ok) return r;
    return qel_unifie_long(kCtxEngine, s, static_cast<i32>(sec));
  }

  // Both offsets are worked out before either changes.
  i32 dj = 0;
  i32 ds = 0;
  r = decalage_pour(j, jour_courant, &dj);
  if (r != qel_res_ok) return r;
  r = decalage_pour(s, seconde_courante, &ds);
  if (r != qel_res_ok) return r;
  g_decalage_jours = dj;
  g_decalage_secondes = ds;
  return qel_res_ok;
}

qel_res os_horloge_jour_secondes(i32* day, i32* seconds) {
  Value j = kFreeValue, s = kFreeValue;
  OsDateHeure t{};
  const qel_res r = os_date_heure(&j, &s, &t);
  if (r != qel_res_ok) return r;
  *day = static_cast<i32>(j.data);
  *seconds = static_cast<i32>(s.data);
  return qel_res_ok;
}

qel_res os_WinExec(const char* commande, u32) {
  std::vector<std::string> args = host_split_command_line(commande, true);
  if (args.empty()) return qel_res_echec;
  u32 pid = 0;
  return host_spawn(args[0].c_str(), args, nullptr, true, &pid) == 0 ? qel_res_ok : qel_res_echec;
}

qel_res os_CreateProcess(const char* application, const char* commande, const char* repertoire, u32,
                         u32* processus) {
  u32 pid = 0;
  std::vector<std::string> args = host_split_command_line(commande, true);
  int erreur = 0;
  if (!vide(application)) {
    erreur = host_spawn(chemin_absolu(application).c_str(), args, repertoire, false, &pid);
  } else {
    erreur = args.empty() ? ENOENT : host_spawn(args[0].c_str(), args, repertoire, true, &pid);
  }
  if (erreur != 0) {
    // Second attempt: the application inside the directory, the command
    // line's words as its arguments, in the current directory. The argument
    // list is built directly; the line traced only shows what it stands for.
    std::string programme = vide(repertoire) ? "" : repertoire;
    if (!programme.empty()) programme += kSeparateurChemin;
    if (!vide(application)) programme += application;
    std::string ligne = "\"" + programme + "\" " + (commande ? commande : "");
    qel_trace_texte(kTraceCommande, ligne.c_str());
    std::vector<std::string> reprise{programme};
    for (std::string& a : host_split_command_line(commande, false)) reprise.push_back(std::move(a));
    erreur = host_spawn(programme.c_str(), reprise, nullptr, true, &pid);
  }
  if (erreur != 0) {
    qel_trace_long(kTraceEchec, erreur);
    return qel_res_echec;
  }
  *processus = pid;
  return qel_res_ok;
}
