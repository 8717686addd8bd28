// libFuzzer target of the compiled knowledge-base file reader: bank files,
// the start image's atom section, bare value records in every encoding, and
// block chains with a free list taken from the input.
#include <cstdio>

#include "base/channels.h"
#include "engine/values/atoms.h"
#include "kbase/kbfile.h"
#include "kbase/objects.h"

namespace {

// Each input's first byte steers the run: its low two bits pick one of four paths, and its upper
// nibble gives the bank number or the block to free. The rest of the input becomes an in-memory
// stream attached as a handle. g_ctx and g_cur are shared by every path and reset for each input.
// After the path, the code table is freed, the handle detached and the memory released, in that
// order.
constexpr u32 kMaxRecords = 64;
// Number of atoms that known_codes registers, under codes 0..7.
constexpr u32 kKnownCodes = 8;
// Extra bytes past the input's end, so the writes of chains can grow the stream.
constexpr u32 kWriteRoom = 4096;

// The file of the current input: its context and block cursor.
FileContext g_ctx{};
BlockCursor g_cur{};

bool prepare_engine() {
  out_set_trace(fopen("/dev/null", "w"));
  return qel_init_memoire_objets() == qel_res_ok;
}

// Atoms under codes 0..7 of the input file's code table.
void known_codes() {
  // Static, so the atoms are made once and outlive each input; only the code table is rebuilt on
  // each call.
  static Value atoms[kKnownCodes];
  static bool made = false;
  if (!made) {
    for (u32 i = 0; i < kKnownCodes; ++i) {
      char name[16];
      snprintf(name, sizeof name, "fz%u", i);
      qel_atome_depuis_texte(&atoms[i], name);
    }
    made = true;
  }
  qel_cree_table_codes(&g_ctx, kKnownCodes);
  for (u32 i = 0; i < kKnownCodes; ++i) qel_range_code(&g_ctx, static_cast<i32>(i), atoms[i].data);
}

// Only portable files of version 4 or later are read through the block cursor.
bool chained() {
  const FileContext* c = &g_ctx;
  return c->kind == kKindPortable && c->version >= 4;
}

qel_res open_section(i32 pos) {
  qel_res r = qel_kb_va_a(&g_ctx, pos);
  if (r == qel_res_ok && chained()) r = qel_bloc_debut_lecture(&g_ctx, &g_cur);
  return r;
}

void read_records(const Value* bank) {
  // At most 64 records are read, so a long stream cannot make the loop run unbounded.
  for (u32 i = 0; i < kMaxRecords; ++i) {
    Value v = kFreeValue;
    qel_res r = qel_lit_terme(&g_ctx, &g_cur, &v, bank);
    if (r != qel_res_ok) {
      if (!est_libre(v)) __builtin_trap();  // a failed read must leave nothing bound
      return;
    }
    release_value(&v);
  }
}

void bank_file(u8 selector) {
  // Bank number 0..15 from the upper nibble, which is also handed to the atom-code reader below.
  Value bank = val_entier(selector >> 4);
  u32 tag = 0, kind = 0, layout = 0;
  i32 f1 = 0, f2 = 0, f3 = 0, end = 0;
  qel_res r = qel_lit_entete(&g_ctx, &tag);
  if (r == qel_res_ok) r = qel_lit_entete_type(&g_ctx, &kind, &layout);
  if (r == qel_res_ok) r = qel_lit_table_sections(&g_ctx, &g_cur, &f1, &f2, &f3, &end);
  // The free-list head is read only from version 4 on, and its result does not stop the remaining
  // steps.
  if (r == qel_res_ok && g_ctx.version >= 4) qel_lit_tete_libre(&g_ctx, &g_cur, f3);
  if (r == qel_res_ok) r = open_section(f1);
  if (r == qel_res_ok) r = qel_lit_codes_atomes(&g_ctx, &g_cur, selector >> 4);
  if (r == qel_res_ok) r = open_section(f2);
  if (r == qel_res_ok) read_records(&bank);
}

void value_stream(u8 selector) {
  FileContext* c = &g_ctx;
  // Bits 2-3 give versions 3..6; for example selector 0x0A gives (0x0A >> 2) & 3 = 2, so version
  // 5. Bit 4 picks the raw kind.
  c->version = 3 + ((selector >> 2) & 3);
  c->kind = (selector & 0x10) ? kKindRaw : kKindPortable;
  // A bare stream has no atom section, so its records find their atoms under codes 0..7 here.
  known_codes();
  Value bank = val_entier(2);
  if (chained() && qel_bloc_debut_lecture(&g_ctx, &g_cur) != qel_res_ok) return;
  read_records(&bank);
}

// The free-list head at offset 0, then frees a chain and writes one through
// whatever list the input holds.
void chains(u8 selector) {
  FileContext* c = &g_ctx;
  c->version = 4;
  c->kind = kKindPortable;
  // Blocks are counted from offset 4, and the free-list head is read at offset 0.
  g_cur.block_base = 4;
  if (qel_lit_tete_libre(&g_ctx, &g_cur, 0) != qel_res_ok) return;
  // For example selector 0x33 gives 4 + 128 * 3 = 388.
  i32 victim = 4 + 128 * (selector >> 4);
  qel_bloc_libere_chaine(&g_ctx, &g_cur, victim);
  u8 payload[300] = {};
  if (qel_kb_va_a(&g_ctx, 4) != qel_res_ok ||
      qel_bloc_debut_ecriture(&g_ctx, &g_cur, nullptr) != qel_res_ok)
    return;
  if (qel_bloc_ecrit(&g_ctx, &g_cur, payload, sizeof payload) == qel_res_ok)
    qel_bloc_fin_ecriture(&g_ctx, &g_cur);
  // Room for 400 bytes though 300 were written; count receives how many came back.
  u8 back[400];
  u32 count = 0;
  if (qel_kb_va_a(&g_ctx, 4) == qel_res_ok && qel_bloc_debut_lecture(&g_ctx, &g_cur) == qel_res_ok)
    qel_bloc_lit(&g_ctx, &g_cur, back, sizeof back, &count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = prepare_engine();
  // Empty inputs and inputs over 1 MiB are skipped.
  if (!ready || size < 1 || size > (1u << 20)) return 0;
  const u8 selector = data[0];
  KbMemoire mem;
  if (qel_kb_memoire_depuis(&mem, data + 1, static_cast<u32>(size - 1)) != qel_res_ok) return 0;
  mem.limit = mem.size + kWriteRoom;
  KbStream stream = qel_kb_flux_memoire(&mem);
  u32 handle = kKbNoHandle;
  // On a failed attach the memory is released here, since the teardown below is not reached.
  if (qel_kb_attache_flux(&stream, &handle) != qel_res_ok) {
    qel_kb_memoire_libere(&mem);
    return 0;
  }
  // Version 6, portable, chained layout and the new handle; each path then overrides version and
  // kind as it needs.
  g_ctx = FileContext{6, kKindPortable, kLayoutChained, handle, 0, 0};
  qel_kb_curseur_init(&g_cur);
  switch (selector & 3) {
    case 0:
      bank_file(selector);
      break;
    case 1:
      // The sorted atom codes of the start image are read as a raw version-3 file.
      g_ctx.version = 3;
      g_ctx.kind = kKindRaw;
      qel_lit_codes_atomes_tries(&g_ctx, &g_cur);
      break;
    case 2:
      value_stream(selector);
      break;
    default:
      chains(selector);
      break;
  }
  qel_libere_table_codes(&g_ctx);
  qel_kb_detache_flux(handle);
  qel_kb_memoire_libere(&mem);
  return 0;
}
