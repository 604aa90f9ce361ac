#pragma once
// multipart/form-data bodies, held in memory or in a body file. Both are read
// by one parser, so a body gives the same fields wherever it was kept.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/web/request.h"

namespace web {

class SpooledBody;

// How much of a body file is looked at at once.
inline constexpr std::size_t kFormBlockSize = 64 * 1024;
// A part of a body file without a file name is copied into memory up to
// this size, and only while the parts copied so far stay within
// kFormHeldBytes; every other part is read from the file when asked for.
inline constexpr std::size_t kFormFieldInMemory = 1024 * 1024;
inline constexpr std::size_t kFormHeldBytes = 4 * 1024 * 1024;
// The longest part header line read from a body file, and the most parts
// taken from one: what a body file costs in memory stays bounded however
// it is cut.
inline constexpr std::size_t kFormHeaderLine = 64 * 1024;
inline constexpr std::size_t kFormParts = 10000;

std::vector<FormField> parseMultipart(std::string_view body, std::string_view boundary);
std::vector<FormField> parseMultipart(const std::shared_ptr<const SpooledBody>& body, std::string_view boundary,
                                      std::size_t blockSize = kFormBlockSize);

// The parameter `key` of a header value such as
// form-data; name="x-file"; filename="a.txt" (quoted or bare).
std::optional<std::string> headerParam(std::string_view value, std::string_view key);

}  // namespace web
