#pragma once

#include "ai/AiChatState.h"
#include "platform/HttpClient.h"

#include <QString>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <memory>
#include <string>
#include <utility>

namespace quillo {

struct AiChatSessionCore;

// The answer of one completion request: the response when the service answered with a 2xx
// status, else why it failed.
struct CompletionOutcome {
    bool ok = false;
    HttpResponse response;
    QString error;
};

// The completion address of a base address: "" gives the default service's; otherwise one
// trailing "/" is dropped and "/chat/completions" added unless it is already there.
QString completionAddress(const QString& baseAddress);

// The paragraph that keeps the model's tool use in line; sent once, after the system prompt.
const QString& toolDisciplineParagraph();

// The history without tool turns and pictures, for services that refuse them.
nlohmann::ordered_json strippedMessages(const nlohmann::ordered_json& messages);

// The POST of a completion body to the state's service. Plain http is allowed where the user
// chose the address (the custom provider, a model server elsewhere on the network); the hosted
// presets' addresses are https.
HttpRequest completionRequest(const AiChatState& state, nlohmann::ordered_json body);

// The thinking of an answer's message and the key it came under; empty when it has none.
std::pair<std::string, QString> reasoningOf(const nlohmann::ordered_json& message);

// One POST of the messages to the conversation's service, with the tool definitions and the
// discipline paragraph when `withTools`; a streamed answer is drawn as the core's draft while it
// arrives. What a service turned out not to take (streaming, turns without their thinking) is
// remembered for the rest of the run of the application and the request asked again without it.
// Never throws.
QCoro::Task<CompletionOutcome> requestCompletion(std::shared_ptr<AiChatSessionCore> core,
                                                 nlohmann::ordered_json messages, bool withTools);
// The request, a busy service asked again after a short wait, then the stripped retries a service
// that refuses tools or pictures gets.
QCoro::Task<CompletionOutcome> requestCompletionWithFallbacks(std::shared_ptr<AiChatSessionCore> core,
                                                              nlohmann::ordered_json messages);

}  // namespace quillo
