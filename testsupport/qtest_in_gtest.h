// SPDX-License-Identifier: MIT
// QTest's checks inside GoogleTest cases. QTest keeps a failed QVERIFY or QCOMPARE (and
// so a QTRY_ wait that timed out) in its own results, which nothing reads outside
// QTest::qExec, and returns: the GoogleTest case would pass. Included in place of
// <QTest>, the checks become GoogleTest assertions, so a failed one fails the case (and
// returns, as QTest's did).
#pragma once

#include <gtest/gtest.h>

#include <QTest>

#undef QVERIFY
#define QVERIFY(statement) ASSERT_TRUE(static_cast<bool>(statement)) << #statement
#undef QVERIFY2
#define QVERIFY2(statement, description) \
  ASSERT_TRUE(static_cast<bool>(statement)) << #statement << ": " << (description)
#undef QCOMPARE
#define QCOMPARE(actual, expected) ASSERT_EQ(actual, expected)
