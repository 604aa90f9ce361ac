#include "kalvex/registers/pergunta_resposta.h"

#include <boost/json/object.hpp>

#include <string>

#include "platform/json/row_json.h"
#include "platform/text/convert.h"
#include "platform/web/errors.h"
#include "platform/web/router.h"

namespace Services {

namespace {

constexpr Registers::RegisterDesign kDesign{
    .search = R"(select r.ID_RESPOSTA, r.ID_PERGUNTA, r.RESPOSTA
from PERGUNTAS_RESPOSTAS r
where 1 = 1)",
    .count = R"(select count(r.ID_RESPOSTA) from PERGUNTAS_RESPOSTAS r
where 1 = 1)",
    .record = R"(select r.ID_RESPOSTA, r.ID_PERGUNTA, r.RESPOSTA
from PERGUNTAS_RESPOSTAS r)",
};

}  // namespace

TServicePerguntaResposta::TServicePerguntaResposta() : TServiceRegister(kDesign) {
    SetFieldFlags(qryCadastro, {{"ID_RESPOSTA", Providers::ReadOnly}});
}

db::Query& TServicePerguntaResposta::ListAllByPergunta(const Providers::QueryParams& AParams,
                                                       std::int64_t AIdPergunta) {
    qryPesquisa.sql().add(" and r.ID_PERGUNTA = :id_pergunta ");
    qryRecordCount.sql().add(" and r.ID_PERGUNTA = :id_pergunta ");
    qryPesquisa.setParam("id_pergunta", db::Value(AIdPergunta));
    qryRecordCount.setParam("id_pergunta", db::Value(AIdPergunta));
    return TServiceRegister::ListAll(AParams);
}

db::Query& TServicePerguntaResposta::GetByPergunta(std::int64_t AIdPergunta,
                                                   std::int64_t AIdResposta) {
    qryCadastro.markHidden("ID_PERGUNTA");
    qryCadastro.sql().add("where r.ID_RESPOSTA = :id");
    qryCadastro.sql().add("  and r.ID_PERGUNTA= :id_pergunta");
    qryCadastro.setParam("id", db::Value(AIdResposta));
    qryCadastro.setParam("id_pergunta", db::Value(AIdPergunta));
    OpenQuery(qryCadastro);
    return qryCadastro;
}

bool TServicePerguntaResposta::Append(const boost::json::value* AJson) {
    const bool ok = TServiceRegister::Append(AJson);
    qryCadastro.markHidden("ID_PERGUNTA");
    return ok;
}

}  // namespace Services

namespace Controllers::Pergunta::Resposta {

namespace {

using Services::TServicePerguntaResposta;

constexpr const char* kNotFound = "Resposta não cadastrada";

db::Query& Find(TServicePerguntaResposta& s, web::Request& req) {
    const std::int64_t pergunta = text::toInt64(req.param("id_pergunta"));
    const std::int64_t resposta = text::toInt64(req.param("id_resposta"));
    db::Query& record = s.GetByPergunta(pergunta, resposta);
    if (record.isEmpty()) throw web::HttpException(kNotFound, 404);
    return record;
}

// The question always comes from the path: whatever the body names as its
// question is dropped.
boost::json::value WithParent(const boost::json::value* body, std::string_view parent) {
    boost::json::object out = body->as_object();
    out.erase("idPergunta");
    out.erase("ID_PERGUNTA");
    out["ID_PERGUNTA"] = boost::json::string(parent);
    return out;
}

}  // namespace

void Registry(web::Router& router) {
    router.get("/pergunta/respostas", Registers::ListRoute<TServicePerguntaResposta>());
    router.get("/pergunta/:id_pergunta/respostas", [](web::Request& req, web::Response& res) {
        const std::int64_t id = text::toInt64(req.param("id_pergunta"));
        TServicePerguntaResposta s;
        db::Query& rows = s.ListAllByPergunta(req.query(), id);
        boost::json::object envelope;
        envelope["data"] = rowjson::listToJson(rows);
        envelope["records"] = static_cast<std::int64_t>(s.GetRecordCount());
        res.json(std::move(envelope));
    });
    router.get("/pergunta/:id_pergunta/respostas/:id_resposta",
               [](web::Request& req, web::Response& res) {
                   TServicePerguntaResposta s;
                   res.json(rowjson::recordToJson(Find(s, req)));
               });
    router.post("/pergunta/:id_pergunta/respostas", [](web::Request& req, web::Response& res) {
        TServicePerguntaResposta s;
        const boost::json::value* body = req.bodyJson();
        boost::json::value withParent;
        if (body && body->is_object()) {
            withParent = WithParent(body, req.param("id_pergunta"));
            body = &withParent;
        }
        if (!s.Append(body)) Registers::steps::Refused(s);
        res.status(201).json(rowjson::recordToJson(s.qryCadastro));
    });
    router.put("/pergunta/:id_pergunta/respostas/:id_resposta",
               [](web::Request& req, web::Response& res) {
                   TServicePerguntaResposta s;
                   Find(s, req);
                   if (!s.Update(req.bodyJson())) Registers::steps::Refused(s);
                   res.status(204);
               });
    router.del("/pergunta/:id_pergunta/respostas/:id_resposta",
               [](web::Request& req, web::Response& res) {
                   TServicePerguntaResposta s;
                   Find(s, req);
                   if (!s.Delete()) Registers::steps::Refused(s);
                   res.status(204);
               });
}

}  // namespace Controllers::Pergunta::Resposta
