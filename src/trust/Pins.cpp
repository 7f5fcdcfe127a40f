/*
 * Keeps at most one pinned certificate per client in a pin table beside the Client table, and
 * lists partners by joining the two. pinCertificate checks that the client exists and that the
 * certificate is usable today, then deletes and inserts in one transaction; removePin and pinOf
 * work on the pin table alone. partners lists every client code once, with its address and any
 * pin, followed by pins whose code has no client row. Each call opens its own connections, so no
 * state is kept between calls.
 */
#include "trust/Pins.h"

#include <map>

#include "data/Schema.h"
#include "data/Stamp.h"
#include "store/Connection.h"
#include "store/Names.h"
#include "store/TableFile.h"

namespace fs = std::filesystem;

namespace trust {

namespace {

// The pin table, made here when an installation from before it lacks it.
std::shared_ptr<store::Connection> pinTable(const fs::path& dataDir) {
  const auto& def = data::schema::pinnedCertificates();
  return store::Connection::open(store::ensureTableFile(dataDir, def), def.tableName());
}

std::shared_ptr<store::Connection> clientTable(const fs::path& dataDir) {
  return store::Connection::open(store::resolveFile(dataDir, "Client.DAT"), "Client");
}

// Quoted because the name comes from the schema and is spliced into the SQL text; values go in
// through bound parameters.
std::string pinTableName() { return store::quoteIdent(data::schema::pinnedCertificates().tableName()); }

// The client's U_EMAIL, or nullopt when no client has the code.
std::optional<std::string> clientAddress(const fs::path& dataDir, const std::string& code) {
  auto c = clientTable(dataDir);
  auto st = c->prepare("SELECT U_EMAIL FROM " + store::quoteIdent(store::tableInFile(*c)) +
                       " WHERE I_CODE = ? ORDER BY rowid LIMIT 1");
  st.bind(1, store::Value(code));
  if (!st.step()) return std::nullopt;
  return st.column(0).toString();
}

// Column order must be I_CODE, Certificate, Pinned, as both SELECTs below write it; stored text
// that no longer parses as a certificate throws TrustError.
Pin pinFromRow(const store::Statement& st) {
  return {st.column(0).toString(), Certificate::parse(st.column(1).toString()), st.column(2).toString()};
}

}  // namespace

void pinCertificate(const fs::path& dataDir, const std::string& clientCode, const Certificate& certificate,
                    const std::string& userCode) {
  if (!clientAddress(dataDir, clientCode)) throw TrustError("No client with I_CODE " + clientCode);
  // ExpiresSoon passes; only an expired or not-yet-valid certificate is refused, before the pin
  // table is touched.
  requireCurrent(certificate);
  auto c = pinTable(dataDir);
  store::Transaction tx(*c);
  // Delete then insert keeps one row per client: pinning again replaces the earlier certificate.
  auto del = c->prepare("DELETE FROM " + pinTableName() + " WHERE I_CODE = ?");
  del.bind(1, store::Value(clientCode));
  del.step();
  auto ins = c->prepare("INSERT INTO " + pinTableName() +
                        " (I_CODE, Fingerprint, Certificate, Pinned) VALUES (?, ?, ?, ?)");
  ins.bind(1, store::Value(clientCode));
  ins.bind(2, store::Value(certificate.fingerprint()));
  ins.bind(3, store::Value(certificate.pem()));
  ins.bind(4, store::Value(data::makeStamp(userCode)));
  ins.step();
  tx.commit();
}

bool removePin(const fs::path& dataDir, const std::string& clientCode) {
  auto c = pinTable(dataDir);
  auto st = c->prepare("DELETE FROM " + pinTableName() + " WHERE I_CODE = ?");
  st.bind(1, store::Value(clientCode));
  st.step();
  // changes() counts the rows the last statement deleted, so false means the client had no pin.
  return c->changes() > 0;
}

std::optional<Pin> pinOf(const fs::path& dataDir, const std::string& clientCode) {
  auto c = pinTable(dataDir);
  auto st = c->prepare("SELECT I_CODE, Certificate, Pinned FROM " + pinTableName() + " WHERE I_CODE = ?");
  st.bind(1, store::Value(clientCode));
  if (!st.step()) return std::nullopt;
  return pinFromRow(st);
}

std::vector<Partner> partners(const fs::path& dataDir) {
  // Pins are keyed by client code; emplace keeps the first row when a code appears twice. The
  // block closes the pin connection before the client table is read.
  std::map<std::string, Pin> pins;
  {
    auto c = pinTable(dataDir);
    auto st = c->prepare("SELECT I_CODE, Certificate, Pinned FROM " + pinTableName());
    while (st.step()) {
      Pin p = pinFromRow(st);
      pins.emplace(p.clientCode, std::move(p));
    }
  }
  std::vector<Partner> out;
  auto c = clientTable(dataDir);
  auto st = c->prepare("SELECT I_CODE, U_EMAIL FROM " + store::quoteIdent(store::tableInFile(*c)) +
                       " ORDER BY I_CODE, rowid");
  while (st.step()) {
    std::string code = st.column(0).toString();
    // Rows come sorted by code, so a repeated code directly follows its first row and is skipped,
    // keeping the address from the lowest rowid.
    if (!out.empty() && out.back().clientCode == code) continue;
    Partner p{code, st.column(1).toString(), true, std::nullopt};
    if (auto it = pins.find(code); it != pins.end()) {
      p.pin = std::move(it->second);
      // A pin matched to a client is taken out of the map, so only pins without a client remain
      // for the loop below.
      pins.erase(it);
    }
    out.push_back(std::move(p));
  }
  // Example: clients A, A, B and pins B, C give A without a pin, B with its pin, then C with an
  // empty address, false and its pin; leftover pins follow in the map's code order.
  for (auto& [code, pin] : pins) out.push_back({code, {}, false, std::move(pin)});
  return out;
}

}  // namespace trust
