#include "kalvex/files/enviar_arquivo.h"

#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "kalvex/files/replace_file.h"
#include "kalvex/settings.h"
#include "platform/service/config_api.h"
#include "platform/service/executable.h"
#include "platform/text/casing.h"
#include "platform/web/request.h"
#include "platform/web/response.h"
#include "platform/web/router.h"

namespace Controllers::EnviarArquivo {

namespace {

constexpr const char* kRecebido = "Recebido e salvo com sucesso";

// The file-exchange routes answer their failures as a page too: the store's
// programs read the page, never a status.
void Pagina(web::Response& res, std::string text) {
    res.status(200);
    res.contentType("text/html");
    res.send(std::move(text));
}

// File names come from the request and the page is HTML body text: markup
// in a name must come back as text, not run in the reader's browser. Plain
// names (and quotes, harmless outside attributes) pass unchanged.
std::string ComoTexto(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '&': out += "&amp;"; break;
            default: out += c;
        }
    }
    return out;
}

template <class Steps>
void ComoPagina(web::Response& res, Steps&& steps) {
    try {
        steps();
    } catch (const std::exception& e) {
        Pagina(res, ComoTexto(e.what()));
    }
}

std::string NomeUsavel(std::string_view name) {
    if (std::string why = NomeRecusado(name); !why.empty()) throw std::runtime_error(why);
    return std::string(name);
}

// Uploads land beside the program, where the store's updater picks them up.
// The bytes go from the request's body file to the target piece by piece:
// an upload of hundreds of megabytes never sits in memory.
void Gravar(std::string_view name, const web::FormField& part) {
    Uploads::ReplaceFile(service::executableDir() / NomeUsavel(name), part.reader());
}

// The text of a small field, wherever the request keeps it. No file system
// takes a name this long, so a longer one is refused unread.
std::string Texto(const web::FormField& field) {
    constexpr std::size_t kMaior = 4096;
    if (!field.inFile()) return field.content;
    if (field.size() > kMaior) throw std::runtime_error("Nome de arquivo invalido");
    std::string text(static_cast<std::size_t>(field.size()), '\0');
    const auto read = field.reader();
    std::size_t done = 0;
    while (done < text.size()) {
        const std::size_t n = read(text.data() + done, text.size() - done);
        if (n == 0) break;
        done += n;
    }
    text.resize(done);
    return text;
}

void EnviarArq(web::Request& req, web::Response& res) {
    ComoPagina(res, [&] {
        const web::FormField* file = req.formField("x-file");
        if (!file) throw std::runtime_error("Campo x-file não informado");
        const web::FormField* name = req.formField("x-name");
        if (!name) throw std::runtime_error("Campo x-name não informado");
        Gravar(Texto(*name), *file);
        Pagina(res, kRecebido);
    });
}

void EnviarArqX(web::Request& req, web::Response& res) {
    ComoPagina(res, [&] {
        std::string nomes;
        for (const web::FormField& part : req.formFields()) {
            if (!part.hasFileName || part.size() == 0) continue;
            Gravar(part.fileName, part);
            nomes = nomes.empty() ? ComoTexto(part.fileName) : nomes + " - " + ComoTexto(part.fileName);
        }
        Pagina(res, std::string(kRecebido) + " -> " + nomes);
    });
}

// A fixed file of the installation; a missing one fails with a 500 error
// object like any route failure.
web::Handler Fixo(std::string_view relative) {
    return [relative](web::Request&, web::Response& res) {
        res.streamFile(service::underRoot(Kalvex::Settings(), relative));
    };
}

void ReceberXArquivo(web::Request& req, web::Response& res) {
    ComoPagina(res, [&] {
        if (!req.hasHeader("x-file")) throw std::runtime_error("Cabeçalho x-file não informado");
        const std::string name = NomeUsavel(req.header("x-file"));
        res.streamFile(service::underRoot(Kalvex::Settings(), "Arquivos") / name);
    });
}

}  // namespace

std::string NomeRecusado(std::string_view name) {
    const bool plain = !name.empty() && name != "." && name != ".." &&
                       name.find_first_of("/\\:") == std::string_view::npos;
    bool control = false;
    for (const char c : name)
        control = control || static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    if (!plain || control) return "Nome de arquivo invalido";
    if (text::equalsIgnoreAsciiCase(name, "ConfigAPI.ini") ||
        text::equalsIgnoreAsciiCase(name, service::executablePath().filename().string()))
        return "Nome de arquivo reservado";
    return {};
}

void Registry(web::Router& router) {
    router.post("/enviararq", EnviarArq);
    router.post("/enviararqx", EnviarArqX);
    router.get("/receberret", Fixo("CORVANE_MERSALTO.exe"));
    router.get("/receberbd", Fixo("DADOS\\DADOS_MERSALTO.GDB"));
    router.get("/receberpdv", Fixo("Brelisk.exe"));
    router.get("/receberupdate", Fixo("Pilvatron.exe"));
    router.get("/receberxarquivo", ReceberXArquivo);
}

}  // namespace Controllers::EnviarArquivo
