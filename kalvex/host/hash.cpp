/*
 * Answers a POST with stored tokens once the access code in its body matches the setting. Listar
 * checks the code before it creates the service, so a refused request runs no query here. The
 * service narrows the search and the count to one company, then leaves the listing to its base
 * class.
 */
#include "kalvex/host/hash.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <cstdint>

#include "kalvex/settings.h"
#include "platform/json/row_json.h"
#include "platform/web/errors.h"
#include "platform/web/router.h"

namespace Services {

namespace {

constexpr Registers::RegisterDesign kDesign{
    .search = R"(SELECT (TOKEN)AS CHAVE
FROM MESA_COMA_ACESSOS
WHERE 1 = 1)",
    .count = R"(SELECT COUNT(TOKEN)
FROM MESA_COMA_ACESSOS
WHERE 1 = 1)",
    .record = {},
};

}  // namespace

TServiceHash::TServiceHash() : TServiceRegister(kDesign) {}

db::Query& TServiceHash::ListAll(const Providers::QueryParams& AParams) {
    // No wildcard in the value: only that company's tokens.
    for (db::Query* q : {&qryPesquisa, &qryRecordCount}) {
        // Search and count need the same condition, or the total in the answer would count other
        // companies' tokens too.
        q->sql().add("and EMPRESA like :hashzund");
        q->setParam("hashzund", db::Value("ZUNDHASH"));
    }
    return TProvidersCadastro::ListAll(AParams);
}

}  // namespace Services

namespace Controllers::Hash {

bool ChaveConfere(std::string_view sent, std::string_view code) {
    // Must come before the loop, whose index is taken modulo code.size(): zero there would be a
    // division by zero.
    if (code.empty()) return false;
    // A wrong length is noted, not returned at once, so the loop still runs over all of `sent`.
    // "abab" against "ab" agrees at every byte and is refused by this 1 alone.
    unsigned diff = sent.size() != code.size() ? 1u : 0u;
    for (std::size_t i = 0; i < sent.size(); ++i)
        diff |= static_cast<unsigned char>(sent[i]) ^ static_cast<unsigned char>(code[i % code.size()]);
    return diff == 0;
}

namespace {

void Listar(web::Request& req, web::Response& res) {
    const boost::json::value* body = req.bodyJson();
    // A missing body or one that isn't an object gets the same 400 as a missing key.
    const boost::json::value* sent =
        body && body->is_object() ? body->get_object().if_contains("chaveenvio") : nullptr;
    if (!sent || sent->is_null()) throw web::HttpException("Chave de envio não informada", 400);
    const std::string value = sent->is_string() ? std::string(sent->get_string()) : rowjson::valueText(*sent);
    if (!ChaveConfere(value, Kalvex::Settings().chavehash))
        throw web::HttpException("Chave de envio incorreta", 400);

    Services::TServiceHash s;
    db::Query& rows = s.ListAll(req.query());
    if (rows.isEmpty()) throw web::HttpException("Hash não encontrado", 404);
    // Objects even with the one column: the partner's apps read "chave".
    boost::json::array data;
    for (auto& token : rowjson::listToJson(rows))
        data.push_back(boost::json::object{{"chave", std::move(token)}});
    Registers::steps::ListAnswer(res, std::move(data), static_cast<std::int64_t>(s.GetRecordCount()));
}

}  // namespace

void Registry(web::Router& router) { router.post("/hash", Listar); }

}  // namespace Controllers::Hash
