#include "dorvan/webhook_comum.h"

#include <stdexcept>
#include <system_error>

#include "platform/files/replace.h"
#include "platform/text/calendar.h"
#include "platform/text/chars.h"
#include "platform/text/errors.h"

namespace Services::Webhook::Mesa::Itens::comum {

std::string cortar(std::string_view s, std::size_t largura) { return text::leftChars(s, largura); }

bool lerDataHora(std::string_view s, text::DateTime& out) { return text::tryParseLocalDateTime(s, out); }

text::DateTime dataHora(std::string_view s) {
    text::DateTime dt;
    if (!lerDataHora(s, dt)) throw text::ConversionError("'" + std::string(s) + "' is not a valid date and time");
    return dt;
}

void gravarArquivo(const std::filesystem::path& arquivo, std::string_view conteudo) {
    // Orders arrive at the same moment: each writes a file of its own and
    // renames it into place, so the file always holds one whole body. A log
    // of what came in: no flush to disk.
    std::error_code ec;
    std::filesystem::create_directories(arquivo.parent_path(), ec);
    std::string texto;
    texto.reserve(conteudo.size() + 1);
    texto.append(conteudo).push_back('\n');
    try {
        files::replaceFile(arquivo, texto, files::Durability::atomicOnly);
    } catch (const files::ReplaceError&) {
        throw std::runtime_error("Não foi possível gravar o arquivo " + arquivo.filename().string());
    }
}

}  // namespace Services::Webhook::Mesa::Itens::comum
