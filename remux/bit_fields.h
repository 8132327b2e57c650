// Reading and writing the bit fields of coded sound frames and decoder configurations, most
// significant bit first, as every MPEG and AC-3 syntax packs them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class BitReader {
public:
    BitReader(const std::uint8_t* data, std::size_t size) : data_(data), bits_(size * 8) {}
    // The next n bits (n ≤ 32), most significant first; reading past the end sets failed().
    std::uint32_t take(unsigned n) {
        std::uint32_t value = 0;
        for (unsigned i = 0; i < n; ++i) {
            if (at_ >= bits_) {
                failed_ = true;
                return 0;
            }
            value = (value << 1) | ((data_[at_ >> 3] >> (7 - (at_ & 7))) & 1u);
            ++at_;
        }
        return value;
    }
    std::size_t left() const { return bits_ - at_; }
    bool failed() const { return failed_; }

private:
    const std::uint8_t* data_;
    std::size_t bits_;
    std::size_t at_ = 0;
    bool failed_ = false;
};

class BitWriter {
public:
    void put(unsigned n, std::uint32_t value) {
        for (unsigned i = n; i-- > 0;) {
            if (used_ % 8 == 0) bytes_.push_back(0);
            if ((value >> i) & 1u) bytes_.back() |= static_cast<std::uint8_t>(0x80u >> (used_ % 8));
            ++used_;
        }
    }
    // The rest of the last byte stays zero, as the frame's byte alignment asks.
    std::vector<std::uint8_t> bytes() const { return bytes_; }
    std::size_t bits() const { return used_; }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t used_ = 0;
};
