// Calls into the rules from native code with an argument outside engine
// memory, placed where a 32-bit cut of its address would land on a live cell.
#include "engine/interp/call_object.h"

#include "engine/tests/interp_fixture.h"
#include "host/tests/arena_alias.h"

namespace {

// moins_un(N, M): M is N - 1.
qel_res moins_un(Value* const* a, u32, Value*) {
  return qel_unifie_entier(kCtxInterp, a[1], static_cast<i16>(a[0]->data) - 1);
}

class CallObject : public InterpTest {
 protected:
  void SetUp() override {
    InterpTest::SetUp();
    ASSERT_EQ(register_named_builtin("moins_un", moins_un, nullptr, 2, kNoSecondCount, 0, 1),
              qel_res_ok);
  }
};

TEST_F(CallObject, OutsideArgumentsAliasingLiveCellsAreBoundThemselves) {
  Value s = script("s_alias");
  Value x = var("X");
  clause(s, term("pose_quatre", {x}), term("moins_un", {val_entier(5), x}), 1);
  prepare("pose_quatre");
  Value* live = hold(kFreeValue);
  ArenaAlias alias(addr(live), sizeof(Value));
  Value* outside = alias.at<Value>();
  ASSERT_NE(outside, nullptr) << "no free host place aliases the cell";
  *outside = kFreeValue;
  Value* args[] = {outside};
  Value proc = atom("pose_quatre");
  ASSERT_EQ(qel_call_object_function(kCtxEngine, &proc, 1, args, nullptr), qel_res_ok);
  EXPECT_EQ(outside->tag, qel_tag_entier);
  EXPECT_EQ(outside->data, 4u);
  EXPECT_TRUE(est_libre(*live)) << "the live cell is not the argument";
}

}  // namespace
