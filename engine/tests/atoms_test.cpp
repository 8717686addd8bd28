// The atom table: buckets and their order, namespaces, interning, record
// pages, names, object codes and the atom-code section.
#include "engine/values/atoms.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/tests/support.h"
#include "host/memory.h"
#include "platform/os_memory.h"

namespace {

class Atoms : public EngineTest {
 protected:
  void TearDown() override { host_mem_reset_faults(); }
};

// Stored name: namespace byte (namespace + 1), then the characters.
std::string stored(const std::string& name, int ns = 0) {
  return std::string(1, static_cast<char>(ns + 1)) + name;
}

u32 intern(const std::string& name, int ns = 0) {
  std::string s = stored(name, ns);
  std::vector<char> buf(kAtomNameBuffer);
  memcpy(buf.data(), s.c_str(), s.size() + 1);
  Value v = kFreeValue;
  EXPECT_EQ(intern_atom(kCtxEngine, &v, buf.data()), qel_res_ok) << name;
  EXPECT_EQ(v.tag, qel_tag_atome);
  return v.data;
}

// Position of an atom in its bucket, -1 when absent.
int position_in_bucket(u32 atom) {
  u32 b = qel_seau_nom(atom_stored_name(atom));
  for (u32 i = 0; i < qel_seau(b)->count; ++i)
    if (qel_seau_atome(b, i) == atom) return static_cast<int>(i);
  return -1;
}

// Every bucket strictly descending, each atom in the bucket of its name.
void expect_buckets_sorted() {
  for (u32 b = 0; b < kAtomBuckets; ++b) {
    const AtomBucket* bk = qel_seau(b);
    for (u32 i = 0; i < bk->count; ++i) {
      ASSERT_EQ(qel_seau_nom(atom_stored_name(qel_seau_atome(b, i))), b);
      if (i > 0) {
        ASSERT_GT(strcmp(atom_stored_name(qel_seau_atome(b, i - 1)),
                         atom_stored_name(qel_seau_atome(b, i))),
                  0)
            << "bucket " << b << " at " << i;
      }
    }
  }
}

u32 bucket_total() {
  u32 n = 0;
  for (u32 b = 0; b < kAtomBuckets; ++b) n += qel_seau(b)->count;
  return n;
}

TEST_F(Atoms, BucketIsByteSumAndFifteen) {
  struct Case {
    std::string name;
    int ns;
  } cases[] = {{"abc", 0}, {"ab", 0}, {"ab", 2}, {"", 0}, {"\xff\xe9z", 3}};
  for (const Case& c : cases) {
    std::string s = stored(c.name, c.ns);
    u32 sum = 0;
    for (unsigned char ch : s) sum += ch;
    EXPECT_EQ(qel_seau_nom(s.c_str()), sum & 15) << c.name;
    u32 a = intern(c.name, c.ns);
    EXPECT_EQ(qel_seau_nom(atom_stored_name(a)), sum & 15);
    EXPECT_GE(position_in_bucket(a), 0);
  }
}

TEST_F(Atoms, SameByteSumKeptInDescendingOrder) {
  u32 acb = intern("acb"), abc = intern("abc"), bac = intern("bac");
  ASSERT_EQ(qel_seau_nom(atom_stored_name(acb)), qel_seau_nom(atom_stored_name(bac)));
  int p_bac = position_in_bucket(bac), p_acb = position_in_bucket(acb);
  int p_abc = position_in_bucket(abc);
  EXPECT_LT(p_bac, p_acb);
  EXPECT_LT(p_acb, p_abc);
  expect_buckets_sorted();
}

TEST_F(Atoms, InsertionAtEveryPositionKeepsOrder) {
  // Names of one bucket interned in a scrambled order land at the front, the
  // back and the middle of the array.
  std::vector<std::string> names;
  for (int i = 0; names.size() < 40; ++i) {
    std::string n = "k" + std::to_string(i * 7919 % 1000);
    if (qel_seau_nom(stored(n).c_str()) == 5) names.push_back(n);
  }
  std::vector<u32> atoms;
  for (const std::string& n : names) atoms.push_back(intern(n));
  expect_buckets_sorted();
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(intern(names[i]), atoms[i]);
}

TEST_F(Atoms, NamespacesGiveDistinctAtoms) {
  u32 ab0 = intern("ab", 0), ab2 = intern("ab", 2);
  EXPECT_NE(ab0, ab2);
  EXPECT_NE(qel_seau_nom(atom_stored_name(ab0)), qel_seau_nom(atom_stored_name(ab2)));
  EXPECT_EQ(atom_stored_name(ab0)[0], 1);
  EXPECT_EQ(atom_stored_name(ab2)[0], 3);
  EXPECT_STREQ(atom_name(ab2), "ab");
  i32 ns = -1;
  Value v0 = val_atome(ab0), v2 = val_atome(ab2);
  EXPECT_EQ(qel_espace_atome(&v0, &ns), qel_res_ok);
  EXPECT_EQ(ns, 0);
  EXPECT_EQ(qel_espace_atome(&v2, &ns), qel_res_ok);
  EXPECT_EQ(ns, 2);
  Value n = val_entier(3);
  EXPECT_EQ(qel_espace_atome(&n, &ns), qel_res_mauvais_type);
}

TEST_F(Atoms, InterningTwiceGivesTheSameRecord) {
  u32 before = qel_nombre_atomes(), in_table = bucket_total();
  u32 a = intern("twice_abc");
  u32 b = intern("twice_abc");
  EXPECT_EQ(a, b);
  EXPECT_EQ(qel_nombre_atomes(), before + 1);
  EXPECT_EQ(bucket_total(), in_table + 1);
  Value v = kFreeValue;
  EXPECT_EQ(qel_atome_depuis_texte(&v, "twice_abc"), qel_res_ok);
  EXPECT_EQ(v.data, a);
}

TEST_F(Atoms, NewRecordIsInitialised) {
  u32 a = intern("fresh_record");
  const Atom* r = atom_rec(a);
  EXPECT_EQ(r->number, 0u);
  EXPECT_EQ(r->class_word, kNoClass);
  EXPECT_EQ(r->slot_keys, 0u);
  EXPECT_TRUE(est_libre(r->value));
  EXPECT_EQ(r->flags, 0u);
  EXPECT_EQ(r->object_code, kNoObjectCode);
  EXPECT_EQ(r->file_pos, 0u);
  EXPECT_EQ(r->descriptor, 0u);
  // The word before the record points to it.
  EXPECT_EQ(word_at(a - 4), a);
}

TEST_F(Atoms, TwentyThousandAtomsAllFoundAgain) {
  u32 before = qel_nombre_atomes();
  constexpr int kCount = 20000;
  std::vector<u32> atoms(kCount);
  for (int i = 0; i < kCount; ++i) atoms[i] = intern("many_" + std::to_string(i * 37 % kCount));
  EXPECT_EQ(qel_nombre_atomes(), before + kCount);
  for (int i = 0; i < kCount; ++i) {
    ASSERT_EQ(intern("many_" + std::to_string(i * 37 % kCount)), atoms[i]) << i;
    ASSERT_STREQ(atom_name(atoms[i]), ("many_" + std::to_string(i * 37 % kCount)).c_str());
  }
  EXPECT_EQ(qel_nombre_atomes(), before + kCount);
  expect_buckets_sorted();
  u32 visited = 0;
  qel_parcourt_atomes(
      [](u32, void* n) -> qel_res {
        ++*static_cast<u32*>(n);
        return qel_res_ok;
      },
      &visited);
  EXPECT_EQ(visited, qel_nombre_atomes());
}

TEST_F(Atoms, NameLengthLimit) {
  std::string longest(kMaxAtomName, 'x');
  u32 a = intern(longest);
  EXPECT_EQ(strlen(atom_name(a)), kMaxAtomName);
  EXPECT_EQ(intern(longest), a);

  // The stored name of a slot holding the atom comes back whole.
  Value v = val_atome(a);
  char buf[kAtomNameBuffer];
  EXPECT_EQ(qel_atome_texte(kCtxEngine, &v, buf), qel_res_ok);
  EXPECT_EQ(buf[0], kNamespaceOrdinary);
  EXPECT_EQ(std::string(buf + 1), longest);

  std::string too_long(kMaxAtomName + 1, 'y');
  u32 before = qel_nombre_atomes();
  Value w = kFreeValue;
  EXPECT_EQ(qel_atome_depuis_texte(&w, too_long.c_str()), qel_res_trop_long);
  EXPECT_TRUE(est_libre(w));
  std::string s = stored(too_long);
  std::vector<char> sbuf(s.begin(), s.end());
  sbuf.push_back(0);
  EXPECT_EQ(intern_atom(kCtxEngine, &w, sbuf.data()), qel_res_trop_long);
  u32 out = 0;
  EXPECT_EQ(qel_cree_atome(&out, sbuf.data()), qel_res_trop_long);
  EXPECT_EQ(qel_nombre_atomes(), before);
}

TEST_F(Atoms, SlotKinds) {
  // A slot holding an atom gives back its stored name, namespace byte first.
  u32 a = intern("ns_name", 4);
  Value v = val_atome(a);
  char buf[kAtomNameBuffer] = {};
  EXPECT_EQ(intern_atom(kCtxEngine, &v, buf), qel_res_ok);
  EXPECT_EQ(buf[0], 5);
  EXPECT_STREQ(buf + 1, "ns_name");
  EXPECT_EQ(v.data, a);

  Value s = kFreeValue;
  ASSERT_EQ(qel_unifie_chaine(kCtxEngine, &s, "text"), qel_res_ok);
  char name[kAtomNameBuffer] = "\x01text";
  EXPECT_EQ(intern_atom(kCtxEngine, &s, name), qel_res_mauvais_type);
  EXPECT_EQ(qel_atome_texte(kCtxEngine, &s, name), qel_res_mauvais_type);
  EXPECT_EQ(s.tag, qel_tag_chaine);
  release_value(&s);

  // qel_atome_depuis_texte resets a bound slot first.
  Value b = val_entier(7);
  EXPECT_EQ(qel_atome_depuis_texte(&b, "reset_first"), qel_res_ok);
  EXPECT_EQ(b.tag, qel_tag_atome);
  EXPECT_STREQ(atom_name(b.data), "reset_first");

  const char* n = nullptr;
  EXPECT_EQ(qel_nom_atome(&b, &n), qel_res_ok);
  EXPECT_STREQ(n, "reset_first");
  Value i = val_entier(1);
  EXPECT_EQ(qel_nom_atome(&i, &n), qel_res_mauvais_type);

  // A name without its namespace byte is refused.
  Value f = kFreeValue;
  char empty[kAtomNameBuffer] = "";
  EXPECT_EQ(intern_atom(kCtxEngine, &f, empty), qel_res_mauvaise_sorte);
  EXPECT_TRUE(est_libre(f));
}

TEST_F(Atoms, MessageAtoms) {
  Value a = kFreeValue, b = val_entier(1), c = kFreeValue;
  EXPECT_EQ(intern_message_atom(&a, 1034), qel_res_ok);
  EXPECT_EQ(intern_message_atom(&b, 1034), qel_res_ok);
  EXPECT_EQ(a.tag, qel_tag_atome);
  EXPECT_EQ(a.data, b.data);
  // Numbers from 1500 on name texts of another category.
  EXPECT_EQ(intern_message_atom(&c, 1802), qel_res_ok);
  EXPECT_NE(c.data, a.data);
}

// Interns other names of the same bucket until its array is full, so that
// the next intern there must grow it.
void fill_bucket_of(const std::string& name) {
  u32 b = qel_seau_nom(stored(name).c_str());
  AtomBucket* bucket = qel_seau(b);
  for (int k = 0; bucket->handle != 0 && os_handle_size(bucket->handle) > 4 * bucket->count; ++k) {
    std::string other = "fill_" + std::to_string(k);
    if (qel_seau_nom(stored(other).c_str()) != b) continue;
    Value v = kFreeValue;
    ASSERT_EQ(qel_atome_depuis_texte(&v, other.c_str()), qel_res_ok);
  }
}

// Interns the name while the handle layer refuses the next resize and the
// next allocation; gives the code and checks that nothing was made.
qel_res intern_refused(const std::string& name) {
  fill_bucket_of(name);
  u32 records = qel_nombre_atomes(), in_table = bucket_total();
  host_mem_fail(kMemOpRealloc, 0, 1);
  host_mem_fail(kMemOpAlloc, 0, 1);
  std::string s = stored(name);
  std::vector<char> buf(s.begin(), s.end());
  buf.push_back(0);
  Value v = kFreeValue;
  qel_res r = intern_atom(kCtxEngine, &v, buf.data());
  host_mem_reset_faults();
  EXPECT_TRUE(est_libre(v));
  EXPECT_EQ(qel_nombre_atomes(), records);
  EXPECT_EQ(bucket_total(), in_table);
  return r;
}

// The bucket array cannot grow: the intern fails with the allocator's code,
// the slot stays free, and a later intern makes the atom exactly once.
TEST_F(Atoms, BucketThatCannotGrowFailsTheIntern) {
  u32 ab = intern("grow_ab");
  ASSERT_EQ(qel_seau_nom(stored("grow_ba").c_str()), qel_seau_nom(atom_stored_name(ab)));
  std::vector<std::string> names = {"grow_ba"};
  // A name whose bucket is still empty, when one is (its array is then made).
  for (int i = 0; i < 64; ++i) {
    std::string n = "grow_empty_" + std::to_string(i);
    if (qel_seau(qel_seau_nom(stored(n).c_str()))->count == 0) {
      names.push_back(n);
      break;
    }
  }
  for (const std::string& name : names) {
    EXPECT_EQ(intern_refused(name), qel_res_trop_long) << name;
    u32 records = qel_nombre_atomes(), in_table = bucket_total();
    u32 a = intern(name);
    EXPECT_EQ(intern(name), a);
    EXPECT_EQ(bucket_total(), in_table + 1);
    EXPECT_EQ(qel_nombre_atomes(), records + 1);
  }
  EXPECT_EQ(intern("grow_ab"), ab);
  expect_buckets_sorted();
}

// Interns and ordered reads of the buckets alternate: every read sees its
// bucket sorted and whole, and every name keeps its record.
TEST_F(Atoms, InternsBetweenOrderedReads) {
  std::vector<std::string> names;
  std::vector<u32> atoms;
  for (int round = 0; round < 20; ++round) {
    for (int i = 0; i < 50; ++i) {
      names.push_back("mixed_" + std::to_string((round * 50 + i) * 7919 % 1000));
      atoms.push_back(intern(names.back()));
    }
    expect_buckets_sorted();
    for (size_t i = 0; i < names.size(); i += 97) ASSERT_GE(position_in_bucket(atoms[i]), 0);
  }
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(intern(names[i]), atoms[i]) << names[i];
}

// The start-image reader rewrites a bucket in place of the table: it makes
// records itself and hands the bucket a new sorted array. Interning then
// finds those records, and a name the rewrite dropped is made anew.
TEST_F(Atoms, BucketRewrittenByItsOwnerIsSearchedAsRewritten) {
  u32 kept = intern("rewrite_a");
  const u32 b = qel_seau_nom(atom_stored_name(kept));
  std::string added;
  for (int i = 0; added.empty(); ++i) {
    std::string n = "rewrite_" + std::to_string(i);
    if (qel_seau_nom(stored(n).c_str()) == b && position_in_bucket(kept) >= 0 && n != "rewrite_a")
      added = n;
  }
  u32 made = 0;
  ASSERT_EQ(qel_cree_atome(&made, stored(added).c_str()), qel_res_ok);
  AtomBucket* bucket = qel_seau(b);
  std::vector<u32> all(at<u32>(bucket->array), at<u32>(bucket->array) + bucket->count);
  all.push_back(made);
  std::sort(all.begin(), all.end(),
            [](u32 x, u32 y) { return strcmp(atom_stored_name(x), atom_stored_name(y)) > 0; });
  u32 h = 0, a = 0;
  ASSERT_EQ(os_alloc_lock(4 * static_cast<u32>(all.size()), &h, &a), qel_res_ok);
  memcpy(at<u32>(a), all.data(), 4 * all.size());
  os_unlock_free(bucket->handle);
  *bucket = AtomBucket{h, static_cast<u32>(all.size()), a};
  u32 records = qel_nombre_atomes();
  EXPECT_EQ(intern(added), made);
  EXPECT_EQ(intern("rewrite_a"), kept);
  EXPECT_EQ(qel_nombre_atomes(), records);
  expect_buckets_sorted();

  // The bucket emptied by its owner: its names are made again.
  bucket = qel_seau(b);
  bucket->count = 0;
  u32 again = intern("rewrite_a");
  EXPECT_NE(again, kept);
  EXPECT_EQ(intern("rewrite_a"), again);
  EXPECT_EQ(qel_seau(b)->count, 1u);
}

// Arrays and the page header that move when they grow keep their content.
TEST_F(Atoms, MovingArraysKeepTheirContent) {
  host_mem_force_move(true);
  std::vector<u32> atoms;
  for (int i = 0; i < 600; ++i) atoms.push_back(intern("moving_" + std::to_string(i)));
  host_mem_reset_faults();
  for (int i = 0; i < 600; ++i) EXPECT_EQ(intern("moving_" + std::to_string(i)), atoms[i]);
  expect_buckets_sorted();
}

// A record that cannot be made (no new page) leaves the table as it was.
TEST_F(Atoms, FailedPageLeavesTableUnchanged) {
  int i = 0;
  while (qel_nombre_atomes() % kAtomsPerPage != 0) intern("fill_" + std::to_string(i++));
  u32 records = qel_nombre_atomes(), in_table = bucket_total();
  host_mem_fail(kMemOpAlloc, 0, 100);
  Value v = kFreeValue;
  qel_res r = qel_atome_depuis_texte(&v, "needs_a_page");
  host_mem_reset_faults();
  EXPECT_NE(r, qel_res_ok);
  EXPECT_TRUE(est_libre(v));
  EXPECT_EQ(qel_nombre_atomes(), records);
  EXPECT_EQ(bucket_total(), in_table);
  u32 a = intern("needs_a_page");
  EXPECT_EQ(intern("needs_a_page"), a);
  EXPECT_EQ(bucket_total(), in_table + 1);
  EXPECT_EQ(qel_nombre_atomes(), records + 1);
  expect_buckets_sorted();
}

// Records of the section as a writer saw them.
struct Recorded {
  std::vector<std::string> items;
  int fail_at = -1;  // index of the write that fails with 35
};

qel_res put(void* ctx, std::string item) {
  Recorded* r = static_cast<Recorded*>(ctx);
  if (static_cast<int>(r->items.size()) == r->fail_at) return qel_res_echec_systeme;
  r->items.push_back(std::move(item));
  return qel_res_ok;
}

AtomCodeWriter writer(Recorded* r) {
  return AtomCodeWriter{
      r,
      [](void* c, u32 tag) { return put(c, "tag " + std::to_string(tag)); },
      [](void* c, i32 n) { return put(c, "int " + std::to_string(n)); },
      [](void* c, const char* s) { return put(c, std::string("str ") + s); },
  };
}

TEST_F(Atoms, AtomCodeSectionAndClearing) {
  u32 first = intern("code_first"), second = intern("code_second", 2);
  intern("code_none");
  // Only atoms given a code are written; pages are walked in creation order.
  atom_rec(first)->object_code = 7;
  atom_rec(second)->object_code = 3;
  atom_rec(second)->flags |= kAtomFlagCodeWritten | 0x4;
  Recorded rec;
  AtomCodeWriter w = writer(&rec);
  ASSERT_EQ(qel_ecrit_section_atomes_avec(&w, 2), qel_res_ok);
  std::vector<std::string> want = {"tag 4", "int 2", "tag 1",           "int 7", "str code_first",
                                   "tag 2", "int 3", "str code_second", "tag 5"};
  EXPECT_EQ(rec.items, want);

  // A failing write stops the section and gives its code.
  Recorded failing;
  failing.fail_at = 3;
  AtomCodeWriter wf = writer(&failing);
  EXPECT_EQ(qel_ecrit_section_atomes_avec(&wf, 2), qel_res_echec_systeme);
  EXPECT_EQ(failing.items.size(), 3u);

  // After a failed save the codes remain; after a successful one all go.
  EXPECT_EQ(qel_efface_codes_atomes(qel_res_echec_systeme), qel_res_ok);
  EXPECT_EQ(atom_rec(first)->object_code, 7u);
  EXPECT_EQ(atom_rec(second)->flags & kAtomFlagCodeWritten, kAtomFlagCodeWritten);
  EXPECT_EQ(qel_efface_codes_atomes(qel_res_ok), qel_res_ok);
  EXPECT_EQ(atom_rec(first)->object_code, kNoObjectCode);
  EXPECT_EQ(atom_rec(second)->object_code, kNoObjectCode);
  EXPECT_EQ(atom_rec(second)->flags, 0x4u);
  Recorded empty;
  AtomCodeWriter we = writer(&empty);
  ASSERT_EQ(qel_ecrit_section_atomes_avec(&we, 0), qel_res_ok);
  EXPECT_EQ(empty.items, (std::vector<std::string>{"tag 4", "int 0", "tag 5"}));
}

}  // namespace
