#pragma once
// The pipeline stages shared by both services. Install them outermost first;
// kalvex uses, in this order: compression(1024), jsonBody(), handleException(),
// octetStream(), etag(), tokenCheck(secret, exempt), cors().

#include "platform/web/middleware.h"

#include <cstddef>
#include <string>
#include <vector>

namespace web {

// Way out: bodies larger than threshold bytes are compressed at level 9 when
// the lower-cased Accept-Encoding names "deflate" (zlib stream, preferred) or
// "gzip"; Content-Encoding tells which.
Middleware compression(std::size_t threshold = 1024);

// Way in: PUT/POST/PATCH whose Content-Type contains "application/json" get
// their body checked (lenient: raw control characters in strings pass); a body
// that does not parse or is empty is refused with 400 "Invalid JSON". The
// tree is built on the first Request::bodyJson(), after the later stages.
// Way out, always: a JSON content becomes its ASCII text with the type
// "application/json; charset=UTF-8".
Middleware jsonBody();

// HttpException -> {"error": message} with its status; any other exception ->
// {"error": what()} with 500, or the status already set when it is 400 or
// above. A Stop passes unchanged.
Middleware handleException();

// Way in: PUT/POST/PATCH with Content-Type exactly "application/octet-stream"
// expose their body as the request's body stream. Way out: a stream content
// gets "application/octet-stream" and "Content-Disposition: attachment"
// unless the handler set them.
Middleware octetStream();

// Way out: a JSON content gets "ETag" = upper-case hex MD5 of its JSON text;
// an If-None-Match equal to it turns the answer into 304 without a body.
Middleware etag();

// Way in: bearer-token check. Paths matching one of exemptRoutes (":name"
// segments match any one segment; a trailing "/" is optional) pass untouched.
// The token comes from the "authorization" header or, when that is missing or
// blank, from the query key "authorization" in any case. Refusals are 401
// bare texts. The verified claims are attached to the request.
Middleware tokenCheck(std::string secret, std::vector<std::string> exemptRoutes = {});

// Way in: the five CORS headers; OPTIONS ends here with 204.
Middleware cors();

}  // namespace web
