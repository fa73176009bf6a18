// Fuzzes integer text: the reader agrees with a plain model of its rules on every text.
#include "IntegerText.h"

#include <QString>

#include <charconv>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Blanks (space, tab) first, an optional sign, "$", "0x" or "0X" for
// hexadecimal, then nothing but digits of that base, within the 32-bit signed
// range for the sign given. Works on the digits as text, then converts them
// with the standard library, a different road from the reader's.
std::optional<int32_t> model(const std::u16string &text)
{
    std::size_t i = text.find_first_not_of(u" \t");
    if (i == std::u16string::npos)
        return std::nullopt;
    const bool negative = text[i] == u'-';
    if (text[i] == u'-' || text[i] == u'+')
        ++i;
    int base = 10;
    if (text.compare(i, 1, u"$") == 0) {
        base = 16;
        i += 1;
    } else if (text.compare(i, 2, u"0x") == 0 || text.compare(i, 2, u"0X") == 0) {
        base = 16;
        i += 2;
    }
    const std::u16string digits = text.substr(std::min(i, text.size()));
    const std::u16string allowed = base == 16 ? u"0123456789abcdefABCDEF" : u"0123456789";
    if (digits.empty() || digits.find_first_not_of(allowed) != std::u16string::npos)
        return std::nullopt;

    const std::size_t significant = std::min(digits.find_first_not_of(u'0'), digits.size());
    const std::string ascii(digits.begin() + std::ptrdiff_t(significant), digits.end());
    if (ascii.size() > 12) // far beyond 32 bits in either base
        return std::nullopt;
    long long magnitude = 0;
    std::from_chars(ascii.data(), ascii.data() + ascii.size(), magnitude, base);
    const long long value = negative ? -magnitude : magnitude;
    if (value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return int32_t(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<int32_t> expected = model(text.toStdU16String());
    if (ruvo::integerFromText(text) != expected)
        std::abort();
    // The program writes integers in decimal: they read back as themselves.
    if (expected && ruvo::integerFromText(QString::number(*expected)) != expected)
        std::abort();
    return 0;
}
