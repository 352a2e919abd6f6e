#pragma once

#include "platform/HttpClient.h"

#include <QString>

#include <optional>

namespace quillo {

// What a service said about a refused request, in its own words and at most 200 characters:
// `error.message`, `error` as text, a bare JSON string or a top-level `message`, the title of an
// HTML page, or a short plain-text body. Empty when the body says nothing readable; never raw
// JSON cut mid-way.
QString serviceWords(const HttpResponse& response);

// Why a request failed, as the error note shows it: the transport error, or "HTTP <status>"
// followed by the service's words.
QString failureText(const HttpResponse& response);

// Whether a refusal may come from the request's shape (tools or pictures the model does not take),
// so that asking again without them can help: a client error other than sign-in, payment and
// rate refusals, or a server error whose words name tools or pictures.
bool mayBeShapeRefusal(const HttpResponse& response);

// How long to wait before asking a service again that refused for now, for the `attempt`-th time
// (from 0): 503 waits 1, 2, 4 s, or its Retry-After when that is at most 30 s; 429 only with such
// a Retry-After. Nothing for every other answer.
std::optional<int> transientWaitSeconds(const HttpResponse& response, int attempt);

}  // namespace quillo
