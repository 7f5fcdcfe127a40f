#include "MailParse.h"

#include <cctype>
#include <fstream>
#include <memory>
#include <vector>

#include <vmime/vmime.hpp>

#include "AttachmentFiles.h"
#include "EncodingCheck.h"
#include "FileStreams.h"
#include "Headers.h"
#include "MailLimits.h"
#include "MailScan.h"
#include "Text.h"

namespace mailbox {

namespace {

// Name and address of a mailbox. Our own mails carry the name exactly as the
// sender's row held it, blank or not; in another's mail a blank name falls
// back to the address.
void putMailbox(ParsedMail& mail, const vmime::mailbox& box, const char* nameField, const char* addrField,
                bool ours) {
  if (box.isEmpty()) return;  // VMime reads a missing address as "@"
  std::string email = validUtf8(box.getEmail().toString());
  std::string name = oneLine(toUtf8(box.getName()));
  mail.fields[addrField] = email;
  mail.fields[nameField] = trim(name).empty() && !ours ? email : name;
}

std::shared_ptr<const vmime::mailbox> firstMailbox(const vmime::addressList& list) {
  for (size_t i = 0; i < list.getAddressCount(); ++i) {
    auto a = list.getAddressAt(i);
    if (auto mb = vmime::dynamicCast<const vmime::mailbox>(a)) return mb;
    if (auto group = vmime::dynamicCast<const vmime::mailboxGroup>(a))
      if (group->getMailboxCount() > 0) return group->getMailboxAt(0);
  }
  return nullptr;
}

// The text of a header of ours, as written: our sender encodes whatever
// plain text would not carry, so nothing is trimmed here.
std::string exactValue(const vmime::header& hdr, const char* name) {
  if (auto f = hdr.findField(name))
    if (auto t = f->getValue<vmime::text>()) return oneLine(toUtf8(*t));
  return {};
}

// From, To, Subject and the Message-ID; with `routing`, the pairs of our own
// headers too (a refused mail is never processed, so it goes without them).
void readHeader(ParsedMail& mail, const vmime::header& hdr, bool routing) {
  const bool ours = hdr.hasField(kVersionHeader);
  if (auto f = hdr.findField("From")) {
    if (auto mb = f->getValue<vmime::mailbox>()) putMailbox(mail, *mb, "MailFrom", "FmAddr", ours);
  }
  if (auto f = hdr.findField("To")) {
    if (auto list = f->getValue<vmime::addressList>())
      if (auto mb = firstMailbox(*list)) putMailbox(mail, *mb, "MailTo", "ToAddr", ours);
  }
  if (auto f = hdr.findField("Subject")) {
    if (auto t = f->getValue<vmime::text>()) mail.fields["Title"] = oneLine(toUtf8(*t));
  }
  if (auto f = hdr.findField("Message-Id"))
    if (auto id = f->getValue<vmime::messageId>()) mail.messageId = validUtf8(id->getId());
  if (!routing) return;
  // The sender wrote the pairs from its side; here they are ours.
  for (const auto& h : kRoutingHeaders)
    if (hdr.hasField(h.header)) mail.fields[h.received] = exactValue(hdr, h.header);
}

// The header block of `file`, `bytes` long (within kMaxHeaderBytes, the scan
// made sure): it is flat, so safe to parse on its own.
std::shared_ptr<vmime::header> headerOf(const std::filesystem::path& file, std::uint64_t bytes) {
  std::ifstream in(file, std::ios::binary);
  std::string head(size_t(std::min<std::uint64_t>(bytes, kMaxHeaderBytes)), '\0');
  in.read(head.data(), std::streamsize(head.size()));
  head.resize(size_t(in.gcount()));
  auto hdr = vmime::make_shared<vmime::header>();
  hdr->parse(head);
  return hdr;
}

ScanResult scanOrThrow(const std::filesystem::path& file) {
  try {
    return scanMail(file);
  } catch (const std::exception& e) {
    throw StoreError(e.what());
  }
}

// A receipt request as mail programs write it (RFC 8098), and whether the
// receipt is asked for signed (Disposition-Notification-Options:
// signed-receipt-protocol=optional, pkcs7-signature).
void readReceiptRequest(const vmime::header& hdr, TrustFacts& facts) {
  auto to = hdr.findField("Disposition-Notification-To");
  if (!to) return;
  std::shared_ptr<const vmime::mailbox> box;
  auto value = to->getValue();
  if (auto list = vmime::dynamicCast<const vmime::addressList>(value))
    box = firstMailbox(*list);
  else if (auto boxes = vmime::dynamicCast<const vmime::mailboxList>(value))
    box = boxes->getMailboxCount() > 0 ? boxes->getMailboxAt(0) : nullptr;
  else if (auto one = vmime::dynamicCast<const vmime::mailbox>(value))
    box = one;
  if (!box || box->isEmpty()) return;
  facts.receiptTo = oneLine(validUtf8(box->getEmail().toString()));
  if (auto options = hdr.findField("Disposition-Notification-Options")) {
    std::string text = options->getValue()->generate();
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    facts.receiptSigned = text.find("signed-receipt-protocol") != std::string::npos &&
                          text.find("pkcs7-signature") != std::string::npos;
  }
}

void note(ParsedMail& mail, const std::string& why) {
  if (mail.note.empty()) mail.note = why;
}

void checkEncoding(ParsedMail& mail, const vmime::contentHandler& content) {
  EncodingCheck check(content.getEncoding().getName());
  content.extractRaw(check);
  std::string damage = check.damage();
  if (!damage.empty()) note(mail, damage);
}

// The part whose text becomes the row's Lines: the first text/plain that is
// no attachment, else the first other text. The tree is walked with a list,
// not by recursion: its depth is the sender's choice (within the limits).
std::shared_ptr<const vmime::bodyPart> bodyText(const std::shared_ptr<const vmime::message>& msg) {
  std::vector<std::shared_ptr<const vmime::bodyPart>> todo{msg};
  std::shared_ptr<const vmime::bodyPart> other;
  while (!todo.empty()) {
    auto part = todo.back();
    todo.pop_back();
    if (vmime::attachmentHelper::isBodyPartAnAttachment(part)) continue;
    auto body = part->getBody();
    if (body->getPartCount() > 0) {
      for (size_t i = body->getPartCount(); i-- > 0;) todo.push_back(body->getPartAt(i));
      continue;
    }
    const vmime::mediaType type = body->getContentType();
    if (type.getType() != vmime::mediaTypes::TEXT) continue;
    if (type.getSubType() == vmime::mediaTypes::TEXT_PLAIN) return part;
    if (!other) other = part;
  }
  return other;
}

// The decoded text of a part that goes into the row's memo, in memory: one
// larger than `limit` is refused with `tooLong` instead.
bool readText(ParsedMail& mail, const vmime::contentHandler& content, size_t limit, const char* tooLong,
              std::string& text) {
  if (content.getLength() > limit) {
    note(mail, tooLong);
    return false;
  }
  checkEncoding(mail, content);
  vmime::utility::outputStreamStringAdapter out(text);
  content.extract(out);
  out.flush();
  return true;
}

// A receipt's Lines are the notification's fields: the host matches them to
// the mail it sent. Nothing of it is stored as a file.
void readReceipt(ParsedMail& mail, const vmime::message& msg) {
  mail.trust.receipt = true;
  mail.fields["Type"] = "Receipt";
  mail.fields["Mail"] = "Receipt";
  auto body = msg.getBody();
  for (size_t i = 0; i < body->getPartCount(); ++i) {
    auto part = body->getPartAt(i)->getBody();
    const vmime::mediaType type = part->getContentType();
    if (type.getType() != vmime::mediaTypes::MESSAGE || type.getSubType() != "disposition-notification") continue;
    std::string text;
    if (!readText(mail, *part->getContents(), kMaxReceiptBytes, "Refused: receipt too long", text)) return;
    text = toLf(validUtf8(text));
    while (!text.empty() && text.back() == '\n') text.pop_back();
    mail.fields["Lines"] = text;
    return;
  }
  note(mail, "Refused: receipt without its notification");
}

void readParts(ParsedMail& mail, const std::filesystem::path& raw, const std::filesystem::path& folder) {
  auto stream = std::make_shared<WindowedFileStream>(raw);
  auto msg = vmime::make_shared<vmime::message>();
  msg->parse(stream, size_t(stream->size()));
  readHeader(mail, *msg->getHeader(), true);
  if (isReceipt(*msg->getHeader())) return readReceipt(mail, *msg);
  const std::string eol = lineEndOf(exactValue(*msg->getHeader(), kLineEndHeader));

  auto attachments = vmime::attachmentHelper::findAttachmentsInMessage(msg);
  if (attachments.size() > kMaxAttachments) return note(mail, "Refused: too many files");
  if (auto part = bodyText(msg)) {
    std::string text;
    if (!readText(mail, *part->getBody()->getContents(), kMaxBodyTextBytes, "Refused: text too long", text)) return;
    mail.fields["Lines"] = withLineEnds(toUtf8(text, part->getBody()->getCharset()), eol.empty() ? "\n" : eol);
  }
  for (const auto& att : attachments) {
    const std::string name = toUtf8(att->getName());
    auto data = att->getData();
    checkEncoding(mail, *data);
    NewFile file(folder);
    data->extract(file.stream());
    mail.files.push_back({name, file.keep(safeFileName(name))});
  }
}

void removeStored(const ParsedMail& mail) {
  std::error_code ec;
  for (const auto& f : mail.files) std::filesystem::remove(f.path, ec);
}

// Plain content, taken apart as it is.
void readContent(ParsedMail& mail, const std::filesystem::path& file, const std::filesystem::path& folder) {
  try {
    readParts(mail, file, folder);
  } catch (const StoreError&) {
    throw;
  } catch (...) {
    note(mail, "Refused: unreadable MIME");
  }
}

// The opened content's header wins for the fields that travel signed (and
// hidden); who sent the mail to whom stays the outer header's, as the
// server saw it.
void takeInner(ParsedMail& mail, ParsedMail& inner) {
  for (auto& [field, value] : inner.fields)
    if (field != "MailFrom" && field != "FmAddr" && field != "MailTo" && field != "ToAddr") mail.fields[field] = value;
  for (auto& f : inner.files) mail.files.push_back(std::move(f));
  inner.files.clear();
  mail.trust.receipt = inner.trust.receipt;
  if (!inner.note.empty()) mail.trust.problem = "the content cannot be read: " + inner.note;
}

// Opens the layers of a signed or encrypted mail, then takes apart what they
// wrapped. One encrypted and one signed layer at most: openLayer refuses a
// second of either, so the loop ends by its third turn whatever the sender
// nested.
void readSmime(ParsedMail& mail, NewFile& raw, const std::filesystem::path& folder, const ScanResult& scan,
               std::shared_ptr<vmime::header> header, DecryptionKeys& keys) {
  TrustFacts& facts = mail.trust;
  facts.smime = true;
  readHeader(mail, *header, true);
  if (!scan.refusal.empty()) {
    facts.problem = "the mail cannot be read: " + scan.refusal;
    return;
  }
  std::vector<std::unique_ptr<NewFile>> layers;
  std::filesystem::path entity = raw.path();
  std::uint64_t headerEnd = scan.headerEnd;
  while (layerOf(*header) != Layer::None) {
    if (layers.size() == 2) {
      facts.problem = "more than one encrypted and one signed layer";
      return;
    }
    layers.push_back(std::make_unique<NewFile>(folder));
    facts.problem = openLayer(entity, headerEnd, *header, keys, *layers.back(), facts);
    if (!facts.problem.empty()) return;
    entity = layers.back()->path();
    ScanResult inner = scanOrThrow(entity);
    if (!inner.refusal.empty()) {
      facts.problem = "the content cannot be read: " + inner.refusal;
      return;
    }
    headerEnd = inner.headerEnd;
    try {
      header = headerOf(entity, headerEnd);
    } catch (...) {
      facts.problem = "the content cannot be read: Refused: unreadable MIME";
      return;
    }
  }
  ParsedMail inner;
  try {
    readContent(inner, entity, folder);
  } catch (const StoreError&) {
    removeStored(inner);
    throw;
  }
  takeInner(mail, inner);
}

}  // namespace

ParsedMail takeApart(NewFile& raw, const std::filesystem::path& folder, DecryptionKeys& keys) {
  ParsedMail mail;
  try {
    const ScanResult scan = scanOrThrow(raw.path());
    std::shared_ptr<vmime::header> top;
    try {
      if (scan.headerEnd > 0) top = headerOf(raw.path(), scan.headerEnd);
    } catch (...) {
      // A header that cannot be read leaves the row without From and
      // Subject; the mail itself is still kept.
    }
    if (top) readReceiptRequest(*top, mail.trust);
    if (top && layerOf(*top) != Layer::None) {
      readSmime(mail, raw, folder, scan, top, keys);
    } else if (!scan.refusal.empty()) {
      mail.note = scan.refusal;
      if (top) readHeader(mail, *top, false);
    } else {
      readContent(mail, raw.path(), folder);
    }
    if (!mail.note.empty() || !mail.trust.problem.empty())
      mail.files.push_back({"message.eml", raw.keep("message.eml")});
  } catch (const StoreError&) {
    removeStored(mail);
    throw;
  }
  return mail;
}

}  // namespace mailbox
