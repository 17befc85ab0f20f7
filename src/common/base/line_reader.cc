#include "common/base/line_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zentrik {

ReadBuffer::ReadBuffer(int fd, uint64_t limit, size_t block_size, size_t max_capacity)
    : fd_(fd),
      remaining_(limit),
      block_size_(std::max<size_t>(block_size, 1)),
      max_capacity_(std::max(max_capacity, block_size_)),
      buffer_(allocate(block_size_)),
      capacity_(block_size_) {
  buffer_[0] = '\0';
}

std::unique_ptr<char[]> ReadBuffer::allocate(size_t capacity) {
  std::unique_ptr<char[]> buffer(new char[capacity + 1 + kPadding]);
  // Whatever reads the padding reads defined bytes; the rest is written before it is read.
  std::memset(buffer.get() + capacity + 1, 0, kPadding);
  return buffer;
}

std::optional<std::string_view> LineReader::next() {
  for (;;) {
    const char* const data = buffer_.data();
    const void* newline = std::memchr(data + scanned_, '\n', buffer_.size() - scanned_);
    if (newline != nullptr) {
      const auto at = static_cast<size_t>(static_cast<const char*>(newline) - data);
      std::string_view line(data, at);
      buffer_.drop(at + 1);
      scanned_ = 0;
      if (skipping_) {
        // The end of a line too long: the next one starts after it.
        skipping_ = false;
        continue;
      }
      if (line.size() > max_line_) {
        ++too_long_;
        continue;
      }
      if (line.ends_with('\r')) line.remove_suffix(1);
      return line;
    }
    if (skipping_ || buffer_.size() > max_line_) {
      // Too long to be a line worth reading: what is held goes, and so does the rest of the line
      // as it is read, without ever holding it whole.
      if (!skipping_) ++too_long_;
      skipping_ = true;
      buffer_.drop(buffer_.size());
      scanned_ = 0;
    } else {
      scanned_ = buffer_.size();
    }
    if (!buffer_.fill()) {
      if (skipping_ || buffer_.size() == 0) return std::nullopt;
      const std::string_view line(buffer_.data(), buffer_.size());
      buffer_.drop(line.size());
      scanned_ = 0;
      return line;
    }
  }
}

bool ReadBuffer::fill() {
  if (at_end_) return false;
  if (begin_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (end_ == capacity_ && capacity_ < max_capacity_) {
    // What is held fills the buffer (a line longer than it): double it, up to the largest size.
    const size_t grown = capacity_ <= max_capacity_ / 2 ? capacity_ * 2 : max_capacity_;
    std::unique_ptr<char[]> bigger = allocate(grown);
    std::memcpy(bigger.get(), buffer_.get(), end_);
    buffer_ = std::move(bigger);
    capacity_ = grown;
  } else if (end_ < block_size_ && capacity_ > 2 * block_size_) {
    // Give back what a long line took once it is done.
    std::unique_ptr<char[]> smaller = allocate(block_size_);
    std::memcpy(smaller.get(), buffer_.get(), end_);
    buffer_ = std::move(smaller);
    capacity_ = block_size_;
  }
  for (;;) {
    const size_t room = std::min<uint64_t>(capacity_ - end_, remaining_);
    if (room == 0) {
      at_end_ = true;
      buffer_[end_] = '\0';
      return false;
    }
    const ssize_t n = ::read(fd_, buffer_.get() + end_, room);
    if (n > 0) {
      end_ += static_cast<size_t>(n);
      remaining_ -= static_cast<uint64_t>(n);
      buffer_[end_] = '\0';
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    at_end_ = true;
    buffer_[end_] = '\0';
    if (n < 0) {
      error_ = errno;
      begin_ = end_;  // the unfinished line is lost
    }
    return false;
  }
}

}  // namespace zentrik
