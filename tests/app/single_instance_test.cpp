// One analyser per user: a second start hands over to the first, and the
// remote capture requests arrive as the first one's signals.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QSignalSpy>
#include <QTest>

#include "app/SingleInstance.h"

namespace tramlet {
namespace {

QString TestSocketName() {
  return QStringLiteral("TramletClass-test-%1").arg(getpid());
}

TEST(SingleInstanceTest, SecondStartHandsOverAndRequestsReachTheFirst) {
  SingleInstance first(TestSocketName());
  ASSERT_TRUE(first.Listen());
  QSignalSpy raised(&first, &SingleInstance::RaiseRequested);
  QSignalSpy started(&first, &SingleInstance::StartRequested);
  QSignalSpy stopped(&first, &SingleInstance::StopRequested);

  SingleInstance second(TestSocketName());
  EXPECT_FALSE(second.Listen());
  EXPECT_TRUE(raised.wait(2000));

  ASSERT_TRUE(SendInstanceRequest(QStringLiteral("start from the test"), TestSocketName()));
  ASSERT_TRUE(started.wait(2000));
  EXPECT_EQ(started.front().front().toString(), QStringLiteral("from the test"));
  ASSERT_TRUE(SendInstanceRequest(QStringLiteral("stop"), TestSocketName()));
  EXPECT_TRUE(stopped.wait(2000));
  // Unknown requests are ignored.
  ASSERT_TRUE(SendInstanceRequest(QStringLiteral("format disk"), TestSocketName()));
  QTest::qWait(100);
  EXPECT_EQ(raised.size() + started.size() + stopped.size(), 3);
}

TEST(SingleInstanceTest, ASocketLeftByACrashedRunIsTakenOver) {
  {
    // A file in the socket's place that nobody answers on.
    SingleInstance crashed(TestSocketName() + QStringLiteral("-stale"));
    ASSERT_TRUE(crashed.Listen());
  }
  SingleInstance next(TestSocketName() + QStringLiteral("-stale"));
  EXPECT_TRUE(next.Listen());
  EXPECT_FALSE(SendInstanceRequest(QStringLiteral("raise"), TestSocketName() + QStringLiteral("-none")));
}

}  // namespace
}  // namespace tramlet
