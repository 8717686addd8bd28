// Test helper: installs message texts, written in the text message file
// format ("[@n]text" lines, '@' for every language or f/e/i/s), into the
// message table, so tests give built-ins, constructs and messages their names.
//
//   installe_messages(qel_cat_vocabulaire, "[@295]texte_message\n[@1944]ouvre\n");
//   MessageTables keep;  // in a fixture: empties what a test installed
#pragma once
#include <unistd.h>

#include <cstdio>
#include <string>

#include "engine/tests/support.h"
#include "engine/text/messages.h"
#include "host/files.h"

// Replaces category `category` of the message table with the messages of
// text (parsed from memory). Bad lines are reported on the current channel.
inline void installe_messages(u32 category, const char* text) {
  ensure_engine();
  Value* slot = qel_table_messages(category);
  ASSERT_NE(slot, nullptr) << "category " << category;
  ASSERT_EQ(qel_load_message_text(text, slot), qel_res_ok);
}

// Writes text to a new private temporary file; its path, or "" on failure.
inline std::string ecrit_fichier_temporaire(const std::string& text) {
  char name[512];
  host_file f = 0;
  if (host_temp_file(name, sizeof name, &f) != 0) return "";
  u32 put = 0;
  const bool ok = host_file_write(f, text.data(), static_cast<u32>(text.size()), &put) == 0 &&
                  put == text.size();
  host_file_close(f);
  return ok ? name : "";
}

// The same through a temporary file and the file loader.
inline void installe_messages_fichier(u32 category, const std::string& text) {
  ensure_engine();
  const std::string path = ecrit_fichier_temporaire(text);
  ASSERT_FALSE(path.empty());
  ASSERT_EQ(qel_load_message_text_file(path.c_str(), qel_table_messages(category)), qel_res_ok);
  unlink(path.c_str());
}

// Empties every category of the message table.
inline void vide_messages() {
  for (u32 k = 0; k < kMessageCategories; ++k)
    if (Value* slot = qel_table_messages(k)) qel_libere_table_categorie(slot);
}

// Fixture: engine memory ready, message table emptied after each test.
class MessageTest : public EngineTest {
 protected:
  void TearDown() override { vide_messages(); }
};
