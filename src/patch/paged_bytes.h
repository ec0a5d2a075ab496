// A byte per image offset, kept in 64 KiB pages that exist only once a
// byte in them is set: the decompiler keeps values for the offsets where
// reached instructions start, which lie in a few pages of a large image.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

namespace patch {

class PagedBytes {
  public:
    static constexpr std::size_t kPageBits = 16;
    static constexpr std::size_t kPageSize = std::size_t(1) << kPageBits;

    // `size` bytes, all 0.
    void assign(std::size_t size) {
        size_ = size;
        pages_.clear();
        pages_.resize((size + kPageSize - 1) / kPageSize);
    }
    [[nodiscard]] std::size_t size() const { return size_; }
    // The byte at `offset`; std::out_of_range past size(), as vector::at.
    [[nodiscard]] std::uint8_t operator[](std::size_t offset) const {
        check(offset);
        const auto& page = pages_[offset >> kPageBits];
        return page ? (*page)[offset & (kPageSize - 1)] : 0;
    }
    void set(std::size_t offset, std::uint8_t value) {
        check(offset);
        auto& page = pages_[offset >> kPageBits];
        if (!page) {
            if (value == 0) {
                return;
            }
            page = std::make_unique<Page>();
            page->fill(0);
        }
        (*page)[offset & (kPageSize - 1)] = value;
    }

  private:
    void check(std::size_t offset) const {
        if (offset >= size_) {
            throw std::out_of_range("PagedBytes");
        }
    }

    using Page = std::array<std::uint8_t, kPageSize>;
    std::size_t size_ = 0;
    std::vector<std::unique_ptr<Page>> pages_;
};

} // namespace patch
