/*
 * Reads and writes the signing and receipt keys of [Setup] in System.ini. The reader starts from
 * TrustSettings' defaults and overrides each key it finds; a malformed ReceiptHours keeps the
 * default and records why in badReceiptHours instead of throwing, while writeReceiptHours throws
 * on the same range before touching the file.
 */
#include "mail/SigningSettings.h"

#include <charconv>
#include <stdexcept>

#include "data/Config.h"

namespace mail {

namespace {

// The folder is joined with no separator added.
data::Config setupFile(const std::string& programFolder) { return data::Config(programFolder + "System.ini"); }

std::string hoursRange() { return "a whole number of hours from 1 to " + std::to_string(TrustSettings::kMaxReceiptHours); }

}  // namespace

TrustSettings readTrustSettings(const std::string& programFolder) {
  const data::Config ini = setupFile(programFolder);
  TrustSettings s;
  // Signing is on unless switched off in so many words.
  s.sign = ini.readString("Setup", "Sign") != "0";
  // Only exactly "1" turns it on; "yes" or "true" leave it off.
  s.requireSigned = ini.readString("Setup", "RequireSigned") == "1";
  const std::string hours = ini.readString("Setup", "ReceiptHours");
  if (!hours.empty()) {
    int value = 0;
    auto [end, ec] = std::from_chars(hours.data(), hours.data() + hours.size(), value);
    // Rejects trailing text such as "12h" (end falls short), non-numbers and overflow (ec), and
    // values outside 1 to 8760, so "0", "-5" and "9000" are all reported.
    if (ec != std::errc() || end != hours.data() + hours.size() || value < 1 || value > TrustSettings::kMaxReceiptHours)
      s.badReceiptHours = "System.ini [Setup] ReceiptHours=" + hours + " is not " + hoursRange() + "; " +
                          std::to_string(TrustSettings::kDefaultReceiptHours) + " is used until it is corrected";
    else
      s.receiptHours = value;
  }
  return s;
}

void writeSign(const std::string& programFolder, bool on) {
  setupFile(programFolder).writeString("Setup", "Sign", on ? "1" : "0");
}

void writeRequireSigned(const std::string& programFolder, bool on) {
  setupFile(programFolder).writeString("Setup", "RequireSigned", on ? "1" : "0");
}

void writeReceiptHours(const std::string& programFolder, int hours) {
  if (hours < 1 || hours > TrustSettings::kMaxReceiptHours)
    throw std::invalid_argument("ReceiptHours must be " + hoursRange());
  setupFile(programFolder).writeString("Setup", "ReceiptHours", std::to_string(hours));
}

}  // namespace mail
