#include "ips/suffix_array.h"

#if defined(KELVARIN_HAVE_DIVSUFSORT)
#include <divsufsort.h>
#endif

#include <algorithm>
#include <cstdint>
#include <new>

namespace {

// Induced sorting (SA-IS) of s[0..n), each value below k, into sa. A
// virtual end marker below every value ends the text. Suffixes are S-type
// when smaller than the suffix after them, L-type otherwise; an LMS
// position is an S-type one after an L-type one. The LMS substrings are
// sorted by one induction, named, and their order found from the reduced
// string of names (recursively when names repeat); a second induction
// from the sorted LMS suffixes sorts all.
template <class Symbol>
void InducedSort(const Symbol* s, std::int32_t n, std::int32_t k, std::int32_t* sa) {
    if (n == 0) {
        return;
    }
    if (n == 1) {
        sa[0] = 0;
        return;
    }
    const auto size = std::size_t(n);
    std::vector<bool> sType(size, false); // the last suffix is L-type: the marker is smaller
    for (std::int32_t i = n - 2; i >= 0; --i) {
        const auto at = std::size_t(i);
        sType[at] = s[at] < s[at + 1] || (s[at] == s[at + 1] && sType[at + 1]);
    }
    auto isLms = [&](std::int32_t i) {
        return i > 0 && sType[std::size_t(i)] && !sType[std::size_t(i - 1)];
    };
    std::vector<std::int32_t> counts(std::size_t(k) + 1, 0);
    for (std::size_t i = 0; i < size; ++i) {
        ++counts[std::size_t(s[i]) + 1];
    }
    for (std::size_t c = 1; c < counts.size(); ++c) {
        counts[c] += counts[c - 1]; // counts[c]: start of bucket c, counts[c + 1] its end
    }
    std::vector<std::int32_t> bucket(static_cast<std::size_t>(k));
    auto induce = [&](const std::vector<std::int32_t>& lms) {
        std::fill(sa, sa + n, -1);
        for (std::size_t c = 0; c < bucket.size(); ++c) {
            bucket[c] = counts[c + 1];
        }
        for (std::size_t j = lms.size(); j-- > 0;) {
            const std::int32_t p = lms[j];
            sa[--bucket[std::size_t(s[std::size_t(p)])]] = p;
        }
        for (std::size_t c = 0; c < bucket.size(); ++c) {
            bucket[c] = counts[c];
        }
        // The suffix after the marker's: the last one, L-type.
        sa[bucket[std::size_t(s[size - 1])]++] = n - 1;
        for (std::size_t r = 0; r < size; ++r) {
            const std::int32_t j = sa[r] - 1;
            if (sa[r] > 0 && !sType[std::size_t(j)]) {
                sa[bucket[std::size_t(s[std::size_t(j)])]++] = j;
            }
        }
        for (std::size_t c = 0; c < bucket.size(); ++c) {
            bucket[c] = counts[c + 1];
        }
        for (std::size_t r = size; r-- > 0;) {
            const std::int32_t j = sa[r] - 1;
            if (sa[r] > 0 && sType[std::size_t(j)]) {
                sa[--bucket[std::size_t(s[std::size_t(j)])]] = j;
            }
        }
    };

    std::vector<std::int32_t> lms;
    for (std::int32_t i = 1; i < n; ++i) {
        if (isLms(i)) {
            lms.push_back(i);
        }
    }
    induce(lms);
    // Names of the LMS substrings (from an LMS position to the next one,
    // both included) in sorted order; LMS positions are never neighbours,
    // so position / 2 indexes them.
    std::vector<std::int32_t> nameOf(size / 2 + 1, -1);
    auto sameSubstring = [&](std::int32_t a, std::int32_t b) {
        for (std::int32_t d = 0;; ++d) {
            if (a + d == n || b + d == n) {
                return false; // the marker is unique
            }
            const auto x = std::size_t(a + d);
            const auto y = std::size_t(b + d);
            if (s[x] != s[y] || sType[x] != sType[y]) {
                return false;
            }
            if (d > 0 && (isLms(a + d) || isLms(b + d))) {
                return isLms(a + d) && isLms(b + d);
            }
        }
    };
    std::int32_t names = 0;
    std::int32_t previous = -1;
    for (std::size_t r = 0; r < size; ++r) {
        const std::int32_t p = sa[r];
        if (!isLms(p)) {
            continue;
        }
        if (previous < 0 || !sameSubstring(previous, p)) {
            ++names;
        }
        nameOf[std::size_t(p) / 2] = names - 1;
        previous = p;
    }
    const auto count = lms.size();
    std::vector<std::int32_t> order(count);
    {
        std::vector<std::int32_t> reduced(count);
        for (std::size_t j = 0; j < count; ++j) {
            reduced[j] = nameOf[std::size_t(lms[j]) / 2];
        }
        nameOf = {};
        if (std::size_t(names) == count) {
            for (std::size_t j = 0; j < count; ++j) {
                order[std::size_t(reduced[j])] = std::int32_t(j);
            }
        } else {
            InducedSort(reduced.data(), std::int32_t(count), names, order.data());
        }
    }
    for (auto& j : order) {
        j = lms[std::size_t(j)];
    }
    lms = {};
    induce(order);
}

} // namespace

std::vector<std::int32_t> SuffixArrayByInducedSorting(std::span<const std::uint8_t> text) {
    if (text.size() > std::size_t(INT32_MAX)) {
        throw std::bad_alloc();
    }
    std::vector<std::int32_t> sa(text.size());
    InducedSort(text.data(), std::int32_t(text.size()), 256, sa.data());
    return sa;
}

std::vector<std::int32_t> SuffixArray(std::span<const std::uint8_t> text) {
#if defined(KELVARIN_HAVE_DIVSUFSORT)
    if (text.size() > std::size_t(INT32_MAX)) {
        throw std::bad_alloc();
    }
    std::vector<std::int32_t> sa(text.size());
    // The sorter fails only when it cannot get its working memory.
    if (!text.empty() && divsufsort(text.data(), sa.data(), std::int32_t(text.size())) != 0) {
        throw std::bad_alloc();
    }
    return sa;
#else
    return SuffixArrayByInducedSorting(text);
#endif
}
