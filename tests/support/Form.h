/*
 * Gives tests a 200 by 100 window whose controls sit at fixed places, so that expected geometry
 * can be worked out by hand. The window is a member and the Qt parent of the controls, directly or
 * through the group, so the plain pointers last as long as the Form and must not be deleted.
 */
#pragma once

#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWidget>

// A small form: a line edit, a default and a cancel button, and a group holding a button.
struct Form
{
    Form()
    {
        window.setObjectName("window");
        window.resize(200, 100);
        edit = new QLineEdit(&window);
        edit->setObjectName("edit");
        edit->setGeometry(8, 8, 100, 20);
        ok = new QPushButton("OK", &window);
        ok->setObjectName("ok");
        ok->setGeometry(8, 40, 57, 25);
        cancel = new QPushButton("Cancel", &window);
        cancel->setObjectName("cancel");
        cancel->setGeometry(70, 40, 57, 25);
        group = new QGroupBox(&window);
        group->setObjectName("group");
        group->setGeometry(120, 8, 72, 84);
        inner = new QPushButton("x", group);
        inner->setObjectName("inner");
        inner->setGeometry(6, 20, 60, 25);
    }

    void showActive()
    {
        window.show();
        window.activateWindow();
        // On failure this returns from the helper only; the calling test goes on, with the focus
        // not set.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        edit->setFocus();
    }

    QWidget window;
    QLineEdit *edit;
    QPushButton *ok;
    QPushButton *cancel;
    QGroupBox *group;
    QPushButton *inner;
};
