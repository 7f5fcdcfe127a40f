#include "MailParse.h"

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

// The top header of a refused mail alone, `bytes` long (within
// kMaxHeaderBytes, the scan made sure): it is flat, so safe to parse.
void readTopHeader(ParsedMail& mail, const std::filesystem::path& raw, std::uint64_t bytes) {
  std::ifstream in(raw, std::ios::binary);
  std::string head(size_t(std::min<std::uint64_t>(bytes, kMaxHeaderBytes)), '\0');
  in.read(head.data(), std::streamsize(head.size()));
  head.resize(size_t(in.gcount()));
  vmime::header hdr;
  hdr.parse(head);
  readHeader(mail, hdr, false);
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

void readParts(ParsedMail& mail, const std::filesystem::path& raw, const std::filesystem::path& folder) {
  auto stream = std::make_shared<WindowedFileStream>(raw);
  auto msg = vmime::make_shared<vmime::message>();
  msg->parse(stream, size_t(stream->size()));
  readHeader(mail, *msg->getHeader(), true);
  const std::string eol = lineEndOf(exactValue(*msg->getHeader(), kLineEndHeader));

  auto attachments = vmime::attachmentHelper::findAttachmentsInMessage(msg);
  if (attachments.size() > kMaxAttachments) return note(mail, "Refused: too many files");
  if (auto part = bodyText(msg)) {
    auto content = part->getBody()->getContents();
    if (content->getLength() > kMaxBodyTextBytes) return note(mail, "Refused: text too long");
    checkEncoding(mail, *content);
    std::string text;
    vmime::utility::outputStreamStringAdapter out(text);
    content->extract(out);
    out.flush();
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

}  // namespace

ParsedMail takeApart(NewFile& raw, const std::filesystem::path& folder) {
  ParsedMail mail;
  try {
    ScanResult scan;
    try {
      scan = scanMail(raw.path());
    } catch (const std::exception& e) {
      throw StoreError(e.what());
    }
    if (!scan.refusal.empty()) {
      mail.note = scan.refusal;
      try {
        if (scan.headerEnd > 0) readTopHeader(mail, raw.path(), scan.headerEnd);
      } catch (...) {
        // A header that cannot be read leaves the row without From and
        // Subject; the mail itself is still kept.
      }
    } else {
      try {
        readParts(mail, raw.path(), folder);
      } catch (const StoreError&) {
        throw;
      } catch (...) {
        note(mail, "Refused: unreadable MIME");
      }
    }
    if (!mail.note.empty()) mail.files.push_back({"message.eml", raw.keep("message.eml")});
  } catch (const StoreError&) {
    removeStored(mail);
    throw;
  }
  return mail;
}

}  // namespace mailbox
