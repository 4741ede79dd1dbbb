#pragma once
// Hands a text to nlohmann's SAX parser one byte at a time and remembers how far it has read,
// so that readers can name the position of a fault although SAX events carry none.
#include <cstddef>
#include <iterator>

namespace common {

struct CountingIterator {
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    const char* p = nullptr;
    const char** high_water = nullptr;  // the furthest byte any copy has reached
    const char* stray_nul = nullptr;    // read as another invalid byte; the parser would take it for the end

    reference operator*() const {
        static constexpr char kInvalid = '\x01';
        return p == stray_nul ? kInvalid : *p;
    }
    CountingIterator& operator++() {
        ++p;
        if (p > *high_water) *high_water = p;
        return *this;
    }
    CountingIterator operator++(int) {
        auto old = *this;
        ++*this;
        return old;
    }
    friend bool operator==(const CountingIterator& a, const CountingIterator& b) { return a.p == b.p; }
};

}  // namespace common
