/*
 * Starts the built vimmerly-flickr tool as a child process, feeds it stdin or a browser answer,
 * and collects its exit code and outputs. Helpers turn a FakeFlickrService's settings into the
 * tool's options and environment, and into an approving answer.
 */
#include "tests/support/flickr_tool.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QUrl>

#include "tests/support/fake_flickr_service.h"
#include "tests/support/test_environment.h"

namespace testenv {

QString flickrToolPath() { return binaryPath(QStringLiteral("tools/flickr/vimmerly-flickr")); }

QString FlickrToolRun::message() const {
  // Matches an identifier followed by " - ": "Client::send - timeout" is dropped, while "Sign-in
  // failed" is kept because "-" ends the identifier.
  static const QRegularExpression logLine(QStringLiteral("^[A-Za-z_][A-Za-z0-9_:~]* - "));
  QStringList kept;
  for (const QString& line : err.split(QLatin1Char('\n')))
    if (!logLine.match(line).hasMatch()) kept << line;
  return kept.join(QLatin1Char('\n')).trimmed();
}

FlickrToolRun runFlickrTool(const QStringList& arguments, const QByteArray& input,
                            const std::function<QByteArray(const QByteArray&)>& answer) {
  FlickrToolRun r;
  QProcess p;
  p.start(flickrToolPath(), arguments);
  EXPECT_TRUE(p.waitForStarted(30000)) << p.errorString().toStdString();
  if (answer) {
    // Waits until a whole line is available, or until 60 s pass with no new output; a tool that
    // ends first hands answer an empty line.
    while (!p.canReadLine() && p.waitForReadyRead(60000)) {
    }
    r.firstLine = QString::fromUtf8(p.readLine()).trimmed();
    p.write(answer(r.firstLine.toUtf8()) + "\n");
  } else if (!input.isEmpty()) {
    p.write(input);
  }
  p.closeWriteChannel();
  EXPECT_TRUE(p.waitForFinished(300000)) << "vimmerly-flickr did not end";
  r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  r.err = QString::fromUtf8(p.readAllStandardError());
  return r;
}

QStringList flickrToolOptions(const FakeFlickrService& fake) {
  const QVSflickrSettings s = fake.settings();
  // Set in this process's environment, which QProcess passes on to the child started later.
  qputenv("VIMMERLY_FLICKR_API_KEY", s.apiKey.toUtf8());
  qputenv("VIMMERLY_FLICKR_SHARED_SECRET", s.sharedSecret.toUtf8());
  return {"--api-base", s.apiBase, "--web-base", s.webBase};
}

std::function<QByteArray(const QByteArray&)> approvedBy(const FakeFlickrService& fake) {
  // Captures fake by reference, so fake must outlive the returned function.
  return [&fake](const QByteArray& page) {
    return fake.approve(QUrl(QString::fromUtf8(page))).toString(QUrl::FullyEncoded).toUtf8();
  };
}

}  // namespace testenv
