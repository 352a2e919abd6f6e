/*
 * Feeds canned chat-completion response bodies to a CompletionStream and checks both what it gives
 * out while reading and the JSON body it assembles at the end. Bodies are built as server-sent
 * events by one helper, or written out by hand, then pushed by another through feed() in pieces of
 * a chosen size and closed with finish(). The text deltas are collected apart from the final body,
 * so several tests compare the two views of one answer. Most of the tests are tables of cases run
 * at more than one piece size, because the result must not depend on where the network cuts the
 * bytes.
 */
#include <gtest/gtest.h>

#include "ai/CompletionStream.h"

#include <string>
#include <vector>

using namespace quillo;
using Json = nlohmann::ordered_json;

namespace {

// Feeds `body` in pieces of `chunk` bytes (0: whole), so events and lines split anywhere.
CompletionStream readAll(const std::string& body, std::size_t chunk = 0, QString* drawn = nullptr) {
    CompletionStream stream;
    // An empty body makes the step 0, which is harmless because the loop condition 0 < 0 fails at
    // once: feed() is never called and only finish() runs.
    const std::size_t step = chunk ? chunk : body.size();
    for (std::size_t at = 0; at < body.size(); at += step) {
        const auto delta = stream.feed(QByteArray::fromStdString(body.substr(at, step)));
        // Adds up just the text that feed() hands back as it goes, which is what a live display
        // would have shown. Nothing is collected from finish(), so a case that checks this string
        // must complete its text before the last unterminated line.
        if (drawn) *drawn += delta.content;
    }
    // Needed after the last piece: a body that stops without a line break leaves its final line
    // pending until the stream is told that no more bytes will come.
    stream.finish();
    return stream;
}

// The first line end closes the data line and the second makes the blank line that ends the event,
// so sse({"x"}) gives "data: x\n\n". An event must hold no raw line break, or its tail would lose
// the "data: " prefix.
std::string sse(const std::vector<std::string>& events, const char* lineEnd = "\n") {
    std::string out;
    for (const std::string& event : events) out += "data: " + event + lineEnd + lineEnd;
    return out;
}

// Returns a reference into the given body, so the body must outlive its use. The const operator[]
// requires the keys to exist; tests for an absent "choices" use contains() instead.
const Json& message(const Json& body) { return body["choices"][0]["message"]; }

TEST(CompletionStream, TextArrivesAsItIsWrittenWhateverTheLineShape) {
    const std::string a = R"({"choices":[{"index":0,"delta":{"role":"assistant","content":"你"}}]})";
    const std::string b = R"({"choices":[{"index":0,"delta":{"content":"好"}}]})";
    const std::string c = R"({"choices":[{"index":0,"delta":{},"finish_reason":"stop"}]})";
    struct Case {
        const char* name;
        std::string body;
    };
    // Every case must end in the same text and finish reason. Two of them pull against each other:
    // with no blank lines, each data line is a complete event of its own, while in the last case
    // two data lines form one JSON object only when joined. Line count alone therefore cannot
    // decide where an event ends.
    const Case cases[] = {
        {"plain", sse({a, b, c, "[DONE]"})},
        {"CRLF", sse({a, b, c, "[DONE]"}, "\r\n")},
        {"no space after data:", "data:" + a + "\n\ndata:" + b + "\n\ndata:" + c + "\n\ndata:[DONE]\n\n"},
        {"comments and keep-alives", ": OPENROUTER PROCESSING\n\n" + sse({a}) + ":\n\n" + sse({b, c})},
        {"no [DONE] and no final line break", sse({a, b}) + "data: " + c},
        {"no blank lines between events", "data: " + a + "\ndata: " + b + "\ndata: " + c + "\n"},
        {"event and id lines", "event: message\nid: 1\n" + sse({a}) + "retry: 10\n" + sse({b, c})},
        {"one event over two data lines", "data: {\"choices\":[{\"index\":0,\n"
                                          "data: \"delta\":{\"content\":\"你\"}}]}\n\n" +
                                              sse({b, c})},
    };
    for (const Case& c0 : cases) {
        // One byte at a time also cuts inside characters: "你" is three bytes in UTF-8, so a delta
        // must not give out text until the character is complete.
        for (std::size_t chunk : {std::size_t(0), std::size_t(1), std::size_t(7)}) {
            QString drawn;
            const CompletionStream stream = readAll(c0.body, chunk, &drawn);
            EXPECT_TRUE(stream.streamed()) << c0.name;
            EXPECT_EQ(drawn, QStringLiteral("你好")) << c0.name << " chunk " << chunk;
            const Json body = stream.body();
            EXPECT_EQ(message(body)["content"], "你好") << c0.name;
            EXPECT_EQ(body["choices"][0]["finish_reason"], "stop") << c0.name;
            // A text-only answer has no tool_calls key at all, rather than an empty array.
            EXPECT_FALSE(message(body).contains("tool_calls")) << c0.name;
        }
    }
}

TEST(CompletionStream, ErrorsUsageReasoningAndOddFinishReasons) {
    // An error object inside a 200 stream is the answer, as a non-streamed error would be.
    const auto failed = readAll(
        sse({R"({"choices":[{"delta":{"content":"半"}}]})", R"({"error":{"message":"rate limited","code":429}})"}));
    EXPECT_TRUE(failed.hasError());
    // The whole body is compared, so the "半" that arrived before the error must not survive in it.
    EXPECT_EQ(failed.body(), Json::parse(R"({"error":{"message":"rate limited","code":429}})"));

    // A last usage chunk has no choices; a reasoning field under either name; no finish reason.
    for (const char* field : {"reasoning_content", "reasoning"}) {
        // Whichever field name the service used, the assembled message carries the reasoning as
        // reasoning_content, apart from the answer text. The usage chunk's empty choices array
        // must be accepted without reading a first element.
        const auto stream = readAll(
            sse({std::string(R"({"choices":[{"delta":{")") + field + R"(":"想一想"}}]})",
                 R"({"choices":[{"delta":{"content":"答"}}]})", R"({"choices":[],"usage":{"total_tokens":12}})"}));
        const Json body = stream.body();
        EXPECT_EQ(stream.reasoning(), QStringLiteral("想一想")) << field;
        EXPECT_EQ(message(body)["reasoning_content"], "想一想") << field;
        EXPECT_EQ(message(body)["content"], "答");
        EXPECT_EQ(body["usage"]["total_tokens"], 12);
        EXPECT_TRUE(body["choices"][0]["finish_reason"].is_null());
    }

    const auto cut = readAll(sse({R"({"choices":[{"delta":{"content":"长"},"finish_reason":"length"}]})"}));
    EXPECT_EQ(cut.body()["choices"][0]["finish_reason"], "length");
}

TEST(CompletionStream, ToolCallsAreAssembledFromTheirPieces) {
    struct Case {
        const char* name;
        std::vector<std::string> events;
        Json calls;  // [[id, name, arguments], ...]
    };
    // In the first case the arguments of call_a grow from "" to {"gro and then {"group":"0"}; the
    // empty id and name in the last piece must neither overwrite the known ones nor open a new
    // call. In the second, a different non-empty id at index 0 does open a new call. In the third,
    // arguments sent as an object come out as compact JSON text, like the string form.
    const Case cases[] = {
        {"pieces by index, continuations without id and name",
         {R"({"choices":[{"delta":{"tool_calls":[{"index":0,"id":"call_a","type":"function","function":{"name":"list_diff_images","arguments":""}}]}}]})",
          R"({"choices":[{"delta":{"tool_calls":[{"index":0,"function":{"arguments":"{\"gro"}}]}}]})",
          R"({"choices":[{"delta":{"tool_calls":[{"index":0,"id":"","function":{"name":"","arguments":"up\":\"0\"}"}}]}}]})",
          R"({"choices":[{"delta":{"tool_calls":[{"index":1,"id":"call_b","function":{"name":"send_diff_image"}}]}}]})",
          R"({"choices":[{"delta":{"tool_calls":[{"index":1,"function":{"arguments":"{\"tag\":\"差分#1\"}"}}]},"finish_reason":"tool_calls"}]})"},
         Json::parse(
             R"([["call_a","list_diff_images","{\"group\":\"0\"}"],["call_b","send_diff_image","{\"tag\":\"差分#1\"}"]])")},
        {"whole calls, two at one index with different ids",
         {R"({"choices":[{"delta":{"tool_calls":[{"index":0,"id":"x1","function":{"name":"view_diff_image","arguments":"{\"tag\":\"a\"}"}}]}}]})",
          R"({"choices":[{"delta":{"tool_calls":[{"index":0,"id":"x2","function":{"name":"send_diff_image","arguments":"{\"tag\":\"b\"}"}}]}}]})"},
         Json::parse(R"([["x1","view_diff_image","{\"tag\":\"a\"}"],["x2","send_diff_image","{\"tag\":\"b\"}"]])")},
        {"arguments as an object, no index",
         {R"({"choices":[{"delta":{"tool_calls":[{"id":"o1","function":{"name":"read_file","arguments":{"path":"a.txt"}}}]}}]})"},
         Json::parse(R"([["o1","read_file","{\"path\":\"a.txt\"}"]])")},
    };
    for (const Case& c : cases) {
        for (std::size_t chunk : {std::size_t(0), std::size_t(5)}) {
            // Kept in a named local because calls refers into it.
            const Json body = readAll(sse(c.events), chunk).body();
            const Json& calls = message(body)["tool_calls"];
            // Stops the test on a wrong count, since the loop below indexes the expected list by
            // the position of the actual calls.
            ASSERT_EQ(calls.size(), c.calls.size()) << c.name;
            for (std::size_t i = 0; i < calls.size(); ++i) {
                EXPECT_EQ(calls[i]["id"], c.calls[i][0]) << c.name << " #" << i;
                EXPECT_EQ(calls[i]["type"], "function");
                EXPECT_EQ(calls[i]["function"]["name"], c.calls[i][1]) << c.name << " #" << i;
                EXPECT_EQ(calls[i]["function"]["arguments"], c.calls[i][2]) << c.name << " #" << i;
            }
        }
    }
}

// Without events, a complete JSON document is used as the body as it stands. Empty input and
// non-JSON text both lead to a body without "choices", which is how a caller can tell that no
// answer came.
TEST(CompletionStream, APlainJsonAnswerOrNothingAtAll) {
    const std::string plain =
        "{\n  \"choices\": [{\"message\": {\"role\": \"assistant\", \"content\": \"整段\"}}]\n}\n";
    const auto stream = readAll(plain, 3);
    EXPECT_FALSE(stream.streamed());
    EXPECT_EQ(message(stream.body())["content"], "整段");

    const auto empty = readAll("");
    EXPECT_FALSE(empty.streamed());
    EXPECT_TRUE(empty.body().is_object());
    EXPECT_FALSE(empty.body().contains("choices"));

    const auto text = readAll("Bad Gateway");
    EXPECT_FALSE(text.body().contains("choices"));
}

// What a broken or hostile service can send: nothing it says sizes an allocation or nests past
// the bound, and the events around the bad one still arrive.
TEST(CompletionStream, HostilePiecesAreSkippedAndTheRestArrives) {
    const std::string before = R"({"choices":[{"delta":{"content":"前"}}]})";
    const std::string after = R"({"choices":[{"delta":{"content":"后"}}]})";
    // Balanced brackets, so this is valid JSON, and at 100,000 bytes it stays below the 1 MB line
    // bound. It is the depth that gets such an event skipped, not its length.
    const std::string deep = std::string(50000, '[') + std::string(50000, ']');
    struct Case {
        const char* name;
        std::vector<std::string> events;
        std::size_t calls;  // tool calls assembled
    };
    // A huge index still yields one call, so the index serves as a label for matching pieces and
    // not as a position in an array. With arguments nested too deep the entire event is dropped,
    // id and name included, hence no call.
    const Case cases[] = {
        {"a tool-call index of 2^62",
         {before,
          R"({"choices":[{"delta":{"tool_calls":[{"index":4611686018427387904,"id":"h","function":{"name":"x","arguments":"{}"}}]}}]})",
          after},
         1},
        {"a tool-call index of two thousand million",
         {before,
          R"({"choices":[{"delta":{"tool_calls":[{"index":2000000000,"id":"h","function":{"name":"x","arguments":"{}"}}]}}]})",
          after},
         1},
        {"an event nested 50,000 deep", {before, R"({"choices":[{"delta":{"content":)" + deep + "}}]}", after}, 0},
        {"tool arguments nested 50,000 deep",
         {before,
          R"({"choices":[{"delta":{"tool_calls":[{"index":0,"id":"d","function":{"name":"x","arguments":)" + deep +
              "}}]}}]}",
          after},
         0},
    };
    for (const Case& c : cases) {
        for (std::size_t chunk : {std::size_t(0), std::size_t(4096)}) {
            QString drawn;
            const Json body = readAll(sse(c.events), chunk, &drawn).body();
            EXPECT_EQ(drawn, QStringLiteral("前后")) << c.name;
            EXPECT_EQ(message(body)["content"], "前后") << c.name;
            // The default array stands in for the missing key when no call was assembled;
            // message(body)["tool_calls"] would need the key to be there.
            EXPECT_EQ(message(body).value("tool_calls", Json::array()).size(), c.calls) << c.name;
        }
    }
}

TEST(CompletionStream, AnOverlongLineIsDroppedWholeAndTheStreamGoesOn) {
    const std::string before = "data: " + std::string(R"({"choices":[{"delta":{"content":"前"}}]})") + "\n\n";
    const std::string after = "data: " + std::string(R"({"choices":[{"delta":{"content":"后"}}]})") + "\n\n";
    // A line of 3 MB (past the 1 MB bound) that would be a valid event if it were kept.
    const std::string huge = "data: " + std::string(R"({"choices":[{"delta":{"content":")") +
                             std::string(3 * 1024 * 1024, 'x') + "\"}}]}\n\n";
    // Data lines that never become JSON, more than the bound in all.
    std::string noise;
    // Each line is about 64 KB, well within the bound for a single line, but the 40 together reach
    // about 2.5 MB. This exercises the limit on data lines held while waiting for their JSON to
    // become complete.
    for (int i = 0; i < 40; ++i) noise += "data: {\"never\":" + std::string(64 * 1024, '1') + "\n";
    // The extra line break after the noise is the blank line that ends its event, so the following
    // one starts afresh.
    for (const std::string& bad : {huge, noise + "\n"}) {
        QString drawn;
        // In 64 KB pieces the huge line spans some 49 calls to feed(), so the dropping must carry
        // over from call to call until that line's end. None of its x characters may show up in
        // the drawn text or in the body.
        const auto stream = readAll(before + bad + after, 64 * 1024, &drawn);
        EXPECT_EQ(drawn, QStringLiteral("前后"));
        EXPECT_EQ(message(stream.body())["content"], "前后");
    }
}

}  // namespace
