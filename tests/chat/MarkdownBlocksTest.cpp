#include <gtest/gtest.h>

#include "chat/MarkdownBlocks.h"
#include "chat/MarkdownText.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

using quillo::markdownBlocks;
using quillo::SteppedMarkdown;

namespace {

QStringList rows(const SteppedMarkdown& model) {
    QStringList all;
    for (int row = 0; row < model.rowCount(); ++row) all << model.index(row).data().toString();
    return all;
}

}  // namespace

TEST(MarkdownBlocks, CutsATextWhereItsBlocksBegin) {
    struct Case {
        const char* name;
        const char* text;
        QStringList blocks;
    };
    const Case cases[] = {
        {"empty", "", {}},
        {"blank lines only", "\n\n  \n", {}},
        {"one paragraph over two lines", "第一行\n第二行", {"第一行\n第二行"}},
        {"paragraphs, trailing blank lines dropped", "a\n\n\nb\n\n", {"a", "b"}},
        {"a heading, code with blank lines, a quote",
         "# 标题\n\n```\nx\n\ny\n```\n\n> 引用",
         {"# 标题", "```\nx\n\ny\n```", "> 引用"}},
        {"a loose list stays one block",
         "前言\n\n1. 一\n\n2. 二\n\n   续\n\n结束",
         {"前言", "1. 一\n\n2. 二\n\n   续", "结束"}},
        {"an open fence keeps the rest", "a\n\n~~~\nb\n\nc", {"a", "~~~\nb\n\nc"}},
        {"CRLF line ends", "a\r\n\r\nb\r\n", {"a", "b"}},
    };
    for (const Case& c : cases) EXPECT_EQ(markdownBlocks(QString::fromUtf8(c.text)), c.blocks) << c.name;
}

// A long text shows its end first and gains the blocks before it a step at a time, each step
// inserting rows at the front, until every block is shown in order.
TEST(MarkdownBlocks, ASteppedTextShowsItsEndFirstAndGrowsTowardsItsStart) {
    QStringList paragraphs;
    for (int i = 0; i < 40; ++i) paragraphs << QStringLiteral("第%1段：").arg(i) + QString(80, u'字');
    const QString text = paragraphs.join(QStringLiteral("\n\n"));
    ASSERT_TRUE(quillo::MarkdownText::drawnInSteps(text));
    ASSERT_FALSE(quillo::MarkdownText::drawnInSteps(paragraphs.first()));

    SteppedMarkdown model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy completed(&model, &SteppedMarkdown::completeChanged);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    model.setText(text);
    ASSERT_FALSE(model.complete());
    const QStringList first = rows(model);
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(first.back(), paragraphs.back());
    EXPECT_LE(first.join(QString()).size(), SteppedMarkdown::charactersPerStep);

    int steps = 0;
    while (!model.complete() && steps < 100) {
        const int before = model.rowCount();
        model.step();
        ++steps;
        ASSERT_GT(model.rowCount(), before);
        ASSERT_EQ(inserted.back().at(1).toInt(), 0) << "rows are added before those shown";
        // What was shown stays the end of what is shown.
        const QStringList now = rows(model);
        ASSERT_EQ(now.mid(now.size() - before), paragraphs.mid(paragraphs.size() - before));
    }
    EXPECT_EQ(rows(model), paragraphs);
    EXPECT_GE(steps, 3);
    EXPECT_EQ(completed.count(), 2);  // incomplete after the text, complete after the last step
    model.step();
    EXPECT_EQ(rows(model), paragraphs);
}

TEST(MarkdownBlocks, ASteppedTextFromItsStartGrowsTowardsItsEnd) {
    QStringList paragraphs;
    for (int i = 0; i < 30; ++i) paragraphs << QStringLiteral("第%1段：").arg(i) + QString(80, u'字');
    const QString text = paragraphs.join(QStringLiteral("\n\n"));

    // The direction may be set after the text, as a view sets its values: until a step has run
    // it chooses the blocks shown first.
    SteppedMarkdown model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    model.setText(text);
    ASSERT_EQ(rows(model).back(), paragraphs.back());
    model.setFromStart(true);
    const QStringList first = rows(model);
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(first, paragraphs.mid(0, first.size()));
    EXPECT_LE(first.join(QString()).size(), SteppedMarkdown::charactersPerStep);

    // Each step adds after what is shown, which stays the start.
    model.step();
    ASSERT_EQ(inserted.back().at(1).toInt(), first.size()) << "rows are added after those shown";
    const QStringList two = rows(model);
    ASSERT_GT(two.size(), first.size());
    EXPECT_EQ(two, paragraphs.mid(0, two.size()));

    // Turned round after a step: what is shown stays, and the steps add before it, then after
    // it once the start is reached; nothing is shown twice or left out.
    model.setFromStart(false);
    model.setFromStart(true);
    model.setFromStart(false);
    EXPECT_EQ(rows(model), two);
    // The start was already shown: the step goes on after it.
    model.step();
    const QStringList three = rows(model);
    EXPECT_GT(three.size(), two.size());
    EXPECT_EQ(three, paragraphs.mid(0, three.size()));
    int steps = 0;
    while (!model.complete() && steps < 100) {
        model.step();
        ++steps;
    }
    EXPECT_EQ(rows(model), paragraphs);
}

TEST(MarkdownBlocks, ABlockLongerThanAStepIsShownWholeAndANewTextStartsAgain) {
    const QString code =
        QStringLiteral("```\n") + QString(3 * SteppedMarkdown::charactersPerStep, u'x') + QStringLiteral("\n```");
    SteppedMarkdown model;
    model.setText(QStringLiteral("开头\n\n") + code + QStringLiteral("\n\n结尾"));
    EXPECT_EQ(rows(model), QStringList{QStringLiteral("结尾")});
    model.step();
    EXPECT_EQ(rows(model), (QStringList{code, QStringLiteral("结尾")}));
    model.step();
    EXPECT_TRUE(model.complete());
    EXPECT_EQ(rows(model).size(), 3);

    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    model.setText(QStringLiteral("短的"));
    EXPECT_EQ(resets.count(), 1);
    EXPECT_TRUE(model.complete());
    EXPECT_EQ(rows(model), QStringList{QStringLiteral("短的")});
}
