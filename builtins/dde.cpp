// The DDE channel's built-ins, its server and client callbacks and its events.
#include "builtins/dde.h"

#include <string>
#include <vector>

#include "base/trace.h"
#include "engine/interp/builtin_rows.h"
#include "engine/interp/canaux.h"
#include "engine/interp/construct_bodies.h"
#include "engine/memory/handles.h"
#include "engine/text/print.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "engine/values/predefined.h"
#include "engine/values/unify.h"
#include "engine/values/values.h"
#include "kbase/object_atoms.h"
#include "platform/dde.h"

namespace {

// Messages of the atoms the channel interns, in this order.
constexpr i32 kMessagesAtomes[] = {1960, 1961, 1962, 1963, 1964, 1965, 1966,
                                   1976, 1977, 1978, 1979, 1980, 2079};
// Number of interned atoms; g_atomes holds one Value per entry of kMessagesAtomes, at the same
// index, and atome() looks them up by message.
constexpr u32 kAtomes = sizeof kMessagesAtomes / sizeof kMessagesAtomes[0];
// The event and mode messages; each must be one of kMessagesAtomes, or atome() returns nullptr for
// it.
constexpr i32 kEvExecute = 1960, kEvPoke = 1961, kEvRequest = 1962, kEvAdvStart = 1963,
              kAccepteLien = 1964, kEvAdvStop = 1965, kEvAdvData = 1966, kAsynchrone = 1976,
              kSynchrone = 1977, kLienChaud = 1978, kLienTiede = 1979, kEvDeconnexion = 1980;

constexpr u32 kPredefFormatTexte = 84;  // predefined atom of the text format
constexpr u32 kAttenteMs = 300000;      // wait of a synchronous transaction
constexpr i32 kEffaceErreur = -1;       // registration word: clear the last error first
// Text a request is answered with when the event procedure fails.
constexpr const char kTexteErreur[] = "Erreur";
constexpr const char kLabelServeur[] = "DdeCallback serveur. ";
constexpr const char kLabelEnvoi[] = "Envoi du message";

// One declared item: the script's atom, its name, the DDE string handle made from the name (freed
// by libere_items) and the format atom that format_texte compares with the predefined text format.
struct Item {
  Value atome;
  std::string nom;
  u32 chaine;
  Value format;
};

// One topic entry; it owns its items and its string handle, and both are freed only through
// retire_sujet.
struct Sujet {
  Value atome;
  std::string nom;
  u32 chaine;
  std::vector<Item> items;
  u32 conversation = 0;  // client: the engine handle of the conversation
  u32 hote = 0;          // client: the host conversation
};

// One service: atom, name and the string handle made from the name; arrete frees the handle, and
// on the server also unregisters the name.
struct ServiceDde {
  Value atome;
  std::string nom;
  u32 chaine;
};

// State of one DDE instance; demarre sets it up, and arrete frees every handle and resets it to
// the defaults, so demarre is false again.
struct Partie {
  bool demarre = false;
  u32 instance = 0;
  std::vector<ServiceDde> services;
  std::vector<Sujet> sujets;
};

// The server and client instances are kept apart; rappel_serveur reads only g_serveur, and
// rappel_client reads only g_client.
Partie g_serveur, g_client;
// Filled by qel_dde_register and set back to free by qel_dde_reset.
Value g_atomes[kAtomes];

// Linear search over the 13 messages; nullptr for a message that is not in the table.
const Value* atome(i32 message) {
  for (u32 i = 0; i < kAtomes; ++i)
    if (kMessagesAtomes[i] == message) return &g_atomes[i];
  return nullptr;
}

// True only for two atoms with the same data; a free or non-atom reply never matches, so comparing
// an unbound reply always gives false.
bool meme_atome(const Value* a, const Value* b) {
  return a->tag == qel_tag_atome && b->tag == qel_tag_atome && a->data == b->data;
}

bool format_texte(const Value* f) { return meme_atome(f, predef(kPredefFormatTexte)); }

// Falls back to v itself when dereferencing fails or yields null, so callers always get a pointer
// they can read.
Value* deref(Value* v) {
  Value* d = v;
  return deref_value(v, &d) == qel_res_ok && d ? d : v;
}

// The text of a string or an atom; nullptr for other kinds.
const char* texte(const Value* v) {
  const char* t = nullptr;
  return qel_texte_de_valeur(v, &t) == qel_res_ok ? t : nullptr;
}

// Records the instance's last error and always returns qel_res_echec_systeme, whatever the DDE
// code was.
qel_res erreur_dde(const Partie& p) {
  qel_dde_last_error(p.instance);
  return qel_res_echec_systeme;
}

// First entry with that atom, or nullptr.
Sujet* sujet_par_atome(Partie& p, const Value* a) {
  for (Sujet& s : p.sujets)
    if (meme_atome(&s.atome, a)) return &s;
  return nullptr;
}

Item* item_par_atome(Sujet& s, const Value* a) {
  for (Item& i : s.items)
    if (meme_atome(&i.atome, a)) return &i;
  return nullptr;
}

// Used both on a live entry and on a half-built vector in failure paths, so no string handle is
// leaked; the vector is empty afterwards.
void libere_items(Partie& p, std::vector<Item>& items) {
  for (Item& i : items) msdos_DdeFreeStringHandle(p.instance, i.chaine);
  items.clear();
}

// k must be a valid index; the erase shifts later entries, so pointers to them become invalid. The
// conversation handle is freed only for client entries, where it is nonzero.
void retire_sujet(Partie& p, size_t k) {
  Sujet& s = p.sujets[k];
  libere_items(p, s.items);
  msdos_DdeFreeStringHandle(p.instance, s.chaine);
  if (s.conversation) qel_handle_libere(s.conversation, kHandleConversationDde);
  p.sujets.erase(p.sujets.begin() + static_cast<std::ptrdiff_t>(k));
}

// Removes only the first entry with that atom; does nothing when none matches.
void retire_sujet_atome(Partie& p, const Value* a) {
  for (size_t k = 0; k < p.sujets.size(); ++k)
    if (meme_atome(&p.sujets[k].atome, a)) return retire_sujet(p, k);
}

// Items given as [[item atom, item name, format atom], ...]: 10 for another
// shape, 35 when a name cannot be made a string handle.
qel_res lit_items(Partie& p, Value* liste, std::vector<Item>* out) {
  liste = deref(liste);
  // The list is read into a local vector, and *out changes only on success, so a bad list leaves
  // the caller's items untouched.
  if (liste->tag != qel_tag_liste) return qel_res_mauvais_type;
  const u32 n = list_block(*liste)->count;
  std::vector<Item> items;
  for (u32 k = 0; k < n; ++k) {
    Value* e = deref(cell(list_block(*liste)->cells[k]));
    // Each element must be a 3-element list; on any failure the handles made for earlier elements
    // are freed first.
    if (e->tag != qel_tag_liste || list_block(*e)->count != 3) {
      libere_items(p, items);
      return qel_res_mauvais_type;
    }
    Value* a = deref(cell(list_block(*e)->cells[0]));
    // The name may be a string or an atom.
    const char* nom = texte(deref(cell(list_block(*e)->cells[1])));
    Value* f = deref(cell(list_block(*e)->cells[2]));
    if (a->tag != qel_tag_atome || !nom || f->tag != qel_tag_atome) {
      libere_items(p, items);
      return qel_res_mauvais_type;
    }
    u32 h = 0;
    if (msdos_DdeCreateStringHandle(p.instance, nom, &h) != qel_res_ok) {
      libere_items(p, items);
      return erreur_dde(p);
    }
    items.push_back(Item{*a, nom, h, *f});
  }
  *out = std::move(items);
  return qel_res_ok;
}

// Does nothing for an instance that is not started.
void arrete(Partie& p, bool serveur) {
  if (!p.demarre) return;
  for (ServiceDde& s : p.services) {
    // Only the server registered its service names; the client's service entries only own a string
    // handle.
    if (serveur) msdos_DdeNameService(p.instance, s.chaine, false);
    msdos_DdeFreeStringHandle(p.instance, s.chaine);
  }
  while (!p.sujets.empty()) retire_sujet(p, p.sujets.size() - 1);
  msdos_DdeUninitialize(p.instance);
  // Resets demarre, instance and every list in one step.
  p = Partie{};
}

HostDdeAnswer rappel_serveur(u32, const HostDdeTransaction& t);
HostDdeAnswer rappel_client(u32, const HostDdeTransaction& t);

// Any running instance is stopped first, so a second start replaces it; if initialization fails,
// the part stays reset and not started.
qel_res demarre(Partie& p, bool serveur) {
  arrete(p, serveur);
  u32 instance = 0;
  // The server is given the rappel_serveur callback with server flags; the client is given
  // rappel_client and is registered as client only.
  qel_res r = serveur ? msdos_DdeInitialize(rappel_serveur, kDdeServer, &instance)
                      : msdos_DdeInitialize(rappel_client, kDdeClientOnly, &instance);
  if (r != qel_res_ok) return r;
  p.demarre = true;
  p.instance = instance;
  return qel_res_ok;
}

// The conversation named by a rule's number: the client's topic entry that
// holds it; nullptr for a number that is no live conversation handle.
Sujet* conversation(Value* v) {
  v = deref(v);
  // Accepts a short or a long integer.
  if (v->tag != qel_tag_long && v->tag != qel_tag_entier) return nullptr;
  u32 hote = 0;
  // Validates that the number is a live handle of the conversation kind; the target written to
  // hote is not used.
  if (qel_handle_cible(v->data, kHandleConversationDde, &hote) != qel_res_ok) return nullptr;
  // The number is matched against the engine handle stored in the entry, not against the host
  // conversation.
  for (Sujet& s : g_client.sujets)
    if (s.conversation == v->data) return &s;
  return nullptr;
}

// Sends an event with [topic atom, item atom] and the value.
qel_res evenement_item(i32 message, const Value& sujet, const Value& item, Value* valeur) {
  // valeur is the event's second argument, which the event procedure may bind as its reply; the
  // result is the hook's code, or the error from building the list.
  Value liste = kFreeValue;
  qel_res r = qel_liste_2(kCtxEngine, &liste, &sujet, &item);
  if (r == qel_res_ok) r = qel_dde_notify_script(atome(message), &liste, valeur);
  release_value(&liste);
  return r;
}

// A string Value made of received text: it ends at its first NUL; 9 when it
// is longer than a string can be.
qel_res chaine_recue(const std::string& data, Value* out) {
  // "abc\0xyz" gives "abc"; with no NUL, find returns npos and the whole text is kept.
  std::string t = data.substr(0, data.find('\0'));
  if (t.size() > kMaxString) return qel_res_trop_long;
  return qel_chaine_depuis_octets(kCtxEngine, out, static_cast<u32>(t.size()), t.data());
}

// ---- The server callback ----

const char* nom_transaction(u32 kind) {
  // nullptr marks a kind the server does not handle; a request and an advise request share one
  // name because serveur_demande answers both.
  switch (kind) {
    case kDdeConnect:
      return "XTYP_CONNECT";
    case kDdeConnectConfirm:
      return "XTYP_CONNECT_CONFIRM";
    case kDdePoke:
      return "XTYP_POKE";
    case kDdeRequest:
    case kDdeAdvReq:
      return "XTYP_ADVREQ ou XTYP_REQUEST";
    case kDdeAdvStart:
      return "XTYP_ADVSTART";
    case kDdeAdvStop:
      return "XTYP_ADVSTOP";
    case kDdeExecute:
      return "XTYP_EXECUTE";
    case kDdeXactComplete:
      return "XTYP_XACT_COMPLETE";
    case kDdeDisconnect:
      return "XTYP_DISCONNECT";
    default:
      return nullptr;
  }
}

std::string label(const char* nom, const char* suite) {
  return std::string(kLabelServeur) + nom + suite;
}

// What the server knows of a transaction: copies, so that the event
// procedure may change the declarations meanwhile.
struct Connu {
  bool sujet = false, item = false;
  Value atome_sujet = kFreeValue, atome_item = kFreeValue;
  bool texte = false;
};

// Matches the topic and item by string handle; the loops do not stop at a match, so the last
// matching entry wins.
Connu cherche_serveur(const HostDdeTransaction& t) {
  Connu c;
  for (Sujet& s : g_serveur.sujets) {
    if (s.chaine != t.topic) continue;
    c.sujet = true;
    c.atome_sujet = s.atome;
    for (Item& i : s.items) {
      // An item handle of 0 never matches, so transactions without an item only ever find a topic.
      if (i.chaine != t.item || !t.item) continue;
      c.item = true;
      c.atome_item = i.atome;
      c.texte = format_texte(&i.format);
    }
  }
  return c;
}

// An unknown topic or item is not acknowledged; a known item whose format is not text is
// acknowledged without any event.
u32 serveur_poke(const HostDdeTransaction& t, const Connu& c, const char* nom) {
  if (!c.sujet || !c.item) return 0;
  if (c.texte) {
    Value valeur = kFreeValue;
    // Missing data counts as an empty string; if the string cannot be built, no event is sent, but
    // the poke is still acknowledged.
    if (chaine_recue(t.has_data ? t.data : std::string(), &valeur) == qel_res_ok) {
      qel_decrit_valeur(label(nom, ": Valeur recu: ").c_str(), &valeur);
      evenement_item(kEvPoke, c.atome_sujet, c.atome_item, &valeur);
    }
    release_value(&valeur);
  }
  return kDdeAck;
}

// A request: the text the event gives, "Erreur" when it does not succeed;
// an answer without text is no reply (the request is refused).
HostDdeAnswer serveur_demande(const Connu& c, const char* nom) {
  HostDdeAnswer a{};
  // Unknown items and items whose format is not text get an empty answer, which is a refusal.
  if (!c.sujet || !c.item || !c.texte) return a;
  Value reponse = kFreeValue;
  qel_res r = evenement_item(kEvRequest, c.atome_sujet, c.atome_item, &reponse);
  // A reply that is neither a string nor an atom (for example one left free) gives no text, so the
  // request is refused.
  const char* t = r == qel_res_ok ? texte(deref(&reponse)) : kTexteErreur;
  if (t) {
    // The data sent back is NUL-terminated.
    a.code = 1;
    a.has_data = true;
    a.data = std::string(t) + '\0';
    qel_trace_texte(label(nom, ": Valeur renvoye").c_str(), t);
  }
  release_value(&reponse);
  return a;
}

u32 serveur_lien(const Connu& c) {
  if (!c.sujet || !c.item) return 0;
  Value reponse = kFreeValue;
  evenement_item(kEvAdvStart, c.atome_sujet, c.atome_item, &reponse);
  // The link is accepted only when the event procedure binds the reply to the accept atom; a
  // failing or silent hook refuses it.
  bool accepte = meme_atome(deref(&reponse), atome(kAccepteLien));
  release_value(&reponse);
  return accepte ? kDdeTrue : 0;
}

// Sends only the topic atom; the reply is thrown away, and the transaction is acknowledged
// whenever the topic is known, whatever the hook returned.
u32 serveur_evenement_sujet(i32 message, const Connu& c) {
  if (!c.sujet) return 0;
  Value libre = kFreeValue;
  qel_dde_notify_script(atome(message), const_cast<Value*>(&c.atome_sujet), &libre);
  release_value(&libre);
  return kDdeAck;
}

HostDdeAnswer rappel_serveur(u32, const HostDdeTransaction& t) {
  const char* nom = nom_transaction(t.kind);
  // Kinds that are not handled are traced and answered with an empty answer.
  if (!nom) {
    qel_trace_entier("DdeCallback serveur. Reception d'un message non traite",
                     static_cast<i32>(t.kind));
    qel_trace_texte("DdeCallback serveur. Reponse du message non traite", "NULL");
    return HostDdeAnswer{};
  }
  qel_trace_texte("DdeCallback serveur. Reception du message", nom);
  Connu c = cherche_serveur(t);
  if (c.sujet) qel_decrit_valeur(label(nom, ": Topic recu: ").c_str(), &c.atome_sujet);
  if (c.item) qel_decrit_valeur(label(nom, ": Item recu: ").c_str(), &c.atome_item);
  HostDdeAnswer a{};
  // Set for kinds whose reply is traced as NULL rather than as a code.
  bool nul = false;
  switch (t.kind) {
    case kDdeConnect:
      // A connection is accepted for any declared topic; the service handle is not checked here.
      a.code = c.sujet ? kDdeTrue : 0;
      break;
    case kDdePoke:
      a.code = serveur_poke(t, c, nom);
      break;
    case kDdeRequest:
    case kDdeAdvReq:
      a = serveur_demande(c, nom);
      break;
    case kDdeAdvStart:
      a.code = serveur_lien(c);
      break;
    // Sends the event only for a known item; the answer code stays 0.
    case kDdeAdvStop:
      if (c.sujet && c.item) {
        Value libre = kFreeValue;
        evenement_item(kEvAdvStop, c.atome_sujet, c.atome_item, &libre);
        release_value(&libre);
      }
      break;
    case kDdeExecute:
      a.code = serveur_evenement_sujet(kEvExecute, c);
      break;
    case kDdeDisconnect:
      serveur_evenement_sujet(kEvDeconnexion, c);
      nul = true;
      break;
    default:  // connect confirm, transaction complete
      nul = true;
  }
  if (t.kind == kDdeConnectConfirm)
    qel_trace_texte("DdeCallback serveur. XTYP_CONNECT_CONFIRM; Reponse", "NULL");
  else if (nul)
    qel_trace_texte(label(nom, ": Reponse").c_str(), "NULL");
  else
    qel_trace_entier(label(nom, ": Reponse").c_str(), static_cast<i32>(a.code));
  return a;
}

// ---- The client callback ----

HostDdeAnswer rappel_client(u32, const HostDdeTransaction& t) {
  HostDdeAnswer a{};
  Sujet* s = nullptr;
  // The entry found is the last one whose host conversation matches; an unknown conversation gets
  // an empty answer.
  for (Sujet& k : g_client.sujets)
    if (k.hote == t.conv) s = &k;
  if (!s) return a;
  // The topic atom is copied before the hook runs, as is the item's atom below, instead of being
  // read through s or i during the event.
  Value sujet = s->atome;
  Item* i = nullptr;
  for (Item& k : s->items)
    if (k.chaine == t.item) i = &k;
  Value libre = kFreeValue;
  // The disconnection event carries the topic atom; the entry itself is not removed here.
  if (t.kind == kDdeDisconnect) {
    qel_dde_notify_script(atome(kEvDeconnexion), &sujet, &libre);
  } else if (i && t.kind == kDdeXactComplete) {
    evenement_item(kAsynchrone, sujet, i->atome, &libre);
  } else if (i && t.kind == kDdeAdvData) {
    Value item = i->atome;
    // The event is sent when there is no data, when the format is not text (the value stays free),
    // or when the text converts; a text too long to convert sends no event, but is still
    // acknowledged.
    if (!t.has_data || !format_texte(&i->format) || chaine_recue(t.data, &libre) == qel_res_ok)
      evenement_item(kEvAdvData, sujet, item, &libre);
    a.code = kDdeAck;
  }
  release_value(&libre);
  return a;
}

// ---- Client transactions ----

// The mode of a poke or an execute: the wait, or false for another mode.
bool attente_du_mode(Value* mode, u32* attente) {
  mode = deref(mode);
  // A free mode counts as synchronous: a wait of 300000 ms.
  if (est_libre(*mode) || meme_atome(mode, atome(kSynchrone))) {
    *attente = kAttenteMs;
    return true;
  }
  if (meme_atome(mode, atome(kAsynchrone))) {
    *attente = kDdeAsync;
    return true;
  }
  return false;
}

// Finds the conversation and its item: 10 for a number that is no live
// conversation, 0 for an unknown item.
qel_res conversation_item(Value* conv, Value* item, Sujet** s, Item** i) {
  *s = conversation(conv);
  if (!*s) return qel_res_mauvais_type;
  *i = item_par_atome(**s, deref(item));
  // The item is looked up by atom among the items declared for this conversation.
  return *i ? qel_res_ok : qel_res_echec;
}

qel_res transaction(Sujet& s, u32 kind, const Item* i, const std::string* data, u32 attente,
                    bool sans_donnees, std::string* out) {
  // Execute passes no item, so the item handle sent is 0.
  qel_res r =
      msdos_DdeClientTransaction(s.hote, kind, i ? i->chaine : 0, data, attente, sans_donnees, out);
  // A failure records the client instance's last error and becomes a system failure.
  return r == qel_res_ok ? r : erreur_dde(g_client);
}

// Starts (kDdeAdvStart) or stops (kDdeAdvStop) the link of an item of a
// conversation, after tracing what is sent; a warm link (tiede) carries no
// data.
qel_res transaction_lien(Value* conv, Value* item, const char* envoi, u32 kind, bool tiede) {
  Sujet* s = nullptr;
  Item* i = nullptr;
  qel_res r = conversation_item(conv, item, &s, &i);
  if (r != qel_res_ok) return r;
  qel_trace_texte(kLabelEnvoi, envoi);
  // The transaction is given a copy of the item rather than a pointer into the topic's item
  // vector.
  Item copie = *i;
  // A warm link asks for no data.
  return transaction(*s, kind, &copie, nullptr, kAttenteMs, tiede, nullptr);
}

// The module's built-ins; each call clears the last error first.
constexpr BuiltinRow kLignes[] = {
    qel_ligne<qel_dde_serveur_demarre, 0>(1954, kEffaceErreur),
    qel_ligne<qel_dde_serveur_arrete, 0>(1955, kEffaceErreur),
    qel_ligne<qel_dde_service_enregistre, 2>(1956, kEffaceErreur),
    qel_ligne<qel_dde_service_retire, 1>(1957, kEffaceErreur),
    qel_ligne<qel_dde_sujet_declare, 3>(1958, kEffaceErreur),
    qel_ligne<qel_dde_sujet_retire, 1>(1959, kEffaceErreur),
    qel_ligne<qel_dde_avis, 2>(1966, kEffaceErreur),
    qel_ligne<qel_dde_client_demarre, 0>(1967, kEffaceErreur),
    qel_ligne<qel_dde_client_arrete, 0>(1968, kEffaceErreur),
    qel_ligne<qel_dde_connecte, 6>(1969, kEffaceErreur),
    qel_ligne<qel_dde_deconnecte, 1>(1970, kEffaceErreur),
    qel_ligne<qel_dde_items_declare, 2>(1971, kEffaceErreur),
    qel_ligne<qel_dde_demande, 3>(1972, kEffaceErreur),
    qel_ligne<qel_dde_envoie, 4>(1973, kEffaceErreur),
    qel_ligne<qel_dde_execute, 2>(1960, kEffaceErreur),
    qel_ligne<qel_dde_lien_demarre, 3>(1974, kEffaceErreur),
    qel_ligne<qel_dde_lien_arrete, 2>(1975, kEffaceErreur),
};

}  // namespace

// Resets all state first, so a second registration forgets earlier instances without ending them;
// it stops at the first atom that fails, before any built-in is registered.
qel_res qel_dde_register(u32) {
  qel_dde_reset();
  for (u32 k = 0; k < kAtomes; ++k) {
    qel_res r = intern_message_atom(&g_atomes[k], kMessagesAtomes[k]);
    if (r != qel_res_ok) return r;
  }
  return qel_enregistre_lignes(kLignes);
}

// The server is stopped before the client.
void qel_dde_close() {
  arrete(g_serveur, true);
  arrete(g_client, false);
}

void qel_dde_reset() {
  g_serveur = Partie{};
  g_client = Partie{};
  for (Value& a : g_atomes) a = kFreeValue;
}

void qel_dde_last_error(u32 instance) {
  // Writes into the shared last-error record, which is then reported.
  QelErreur* e = qel_erreur_partagee();
  u32 code = msdos_DdeGetLastError(instance);
  // A refusal always leaves a code: one the layer did not name is a system
  // error, so that the record never reads "no error" after a failure.
  e->code = code ? code : kDdeErrSysError;
  qel_signale_erreur(e);
}

qel_res qel_dde_notify_script(const Value* event, Value* a, Value* b) {
  return qel_appelle_procedure_systeme(kCtxEngine, event, a, b);
}

qel_res qel_dde_serveur_demarre(qel_mot_contexte) { return demarre(g_serveur, true); }

qel_res qel_dde_serveur_arrete(qel_mot_contexte) {
  arrete(g_serveur, true);
  return qel_res_ok;
}

qel_res qel_dde_service_enregistre(qel_mot_contexte, Value* atom, Value* name) {
  const char* nom = texte(name);
  // The atom is checked as given, without dereferencing; the name may be a string or an atom.
  if (atom->tag != qel_tag_atome || !nom) return qel_res_mauvais_type;
  // Any earlier registration under the same atom is undone first, so an atom maps to one service.
  qel_dde_service_retire(kCtxEngine, atom);
  u32 h = 0;
  if (msdos_DdeCreateStringHandle(g_serveur.instance, nom, &h) != qel_res_ok)
    return erreur_dde(g_serveur);
  // If naming the service fails, the new handle is freed, so nothing is left behind.
  if (msdos_DdeNameService(g_serveur.instance, h, true) != qel_res_ok) {
    msdos_DdeFreeStringHandle(g_serveur.instance, h);
    return erreur_dde(g_serveur);
  }
  g_serveur.services.push_back(ServiceDde{*atom, nom, h});
  return qel_res_ok;
}

qel_res qel_dde_service_retire(qel_mot_contexte, Value* atom) {
  auto& v = g_serveur.services;
  for (size_t k = 0; k < v.size(); ++k) {
    if (!meme_atome(&v[k].atome, atom)) continue;
    // The entry is removed and its handle freed even when unregistering fails; that error is then
    // recorded and returned.
    qel_res r = msdos_DdeNameService(g_serveur.instance, v[k].chaine, false);
    msdos_DdeFreeStringHandle(g_serveur.instance, v[k].chaine);
    v.erase(v.begin() + static_cast<std::ptrdiff_t>(k));
    return r == qel_res_ok ? r : erreur_dde(g_serveur);
  }
  return qel_res_ok;
}

qel_res qel_dde_sujet_declare(qel_mot_contexte, Value* topic, Value* name, Value* items) {
  const char* nom = texte(name);
  if (topic->tag != qel_tag_atome || !nom) return qel_res_mauvais_type;
  std::vector<Item> lus;
  // Items are read before the old topic is removed, so a bad item list leaves the earlier
  // declaration in place.
  qel_res r = lit_items(g_serveur, items, &lus);
  if (r != qel_res_ok) return r;
  retire_sujet_atome(g_serveur, topic);
  u32 h = 0;
  // Failing here frees the new items, but the old declaration is already gone.
  if (msdos_DdeCreateStringHandle(g_serveur.instance, nom, &h) != qel_res_ok) {
    libere_items(g_serveur, lus);
    return erreur_dde(g_serveur);
  }
  g_serveur.sujets.push_back(Sujet{*topic, nom, h, std::move(lus)});
  return qel_res_ok;
}

qel_res qel_dde_sujet_retire(qel_mot_contexte, Value* topic) {
  retire_sujet_atome(g_serveur, topic);
  return qel_res_ok;
}

qel_res qel_dde_avis(qel_mot_contexte, Value* topic, Value* item) {
  Sujet* s = topic->tag == qel_tag_atome ? sujet_par_atome(g_serveur, topic) : nullptr;
  Item* i = s && item->tag == qel_tag_atome ? item_par_atome(*s, item) : nullptr;
  // An unknown topic or item, or a non-atom, gives 10 rather than a plain failure.
  if (!i) return qel_res_mauvais_type;
  qel_res r = msdos_DdePostAdvise(g_serveur.instance, s->chaine, i->chaine);
  return r == qel_res_ok ? r : erreur_dde(g_serveur);
}

qel_res qel_dde_client_demarre(qel_mot_contexte) { return demarre(g_client, false); }

qel_res qel_dde_client_arrete(qel_mot_contexte) {
  arrete(g_client, false);
  return qel_res_ok;
}

qel_res qel_dde_connecte(qel_mot_contexte ctx, Value* service, Value* service_name, Value* topic,
                         Value* topic_name, Value* conv, Value* answer) {
  const char* nom_service = texte(service_name);
  const char* nom_sujet = texte(topic_name);
  if (service->tag != qel_tag_atome || topic->tag != qel_tag_atome || !nom_service || !nom_sujet)
    return qel_res_mauvais_type;
  Partie& p = g_client;
  u32 hs = 0, ht = 0;
  if (msdos_DdeCreateStringHandle(p.instance, nom_service, &hs) != qel_res_ok) return erreur_dde(p);
  if (msdos_DdeCreateStringHandle(p.instance, nom_sujet, &ht) != qel_res_ok) {
    msdos_DdeFreeStringHandle(p.instance, hs);
    return erreur_dde(p);
  }
  // A service entry is added for every connection attempt; a refusal pops it again.
  p.services.push_back(ServiceDde{*service, nom_service, hs});
  // An earlier entry for the same topic atom is dropped, with its engine conversation handle.
  retire_sujet_atome(p, topic);
  p.sujets.push_back(Sujet{*topic, nom_sujet, ht, {}});
  u32 hote = msdos_DdeConnect(p.instance, hs, ht);
  u32 handle = 0;
  // If no engine handle can be made for the conversation, it is dropped and treated as a refusal.
  if (hote && qel_handle_cree(kHandleConversationDde, hote, &handle) != qel_res_ok) {
    msdos_DdeDisconnect(hote);
    hote = 0;
  }
  // The entry is looked up again rather than kept from the push.
  Sujet* s = sujet_par_atome(p, topic);
  if (hote && !s) {  // the event procedure removed the entry while connecting
    msdos_DdeDisconnect(hote);
    qel_handle_libere(handle, kHandleConversationDde);
    hote = 0;
  }
  if (!hote) {
    msdos_DdeGetLastError(p.instance);  // a refusal is an answer, not an error
    // A refusal frees both string handles (the topic's through retire_sujet_atome) and unifies
    // answer with the no atom; the built-in still succeeds.
    msdos_DdeFreeStringHandle(p.instance, hs);
    p.services.pop_back();
    retire_sujet_atome(p, topic);
    return unify(ctx, obj_atom(kObjNon), answer);
  }
  s->conversation = handle;
  s->hote = hote;
  // The script gets the engine handle as a long integer, not the host conversation.
  Value numero = val_long(static_cast<i32>(handle));
  qel_res r = unify(ctx, &numero, conv);
  return r == qel_res_ok ? unify(ctx, obj_atom(kObjOui), answer) : r;
}

qel_res qel_dde_deconnecte(qel_mot_contexte, Value* conv) {
  Sujet* s = conversation(conv);
  // 10 for a number that is not a live conversation.
  if (!s) return qel_res_mauvais_type;
  msdos_DdeDisconnect(s->hote);
  for (size_t k = 0; k < g_client.sujets.size(); ++k)
    if (&g_client.sujets[k] == s) retire_sujet(g_client, k);
  return qel_res_ok;
}

qel_res qel_dde_items_declare(qel_mot_contexte, Value* conv, Value* items) {
  Sujet* s = conversation(conv);
  if (!s) return qel_res_mauvais_type;
  std::vector<Item> lus;
  qel_res r = lit_items(g_client, items, &lus);
  if (r != qel_res_ok) return r;
  // The new item set replaces the old one as a whole; the old string handles are freed first.
  s = conversation(conv);
  libere_items(g_client, s->items);
  s->items = std::move(lus);
  return qel_res_ok;
}

qel_res qel_dde_demande(qel_mot_contexte ctx, Value* conv, Value* item, Value* out) {
  Sujet* s = nullptr;
  Item* i = nullptr;
  qel_res r = conversation_item(conv, item, &s, &i);
  if (r != qel_res_ok) return r;
  qel_trace_texte(kLabelEnvoi, "XTYP_REQUEST");
  Item copie = *i;
  std::string data;
  // A request always waits synchronously with the default timeout.
  r = transaction(*s, kDdeRequest, &copie, nullptr, kAttenteMs, false, &data);
  if (r != qel_res_ok) return r;
  // For an item whose format is not text, the transaction has already been made when 10 is
  // returned.
  if (!format_texte(&copie.format)) return qel_res_mauvais_type;
  Value chaine = kFreeValue;
  r = chaine_recue(data, &chaine);
  if (r == qel_res_ok) r = unify(ctx, &chaine, out);
  release_value(&chaine);
  return r;
}

qel_res qel_dde_envoie(qel_mot_contexte, Value* conv, Value* item, Value* value, Value* mode) {
  u32 attente = 0;
  // The mode is checked before the conversation, so a bad mode gives 10 even for a valid
  // conversation.
  if (!attente_du_mode(mode, &attente)) return qel_res_mauvais_type;
  Sujet* s = nullptr;
  Item* i = nullptr;
  qel_res r = conversation_item(conv, item, &s, &i);
  if (r != qel_res_ok) return r;
  qel_trace_texte(kLabelEnvoi, "XTYP_POKE");
  const char* t = texte(value);
  // Only text-format items and string or atom values can be poked; the data sent is
  // NUL-terminated.
  if (!format_texte(&i->format) || !t) return qel_res_mauvais_type;
  std::string data = std::string(t) + '\0';
  Item copie = *i;
  return transaction(*s, kDdePoke, &copie, &data, attente, false, nullptr);
}

qel_res qel_dde_execute(qel_mot_contexte, Value* conv, Value* mode) {
  u32 attente = 0;
  if (!attente_du_mode(mode, &attente)) return qel_res_mauvais_type;
  Sujet* s = conversation(conv);
  if (!s) return qel_res_mauvais_type;
  qel_trace_texte(kLabelEnvoi, "XTYP_EXECUTE");
  // The execute sends no item handle and no data.
  return transaction(*s, kDdeExecute, nullptr, nullptr, attente, false, nullptr);
}

qel_res qel_dde_lien_demarre(qel_mot_contexte, Value* conv, Value* item, Value* mode) {
  mode = deref(mode);
  bool tiede = meme_atome(mode, atome(kLienTiede));
  // A free mode is a hot link; any other atom than warm or hot gives 10.
  if (!est_libre(*mode) && !tiede && !meme_atome(mode, atome(kLienChaud)))
    return qel_res_mauvais_type;
  return transaction_lien(conv, item, "CF_TEXT", kDdeAdvStart, tiede);
}

qel_res qel_dde_lien_arrete(qel_mot_contexte, Value* conv, Value* item) {
  return transaction_lien(conv, item, "XTYP_ADVSTOP", kDdeAdvStop, false);
}
