// Change journals: recording, closing, undo and redo, against hand-made
// cases and a randomized model kept in the test.
#include <gtest/gtest.h>

#include <random>

#include "engine/tests/message_fixture.h"
#include "kbase/tests/memory_fixture.h"

namespace {

using namespace kbm;

// Command cells for qel_journal_commande: kOn turns the journal on, kOff off, kRecord starts a
// group, kClose ends it and kDiscard drops it. A query of the same call answers with kOn, kOff,
// kRecord or kSansTable. kDiscard is also what a replay answers when it has nothing to replay.
constexpr u32 kOn = 163, kOff = 164, kRecord = 111, kClose = 112, kDiscard = 259;
// kUndo and kRedo are the replay directions for qel_journal_rejoue, which answers kRejoue when a
// group was replayed. kSansTable is the state read before any command has made a journal table.
constexpr u32 kUndo = 295, kRedo = 296, kRejoue = 258, kSansTable = 261;

// Each test starts from a model m_, a slot atom s_ and one live instance o_ of m_, all made afresh
// in SetUp. Every journal call goes to bank 0 through kCtxEngine.
class JournalTest : public MemoireTest {
 protected:
  void SetUp() override {
    // The memory fixture is set up first, since the model, atom and instance below are made in its
    // memory.
    MemoireTest::SetUp();
    m_ = modele("jr_modele");
    s_ = nouvel_atome("jr_slot");
    o_ = instance(m_, "jr_o");
  }
  // Sends command cell c to bank 0's journal and returns the call's code. A filled second argument
  // makes the call a command; a free one makes it a query (see etat).
  qel_res cmd(u32 c) {
    Value b = val_entier(0), x = cellule(c);
    return qel_journal_commande(kCtxEngine, &b, &x);
  }
  // Replays bank 0 in a direction; the answer atom's cell (258 or 259), 0
  // for another answer, and the code in *code.
  u32 rejoue(u32 dir, qel_res* code = nullptr) {
    // r starts free so that the answer atom the replay writes can be compared below by its data
    // word.
    Value b = val_entier(0), d = cellule(dir), r = kFreeValue;
    qel_res c = qel_journal_rejoue(kCtxEngine, &b, &d, &r);
    if (code) *code = c;
    // Any answer other than the two known cells maps to 0, so a test comparing with kRejoue or
    // kDiscard fails on it.
    if (r.data == cellule(kRejoue).data) return kRejoue;
    return r.data == cellule(kDiscard).data ? kDiscard : 0;
  }
  u32 etat() {
    // A free x makes the call a query: it writes the current state cell into x instead of changing
    // the state.
    Value b = val_entier(0), x = kFreeValue;
    EXPECT_EQ(qel_journal_commande(kCtxEngine, &b, &x), qel_res_ok);
    // Returns 0 for a state outside these four, which no test expects.
    for (u32 c : {kOn, kOff, kRecord, kSansTable})
      if (x.data == cellule(c).data) return c;
    return 0;
  }
  void arme_et_enregistre() {
    // An ASSERT inside this void helper only returns from the helper; the test goes on running
    // with the failure recorded.
    ASSERT_EQ(cmd(kOn), qel_res_ok);
    ASSERT_EQ(cmd(kRecord), qel_res_ok);
  }
  // Set in SetUp for each test.
  Value m_, s_, o_;
};

TEST_F(JournalTest, StatesFollowTheCommands) {
  EXPECT_EQ(etat(), kSansTable) << "a query makes no table";
  EXPECT_EQ(cmd(kRecord), qel_res_ok);
  EXPECT_EQ(etat(), kOff) << "record on a journal that is off does nothing";
  EXPECT_EQ(cmd(kOn), qel_res_ok);
  EXPECT_EQ(etat(), kOn);
  EXPECT_EQ(cmd(kRecord), qel_res_ok);
  EXPECT_EQ(etat(), kRecord);
  // Close right after record, with no entry written, leaves the state at kRecord. A group holding
  // entries would drop it back to kOn instead, as UndoAndRedoOfASlotWrite shows.
  EXPECT_EQ(cmd(kClose), qel_res_ok);
  EXPECT_EQ(etat(), kRecord) << "closing an empty group keeps recording";
  EXPECT_EQ(cmd(kOff), qel_res_ok);
  EXPECT_EQ(etat(), kOff);
  // kRejoue is an answer cell, not a command, so the call refuses it with qel_res_mauvais_type.
  Value b = val_entier(0), x = cellule(kRejoue);
  EXPECT_EQ(qel_journal_commande(kCtxEngine, &b, &x), qel_res_mauvais_type);
  // Bank 120 lies outside the journal banks, so the call reports qel_res_hors_index.
  Value loin = val_entier(120), y = cellule(kOn);
  EXPECT_EQ(qel_journal_commande(kCtxEngine, &loin, &y), qel_res_hors_index);
}

TEST_F(JournalTest, UndoAndRedoOfASlotWrite) {
  // The write of 1 happens before recording, so 1 is the old value the group holds.
  ASSERT_EQ(ecrit_int(o_, s_, 1), qel_res_ok);
  arme_et_enregistre();
  ASSERT_EQ(ecrit_int(o_, s_, 2), qel_res_ok);
  ASSERT_EQ(cmd(kClose), qel_res_ok);
  // A close with one entry saves the group and ends recording, leaving the journal on.
  EXPECT_EQ(etat(), kOn);
  EXPECT_EQ(rejoue(kUndo), kRejoue);
  EXPECT_EQ(lit_int(o_, s_), 1);
  EXPECT_EQ(rejoue(kUndo), kDiscard) << "a second undo has nothing to undo";
  EXPECT_EQ(lit_int(o_, s_), 1);
  EXPECT_EQ(rejoue(kRedo), kRejoue);
  EXPECT_EQ(lit_int(o_, s_), 2);
  EXPECT_EQ(rejoue(kRedo), kDiscard);
  qel_res code = qel_res_ok;
  // kOn is not a replay direction, so the replay refuses it with qel_res_mauvais_type.
  Value b = val_entier(0), d = cellule(kOn), r = kFreeValue;
  code = qel_journal_rejoue(kCtxEngine, &b, &d, &r);
  EXPECT_EQ(code, qel_res_mauvais_type);
}

TEST_F(JournalTest, UnchangedWriteLeavesNoEntryAndCreatedSlotGoesOnUndo) {
  ASSERT_EQ(ecrit_int(o_, s_, 3), qel_res_ok);
  arme_et_enregistre();
  // Writing 3 over 3 changes nothing, so the journal records no entry and the close finds an empty
  // group.
  ASSERT_EQ(ecrit_int(o_, s_, 3), qel_res_ok);
  ASSERT_EQ(cmd(kClose), qel_res_ok);
  EXPECT_EQ(etat(), kRecord) << "the unchanged write made no entry";
  // t has never been a slot of o_, so writing it creates the slot inside the still-open group.
  Value t = nouvel_atome("jr_nouveau");
  ASSERT_EQ(ecrit_int(o_, t, 8), qel_res_ok);
  ASSERT_EQ(cmd(kClose), qel_res_ok);
  EXPECT_EQ(rejoue(kUndo), kRejoue);
  // After undo the slot test fails: undo removed the slot the group had created rather than
  // writing an old value into it. Redo makes the slot again with 8.
  EXPECT_EQ(envoie(kObjSelTester, o_, t, nullptr), qel_res_echec);
  EXPECT_EQ(rejoue(kRedo), kRejoue);
  EXPECT_EQ(lit_int(o_, t), 8);
}

TEST_F(JournalTest, RecordedOldValuesDoNotFollowLaterWrites) {
  Value l = liste_de({val_entier(1), val_entier(2)});
  // [1,2] is the value before recording; [3] replaces it inside the group.
  ASSERT_EQ(envoie(kObjSelEcrire, o_, s_, &l), qel_res_ok);
  arme_et_enregistre();
  Value l2 = liste_de({val_entier(3)});
  ASSERT_EQ(envoie(kObjSelEcrire, o_, s_, &l2), qel_res_ok);
  ASSERT_EQ(cmd(kClose), qel_res_ok);
  // Change the live value in place: the journal holds its own copy.
  Value* c = nullptr;
  // qel_get_slot gives a pointer to the value the slot holds, so the write of 99 below changes the
  // live [3] in place without going through the journal.
  ASSERT_EQ(qel_get_slot(kCtxEngine, &o_, &s_, &c), qel_res_ok);
  *elt(*c, 0) = val_entier(99);
  // Undo must give back [1,2] and redo [3], not the 99 seen in the live list. Both entries own
  // copies taken at write time.
  EXPECT_EQ(rejoue(kUndo), kRejoue);
  Value v = kFreeValue;
  ASSERT_EQ(envoie(kObjSelLire, o_, s_, &v), qel_res_ok);
  EXPECT_EQ(forme(v), "[1,2]");
  release_value(&v);
  EXPECT_EQ(rejoue(kRedo), kRejoue);
  ASSERT_EQ(envoie(kObjSelLire, o_, s_, &v), qel_res_ok);
  EXPECT_EQ(forme(v), "[3]");
  release_value(&v);
  // l and l2 belong to the test; the slot holds its own values.
  release_value(&l);
  release_value(&l2);
}

TEST_F(JournalTest, ReplayWhileRecordingDropsTheNewEntries) {
  ASSERT_EQ(ecrit_int(o_, s_, 1), qel_res_ok);
  arme_et_enregistre();
  ASSERT_EQ(ecrit_int(o_, s_, 2), qel_res_ok);
  ASSERT_EQ(cmd(kClose), qel_res_ok);
  // Recording restarts after the saved group, and the write of 5 lands in a group that is never
  // closed.
  ASSERT_EQ(cmd(kRecord), qel_res_ok);
  ASSERT_EQ(ecrit_int(o_, s_, 5), qel_res_ok);
  // An undo while recording first drops the open group's entries, then undoes the last saved group
  // (2 back to 1), and leaves the journal on.
  EXPECT_EQ(rejoue(kUndo), kRejoue);
  EXPECT_EQ(lit_int(o_, s_), 1) << "the write of 5 was dropped, the group undone";
  EXPECT_EQ(etat(), kOn);
}

TEST_F(JournalTest, DestroyedObjectComesBackWholeAndAnotherLifeIsLeftAlone) {
  ASSERT_EQ(ecrit_int(o_, s_, 6), qel_res_ok);
  Value t = nouvel_atome("jr_t");
  ASSERT_EQ(ecrit_int(o_, t, 7), qel_res_ok);
  // Dump of o_ with both slots, taken before recording, so the object can be compared whole after
  // undo.
  const auto avant = depot({o_});
  arme_et_enregistre();
  // The destruction is recorded in the group. Afterwards o_ no longer carries the instance flag.
  qel_detruit_objet(&o_, 1, 1);
  ASSERT_EQ(cmd(kClose), qel_res_ok);
  EXPECT_FALSE(objet(&o_)->flags & kFlagInstance);
  EXPECT_EQ(rejoue(kUndo), kRejoue);
  EXPECT_EQ(depot({o_}), avant);
  EXPECT_EQ(rejoue(kRedo), kRejoue);
  EXPECT_FALSE(objet(&o_)->flags & kFlagInstance);
  // Made again outside the journal: undo must not write the old object's
  // values onto the new one.
  ASSERT_EQ(qel_instancie_modele(kCtxEngine, &o_, &m_, 0), qel_res_ok);
  ASSERT_EQ(ecrit_int(o_, s_, 50), qel_res_ok);
  // This undo replays the destruction group again. Its saved slot values belong to the earlier
  // life of o_ and must not be written onto the new one: s_ keeps 50, and t, never written in this
  // life, reads -1.
  EXPECT_EQ(rejoue(kUndo), kRejoue);
  EXPECT_EQ(lit_int(o_, s_), 50);
  EXPECT_EQ(lit_int(o_, t), -1);
}

TEST_F(JournalTest, NotesOfAnotherBankAreNotRecorded) {
  char nom[] = "\x03jr_banque_deux";
  Value autre = kFreeValue;
  // autre is interned from nom and attached to m_ as an instance, but writes to it are not bank
  // 0's to record.
  ASSERT_EQ(intern_atom(kCtxEngine, &autre, nom), qel_res_ok);
  ASSERT_EQ(qel_rattache_un(&autre, &m_, kFlagInstance), qel_res_ok);
  ASSERT_EQ(ecrit_int(autre, s_, 1), qel_res_ok);
  arme_et_enregistre();
  ASSERT_EQ(ecrit_int(autre, s_, 2), qel_res_ok);
  ASSERT_EQ(cmd(kClose), qel_res_ok);
  EXPECT_EQ(etat(), kRecord) << "bank 0 recorded nothing";
  // With nothing to undo in bank 0, the replay answers kDiscard, and autre keeps the 2 written
  // during recording.
  EXPECT_EQ(rejoue(kUndo), kDiscard);
  EXPECT_EQ(lit_int(autre, s_), 2);
}

// The printing shows the saved group, not the entries being recorded.
TEST_F(JournalTest, PrintingShowsTheSavedGroup) {
  // Message texts for the information category. In each, #1 and #2 are filled by the printer's
  // arguments, as the expected output shows: bank 0 in "enregistre 0" and the entry count in "2
  // entrees".
  installe_messages(qel_cat_information,
                    "[@1250]aucune table\n[@1251]eteint #1\n[@1252]arme #1\n"
                    "[@1253]enregistre #1\n[@1254]#1 entrees\n[@1255]slot de #2\n"
                    "[@1256]ancienne #1\n[@1257]nouvelle #1\n[@1258]sans ancienne\n"
                    "[@1259]sans nouvelle\n[@1264]creation\n[@1265]destruction\n");
  // out_canal_fenetre stores the current output channel in saved and sends output to the capture
  // buffer. out_canal(saved) at the end puts the channel back.
  u32 saved = 0;
  out_canal_fenetre(&saved);
  Value b = val_entier(0);
  // Each call clears the capture, prints bank b's journal and strips carriage returns, so the
  // comparison does not depend on the form of line ends.
  auto imprime = [&] {
    out_capture_tampon().clear();
    EXPECT_EQ(qel_journal_affiche(kCtxEngine, &b), qel_res_ok);
    std::string text = out_capture_tampon();
    std::erase(text, '\r');
    return text;
  };
  // Before any command the journal has no table.
  EXPECT_EQ(imprime(), "aucune table\n");
  ASSERT_EQ(ecrit_int(o_, s_, 1), qel_res_ok);
  arme_et_enregistre();
  ASSERT_EQ(ecrit_int(o_, s_, 2), qel_res_ok);
  Value t = nouvel_atome("jr_imprime");
  ASSERT_EQ(ecrit_int(o_, t, 3), qel_res_ok);
  ASSERT_EQ(cmd(kClose), qel_res_ok);
  // Recording restarts, and the write of 9 goes into the open group, which the print must not
  // show.
  ASSERT_EQ(cmd(kRecord), qel_res_ok);
  ASSERT_EQ(ecrit_int(o_, s_, 9), qel_res_ok);
  // Expected print: the state line (recording, bank 0), then the saved group of two entries in
  // write order. s_ went from 1 to 2; t, created by the group, has the new value 3 and no old one.
  EXPECT_EQ(imprime(), "enregistre 0\n2 entrees\nslot de " + std::string(atom_name(o_.data)) +
                           "\nnouvelle 2\nancienne 1\nslot de " + atom_name(o_.data) +
                           "\nnouvelle 3\nsans ancienne\n");
  // With the journal off, only the state line is printed.
  ASSERT_EQ(cmd(kOff), qel_res_ok);
  EXPECT_EQ(imprime(), "eteint 0\n");
  out_canal(saved);
}

// Random groups of writes, removals, creations and destructions over a few
// objects and slots: undo gives back the dump from before the group, redo
// the dump from after it, whatever the mix.
TEST_F(JournalTest, RandomGroupsUndoAndRedoExactly) {
  // A fixed seed makes every run draw the same operations, so a failing round can be replayed.
  std::mt19937 rng(20261214);
  std::vector<Value> objets, slots;
  // Five objects and two slots keep the operations falling on the same few places, so one group
  // mixes writes, removals and deaths of one object.
  for (int i = 0; i < 5; ++i) objets.push_back(instance(m_, "jr_r"));
  for (int i = 0; i < 2; ++i) slots.push_back(nouvel_atome("jr_rs"));
  // Relations are kept in a slot of their own.
  Value rel = nouvel_atome("jr_rel");
  Value impl = cellule(kObjImplValeurs), libre = kFreeValue;
  ASSERT_EQ(qel_attache_methode(kCtxEngine, &m_, &rel, &impl, &libre), qel_res_ok);
  // Turned on once; each round opens and closes its own group.
  ASSERT_EQ(cmd(kOn), qel_res_ok);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    // The dump from before the group, which undo must give back.
    const auto avant = depot(objets);
    ASSERT_EQ(cmd(kRecord), qel_res_ok);
    for (int op = 0; op < 12; ++op) {
      // A reference, since destruction and instantiation take the object by pointer and update the
      // stored Value.
      Value& o = objets[rng() % objets.size()];
      Value s = slots[rng() % slots.size()];
      // Read once before the switch. Each case checks it, so the only operation sent to a dead
      // object is its instantiation.
      bool vivant = objet(&o)->flags & kFlagInstance;
      // Seven outcomes: 0 kills or revives o, 1 removes slot s, 2 writes a relation, 3 removes
      // one, and the remaining three write slot s. Plain writes therefore come up most often.
      switch (rng() % 7) {
        case 0:
          if (vivant)
            qel_detruit_objet(&o, 1, 1);
          else
            ASSERT_EQ(qel_instancie_modele(kCtxEngine, &o, &m_, 1), qel_res_ok);
          break;
        case 1:
          if (vivant) {
            ASSERT_EQ(envoie(kObjSelRetirer, o, s, nullptr), qel_res_ok);
          }
          break;
        case 2: {
          Value p = objets[rng() % objets.size()];
          // Relations are only made between two distinct live objects.
          if (vivant && p.data != o.data && (objet(&p)->flags & kFlagInstance)) {
            // Values 0 to 8 repeat often, so some writes leave a value unchanged and make no
            // entry.
            ASSERT_EQ(ecrit_int(liste_de({o, p}), rel, static_cast<i32>(rng() % 9)), qel_res_ok);
          }
          break;
        }
        case 3: {
          Value p = objets[rng() % objets.size()];
          if (vivant && p.data != o.data && (objet(&p)->flags & kFlagInstance)) {
            // The pair is given as {p, o}, the reverse of case 2's {o, p}.
            ASSERT_EQ(envoie(kObjSelRetirer, liste_de({p, o}), rel, nullptr), qel_res_ok);
          }
          break;
        }
        default:
          if (vivant) {
            ASSERT_EQ(ecrit_int(o, s, static_cast<i32>(rng() % 9)), qel_res_ok);
          }
      }
    }
    // The dump from after the group, which redo must give back.
    const auto apres = depot(objets);
    ASSERT_EQ(cmd(kClose), qel_res_ok);
    // If close left the journal recording, the group was empty (see StatesFollowTheCommands), so
    // it is discarded with kDiscard and the replay is skipped. A group that wrote values and put
    // them back is saved and still replayed.
    if (apres == avant && etat() == kRecord) {
      ASSERT_EQ(cmd(kDiscard), qel_res_ok);
      continue;
    }
    // Whatever the mix, undo must rebuild the exact dump from before the group and redo the dump
    // from after it.
    EXPECT_EQ(rejoue(kUndo), kRejoue);
    ASSERT_EQ(depot(objets), avant);
    EXPECT_EQ(rejoue(kRedo), kRejoue);
    ASSERT_EQ(depot(objets), apres);
  }
}

}  // namespace
