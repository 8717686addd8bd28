// Compiled-file streams over checked host file handles.
#include "kbase/kb_host_stream.h"

#include <cstdint>

namespace {

// The handle number travels in the stream's pointer-sized self word and is cast back here for each
// host call.
host_file handle_of(void* self) {
  return static_cast<host_file>(reinterpret_cast<uintptr_t>(self));
}

// Any host read failure becomes kKbErrShortRead; a successful read passes got through unchanged,
// so a caller that needs all n bytes must compare got itself.
qel_res lit(void* self, void* buf, u32 n, u32* got) {
  return host_file_read(handle_of(self), buf, n, got) == 0 ? qel_res_ok : kKbErrShortRead;
}

// A write succeeds only when the host reports success and put all n bytes.
qel_res ecrit(void* self, const void* buf, u32 n) {
  u32 put = 0;
  return host_file_write(handle_of(self), buf, n, &put) == 0 && put == n ? qel_res_ok : kKbErrWrite;
}

qel_res place(void* self, i32 pos) {
  if (pos < 0) return kKbErrSeek;
  return host_file_seek(handle_of(self), pos, kHostSeekSet, nullptr) == 0 ? qel_res_ok : kKbErrSeek;
}

// Positions are i32 in the stream interface, so a host offset above INT32_MAX is reported as a
// seek failure rather than truncated.
qel_res position(void* self, i32* pos) {
  uint64_t p = 0;
  if (host_file_seek(handle_of(self), 0, kHostSeekCurrent, &p) != 0 || p > INT32_MAX)
    return kKbErrSeek;
  *pos = static_cast<i32>(p);
  return qel_res_ok;
}

qel_res taille(void* self, i32* size) {
  uint64_t n = 0;
  if (host_file_size(handle_of(self), &n) != 0 || n > INT32_MAX) return kKbErrSeek;
  *size = static_cast<i32>(n);
  return qel_res_ok;
}

}  // namespace

KbStream qel_kb_flux_fichier(host_file h) {
  return KbStream{
      reinterpret_cast<void*>(static_cast<uintptr_t>(h)), lit, ecrit, place, position, taille};
}
