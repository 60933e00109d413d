#pragma once

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOption>
#include <QWidget>

// Whether a control has room for its whole caption, in the font it is drawn with. A label needs
// its size hint; a button needs the caption inside the part its style leaves for it (a push
// button's size hint also asks for a minimum width that no caption needs).
inline bool textFits(QWidget *control, QString *problem = nullptr)
{
    QSize needed;
    QRect room;
    if (auto *label = qobject_cast<QLabel *>(control)) {
        needed = label->sizeHint();
        room = label->rect();
    } else if (auto *button = qobject_cast<QAbstractButton *>(control)) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        QStyle::SubElement contents = QStyle::SE_PushButtonContents;
        if (qobject_cast<QCheckBox *>(button))
            contents = QStyle::SE_CheckBoxContents;
        else if (qobject_cast<QRadioButton *>(button))
            contents = QStyle::SE_RadioButtonContents;
        room = button->style()->subElementRect(contents, &option, button);
        needed = button->fontMetrics().size(Qt::TextShowMnemonic, button->text());
    } else {
        return true;
    }
    const bool fits = needed.width() <= room.width() && needed.height() <= room.height();
    if (!fits && problem) {
        *problem = QStringLiteral("%1 needs %2x%3, has %4x%5")
                       .arg(control->objectName())
                       .arg(needed.width())
                       .arg(needed.height())
                       .arg(room.width())
                       .arg(room.height());
    }
    return fits;
}
