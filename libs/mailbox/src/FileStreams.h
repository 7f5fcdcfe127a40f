// VMime streams over files, so that a mail and its attachments go from the
// server to disk and back without being held in memory whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include <vmime/utility/outputStream.hpp>
#include <vmime/utility/seekableInputStream.hpp>

namespace mailbox {

// Writes to an open file descriptor (not owned), buffered: the decoders
// write a few bytes at a time. Keeps the FNV-1a hash and the count of what
// went through. Throws StoreError when a write fails.
class FdOutputStream : public vmime::utility::outputStream {
 public:
  FdOutputStream(int fd, std::string what) : fd_(fd), what_(std::move(what)) {}
  void flush() override;
  std::uint64_t bytes() const { return bytes_; }
  std::uint64_t hash() const { return hash_; }

 protected:
  void writeImpl(const vmime::byte_t* data, size_t count) override;

 private:
  int fd_;
  std::string what_;
  std::string buffer_;
  std::uint64_t bytes_ = 0;
  std::uint64_t hash_ = 1469598103934665603ull;
};

// Reads a file for the parser. A read gives at most kParserWindowBytes, so
// that where the parser asks for a whole part to read its header from, it
// gets the part's start only (MailScan.h makes sure every header fits).
class WindowedFileStream : public vmime::utility::seekableInputStream {
 public:
  explicit WindowedFileStream(const std::filesystem::path& file);
  ~WindowedFileStream() override;
  std::uint64_t size() const { return size_; }

  bool eof() const override { return pos_ >= size_; }
  void reset() override { pos_ = 0; }
  size_t read(vmime::byte_t* data, size_t count) override;
  size_t skip(size_t count) override;
  size_t getPosition() const override { return size_t(pos_); }
  void seek(size_t pos) override { pos_ = pos; }

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::uint64_t pos_ = 0;
  // The parser seeks back and forth by a few bytes around every boundary
  // candidate: one cached block spares a system call for each.
  std::string block_;
  std::uint64_t blockStart_ = 0;
  size_t blockSize_ = 0;
};

}  // namespace mailbox
