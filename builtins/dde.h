// The DDE channel: server (services, topics, items, advise notices) and
// client (conversations, requests, pokes, executes, advise loops) driven by
// built-ins 1954-1975; what the other side does reaches the application as
// events of its system hook procedure.
#pragma once
#include "base/value.h"

// Registers built-ins 1954-1959, 1966-1975 and 1960 in that order after
// interning the event and mode atoms; 1 or the first other code.
qel_res qel_dde_register(u32 instance);
// Stops the server, then the client, when started.
void qel_dde_close();
// Writes the instance's last DDE error into the shared last-error record and
// reports it.
void qel_dde_last_error(u32 instance);
// Sends an event to the system hook procedure with two Values; the hook's code.
qel_res qel_dde_notify_script(const Value* event, Value* a, Value* b);
// Forgets the instances and entries without ending them (fresh process; the
// host layer is reset on its own).
void qel_dde_reset();

// Built-in handlers.
qel_res qel_dde_serveur_demarre(qel_mot_contexte);                                         // 1954
qel_res qel_dde_serveur_arrete(qel_mot_contexte);                                          // 1955
qel_res qel_dde_service_enregistre(qel_mot_contexte, Value* atom, Value* name);            // 1956
qel_res qel_dde_service_retire(qel_mot_contexte, Value* atom);                             // 1957
qel_res qel_dde_sujet_declare(qel_mot_contexte, Value* topic, Value* name, Value* items);  // 1958
qel_res qel_dde_sujet_retire(qel_mot_contexte, Value* topic);                              // 1959
qel_res qel_dde_avis(qel_mot_contexte, Value* topic, Value* item);                         // 1966
qel_res qel_dde_client_demarre(qel_mot_contexte);                                          // 1967
qel_res qel_dde_client_arrete(qel_mot_contexte);                                           // 1968
qel_res qel_dde_connecte(qel_mot_contexte, Value* service, Value* service_name, Value* topic,
                         Value* topic_name, Value* conv, Value* answer);          // 1969
qel_res qel_dde_deconnecte(qel_mot_contexte, Value* conv);                        // 1970
qel_res qel_dde_items_declare(qel_mot_contexte, Value* conv, Value* items);       // 1971
qel_res qel_dde_demande(qel_mot_contexte, Value* conv, Value* item, Value* out);  // 1972
qel_res qel_dde_envoie(qel_mot_contexte, Value* conv, Value* item, Value* value,
                       Value* mode);                                                    // 1973
qel_res qel_dde_execute(qel_mot_contexte, Value* conv, Value* mode);                    // 1960
qel_res qel_dde_lien_demarre(qel_mot_contexte, Value* conv, Value* item, Value* mode);  // 1974
qel_res qel_dde_lien_arrete(qel_mot_contexte, Value* conv, Value* item);                // 1975
