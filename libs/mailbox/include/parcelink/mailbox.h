// The mail library: sends the out-box over SMTP and fetches POP3 mail into the
// in-box. Loaded by name (System.ini MailBoxDll) and bound with dlsym.
//
// Every argument is a zero-terminated UTF-8 string; a null pointer counts as
// bad input. `dataFolder` is a folder prefix ending in "/" ("…/Data/"); table
// files are found in it without regard to letter case ("OutBox.Dat" opens
// OutBox.DAT). Nothing is printed, and no exception leaves a call. The calls
// are synchronous and may be made while the host program has cursors open on
// the same table files.
//
// A host is "name", "name:port" or either with a scheme: "pop3://",
// "pop3s://", "imap://", "imaps://" for receiving, "smtp://", "smtps://" for
// sending. Without a scheme a receiving host is POP3, IMAP on the ports 143
// and 993; implicit TLS on 465, 993 and 995 and with the "s" schemes, STARTTLS
// when the server offers it otherwise. The whole certificate chain is
// verified against the machine's trusted roots (the file SSL_CERT_FILE names,
// when it is set): every issuer a CA, the server's certificate for a TLS
// server and for the host or address connected to. A server without TLS gets
// no password unless it is this machine (localhost, names under .localhost,
// 127.0.0.0/8, ::1), and then only at a loopback address of what the name
// resolves to; MailSetOption("AllowPlainText", "1") allows any server.
// Every network wait is bounded by the idle timeout and the run's deadline
// (MailSetOption "IdleTimeout", "Deadline").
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
// still go. A row's Message-ID is chosen before its first attempt and kept in
// OutBoxSent.DAT beside the out-box (made when missing), so that every attempt
// of the row carries the same one; when it cannot be kept, nothing is sent.
//
// Signing and encryption (S/MIME, SHA-256): when PinCert.DAT in `dataFolder`
// pins a certificate for the row's I_Code, the mail is signed with own.pem of
// the KeyFolder and then encrypted to that certificate (AES-256); its outer
// header names no document (Subject "Parcelink document", "Parcelink
// receipt" for a receipt) and carries no X-Parcelink-* header but the
// version; the Subject and routing travel inside. A pin that is expired or
// not yet valid, or no own key to sign with, keeps the row waiting
// (MailLastError names the client and why). Without a pin and with "Sign" 1
// and an own key, the mail is signed in the clear (multipart/signed) and its
// outer header is as ever. Otherwise the mail is as it always was. An
// encrypted mail asks for a signed receipt (Disposition-Notification-To/
// -Options); a signed mail's MIC (base64 SHA-256 of the signed content, ", sha-256") is committed to
// OutBoxReceipt.DAT beside the out-box, one line per attempt, before it goes;
// when that cannot be written, signed mails stay waiting.
// A row of Type "Receipt" goes as a disposition notification (multipart/
// report): its Lines are the report's fields, one a line, only
// Reporting-UA, Original-Recipient, Final-Recipient, Original-Message-ID,
// Disposition and Received-Content-MIC, each once, printable ASCII, the
// Message-ID and Disposition required; other Lines keep the row waiting.
// A receipt never asks for a receipt.
// Returns non-zero when every waiting row was sent (also when there was
// none), 0 otherwise.
__attribute__((visibility("default"))) int32_t SendMail(const char* dataFolder, const char* tableFile,
                                                        const char* smtpServer, const char* hostName);

// Fetches every message of the POP3 account, or of the IMAP account's INBOX.
// Each message becomes one row appended
// to the in-box table, its attachments stored in `attachFolder` (created when
// missing) under safe, unique names; the row is committed before the message
// is deleted on the server (IMAP: flagged and expunged). A ledger of the
// messages already stored (<in-box base name>Uidl.DAT beside the in-box; the
// POP3 UIDL, or UIDVALIDITY and UID for IMAP) makes a fetch after a dropped
// connection store nothing twice. The same ledger keeps the Message-ID of
// every mail stored: a mail whose Message-ID is there (from any account) is
// not stored again, only deleted on the server, and not counted.
// A signed (multipart/signed, or application/pkcs7-mime signed-data) or
// encrypted (enveloped-data) mail is opened first: decrypted with each key
// pair of the "KeyFolder" option in turn, its signature and content digest
// verified against the certificate it carries (whether that signer is the
// partner is the host's judgement, by the pinned certificate). Its row gets
// the Subject and X-Parcelink-* fields of the signed content, From, To and
// the Message-ID of the outer header. Such a mail, one asking for a receipt
// (Disposition-Notification-To) and every receipt (multipart/report;
// report-type=disposition-notification: a row with Type and Mail "Receipt"
// and the notification's fields as Lines, no files) gets a row in
// InBoxTrust.DAT beside the in-box, in the same transaction as its in-box
// row: InRow (the in-box rowid), InStamp ("InDate InTime"), FmAddr,
// MessageId, Signed / Encrypted ("1" when verified / decrypted), Signer (PEM),
// Fingerprint, Mic ("<base64 SHA-256 of the signed content>, sha-256"),
// ReceiptTo, ReceiptSigned, and Problem: why it could not be opened or read.
// Such a mail is stored with the outer header's fields and, whole, as
// "message.eml", and without MailNote: the host finishes it. Returns the
// number of mails stored by this call (0 when none), or a negative number
// when nothing was stored because:
//   -1  an argument is missing or wrong, or the in-box cannot be opened or written,
//   -2  the server cannot be reached,
//   -3  the server refused the login,
//   -4  the connection broke off or the server failed during the fetch,
//   -5  TLS failed: the server's certificate is not trusted,
//   -6  the server offers no TLS and plain text is not allowed,
//   -7  the server sent nothing for the idle timeout, or the deadline passed.
// A fetch that breaks off after some mails were stored returns their number.
// MailLastError says why, naming the host.
__attribute__((visibility("default"))) int32_t ReceiveMail(const char* dataFolder, const char* tableFile,
                                                           const char* attachFolder, const char* host,
                                                           const char* account, const char* password);

// Settings of the host program for every later call of this process:
//   "AllowPlainText" "1" or "0": whether a password may go in plain text to a
//       server on another machine that offers no TLS;
//   "IdleTimeout" "<seconds>" (1 to 86400, default 30): a network wait with
//       no byte for this long fails the call;
//   "Deadline" "<seconds since the epoch>", "0" or "" for none: any network
//       wait (connect, read, write, TLS handshake) after this moment fails
//       the call;
//   "KeyFolder" "<folder>" or "": the installation's key pairs (own.pem
//       signs; it and every old-*.pem decrypt);
//   "Sign" "1" or "0" (default 0): whether mails to a client without a
//       pinned certificate are signed.
// A call ended by either limit returns -7 (ReceiveMail; the mails stored
// before it keep their count) or 0 (SendMail), and MailLastError says which,
// naming the host. Returns 1 when the setting was taken, 0 for an unknown
// name or a bad value (MailLastError says which; the old value stays).
__attribute__((visibility("default"))) int32_t MailSetOption(const char* name, const char* value);

// Why the last call of this thread failed, naming the host ("" when it went
// well). Valid until the next call on the thread.
__attribute__((visibility("default"))) const char* MailLastError(void);

#ifdef __cplusplus
}
#endif
