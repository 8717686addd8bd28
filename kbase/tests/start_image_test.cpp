// Start image: images written by the writer open, modules load on the first
// call, run, unload and load again; unloading never takes clauses from
// running calls; damaged images and failing memory give errors.
#include "kbase/start_image.h"

#include <string>
#include <vector>

#include "engine/tests/fault_sweep.h"
#include "engine/tests/interp_fixture.h"
#include "platform/tests/trace_capture.h"
#include "tools/qvo_writer.h"

namespace {

std::vector<i32> g_notes;
std::vector<qel_res> g_unloads;
Value g_unload_target = kFreeValue;

// note(X): records a short integer (anything else as -999).
qel_res note(Value* const* a, u32, Value*) {
  g_notes.push_back(a[0]->tag == qel_tag_entier ? static_cast<i16>(a[0]->data) : -999);
  return qel_res_ok;
}
// dec(N, M): M is N - 1 for a short integer N; fails otherwise.
qel_res dec(Value* const* a, u32, Value*) {
  if (a[0]->tag != qel_tag_entier) return qel_res_echec;
  return qel_unifie_entier(kCtxInterp, a[1], static_cast<i16>(a[0]->data) - 1);
}
// unload_now: unloads g_unload_target and records the answer.
qel_res unload_now(Value* const*, u32, Value*) {
  g_unloads.push_back(qel_decharge_procedure(&g_unload_target));
  return qel_res_ok;
}

Value v(u32 i) { return Value{qel_tag_libre, i}; }

// One image's worth of procedures, named with a suffix so that every image
// of a test run brings atoms of its own.
struct Sample {
  std::string suffix;
  Value module = kFreeValue;
  std::vector<QvoProcedure> procs;
  std::string a, b, u;
};

bool loaded(const std::string& name) {
  return atom_rec(rules::atom(name.c_str()).data)->flags & kFlagCharge;
}

u32 live_cells() {
  CellPoolStats s = qel_stats_cellules();
  return s.made - s.free_count;
}

class StartImage : public InterpTest {
 protected:
  void SetUp() override {
    InterpTest::SetUp();
    g_notes.clear();
    g_unloads.clear();
    ASSERT_EQ(register_named_builtin("note", note, nullptr, 1, kNoSecondCount, 0, 1), qel_res_ok);
    ASSERT_EQ(register_named_builtin("dec", dec, nullptr, 2, kNoSecondCount, 0, 1), qel_res_ok);
    ASSERT_EQ(register_named_builtin("unload_now", unload_now, nullptr, 0, kNoSecondCount, 0, 1),
              qel_res_ok);
  }

  // a(X) :- note(X).
  // b(0) :- note(100).   b(N) :- dec(N, M), note(M).
  // u :- unload_now, note(1).
  Sample sample(const std::string& suffix) {
    Sample s;
    s.suffix = suffix;
    s.a = "si_a_" + suffix;
    s.b = "si_b_" + suffix;
    s.u = "si_u_" + suffix;
    s.module = atom(("si_mod_" + suffix).c_str());
    QvoProcedure a{atom(s.a.c_str()),    1,          0,         1, 1, 1, term(s.a.c_str(), {v(0)}),
                   term("note", {v(0)}), kFreeValue, kFreeValue};
    QvoProcedure b{atom(s.b.c_str()),
                   1,
                   0,
                   2,
                   2,
                   0,
                   list({term(s.b.c_str(), {val_entier(0)}), term(s.b.c_str(), {v(0)})}),
                   list({term("note", {val_entier(100)}),
                         list({term("dec", {v(0), v(1)}), term("note", {v(1)})})}),
                   list({val_entier(0), val_entier(1)}),
                   kFreeValue};
    QvoProcedure u{atom(s.u.c_str()),
                   0,
                   0,
                   1,
                   0,
                   0,
                   atom(s.u.c_str()),
                   list({atom("unload_now"), term("note", {val_entier(1)})}),
                   kFreeValue,
                   kFreeValue};
    s.procs = {a, b, u};
    return s;
  }

  // The image's bytes (nothing on a writer failure, which fails the test).
  std::vector<u8> write(const std::vector<QvoModule>& modules,
                        const std::vector<QvoCategorie>& cats = {}) {
    KbMemoire m;
    qel_kb_memoire_init(&m, 0);
    KbStream out = qel_kb_flux_memoire(&m);
    QvoImage im{modules.data(), static_cast<u32>(modules.size()), cats.data(),
                static_cast<u32>(cats.size())};
    qel_res r = qvo_ecrit_image(&im, &out);
    EXPECT_EQ(r, qel_res_ok);
    std::vector<u8> bytes;
    if (r == qel_res_ok) bytes.assign(m.data, m.data + m.size);
    qel_kb_memoire_libere(&m);
    return bytes;
  }
  std::vector<u8> write(const Sample& s) {
    return write({QvoModule{s.module, s.procs.data(), static_cast<u32>(s.procs.size())}});
  }
  static qel_res open(const std::vector<u8>& bytes) {
    return qel_ouvre_application_octets(bytes.data(), static_cast<u32>(bytes.size()), "mem.qvo");
  }
  static qel_res load(const Value& module) { return qel_charge_procedure(&module); }
  static qel_res unload(const Value& module) { return qel_decharge_procedure(&module); }
};

TEST_F(StartImage, ProceduresLoadOnFirstCallRunUnloadAndLoadAgain) {
  Sample s = sample("rt");
  ASSERT_EQ(open(write(s)), qel_res_ok);
  EXPECT_TRUE(qel_chargement_a_la_demande());
  EXPECT_FALSE(loaded(s.a));
  EXPECT_FALSE(atom_rec(s.module.data)->flags & kFlagCharge);

  for (int round = 0; round < 3; ++round) {
    g_notes.clear();
    EXPECT_EQ(run(s.a.c_str(), {hold(val_entier(7))}), qel_res_ok);
    EXPECT_TRUE(loaded(s.a) && loaded(s.b));  // the whole module came in
    EXPECT_EQ(run(s.b.c_str(), {hold(val_entier(0))}), qel_res_ok);
    EXPECT_EQ(run(s.b.c_str(), {hold(val_entier(5))}), qel_res_ok);
    EXPECT_EQ(g_notes, (std::vector<i32>{7, 100, 4}));
    u32 cells = live_cells();
    EXPECT_EQ(unload(s.module), qel_res_ok);
    EXPECT_FALSE(loaded(s.a) || loaded(s.b));
    EXPECT_FALSE(atom_rec(s.module.data)->flags & kFlagCharge);
    EXPECT_EQ(atom_rec(atom(s.b.c_str()).data)->slot_keys, 0u);
    EXPECT_LT(live_cells(), cells);                               // the clauses went
    ASSERT_NE(qel_descripteur(atom(s.b.c_str()).data), nullptr);  // the descriptor stays
  }
  EXPECT_EQ(qel_sommet_cadre(), -1);
}

TEST_F(StartImage, UnloadAndReloadLeakNothing) {
  Sample s = sample("leak");
  ASSERT_EQ(open(write(s)), qel_res_ok);
  ASSERT_EQ(load(s.module), qel_res_ok);
  ASSERT_EQ(unload(s.module), qel_res_ok);
  Value* arg = hold(val_entier(3));
  u32 cells = live_cells();
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(load(s.module), qel_res_ok);
    ASSERT_EQ(run(s.b.c_str(), {arg}), qel_res_ok);
    ASSERT_EQ(unload(s.module), qel_res_ok);
  }
  EXPECT_EQ(live_cells(), cells);
}

TEST_F(StartImage, UnloadIsRefusedWhileAProcedureOfTheModuleRuns) {
  Sample s = sample("busy");
  g_unload_target = s.module;
  ASSERT_EQ(open(write(s)), qel_res_ok);
  // u's body unloads its own module while u is on the frame stack: refused,
  // and the rest of the body still runs on intact clauses.
  EXPECT_EQ(run(s.u.c_str(), {}), qel_res_ok);
  EXPECT_EQ(g_unloads, std::vector<qel_res>{qel_res_en_usage});
  EXPECT_EQ(g_notes, std::vector<i32>{1});
  EXPECT_TRUE(loaded(s.u) && loaded(s.a));
  // Once the call ended, the same unload goes through.
  EXPECT_EQ(unload(s.module), qel_res_ok);
  EXPECT_FALSE(loaded(s.u));
  EXPECT_EQ(run(s.u.c_str(), {}), qel_res_ok);  // and the next call loads it again
}

TEST_F(StartImage, LoadAndUnloadThatChangeNothing) {
  Sample s = sample("noop");
  ASSERT_EQ(open(write(s)), qel_res_ok);
  EXPECT_EQ(unload(s.module), qel_res_ok);  // not loaded: nothing to do
  ASSERT_EQ(load(s.module), qel_res_ok);
  u32 keys = atom_rec(atom(s.a.c_str()).data)->slot_keys;
  u32 cells = live_cells();
  EXPECT_EQ(load(s.module), qel_res_ok);  // loaded already
  EXPECT_EQ(atom_rec(atom(s.a.c_str()).data)->slot_keys, keys);
  EXPECT_EQ(live_cells(), cells);
  atom_rec(s.module.data)->flags |= kFlagModuleFixe;
  EXPECT_EQ(unload(s.module), qel_res_ok);  // fixed: stays
  EXPECT_TRUE(loaded(s.a));
  qel_efface_drapeau(s.module.data, kFlagModuleFixe);
  Value not_atom = val_entier(3);
  EXPECT_EQ(qel_charge_procedure(&not_atom), qel_res_mauvais_type);
  Value stranger = atom("si_not_a_module");
  EXPECT_EQ(load(stranger), qel_res_mauvaise_sorte);
}

TEST_F(StartImage, AnEmptyClauseSectionLeavesProceduresUndefined) {
  Value module = atom("si_mod_empty");
  QvoProcedure p{atom("si_empty_p"), 0, 0, 0, 0, 0, kFreeValue, kFreeValue, kFreeValue, kFreeValue};
  // A procedure listed in the dictionary but given no record.
  std::vector<u8> bytes = write({QvoModule{module, &p, 1}});
  ASSERT_FALSE(bytes.empty());
  // Drop the procedure record: the clause section becomes tag 3 alone.
  // The record is tag 10, a code and four 4-byte fields, right before tag 3.
  const size_t record = 1 + 4 * 5;
  size_t section = 0;
  for (size_t i = 0; i + record < bytes.size(); ++i)
    if (bytes[i] == kTagProcedure && bytes[i + record] == kTagFinSequence) section = i;
  ASSERT_NE(section, 0u);
  for (size_t i = 0; i < record; ++i) bytes[section + i] = 0;
  bytes[section] = kTagFinSequence;
  ASSERT_EQ(open(bytes), qel_res_ok);
  EXPECT_EQ(run("si_empty_p", {}), qel_res_echec);  // reported undefined (5/3), ends with 4
  EXPECT_TRUE(atom_rec(module.data)->flags & kFlagCharge);
  EXPECT_FALSE(loaded("si_empty_p"));
  EXPECT_EQ(qel_sommet_cadre(), -1);
}

TEST_F(StartImage, MessagePreSectionAndListing) {
  Sample s = sample("msg");
  QvoMessage msgs[] = {{1, 0, "one"}, {2, 1, "deux"}, {2, 2, "two"}};
  std::vector<QvoCategorie> cats = {{"si_cat_msg", msgs, 3}};
  std::vector<u8> bytes =
      write({QvoModule{s.module, s.procs.data(), static_cast<u32>(s.procs.size())}}, cats);
  ASSERT_EQ(open(bytes), qel_res_ok);
  EXPECT_EQ(run(s.a.c_str(), {hold(val_entier(2))}), qel_res_ok);
  EXPECT_EQ(qel_liste_procedures(), qel_res_ok);
  // Deferred texts are read from the open image.
  Value text = kFreeValue;
  i32 at_text = -1;
  for (size_t i = 0; i + 4 <= bytes.size(); ++i)
    if (memcmp(bytes.data() + i, "deux", 4) == 0) at_text = static_cast<i32>(i);
  ASSERT_GE(at_text, 0);
  ASSERT_EQ(qel_lit_texte_differe(static_cast<u32>(at_text), 4, false, &text), qel_res_ok);
  EXPECT_STREQ(string_text(text), "deux");
  release_value(&text);
}

TEST_F(StartImage, NoImageAndNoMainSection) {
  EXPECT_EQ(qel_ouvre_application_chemin("/nonexistent/dir/app.qvo"), qel_res_ok);
  EXPECT_FALSE(qel_chargement_a_la_demande());
  Sample s = sample("nomain");
  std::vector<u8> bytes = write(s);
  // Field 1 (offset 4) pointing at the header: tag 1 is no main section.
  bytes[4] = bytes[5] = bytes[6] = bytes[7] = 0;
  EXPECT_EQ(open(bytes), qel_res_echec);
  EXPECT_FALSE(qel_chargement_a_la_demande());
  EXPECT_EQ(load(s.module), qel_res_mauvaise_sorte);
}

TEST_F(StartImage, RecordsThatDoNotFitTheProcedureAreRefusedAndRolledBack) {
  struct Case {
    const char* name;
    QvoProcedure bad;
  };
  std::vector<Case> cases = {
      // A body variable beyond the procedure's one local variable.
      {"var_beyond",
       {atom("si_bad_var"), 1, 0, 1, 1, 1, term("si_bad_var", {v(0)}), term("note", {v(3)}),
        kFreeValue, kFreeValue}},
      // A head variable beyond the table (head matching would write past it).
      {"head_var",
       {atom("si_bad_head"), 1, 0, 1, 1, 1, term("si_bad_head", {v(5)}),
        term("note", {val_entier(1)}), kFreeValue, kFreeValue}},
      // Clause slots on a procedure that declares no clause.
      {"no_clause",
       {atom("si_bad_zero"), 0, 0, 0, 0, 0, kFreeValue, kFreeValue, kFreeValue,
        list({list({*predef(5), atom("si_bad_zero")})})}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sample s = sample(std::string("bad_") + c.name);
    s.procs.push_back(c.bad);
    ASSERT_EQ(open(write(s)), qel_res_ok);
    EXPECT_EQ(load(s.module), qel_res_format);
    for (const QvoProcedure& p : s.procs) EXPECT_FALSE(atom_rec(p.atom.data)->flags & kFlagCharge);
    EXPECT_EQ(atom_rec(atom(s.a.c_str()).data)->slot_keys, 0u);
    EXPECT_EQ(run(s.a.c_str(), {hold(val_entier(1))}), qel_res_echec);  // 5/3, not half-loaded
  }
}

TEST_F(StartImage, DictionaryRefusesAtomsThatAreAlreadyCallable) {
  Value module = atom("si_mod_native");
  QvoProcedure p{atom("note"),         1,          0,         1, 1, 1, term("note", {v(0)}),
                 term("note", {v(0)}), kFreeValue, kFreeValue};
  EXPECT_EQ(open(write({QvoModule{module, &p, 1}})), qel_res_format);
  EXPECT_FALSE(qel_chargement_a_la_demande());
  EXPECT_EQ(run("note", {hold(val_entier(9))}), qel_res_ok);  // the built-in is untouched
  EXPECT_EQ(g_notes, std::vector<i32>{9});
}

// A suffix of fixed width, so that every image has the same size.
std::string numbered(const char* prefix, size_t n) {
  char buf[32];
  snprintf(buf, sizeof buf, "%s%06zu", prefix, n);
  return buf;
}

// Opens the image; when it opens, loads its module and runs what loaded.
// Whatever the damage, nothing crashes and a failed load leaves nothing
// half-loaded.
enum Outcome { kNotOpened, kNotLoaded, kRan };
Outcome try_damaged(const Sample& s, const std::vector<u8>& bytes) {
  qel_res r = qel_ouvre_application_octets(bytes.data(), static_cast<u32>(bytes.size()), "x");
  if (r != qel_res_ok) {
    EXPECT_FALSE(qel_chargement_a_la_demande());
    return kNotOpened;
  }
  qel_res lr = qel_charge_procedure(&s.module);
  if (lr != qel_res_ok) {
    for (const QvoProcedure& p : s.procs) {
      const Atom* a = atom_rec(p.atom.data);
      if ((a->flags & kFlagInstance) && a->class_word == s.module.data) {
        EXPECT_FALSE(a->flags & kFlagCharge);
      }
    }
    return kNotLoaded;
  }
  Value* arg = nullptr;
  u32 c = 0;
  // (a failed allocation would be a test fault, reported above)
  EXPECT_EQ(qel_alloue_cellule(&c), qel_res_ok);
  arg = cell(c);
  *arg = val_entier(2);
  for (const std::string* name : {&s.a, &s.b}) {
    Value* args[1] = {arg};
    run_frames(rules::atom(name->c_str()).data, 1, args, nullptr);
  }
  qel_libere_cellule(c);
  EXPECT_EQ(qel_sommet_cadre(), -1);
  EXPECT_EQ(qel_decharge_procedure(&s.module), qel_res_ok);
  return kRan;
}

TEST_F(StartImage, TruncatedImagesGiveErrors) {
  size_t size = write(sample(numbered("t", 0))).size();
  for (size_t cut = 0; cut < size; ++cut) {
    Sample s = sample(numbered("t", cut));
    std::vector<u8> bytes = write(s);
    ASSERT_EQ(bytes.size(), size);
    bytes.resize(cut);
    SCOPED_TRACE(cut);
    EXPECT_EQ(try_damaged(s, bytes), kNotOpened);  // the atom section ends the file
  }
}

TEST_F(StartImage, DamagedBytesGiveErrorsNeverCrashes) {
  size_t size = write(sample(numbered("f", 0))).size();
  u32 seen[3] = {0, 0, 0};
  for (size_t at_byte = 0; at_byte < size; ++at_byte) {
    for (u8 mask : {u8{0xFF}, u8{0x01}}) {
      Sample s = sample(numbered(mask == 1 ? "g" : "f", at_byte));
      std::vector<u8> bytes = write(s);
      ASSERT_EQ(bytes.size(), size);
      bytes[at_byte] ^= mask;
      SCOPED_TRACE(at_byte);
      ++seen[try_damaged(s, bytes)];
    }
  }
  // Damage reaches every stage: the opening, the module load and the runs.
  EXPECT_GT(seen[kNotOpened], 0u);
  EXPECT_GT(seen[kNotLoaded], 0u);
  EXPECT_GT(seen[kRan], 0u);
}

TEST_F(StartImage, WriterTakesInMemoryModulesInStoredForm) {
  // An in-memory script with prepared (linked) bodies...
  Value src = script("si_mem_mod");
  Value x = var("X");
  clause(src, term("si_mem_p", {x}), term("note", {x}), 1);
  prepare("si_mem_p");
  QvoProcedure collected[4];
  u32 n = 0;
  ASSERT_EQ(qvo_collecte_module(&src, collected, 4, &n), qel_res_ok);
  ASSERT_EQ(n, 1u);
  std::vector<u8> from_memory = write({QvoModule{src, collected, n}});
  // ...writes the same bytes as the same procedure given in stored form.
  QvoProcedure stored{
      atom("si_mem_p"),     1,          0,         1, 1, 1, term("si_mem_p", {v(0)}),
      term("note", {v(0)}), kFreeValue, kFreeValue};
  EXPECT_EQ(from_memory, write({QvoModule{src, &stored, 1}}));
  // The in-memory procedure keeps its links and still runs.
  EXPECT_EQ(run("si_mem_p", {hold(val_entier(11))}), qel_res_ok);
  EXPECT_EQ(g_notes, std::vector<i32>{11});
  EXPECT_EQ(qvo_collecte_module(&src, collected, 0, &n), qel_res_memoire);
  EXPECT_EQ(n, 1u);
}

TEST_F(StartImage, WriterRefusesWhatTheImageCannotCarry) {
  Value module = atom("si_mod_refuse");
  QvoProcedure shape{
      atom("si_refuse_p"),  1,          0,         2, 1, 0, term("si_refuse_p", {v(0)}),
      term("note", {v(0)}), kFreeValue, kFreeValue};
  KbMemoire m;
  qel_kb_memoire_init(&m, 0);
  KbStream out = qel_kb_flux_memoire(&m);
  QvoModule mod{module, &shape, 1};
  QvoImage im{&mod, 1, nullptr, 0};
  EXPECT_EQ(qvo_ecrit_image(&im, &out), qel_res_mauvaise_sorte);  // 2 clauses, one head
  std::string big(kMaxDeferredText, 'x');
  QvoMessage msg{1, 0, big.c_str()};
  QvoCategorie cat{"si_cat_big", &msg, 1};
  QvoImage im2{nullptr, 0, &cat, 1};
  EXPECT_EQ(qvo_ecrit_image(&im2, &out), qel_res_mauvaise_sorte);
  qel_kb_memoire_libere(&m);
}

// A short integer in a cell of the current engine life, left to the next
// reset (a held cell would be given back after the engine it came from).
Value* engine_int(i32 n) {
  u32 c = 0;
  EXPECT_EQ(qel_alloue_cellule(&c), qel_res_ok);
  *cell(c) = val_entier(n);
  return cell(c);
}

// Opening, loading, unloading and loading again with one memory call failing
// at each position in turn: the step that meets the failure is refused or
// gets by, a refusal is named on the trace, and once the image is open the
// same engine loads and runs the module normally afterwards.
TEST_F(StartImage, EveryMemoryFailureIsRefusedCleanly) {
  for (const fault_sweep::Kind& k : fault_sweep::kKinds) {
    for (u32 pos = 0;; ++pos) {
      SCOPED_TRACE(fault_sweep::label(k, pos));
      ASSERT_LT(pos, fault_sweep::kMaxPosition);
      reset_engine();
      SetUp();
      const Sample s = sample("sw");
      const std::vector<u8> bytes = write(s);
      TraceCapture trace;
      fault_sweep::drain_pools();
      fault_sweep::arm(k.op, pos);
      qel_res r = open(bytes);
      if (r == qel_res_ok) r = load(s.module);
      if (r == qel_res_ok) r = unload(s.module);
      if (r == qel_res_ok) r = load(s.module);
      if (!fault_sweep::disarm()) {
        EXPECT_EQ(r, qel_res_ok);
        break;
      }
      if (r != qel_res_ok) {
        EXPECT_TRUE(fault_sweep::names_failure(trace.text())) << trace.text();
      }
      g_notes.clear();
      if (!qel_chargement_a_la_demande()) {
        // A refused opening keeps the procedures it declared (the same image
        // cannot be opened twice in one engine): their calls fail cleanly.
        EXPECT_NE(run(s.a.c_str(), {engine_int(7)}), qel_res_ok);
        EXPECT_TRUE(g_notes.empty());
        continue;
      }
      ASSERT_EQ(unload(s.module), qel_res_ok);
      EXPECT_EQ(run(s.a.c_str(), {engine_int(7)}), qel_res_ok);
      EXPECT_EQ(run(s.b.c_str(), {engine_int(5)}), qel_res_ok);
      EXPECT_EQ(g_notes, (std::vector<i32>{7, 4}));
    }
  }
}

}  // namespace
