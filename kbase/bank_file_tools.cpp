// Block analysis of bank files with its two repairs.
#include "kbase/bank_file_tools.h"

#include <cstdint>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "base/channels.h"
#include "engine/files/files.h"
#include "engine/text/print.h"
#include "engine/values/unify.h"
#include "kbase/bank_registry.h"
#include "kbase/bank_save.h"
#include "kbase/kbfile.h"
#include "kbase/objects.h"

namespace {

// The oldest version that is analysed or copied; an older file gives only its version to analyse
// and makes copie_ouverte fail.
constexpr u32 kVersionChaines = 4;
// From this version each model entry carries a short mark, and kMarqueLongue there selects the
// long form.
constexpr u32 kVersionMarqueLongue = 5;
// From this version each model entry is followed by its index section.
constexpr u32 kVersionIndex = 6;
constexpr u32 kCategorieVerification = 8;
constexpr i32 kMsgListeLibreCassee = 47;
constexpr i32 kMsgChaineCassee = 48;
constexpr i32 kMsgHorsGrille = 49;
constexpr i32 kMsgHorsFichier = 50;
constexpr i32 kMsgDernierBloc = 51;
constexpr i32 kMsgTagObjet = 52;
constexpr i32 kMarqueLongue = 1;
// Word offsets in a block: the link to the chain's next block and, in a chain's first block, the
// position of its last block.
constexpr u32 kMotSuivant = 0;
constexpr u32 kMotDernier = 4;
// The number of results qel_analyse_blocs unifies.
constexpr u32 kSorties = 6;

// base is the position of block 0, blocks the number of whole blocks from base to the end of the
// file, and owners holds one code per block, kBlocAutre for a block nothing has claimed yet.
struct Analyse {
  FileContext* c;
  BlockCursor* k;
  i32 base;
  u32 blocks;
  std::vector<u8> owners;
  AnalyseBlocs counts;
};

// Both helpers move to an absolute position and then read or write one value there without a block
// cursor; a failed move is returned unchanged.
qel_res lit_mot(const Analyse& a, i32 pos, i32* out) {
  qel_res r = qel_kb_va_a(a.c, pos);
  return r == qel_res_ok ? qel_lit_valeur(a.c, nullptr, out, 1) : r;
}
qel_res ecrit_mot(const Analyse& a, i32 pos, i32 v) {
  qel_res r = qel_kb_va_a(a.c, pos);
  return r == qel_res_ok ? qel_ecrit_entier(a.c, nullptr, v, 1) : r;
}

// The block index of a position: -1 off the grid (message 49), -2 beyond
// the last block (message 50).
i32 index_bloc(const Analyse& a, i32 pos) {
  // The 64-bit difference keeps pos minus base from overflowing. With base 1000 and a block size
  // B, position 1000 + 3B gives index 3, while 1000 + 3B + 1 and 999 are both off the grid.
  const int64_t d = static_cast<int64_t>(pos) - a.base;
  if (d < 0 || d % static_cast<int64_t>(kBlockBytes) != 0) {
    qel_signale_entier(kCategorieVerification, kMsgHorsGrille, pos);
    return -1;
  }
  const int64_t i = d / static_cast<int64_t>(kBlockBytes);
  // Message 50 carries the computed block index, not the position.
  if (i >= static_cast<int64_t>(a.blocks)) {
    qel_signale_entier(kCategorieVerification, kMsgHorsFichier, static_cast<i32>(i));
    return -2;
  }
  return static_cast<i32>(i);
}

// Marks a block's owner; a block owned already is reported.
void verification_reference_croises(Analyse* a, i32 index, u8 owner) {
  // Failure indexes from index_bloc are ignored. The first owner stays; a second claim only prints
  // a notice with both codes, so a block that two chains reach is counted in both.
  if (index < 0 || static_cast<u32>(index) >= a->owners.size()) return;
  u8& o = a->owners[static_cast<u32>(index)];
  if (o == kBlocAutre) {
    o = owner;
    return;
  }
  out_text("verification_reference_croises: LE LOUP est dans la bergerie !!!");
  char text[32];
  snprintf(text, sizeof text, ": %10d", index);
  out_text(text);
  out_newline();
  Value old = val_entier(o), now = val_entier(owner);
  qel_decrit_valeur("verification_reference_croises Code deja enregistre", &old);
  qel_decrit_valeur("verification_reference_croises Code", &now);
}

// Walks the chain at pos, counting its blocks; repairs a wrong last-block
// word. The walk stops at a broken link and after as many links as blocks.
i32 parcourt_chaine(Analyse* a, i32 pos, u8 owner) {
  // An off-grid or out-of-file start has already been reported by index_bloc and counts no block.
  const i32 first = index_bloc(*a, pos);
  if (first < 0) return 0;
  verification_reference_croises(a, first, owner);
  i32 recorded = kNoBlock, last = kNoBlock, link = kNoBlock, count = 1;
  // The recorded last-block word is read before the walk; when it cannot be read, the chain counts
  // as its one block and nothing is repaired.
  if (lit_mot(*a, pos + static_cast<i32>(kMotDernier), &recorded) != qel_res_ok) return count;
  // count is the number of blocks reached, and the bound ends a looping chain after at most blocks
  // links. For A→B→C, links B and C raise count to 3 and leave last at C, and C's kNoBlock link
  // ends the walk. A one-block chain leaves last at kNoBlock, so its recorded word must equal
  // kNoBlock.
  for (i32 at_pos = pos; static_cast<u32>(count) <= a->blocks; ++count) {
    if (lit_mot(*a, at_pos + static_cast<i32>(kMotSuivant), &link) != qel_res_ok) {
      qel_signale(kCategorieVerification, kMsgChaineCassee);
      return count;
    }
    if (link == kNoBlock) break;
    // A negative link other than kNoBlock is broken without an off-grid report; a broken link ends
    // the walk without touching the last-block word.
    const i32 i = link < 0 ? -1 : index_bloc(*a, link);
    if (i < 0) {
      qel_signale(kCategorieVerification, kMsgChaineCassee);
      return count;
    }
    verification_reference_croises(a, i, owner);
    last = link;
    at_pos = link;
  }
  // Only a walk that met kNoBlock or reached the bound gets here; the first block's word is then
  // rewritten to the last block reached.
  if (last != recorded) {
    qel_signale_entier(kCategorieVerification, kMsgDernierBloc, first);
    ecrit_mot(*a, pos + static_cast<i32>(kMotDernier), last);
  }
  return count;
}

// Follows the free list from field 3; a broken list is emptied.
void analyse_libres(Analyse* a, i32 field3) {
  // The head is read at field3 itself, and each block's first word links to the next free block. A
  // block that is already marked, including one met earlier in this list, breaks it. This runs
  // before any chain is walked, so a chain that later reaches a free block reports a double claim.
  i32 head = kNoBlock;
  if (lit_mot(*a, field3, &head) != qel_res_ok) return;
  std::vector<i32> seen;
  bool broken = false;
  for (i32 link = head; link != kNoBlock && !broken;) {
    const i32 i = link < 0 ? -1 : index_bloc(*a, link);
    broken = i < 0 || a->owners[static_cast<u32>(i)] != kBlocAutre ||
             lit_mot(*a, link, &link) != qel_res_ok;
    if (!broken) {
      a->owners[static_cast<u32>(i)] = kBlocLibre;
      seen.push_back(i);
    }
  }
  // A broken list is dropped whole: its marks are undone, field3 becomes kNoBlock and no block
  // counts as free.
  if (broken) {
    qel_signale(kCategorieVerification, kMsgListeLibreCassee);
    for (i32 i : seen) a->owners[static_cast<u32>(i)] = kBlocAutre;
    ecrit_mot(*a, field3, kNoBlock);
    seen.clear();
  }
  a->counts.libres = static_cast<i32>(seen.size());
}

// The first record of an object chain must be tag 16, 18 or 20.
void verifie_objet(Analyse* a, i32 pos) {
  // The first data byte of the chain's first block is checked; an unusable position or a failed
  // read passes silently.
  u8 tag = 0;
  const i32 i = index_bloc(*a, pos);
  if (i < 0 || qel_kb_va_a(a->c, pos + static_cast<i32>(kFirstBlockData)) != qel_res_ok ||
      qel_lit_octets(a->c, nullptr, &tag, 1, 1) != qel_res_ok)
    return;
  if (tag != kTagSlotCourant && tag != kTagFinObjet && tag != kTagSlotsObjet)
    qel_signale_entier(kCategorieVerification, kMsgTagObjet, i);
}

// The positions listed by the model section, read through its chain.
qel_res lit_objets_modele(Analyse* a, std::vector<std::pair<i32, u8>>* objects) {
  // Reads one model entry at the cursor and must use it up exactly, field for field as
  // copie_entree_modele copies it: qel_lit_valeur reads the 32-bit fields and qel_lit_entier the
  // short ones. Only object positions are kept; everything else is read into skip.
  i32 mark = 0, n = 0, skip = 0;
  qel_res r = qel_lit_valeur(a->c, a->k, &skip, 0);  // the model's code
  if (r == qel_res_ok && a->c->version >= kVersionMarqueLongue)
    r = qel_lit_entier(a->c, a->k, &mark, 0);
  if (r != qel_res_ok) return r;
  // Before version 5 there is no mark, so mark stays 0 and the entry takes the short form.
  const bool long_model = mark == kMarqueLongue;
  if (long_model) {
    r = qel_lit_valeur(a->c, a->k, &skip, 0);
    if (r == qel_res_ok) r = qel_lit_valeur(a->c, a->k, &skip, 0);
    if (r == qel_res_ok) r = qel_lit_valeur(a->c, a->k, &n, 0);
  } else {
    r = qel_lit_entier(a->c, a->k, &skip, 0);
    if (r == qel_res_ok) r = qel_lit_entier(a->c, a->k, &n, 0);
  }
  for (i32 i = 0; r == qel_res_ok && i < n; ++i) {
    i32 pos = 0;
    // In the short form each object position follows one extra 32-bit field, and a position of 0
    // lists no object.
    if (!long_model) r = qel_lit_valeur(a->c, a->k, &skip, 0);
    if (r == qel_res_ok) r = qel_lit_valeur(a->c, a->k, &pos, 0);
    if (r == qel_res_ok && pos != 0)
      objects->emplace_back(pos, long_model ? kBlocLong : kBlocObjet);
  }
  // In the index section a long entry gives the number of 32-bit fields per index, while a short
  // one reuses n; each index is two 32-bit fields followed by that many more.
  if (r != qel_res_ok || a->c->version < kVersionIndex) return r;
  i32 longs = n, indexes = 0;
  if (long_model) r = qel_lit_valeur(a->c, a->k, &longs, 0);
  if (r == qel_res_ok) r = qel_lit_entier(a->c, a->k, &indexes, 0);
  for (i32 i = 0; r == qel_res_ok && i < indexes; ++i) {
    r = qel_lit_valeur(a->c, a->k, &skip, 0);
    if (r == qel_res_ok) r = qel_lit_valeur(a->c, a->k, &skip, 0);
    for (i32 j = 0; r == qel_res_ok && j < longs; ++j) r = qel_lit_valeur(a->c, a->k, &skip, 0);
  }
  return r;
}

void analyse_objets(Analyse* a, i32 field2) {
  std::vector<std::pair<i32, u8>> objects;
  u32 tag = 0;
  i32 count = 0;
  // An off-grid model position gives qel_res_format and nothing is read, and a section whose first
  // tag is not kTagFinSequence lists no object. A failed read ends the listing, but the objects
  // gathered before it are still walked.
  qel_res r = index_bloc(*a, field2) >= 0 ? qel_kb_va_a(a->c, field2) : qel_res_format;
  if (r == qel_res_ok) r = qel_bloc_debut_lecture(a->c, a->k);
  if (r == qel_res_ok) r = qel_lit_tag(a->c, a->k, &tag, 0);
  if (r == qel_res_ok && tag == kTagFinSequence) r = qel_lit_entier(a->c, a->k, &count, 0);
  for (i32 i = 0; r == qel_res_ok && tag == kTagFinSequence && i < count; ++i)
    r = lit_objets_modele(a, &objects);
  for (const auto& [pos, owner] : objects) {
    // Long chains are walked and counted as objects, but their first tag is not checked.
    a->counts.objets += parcourt_chaine(a, pos, owner);
    if (owner == kBlocObjet) verifie_objet(a, pos);
  }
}

qel_res analyse(FileContext* c, AnalyseBlocs* out) {
  BlockCursor k;
  qel_kb_curseur_init(&k);
  u32 tag = 0, kind = 0, layout = 0;
  // The version reaches *out even when the header fails or is too old; such a file returns the
  // header's result with only the version set.
  qel_res r = qel_lit_entete(c, &tag);
  out->version = c->version;
  if (r != qel_res_ok || c->version < kVersionChaines) return r;
  i32 f1 = 0, f2 = 0, f3 = 0, end = 0, size = 0;
  r = qel_lit_entete_type(c, &kind, &layout);
  if (r == qel_res_ok) r = qel_lit_table_sections(c, &k, &f1, &f2, &f3, &end);
  if (r == qel_res_ok) r = qel_kb_taille(c, &size);
  if (r != qel_res_ok) return r;
  // end, the position after the section table, is block 0. A partial block at the end is not
  // counted, and a file no longer than end has no blocks. counts starts as a copy of *out, which
  // holds the version.
  Analyse a{c, &k, end, size > end ? static_cast<u32>(size - end) / kBlockBytes : 0, {}, *out};
  a.owners.assign(a.blocks, kBlocAutre);
  // The order matters: the free list is marked first, then the code chain at f1, then the model
  // chain at f2, and last the object chains that the model section lists.
  analyse_libres(&a, f3);
  a.counts.codes = parcourt_chaine(&a, f1, kBlocCodes);
  a.counts.modeles = parcourt_chaine(&a, f2, kBlocModeles);
  analyse_objets(&a, f2);
  // Blocks that no walk reached: with 10 blocks, of which 2 are code, 1 model, 4 object and 1
  // free, 2 count as other.
  a.counts.autres = static_cast<i32>(a.blocks) - a.counts.codes - a.counts.modeles -
                    a.counts.objets - a.counts.libres;
  *out = a.counts;
  return qel_res_ok;
}

}  // namespace

qel_res qel_analyse_fichier_blocs(const char* path, AnalyseBlocs* out) {
  *out = AnalyseBlocs{0, 0, 0, 0, 0, 0};
  msdos_handle h = 0;
  // Opened for writing because the analysis repairs a chain's last-block word or a broken free
  // list in place.
  qel_res r = msdos_OpenFile(path, &h, 0, kOpenReadWrite, kShareNone, nullptr);
  if (r != qel_res_ok) return r;
  const KbStream s = qel_kb_flux_fichier(h);
  FileContext c{0, kKindPortable, kLayoutChained, kKbNoHandle, 0, 0};
  r = qel_kb_attache_flux(&s, &c.handle);
  if (r == qel_res_ok) {
    r = analyse(&c, out);
    qel_kb_detache_flux(c.handle);
  }
  // The handle is closed whether the attach or the analysis failed or not.
  msdos_CloseFile(h);
  return r;
}

qel_res qel_analyse_blocs(qel_mot_contexte ctx, Value* name0, Value* codes, Value* modeles,
                          Value* objets, Value* libres, Value* autres, Value* version) {
  const Value* name = qel_arg(name0);
  // The name must be a string; the six results are unified in order, and the first failure stops
  // the rest.
  if (name->tag != qel_tag_chaine) return qel_res_mauvais_type;
  AnalyseBlocs a{};
  qel_res r = qel_analyse_fichier_blocs(string_text(*name), &a);
  if (r != qel_res_ok) return r;
  Value vs[kSorties] = {val_long(a.codes),  val_long(a.modeles),
                        val_long(a.objets), val_long(a.libres),
                        val_long(a.autres), val_entier(static_cast<i32>(a.version))};
  Value* outs[kSorties] = {codes, modeles, objets, libres, autres, version};
  for (u32 i = 0; r == qel_res_ok && i < kSorties; ++i) r = qel_unifie_ref(ctx, &vs[i], outs[i]);
  return r;
}

namespace {

// Both files of a compacting copy.
struct Copie {
  FileContext* src;
  BlockCursor* ks;
  FileContext* dst;
  BlockCursor* kd;
};

// Copies the chain at pos into a new chain of the destination.
qel_res copie_chaine(const Copie& p, i32 pos, i32* new_pos) {
  // The chain moves in steps of up to 256 bytes. got starts at kPas only to enter the loop, and a
  // read of 0 bytes ends it; new_pos receives the start of the destination chain.
  constexpr u32 kPas = 256;
  u8 buf[kPas];
  qel_res r = qel_kb_va_a(p.src, pos);
  if (r == qel_res_ok) r = qel_bloc_debut_lecture(p.src, p.ks);
  if (r == qel_res_ok) r = qel_bloc_debut_ecriture(p.dst, p.kd, new_pos);
  for (u32 got = kPas; r == qel_res_ok && got > 0;) {
    r = qel_bloc_lit(p.src, p.ks, buf, kPas, &got);
    if (r == qel_res_ok && got > 0) r = qel_bloc_ecrit(p.dst, p.kd, buf, got);
  }
  return r == qel_res_ok ? qel_bloc_fin_ecriture(p.dst, p.kd) : r;
}

// A 32-bit field copied from the source chain to the destination chain.
qel_res copie_long(const Copie& p, i32* v = nullptr) {
  i32 x = 0;
  qel_res r = qel_lit_valeur(p.src, p.ks, &x, 0);
  if (v) *v = x;
  return r == qel_res_ok ? qel_ecrit_entier(p.dst, p.kd, x, 0) : r;
}
// The short counterpart, read with qel_lit_entier and written with qel_ecrit_court. Both helpers
// pass the value read through v, 0 when the read fails, and then write nothing.
qel_res copie_court(const Copie& p, i32* v = nullptr) {
  i32 x = 0;
  qel_res r = qel_lit_entier(p.src, p.ks, &x, 0);
  if (v) *v = x;
  return r == qel_res_ok ? qel_ecrit_court(p.dst, p.kd, x, 0) : r;
}

// The objects' old chain positions become their copies' positions.
using Deplacements = std::unordered_map<i32, i32>;

// A position whose object was not copied becomes 0, which lit_objets_modele reads as no object.
qel_res copie_position(const Copie& p, const Deplacements& moved) {
  i32 old = 0;
  qel_res r = qel_lit_valeur(p.src, p.ks, &old, 0);
  const auto it = moved.find(old);
  const i32 now = it == moved.end() ? 0 : it->second;
  return r == qel_res_ok ? qel_ecrit_entier(p.dst, p.kd, now, 0) : r;
}

// Mirrors lit_objets_modele field for field while writing each field to the destination, so the
// two must change together.
qel_res copie_entree_modele(const Copie& p, const Deplacements& moved) {
  i32 mark = 0, n = 0;
  qel_res r = copie_long(p);
  if (r == qel_res_ok && p.src->version >= kVersionMarqueLongue) r = copie_court(p, &mark);
  if (r != qel_res_ok) return r;
  const bool long_model = mark == kMarqueLongue;
  if (long_model) {
    r = copie_long(p);
    if (r == qel_res_ok) r = copie_long(p);
    if (r == qel_res_ok) r = copie_long(p, &n);
  } else {
    r = copie_court(p);
    if (r == qel_res_ok) r = copie_court(p, &n);
  }
  for (i32 i = 0; r == qel_res_ok && i < n; ++i) {
    if (!long_model) r = copie_long(p);
    if (r == qel_res_ok) r = copie_position(p, moved);
  }
  if (r != qel_res_ok || p.src->version < kVersionIndex) return r;
  i32 longs = n, indexes = 0;
  if (long_model) r = copie_long(p, &longs);
  if (r == qel_res_ok) r = copie_court(p, &indexes);
  for (i32 i = 0; r == qel_res_ok && i < indexes; ++i) {
    r = copie_long(p);
    if (r == qel_res_ok) r = copie_long(p);
    for (i32 j = 0; r == qel_res_ok && j < longs; ++j) r = copie_long(p);
  }
  return r;
}

// The object plan: every object chain listed by the model section.
qel_res lit_plan(Analyse* a, i32 field2, std::vector<std::pair<i32, u8>>* objects) {
  // Unlike analyse_objets, a first tag other than kTagFinSequence is a format error here, and the
  // position is not checked against the grid.
  u32 tag = 0;
  i32 count = 0;
  qel_res r = qel_kb_va_a(a->c, field2);
  if (r == qel_res_ok) r = qel_bloc_debut_lecture(a->c, a->k);
  if (r == qel_res_ok) r = qel_lit_tag(a->c, a->k, &tag, 0);
  if (r == qel_res_ok && tag != kTagFinSequence) r = qel_res_format;
  if (r == qel_res_ok) r = qel_lit_entier(a->c, a->k, &count, 0);
  for (i32 i = 0; r == qel_res_ok && i < count; ++i) r = lit_objets_modele(a, objects);
  return r;
}

qel_res ecrit_copie(const Copie& p, i32 f1, i32 f2, u32 file_tag,
                    const std::vector<std::pair<i32, u8>>& objects) {
  // fields receives the positions of the four section-table words; they are written now and
  // patched at the end, once the chains exist.
  i32 fields[4];
  qel_res r = qel_ecrit_entete(p.dst, file_tag);
  if (r == qel_res_ok) r = qel_ecrit_entete_type(p.dst, kKindPortable);
  if (r == qel_res_ok) r = qel_ecrit_table_sections(p.dst, p.kd, fields);
  Deplacements moved;
  // Objects are copied before the model section, so each object's new position is known when the
  // section is rewritten. Only listed objects, the model section and the code chain are copied;
  // free and unreached blocks are left out.
  for (const auto& object : objects) {
    i32 now = 0;
    if (r == qel_res_ok) r = copie_chaine(p, object.first, &now);
    moved[object.first] = now;
  }
  u32 tag = 0;
  i32 count = 0, models_pos = 0, codes_pos = 0;
  if (r == qel_res_ok) r = qel_kb_va_a(p.src, f2);
  if (r == qel_res_ok) r = qel_bloc_debut_lecture(p.src, p.ks);
  if (r == qel_res_ok) r = qel_lit_tag(p.src, p.ks, &tag, 0);
  // The model section becomes one new chain with the same first tag, the same entry count and
  // entries whose positions are remapped.
  if (r == qel_res_ok) r = qel_bloc_debut_ecriture(p.dst, p.kd, &models_pos);
  if (r == qel_res_ok) r = qel_ecrit_tag(p.dst, p.kd, tag, 0);
  if (r == qel_res_ok) r = copie_court(p, &count);
  for (i32 i = 0; r == qel_res_ok && i < count; ++i) r = copie_entree_modele(p, moved);
  if (r == qel_res_ok) r = qel_bloc_fin_ecriture(p.dst, p.kd);
  if (r == qel_res_ok) r = copie_chaine(p, f1, &codes_pos);
  // A throwaway analysis over the destination, built only so that ecrit_mot can write the table
  // words.
  const Analyse d{p.dst, p.kd, 0, 0, {}, {}};
  if (r == qel_res_ok) r = ecrit_mot(d, fields[0], codes_pos);
  if (r == qel_res_ok) r = ecrit_mot(d, fields[1], models_pos);
  // The copy has no free list, and the fourth word takes the destination cursor's block_base.
  if (r == qel_res_ok) r = ecrit_mot(d, fields[2], kNoBlock);
  if (r == qel_res_ok) r = ecrit_mot(d, fields[3], p.kd->block_base);
  return r;
}

qel_res copie_ouverte(FileContext* src, LoadedFileEntry* work) {
  BlockCursor ks, kd;
  qel_kb_curseur_init(&ks);
  qel_kb_curseur_init(&kd);
  u32 file_tag = 0, kind = 0, layout = 0;
  i32 f1 = 0, f2 = 0, f3 = 0, end = 0, size = 0;
  qel_res r = qel_lit_entete(src, &file_tag);
  // Files older than version 4 cannot be copied.
  if (r == qel_res_ok && src->version < kVersionChaines) return qel_res_echec;
  if (r == qel_res_ok) r = qel_lit_entete_type(src, &kind, &layout);
  if (r == qel_res_ok) r = qel_lit_table_sections(src, &ks, &f1, &f2, &f3, &end);
  if (r == qel_res_ok) r = qel_kb_taille(src, &size);
  if (r != qel_res_ok) return r;
  // This analysis only lends the source context and cursor to lit_plan, and its owners stay empty.
  Analyse a{src, &ks, end, size > end ? static_cast<u32>(size - end) / kBlockBytes : 0, {}, {}};
  std::vector<std::pair<i32, u8>> objects;
  r = lit_plan(&a, f2, &objects);
  if (r != qel_res_ok) return r;
  // The work file takes the source's version, kind and layout before any field is written.
  work->context.version = src->version;
  work->context.kind = src->kind;
  work->context.layout = src->layout;
  const Copie p{src, &ks, &work->context, &kd};
  return ecrit_copie(p, f1, f2, file_tag, objects);
}

}  // namespace

qel_res qel_copie_compacte(const char* source, const char* destination) {
  // Copying a file onto itself would empty the source before it is read.
  if (host_same_file(source, destination)) return qel_res_echec;
  LoadedFileEntry in{}, work{};
  qel_res r = qel_ouvre_entree(source, false, 0, &in);
  if (r != qel_res_ok) return r;
  char name[kNomFichierMax + 1];
  host_file h = 0;
  // The temporary file is only created and named here; it is closed and reopened as a loaded
  // entry, and deleted when that open fails.
  r = host_temp_file(name, sizeof name, &h) == 0 ? qel_res_ok : qel_res_echec;
  if (r == qel_res_ok) {
    msdos_CloseFile(h);
    r = qel_ouvre_entree(name, true, 1, &work);
    if (r != qel_res_ok) msdos_DeleteFile(name, nullptr);
  }
  if (r == qel_res_ok) r = copie_ouverte(&in.context, &work);
  if (r == qel_res_ok) r = qel_publie_fichier(&work, destination);
  // work is closed only when its name was filled in, and in is closed on every path after its
  // opening.
  if (work.name[0]) qel_ferme_entree(&work);
  qel_ferme_entree(&in);
  return r;
}

qel_res qel_copie_fichier_compile(qel_mot_contexte, Value* source0, Value* destination0) {
  const Value* source = qel_arg(source0);
  const Value* destination = qel_arg(destination0);
  // Both paths must be strings.
  if (source->tag != qel_tag_chaine || destination->tag != qel_tag_chaine)
    return qel_res_mauvais_type;
  return qel_copie_compacte(string_text(*source), string_text(*destination));
}
