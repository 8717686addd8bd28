// Category tables are held by checked handles: a table slot rewritten with a
// forged, stale, raw-address or wrong-kind number makes lookups answer 10 and
// frees nothing, and putting the live handle back restores the category.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/memory/handles.h"
#include "engine/tests/message_fixture.h"
#include "engine/text/messages.h"

namespace {

constexpr u32 kCat = qel_cat_interpreteur;

class MessageHandles : public MessageTest {
 protected:
  void SetUp() override {
    MessageTest::SetUp();
    installe_messages(kCat, "[@1]Bonjour #1\n[@2]Fin\n");
    table_ = *qel_table_messages(kCat);
  }
  // Looks message n of the category up; the code, and the text in *text.
  static qel_res cherche(i32 n, std::string* text) {
    Value cat = val_entier(static_cast<i32>(kCat)), result = kFreeValue;
    bool trouve = false;
    qel_res r = qel_cherche_message(&cat, n, &kFreeValue, &result, &trouve);
    *text = result.tag == qel_tag_chaine ? string_text(result) : "";
    release_value(&result);
    return r;
  }
  // The address the live table's handle stands for (what the slot once held).
  u32 adresse() const {
    u32 a = 0;
    EXPECT_EQ(qel_handle_cible(table_.data, kHandleTableCategorie, &a), qel_res_ok);
    return a;
  }
  Value table_ = kFreeValue;
};

TEST_F(MessageHandles, ForgedNumbersInTheTableSlotAreRefused) {
  u32 old = 0;
  {
    // A freed table's number: loading another table into a slot frees the old.
    Value autre = kFreeValue;
    ASSERT_EQ(qel_load_message_text("[@1]x\n", &autre), qel_res_ok);
    old = autre.data;
    ASSERT_EQ(qel_load_message_text("[@1]y\n", &autre), qel_res_ok);
    qel_libere_table_categorie(&autre);
  }
  u32 record_array = 0;
  ASSERT_EQ(qel_handle_cree(kHandleTableauLong, adresse(), &record_array), qel_res_ok);
  const std::vector<u32> forges = {
      0, 65536, static_cast<u32>(-4096), 123456789, 0x4ABC1234, old, adresse(), record_array};
  const MessagePoolStats entrees = qel_stats_entrees_messages();
  const u32 vivants = qel_handles_vivants();
  Value* slot = qel_table_messages(kCat);
  for (u32 n : forges) {
    *slot = val_long(static_cast<i32>(n));
    std::string text;
    EXPECT_EQ(cherche(1, &text), qel_res_mauvais_type) << n;
    EXPECT_EQ(qel_nombre_entrees(slot), 0u) << n;
    EXPECT_EQ(qel_trouve_entree(slot, 1), nullptr) << n;
    char buf[kMessageBuffer];
    qel_message_text(static_cast<i32>(kCat), 2, buf);
    EXPECT_STREQ(buf, "{5:2}") << "C texts fall back: " << n;
    qel_libere_table_categorie(slot);
    EXPECT_TRUE(est_libre(*slot)) << n;
  }
  EXPECT_EQ(qel_stats_entrees_messages().free_count, entrees.free_count) << "nothing freed";
  EXPECT_EQ(qel_handles_vivants(), vivants);
  *slot = table_;
  std::string text;
  ASSERT_EQ(cherche(2, &text), qel_res_ok);
  EXPECT_EQ(text, "Fin");
  EXPECT_EQ(qel_handle_libere(record_array, kHandleTableauLong), qel_res_ok);
}

TEST_F(MessageHandles, ReloadedCategoryLeavesTheOldNumberStale) {
  installe_messages(kCat, "[@1]Nouveau\n");
  Value* slot = qel_table_messages(kCat);
  EXPECT_NE(slot->data, table_.data);
  std::string text;
  ASSERT_EQ(cherche(1, &text), qel_res_ok);
  EXPECT_EQ(text, "Nouveau");
  // The old number copied into another category's slot is refused there.
  Value* autre = qel_table_messages(qel_cat_canaux);
  *autre = table_;
  Value cat = val_entier(qel_cat_canaux), result = kFreeValue;
  bool trouve = false;
  EXPECT_EQ(qel_cherche_message(&cat, 1, &kFreeValue, &result, &trouve), qel_res_mauvais_type);
  release_value(&result);
  qel_libere_table_categorie(autre);
  ASSERT_EQ(cherche(1, &text), qel_res_ok) << "freeing a stale number freed nothing";
  EXPECT_EQ(text, "Nouveau");
}

TEST_F(MessageHandles, FreeSlotStillGivesTheFallbackText) {
  qel_libere_table_categorie(qel_table_messages(kCat));
  std::string text;
  EXPECT_EQ(cherche(1, &text), qel_res_ok);
  EXPECT_EQ(text, "{5:1}");
}

}  // namespace
