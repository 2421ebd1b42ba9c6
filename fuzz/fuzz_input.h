// SPDX-License-Identifier: MIT
// The front of a fuzz input read as choices, the rest as the text under test. Short
// inputs read zeros, so every input is usable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class fuzz_input {
public:
    fuzz_input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint8_t take_byte() {
        if (size_ == 0) return 0;
        --size_;
        return *data_++;
    }
    uint16_t take_u16() {
        const uint16_t high = take_byte();
        return static_cast<uint16_t>(high << 8 | take_byte());
    }
    uint32_t take_u32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = (v << 8) | take_byte();
        return v;
    }
    // The next `count` bytes, fewer where the input ends first.
    std::string take_bytes(size_t count) {
        const size_t n = count < size_ ? count : size_;
        std::string taken(reinterpret_cast<const char*>(data_), n);
        data_ += n;
        size_ -= n;
        return taken;
    }
    std::string rest() const { return std::string(reinterpret_cast<const char*>(data_), size_); }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

private:
    const uint8_t* data_;
    size_t size_;
};
