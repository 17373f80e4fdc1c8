#pragma once
// Running the built vimmerly-flickr tool from a test, as a user does: its
// options, its stdin, the sign-in page it prints and the browser's answer
// written back, its exit status and its two outputs.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

namespace testenv {

class FakeFlickrService;

QString flickrToolPath();

struct FlickrToolRun {
  int code = -1;      // the exit status; -1 when it crashed or did not end
  QString firstLine;  // with an answer: the line it was given (the sign-in page)
  QStringList lines;  // stdout, after firstLine
  QString err;        // stderr as written
  // stderr without the diagnostic log lines ("function - text"): the message.
  QString message() const;
};

// Runs the tool to its end. `input` goes to its stdin. With `answer`, the
// tool's first line of stdout is handed to it and what it returns is written
// back as a line (the browser's answer to the sign-in page).
FlickrToolRun runFlickrTool(const QStringList& arguments, const QByteArray& input = {},
                            const std::function<QByteArray(const QByteArray&)>& answer = {});

// The fake's settings as the tool takes them: its base addresses as options;
// the application's key and secret in the environment, never on the command
// line (every local user can read a command line).
QStringList flickrToolOptions(const FakeFlickrService& fake);

// The answer of a user who agrees on the fake's sign-in page.
std::function<QByteArray(const QByteArray&)> approvedBy(const FakeFlickrService& fake);

}  // namespace testenv
