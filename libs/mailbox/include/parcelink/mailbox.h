// The mail library: sends the out-box over SMTP and fetches POP3 mail into the
// in-box. Loaded by name (System.ini MailBoxDll) and bound with dlsym.
//
// Every argument is a zero-terminated UTF-8 string; a null pointer counts as
// bad input. `dataFolder` is a folder prefix ending in "/" ("…/Data/"); table
// files are found in it without regard to letter case ("OutBox.Dat" opens
// OutBox.DAT). A host is "name" or "name:port". Nothing is printed, and no
// exception leaves a call. Both calls are synchronous and may be made while
// the host program has cursors open on the same table files.
//
// How rows map onto mails and back (headers, attachment names) is described
// on the help page, section "Mail exchange".
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Sends every waiting row (empty SendFlag and MailNote) of the out-box table
// over one SMTP connection to `smtpServer`, introducing itself as `hostName`.
// STARTTLS is used when offered, implicit TLS on port 465, certificates are
// verified; when MailServer.DAT in `dataFolder` has a row whose Host equals
// `smtpServer`, its Account and Password log in. Each sent row gets SendFlag
// "1" and a MailNote stamp ending in its own UserCode. A row the server
// refuses, or whose attachment file is missing, stays waiting; the other rows
// still go. Returns non-zero when every waiting row was sent (also when there
// was none), 0 otherwise.
__attribute__((visibility("default"))) int32_t SendMail(const char* dataFolder, const char* tableFile,
                                                        const char* smtpServer, const char* hostName);

// Fetches every message of the POP3 account (STLS when offered, implicit TLS
// on port 995, certificates verified). Each message becomes one row appended
// to the in-box table, its attachments stored in `attachFolder` (created when
// missing) under safe, unique names; the row is committed before the message
// is deleted on the server. A ledger of the messages already stored
// (<in-box base name>Uidl.DAT beside the in-box) makes a fetch after a dropped
// connection store nothing twice. Returns the number of mails stored by this
// call (0 when none), or a negative number when nothing was stored because:
//   -1  an argument is missing or the in-box cannot be opened or written,
//   -2  the server cannot be reached (or TLS fails),
//   -3  the server refused the login,
//   -4  the connection broke off or the server failed during the fetch.
// A fetch that breaks off after some mails were stored returns their number.
__attribute__((visibility("default"))) int32_t ReceiveMail(const char* dataFolder, const char* tableFile,
                                                           const char* attachFolder, const char* host,
                                                           const char* account, const char* password);

#ifdef __cplusplus
}
#endif
