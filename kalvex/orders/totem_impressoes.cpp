/*
 * Queues a card receipt for printing at a kiosk. The route rejects a body that is not JSON and
 * hands any other to LancaNovaImpressao, which first reads and converts all values and then
 * inserts one row through the shared posting runner. Both receipt copies pass through SomenteAnsi,
 * so only characters of the store's code page reach the table.
 */
#include "kalvex/orders/totem_impressoes.h"

#include <boost/json/value.hpp>

#include <cstdint>
#include <exception>
#include <stdexcept>

#include "postings/posting_retry.h"
#include "platform/db/query.h"
#include "platform/json/row_json.h"
#include "platform/text/convert.h"
#include "platform/text/utf8.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"
#include "platform/web/response.h"
#include "platform/web/router.h"

namespace bj = boost::json;

namespace Services {

namespace {

// Whether Windows-1252 has a byte for c.
bool InCp1252(char32_t c) {
    // Below 0x80 and from 0xA0 to 0xFF, Windows-1252 and Unicode give a character the same number,
    // so no lookup is needed.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return true;
    // The 32 bytes left stand for characters scattered over Unicode, such as the euro sign
    // (U+20AC) at byte 0x80, so each is compared. A result of 0 cannot match, as c is at least
    // 0x80 here.
    for (unsigned byte = 0x80; byte < 0xA0; ++byte)
        if (text::utf8::win1252Char(static_cast<unsigned char>(byte), 0) == c) return true;
    return false;
}

// The text of a member; empty when absent or null.
std::string Texto(const bj::object& obj, std::string_view key) {
    const bj::value* v = obj.if_contains(key);
    if (!v || v->is_null()) return {};
    return rowjson::valueText(*v);
}

}  // namespace

std::string SomenteAnsi(std::string_view utf8) {
    std::string out;
    // The result is never longer than the input: each step adds at most as many bytes as it
    // consumes. A three-byte character outside the page becomes one "?".
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        char32_t c = 0;
        const std::size_t len = text::utf8::decode(utf8, i, c);
        if (len == 0) {  // an invalid byte is one unknown character
            out += '?';
            ++i;
            continue;
        }
        if (InCp1252(c)) out.append(utf8.substr(i, len));
        else out += '?';
        i += len;
    }
    return out;
}

void TServiceTotemImpressoes::LancaNovaImpressao(const bj::value& corpo) {
    // Everything is read before anything is written.
    if (!corpo.is_object()) throw std::runtime_error("O corpo não é um objeto JSON");
    const bj::object& obj = corpo.get_object();
    // A number beyond the column stays whole: the row refuses it rather
    // than queue the job for kiosk 0.
    const std::int64_t totem = text::toInt64Def(Texto(obj, "NUM_MESA_COMA"), 0);
    const bj::value* sitef = obj.if_contains("SITEF");
    if (!sitef || !sitef->is_object()) throw std::runtime_error("Value 'SITEF' not found");
    // A missing or null copy is stored as empty text, whereas a missing SITEF object refuses the
    // job.
    const std::string estabelecimento = SomenteAnsi(Texto(sitef->get_object(), "VIA_ESTABELECIMENTO"));
    const std::string cliente = SomenteAnsi(Texto(sitef->get_object(), "VIA_CLIENTE"));

    db::Connection& connection = FDConnection();
    // The block may run more than once, so it creates its transaction and query anew and only
    // reads the values prepared above.
    postings::runPosting(connection, [&] {
        db::Transaction tx(connection);
        db::Query insert(connection);
        insert.setSql(
            "INSERT INTO MESA_COMA_TOTEM_IMP (IDTOTEM, VIA_ESTABELECIMENTO, VIA_CLIENTE) "
            "VALUES (:IDTOTEM, :VIA_ESTABELECIMENTO, :VIA_CLIENTE)");
        insert.setParam("IDTOTEM", totem);
        insert.setParam("VIA_ESTABELECIMENTO", estabelecimento);
        insert.setParam("VIA_CLIENTE", cliente);
        insert.execute();
        tx.commit();
    });
}

}  // namespace Services

namespace Controllers::TotemImpressoes {

void Registry(web::Router& router) {
    router.post("/totem/novaimpressao", [](web::Request& req, web::Response& res) {
        const bj::value* body = req.bodyJson();
        // Checked outside the try block, so this keeps its own status 500 instead of turning into
        // the 404 below.
        if (!body) throw web::HttpException("JSON not defined", 500);
        Services::TServiceTotemImpressoes s;
        try {
            s.LancaNovaImpressao(*body);
        } catch (const std::exception&) {
            throw web::HttpException("Impressão nao efetuada", 404);
        }
        res.status(201);
    });
}

}  // namespace Controllers::TotemImpressoes
