// Whole-program run of message texts: built-in 295 by category atom with a
// single value, a list or none, the bank listing built on messages 10/911
// and 10/912, and the default data-file name built on message 10/1320. The
// expected texts are the catalogue's English ones, substituted by hand.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "system/tests/script_run.h"

namespace {

class MessagesRun : public ScriptRun {
 protected:
  MessagesRun() : ScriptRun("messages") {}
};

TEST_F(MessagesRun, TextsByCategoryAtomTakeASingleValueAsTheirFirst) {
  compile("messages_valeurs.txt");
  ASSERT_EQ(lance(QEL_PELVORN_BINARY, {"-d", prog_, "-b", "x"}), 0);
  const std::string trace = read_file(tmp_ + "/pelvorn.txt");
  for (const char* line : {
           "texte: [interpreteur,4,\"f takes 2 argument(s)\"]\n",
           "texte: [interpreteur,2,\"wrong argument count for moteur\"]\n",
           "texte: [information,1200,\"undefined\"]\n",
           "texte: [information,911,\"read: moteur\"]\n",
           "texte: [information,912,\"modified: boite\"]\n",
           "texte: [information,1320,\"file7.txt\"]\n",
           "texte: [chargeur,2,\"file a.txt not found\"]\n",
           "texte: [chargeur,1,\"script load failed\"]\n",
           "texte: [canaux,136,\"cannot access file b.txt\"]\n",
           "texte: [sortes,30,\"short integer\"]\n",
           "texte: [textes,1500,\"objet_166\"]\n",
           "texte: [\"total #1 sur #2\",0,\"total 3 sur 7\"]\n",
           "texte: [\"total #1\",0,\"total 42\"]\n",
           // The listing of the bank: the instance was made here (read) and
           // has a slot written (modified).
           "\nread: moteur\nmodified: moteur\n",
           "fichier de donnees: 0\n",
       })
    EXPECT_NE(trace.find(line), std::string::npos) << line << "\n" << trace;
  // Message 1200 is asked for with 0 and with no value: both give its text.
  size_t n = 0;
  for (size_t p = trace.find("texte: [information,1200,\"undefined\"]"); p != std::string::npos;
       p = trace.find("texte: [information,1200,\"undefined\"]", p + 1))
    ++n;
  EXPECT_EQ(n, 2u) << trace;
  EXPECT_EQ(trace.find("{"), std::string::npos) << "a fallback text\n" << trace;
  // Slot 0's default file, in the start directory, with its header.
  EXPECT_EQ(read_file(work_ + "/file0.txt").rfind("VE:1\r\nTY:C\r\nID:", 0), 0u);
  EXPECT_NE(access((work_ + "/{information:1320}").c_str(), F_OK), 0);
}

}  // namespace
