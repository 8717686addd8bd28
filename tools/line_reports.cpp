// Reading the line number out of the engine's loader reports.
#include "tools/line_reports.h"

#include <cstring>

#include "engine/text/messages.h"
#include "engine/values/lists.h"
#include "engine/values/values.h"

// Expands the loader's error message with a list of the mark number and an empty text, then keeps
// everything before the mark's digits. Returns "" when the list cannot be built or the digits do
// not appear in the expansion.
std::string qel_tool_line_prefix() {
  // The report expanded with a known number shows what stands before it.
  constexpr i32 kMark = 31415;
  Value number = val_entier(kMark);
  Value text = kFreeValue;
  Value both = kFreeValue;
  std::string prefix;
  if (qel_unifie_chaine(kCtxEngine, &text, "") == qel_res_ok &&
      qel_liste_2(kCtxEngine, &both, &number, &text) == qel_res_ok) {
    char expanded[kMessageBuffer];
    qel_message_text_with_value(qel_cat_chargeur, kMsgErreur1, &both, expanded);
    const char* mark = strstr(expanded, std::to_string(kMark).c_str());
    if (mark) prefix.assign(expanded, static_cast<size_t>(mark - expanded));
  }
  release_value(&both);
  release_value(&text);
  return prefix;
}

bool qel_tool_line_report(const std::string& prefix, const std::string& line, u32* number,
                          std::string* rest) {
  if (prefix.empty() || line.compare(0, prefix.size(), prefix) != 0) return false;
  size_t k = prefix.size();
  u32 n = 0;
  while (k < line.size() && line[k] >= '0' && line[k] <= '9') n = n * 10 + (line[k++] - '0');
  // Fails when no digit follows the prefix, or when the digits are not followed by ": ".
  if (k == prefix.size() || line.compare(k, 2, ": ") != 0) return false;
  *number = n;
  *rest = line.substr(k + 2);
  return true;
}
