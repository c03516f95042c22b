// Help topics and the About box. The topics are HTML pages written for this
// program, installed to share/palvero/help beside the program's prefix and
// shown in a browser window of their own.
#pragma once

class QString;
class QWidget;

namespace palvero {

// The folder of the help topics: the installed one, else the one in the
// source tree the program was built from.
QString HelpDirectory();
// Opens the topic ("welcome.htm", or "page.htm#anchor") in the help window; false with the
// reason in `error` when there is no such topic.
bool ShowHelp(QWidget* parent, const QString& topic, QString* error);
// "About Palvero": the title and the version line.
void ShowAboutBox(QWidget* parent);
// "Version 3.0.8 (build 415)" from the build's version numbers.
QString AboutVersionText();

}  // namespace palvero
