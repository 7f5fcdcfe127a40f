// "Process" over N received new documents of L lines each, against calling
// PLMailToDB directly on the same N files, side by side in one run. Each round
// makes two fresh receiving installations with identical in-boxes; the side
// that goes first alternates between rounds. Goal: Process takes at most 1.1
// times as long as the direct calls (the rest is our stamping, logging, moving
// to the backup and the window's event processing per row).
// Process hands the engine up to 50 rows' loads at once (LoadManyOnce, one
// commit), so it can beat the one-commit-per-file loop; for what Process
// itself adds, each round also times the engine's grouped loads alone on a
// third installation, and prints Process against those (not a figure).
// With --signed it compares instead Process of the same documents arriving
// signed by the partner's pinned certificate and asking for receipts (what
// the mail library records for each in InBoxTrust.DAT) against the same
// documents plain; goal: at most 1.25 times as long. --signed-no-receipts
// does the same with no receipt asked: the judgement's cost alone.
// Exit status: 0 goal met, 1 goal missed, 2 the run itself failed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/Figure.h"
#include "common/TableWriter.h"
#include "data/Installation.h"
#include "data/Schema.h"
#include "data/Libraries.h"
#include "data/Prompt.h"
#include "data/TdmParceLink.h"
#include "mail/MailOperations.h"
#include "store/Batch.h"
#include "store/Connection.h"
#include "store/Names.h"
#include "store/TableFile.h"
#include "trust/OwnKey.h"
#include "trust/Pins.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// A window's prompt: counts what it is asked to do, shows nothing.
class QuietPrompt : public data::Prompt {
 public:
  void message(data::MsgKind, const std::string& text) override { messages.push_back(text); }
  data::Answer ask(data::MsgKind, const std::string&, data::Buttons) override { return data::Answer::No; }
  std::optional<std::string> inputText(const std::string&, const std::string&, const std::string&) override {
    return std::nullopt;
  }
  std::optional<std::string> pickFile(const std::string&, const std::string&, const std::string&) override {
    return std::nullopt;
  }
  void processEvents() override { ++events; }
  std::vector<std::string> messages;
  long events = 0;
};

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "process_bench: %s\n", why.c_str());
  std::exit(2);
}

std::string install(const fs::path& dir) {
  data::InstallOptions o;
  o.programsFrom = PARCELINK_BIN_DIR;
  data::makeInstallation(dir, o);
  return dir.string() + "/";
}

using bench::Writer;

// The partner's N quotations packed into N exchange files.
std::vector<std::string> partnerFiles(const fs::path& work, int docs, int lines) {
  std::string a = install(work / "partner");
  {
    Writer head(a + "Data/CQuo.DAT"), sub(a + "Data/CQuosub.DAT");
    store::Transaction t1(*head.c), t2(*sub.c);
    for (int d = 1; d <= docs; ++d) {
      std::string no = std::to_string(5000 + d);
      head.insert({{"CATEGORY", "1"}, {"I_NO", no}, {"I_DATE", "2024-03-01"}, {"I_TITLE", "Quotation " + no},
                   {"I_CODE", "A01"}, {"U_CODE", "B01"}, {"I_NAME", "Ann Trading"}, {"U_NAME", "Bob Buying"},
                   {"OUTMODE", "dss"}, {"MAIL", "New"}, {"I_SALAMT", 1234.5}});
      for (int l = 1; l <= lines; ++l)
        sub.insert({{"I_NUM", no + "-" + std::to_string(l)}, {"I_NO", no}, {"I_CODE", "A01"},
                    {"I_ITEMNO", "IT" + std::to_string(l)}, {"I_ITEMNAME", "Item number " + std::to_string(l)},
                    {"I_QTY", double(l)}, {"I_PRICE", 9.95}, {"I_SALAMT", 9.95 * l}, {"TAXTYPE", "Excl"}});
    }
    t1.commit();
    t2.commit();
  }
  QuietPrompt prompt;
  data::Libraries libs;
  libs.bind(a, prompt);
  std::vector<std::string> files;
  for (int d = 1; d <= docs; ++d) {
    std::string no = std::to_string(5000 + d);
    std::string f = libs.GetTempFileName(a + "tmpout/", "PLK", ".dss");
    if (libs.DBToStream(f, no, no, a + "Ini/cqpack.ini") != 1) fail("DBToStream refused document " + no);
    files.push_back(f);
  }
  return files;
}

// A receiving installation whose in-box holds one new-document mail per file.
std::string receiver(const fs::path& dir, const std::vector<std::string>& files) {
  std::string b = install(dir);
  Writer in(b + "Data/InBox.DAT");
  store::Transaction t(*in.c);
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string& f = files[i];
    fs::path stored = fs::path(b) / "tmpin" / fs::path(f).filename();
    fs::copy_file(f, stored);
    in.insert({{"InDate", "20240301"}, {"InTime", "10:00:00"}, {"MailFrom", "Ann,Sales,Bob Buying,B01"},
               {"FmAddr", "ann@example.test"}, {"MailTo", "Bob,Buying,Ann Trading,A01"},
               {"ToAddr", "bob@example.test"}, {"Title", "Quotation"}, {"Attachment", stored.string()},
               {"AttachFile", stored.filename().string()}, {"Type", "Parcel"}, {"Table", "CQuo"},
               {"CateName", "Quote"}, {"U_No", std::to_string(5001 + i)}, {"I_Code", "B01"},
               {"U_Code", "A01"}, {"Mail", "New"}, {"Reply", "No"}});
  }
  t.commit();
  return b;
}

double direct(const std::string& b, const std::vector<std::string>& files) {
  QuietPrompt prompt;
  data::Libraries libs;
  libs.bind(b, prompt);
  std::vector<std::string> stored;
  for (const auto& f : files) stored.push_back(b + "tmpin/" + fs::path(f).filename().string());
  auto t0 = Clock::now();
  for (const auto& f : stored)
    if (libs.PLMailToDB(f, b + "Ini/cqnewu.ini") != 1) fail("PLMailToDB refused " + f);
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The engine's keyed loads of the same files, in groups as Process hands them
// over, with nothing of Process around them.
double grouped(const std::string& b, const std::vector<std::string>& files) {
  QuietPrompt prompt;
  data::Libraries libs;
  libs.bind(b, prompt);
  if (!libs.loadsInGroups()) fail("the engine has no LoadManyOnce");
  std::vector<data::Libraries::KeyedLoad> loads;
  for (size_t i = 0; i < files.size(); ++i) {
    std::string stored = b + "tmpin/" + fs::path(files[i]).filename().string();
    loads.push_back({true, stored, b + "Ini/cqnewu.ini", std::to_string(i + 1) + ":" + stored});
  }
  auto t0 = Clock::now();
  for (size_t from = 0; from < loads.size();) {
    std::vector<data::Libraries::KeyedLoad> group(loads.begin() + long(from),
                                                  loads.begin() + long(std::min(loads.size(), from + 50)));
    auto results = libs.loadMany(group);
    for (const auto& r : results) {
      if (!r) break;
      if (r->outcome != data::Libraries::Load::Loaded) fail("LoadManyOnce refused a file: " + r->why);
      ++from;
    }
  }
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

double process(const std::string& b, size_t expected) {
  QuietPrompt prompt;
  data::TdmParceLink dm(prompt);
  if (dm.create(b) != data::TdmParceLink::StartResult::Ready) fail("data module did not start");
  data::Libraries libs;
  libs.bind(b, prompt);
  mail::openMailTables(dm);
  auto settings = mail::readMailSettings(b);
  auto t0 = Clock::now();
  auto report = mail::processMails(dm, libs, settings);
  double s = std::chrono::duration<double>(Clock::now() - t0).count();
  if (size_t(report.loaded) != expected || size_t(report.moved) != expected)
    fail("Process loaded " + std::to_string(report.loaded) + " and moved " + std::to_string(report.moved));
  if (prompt.events < long(expected)) fail("events were not processed once per row");
  return s;
}

// What Process's own transaction per row costs without the engine's load:
// on a receiving installation of its own, each in-box row's stamp and log row
// written and committed together, with the files attached as Process
// attaches them (a commit across attached files in rollback-journal mode).
double perRowCommits(const std::string& b, size_t rows) {
  store::Batch batch(store::resolveFile(b + "Data", "InBox.DAT"));
  batch.attach("outbox", store::resolveFile(b + "Data", "OutBox.DAT"));
  batch.attach("log", store::resolveFile(b + "Data", "LSndRec.DAT"));
  batch.attach("regu", store::resolveFile(b + "Data", "MailRegu.DAT"));
  batch.attach("numbers", store::resolveFile(b + "Data", "GetI_No.DAT"));
  batch.attach("ledger", store::ensureTableFile(b + "Data", data::schema::loadLedger()));
  std::vector<std::int64_t> ids;
  {
    auto c = store::Connection::open(store::resolveFile(b + "Data", "InBox.DAT"), "InBox");
    auto st = c->prepare("SELECT rowid FROM InBox ORDER BY rowid");
    while (st.step()) ids.push_back(st.columnInteger(0));
  }
  if (ids.size() != rows) fail("the in-box does not hold every row");
  auto t0 = Clock::now();
  for (std::int64_t id : ids)
    batch.run([&] {
      batch.find("ledger", "LoadKey", store::Value(std::to_string(id)));
      batch.update("main", id, {{"MailNote", "20240301_10:00:00_0000"}});
      batch.insert("log", {{"I_NO", "5001"}, {"Action", "RcvMail"}, {"MAIL", "New"},
                           {"LOGNOTE", "20240301_10:00:00_0000"}, {"IniFile", "cqnewu.ini"},
                           {"TMPFILENM", "PLK0001.dss"}});
    });
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The partner B01 as a client of the receiver, as both sides of the signed
// comparison know it.
void addPartner(const std::string& b) {
  Writer clients(b + "Data/Client.DAT");
  clients.insert({{"I_CODE", "B01"}, {"U_CODE", "A01"}, {"U_EMAIL", "ann@example.test"}, {"OUTMODE", "dss"}});
}

// Each in-box row signed by the partner's pinned certificate and asking for
// a receipt, as the mail library records it.
void signInBox(const std::string& b, const trust::Certificate& partner, bool receipts) {
  trust::pinCertificate(b + "Data", "B01", partner);
  std::vector<std::pair<std::int64_t, std::string>> rows;
  {
    auto c = store::Connection::open(store::resolveFile(b + "Data", "InBox.DAT"), "InBox");
    auto st = c->prepare("SELECT rowid, InDate || ' ' || InTime FROM InBox ORDER BY rowid");
    while (st.step()) rows.push_back({st.columnInteger(0), st.column(1).toString()});
  }
  Writer trust(store::ensureTableFile(b + "Data", data::schema::inBoxTrust()));
  store::Transaction t(*trust.c);
  const std::string pem = partner.pem(), fingerprint = partner.fingerprint();
  for (const auto& [rowid, stamp] : rows)
    trust.insert({{"InRow", std::to_string(rowid)}, {"InStamp", stamp}, {"FmAddr", "ann@example.test"},
                  {"MessageId", "doc-" + std::to_string(rowid) + "@a.example.test"}, {"Signed", "1"},
                  {"Encrypted", "1"}, {"Signer", pem}, {"Fingerprint", fingerprint},
                  {"Mic", "Zm9vYmFyYmF6cXV4cXV1eHh5enp5eHd2dXRzcnFwb25t, sha-256"},
                  {"ReceiptTo", receipts ? "ann@example.test" : ""}, {"ReceiptSigned", "1"}});
  t.commit();
}

int signedAgainstPlain(const fs::path& work, const std::vector<std::string>& files, int rounds, bool receipts) {
  // The partner's own certificate, as it would sign with it.
  const fs::path partner = work / "partner";
  trust::ensureOwnKey(partner, {"Ann Trading", "ann@example.test"});
  const trust::Certificate certificate = trust::ownCertificate(partner);
  std::vector<double> ratios, plainT, signedT;
  for (int r = 0; r < rounds; ++r) {
    std::string bPlain = receiver(work / ("plain" + std::to_string(r)), files);
    std::string bSigned = receiver(work / ("signed" + std::to_string(r)), files);
    addPartner(bPlain);
    addPartner(bSigned);
    signInBox(bSigned, certificate, receipts);
    double p, sg;
    if (r % 2 == 0) {
      p = process(bPlain, files.size());
      sg = process(bSigned, files.size());
    } else {
      sg = process(bSigned, files.size());
      p = process(bPlain, files.size());
    }
    size_t owed = 0;
    {
      auto c = store::Connection::open(store::resolveFile(bSigned + "Data", "OutBox.DAT"), "OutBox");
      auto st = c->prepare("SELECT count(*) FROM OutBox WHERE Type = 'Receipt'");
      st.step();
      owed = size_t(st.columnInteger(0));
    }
    if (owed != (receipts ? files.size() : 0)) fail("Process queued " + std::to_string(owed) + " receipts");
    ratios.push_back(sg / p);
    plainT.push_back(p);
    signedT.push_back(sg);
    std::printf("round %d: plain %.2f s (%.2f ms/doc), signed %.2f s (%.2f ms/doc), ratio %.3f\n",
                r + 1, p, 1000 * p / double(files.size()), sg, 1000 * sg / double(files.size()), sg / p);
    fs::remove_all(bPlain);
    fs::remove_all(bSigned);
  }
  auto r = bench::spread(ratios);
  bool met = r.median <= 1.25;
  char measured[200];
  std::snprintf(measured, sizeof measured, "%.3fx (%.3f-%.3f; signed %s, plain %s)", r.median, r.min, r.max,
                bench::describe(bench::spread(signedT), 1, "s").c_str(),
                bench::describe(bench::spread(plainT), 1, "s").c_str());
  bench::figure("mail: Process, " + std::to_string(files.size()) + " documents signed by the pinned certificate" +
                    (receipts ? " with receipts queued" : ", no receipts asked") + ", against the same plain",
                measured, "<= 1.25x", met);
  return met ? 0 : 1;
}

int intArg(int argc, char** argv, const char* name, int fallback) {
  std::string prefix = std::string("--") + name + "=";
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]).rfind(prefix, 0) == 0) return std::atoi(argv[i] + prefix.size());
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  int docs = intArg(argc, argv, "docs", 1000), lines = intArg(argc, argv, "lines", 20);
  int rounds = intArg(argc, argv, "rounds", 5);
  fs::path work = fs::temp_directory_path() / "parcelink-processbench";
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]).rfind("--work=", 0) == 0) work = std::string(argv[i]).substr(7);
  fs::create_directories(work);

  std::printf("process_bench: %d new documents of %d lines, %d rounds\n", docs, lines, rounds);
  auto files = partnerFiles(work, docs, lines);
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--signed" || std::string(argv[i]) == "--signed-no-receipts")
      return signedAgainstPlain(work, files, rounds, std::string(argv[i]) == "--signed");
  std::vector<double> ratios, directT, processT, groupedT, overGrouped;
  for (int r = 0; r < rounds; ++r) {
    std::string bDirect = receiver(work / ("direct" + std::to_string(r)), files);
    std::string bProcess = receiver(work / ("process" + std::to_string(r)), files);
    std::string bGrouped = receiver(work / ("grouped" + std::to_string(r)), files);
    double d, p;
    if (r % 2 == 0) {
      d = direct(bDirect, files);
      p = process(bProcess, files.size());
    } else {
      p = process(bProcess, files.size());
      d = direct(bDirect, files);
    }
    double g = grouped(bGrouped, files);
    ratios.push_back(p / d);
    directT.push_back(d);
    processT.push_back(p);
    groupedT.push_back(g);
    overGrouped.push_back(p / g);
    std::printf("round %d: PLMailToDB %.2f s (%.2f ms/doc), Process %.2f s (%.2f ms/doc), ratio %.3f; "
                "grouped loads alone %.2f s (%.2f ms/doc)\n",
                r + 1, d, 1000 * d / docs, p, 1000 * p / docs, p / d, g, 1000 * g / docs);
    fs::remove_all(bDirect);
    fs::remove_all(bProcess);
    fs::remove_all(bGrouped);
  }
  {
    auto o = bench::spread(overGrouped);
    std::printf("Process against the engine's grouped loads alone (not a figure): %.3fx (%.3f-%.3f); grouped "
                "loads %s\n",
                o.median, o.min, o.max, bench::describe(bench::spread(groupedT), 1, "s").c_str());
  }
  {
    std::string bCommits = receiver(work / "commits", files);
    double c = perRowCommits(bCommits, files.size());
    auto d = bench::spread(directT), p = bench::spread(processT);
    std::printf("Process's own commit per row alone: %.2f s for %zu rows (%.2f ms a row); Process - PLMailToDB "
                "(medians): %.2f s (%.2f ms a row)\n",
                c, files.size(), 1000 * c / double(files.size()), p.median - d.median,
                1000 * (p.median - d.median) / double(files.size()));
    fs::remove_all(bCommits);
  }
  auto r = bench::spread(ratios);
  bool met = r.median <= 1.1;
  char measured[200];
  std::snprintf(measured, sizeof measured, "%.3fx (%.3f-%.3f; Process %s, PLMailToDB %s)", r.median, r.min, r.max,
                bench::describe(bench::spread(processT), 1, "s").c_str(),
                bench::describe(bench::spread(directT), 1, "s").c_str());
  bench::figure("mail: Process, " + std::to_string(docs) + " new documents x " + std::to_string(lines) +
                    " lines, against bare PLMailToDB",
                measured, "<= 1.1x", met);
  return met ? 0 : 1;
}
