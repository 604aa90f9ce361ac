#pragma once
// The one failure type of the text conversions. Its message is the text the
// client sees in the error object, so callers let it travel unchanged.
#include <stdexcept>
#include <string>

namespace text {

struct ConversionError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace text
