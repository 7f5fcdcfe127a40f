// Taking a received mail apart into in-box fields and attachment files.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "SmimeOpen.h"

namespace mailbox {

struct StoredFile {
  std::string name;  // as the sender gave it
  std::filesystem::path path;
};

// One mail taken apart: in-box fields (as the receiver sees them), the files
// stored for it, and why it was not taken apart or what in it is damaged.
struct ParsedMail {
  std::map<std::string, std::string> fields;
  std::string messageId;  // "left@right" without the brackets; "" when the mail has none
  std::string note;       // for MailNote ("Refused: nested too deep", "Damaged base64"); "" when whole
  std::vector<StoredFile> files;
  TrustFacts trust;  // worthARow(): the in-box row gets an InBoxTrust.DAT row
};

class NewFile;

// Takes apart the mail written to `raw`, a new file in `folder`, storing its attachments
// in `folder`. A mail over the limits of MailLimits.h, one the parser cannot
// read, or one with damaged content keeps what could be read safely and is
// stored whole as "message.eml" beside it, with the reason in `note`; so
// nothing a mail holds is lost or silently altered. Throws StoreError when
// a file cannot be written, having removed the files it stored.
//
// A signed or encrypted mail is opened with `keys` first; what it wrapped is
// taken apart the same way, in temporary files of `folder` (0600), and its
// header's Subject and X-Parcelink-* fields win over the outer ones (which
// anyone on the way could change); From, To and the Message-ID stay the
// outer header's. One that cannot be opened or read gets the outer header's
// fields and "message.eml", its reason in trust.problem and no note: Process
// finishes it. A disposition-notification report becomes a "Receipt" row
// whose Lines are the notification's fields.
ParsedMail takeApart(NewFile& raw, const std::filesystem::path& folder, DecryptionKeys& keys);

}  // namespace mailbox
