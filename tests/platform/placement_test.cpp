#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include "platform/qt_keyboard_focus.h"
#include "platform/qt_window_placement.h"

namespace tavimo {
namespace {

// The window's keeper is found again among children made before it, of other classes, and only
// the keeper changes.
TEST(ChosenMonitor, KeeperIsFoundAmongTheWindowsOtherChildren)
{
    QWidget window;
    auto* earlier = new QObject(&window);
    earlier->setObjectName(QStringLiteral("earlier"));
    auto* timer = new QTimer(&window);
    timer->setInterval(123);
    keepOnChosenMonitor(window, PixelRect{0, 0, 640, 480});
    keepOnChosenMonitor(window, PixelRect{640, 0, 800, 600});
    keepOnChosenMonitor(window, PixelRect{1440, 0, 320, 240});

    ASSERT_TRUE(chosenMonitorOf(window).has_value());
    EXPECT_EQ(*chosenMonitorOf(window), (PixelRect{1440, 0, 320, 240}));
    EXPECT_EQ(window.children().size(), 3);
    EXPECT_EQ(earlier->objectName(), QStringLiteral("earlier"));
    EXPECT_EQ(timer->interval(), 123);
    EXPECT_FALSE(chosenMonitorOf(QWidget()).has_value());
}

class KeysBeforeTheKeyboard : public ::testing::Test {
protected:
    void SetUp() override
    {
        show.setGeometry(0, 0, 320, 240);
        show.show();
        show.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&show));
        options.setGeometry(20, 20, 200, 100);
        field = new QLineEdit(&options);
        field->setFocus();
    }

    QWidget show;
    QWidget options{&show, Qt::Tool};
    QLineEdit* field = nullptr;
};

// Keys typed at the show while the window opened over it waits for the keyboard are handed on
// to that window once the keyboard arrives, before the keys typed there.
TEST_F(KeysBeforeTheKeyboard, ReachTheNewWindowInTheOrderTyped)
{
    showActive(options);
    ASSERT_NE(QApplication::activeWindow(), &options);
    QTest::keyClicks(&show, QStringLiteral("ab"));
    EXPECT_TRUE(field->text().isEmpty());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&options));
    QTest::keyClicks(field, QStringLiteral("c"));
    EXPECT_EQ(field->text(), QStringLiteral("abc"));
}

// An arrow key moves between a window's radio buttons only in the window that has the keyboard:
// keys typed early must wait for it rather than be passed on at once.
TEST_F(KeysBeforeTheKeyboard, ArrowsChooseAmongOptionsOnceTheKeyboardArrives)
{
    auto* first = new QRadioButton(QStringLiteral("1"), &options);
    auto* second = new QRadioButton(QStringLiteral("2"), &options);
    second->move(0, 40);
    first->setChecked(true);
    first->setFocus();
    showActive(options);
    ASSERT_NE(QApplication::activeWindow(), &options);
    QTest::keyClick(&show, Qt::Key_Down);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&options));
    EXPECT_TRUE(QTest::qWaitFor([&] { return second->isChecked(); }));
}

// Once the keyboard is back at a window after a box over it closed, the keys typed at the
// others meanwhile are there too.
TEST_F(KeysBeforeTheKeyboard, AreHandedOnWhenTheKeyboardReturns)
{
    options.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&options));
    show.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &show; }));
    returnKeyboard(options, 0);
    QTest::keyClicks(&show, QStringLiteral("xy"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return field->text() == QStringLiteral("xy"); })) << field->text().toStdString();
}

}  // namespace
}  // namespace tavimo
