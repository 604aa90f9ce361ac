#pragma once
// Reading the webhooks' messages and writing their files: shared by the two
// webhook services, not part of the module's face.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/text/datetime.h"
#include "postings/posting_body.h"

namespace Services::Webhook::Mesa::Itens::comum {

// The messages' keys, refused in the words the services' apps know: a text
// key absent or null is "", an object or array where a text belongs fails
// the message, as does a required object or list that is absent or of
// another type.
inline constexpr postings::BodyReader leitor{postings::kValueWords};

// At most `largura` characters: a value longer than its column is cut to
// the column instead of failing the whole order.
std::string cortar(std::string_view s, std::size_t largura);

// An order's date and time in any form that names it without doubt (ISO
// 8601 with "T" or a blank, one- or two-digit fields, fractional seconds, an
// offset converted to local time), read the same way whatever the host's
// locale.
bool lerDataHora(std::string_view s, text::DateTime& out);
text::DateTime dataHora(std::string_view s);  // throws text::ConversionError

// Creates the file's folder when missing and replaces the file with the
// text and a line break; throws when it cannot be written.
void gravarArquivo(const std::filesystem::path& arquivo, std::string_view conteudo);
// The same as a new file `nome` + `extensao` in `pasta`; when that name is
// taken, `nome` + "_2" + `extensao`, "_3", ...: a file is never replaced.
void gravarArquivoNovo(const std::filesystem::path& pasta, std::string_view nome, std::string_view extensao,
                       std::string_view conteudo);

}  // namespace Services::Webhook::Mesa::Itens::comum
