#include "JapaneseFont.h"

#include "MainModule.h"

#include <QFontDatabase>
#include <QStringList>

bool HasJapaneseFont()
{
    // fontconfig gives a font the language "ja" when its characters cover the Japanese
    // orthography (kana and the common kanji), which every caption's character is part of. Qt
    // reads that into the writing systems of its font list, which it builds for the first text
    // of the windows anyway.
    return !QFontDatabase::families(QFontDatabase::Japanese).isEmpty();
}

void CheckJapaneseFont(MainModule &module)
{
    if (!HasJapaneseFont())
        module.ReportMissingJapaneseFont();
}
