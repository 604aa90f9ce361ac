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

namespace {

// The file's text: the body and a line break. Its folder is made when missing.
std::string linhaEmPasta(const std::filesystem::path& pasta, std::string_view conteudo) {
    std::error_code ec;
    std::filesystem::create_directories(pasta, ec);
    std::string texto;
    texto.reserve(conteudo.size() + 1);
    texto.append(conteudo).push_back('\n');
    return texto;
}

}  // namespace

void gravarArquivo(const std::filesystem::path& arquivo, std::string_view conteudo) {
    // Orders arrive at the same moment: each writes a file of its own and
    // renames it into place, so the file always holds one whole body. A log
    // of what came in: no flush to disk.
    const std::string texto = linhaEmPasta(arquivo.parent_path(), conteudo);
    try {
        files::replaceFile(arquivo, texto, files::Durability::atomicOnly);
    } catch (const files::ReplaceError&) {
        throw std::runtime_error("Não foi possível gravar o arquivo " + arquivo.filename().string());
    }
}

void gravarArquivoNovo(const std::filesystem::path& pasta, std::string_view nome, std::string_view extensao,
                       std::string_view conteudo) {
    const std::string texto = linhaEmPasta(pasta, conteudo);
    try {
        files::createFile(pasta, nome, extensao, texto, files::Durability::atomicOnly);
    } catch (const files::ReplaceError&) {
        throw std::runtime_error("Não foi possível gravar o arquivo " + std::string(nome) + std::string(extensao));
    }
}

}  // namespace Services::Webhook::Mesa::Itens::comum
