/*
 * Lets the model write to a student's notebook through two tools, and puts the notebook's text
 * into outgoing requests. A tool call passes through executeMemoryTool, which picks the operation
 * by name and turns the notebook's Change into the JSON answer, so a refused call becomes a result
 * too. For a request, addNotebookTo ranks the entries against the teacher's last words and extends
 * the system message. Both directions depend on the shared-memory switch and a nonzero student id.
 */
#include "ai/MemoryTools.h"

#include "ai/ToolSupport.h"
#include "store/JsonText.h"
#include "students/StudentNotebook.h"

namespace quillo {

using Json = nlohmann::ordered_json;

namespace {

const QString kRemember = QStringLiteral("remember");
const QString kForget = QStringLiteral("forget");

// Called after the change, so `count` already includes it and the model can compare it with
// `capacity`.
Json changeResult(const StudentNotebook& notebook, const QString& id) {
    Json result = Json::object();
    result["ok"] = true;
    result["id"] = utf8(id);
    result["count"] = notebook.entries().size();
    result["capacity"] = StudentNotebook::maxEntries;
    return result;
}

// Content is either a plain string or an array of parts. Text parts are joined by line breaks and
// other parts skipped: "a", a picture, "b" gives "a\nb". Any other JSON type gives "".
QString textOfContent(const Json& content) {
    if (content.is_string()) return qs(content.get<std::string>());
    QString text;
    if (content.is_array()) {
        for (const Json& part : content) {
            // value() throws on anything but an object, hence the check before it. The null Json
            // default lets a missing or non-string type compare unequal instead of throwing.
            if (part.is_object() && part.value("type", Json()) == "text" && part.contains("text"))
                text += (text.isEmpty() ? QString() : QStringLiteral("\n")) + jsonText(part["text"]);
        }
    }
    return text;
}

}  // namespace

Json memoryToolDefinitions() {
    // The same for every request: made once.
    static const Json definitions = [] {
        Json list = Json::array();
        list.push_back(
            toolDefinition("remember",
                           "记下关于老师或你们共同经历、以后用得上的一件事（每条≤300字），与老师的所有聊天共享。"
                           "改写已有的一条时，把它的 id（如 m3）作为 replace_id 传入。",
                           {{"text", "要记住的事，一句完整的话"}, {"replace_id", "可选：要改写的记忆 id"}}, {"text"}));
        list.push_back(toolDefinition("forget", "删掉一条不对或不再需要的记忆。", {{"id", "记忆 id，如 m3"}}, {"id"}));
        return list;
    }();
    return definitions;
}

bool isMemoryTool(const QString& name) { return name == kRemember || name == kForget; }

bool memoryToolsOffered(const AiChatState& state) {
    return state.toolsOn && state.sharedMemoryOn && state.currentStudent.id != 0;
}

MemoryToolOutcome executeMemoryTool(StudentNotebook& notebook, const QString& chatTileUID, const QString& name,
                                    const Json& arguments) {
    MemoryToolOutcome outcome;
    StudentNotebook::Change change;
    if (name == kRemember) {
        change = notebook.remember(argumentText(arguments, "text"), chatTileUID,
                                   argumentText(arguments, "replace_id").trimmed());
        if (change.ok) {
            // Read back from the notebook, so the notice quotes the entry as stored, not the
            // argument as sent.
            if (const MemoryEntry* entry = notebook.entry(change.id)) outcome.remembered = entry->text;
        }
    } else if (name == kForget) {
        const QString id = argumentText(arguments, "id").trimmed();
        change = id.isEmpty() ? StudentNotebook::Change{false, QStringLiteral("缺少要删掉的记忆 id"), {}}
                              : notebook.forget(id);
    } else {
        change = {false, QStringLiteral("未知工具: ") + name, {}};
    }
    outcome.changed = change.ok;
    outcome.result = change.ok ? changeResult(notebook, change.id) : toolFailure(change.error);
    return outcome;
}

// Walks from the newest message back. A user turn without text parts still ends the search, giving
// "" and not an older turn's words.
QString lastTeacherText(const Json& history) {
    if (!history.is_array()) return {};
    for (auto it = history.rbegin(); it != history.rend(); ++it) {
        if (!it->is_object() || it->value("role", Json()) != "user" || !it->contains("content")) continue;
        const QString text = textOfContent((*it)["content"]);
        // The picture notes the loop adds after a run are not the teacher's words.
        if (text.startsWith(QStringLiteral("【图片记录】"))) continue;
        return text;
    }
    return {};
}

void addNotebookTo(Json& messages, const AiChatState& state, StudentNotebooks& notebooks) {
    if (!state.sharedMemoryOn || state.currentStudent.id == 0) return;
    // The notebook only extends a leading system message; without one the request stays as it is.
    if (!messages.is_array() || messages.empty() || !messages[0].is_object() ||
        messages[0].value("role", Json()) != "system")
        return;
    const std::shared_ptr<StudentNotebook> notebook = notebooks.of(state.currentStudent.id);
    const QString part = notebookPrompt(*notebook, notebook->relevantIds(lastTeacherText(messages)));
    if (part.isEmpty()) return;
    Json& system = messages[0];
    const QString content = system.contains("content") ? jsonText(system["content"]) : QString();
    // This appends, so a second call on the same messages would add the notebook twice.
    system["content"] = utf8(content + QStringLiteral("\n\n") + part);
}

QString rememberedNotice(const QString& studentName, const QString& text) {
    QString line = text.section(QLatin1Char('\n'), 0, 0).simplified();
    constexpr int shown = 40;
    // Counted in code points, so the cut cannot split a surrogate pair: 41 characters become 40
    // and an ellipsis.
    const QList<uint> characters = line.toUcs4();
    if (characters.size() > shown)
        line =
            QString::fromUcs4(reinterpret_cast<const char32_t*>(characters.constData()), shown) + QStringLiteral("…");
    return studentName + QStringLiteral("记住了：") + line;
}

}  // namespace quillo
