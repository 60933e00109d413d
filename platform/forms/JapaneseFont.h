#pragma once

class MainModule;

// Whether an installed font has Japanese, that is, can draw the captions. Without one Qt draws
// every caption as boxes and says nothing; the program then says once, on standard error, which
// packages would bring one, and goes on. Call after the application object is made.
bool HasJapaneseFont();
void CheckJapaneseFont(MainModule &module);
