#pragma once
// The picture routes, written once for every feature that has them: POST
// "<path>" stores the raw body (sent as "application/octet-stream") as it
// came, GET "<path>" sends the stored picture back as a binary stream. A
// feature gives its data (path, record lookup, texts, what a missing record
// means) and the two operations of its module that store and read.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "kalvex/registers/register_routes.h"

namespace Registers {

// A stored picture: its bytes, or the file on disk that holds them (sent
// from the disk).
struct Picture {
    std::string bytes;
    std::filesystem::path file;  // empty for bytes
};

// What the routes do when the lookup finds no record.
enum class WithoutRecord {
    NotFound,  // 404 with `missing`, before the body is looked at
    Stored,    // the module stores and reads the picture all the same
    Refused,   // POST: after the body check, 500 with `refusal`
};

struct PictureSpec {
    std::string_view path;     // "/funcionarios/:id/imagem"
    int lookup = 0;            // record lookup code
    std::string_view missing;  // 404 text: no picture (nor record, with NotFound)
    WithoutRecord withoutRecord = WithoutRecord::NotFound;
    std::string_view refusal = {};
    std::string_view invalid = "Imagem Invalida";  // 400 text: no raw body
};

// The handler steps, on a module the route created.
namespace picture_steps {
// The lookup, and the body: none answers 400 with `invalid`. A missing
// record answers as the spec says.
const std::string& Received(Providers::TProvidersCadastro& s, const std::string& id, const PictureSpec& spec,
                            web::Request& req);
// The lookup; a missing record answers 404 unless the module reads pictures
// without one.
void Look(Providers::TProvidersCadastro& s, const std::string& id, const PictureSpec& spec);
// The picture as the answer, or 404 with `missing` when there is none.
void Send(web::Response& res, std::optional<std::string> bytes, const PictureSpec& spec);
void Send(web::Response& res, std::optional<Picture> picture, const PictureSpec& spec);
}  // namespace picture_steps

// POST: `Salvar(bytes, id)` or `Salvar(bytes)` (on the record the lookup
// read) stores the body; false when the database refused (500 with its
// message), else 204.
template <class Service, auto Salvar>
web::Handler PostPictureRoute(PictureSpec spec) {
    return [spec](web::Request& req, web::Response& res) {
        Service s;
        const std::string id(req.param("id"));
        const std::string& bytes = picture_steps::Received(s, id, spec, req);
        bool stored = false;
        if constexpr (std::is_invocable_v<decltype(Salvar), Service&, const std::string&, const std::string&>)
            stored = (s.*Salvar)(bytes, id);
        else
            stored = (s.*Salvar)(bytes);
        if (!stored) steps::Refused(s);
        res.status(204);
    };
}

// GET: `Obter()` or `Obter(id)` reads the stored picture.
template <class Service, auto Obter>
web::Handler GetPictureRoute(PictureSpec spec) {
    return [spec](web::Request& req, web::Response& res) {
        Service s;
        const std::string id(req.param("id"));
        picture_steps::Look(s, id, spec);
        if constexpr (std::is_invocable_v<decltype(Obter), Service&, const std::string&>)
            picture_steps::Send(res, (s.*Obter)(id), spec);
        else
            picture_steps::Send(res, (s.*Obter)(), spec);
    };
}

}  // namespace Registers
