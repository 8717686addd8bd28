// Bank files: saving a bank and loading it back lazily or whole, the bank
// table and registry, emptying banks, damaged files, and saves that fail or
// stop at every write, flush and rename without costing the old file.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/interp/interp.h"
#include "engine/text/print.h"
#include "host/durable.h"
#include "kbase/bank_file_tools.h"
#include "kbase/bank_indexes.h"
#include "kbase/bank_load.h"
#include "kbase/bank_registry.h"
#include "kbase/bank_save.h"
#include "kbase/bank_tools.h"
#include "kbase/slotrefs.h"
#include "kbase/tests/bank_dir.h"
#include "kbase/tests/kb_fixture.h"

namespace {

// The printed form of a Value.
std::string imprime(const Value& v) {
  u32 canal = 0;
  out_canal_fenetre(&canal);
  out_capture_tampon().clear();
  qel_affiche_valeur(&v, 1);
  std::string s = out_capture_tampon();
  out_canal(canal);
  return s;
}

// One instance's state: its name, then each slot's name and printed value.
std::string decrit(u32 atom) {
  std::string s = atom_name(atom);
  if (!atom_rec(atom)->slot_keys) return s + " {}";
  const u32 n = at<SlotKeyArray>(atom_rec(atom)->slot_keys)->count;
  for (u32 i = 0; i < n; ++i) {
    const Value v = *cell(list_block(atom_rec(atom)->value)->cells[i]);
    s += std::string(" ") + atom_name(at<SlotKeyArray>(atom_rec(atom)->slot_keys)->keys[i]) + "=" +
         imprime(v);
  }
  return s;
}

class BankFilesTest : public KbTest, protected DossierBanques {
 protected:
  Value model_ = kFreeValue;
  std::vector<Value> slots_;
  std::vector<Value> insts_;

  void SetUp() override {
    KbTest::SetUp();
    ASSERT_EQ(qel_init_fichier_compile(), qel_res_ok);
    qel_seams_references()->lit_instance = qel_lit_instance;
    qel_seams_references()->reconstruit_objet = qel_reconstruit_objet;
    qel_crochets_kbase()->libere_enregistrement_fichier = qel_oublie_position_fichier;
    ASSERT_NO_FATAL_FAILURE(cree_dossier("qel-bank"));
  }
  void TearDown() override {
    qel_ferme_fichiers_enregistres();
    supprime_dossier();
  }

  // A model with three slots and n instances of bank 0 holding values of
  // every kind the file carries.
  void peuple(u32 n) {
    model_ = modele("bank");
    for (const char* s : {"mesure", "libelle", "detail"}) slots_.push_back(slot(model_, s));
    for (u32 i = 0; i < n; ++i) {
      Value inst = instance(model_);
      Value real = kFreeValue, text = kFreeValue;
      ASSERT_EQ(qel_unifie_reel(kCtxEngine, &real, 1.5 + i), qel_res_ok);
      text = chaine(("capteur " + std::to_string(i)).c_str());
      Value inner = liste({val_long(100000 + static_cast<i32>(i)), real, model_});
      Value detail = liste({val_entier(-static_cast<i32>(i)), inner, text});
      Value mesure = val_entier(static_cast<i32>(i * 7));
      ASSERT_EQ(qel_ecrit_slot_simple(&inst, &slots_[0], &mesure), qel_res_ok);
      ASSERT_EQ(qel_ecrit_slot_simple(&inst, &slots_[1], &text), qel_res_ok);
      if (i % 2 == 0) {
        ASSERT_EQ(qel_ecrit_slot_simple(&inst, &slots_[2], &detail), qel_res_ok);
      }
      insts_.push_back(inst);
    }
  }
  std::string etat() const {
    std::string s;
    for (const Value& v : insts_) s += decrit(v.data) + "\n";
    return s;
  }
  Value modeles() { return liste({model_}); }
  static Value atome_nomme(const char* name) {
    Value v = kFreeValue;
    EXPECT_EQ(qel_atome_depuis_texte(&v, name), qel_res_ok);
    return v;
  }
  // The model's counter for the bank, -1 when none.
  i32 compteur(i32 bank) {
    Value* c = nullptr;
    if (qel_get_slot(kCtxEngine, &model_, obj_atom(kObjCompteurs), &c) != qel_res_ok ||
        c->tag != qel_tag_liste || n_elements(c) <= static_cast<u32>(bank))
      return -1;
    return static_cast<i16>(elem(c, static_cast<u32>(bank))->data);
  }

  qel_res sauve(const std::string& path, u32 format, i32 bank = 0) {
    Value name = chaine(path.c_str()), fmt = *qel_atome_format(format);
    Value b = val_entier(bank), sub = val_entier(0), tag = val_entier(7);
    Value comment = chaine("commentaire"), lists = modeles(), option = kFreeValue;
    Value result = kFreeValue;
    const qel_res r =
        qel_sauvegarde(kCtxEngine, &name, &fmt, &b, &sub, &tag, &comment, &lists, &option, &result);
    // A failed update in place answers the false atom rather than failing.
    const Value* answer = qel_arg(&result);
    if (r == qel_res_ok && est_atome(answer) && answer->data == obj_atom(kObjNon)->data)
      return qel_res_echec;
    return r;
  }
  qel_res vide(i32 bank = 0) {
    Value b = val_entier(bank), lists = modeles();
    return qel_vide_banque_simple(kCtxEngine, &b, &lists);
  }
  qel_res charge(const std::string& path, Value* bank, Value* out_name, Value* option = nullptr) {
    Value name = chaine(path.c_str());
    Value opt = option ? *option : *qel_atome_format(10);
    Value tag = kFreeValue;
    return qel_charge_banque(kCtxEngine, &name, bank, &opt, out_name, &tag);
  }
  // Reads every instance through the loader.
  void lit_tout() {
    for (Value& v : insts_) ASSERT_EQ(qel_charge_objet(&v, 0), qel_res_ok);
  }
};

// Every version round-trips every kind of value: after emptying the bank
// and loading the file, the instances are attached but unread, and reading
// them gives back each slot as it was saved.
TEST_F(BankFilesTest, RoundTripEveryVersion) {
  peuple(6);
  const std::string avant = etat();
  for (u32 format : {2u, 3u, 4u, 5u}) {
    SCOPED_TRACE(format);
    const std::string path = chemin("banque.qkb");
    ASSERT_EQ(sauve(path, format), qel_res_ok);
    ASSERT_EQ(vide(), qel_res_ok);
    EXPECT_EQ(objet(&insts_[0])->class_word, kSansClasse);
    Value bank = val_entier(0), name = kFreeValue;
    ASSERT_EQ(charge(path, &bank, &name), qel_res_ok);
    for (const Value& v : insts_) {
      EXPECT_TRUE(objet(&v)->flags & kFlagNonLu);
      EXPECT_NE(objet(&v)->file_pos, 0u);
      EXPECT_EQ(objet(&v)->class_word, model_.data);
    }
    lit_tout();
    EXPECT_EQ(etat(), avant);
    EXPECT_EQ(std::string(string_text(name)), format == 2 ? "commentaire" : "banque");
  }
}

// The lazy read touches only the instance asked for; built-in 351 reads the
// rest; a second complete save of the reloaded bank gives the same bytes.
TEST_F(BankFilesTest, LazyReadAndWholeLoad) {
  peuple(4);
  const std::string path = chemin("lazy.qkb"), second = chemin("second.qkb");
  ASSERT_EQ(sauve(path, 5), qel_res_ok);
  ASSERT_EQ(vide(), qel_res_ok);
  Value bank = val_entier(0), name = kFreeValue;
  ASSERT_EQ(charge(path, &bank, &name), qel_res_ok);
  Value* mesure = nullptr;
  ASSERT_EQ(qel_cellule_slot(kCtxEngine, &insts_[2], &slots_[0], &mesure), qel_res_ok);
  EXPECT_EQ(mesure->data, 14u);
  EXPECT_FALSE(objet(&insts_[2])->flags & kFlagNonLu);
  EXPECT_TRUE(objet(&insts_[1])->flags & kFlagNonLu);
  Value models = modeles(), b = kFreeValue;
  ASSERT_EQ(qel_charge_objets_banque(kCtxEngine, &models, &b), qel_res_ok);
  for (const Value& v : insts_) EXPECT_FALSE(objet(&v)->flags & kFlagNonLu);
  ASSERT_EQ(sauve(second, 5), qel_res_ok);
  EXPECT_EQ(lit(second), lit(path));
}

// Saving a bank whose file still holds unread instances reads them first,
// so the new file is whole and the old registered copy can go.
TEST_F(BankFilesTest, SaveOverUnreadInstancesKeepsThem) {
  peuple(5);
  const std::string avant = etat();
  const std::string path = chemin("b.qkb");
  ASSERT_EQ(sauve(path, 4), qel_res_ok);
  ASSERT_EQ(vide(), qel_res_ok);
  Value bank = val_entier(0), name = kFreeValue;
  ASSERT_EQ(charge(path, &bank, &name), qel_res_ok);
  SlotRef ref{};
  ASSERT_EQ(qel_reference_slot_ecriture(&insts_[0], &slots_[0], &ref), qel_res_ok);
  *ref_cell(ref) = val_entier(99);
  qel_libere_reference_slot(&ref);
  // What the change tracking does on every slot write.
  objet(&insts_[0])->flags |= kFlagModifie;
  ASSERT_EQ(sauve(path, 4), qel_res_ok);
  ASSERT_EQ(vide(), qel_res_ok);
  ASSERT_EQ(charge(path, &bank, &name), qel_res_ok);
  lit_tout();
  std::string attendu = avant;
  const std::string champ = std::string(atom_name(slots_[0].data)) + "=0 ";
  attendu.replace(attendu.find(champ), champ.size(),
                  std::string(atom_name(slots_[0].data)) + "=99 ");
  EXPECT_EQ(etat(), attendu);
}

// A save that fails at its nth write, flush or rename, for every n, leaves
// the named file byte-identical to the old one; the first n past the save's
// operations succeeds and leaves exactly the new file, which reloads.
TEST_F(BankFilesTest, FailureAtEveryOperationKeepsOldOrNewFile) {
  peuple(40);
  const std::string path = chemin("sur.qkb"), reference = chemin("ref.qkb");
  ASSERT_EQ(sauve(path, 5), qel_res_ok);
  const std::string ancien = lit(path);
  Value v = val_entier(1234);
  ASSERT_EQ(qel_ecrit_slot_simple(&insts_[3], &slots_[0], &v), qel_res_ok);
  ASSERT_EQ(sauve(reference, 5), qel_res_ok);
  const std::string nouveau = lit(reference);
  ASSERT_NE(ancien, nouveau);
  for (HostFaultKind kind : {kHostFaultWrite, kHostFaultSync, kHostFaultRename}) {
    ecrit(path, ancien);
    bool saved = false;
    for (u32 n = 1; !saved && n < 10000; ++n) {
      host_fault_arm(kind, n, kHostFaultFail);
      saved = sauve(path, 5) == qel_res_ok;
      host_fault_reset();
      const std::string now = lit(path);
      ASSERT_TRUE(now == (saved ? nouveau : ancien)) << "kind " << kind << " at " << n;
      EXPECT_EQ(access((path + ".~qel").c_str(), F_OK), -1);
    }
    EXPECT_TRUE(saved);
  }
  ASSERT_EQ(vide(), qel_res_ok);
  Value bank = val_entier(0), name = kFreeValue;
  ASSERT_EQ(charge(path, &bank, &name), qel_res_ok);
  Value* mesure = nullptr;
  ASSERT_EQ(qel_cellule_slot(kCtxEngine, &insts_[3], &slots_[0], &mesure), qel_res_ok);
  EXPECT_EQ(mesure->data, 1234u);
}

// An update in place rewrites only what changed: after a load, a changed
// instance and a destroyed one leave their old chains to the free list,
// whose blocks the new chains take; the file reloads to the new state; an
// update where nothing changed keeps the file's size. Analysis shows no
// unreachable block.
// Emptying a bank, rebuilding an object and destroying one take slot
// values away without a slot write: each must move the slot generation, or
// what the interpreter keeps beside clause slots (body copies, clause
// indexes) would be taken as current over values that are gone.
TEST_F(BankFilesTest, EveryPathThatEmptiesSlotsMovesTheSlotGeneration) {
  ASSERT_NO_FATAL_FAILURE(peuple(3));
  const struct {
    const char* path;
    std::function<void()> run;
  } paths[] = {
      {"rebuilding an object", [&] { ASSERT_EQ(qel_reconstruit_objet(&insts_[1]), qel_res_ok); }},
      {"destroying an object", [&] { qel_detruit_objet(&insts_[2], 1, 0); }},
      {"emptying the bank", [&] { ASSERT_EQ(vide(), qel_res_ok); }},
  };
  for (const auto& p : paths) {
    const u32 before = qel_generation_slots();
    p.run();
    EXPECT_NE(qel_generation_slots(), before) << p.path;
  }
}

TEST_F(BankFilesTest, UpdateInPlaceReusesFreedBlocks) {
  peuple(6);
  Value long_text = chaine(std::string(300, 'z').c_str());
  ASSERT_EQ(qel_ecrit_slot_simple(&insts_[1], &slots_[1], &long_text), qel_res_ok);
  const std::string path = chemin("place.qkb");
  ASSERT_EQ(sauve(path, 4), qel_res_ok);
  const std::string ancien = lit(path);
  ASSERT_EQ(vide(), qel_res_ok);
  Value bank = val_entier(0), name = kFreeValue;
  ASSERT_EQ(charge(path, &bank, &name), qel_res_ok);
  const u32 pos2 = objet(&insts_[2])->file_pos;
  ASSERT_EQ(qel_charge_objet(&insts_[2], 0), qel_res_ok);
  Value v = val_entier(4321);
  ASSERT_EQ(qel_ecrit_slot_simple(&insts_[2], &slots_[0], &v), qel_res_ok);
  objet(&insts_[2])->flags |= kFlagModifie;
  ASSERT_EQ(qel_charge_objet(&insts_[1], 0), qel_res_ok);
  qel_detruit_objet(&insts_[1], 1, 0);
  insts_.erase(insts_.begin() + 1);
  ASSERT_EQ(sauve(path, 4), qel_res_ok);
  const std::string nouveau = lit(path);
  EXPECT_LE(nouveau.size(), ancien.size()) << "the freed blocks were reused";
  EXPECT_NE(objet(&insts_[1])->file_pos, 0u);
  EXPECT_EQ(objet(&insts_[1])->file_pos, pos2) << "its own freed chain is taken first";
  lit_tout();
  const std::string apres = etat();
  ASSERT_EQ(sauve(path, 4), qel_res_ok);
  EXPECT_LE(lit(path).size(), nouveau.size()) << "nothing changed: only the sections";
  ASSERT_EQ(vide(), qel_res_ok);
  AnalyseBlocs a{};
  ASSERT_EQ(qel_analyse_fichier_blocs(path.c_str(), &a), qel_res_ok);
  EXPECT_EQ(a.autres, 0);
  ASSERT_EQ(charge(path, &bank, &name), qel_res_ok);
  lit_tout();
  EXPECT_EQ(etat(), apres);
}

// An update in place that fails at its nth write, flush or rename, for
// every n, on a temporary copy or on the file itself, leaves the named file
// byte-identical to the old one and the bank readable from its registered
// file; the first n past the update's operations gives exactly the new file.
TEST_F(BankFilesTest, UpdateInPlaceFailureAtEveryOperationKeepsOldOrNew) {
  peuple(12);
  const std::string path = chemin("faute.qkb");
  const std::string avant = etat();
  ASSERT_EQ(sauve(path, 5), qel_res_ok);
  ASSERT_EQ(vide(), qel_res_ok);
  const std::string ancien = lit(path);
  // Loads the old file, changes one instance and saves in place with the
  // fault armed (n 0: none).
  auto essai = [&](Value* option, HostFaultKind kind, u32 n) {
    ecrit(path, ancien);
    Value bank = val_entier(0), name = kFreeValue;
    EXPECT_EQ(charge(path, &bank, &name, option), qel_res_ok);
    EXPECT_EQ(qel_charge_objet(&insts_[5], 0), qel_res_ok);
    Value v = val_entier(777);
    EXPECT_EQ(qel_ecrit_slot_simple(&insts_[5], &slots_[0], &v), qel_res_ok);
    objet(&insts_[5])->flags |= kFlagModifie;
    host_fault_arm(kind, n, kHostFaultFail);
    const qel_res r = sauve(path, 5);
    host_fault_reset();
    return r;
  };
  Value* options[] = {nullptr, qel_atome_format(9)};
  for (Value* option : options) {
    ASSERT_EQ(essai(option, kHostFaultWrite, 0), qel_res_ok);
    const std::string nouveau = lit(path);
    ASSERT_NE(nouveau, ancien);
    ASSERT_EQ(vide(), qel_res_ok);
    for (HostFaultKind kind : {kHostFaultWrite, kHostFaultSync, kHostFaultRename}) {
      bool saved = false;
      for (u32 n = 1; !saved && n < 10000; ++n) {
        saved = essai(option, kind, n) == qel_res_ok;
        if (!saved) {
          EXPECT_NE(msdos_LastFileError(), kFileErrNone) << kind << " at " << n;
        }
        ASSERT_TRUE(lit(path) == (saved ? nouveau : ancien))
            << "kind " << kind << " at " << n << (option ? " on the file" : " on a copy");
        EXPECT_EQ(access((path + ".~qel").c_str(), F_OK), -1);
        lit_tout();
        ASSERT_EQ(vide(), qel_res_ok);
      }
      EXPECT_TRUE(saved);
    }
  }
  Value bank = val_entier(0), name = kFreeValue;
  ecrit(path, ancien);
  ASSERT_EQ(charge(path, &bank, &name), qel_res_ok);
  lit_tout();
  EXPECT_EQ(etat(), avant);
}

// A version-2 file of the older layout (decimal fields, records in
// sequence) is read whole at load: an instance record, the current object's
// slot, a slot record and a counter record; nothing stays registered.
TEST_F(BankFilesTest, OlderLayoutVersionTwoIsReadWhole) {
  peuple(0);
  const std::string inst = std::string(atom_name(atome("ancien").data));
  auto ligne = [](i32 n) { return std::to_string(n) + "\n"; };
  auto texte = [&ligne](const std::string& t) { return ligne(static_cast<i32>(t.size())) + t; };
  std::string records = "\x07" + ligne(0) + ligne(1);                     // instance 0 of model 1
  records += "\x0f" + ligne(0) + "\x10" + ligne(2) + "\x02" + ligne(42);  // its slot 2 := 42
  records += std::string("\x06") + ligne(0) + ligne(3) + "\x04" + texte("texte");
  records += "\x0c" + ligne(1) + ligne(9) + "\x03";  // counter 9, end
  std::string codes = "\x04" + ligne(4) + "\x02" + ligne(0) + texte(inst);
  codes += "\x01" + ligne(1) + texte(atom_name(model_.data));
  codes += "\x01" + ligne(2) + texte(atom_name(slots_[0].data));
  codes += "\x01" + ligne(3) + texte(atom_name(slots_[1].data)) + "\x05";
  constexpr u32 kDebut = 26;  // after the 5 header bytes and one 20-byte field
  std::string field = ligne(static_cast<i32>(kDebut + records.size()));
  field.resize(20, ' ');
  const std::string path = chemin("v2.qkb");
  ecrit(path, std::string("\x01\x02\x07\x02\x01\x08", 6) + field + records + codes);
  Value bank = val_entier(0), name = kFreeValue;
  ASSERT_EQ(charge(path, &bank, &name), qel_res_ok);
  EXPECT_EQ(qel_fichier_enregistre(0, 0), nullptr);
  Value a = atome_nomme(inst.c_str());
  EXPECT_EQ(objet(&a)->class_word, model_.data);
  EXPECT_FALSE(objet(&a)->flags & kFlagNonLu);
  EXPECT_EQ(decrit(a.data), inst + " " + atom_name(slots_[0].data) + "=42 " +
                                atom_name(slots_[1].data) + "=\"texte\"");
  EXPECT_EQ(compteur(0), 9);
  std::string casse = lit(path);
  casse[kDebut] = 0x63;
  ecrit(path, casse);
  ASSERT_EQ(vide(), qel_res_ok);
  EXPECT_EQ(charge(path, &bank, &name), qel_res_format);
}

// The leftover of a save stopped before its switch is removed by the next
// load, which reads the whole old file.
TEST_F(BankFilesTest, LeftoverOfInterruptedSaveIsRolledBack) {
  peuple(3);
  const std::string path = chemin("interrompu.qkb");
  ASSERT_EQ(sauve(path, 4), qel_res_ok);
  ecrit(path + ".~qel", lit(path).substr(0, 40));
  ASSERT_EQ(vide(), qel_res_ok);
  Value bank = val_entier(0), name = kFreeValue;
  ASSERT_EQ(charge(path, &bank, &name), qel_res_ok);
  EXPECT_EQ(access((path + ".~qel").c_str(), F_OK), -1);
  lit_tout();
}

// Damaged chains: a next-block word outside the file or looping back on
// itself, and a record of an unknown kind, fail the one instance's read
// with 33 and never crash; the file-layer guards hold for the lazy reader.
TEST_F(BankFilesTest, DamagedChainsFailTheRead) {
  peuple(2);
  // A value longer than a block spreads the first chain over several.
  Value long_text = chaine(std::string(300, 'x').c_str());
  ASSERT_EQ(qel_ecrit_slot_simple(&insts_[0], &slots_[1], &long_text), qel_res_ok);
  const std::string path = chemin("abime.qkb");
  ASSERT_EQ(sauve(path, 4), qel_res_ok);
  ASSERT_EQ(vide(), qel_res_ok);
  Value bank = val_entier(0), name = kFreeValue;
  ASSERT_EQ(charge(path, &bank, &name, qel_atome_format(9)), qel_res_ok);
  const u32 pos0 = objet(&insts_[0])->file_pos, pos1 = objet(&insts_[1])->file_pos;
  LoadedFileEntry* e = qel_fichier_enregistre(0, 0);
  ASSERT_NE(e, nullptr);
  std::string bytes = lit(path);
  std::string self(4, '\0');
  for (u32 i = 0; i < 4; ++i) self[i] = static_cast<char>((pos0 >> (8 * i)) & 0xFF);
  struct Cas {
    u32 offset;
    std::string patch;
    qel_res code;
  };
  for (const Cas& c : {Cas{pos0, std::string("\x10\x00\x00\x70", 4), qel_res_position},
                       Cas{pos0, self, qel_res_position},  // the chain loops on itself
                       Cas{pos0, std::string("\x05\x00\x00\x00", 4), qel_res_position},
                       Cas{pos0 + 8, std::string("\x63", 1), qel_res_format}}) {
    std::string damaged = bytes;
    damaged.replace(c.offset, c.patch.size(), c.patch);
    ecrit(path, damaged);
    objet(&insts_[0])->flags |= kFlagNonLu;
    EXPECT_EQ(qel_lit_instance(&insts_[0]), c.code) << c.offset;
  }
  ecrit(path, bytes);
  objet(&insts_[1])->file_pos = pos1 + 1;
  EXPECT_EQ(qel_lit_instance(&insts_[1]), qel_res_position);
  objet(&insts_[1])->file_pos = pos1;
  EXPECT_EQ(qel_lit_instance(&insts_[1]), qel_res_ok);
}

// An instance that cannot be read at all is rebuilt empty (its slots
// dropped, flag cleared) when the caller allows it; built-in 351 takes it
// out of the bank instead.
TEST_F(BankFilesTest, UnreadableInstanceRebuiltOrDropped) {
  peuple(3);
  const std::string path = chemin("perdu.qkb");
  ASSERT_EQ(sauve(path, 4), qel_res_ok);
  ASSERT_EQ(vide(), qel_res_ok);
  Value bank = val_entier(0), name = kFreeValue;
  ASSERT_EQ(charge(path, &bank, &name), qel_res_ok);
  std::string bytes = lit(qel_fichier_enregistre(0, 0)->name);
  const u32 pos0 = objet(&insts_[0])->file_pos, pos1 = objet(&insts_[1])->file_pos;
  bytes.resize(pos0 + 4);
  ecrit(qel_fichier_enregistre(0, 0)->name, bytes);
  (void)pos1;
  EXPECT_EQ(qel_charge_objet(&insts_[0], 0), qel_res_ok);
  EXPECT_EQ(objet(&insts_[0])->slot_keys, 0u);
  Value models = modeles(), b = val_entier(0);
  ASSERT_EQ(qel_charge_objets_banque(kCtxEngine, &models, &b), qel_res_ok);
  EXPECT_EQ(objet(&insts_[1])->class_word, kSansClasse);
  EXPECT_EQ(objet(&insts_[2])->class_word, kSansClasse);
}

// Loading into a free bank binds the first free number; the temporary copy
// is registered, not the named file; emptying the bank deletes the copy and
// keeps the named file. Other file names give their first component.
TEST_F(BankFilesTest, LoadBindsFreeBankAndWorksOnCopy) {
  peuple(2);
  const std::string path = chemin("a.b.c");
  ASSERT_EQ(sauve(path, 4), qel_res_ok);
  Value bank = kFreeValue, name = kFreeValue;
  // The instances of bank 0 load into bank 1 under its namespace.
  ASSERT_EQ(charge(path, &bank, &name), qel_res_ok);
  ASSERT_EQ(qel_arg(&bank)->tag, qel_tag_entier);
  EXPECT_EQ(qel_arg(&bank)->data, 1u);
  EXPECT_EQ(std::string(string_text(*qel_arg(&name))), "a");
  LoadedFileEntry* e = qel_fichier_enregistre(1, 0);
  ASSERT_NE(e, nullptr);
  const std::string copie = e->name;
  EXPECT_NE(copie, path);
  EXPECT_EQ(e->temporary, 1u);
  Value b1 = val_entier(1), lists = modeles();
  ASSERT_EQ(qel_vide_banque_simple(kCtxEngine, &b1, &lists), qel_res_ok);
  EXPECT_EQ(access(copie.c_str(), F_OK), -1);
  EXPECT_EQ(access(path.c_str(), F_OK), 0);
  EXPECT_EQ(qel_fichier_enregistre(1, 0), nullptr);
}

// The bank table: 135 on a fresh table, 137 growing it, 136 reading it, and
// qel_cherche_banque_libre on numbers and free values.
TEST_F(BankFilesTest, BankTable) {
  Value out = kFreeValue;
  ASSERT_EQ(qel_liste_banques(kCtxEngine, &out), qel_res_ok);
  EXPECT_EQ(n_elements(&out), 0u);
  Value nom = chaine("atelier"), info = liste({val_entier(3)}), b10 = val_entier(10);
  ASSERT_EQ(qel_ecrit_info_banque(kCtxEngine, &nom, &info, &b10), qel_res_ok);
  EXPECT_EQ(qel_taille_table_banques(), 11u);
  Value liste2 = kFreeValue;
  ASSERT_EQ(qel_liste_banques(kCtxEngine, &liste2), qel_res_ok);
  ASSERT_EQ(n_elements(&liste2), 1u);
  EXPECT_EQ(elem(&liste2, 0)->data, 10u);
  Value n2 = kFreeValue, i2 = kFreeValue, b5 = val_entier(5);
  ASSERT_EQ(qel_lit_info_banque(kCtxEngine, &n2, &i2, &b10), qel_res_ok);
  EXPECT_TRUE(egaux(&n2, &nom));
  EXPECT_TRUE(egaux(&i2, &info));
  EXPECT_EQ(qel_lit_info_banque(kCtxEngine, &n2, &i2, &b5), qel_res_echec);
  Value b200 = val_entier(2000), atom = atome("x");
  EXPECT_EQ(qel_lit_info_banque(kCtxEngine, &n2, &i2, &b200), qel_res_echec);
  EXPECT_EQ(qel_ecrit_info_banque(kCtxEngine, &atom, &info, &b5), qel_res_echec);
  Value libre = kFreeValue;
  ASSERT_EQ(qel_cherche_banque_libre(&libre), qel_res_ok);
  EXPECT_EQ(libre.data, 1u);
  EXPECT_EQ(qel_cherche_banque_libre(&b10), qel_res_echec);
  Value b12 = val_entier(12);
  ASSERT_EQ(qel_cherche_banque_libre(&b12), qel_res_ok);
  EXPECT_EQ(qel_taille_table_banques(), 13u);
}

// Built-in 308 sees a slot write since the last save; 352 lists the read
// and the modified instances.
TEST_F(BankFilesTest, ModifiedAndListing) {
  peuple(2);
  Value models = modeles(), bank = kFreeValue, out = kFreeValue;
  ASSERT_EQ(sauve(chemin("m.qkb"), 4), qel_res_ok);
  ASSERT_EQ(qel_banque_modifiee(kCtxEngine, &models, &bank, &out), qel_res_ok);
  EXPECT_EQ(out.data, obj_atom(kObjNon)->data);
  objet(&insts_[1])->flags |= kFlagModifie;
  Value out2 = kFreeValue, b0 = val_entier(0);
  ASSERT_EQ(qel_banque_modifiee(kCtxEngine, &models, &b0, &out2), qel_res_ok);
  EXPECT_EQ(out2.data, obj_atom(kObjBanqueModifiee)->data);
  u32 canal = 0;
  out_canal_fenetre(&canal);
  out_capture_tampon().clear();
  ASSERT_EQ(qel_liste_objets_banque(kCtxEngine, &models, &b0), qel_res_ok);
  const std::string listing = out_capture_tampon();
  out_canal(canal);
  EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 3);
}

// Argument checks of the save and the load.
TEST_F(BankFilesTest, ArgumentErrors) {
  peuple(1);
  Value name = chaine(chemin("x.qkb").c_str()), fmt = *qel_atome_format(3);
  Value bad_fmt = *qel_atome_format(7), atom = atome("pas_chaine");
  Value b = val_entier(0), sub = val_entier(0), tag = val_entier(1), big_tag = val_long(1);
  Value comment = kFreeValue, lists = modeles(), option = kFreeValue, result = kFreeValue;
  EXPECT_EQ(
      qel_sauvegarde(kCtxEngine, &atom, &fmt, &b, &sub, &tag, &comment, &lists, &option, &result),
      qel_res_mauvais_type);
  EXPECT_EQ(qel_sauvegarde(kCtxEngine, &name, &bad_fmt, &b, &sub, &tag, &comment, &lists, &option,
                           &result),
            qel_res_mauvais_type);
  EXPECT_EQ(qel_sauvegarde(kCtxEngine, &name, &fmt, &b, &sub, &big_tag, &comment, &lists, &option,
                           &result),
            qel_res_mauvais_type);
  Value b300 = val_entier(300);
  EXPECT_EQ(qel_sauvegarde(kCtxEngine, &name, &fmt, &b300, &sub, &tag, &comment, &lists, &option,
                           &result),
            qel_res_mauvais_type);
  Value out_name = kFreeValue, bank = val_entier(0), out_tag = kFreeValue;
  EXPECT_EQ(qel_charge_banque(kCtxEngine, &atom, &bank, &option, &out_name, &out_tag), qel_res_ok);
  Value missing = chaine(chemin("absent.qkb").c_str()), temp = *qel_atome_format(10);
  EXPECT_NE(qel_charge_banque(kCtxEngine, &missing, &bank, &temp, &out_name, &out_tag), qel_res_ok);
  EXPECT_EQ(qel_fichier_enregistre(0, 0), nullptr);
}

// Block analysis: a fresh file has no free and no other blocks; a free list
// pointing into the middle of a block is emptied; a wrong last-block word of
// a chain is rewritten with the true one; below version 4 everything is 0.
TEST_F(BankFilesTest, BlockAnalysisAndRepairs) {
  peuple(3);
  Value long_text = chaine(std::string(400, 'y').c_str());
  ASSERT_EQ(qel_ecrit_slot_simple(&insts_[1], &slots_[1], &long_text), qel_res_ok);
  const std::string path = chemin("blocs.qkb");
  ASSERT_EQ(sauve(path, 4), qel_res_ok);
  const std::string sain = lit(path);
  constexpr u32 kBase = 23, kChampLibres = 15;
  const u32 blocks = static_cast<u32>(sain.size() - kBase) / kBlockBytes;
  AnalyseBlocs a{};
  ASSERT_EQ(qel_analyse_fichier_blocs(path.c_str(), &a), qel_res_ok);
  EXPECT_EQ(a.version, 5u);
  EXPECT_EQ(a.libres, 0);
  EXPECT_EQ(a.autres, 0);
  EXPECT_GE(a.objets, 5);  // three instances, one over several blocks
  EXPECT_EQ(static_cast<u32>(a.codes + a.modeles + a.objets), blocks);
  EXPECT_EQ(lit(path), sain);

  std::string casse = sain;
  const u32 milieu = kBase + kBlockBytes + 64;
  casse.replace(kChampLibres, 4, std::string(reinterpret_cast<const char*>(&milieu), 4));
  ecrit(path, casse);
  ASSERT_EQ(qel_analyse_fichier_blocs(path.c_str(), &a), qel_res_ok);
  EXPECT_EQ(lit(path), sain);  // the field holds -1 again

  // The chain of the long instance: its first block's last-block word.
  ASSERT_EQ(vide(), qel_res_ok);
  Value bank = val_entier(0), name = kFreeValue;
  ASSERT_EQ(charge(path, &bank, &name), qel_res_ok);
  const u32 pos = objet(&insts_[1])->file_pos;
  ASSERT_EQ(qel_oublie_fichier(0, 0), qel_res_ok);
  casse = sain;
  casse.replace(pos + 4, 4, std::string("\xff\xff\xff\xff", 4));
  ecrit(path, casse);
  ASSERT_EQ(qel_analyse_fichier_blocs(path.c_str(), &a), qel_res_ok);
  EXPECT_EQ(lit(path), sain);

  ASSERT_EQ(sauve(path, 2), qel_res_ok);
  ASSERT_EQ(qel_analyse_fichier_blocs(path.c_str(), &a), qel_res_ok);
  EXPECT_EQ(a.version, 3u);
  EXPECT_EQ(a.codes + a.modeles + a.objets + a.libres + a.autres, 0);
}

// A file open for lazy reads is not written under the reader: the analysis
// is refused while the bank keeps it open on the file itself.
TEST_F(BankFilesTest, BlockAnalysisRefusesAFileOpenForLazyReads) {
  peuple(1);
  const std::string path = chemin("ouvert.qkb");
  ASSERT_EQ(sauve(path, 4), qel_res_ok);
  ASSERT_EQ(vide(), qel_res_ok);
  Value bank = val_entier(0), name = kFreeValue;
  ASSERT_EQ(charge(path, &bank, &name, qel_atome_format(9)), qel_res_ok);
  AnalyseBlocs a{};
  EXPECT_NE(qel_analyse_fichier_blocs(path.c_str(), &a), qel_res_ok);
  ASSERT_EQ(qel_oublie_fichier(0, 0), qel_res_ok);
  EXPECT_EQ(qel_analyse_fichier_blocs(path.c_str(), &a), qel_res_ok);
}

// The compacting copy leaves free blocks behind: the copy of a file with
// two free blocks is smaller, analyses with no free and no other block and
// loads equal to the source. A copy onto the source itself, or of a file
// without chains, is refused and leaves the source as it was.
TEST_F(BankFilesTest, CompactingCopy) {
  peuple(4);
  const std::string avant = etat();
  const std::string path = chemin("source.qkb"), copie = chemin("copie.qkb");
  ASSERT_EQ(sauve(path, 5), qel_res_ok);
  std::string bytes = lit(path);
  const u32 a = static_cast<u32>(bytes.size()), b = a + kBlockBytes, fin = 0xFFFFFFFFu;
  std::string libres(2 * kBlockBytes, '\0');
  libres.replace(0, 4, std::string(reinterpret_cast<const char*>(&b), 4));
  libres.replace(kBlockBytes, 4, std::string(reinterpret_cast<const char*>(&fin), 4));
  bytes += libres;
  bytes.replace(15, 4, std::string(reinterpret_cast<const char*>(&a), 4));
  ecrit(path, bytes);
  AnalyseBlocs an{};
  ASSERT_EQ(qel_analyse_fichier_blocs(path.c_str(), &an), qel_res_ok);
  EXPECT_EQ(an.libres, 2);

  ASSERT_EQ(qel_copie_compacte(path.c_str(), copie.c_str()), qel_res_ok);
  EXPECT_EQ(lit(copie).size(), bytes.size() - 2 * kBlockBytes);
  ASSERT_EQ(qel_analyse_fichier_blocs(copie.c_str(), &an), qel_res_ok);
  EXPECT_EQ(an.libres, 0);
  EXPECT_EQ(an.autres, 0);
  ASSERT_EQ(vide(), qel_res_ok);
  Value bank = val_entier(0), name = kFreeValue;
  ASSERT_EQ(charge(copie, &bank, &name), qel_res_ok);
  lit_tout();
  EXPECT_EQ(etat(), avant);

  EXPECT_EQ(qel_copie_compacte(path.c_str(), path.c_str()), qel_res_echec);
  EXPECT_EQ(lit(path), bytes);
  const std::string v3 = chemin("v3.qkb");
  ASSERT_EQ(sauve(v3, 2), qel_res_ok);
  EXPECT_EQ(qel_copie_compacte(v3.c_str(), chemin("v3copie.qkb").c_str()), qel_res_echec);
}

}  // namespace

// A bank index saved with its bank comes back in its saved order: the loader
// makes the index again through the index layer and restores the entries.
TEST_F(BankFilesTest, IndexOrderSurvivesSaveAndLoad) {
  for (u32 c :
       {kObjIndexTrie, kObjIndexNonTrie, kObjIndexSiChange, kObjIndexRetire, kObjIndexBanque})
    if (est_libre(*obj_atom(c))) *obj_atom(c) = atome("mode_index");
  peuple(6);
  Value key = atome("par_mesure"), mode = *obj_atom(kObjIndexNonTrie), criteria = kFreeValue;
  Value b = val_entier(0), m = model_;
  ASSERT_EQ(qel_index_banque(kCtxEngine, &m, &b, &key, &mode, &criteria), qel_res_ok);
  const std::vector<u32> avant{5, 4, 3, 2, 1, 0};
  ASSERT_EQ(qel_index_fixe_entrees(&model_, 0, &key, avant), qel_res_ok);
  const std::string path = chemin("index.qkb");
  ASSERT_EQ(sauve(path, 5), qel_res_ok);
  ASSERT_EQ(vide(), qel_res_ok);
  Value bank = val_entier(0), name = kFreeValue;
  ASSERT_EQ(charge(path, &bank, &name), qel_res_ok);
  std::vector<u32> apres;
  ASSERT_EQ(qel_index_lit_entrees(&model_, 0, &key, &apres), qel_res_ok);
  EXPECT_EQ(apres, avant);
}
