#pragma once

class QCoreApplication;

// Qt's own texts (the file dialog's labels, buttons, messages and file types) in Japanese, whatever
// the locale, as every other text of the program is. Without Qt's translations installed they stay
// as Qt wrote them; false then.
bool LoadQtTranslation(QCoreApplication &app);
