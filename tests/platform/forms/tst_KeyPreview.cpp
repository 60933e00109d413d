/*
 * Sends key presses to a form and checks what a KeyPreview's callback receives, what still reaches
 * the focused control, and which of two buttons is clicked. Each test builds its own Form and
 * attaches a KeyPreview to the form's window, giving it a callback and the ok and cancel buttons.
 * The callback gets a character code, and its return value decides whether the key is swallowed.
 * The tests share no state, so they can run in any order.
 */
#include "Form.h"
#include "KeyPreview.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

class tst_KeyPreview : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs this with the slot of the same name without _data and runs that slot once per
    // row, so the two must be renamed together.
    void keyPreviewSeesKeysFirst_data();
    void keyPreviewSeesKeysFirst();
    void keyPreviewSeesEachKeyOnce();
    void keyPreviewIgnoresOtherWindows();
    void enterAndEscClickTheirButtons_data();
    void enterAndEscClickTheirButtons();
    void enterAndEscOnlyWhileNothingIsInFront();
};

void tst_KeyPreview::keyPreviewSeesKeysFirst_data()
{
    QTest::addColumn<bool>("swallow");
    QTest::addColumn<QString>("editText");
    QTest::newRow("swallowed key never reaches the control") << true << "";
    QTest::newRow("passed key reaches the control") << false << "1";
}

void tst_KeyPreview::keyPreviewSeesKeysFirst()
{
    QFETCH(bool, swallow);
    QFETCH(QString, editText);
    Form form;
    QList<int> seen;
    // Starts as something other than empty, so the check for empty text below fails if the
    // callback never ran.
    QString textWhenSeen = "unset";
    new KeyPreview(
        &form.window,
        [&](int code) {
            seen << code;
            textWhenSeen = form.edit->text();
            return swallow;
        },
        form.ok, form.cancel);
    form.showActive();

    // Goes in at the native window, so Qt itself picks the focused control, as with a real key
    // press.
    QTest::keyClick(form.window.windowHandle(), Qt::Key_1);
    QCOMPARE(seen, QList<int> {'1'});
    // In both rows the edit is still empty when the callback runs, which proves that the preview
    // comes before the control.
    QCOMPARE(textWhenSeen, QString());
    QCOMPARE(form.edit->text(), editText);

    // Arrows give no character; Alt combinations are access keys and pass by.
    QTest::keyClick(form.window.windowHandle(), Qt::Key_Left);
    QTest::keyClick(form.window.windowHandle(), Qt::Key_S, Qt::AltModifier);
    QTest::keyClick(form.window.windowHandle(), Qt::Key_Backspace);
    QCOMPARE(seen, (QList<int> {'1', 8}));
}

void tst_KeyPreview::keyPreviewSeesEachKeyOnce()
{
    Form form;
    QList<int> seen;
    new KeyPreview(
        &form.window,
        [&](int code) {
            seen << code;
            return false;
        },
        form.ok, form.cancel);
    form.showActive();

    // A button ignores letters, so the press travels on through the group to the window.
    form.inner->setFocus();
    // The three presses enter by different routes: native window, child control, window widget.
    // The callback lets each one travel on, so a preview that reacted again at a parent would list
    // a letter twice.
    QTest::keyClick(form.window.windowHandle(), Qt::Key_A);
    QTest::keyClick(form.inner, Qt::Key_B);
    // Sent to the window itself while a child has the focus.
    QTest::keyClick(&form.window, Qt::Key_C);
    QCOMPARE(seen, (QList<int> {'a', 'b', 'c'}));
}

void tst_KeyPreview::keyPreviewIgnoresOtherWindows()
{
    Form form;
    Form other;
    QList<int> seen;
    new KeyPreview(
        &form.window,
        [&](int code) {
            seen << code;
            return true;
        },
        form.ok, form.cancel);
    // Only the other form is shown. Had the preview caught its key, the callback would have
    // swallowed it and the edit would stay empty.
    other.showActive();
    QTest::keyClick(other.window.windowHandle(), Qt::Key_X);
    QCOMPARE(seen, QList<int>());
    QCOMPARE(other.edit->text(), "x");
}

void tst_KeyPreview::enterAndEscClickTheirButtons_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<QString>("clicked");
    QTest::newRow("Return on the edit clicks the default") << int(Qt::Key_Return) << "edit"
                                                           << "ok";
    QTest::newRow("keypad Enter clicks the default") << int(Qt::Key_Enter) << "edit"
                                                     << "ok";
    QTest::newRow("Return on a button clicks that button") << int(Qt::Key_Return) << "cancel"
                                                           << "cancel";
    QTest::newRow("Esc clicks the cancel button") << int(Qt::Key_Escape) << "edit"
                                                  << "cancel";
    QTest::newRow("Esc on the default button still cancels") << int(Qt::Key_Escape) << "ok"
                                                             << "cancel";
}

void tst_KeyPreview::enterAndEscClickTheirButtons()
{
    QFETCH(int, key);
    QFETCH(QString, focus);
    QFETCH(QString, clicked);
    Form form;
    QList<int> seen;
    new KeyPreview(
        &form.window,
        [&](int code) {
            seen << code;
            return false;
        },
        form.ok, form.cancel);
    form.showActive();
    // The focus column holds object names, and a name that matches no child would give a null
    // pointer here.
    form.window.findChild<QWidget *>(focus)->setFocus();
    QSignalSpy okSpy(form.ok, &QPushButton::clicked);
    QSignalSpy cancelSpy(form.cancel, &QPushButton::clicked);

    QTest::keyClick(form.window.windowHandle(), Qt::Key(key));
    QCOMPARE(okSpy.count(), clicked == "ok" ? 1 : 0);
    QCOMPARE(cancelSpy.count(), clicked == "cancel" ? 1 : 0);
    // Return and keypad Enter both arrive as 13 and Esc as 27, once each, even though a button is
    // clicked too.
    QCOMPARE(seen, QList<int> {key == Qt::Key_Escape ? 27 : 13});
}

void tst_KeyPreview::enterAndEscOnlyWhileNothingIsInFront()
{
    Form form;
    auto *preview = new KeyPreview(
        &form.window, [](int) { return false; }, form.ok, form.cancel);
    form.showActive();
    QSignalSpy okSpy(form.ok, &QPushButton::clicked);
    QSignalSpy cancelSpy(form.cancel, &QPushButton::clicked);

    // A disabled default button takes Enter without a click.
    form.ok->setEnabled(false);
    QTest::keyClick(form.edit, Qt::Key_Return);
    QCOMPARE(okSpy.count(), 0);
    // Enabled again so that the zero counts below can only come from the window in front.
    form.ok->setEnabled(true);

    // A modal window in front.
    {
        QDialog modal;
        modal.setModal(true);
        modal.show();
        modal.activateWindow();
        // Activation is asynchronous; without the wait the keys could arrive while the form is
        // still the active window.
        QVERIFY(QTest::qWaitForWindowActive(&modal));
        QTest::keyClick(form.edit, Qt::Key_Return);
        QTest::keyClick(form.edit, Qt::Key_Escape);
    }
    // Another window is active.
    {
        Form other;
        other.showActive();
        QTest::keyClick(form.edit, Qt::Key_Return);
        QTest::keyClick(form.edit, Qt::Key_Escape);
    }
    // The spies are never cleared, so these zeros cover both blocks, and the count of 1 further
    // down is the first click.
    QCOMPARE(okSpy.count(), 0);
    QCOMPARE(cancelSpy.count(), 0);

    // Back in front, and after the preview is gone.
    form.showActive();
    QTest::keyClick(form.edit, Qt::Key_Return);
    QCOMPARE(okSpy.count(), 1);
    // Esc would click cancel while the preview lives, so a count still at zero shows that deleting
    // it ends its effect.
    delete preview;
    QTest::keyClick(form.edit, Qt::Key_Escape);
    QCOMPARE(cancelSpy.count(), 0);
}

QTEST_MAIN(tst_KeyPreview)
#include "tst_KeyPreview.moc"
