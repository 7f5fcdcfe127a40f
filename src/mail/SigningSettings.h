// The [Setup] settings of signed mails and receipts in System.ini.
#pragma once

#include <string>

namespace mail {

struct TrustSettings {
  // Sign=1 (default): mails to a client without a pinned certificate are
  // signed; 0: they go as plain mails, as before keys existed.
  bool sign = true;
  // RequireSigned=1: Process loads only mails signed by the client's pinned
  // certificate; off by default.
  bool requireSigned = false;
  // ReceiptHours: a mail that asked for a receipt and has none this many
  // hours after it was sent is "not confirmed".
  int receiptHours = kDefaultReceiptHours;
  // Why ReceiptHours holds no usable value ("" when it does); the default is
  // used meanwhile.
  std::string badReceiptHours;

  static constexpr int kDefaultReceiptHours = 24;
  // A year: a longer wait would never raise the alarm it is there for.
  static constexpr int kMaxReceiptHours = 8760;
};

// Reads programFolder + "System.ini" afresh; missing or empty keys are the defaults.
TrustSettings readTrustSettings(const std::string& programFolder);

// Each writes its key as "1"/"0" or digits; an hour count outside 1 to
// kMaxReceiptHours throws std::invalid_argument and writes nothing.
void writeSign(const std::string& programFolder, bool on);
void writeRequireSigned(const std::string& programFolder, bool on);
void writeReceiptHours(const std::string& programFolder, int hours);

}  // namespace mail
