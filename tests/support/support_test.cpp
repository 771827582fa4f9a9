// The shared test helpers themselves: a recorder hands the boxes back to the one before it, and a
// wait handles events, or not, as asked and gives up at its time.
#include "tests/support/messageboxes.h"
#include "tests/support/wait.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

namespace {

void show(const char* text)
{
    ui::messageBox(nullptr, QString::fromLatin1(text), QStringLiteral("test"));
}

TEST(MessageBoxRecorder, RecordsEveryBoxAndLetsWhileOpenSeeItBeforeItIsAnswered)
{
    QStringList seenWhileOpen;
    testsupport::MessageBoxRecorder boxes([&](const ui::MessageBoxRecord& box) { seenWhileOpen << box.text; });
    show("one");
    show("two");
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].caption, QStringLiteral("test"));
    EXPECT_EQ(boxes.texts(), (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
    EXPECT_EQ(seenWhileOpen, boxes.texts());
    boxes.clear();
    EXPECT_TRUE(boxes.empty());
}

TEST(MessageBoxRecorder, AnInnerRecorderGivesTheBoxesBackWhenItGoes)
{
    testsupport::MessageBoxRecorder outer;
    show("before");
    {
        testsupport::MessageBoxRecorder inner;
        show("inside");
        EXPECT_EQ(inner.texts(), QStringList{QStringLiteral("inside")});
    }
    show("after");
    EXPECT_EQ(outer.texts(), (QStringList{QStringLiteral("before"), QStringLiteral("after")}));
}

TEST(MessageBoxRecorder, RealBoxesForAWhileThenRecordedAgain)
{
    testsupport::MessageBoxRecorder boxes;
    {
        const testsupport::RealMessageBoxes real;
        // A real box would wait for a user here; only that the recorder is out of the way is checked.
        EXPECT_TRUE(boxes.empty());
    }
    show("recorded");
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("recorded")});
}

TEST(MessageBoxRecorder, GoingOutOfOrderLeavesTheNewestRecording)
{
    auto first = std::make_unique<testsupport::MessageBoxRecorder>();
    testsupport::MessageBoxRecorder second;
    first.reset();
    show("kept");
    EXPECT_EQ(second.texts(), QStringList{QStringLiteral("kept")});
}

TEST(WaitUntil, GivesFalseWhenTheTimeRunsOut)
{
    for (const auto meanwhile : {testsupport::WhileWaiting::HandleEvents, testsupport::WhileWaiting::RunEventLoop,
                                 testsupport::WhileWaiting::Sleep}) {
        int looks = 0;
        EXPECT_FALSE(testsupport::waitUntil([&] { return ++looks < 0; }, 100, meanwhile));
        EXPECT_GT(looks, 1);
    }
}

TEST(WaitUntil, HandlesEventsUnlessItOnlySleeps)
{
    for (const auto meanwhile : {testsupport::WhileWaiting::HandleEvents, testsupport::WhileWaiting::RunEventLoop}) {
        bool fired = false;
        QTimer::singleShot(10, [&] { fired = true; });
        EXPECT_TRUE(testsupport::waitUntil([&] { return fired; }, 5000, meanwhile));
    }
    bool fired = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&] { fired = true; });
    timer.start(10);
    EXPECT_FALSE(testsupport::waitUntil([&] { return fired; }, 200, testsupport::WhileWaiting::Sleep));
}

} // namespace
