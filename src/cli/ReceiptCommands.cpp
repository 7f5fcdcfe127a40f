// parcelink-cli commands about what partners confirmed: each sent mail's
// receipt, for a person or a timer that raises an alarm.
#include "cli/Cli.h"
#include "mail/ReceiptStates.h"
#include "mail/SigningSettings.h"

namespace cli {

namespace {

// A partner's reason comes from a received mail: a control character in it
// could break the columns or drive the terminal, so each becomes a blank.
std::string shown(std::string value) {
  if (value.empty()) return "-";
  for (char& ch : value)
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) ch = ' ';
  return value;
}

int receipts(Context& c, const std::vector<std::string>& args) {
  std::vector<std::string> words = args;
  const bool openOnly = takeFlag(words, "--open");
  if (!words.empty()) return usageError(c, "receipts: expected nothing or --open");
  if (!c.start()) return Stopped;
  const auto settings = mail::readTrustSettings(c.programFolder);
  if (!settings.badReceiptHours.empty()) c.prompt.message(data::MsgKind::Warning, settings.badReceiptHours);

  int mismatched = 0, unconfirmed = 0;
  c.out << "TYPE\tTABLE\tI_NO\tMAIL\tTO\tSENT\tSTATE\tDATE\tNOTE\tRECEIPT\n";
  for (const auto& r : mail::sentReceipts(c.dm.DataDir, settings.receiptHours)) {
    // Our own receipts to partners never ask one back.
    if (r.type == "Receipt") continue;
    if (r.state == mail::kReceiptMismatch) ++mismatched;
    if (r.state == mail::kReceiptNotConfirmed) ++unconfirmed;
    if (openOnly && !r.open()) continue;
    const bool arrived = !r.stateDate.empty();
    c.out << shown(r.type) << "\t" << shown(r.table) << "\t" << shown(r.iNo) << "\t" << shown(r.mail) << "\t"
          << shown(r.toAddr) << "\t" << shown(r.sent) << "\t" << r.state << "\t" << shown(r.stateDate) << "\t"
          << shown(r.note) << "\t" << (arrived ? (r.receiptSigned ? "signed" : "unsigned") : "-") << "\n";
  }
  if (mismatched + unconfirmed == 0) return Done;
  c.prompt.message(data::MsgKind::Warning,
                   "Receipts to look into: " + std::to_string(mismatched) + " with a MIC mismatch, " +
                       std::to_string(unconfirmed) + " not confirmed within " +
                       std::to_string(settings.receiptHours) + " hours");
  return Stopped;
}

}  // namespace

std::vector<Command> receiptCommands() {
  return {
      {"receipts", "[--open]",
       "list the sent mails with their receipt state (confirmed, refused, mismatch, not confirmed, waiting, not "
       "asked), its date, note and whether the receipt was signed; --open lists only mismatch, not confirmed and "
       "waiting; ends with 1 when any mail has a MIC mismatch or no receipt past [Setup] ReceiptHours",
       receipts},
  };
}

}  // namespace cli
