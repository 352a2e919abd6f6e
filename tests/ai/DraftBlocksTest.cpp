#include <gtest/gtest.h>

#include "ai/DraftBlocks.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

using quillo::DraftBlocks;

namespace {

struct SplitCase {
    const char* name;
    const char* text;
    const char* settled;  // without its trailing blank lines
    const char* tail;
};

QString split(const QString& text, QString* tail) {
    DraftBlocks blocks;
    blocks.setText(text);
    *tail = blocks.tail();
    return blocks.settled();
}

}  // namespace

TEST(DraftBlocks, SplitsBeforeTheLastBlock) {
    const SplitCase cases[] = {
        {"empty", "", "", ""},
        {"one paragraph", "老师好，今天", "", "老师好，今天"},
        {"two paragraphs", "第一段\n\n第二", "第一段", "第二"},
        {"three paragraphs", "a\n\nb\n\nc", "a\n\nb", "c"},
        {"a blank line with nothing after it yet", "a\n\n", "", "a\n\n"},
        {"a heading then a paragraph", "# 笔记\n\n正文", "# 笔记", "正文"},
        {"blank lines inside an open fence", "a\n\n```cpp\nint x;\n\nint y;\n", "a", "```cpp\nint x;\n\nint y;\n"},
        {"a closed fence is finished", "a\n\n```\nx\n\ny\n```\n\nafter", "a\n\n```\nx\n\ny\n```", "after"},
        {"a fence closes only with its own character", "~~~\n```\n\nx\n~~~\n\nz", "~~~\n```\n\nx\n~~~", "z"},
        {"a shorter fence does not close", "````\n```\n\nx", "", "````\n```\n\nx"},
        {"an ordered list stays together", "intro\n\n1. a\n\n2. b", "intro", "1. a\n\n2. b"},
        {"a list from the start stays together", "1. a\n\n2. b", "", "1. a\n\n2. b"},
        {"a bullet list stays together", "intro\n\n- a\n\n* b\n\n+ c", "intro", "- a\n\n* b\n\n+ c"},
        {"an indented continuation stays with its item", "- a\n\n  more", "", "- a\n\n  more"},
        {"after a list, a paragraph begins", "- a\n\n- b\n\ndone", "- a\n\n- b", "done"},
        {"after a list, a digit may still become another item", "- a\n\n1", "", "- a\n\n1"},
        {"after a paragraph, anything unindented begins a block", "a\n\n1", "a", "1"},
        {"a number that is not a marker", "a\n\n2024 年\n", "a", "2024 年\n"},
        {"a dash that is a rule", "a\n\n---\n", "a", "---\n"},
        {"CRLF line ends", "a\r\n\r\nb", "a", "b"},
    };
    for (const SplitCase& c : cases) {
        QString tail;
        EXPECT_EQ(split(QString::fromUtf8(c.text), &tail).toStdString(), c.settled) << c.name;
        EXPECT_EQ(tail.toStdString(), c.tail) << c.name;
    }
}

// A reply arriving a character at a time ends up split as the whole text would be at every
// step, and the finished part is announced only when it changes.
TEST(DraftBlocks, GrowingTextMatchesAFreshSplitAndAnnouncesSettledRarely) {
    const QString reply = QStringLiteral(
        "# 今日笔记\n\n老师好！\n\n```cpp\nint main() {\n\n    return 0;\n}\n```\n\n1. 一\n\n2. 二\n\n结束。");
    DraftBlocks blocks;
    QSignalSpy settledSpy(&blocks, &DraftBlocks::settledChanged);
    QSignalSpy tailSpy(&blocks, &DraftBlocks::tailChanged);
    QAbstractItemModelTester tester(blocks.finished(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy finishedResets(blocks.finished(), &QAbstractItemModel::modelReset);
    // The finished blocks as their own rows, in the text's order.
    const auto finishedRows = [&blocks] {
        QStringList rows;
        for (int row = 0; row < blocks.finished()->rowCount(); ++row)
            rows << blocks.finished()->index(row).data().toString();
        return rows;
    };
    QStringList settledValues;
    for (qsizetype n = 1; n <= reply.size(); ++n) {
        const QString prefix = reply.left(n);
        blocks.setText(prefix);
        QString freshTail;
        const QString freshSettled = split(prefix, &freshTail);
        ASSERT_EQ(blocks.settled(), freshSettled) << prefix.toStdString();
        ASSERT_EQ(blocks.tail(), freshTail) << prefix.toStdString();
        ASSERT_EQ(finishedRows().join(QStringLiteral("\n\n")), freshSettled) << prefix.toStdString();
        if (settledValues.isEmpty() || settledValues.back() != freshSettled) settledValues << freshSettled;
    }
    EXPECT_EQ(blocks.settled().toStdString(),
              "# 今日笔记\n\n老师好！\n\n```cpp\nint main() {\n\n    return 0;\n}\n```\n\n1. 一\n\n2. 二");
    EXPECT_EQ(blocks.tail().toStdString(), "结束。");
    // The first value is the empty text the object started with.
    EXPECT_EQ(settledSpy.count(), settledValues.size() - 1);
    EXPECT_GT(tailSpy.count(), 50);
    // A growing reply only ever adds rows: every finished block is drawn once.
    EXPECT_EQ(finishedResets.count(), 0);
    EXPECT_EQ(finishedRows().size(), 4);  // the heading, the line, the code, the list
}

// A text that is not a continuation (a new reply, the draft cleared) is split afresh.
TEST(DraftBlocks, AReplacedTextStartsAgain) {
    DraftBlocks blocks;
    blocks.setText(QStringLiteral("```\ncode\n\nmore"));
    EXPECT_EQ(blocks.settled(), QString());
    blocks.setText(QStringLiteral("新\n\n回复"));
    EXPECT_EQ(blocks.settled(), QStringLiteral("新"));
    EXPECT_EQ(blocks.tail(), QStringLiteral("回复"));
    EXPECT_EQ(blocks.finished()->rowCount(), 1);
    QSignalSpy settledSpy(&blocks, &DraftBlocks::settledChanged);
    blocks.setText(QString());
    EXPECT_EQ(blocks.settled(), QString());
    EXPECT_EQ(blocks.tail(), QString());
    EXPECT_EQ(settledSpy.count(), 1);
    EXPECT_EQ(blocks.finished()->rowCount(), 0);
}

// A finished reply is drawn as a message in the blocks the draft showed, so it does not change
// its look when it joins the list.
TEST(DraftBlocks, AFinishedReplyHasTheBlocksAMessageDraws) {
    const QString reply =
        QStringLiteral("# 笔记\n\n老师好！\n\n```\na\n\nb\n```\n\n- 一\n\n- 二\n  续\n\n> 引用\n\n结束。\n");
    DraftBlocks blocks;
    for (qsizetype n = 1; n <= reply.size(); ++n) blocks.setText(reply.left(n));
    QStringList drawn;
    for (int row = 0; row < blocks.finished()->rowCount(); ++row)
        drawn << blocks.finished()->index(row).data().toString();
    drawn << quillo::withoutTrailingSpace(blocks.tail());
    EXPECT_EQ(drawn, quillo::markdownBlocks(reply));
}

// A long listing streamed a character at a time: the block being written never grows past a
// chunk, every finished row is a whole code block under the same opening line, and together the
// rows hold every line of the listing, once, in order.
TEST(DraftBlocks, ALongOpenFenceSettlesInChunks) {
    QString code;
    for (int i = 0; i < 300; ++i) code += QStringLiteral("print(%1)  # 第 %1 行\n").arg(i);
    const QString opener = QStringLiteral("```python");
    const QString reply =
        QStringLiteral("介绍\n\n") + opener + QLatin1Char('\n') + code + QStringLiteral("```\n\n之后");
    DraftBlocks blocks;
    QSignalSpy finishedResets(blocks.finished(), &QAbstractItemModel::modelReset);
    qsizetype longestTail = 0;
    for (qsizetype n = 1; n <= reply.size(); ++n) {
        blocks.setText(reply.left(n));
        longestTail = std::max(longestTail, blocks.tail().size());
    }
    EXPECT_LE(longestTail, DraftBlocks::codeChunkChars + 60) << "the block being written stays small";
    EXPECT_EQ(blocks.tail(), QStringLiteral("之后"));
    EXPECT_EQ(finishedResets.count(), 0);

    const int rows = blocks.finished()->rowCount();
    ASSERT_GE(rows, 4);  // the introduction and at least three chunks
    EXPECT_EQ(blocks.finished()->index(0).data().toString(), QStringLiteral("介绍"));
    QString joined;
    for (int row = 1; row < rows; ++row) {
        const QString block = blocks.finished()->index(row).data().toString();
        QStringList lines = block.split(QLatin1Char('\n'));
        ASSERT_GE(lines.size(), 3) << block.toStdString();
        EXPECT_EQ(lines.front(), opener) << block.toStdString();
        EXPECT_EQ(lines.back(), QStringLiteral("```")) << block.toStdString();
        joined += lines.mid(1, lines.size() - 2).join(QLatin1Char('\n')) + QLatin1Char('\n');
    }
    EXPECT_EQ(joined, code);
}

// Each finished row is drawn alone: a listing inside a list item keeps its indent when closed.
TEST(DraftBlocks, AChunkedFenceInsideAListItemClosesAtItsIndent) {
    QString reply = QStringLiteral("1. 步骤\n   ```\n");
    while (reply.size() < DraftBlocks::codeChunkChars + 200) reply += QStringLiteral("   x = x + 1\n");
    DraftBlocks blocks;
    blocks.setText(reply);
    ASSERT_EQ(blocks.finished()->rowCount(), 1);
    const QString chunk = blocks.finished()->index(0).data().toString();
    EXPECT_TRUE(chunk.startsWith(QStringLiteral("1. 步骤\n   ```\n   x = x + 1"))) << chunk.toStdString();
    EXPECT_TRUE(chunk.endsWith(QStringLiteral("\n   ```"))) << chunk.toStdString();
    EXPECT_TRUE(blocks.tail().startsWith(QStringLiteral("   ```\n"))) << blocks.tail().toStdString();
}
