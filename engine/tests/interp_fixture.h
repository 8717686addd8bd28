// Test helper: an engine with its knowledge base and interpreter initialised,
// and small builders for rules given as Values.
#pragma once
#include <string>
#include <vector>

#include "engine/interp/interp.h"
#include "engine/interp/registration.h"
#include "engine/tests/rule_builder.h"
#include "engine/tests/support.h"

// Brings the engine up to the point where rules run (once per engine life).
inline void ensure_interpreter() {
  ensure_engine();
  static u32 vue = 0;
  static qel_res r = qel_res_echec;
  if (premiere_fois(&vue)) r = rules::init_interpreter();
  ASSERT_EQ(r, qel_res_ok);
}

class InterpTest : public ::testing::Test {
 protected:
  void SetUp() override { ensure_interpreter(); }
  void TearDown() override {
    for (u32 c : held_) qel_libere_cellule(c);
  }

  static Value atom(const char* name) { return rules::atom(name); }
  // A Value in engine memory that the test owns (released at the end).
  Value* hold(Value v) {
    u32 c = 0;
    EXPECT_EQ(qel_alloue_cellule(&c), qel_res_ok);
    *cell(c) = v;
    held_.push_back(c);
    return cell(c);
  }
  static Value term(const char* functor, std::vector<Value> args) {
    Value t = kFreeValue, f = atom(functor);
    EXPECT_EQ(qel_unifie_terme(kCtxEngine, &t, &f, static_cast<u32>(args.size())), qel_res_ok);
    for (size_t i = 0; i < args.size(); ++i)
      EXPECT_EQ(copy_into_free(&args[i], cell(term_block(t)->args[i])), qel_res_ok);
    return t;
  }
  static Value list(std::vector<Value> items) {
    Value l = kFreeValue;
    EXPECT_EQ(make_list(kCtxEngine, &l, static_cast<u32>(items.size())), qel_res_ok);
    for (size_t i = 0; i < items.size(); ++i)
      EXPECT_EQ(copy_into_free(&items[i], cell(list_block(l)->cells[i])), qel_res_ok);
    return l;
  }
  static Value script(const char* name) {
    Value s = kFreeValue;
    EXPECT_EQ(rules::script(&s, name), qel_res_ok);
    return s;
  }
  static Value var(const char* name) { return rules::var(name); }
  static void clause(const Value& script_model, Value head, Value body, u32 head_vars) {
    EXPECT_EQ(rules::clause(script_model, head, body, head_vars), qel_res_ok);
  }
  static void prepare(const char* proc) { ASSERT_EQ(rules::prepare(proc), qel_res_ok); }
  // Runs proc(args...) with Values in engine memory.
  qel_res run(const char* proc, std::vector<Value*> args, Value* result = nullptr) {
    return run_frames(atom(proc).data, static_cast<u32>(args.size()), args.data(), result);
  }

 private:
  std::vector<u32> held_;
};
