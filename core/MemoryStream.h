// A growable, contiguous in-memory byte buffer with a size and a write position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ruvo {

class MemoryStream {
public:
    // Copies `count` bytes at the position and moves the position past them;
    // the size grows when the position passes the end. A gap left by seeking
    // past the end reads as zeros.
    void write(const void *bytes, std::size_t count);
    // Size and position 0; the memory is kept for the next fill.
    void clear();
    void seek(std::size_t position) { position_ = position; }
    std::size_t position() const { return position_; }

    const std::uint8_t *data() const { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }

    // Makes room for `capacity` bytes so that writing up to it never allocates.
    void reserve(std::size_t capacity) { bytes_.reserve(capacity); }
    std::size_t capacity() const { return bytes_.capacity(); }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

} // namespace ruvo
