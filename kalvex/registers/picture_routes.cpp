/*
 * Does the run-time part of the picture handlers: finds the record, takes the raw body and sends
 * the stored picture. The spec decides whether a missing record stops the request, and each
 * failure leaves as an HTTP exception.
 */
#include "kalvex/registers/picture_routes.h"

#include "platform/web/errors.h"

namespace Registers::picture_steps {

namespace {

db::Query& Lookup(Providers::TProvidersCadastro& s, const std::string& id, const PictureSpec& spec) {
    if (spec.withoutRecord == WithoutRecord::NotFound) return steps::Find(s, id, spec.lookup, spec.missing);
    return s.GetById(id, spec.lookup);
}

}  // namespace

const std::string& Received(Providers::TProvidersCadastro& s, const std::string& id, const PictureSpec& spec,
                            web::Request& req) {
    // The order decides which error wins: a missing record under NotFound, then a missing body,
    // then a missing record under Refused.
    const db::Query& record = Lookup(s, id, spec);
    const std::string* bytes = req.bodyStream();
    if (!bytes) throw web::HttpException(std::string(spec.invalid), 400);
    if (spec.withoutRecord == WithoutRecord::Refused && record.isEmpty())
        throw web::HttpException(std::string(spec.refusal), 500);
    // Refers to the request's own body, so it must not be used after the request ends.
    return *bytes;
}

void Look(Providers::TProvidersCadastro& s, const std::string& id, const PictureSpec& spec) { Lookup(s, id, spec); }

void Send(web::Response& res, std::optional<std::string> bytes, const PictureSpec& spec) {
    if (!bytes) throw web::HttpException(std::string(spec.missing), 404);
    res.stream(std::move(*bytes));
}

void Send(web::Response& res, std::optional<Picture> picture, const PictureSpec& spec) {
    if (!picture) throw web::HttpException(std::string(spec.missing), 404);
    // A path, when there is one, takes precedence over the bytes.
    if (picture->file.empty())
        res.stream(std::move(picture->bytes));
    else
        res.streamFile(picture->file);
}

}  // namespace Registers::picture_steps
