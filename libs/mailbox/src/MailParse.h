// Taking a received mail apart into in-box fields and attachment files.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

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
};

class NewFile;

// Takes apart the mail written to `raw`, a new file in `folder`, storing its attachments
// in `folder`. A mail over the limits of MailLimits.h, one the parser cannot
// read, or one with damaged content keeps what could be read safely and is
// stored whole as "message.eml" beside it, with the reason in `note`; so
// nothing a mail holds is lost or silently altered. Throws StoreError when
// a file cannot be written, having removed the files it stored.
ParsedMail takeApart(NewFile& raw, const std::filesystem::path& folder);

}  // namespace mailbox
