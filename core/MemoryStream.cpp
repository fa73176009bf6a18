// A growable, contiguous in-memory byte buffer with a size and a write position.
#include "MemoryStream.h"

#include <algorithm>

namespace ruvo {

void MemoryStream::write(const void *bytes, std::size_t count)
{
    const auto *source = static_cast<const std::uint8_t *>(bytes);
    if (position_ > bytes_.size())
        bytes_.resize(position_);
    const std::size_t overwritten = std::min(count, bytes_.size() - position_);
    std::copy_n(source, overwritten, bytes_.begin() + static_cast<std::ptrdiff_t>(position_));
    bytes_.insert(bytes_.end(), source + overwritten, source + count);
    position_ += count;
}

void MemoryStream::clear()
{
    bytes_.clear();
    position_ = 0;
}

} // namespace ruvo
