// parseInteger against a plain model of its rules: for every text both give
// the same value and the same error position.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "runtime/number.h"

namespace mkmid::fuzz {
namespace {

struct Expected {
    std::int32_t value;
    std::int32_t errorPos;
};

// The 1-based position of the character at `index`; positions beyond the
// 16-bit field stay at its largest value.
Expected failAt(std::size_t index) {
    return {0, static_cast<std::int32_t>(std::min<std::size_t>(index + 1, 32767))};
}

int digitValue(char c, bool hex) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (hex && c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (hex && c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Leading blanks (code 32 only), one sign, then decimal digits up to
// 2147483647 or "$" and hexadecimal digits that fit in 32 bits; the whole
// text must be used, and a text that ends too early fails behind its end.
Expected modelParse(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') {
        ++i;
    }
    bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        ++i;
    }
    bool hex = i < text.size() && text[i] == '$';
    i += hex ? 1 : 0;
    if (i == text.size()) {
        return failAt(text.size());
    }
    const std::uint64_t limit = hex ? 0xFFFFFFFFu : 2147483647u;
    std::uint64_t value = 0;
    for (; i < text.size() && digitValue(text[i], hex) >= 0; ++i) {
        value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(digitValue(text[i], hex));
        if (value > limit) {
            return failAt(i);
        }
    }
    if (i != text.size()) {
        return failAt(i);
    }
    auto bits = static_cast<std::uint32_t>(value);
    return {static_cast<std::int32_t>(negative ? 0u - bits : bits), 0};
}

}  // namespace
}  // namespace mkmid::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace mkmid;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    runtime::ParseResult got = runtime::parseInteger(text);
    fuzz::Expected want = fuzz::modelParse(text);
    if (got.value != want.value || got.errorPos != want.errorPos) {
        fuzz::fail("\"" + std::string(text) + "\": value " + std::to_string(got.value) + " at " +
                   std::to_string(got.errorPos) + ", the model gives " +
                   std::to_string(want.value) + " at " + std::to_string(want.errorPos));
    }
    return 0;
}
