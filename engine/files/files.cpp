// The file layer: checked handles opened by mode and share code, exact
// transfers, seeks, lines, copies, concatenation, directories, information,
// dates, the last file error and its report, built-ins 264 and 1714.
#include "engine/files/files.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>

#include "base/lost_output.h"
#include "engine/memory/allocator.h"
#include "engine/text/messages.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "engine/values/unify.h"
#include "engine/values/values.h"
#include "host/output_files.h"
#include "platform/lzexpand.h"
#include "platform/paths.h"

namespace {

u32 g_derniere_erreur = kFileErrNone;
msdos_ecrivain_objet_fn g_ecrivain_objet = nullptr;

constexpr u32 kPathBytes = kMsdosMaxPath + 1;
constexpr char kCr = '\r';
constexpr char kLf = '\n';

// ---- Small helpers ----

qel_res echec_erreur(u32 code, qel_res r) {
  g_derniere_erreur = code;
  return r;
}

// The handle whose failed write was last signalled: a rule that goes on
// writing to a full disk gets one line per file, not one per write.
msdos_handle g_ecriture_signalee = 0;

// A write that did not reach the file: traced and said as lost output.
void signale_ecriture(msdos_handle h, int host_err) {
  if (h == g_ecriture_signalee) return;
  g_ecriture_signalee = h;
  out_signale_perte("msdos_WriteFile error", host_file_path(h), host_err);
}

bool is_sep(char c) { return c == '\\' || c == '/'; }

// Copies path into buf (kPathBytes) and cuts one trailing separator; false
// for an empty or overlong path.
bool local_path(const char* path, char* buf) {
  size_t n = path ? strlen(path) : 0;
  if (n == 0 || n > kMsdosMaxPath) return false;
  memcpy(buf, path, n + 1);
  if (n > 1 && is_sep(buf[n - 1])) buf[n - 1] = '\0';
  return true;
}

bool exists(const char* path) {
  HostStat st;
  return host_stat(path, &st) == 0;
}

bool is_directory(const char* path) {
  HostStat st;
  return host_stat(path, &st) == 0 && st.is_dir;
}

const Value* deref(const Value* v) {
  Value* out = nullptr;
  if (deref_value(const_cast<Value*>(v), &out) != qel_res_ok || !out) return v;
  return out;
}

// Text of a file-name Value (string or atom name, dereferenced); 10 else.
qel_res name_text(const Value* v, const char** text) { return qel_texte_de_valeur(deref(v), text); }

// Unifies a constant Value into a slot that may be a reference.
qel_res unify_out(const Value& constant, Value* slot) {
  Value* target = const_cast<Value*>(deref(slot));
  return unify(kCtxEngine, &constant, target);
}

qel_res unify_long_out(i32 n, Value* slot) {
  return qel_unifie_long(kCtxEngine, const_cast<Value*>(deref(slot)), n);
}

// Integer of a short or long integer Value; false for another tag.
bool integer_of(const Value* v, i32* n) {
  const Value* d = deref(v);
  if (d->tag != qel_tag_entier && d->tag != qel_tag_long) return false;
  *n = static_cast<i32>(d->data);
  return true;
}

// ---- Engine dates: day 1 is 1 January 1900; four-year cycles of 1461
// days whose first year has 366 days. ----

constexpr i32 kBaseYear = 1900;
constexpr i32 kCycleDays = 1461;
constexpr i32 kLeapDays = 366;
constexpr i32 kYearDays = 365;
constexpr i32 kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr i32 kDaySeconds = 86400;

i32 month_length(i32 month, bool leap) { return kMonthDays[month - 1] + (leap && month == 2); }

// Day number of a date; false before 1900 or for a month or day out of range.
bool day_number(i32 year, i32 month, i32 day, i32* out) {
  if (year < kBaseYear || month < 1 || month > 12) return false;
  i32 r = (year - kBaseYear) % 4;
  bool leap = r == 0;
  if (day < 1 || day > month_length(month, leap)) return false;
  i32 n = (year - kBaseYear) / 4 * kCycleDays + (r == 0 ? 0 : kLeapDays + (r - 1) * kYearDays);
  for (i32 m = 1; m < month; ++m) n += month_length(m, leap);
  *out = n + day;
  return true;
}

// The date of a day number (1 or more).
void date_of_day(i32 n, i32* year, i32* month, i32* day) {
  i32 rest = n - 1;
  i32 cycle = rest / kCycleDays;
  rest %= kCycleDays;
  i32 r = 0;
  if (rest >= kLeapDays) {
    rest -= kLeapDays;
    r = 1 + rest / kYearDays;
    rest %= kYearDays;
  }
  bool leap = r == 0;
  i32 m = 1;
  while (rest >= month_length(m, leap)) rest -= month_length(m++, leap);
  *year = kBaseYear + cycle * 4 + r;
  *month = m;
  *day = rest + 1;
}

// ---- Overflow pieces of msdos_ReadLine ----

qel_res append_to_named_file(const char* path, const void* bytes, u32 n) {
  msdos_handle h = 0;
  qel_res r = msdos_OpenFile(path, &h, 1, kOpenReadWrite, kShareAll, nullptr);
  if (r != qel_res_ok) return r;
  r = msdos_SeekEndFile(h);
  if (r == qel_res_ok) r = msdos_WriteFile(bytes, n, h);
  qel_res c = msdos_CloseFile(h);
  return r == qel_res_ok ? c : r;
}

qel_res pass_piece(const Value* target, const void* bytes, u32 n) {
  const Value* t = deref(target);
  if (est_libre(*t)) return qel_res_ok;
  if (t->tag == qel_tag_chaine) return append_to_named_file(string_text(*t), bytes, n);
  if (t->tag == qel_tag_atome) {
    return g_ecrivain_objet ? g_ecrivain_objet(t->data, bytes, n) : qel_res_echec;
  }
  return qel_res_mauvais_type;
}

// The end of an overlong line: its remaining text, then CR LF; the buffer is
// left holding CR LF and the state 0.
qel_res finish_overlong(const Value* target, char* buf, u32 fill, u32* state) {
  static const char kCrLf[] = "\r\n";
  qel_res r = pass_piece(target, buf, fill);
  if (r == qel_res_ok) r = pass_piece(target, kCrLf, 2);
  if (r != qel_res_ok) return r;
  memcpy(buf, kCrLf, sizeof kCrLf);
  *state = kLineOverlongEnd;
  return qel_res_ok;
}

// Next bytes of a line read at the handle's position (*avail 0 at end of
// file); 34 (code 9) when they cannot be read.
qel_res peek_bytes(msdos_handle h, const char** bytes, u32* avail) {
  int code = host_file_peek(h, bytes, avail);
  if (code == kHostErrInvalidHandle) return echec_erreur(kFileErrSeek, qel_res_mauvais_type);
  if (code != 0) return echec_erreur(kFileErrSeek, qel_res_position);
  return qel_res_ok;
}

// Takes the line end at the handle's position, a CR or LF: one byte, or
// two for CR LF; *len receives the count.
qel_res take_line_end(msdos_handle h, u32* len) {
  const char* p = nullptr;
  u32 avail = 0;
  qel_res r = peek_bytes(h, &p, &avail);
  if (r != qel_res_ok) return r;
  const bool cr = p[0] == kCr;
  host_file_skip(h, 1);
  *len = 1;
  if (!cr) return qel_res_ok;
  r = peek_bytes(h, &p, &avail);
  if (r != qel_res_ok) return r;
  if (avail > 0 && p[0] == kLf) {
    host_file_skip(h, 1);
    *len = 2;
  }
  return qel_res_ok;
}

// ---- Copy helpers ----

// The copy target: the destination, or, when it is an existing directory,
// the directory, a backslash and the source's file name.
bool copy_target(const char* source, const char* destination, char* target) {
  if (!is_directory(destination)) {
    strcpy(target, destination);
    return true;
  }
  const char* file = source;
  for (const char* p = source + 1; *p; ++p) {
    if (is_sep(*p)) file = p + 1;
  }
  size_t n = strlen(destination);
  size_t m = strlen(file);
  if (n + 1 + m > kMsdosMaxPath) return false;
  memcpy(target, destination, n);
  target[n] = '\\';
  memcpy(target + n + 1, file, m + 1);
  return true;
}

// A copy that failed once its target was opened leaves no partial result
// behind (unlike a plain "whatever the target received"): a whole copy's
// target is removed, an append is cut back to the target's former size, so
// that nothing half written passes for a finished copy.
void defait_copie(msdos_handle out, const char* target, u32 mode, u32 former_size) {
  if (mode == kCopyAppend) {
    host_file_truncate(out, former_size);
    msdos_CloseFile(out);
    return;
  }
  msdos_CloseFile(out);
  host_remove_partial_output(target);
}

qel_res copy_by_handles(const char* source, const char* target, u32 mode, u32 start, u32 length,
                        QelErreur* err) {
  msdos_handle in = 0;
  msdos_handle out = 0;
  u32 former_size = 0;
  qel_res r = msdos_OpenFile(source, &in, 0, kOpenRead, kShareAll, err);
  if (r != qel_res_ok) return r;
  if (mode == kCopyAppend) {
    r = msdos_OpenFile(target, &out, 0, kOpenReadWrite, kShareAll, nullptr);
    if (r == qel_res_ok) {
      r = msdos_SeekEndFile(out);
      if (r == qel_res_ok) r = msdos_TellFile(out, &former_size);
      if (r != qel_res_ok) msdos_CloseFile(out);
    }
  } else {
    r = msdos_OpenFile(target, &out, 1, kOpenWrite, kShareAll, nullptr);
  }
  if (r == qel_res_ok) {
    r = msdos_CopyHandle(in, out, mode, start, length);
    if (r != qel_res_ok) {
      defait_copie(out, target, mode, former_size);
    } else if (msdos_CloseFile(out) != qel_res_ok) {
      // The system may report a lost write only when the file is closed.
      r = echec_erreur(kFileErrCall, qel_res_echec);
      if (mode != kCopyAppend) host_remove_partial_output(target);
    }
  }
  msdos_CloseFile(in);
  return r;
}

qel_res move_file(const char* source, const char* destination, QelErreur* err) {
  if (exists(destination)) return qel_res_echec;
  bool drives = source[0] && source[1] == ':' && destination[0] && destination[1] == ':';
  if (!drives) return qel_res_echec;
  if (source[0] == destination[0]) {
    return host_rename(source, destination) == 0 ? qel_res_ok : qel_res_echec;
  }
  qel_res r = copy_by_handles(source, destination, kCopyWhole, 0, 0, err);
  if (r != qel_res_ok) return r;
  return msdos_DeleteFile(source, err);
}

// Copies n bytes from in to out through the engine block buf.
qel_res copy_bytes(msdos_handle in, msdos_handle out, uint64_t n, unsigned char* buf) {
  while (n > 0) {
    u32 step = static_cast<u32>(std::min<uint64_t>(n, kCopyStep));
    qel_res r = msdos_ReadFile(buf, step, in);
    if (r == qel_res_ok) r = msdos_WriteFile(buf, step, out);
    if (r != qel_res_ok) return r;
    n -= step;
  }
  return qel_res_ok;
}

// One source of a concatenation: copied into out, its size into *size.
qel_res concat_one(const Value* source, msdos_handle out, u32* size) {
  const char* path = nullptr;
  qel_res r = name_text(source, &path);
  if (r != qel_res_ok) return r;
  msdos_handle in = 0;
  r = msdos_OpenFile(path, &in, 0, kOpenRead, kShareAll, nullptr);
  if (r != qel_res_ok) return r;
  r = msdos_FileSize(in, size);
  if (r == qel_res_ok) r = msdos_CopyHandle(in, out, kCopyWhole, 0, 0);
  msdos_CloseFile(in);
  return r;
}

// Writes every source into out and the sizes into the cells of list.
qel_res concat_all(const Value* sources, msdos_handle out, Value* list) {
  ListIterator it;
  qel_res r = open_list_iterator(sources, &it);
  if (r != qel_res_ok) return r;
  for (u32 i = 0; i < qel_iterateur_nombre(&it); ++i) {
    u32 size = 0;
    r = concat_one(qel_iterateur_element(&it), out, &size);
    if (r == qel_res_ok) {
      r = qel_unifie_long(kCtxEngine, cell(qel_cellule_element(*list, i)), static_cast<i32>(size));
    }
    if (r != qel_res_ok) return r;
    qel_iterateur_suivant(&it);
  }
  return qel_res_ok;
}

// ---- File-error kinds ----

constexpr u32 kErrorKinds = 5;
constexpr i32 kFirstKindMessage = 1322;
Value g_atomes_erreur[kErrorKinds] = {kFreeValue, kFreeValue, kFreeValue, kFreeValue, kFreeValue};

}  // namespace

void msdos_reset_fichiers() {
  g_derniere_erreur = kFileErrNone;
  g_ecriture_signalee = 0;
  g_ecrivain_objet = nullptr;
  for (Value& v : g_atomes_erreur) v = kFreeValue;
}

namespace {

// Index of the kind atom for a last file error; false when none applies.
bool kind_index(u32 code, u32* index) {
  switch (code) {
    case kFileErrNone:
      *index = 0;
      return true;
    case kFileErrShortWrite:
      *index = 3;
      return true;
    case kFileErrSeek:
    case kFileErrCall:
      *index = 4;
      return true;
    default:
      return false;
  }
}

// ---- Report ----

// A one-character string of the name's first character (empty for "").
qel_res first_char_string(const char* name, Value* out) {
  char one[2] = {name[0], '\0'};
  return qel_unifie_chaine(kCtxEngine, out, one);
}

qel_res report_list(u32 code, const Value* first, const Value* second, Value* list, i32* number) {
  const char* a = nullptr;
  const char* b = nullptr;
  Value c = kFreeValue;
  Value size = kFreeValue;
  qel_res r;
  if (code == kFileErrShortWrite) {
    *number = 134;
    r = name_text(second, &b);
    if (r == qel_res_ok) r = name_text(first, &a);
    HostStat st{};
    if (r == qel_res_ok && host_stat(a, &st) != 0) st.size = 0;
    if (r == qel_res_ok) r = first_char_string(b, &c);
    size = val_long(static_cast<i32>(std::min<uint64_t>(st.size, 0x7FFFFFFF)));
    if (r == qel_res_ok) r = qel_liste_3(kCtxEngine, list, deref(second), &c, &size);
  } else if (code == kFileErrShortRead || code == kFileErrCall) {
    *number = code == kFileErrShortRead ? 135 : 136;
    r = name_text(first, &a);
    if (r == qel_res_ok) r = first_char_string(a, &c);
    if (r == qel_res_ok) r = qel_liste_2(kCtxEngine, list, deref(first), &c);
  } else {
    *number = 136;
    r = name_text(first, &a);
    if (r == qel_res_ok) r = name_text(second, &b);
    if (r == qel_res_ok) r = qel_liste_2(kCtxEngine, list, deref(first), deref(second));
  }
  release_value(&c);
  return r;
}

// ---- Mode tables ----

constexpr u32 kShareBits[3] = {kHostShareRead | kHostShareWrite, 0, kHostShareRead};
constexpr u32 kAccessBits[3] = {kHostWrite, kHostRead | kHostWrite, kHostRead};

}  // namespace

// ---- Last file error ----

u32 msdos_LastFileError() { return g_derniere_erreur; }

void msdos_ClearFileError() { g_derniere_erreur = kFileErrNone; }

void msdos_SetFileError(u32 code) { g_derniere_erreur = code; }

// ---- Opening and exact transfers ----

qel_res msdos_OpenFile(const char* path, msdos_handle* out, u32 create, u32 mode, u32 share,
                       QelErreur* err) {
  if (mode > kOpenRead || share > kShareRead) return qel_res_mauvais_type;
  u32 disposition = kHostOpenExisting;
  if (mode == kOpenWrite) {
    disposition = kHostCreateAlways;
  } else if (create) {
    disposition = kHostOpenAlways;
  }
  int code = kHostErrNameTooLong;
  host_file h = 0;
  if (strlen(path) <= kMsdosMaxPath) {
    code = host_file_open(path, kAccessBits[mode], disposition, kShareBits[share], &h);
  }
  if (code == 0) {
    *out = h;
    return qel_res_ok;
  }
  // A file opened to be written that cannot be made (a read-only folder, a
  // full disk) is output the run loses: said even when no error record asks.
  if (mode == kOpenWrite) out_signale_perte("msdos_OpenFile error", path, code);
  if (err) {
    err->code = static_cast<u32>(code);
    qel_signale_erreur(err);
  }
  return qel_res_echec;
}

qel_res msdos_CloseFile(msdos_handle h) {
  // The name is gone with the handle: kept for the line that says what a
  // failed close (a write the system reports only then) lost.
  const std::string chemin = host_file_path(h);
  int code = host_file_close(h);
  if (code == kHostErrInvalidHandle) return qel_res_mauvais_type;
  if (code == 0) return qel_res_ok;
  out_signale_perte("msdos_CloseFile error", chemin.c_str(), code);
  return qel_res_echec;
}

qel_res msdos_ReadFile(void* buf, u32 n, msdos_handle h) {
  u32 got = 0;
  int code = host_file_read(h, buf, n, &got);
  if (code == kHostErrInvalidHandle) return echec_erreur(kFileErrCall, qel_res_mauvais_type);
  if (code != 0) return echec_erreur(kFileErrCall, qel_res_echec);
  if (got < n) return echec_erreur(kFileErrShortRead, qel_res_echec);
  return qel_res_ok;
}

qel_res msdos_WriteFile(const void* buf, u32 n, msdos_handle h) {
  u32 put = 0;
  int code = host_file_write(h, buf, n, &put);
  if (code == kHostErrInvalidHandle) return echec_erreur(kFileErrCall, qel_res_mauvais_type);
  if (code != 0) {
    signale_ecriture(h, code);
    return echec_erreur(kFileErrCall, qel_res_echec);
  }
  if (put < n) {
    // A short write is the system's way of saying the disk is full.
    signale_ecriture(h, kHostErrDiskFull);
    return echec_erreur(kFileErrShortWrite, qel_res_echec);
  }
  return qel_res_ok;
}

namespace {
// Seek of any origin; *pos (may be nullptr) receives the new offset, which
// must fit in 32 bits.
qel_res seek(msdos_handle h, int64_t offset, u32 origin, u32* pos) {
  uint64_t p = 0;
  int code = host_file_seek(h, offset, origin, &p);
  if (code == kHostErrInvalidHandle) return echec_erreur(kFileErrSeek, qel_res_mauvais_type);
  if (code != 0 || p > 0xFFFFFFFFu) return echec_erreur(kFileErrSeek, qel_res_position);
  if (pos) *pos = static_cast<u32>(p);
  return qel_res_ok;
}
}  // namespace

qel_res msdos_SeekFile(msdos_handle h, u32 offset) {
  return seek(h, static_cast<int64_t>(offset), kHostSeekSet, nullptr);
}

qel_res msdos_SeekEndFile(msdos_handle h) { return seek(h, 0, kHostSeekEnd, nullptr); }

qel_res msdos_TellFile(msdos_handle h, u32* offset) { return seek(h, 0, kHostSeekCurrent, offset); }

qel_res msdos_FileSize(msdos_handle h, u32* size) {
  u32 here = 0;
  qel_res r = msdos_TellFile(h, &here);
  if (r == qel_res_ok) r = seek(h, 0, kHostSeekEnd, size);
  if (r == qel_res_ok) r = msdos_SeekFile(h, here);
  return r;
}

// ---- Text lines ----

void msdos_installe_ecrivain_objet_fichier(msdos_ecrivain_objet_fn fn) { g_ecrivain_objet = fn; }

qel_res msdos_ReadLine(char* buf, u32 size, msdos_handle h, const Value* overflow, u32* state,
                       u32* consumed) {
  if (size < 3) return qel_res_mauvais_type;
  *state = kLineWhole;
  *consumed = 0;
  const u32 room = size - 2;
  u32 fill = 0;
  for (;;) {
    if (fill == room) {
      qel_res r = pass_piece(overflow, buf, fill);
      if (r != qel_res_ok) return r;
      fill = 0;
      *state = kLineOverlong;
    }
    const char* p = nullptr;
    u32 avail = 0;
    qel_res r = peek_bytes(h, &p, &avail);
    if (r != qel_res_ok) return r;
    const u32 take = std::min(avail, room - fill);
    const char* stop = std::find_if(p, p + take, [](char c) { return c == kCr || c == kLf; });
    const u32 n = static_cast<u32>(stop - p);
    memcpy(buf + fill, p, n);
    host_file_skip(h, n);
    fill += n;
    *consumed += n;
    buf[fill] = '\0';
    if (n < take) {
      u32 len = 0;
      r = take_line_end(h, &len);
      if (r != qel_res_ok) return r;
      *consumed += len;
      return *state == kLineOverlong ? finish_overlong(overflow, buf, fill, state) : qel_res_ok;
    }
    if (avail > 0) continue;
    if (*state == kLineOverlong) return finish_overlong(overflow, buf, fill, state);
    return fill == 0 ? qel_res_echec : qel_res_ok;
  }
}

// ---- Reports, existence, information, dates ----

qel_res msdos_ReportFileError(const Value* first, const Value* second, Value* out) {
  Value list = kFreeValue;
  i32 number = 0;
  qel_res r = report_list(g_derniere_erreur, first, second, &list, &number);
  if (r == qel_res_ok) r = qel_message_value(qel_cat_canaux, number, &list, out);
  release_value(&list);
  return r;
}

qel_res msdos_TempFileName(Value* out) {
  char name[kPathBuffer];
  if (msdos_TempFilePath(name) != qel_res_ok) return qel_res_echec;
  return qel_unifie_chaine(kCtxEngine, out, name);
}

qel_res msdos_FileExists(const char* path) {
  return path && path[0] && exists(path) ? qel_res_ok : qel_res_echec;
}

qel_res msdos_FileInfo(const char* path, u32* mtime, u32* zero, u32* size) {
  size_t n = path ? strlen(path) : 0;
  if (n == 0 || n > kMsdosMaxPath) return qel_res_echec;
  char buf[kPathBytes];
  memcpy(buf, path, n + 1);
  bool drive_root = n == 3 && buf[1] == ':';
  if (n > 1 && !drive_root && is_sep(buf[n - 1])) buf[n - 1] = '\0';
  HostStat st;
  if (host_stat(buf, &st) != 0) return qel_res_echec;
  *mtime = static_cast<u32>(std::clamp<int64_t>(st.mtime, 0, 0xFFFFFFFF));
  *zero = 0;
  *size = static_cast<u32>(std::min<uint64_t>(st.size, 0xFFFFFFFFu));
  return qel_res_ok;
}

qel_res msdos_GetFileDateTime(const char* path, Value* day, Value* time) {
  HostStat st;
  if (!path || host_stat(path, &st) != 0) return qel_res_echec;
  time_t t = static_cast<time_t>(st.mtime);
  struct tm local;
  if (!localtime_r(&t, &local)) return qel_res_echec;
  i32 n = 0;
  if (!day_number(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, &n)) {
    return qel_res_echec;
  }
  qel_res r = unify_long_out(n, day);
  if (r != qel_res_ok) return r;
  return unify_long_out(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec, time);
}

qel_res msdos_SetFileDateTime(const char* path, const Value* day, const Value* time) {
  i32 n = 0;
  i32 s = 0;
  if (!integer_of(day, &n) || !integer_of(time, &s)) return qel_res_mauvais_type;
  if (n < 1 || s < 0 || s >= kDaySeconds) return qel_res_echec;
  struct tm local {};
  i32 year = 0;
  i32 month = 0;
  i32 mday = 0;
  date_of_day(n, &year, &month, &mday);
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = mday;
  local.tm_hour = s / 3600;
  local.tm_min = s % 3600 / 60;
  local.tm_sec = s % 60;
  local.tm_isdst = -1;
  time_t t = mktime(&local);
  if (t == static_cast<time_t>(-1)) return qel_res_echec;
  return host_set_file_times(path, static_cast<int64_t>(t)) == 0 ? qel_res_ok : qel_res_echec;
}

// ---- Directories, deletion, copies ----

qel_res msdos_CreateDirectory(const char* path) {
  char buf[kPathBytes];
  if (!local_path(path, buf)) return qel_res_echec;
  if (exists(buf)) return qel_res_ok;
  return host_mkdir(buf) == 0 ? qel_res_ok : qel_res_echec;
}

qel_res msdos_DeleteFile(const char* path, QelErreur* err) {
  char buf[kPathBytes];
  if (!local_path(path, buf)) return qel_res_echec;
  HostStat st;
  int code = host_stat(buf, &st);
  if (code == kHostErrFileNotFound || code == kHostErrPathNotFound) return qel_res_ok;
  if (code == 0 && st.is_dir) return host_remove_dir(buf) == 0 ? qel_res_ok : qel_res_echec;
  if (host_remove_file(buf) == 0) return qel_res_ok;
  if (err) {
    err->code = exists(buf) ? kHostErrAccessDenied : kHostErrFileNotFound;
    qel_signale_erreur(err);
  }
  return qel_res_echec;
}

qel_res msdos_CopyFile(const char* source, const char* destination, u32 mode, u32 start, u32 length,
                       QelErreur* err) {
  if (mode > kCopyPart) return qel_res_mauvais_type;
  char src[kPathBytes];
  char dst[kPathBytes];
  if (!local_path(source, src) || !local_path(destination, dst)) return qel_res_echec;
  if (mode == kCopyMove) return move_file(src, dst, err);
  char target[kPathBytes];
  if (!copy_target(src, dst, target)) return qel_res_echec;
  // Copying a file onto itself would truncate it before it is read.
  if (mode != kCopyAppend && host_same_file(src, target)) return qel_res_echec;
  return copy_by_handles(src, target, mode, start, length, err);
}

qel_res msdos_CopyHandle(msdos_handle source, msdos_handle destination, u32 mode, u32 start,
                         u32 length) {
  u32 here = 0;
  u32 size = 0;
  qel_res r = msdos_TellFile(source, &here);
  if (r == qel_res_ok) r = msdos_FileSize(source, &size);
  if (r != qel_res_ok) return r;
  uint64_t count = size > here ? size - here : 0;
  if (mode == kCopyPart) {
    if (start >= size || static_cast<uint64_t>(start) + length > size) return qel_res_echec;
    r = msdos_SeekFile(source, start);
    if (r != qel_res_ok) return r;
    count = length;
  }
  u32 block = 0;
  r = qel_alloue_octets(static_cast<i32>(kCopyStep), &block);
  if (r != qel_res_ok) return r;
  r = copy_bytes(source, destination, count, at<unsigned char>(block));
  block_free(block);
  return r;
}

qel_res msdos_ConcatFiles(const Value* destination, const Value* sources, Value* out) {
  const char* path = nullptr;
  qel_res r = name_text(destination, &path);
  if (r != qel_res_ok) return r;
  const Value* list_in = deref(sources);
  u32 count = 0;
  r = qel_nombre_elements_liste(list_in, &count);
  if (r != qel_res_ok) return r;
  msdos_handle h = 0;
  r = msdos_OpenFile(path, &h, 1, kOpenWrite, kShareAll, nullptr);
  if (r != qel_res_ok) return r;
  Value sizes = kFreeValue;
  r = make_list(kCtxEngine, &sizes, count);
  if (r == qel_res_ok) r = concat_all(list_in, h, &sizes);
  qel_res c = msdos_CloseFile(h);
  if (r == qel_res_ok) r = c;
  if (r == qel_res_ok) r = unify_out(sizes, out);
  release_value(&sizes);
  if (r != qel_res_ok) msdos_DeleteFile(path, nullptr);
  return r;
}

// ---- Built-ins ----

qel_res qel_decompresse_fichier(qel_mot_contexte, Value* source, Value* destination) {
  const char* a = nullptr;
  const char* b = nullptr;
  qel_res r = name_text(source, &a);
  if (r == qel_res_ok) r = name_text(destination, &b);
  if (r != qel_res_ok) return r;
  if (strlen(a) > kMsdosMaxPath || strlen(b) > kMsdosMaxPath) return qel_res_echec;
  return lz_expand_file(a, b);
}

qel_res msdos_init_atomes_erreur_fichier() {
  for (u32 i = 0; i < kErrorKinds; ++i) {
    if (g_atomes_erreur[i].tag == qel_tag_atome) continue;
    qel_res r = intern_message_atom(&g_atomes_erreur[i], kFirstKindMessage + static_cast<i32>(i));
    if (r != qel_res_ok) return r;
  }
  return qel_res_ok;
}

const Value* msdos_atome_erreur_fichier(u32 i) {
  return i < kErrorKinds ? &g_atomes_erreur[i] : nullptr;
}

qel_res qel_erreur_fichier(qel_mot_contexte, Value* out) {
  u32 index = 0;
  if (!kind_index(g_derniere_erreur, &index)) return qel_res_echec;
  qel_res r = msdos_init_atomes_erreur_fichier();
  if (r != qel_res_ok) return r;
  return unify_out(g_atomes_erreur[index], out);
}
