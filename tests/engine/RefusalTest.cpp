// Every bad exchange file is refused with 0 and leaves every table as it was,
// also when the fault sits after rows and numbers were already written.
#include <gtest/gtest.h>

#include <functional>

#include "EngineSupport.h"
#include "support/TempDir.h"

using enginetest::engine;
using enginetest::Site;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// A missing `from` is reported with its text and leaves the string unchanged, so a case whose
// change missed is visible.
std::string replaceFirst(std::string s, const std::string& from, const std::string& to) {
  auto at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? s : s.replace(at, from.size(), to);
}

// Replaces the value of the last "F<tab>name<tab>..." line.
std::string setLastDssValue(std::string s, const std::string& name, const std::string& value) {
  // rfind picks the last occurrence, so the change lands in the last line record for fields
  // repeated per line. The value starts after "F", the tab, the name and the second tab: for
  // I_QTY, five letters, that is at + 8. It runs to the end of the line.
  auto at = s.rfind("F\t" + name + "\t");
  EXPECT_NE(at, std::string::npos);
  auto start = at + name.size() + 3;
  return s.replace(start, s.find('\n', start) - start, value);
}

std::string dropLine(std::string s, const std::string& startsWith) {
  // The leading "\n" matches the prefix only at the start of a line. The erase runs from that
  // line's first character through its own newline.
  auto at = s.find("\n" + startsWith);
  EXPECT_NE(at, std::string::npos);
  return s.erase(at + 1, s.find('\n', at + 1) - at);
}

struct Case {
  const char* what;
  const char* ext;
  std::function<std::string(const std::string& xml, const std::string& dss)> make;
  // Reply cases are loaded with StreamToDB and cqrpyu.ini; all others with PLMailToDB and
  // cqnewu.ini.
  bool reply = false;
};

class Refusal : public ::testing::Test {
 protected:
  // Builds one document in a: a header whose remark holds a line break, giving the escape cases a
  // "two\nlines" to damage, and three lines of quantity 1.5. The same document is then packed once
  // per extension with cqpack.ini, and the files are read into xml and dss.
  void SetUp() override {
    a.dm().selectTradeFiles(true);
    auto& h = a.dm().tblTrans;
    no = a.dm().nextDocumentNumber();
    h.append();
    h.setString("I_NO", no);
    h.setString("I_DATE", "2024-01-31");
    h.setString("I_REMARK", "two\nlines");
    h.post();
    for (int i = 0; i < 3; ++i) {
      a.dm().tblTransSub.append();
      a.dm().tblTransSub.setString("I_NUM", a.dm().nextLineNumber());
      a.dm().tblTransSub.setFloat("I_QTY", 1.5);
      a.dm().tblTransSub.post();
    }
    a.use();
    for (auto* ext : {".xml", ".dss"}) {
      std::string f = engine().GetTempFileName((a.folder() + "tmpout/").c_str(), "PLK", ext);
      EXPECT_EQ(engine().DBToStream(f.c_str(), no.c_str(), no.c_str(), a.ini("cqpack.ini").c_str()), 1);
      (std::string(ext) == ".xml" ? xml : dss) = readFile(f);
    }
  }
  Site a, b;
  std::string no, xml, dss;
};

TEST_F(Refusal, BadFilesChangeNothing) {
  std::string deep = "<a>";
  // 200,001 nested opening elements, all inserted before <header>.
  for (int i = 0; i < 200000; ++i) deep += "<a>";
  const Case cases[] = {
      {"truncated dss", ".dss", [](auto&, auto& d) { return d.substr(0, d.size() / 2); }},
      {"dss without END", ".dss", [](auto&, auto& d) { return d.substr(0, d.size() - 4); }},
      {"dss missing a field line", ".dss", [](auto&, auto& d) { return dropLine(d, "F\tI_QTY"); }},
      {"dss missing a line record", ".dss", [](auto&, auto& d) { return dropLine(d, "L\t2\t"); }},
      {"dss broken escape", ".dss", [](auto&, auto& d) { return replaceFirst(d, "two\\nlines", "two\\qlines"); }},
      {"dss lone backslash", ".dss", [](auto&, auto& d) { return replaceFirst(d, "two\\nlines", "two\\"); }},
      {"dss broken hex escape", ".dss", [](auto&, auto& d) { return replaceFirst(d, "two\\nlines", "\\x4"); }},
      {"dss unknown version", ".dss", [](auto&, auto& d) { return replaceFirst(d, "PLDSS\t1", "PLDSS\t2"); }},
      {"dss bad number in the last line", ".dss", [](auto&, auto& d) { return setLastDssValue(d, "I_QTY", "1,5"); }},
      {"dss bad date", ".dss", [](auto&, auto& d) { return setLastDssValue(d, "I_DATE", "2024-02-30"); }},
      {"dss not UTF-8", ".dss", [](auto&, auto& d) { return replaceFirst(d, "two\\nlines", "two\xff"); }},
      {"empty file", ".dss", [](auto&, auto&) { return std::string(); }},
      {"binary file named .xml", ".xml",
       [](auto&, auto&) {
         std::string s;
         // 4096 generated bytes.
         for (int i = 0; i < 4096; ++i) s += char((i * 7919) % 256);
         return s;
       }},
      {"xml truncated", ".xml", [](auto& x, auto&) { return x.substr(0, x.size() - 30); }},
      {"xml unknown version", ".xml", [](auto& x, auto&) { return replaceFirst(x, "version=\"1\" header", "version=\"2\" header"); }},
      {"xml missing line", ".xml",
       [](auto& x, auto&) {
         auto at = x.find("<line number=\"2\"");
         return std::string(x).erase(at, x.find("</line>", at) + 7 - at);
       }},
      {"xml entity", ".xml",
       [](auto& x, auto&) {
         std::string s = replaceFirst(x, "<parcelink-document",
                                      "<!DOCTYPE parcelink-document [<!ENTITY x \"boom\">]>\n<parcelink-document");
         return replaceFirst(s, "value=\"two&#10;lines\"", "value=\"&x;\"");
       }},
      {"xml billion laughs", ".xml",
       [](auto& x, auto&) {
         // Only declares nested entities, each ten times the one before: a is 10 characters, b
         // 100, c 1000.
         return replaceFirst(x, "<parcelink-document",
                             "<!DOCTYPE d [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                             "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>\n<parcelink-document");
       }},
      {"xml deep nesting", ".xml", [&](auto& x, auto&) { return replaceFirst(x, "<header>", deep + "<header>"); }},
      {"xml huge attribute", ".xml",
       [](auto& x, auto&) { return replaceFirst(x, "<header>", "<header junk=\"" + std::string(8 << 20, 'x') + "\">"); }},
      {"xml bad number in the last line", ".xml",
       [](auto& x, auto&) {
         std::string s = x;
         // 24 is the length of the matched text name="I_QTY" value="1.5", so exactly that text is
         // replaced, in the last line.
         auto at = s.rfind("name=\"I_QTY\" value=\"1.5\"");
         return s.replace(at, 24, "name=\"I_QTY\" value=\"abc\"");
       }},
      {"xml field given twice", ".xml",
       [](auto& x, auto&) { return replaceFirst(x, "<field name=\"I_TITLE\"", "<field name=\"i_title\" value=\"x\"/><field name=\"I_TITLE\""); }},
      {"wrong extension", ".txt", [](auto&, auto& d) { return d; }},
      {"reply to a document that does not exist", ".dss",
       [](auto&, auto& d) { return setLastDssValue(d, "U_NO", "999999"); }, true},
      {"reply that names no document", ".dss", [](auto&, auto& d) { return d; }, true},
  };
  b.use();
  // B must hold a document for the reply cases to find nothing else wrong.
  std::string good = b.folder() + "tmpin/good.dss";
  writeFile(good, dss);
  ASSERT_EQ(engine().PLMailToDB(good.c_str(), b.ini("cqnewu.ini").c_str()), 1);
  // The snapshot is taken after the good load, so every case is compared against a b that already
  // holds a document.
  const std::string before = b.dumpAll();
  int n = 0;
  for (const auto& c : cases) {
    // Each case gets its own file named after its position, with the case's extension.
    std::string f = b.folder() + "tmpin/case" + std::to_string(n++) + c.ext;
    writeFile(f, c.make(xml, dss));
    if (c.reply)
      EXPECT_EQ(engine().StreamToDB(f.c_str(), b.ini("cqrpyu.ini").c_str()), 0) << c.what;
    else
      EXPECT_EQ(engine().PLMailToDB(f.c_str(), b.ini("cqnewu.ini").c_str()), 0) << c.what;
    // EXPECT_TRUE on == reports only the case name on failure, not both dumps.
    EXPECT_TRUE(b.dumpAll() == before) << c.what;
  }
}

TEST_F(Refusal, BadSettingsChangeNothing) {
  b.use();
  std::string f = b.folder() + "tmpin/doc.dss";
  writeFile(f, dss);
  const std::string before = b.dumpAll();
  struct {
    const char* what;
    std::string content;
  } cases[] = {
      {"unknown target", "[Exchange]\nTarget=Access\n"},
      {"table outside the database folder", "[Exchange]\nHeaderTable=../COrd.DAT\n"},
      {"table that does not exist", "[Exchange]\nHeaderTable=Nothing.DAT\n"},
      {"database folder that does not exist", "[Exchange]\nDataDir=/nonexistent/\n"},
      {"a new document into dBase", "[Exchange]\nTarget=dBase\nFolder=" + b.folder() + "ConvertTmp/\n"},
  };
  for (const auto& c : cases) {
    // One bad.ini is rewritten for each case, so every load sees only that case's settings.
    writeFile(b.ini("bad.ini"), c.content);
    EXPECT_EQ(engine().PLMailToDB(f.c_str(), b.ini("bad.ini").c_str()), 0) << c.what;
    EXPECT_TRUE(b.dumpAll() == before) << c.what;
  }
  // Missing.ini is never written, so the load runs without any settings file.
  EXPECT_EQ(engine().PLMailToDB(f.c_str(), b.ini("Missing.ini").c_str()), 0);
  EXPECT_EQ(b.dumpAll(), before);
}

}  // namespace
