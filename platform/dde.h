// The DDE services of the platform layer: one call each over the host's
// conversations (host/dde.h), answering the system's result codes. A refused
// call leaves its reason in the instance's last error
// (msdos_DdeGetLastError).
#pragma once
#include <string>

#include "base/value.h"
#include "host/dde.h"

// A new instance of the kind (kDdeServer, kDdeClientOnly) with its callback.
// 1; qel_res_echec_systeme (35) when refused.
qel_res msdos_DdeInitialize(HostDdeCallback callback, u32 kind, u32* instance);
// Ends the instance's conversations and services.
void msdos_DdeUninitialize(u32 instance);
// The string handle of a name, counted for the instance. 1; qel_res_echec_systeme (35).
qel_res msdos_DdeCreateStringHandle(u32 instance, const char* text, u32* handle);
// Drops one count of a string handle.
void msdos_DdeFreeStringHandle(u32 instance, u32 handle);
// Offers (on) or withdraws a service. 1; qel_res_echec_systeme (35).
qel_res msdos_DdeNameService(u32 instance, u32 service, bool on);
// A conversation with the topic of a service, or 0 when nobody offers it or
// the server refuses.
u32 msdos_DdeConnect(u32 instance, u32 service, u32 topic);
// Ends a conversation; whether it still existed does not matter.
void msdos_DdeDisconnect(u32 conv);
// A client transaction (see host_dde_transaction). 1; qel_res_echec_systeme (35).
qel_res msdos_DdeClientTransaction(u32 conv, u32 kind, u32 item, const std::string* data,
                                   u32 timeout_ms, bool no_data, std::string* out);
// Sends the advise data of (topic, item) to its advise loops. 1; qel_res_echec_systeme (35).
qel_res msdos_DdePostAdvise(u32 instance, u32 topic, u32 item);
// The instance's last error (0 none), cleared by reading.
u32 msdos_DdeGetLastError(u32 instance);
