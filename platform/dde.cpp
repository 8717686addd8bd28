// The DDE services of the platform layer over the host's conversations.
#include "platform/dde.h"

namespace {

// Host calls answer true or false. This maps them to 1 or qel_res_echec_systeme.
qel_res code(bool ok) { return ok ? qel_res_ok : qel_res_echec_systeme; }

}  // namespace

qel_res msdos_DdeInitialize(HostDdeCallback callback, u32 kind, u32* instance) {
  // The host answers 0 for a refused instance. *instance is written only on success, so a failure
  // leaves it as it was.
  u32 id = host_dde_initialize(callback, kind);
  if (id) *instance = id;
  return code(id != 0);
}

void msdos_DdeUninitialize(u32 instance) { host_dde_uninitialize(instance); }

qel_res msdos_DdeCreateStringHandle(u32 instance, const char* text, u32* handle) {
  // As with instances, *handle is untouched when the host refuses the string.
  u32 id = host_dde_string(instance, text);
  if (id) *handle = id;
  return code(id != 0);
}

void msdos_DdeFreeStringHandle(u32 instance, u32 handle) { host_dde_free_string(instance, handle); }

qel_res msdos_DdeNameService(u32 instance, u32 service, bool on) {
  return code(host_dde_name_service(instance, service, on));
}

// The host's conversation number passes through unchanged, 0 when refused; there is no result code
// here.
u32 msdos_DdeConnect(u32 instance, u32 service, u32 topic) {
  return host_dde_connect(instance, service, topic);
}

void msdos_DdeDisconnect(u32 conv) { host_dde_disconnect(conv); }

qel_res msdos_DdeClientTransaction(u32 conv, u32 kind, u32 item, const std::string* data,
                                   u32 timeout_ms, bool no_data, std::string* out) {
  // data and out go to the host as given; only the outcome is mapped.
  return code(host_dde_transaction(conv, kind, item, data, timeout_ms, no_data, out));
}

qel_res msdos_DdePostAdvise(u32 instance, u32 topic, u32 item) {
  return code(host_dde_post_advise(instance, topic, item));
}

u32 msdos_DdeGetLastError(u32 instance) { return host_dde_last_error(instance); }
