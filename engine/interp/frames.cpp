// Frame store, the main loop and the states that run procedures and goal lists.
#include <string>

#include "base/channels.h"
#include "engine/interp/constructs.h"
#include "engine/interp/interp.h"
#include "engine/interp/locals.h"
#include "engine/memory/memory_report.h"
#include "engine/values/atoms.h"
#include "engine/values/predefined.h"
#include "platform/os_memory.h"

namespace {

// Frame directory, in its own locked handle: {page count; last index;
// page addresses}. Pages are never given back.
struct FrameDirectory {
  u32 pages;
  i32 last;
  u32 page[1];
};
constexpr u32 kDirectoryHeader = 8;
constexpr u32 kPageHeader = 4;
constexpr u32 kPageBytes = kPageHeader + kFramesPerPage * kFrameBytes;

u32 g_directory = 0;
u32 g_directory_handle = 0;
// The error switch of built-in 167.
bool g_erreurs_en_echecs = false;

FrameDirectory* directory() { return at<FrameDirectory>(g_directory); }

// Most frame pages the store makes: 2048 pages of 64 frames, 131072 nested
// calls in about 42 MB of pages. The deepest rules of the example and the
// tests nest fewer than a hundred calls and a recursion over a list of
// 100 000 elements still fits, while a recursion without a base case stops
// here within a fraction of a second instead of taking the whole engine
// arena (4 GB) before anything refuses it.
constexpr u32 kMaxFramePages = 2048;

qel_res add_page() {
  u32 pages = directory()->pages;
  if (pages >= kMaxFramePages) return qel_res_trop_long;
  // The page comes first: when the directory cannot grow, freeing it again
  // leaves the store exactly as it was.
  // Not zeroed: frames are not cleared when pushed either, so every word
  // of one is written before it is read.
  u32 ph = 0, pa = 0;
  qel_res r = os_alloc_lock_brut(kPageBytes, &ph, &pa);
  if (r != qel_res_ok) return r;
  u32 h = g_directory_handle, a = g_directory;
  u32 used = kDirectoryHeader + 4 * pages;
  r = os_grow_handle(used, used + 4, &h, &a);
  if (r != qel_res_ok) {
    os_unlock_free(ph);
    return r;
  }
  g_directory_handle = h;
  g_directory = a;
  word_at(pa) = ph;
  FrameDirectory* d = directory();
  d->page[d->pages] = pa;
  ++d->pages;
  d->last += static_cast<i32>(kFramesPerPage);
  g_qel_pile_cadres.dernier = d->last;
  // The directory covers exactly its pages' frames.
  QEL_ASSERT(d->last + 1 == static_cast<i32>(d->pages * kFramesPerPage));
  return qel_res_ok;
}

// The interrupt and result 9 (text too long) pass where other failures become 0.
bool passes_unchanged(qel_res r) { return r == qel_res_interruption || r == qel_res_trop_long; }

// A result that ends the frames above it without being a plain outcome:
// neither success, failure, "no clause" (a failure once handed on) nor the
// break of a loop.
bool code_d_erreur(i32 r) {
  return r != qel_res_ok && r != qel_res_echec && r != kFrameNoClause && r != kFrameBreak;
}

// The goal that last gave an error code, so that a run which that code ends
// can say which goal ended it; and how the last outermost run ended.
struct Origine {
  u32 but = 0;
  i32 code = qel_res_ok;
};
Origine g_origine;
FinDeRun g_fin{0, 0, qel_res_ok};

void note_origine(u32 but, i32 code) {
  if (code_d_erreur(code)) g_origine = Origine{but, code};
}

u32 atome_du_but(const Value* goal) {
  if (goal->tag == qel_tag_atome) return goal->data;
  return goal->tag == qel_tag_terme ? term_block(*goal)->functor : 0;
}

// Starts a goal of a goal list or body; on anything but 1 the frame's result
// becomes 0 unless the answer was 8 or 9. Inline in every goal loop: it
// runs for every goal.
[[gnu::always_inline]] inline CallFrame* start_goal(CallFrame* f, const Value* goal, bool* ok) {
  // Every start sets the frame it hands back, whatever its answer.
  CallFrame* next;
  qel_res r = qel_start_but(goal, f, &next);
  *ok = r == qel_res_ok;
  if (!*ok) {
    f->resultat = passes_unchanged(r) ? r : qel_res_echec;
    note_origine(atome_du_but(goal), f->resultat);
    return f;
  }
  // A procedure that could not start (2, 3, 4 in its new frame), or a
  // construct that gave its outcome without a frame (in this one). Tested
  // first: this runs for every goal.
  if (code_d_erreur(next->resultat)) note_origine(atome_du_but(goal), next->resultat);
  return next;
}

// The entries of the frame's table (the first 64) that own a list or a
// compound: the only values worth handing over.
uint64_t owners_of_structures(const CallFrame* f) {
  constexpr u32 kMaskBits = 64;
  const u32 n = f->nb_variables < kMaskBits ? f->nb_variables : kMaskBits;
  const LocalEntry* e = local_entry(f->variables_locales, 0);
  uint64_t owners = 0;
  // A table holds a handful of entries: unrolled, the loop spends less on
  // its own counting than on the entries.
#pragma GCC unroll 4
  for (u32 i = 0; i < n; ++i) {
    const bool structure = e[i].inner.tag == qel_tag_liste || e[i].inner.tag == qel_tag_terme;
    owners |= uint64_t{e[i].kind == kLocalOwn && structure} << i;
  }
  return owners;
}

// The last goal of a clause body is the last reader of the clause's
// variables: when it is the unify construct, a variable it names once may
// hand its value over to the other side instead of having it copied, since
// the table is released as soon as the goal ends. True when it opened the
// move window, which the caller then closes after the goal: no one else
// opens it, so a window never opened needs no closing.
[[gnu::always_inline]] inline bool ouvre_deplacements(const CallFrame* f, Value* goal) {
  if (!f->variables_locales || goal->tag != qel_tag_terme) return false;
  const TermBlock* tb = term_block(*goal);
  const Value* unifie = predef(kPredefUnifie);
  if (tb->arity != 2 || unifie->tag != qel_tag_atome || tb->functor != unifie->data) return false;
  if ((atom_rec(tb->functor)->flags & (kFlagConstruction | kFlagNatif)) != kFlagConstruction)
    return false;
  const uint64_t owners = owners_of_structures(f);
  if (!owners) return false;
  const uint64_t mask = owners & qel_variables_uniques_dernier_but(f, goal);
  if (!mask) return false;
  qel_ouvre_deplacements(f->variables_locales, f->nb_variables, mask);
  return true;
}

}  // namespace

PileCadres g_qel_pile_cadres{-1, 0, -1};

void qel_fixe_erreurs_en_echecs(bool on) { g_erreurs_en_echecs = on; }
bool qel_erreurs_en_echecs() { return g_erreurs_en_echecs; }

void qel_reset_cadres() {
  g_erreurs_en_echecs = false;
  g_origine = Origine{};
  g_fin = FinDeRun{0, 0, qel_res_ok};
  g_directory = 0;
  g_directory_handle = 0;
  g_qel_pile_cadres = PileCadres{-1, 0, -1};
}

qel_res qel_init_cadres() {
  u32 h = 0, a = 0;
  qel_res r = os_alloc_lock(kDirectoryHeader, &h, &a);
  if (r != qel_res_ok) return r;
  g_directory = a;
  g_directory_handle = h;
  directory()->pages = 0;
  directory()->last = -1;
  g_qel_pile_cadres = PileCadres{-1, 0, -1};
  return qel_res_ok;
}

u32 qel_pages_cadres() { return g_directory ? directory()->pages : 0; }

CallFrame* qel_adresse_cadre(i32 index) {
  // Only frames of the store's pages have an address; the top one at most
  // is in use.
  QEL_ASSERT(index >= 0 && index <= directory()->last);
  u32 i = static_cast<u32>(index);
  return at<CallFrame>(directory()->page[i / kFramesPerPage] + kPageHeader +
                       (i % kFramesPerPage) * kFrameBytes);
}

qel_res qel_empile_cadre_debut_page(CallFrame** out) {
  PileCadres& p = g_qel_pile_cadres;
  if (p.sommet == p.dernier) {
    qel_res r = add_page();
    if (r != qel_res_ok) {
      qel_signale_memoire_epuisee(kEpuiseCadres);
      return r;
    }
  }
  ++p.sommet;
  *out = qel_adresse_cadre(p.sommet);
  p.adresse_sommet = addr(*out);
  return qel_res_ok;
}

void qel_depile_cadre() {
  PileCadres& p = g_qel_pile_cadres;
  QEL_ASSERT(p.sommet >= 0);
  --p.sommet;
  // Frames of a page are consecutive: the one below lies just before,
  // unless the popped frame was its page's first.
  if (p.sommet < 0)
    p.adresse_sommet = 0;
  else if ((p.sommet + 1) % static_cast<i32>(kFramesPerPage) == 0)
    p.adresse_sommet = addr(qel_adresse_cadre(p.sommet));
  else
    p.adresse_sommet -= kFrameBytes;
  QEL_ASSERT(p.sommet < 0 || at<CallFrame>(p.adresse_sommet) == qel_adresse_cadre(p.sommet));
}

void qel_termine_cadre(CallFrame* f) {
  // Frames end in the order they were pushed: the pop below takes f.
  QEL_ASSERT(qel_sommet_cadre() >= 0 && f == qel_cadre_sommet());
  Atom* callee = atom_rec(f->atome_appele);
  if (!(callee->flags & kFlagConstruction)) {
    if (BuiltinDescriptor* d = qel_descripteur(f->atome_appele)) --d->nb_appels_actifs;
  }
  if (f->drapeaux & kFrameClauseState) {
    if (f->activation > 1) qel_garde_copie_corps(f);
    qel_libere_variables_activation(f);
  }
  // The frame's result Value is its own (a copy of its parent's, or what a
  // built-in bound into it): released with the frame.
  release_value(&f->valeur_resultat);
  qel_depile_cadre();
}

namespace {

// Opens a goal iterator on the plain list `goals` for the loops that read
// goal i at index i: its kind, count and first cell-address word. The
// cursor words are left as they are: only the goal-by-goal frames read
// them, and they set them at the start of their body. The words of other
// kinds of iterator are never read for a plain one.
[[gnu::always_inline]] inline void open_goals_by_index(ListIterator* it, const Value* goals) {
  QEL_ASSERT(goals->tag == qel_tag_liste);
  const u32 count = list_block(*goals)->count;
  it->kind = kIterPlain;
  it->count = count;
  it->first = count ? goals->data + kListHeader : 0;
}

// A body of one goal, not a list: the goal starts at once and is the last.
// Out of line, so that opening a goal list saves no registers.
[[gnu::noinline]] CallFrame* start_single_goal(CallFrame* f, Value* body) {
  f->etat = kEtatFinCorps;
  bool ok = false;
  const bool moves = ouvre_deplacements(f, body);
  CallFrame* next = start_goal(f, body, &ok);
  if (moves) qel_ferme_deplacements();
  return next;
}

}  // namespace

CallFrame* qel_debut_corps(CallFrame* f) {
  // A clause chosen has a body.
  Value* body = at_nonzero<Value>(f->corps_clause);
  if (body->tag != qel_tag_liste) return start_single_goal(f, body);
  ListIterator& it = f->iterateur_buts;
  open_goals_by_index(&it, body);
  if (qel_corps_but_par_but(f)) [[unlikely]] {
    // qel_prend_but_suivant moves the cursor of such a frame's iterator.
    it.position = 0;
    it.current_ptr = it.first;
    it.current = it.count ? word_at(it.first) : 0;
  }
  f->indice_but = 0;
  f->etat = kEtatEtapeCorps;
  return f;
}

namespace {

// Starts a goal of f's body, the last one when `last`; nullptr when it did
// not start, f's body being over then.
[[gnu::always_inline]] inline CallFrame* start_body_goal(CallFrame* f, Value* goal, bool last) {
  bool ok = false;
  const bool moves = last && ouvre_deplacements(f, goal);
  CallFrame* next = start_goal(f, goal, &ok);
  if (moves) qel_ferme_deplacements();
  if (!ok) {
    f->etat = kEtatFinCorps;
    return nullptr;
  }
  return next;
}

// The next goals of a stored body run goal by goal (see
// qel_corps_but_par_but), each taken and passed before it starts: its start
// may move the frame onto a copy of the goals left. A goal that ends in
// place with f still running its stored body goal by goal leads on to the
// next at once, as in step_plain_goals; one that moved f onto a copy leaves
// the rest to the main loop.
[[gnu::noinline]] CallFrame* step_stored_goal(CallFrame* f) {
  for (;;) {
    const u32 count = f->iterateur_buts.count;
    if (f->indice_but == count) {
      f->etat = kEtatFinCorps;
      return f;
    }
    const bool last = f->indice_but + 1 == count;
    Value* goal = nullptr;
    const qel_res r = qel_prend_but_suivant(f, &goal);
    if (r != qel_res_ok) {
      f->resultat = r;
      f->etat = kEtatFinCorps;
      note_origine(f->atome_appele, r);
      return f;
    }
    CallFrame* next = start_body_goal(f, goal, last);
    if (!next) return f;
    if (next != f || f->resultat != qel_res_ok || f->etat != kEtatEtapeCorps ||
        !qel_corps_but_par_but(f))
      return next;
  }
}

// A goal that ends in place (a native built-in, a construct run in f)
// with f's result still 1 and f still in its body leaves the next goal to
// the next turn of the main loop, which would come straight back here with
// nothing else done between: it starts at once.
//
// A body is a plain list (a body of any other tag is one goal, started by
// qel_debut_corps): goal i is read at index i from the first cell-address
// word, and only indice_but moves. The iterator's cursor is kept in step by
// the goal-by-goal frames alone (qel_prend_but_suivant), the only readers
// of it; a frame that leaves that mode reopens it on its own copy.
[[gnu::always_inline]] inline CallFrame* step_plain_goals(CallFrame* f) {
  for (;;) {
    const ListIterator& it = f->iterateur_buts;
    QEL_ASSERT(it.kind == kIterPlain);
    const u32 i = f->indice_but;
    if (i == it.count) {
      f->etat = kEtatFinCorps;
      return f;
    }
    const bool last = i + 1 == it.count;
    Value* goal = cell(word_at(it.first + 4 * i));
    // Moved past the goal before it starts: nothing reads a plain body's
    // index but this loop, and a frame whose goal does not start ends.
    f->indice_but = i + 1;
    CallFrame* next = start_body_goal(f, goal, last);
    if (!next) return f;
    if (next != f || f->resultat != qel_res_ok || f->etat != kEtatEtapeCorps) return next;
  }
}

// The step of a frame in its body. A frame never enters the goal-by-goal
// mode once in its body: the mode picks the loop. The plain one runs in
// line in the main loop's chained steps, so that the turns from a call to
// the next save and restore no registers between them.
[[gnu::always_inline]] inline CallFrame* etape_corps(CallFrame* f) {
  return qel_corps_but_par_but(f) ? step_stored_goal(f) : step_plain_goals(f);
}

// A goal that ends without a frame of its own (a native built-in, a
// construct run in place) leaves its result in f and the run in f's hands:
// the next goal starts here at once, and the end of the run goes back to
// etat_retour directly. Both are what the next turns of the main loop
// would do, with no other work between them (the state passed through,
// kEtatRetourSousButs, only leads on to etat_retour).
[[gnu::always_inline]] inline CallFrame* etape_sous_buts(CallFrame* f) {
  // Which argument runs is f's own: only its state routines start another
  // run (qel_lance_sous_buts, which read its Value), never a goal that ends
  // in place.
  Value* goals = at_nonzero<Value>(f->arguments[f->argument_buts]);
  for (;;) {
    CallFrame* next = f;
    bool ok = false;
    // The index moves past a goal before its start: nothing reads it but
    // this loop, and a run whose goal does not start is over.
    if (goals->tag == qel_tag_liste) {
      // A plain list (qel_lance_sous_buts opens no other): goal i is read at
      // index i, as in a body.
      const ListIterator& it = f->iterateur_buts;
      QEL_ASSERT(it.kind == kIterPlain);
      const u32 i = f->indice_but;
      if (i == it.count) break;
      f->indice_but = i + 1;
      next = start_goal(f, cell(word_at(it.first + 4 * i)), &ok);
    } else {
      if (f->indice_but == 1) break;
      f->indice_but = 1;
      next = start_goal(f, goals, &ok);
    }
    if (!ok) break;
    if (next != f) return next;
    // A goal that failed or gave a code ends the run as the main loop
    // would: back to etat_retour with the result.
    if (f->resultat != qel_res_ok) break;
  }
  f->etat = f->etat_retour;
  return f;
}

}  // namespace

void qel_lance_sous_buts(CallFrame* f, u32 k, u32 retour) {
  f->etat = kEtatSousButs;
  f->argument_buts = k;
  f->etat_retour = retour;
  f->indice_but = 0;
  Value* goals = frame_arg(f, k);
  if (goals->tag == qel_tag_liste) {
    open_goals_by_index(&f->iterateur_buts, goals);
  } else if (goals->tag != qel_tag_atome && goals->tag != qel_tag_terme) {
    f->resultat = qel_res_echec;
    f->etat = retour;
  }
}

namespace {

// The result of a run that did not succeed. A run that ran out of engine
// memory gives the out-of-memory code rather than an ordinary failure, so
// that whoever started it (the batch run above all) does not take a
// truncated run for a finished one.
qel_res resultat_echoue(bool epuisee) { return epuisee ? qel_res_trop_long : qel_res_echec; }

// Only an outermost run re-arms the out-of-memory line: a nested run (an
// event, a method) belongs to the run that started it. *fin receives the
// bottom frame's last result.
qel_res run_frames_dans(u32 callee, u32 count, Value* const* args, Value* result, i32* fin);

// Keeps how an outermost run ended and, when an error or an interruption
// ended it, says so in the trace: the run's result alone (0, as for a
// failure) would leave a run cut short looking like one that finished.
// A run that ran out of engine memory has its line already, which says why.
void note_fin(u32 callee, i32 code, bool epuisee) {
  g_fin = FinDeRun{callee, 0, qel_res_ok};
  if (!code_d_erreur(code)) return;
  g_fin.code = code;
  g_fin.but = g_origine.code == code && g_origine.but ? g_origine.but : callee;
  if (epuisee) return;
  std::string ligne = std::string("run of ") + atom_name(callee) + " ended by the goal " +
                      atom_name(g_fin.but) + " with code " + std::to_string(code);
  if (code == qel_res_interruption) ligne += " (interruption)";
  // On the trace whatever channel is current: never in a file a rule writes.
  const u32 canal = out_canal_courant();
  out_canal(qel_canal_trace);
  out_text(ligne.c_str());
  out_newline();
  out_canal(canal);
}

}  // namespace

const FinDeRun& qel_fin_dernier_run() { return g_fin; }

qel_res run_frames(u32 callee, u32 count, Value* const* args, Value* result) {
  bool outermost = qel_sommet_cadre() == -1;
  if (outermost) {
    qel_rearme_memoire_epuisee();
    g_origine = Origine{};
  }
  i32 fin = qel_res_ok;
  qel_res r = run_frames_dans(callee, count, args, result, &fin);
  if (outermost) {
    const bool epuisee = qel_memoire_epuisee();
    qel_rearme_memoire_epuisee();
    note_fin(callee, fin, epuisee);
  }
  return r;
}

namespace {

// From a frame whose result is 1 in a state of procedures and bodies
// (kEtatChoixClause, kEtatEtapeCorps, kEtatFinCorps): its clause choice and
// the start of its body, its next goals and, when they have all gone
// through, the end of the frame with its result 1; then the same for the
// frame each step leaves on top (a callee just started, the parent back in
// its body), for as long as its result is 1 and it is in one of those
// states. That is what the next turns of the main loop would do with
// nothing else between: a turn that leaves the top frame's result 1 hands
// nothing on. A bottom frame ends its run: that is left to them.
[[gnu::always_inline]] inline CallFrame* etape_et_fin(CallFrame* f) {
  for (;;) {
    if (f->etat == kEtatChoixClause) {
      qel_choisit_clause(f);
      if (f->etat != kEtatDebutCorps || f->resultat != qel_res_ok) return f;
      f = qel_debut_corps(f);
      if (f->resultat != qel_res_ok) return f;
    }
    if (f->etat == kEtatEtapeCorps) {
      f = etape_corps(f);
      if (f->resultat != qel_res_ok) return f;
    }
    // A callee just started (the common case) is tested first.
    if (f->etat == kEtatChoixClause) continue;
    if (f->etat != kEtatFinCorps) return f;
    if (f->drapeaux & kFrameBottom) return f;
    // The frame ends here: its state is read no more.
    qel_termine_cadre(f);
    f = qel_cadre_sommet_en_usage();
    f->resultat = qel_res_ok;
    if (f->etat != kEtatEtapeCorps) return f;
  }
}

// The step of a frame in a state the routines of the control constructs
// carry out (and of one in a state no routine carries out); r0 is the
// loop's result word, and the one after the step is given back.
[[gnu::always_inline]] inline i32 etape_construction(CallFrame* f, i32 r0) {
  qel_nouvelle_etape();
  const i32 avant = f->resultat;
  i32 rc = r0;
  const bool connu = qel_etat_construction(f, &rc);
  r0 = rc;
  if (!connu) {
    // A state no routine carries out would never change: end the frame.
    f->resultat = qel_res_mauvaise_sorte;
    r0 = f->resultat;
  }
  // A construct's own error code; one it hands on again after its
  // other goals (the code last noted) keeps the goal that gave it.
  if (f->resultat != avant && f->resultat != g_origine.code)
    note_origine(f->atome_appele, f->resultat);
  return r0;
}

// Where the main loop stands after a turn: the top frame and the loop's
// result word.
struct Tour {
  CallFrame* f;
  i32 r0;
};

// From a frame with its result 1 running sub-goals (kEtatSousButs): its next
// sub-goals, then, while the top frame is in a state of the control
// constructs, its step, and its sub-goals when that step starts a run of
// them with the result still 1. That is what the next turns of the main
// loop would do with nothing else between: a turn that ends with the top
// frame's result 1 hands nothing on.
[[gnu::always_inline]] inline Tour sous_buts_et_construction(CallFrame* f) {
  for (;;) {
    f = etape_sous_buts(f);
    if (f->etat < kEtatPremiereConstruction) return Tour{f, qel_res_ok};
    const i32 r0 = etape_construction(f, f->resultat);
    if (f->resultat != qel_res_ok || f->etat != kEtatSousButs) return Tour{f, r0};
  }
}

qel_res run_frames_dans(u32 callee, u32 count, Value* const* args, Value* result, i32* fin) {
  // The loop's frame and result are locals whose address is never taken,
  // so that they can stay in registers.
  CallFrame* start = nullptr;
  qel_res r = qel_start_niveau(1, callee, count, args, nullptr, nullptr, result, &start);
  CallFrame* f = start;
  // A start procedure that is not defined (2 in its own frame) is no error.
  if (f && f->resultat != kFrameNoModule) note_origine(callee, f->resultat);
  if (!f) {
    if (qel_memoire_epuisee()) return qel_res_trop_long;
    // No frame: a native result plus 2, or 2 when nothing could start. The
    // out frame, not the code, tells a frame apart (a native -1 gives 1 too).
    r -= 2;
    return r == kFrameNoClause ? qel_res_echec : r;
  }
  for (;;) {
    i32 r0 = f->resultat;
    bool stop = false;
    switch (f->etat) {
      // A state that leads to the next with the frame's result still 1 goes
      // on to it in the same turn, as the next turn would.
      case kEtatChoixClause:
        if (r0 == qel_res_ok) f = etape_et_fin(f);
        break;
      case kEtatDebutCorps:
        if (r0 == qel_res_ok) f = qel_debut_corps(f);
        break;
      case kEtatEtapeCorps:
        if (r0 == qel_res_ok) {
          f = etape_et_fin(f);
          break;
        }
        // The body is over (state 4) and the frame ends with its result.
        f->etat = kEtatFin;
        break;
      case kEtatFinCorps:
        f->etat = kEtatFin;
        r0 = f->resultat;
        [[fallthrough]];
      case kEtatFin:
        if (r0 == qel_res_ok) {
          if (f->drapeaux & kFrameBottom) {
            stop = true;
          } else {
            qel_termine_cadre(f);
            f = qel_cadre_sommet_en_usage();
            f->resultat = qel_res_ok;
          }
        }
        break;
      case kEtatSousButs:
        if (r0 == qel_res_ok) {
          const Tour t = sous_buts_et_construction(f);
          f = t.f;
          r0 = t.r0;
        } else {
          f->etat = kEtatRetourSousButs;
          r0 = qel_res_ok;
        }
        break;
      case kEtatRetourSousButs:
        r0 = qel_res_ok;
        f->etat = f->etat_retour;
        break;
      default:
        r0 = etape_construction(f, r0);
        if (f->resultat == qel_res_ok && f->etat == kEtatSousButs) {
          const Tour t = sous_buts_et_construction(f);
          f = t.f;
          r0 = t.r0;
        }
        break;
    }
    if (stop) break;
    if (f->resultat != qel_res_ok && r0 != qel_res_ok) {
      if (f->drapeaux & kFrameBottom) break;
      i32 rr = handed_on_result(f->resultat);
      qel_termine_cadre(f);
      f = qel_cadre_sommet_en_usage();
      f->resultat = rr;
    }
  }
  *fin = f->resultat;
  // A 2 that no goal gave is the start procedure's own: it is not defined,
  // which is an ordinary failure of the run.
  if (*fin == kFrameNoModule && g_origine.code != kFrameNoModule) *fin = qel_res_echec;
  i32 rr = f->resultat == qel_res_ok ? qel_res_ok : resultat_echoue(qel_memoire_epuisee());
  qel_termine_cadre(f);
  return rr;
}

}  // namespace
