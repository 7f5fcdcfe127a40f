// parcelink-cli commands of trusted exchange: the installation's own key and
// certificate, and the certificates pinned for partners.
#include <iostream>

#include "cli/Cli.h"
#include "data/OwnIdentity.h"
#include "mail/CertificateOffers.h"
#include "trust/OwnKey.h"
#include "trust/Pins.h"

namespace cli {

namespace {

// Prints five lines; an empty address is shown as "(none)".
void showCertificate(Context& c, const trust::Certificate& cert) {
  const std::string address = cert.address();
  c.out << "Subject: " << cert.subject() << "\n"
        << "Address: " << (address.empty() ? "(none)" : address) << "\n"
        << "SHA-256 fingerprint: " << cert.fingerprint() << "\n"
        << "Valid from: " << cert.notBefore() << "\n"
        << "Expires: " << cert.notAfter() << " (" << trust::validityText(cert.validity()) << ")\n";
}

// Reports the reason as an error and gives Stopped, so every refusal ends the same way.
int refused(Context& c, const std::string& reason) {
  c.prompt.message(data::MsgKind::Error, reason);
  return Stopped;
}

// Works on programFolder without calling c.start(); --password-stdin is accepted only with
// --import, so "certificate --password-stdin" alone or "--new --password-stdin" matches no form
// and ends in the usage error.
int certificate(Context& c, const std::vector<std::string>& args) {
  const char* expected =
      "certificate: expected nothing, --export FILE.pem, --import FILE.p12 [--password-stdin] or --new";
  std::vector<std::string> words = args;
  const bool passwordStdin = takeFlag(words, "--password-stdin");
  const std::filesystem::path folder = c.programFolder;
  try {
    if (words.empty() && !passwordStdin) {
      showCertificate(c, trust::ownCertificate(folder));
      // allKeys includes the current key, so three keys print "2" older ones.
      if (size_t old = trust::allKeys(folder).size(); old > 1)
        c.out << "Older keys kept to read mails encrypted to them: " << old - 1 << "\n";
      return Done;
    }
    if (words.size() == 2 && words[0] == "--export" && !passwordStdin) {
      trust::writePem(trust::ownCertificate(folder), words[1]);
      c.out << "Wrote the certificate to " << words[1] << "\n";
      return Done;
    }
    if (words.size() == 1 && words[0] == "--new" && !passwordStdin) {
      auto cert = trust::renewOwnKey(folder, data::ownIdentity(folder));
      c.out << "Made a new key and certificate; the old key is kept for mails still encrypted to it.\n"
               "Send the new certificate to every partner.\n";
      showCertificate(c, cert);
      return Done;
    }
    if (words.size() == 2 && words[0] == "--import") {
      std::string password;
      // Without --password-stdin, importOwnKey gets an empty password.
      if (passwordStdin) {
        auto given = readSecret("Password: ");
        if (!given) return refused(c, "certificate: the password was not given on standard input");
        password = *given;
      }
      auto cert = trust::importOwnKey(folder, words[1], password);
      c.out << "Imported the key and certificate; the old key is kept for mails still encrypted to it.\n";
      showCertificate(c, cert);
      return Done;
    }
  } catch (const trust::TrustError& e) {
    return refused(c, e.what());
  }
  return usageError(c, expected);
}

bool sameAddress(std::string a, std::string b) {
  // Case is ignored for ASCII letters only; the cast to unsigned char keeps bytes above 127 from
  // reaching std::tolower as negative values. The strings are taken by value, so the callers'
  // strings are not lowered.
  auto lower = [](std::string& s) {
    for (auto& ch : s) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  };
  lower(a);
  lower(b);
  return a == b;
}

// The newest certificate a signed mail of the client offered, pinned once
// the user has seen it and said yes.
int trustOffered(Context& c, const std::string& code) {
  // Without any offer from the client the command stops before anything is shown.
  auto offer = mail::newestOffer(c.dm.DataDir, code);
  if (!offer) return refused(c, "No certificate is offered for client " + code);
  const std::string why = "The certificate offered for client " + code + " is not pinned: ";
  try {
    const auto cert = mail::offeredCertificate(*offer);
    c.out << "Offered for client " << code << " by a signed mail from " << offer->address << ":\n";
    showCertificate(c, cert);
    // Pinning happens only after a yes; a no returns Stopped and the offer stays unpinned.
    if (!c.prompt.askYesNo("Compare the fingerprint with the partner by telephone. Pin this certificate for client " +
                           code + "? (--yes pins it)"))
      return refused(c, "Not pinned: answer with --yes to pin it");
    // The pin records the current user's code.
    mail::pinOffer(c.dm.DataDir, *offer, c.dm.CurrentUserCode);
  } catch (const trust::TrustError& e) {
    return refused(c, why + e.what());
  }
  c.out << "Pinned for client " << code << "\n";
  return Done;
}

int trustClient(Context& c, const std::vector<std::string>& args) {
  std::vector<std::string> words = args;
  const bool remove = takeFlag(words, "--remove");
  const bool fromInbox = takeFlag(words, "--from-inbox");
  // After both flags are taken out, --remove or --from-inbox leaves exactly CLIENT_CODE, otherwise
  // CLIENT_CODE and FILE.pem; both flags together or an empty code is a usage error.
  if (words.size() != (remove || fromInbox ? 1u : 2u) || words[0].empty() || (remove && fromInbox))
    return usageError(c, "trust: expected CLIENT_CODE FILE.pem, CLIENT_CODE --from-inbox or CLIENT_CODE --remove");
  if (!c.start()) return Stopped;
  const std::string& code = words[0];
  try {
    // trustOffered catches its own TrustError and adds why the pin was not made.
    if (fromInbox) return trustOffered(c, code);
    if (remove) {
      if (!trust::removePin(c.dm.DataDir, code)) return refused(c, "Client " + code + " has no pinned certificate");
      c.out << "Removed the certificate pinned for client " << code << "\n";
      return Done;
    }
    // A file that cannot be read as a certificate reaches the outer catch with its plain text; the
    // inner catch names the file and client for a refused pin.
    auto cert = trust::Certificate::readFile(words[1]);
    try {
      trust::pinCertificate(c.dm.DataDir, code, cert, c.dm.CurrentUserCode);
    } catch (const trust::TrustError& e) {
      return refused(c, words[1] + " is not pinned for client " + code + ": " + e.what());
    }
    c.out << "Pinned for client " << code << ":\n";
    showCertificate(c, cert);
    c.out << "Compare the fingerprint with the partner by telephone before you rely on it.\n";
    // Runs only after the pin succeeded: a certificate address that differs from the client's
    // U_EMAIL, case aside, prints a note but the pin stays.
    for (const auto& p : trust::partners(c.dm.DataDir))
      if (p.clientCode == code && !cert.address().empty() && !sameAddress(p.address, cert.address()))
        c.out << "Note: the certificate names " << cert.address() << ", the client's U_EMAIL is "
              << (p.address.empty() ? "empty" : p.address) << "\n";
  } catch (const trust::TrustError& e) {
    return refused(c, e.what());
  }
  return Done;
}

int listPartners(Context& c, const std::vector<std::string>& args) {
  if (!args.empty()) return usageError(c, "partners takes no arguments");
  if (!c.start()) return Stopped;
  c.out << "CLIENT\tADDRESS\tFINGERPRINT\tEXPIRES\tSTATE\n";
  // One row per entry of trust::partners; "(no such client)" replaces the address when the client
  // is missing, and dashes fill the columns of an unpinned client.
  for (const auto& p : trust::partners(c.dm.DataDir)) {
    c.out << p.clientCode << "\t" << (p.clientExists ? p.address : "(no such client)") << "\t";
    if (p.pin)
      c.out << p.pin->certificate.fingerprint() << "\t" << p.pin->certificate.notAfter() << "\t"
            << trust::validityText(p.pin->certificate.validity()) << "\n";
    else
      c.out << "-\t-\tnot pinned\n";
  }
  return Done;
}

}  // namespace

std::vector<Command> trustCommands() {
  return {
      {"certificate", "[--export FILE.pem | --import FILE.p12 [--password-stdin] | --new]",
       "show the installation's own certificate (subject, address, SHA-256 fingerprint, expiry); write it to a "
       "file; take a CA-issued key and certificate; or make a new pair, keeping the old key",
       certificate},
      {"trust", "CLIENT_CODE FILE.pem | CLIENT_CODE --from-inbox | CLIENT_CODE --remove",
       "pin a partner's certificate for the client (refused when it is no certificate, expired, not yet valid, or "
       "the client is unknown); --from-inbox: show the newest certificate a signed mail of the client offered and "
       "pin it when --yes is given; or remove the pin",
       trustClient},
      {"partners", "", "list every client with its address and pinned certificate (fingerprint, expiry, state)",
       listPartners},
  };
}

}  // namespace cli
