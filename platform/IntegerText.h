// Reading a 32-bit signed integer typed by a user or stored in the settings file.
#pragma once

#include <QStringView>

#include <cstdint>
#include <optional>

namespace ruvo {

// Leading blanks are skipped, then an optional sign, then decimal digits, or
// hexadecimal ones after "$", "0x" or "0X". Anything else, trailing blanks
// included, an empty text or a value outside the 32-bit signed range gives
// no value.
std::optional<int32_t> integerFromText(QStringView text);

} // namespace ruvo
