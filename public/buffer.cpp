// Asn1Buffer's copy of its octets and the unwrapping of a buffer.
#include "public/buffer.h"

#include <algorithm>

namespace zarvo {

std::vector<std::uint8_t> Asn1Buffer::Bytes() const {
  const std::int64_t bits = std::max<std::int64_t>({b.Limit, b.Position, 0});
  const auto n = static_cast<std::size_t>(bits / 8 + (bits % 8 != 0));
  std::vector<std::uint8_t> out(n, 0);
  std::copy_n(b.Data.begin(), std::min(n, b.Data.size()), out.begin());
  return out;
}

spi::Buffer* unwrapBuffer(const Value& v) noexcept {
  if (const auto* p = v.getIf<Asn1Buffer*>()) return *p ? &(*p)->b : nullptr;
  if (v.is<Asn1Buffer>()) return &static_cast<Asn1Buffer*>(const_cast<void*>(v.ptr()))->b;
  return nullptr;
}

}  // namespace zarvo
