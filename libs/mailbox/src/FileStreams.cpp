/*
 * Byte streams over POSIX descriptors. FdOutputStream buffers output in 64 KiB blocks while
 * keeping a byte count and an FNV-1a hash of everything written, and writes the buffer out on
 * flush or when it fills, retrying interrupted and short writes. WindowedFileStream reads a file
 * through one cached 64 KiB block with pread at its own position, so it shares no file offset, and
 * caps each read at kParserWindowBytes. Failures throw StoreError.
 */
#include "FileStreams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "AttachmentFiles.h"
#include "MailLimits.h"

namespace mailbox {

namespace {
constexpr size_t kBlockBytes = 64 * 1024;
}

void FdOutputStream::writeImpl(const vmime::byte_t* data, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    // One FNV-1a step with the 64-bit FNV prime, over every byte in the order given.
    hash_ ^= data[i];
    hash_ *= 1099511628211ull;
  }
  bytes_ += count;
  buffer_.append(reinterpret_cast<const char*>(data), count);
  // Keeps the buffer near one block plus the size of the last write.
  if (buffer_.size() >= kBlockBytes) flush();
}

void FdOutputStream::flush() {
  size_t done = 0;
  while (done < buffer_.size()) {
    ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    // An interrupted write is retried; a short write continues from where it stopped.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw StoreError("Cannot write " + what_ + ": " + std::strerror(errno));
    done += size_t(n);
  }
  // Cleared only after everything was written; after a throw the unwritten bytes remain buffered.
  buffer_.clear();
}

WindowedFileStream::WindowedFileStream(const std::filesystem::path& file) : block_(kBlockBytes, '\0') {
  fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
    // errno is saved before close() can change it.
    std::string why = std::strerror(errno);
    if (fd_ >= 0) ::close(fd_);
    throw StoreError("Cannot read " + file.string() + ": " + why);
  }
  // The size is fixed at open; bytes appended later are never read.
  size_ = std::uint64_t(st.st_size);
}

WindowedFileStream::~WindowedFileStream() { ::close(fd_); }

size_t WindowedFileStream::read(vmime::byte_t* data, size_t count) {
  // The count is clipped to the request, the parser window and what remains: size 100, position 90
  // and count 4096 give 10.
  count = size_t(std::min<std::uint64_t>({count, kParserWindowBytes, pos_ < size_ ? size_ - pos_ : 0}));
  size_t done = 0;
  while (done < count) {
    // The block is refilled only when the position leaves it, and always starting at the position.
    if (pos_ < blockStart_ || pos_ >= blockStart_ + blockSize_) {
      blockStart_ = pos_;
      blockSize_ = 0;
      ssize_t n;
      do n = ::pread(fd_, block_.data(), block_.size(), off_t(pos_));
      while (n < 0 && errno == EINTR);
      if (n < 0) throw StoreError(std::string("Cannot read the received mail: ") + std::strerror(errno));
      // A file that shrank since it was opened ends the read early with fewer bytes.
      if (n == 0) break;
      blockSize_ = size_t(n);
    }
    size_t from = size_t(pos_ - blockStart_);
    size_t n = std::min(count - done, blockSize_ - from);
    std::memcpy(data + done, block_.data() + from, n);
    done += n;
    pos_ += n;
  }
  return done;
}

size_t WindowedFileStream::skip(size_t count) {
  // Only moves the position, clipped to the end; the next read refills the block when needed.
  size_t n = size_t(std::min<std::uint64_t>(count, pos_ < size_ ? size_ - pos_ : 0));
  pos_ += n;
  return n;
}

}  // namespace mailbox
