// The reasoning modules' start chain: every built-in of the list module, of
// the link traversal and of the numeric and polynomial modules registered
// under its catalogue name, and a failing numeric registrar stopping the
// chain where it should.
#include "engine/interp/descriptor.h"
#include "engine/interp/registration.h"
#include "engine/values/native.h"
#include "reasoning/numeric_state.h"
#include "reasoning/poly_module.h"
#include "reasoning/tests/reasoning_support.h"
#include "system/modules.h"

namespace {

std::string nom(u32 numero) {
  char buf[kMessageBuffer];
  qel_message_text(numero < 1500 ? qel_cat_vocabulaire : qel_cat_textes, static_cast<i32>(numero),
                   buf);
  return buf;
}

// The handler registered under the number's name for the argument count,
// nullptr when the name is no built-in.
BuiltinHandler handler(u32 numero, u32 arite) {
  Value v = kFreeValue;
  if (qel_atome_depuis_texte(&v, nom(numero).c_str()) != qel_res_ok) return nullptr;
  const Atom* a = atom_rec(v.data);
  if (!(a->flags & kFlagNatif) || !(a->flags & kFlagDescripteur)) return nullptr;
  const BuiltinDescriptor* d = at<BuiltinDescriptor>(a->descriptor);
  Value h = a->value;
  if (h.tag == qel_tag_liste)
    h = *cell(list_block(h)->cells[arite == d->nb_arguments ? 0 : 1]);
  else if (arite != d->nb_arguments)
    return nullptr;
  return qel_native_fn<qel_res(Value* const*, u32, Value*)>(h.data, kNativeHandler);
}

constexpr u32 kPropres[][2] = {{417, 5},  {418, 1},  {419, 3},  {420, 4}, {421, 1},  {422, 1},
                               {423, 4},  {468, 4},  {474, 2},  {476, 8}, {1623, 1}, {2250, 2},
                               {2523, 4}, {2570, 4}, {2656, 5}, {2661, 2}};

class StartTest : public ReasoningTest {};

TEST_F(StartTest, EveryBuiltinOfTheModulesHasItsCatalogueName) {
  std::vector<std::pair<u32, u32>> rows;
  for (const auto& r : kPropres) rows.push_back({r[0], r[1]});
  for (const BuiltinRow& l : numerique_lignes()) rows.push_back({l.numero, l.c1});
  for (const BuiltinRow& l : polynome_lignes()) rows.push_back({l.numero, l.c1});
  ASSERT_EQ(rows.size(), 16u + 24u + 18u);
  for (const auto& [numero, arite] : rows) {
    SCOPED_TRACE(numero);
    EXPECT_NE(nom(numero).front(), '{');
    EXPECT_NE(handler(numero, arite), nullptr);
  }
}

// Every numeric built-in is registered, in the module's order, with its
// row's handler for each argument count, a different one for each count.
TEST_F(StartTest, NumericRowsAllHaveTheirHandlers) {
  for (const BuiltinRow& l : numerique_lignes()) {
    SCOPED_TRACE(l.numero);
    EXPECT_EQ(handler(l.numero, l.c1), l.h1);
    if (l.c2 != kNoSecondCount) {
      EXPECT_EQ(handler(l.numero, l.c2), l.h2);
      EXPECT_NE(l.h2, l.h1);
    }
  }
}

class FailingStartTest : public ReasoningTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    demarre(false);
  }
};

qel_res autre(Value* const*, u32, Value*) { return qel_res_ok; }

// 2340 taken by another handler: the numeric registrar fails there, the
// polynomial built-ins stay, nothing after the numeric module is registered.
TEST_F(FailingStartTest, FailingNumericRegistrarStopsTheChain) {
  ASSERT_EQ(register_builtin(2340, autre, 1, 0, 1), qel_res_ok);
  EXPECT_NE(init_application(), qel_res_ok);
  EXPECT_NE(handler(456, 1), nullptr);
  EXPECT_NE(handler(468, 4), nullptr);
  EXPECT_NE(handler(438, 3), nullptr);
  EXPECT_EQ(handler(417, 5), nullptr);
  EXPECT_EQ(handler(423, 4), nullptr);
  EXPECT_EQ(handler(477, 1), nullptr);
}

TEST(ApplicationName, SameEightBytesEveryTime) {
  for (int i = 0; i < 2; ++i) {
    char a[kNomApplicationTaille], b[kNomApplicationTaille];
    u32 longueur = 0, visible = 1;
    EXPECT_EQ(nom_application(a, b, &longueur, &visible), qel_res_ok);
    EXPECT_STREQ(a, "pelvorn");
    EXPECT_STREQ(b, "pelvorn");
    EXPECT_EQ(longueur, 8u);
    EXPECT_EQ(visible, 0u);
  }
}

}  // namespace
